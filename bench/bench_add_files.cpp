// SPDX-License-Identifier: GPL-3.0-or-later
// The window's two slow paths with many files:
//  - adding 1,000 mixed 1080p files (MP4, MKV, MPEG-TS) through the open-file
//    dialog, against probing the same files one after the other on one
//    thread (what the window did before), measured in the same run, and
//    against the 5 s goal; with the longest stretch the window's event loop
//    went without running (how long it stopped painting);
//  - naming 9,999 ticked inputs of one file name at launch, against the
//    0.5 s goal.
//   QT_QPA_PLATFORM=offscreen veltrane_bench_add_files [files] [named]

#include "engine/av_transcoder.h"
#include "ui/controls/check_list_ctrl.h"
#include "resources/main_dialog_layout.h"
#include "engine/media_log.h"
#include "ui/main/orvanta_dlg.h"
#include "tests/support/recording_platform.h"
#include "ui/jobs/remove_audio_command.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidgetItem>

#include <cstdio>
#include <cstdlib>

namespace {

double seconds(const QElapsedTimer& timer) { return timer.nsecsElapsed() / 1e9; }

bool makeClip(const QString& path, const QString& format)
{
    return QProcess::execute(QStringLiteral("ffmpeg"),
                             {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                              QStringLiteral("-nostdin"), QStringLiteral("-y"), QStringLiteral("-f"),
                              QStringLiteral("lavfi"), QStringLiteral("-i"),
                              QStringLiteral("testsrc2=size=1920x1080:rate=25:duration=2"), QStringLiteral("-f"),
                              QStringLiteral("lavfi"), QStringLiteral("-i"),
                              QStringLiteral("sine=frequency=440:duration=2"), QStringLiteral("-c:v"),
                              QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("ultrafast"),
                              QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-f"), format, path})
        == 0;
}

void press(COrvantaDlg& window, int id) { static_cast<QAbstractButton*>(window.GetDlgItem(id))->click(); }

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int files = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int named = argc > 2 ? std::atoi(argv[2]) : 9999;
    setMediaLogLevel(MediaLogLevel::Quiet);

    QTemporaryDir work;
    RecordingPlatform platform;
    platform.programFolderAnswer = work.path();
    const QString clips = work.path() + QStringLiteral("/Videos/Holiday 2026");
    QDir().mkpath(clips);
    const QStringList kinds = {QStringLiteral("mp4"), QStringLiteral("mkv"), QStringLiteral("ts")};
    const QStringList formats = {QStringLiteral("mp4"), QStringLiteral("matroska"), QStringLiteral("mpegts")};
    for (int i = 0; i < 3; ++i) {
        if (!makeClip(clips + QStringLiteral("/source.") + kinds[i], formats[i])) {
            std::fprintf(stderr, "ffmpeg could not make the 1080p clips\n");
            return 1;
        }
    }
    // Hard links: as many files as wanted at no disk cost, each probed anew.
    QStringList paths;
    for (int i = 0; i < files; ++i) {
        const QString path = clips + QStringLiteral("/clip %1.").arg(i, 4, 10, QLatin1Char('0')) + kinds[i % 3];
        if (!QFile::link(clips + QStringLiteral("/source.") + kinds[i % 3], path)
            && ::link(QFile::encodeName(clips + QStringLiteral("/source.") + kinds[i % 3]).constData(),
                      QFile::encodeName(path).constData()) != 0) {
            std::fprintf(stderr, "cannot make %s\n", qPrintable(path));
            return 1;
        }
        paths << path;
    }

    // Reference: one probe after the other on one thread.
    QElapsedTimer timer;
    timer.start();
    {
        CAVTranscoder probe;
        for (const QString& path : paths) {
            probe.probe_path = path.toStdString();
            probe.ProbeMedia();
        }
    }
    const double serial = seconds(timer);

    COrvantaDlg window;
    window.show();
    qint64 longestStall = 0;
    QElapsedTimer sinceTick;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longestStall = std::max(longestStall, sinceTick.restart());
    });
    platform.openFileAnswers.push_back(paths);
    timer.restart();
    sinceTick.start();
    ticker.start(5);
    press(window, main_dialog_layout::kAddFiles);
    // The window's own event loop, as the program runs it: asleep between events.
    while (window.isAdding())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    const double added = seconds(timer);
    ticker.stop();
    const bool allListed = window.fileList()->topLevelItemCount() == files;

    // Naming: every row the same file name, the output folder empty.
    window.OnRemoveAll();
    const QString out = work.path() + QStringLiteral("/out");
    QDir().mkpath(out);
    window.outputFolderCombo()->setEditText(out);
    for (int i = 0; i < named; ++i) {
        auto* row = new QTreeWidgetItem({clips + QStringLiteral("/sub%1/clip.mp4").arg(i), QStringLiteral("mp4"),
                                         QStringLiteral("00:00:02.000")});
        window.fileList()->addTopLevelItem(row);
        window.fileList()->setRowChecked(i, true);
    }
    double naming = -1;
    CAVConvertDlg& dialog = window.removeAudioCommand()->progress_dialog;
    QTimer shown;
    QObject::connect(&shown, &QTimer::timeout, [&] {
        if (dialog.isVisible()) {
            naming = seconds(timer);
            shown.stop();
            dialog.StopJob();
        }
    });
    shown.start(0);
    timer.restart();
    press(window, main_dialog_layout::kRemoveAudio);
    CAVTranscoder* engine = window.engine();
    const bool namesDistinct = engine && engine->output_names.size() == static_cast<size_t>(named)
        && engine->output_names.back() == (out + QStringLiteral("/clip(%1).mp4").arg(named - 2)).toStdString();

    std::printf("files added                   %d (1080p, MP4/MKV/TS)\n", files);
    std::printf("one probe after another       %.2f s\n", serial);
    std::printf("window, parallel probes       %.2f s  (%.2fx of the serial time, %.2fx of the 5 s goal)\n", added,
                added / serial, added / 5.0);
    std::printf("longest event-loop stall      %lld ms\n", static_cast<long long>(longestStall));
    std::printf("all listed                    %s\n", allListed ? "yes" : "NO");
    std::printf("naming %d same-named inputs  %.3f s  (%.2fx of the 0.5 s goal)\n", named, naming, naming / 0.5);
    std::printf("names distinct                %s\n", namesDistinct ? "yes" : "NO");
    return allListed && namesDistinct ? 0 : 1;
}
