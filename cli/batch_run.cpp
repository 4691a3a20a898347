#include "cli/batch_run.h"

#include "engine/av_transcoder.h"
#include "cli/batch_options.h"
#include "platform/file_system.h"
#include "jobs/launch_checks.h"
#include "jobs/output_naming.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>

namespace {

constexpr int kExitOk = 0;
constexpr int kExitSomeFailed = 1;
constexpr int kExitUsage = 2;
// How often the live line moves while a file is copied.
constexpr int kLiveIntervalMs = 200;

// The signal that asked for a stop, and a pipe that wakes the run: written by
// the signal handler and by the worker when a file or the job ends.
volatile std::sig_atomic_t g_signal = 0;
int g_wake[2] = {-1, -1};

void wake()
{
    const char byte = 0;
    // A full pipe already holds a wake-up.
    [[maybe_unused]] const ssize_t n = ::write(g_wake[1], &byte, 1);
}

void onStopSignal(int sig)
{
    const int saved = errno;
    if (!g_signal)
        g_signal = sig;
    wake();
    errno = saved;
}

void installSignals()
{
    if (g_wake[0] < 0 && ::pipe2(g_wake, O_CLOEXEC | O_NONBLOCK) != 0)
        g_wake[0] = g_wake[1] = -1;
    struct sigaction sa {};
    sa.sa_handler = onStopSignal;
    sigemptyset(&sa.sa_mask);
    for (const int sig : {SIGINT, SIGTERM, SIGHUP})
        sigaction(sig, &sa, nullptr);
    // A closed standard output shows as EPIPE on the write, and stops the
    // run like a signal; it must not kill the process mid-file.
    std::signal(SIGPIPE, SIG_IGN);
}

// Why path cannot be an input before anything opens it: a pipe or a device
// would block or never end. Empty when it is a regular file.
std::string notARegularFile(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return std::string("cannot be opened: ") + std::strerror(errno);
    if (S_ISDIR(st.st_mode))
        return "a folder, not a file";
    if (!S_ISREG(st.st_mode))
        return "not a regular file (a pipe, a device or a socket)";
    return {};
}

const char* stopCause(int sig)
{
    switch (sig) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    case SIGPIPE: return "standard output closed";
    default: return "signal";
    }
}

// True when standard output is a pipe whose reader may go away.
bool stdoutIsPipe()
{
    struct stat st {};
    return ::fstat(STDOUT_FILENO, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode));
}

std::string probeReason(int rc)
{
    switch (rc) {
    case -1: return "cannot be opened or has no video stream";
    case -2: return "its streams cannot be read";
    case -12: return "out of memory";
    case kInputIsAList:
    case kInputTooManyStreams:
    case kInputChanged:
    case kInputSilent: return mediaErrorText(rc);
    default: return "cannot be read as media";
    }
}

std::string fileNameOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

BatchRun::BatchRun(const BatchOptions& options, BatchReporter& reporter)
    : opt_(options), rep_(reporter), watchStdout_(stdoutIsPipe())
{
    installSignals();
}

BatchRun::~BatchRun() = default;

bool BatchRun::stopWanted()
{
    char drain[64];
    while (::read(g_wake[0], drain, sizeof drain) > 0) {
    }
    if (stopSignal_)
        return true;
    if (g_signal)
        stopSignal_ = g_signal;
    else if (rep_.outputClosed())
        stopSignal_ = SIGPIPE;
    if (stopSignal_)
        rep_.error(std::string("stopping (") + stopCause(stopSignal_)
                   + "): the file in hand is finished and kept, no further file is started");
    return stopSignal_ != 0;
}

void BatchRun::waitForWake(int timeoutMs)
{
    // A reader of our output that goes away (| head) shows as an error on
    // the pipe: stop then, not only at the next line written.
    pollfd p[2] = {{g_wake[0], POLLIN, 0}, {STDOUT_FILENO, 0, 0}};
    const bool watchOutput = watchStdout_ && !rep_.outputClosed();
    ::poll(p, watchOutput ? 2 : 1, timeoutMs);
    if (watchOutput && (p[1].revents & (POLLERR | POLLHUP)))
        rep_.markOutputClosed();
}

