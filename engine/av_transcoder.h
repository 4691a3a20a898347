// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The one conversion-job object: job description, probe results, progress
// counters and the worker's per-file state, shared between the user-interface
// thread and the worker thread without locks. Fields that both threads touch
// are atomics of the designed width; everything else belongs to one thread at
// a time (see the comments on each group).

#include "engine/ffmpeg_ptr.h"
#include "engine/job_limits.h"
#include "engine/media_digest.h"
#include "engine/media_io.h"
#include "engine/movie_edit.h"
#include "engine/packet_reader.h"
#include "engine/timestamp_repair.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

// file_status codes.
inline constexpr int8_t kFilePending = -1;
inline constexpr int8_t kFileDone = 1;
inline constexpr int8_t kFileFailed = 2;

struct AVPacket;
struct AVStream;

// Per input stream working record of the worker (and of the probe).
struct StreamContext {
    CodecContextPtr decoder; // null when skipped
    int output_index = -1;   // output stream of this input stream; -1 when not copied
};

// What the worker wrote of one file's video. The counts are always kept; the
// hash only when hash_video_packets or verify_outputs is set (to check an
// output against what was written into it).
struct VideoCopyDigest {
    int64_t video_packets = 0;    // video packets the muxer accepted
    int64_t refused_packets = 0;  // video packets the muxer refused (lost)
    int64_t repaired_packets = 0; // packets whose timestamps had to be set or put in order
    // VideoUnitHasher per output stream over every video packet the input
    // gave (whether the muxer took it or not), combined as DigestMedia does.
    uint64_t payload_hash = 0;
    int64_t payload_bytes = 0;    // of the units hashed
};

using NameTable = std::vector<std::string>;

// One file of a job: where it comes from, where it goes (its extension
// chooses the container), and its duration, the denominator of its
// percentage (0 when unknown: no percentage is shown).
struct JobFile {
    std::string input;
    std::string output;
    double durationSeconds = 0.0;
    // The file as it was checked (probe_identity); when known, a name that
    // stands for anything else by the file's turn fails it unread.
    FileIdentity identity{};
};

// Why no output can be written under this file name: its extension names no
// output format, or one that writes files of its own. Empty when it can.
std::string outputFormatProblem(const std::string& fileName);

// The file-name extensions (lower case, without the dot, sorted) under which
// an output is written by a muxer that carries video: what the open-file
// dialog offers beside its own list.
std::vector<std::string> videoOutputExtensions();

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

    // Beside the designed fields. Each per-file entry is written by the worker
    // before the file's status is stored, so it may be read once the status
    // is no longer pending (or, for a stopped file, once the worker ended).
    bool hash_video_packets = false;                        // launcher
    // Read every output back before it gets its name: the same video packets
    // as were written, and no sound. One that differs fails and is removed.
    bool verify_outputs = false;                            // launcher
    // Keep each clip's own description: the container's tags (date, place,
    // title, camera), its chapters moved with the video, the video stream's
    // disposition, and the input's access and modification times on the
    // output. Off, an output carries none of these. With verify_outputs, the
    // tags and the number of chapters are checked too.
    bool keep_metadata = false;                             // launcher
    std::array<VideoCopyDigest, kMaxJobFiles> video_digest{}; // worker
    // Why a file failed, in short English words with FFmpeg's own text; empty
    // for a file that did not fail. Sized by StartJob.
    std::vector<std::string> file_reason;
    // The name the file's output was published under: output_names' entry,
    // or the next free numbered name when that was taken in the meantime;
    // empty when nothing was published. Sized by StartJob.
    NameTable published_names;
    // A file cut short by a stop is published as "<name> (<word>).<ext>", so
    // nobody takes it for whole. The launcher gives the word in the user's
    // language; empty keeps the plain name.
    std::string stopped_word = "stopped";                   // launcher
    // Called on the worker thread once a file's end is recorded (done,
    // failed or stopped), with its index. Set by the launcher, or left empty.
    std::function<void(int)> on_file_end;
    // Which file probe_path named when ProbeMedia looked at it.
    FileIdentity probe_identity{};
    // Called on the worker thread as it ends, once isWorkerRunning() is false.
    std::function<void()> on_job_end;

    // --- Operations ----------------------------------------------------------
    // 0 when probe_path has a video stream (a cover picture is none); -1, -2,
    // -12 or an FFmpeg error, or one of the input refusals of media_io.h
    // (kInputIsAList, kInputTooManyStreams, ...), which mediaErrorText words.
    // The probe has a demuxer of its own; a stop ends its reads.
    int ProbeMedia();
    // count empty strings, each with room for size bytes.
    static NameTable AllocNameTable(int count, int size);
    // The one way a job is filled: waits for an earlier worker that is still
    // alive, takes at most kMaxJobFiles files, fills the name tables and the
    // durations, marks every file pending and resets the progress counters
    // and the stop flag. The flags beside the designed fields (verify,
    // keep_metadata, ...) are left as they are. StartJob then runs it.
    void loadJob(std::span<const JobFile> files);
    // Starts TranscodeThread on a new thread. Waits first for an earlier
    // worker that is still alive, so a job is never refilled under it, then
    // sizes file_reason and published_names for file_count files.
    void StartJob();
    // Sets stop_requested and returns at once.
    void RequestStop();
    // True while the worker thread has not yet finished.
    bool isWorkerRunning() const;
    // Blocks until the worker thread (if any) has ended and joins it.
    void waitForWorker();

