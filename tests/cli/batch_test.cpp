// Runs the built veltrane-batch on real media and reads its outputs back.

#include "av_transcoder.h"
#include "batch_run.h"
#include "media_digest.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Builds the path of a test media file inside the folder named by VELTRANE_MEDIA_DIR, falling back
// to the current directory when the variable is unset, so "x.mp4" becomes "./x.mp4".
std::string media(const std::string& name)
{
    const char* dir = std::getenv("VELTRANE_MEDIA_DIR");
    return std::string(dir ? dir : ".") + "/" + name;
}

// Reads the whole file as raw bytes; a file that cannot be opened inserts nothing into the string
// stream, so the result is an empty string rather than an error.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Outcome of one run: exitCode is the program's exit status, or 128 plus the signal number when a
// signal ended it, and out and err hold what it wrote to stdout and stderr.
struct Result {
    int exitCode = -1;
    std::string out;
    std::string err;
};

class Batch : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The folder name carries the process id and the test name, so concurrent test processes
        // and separate tests never share a folder, and remove_all clears anything a crashed
        // earlier run left behind.
        root = fs::temp_directory_path()
            / ("veltrane-batch-test-" + std::to_string(::getpid()) + "-"
               + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root / "out");
    }
    void TearDown() override { fs::remove_all(root); }

    // With no name this yields the output folder itself, which the tests pass to -o.
    std::string out(const std::string& name = "") const { return (root / "out" / name).string(); }

    // Starts the program with args; stdout and stderr go to files.
    pid_t start(const std::vector<std::string>& args)
    {
        const std::string outFile = (root / "stdout").string();
        const std::string errFile = (root / "stderr").string();
        // The child redirects its output to the two files and then replaces itself with the
        // program; O_TRUNC makes every run in a test start with empty capture files, so a later
        // run overwrites an earlier one's output.
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int o = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int e = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(o, STDOUT_FILENO);
            ::dup2(e, STDERR_FILENO);
            std::vector<char*> argv;
            // VELTRANE_BATCH is supplied at build time as the program's path; execv needs mutable
            // char pointers, hence the static string and the copy of the arguments.
            static std::string program = VELTRANE_BATCH;
            argv.push_back(program.data());
            std::vector<std::string> copy = args;
            for (std::string& a : copy)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(program.c_str(), argv.data());
            ::_exit(127);
        }
        return pid;
    }

    // Blocks until the child ends, then reads the capture files, so it must be called only once
    // per started pid.
    Result finish(pid_t pid)
    {
        int status = 0;
        ::waitpid(pid, &status, 0);
        Result r;
        r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        r.out = readFile((root / "stdout").string());
        r.err = readFile((root / "stderr").string());
        return r;
    }

    Result run(const std::vector<std::string>& args) { return finish(start(args)); }

    // The output holds the input's video packets unchanged and no sound.
    void expectSilentCopy(const std::string& input, const std::string& output)
    {
        // Equal packet counts and equal payload hashes together show the video packets were copied
        // unchanged; an ASSERT failure here returns from this helper only, not from the calling
        // test.
        const MediaDigest in = DigestMedia(input);
        const MediaDigest got = DigestMedia(output);
        ASSERT_TRUE(got.ok) << output;
        EXPECT_EQ(got.audio_packets, 0) << output;
        EXPECT_EQ(got.video_packets, in.video_packets) << output;
        EXPECT_EQ(got.video_payload_hash, in.video_payload_hash) << output;
    }

    fs::path root;
};