void BatchRun::report(FileRecord& r)
{
    ++counts_[static_cast<int>(r.outcome)];
    rep_.file(r);
}

bool BatchRun::folderUsable(const FolderCheck& check, bool forInputs)
{
    const std::string& folder = opt_.outputFolder;
    switch (check.verdict) {
    case FolderVerdict::Missing:
        rep_.error("output folder does not exist: " + folder);
        return false;
    case FolderVerdict::NotWritable:
        rep_.error("cannot create files in the output folder: " + folder);
        return false;
    case FolderVerdict::NotEnoughSpace:
        rep_.error("not enough free space in " + folder + ": " + std::to_string(*check.available) + " bytes free, "
                   + std::to_string(check.needed) + " needed");
        return false;
    case FolderVerdict::Usable:
        break;
    }
    if (forInputs && !check.available)
        rep_.warning("free space of " + folder + " cannot be read; going on");
    return true;
}

int BatchRun::run()
{
    // An unusable folder is told before any input is vetted; its room for
    // the inputs once they are known.
    if (!folderUsable(checkOutputFolder(opt_.outputFolder, {}), false))
        return kExitUsage;

    CAVTranscoder engine;
    records_.resize(opt_.inputs.size());
    durations_.assign(opt_.inputs.size(), 0.0);
    identities_.assign(opt_.inputs.size(), FileIdentity{});
    chosen_.assign(opt_.inputs.size(), std::string());
    for (size_t i = 0; i < records_.size(); ++i)
        records_[i].input = opt_.inputs[i];

    vetInputs(engine);
    if (!stopWanted()) {
        std::vector<std::string> accepted;
        for (const int i : runnable_)
            accepted.push_back(records_[i].input);
        if (!folderUsable(checkOutputFolder(opt_.outputFolder, accepted), true))
            return kExitUsage;
        nameOutputs();
    }

    const int total = static_cast<int>(runnable_.size());
    for (int next = 0; next < total && !stopWanted();) {
        const int count = std::min(total - next, kMaxJobFiles);
        // A job-level failure ends the worker on a failed file; the files
        // after it start again in a new job. Never loop on no progress.
        next += std::max(runJob(engine, next, count), 1);
    }

    bool interrupted = false;
    const int code = exitStatus(interrupted);
    if (interrupted) {
        for (auto& r : records_)
            if (r.outcome == Outcome::NotStarted)
                report(r);
    }
    rep_.summary(counts_, static_cast<int>(records_.size()), interrupted, code);
    return code;
}

void BatchRun::vetInputs(CAVTranscoder& engine)
{
    for (size_t i = 0; i < records_.size() && !stopWanted(); ++i) {
        FileRecord& r = records_[i];
        const std::string name = fileNameOf(r.input);
        std::string problem = notARegularFile(r.input);
        if (problem.empty()) {
            engine.probe_path = r.input;
            if (const int rc = engine.ProbeMedia(); rc != 0)
                problem = probeReason(rc);
        }
        if (problem.empty() && !hasFileNameExtension(name))
            problem = "its file name has no extension to choose the container";
        if (problem.empty())
            problem = outputFormatProblem(name);
        if (!problem.empty()) {
            r.outcome = Outcome::Refused;
            r.reason = std::move(problem);
            report(r);
            continue;
        }
        durations_[i] = engine.src_duration > 0 ? engine.src_duration / 1e6 : 0.0;
        identities_[i] = engine.probe_identity;
        runnable_.push_back(static_cast<int>(i));
    }
}

void BatchRun::nameOutputs()
{
    // Names are chosen only for files that will run, after the checks.
    OutputNamer namer(opt_.outputFolder);
    std::vector<int> named;
    for (const int i : runnable_) {
        FileRecord& r = records_[i];
        auto out = namer.take(r.input);
        if (!out) {
            r.outcome = Outcome::Refused;
            r.reason = "no numbered output name fits the file-name limit";
            report(r);
            continue;
        }
        chosen_[i] = std::move(*out);
        named.push_back(i);
    }
    runnable_ = std::move(named);
}

