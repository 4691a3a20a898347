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
        rec.openFileAnswers = {{QStringLiteral("/a.mp4"), QStringLiteral("/b.mkv")}, {}};
        rec.folderAnswers = {QStringLiteral("/out"), QString()};
        rec.shellOpenResult = 2;

        Platform& p = Platform::instance();
        p.messageBox(nullptr, QStringLiteral("first"));
        p.messageBox(nullptr, QStringLiteral("second"));
        EXPECT_EQ(p.openFileNames(nullptr, QStringLiteral("V|*.mp4|")),
                  (QStringList{QStringLiteral("/a.mp4"), QStringLiteral("/b.mkv")}));
        EXPECT_EQ(p.openFileNames(nullptr, QStringLiteral("W|*.*|")), QStringList());
        EXPECT_EQ(p.openFileNames(nullptr, QStringLiteral("X|*.*|")), QStringList());  // script ran out: cancel
        EXPECT_EQ(p.browseForFolder(nullptr, QStringLiteral("t1")), std::optional<QString>(QStringLiteral("/out")));
        EXPECT_EQ(p.browseForFolder(nullptr, QStringLiteral("t2")), std::optional<QString>(QString()));
        EXPECT_EQ(p.browseForFolder(nullptr, QStringLiteral("t3")), std::nullopt);
        EXPECT_EQ(p.shellOpen(QStringLiteral("/out")), 2);
        p.sleepMs(100);

        EXPECT_EQ(rec.messages, (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
        EXPECT_EQ(rec.openFileFilters,
                  (QStringList{QStringLiteral("V|*.mp4|"), QStringLiteral("W|*.*|"), QStringLiteral("X|*.*|")}));
        EXPECT_EQ(rec.folderTitles, (QStringList{QStringLiteral("t1"), QStringLiteral("t2"), QStringLiteral("t3")}));
        EXPECT_EQ(rec.shellOpens, QStringList{QStringLiteral("/out")});
        EXPECT_EQ(rec.sleeps, QList<int>{100});
    }
    EXPECT_EQ(&Platform::instance(), &real);
}

TEST(RecordingPlatform, FileSystemAnswersCanBeScriptedOrReal)
{
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/veltrane-rec-Ü日-XXXXXX"));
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
