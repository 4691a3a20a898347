// veltrane-batch: removes the sound from video files without a window.
// Same probe, checks, naming and engine as the window; progress on the
// terminal, one line per file in a pipe, or JSON.

#include "av_transcoder.h"
#include "duration_text.h"
#include "file_system.h"
#include "launch_checks.h"
#include "media_digest.h"
#include "media_log.h"
#include "output_naming.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kExitOk = 0;
constexpr int kExitSomeFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitInterrupted = 130;

volatile std::sig_atomic_t g_interrupted = 0;
void onInterrupt(int) { g_interrupted = 1; }

const char* const kUsage =
    "Usage: veltrane-batch -o DIR [--verify] [--json] [--quiet] FILE...\n"
    "       veltrane-batch --help | --version\n"
    "\n"
    "Writes every FILE into DIR under its own name without its sound: video\n"
    "packets are copied unchanged, audio is dropped. Existing files are never\n"
    "overwritten; taken names are numbered name(0).ext, name(1).ext, ...\n"
    "\n"
    "  -o, --output DIR  output folder (must exist and be writable)\n"
    "      --verify      re-read each output: video packets identical, no audio\n"
    "      --json        one JSON object per file and a summary on stdout\n"
    "  -q, --quiet       print only errors\n"
    "  -h, --help        show this help\n"
    "  -V, --version     show the version\n"
    "\n"
    "Exit status: 0 all files done, 1 some file refused or failed,\n"
    "2 bad usage or unusable output folder, 130 interrupted.\n";

struct Options {
    std::string outputFolder;
    bool verify = false;
    bool json = false;
    bool quiet = false;
    std::vector<std::string> inputs;
};

enum class Parse { Run, Help, Version, Bad };

Parse parseArguments(int argc, char** argv, Options& opt, std::string& error)
{
    bool haveFolder = false;
    bool onlyFiles = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (onlyFiles || arg.empty() || arg[0] != '-' || arg == "-") {
            opt.inputs.push_back(arg);
        } else if (arg == "--") {
            onlyFiles = true;
        } else if (arg == "-h" || arg == "--help") {
            return Parse::Help;
        } else if (arg == "-V" || arg == "--version") {
            return Parse::Version;
        } else if (arg == "--verify") {
            opt.verify = true;
        } else if (arg == "--json") {
            opt.json = true;
        } else if (arg == "-q" || arg == "--quiet") {
            opt.quiet = true;
        } else if (arg == "-o" || arg == "--output") {
            if (i + 1 >= argc) {
                error = "option " + arg + " needs a folder";
                return Parse::Bad;
            }
            opt.outputFolder = argv[++i];
            haveFolder = true;
        } else if (arg.rfind("--output=", 0) == 0) {
            opt.outputFolder = arg.substr(9);
            haveFolder = true;
        } else {
            error = "unknown option " + arg;
            return Parse::Bad;
        }
    }
    if (!haveFolder || opt.outputFolder.empty()) {
        error = "no output folder given (-o DIR)";
        return Parse::Bad;
    }
    if (opt.inputs.empty()) {
        error = "no input files given";
        return Parse::Bad;
    }
    // "out/" would otherwise give "out//clip.mp4"; the root stays "/".
    while (opt.outputFolder.size() > 1 && opt.outputFolder.back() == '/')
        opt.outputFolder.pop_back();
    return Parse::Run;
}

// Length of the well-formed UTF-8 sequence at text[i], or 0 when the byte
// there does not start one (overlong forms, surrogates and values above
// U+10FFFF are not well-formed).
size_t utf8SequenceLength(const std::string& text, size_t i)
{
    const auto byte = [&](size_t k) { return k < text.size() ? static_cast<unsigned char>(text[k]) : 0u; };
    const unsigned c = byte(i);
    const auto cont = [&](size_t k, unsigned lo = 0x80, unsigned hi = 0xBF) {
        return byte(k) >= lo && byte(k) <= hi;
    };
    if (c < 0x80)
        return 1;
    if (c >= 0xC2 && c <= 0xDF)
        return cont(i + 1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        const unsigned lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
        return cont(i + 1, lo, hi) && cont(i + 2) ? 3 : 0;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        const unsigned lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
        return cont(i + 1, lo, hi) && cont(i + 2) && cont(i + 3) ? 4 : 0;
    }
    return 0;
}

