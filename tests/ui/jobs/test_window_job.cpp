// SPDX-License-Identifier: GPL-3.0-or-later
// The remove-audio job driven from the real main window: files added through
// the open-file dialog, the output folder browsed to, button 1099 pressed,
// the window's own two-second timer polling.

#include "tests/ui/jobs/job_test_support.h"
#include "tests/ui/adding_wait.h"

#include "resources/convert_dialog_layout.h"
#include "resources/main_dialog_layout.h"
#include "engine/media_digest.h"
#include "ui/main/orvanta_dlg.h"
#include "app/termination_signals.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCursor>
#include <QFileInfo>
#include <QProgressDialog>

namespace layout = convert_dialog_layout;
namespace mainlayout = main_dialog_layout;
using namespace jobtest;

namespace {

void press(CAVConvertDlg& dialog, int id)
{
    auto* button = qobject_cast<QAbstractButton*>(dialog.control(id));
    ASSERT_NE(button, nullptr) << id;
    button->click();
}

using uitest::press;

// Lists path ahead of the row the window already holds, ticked, as a
// minute-long file: a pipe is listed this way, since adding would refuse it.
void listAhead(COrvantaDlg& window, const QString& path)
{
    auto* row = new QTreeWidgetItem(*window.fileList()->topLevelItem(0));
    row->setText(0, path);
    row->setText(2, QStringLiteral("00:01:00.000"));
    window.fileList()->insertTopLevelItem(0, row);
    window.fileList()->setRowChecked(0, true);
}

class WindowJobTest : public ::testing::Test {
protected:
    WindowJobTest()
        : folder(platform)
    {
        outDir = work.path() + QStringLiteral("/out");
        QDir().mkpath(outDir);
        QDir().mkpath(work.path() + QStringLiteral("/in"));
    }

    QString input(const QString& fixture)
    {
        const QString path = work.path() + QStringLiteral("/in/") + fixture;
        EXPECT_TRUE(QFile::copy(mediaFile(fixture), path)) << fixture.toStdString();
        return path;
    }

    RecordingPlatform platform;
    ProgramFolder folder;
    QTemporaryDir work;
    QString outDir;
};

} // namespace

TEST_F(WindowJobTest, ThreeFilesAddedBrowsedAndStarted)
{
    for (const bool openFolder : {true, false}) {
        SCOPED_TRACE(openFolder);
        platform.messages.clear();
        platform.shellOpens.clear();
        folder.writeSettings(QByteArray("[LANGUAGE]\nfile=test.ini\n[DIR]\nopen=") + (openFolder ? "1" : "0") + "\n");
        const QString out = outDir + (openFolder ? QStringLiteral("/open") : QStringLiteral("/closed"));
        QDir().mkpath(out);
        QDir(work.path() + QStringLiteral("/in")).removeRecursively();
        QDir().mkpath(work.path() + QStringLiteral("/in"));
        const QStringList inputs = {input(QStringLiteral("h264_aac.mp4")), input(QStringLiteral("hevc_aac.mov")),
                                    input(QStringLiteral("mpeg4_mp3.avi"))};

        COrvantaDlg window;
        window.show();
        platform.openFileAnswers.push_back(inputs);
        press(window, mainlayout::kAddFiles);
        ASSERT_EQ(window.fileList()->topLevelItemCount(), 3);
        platform.folderAnswers.push_back(out);
        press(window, mainlayout::kBrowse);
        ASSERT_TRUE(platform.messages.isEmpty()) << platform.messages.join(QLatin1Char('|')).toStdString();

        ASSERT_NE(window.removeAudioCommand(), nullptr);
        DuringDialog guard(window.removeAudioCommand()->progress_dialog, nullptr);
        press(window, mainlayout::kRemoveAudio);
        ASSERT_FALSE(guard.timedOut);

        for (int k = 0; k < 3; ++k) {
            const QString name = QFileInfo(inputs[k]).fileName();
            SCOPED_TRACE(name.toStdString());
            const MediaDigest in = DigestMedia(inputs[k].toStdString());
            const MediaDigest result = DigestMedia((out + QLatin1Char('/') + name).toStdString());
            ASSERT_TRUE(result.ok);
            EXPECT_EQ(result.audio_packets, 0);
            EXPECT_GT(in.audio_packets, 0);
            EXPECT_EQ(result.video_packets, in.video_packets);
            EXPECT_EQ(result.video_payload_hash, in.video_payload_hash);
            EXPECT_EQ(window.fileList()->topLevelItem(k)->text(6), QStringLiteral("<wc>"));
            EXPECT_FALSE(window.fileList()->isRowChecked(k));
        }
        EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Hidden).size(), 3);
        EXPECT_EQ(platform.messages, QStringList{QStringLiteral("<hbcg>")});
        EXPECT_EQ(platform.shellOpens, openFolder ? QStringList{out} : QStringList{});
        EXPECT_FALSE(window.progressTimerActive());
    }
}

