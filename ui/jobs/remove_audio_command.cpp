// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/jobs/remove_audio_command.h"

#include "engine/av_transcoder.h"
#include "jobs/duration_text.h"
#include "ui/jobs/job_host.h"
#include "app/language_pack.h"
#include "jobs/launch_checks.h"
#include "naming/output_naming.h"
#include "platform/platform.h"
#include "app/settings.h"

#include <QApplication>
#include <QMetaObject>

#include <string>
#include <vector>

const QString RemoveAudioCommand::kSelectFileFirst = QStringLiteral("Please select file first!");
const QString RemoveAudioCommand::kWriteTestFailed =
    QStringLiteral("Romove audio failed\uFF0C please click browse button to save as other directory!");
const QString RemoveAudioCommand::kNotEnoughSpace =
    QStringLiteral("Not enough disk space, Please click browse button to save as other directory!");
const QString RemoveAudioCommand::kTooManyFiles =
    QStringLiteral("Too many files are ticked: at most %1 files can be processed at once. "
                   "Please untick some files and try again.")
        .arg(kMaxLaunchRows);

RemoveAudioCommand::RemoveAudioCommand(JobHost& host)
    : progress_dialog(host.hostWindow())
    , m_host(host)
{
    launch_rows.fill(-1);
    QObject::connect(&progress_dialog, &CAVConvertDlg::stopRequested, &progress_dialog, [this] {
        if (CAVTranscoder* engine = m_host.engine())
            engine->RequestStop();
    });
    QObject::connect(&progress_dialog, &CAVConvertDlg::timerStopRequested, &progress_dialog,
                     [this] { m_host.killProgressTimer(); });
    QObject::connect(&progress_dialog, &CAVConvertDlg::openFolderChanged, &progress_dialog,
                     [this](bool open) { m_host.setOpenFolderWhenDone(open); });
}

RemoveAudioCommand::~RemoveAudioCommand() = default;

QString RemoveAudioCommand::packText(const char* key) const
{
    return m_host.texts().text(QStringLiteral("TISHI"), QString::fromLatin1(key));
}

void RemoveAudioCommand::LaunchRemoveAudio()
{
    const QString folder = m_host.exchangeOutputFolderText();
    const int n = selectTickedRows();
    // A lone separator names no folder of its own.
    if (n <= 0 || folder == QLatin1String("/"))
        return;

    std::vector<std::string> inputs;
    inputs.reserve(n);
    for (int k = 0; k < n; ++k)
        inputs.push_back(m_host.row(launch_rows[k]).path.toStdString());
    if (!outputFolderUsable(folder, inputs))
        return;

    CAVTranscoder* engine = m_host.engine();
    if (!engine)
        return;
    // After a stop the previous worker may still be writing its trailer: the
    // job is never refilled under it.
    waitForWorkerVisibly(*engine);
    const std::optional<std::vector<JobFile>> files = nameOutputs(folder, inputs);
    if (!files)
        return;
    startJob(*engine, *files);
}

int RemoveAudioCommand::selectTickedRows()
{
    Platform& platform = Platform::instance();
    const int rows = m_host.rowCount();
    if (rows == 0) {
        platform.messageBox(m_host.hostWindow(), packText("qxtjsp"));
        return 0;
    }
    // Count every ticked row but store no more than the table holds; a
    // larger selection is refused instead of overrunning it.
    launch_rows.fill(-1);
    int n = 0;
    for (int row = 0; row < rows; ++row) {
        if (!m_host.row(row).ticked)
            continue;
        if (n < kMaxLaunchRows)
            launch_rows[n] = row;
        ++n;
    }
    if (n == 0) {
        platform.messageBox(m_host.hostWindow(), kSelectFileFirst);
        return 0;
    }
    if (n > kMaxLaunchRows) {
        platform.messageBox(m_host.hostWindow(), kTooManyFiles);
        return 0;
    }
    return n;
}

bool RemoveAudioCommand::outputFolderUsable(const QString& folder, const std::vector<std::string>& inputs)
{
    Platform& platform = Platform::instance();
    QWidget* owner = m_host.hostWindow();
    // The write test creates a file of a fresh name and removes it again: an
    // existing file of the test name is never touched. When the volume
    // cannot be asked for its free space the launch goes on, and a full disk
    // shows up as a failed file.
    const FolderCheck check = checkOutputFolder(folder.toStdString(), inputs);
    if (check.verdict == FolderVerdict::Missing) {
        platform.messageBox(owner, packText("mlbcz"));
        return false;
    }
    m_host.setOutputFolder(folder);
    if (check.verdict == FolderVerdict::NotWritable) {
        platform.messageBox(owner, kWriteTestFailed);
        return false;
    }
    if (check.verdict == FolderVerdict::NotEnoughSpace) {
        platform.messageBox(owner, kNotEnoughSpace);
        return false;
    }
    return true;
}

std::optional<std::vector<JobFile>> RemoveAudioCommand::nameOutputs(const QString& folder,
                                                                    const std::vector<std::string>& inputs)
{
    // Names chosen earlier in this launch count as taken, so two inputs of
    // the same file name never get the same output. Nothing is handed to the
    // engine until every file has its name.
    std::vector<JobFile> files;
    files.reserve(inputs.size());
    OutputNamer namer(folder.toStdString());
    for (size_t k = 0; k < inputs.size(); ++k) {
        const std::optional<std::string> out = namer.take(inputs[k]);
        if (!out) {
            // Nothing has started; the user learns which file stops the job.
            const QString name = QString::fromStdString(fileNameOf(inputs[k]));
            Platform::instance().messageBox(m_host.hostWindow(),
                                            packText(hasFileNameExtension(inputs[k]) ? "wkym" : "wkzm").arg(name));
            return std::nullopt;
        }
        const double seconds = ParseDuration(m_host.row(launch_rows[k]).duration.toStdString()) / 1000.0;
        files.push_back({inputs[k], *out, seconds});
    }
    return files;
}

