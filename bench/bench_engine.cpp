// Engine benchmark: the worker on a ~300 MB 1080p H.264/AAC MP4 and the same
// in MPEG-TS, against the ffmpeg command's stream copy and against cp, each
// run in its own process so that wall time and peak memory are comparable.
//
//   veltrane_bench_engine [FOLDER [RUNS]]     (default /tmp/veltrane-bench, 5)
//
// The inputs are made once into FOLDER and kept for later runs.

#include "engine/av_transcoder.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;
namespace fs = std::filesystem;

namespace {

struct Measure {
    double seconds = 0.0;
    long peakKiB = 0;
    int status = -1;
};

Measure runProcess(const std::vector<std::string>& argv)
{
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    Measure m;
    const auto t0 = std::chrono::steady_clock::now();
    pid_t pid;
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0)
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

bool makeInputs(const fs::path& dir, fs::path& mp4, fs::path& ts)
{
    fs::create_directories(dir);
    mp4 = dir / "big_1080p.mp4";
    ts = dir / "big_1080p.ts";
    const std::string ff = "ffmpeg -hide_banner -loglevel error -nostdin -y ";
    const fs::path seg = dir / "segment.mp4";
    if (!fs::exists(mp4)) {
        std::printf("making %s\n", mp4.c_str());
        // A 10 s segment at a high rate, repeated by stream copy: cheap to make.
        if (!sh(ff + "-f lavfi -i testsrc2=size=1920x1080:rate=25:duration=10 -f lavfi -i sine=frequency=440:duration=10 "
                     "-c:v libx264 -preset ultrafast -qp 8 -bf 2 -g 50 -pix_fmt yuv420p -c:a aac -b:a 128k '"
                + seg.string() + "'"))
            return false;
        const auto segSize = fs::file_size(seg);
        const int loops = std::max<int>(1, static_cast<int>(300.0e6 / segSize + 0.5)) - 1;
        if (!sh(ff + "-stream_loop " + std::to_string(loops) + " -i '" + seg.string() + "' -c copy '" + mp4.string()
                + ".tmp.mp4' && mv '" + mp4.string() + ".tmp.mp4' '" + mp4.string() + "'"))
            return false;
        fs::remove(seg);
    }
    if (!fs::exists(ts)) {
        std::printf("making %s\n", ts.c_str());
        if (!sh(ff + "-i '" + mp4.string() + "' -c copy -f mpegts '" + ts.string() + ".tmp' && mv '" + ts.string()
                + ".tmp' '" + ts.string() + "'"))
            return false;
    }
    return true;
}

// Child mode: one engine job of one file.
int runEngine(const char* in, const char* out)
{
    CAVTranscoder job;
    const JobFile file{in, out, 100.0};
    job.loadJob({&file, 1});
    job.StartJob();
    job.waitForWorker();
    return job.file_status[0] == kFileDone ? 0 : 1;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::string(argv[1]) == "--engine")
        return runEngine(argv[2], argv[3]);

    const fs::path dir = argc > 1 ? argv[1] : "/tmp/veltrane-bench";
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    fs::path mp4, ts;
    if (!makeInputs(dir, mp4, ts)) {
        std::fprintf(stderr, "could not make the inputs (is the ffmpeg command installed?)\n");
        return 1;
    }
    const std::string self = fs::canonical("/proc/self/exe").string();

    for (const fs::path& in : {mp4, ts}) {
        const fs::path out = dir / ("out" + in.extension().string());
        std::printf("\n%s (%.0f MB), %d runs each, median wall time and peak RSS\n", in.filename().c_str(),
                    fs::file_size(in) / 1e6, runs);
        runProcess({"cp", in.string(), "/dev/null"}); // warm the page cache
        struct Tool { const char* name; std::vector<std::string> argv; std::vector<double> t; long peak = 0; };
        std::vector<Tool> tools = {
            {"engine", {self, "--engine", in.string(), out.string()}, {}},
            {"ffmpeg -c:v copy -an", {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-i", in.string(),
                                      "-map", "0:v", "-c:v", "copy", "-an", out.string()}, {}},
            {"cp", {"cp", in.string(), out.string()}, {}},
        };
        // Interleaved, so that a busy moment of the machine hits every tool alike.
        for (int r = 0; r < runs; ++r) {
            for (Tool& tool : tools) {
                fs::remove(out);
                const Measure m = runProcess(tool.argv);
                if (m.status != 0)
                    std::fprintf(stderr, "%s failed (status %d)\n", tool.name, m.status);
                tool.t.push_back(m.seconds);
                tool.peak = std::max(tool.peak, m.peakKiB);
            }
        }
        fs::remove(out);
        for (const Tool& tool : tools)
            std::printf("  %-22s %7.3f s  %8ld KiB\n", tool.name, median(tool.t), tool.peak);
        const double e = median(tools[0].t);
        std::printf("  engine / ffmpeg: time %.2fx, memory %.2fx;  engine / cp: time %.2fx\n",
                    e / median(tools[1].t), double(tools[0].peak) / tools[1].peak, e / median(tools[2].t));
    }
    return 0;
}
