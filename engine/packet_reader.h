// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A demuxer read on a thread of its own, a bounded amount ahead of the one
// taking its packets: the demuxing (and the parsing some demuxers do to find
// the pictures in a stream) runs beside the muxing and the writing. The
// packets come out exactly as av_read_frame gives them, in the same order.
//
// While the reader runs it alone touches the demuxer and its file; the taker
// must not look at the demuxer's streams (a demuxer may add one, moving the
// array) until stop() has returned.

#include "engine/packet_queue.h"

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
    int next(AVPacket* pkt) { return queue_.take(pkt); }
    // Ends the reading: a read waiting on a pipe gives up, and the thread is
    // joined. What was read ahead is dropped.
    void stop();
    bool running() const { return thread_.joinable(); }

private:
    void run();

    AVFormatContext* demuxer_ = nullptr;
    InputFile* file_ = nullptr;
    PacketQueue queue_;
    std::thread thread_;
};
