// veltrane-batch: the engine without a window, for scripts and servers.

#include "batch_options.h"
#include "batch_run.h"
#include "media_log.h"

#include <atomic>
#include <csignal>
#include <cstdio>

#include <unistd.h>

namespace {
std::atomic<bool> g_interrupt{false};

extern "C" void onInterrupt(int) { g_interrupt.store(true); }
} // namespace

int main(int argc, char** argv)
{
    BatchOptions options;
    const std::string problem = parseBatchOptions(argc, argv, options);
    if (!problem.empty()) {
        std::fprintf(stderr, "veltrane-batch: %s\n\n%s", problem.c_str(), kBatchUsage);
        return kExitUsage;
    }
    if (options.help) {
        std::fputs(kBatchUsage, stdout);
        return kExitAllDone;
    }
    if (options.version) {
        std::printf("%s\n", kBatchVersion);
        return kExitAllDone;
    }

    // Ctrl-C and a polite kill ask the running job to stop; the file in
    // progress is finalised and kept.
    struct sigaction action = {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // A full disk must fail the file, not kill the process.
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);

    setMediaLogLevel(MediaLogLevel::Errors);

    BatchStreams streams;
    streams.liveProgress = ::isatty(STDOUT_FILENO) == 1;
    return runBatch(options, streams, g_interrupt);
}
