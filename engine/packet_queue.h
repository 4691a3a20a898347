// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A bounded queue of packets between one thread that gives them and one that
// takes them. The taker takes everything queued at once and is woken for a
// batch, not for every packet (a wake-up costs more than a packet's work);
// what comes in smaller amounts is taken after a short nap. The giver waits
// while the queue is full. Either side can end the exchange.

#include "engine/ffmpeg_ptr.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>

class PacketQueue {
public:
    // Queues pkt, waiting while the queue is full: false once the taker has
    // cancelled (pkt is then dropped).
    bool give(PacketPtr pkt);
    // No more packets: code (negative) is what take() returns after the last.
    void end(int code);
    // The next packet, moved into pkt: 0, or the end code once every packet
    // given before it was taken.
    int take(AVPacket* pkt);
    // The same, handing over the packet itself.
    int take(PacketPtr& pkt);
    // The taker wants no more: a waiting give() returns false.
    void cancel();
    // Empties the queue for a new exchange.
    void reset();

private:
    bool full() const;
    // Refills taken_ when it is empty: false at the end.
    bool refill();

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<PacketPtr> queue_; // given, not yet taken
    size_t queuedBytes_ = 0;
    int end_ = 0;                 // 0 while packets may still come
    bool cancelled_ = false;
    bool takerWaits_ = false;
    bool giverWaits_ = false;
    // The taker's side: a whole queue taken at once, handed out one by one.
    std::deque<PacketPtr> taken_;
};
