// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/duration_text.h"
#include "tests/support/fake_file_system.h"
#include "platform/file_system.h"
#include "jobs/launch_checks.h"
#include "tests/support/test_media.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>


namespace {


// Traced examples: "00:03:25.120" gives (3·60+25)·1000+120 = 205120. In " 00:00:01.5" the fraction
// is read as 5 ms, not 500. A lone "  7" is taken as hours, so 25,200,000. An hour count too large
// for int gives INT_MAX.
TEST(DurationText, ParseDurationCases)
{
    const struct { const char* text; int ms; } cases[] = {
        {"01:00:00.000", 3600000},
        {"00:00:59.999", 59999},
        {"00:03:25.120", 205120},
        {"01:02:05.120", 3725120},
        {"100:30:00.000", 100 * 3600000 + 30 * 60000}, // wide hours keep their minutes
        {"", 0},
        {"abc", 0},
        {" 00:00:01.5", 1005},
        {"xx:yy:zz.www", 0},
        {"  7", 7 * 3600000},
        {"999999:00:00.000", INT_MAX}, // saturates instead of wrapping
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseDuration(c.text), c.ms) << c.text;
}

// Microseconds are cut down to whole milliseconds, so 999 gives 0, and negatives give zero. Hours
// take as many digits as needed: INT64_MAX gives 2562047788 hours. Thirty days is 720 hours, or
// 2,592,000,000 ms, which is above INT32_MAX (2,147,483,647), so the formatting must not pass
// through 32 bits.
TEST(DurationText, FormatTimeTextDigitsAndRoundTrip)
{
    const struct { int64_t us; const char* text; } cases[] = {
        {0, "00:00:00.000"},
        {3725120000LL, "01:02:05.120"},
        {5000, "00:00:00.005"},
        {999, "00:00:00.000"}, // below a millisecond
        {50000, "00:00:00.050"},
        {100LL * 3600 * 1000000, "100:00:00.000"},
        {INT64_MIN, "00:00:00.000"},
        {-1, "00:00:00.000"},
        {INT64_MAX, "2562047788:00:54.775"},
        {30LL * 24 * 3600 * 1000000, "720:00:00.000"}, // past the 32-bit millisecond range
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatTimeText(c.us), c.text) << c.us;
    // Whole milliseconds survive a round trip through text, up to 100 hours plus 61001 ms, which
    // reads back as 100:01:01.001.
    for (int64_t ms : {0LL, 1LL, 59999LL, 3725120LL, 100LL * 3600000 + 61001})
        EXPECT_EQ(ParseDuration(FormatTimeText(ms * 1000)), ms);
}

TEST(LaunchChecks, OutputFolderOnTheRealFileSystem)
{
    // The inputs are 1000 and 24 bytes, and the missing one adds nothing, so the sum is 1024.
    ScratchDir dir;
    dir.touch("a", 1000);
    dir.touch("b", 24);
    const std::vector<std::string> inputs{dir.str() + "/a", dir.str() + "/missing", dir.str() + "/b"};
    EXPECT_EQ(sumInputSizes(inputs), 1024u);

    const FolderCheck usable = checkOutputFolder(dir.str(), inputs);
    EXPECT_EQ(usable.verdict, FolderVerdict::Usable);
    EXPECT_EQ(usable.needed, 1024u);
    EXPECT_TRUE(usable.available);
    EXPECT_EQ(checkOutputFolder(dir.str() + "/no/such", inputs).verdict, FolderVerdict::Missing);
    // /proc refuses writes, and a path that names a regular file is also NotWritable rather than
    // Missing.
    EXPECT_EQ(checkOutputFolder("/proc", inputs).verdict, FolderVerdict::NotWritable);
    EXPECT_EQ(checkOutputFolder(dir.str() + "/a", inputs).verdict, FolderVerdict::NotWritable); // a file is no folder

    // An existing file of the probe's name survives the write test.
    dir.touch("jlewhqlhqwenqfwk.mp4", 7);
    // The folder check writes its probe under this name. The existing file keeps its 7 bytes, and
    // exactly three entries remain (a, b and it), so the probe left nothing behind.
    EXPECT_EQ(checkOutputFolder(dir.str(), {}).verdict, FolderVerdict::Usable);
    EXPECT_EQ(fsys::fileSize(dir.str() + "/jlewhqlhqwenqfwk.mp4"), 7u);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.root()), fs::directory_iterator()), 3);
}

// The checks in their order, each stopping the rest; equal free space passes
// and a volume that cannot be asked does not stop the job.
TEST(LaunchChecks, OutputFolderVerdicts)
{
    // The real file a is 1000 bytes, so needed is 1000 in every case that reaches the space check,
    // while the fake supplies the existence, write and free-space answers.
    ScratchDir dir;
    dir.touch("a", 1000);
    FakeFileSystem files;
    const struct {
        const char* name;
        std::optional<bool> exists, writable;
        std::optional<uint64_t> free;
        bool freeFails;
        FolderVerdict verdict;
    } cases[] = {
        {"missing", false, false, 0, false, FolderVerdict::Missing},
        {"not writable", true, false, 0, false, FolderVerdict::NotWritable},
        {"one byte short", true, true, 999, false, FolderVerdict::NotEnoughSpace},
        {"equal", true, true, 1000, false, FolderVerdict::Usable},
        {"space unknown", true, true, std::nullopt, true, FolderVerdict::Usable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset before each case so that an answer set for an earlier case can't leak into this
        // one.
        files.reset();
        files.existsAnswer = c.exists;
        files.writeTestAnswer = c.writable;
        files.freeSpaceAnswer = c.free;
        files.freeSpaceFails = c.freeFails;
        const FolderCheck check = checkOutputFolder(dir.str(), {dir.str() + "/a"});
        EXPECT_EQ(check.verdict, c.verdict);
        // needed and available are compared only for verdicts that reached the space check. When
        // asking for free space fails, available must be empty, and "one byte short" is 999
        // against 1000.
        if (c.verdict == FolderVerdict::Usable || c.verdict == FolderVerdict::NotEnoughSpace) {
            EXPECT_EQ(check.needed, 1000u);
            EXPECT_EQ(check.available, c.freeFails ? std::nullopt : c.free);
        }
    }
}

} // namespace
