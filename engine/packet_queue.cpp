// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/packet_queue.h"

extern "C" {
#include <libavcodec/packet.h>
}

#include <chrono>

namespace {

// How far the giver gets ahead: a few pictures of a high-rate stream, and
// never much memory.
constexpr size_t kMaxQueuedPackets = 128;
constexpr size_t kMaxQueuedBytes = 4u << 20;
// A waiting taker is woken once this much is queued.
constexpr size_t kWakePackets = 16;
constexpr size_t kWakeBytes = 1u << 20;
constexpr auto kTakerNap = std::chrono::milliseconds(10);

bool worthWaking(size_t packets, size_t bytes) { return packets >= kWakePackets || bytes >= kWakeBytes; }

} // namespace

bool PacketQueue::full() const { return queue_.size() >= kMaxQueuedPackets || queuedBytes_ >= kMaxQueuedBytes; }

bool PacketQueue::give(PacketPtr pkt)
{
    std::unique_lock lock(mutex_);
    if (full()) {
        giverWaits_ = true;
        // The taker empties the whole queue when it takes.
        changed_.wait(lock, [&] { return queue_.empty() || cancelled_; });
        giverWaits_ = false;
    }
    if (cancelled_)
        return false;
    queuedBytes_ += static_cast<size_t>(pkt->size);
    queue_.push_back(std::move(pkt));
    if (takerWaits_ && worthWaking(queue_.size(), queuedBytes_))
        changed_.notify_all();
    return true;
}

void PacketQueue::end(int code)
{
    std::lock_guard lock(mutex_);
    end_ = code;
    changed_.notify_all();
}

bool PacketQueue::refill()
{
    if (!taken_.empty())
        return true;
    std::unique_lock lock(mutex_);
    takerWaits_ = true;
    while (end_ == 0 && !worthWaking(queue_.size(), queuedBytes_)) {
        if (changed_.wait_for(lock, kTakerNap) == std::cv_status::timeout && !queue_.empty())
            break;
    }
    takerWaits_ = false;
    // The giver fills the emptied queue while these are worked on.
    taken_.swap(queue_);
    queuedBytes_ = 0;
    if (giverWaits_)
        changed_.notify_all();
    return !taken_.empty();
}

int PacketQueue::take(AVPacket* pkt)
{
    if (!refill())
        return end_;
    av_packet_move_ref(pkt, taken_.front().get());
    taken_.pop_front();
    return 0;
}

int PacketQueue::take(PacketPtr& pkt)
{
    if (!refill())
        return end_;
    pkt = std::move(taken_.front());
    taken_.pop_front();
    return 0;
}

void PacketQueue::cancel()
{
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    changed_.notify_all();
}

void PacketQueue::reset()
{
    std::lock_guard lock(mutex_);
    queue_.clear();
    taken_.clear();
    queuedBytes_ = 0;
    end_ = 0;
    cancelled_ = false;
}