int BatchRun::runJob(CAVTranscoder& engine, int first, int count)
{
    std::vector<JobFile> files;
    files.reserve(count);
    for (int k = 0; k < count; ++k) {
        const int i = runnable_[first + k];
        files.push_back({records_[i].input, chosen_[i], durations_[i], identities_[i]});
    }
    engine.loadJob(files);
    engine.hash_video_packets = false;
    engine.verify_outputs = opt_.verify;
    engine.keep_metadata = opt_.keepMetadata;
    // The worker wakes this thread when a file or the job ends.
    engine.on_file_end = [](int) { wake(); };
    engine.on_job_end = [] { wake(); };
    engine.StartJob();

    const int total = static_cast<int>(runnable_.size());
    bool stopSent = false;
    int reported = 0; // files of this job below it are reported
    const auto reportUpTo = [&](int end) {
        for (; reported < std::min(end, count); ++reported)
            recordEnded(engine, first, reported);
    };
    auto lastLive = std::chrono::steady_clock::time_point{};
    for (;;) {
        if (!stopSent && stopWanted()) {
            engine.RequestStop();
            stopSent = true;
        }
        // Every file below current_file has ended, its records written
        // before current_file moved on.
        reportUpTo(engine.current_file.load());
        if (!engine.isWorkerRunning())
            break;
        const auto now = std::chrono::steady_clock::now();
        const int cur = engine.current_file.load();
        if (cur >= 0 && cur < count && now - lastLive >= std::chrono::milliseconds(kLiveIntervalMs)) {
            rep_.live(finished_, total, records_[runnable_[first + cur]].input, engine.file_percent.load());
            lastLive = now;
        }
        waitForWake(rep_.outputClosed() ? -1 : kLiveIntervalMs);
    }
    engine.waitForWorker();
    engine.on_file_end = nullptr;
    engine.on_job_end = nullptr;
    const int ended = engine.current_file.load();
    reportUpTo(ended);
    // A job-level failure leaves current_file on the failed file.
    if (ended >= 0 && ended < count && engine.file_status[ended].load() == kFileFailed) {
        reportUpTo(ended + 1);
        return ended + 1;
    }
    return std::max(ended, 0);
}

void BatchRun::recordEnded(CAVTranscoder& engine, int first, int k)
{
    FileRecord& r = records_[runnable_[first + k]];
    const int8_t status = engine.file_status[k].load();
    // Below current_file only a stop leaves a file pending: the file in
    // hand, finalised as far as it was written.
    r.outcome = status == kFileDone ? Outcome::Done : status == kFileFailed ? Outcome::Failed : Outcome::Stopped;
    r.output = engine.published_names[k];
    r.reason = engine.file_reason[k];
    r.videoPackets = engine.video_digest[k].video_packets;
    r.bytes = r.output.empty() ? 0 : fsys::fileSize(r.output).value_or(0);
    if (r.outcome == Outcome::Stopped && r.reason.empty())
        r.reason = r.output.empty() ? "stopped before any video was written" : "stopped; output kept up to the stop";
    if (opt_.verify) {
        if (!r.output.empty())
            r.verified = true;
        else if (r.reason.rfind("verification failed", 0) == 0)
            r.verified = false;
    }
    ++finished_;
    report(r);
}

int BatchRun::exitStatus(bool& interrupted) const
{
    const auto count = [&](Outcome o) { return counts_[static_cast<int>(o)]; };
    int notStarted = 0;
    for (const auto& r : records_)
        if (r.outcome == Outcome::NotStarted)
            ++notStarted;
    // A stop that came once every file had ended cut nothing short.
    interrupted = stopSignal_ != 0 && (count(Outcome::Stopped) > 0 || notStarted > 0);
    if (interrupted)
        return 128 + stopSignal_;
    for (const auto& r : records_)
        if (r.outcome != Outcome::Done)
            return kExitSomeFailed;
    return kExitOk;
}
