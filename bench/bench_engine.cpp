// SPDX-License-Identifier: GPL-3.0-or-later
// Engine benchmark: the worker on a ~300 MB 1080p H.264/AAC MP4 and the same
// in MPEG-TS, against the ffmpeg command's stream copy and against cp, each
// run in its own process so that wall time and peak memory are comparable.
//
//   veltrane_bench_engine [FOLDER [RUNS]]     (default /tmp/veltrane-bench, 5)
//
// The inputs are made once into FOLDER and kept for later runs.

#include "bench/bench_support.h"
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

using bench::Measure;
using bench::median;
using bench::runProcess;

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

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::string(argv[1]) == "--engine")
        return runEngine(argv[2], argv[3]);

    const fs::path dir = argc > 1 ? argv[1] : "/tmp/veltrane-bench";
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    fs::path mp4, ts;
    if (!bench::makeBigInputs(dir, mp4, ts)) {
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
