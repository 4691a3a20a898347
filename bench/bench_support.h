// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the process benchmarks share: running a command as a process of its
// own (wall time, peak memory, status), shell steps that make inputs, the
// ~300 MB 1080p inputs, and the median.

#include <filesystem>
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

double median(std::vector<double> v);

} // namespace bench
