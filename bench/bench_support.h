// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the process benchmarks share: running a command as a process of its
// own (wall time, peak memory, status), shell steps that make inputs, the
// ~300 MB 1080p inputs, clips under many names, commands measured in turn,
// and the median.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace bench {

struct Measure {
    double seconds = 0.0;
    long peakKiB = 0;
    int status = -1;
};

// quiet sends its standard output to /dev/null.
Measure runProcess(const std::vector<std::string>& argv, bool quiet = false);

// Runs cmd through the shell, echoing it first; true when it succeeded.
bool sh(const std::string& cmd);

// The ffmpeg command as the inputs are made with.
inline const std::string kFfmpeg = "ffmpeg -hide_banner -loglevel error -nostdin -y ";

// A ~300 MB 1080p H.264/AAC MP4 and the same in MPEG-TS in dir, made once
// and kept for later runs.
bool makeBigInputs(const std::filesystem::path& dir, std::filesystem::path& mp4, std::filesystem::path& ts);

// The same ~300 MB input as Matroska, made from the MP4 by stream copy.
bool makeBigMkv(const std::filesystem::path& mp4, std::filesystem::path& mkv);

// A 2-second clip with sound at size WxH (H.264/AAC MP4), made once.
bool makeClip(const std::filesystem::path& clip, const std::string& size);

// `count` names for clip (hard links: one inode, so the page cache holds them
// all; a copy takes over where the file system allows no more names) in
// folder, made once: c00000.mp4, ... directly in it, or spread over
// `subfolders` folders d0000/, d0001/, ... with names unique across them.
bool linkClips(const std::filesystem::path& clip, const std::filesystem::path& folder, int count, int subfolders = 1);

// The .mp4 files below folder, sorted.
std::vector<std::string> clipsIn(const std::filesystem::path& folder);

// names, one a line, into list (made once).
bool writeList(const std::filesystem::path& list, const std::vector<std::string>& names);

double median(std::vector<double> v);

// A command measured over several runs: its wall times and its peak memory.
struct Tool {
    Tool(std::string n, std::function<std::vector<std::string>()> a) : name(std::move(n)), argv(std::move(a)) {}
    std::string name;
    std::function<std::vector<std::string>()> argv;
    std::vector<double> t;
    long peak = 0;
};

// Runs every tool `runs` times, interleaved, emptying `out` before each run,
// then prints each one's median wall time and peak memory.
void measure(std::vector<Tool>& tools, int runs, const std::filesystem::path& out);

} // namespace bench