// Closing the window while its worker is in the middle of a file: no crash,
// the worker is waited for, its output finalised.
TEST_F(WindowJobTest, ClosingTheWindowDuringAJob)
{
    const QString ts = longTransportStream(work.path());
    ASSERT_FALSE(ts.isEmpty());
    const QString fifo = work.path() + QStringLiteral("/in/live.ts");
    HeldBackInput feeder(fifo.toStdString(), ts.toStdString(), 1.0 / 3);
    ASSERT_TRUE(feeder.ok());

    auto window = std::make_unique<COrvantaDlg>();
    window->show();
    // A real file makes the engine; the pipe is listed beside it directly,
    // since probing would read the pipe.
    platform.openFileAnswers.push_back({input(QStringLiteral("h264_aac.mp4"))});
    press(*window, mainlayout::kAddFiles);
    ASSERT_EQ(window->fileList()->topLevelItemCount(), 1);
    listAhead(*window, fifo);
    platform.folderAnswers.push_back(outDir);
    press(*window, mainlayout::kBrowse);

    CAVConvertDlg& dialog = window->removeAudioCommand()->progress_dialog;
    bool closed = false;
    DuringDialog during(dialog, [&] {
        // The rest of the input is held back: the worker is alive, waiting
        // for it, until the close stops it.
        closed = window->close();
    }, whenCopying(*window));
    press(*window, mainlayout::kRemoveAudio);
    ASSERT_FALSE(during.timedOut);
    EXPECT_TRUE(closed);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(window->engine(), nullptr) << "the engine went with the window, after its worker";
    window.reset();
    const MediaDigest stopped = DigestMedia((outDir + QStringLiteral("/live (<ytz>).ts")).toStdString());
    EXPECT_TRUE(stopped.ok);
    EXPECT_GT(stopped.video_packets, 0);
    EXPECT_FALSE(QFileInfo::exists(outDir + QStringLiteral("/h264_aac.mp4"))) << "nothing after the close";
    EXPECT_TRUE(platform.messages.isEmpty());
}

