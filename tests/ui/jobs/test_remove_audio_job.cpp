// SPDX-License-Identifier: GPL-3.0-or-later
// Whole jobs on real media: the launch fills the engine, the worker runs, the
// progress timer polls, the dialog closes, and the outputs are read back.

#include "tests/ui/jobs/job_test_support.h"

#include "resources/convert_dialog_layout.h"
#include "ui/controls/label.h"
#include "engine/media_digest.h"

#include <QCoreApplication>
#include <QCheckBox>
#include <QFileInfo>
#include <QPushButton>

#include <algorithm>
#include <iostream>

namespace layout = convert_dialog_layout;
using namespace jobtest;

namespace {

MediaDigest digest(const QString& path) { return DigestMedia(path.toStdString()); }

// The output has exactly the input's video packets and no sound.
void expectSilentCopy(const QString& input, const QString& output)
{
    SCOPED_TRACE(output.toStdString());
    const MediaDigest in = digest(input);
    const MediaDigest out = digest(output);
    ASSERT_TRUE(in.ok);
    ASSERT_TRUE(out.ok);
    EXPECT_GT(in.audio_packets, 0);
    EXPECT_EQ(out.audio_packets, 0);
    EXPECT_EQ(out.video_packets, in.video_packets);
    EXPECT_EQ(out.video_payload_bytes, in.video_payload_bytes);
    EXPECT_EQ(out.video_payload_hash, in.video_payload_hash);
}

QStringList filesIn(const QString& dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

class RemoveAudioJobTest : public ::testing::Test {
protected:
    RemoveAudioJobTest()
        : folder(platform)
        , host(folder.packPath())
    {
        outDir = work.path() + QStringLiteral("/out");
        QDir().mkpath(outDir);
        host.fieldText = outDir;
    }

    QString copyInto(const QString& dir, const QString& fixture, const QString& name)
    {
        QDir().mkpath(work.path() + QLatin1Char('/') + dir);
        const QString path = work.path() + QLatin1Char('/') + dir + QLatin1Char('/') + name;
        EXPECT_TRUE(QFile::copy(mediaFile(fixture), path)) << fixture.toStdString();
        return path;
    }

    CAVConvertDlg& dialog() { return host.command->progress_dialog; }

    RecordingPlatform platform;
    ProgramFolder folder;
    FakeJobHost host;
    QTemporaryDir work;
    QString outDir;
};

} // namespace

TEST_F(RemoveAudioJobTest, ThreeFilesBecomeSilentCopies)
{
    const QStringList fixtures = {QStringLiteral("h264_aac.mp4"), QStringLiteral("hevc_aac.mov"),
                                  QStringLiteral("vp9_opus.webm")};
    for (const bool openFolder : {true, false}) {
        SCOPED_TRACE(openFolder);
        platform.messages.clear();
        platform.shellOpens.clear();
        host.list->clear();
        host.openFlag = openFolder;
        const QString out = outDir + (openFolder ? QStringLiteral("/open") : QStringLiteral("/closed"));
        QDir().mkpath(out);
        host.fieldText = out;
        QStringList inputs;
        for (const QString& f : fixtures)
            inputs << copyInto(QStringLiteral("in"), f, f);
        for (const QString& in : inputs)
            host.addRow(in);

        DuringDialog guard(dialog(), nullptr);
        host.command->LaunchRemoveAudio();
        ASSERT_FALSE(guard.timedOut);

        EXPECT_EQ(filesIn(out), QStringList({fixtures[0], fixtures[1], fixtures[2]}))
            << "the outputs and nothing else, no test file left";
        for (int k = 0; k < 3; ++k) {
            expectSilentCopy(inputs[k], out + QLatin1Char('/') + fixtures[k]);
            EXPECT_EQ(host.status(k), QStringLiteral("<wc>"));
            EXPECT_FALSE(host.list->isRowChecked(k));
        }
        EXPECT_EQ(platform.messages, QStringList{QStringLiteral("<hbcg>")});
        EXPECT_EQ(platform.shellOpens, openFolder ? QStringList{out} : QStringList{});
        EXPECT_EQ(host.outputFolder, out);
        EXPECT_FALSE(host.timer.isActive());
        EXPECT_FALSE(dialog().isVisible());
        // Two reads of the job back: three files, rows 0, 1, 2.
        EXPECT_EQ(host.engine()->file_count, 3);
        EXPECT_EQ(host.command->launch_rows[2], 2);
        EXPECT_EQ(host.command->launch_rows[3], -1);
        QDir(work.path() + QStringLiteral("/in")).removeRecursively();
    }
}

// The end does not hang on the timer: when the worker ends, one more run
// comes at once, so a lost or late tick never leaves the dialog up on a job
// that is over. Here the timer never ticks during the test at all.
TEST_F(RemoveAudioJobTest, TheEndIsSeenWhenTheWorkerEnds)
{
    host.periodMs = 3600 * 1000;
    const QString input = copyInto(QStringLiteral("in"), QStringLiteral("h264_aac.mp4"), QStringLiteral("clip.mp4"));
    host.addRow(input);
    DuringDialog guard(dialog(), nullptr);
    host.command->LaunchRemoveAudio();
    ASSERT_FALSE(guard.timedOut) << "the dialog stayed up after the worker ended";
    EXPECT_FALSE(dialog().isVisible());
    EXPECT_EQ(host.status(0), QStringLiteral("<wc>"));
    EXPECT_EQ(platform.messages, QStringList{QStringLiteral("<hbcg>")});
    expectSilentCopy(input, outDir + QStringLiteral("/clip.mp4"));

    // After Stop the worker's end runs nothing: the display is over, and the
    // setting the stop button leaves alone stays as it was.
    // The worker is held at the end of its file until the dialog is gone.
    platform.messages.clear();
    const QByteArray settings = folder.settingsText();
    {
        WorkerHold hold(*host.engine());
        host.list->setRowChecked(0, true);
        DuringDialog stop(dialog(), [this] { dialog().StopJob(); }, [&] { return hold.held.load(); });
        host.command->LaunchRemoveAudio();
        ASSERT_FALSE(stop.timedOut);
        ASSERT_TRUE(hold.held);
    }
    QCoreApplication::processEvents();
    EXPECT_TRUE(platform.messages.isEmpty()) << platform.messages.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(folder.settingsText(), settings);
}

TEST_F(RemoveAudioJobTest, OutputNamesNeverOverwriteAnything)
{
    // Already in the output folder: two earlier outputs and a file of the
    // write test's own name.
    const QByteArray keep = "not a video, keep me";
    for (const char* name : {"clip.mp4", "clip(0).mp4", "jlewhqlhqwenqfwk.mp4"})
        writeFile(outDir + QLatin1Char('/') + QLatin1String(name), keep);

    const QString a = copyInto(QStringLiteral("a"), QStringLiteral("h264_aac.mp4"), QStringLiteral("clip.mp4"));
    const QString skipped = copyInto(QStringLiteral("c"), QStringLiteral("h264_aac.mp4"), QStringLiteral("other.mp4"));
    const QString b = copyInto(QStringLiteral("b"), QStringLiteral("h264_aac.mp4"), QStringLiteral("clip.mp4"));
    const QString dotted = copyInto(QStringLiteral("a"), QStringLiteral("h264_aac_subs.mkv"), QStringLiteral("a.b.mkv"));
    host.addRow(a);
    host.addRow(skipped, {}, false);
    host.addRow(b);
    host.addRow(dotted);

    DuringDialog guard(dialog(), nullptr);
    host.command->LaunchRemoveAudio();
    ASSERT_FALSE(guard.timedOut);

    EXPECT_EQ(host.command->launch_rows[0], 0);
    EXPECT_EQ(host.command->launch_rows[1], 2);
    EXPECT_EQ(host.command->launch_rows[2], 3);
    EXPECT_EQ(host.command->launch_rows[3], -1);
    EXPECT_EQ(host.engine()->output_names[0], (outDir + QStringLiteral("/clip(1).mp4")).toStdString());
    EXPECT_EQ(host.engine()->output_names[1], (outDir + QStringLiteral("/clip(2).mp4")).toStdString())
        << "a name chosen earlier in the same launch counts as taken";
    EXPECT_EQ(host.engine()->output_names[2], (outDir + QStringLiteral("/a.b.mkv")).toStdString());
    expectSilentCopy(a, outDir + QStringLiteral("/clip(1).mp4"));
    expectSilentCopy(b, outDir + QStringLiteral("/clip(2).mp4"));
    for (const char* name : {"clip.mp4", "clip(0).mp4", "jlewhqlhqwenqfwk.mp4"}) {
        QFile file(outDir + QLatin1Char('/') + QLatin1String(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name;
        EXPECT_EQ(file.readAll(), keep) << name;
    }
    EXPECT_EQ(filesIn(outDir).size(), 6);
    EXPECT_EQ(platform.messages, QStringList{QStringLiteral("<hbcg>")});
}

TEST_F(RemoveAudioJobTest, SecondFileFailingEndsTheBatch)
{
    const QString first = copyInto(QStringLiteral("in"), QStringLiteral("h264_aac.mp4"), QStringLiteral("first.mp4"));
    const QString bad = copyInto(QStringLiteral("in"), QStringLiteral("text.mp4"), QStringLiteral("second.mp4"));
    const QString third = copyInto(QStringLiteral("in"), QStringLiteral("h264_aac.mp4"), QStringLiteral("third.mp4"));
    for (const QString& in : {first, bad, third})
        host.addRow(in);

    DuringDialog guard(dialog(), nullptr);
    host.command->LaunchRemoveAudio();
    ASSERT_FALSE(guard.timedOut);

    EXPECT_EQ(platform.messages, QStringList{QStringLiteral("<hbsb>")});
    EXPECT_TRUE(platform.shellOpens.isEmpty());
    EXPECT_EQ(host.engine()->file_status[1], kFileFailed);
    EXPECT_EQ(host.status(1), QStringLiteral("<zb>")) << "the failed row keeps its old status";
    EXPECT_TRUE(host.list->isRowChecked(1));
    EXPECT_EQ(host.status(2), QStringLiteral("<zb>"));
    expectSilentCopy(first, outDir + QStringLiteral("/first.mp4"));
    EXPECT_EQ(filesIn(outDir), QStringList{QStringLiteral("first.mp4")}) << "nothing after the failure";
    EXPECT_FALSE(host.timer.isActive());
}

TEST_F(RemoveAudioJobTest, AnEarlierJobsFailureIsNotReportedAgain)
{
    const QString bad = copyInto(QStringLiteral("in"), QStringLiteral("text.mp4"), QStringLiteral("bad.mp4"));
    const QString good = copyInto(QStringLiteral("in"), QStringLiteral("h264_aac.mp4"), QStringLiteral("good.mp4"));
    host.addRow(bad);
    DuringDialog first(dialog(), nullptr);
    host.command->LaunchRemoveAudio();
    ASSERT_EQ(platform.messages, QStringList{QStringLiteral("<hbsb>")});

    // The next job's first poll comes before its worker got going.
    platform.messages.clear();
    host.list->setRowChecked(0, false);
    host.addRow(good);
    host.onTimerStart = [this] { host.command->PollProgress(1); };
    DuringDialog second(dialog(), nullptr);
    host.command->LaunchRemoveAudio();
    ASSERT_FALSE(second.timedOut);
    EXPECT_EQ(platform.messages, QStringList{QStringLiteral("<hbcg>")});
    expectSilentCopy(good, outDir + QStringLiteral("/good.mp4"));
}

// Stopping in the middle of a file, by the stop button or by closing the
// dialog: the file's output is finalised, nothing else is written, nothing is
// reported. A launch straight after waits for the stopping worker instead of
// refilling the job under it.
TEST_F(RemoveAudioJobTest, StopDuringAFileThenLaunchAgainAtOnce)
{
    const QString ts = longTransportStream(work.path());
    ASSERT_FALSE(ts.isEmpty());
    const MediaDigest whole = digest(ts);
    ASSERT_TRUE(whole.ok);
    const QString after = copyInto(QStringLiteral("in"), QStringLiteral("h264_aac.mp4"), QStringLiteral("after.mp4"));

    for (const bool viaClose : {false, true}) {
        SCOPED_TRACE(viaClose ? "closed" : "stopped");
        const QString out = outDir + (viaClose ? QStringLiteral("/closed") : QStringLiteral("/stopped"));
        QDir().mkpath(out);
        host.fieldText = out;
        host.list->clear();
        platform.messages.clear();
        folder.writeSettings("[LANGUAGE]\nfile=test.ini\n[DIR]\nopen=1\n");

        const QString fifo = work.path() + QStringLiteral("/live.ts");
        // A third of the stream first; a stop ends the worker's wait for more.
        HeldBackInput feeder(fifo.toStdString(), ts.toStdString(), 1.0 / 3, HeldBackInput::Rest::Send);
        ASSERT_TRUE(feeder.ok());
        host.addRow(fifo, QStringLiteral("00:01:00.000"));
        host.addRow(after);
        // The worker is held at the end of the stopped file until the test
        // lets it go, so it is known to be alive when the dialog has closed.
        std::atomic<bool> letGo{false};
        const std::string heldInput = fifo.toStdString();
        CAVTranscoder& engine = *host.engine();
        engine.on_file_end = [&engine, &letGo, heldInput](const FileOutcome& o) {
            while (engine.input_names[o.index] == heldInput && !letGo)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        };

        bool sawProgress = false;
        DuringDialog during(dialog(), [&] {
            sawProgress = true;
            if (viaClose) {
                qobject_cast<QCheckBox*>(dialog().control(layout::kOpenFolderCheck))->click();
                dialog().close();
            } else {
                qobject_cast<QPushButton*>(dialog().control(layout::kStopButton))->click();
            }
            feeder.release();
        }, whenCopying(host));
        host.command->LaunchRemoveAudio();
        ASSERT_FALSE(during.timedOut);
        ASSERT_TRUE(sawProgress);
        EXPECT_TRUE(engine.isWorkerRunning()) << "the worker is still finishing the stopped file";
        EXPECT_TRUE(platform.messages.isEmpty());
        EXPECT_EQ(folder.settingsText().contains("open=0"), viaClose) << "only a close saves the box";

        // The same rows again, the stopped one unticked: the launch must wait
        // for the worker before it touches the job.
        host.list->setRowChecked(0, false);
        DuringDialog guard(dialog(), nullptr);
        std::thread releaser([&letGo] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            letGo = true;
        });
        host.command->LaunchRemoveAudio();
        releaser.join();
        ASSERT_FALSE(guard.timedOut);
        engine.waitForWorker();
        engine.on_file_end = nullptr;

        // Kept under a name that says so, in the pack's word.
        const MediaDigest stopped = digest(out + QStringLiteral("/live (<ytz>).ts"));
        ASSERT_TRUE(stopped.ok) << "the stopped file's output is finalised";
        EXPECT_GT(stopped.video_packets, 0);
        EXPECT_LT(stopped.video_packets, whole.video_packets) << "nothing was copied after the stop";
        EXPECT_EQ(stopped.audio_packets, 0);
        expectSilentCopy(after, out + QStringLiteral("/after.mp4"));
        EXPECT_EQ(filesIn(out), (QStringList{QStringLiteral("after.mp4"), QStringLiteral("live (<ytz>).ts")}));
        EXPECT_EQ(platform.messages, QStringList{QStringLiteral("<hbcg>")});
        EXPECT_EQ(host.status(0), QStringLiteral("<zb>")) << "a stopped row is not marked";
        EXPECT_EQ(host.status(1), QStringLiteral("<wc>"));
    }
}

// The window closing during a job (what its close does: shutdown, then the
// engine goes): the display ends, the worker is waited for, the file in
// progress keeps a finalised output and nothing is reported.
TEST_F(RemoveAudioJobTest, HostClosingDuringAJob)
{
    const QString ts = longTransportStream(work.path());
    ASSERT_FALSE(ts.isEmpty());
    const QString fifo = work.path() + QStringLiteral("/live.ts");
    HeldBackInput feeder(fifo.toStdString(), ts.toStdString(), 1.0 / 3);
    ASSERT_TRUE(feeder.ok());
    host.addRow(fifo, QStringLiteral("00:01:00.000"));
    host.addRow(copyInto(QStringLiteral("in"), QStringLiteral("h264_aac.mp4"), QStringLiteral("after.mp4")));

    bool workerGone = false;
    DuringDialog during(dialog(), [&] {
        // The rest of the input is held back: the worker is alive, waiting
        // for it, until the shutdown stops it.
        host.command->shutdown();
        workerGone = !host.engine()->isWorkerRunning();
        host.engineObject.reset();
    }, whenCopying(host));
    host.command->LaunchRemoveAudio();
    ASSERT_FALSE(during.timedOut);
    EXPECT_TRUE(workerGone);
    EXPECT_FALSE(dialog().isVisible());
    EXPECT_FALSE(host.timer.isActive());
    EXPECT_TRUE(platform.messages.isEmpty());
    EXPECT_TRUE(digest(outDir + QStringLiteral("/live (<ytz>).ts")).ok);
    EXPECT_EQ(filesIn(outDir), QStringList{QStringLiteral("live (<ytz>).ts")});
}

// The window keeps an output's description (tags, chapters, file times) only
// when setting.ini says so in OUTPUT/metadata, read like the other keys; by
// default it keeps none, as designed.
TEST_F(RemoveAudioJobTest, SettingDecidesWhetherOutputsKeepTheirDescription)
{
    const struct { QByteArray settings; bool keep; } cases[] = {
        {"", false},
        {"[OUTPUT]\nmetadata=1\n", true},
        {"[output]\nMetadata = \"1\"\n", true},
        {"[OUTPUT]\nmetadata=yes\n", false},
        {"[OUTPUT]\nmetadata=0\n", false},
    };
    const timespec filmed[2] = {{1'500'000'000, 0}, {1'500'000'000, 250'000'000}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings.toStdString());
        folder.writeSettings("[LANGUAGE]\nfile=test.ini\n" + c.settings);
        host.list->clear();
        const QString name = QStringLiteral("clip%1.mp4").arg(n++);
        const QString input = copyInto(QStringLiteral("in"), QStringLiteral("phone_tags.mp4"), name);
        ASSERT_EQ(utimensat(AT_FDCWD, QFile::encodeName(input).constData(), filmed, 0), 0);
        host.addRow(input);

        DuringDialog guard(dialog(), nullptr);
        host.command->LaunchRemoveAudio();
        ASSERT_FALSE(guard.timedOut);

        const QString output = outDir + QLatin1Char('/') + name;
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(output).constData(), &st), 0);
        EXPECT_EQ(st.st_mtim.tv_sec == filmed[1].tv_sec && st.st_mtim.tv_nsec == filmed[1].tv_nsec, c.keep);
        const MediaDigest got = digest(output);
        const bool titled = std::any_of(got.tags.begin(), got.tags.end(),
                                        [](const MetadataTag& t) { return t.key == "title"; });
        EXPECT_EQ(titled, c.keep);
        expectSilentCopy(input, output);
    }
}
