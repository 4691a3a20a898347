// SPDX-License-Identifier: GPL-3.0-or-later
// The window program in an installed program folder, where its choices (the
// output folder, "open when finished") are kept: beside the program where
// that can be written, else in the user's own setting.ini, else nowhere; it
// works the same in each case. Run by install_test.sh and package_test.sh,
// which install, set the folder's rights and the home folder, and name the
// folder in VELTRANE_INSTALLED_FOLDER; each case checks the conditions it
// was started in.

#include "tests/ui/jobs/job_test_support.h"
#include "tests/ui/adding_wait.h"

#include "resources/convert_dialog_layout.h"
#include "resources/main_dialog_layout.h"
#include "engine/media_digest.h"
#include "ui/main/orvanta_dlg.h"
#include "app/profile.h"
#include "app/settings.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>

using namespace jobtest;

namespace {

// ASSERT_NE inside a void helper returns only from the helper. A widget that is no button
// therefore records a fatal failure and skips the click, and the calling test goes on.
void press(QWidget* widget)
{
    auto* button = qobject_cast<QAbstractButton*>(widget);
    ASSERT_NE(button, nullptr);
    button->click();
}

// A fixed marker instead of an empty array, so an unreadable file does not pass for an empty one
// in a before-and-after comparison.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Hidden and system entries are listed too, leaving out only "." and "..", so a dot-named lock or
// temporary file also changes the list.
QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// Creates write-probe and deletes it. NewOnly makes the open fail when that name already exists,
// so an existing file is never overwritten, though that case also reads as not writable.
bool canCreateIn(const QString& folder)
{
    QFile probe(folder + QStringLiteral("/write-probe"));
    if (!probe.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    probe.remove();
    return true;
}

// Each test first asserts the folder rights it was started with, so a wrongly prepared run fails
// at those checks instead of quietly testing another case.
class InstalledSettings : public ::testing::Test {
protected:
    // XDG_CONFIG_HOME must be unset so the user file lies under HOME/.config. Pointing the
    // recording platform's program folder at the installed folder makes the window read its
    // setting.ini and pack there.
    void SetUp() override
    {
        folder = qEnvironmentVariable("VELTRANE_INSTALLED_FOLDER");
        if (folder.isEmpty())
            GTEST_SKIP() << "needs an installed program folder (run by install_test.sh)";
        home = qEnvironmentVariable("HOME");
        ASSERT_FALSE(home.isEmpty());
        ASSERT_TRUE(qEnvironmentVariableIsEmpty("XDG_CONFIG_HOME"));
        beside = folder + QStringLiteral("/setting.ini");
        userFile = home + QStringLiteral("/.config/veltrane/setting.ini");
        ASSERT_EQ(userSettingsFilePath(), userFile);
        platform.programFolderAnswer = folder;
        // The pack is the one named by the installed file's LANGUAGE/file key, and the later text
        // checks compare window strings against its entries, so no case depends on which language
        // is installed.
        pack = readProfileString(QStringLiteral("LANGUAGE"), QStringLiteral("file"), QString(), beside);
        ASSERT_FALSE(pack.isEmpty()) << "the installed setting.ini names no pack";
        // out lies inside the temporary work folder and is the folder the Browse step will choose.
        ASSERT_TRUE(QDir().mkpath(out));
    }

    // Reads an entry straight from the installed pack file, giving the text the window is expected
    // to show for that section and key.
    QString packText(const char* section, const char* key) const
    {
        return readPackText(folder + QStringLiteral("/languages/") + pack, QString::fromLatin1(section),
                            QString::fromLatin1(key));
    }

    // A start of the program: the installed pack is read, a folder is
    // browsed, and a file has its sound removed with "open the folder when
    // finished" unticked.
    void browseAndRun()
    {
        // A local window, so it is gone when this method ends; expectNextStartRemembers builds a
        // separate one to see what was kept.
        COrvantaDlg window;
        window.show();
        EXPECT_EQ(window.texts().text(QStringLiteral("HINT"), QStringLiteral("sc")), packText("HINT", "sc"))
            << "the pack named in the program folder is read from it";
        // The answer the recording platform gives the folder dialog must be queued before Browse
        // is pressed.
        platform.folderAnswers.push_back(out);
        press(window.GetDlgItem(main_dialog_layout::kBrowse));
        // Choosing the folder must show no message box; any messages shown are joined with '|'
        // into the failure text.
        EXPECT_TRUE(platform.messages.isEmpty()) << platform.messages.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(window.outputFolderCombo()->currentText(), out) << "used for this run";

        // The file-dialog answer is queued first, and waitForAdding holds until the file is in the
        // list so that the count check can see it.
        platform.openFileAnswers.push_back({mediaFile(QStringLiteral("h264_aac.mp4"))});
        press(window.GetDlgItem(main_dialog_layout::kAddFiles));
        ASSERT_TRUE(uitest::waitForAdding(window));
        ASSERT_EQ(window.fileList()->topLevelItemCount(), 1);

        CAVConvertDlg& dialog = window.removeAudioCommand()->progress_dialog;
        // The lambda runs while the progress dialog is up, unticking "open the folder when
        // finished" for this job. The Remove Audio press below starts that job, and timedOut must
        // stay false.
        DuringDialog during(dialog, [&] { press(dialog.control(convert_dialog_layout::kOpenFolderCheck)); });
        press(window.GetDlgItem(main_dialog_layout::kRemoveAudio));
        ASSERT_FALSE(during.timedOut);
        // Exactly one message, the pack's TISHI/hbcg text, and nothing opened, because the box was
        // unticked.
        EXPECT_EQ(platform.messages, QStringList{packText("TISHI", "hbcg")});
        EXPECT_TRUE(platform.shellOpens.isEmpty());
        // The output keeps the input's name in out and must have video packets but no audio
        // packets.
        const MediaDigest result = DigestMedia((out + QStringLiteral("/h264_aac.mp4")).toStdString());
        EXPECT_TRUE(result.ok);
        EXPECT_GT(result.video_packets, 0);
        EXPECT_EQ(result.audio_packets, 0);
    }

    // The next start of the program: what it shows of the choices.
    void expectNextStartRemembers(bool remembered)
    {
        // Remembered means the new window shows out and the box unticked, as browseAndRun left
        // them. Otherwise it shows an empty folder and the box ticked.
        COrvantaDlg next;
        EXPECT_EQ(next.texts().text(QStringLiteral("HINT"), QStringLiteral("sc")), packText("HINT", "sc"));
        EXPECT_EQ(next.outputFolderCombo()->currentText(), remembered ? out : QString());
        EXPECT_EQ(next.openFolderWhenDone(), !remembered);
    }

    RecordingPlatform platform;
    QTemporaryDir work;
    // Built from work, which is declared above it; members are built in declaration order, so
    // moving work below this line would read an unbuilt QTemporaryDir.
    const QString out = work.path() + QStringLiteral("/out");
    QString folder, home, beside, userFile, pack;
};

// Read-only program folder and writable home with no user file yet: the choices must go to the
// user's file, while the program folder keeps its bytes and its entries.
TEST_F(InstalledSettings, ReadOnlyProgramFolderRemembersInTheUsersFile)
{
    ASSERT_FALSE(canCreateIn(folder)) << "the program folder accepts writes";
    ASSERT_TRUE(canCreateIn(home)) << "the home folder refuses writes";
    ASSERT_FALSE(QFileInfo::exists(userFile));
    const QByteArray installed = readAll(beside);
    const QStringList installedEntries = entries(folder);

    browseAndRun();
    expectNextStartRemembers(true);

    EXPECT_EQ(readAll(beside), installed) << "the program folder's file is untouched";
    EXPECT_EQ(entries(folder), installedEntries) << "no lock or temporary file in the program folder";
    // A copy of the installed file with the choices added: the installed
    // language carries over.
    EXPECT_EQ(readProfileString(QStringLiteral("LANGUAGE"), QStringLiteral("file"), QString(), userFile), pack);
    // The chosen folder and "0" for the unticked box are what the next start reads back.
    EXPECT_EQ(readProfileString(QStringLiteral("PATH"), QStringLiteral("name"), QString(), userFile), out);
    EXPECT_EQ(readProfileString(QStringLiteral("DIR"), QStringLiteral("open"), QString(), userFile),
              QStringLiteral("0"));
    const QString userFolder = QFileInfo(userFile).path();
    EXPECT_EQ(entries(userFolder), QStringList{QStringLiteral("setting.ini")}) << "no lock or temporary file left";
    // Masking with 0777 drops the file-type bits, so only the permission bits are compared with
    // 0700.
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(userFolder).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << "made private to the user";
}

// Nothing writable: the job still runs and finishes, nothing is written anywhere, and the next
// start shows the defaults.
TEST_F(InstalledSettings, NothingWritableStillWorksAndRemembersNothing)
{
    ASSERT_FALSE(canCreateIn(folder)) << "the program folder accepts writes";
    ASSERT_FALSE(canCreateIn(home)) << "the home folder accepts writes";
    const QByteArray installed = readAll(beside);
    const QStringList installedEntries = entries(folder);

    browseAndRun();
    expectNextStartRemembers(false);

    EXPECT_EQ(readAll(beside), installed);
    EXPECT_EQ(entries(folder), installedEntries);
    // Home must stay completely empty, without even a .config folder.
    EXPECT_EQ(entries(home), QStringList());
}

// Writable program folder: the installed setting.ini takes the choices, keeps its language key,
// and no folder is made under the user's .config.
TEST_F(InstalledSettings, WritableProgramFolderKeepsTheFileBesideTheProgram)
{
    ASSERT_TRUE(canCreateIn(folder)) << "the program folder refuses writes";

    browseAndRun();
    expectNextStartRemembers(true);

    EXPECT_EQ(readProfileString(QStringLiteral("LANGUAGE"), QStringLiteral("file"), QString(), beside), pack);
    EXPECT_EQ(readProfileString(QStringLiteral("PATH"), QStringLiteral("name"), QString(), beside), out);
    EXPECT_EQ(readProfileString(QStringLiteral("DIR"), QStringLiteral("open"), QString(), beside), QStringLiteral("0"));
    EXPECT_FALSE(QFileInfo::exists(home + QStringLiteral("/.config/veltrane"))) << "no file of the user's";
}

}  // namespace
