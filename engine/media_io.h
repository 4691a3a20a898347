#pragma once

// Media files are handed to FFmpeg as files, never as names it may read as a
// protocol, a pattern or a playlist of outputs: we open the descriptor
// ourselves and give FFmpeg an I/O context over it.
//
// Outputs are written under a hidden temporary name in the output folder
// (".veltrane-XXXXXX.part") and get their final name only once they are
// whole, without ever replacing a file. A run killed mid-file leaves at most
// such a hidden file behind; it is never a finished output and may be deleted
// when no run is writing into the folder.

#include "engine/ffmpeg_ptr.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <ctime>
#include <string>

struct AVIOContext;

// Size of the buffer of each I/O context.
inline constexpr int kIoBufferSize = 256 * 1024;

// path made absolute against the working directory; empty stays empty.
std::string absolutePath(const std::string& path);

// The folder part of path ("." when it has none).
std::string folderOf(const std::string& path);

// Makes the names in folder as lasting as the files they name: fsync of the
// folder (some file systems cannot; their names last by other means).
void syncFolder(const std::string& folder);

// The process's file-mode creation mask.
unsigned currentUmask();

// Text for a negative AVERROR, as FFmpeg words it.
std::string mediaErrorText(int averror);

// A file's access and modification times, in the order futimens takes them.
using FileTimes = std::array<timespec, 2>;

// A file opened for reading only, with an I/O context over it.
class InputFile {
public:
    InputFile() = default;
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // Opens path. When stop is given, a read that waits on a pipe or a device
    // gives up (AVERROR_EXIT) once *stop is set. 0 or a negative AVERROR.
    int open(const std::string& path, const std::atomic<uint8_t>* stop);
    void close();
    // Ends the reads as a stop does, for this file only (whoever reads it is
    // no longer wanted); open clears it. Any thread may call it.
    void cancel() { cancelled_.store(true); }
    bool stopped() const { return cancelled_.load() || (stop_ && stop_->load()); }

    AVIOContext* io() const { return io_; }
    unsigned permissions() const { return permissions_; }
    // As they were when the file was opened, before anything read it.
    const FileTimes& times() const { return times_; }
    // The first failed read (a negative AVERROR), 0 when every read worked.
    int readError() const { return readError_; }

private:
    static int readPacket(void* opaque, uint8_t* buf, int size);
    static int64_t seek(void* opaque, int64_t offset, int whence);
    bool waitReadable();

    int fd_ = -1;
    bool regular_ = false;
    unsigned permissions_ = 0;
    FileTimes times_{};
    int readError_ = 0;
    const std::atomic<uint8_t>* stop_ = nullptr;
    std::atomic<bool> cancelled_{false};
    AVIOContext* io_ = nullptr;
};

// A demuxer over an InputFile. The context goes before the file it reads.
class MediaInput {
public:
    // Opens path and lets the demuxer read its header: 0 or a negative AVERROR.
    // nameForFormat, when given, is the name whose extension helps tell the
    // format (a hidden file being written has none of its own).
    int open(const std::string& path, const std::atomic<uint8_t>* stop, const std::string& nameForFormat = {});
    // avformat_find_stream_info: 0 or a negative AVERROR. quick, for a look
    // at the streams only: H.264 decodes its key frames only on the way.
    int analyse(bool quick = false);
    void close();

    AVFormatContext* context() const { return context_.get(); }
    const InputFile& file() const { return file_; }
    InputFile& file() { return file_; }

private:
    InputFile file_;
    InputContextPtr context_;
};

// An output being written: a hidden temporary file in the output folder,
// created with O_CREAT | O_EXCL and written through that same descriptor at
// a position kept here (the muxer's seeks move it). Writeback to the disk is
// started as the file grows, so that the final flush waits for its tail only.
class OutputFile {
public:
    OutputFile() = default;
    // An output that was not published is removed.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Creates the temporary file beside finalPath (an absolute path) with
    // the given permission bits. 0 or a negative AVERROR.
    int create(const std::string& finalPath, unsigned permissions);
    // Written pages leave the page cache once they are on their way to the
    // disk, but for the head and the last few MB, which muxers go back to;
    // for a file that nobody reads back before it is published.
    void setDropWritten(bool drop) { dropWritten_ = drop; }
    AVIOContext* io() const { return io_; }
    // The first failed write (a negative AVERROR), 0 when every write so far
    // worked.
    int writeError() const;
    // Hands what the I/O context holds to the file and waits until it is
    // written: 0 or the first write error.
    int flush();
    // Reads or changes bytes already written (after flush()): false on a
    // short read or write.
    bool readWritten(int64_t offset, uint8_t* data, size_t size) const;
    bool overwrite(int64_t offset, const uint8_t* data, size_t size);
    int64_t size() const { return end_; }
    const std::string& tempPath() const { return tempPath_; }
    const std::string& finalPath() const { return finalPath_; }
    // Another name to publish under (before publish; the folder stays).
    void setFinalPath(const std::string& path) { finalPath_ = path; }

    // Flushes the file to the disk and gives it its final name; when that name
    // is taken, the next free numbered one (name(N).ext). An existing file is
    // never replaced. 0 with the name in published, or a negative AVERROR
    // (the file is then removed). The file is whole on the disk before the
    // name exists; making the name itself last is syncFolder's (once per
    // folder and job, not per file: the journal commits it within seconds). With times, the file gets those access
    // and modification times once its last byte is written.
    int publish(std::string& published, const FileTimes* times = nullptr);
    // Removes the temporary file.
    void discard();

    // The I/O context's write callback: every byte or an error that sticks.
    static int writePacket(void* opaque, const uint8_t* buf, int size);

private:
    static int64_t seek(void* opaque, int64_t offset, int whence);
    void closeDescriptor();
    void dropWrittenPages();

    int fd_ = -1;
    int writeError_ = 0;
    int64_t position_ = 0; // where the muxer writes next
    int64_t end_ = 0;      // the file's size
    size_t unsynced_ = 0;  // bytes written since writeback was last started
    bool dropWritten_ = false;
    int64_t droppedTo_ = 0; // pages before this were let go (those not yet written back stay)
    std::string finalPath_;
    std::string tempPath_;
    AVIOContext* io_ = nullptr;
};

// How a finished file takes its final name without replacing another. The
// first that the file system supports is used; the others are for file
// systems without hard links or without the no-replace rename.
enum class PublishMethod { Link, RenameNoReplace, ClaimThenRename };

// Moves from to to unless to exists (as anything, a dangling link included).
// 0, -EEXIST when to is taken, or another negative errno. Tries the methods
// in order, from first, as far as the file system refuses them.
int publishNoReplace(const std::string& from, const std::string& to, PublishMethod first = PublishMethod::Link);