TEST_F(Batch, MixedInputsGoOnPastRefusedFiles)
{
    // Six inputs: two playable files and four that must be refused, namely a text track, an
    // audio-only file, a path that does not exist and a folder.
    const Result r = run({"-o", out(), media("h264_aac.mp4"), media("text.mp4"), media("audio_only.m4a"),
                          media("vp9_opus.webm"), (root / "missing.mp4").string(), root.string()});
    // Exit code 1 reports that some inputs were refused even though the rest were processed.
    EXPECT_EQ(r.exitCode, 1);
    expectSilentCopy(media("h264_aac.mp4"), out("h264_aac.mp4"));
    expectSilentCopy(media("vp9_opus.webm"), out("vp9_opus.webm"));
    // Each refused file is named on stderr with a reason; nothing is written for it.
    for (const char* name : {"text.mp4", "audio_only.m4a", "missing.mp4"}) {
        EXPECT_NE(r.err.find(std::string(name) + ": refused: "), std::string::npos) << name << "\n" << r.err;
        EXPECT_FALSE(fs::exists(out(name))) << name;
    }
    EXPECT_NE(r.err.find("is a folder"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("2 done, 0 failed, 4 refused"), std::string::npos) << r.out;
}

TEST_F(Batch, NeverOverwritesAndNumbersSameNames)
{
    fs::create_directories(root / "a");
    fs::create_directories(root / "b");
    fs::copy_file(media("h264_aac.mp4"), root / "a" / "clip.mp4");
    fs::copy_file(media("hevc_aac.mov"), root / "b" / "clip.mov");
    fs::copy_file(media("mpeg4_mp3.avi"), root / "b" / "clip.mp4"); // same name, other content
    // A file already in the output folder under the first input's name; it must survive untouched.
    std::ofstream(out("clip.mp4")) << "precious";

    const Result r = run({"-o", out(), (root / "a" / "clip.mp4").string(), (root / "b" / "clip.mp4").string(),
                          (root / "b" / "clip.mov").string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readFile(out("clip.mp4")), "precious");
    // Name clashes are resolved by numbering: the first clip.mp4 lands as clip(0).mp4 and the
    // second as clip(1).mp4, while clip.mov has no clash and keeps its name.
    expectSilentCopy((root / "a" / "clip.mp4").string(), out("clip(0).mp4"));
    // An AVI's MPEG-4 video copied into MP4 keeps its packets.
    EXPECT_EQ(DigestMedia(out("clip(1).mp4")).video_packets, DigestMedia((root / "b" / "clip.mp4").string()).video_packets);
    expectSilentCopy((root / "b" / "clip.mov").string(), out("clip.mov"));
}

TEST_F(Batch, UnusableOutputFolderAndBadUsageExitWithTwo)
{
    const std::string file = media("h264_aac.mp4");
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"-o", (root / "nope").string(), file}, "does not exist"},
        {{"-o", file, file}, "not a folder"},
        {{"-o", "/proc", file}, "cannot write"},
        {{file}, "no output folder"},
        {{"-o", out()}, "no input files"},
        {{"--bogus", "-o", out(), file}, "unknown option"},
    };
    for (const auto& c : cases) {
        const Result r = run(c.args);
        EXPECT_EQ(r.exitCode, 2) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    // None of the failing invocations may leave a file in the output folder.
    EXPECT_TRUE(fs::is_empty(out()));

    const Result help = run({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("Usage: veltrane-batch -o DIR"), std::string::npos);
    const Result version = run({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    // Exact match: the version line must be the only output.
    EXPECT_EQ(version.out, "veltrane-batch 13.1\n");
}

TEST_F(Batch, JsonDescribesEveryFileAndTheSummary)
{
    // Exit code 1 because text.mp4 is refused; stdout holds one JSON line per input followed by a
    // summary line.
    const Result r = run({"--json", "--verify", "-o", out(), media("h264_aac.ts"), media("text.mp4")});
    EXPECT_EQ(r.exitCode, 1);
    std::vector<std::string> lines;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    ASSERT_EQ(lines.size(), 3u) << r.out;
    const MediaDigest ts = DigestMedia(media("h264_aac.ts"));
    // The done line must report the same video packet count as the source, a non-zero byte count,
    // and verified true because --verify was given.
    const std::regex done("^\\{\"input\":\".*h264_aac\\.ts\",\"output\":\".*/out/h264_aac\\.ts\",\"status\":\"done\","
                          "\"video_packets\":"
                          + std::to_string(ts.video_packets) + ",\"bytes\":[1-9][0-9]*,\"verified\":true\\}$");
    EXPECT_TRUE(std::regex_match(lines[0], done)) << lines[0];
    EXPECT_TRUE(std::regex_match(lines[1], std::regex("^\\{\"input\":\".*text\\.mp4\",\"output\":null,\"status\":\"refused\","
                                                      "\"video_packets\":0,\"bytes\":0,\"verified\":false,\"reason\":\".+\"\\}$")))
        << lines[1];
    EXPECT_EQ(lines[2], "{\"summary\":{\"files\":2,\"done\":1,\"failed\":0,\"refused\":1,\"stopped\":0,\"interrupted\":false}}");
}

TEST_F(Batch, QuietPrintsOnlyErrors)
{
    // empty.mp4 is refused, which yields exit code 1; in quiet mode nothing reaches stdout and the
    // accepted file is not mentioned anywhere.
    const Result r = run({"--quiet", "-o", out(), media("h264_aac.mp4"), media("empty.mp4")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("empty.mp4: refused"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("h264_aac.mp4"), std::string::npos) << r.err;
}

TEST_F(Batch, FailedFileDoesNotStopTheRest)
{
    // The first input turns unreadable after the probe accepted it: a
    // failure that ends the worker's job; the rest run in a new job.
    const std::string doomed = (root / "doomed.mp4").string();
    fs::copy_file(media("h264_aac.mp4"), doomed);
    const std::string fifo = (root / "gate.ts").string();
    // The program opens the pipe twice, once to probe it and once to copy it, and each open is
    // paired with one writer session.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    // The probe of the pipe is served in full; once it is done the doomed
    // file is emptied, and the pipe is served again for the worker.
    std::signal(SIGPIPE, SIG_IGN);
    std::thread writer([&] {
        const std::string data = readFile(media("h264_aac.ts"));
        for (int session = 0; session < 2; ++session) {
            // Opening a FIFO for writing blocks until the program opens it for reading, which
            // paces each session to the program.
            const int fd = ::open(fifo.c_str(), O_WRONLY);
            if (fd < 0)
                return;
            size_t done = 0;
            while (done < data.size()) {
                const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
                if (n <= 0)
                    break;
                done += static_cast<size_t>(n);
            }
            ::close(fd);
            // Emptying the file only after the first session ensures it is truncated after probing
            // but before the worker reads it.
            if (session == 0)
                fs::resize_file(doomed, 0);
        }
    });
    // The doomed file is listed first so that it is probed while still whole.
    const Result r = run({"-o", out(), doomed, fifo, media("vp9_opus.webm")});
    // The writer is joined after the child has exited, so both sessions have ended or failed by
    // then.
    writer.join();
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("doomed.mp4: failed"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(out("doomed.mp4")));
    expectSilentCopy(media("h264_aac.ts"), out("gate.ts"));
    expectSilentCopy(media("vp9_opus.webm"), out("vp9_opus.webm"));
}

TEST_F(Batch, InterruptKeepsTheFinalisedFileAndExits130)
{
    // The input is a pipe: the probe gets the whole stream, the worker only
    // its first half until the test has sent SIGINT, so the signal surely
    // comes in the middle of the file.
    const std::string fifo = (root / "long.ts").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::signal(SIGPIPE, SIG_IGN);
    // Shared between the test thread and the writer: halfWritten says the worker has received half
    // the stream, and release lets the writer close the pipe.
    std::atomic<bool> halfWritten{false};
    std::atomic<bool> release{false};
    std::thread writer([&] {
        const std::string data = readFile(media("long_h264_aac.ts"));
        for (int session = 0; session < 2; ++session) {
            const int fd = ::open(fifo.c_str(), O_WRONLY);
            if (fd < 0)
                return;
            // The probe session sends all the data, but the worker session sends only half, so a
            // 10 MB file gives the worker 5 MB before it stalls.
            const size_t limit = session == 0 ? data.size() : data.size() / 2;
            size_t done = 0;
            while (done < limit) {
                const ssize_t n = ::write(fd, data.data() + done, limit - done);
                if (n <= 0)
                    break;
                done += static_cast<size_t>(n);
            }
            // Keeping the descriptor open makes the worker block waiting for more data instead of
            // seeing end of file.
            if (session == 1) {
                halfWritten = true;
                while (!release)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            ::close(fd);
        }
    });
    const pid_t pid = start({"-o", out(), fifo, media("h264_aac.mp4")});
    while (!halfWritten)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The first pause lets the worker consume the half already written; the second lets the
    // program handle SIGINT before end of input arrives.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::kill(pid, SIGINT);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Closing the pipe is what gives the worker its end of file.
    release = true; // end of input: the worker finalises the file and stops
    const Result r = finish(pid);
    writer.join();

    // 130 is 128 plus SIGINT's number 2, the code expected for an interrupted run.
    EXPECT_EQ(r.exitCode, 130) << r.err;
    const MediaDigest kept = DigestMedia(out("long.ts"));
    EXPECT_TRUE(kept.ok);
    EXPECT_GT(kept.video_packets, 0);
    EXPECT_EQ(kept.audio_packets, 0);
    EXPECT_FALSE(fs::exists(out("h264_aac.mp4"))) << "nothing after the interrupted file";
    // The interrupted file and the mp4 after it are both counted as not processed, although the
    // partial long.ts is kept.
    EXPECT_NE(r.out.find("interrupted: 0 done, 0 failed, 0 refused, 2 not processed"), std::string::npos) << r.out;
}

TEST_F(Batch, VerifyCatchesACorruptedOutput)
{
    const Result r = run({"-o", out(), media("h264_aac.mp4")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const MediaDigest good = DigestMedia(out("h264_aac.mp4"));
    VideoCopyDigest expected;
    expected.video_packets = good.video_packets;
    expected.payload_hash = good.video_payload_hash;
    // verifyOutput returns an empty string when the file matches the expected count and hash, and
    // a message otherwise.
    EXPECT_EQ(verifyOutput(out("h264_aac.mp4"), expected), "");

    // One flipped byte in the middle of the video data.
    std::fstream file(out("h264_aac.mp4"), std::ios::in | std::ios::out | std::ios::binary);
    // Seeks one third into the file, for example byte 100000 of a 300000-byte file.
    file.seekg(static_cast<std::streamoff>(fs::file_size(out("h264_aac.mp4")) / 3));
    const char c = static_cast<char>(file.peek());
    // The read and write positions are moved together and a seek is needed between reading and
    // writing, so seekp goes to the position just peeked at.
    file.seekp(file.tellg());
    // XOR with a non-zero mask always changes the byte.
    file.put(static_cast<char>(c ^ 0x5a));
    file.close();
    EXPECT_NE(verifyOutput(out("h264_aac.mp4"), expected).find("differ"), std::string::npos);
    // A path that does not exist gives a different message from a file whose content does not
    // match.
    EXPECT_NE(verifyOutput(out("missing.mp4"), expected).find("cannot be read"), std::string::npos);
}

} // namespace
