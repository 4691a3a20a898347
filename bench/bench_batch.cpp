// SPDX-License-Identifier: GPL-3.0-or-later
// Batch benchmark: veltrane-batch as the whole process users run, against the
// ffmpeg command's stream copy and against dd (every byte read and written
// once: the floor for any remux; with conv=fdatasync, the floor for an output
// that is on the disk when the command ends, as veltrane-batch's are), all in
// one run, interleaved, so that a busy moment of the machine hits every
// command alike. Prints median wall times, peak memory and the ratios.
//
//   veltrane_bench_batch [FOLDER [RUNS [CASES]]]
//
// (default /tmp/veltrane-bench, 5, every case). CASES picks some of mp4, ts,
// clip, loop and rate, comma-separated.
//
// Cases: a ~300 MB 1080p H.264/AAC MP4 and the same in MPEG-TS, a 2-second
// clip, --verify against no verify, 2,000 clips in one call against a shell
// loop of the ffmpeg command, and files per second at 1,000 and at 10,000
// clips. The inputs are made once into FOLDER and kept for later runs.

#include "bench/bench_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using bench::clipsIn;
using bench::measure;
using bench::median;
using bench::runProcess;
using bench::Tool;


// A 2-second 720p clip, and `count` names for it in a folder of their own.
bool makeClips(const fs::path& dir, int count, fs::path& clip, fs::path& folder)
{
    clip = dir / "clip_720p.mp4";
    folder = dir / ("clips_" + std::to_string(count));
    return bench::makeClip(clip, "1280x720") && bench::linkClips(clip, folder, count);
}

