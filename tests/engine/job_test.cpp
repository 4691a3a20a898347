// The worker on real media: what each output holds, how the progress fields
// end, and what stops, failures and the worker's lifetime do.

#include "engine_test_support.h"
#include "media_digest.h"

#include <chrono>
#include <cmath>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>

namespace {

struct CopyCase {
    const char* input;
    const char* outputExt;
    double maxStartDelay; // the output container's own start delay, seconds
    bool muxerReframes = false; // the container rewrites H.264 start codes as lengths
    double duration = 3.0;
};

std::ostream& operator<<(std::ostream& os, const CopyCase& c) { return os << c.input << " -> " << c.outputExt; }

class CopyTest : public ::testing::TestWithParam<CopyCase> {};

TEST_P(CopyTest, VideoCopiedBitExactWithoutSoundFromZero)
{
    const CopyCase& c = GetParam();
    ScratchDir dir;
    const std::string out = dir.path(std::string("out ü ") + c.outputExt);
    const MediaDigest in = DigestMedia(mediaPath(c.input));
    ASSERT_TRUE(in.video_packets > 0) << c.input;

    CAVTranscoder job;
    runJob(job, {{mediaPath(c.input), out, c.duration}});
    EXPECT_EQ(job.file_status[0], kFileDone);
    EXPECT_EQ(job.current_file, 1);
    EXPECT_GE(job.file_percent, 80);
    EXPECT_LE(job.file_percent, 100);

    const MediaDigest got = DigestMedia(out);
    ASSERT_TRUE(got.ok);
    EXPECT_EQ(got.audio_packets, 0);
    EXPECT_EQ(got.other_packets, 0);
    EXPECT_EQ(got.video_packets, in.video_packets);
    if (!c.muxerReframes) {
        EXPECT_EQ(got.video_payload_bytes, in.video_payload_bytes);
        // Per stream, because a muxer may interleave several video streams anew.
        EXPECT_EQ(got.video_stream_hashes, in.video_stream_hashes);
    }
    EXPECT_EQ(job.video_digest[0].payload_hash, in.video_payload_hash);
    EXPECT_EQ(job.video_digest[0].video_packets, in.video_packets);
    EXPECT_NEAR(got.first_video_pts_seconds, got.start_time_seconds, 0.05);
    EXPECT_LE(got.first_video_pts_seconds, c.maxStartDelay + 0.05);
    EXPECT_GE(got.first_video_pts_seconds, -0.05);
    EXPECT_DOUBLE_EQ(got.rotation, in.rotation);
    EXPECT_EQ(got.first_video_codec_id, in.first_video_codec_id);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, CopyTest, ::testing::Values(
    CopyCase{"h264_aac.mp4", ".mp4", 0.0},
    CopyCase{"h264_aac.ts", ".mp4", 0.0, true},    // video starts at 1.4 s
    CopyCase{"h264_aac.ts", ".ts", 1.5},           // the TS muxer adds its own delay again
    CopyCase{"truncated.ts", ".ts", 1.5, false, 1.5},
    CopyCase{"hevc_aac.mov", ".mov", 0.0},
    CopyCase{"hevc_hvc1.mp4", ".mp4", 0.0},
    CopyCase{"vp9_opus.webm", ".webm", 0.0},
    CopyCase{"h264_aac_subs.mkv", ".mkv", 0.0},
    CopyCase{"mpeg4_mp3.avi", ".avi", 0.0},
    CopyCase{"mpeg4_mp3.avi", ".mp4", 0.0},
    CopyCase{"rotated.mp4", ".mp4", 0.0},
    CopyCase{"rotated.mp4", ".mov", 0.0},
    CopyCase{"two_video.mkv", ".mkv", 0.0},
    CopyCase{"three_video.mkv", ".mkv", 0.0},
    CopyCase{"dir with spaces ü/vidéo 日本.mp4", ".mp4", 0.0}));

TEST(CopyDetails, RotationSurvivesAndCodecTagsFollowTheContainer)
{
    struct Case { const char* input; const char* ext; double rotation; const char* tag; };
    const Case cases[] = {
        {"rotated.mp4", ".mp4", std::nan(""), "avc1"},
        {"hevc_hvc1.mp4", ".mp4", 0.0, "hvc1"},   // not re-tagged 'hev1'
        {"hevc_hvc1.mp4", ".mov", 0.0, "hvc1"},
        {"hevc_aac.mov", ".mov", 0.0, "hev1"},
        {"mpeg4_mp3.avi", ".mp4", 0.0, "mp4v"},   // 'FMP4' is no MP4 tag: the muxer's own
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.input) + c.ext);
        ScratchDir dir;
        const std::string out = dir.path(std::string("o") + c.ext);
        CAVTranscoder job;
        runJob(job, {{mediaPath(c.input), out}});
        ASSERT_EQ(job.file_status[0], kFileDone);
        const MediaDigest got = DigestMedia(out);
        if (std::isnan(c.rotation)) {
            EXPECT_NE(got.rotation, 0.0);
        }
        const uint32_t t = got.first_video_codec_tag;
        const std::string tag{char(t & 0xff), char((t >> 8) & 0xff), char((t >> 16) & 0xff), char(t >> 24)};
        EXPECT_EQ(tag, c.tag);
    }
}

