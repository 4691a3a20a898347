// SPDX-License-Identifier: GPL-3.0-or-later
// Footage as users have it, each file judged by decoding: an output is done
// only when it shows every picture of its input, the same pictures at the
// same times from the first, with no sound; otherwise the file fails with its
// reason and leaves nothing behind. Real files the ffmpeg command cannot
// make are in tests/data/real (see SOURCES.md there); the rest are made at
// test time.

#include "tests/support/engine_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string realMedia(const std::string& name) { return std::string(VELTRANE_REAL_MEDIA_DIR) + "/" + name; }

struct FootageCase {
    const char* name;
    std::string input;
    std::string outputExtension;
    std::string failure; // the start of the reason; empty: done and identical
};

void PrintTo(const FootageCase& c, std::ostream* os) { *os << c.name; }

class FootageTest : public ::testing::TestWithParam<FootageCase> {};

TEST_P(FootageTest, DoneMeansEveryPictureAsTheInputShowsIt)
{
    const FootageCase& c = GetParam();
    ScratchDir dir;
    const std::string out = dir / ("out" + c.outputExtension);
    CAVTranscoder job;
    job.verify_outputs = true;
    runJob(job, {{c.input, out}});
    const std::string reason = job.fileOutcome(0).text();
    if (!c.failure.empty()) {
        EXPECT_EQ(job.file_status[0], kFileFailed);
        EXPECT_EQ(reason.rfind(c.failure, 0), 0u) << reason;
        EXPECT_TRUE(namesIn(dir.root()).empty()) << "nothing is left of a failed file";
        return;
    }
    ASSERT_EQ(job.file_status[0], kFileDone) << reason;
    EXPECT_EQ(job.fileOutcome(0).copied.refused_packets, 0);
    const std::vector<ShownStream> in = decodeShownVideo(c.input);
    ASSERT_FALSE(in.empty());
    EXPECT_EQ(shownDifference(in, decodeShownVideo(out)), "");
    EXPECT_EQ(DigestMedia(out).audio_streams, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Footage, FootageTest,
    ::testing::Values(
        // A streaming segment whose B-frames carry their dts in display order
        // (a dts above the pts), its first dts unset.
        FootageCase{"DtsAbovePts", realMedia("hls_aac_first_h264_id3_cut.ts"), ".ts", {}},
        FootageCase{"DtsAbovePtsIntoMp4", realMedia("hls_aac_first_h264_id3_cut.ts"), ".mp4", {}},
        // A broadcast capture: clock jumps in dts and pts, pictures before
        // the first packet's, an empty video track declared first.
        FootageCase{"BroadcastClockJumps", realMedia("dvb_h264_manyaudio_subs_scte35.ts"), ".ts", {}},
        // A phone clip: dts run ahead of B-frames' pts, and its edit list hides
        // a reference picture at the end.
        FootageCase{"PhoneHiddenLastPicture", realMedia("iphone_dovi_hlg_hevc_rot90_mebx.mov"), ".mov", {}},
        FootageCase{"PhoneHiddenLastPictureIntoMp4", realMedia("iphone_dovi_hlg_hevc_rot90_mebx.mov"), ".mp4", {}},
        FootageCase{"HiddenPictureMatroskaCannotHide", realMedia("iphone_dovi_hlg_hevc_rot90_mebx.mov"), ".mkv",
                    "a picture the input hides would be shown"},
        // An edit list that starts inside a group of pictures (a hidden
        // preroll before zero).
        FootageCase{"HiddenPreroll", mediaPath("editlist_preroll.mp4"), ".mp4", {}},
        FootageCase{"HiddenPrerollMatroskaCannotHide", mediaPath("editlist_preroll.mp4"), ".mkv",
                    "a picture the input hides would be shown"},
        // VP9 whose hidden frames come as packets of their own: Matroska
        // packs them into superframes, and the check must still match.
        FootageCase{"Vp9HiddenFrames", realMedia("vp9_profile2_10bit.webm"), ".webm", {}},
        // An odd aspect ratio that the container, not the stream, declares.
        FootageCase{"OddAspectRatio", mediaPath("full_range_sar.mp4"), ".mp4", {}},
        FootageCase{"OddAspectRatioIntoMatroska", mediaPath("av1_10bit_wide.webm"), ".mkv", {}},
        // A bare elementary stream named .mpg: no timestamps of its own.
        FootageCase{"RawElementaryStream", mediaPath("raw_mpeg2.mpg"), ".mpg", {}},
        // A muxer that takes the codec and writes what decodes to nothing.
        FootageCase{"RealMediaDecodesToNothing", mediaPath("rv10.rm"), ".rm",
                    "the container cannot hold this codec (rv10)"}),
    [](const ::testing::TestParamInfo<FootageCase>& row) { return std::string(row.param.name); });

// A raw elementary stream comes out as it went in, byte for byte.
TEST(Footage, RawElementaryStreamIsWrittenRawAgain)
{
    ScratchDir dir;
    CAVTranscoder job;
    runJob(job, {{mediaPath("raw_mpeg2.mpg"), dir / "out.mpg"}});
    ASSERT_EQ(job.file_status[0], kFileDone) << job.fileOutcome(0).text();
    EXPECT_EQ(fileText(dir / "out.mpg"), fileText(mediaPath("raw_mpeg2.mpg")));
}

} // namespace
