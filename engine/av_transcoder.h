#pragma once

// The one conversion-job object: job description, probe results, progress
// counters and the worker's per-file state, shared between the user-interface
// thread and the worker thread without locks. Fields that both threads touch
// are atomics of the designed width; everything else belongs to one thread at
// a time (see the comments on each group).

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

struct AVFormatContext;
struct AVCodecContext;
struct AVPacket;

// Largest number of files one job can hold (the per-file arrays' size).
inline constexpr int kMaxJobFiles = 10000;

// file_status codes.
inline constexpr int8_t kFilePending = -1;
inline constexpr int8_t kFileDone = 1;
inline constexpr int8_t kFileFailed = 2;

namespace engine_detail {
struct InputContextDeleter { void operator()(AVFormatContext* ctx) const; };
struct OutputContextDeleter { void operator()(AVFormatContext* ctx) const; };
struct CodecContextDeleter { void operator()(AVCodecContext* ctx) const; };
struct PacketDeleter { void operator()(AVPacket* pkt) const; };
} // namespace engine_detail

// Per input stream working record of the worker (and of the probe).
struct StreamContext {
    std::unique_ptr<AVCodecContext, engine_detail::CodecContextDeleter> decoder; // null when skipped
    int output_index = -1; // output stream of this input stream; -1 when not copied
};

// What the worker saw of one file's video while copying it. Filled only when
// hash_video_packets is set; used to check an output against its input.
struct VideoCopyDigest {
    int64_t video_packets = 0; // video packets handed to the muxer
    uint64_t payload_hash = 0; // running hash of their payloads, in order
    int64_t payload_bytes = 0;
};

using NameTable = std::vector<std::string>;

class CAVTranscoder {
public:
    CAVTranscoder();
    // Requests a stop and waits for a running worker: the record is never
    // destroyed under its worker.
    ~CAVTranscoder();

    CAVTranscoder(const CAVTranscoder&) = delete;
    CAVTranscoder& operator=(const CAVTranscoder&) = delete;

    // --- Fields, in declared order -----------------------------------------
    double video_position = 0.0;                 // worker
    int video_time_base_num = 0;                 // worker
    int video_time_base_den = 0;                 // worker
    std::atomic<uint8_t> stop_requested{0};      // RequestStop / launcher; worker reads
    std::string probe_path;                      // file list; probe reads
    NameTable input_names;                       // launcher; worker reads
    NameTable output_names;                      // launcher; worker reads
    std::array<std::atomic<int8_t>, kMaxJobFiles> file_status{}; // worker; timer reads
    std::array<double, kMaxJobFiles> file_duration{};            // launcher; worker reads (seconds)
    std::atomic<int> file_percent{0};            // launcher, worker; timer reads
    int64_t src_start_time = 0;                  // probe results ...
    int64_t src_end_time = 0;
    int64_t src_duration = 0;                    // AV_TIME_BASE units
    int src_video_profile = 0;
    int video_bit_rate = 0;
    int src_height = 0;
    int src_width = 0;
    int src_frame_rate_den = 0;
    int src_frame_rate_num = 0;
    std::atomic<int> current_file{-1};           // launcher, worker, timer
    int files_expected = 0;                      // launcher, timer (UI thread only)
    int file_count = 0;                          // launcher; worker reads

    // Optional check data, beside the designed fields: when set by the
    // launcher, the worker hashes every video payload it writes.
    bool hash_video_packets = false;
    std::array<VideoCopyDigest, kMaxJobFiles> video_digest{};

    // --- Operations ----------------------------------------------------------
    // 0 when probe_path has a video stream; -1, -2, -12 or an FFmpeg error.
    int ProbeMedia();
    // count empty strings, each with room for size bytes.
    static NameTable AllocNameTable(int count, int size);
    // Starts TranscodeThread on a new thread. Waits first for an earlier
    // worker that is still alive, so a job is never refilled under it.
    void StartJob();
    // Sets stop_requested and returns at once.
    void RequestStop();
    // True while the worker thread has not yet finished.
    bool isWorkerRunning() const;
    // Blocks until the worker thread (if any) has ended and joins it.
    void waitForWorker();

private:
    // Worker body; returns the thread's exit code (0, or -1 after a
    // job-level failure). Nobody reads it.
    static int TranscodeThread(CAVTranscoder* job);
    int runJob();

    int OpenInputFile();
    int OpenOutputFile();
    int SetupStreamCopy();
    void CopyPackets();
    void ReleaseFile();

    // Worker (and probe) working state; reset per file.
    std::unique_ptr<AVFormatContext, engine_detail::InputContextDeleter> input_context;
    std::vector<StreamContext> stream_contexts;
    std::unique_ptr<AVFormatContext, engine_detail::OutputContextDeleter> output_context;
    std::unique_ptr<AVPacket, engine_detail::PacketDeleter> packet;

    // Stream-copy state of the current file, reset per file. Every copied
    // video stream, wherever it sits in the input, gets a slot of its own:
    // its start timestamp and whether its first packet was seen. Slot 0 (the
    // first copied video stream) drives video_position.
    struct VideoSlot {
        int64_t start_pts = 0;
        bool first_packet = true;
    };
    std::vector<int> video_slot_of_stream_; // per input stream; -1 when not a copied video stream
    std::vector<VideoSlot> video_slots_;
    bool output_created_ = false;           // this file's step created the output file
    int writeHeader();
    void removeCreatedOutput();

    std::thread worker_;
    std::atomic<bool> worker_running_{false};
};
