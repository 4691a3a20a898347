// SPDX-License-Identifier: GPL-3.0-or-later
#include "bench/bench_support.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

extern char** environ;

namespace fs = std::filesystem;

namespace bench {

Measure runProcess(const std::vector<std::string>& argv, bool quiet)
{
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (quiet)
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    Measure m;
    const auto t0 = std::chrono::steady_clock::now();
    pid_t pid;
    const int spawned = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (spawned != 0)
        return m;
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    m.peakKiB = usage.ru_maxrss;
    m.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return m;
}

bool sh(const std::string& cmd)
{
    std::printf("  $ %s\n", cmd.c_str());
    std::fflush(stdout);
    return std::system(cmd.c_str()) == 0;
}

bool makeBigInputs(const fs::path& dir, fs::path& mp4, fs::path& ts)
{
    fs::create_directories(dir);
    mp4 = dir / "big_1080p.mp4";
    ts = dir / "big_1080p.ts";
    const fs::path seg = dir / "segment.mp4";
    if (!fs::exists(mp4)) {
        std::printf("making %s\n", mp4.c_str());
        // A 10 s segment at a high rate, repeated by stream copy: cheap to make.
        if (!sh(kFfmpeg + "-f lavfi -i testsrc2=size=1920x1080:rate=25:duration=10 -f lavfi -i sine=frequency=440:duration=10 "
                          "-c:v libx264 -preset ultrafast -qp 8 -bf 2 -g 50 -pix_fmt yuv420p -c:a aac -b:a 128k '"
                + seg.string() + "'"))
            return false;
        const auto segSize = fs::file_size(seg);
        const int loops = std::max<int>(1, static_cast<int>(300.0e6 / segSize + 0.5)) - 1;
        if (!sh(kFfmpeg + "-stream_loop " + std::to_string(loops) + " -i '" + seg.string() + "' -c copy '" + mp4.string()
                + ".tmp.mp4' && mv '" + mp4.string() + ".tmp.mp4' '" + mp4.string() + "'"))
            return false;
        fs::remove(seg);
    }
    if (!fs::exists(ts)) {
        std::printf("making %s\n", ts.c_str());
        if (!sh(kFfmpeg + "-i '" + mp4.string() + "' -c copy -f mpegts '" + ts.string() + ".tmp' && mv '" + ts.string()
                + ".tmp' '" + ts.string() + "'"))
            return false;
    }
    return true;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

} // namespace bench