private:
    // How a file ended, decided in one place (finishFile).
    enum class FileEnd {
        NotStarted, // a stop came while its input was being opened: nothing written
        Done,
        Stopped,    // stopped mid-file: published as far as it was written
        Failed,     // this file failed; the job goes on
        JobFailed,  // the job ends on this file
    };
    struct FileResult {
        FileEnd end;
        std::string reason;
    };

    // Worker body; returns the thread's exit code (0, or -1 after a
    // job-level failure). Nobody reads it.
    static int TranscodeThread(CAVTranscoder* job);
    int runJob();
    FileResult copyFile(int f);
    // Opens the input and sets up the output's streams; a result when the
    // file ends there, before anything is written.
    std::optional<FileResult> setUpFile(const std::string& inputPath, const std::string& outputPath,
                                        const FileIdentity& identity);
    // Why the header could not be written.
    FileResult headerFailure(int header) const;
    // Sets the status, releases the file and publishes or removes its output.
    void finishFile(int f, FileResult result);
    // Why the written output differs from what was copied into it; empty
    // when it holds exactly that.
    std::string verifyOutput(int f);

    int OpenInputFile(const std::string& path, const FileIdentity& identity = {});
    int OpenOutputFile(const std::string& path);
    int SetupStreamCopy();
    // keep_metadata: gives the output the input's container tags and its
    // chapters. 0 or a negative AVERROR.
    int copyDescription();
    // The input stream of video slot 0 (there is one once set-up found video).
    const AVStream* leadVideoStream() const;
    // Reads ahead to the first packet of video slot 0, holding the video
    // packets read on the way for CopyPackets; returns the shift that packet
    // gives the whole file, in its stream's time base.
    int64_t readAheadToVideoStart();
    // The next packet: a held one first, then the demuxer's.
    int nextPacket(AVPacket* pkt);
    // True when the copy ended because the input did (not because of a stop).
    bool CopyPackets();
    // file_percent from video_position and the file's duration.
    void storePercent(double duration);
    // Hands one packet of input stream s, a copied video stream, to its
    // slot's timestamp repair and writes what that lets go.
    void copyVideoPacket(AVPacket* pkt, int s, VideoCopyDigest& digest);
    // Writes every packet the slots still hold.
    void flushVideoSlots(VideoCopyDigest& digest);
    // Keeps what the input hides hidden: before zero the MP4/MOV muxer's
    // own edit list does it; after the end, the shown part of each video
    // track is ended where the input's ended. Why it cannot, or empty.
    std::string keepHiddenPicturesHidden();
    // Records of the picture's description that the muxer leaves out of a
    // container that holds them (Dolby Vision in MOV); why they cannot be
    // added, or empty.
    std::string addRecordsTheMuxerLeftOut();
    // The output's written bytes, for changing its index in place.
    MovieFileAccess movieAccess();
    // Rescales and writes one repaired packet of a slot, and counts it.
    void writeVideoPacket(PacketPtr pkt, int slotIndex, VideoCopyDigest& digest);
    void ReleaseFile();
    int writeHeader();

    // Worker working state; reset per file. The muxer goes before the file it
    // writes into, and that file before its folder.
    OutputFolders output_folders_; // for the job
    MediaInput input_context;
    std::vector<StreamContext> stream_contexts;
    OutputFile output_file_;
    OutputContextPtr output_context;
    PacketPtr packet;

    // Stream-copy state of the current file, reset per file. Every copied
    // video stream, wherever it sits in the input, gets a slot of its own:
    // its timestamp repair (which also moves it to start at zero), its
    // output stream and its input time base. Slot 0 (the first copied video
    // stream) drives video_position.
    struct VideoSlot {
        TimestampRepair repair;
        int output_index = 0;
        bool silence_dv = false; // DV frames carry their sound inside
        int in_time_base_num = 0; // of its input stream, kept: the demuxer's
        int in_time_base_den = 1; // streams are the reader's while it reads
        int64_t last_dts = INT64_MIN; // of the last packet written, output time base; INT64_MIN: none yet
        // What the input shows of the stream, in its time base from zero:
        // the last shown picture's start and end, and the first picture
        // after zero that the input hides (INT64_MAX: none).
        int64_t last_shown = INT64_MIN;
        int64_t shown_end = INT64_MIN;
        int64_t hidden_from = INT64_MAX;
        bool hidden_before_zero = false; // a picture the input hides before its start
        VideoUnitHasher units;        // of the packets the muxer accepted
    };
    std::vector<int> video_slot_of_stream_; // per input stream; -1 when not a copied video stream
    std::vector<VideoSlot> video_slots_;
    // Read ahead of the copy, and how that reading ended (0: it did not).
    std::deque<PacketPtr> held_packets_;
    int held_end_ = 0;
    // Reads the rest of the input while CopyPackets writes.
    PacketReader reader_;
    // Hashes the units written (for hash_video_packets and verify_outputs);
    // whether a packet could not be given to be hashed.
    bool hashing_failed_ = false;
    BackgroundUnitHashing unit_hashing_;
    // What keep_metadata gave the muxer, for the check; the input's times.
    struct KeptDescription {
        TagList tags;
        int chapters = 0;
        std::string muxer;
        FileTimes times{};
    };
    KeptDescription kept_;
    unsigned output_permissions_ = 0644;
    std::vector<FileIdentity> input_identity_; // per file, from loadJob

    std::thread worker_;
    std::atomic<bool> worker_running_{false};
};
