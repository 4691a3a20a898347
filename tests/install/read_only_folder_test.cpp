// The window program in an installed program folder that it may not write to
// (a system prefix): it starts with the installed settings and pack, browses,
// runs a job and closes the progress dialog as usual; only its choices are
// not remembered. Run by install_test.sh, which installs, makes the folder
// read-only and names it in VELTRANE_INSTALLED_FOLDER.

#include "job_test_support.h"

#include "convert_dialog_layout.h"
#include "main_dialog_layout.h"
#include "media_digest.h"
#include "orvanta_dlg.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>

using namespace jobtest;

namespace {

void press(QWidget* widget)
{
    auto* button = qobject_cast<QAbstractButton*>(widget);
    ASSERT_NE(button, nullptr);
    button->click();
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

} // namespace

TEST(ReadOnlyProgramFolder, ChoicesAreNotRememberedAndNothingElseBreaks)
{
    const QString folder = qEnvironmentVariable("VELTRANE_INSTALLED_FOLDER");
    if (folder.isEmpty())
        GTEST_SKIP() << "needs an installed, read-only program folder (run by install_test.sh)";
    {
        QFile probe(folder + QStringLiteral("/write-probe"));
        ASSERT_FALSE(probe.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            << "the program folder accepts writes: nothing would be shown";
    }
    const QString settings = folder + QStringLiteral("/setting.ini");
    const QByteArray settingsBefore = readAll(settings);
    const QStringList entriesBefore = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System);

    RecordingPlatform platform;
    platform.programFolderAnswer = folder;
    QTemporaryDir work;
    const QString out = work.path() + QStringLiteral("/out");
    ASSERT_TRUE(QDir().mkpath(out));
    const QString input = mediaFile(QStringLiteral("h264_aac.mp4"));

    {
        COrvantaDlg window;
        window.show();
        EXPECT_EQ(window.windowTitle(), QStringLiteral("Veltrane 13.1")) << "the installed pack is read";
        platform.folderAnswers.push_back(out);
        press(window.GetDlgItem(main_dialog_layout::kBrowse));
        EXPECT_TRUE(platform.messages.isEmpty()) << platform.messages.join('|').toStdString();
        EXPECT_EQ(window.outputFolderCombo()->currentText(), out) << "used for this run";

        platform.openFileAnswers.push_back({input});
        press(window.GetDlgItem(main_dialog_layout::kAddFiles));
        ASSERT_EQ(window.fileList()->topLevelItemCount(), 1);

        CAVConvertDlg& dialog = window.removeAudioCommand()->progress_dialog;
        DuringDialog during(dialog, [&] {
            // Untick "open the folder": taken for this job, not saved.
            press(dialog.control(convert_dialog_layout::kOpenFolderCheck));
        });
        press(window.GetDlgItem(main_dialog_layout::kRemoveAudio));
        ASSERT_FALSE(during.timedOut);
        EXPECT_EQ(platform.messages, QStringList{QStringLiteral("The sound was removed from all files.")});
        EXPECT_TRUE(platform.shellOpens.isEmpty());
        const MediaDigest result = DigestMedia((out + QStringLiteral("/h264_aac.mp4")).toStdString());
        EXPECT_TRUE(result.ok);
        EXPECT_GT(result.video_packets, 0);
        EXPECT_EQ(result.audio_packets, 0);
    }

    EXPECT_EQ(readAll(settings), settingsBefore);
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System), entriesBefore)
        << "no lock or temporary file left behind";

    // The next start has the installed defaults again.
    COrvantaDlg next;
    EXPECT_EQ(next.outputFolderCombo()->currentText(), QString());
    EXPECT_TRUE(next.openFolderWhenDone());
}