void ratio(const char* what, const Tool& a, const Tool& b, double goal)
{
    const double r = median(a.t) / median(b.t);
    std::printf("  %-40s time %.2fx (goal <= %.2fx: %s), memory %.2fx\n", what, r, goal, r <= goal ? "met" : "NOT met",
                double(a.peak) / double(b.peak));
}

} // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // each line as it is measured, into a log too
    const fs::path dir = argc > 1 ? argv[1] : "/tmp/veltrane-bench";
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const std::string cases = "," + std::string(argc > 3 ? argv[3] : "mp4,ts,clip,loop,rate") + ",";
    const auto wanted = [&](const char* c) { return cases.find("," + std::string(c) + ",") != std::string::npos; };
    const std::string batch = (fs::canonical("/proc/self/exe").parent_path().parent_path() / "bin" / "veltrane-batch").string();
    if (!fs::exists(batch)) {
        std::fprintf(stderr, "%s is not built\n", batch.c_str());
        return 1;
    }
    fs::create_directories(dir);
    fs::path mp4, ts, clips2k, clips1k, clips10k;
    fs::path clip = dir / "clip_720p.mp4";
    if (((wanted("mp4") || wanted("ts")) && !bench::makeBigInputs(dir, mp4, ts)) || !bench::makeClip(clip, "1280x720")
        || (wanted("loop") && !makeClips(dir, 2000, clip, clips2k))
        || (wanted("rate") && (!makeClips(dir, 1000, clip, clips1k) || !makeClips(dir, 10000, clip, clips10k)))) {
        std::fprintf(stderr, "could not make the inputs (is the ffmpeg command installed?)\n");
        return 1;
    }
    const fs::path out = dir / "out";

    std::vector<fs::path> singles;
    for (const auto& [c, in] : {std::pair{"mp4", mp4}, std::pair{"ts", ts}, std::pair{"clip", clip}})
        if (wanted(c))
            singles.push_back(in);
    for (const fs::path& in : singles) {
        std::printf("\n%s (%.1f MB), %d runs each: median wall time, peak RSS\n", in.filename().c_str(),
                    fs::file_size(in) / 1e6, runs);
        runProcess({"cat", in.string()}, true); // warm the page cache
        const fs::path target = out / in.filename();
        std::vector<Tool> tools = {
            {"veltrane-batch", [&] { return std::vector<std::string>{batch, "-q", "-o", out.string(), in.string()}; }},
            {"ffmpeg -map 0:v -c:v copy -an", [&] {
                 return std::vector<std::string>{"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-i",
                                                 in.string(), "-map", "0:v", "-c:v", "copy", "-an", target.string()};
             }},
            {"dd bs=1M", [&] {
                 return std::vector<std::string>{"dd", "if=" + in.string(), "of=" + target.string(), "bs=1M", "status=none"};
             }},
            {"veltrane-batch --verify", [&] {
                 return std::vector<std::string>{batch, "-q", "--verify", "-o", out.string(), in.string()};
             }},
            // The floor for an output that is on the disk when the command
            // ends, as every veltrane-batch output is (the ffmpeg command's
            // and plain dd's are still in the page cache then).
            {"dd bs=1M conv=fdatasync", [&] {
                 return std::vector<std::string>{"dd", "if=" + in.string(), "of=" + target.string(), "bs=1M",
                                                 "conv=fdatasync", "status=none"};
             }},
        };
        measure(tools, runs, out);
        const bool small = in == clip;
        ratio("veltrane-batch / ffmpeg", tools[0], tools[1], small ? 1.0 : 0.9);
        std::printf("  %-40s time %.2fx\n", "veltrane-batch / dd", median(tools[0].t) / median(tools[2].t));
        std::printf("  %-40s time %.2fx\n", "veltrane-batch / dd conv=fdatasync", median(tools[0].t) / median(tools[4].t));
        ratio("--verify / without", tools[3], tools[0], 1.3);
    }

    if (wanted("loop")) {
        const auto names = clipsIn(clips2k);
        std::printf("\n2,000 two-second clips, %d runs each\n", std::max(1, runs / 2));
        const std::string loop = "for f in '" + clips2k.string() + "'/*.mp4; do ffmpeg -hide_banner -loglevel error "
                                 "-nostdin -y -i \"$f\" -map 0:v -c:v copy -an '" + out.string() + "'/\"${f##*/}\" || exit 1; done";
        std::vector<Tool> tools = {
            {"veltrane-batch (one call)", [&] {
                 std::vector<std::string> a{batch, "-q", "-o", out.string()};
                 a.insert(a.end(), names.begin(), names.end());
                 return a;
             }},
            {"shell loop of ffmpeg", [&] { return std::vector<std::string>{"sh", "-c", loop}; }},
        };
        measure(tools, std::max(1, runs / 2), out);
        const double speedup = median(tools[1].t) / median(tools[0].t);
        std::printf("  veltrane-batch: %.0f files/s, loop: %.0f files/s; %.2fx faster (goal >= 3x: %s)\n",
                    2000 / median(tools[0].t), 2000 / median(tools[1].t), speedup, speedup >= 3.0 ? "met" : "NOT met");
    }

    if (wanted("rate")) {
        std::printf("\nfiles per second by list length, %d runs each\n", std::max(1, runs / 2));
        std::vector<Tool> tools;
        for (const fs::path& folder : {clips1k, clips10k}) {
            const auto names = clipsIn(folder);
            tools.emplace_back(std::to_string(names.size()) + " clips", [&, names] {
                                 std::vector<std::string> a{batch, "-q", "-o", out.string()};
                                 a.insert(a.end(), names.begin(), names.end());
                                 return a;
                             });
        }
        measure(tools, std::max(1, runs / 2), out);
        const double rate1k = 1000 / median(tools[0].t), rate10k = 10000 / median(tools[1].t);
        std::printf("  1,000: %.0f files/s; 10,000: %.0f files/s; ratio %.2f (goal >= 0.9: %s)\n", rate1k, rate10k,
                    rate10k / rate1k, rate10k / rate1k >= 0.9 ? "met" : "NOT met");
    }
    return 0;
}
