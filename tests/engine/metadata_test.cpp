// SPDX-License-Identifier: GPL-3.0-or-later
// keep_metadata on real media: what the outputs say about their clip with the
// option on (tags, chapters on the same pictures, the video's disposition,
// the file's times) and with it off (none of it, as always); and the rules
// the check and the muxer options follow.

#include "engine/container_metadata.h"
#include "tests/support/engine_support.h"
#include "engine/media_digest.h"
#include "engine/media_io.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <optional>
#include <sstream>
#include <gtest/gtest.h>

namespace {

std::optional<std::string> valueOf(const TagList& tags, const std::string& key)
{
    for (const MetadataTag& t : tags)
        if (std::equal(t.key.begin(), t.key.end(), key.begin(), key.end(),
                       [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b)); }))
            return t.value;
    return std::nullopt;
}

// The first video stream's pictures in presentation order: time and units.
struct Picture {
    double pts;
    uint64_t units;
};

std::vector<Picture> picturesOf(const std::string& path)
{
    std::vector<Picture> pictures;
    MediaInput input;
    if (input.open(path, nullptr) < 0 || input.analyse() < 0)
        return pictures;
    AVFormatContext* fmt = input.context();
    const int index = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0)
        return pictures;
    // The first video stream, as the engine orders its slots.
    int first = index;
    for (unsigned i = 0; i < fmt->nb_streams; ++i)
        if (fmt->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
            first = static_cast<int>(i);
            break;
        }
    const AVStream* st = fmt->streams[first];
    PacketPtr pkt(av_packet_alloc());
    while (av_read_frame(fmt, pkt.get()) >= 0) {
        if (pkt->stream_index == first && pkt->pts != AV_NOPTS_VALUE) {
            VideoUnitHasher units(st->codecpar->codec_id, st->codecpar->extradata, st->codecpar->extradata_size);
            units.add(pkt->data, static_cast<size_t>(pkt->size));
            pictures.push_back({pkt->pts * av_q2d(st->time_base), units.hash()});
        }
        av_packet_unref(pkt.get());
    }
    std::sort(pictures.begin(), pictures.end(), [](const Picture& a, const Picture& b) { return a.pts < b.pts; });
    return pictures;
}

// The picture on screen at time t: the last one shown by then, or the first
// when t comes before it.
uint64_t pictureAt(const std::vector<Picture>& pictures, double t)
{
    uint64_t shown = pictures.empty() ? 0 : pictures.front().units;
    for (const Picture& p : pictures)
        if (p.pts <= t + 1e-6)
            shown = p.units;
    return shown;
}

