// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What veltrane-batch tells its user: a live line on a terminal, one line per
// file in a pipe or a log, or JSON; errors and refusals on stderr.

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct BatchOptions;

// Skipped: --skip-existing found its output already there; it counts as done.
enum class Outcome { Done, Failed, Refused, Stopped, NotStarted, Skipped };
inline constexpr int kOutcomeCount = 6;

const char* outcomeName(Outcome outcome);

// One input's record.
struct FileRecord {
    std::string input;
    std::string output; // the name actually written; empty when nothing was
    Outcome outcome = Outcome::NotStarted;
    std::string reason;
    int64_t videoPackets = 0;
    uint64_t bytes = 0;
    std::optional<bool> verified;
};

using OutcomeCounts = std::array<int, kOutcomeCount>;

// text with every byte that could steer a terminal (control characters, C1
// controls, bytes that are not UTF-8) written as \xHH, and the characters
// that reorder what is shown around them (bidirectional embeddings,
// overrides and isolates) as \uXXXX.
std::string printable(const std::string& text);

// text as a JSON string. A byte that is not part of well-formed UTF-8 is
// written as \udcXX, so every line stays valid JSON and the name can be
// recovered (Python's surrogateescape gives the byte back). C1 controls and
// the bidirectional controls are written as \uXXXX.
std::string jsonString(const std::string& text);

class BatchReporter {
public:
    explicit BatchReporter(const BatchOptions& options);

    void error(const std::string& text);
    void warning(const std::string& text) { error("warning: " + text); }
    // The live line, on a terminal only: the files in hand, each with its
    // percentage (-1: unknown).
    void live(int finished, int total, const std::vector<std::pair<std::string, int>>& inHand);
    void file(const FileRecord& record);
    void summary(const OutcomeCounts& counts, int files, bool interrupted, int exitCode);

    // True once standard output is gone (a closed pipe): nothing more is
    // written to it.
    bool outputClosed() const { return outputClosed_; }
    void markOutputClosed() { outputClosed_ = true; }

private:
    void clearLive();
    // Writes a whole line to standard output, unless it has been closed.
    void printLine(const std::string& line);

    const BatchOptions& opt_;
    std::FILE* liveStream_;
    bool live_;
    bool liveShown_ = false;
    bool outputClosed_ = false;
};
