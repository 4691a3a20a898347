#include "file_system.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

namespace fs = std::filesystem;

namespace {

class TempFolder {
public:
    TempFolder()
    {
        std::string pattern = (fs::temp_directory_path() / "veltrane-fs-XXXXXX").string();
        path = mkdtemp(pattern.data());
    }
    ~TempFolder()
    {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    std::set<std::string> entries() const
    {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(path))
            names.insert(e.path().filename().string());
        return names;
    }
    fs::path path;
};

void writeFile(const fs::path& p, const std::string& content)
{
    std::ofstream(p, std::ios::binary) << content;
}

std::string readFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

constexpr const char* kProbeName = "jlewhqlhqwenqfwk.mp4";

TEST(WriteTest, SucceedsInWritableFoldersAndLeavesNothingBehind)
{
    TempFolder tmp;
    const fs::path awkward = tmp.path / "Ünïcødé 日本 ;=[x] 'q'";
    fs::create_directory(awkward);
    for (const fs::path& folder : {tmp.path, awkward}) {
        SCOPED_TRACE(folder.string());
        EXPECT_TRUE(fsys::writeTest(folder.string()));
        EXPECT_TRUE(fsys::writeTest(folder.string() + "/"));
    }
    EXPECT_EQ(tmp.entries(), std::set<std::string>{awkward.filename().string()});
    EXPECT_TRUE(fs::is_empty(awkward));
}

TEST(WriteTest, NeverTouchesAnExistingFileOfTheProbeName)
{
    TempFolder tmp;
    const fs::path probe = tmp.path / kProbeName;
    writeFile(probe, "the user's own video");
    const auto mtime = fs::last_write_time(probe);

    EXPECT_TRUE(fsys::writeTest(tmp.path.string()));
    EXPECT_EQ(readFile(probe), "the user's own video");
    EXPECT_EQ(fs::last_write_time(probe), mtime);
    EXPECT_EQ(tmp.entries(), std::set<std::string>{kProbeName});
}

TEST(WriteTest, NeverFollowsASymlinkOfTheProbeName)
{
    TempFolder tmp;
    const fs::path target = tmp.path / "elsewhere.mp4";
    writeFile(target, "keep me");
    fs::create_symlink(target, tmp.path / kProbeName);
    // And a dangling one: creating through it would make a file elsewhere.
    fs::create_directory(tmp.path / "sub");
    fs::create_symlink(tmp.path / "sub" / "never.mp4", tmp.path / "sub" / kProbeName);

    EXPECT_TRUE(fsys::writeTest(tmp.path.string()));
    EXPECT_TRUE(fsys::writeTest((tmp.path / "sub").string()));
    EXPECT_EQ(readFile(target), "keep me");
    EXPECT_TRUE(fs::is_symlink(tmp.path / kProbeName));
    EXPECT_FALSE(fs::exists(tmp.path / "sub" / "never.mp4"));
    EXPECT_EQ(tmp.entries(), (std::set<std::string>{"elsewhere.mp4", "sub", kProbeName}));
}

TEST(WriteTest, FailsWhereNoFileCanBeMade)
{
    TempFolder tmp;
    writeFile(tmp.path / "plain.txt", "x");
    for (const std::string& folder : {std::string(), (tmp.path / "missing").string(),
                                      (tmp.path / "plain.txt").string(), std::string("/proc")}) {
        SCOPED_TRACE(folder);
        EXPECT_FALSE(fsys::writeTest(folder));
    }
}

TEST(FileQueries, ExistenceSizesAndFreeSpace)
{
    TempFolder tmp;
    writeFile(tmp.path / "five.bin", "12345");
    writeFile(tmp.path / "empty.bin", "");
    fs::create_symlink(tmp.path / "gone", tmp.path / "dangling");

    struct Case { std::string name; bool exists; std::optional<uint64_t> size; };
    const Case cases[] = {
        {"five.bin", true, 5}, {"empty.bin", true, 0}, {"", true, std::nullopt},
        {"missing.bin", false, std::nullopt}, {"dangling", false, std::nullopt},
    };
    for (const Case& c : cases) {
        const std::string p = c.name.empty() ? tmp.path.string() : (tmp.path / c.name).string();
        SCOPED_TRACE(p);
        EXPECT_EQ(fsys::pathExists(p), c.exists);
        EXPECT_EQ(fsys::fileSize(p), c.size);
    }
    EXPECT_FALSE(fsys::pathExists(""));

    const auto free = fsys::freeSpace(tmp.path.string());
    ASSERT_TRUE(free.has_value());
    EXPECT_GT(*free, 0u);
    EXPECT_LE(*free, fs::space(tmp.path).capacity);
    EXPECT_FALSE(fsys::freeSpace((tmp.path / "missing" / "deeper").string()).has_value());
}

TEST(ProgramFolder, IsTheFolderOfTheRunningFileWithoutTrailingSeparator)
{
    const std::string folder = fsys::programFolder();
    EXPECT_EQ(fs::canonical(folder), fs::canonical(VELTRANE_TEST_BIN_DIR));
    ASSERT_FALSE(folder.empty());
    EXPECT_NE(folder.back(), '/');
}

}  // namespace
