// SPDX-License-Identifier: GPL-3.0-or-later
// The worker under faults of the file system: a full disk, inputs and output
// folders that change under a running batch, inputs that are not regular
// files, and inputs that must never be written.

#include "tests/support/engine_support.h"
#include "tests/reliability/fault_child.h"
#include "engine/media_digest.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sys/resource.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using faults::Checks;
using faults::ChildLimits;
using faults::inChild;

namespace {

std::string fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Waits (bounded) until the held-back pipe has been read up to its hold.
bool waitUntilHeld(const HeldBackInput& held)
{
    for (int i = 0; i < 5000 && !held.allWritten(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return held.allWritten();
}

} // namespace

// A full disk in the middle of a file: that file fails and its broken output
// is removed; the next file, small enough to fit, is copied; and a new job
// afterwards works normally.
TEST(DiskFull, FileFailsBrokenOutputRemovedNextFileAndNextJobWork)
{
    ScratchDir dir;
    const std::string big = dir.path("big.mp4"), small = dir.path("small.mp4");
    const std::string report = inChild(ChildLimits{200 * 1024, false}, [&](Checks& c) {
        CAVTranscoder job;
        runJob(job, {{mediaPath("long_h264_aac.mp4"), big, 60.0}, {mediaPath("h264_aac.mp4"), small}});
        c.equal(job.file_status[0].load(), kFileFailed, "file over the limit");
        c.truth(job.fileOutcome(0).text() == "file too large for the output file system", job.fileOutcome(0).text().c_str());
        c.truth(!fs::exists(big) && partFileIn(dir.path("")).empty(), "the broken output is removed");
        c.equal(job.file_status[1].load(), kFileDone, "the next file");
        c.equal(job.current_file.load(), 2, "current_file");
        c.truth(DigestMedia(small).ok, "the next file's output is whole");
    });
    EXPECT_EQ(report, "");

    CAVTranscoder again;
    runJob(again, {{mediaPath("long_h264_aac.mp4"), big, 60.0}});
    EXPECT_EQ(again.file_status[0], kFileDone);
    EXPECT_TRUE(DigestMedia(big).ok);
}

// A full disk while the input stalls: the file fails at once, and the input
// that reads on ahead of the writing is let go without its data ever coming.
TEST(DiskFull, FileFailsWithoutWaitingForAStalledInput)
{
    ScratchDir dir;
    const std::string out = dir.path("out.ts");
    const std::string report = inChild(ChildLimits{32 * 1024, false}, [&](Checks& c) {
        HeldBackInput held(dir.path("pipe.ts"), mediaPath("sparse_h264_aac.ts"), 0.3);
        CAVTranscoder job;
        startJob(job, {{held.path(), out, 60.0}});
        for (int i = 0; i < 3000 && job.isWorkerRunning(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        c.truth(!job.isWorkerRunning(), "the worker still waits for its stalled input");
        held.release();
        job.waitForWorker();
        c.equal(job.file_status[0].load(), kFileFailed, "the file over the limit");
        c.truth(job.fileOutcome(0).text() == "file too large for the output file system", job.fileOutcome(0).text().c_str());
        c.truth(!fs::exists(out) && partFileIn(dir.path("")).empty(), "nothing left of it");
    });
    EXPECT_EQ(report, "");
}

// A real full disk (ENOSPC, not a size limit): a small file system mounted in
// a mount namespace of the child's own, so nothing outlives the test. Needs
// the right to mount; skipped without it.
TEST(DiskFull, RealFullDiskSaysSoAndLeavesNothing)
{
    ScratchDir dir;
    const std::string mount = dir.path("small");
    fs::create_directory(mount);
    const std::string report = inChild(ChildLimits{}, [&](Checks& c) {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || ::mount("tmpfs", mount.c_str(), "tmpfs", 0, "size=512k") != 0) {
            std::printf("cannot mount a small file system here: skipped\n");
            return;
        }
        CAVTranscoder job;
        runJob(job, {{mediaPath("long_h264_aac.mp4"), mount + "/big.mkv", 60.0},
                     {mediaPath("h264_aac.mp4"), mount + "/small.mkv"}});
        c.equal(job.file_status[0].load(), kFileFailed, "the file that fills the disk");
        c.truth(job.fileOutcome(0).text() == "disk full", job.fileOutcome(0).text().c_str());
        c.truth(job.fileOutcome(0).published.empty(), "nothing published");
        c.truth(!fs::exists(mount + "/big.mkv") && partFileIn(mount).empty(), "nothing left of it");
        c.equal(job.file_status[1].load(), kFileDone, "the next file, which fits");
        c.truth(DigestMedia(mount + "/small.mkv").ok, "the next output is whole");
    });
    EXPECT_EQ(report, "");
}

// What happens to the next input while the first file is still being copied.
struct NextInputCase {
    const char* name;
    void (*change)(const std::string& next);
    int8_t nextStatus;
    int currentFile; // where the job ends: 3 when it ran through
};

std::ostream& operator<<(std::ostream& os, const NextInputCase& c) { return os << c.name; }

class NextInputChanged : public ::testing::TestWithParam<NextInputCase> {};

TEST_P(NextInputChanged, FirstFileIsWholeAndTheChangeIsReported)
{
    const NextInputCase& c = GetParam();
    ScratchDir dir;
    const std::string next = dir.path("next.ts");
    fs::copy_file(mediaPath("h264_aac.ts"), next);
    HeldBackInput held(dir.path("first.ts"), mediaPath("long_h264_aac.ts"), 0.3);

    CAVTranscoder job;
    startJob(job, {{held.path(), dir.path("out0.mkv"), 60.0},
                   {next, dir.path("out1.mkv")},
                   {mediaPath("h264_aac.mp4"), dir.path("out2.mkv")}});
    ASSERT_TRUE(waitUntilHeld(held));
    c.change(next);
    held.release();
    job.waitForWorker();

    EXPECT_EQ(job.file_status[0], kFileDone);
    EXPECT_TRUE(DigestMedia(dir.path("out0.mkv")).ok);
    EXPECT_EQ(job.file_status[1], c.nextStatus);
    EXPECT_EQ(job.current_file, c.currentFile);
    if (c.nextStatus == kFileDone) {
        const MediaDigest out = DigestMedia(dir.path("out1.mkv"));
        EXPECT_TRUE(out.ok);
        EXPECT_EQ(out.video_packets, DigestMedia(next).video_packets) << "the output follows the file as it is now";
    } else {
        EXPECT_FALSE(fs::exists(dir.path("out1.mkv")));
        EXPECT_EQ(job.file_status[2], kFilePending) << "an input that cannot be opened ends the job";
    }
}

INSTANTIATE_TEST_SUITE_P(Batch, NextInputChanged, ::testing::Values(
    NextInputCase{"deleted", [](const std::string& p) { fs::remove(p); }, kFileFailed, 1},
    NextInputCase{"truncated", [](const std::string& p) { fs::resize_file(p, fs::file_size(p) / 2); }, kFileDone, 3},
    NextInputCase{"emptied", [](const std::string& p) { fs::resize_file(p, 0); }, kFileFailed, 1},
    NextInputCase{"replaced", [](const std::string& p) {
        fs::copy_file(mediaPath("vp9_opus.webm"), p + ".new");
        fs::rename(p + ".new", p);
    }, kFileDone, 3},
    NextInputCase{"replaced by text", [](const std::string& p) {
        fs::copy_file(mediaPath("text.mp4"), p, fs::copy_options::overwrite_existing);
    }, kFileFailed, 1}),
    [](const auto& testInfo) {
        std::string n = testInfo.param.name;
        for (char& ch : n)
            if (ch == ' ')
                ch = '_';
        return n;
    });

// The next file's output folder disappears or turns read-only while the first
// file is copied: the first output is whole, the next file fails, nothing is
// left in a folder the job could not write.
TEST(OutputFolderChanged, NextFileFailsFirstOutputIsWhole)
{
    for (const bool removed : {true, false}) {
        SCOPED_TRACE(removed ? "removed" : "read-only");
        ScratchDir dir;
        fs::create_directory(dir.path("a"));
        fs::create_directory(dir.path("b"));
        const std::string report = inChild(ChildLimits{RLIM_INFINITY, true}, [&](Checks& c) {
            HeldBackInput held(dir.path("first.ts"), mediaPath("long_h264_aac.ts"), 0.3);
            CAVTranscoder job;
            startJob(job, {{held.path(), dir.path("a/out0.mkv"), 60.0},
                           {mediaPath("h264_aac.mp4"), dir.path("b/out1.mp4")}});
            c.truth(waitUntilHeld(held), "the first file is held");
            if (removed)
                fs::remove_all(dir.path("b"));
            else
                fs::permissions(dir.path("b"), fs::perms::owner_read | fs::perms::owner_exec);
            held.release();
            job.waitForWorker();
            c.equal(job.file_status[0].load(), kFileDone, "first file");
            c.truth(DigestMedia(dir.path("a/out0.mkv")).ok, "first output whole");
            c.equal(job.file_status[1].load(), kFileFailed, "next file");
            c.truth(!fs::exists(dir.path("b/out1.mp4")), "no output in the unusable folder");
        });
        EXPECT_EQ(report, "");
        std::error_code ec;
        fs::permissions(dir.path("b"), fs::perms::owner_all, ec);
    }
}

// The output folder is renamed away and a link to another (empty) folder put
// in its place while a file is written into it. The job keeps to the folder
// it opened: a finished file is published there (read back first, through
// the file itself), a failed one is removed from there, and the link's
// target gets nothing either way.
TEST(OutputFolderChanged, SwappedForALinkMidFileKeepsToTheFolderOpened)
{
    struct Case {
        const char* name;
        bool writeFails; // the disk takes no more once the file is let go on
    };
    const Case cases[] = {{"published", false}, {"write fails", true}};

    // The whole output's size, for a write limit that the held part stays under.
    ScratchDir measure;
    CAVTranscoder whole;
    runJob(whole, {{mediaPath("long_h264_aac.ts"), measure.path("whole.mkv"), 60.0}});
    ASSERT_EQ(whole.file_status[0], kFileDone) << whole.fileOutcome(0).text();
    const auto wholeSize = static_cast<rlim_t>(fs::file_size(measure.path("whole.mkv")));

    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ScratchDir dir;
        fs::create_directory(dir.path("out"));
        fs::create_directory(dir.path("other"));
        // Held at 30% of the input; the limit lets through some 65% of the output.
        const ChildLimits limits{k.writeFails ? wholeSize * 65 / 100 : RLIM_INFINITY, false};
        const std::string report = inChild(limits, [&](Checks& c) {
            HeldBackInput held(dir.path("in.ts"), mediaPath("long_h264_aac.ts"), 0.3, HeldBackInput::Rest::Send);
            CAVTranscoder job;
            job.verify_outputs = true;
            startJob(job, {{held.path(), dir.path("out/clip.mkv"), 60.0}});
            for (int i = 0; i < 5000 && job.isWorkerRunning() && !(held.allWritten() && job.file_percent.load() >= 5);
                 ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            c.truth(held.allWritten() && job.file_percent.load() >= 5, "the worker is in the middle of the file");
            c.truth(!partFileIn(dir.path("out")).empty(), "the file is being written in the folder");
            fs::rename(dir.path("out"), dir.path("moved"));
            fs::create_directory_symlink(dir.path("other"), dir.path("out"));
            held.release();
            job.waitForWorker();

            c.truth(namesIn(dir.path("other")).empty(), "nothing where the link points");
            if (k.writeFails) {
                c.equal(job.file_status[0].load(), kFileFailed, "the file");
                c.truth(job.fileOutcome(0).text() == "file too large for the output file system", job.fileOutcome(0).text().c_str());
                c.truth(namesIn(dir.path("moved")).empty(), "nothing left in the folder it was written in");
            } else {
                c.equal(job.file_status[0].load(), kFileDone, "the file");
                c.truth(job.fileOutcome(0).text().empty(), job.fileOutcome(0).text().c_str());
                c.truth(namesIn(dir.path("moved")) == std::vector<std::string>{"clip.mkv"},
                        "published in the folder it was written in, and nothing else");
                const MediaDigest got = DigestMedia(dir.path("moved/clip.mkv"));
                c.equal(got.video_packets, job.fileOutcome(0).copied.video_packets, "video packets published");
                c.equal(got.video_packets, DigestMedia(mediaPath("long_h264_aac.ts")).video_packets,
                        "video packets of the input");
            }
        });
        EXPECT_EQ(report, "");
    }
}

// A job over more output folders than the process may keep open: the
// folders opened before are let go to make room, and each descriptor given
// is the folder asked for.
TEST(OutputFolderChanged, MoreFoldersThanDescriptorsLeft)
{
    ScratchDir dir;
    const std::string report = inChild(ChildLimits{}, [&](Checks& c) {
        // Room for two more descriptors: the limit just past the second free number.
        rlim_t limit = 0;
        for (int n = 0, spare = 0; spare < 2; ++n) {
            if (::fcntl(n, F_GETFD) < 0) {
                ++spare;
                limit = static_cast<rlim_t>(n) + 1;
            }
        }
        const rlimit few{limit, limit};
        c.truth(::setrlimit(RLIMIT_NOFILE, &few) == 0, "setrlimit");
        OutputFolders folders;
        for (int i = 0; i < 6; ++i) {
            const std::string folder = dir.path("f" + std::to_string(i));
            fs::create_directory(folder);
            const int fd = folders.open(folder);
            struct stat byFd {}, byPath {};
            c.truth(fd >= 0 && ::fstat(fd, &byFd) == 0 && ::stat(folder.c_str(), &byPath) == 0
                        && byFd.st_ino == byPath.st_ino && byFd.st_dev == byPath.st_dev,
                    folder.c_str());
        }
    });
    EXPECT_EQ(report, "");
}

// A folder one may write into but not list (a drop box) is opened without
// the right to read it: the output is published there all the same.
TEST(OutputFolderChanged, WritableButNotListableFolderTakesTheOutput)
{
    ScratchDir dir;
    fs::create_directory(dir.path("drop"));
    fs::permissions(dir.path("drop"), fs::perms::owner_write | fs::perms::owner_exec);
    const std::string report = inChild(ChildLimits{RLIM_INFINITY, true}, [&](Checks& c) {
        CAVTranscoder job;
        runJob(job, {{mediaPath("h264_aac.mp4"), dir.path("drop/clip.mkv")}});
        c.equal(job.file_status[0].load(), kFileDone, "the file");
        c.truth(job.fileOutcome(0).text().empty(), job.fileOutcome(0).text().c_str());
    });
    EXPECT_EQ(report, "");
    fs::permissions(dir.path("drop"), fs::perms::owner_all);
    EXPECT_EQ(namesIn(dir.path("drop")), std::vector<std::string>{"clip.mkv"});
    EXPECT_TRUE(DigestMedia(dir.path("drop/clip.mkv")).ok);
}

// Inputs that are not readable regular media files fail the file at once and
// never hang the worker.
TEST(SpecialInputs, FailWithoutHanging)
{
    ScratchDir dir;
    const std::string fifo = dir.path("pipe.mp4");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directory(dir.path("folder.mp4"));
    fs::copy_file(mediaPath("h264_aac.mp4"), dir.path("locked.mp4"));
    fs::permissions(dir.path("locked.mp4"), fs::perms::none);

    const std::vector<std::string> inputs = {fifo, "/dev/zero", "/dev/null", dir.path("folder.mp4"),
                                             dir.path("locked.mp4")};
    const std::string report = inChild(ChildLimits{RLIM_INFINITY, true}, [&](Checks& c) {
        // Started in the child: a process with threads should not fork.
        std::thread writer([&] { // a writer that sends text and hangs up
            std::ofstream(fifo, std::ios::binary) << "not a video at all\n";
        });
        for (size_t i = 0; i < inputs.size(); ++i) {
            CAVTranscoder job;
            const std::string out = dir.path("out" + std::to_string(i) + ".mkv");
            runJob(job, {{inputs[i], out}});
            if (job.file_status[0].load() != kFileFailed || fs::exists(out))
                c.truth(false, inputs[i].c_str());
        }
        // Let a writer go whose reader never came.
        const int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        writer.join();
        if (fd >= 0)
            ::close(fd);
    });
    EXPECT_EQ(report, "");
}

// An input is only ever read: a read-only input in a read-only folder is
// copied, and afterwards every byte, its mode and its time stamp are as
// before. An output name that is taken by an existing file leaves that file
// as it was (the output takes the next free number).
TEST(DataSafety, InputsAndExistingFilesAreNeverWritten)
{
    ScratchDir dir;
    fs::create_directory(dir.path("in"));
    const std::string input = dir.path("in/clip.mp4"), taken = dir.path("taken.mkv");
    fs::copy_file(mediaPath("h264_aac.mp4"), input);
    std::ofstream(taken) << "precious";
    fs::permissions(input, fs::perms::owner_read | fs::perms::group_read);
    fs::permissions(dir.path("in"), fs::perms::owner_read | fs::perms::owner_exec);
    const std::string before = fileBytes(input);
    struct stat st0 {};
    ASSERT_EQ(::stat(input.c_str(), &st0), 0);

    const std::string report = inChild(ChildLimits{RLIM_INFINITY, true}, [&](Checks& c) {
        CAVTranscoder job;
        runJob(job, {{input, dir.path("out.mkv")}, {input, taken}, {input, input}});
        c.equal(job.file_status[0].load(), kFileDone, "read-only input");
        c.equal(job.file_status[1].load(), kFileDone, "output name taken");
        c.truth(job.fileOutcome(1).published == dir.path("taken(0).mkv"), "published under the next number");
        c.equal(job.file_status[2].load(), kFileFailed, "output named as the input, in a read-only folder");
    });
    EXPECT_EQ(report, "");
    struct stat st1 {};
    ASSERT_EQ(::stat(input.c_str(), &st1), 0);
    EXPECT_EQ(fileBytes(input), before);
    EXPECT_EQ(st1.st_mode, st0.st_mode);
    EXPECT_EQ(st1.st_mtim.tv_sec, st0.st_mtim.tv_sec);
    EXPECT_EQ(st1.st_mtim.tv_nsec, st0.st_mtim.tv_nsec);
    EXPECT_EQ(fileBytes(taken), "precious");
    fs::permissions(dir.path("in"), fs::perms::owner_all);
}
