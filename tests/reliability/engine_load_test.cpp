// SPDX-License-Identifier: GPL-3.0-or-later
// The worker under load: stops at random moments, and a job of the largest
// size on tiny files.

#include "tests/support/engine_support.h"
#include "engine/media_digest.h"
#include "engine/media_log.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Resident set size of this process, kB; 0 when unknown.
long residentKb()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return 0;
}

// A one-frame 32x32 MPEG-4 clip made with the ffmpeg command.
std::string tinyClip(const ScratchDir& dir)
{
    const std::string path = dir.path("tiny.avi");
    const std::string cmd = "ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i "
                            "testsrc=size=32x32:rate=1:duration=1 -c:v mpeg4 -f avi '" + path + "'";
    return std::system(cmd.c_str()) == 0 ? path : std::string();
}

} // namespace

// Two hundred jobs, each stopped at a random moment of its span (before the
// first file, between files, in the middle of one): every output is either
// absent or a whole file with its trailer, never more than its input, and the
// files after the stopped one are untouched.
TEST(Stop, AtRandomMomentsLeavesOnlyWholeOutputs)
{
    const std::vector<std::string> inputs = {mediaPath("h264_aac.mp4"), mediaPath("long_h264_aac.mp4"),
                                             mediaPath("hevc_aac.mov")};
    std::vector<int> inputPackets;
    for (const auto& in : inputs)
        inputPackets.push_back(DigestMedia(in).video_packets);

    // The span of one whole job sets the range the stops are drawn from.
    auto span = std::chrono::microseconds(0);
    {
        ScratchDir dir;
        CAVTranscoder job;
        const auto t0 = Clock::now();
        runJob(job, {{inputs[0], dir.path("0.mp4")}, {inputs[1], dir.path("1.mp4"), 60.0},
                     {inputs[2], dir.path("2.mp4")}});
        span = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t0);
    }

    std::mt19937 random(20261211);
    std::uniform_int_distribution<long> delay(0, span.count());
    int stoppedMidFile = 0;
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        ScratchDir dir;
        CAVTranscoder job;
        startJob(job, {{inputs[0], dir.path("0.mp4")}, {inputs[1], dir.path("1.mp4"), 60.0},
                       {inputs[2], dir.path("2.mp4")}}, false);
        std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
        job.RequestStop();
        job.waitForWorker();

        const int stoppedAt = job.current_file.load();
        for (int i = 0; i < 3; ++i) {
            const std::string out = dir.path(std::to_string(i) + ".mp4");
            if (!fs::exists(out)) {
                EXPECT_NE(job.file_status[i], kFileDone) << i;
                continue;
            }
            const MediaDigest got = DigestMedia(out);
            ASSERT_TRUE(got.ok) << "output " << i << " has no trailer";
            EXPECT_LE(got.video_packets, inputPackets[i]);
            EXPECT_EQ(got.audio_packets, 0);
            if (job.file_status[i] == kFileDone)
                EXPECT_EQ(got.video_packets, inputPackets[i]);
            else
                stoppedMidFile += got.video_packets < inputPackets[i];
        }
        for (int i = stoppedAt; i < 3; ++i)
            EXPECT_FALSE(fs::exists(dir.path(std::to_string(i) + ".mp4"))) << "file after the stop " << i;
    }
    RecordProperty("stopped_mid_file", stoppedMidFile);
    std::printf("span %lld us, %d of 200 stops landed inside a file\n",
                static_cast<long long>(span.count()), stoppedMidFile);
}

// The largest job: 10,000 files (one tiny input named 10,000 times, each with
// its own output). Every file is done, current_file ends at 10,000, and the
// memory held does not grow with the number of files done.
TEST(Load, TenThousandFilesInOneJob)
{
    ScratchDir dir;
    const std::string tiny = tinyClip(dir);
    ASSERT_FALSE(tiny.empty());
    fs::create_directory(dir.path("out"));
    std::vector<JobFile> files;
    files.reserve(kMaxJobFiles);
    for (int i = 0; i < kMaxJobFiles; ++i)
        files.push_back({tiny, dir.path("out/" + std::to_string(i) + ".mkv"), 1.0});

    // Twenty thousand stream dumps would only fill the test log.
    setMediaLogLevel(MediaLogLevel::Quiet);
    CAVTranscoder job;
    const auto t0 = Clock::now();
    startJob(job, files, false);
    long rssAt1000 = 0;
    while (job.isWorkerRunning()) {
        if (!rssAt1000 && job.current_file.load() >= 1000)
            rssAt1000 = residentKb();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    job.waitForWorker();
    const long rssAtEnd = residentKb();
    setMediaLogLevel(MediaLogLevel::Info);
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();

    EXPECT_EQ(job.current_file, kMaxJobFiles);
    int done = 0;
    for (int i = 0; i < kMaxJobFiles; ++i)
        done += job.file_status[i] == kFileDone;
    EXPECT_EQ(done, kMaxJobFiles);
    EXPECT_TRUE(DigestMedia(files.back().output).ok);
    // Loose: 9,000 more files must not cost what a leak of a context per file
    // would (tens of kilobytes each, hundreds of megabytes in all).
    ASSERT_GT(rssAt1000, 0);
    EXPECT_LT(rssAtEnd - rssAt1000, 32 * 1024) << "kB grown between file 1,000 and 10,000";
    std::printf("10000 files in %.1f s; RSS %ld kB at file 1000, %ld kB at the end\n", seconds, rssAt1000,
                rssAtEnd);
}
