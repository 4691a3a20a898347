#include "file_system.h"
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

TEST(RecordingPlatform, ProgramFolderCanBeScriptedOrReal)
{
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/veltrane-rec-Ü日-XXXXXX"));
    ASSERT_TRUE(dir.isValid());
    RecordingPlatform rec;
    Platform& p = Platform::instance();
    EXPECT_EQ(p.programFolder(), QString::fromStdString(fsys::programFolder()));
    rec.programFolderAnswer = dir.path();
    EXPECT_EQ(p.programFolder(), dir.path());
}