std::string bytesOf(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// An input's times, set before each run: reading a file may move its access time.
const FileTimes kPast = {timespec{999'999'999, 111'111'111}, timespec{1'000'000'000, 123'456'789}};

struct KeepCase {
    const char* input;
    const char* ext;
    TagList tags;                       // read back from the output with the option on
    std::vector<std::string> lost = {}; // tags this container has no place for
    size_t chapters = 0;
    std::vector<double> chapterStarts = {}; // seconds, where pinned
    bool streamDescription = true;          // the container holds the video's language, handler, default flag
};

std::ostream& operator<<(std::ostream& os, const KeepCase& c) { return os << c.input << " -> " << c.ext; }

class KeepMetadataTest : public ::testing::TestWithParam<KeepCase> {};

TEST_P(KeepMetadataTest, OnKeepsTheClipsDescriptionOffKeepsNone)
{
    const KeepCase& c = GetParam();
    ScratchDir dir;
    const std::string in = dir.path(std::string("in.") + fs::path(c.input).extension().string().substr(1));
    fs::copy_file(mediaPath(c.input), in);
    const MediaDigest src = DigestMedia(in);
    const std::vector<Picture> inPictures = picturesOf(in);
    ASSERT_TRUE(src.ok);
    ASSERT_EQ(src.chapters.size(), c.chapters) << "the fixture's chapters";

    for (const bool keep : {true, false}) {
        SCOPED_TRACE(keep ? "option on" : "option off");
        const std::string out = dir.path(std::string(keep ? "on" : "off") + c.ext);
        ASSERT_EQ(utimensat(AT_FDCWD, in.c_str(), kPast.data(), 0), 0);
        CAVTranscoder job;
        job.keep_metadata = keep;
        job.verify_outputs = true; // with the option on, the tags and chapters too
        runJob(job, {{in, out}});
        ASSERT_EQ(job.file_status[0], kFileDone) << job.fileOutcome(0).text();
        struct stat st {};
        ASSERT_EQ(::stat(out.c_str(), &st), 0);
        const MediaDigest got = DigestMedia(out);
        ASSERT_TRUE(got.ok);
        // The video is the input's either way, read ahead or not.
        EXPECT_EQ(got.video_units_hash, src.video_units_hash);
        EXPECT_EQ(got.video_packets, src.video_packets);
        EXPECT_EQ(got.audio_streams, 0);

        if (!keep) {
            EXPECT_NE(st.st_mtim.tv_sec, kPast[1].tv_sec) << "a new file of now";
            EXPECT_TRUE(got.chapters.empty());
            for (const MetadataTag& t : got.tags)
                EXPECT_TRUE(valueOf({{"encoder", ""}, {"software", ""}, {"major_brand", ""}, {"minor_version", ""},
                                     {"compatible_brands", ""}}, t.key))
                    << "only the muxer's own tags, not " << t.key;
            continue;
        }
        EXPECT_EQ(st.st_mtim.tv_sec, kPast[1].tv_sec);
        EXPECT_EQ(st.st_mtim.tv_nsec, kPast[1].tv_nsec);
        EXPECT_EQ(st.st_atim.tv_sec, kPast[0].tv_sec);
        EXPECT_EQ(st.st_atim.tv_nsec, kPast[0].tv_nsec);
        for (const MetadataTag& t : c.tags)
            EXPECT_EQ(valueOf(got.tags, t.key).value_or("(none)"), t.value) << t.key;
        for (const std::string& key : c.lost)
            EXPECT_FALSE(valueOf(got.tags, key)) << key;

        // Chapters keep their titles and name the same pictures as before.
        ASSERT_EQ(got.chapters.size(), c.chapters);
        const std::vector<Picture> outPictures = picturesOf(out);
        for (size_t i = 0; i < got.chapters.size(); ++i) {
            SCOPED_TRACE("chapter " + std::to_string(i));
            EXPECT_EQ(got.chapters[i].title, src.chapters[i].title);
            if (i < c.chapterStarts.size()) {
                EXPECT_NEAR(got.chapters[i].start, c.chapterStarts[i], 0.001);
            }
            EXPECT_EQ(pictureAt(outPictures, got.chapters[i].start), pictureAt(inPictures, src.chapters[i].start));
            EXPECT_GE(got.chapters[i].end, got.chapters[i].start);
        }

        // The video stream's own description.
        if (!c.streamDescription)
            continue;
        if (src.first_video_disposition & AV_DISPOSITION_DEFAULT) {
            EXPECT_TRUE(got.first_video_disposition & AV_DISPOSITION_DEFAULT);
        }
        for (const char* key : {"language", "handler_name"})
            if (const auto want = valueOf(src.first_video_tags, key)) {
                EXPECT_EQ(valueOf(got.first_video_tags, key), want) << key;
            }
    }
}

const TagList kPhone = {{"creation_time", "2021-06-15T10:20:30.000000Z"},
                        {"location", "+48.8584+002.2945/"},
                        {"title", "Eiffel tower at dusk"}};
const TagList kCamera = {{"make", "Canon"}, {"model", "EOS R5"}, {"creation_time", "2022-01-02T03:04:05.000000Z"}};

INSTANTIATE_TEST_SUITE_P(Fixtures, KeepMetadataTest, ::testing::Values(
    KeepCase{"phone_tags.mp4", ".mp4", kPhone},
    KeepCase{"phone_tags.mp4", ".mkv", kPhone},
    // AVI's INFO list has a title but no place for a date-time or a position,
    // nor for a stream's language, handler name or default flag.
    KeepCase{"phone_tags.mp4", ".avi", {{"title", "Eiffel tower at dusk"}}, {"creation_time", "location"}, 0, {}, false},
    KeepCase{"camera_tags.mov", ".mov", kCamera},
    KeepCase{"camera_tags.mov", ".mp4", kCamera}, // no MP4 atom for a camera: metadata keys
    // Its video starts at the audio's priming delay, after the first chapter.
    KeepCase{"chapters.mkv", ".mkv", {{"title", "Holiday, edited"}}, {}, 3, {0.0}},
    KeepCase{"chapters.mkv", ".mp4", {{"title", "Holiday, edited"}}, {}, 3, {0.0}},
    KeepCase{"late_chapters.mkv", ".mkv", {{"title", "Broadcast recording"}}, {}, 3, {0.0, 1.0, 2.0}},
    KeepCase{"late_chapters.mkv", ".mp4", {{"title", "Broadcast recording"}}, {}, 3, {0.0, 1.0, 2.0}},
    // The lead video stream starts 1 s after the other, which is read first.
    KeepCase{"two_video_chapters.mkv", ".mkv", {{"title", "Holiday, edited"}}, {}, 3, {0.0, 0.0, 1.0}},
    KeepCase{"titled.webm", ".webm", {{"title", "Garden, spring"}}}));

// Off is the default, and its outputs are the same bytes as ever. (Matroska
// and WebM outputs carry random identifiers, so they are left out here.)
TEST(KeepMetadata, OffIsTheDefaultAndChangesNoByte)
{
    const std::pair<const char*, const char*> cases[] = {
        {"phone_tags.mp4", ".mp4"}, {"camera_tags.mov", ".mov"}, {"late_chapters.mkv", ".mp4"}, {"phone_tags.mp4", ".avi"}};
    for (const auto& [input, ext] : cases) {
        SCOPED_TRACE(std::string(input) + ext);
        ScratchDir dir;
        CAVTranscoder byDefault, off;
        off.keep_metadata = false;
        runJob(byDefault, {{mediaPath(input), dir.path(std::string("default") + ext)}});
        runJob(off, {{mediaPath(input), dir.path(std::string("off") + ext)}});
        ASSERT_EQ(byDefault.file_status[0], kFileDone);
        ASSERT_EQ(off.file_status[0], kFileDone);
        EXPECT_EQ(bytesOf(dir.path(std::string("default") + ext)), bytesOf(dir.path(std::string("off") + ext)));
    }
}

// What --verify reports of an output's description.
TEST(KeepMetadata, CheckOfTheKeptDescription)
{
    const auto digestWith = [](TagList tags, int chapters) {
        MediaDigest d;
        d.tags = std::move(tags);
        d.chapters.resize(static_cast<size_t>(chapters));
        return d;
    };
    const struct {
        const char* muxer;
        TagList given;
        int chapters;
        MediaDigest out;
        std::string problem;
    } cases[] = {
        {"mp4", {{"title", "A"}}, 0, digestWith({{"title", "A"}}, 0), ""},
        {"mp4", {{"title", "A"}, {"date", "2020"}}, 0, digestWith({{"title", "A"}}, 0), "tag date was not kept"},
        {"mp4", {{"title", "A"}}, 0, digestWith({{"title", "B"}}, 0), "tag title was not kept"},
        {"matroska", {{"make", "Canon"}}, 0, digestWith({{"MAKE", "Canon"}}, 0), ""},
        // Whole seconds are what MP4 keeps of a date.
        {"mp4", {{"creation_time", "2021-06-15T10:20:30.600000Z"}}, 0,
         digestWith({{"creation_time", "2021-06-15T10:20:30.000000Z"}}, 0), ""},
        {"mp4", {{"creation_time", "2021-06-15T10:20:30Z"}}, 0,
         digestWith({{"creation_time", "2021-06-15T10:20:32.000000Z"}}, 0), "tag creation_time was not kept"},
        // MP4 writes a position in its own notation.
        {"mp4", {{"location", "+48.85843+2.29451/"}}, 0, digestWith({{"location", "+48.8584+002.2945/"}}, 0), ""},
        {"mp4", {{"location-eng", "+48.85+2.29/"}}, 0, digestWith({{"location-eng", "+48.8500+002.2900/"}}, 0), ""},
        {"mp4", {{"location", "+48.85+2.29/"}}, 0, digestWith({{"location", "+48.86+2.29/"}}, 0), "tag location was not kept"},
        // A muxer names itself as the encoder; an empty tag is nothing lost.
        {"mov", {{"encoder", "Camera 1.0"}, {"comment", ""}}, 0, digestWith({{"encoder", "Lavf"}}, 0), ""},
        {"webm", {}, 3, digestWith({}, 2), "2 of 3 chapters kept"},
        {"nut", {{"foo", "bar"}}, 1, digestWith({{"foo", "bar"}}, 1), ""},
        // Containers with a few tags or no chapters are not held to them.
        {"avi", {{"creation_time", "2021-06-15T10:20:30Z"}}, 3, digestWith({}, 0), ""},
        {"mpegts", {{"title", "A"}}, 2, digestWith({}, 0), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.muxer) + " " + (c.given.empty() ? "" : c.given[0].key));
        EXPECT_EQ(metadataProblem(c.muxer, c.given, c.chapters, c.out), c.problem);
    }
}

// QuickTime-family outputs switch to metadata keys only for a tag none of
// their own atoms holds word for word.
TEST(KeepMetadata, MetadataKeysOnlyWhereAnAtomIsMissing)
{
    const struct {
        const char* muxer;
        TagList tags;
        bool keys;
    } cases[] = {
        {"mp4", {{"title", "A"}, {"creation_time", "2021-01-01T00:00:00Z"}, {"location-eng", "+48.8584+002.2945/"}}, false},
        {"mp4", {{"make", "Canon"}}, true},
        {"mp4", {{"location", "the garden"}}, true}, // not a position: MP4's atom would drop it
        {"mp4", {{"make", ""}}, false},
        {"ipod", {{"com.apple.quicktime.model", "x"}}, true},
        {"mov", {{"make", "Canon"}, {"model", "EOS R5"}, {"location", "the garden"}}, false},
        {"mov", {{"com.apple.quicktime.make", "Apple"}}, true},
        {"matroska", {{"anything", "x"}}, false},
        {"3gp", {{"make", "Canon"}}, false}, // its muxer has no such keys
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.muxer) + " " + c.tags[0].key);
        const AVOutputFormat* format = av_guess_format(c.muxer, nullptr, nullptr);
        ASSERT_NE(format, nullptr);
        EXPECT_EQ(needsMetadataKeys(format, c.tags), c.keys);
    }
}

} // namespace
