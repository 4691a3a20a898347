#include "batch_run.h"

#include "av_transcoder.h"
#include "file_system.h"
#include "job_paths.h"
#include "media_digest.h"

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

enum class Outcome { Pending, Done, Failed, Refused, Stopped };

struct BatchFile {
    std::string input;
    std::string output;
    double durationSeconds = 0.0;
    Outcome outcome = Outcome::Pending;
    std::string reason;      // why it was refused or failed
    int64_t videoPackets = 0;
    bool verified = false;   // --verify passed
};

const char* outcomeName(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Pending: return "pending";
    case Outcome::Done: return "done";
    case Outcome::Failed: return "failed";
    case Outcome::Refused: return "refused";
    case Outcome::Stopped: return "stopped";
    }
    return "pending";
}

std::string probeFailureReason(int code)
{
    switch (code) {
    case -1: return "cannot be opened as media, or has no video stream";
    case -2: return "its streams cannot be analysed";
    case -12: return "out of memory";
    default: return "a decoder of one of its streams cannot be opened (error " + std::to_string(code) + ")";
    }
}

std::string jsonString(const std::string& text)
{
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

std::string baseName(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

class BatchRun {
public:
    BatchRun(const BatchOptions& options, const BatchStreams& streams, const std::atomic<bool>& interrupt)
        : m_options(options), m_streams(streams), m_interrupt(interrupt)
    {
    }

    int run();

private:
    bool checkOutputFolder();
    void probeInputs();
    bool checkFreeSpace();
    void nameOutputs();
    // Runs files[first, last) as one or more jobs; false when interrupted.
    bool runJobs(std::vector<size_t> queue);
    bool runOneJob(const std::vector<size_t>& files, std::vector<size_t>& leftOver);
    void finishFile(size_t index, int8_t status, const VideoCopyDigest& digest);
    void verifyFile(BatchFile& file, const VideoCopyDigest& digest);

    void error(const std::string& text);
    void info(const std::string& text);
    void showProgress(int doneCount, const BatchFile* current, int percent);
    void clearProgress();
    int report(bool interrupted);

    const BatchOptions& m_options;
    const BatchStreams& m_streams;
    const std::atomic<bool>& m_interrupt;
    std::string m_folder;
    std::vector<BatchFile> m_files;
    std::unique_ptr<CAVTranscoder> m_engine = std::make_unique<CAVTranscoder>();
    int m_finished = 0;
    int m_runnable = 0;
    bool m_progressShown = false;
};

void BatchRun::error(const std::string& text)
{
    clearProgress();
    std::fprintf(m_streams.err, "veltrane-batch: %s\n", text.c_str());
    std::fflush(m_streams.err);
}

void BatchRun::info(const std::string& text)
{
    if (m_options.quiet || m_options.json)
        return;
    clearProgress();
    std::fprintf(m_streams.out, "%s\n", text.c_str());
    std::fflush(m_streams.out);
}

void BatchRun::showProgress(int doneCount, const BatchFile* current, int percent)
{
    if (!m_streams.liveProgress || m_options.quiet || m_options.json)
        return;
    std::string line = "[" + std::to_string(doneCount) + "/" + std::to_string(m_runnable) + "]";
    if (current) {
        line += " " + baseName(current->input);
        if (percent >= 0 && percent <= 100)
            line += "  " + std::to_string(percent) + "%";
    }
    std::fprintf(m_streams.out, "\r\033[K%s", line.c_str());
    std::fflush(m_streams.out);
    m_progressShown = true;
}

void BatchRun::clearProgress()
{
    if (!m_progressShown)
        return;
    std::fprintf(m_streams.out, "\r\033[K");
    std::fflush(m_streams.out);
    m_progressShown = false;
}

bool BatchRun::checkOutputFolder()
{
    m_folder = m_options.outputFolder;
    while (m_folder.size() > 1 && m_folder.back() == '/')
        m_folder.pop_back();
    std::error_code ec;
    if (!FileExists(m_folder)) {
        error("output folder does not exist: " + m_folder);
        return false;
    }
    if (!std::filesystem::is_directory(m_folder, ec)) {
        error("output folder is not a folder: " + m_folder);
        return false;
    }
    if (!fsys::writeTest(m_folder)) {
        error("cannot write to the output folder: " + m_folder);
        return false;
    }
    return true;
}

void BatchRun::probeInputs()
{
    for (const std::string& input : m_options.inputs) {
        BatchFile file;
        file.input = input;
        std::error_code ec;
        if (std::filesystem::is_directory(input, ec)) {
            file.outcome = Outcome::Refused;
            file.reason = "is a folder, not a video file";
        } else {
            m_engine->probe_path = input;
            const int rc = m_engine->ProbeMedia();
            if (rc < 0 || m_engine->src_start_time < 0) {
                file.outcome = Outcome::Refused;
                file.reason = probeFailureReason(rc);
            } else {
                file.durationSeconds = m_engine->src_duration > 0 ? m_engine->src_duration / 1e6 : 0.0;
            }
        }
        if (file.outcome == Outcome::Refused)
            error(input + ": refused: " + file.reason);
        m_files.push_back(std::move(file));
    }
}

bool BatchRun::checkFreeSpace()
{
    std::vector<std::string> inputs;
    for (const BatchFile& file : m_files) {
        if (file.outcome == Outcome::Pending)
            inputs.push_back(file.input);
    }
    const uint64_t needed = SumFileSizes(inputs);
    const std::optional<uint64_t> available = fsys::freeSpace(m_folder);
    // A volume that cannot be asked is not a reason to refuse: a full disk
    // still fails its file cleanly.
    if (available && !HasRoomFor(*available, needed)) {
        error("not enough free space in " + m_folder + ": the inputs need " + std::to_string(needed)
              + " bytes, " + std::to_string(*available) + " are free");
        return false;
    }
    return true;
}

void BatchRun::nameOutputs()
{
    OutputNamer namer(m_folder);
    for (BatchFile& file : m_files) {
        if (file.outcome != Outcome::Pending)
            continue;
        const std::optional<std::string> out = namer.next(file.input);
        if (!out) {
            file.outcome = Outcome::Refused;
            file.reason = "its file name has no extension to choose the output container from";
            error(file.input + ": refused: " + file.reason);
            continue;
        }
        file.output = *out;
        ++m_runnable;
    }
}

void BatchRun::verifyFile(BatchFile& file, const VideoCopyDigest& digest)
{
    file.reason = verifyOutput(file.output, digest);
    file.verified = file.reason.empty();
    if (!file.verified)
        file.outcome = Outcome::Failed;
}

void BatchRun::finishFile(size_t index, int8_t status, const VideoCopyDigest& digest)
{
    BatchFile& file = m_files[index];
    file.videoPackets = digest.video_packets;
    if (status == kFileDone) {
        file.outcome = Outcome::Done;
        if (m_options.verify)
            verifyFile(file, digest);
    } else {
        file.outcome = Outcome::Failed;
        file.reason = "the file could not be copied";
    }
    ++m_finished;
    if (file.outcome == Outcome::Done) {
        info("done    " + file.input + " -> " + file.output);
    } else {
        error(file.input + ": failed: " + file.reason);
    }
}

bool BatchRun::runOneJob(const std::vector<size_t>& files, std::vector<size_t>& leftOver)
{
    CAVTranscoder& job = *m_engine;
    const int n = static_cast<int>(files.size());
    job.waitForWorker();
    job.file_count = n;
    job.files_expected = n;
    job.input_names = CAVTranscoder::AllocNameTable(n, 256);
    job.output_names = CAVTranscoder::AllocNameTable(n, 256);
    for (int k = 0; k < n; ++k) {
        const BatchFile& file = m_files[files[static_cast<size_t>(k)]];
        job.input_names[static_cast<size_t>(k)] = file.input;
        job.output_names[static_cast<size_t>(k)] = file.output;
        job.file_duration[static_cast<size_t>(k)] = file.durationSeconds;
    }
    job.hash_video_packets = m_options.verify || m_options.json;
    job.current_file = -1;
    job.stop_requested = 0;
    job.file_percent = 0;
    job.StartJob();

    int reported = 0; // job files 0..reported-1 have been reported
    bool interrupted = false;
    auto reportUpTo = [&](int limit) {
        for (; reported < limit && reported < n; ++reported) {
            const int8_t status = job.file_status[static_cast<size_t>(reported)].load();
            if (status == kFilePending)
                break;
            finishFile(files[static_cast<size_t>(reported)], status, job.video_digest[static_cast<size_t>(reported)]);
        }
    };
    while (job.isWorkerRunning()) {
        if (m_interrupt.load() && !interrupted) {
            interrupted = true;
            job.RequestStop();
        }
        const int current = job.current_file.load();
        reportUpTo(current);
        const BatchFile* now = current >= 0 && current < n ? &m_files[files[static_cast<size_t>(current)]] : nullptr;
        showProgress(m_finished, now, job.file_percent.load());
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    job.waitForWorker();
    interrupted = interrupted || m_interrupt.load();
    reportUpTo(n);

    // Whatever the worker did not reach: stopped by the user, or left over by
    // a failure that ended the job (those go on in a new job).
    for (int k = reported; k < n; ++k) {
        const size_t index = files[static_cast<size_t>(k)];
        const int8_t status = job.file_status[static_cast<size_t>(k)].load();
        if (status != kFilePending) {
            finishFile(index, status, job.video_digest[static_cast<size_t>(k)]);
        } else if (interrupted) {
            m_files[index].outcome = Outcome::Stopped;
        } else {
            leftOver.push_back(index);
        }
    }
    return !interrupted;
}

bool BatchRun::runJobs(std::vector<size_t> queue)
{
    while (!queue.empty()) {
        const size_t take = std::min(queue.size(), static_cast<size_t>(kMaxJobFiles));
        std::vector<size_t> batch(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(take));
        std::vector<size_t> leftOver;
        if (!runOneJob(batch, leftOver))
            return false;
        if (leftOver.size() == batch.size()) {
            // The worker touched nothing: never loop on a job that cannot start.
            for (size_t index : leftOver) {
                m_files[index].outcome = Outcome::Failed;
                m_files[index].reason = "the job could not start";
                error(m_files[index].input + ": failed: " + m_files[index].reason);
            }
            leftOver.clear();
        }
        leftOver.insert(leftOver.end(), queue.begin() + static_cast<std::ptrdiff_t>(take), queue.end());
        queue = std::move(leftOver);
    }
    return true;
}

int BatchRun::report(bool interrupted)
{
    clearProgress();
    int done = 0, failed = 0, refused = 0, stopped = 0;
    for (const BatchFile& file : m_files) {
        switch (file.outcome) {
        case Outcome::Done: ++done; break;
        case Outcome::Failed: ++failed; break;
        case Outcome::Refused: ++refused; break;
        case Outcome::Stopped:
        case Outcome::Pending: ++stopped; break;
        }
        if (m_options.json) {
            std::error_code ec;
            const auto size = file.output.empty() ? std::uintmax_t(0) : std::filesystem::file_size(file.output, ec);
            std::fprintf(m_streams.out,
                         "{\"input\":%s,\"output\":%s,\"status\":\"%s\",\"video_packets\":%" PRId64
                         ",\"bytes\":%ju,\"verified\":%s%s%s}\n",
                         jsonString(file.input).c_str(), file.output.empty() ? "null" : jsonString(file.output).c_str(),
                         outcomeName(file.outcome), file.videoPackets, ec ? std::uintmax_t(0) : size,
                         m_options.verify ? (file.verified ? "true" : "false") : "null",
                         file.reason.empty() ? "" : ",\"reason\":", file.reason.empty() ? "" : jsonString(file.reason).c_str());
        }
    }
    if (m_options.json) {
        std::fprintf(m_streams.out,
                     "{\"summary\":{\"files\":%zu,\"done\":%d,\"failed\":%d,\"refused\":%d,\"stopped\":%d,\"interrupted\":%s}}\n",
                     m_files.size(), done, failed, refused, stopped, interrupted ? "true" : "false");
    } else if (!m_options.quiet || interrupted) {
        std::FILE* to = m_options.quiet ? m_streams.err : m_streams.out;
        std::fprintf(to, "%s%d done, %d failed, %d refused%s\n", interrupted ? "interrupted: " : "", done, failed,
                     refused, stopped ? (", " + std::to_string(stopped) + " not processed").c_str() : "");
    }
    std::fflush(m_streams.out);
    if (interrupted)
        return kExitInterrupted;
    return failed + refused + stopped == 0 ? kExitAllDone : kExitSomeFailed;
}

int BatchRun::run()
{
    if (!checkOutputFolder())
        return kExitUsage;
    probeInputs();
    if (!checkFreeSpace())
        return kExitUsage;
    nameOutputs();

    std::vector<size_t> queue;
    for (size_t i = 0; i < m_files.size(); ++i) {
        if (m_files[i].outcome == Outcome::Pending)
            queue.push_back(i);
    }
    const bool completed = m_interrupt.load() ? false : runJobs(queue);
    if (!completed) {
        for (BatchFile& file : m_files) {
            if (file.outcome == Outcome::Pending)
                file.outcome = Outcome::Stopped;
        }
    }
    return report(!completed);
}

} // namespace

std::string verifyOutput(const std::string& output, const VideoCopyDigest& expected)
{
    const MediaDigest out = DigestMedia(output);
    if (!out.ok)
        return "verify: the output cannot be read back";
    if (out.audio_packets != 0)
        return "verify: the output holds audio packets";
    if (out.video_packets != expected.video_packets || out.video_payload_hash != expected.payload_hash)
        return "verify: the output's video packets differ from the input's";
    return {};
}

int runBatch(const BatchOptions& options, const BatchStreams& streams, const std::atomic<bool>& interrupt)
{
    BatchRun run(options, streams, interrupt);
    return run.run();
}
