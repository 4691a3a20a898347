// SPDX-License-Identifier: GPL-3.0-or-later
// Mutated media bytes through the probe and then through a one-file job: the
// probe gives 0 or a negative code, the job ends with the file done or
// failed, a failed file leaves no output behind, and no hidden part file is
// ever left.

#include "engine/av_transcoder.h"
#include "engine/media_log.h"

#include "fuzz/fuzz_scratch.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = (setMediaLogLevel(MediaLogLevel::Quiet), true);
    (void)quiet;
    const std::string input = fuzz::writeScratch("input", data, size);
    const std::string output = fuzz::scratchDir() + "/output.mkv";
    std::filesystem::remove(output);

    CAVTranscoder job;
    job.probe_path = input;
    if (job.ProbeMedia() > 0)
        std::abort();

    const JobFile file{input, output, 1.0};
    job.loadJob({&file, 1});
    // Half the inputs also carry their tags and chapters across.
    job.keep_metadata = size > 0 && (data[size - 1] & 1);
    job.StartJob();
    job.waitForWorker();

    const int8_t status = job.file_status[0].load();
    if (status != kFileDone && status != kFileFailed) {
        std::fprintf(stderr, "file ended with status %d\n", status);
        std::abort();
    }
    if (status == kFileFailed && std::filesystem::exists(output)) {
        std::fprintf(stderr, "a failed file left its output behind\n");
        std::abort();
    }
    if (status == kFileDone && job.fileOutcome(0).published != output) {
        std::fprintf(stderr, "a done file was not published under its name\n");
        std::abort();
    }
    for (const auto& e : std::filesystem::directory_iterator(fuzz::scratchDir()))
        if (e.path().filename().string().rfind(".veltrane-", 0) == 0) {
            std::fprintf(stderr, "a hidden part file was left behind\n");
            std::abort();
        }
    std::filesystem::remove(output);
    return 0;
}