void RemoveAudioCommand::startJob(CAVTranscoder& engine, const std::vector<JobFile>& files)
{
    done_count = 0;
    engine.loadJob(files);
    // Outputs carry no description of their input unless the user opted in.
    engine.keep_metadata = keepMetadataSetting();
    // A file cut short by a stop is kept under a name that says so, in the
    // user's language.
    engine.stopped_word = m_host.texts().text(QStringLiteral("JIEMIAN"), QStringLiteral("ytz")).toStdString();
    // The end is seen as the worker ends, not up to a period later or never
    // when a tick is lost: one more run is posted to the window thread. It
    // does nothing once the display has ended (the dialog is closed).
    engine.on_job_end = [this] {
        QMetaObject::invokeMethod(&progress_dialog, [this] {
            if (progress_dialog.isVisible())
                PollProgress(1);
        }, Qt::QueuedConnection);
    };

    engine.StartJob();
    m_host.startProgressTimer();

    if (!progress_dialog.isVisible())
        progress_dialog.runModal();
}

void RemoveAudioCommand::waitForWorkerVisibly(CAVTranscoder& engine)
{
    // A stopping worker ends at its next check point, or when the stop ends
    // its wait on a slow input; meanwhile the pointer says the window is busy.
    if (!engine.isWorkerRunning()) {
        engine.waitForWorker();
        return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    engine.waitForWorker();
    QApplication::restoreOverrideCursor();
}

bool RemoveAudioCommand::anyFileFailed(int fileCount) const
{
    const CAVTranscoder* engine = m_host.engine();
    for (int i = 0; i < fileCount && i < kMaxJobFiles; ++i)
        if (engine->file_status[i] == kFileFailed)
            return true;
    return false;
}

void RemoveAudioCommand::PollProgress(int /*timerId*/)
{
    CAVTranscoder* engine = m_host.engine();
    if (!engine) {
        // The engine went away under the display (the window is closing):
        // nothing is left to follow.
        m_host.killProgressTimer();
        progress_dialog.accept();
        return;
    }
    Platform& platform = Platform::instance();
    const int n = engine->files_expected;
    showProgress(*engine, n);

    if (engine->stop_requested) {
        m_host.killProgressTimer();
        progress_dialog.CloseProgress();
    }

    if (anyFileFailed(n)) {
        m_host.killProgressTimer();
        progress_dialog.CloseProgress();
        platform.messageBox(m_host.hostWindow(), packText("hbsb"));
        return;
    }

    // The end is judged on the same reading as the rows just marked: a worker
    // that finished its last file in between leaves that row to the next run.
    const int c = engine->current_file;
    markFinishedRows(*engine, c, n);
    if (c == n) {
        engine->current_file = n + 1;
        m_host.killProgressTimer();
        progress_dialog.CloseProgress();
        if (anyFileFailed(n)) {
            platform.messageBox(m_host.hostWindow(), packText("hbsb"));
            platform.shellOpen(m_host.texts().text(QStringLiteral("APPLICATION"), QStringLiteral("url")));
            return;
        }
        platform.messageBox(m_host.hostWindow(), packText("hbcg"));
        if (m_host.openFolderWhenDone())
            platform.shellOpen(m_host.outputFolderText());
    }
}

void RemoveAudioCommand::showProgress(const CAVTranscoder& engine, int n)
{
    const int c = engine.current_file;
    const QString name = (c >= 0 && c < n) ? m_host.row(launch_rows[c]).path : QString();

    const int percent = engine.file_percent;
    if (percent >= 0 && engine.current_file < n)
        progress_dialog.setFileText(name, QStringLiteral("   ") + QString::number(percent) + QStringLiteral("% ")
                                              + packText("wjwc"));

    progress_dialog.setCountText(QString::number(done_count) + QLatin1Char(' ') + packText("wjwczg")
                                 + QLatin1Char(' ') + QString::number(n) + QLatin1Char(' ') + packText("wj1"));
    if (n > 0)
        progress_dialog.setJobProgress(done_count * 100 / n);

    const int barPercent = engine.file_percent;
    if (barPercent >= 0 && barPercent <= 100)
        progress_dialog.setFileProgress(barPercent);
}

void RemoveAudioCommand::markFinishedRows(const CAVTranscoder& engine, int c, int n)
{
    for (int j = 0; j < c && j < n; ++j) {
        const int row = launch_rows[j];
        if (row < 0 || row >= m_host.rowCount())
            continue;
        const int8_t status = engine.file_status[j];
        if (status == kFileFailed) {
            m_host.markRow(row, RowMark::Failed, packText("sb"));
        } else if (status == kFileDone) {
            done_count = c;
            m_host.markRow(row, RowMark::Done, packText("wc"));
        }
    }
}

void RemoveAudioCommand::shutdown()
{
    CAVTranscoder* engine = m_host.engine();
    if (engine)
        engine->RequestStop();
    m_host.killProgressTimer();
    if (progress_dialog.isVisible())
        progress_dialog.accept();
    if (engine)
        waitForWorkerVisibly(*engine);
}
