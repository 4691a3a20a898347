// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/file_system.h"
#include "tests/support/test_media.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>


namespace {

// The names in a scratch folder, as a set.
std::set<std::string> entriesOf(const ScratchDir& dir)
{
    // Gathered into a set so the comparisons don't depend on the order the names are listed in.
    const std::vector<std::string> names = namesIn(dir.root());
    return {names.begin(), names.end()};
}


// The name writeTest uses for its probe file; the tests put files and links of this name in its
// way to check they are left alone.
constexpr const char* kProbeName = "jlewhqlhqwenqfwk.mp4";

// A plain folder and one whose name has non-ASCII letters, spaces, quotes and brackets both pass,
// with and without a trailing slash. Afterwards only the subfolder made here exists, and it is
// empty.
TEST(WriteTest, SucceedsInWritableFoldersAndLeavesNothingBehind)
{
    ScratchDir tmp;
    const fs::path awkward = tmp.root() / "Ünïcødé 日本 ;=[x] 'q'";
    fs::create_directory(awkward);
    for (const fs::path& folder : {tmp.root(), awkward}) {
        SCOPED_TRACE(folder.string());
        EXPECT_TRUE(fsys::writeTest(folder.string()));
        EXPECT_TRUE(fsys::writeTest(folder.string() + "/"));
    }
    EXPECT_EQ(entriesOf(tmp), std::set<std::string>{awkward.filename().string()});
    EXPECT_TRUE(fs::is_empty(awkward));
}

TEST(WriteTest, NeverTouchesAnExistingFileOfTheProbeName)
{
    ScratchDir tmp;
    const fs::path probe = tmp.root() / kProbeName;
    writeText(probe, "the user's own video");
    // The modification time is checked as well as the text, so writing the same text back would
    // still be caught.
    const auto mtime = fs::last_write_time(probe);

    EXPECT_TRUE(fsys::writeTest(tmp.root().string()));
    EXPECT_EQ(fileText(probe), "the user's own video");
    EXPECT_EQ(fs::last_write_time(probe), mtime);
    EXPECT_EQ(entriesOf(tmp), std::set<std::string>{kProbeName});
}

// One link leads to an existing file and the other dangles into sub. writeTest must still succeed
// without writing through either link or replacing it, so never.mp4 must not appear.
TEST(WriteTest, NeverFollowsASymlinkOfTheProbeName)
{
    ScratchDir tmp;
    const fs::path target = tmp.root() / "elsewhere.mp4";
    writeText(target, "keep me");
    fs::create_symlink(target, tmp.root() / kProbeName);
    // And a dangling one: creating through it would make a file elsewhere.
    fs::create_directory(tmp.root() / "sub");
    fs::create_symlink(tmp.root() / "sub" / "never.mp4", tmp.root() / "sub" / kProbeName);

    EXPECT_TRUE(fsys::writeTest(tmp.root().string()));
    EXPECT_TRUE(fsys::writeTest((tmp.root() / "sub").string()));
    EXPECT_EQ(fileText(target), "keep me");
    EXPECT_TRUE(fs::is_symlink(tmp.root() / kProbeName));
    EXPECT_FALSE(fs::exists(tmp.root() / "sub" / "never.mp4"));
    EXPECT_EQ(entriesOf(tmp), (std::set<std::string>{"elsewhere.mp4", "sub", kProbeName}));
}

// An empty path, a missing folder, a regular file and /proc all fail.
TEST(WriteTest, FailsWhereNoFileCanBeMade)
{
    ScratchDir tmp;
    writeText(tmp.root() / "plain.txt", "x");
    for (const std::string& folder : {std::string(), (tmp.root() / "missing").string(),
                                      (tmp.root() / "plain.txt").string(), std::string("/proc")}) {
        SCOPED_TRACE(folder);
        EXPECT_FALSE(fsys::writeTest(folder));
    }
}

// The folder itself exists but has no size. A dangling link counts as missing, so existence
// follows links.
TEST(FileQueries, ExistenceSizesAndFreeSpace)
{
    ScratchDir tmp;
    writeText(tmp.root() / "five.bin", "12345");
    writeText(tmp.root() / "empty.bin", "");
    fs::create_symlink(tmp.root() / "gone", tmp.root() / "dangling");

    struct Case { std::string name; bool exists; std::optional<uint64_t> size; };
    const Case cases[] = {
        {"five.bin", true, 5}, {"empty.bin", true, 0}, {"", true, std::nullopt},
        {"missing.bin", false, std::nullopt}, {"dangling", false, std::nullopt},
    };
    for (const Case& c : cases) {
        const std::string p = c.name.empty() ? tmp.root().string() : (tmp.root() / c.name).string();
        SCOPED_TRACE(p);
        EXPECT_EQ(fsys::pathExists(p), c.exists);
        EXPECT_EQ(fsys::fileSize(p), c.size);
    }
    EXPECT_FALSE(fsys::pathExists(""));

    const auto free = fsys::freeSpace(tmp.root().string());
    ASSERT_TRUE(free.has_value());
    EXPECT_GT(*free, 0u);
    // The free space must be positive and no more than the volume's capacity; a path two levels
    // below a missing folder gives no answer.
    EXPECT_LE(*free, fs::space(tmp.root()).capacity);
    EXPECT_FALSE(fsys::freeSpace((tmp.root() / "missing" / "deeper").string()).has_value());
}

TEST(ProgramFolder, IsTheFolderOfTheRunningFileWithoutTrailingSeparator)
{
    const std::string folder = fsys::programFolder();
    // Both sides are made canonical so that links or relative parts in either path don't matter.
    // With no trailing separator, folder + "/name" has exactly one slash.
    EXPECT_EQ(fs::canonical(folder), fs::canonical(VELTRANE_TEST_BIN_DIR));
    ASSERT_FALSE(folder.empty());
    EXPECT_NE(folder.back(), '/');
}

}  // namespace
