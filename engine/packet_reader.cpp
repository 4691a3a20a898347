#include "engine/packet_reader.h"

#include "engine/media_io.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <cerrno>
#include <chrono>
#include <system_error>

namespace {

// How far the reader gets ahead before it waits for the taker: a few
// pictures of a high-rate stream, and never much memory.
constexpr size_t kMaxQueuedPackets = 128;
constexpr size_t kMaxQueuedBytes = 4u << 20;
// A waiting taker is woken once this much is queued, not for every packet
// (a wake-up costs the reader more than a packet's demuxing); what a slow
// input gives in smaller amounts is taken after kTakerNap.
constexpr size_t kWakePackets = 16;
constexpr size_t kWakeBytes = 1u << 20;
constexpr auto kTakerNap = std::chrono::milliseconds(10);

bool worthWaking(size_t packets, size_t bytes) { return packets >= kWakePackets || bytes >= kWakeBytes; }

} // namespace

PacketReader::~PacketReader() { stop(); }

int PacketReader::start(AVFormatContext* demuxer, InputFile* file)
{
    stop();
    demuxer_ = demuxer;
    file_ = file;
    try {
        thread_ = std::thread([this] { run(); });
    } catch (const std::system_error& e) {
        return AVERROR(e.code().value() ? e.code().value() : EAGAIN);
    }
    return 0;
}

int PacketReader::next(AVPacket* pkt)
{
    if (taken_.empty()) {
        std::unique_lock lock(mutex_);
        takerWaits_ = true;
        while (end_ == 0 && !worthWaking(queue_.size(), queuedBytes_)) {
            if (changed_.wait_for(lock, kTakerNap) == std::cv_status::timeout && !queue_.empty())
                break;
        }
        takerWaits_ = false;
        // Everything read so far at once: one wake-up per batch, and the
        // reader fills the emptied queue while these are written.
        taken_.swap(queue_);
        queuedBytes_ = 0;
        if (readerWaits_)
            changed_.notify_all();
        if (taken_.empty())
            return end_;
    }
    av_packet_move_ref(pkt, taken_.front().get());
    taken_.pop_front();
    return 0;
}

void PacketReader::stop()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        changed_.notify_all();
    }
    // A read waiting on a pipe ends now rather than when data comes.
    if (thread_.joinable() && file_)
        file_->cancel();
    if (thread_.joinable())
        thread_.join();
    queue_.clear();
    taken_.clear();
    queuedBytes_ = 0;
    end_ = 0;
    stopping_ = false;
    demuxer_ = nullptr;
    file_ = nullptr;
}

void PacketReader::run()
{
    for (;;) {
        PacketPtr pkt(av_packet_alloc());
        const int rc = pkt ? av_read_frame(demuxer_, pkt.get()) : AVERROR(ENOMEM);
        std::unique_lock lock(mutex_);
        if (stopping_)
            return;
        if (rc < 0) {
            end_ = rc;
            if (takerWaits_)
                changed_.notify_all();
            return;
        }
        queuedBytes_ += static_cast<size_t>(pkt->size);
        queue_.push_back(std::move(pkt));
        if (takerWaits_ && worthWaking(queue_.size(), queuedBytes_))
            changed_.notify_all();
        if (queue_.size() >= kMaxQueuedPackets || queuedBytes_ >= kMaxQueuedBytes) {
            readerWaits_ = true;
            changed_.wait(lock, [&] { return queue_.empty() || stopping_; });
            readerWaits_ = false;
            if (stopping_)
                return;
        }
    }
}
