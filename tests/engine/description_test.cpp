// SPDX-License-Identifier: GPL-3.0-or-later
// What an output keeps of the picture's description: side data (HDR
// mastering and light level, Dolby Vision, stereo 3D, display matrix), the
// aspect ratio, the colour description and the field order, read back with
// libavformat as a player reads them.

#include "tests/support/engine_support.h"
#include "engine/ffmpeg_ptr.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <vector>

namespace {

struct PictureDescription {
    bool ok = false;
    int audioStreams = 0;
    std::set<int> sideData; // AVPacketSideDataType of the first video stream
    AVRational sar{0, 1};
    int range = 0, primaries = 0, transfer = 0, space = 0, chroma = 0, fieldOrder = 0;
};

std::set<int> sideDataTypes(const AVStream* st)
{
    std::set<int> types;
#if LIBAVCODEC_VERSION_INT >= AV_VERSION_INT(60, 29, 100)
    for (int i = 0; i < st->codecpar->nb_coded_side_data; ++i)
        types.insert(st->codecpar->coded_side_data[i].type);
#else
    for (int i = 0; i < st->nb_side_data; ++i)
        types.insert(st->side_data[i].type);
#endif
    return types;
}

PictureDescription describe(const std::string& path)
{
    PictureDescription d;
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0)
        return d;
    InputContextPtr ctx(raw);
    if (avformat_find_stream_info(ctx.get(), nullptr) < 0)
        return d;
    AVStream* video = nullptr;
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        AVStream* st = ctx->streams[i];
        if (st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            ++d.audioStreams;
        if (!video && st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
            video = st;
    }
    if (!video)
        return d;
    const AVCodecParameters* par = video->codecpar;
    d.sideData = sideDataTypes(video);
    d.sar = av_guess_sample_aspect_ratio(ctx.get(), video, nullptr);
    d.range = par->color_range;
    d.primaries = par->color_primaries;
    d.transfer = par->color_trc;
    d.space = par->color_space;
    d.chroma = par->chroma_location;
    d.fieldOrder = par->field_order;
    d.ok = true;
    return d;
}

std::string names(const std::set<int>& types)
{
    std::ostringstream os;
    for (int t : types)
        os << av_packet_side_data_name(static_cast<AVPacketSideDataType>(t)) << "; ";
    return os.str();
}

std::string realMedia(const std::string& name) { return std::string(VELTRANE_REAL_MEDIA_DIR "/") + name; }

struct DescriptionCase {
    std::string input;
    const char* outputExt;
    // What this FFmpeg's muxer for that container cannot write: it may go,
    // nothing else may.
    std::vector<AVPacketSideDataType> mayLose = {};
};

std::ostream& operator<<(std::ostream& os, const DescriptionCase& c)
{
    return os << fs::path(c.input).filename().string() << " -> " << c.outputExt;
}

class DescriptionTest : public ::testing::TestWithParam<DescriptionCase> {};

TEST_P(DescriptionTest, OutputDescribesThePictureAsTheInputDoes)
{
    const DescriptionCase& c = GetParam();
    const PictureDescription in = describe(c.input);
    ASSERT_TRUE(in.ok) << c.input;
    ScratchDir dir;
    const std::string out = dir.path(std::string("o") + c.outputExt);
    CAVTranscoder job;
    runJob(job, {{c.input, out}});
    ASSERT_EQ(job.file_status[0], kFileDone) << job.fileOutcome(0).text();

    const PictureDescription got = describe(out);
    ASSERT_TRUE(got.ok);
    EXPECT_EQ(got.audioStreams, 0);
    std::set<int> kept = in.sideData;
    for (AVPacketSideDataType t : c.mayLose) {
        if (!got.sideData.count(t))
            kept.erase(t);
    }
    EXPECT_EQ(names(got.sideData), names(kept));
    EXPECT_EQ(av_cmp_q(got.sar, in.sar), 0)
        << got.sar.num << ":" << got.sar.den << " vs " << in.sar.num << ":" << in.sar.den;
    EXPECT_EQ(got.range, in.range);
    EXPECT_EQ(got.primaries, in.primaries);
    EXPECT_EQ(got.transfer, in.transfer);
    EXPECT_EQ(got.space, in.space);
    EXPECT_EQ(got.chroma, in.chroma);
    EXPECT_EQ(got.fieldOrder, in.fieldOrder);
}

// Same-extension outputs are what users get; the others show each container
// keeping what it can store.
INSTANTIATE_TEST_SUITE_P(Pictures, DescriptionTest, ::testing::Values(
    // Full range BT.709 and 427:426 (which Matroska's whole display
    // dimensions cannot hold at this width).
    DescriptionCase{mediaPath("full_range_sar.mp4"), ".mp4"},
    DescriptionCase{mediaPath("full_range_sar.mp4"), ".mov"},
    // 213:160 declared by WebM only.
    DescriptionCase{mediaPath("av1_10bit_wide.webm"), ".webm"},
    DescriptionCase{mediaPath("av1_10bit_wide.webm"), ".mkv"},
    DescriptionCase{mediaPath("av1_10bit_wide.webm"), ".mp4"},
    DescriptionCase{mediaPath("interlaced.ts"), ".ts"},
    DescriptionCase{mediaPath("interlaced.ts"), ".mkv"},
    DescriptionCase{mediaPath("interlaced.ts"), ".mov"},
    DescriptionCase{mediaPath("hdr_colours.mkv"), ".mkv"},
    DescriptionCase{mediaPath("hdr_colours.mkv"), ".mp4"},
    DescriptionCase{mediaPath("stereo_3d.webm"), ".webm"},
    DescriptionCase{mediaPath("stereo_3d.webm"), ".mp4"},
    DescriptionCase{realMedia("hdr10_av1_mdcv_clli.mp4"), ".mp4"},
    DescriptionCase{realMedia("hdr10_av1_mdcv_clli.mp4"), ".mkv"},
    DescriptionCase{realMedia("hdr10_av1_mdcv_clli.mp4"), ".webm"},
    // Dolby Vision and a display matrix of -90 degrees. (Its edit list hides
    // a picture at the end, which only MP4 and MOV can hide again.)
    DescriptionCase{realMedia("iphone_dovi_hlg_hevc_rot90_mebx.mov"), ".mov"},
    DescriptionCase{realMedia("iphone_dovi_hlg_hevc_rot90_mebx.mov"), ".mp4"}));

} // namespace
