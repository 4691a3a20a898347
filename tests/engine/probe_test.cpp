// SPDX-License-Identifier: GPL-3.0-or-later
// ProbeMedia on each kind of fixture: result code and the fields it fills.

#include "tests/support/engine_support.h"
#include "engine/media_probe.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

struct ProbeCase {
    const char* file;
    int result;
    int width, height, rateNum, rateDen;
    int profile;       // -1000: not checked
    double duration;   // seconds; 0: not checked
};

TEST(Probe, Fixtures)
{
    const ProbeCase cases[] = {
        {"h264_aac.mp4", 0, 160, 120, 25, 1, 100, 3.0},
        {"dir with spaces ü/vidéo 日本.mp4", 0, 160, 120, 25, 1, 100, 3.0},
        {"hevc_aac.mov", 0, 160, 120, 25, 1, 1, 3.0},
        {"mpeg4_mp3.avi", 0, 160, 120, 25, 1, 0, 3.04},
        {"two_video.mkv", 0, 96, 64, 25, 1, 100, 3.023}, // the last video stream wins
        // A cover picture is no video: an MP3 with one is refused, and beside
        // a video it is neither chosen nor measured.
        {"cover.mp3", -1, 0, 0, 0, 0, -1000, 0},
        {"h264_aac_cover.mp4", 0, 160, 120, 25, 1, 100, 3.0},
        // Motion JPEG beside two PCM tracks is the video.
        {"mjpeg_pcm.avi", 0, 160, 120, 25, 1, -1000, 3.0},
        {"dv.dv", 0, 720, 576, 25, 1, -1000, 1.0},
        // H.264 in MPEG-TS has no size in its headers until a key frame is
        // decoded: the quick look's decoder options must be ones it takes.
        {"h264_aac.ts", 0, 160, 120, 25, 1, 100, 3.023},
        {"sparse_h264_aac.ts", 0, 320, 240, 2, 1, 578, 60.023},
        {"truncated.ts", 0, 160, 120, 25, 1, 100, 1.503},
        {"late_audio.vob", 0, 64, 48, 25, 1, -1000, 0},
        {"audio_only.m4a", -1, 0, 0, 0, 0, -1000, 0},
        {"empty.mp4", -1, 0, 0, 0, 0, -1000, 0},
        {"text.mp4", -1, 0, 0, 0, 0, -1000, 0},
        {"truncated.mp4", -1, 0, 0, 0, 0, -1000, 0},
        {"missing.mp4", -1, 0, 0, 0, 0, -1000, 0},
    };
    for (const ProbeCase& c : cases) {
        SCOPED_TRACE(c.file);
        CAVTranscoder job;
        job.probe_path = mediaPath(c.file);
        EXPECT_EQ(job.ProbeMedia(), c.result);
        // The function the front ends call gives what the designed fields hold.
        const ProbeResult probe = probeMedia(mediaPath(c.file));
        EXPECT_EQ(probe.code, c.result);
        EXPECT_EQ(probe.ok(), c.result == 0);
        if (c.result != 0)
            continue;
        EXPECT_EQ(probe.info.width, job.src_width);
        EXPECT_EQ(probe.info.height, job.src_height);
        EXPECT_EQ(probe.info.frameRateNum, job.src_frame_rate_num);
        EXPECT_EQ(probe.info.frameRateDen, job.src_frame_rate_den);
        EXPECT_EQ(probe.info.bitRate, job.video_bit_rate);
        EXPECT_EQ(probe.info.profile, job.src_video_profile);
        EXPECT_EQ(probe.info.duration, job.src_duration);
        struct stat st {};
        ASSERT_EQ(::stat(mediaPath(c.file).c_str(), &st), 0);
        EXPECT_EQ(probe.info.identity.size, st.st_size);
        EXPECT_EQ(probe.info.identity.inode, static_cast<uint64_t>(st.st_ino));
        EXPECT_EQ(job.src_width, c.width);
        EXPECT_EQ(job.src_height, c.height);
        EXPECT_EQ(job.src_frame_rate_num, c.rateNum);
        EXPECT_EQ(job.src_frame_rate_den, c.rateDen);
        if (c.profile != -1000) {
            EXPECT_EQ(job.src_video_profile, c.profile);
        }
        EXPECT_EQ(job.src_start_time, 0);
        EXPECT_EQ(job.src_end_time, job.src_duration);
        if (c.duration > 0) {
            EXPECT_NEAR(job.src_duration / 1e6, c.duration, 0.01);
        }
        EXPECT_GE(job.video_bit_rate, 0);
    }
}

TEST(Probe, AfterAJobOverwritesOnlyProbeFields)
{
    ScratchDir dir;
    CAVTranscoder job;
    runJob(job, {{mediaPath("h264_aac.mp4"), dir.path("o.mp4")}});
    job.probe_path = mediaPath("two_video.mkv");
    ASSERT_EQ(job.ProbeMedia(), 0);
    EXPECT_EQ(job.src_width, 96);
    EXPECT_EQ(job.current_file, 1);
    EXPECT_EQ(job.file_status[0], kFileDone);
    EXPECT_EQ(job.input_names[0], mediaPath("h264_aac.mp4"));
    // A failing probe keeps the earlier values.
    job.probe_path = mediaPath("audio_only.m4a");
    EXPECT_EQ(job.ProbeMedia(), -1);
    EXPECT_EQ(job.src_width, 96);
}

// Each refusal as a kind, the designed code and the words a report gives.
// What is not a regular file is never opened: a pipe would wait for a
// writer for ever.
TEST(Probe, RefusalsSayWhy)
{
    ScratchDir dir;
    ASSERT_EQ(::mkfifo(dir.path("pipe.mp4").c_str(), 0600), 0);
    ASSERT_EQ(::mkdir(dir.path("folder.mp4").c_str(), 0700), 0);
    struct Case {
        std::string path;
        ProbeError error;
        int code;
        std::string text;
    };
    const Case cases[] = {
        {dir.path("pipe.mp4"), ProbeError::NotAFile, -1, "not a regular file (a pipe, a device or a socket)"},
        {dir.path("folder.mp4"), ProbeError::NotAFile, -1, "a folder, not a file"},
        {mediaPath("missing.mp4"), ProbeError::CannotOpen, -1, "cannot be opened: No such file or directory"},
        {mediaPath("text.mp4"), ProbeError::CannotOpen, -1, "cannot be opened or has no video stream"},
        {mediaPath("audio_only.m4a"), ProbeError::NoVideo, -1, "cannot be opened or has no video stream"},
        {mediaPath("cover.mp3"), ProbeError::NoVideo, -1, "cannot be opened or has no video stream"},
        {mediaPath("playlist/clip.m3u8"), ProbeError::Refused, kInputIsAList,
         "a playlist or list of other files, not a video file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const ProbeResult probe = probeMedia(c.path);
        EXPECT_EQ(probe.error, c.error);
        EXPECT_EQ(probe.code, c.code);
        EXPECT_EQ(probeErrorText(probe), c.text);
        CAVTranscoder job;
        job.probe_path = c.path;
        EXPECT_EQ(job.ProbeMedia(), c.code);
    }
}

} // namespace