// File names are bytes, not always UTF-8. A byte that is not part of a
// well-formed sequence is written as the escape \udcXX (the lone-surrogate
// form that, for example, Python's surrogateescape turns back into the same
// byte), so every line stays valid JSON and the name can still be recovered.
std::string jsonString(const std::string& text)
{
    std::string out = "\"";
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const size_t n = utf8SequenceLength(text, i);
        char buf[8];
        if (n == 0) {
            std::snprintf(buf, sizeof buf, "\\udc%02x", c);
            out += buf;
            ++i;
            continue;
        }
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out.append(text, i, n);
        }
        i += n;
    }
    return out + "\"";
}

const char* probeReason(int rc)
{
    switch (rc) {
    case -1: return "cannot be opened or has no video stream";
    case -2: return "its streams cannot be read";
    case -12: return "out of memory";
    default: return "cannot be read as media";
    }
}

enum class Outcome { Done, Failed, Refused, Stopped, NotStarted };

const char* outcomeName(Outcome o)
{
    switch (o) {
    case Outcome::Done: return "done";
    case Outcome::Failed: return "failed";
    case Outcome::Refused: return "refused";
    case Outcome::Stopped: return "stopped";
    case Outcome::NotStarted: return "not started";
    }
    return "?";
}

struct FileResult {
    std::string input;
    std::string output;
    double durationSeconds = 0.0;
    Outcome outcome = Outcome::NotStarted;
    std::string reason;
    int64_t videoPackets = 0;
    uint64_t bytes = 0;
    std::optional<bool> verified;
};

class Reporter {
public:
    explicit Reporter(const Options& opt)
        : opt_(opt)
        , liveStream_(opt.json ? stderr : stdout)
        , live_(!opt.quiet && ::isatty(fileno(opt.json ? stderr : stdout)))
    {
    }

    void error(const std::string& text)
    {
        clearLive();
        std::fprintf(stderr, "veltrane-batch: %s\n", text.c_str());
    }

    void warning(const std::string& text) { error("warning: " + text); }

    void live(int finished, int total, const std::string& current, int percent)
    {
        if (!live_)
            return;
        const auto slash = current.rfind('/');
        const std::string name = slash == std::string::npos ? current : current.substr(slash + 1);
        std::fprintf(liveStream_, "\r\033[K[%d/%d] %s", finished, total, name.c_str());
        if (percent >= 0 && percent <= 100)
            std::fprintf(liveStream_, " %d%%", percent);
        std::fflush(liveStream_);
        liveShown_ = true;
    }

    void file(const FileResult& r)
    {
        if (opt_.json) {
            std::string line = "{\"input\":" + jsonString(r.input) + ",\"output\":" +
                               (r.output.empty() ? std::string("null") : jsonString(r.output)) +
                               ",\"status\":" + jsonString(outcomeName(r.outcome)) +
                               ",\"video_packets\":" + std::to_string(r.videoPackets) +
                               ",\"bytes\":" + std::to_string(r.bytes) + ",\"verified\":" +
                               (r.verified ? (*r.verified ? "true" : "false") : "null");
            if (!r.reason.empty())
                line += ",\"reason\":" + jsonString(r.reason);
            line += "}";
            clearLive();
            std::printf("%s\n", line.c_str());
            std::fflush(stdout);
        }
        if (r.outcome == Outcome::Failed)
            error(r.input + ": failed: " + r.reason);
        else if (r.outcome == Outcome::Refused)
            error(r.input + ": refused: " + r.reason);
        else if (!opt_.json && !opt_.quiet) {
            clearLive();
            if (r.output.empty())
                std::printf("%s: %s (%s)\n", outcomeName(r.outcome), r.input.c_str(), r.reason.c_str());
            else
                std::printf("%s: %s -> %s%s\n", outcomeName(r.outcome), r.input.c_str(), r.output.c_str(),
                            r.verified && *r.verified ? " (verified)" : "");
            std::fflush(stdout);
        }
    }