TEST(CopyDetails, CoverPictureIsLeftOut)
{
    ScratchDir dir;
    const std::string out = dir.path("o.mp4");
    const MediaDigest in = DigestMedia(mediaPath("h264_aac_cover.mp4"));
    CAVTranscoder job;
    runJob(job, {{mediaPath("h264_aac_cover.mp4"), out}});
    ASSERT_EQ(job.file_status[0], kFileDone);
    const MediaDigest got = DigestMedia(out);
    ASSERT_EQ(got.video_stream_hashes.size(), 1u);
    EXPECT_EQ(got.video_stream_hashes[0], in.video_stream_hashes[0]);
    EXPECT_EQ(got.audio_packets, 0);
}

TEST(Job, FreshEngineAndEmptyJob)
{
    CAVTranscoder job;
    EXPECT_EQ(job.current_file, -1);
    EXPECT_EQ(job.file_percent, 0);
    EXPECT_FALSE(job.isWorkerRunning());
    runJob(job, {});
    EXPECT_EQ(job.current_file, 0);
    EXPECT_FALSE(job.isWorkerRunning());
}

TEST(Job, ZeroDurationGivesNoPercentage)
{
    ScratchDir dir;
    CAVTranscoder job;
    runJob(job, {{mediaPath("h264_aac.mp4"), dir.path("o.mp4"), 0.0}});
    EXPECT_EQ(job.file_status[0], kFileDone);
    EXPECT_LT(job.file_percent, 0);
}

// Inputs that cannot be opened end the job on that file; nothing is written.
TEST(Job, UnopenableInputEndsTheJob)
{
    for (const std::string& input : {mediaPath("empty.mp4"), mediaPath("text.mp4"), mediaPath("truncated.mp4"),
                                    mediaPath("missing.mp4"), std::string()}) {
        SCOPED_TRACE(input);
        ScratchDir dir;
        CAVTranscoder job;
        runJob(job, {{input, dir.path("a.mp4")}, {mediaPath("h264_aac.mp4"), dir.path("b.mp4")}});
        EXPECT_EQ(job.current_file, 0);
        EXPECT_EQ(job.file_status[0], kFileFailed);
        EXPECT_EQ(job.file_status[1], kFilePending);
        EXPECT_FALSE(fs::exists(dir.path("a.mp4")));
        EXPECT_FALSE(fs::exists(dir.path("b.mp4")));
    }
}

TEST(Job, FileLevelFailuresMoveOnAndLeaveNothingBehind)
{
    ScratchDir dir;
    const std::string existing = dir.path("taken.mp4");
    { std::ofstream(existing) << "keep me"; }
    CAVTranscoder job;
    runJob(job, {{mediaPath("h264_aac.mp4"), dir.path("o.xyzunknown")},
                 {mediaPath("h264_aac.mp4"), existing},
                 {mediaPath("h264_aac.mp4"), dir.path("ok.mp4")}});
    EXPECT_EQ(job.current_file, 3);
    EXPECT_EQ(job.file_status[0], kFileFailed);
    EXPECT_EQ(job.file_status[1], kFileFailed);
    EXPECT_EQ(job.file_status[2], kFileDone);
    EXPECT_FALSE(fs::exists(dir.path("o.xyzunknown")));
    std::string kept;
    std::getline(std::ifstream(existing), kept);
    EXPECT_EQ(kept, "keep me");
    EXPECT_TRUE(DigestMedia(dir.path("ok.mp4")).ok);
}

