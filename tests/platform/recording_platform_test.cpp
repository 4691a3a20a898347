#include "recording_platform.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

// The stand-in every window test relies on: answers come back in the scripted
// order, cancelling once the script runs out, and every request is recorded.
TEST(RecordingPlatform, ScriptsDialogsAndRecordsRequests)
{
    Platform& real = Platform::instance();
    {
        RecordingPlatform rec;
        EXPECT_EQ(&Platform::instance(), &rec);
        rec.openFileAnswers = {{"/a.mp4", "/b.mkv"}, {}};
        rec.folderAnswers = {QString("/out"), QString()};
        rec.shellOpenResult = 2;

        Platform& p = Platform::instance();
        p.messageBox(nullptr, "first");
        p.messageBox(nullptr, "second");
        EXPECT_EQ(p.openFileNames(nullptr, "V|*.mp4|"), (QStringList{"/a.mp4", "/b.mkv"}));
        EXPECT_EQ(p.openFileNames(nullptr, "W|*.*|"), QStringList());
        EXPECT_EQ(p.openFileNames(nullptr, "X|*.*|"), QStringList());  // script ran out: cancel
        EXPECT_EQ(p.browseForFolder(nullptr, "t1"), std::optional<QString>("/out"));
        EXPECT_EQ(p.browseForFolder(nullptr, "t2"), std::optional<QString>(QString()));
        EXPECT_EQ(p.browseForFolder(nullptr, "t3"), std::nullopt);
        EXPECT_EQ(p.shellOpen("/out"), 2);
        p.sleepMs(100);

        EXPECT_EQ(rec.messages, (QStringList{"first", "second"}));
        EXPECT_EQ(rec.openFileFilters, (QStringList{"V|*.mp4|", "W|*.*|", "X|*.*|"}));
        EXPECT_EQ(rec.folderTitles, (QStringList{"t1", "t2", "t3"}));
        EXPECT_EQ(rec.shellOpens, QStringList{"/out"});
        EXPECT_EQ(rec.sleeps, QList<int>{100});
    }
    EXPECT_EQ(&Platform::instance(), &real);
}

TEST(RecordingPlatform, FileSystemAnswersCanBeScriptedOrReal)
{
    QTemporaryDir dir(QDir::tempPath() + "/veltrane-rec-Ü日-XXXXXX");
    ASSERT_TRUE(dir.isValid());
    RecordingPlatform rec;
    Platform& p = Platform::instance();

    // Real by default, through the UTF-8 file names of the desktop.
    EXPECT_TRUE(p.pathExists(dir.path()));
    EXPECT_TRUE(p.writeTest(dir.path()));
    EXPECT_TRUE(QDir(dir.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    EXPECT_TRUE(p.freeSpace(dir.path()).has_value());

    rec.programFolderAnswer = dir.path();
    rec.writeTestAnswer = false;
    rec.freeSpaceAnswer = 7;
    EXPECT_EQ(p.programFolder(), dir.path());
    EXPECT_FALSE(p.writeTest(dir.path()));
    EXPECT_EQ(p.freeSpace(dir.path()), std::optional<uint64_t>(7));
    rec.freeSpaceFails = true;
    EXPECT_EQ(p.freeSpace(dir.path()), std::nullopt);
}
