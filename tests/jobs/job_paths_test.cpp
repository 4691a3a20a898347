/*
 * Checks the time text helpers and output naming together. Durations in microseconds are formatted
 * as hours:minutes:seconds.milliseconds and parsed back to milliseconds, and bad or huge text
 * reads as 0 or clamps. Output paths are built in a folder from an input's file name and numbered
 * when the name is already on disk or was already handed out in the same batch. Each naming test
 * gets a scratch folder made fresh for it and removed after it.
 */
#include "job_paths.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

struct TimeCase {
    int64_t durationUs;
    const char* text;
};

TEST(TimeText, FormatsAndReadsBack)
{
    // One hour in microseconds is 3,600,000,000, which is past the 32-bit range, hence the LL. The
    // first case adds 2 minutes, 5 s and 120,000 µs, so it reads 01:02:05.120.
    const int64_t hour = 3600LL * 1000 * 1000;
    const TimeCase cases[] = {
        {hour + 2 * 60 * 1000000LL + 5 * 1000000LL + 120000, "01:02:05.120"},
        {5000, "00:00:00.005"},
        {50000, "00:00:00.050"},
        {100 * hour, "100:00:00.000"},
        {59999000, "00:00:59.999"},
        {999, "00:00:00.000"}, // below a millisecond
        {0, "00:00:00.000"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatTimeText(c.durationUs), c.text) << c.durationUs;
    }
    // Two-digit hours read back exactly; three-digit hours lose their minutes,
    // which are zero here anyway.
    EXPECT_EQ(ParseDuration("01:02:05.120"), ((3600 + 2 * 60 + 5) * 1000) + 120);
}

// Negative, largest and very large durations each format to a text that parses back as 0
// milliseconds.
TEST(TimeText, UnsetOrHugeDurationsReadBackAsZero)
{
    for (int64_t us : {INT64_MIN, int64_t{-1}, INT64_MAX, int64_t{3000000000000LL}}) {
        EXPECT_EQ(ParseDuration(FormatTimeText(us)), 0) << us;
    }
}

TEST(ParseDuration, Table)
{
    const struct {
        const char* text;
        int ms;
    } cases[] = {
        {"01:00:00.000", 3600000},
        {"00:00:59.999", 59999},
        {"00:03:25.120", (3 * 60 + 25) * 1000 + 120},
        {"100:30:00.000", 100 * 3600000}, // three-digit hours: minutes read as 0
        {"", 0},
        {"abc", 0},
        {"xx:yy:zz.www", 0},
        {"  7", 7 * 3600000},
        {"99999999:00:00.000", INT_MAX}, // clamped, never overflows
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseDuration(c.text), c.ms) << c.text;
    }
}

class OutputNaming : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id in the name keeps parallel test processes apart, and the removal first
        // means files left by an earlier run can't count as taken names.
        dir = fs::temp_directory_path() / ("veltrane-naming-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    void touch(const std::string& name) { std::ofstream(dir / name) << "x"; }
    std::string out(const std::string& name) const { return (dir / name).string(); }

    fs::path dir;
};

// With clip.mp4 and clip(0).mp4 present the first free name is clip(1).mp4: numbering starts at 0
// and skips each name that exists.
TEST_F(OutputNaming, NumbersCollisionsWithExistingFiles)
{
    EXPECT_EQ(MakeOutputPath(dir.string(), "/v/clip.mp4"), out("clip.mp4"));
    touch("clip.mp4");
    touch("clip(0).mp4");
    EXPECT_EQ(MakeOutputPath(dir.string(), "/v/clip.mp4"), out("clip(1).mp4"));
}

TEST_F(OutputNaming, FileNameRules)
{
    EXPECT_EQ(MakeOutputPath(dir.string(), "/v/a.b.mkv"), out("a.b.mkv"));
    EXPECT_EQ(MakeOutputPath(dir.string(), "clip.mp4"), out("clip.mp4"));
    // An input with no dot in its file name gets no path at all; the dot in the folder "v.x" is
    // not an extension.
    EXPECT_EQ(MakeOutputPath(dir.string(), "/v.x/clip"), std::nullopt);
    EXPECT_EQ(MakeOutputPath(dir.string(), "/v/.hidden"), out(".hidden"));
}

// The namer counts its own earlier answers as taken, so the second clip gets clip(1) though only
// clip.mp4 is on disk. The input without an extension is refused and not counted, which leaves 4
// taken names.
TEST_F(OutputNaming, SameNameInOneBatchNeverShared)
{
    OutputNamer namer(dir.string());
    touch("clip.mp4");
    EXPECT_EQ(namer.next("/a/clip.mp4"), out("clip(0).mp4"));
    EXPECT_EQ(namer.next("/b/clip.mp4"), out("clip(1).mp4"));
    EXPECT_EQ(namer.next("/c/other.mkv"), out("other.mkv"));
    EXPECT_EQ(namer.next("/d/other.mkv"), out("other(0).mkv"));
    EXPECT_EQ(namer.next("/e/noext"), std::nullopt);
    EXPECT_EQ(namer.taken().size(), 4u);
}

TEST_F(OutputNaming, SumOfSizesSkipsUnreadable)
{
    std::ofstream(dir / "a") << "12345";
    std::ofstream(dir / "b") << "123";
    // 5 + 3 = 8 bytes, and the missing file adds nothing.
    EXPECT_EQ(SumFileSizes({out("a"), out("b"), out("missing")}), 8u);
    // The room check is available first, then needed: exactly enough room passes, and 7 available
    // for 8 needed fails.
    EXPECT_TRUE(HasRoomFor(8, 8));
    EXPECT_FALSE(HasRoomFor(7, 8));
}

} // namespace
