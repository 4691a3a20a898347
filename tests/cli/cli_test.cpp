// Runs the built veltrane-batch on real media and reads its outputs back.

#include "media_digest.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <functional>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::string media(const std::string& name) { return std::string(std::getenv("VELTRANE_MEDIA_DIR")) + "/" + name; }

std::string slurp(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

struct TempDir {
    fs::path path;
    TempDir()
    {
        char tmpl[] = "/tmp/veltrane-cli-XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir() { fs::remove_all(path); }
    std::string operator/(const std::string& name) const { return (path / name).string(); }
};

// One run of the program, its output captured in files (no pipe to fill up).
class Batch {
public:
    explicit Batch(std::vector<std::string> args) : args_(std::move(args))
    {
        std::vector<char*> argv{const_cast<char*>(VELTRANE_BATCH)};
        for (auto& a : args_)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, (io_.path / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&fa, 2, (io_.path / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        EXPECT_EQ(posix_spawn(&pid_, VELTRANE_BATCH, &fa, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&fa);
    }
    int wait()
    {
        int status = 0;
        waitpid(pid_, &status, 0);
        out = slurp(io_.path / "out");
        err = slurp(io_.path / "err");
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    void signal(int sig) { kill(pid_, sig); }
    std::string out, err;

private:
    std::vector<std::string> args_;
    TempDir io_;
    pid_t pid_ = -1;
};

int run(std::vector<std::string> args, std::string* out = nullptr, std::string* err = nullptr)
{
    Batch b(std::move(args));
    const int rc = b.wait();
    if (out)
        *out = b.out;
    if (err)
        *err = b.err;
    return rc;
}

// The output holds the input's video packets, bit for bit, and no audio.
void expectSameVideoNoAudio(const std::string& input, const std::string& output)
{
    const MediaDigest in = DigestMedia(input);
    const MediaDigest out = DigestMedia(output);
    ASSERT_TRUE(out.ok) << output;
    EXPECT_EQ(out.audio_packets, 0) << output;
    EXPECT_EQ(out.video_packets, in.video_packets) << output;
    EXPECT_EQ(out.video_payload_hash, in.video_payload_hash) << output;
}

// A named pipe serving source: the first reader (the probe) gets all of it;
// the second (the worker) gets `fraction`, then the rest after release().
class HeldBackPipe {
public:
    // fraction < 0: the pipe is gone once the probe has it open, so the
    // worker's open fails.
    HeldBackPipe(std::string path, const std::string& source, double fraction) : path_(std::move(path))
    {
        std::signal(SIGPIPE, SIG_IGN);
        EXPECT_EQ(mkfifo(path_.c_str(), 0600), 0);
        writer_ = std::thread([this, data = slurp(source), fraction] {
            for (int session = 0; session < 2; ++session) {
                const int fd = ::open(path_.c_str(), O_WRONLY);
                if (fd < 0)
                    return;
                if (fraction < 0)
                    ::unlink(path_.c_str());
                const size_t held = session == 0 ? data.size() : static_cast<size_t>(data.size() * fraction);
                bool ok = writeAll(fd, data.data(), held);
                if (session == 1 && ok) {
                    while (!released_)
                        std::this_thread::sleep_for(10ms);
                    writeAll(fd, data.data() + held, data.size() - held);
                }
                ::close(fd);
                if (fraction < 0)
                    return;
            }
        });
    }
    ~HeldBackPipe()
    {
        release();
        writer_.join();
    }
    void release() { released_ = true; }
    const std::string& path() const { return path_; }

private:
    static bool writeAll(int fd, const char* p, size_t n)
    {
        while (n > 0) {
            const ssize_t w = ::write(fd, p, n);
            if (w <= 0)
                return false;
            p += w;
            n -= static_cast<size_t>(w);
        }
        return true;
    }
    std::string path_;
    std::thread writer_;
    std::atomic<bool> released_{false};
};

bool waitFor(const std::function<bool()>& cond)
{
    for (int i = 0; i < 2000; ++i) {
        if (cond())
            return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

// The hidden file an output is written into until it is whole; empty when
// the folder holds none.
fs::path partFileIn(const fs::path& folder)
{
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().filename().string().rfind(".veltrane-", 0) == 0)
            return e.path();
    return {};
}

TEST(BatchCommand, UsageAndInformation)
{
    TempDir out;
    const std::string good = media("h264_aac.mp4");
    const struct { std::vector<std::string> args; int code; const char* text; } cases[] = {
        {{}, 2, "no output folder"},
        {{"--help"}, 0, "Usage: veltrane-batch -o DIR"},
        {{"--version"}, 0, "veltrane-batch 13.1"},
        {{"-o"}, 2, "needs a folder"},
        {{"-o", out.path.string()}, 2, "no input files"},
        {{"--bogus", "-o", out.path.string(), good}, 2, "unknown option --bogus"},
    };
    for (const auto& c : cases) {
        std::string so, se;
        EXPECT_EQ(run(c.args, &so, &se), c.code) << c.text;
        EXPECT_NE((so + se).find(c.text), std::string::npos) << so << se;
    }
    EXPECT_TRUE(fs::is_empty(out.path));
}

TEST(BatchCommand, UnusableOutputFolderWritesNothing)
{
    TempDir dir;
    std::ofstream(dir / "plain") << "x";
    const struct { std::string folder; const char* text; } cases[] = {
        {dir / "missing", "does not exist"},
        {"/proc", "cannot create files"},
        {dir / "plain", "cannot create files"},
    };
    for (const auto& c : cases) {
        std::string se;
        EXPECT_EQ(run({"-o", c.folder, media("h264_aac.mp4")}, nullptr, &se), 2) << c.folder;
        EXPECT_NE(se.find(c.text), std::string::npos) << se;
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);
}

TEST(BatchCommand, MixedInputsAndNameCollisions)
{
    TempDir out, other;
    std::ofstream(out / "h264_aac.mp4") << "existing";
    fs::copy_file(media("mpeg4_mp3.avi"), other / "h264_aac.mp4"); // same name, other folder and content
    const std::string spaced = media("dir with spaces ü/vidéo 日本.mp4");
    std::string so, se;
    const int rc = run({"--verify", "-o", out.path.string() + "/", media("h264_aac.mp4"), media("text.mp4"),
                        other / "h264_aac.mp4", media("noext"), spaced, media("hevc_aac.mov")},
                       &so, &se);
    EXPECT_EQ(rc, 1) << se;
    EXPECT_NE(se.find("text.mp4: refused"), std::string::npos) << se;
    EXPECT_NE(se.find("noext: refused"), std::string::npos) << se;
    EXPECT_EQ(slurp(out.path / "h264_aac.mp4"), "existing");
    expectSameVideoNoAudio(media("h264_aac.mp4"), out / "h264_aac(0).mp4");
    expectSameVideoNoAudio(other / "h264_aac.mp4", out / "h264_aac(1).mp4");
    expectSameVideoNoAudio(spaced, out / "vidéo 日本.mp4");
    expectSameVideoNoAudio(media("hevc_aac.mov"), out / "hevc_aac.mov");
    EXPECT_EQ(std::distance(fs::directory_iterator(out.path), fs::directory_iterator()), 5);
    EXPECT_NE(so.find("done: " + media("h264_aac.mp4") + " -> " + (out / "h264_aac(0).mp4") + " (verified)"),
              std::string::npos)
        << so;
    EXPECT_EQ(so.find("//"), std::string::npos); // a trailing slash on -o is not doubled
}

TEST(BatchCommand, JsonShapeAndQuiet)
{
    TempDir out;
    std::string so, se;
    EXPECT_EQ(run({"--json", "-o", out.path.string(), media("vp9_opus.webm"), media("empty.mp4")}, &so, &se), 1);
    std::vector<std::string> lines;
    std::istringstream text(so);
    for (std::string l; std::getline(text, l);)
        lines.push_back(l);
    ASSERT_EQ(lines.size(), 3u) << so;
    const std::regex file(R"re(\{"input":"[^"]+","output":("[^"]+"|null),"status":"(done|failed|refused|stopped|not started)",)re"
                          R"re("video_packets":\d+,"bytes":\d+,"verified":(true|false|null)(,"reason":"[^"]*")?\})re");
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(std::regex_match(lines[i], file)) << lines[i];
    EXPECT_NE(so.find("\"input\":\"" + media("empty.mp4") + "\",\"output\":null,\"status\":\"refused\""), std::string::npos);
    const MediaDigest source = DigestMedia(media("vp9_opus.webm"));
    EXPECT_NE(so.find("\"status\":\"done\",\"video_packets\":" + std::to_string(source.video_packets) + ",\"bytes\":" +
                      std::to_string(fs::file_size(out.path / "vp9_opus.webm"))),
              std::string::npos)
        << so;
    EXPECT_EQ(lines[2], R"({"summary":{"files":2,"done":1,"failed":0,"refused":1,"stopped":0,"not_started":0,)"
                        R"("interrupted":false,"exit_code":1}})");

    EXPECT_EQ(run({"-q", "-o", out.path.string(), media("vp9_opus.webm")}, &so, &se), 0);
    EXPECT_EQ(so + se, "");
    expectSameVideoNoAudio(media("vp9_opus.webm"), out / "vp9_opus(0).webm");
}

// File names are bytes: quotes, backslashes and bytes that are not UTF-8
// still give valid JSON, and the bytes can be told back from the escapes.
TEST(BatchCommand, JsonEscapesAwkwardFileNames)
{
    TempDir out, in;
    const std::string notUtf8 = "bad\xff\xc3 name.mp4", quoted = "a\"b\\c.mp4";
    fs::copy_file(media("h264_aac.mp4"), in / notUtf8);
    fs::copy_file(media("h264_aac.mp4"), in / quoted);
    std::string so, se;
    EXPECT_EQ(run({"--json", "-o", out.path.string(), in / notUtf8, in / quoted}, &so, &se), 0) << se;
    EXPECT_NE(so.find("\"output\":\"" + out.path.string() + "/bad\\udcff\\udcc3 name.mp4\""), std::string::npos) << so;
    EXPECT_NE(so.find("\"output\":\"" + out.path.string() + "/a\\\"b\\\\c.mp4\""), std::string::npos) << so;
    expectSameVideoNoAudio(in / notUtf8, out / notUtf8);
    for (const unsigned char c : so)
        EXPECT_LT(c, 0x80) << "raw byte in the JSON";   // all names here are ASCII apart from the escaped bytes
}

TEST(BatchCommand, VerifyCatchesACorruptedOutput)
{
    TempDir out, in;
    HeldBackPipe pipe(in / "long.ts", media("long_h264_aac.ts"), 0.3);
    Batch b({"--verify", "--json", "-o", out.path.string(), media("h264_aac.mp4"), pipe.path()});
    // The first output is published once it is whole; the second is held.
    ASSERT_TRUE(waitFor([&] { return fs::exists(out.path / "h264_aac.mp4") && !partFileIn(out.path).empty(); }));
    {
        std::fstream f(out / "h264_aac.mp4", std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(static_cast<std::streamoff>(fs::file_size(out.path / "h264_aac.mp4") / 2));
        f.put('\x5a').put('\xa5').put('\x5a');
    }
    pipe.release();
    EXPECT_EQ(b.wait(), 1) << b.err;
    EXPECT_NE(b.out.find("\"output\":\"" + (out / "h264_aac.mp4") + "\",\"status\":\"failed\""), std::string::npos) << b.out;
    EXPECT_NE(b.out.find("\"verified\":false,\"reason\":\"verification failed"), std::string::npos) << b.out;
    EXPECT_NE(b.out.find("\"output\":\"" + (out / "long.ts") + "\",\"status\":\"done\""), std::string::npos) << b.out;
    EXPECT_NE(b.err.find("verification failed"), std::string::npos);
}

TEST(BatchCommand, FilesAfterAJobLevelFailureRunInANewJob)
{
    TempDir out, in;
    HeldBackPipe vanishing(in / "gone.ts", media("h264_aac.ts"), -1);
    std::string so, se;
    EXPECT_EQ(run({"--json", "-o", out.path.string(), vanishing.path(), media("h264_aac.mp4")}, &so, &se), 1) << se;
    // Nothing was written for it, and the record says why.
    EXPECT_NE(so.find("\"input\":\"" + vanishing.path() + "\",\"output\":null,\"status\":\"failed\""), std::string::npos)
        << so;
    EXPECT_NE(so.find("\"reason\":\"cannot be opened: No such file or directory\""), std::string::npos) << so;
    expectSameVideoNoAudio(media("h264_aac.mp4"), out / "h264_aac.mp4");
    EXPECT_NE(so.find("\"done\":1,\"failed\":1"), std::string::npos) << so;
}

TEST(BatchCommand, InterruptKeepsTheFileInProgressAndStartsNoOther)
{
    TempDir out, in;
    HeldBackPipe pipe(in / "long.ts", media("long_h264_aac.ts"), 0.3);
    Batch b({"-o", out.path.string(), pipe.path(), media("h264_aac.mp4")});
    ASSERT_TRUE(waitFor([&] {
        const fs::path part = partFileIn(out.path);
        return !part.empty() && fs::file_size(part) > 0;
    }));
    EXPECT_FALSE(fs::exists(out.path / "long.ts")) << "a file being written has no final name yet";
    std::this_thread::sleep_for(300ms);
    b.signal(SIGINT);
    std::this_thread::sleep_for(300ms);
    pipe.release();
    EXPECT_EQ(b.wait(), 130) << b.err;
    EXPECT_NE(b.err.find("interrupted: 2 files: 0 done"), std::string::npos) << b.err;
    EXPECT_NE(b.out.find("stopped: " + pipe.path()), std::string::npos) << b.out;
    const MediaDigest kept = DigestMedia(out / "long.ts");
    ASSERT_TRUE(kept.ok);
    EXPECT_EQ(kept.audio_packets, 0);
    EXPECT_GT(kept.video_packets, 0);
    EXPECT_LT(kept.video_packets, DigestMedia(media("long_h264_aac.ts")).video_packets);
    EXPECT_FALSE(fs::exists(out.path / "h264_aac.mp4"));
}

// Killed outright in the middle of a file: nothing under a final name, only
// the hidden file it was being written into.
TEST(BatchCommand, KilledMidFileLeavesNoFileUnderAFinalName)
{
    TempDir out, in;
    HeldBackPipe pipe(in / "long.ts", media("long_h264_aac.ts"), 0.3);
    Batch b({"-o", out.path.string(), media("h264_aac.mp4"), pipe.path()});
    ASSERT_TRUE(waitFor([&] {
        const fs::path part = partFileIn(out.path);
        return fs::exists(out.path / "h264_aac.mp4") && !part.empty() && fs::file_size(part) > 0;
    }));
    b.signal(SIGKILL);
    EXPECT_EQ(b.wait(), 128 + SIGKILL);
    pipe.release();
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(out.path))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0].rfind(".veltrane-", 0), 0u) << names[0];
    EXPECT_EQ(names[1], "h264_aac.mp4"); // finished before the kill, whole
    expectSameVideoNoAudio(media("h264_aac.mp4"), out / "h264_aac.mp4");
}

// Each failed file's record carries the engine's reason, on stderr and in
// the JSON.
TEST(BatchCommand, FailedFilesSayWhy)
{
    TempDir out, in;
    fs::copy_file(media("h264_aac.mp4"), in / "clip.m3u8");
    std::string so, se;
    EXPECT_EQ(run({"--json", "-o", out.path.string(), in / "clip.m3u8", media("h264_aac.mp4")}, &so, &se), 1) << se;
    EXPECT_NE(so.find("\"status\":\"failed\",\"video_packets\":0,\"bytes\":0,\"verified\":null,"
                      "\"reason\":\"the output format writes files of its own (hls)\""),
              std::string::npos)
        << so;
    EXPECT_NE(se.find("clip.m3u8: failed: the output format writes files of its own (hls)"), std::string::npos) << se;
    expectSameVideoNoAudio(media("h264_aac.mp4"), out / "h264_aac.mp4");
    EXPECT_FALSE(fs::exists(out.path / "clip.m3u8"));
}

} // namespace