    void summary(const std::vector<FileResult>& all, bool interrupted, int exitCode)
    {
        clearLive();
        int counts[5] = {};
        for (const auto& r : all)
            ++counts[static_cast<int>(r.outcome)];
        if (opt_.json) {
            std::printf("{\"summary\":{\"files\":%zu,\"done\":%d,\"failed\":%d,\"refused\":%d,"
                        "\"stopped\":%d,\"not_started\":%d,\"interrupted\":%s,\"exit_code\":%d}}\n",
                        all.size(), counts[0], counts[1], counts[2], counts[3], counts[4],
                        interrupted ? "true" : "false", exitCode);
            std::fflush(stdout);
            return;
        }
        if (opt_.quiet && !interrupted)
            return;
        std::FILE* to = interrupted ? stderr : stdout;
        std::fprintf(to, "%s%zu file%s: %d done, %d failed, %d refused", interrupted ? "interrupted: " : "",
                     all.size(), all.size() == 1 ? "" : "s", counts[0], counts[1], counts[2]);
        if (counts[3] || counts[4])
            std::fprintf(to, ", %d stopped, %d not started", counts[3], counts[4]);
        std::fprintf(to, "\n");
        std::fflush(to);
    }

private:
    void clearLive()
    {
        if (liveShown_) {
            std::fprintf(liveStream_, "\r\033[K");
            std::fflush(liveStream_);
            liveShown_ = false;
        }
    }

    const Options& opt_;
    std::FILE* liveStream_;
    bool live_;
    bool liveShown_ = false;
};

// Checks a finished output against what the worker copied into it.
void verifyOutput(FileResult& r, const VideoCopyDigest& copied)
{
    const MediaDigest out = DigestMedia(r.output);
    std::string problem;
    if (!out.ok)
        problem = "output cannot be read back";
    else if (out.audio_packets != 0)
        problem = "output holds " + std::to_string(out.audio_packets) + " audio packets";
    else if (out.video_packets != copied.video_packets || out.video_payload_hash != copied.payload_hash ||
             out.video_payload_bytes != copied.payload_bytes)
        problem = "output video packets differ from the input's";
    r.verified = problem.empty();
    if (!problem.empty()) {
        r.outcome = Outcome::Failed;
        r.reason = "verification failed: " + problem;
    }
}

// Runs files[first, first + count) as one engine job and follows it until the
// worker ends. Returns how many of them the worker got to (finished or
// failed); the rest stayed pending.
int runJob(CAVTranscoder& engine, std::vector<FileResult*>& files, int first, int count, const Options& opt,
           Reporter& rep, int& finishedSoFar, int total)
{
    engine.file_count = count;
    engine.files_expected = count;
    engine.input_names = CAVTranscoder::AllocNameTable(count, 256);
    engine.output_names = CAVTranscoder::AllocNameTable(count, 256);
    for (int k = 0; k < count; ++k) {
        const FileResult& r = *files[first + k];
        engine.input_names[k] = r.input;
        engine.output_names[k] = r.output;
        engine.file_duration[k] = r.durationSeconds;
        engine.file_status[k].store(kFilePending);
    }
    engine.hash_video_packets = true;
    engine.current_file.store(-1);
    engine.stop_requested.store(0);
    engine.file_percent.store(0);
    engine.StartJob();

    // What the engine recorded of file k: the name its output was published
    // under (none for a failed file), the packets and why it failed.
    const auto takeRecord = [&](FileResult& r, int k) {
        r.output = engine.published_names[k];
        r.videoPackets = engine.video_digest[k].video_packets;
        r.bytes = r.output.empty() ? 0 : fsys::fileSize(r.output).value_or(0);
        if (r.outcome == Outcome::Failed)
            r.reason = engine.file_reason[k];
    };

    bool stopSent = false;
    std::vector<bool> seen(count, false);
    for (;;) {
        const bool running = engine.isWorkerRunning();
        if (g_interrupted && !stopSent) {
            engine.RequestStop();
            stopSent = true;
        }
        for (int k = 0; k < count; ++k) {
            if (seen[k] || engine.file_status[k].load() == kFilePending)
                continue;
            seen[k] = true;
            ++finishedSoFar;
            // Without --verify the line goes out at once; verified files are
            // reported once the writer has finished the job.
            FileResult& r = *files[first + k];
            r.outcome = engine.file_status[k].load() == kFileDone ? Outcome::Done : Outcome::Failed;
            if (!opt.verify || r.outcome == Outcome::Failed) {
                takeRecord(r, k);
                rep.file(r);
            }
        }
        if (!running)
            break;
        const int cur = engine.current_file.load();
        if (cur >= 0 && cur < count)
            rep.live(finishedSoFar, total, files[first + cur]->input, engine.file_percent.load());
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    engine.waitForWorker();

    int reached = 0;
    for (int k = 0; k < count; ++k) {
        FileResult& r = *files[first + k];
        const int8_t status = engine.file_status[k].load();
        if (status != kFilePending) {
            reached = k + 1;
            if (opt.verify && r.outcome == Outcome::Done) {
                takeRecord(r, k);
                verifyOutput(r, engine.video_digest[k]);
                rep.file(r);
            }
        } else if (stopSent && k < engine.current_file.load()) {
            // The file in progress at the stop: its output is finalised and kept.
            r.outcome = Outcome::Stopped;
            takeRecord(r, k);
            r.reason = r.output.empty() ? "interrupted before any video was written"
                                        : "interrupted; output kept up to the stop";
            rep.file(r);
            reached = k + 1;
        }
    }
    return reached;
}

} // namespace

