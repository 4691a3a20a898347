// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/packet_reader.h"

#include "engine/media_io.h"
#include "engine/media_log.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <cerrno>
#include <system_error>

PacketReader::~PacketReader() { stop(); }

int PacketReader::start(AVFormatContext* demuxer, InputFile* file)
{
    stop();
    demuxer_ = demuxer;
    file_ = file;
    try {
        // The reader logs into the file's capture, as the thread that started it does.
        thread_ = std::thread([this, log = MediaLogCapture::current()] {
            MediaLogRoute route(log);
            run();
        });
    } catch (const std::system_error& e) {
        return AVERROR(e.code().value() ? e.code().value() : EAGAIN);
    }
    return 0;
}

void PacketReader::stop()
{
    if (thread_.joinable()) {
        queue_.cancel();
        // A read waiting on a pipe ends now rather than when data comes.
        if (file_)
            file_->cancel();
        thread_.join();
    }
    queue_.reset();
    demuxer_ = nullptr;
    file_ = nullptr;
}

void PacketReader::run()
{
    for (;;) {
        PacketPtr pkt(av_packet_alloc());
        const int rc = pkt ? av_read_frame(demuxer_, pkt.get()) : AVERROR(ENOMEM);
        if (rc < 0) {
            queue_.end(rc);
            return;
        }
        if (!queue_.give(std::move(pkt)))
            return;
    }
}
