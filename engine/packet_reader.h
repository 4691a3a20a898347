#pragma once

// A demuxer read on a thread of its own, a bounded amount ahead of the one
// taking its packets: the demuxing (and the parsing some demuxers do to find
// the pictures in a stream) runs beside the muxing and the writing. The
// packets come out exactly as av_read_frame gives them, in the same order.
//
// While the reader runs it alone touches the demuxer and its file; the taker
// must not look at the demuxer's streams (a demuxer may add one, moving the
// array) until stop() has returned.

#include "engine/ffmpeg_ptr.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

struct AVFormatContext;
class InputFile;

class PacketReader {
public:
    PacketReader() = default;
    ~PacketReader();
    PacketReader(const PacketReader&) = delete;
    PacketReader& operator=(const PacketReader&) = delete;

    // Starts reading demuxer, whose I/O is file. 0, or a negative AVERROR
    // when no thread can be started.
    int start(AVFormatContext* demuxer, InputFile* file);
    // The next packet, moved into pkt: 0, or how the reading ended (the
    // negative value av_read_frame returned), again on every later call.
    int next(AVPacket* pkt);
    // Ends the reading: a read waiting on a pipe gives up, and the thread is
    // joined. What was read ahead is dropped.
    void stop();
    bool running() const { return thread_.joinable(); }

private:
    void run();

    AVFormatContext* demuxer_ = nullptr;
    InputFile* file_ = nullptr;
    std::thread thread_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<PacketPtr> queue_; // read, not yet taken
    size_t queuedBytes_ = 0;
    int end_ = 0;                 // how the reading ended; 0 while it goes on
    bool stopping_ = false;
    bool takerWaits_ = false;
    bool readerWaits_ = false;
    // The taker's side: a whole queue taken at once, handed out one by one.
    std::deque<PacketPtr> taken_;
};