int main(int argc, char** argv)
{
    Options opt;
    std::string error;
    switch (parseArguments(argc, argv, opt, error)) {
    case Parse::Help:
        std::fputs(kUsage, stdout);
        return kExitOk;
    case Parse::Version:
        std::printf("veltrane-batch %s\n", VELTRANE_VERSION);
        return kExitOk;
    case Parse::Bad:
        std::fprintf(stderr, "veltrane-batch: %s\n%s", error.c_str(), kUsage);
        return kExitUsage;
    case Parse::Run:
        break;
    }
    Reporter rep(opt);
    // FFmpeg's stream dumps are for the window's log; here only its errors.
    setMediaLogLevel(opt.quiet ? MediaLogLevel::Quiet : MediaLogLevel::Errors);

    struct sigaction sa {};
    sa.sa_handler = onInterrupt;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);

    if (!FileExists(opt.outputFolder)) {
        rep.error("output folder does not exist: " + opt.outputFolder);
        return kExitUsage;
    }
    if (!outputFolderWritable(opt.outputFolder)) {
        rep.error("cannot create files in the output folder: " + opt.outputFolder);
        return kExitUsage;
    }

    CAVTranscoder engine;
    OutputNamer namer(opt.outputFolder);
    std::vector<FileResult> results(opt.inputs.size());
    std::vector<FileResult*> accepted;
    for (size_t i = 0; i < opt.inputs.size() && !g_interrupted; ++i) {
        FileResult& r = results[i];
        r.input = opt.inputs[i];
        engine.probe_path = r.input;
        const int rc = engine.ProbeMedia();
        if (rc != 0) {
            r.outcome = Outcome::Refused;
            r.reason = probeReason(rc);
            rep.file(r);
            continue;
        }
        // The length goes through the same time text the window reads back.
        r.durationSeconds = ParseDuration(FormatTimeText(engine.src_duration)) / 1000.0;
        accepted.push_back(&r);
    }

    std::vector<std::string> acceptedPaths;
    for (const auto* r : accepted)
        acceptedPaths.push_back(r->input);
    const SpaceCheck space = checkFreeSpace(opt.outputFolder, sumInputSizes(acceptedPaths));
    if (space.verdict == SpaceVerdict::NotEnough) {
        rep.error("not enough free space in " + opt.outputFolder + ": " + std::to_string(*space.available) +
                  " bytes free, " + std::to_string(space.needed) + " needed");
        return kExitUsage;
    }
    if (space.verdict == SpaceVerdict::Unknown)
        rep.warning("free space of " + opt.outputFolder + " cannot be read; going on");

    // Names are chosen only for files that will run, after the checks.
    std::vector<FileResult*> runnable;
    for (FileResult* r : accepted) {
        auto out = namer.take(r->input);
        if (!out) {
            r->outcome = Outcome::Refused;
            r->reason = "its file name has no extension to choose the container";
            rep.file(*r);
            continue;
        }
        r->output = *out;
        runnable.push_back(r);
    }

    const int total = static_cast<int>(runnable.size());
    int next = 0;
    int finished = 0;
    while (next < total && !g_interrupted) {
        const int count = std::min(total - next, kMaxJobFiles);
        const int reached = runJob(engine, runnable, next, count, opt, rep, finished, total);
        // A job-level failure ends the worker on a failed file; the files
        // after it start again in a new job. Never loop on no progress.
        next += std::max(reached, 1);
    }

    const bool interrupted = g_interrupted != 0;
    bool anyBad = false;
    for (auto& r : results) {
        if (r.input.empty())
            r.input = opt.inputs[&r - results.data()];
        if (r.outcome != Outcome::Done)
            anyBad = true;
    }
    if (interrupted)
        for (auto& r : results)
            if (r.outcome == Outcome::NotStarted)
                rep.file(r);
    const int code = interrupted ? kExitInterrupted : anyBad ? kExitSomeFailed : kExitOk;
    rep.summary(results, interrupted, code);
    return code;
}