// After Stop the worker lives on until it ends (here: held at the end of its
// file until the test lets it go). Files added meanwhile wait, visibly, and
// are probed once it has ended; nothing touches the worker's state.
TEST_F(WindowJobTest, AddingAfterStopWaitsForTheWorker)
{
    COrvantaDlg window;
    window.show();
    platform.openFileAnswers.push_back({input(QStringLiteral("h264_aac.mp4"))});
    press(window, mainlayout::kAddFiles);
    ASSERT_EQ(window.fileList()->topLevelItemCount(), 1);
    platform.folderAnswers.push_back(outDir);
    press(window, mainlayout::kBrowse);

    WorkerHold hold(*window.engine());
    CAVConvertDlg& dialog = window.removeAudioCommand()->progress_dialog;
    DuringDialog during(dialog, [&] {
        press(dialog, layout::kStopButton);
    }, [&] { return hold.held.load(); });
    press(window, mainlayout::kRemoveAudio);
    ASSERT_FALSE(during.timedOut);
    ASSERT_TRUE(window.engine()->isWorkerRunning()) << "the worker is still held";

    platform.openFileAnswers.push_back({input(QStringLiteral("mpeg4_mp3.avi")), input(QStringLiteral("hevc_aac.mov"))});
    static_cast<QAbstractButton*>(window.GetDlgItem(mainlayout::kAddFiles))->click();
    EXPECT_TRUE(window.isAdding());
    ASSERT_NE(window.addingProgress(), nullptr);
    EXPECT_EQ(window.addingProgress()->labelText(), QStringLiteral("Waiting for the job to stop..."));
    EXPECT_EQ(QApplication::overrideCursor() ? QApplication::overrideCursor()->shape() : Qt::ArrowCursor,
              Qt::BusyCursor);
    // The wait does not block the window: its event loop runs, and nothing
    // is probed while the worker lives.
    uitest::waitUntil([] { return false; }, 200);
    EXPECT_TRUE(window.isAdding());
    EXPECT_EQ(window.fileList()->topLevelItemCount(), 1);

    hold.release();
    ASSERT_TRUE(uitest::waitForAdding(window));
    EXPECT_EQ(window.fileList()->topLevelItemCount(), 3);
    EXPECT_FALSE(window.engine()->isWorkerRunning());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(platform.messages.isEmpty()) << platform.messages.join(QLatin1Char('|')).toStdString();
}

// SIGTERM or SIGHUP (a logout) mid-job ends the program as a close does: the
// job stops and the file in hand is finalised, never left broken.
TEST_F(WindowJobTest, TerminationSignalsCloseTheWindowAndFinaliseTheFile)
{
    const QString ts = longTransportStream(work.path());
    ASSERT_FALSE(ts.isEmpty());
    const QString listed = input(QStringLiteral("h264_aac.mp4"));
    for (const int signal : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        const QString out = outDir + QStringLiteral("/sig%1").arg(signal);
        QDir().mkpath(out);
        const QString fifo = work.path() + QStringLiteral("/in/live%1.ts").arg(signal);
        HeldBackInput feeder(fifo.toStdString(), ts.toStdString(), 1.0 / 3);
        ASSERT_TRUE(feeder.ok());
        const TerminationSignals termination([](int) { TerminationSignals::closeAllWindows(); });

        auto window = std::make_unique<COrvantaDlg>();
        window->show();
        platform.openFileAnswers.push_back({listed});
        press(*window, mainlayout::kAddFiles);
        ASSERT_EQ(window->fileList()->topLevelItemCount(), 1);
        listAhead(*window, fifo);
        platform.folderAnswers.push_back(out);
        press(*window, mainlayout::kBrowse);

        CAVConvertDlg& dialog = window->removeAudioCommand()->progress_dialog;
        // The rest of the input is held back: the signal's close stops the
        // worker while it waits for it.
        DuringDialog during(dialog, [&] { ::kill(::getpid(), signal); }, whenCopying(*window));
        press(*window, mainlayout::kRemoveAudio);
        ASSERT_FALSE(during.timedOut);
        EXPECT_FALSE(window->isVisible());
        EXPECT_EQ(window->engine(), nullptr) << "closed: the engine went after its worker";
        window.reset();
        const MediaDigest stopped =
            DigestMedia((out + QLatin1Char('/') + QFileInfo(fifo).completeBaseName() + QStringLiteral(" (<ytz>).")
                         + QFileInfo(fifo).suffix()).toStdString());
        EXPECT_TRUE(stopped.ok);
        EXPECT_GT(stopped.video_packets, 0);
        EXPECT_EQ(stopped.audio_packets, 0);
        EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Hidden).size(), 1) << "no part file left";
        EXPECT_TRUE(platform.messages.isEmpty());
    }
}
