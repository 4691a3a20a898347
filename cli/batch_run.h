#pragma once

// The batch run of veltrane-batch: probe, checks, naming, jobs, report.

#include "batch_options.h"

#include <atomic>
#include <string>
#include <cstdio>

enum BatchExitCode {
    kExitAllDone = 0,
    kExitSomeFailed = 1,
    kExitUsage = 2,
    kExitInterrupted = 130,
};

struct BatchStreams {
    std::FILE* out = stdout;
    std::FILE* err = stderr;
    bool liveProgress = false; // out is a terminal: one live progress line
};

struct VideoCopyDigest;

// Re-reads output and checks it against what the worker wrote: the same video
// packets, bit for bit, and no audio packet. Empty when it holds, otherwise
// what is wrong.
std::string verifyOutput(const std::string& output, const VideoCopyDigest& expected);

// Runs the whole batch. interrupt is polled while jobs run; once set, the
// running job is asked to stop and waited for.
int runBatch(const BatchOptions& options, const BatchStreams& streams, const std::atomic<bool>& interrupt);
