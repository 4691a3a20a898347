// SPDX-License-Identifier: GPL-3.0-or-later
#include "naming/output_naming.h"
#include "platform/file_system.h"
#include "tests/support/test_media.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

namespace {

// The name the first input of a new batch gets.
std::optional<std::string> firstName(const std::string& folder, const std::string& inputPath)
{
    return OutputNamer(folder).take(inputPath);
}

TEST(OutputNaming, FileNameOfPath)
{
    const std::pair<const char*, const char*> cases[] = {
        {"/v/clip.mp4", "clip.mp4"}, {"clip.mp4", "clip.mp4"}, {"/v.x/clip", "clip"}, {"/v/", ""}, {"", ""},
    };
    for (const auto& [path, name] : cases)
        EXPECT_EQ(fileNameOf(path), name) << path;
}

TEST(OutputNaming, SplitsNameAndExtension)
{
    ScratchDir dir;
    const std::string d = dir.str();
    EXPECT_EQ(firstName(d, "/v/clip.mp4"), d + "/clip.mp4");
    EXPECT_EQ(firstName(d, "/v/a.b.mkv"), d + "/a.b.mkv");
    EXPECT_EQ(firstName(d, "clip.mp4"), d + "/clip.mp4");
    EXPECT_EQ(firstName(d, "/v.x/clip"), std::nullopt);
    EXPECT_EQ(firstName(d, "/v/.hidden"), d + "/.hidden");
    EXPECT_EQ(firstName(d + "/", "/v/clip.mp4"), d + "//clip.mp4"); // folder used as given
}

TEST(OutputNaming, NumbersPastExistingAndReservedNames)
{
    ScratchDir dir;
    const std::string d = dir.str();
    dir.touch("clip.mp4");
    dir.touch("clip(0).mp4");
    EXPECT_EQ(firstName(d, "/v/clip.mp4"), d + "/clip(1).mp4");
    // A name handed out earlier in the batch counts as taken, whichever input had it.
    OutputNamer batch(d);
    EXPECT_EQ(batch.take("/v/clip(1).mp4"), d + "/clip(1).mp4");
    EXPECT_EQ(batch.take("/v/clip.mp4"), d + "/clip(2).mp4");
    // A dangling link is a taken name: nothing is ever written through it.
    std::filesystem::create_symlink(d + "/nowhere/x.mkv", d + "/link.mkv");
    EXPECT_EQ(firstName(d, "/v/link.mkv"), d + "/link(0).mkv");

    // Same file name from two folders in one batch, plus one taken on disk.
    OutputNamer namer(d);
    EXPECT_EQ(namer.take("/a/clip.mp4"), d + "/clip(1).mp4");
    EXPECT_EQ(namer.take("/b/clip.mp4"), d + "/clip(2).mp4");
    EXPECT_EQ(namer.take("/b/other.mkv"), d + "/other.mkv");
    EXPECT_EQ(namer.take("/c/other.mkv"), d + "/other(0).mkv");
    EXPECT_EQ(namer.take("/b/nodot"), std::nullopt);
    EXPECT_EQ(namer.reserved().size(), 4u);
    EXPECT_TRUE(fsys::pathExists(d));
    EXPECT_FALSE(fsys::pathExists(d + "/clip(1).mp4")); // naming never creates files
}

TEST(OutputNaming, NumberedNamesCountOn)
{
    const struct { const char* path; unsigned long long n; const char* want; } cases[] = {
        {"/d/clip.mp4", 0, "/d/clip(0).mp4"},
        {"/d/clip.mp4", 7, "/d/clip(7).mp4"},
        {"/d/clip(3).mp4", 0, "/d/clip(4).mp4"},   // counts on
        {"/d/clip(3).mp4", 2, "/d/clip(6).mp4"},
        {"/d/clip().mp4", 0, "/d/clip()(0).mp4"},
        {"/d/clip(x).mp4", 0, "/d/clip(x)(0).mp4"},
        {"/d/a.b/noext", 0, "/d/a.b/noext(0)"},    // a dot in the folder is no extension
        {"/d/two.dots.mkv", 1, "/d/two.dots(1).mkv"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(numberedName(c.path, c.n), c.want) << c.path;
}

// A numbered name fits the name limit: the stem gives way, a character at a
// time (never half of one), and the extension stays whole.
TEST(OutputNaming, NumberedNamesFitTheNameLimit)
{
    const std::string longStem(251, 'a');          // "a...a.mp4" is 255 bytes
    const std::string utf8Stem = std::string(249, 'a') + "\xc3\xa9";  // é at the end
    const struct { std::string stem; unsigned long long n; std::string ext; std::optional<std::string> want; } cases[] = {
        {"/d/" + longStem, 0, ".mp4", "/d/" + std::string(248, 'a') + "(0).mp4"},
        {"/d/" + longStem, 12, ".mp4", "/d/" + std::string(247, 'a') + "(12).mp4"},
        {"/d/" + utf8Stem, 0, ".m", "/d/" + std::string(249, 'a') + "(0).m"},        // é not cut in half
        {"/d/" + utf8Stem, 0, "", "/d/" + utf8Stem + "(0)"},                          // fits as it is
        {"/d/x", 0, "." + std::string(251, 'e'), "/d/(0)." + std::string(251, 'e')},  // nothing left of the stem
        {"/d/x", 0, "." + std::string(252, 'e'), std::nullopt},                       // the extension alone is too long
    };
    for (const auto& c : cases) {
        const auto got = withNumber(c.stem, c.n, c.ext);
        EXPECT_EQ(got, c.want) << c.stem.size() << " " << c.n;
        if (got) {
            EXPECT_LE(got->size() - 3, kDefaultNameMax);
        }
    }

    // The same name twice, 255 bytes long: the second is numbered within the limit.
    ScratchDir dir;
    const std::string name = longStem + ".mp4";
    dir.touch(name);
    OutputNamer namer(dir.str());
    const auto second = namer.take("/v/" + name);
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, dir.str() + "/" + std::string(248, 'a') + "(0).mp4");
    EXPECT_EQ(namer.take("/w/x." + std::string(254, 'e')), std::nullopt);
}

// Thousands of inputs of one name cost about the same per name as the first
// few: numbering goes on from where it stopped.
TEST(OutputNaming, ManySameNamedInputs)
{
    ScratchDir dir;
    dir.touch("clip.mp4");
    dir.touch("clip(2).mp4");
    OutputNamer namer(dir.str());
    EXPECT_EQ(namer.take("/a/clip.mp4"), dir.str() + "/clip(0).mp4");
    EXPECT_EQ(namer.take("/b/clip.mp4"), dir.str() + "/clip(1).mp4");
    EXPECT_EQ(namer.take("/c/clip.mp4"), dir.str() + "/clip(3).mp4");
    for (int i = 4; i < 9999; ++i)
        ASSERT_EQ(namer.take("/x/clip.mp4"), dir.str() + "/clip(" + std::to_string(i) + ").mp4");
    EXPECT_EQ(namer.take("/x/other.mp4"), dir.str() + "/other.mp4");
}

} // namespace