TEST(Job, RefusedHeaderOrMissingFolderEndsTheJobWithoutOutput)
{
    struct Case { const char* input; const char* output; };
    const Case cases[] = {
        {"hevc_aac.mov", "o.flv"},          // the container cannot hold HEVC
        {"h264_aac.mp4", "no/such/dir/o.mp4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        ScratchDir dir;
        CAVTranscoder job;
        runJob(job, {{mediaPath(c.input), dir.path(c.output)}, {mediaPath("h264_aac.mp4"), dir.path("b.mp4")}});
        EXPECT_EQ(job.current_file, 0);
        EXPECT_EQ(job.file_status[0], kFileFailed);
        EXPECT_EQ(job.file_status[1], kFilePending);
        EXPECT_FALSE(fs::exists(dir.path(c.output)));
        EXPECT_FALSE(fs::exists(dir.path("b.mp4")));
    }
}

TEST(Stop, BeforeAFileTouchesNothing)
{
    ScratchDir dir;
    CAVTranscoder job;
    job.stop_requested = 1;
    job.file_count = 1;
    job.input_names = {mediaPath("h264_aac.mp4")};
    job.output_names = {dir.path("o.mp4")};
    job.file_duration[0] = 3.0;
    job.StartJob();
    job.waitForWorker();
    EXPECT_EQ(job.current_file, 0);
    EXPECT_EQ(job.file_status[0], kFilePending);
    EXPECT_FALSE(fs::exists(dir.path("o.mp4")));
}

// Waits until the worker has copied some of the held-back input and is
// waiting for the rest.
void waitForProgress(CAVTranscoder& job, const HeldBackInput& input);

// Starts a job whose only file is the held-back input and returns once the
// worker is known to be in the middle of it.
void startMidFile(CAVTranscoder& job, const HeldBackInput& input, const std::string& out)
{
    startJob(job, {{input.path(), out, 60.0}});
    waitForProgress(job, input);
}

void waitForProgress(CAVTranscoder& job, const HeldBackInput& input)
{
    for (int i = 0; i < 5000 && job.isWorkerRunning() && !(input.allWritten() && job.file_percent.load() >= 5); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_TRUE(input.allWritten());
    ASSERT_GE(job.file_percent.load(), 5);
}

TEST(Stop, DuringAFileKeepsAFinalisedPrefix)
{
    ScratchDir dir;
    const std::string out = dir.path("o.ts");
    HeldBackInput input(dir.path("pipe.ts"), mediaPath("long_h264_aac.ts"), 0.5);
    CAVTranscoder job;
    startJob(job, {{input.path(), out, 60.0}, {mediaPath("h264_aac.mp4"), dir.path("b.mp4")}});
    waitForProgress(job, input);
    job.RequestStop();
    input.release();
    job.waitForWorker();
    EXPECT_EQ(job.current_file, 1);
    EXPECT_EQ(job.file_status[0], kFilePending);
    EXPECT_EQ(job.file_status[1], kFilePending);
    EXPECT_FALSE(fs::exists(dir.path("b.mp4")));
    const MediaDigest got = DigestMedia(out);
    ASSERT_TRUE(got.ok); // trailer written: the file reads to its end
    EXPECT_EQ(got.video_packets, job.video_digest[0].video_packets);
    EXPECT_EQ(got.video_payload_hash, job.video_digest[0].payload_hash);
    EXPECT_GT(got.video_packets, 0);
    EXPECT_LT(got.video_packets, DigestMedia(mediaPath("long_h264_aac.ts")).video_packets);
}

// Ends the held-back input a little later, from another thread.
class LateRelease {
public:
    explicit LateRelease(HeldBackInput& input)
        : thread_([&input] {
              std::this_thread::sleep_for(std::chrono::milliseconds(150));
              input.release();
          })
    {
    }
    ~LateRelease() { thread_.join(); }

private:
    std::thread thread_;
};

TEST(Lifetime, DestroyingARunningEngineStopsAndJoinsIt)
{
    ScratchDir dir;
    const std::string out = dir.path("o.mp4");
    HeldBackInput input(dir.path("pipe.ts"), mediaPath("long_h264_aac.ts"), 0.5);
    {
        CAVTranscoder job;
        startMidFile(job, input, out);
        EXPECT_TRUE(job.isWorkerRunning());
        // The worker is blocked on its input: the destructor must wait until
        // it has finished the file, which it can once the input ends.
        LateRelease later(input);
    }
    EXPECT_TRUE(DigestMedia(out).ok);
}

TEST(Lifetime, StartJobWaitsForTheEarlierWorker)
{
    ScratchDir dir;
    const std::string out = dir.path("o.mp4");
    HeldBackInput input(dir.path("pipe.ts"), mediaPath("long_h264_aac.ts"), 0.5);
    CAVTranscoder job;
    startMidFile(job, input, out);
    job.RequestStop();
    LateRelease later(input);
    job.StartJob(); // same job, stop still set: the new worker ends at once
    // The earlier worker had ended (its output finalised) before the new one began.
    EXPECT_TRUE(DigestMedia(out).ok);
    job.waitForWorker();
    EXPECT_FALSE(job.isWorkerRunning());
    EXPECT_EQ(job.current_file, 0);
    EXPECT_EQ(job.file_status[0], kFilePending);
}

} // namespace
