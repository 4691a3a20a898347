// SPDX-License-Identifier: GPL-3.0-or-later
// The packet queue between two threads: everything given comes out once, in
// order, then the end; a taker that cancels frees a giver that waits; and
// hashing in the background gives the hash made in line.

#include "engine/media_digest.h"
#include "engine/packet_queue.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/packet.h>
#include <libavutil/error.h>
}

namespace {

PacketPtr packetOf(int value, int size)
{
    PacketPtr pkt(av_packet_alloc());
    if (!pkt || av_new_packet(pkt.get(), size) < 0)
        return nullptr;
    for (int i = 0; i < size; ++i)
        pkt->data[i] = static_cast<uint8_t>(value + i);
    pkt->pts = value;
    return pkt;
}

} // namespace

TEST(PacketQueue, EveryPacketOnceInOrderThenTheEnd)
{
    // Sizes that cross the wake-up and the fullness limits, both in count and
    // in bytes.
    for (const int size : {1, 64 * 1024, 3 << 20}) {
        SCOPED_TRACE(size);
        PacketQueue queue;
        const int count = size > (1 << 20) ? 12 : 1000;
        std::thread giver([&] {
            for (int i = 0; i < count; ++i)
                ASSERT_TRUE(queue.give(packetOf(i, size)));
            queue.end(AVERROR_EOF);
        });
        PacketPtr pkt(av_packet_alloc());
        int next = 0;
        while (queue.take(pkt.get()) == 0) {
            EXPECT_EQ(pkt->pts, next);
            EXPECT_EQ(pkt->size, size);
            EXPECT_EQ(pkt->data[size - 1], static_cast<uint8_t>(next + size - 1));
            av_packet_unref(pkt.get());
            ++next;
        }
        giver.join();
        EXPECT_EQ(next, count);
        EXPECT_EQ(queue.take(pkt.get()), AVERROR_EOF) << "the end stays";
    }
}

TEST(PacketQueue, CancelFreesAGiverWaitingOnAFullQueue)
{
    PacketQueue queue;
    int given = 0;
    std::thread giver([&] {
        while (queue.give(packetOf(given, 1024)))
            ++given;
    });
    PacketPtr pkt(av_packet_alloc());
    ASSERT_EQ(queue.take(pkt.get()), 0); // the giver is running
    queue.cancel();
    giver.join(); // returns: the waiting give() gave up
    EXPECT_GT(given, 0);
}

TEST(BackgroundUnitHashing, GivesTheHashMadeInLine)
{
    // Two streams, packets given alternately, some of them large; the same
    // packets also through one never started, which hashes them in line.
    VideoUnitHasher inLine[2], background[2], notStarted[2];
    BackgroundUnitHashing hashing, unstarted;
    ASSERT_TRUE(hashing.start());
    for (int round = 0; round < 2; ++round) { // started again for a second file
        for (int i = 0; i < 500; ++i) {
            PacketPtr pkt = packetOf(i, i % 50 == 0 ? 300000 : 100 + i);
            ASSERT_TRUE(pkt);
            PacketPtr same(av_packet_clone(pkt.get()));
            ASSERT_TRUE(same);
            inLine[i % 2].add(pkt->data, static_cast<size_t>(pkt->size));
            hashing.add(&background[i % 2], pkt.get());
            EXPECT_EQ(pkt->data, nullptr) << "the payload was taken over";
            unstarted.add(&notStarted[i % 2], same.get());
            EXPECT_EQ(same->data, nullptr) << "the payload was taken over";
        }
        ASSERT_TRUE(hashing.finish());
        ASSERT_TRUE(unstarted.finish());
        for (int s = 0; s < 2; ++s) {
            EXPECT_EQ(background[s].hash(), inLine[s].hash());
            EXPECT_EQ(background[s].bytes(), inLine[s].bytes());
            EXPECT_EQ(notStarted[s].hash(), inLine[s].hash());
            EXPECT_EQ(notStarted[s].bytes(), inLine[s].bytes());
        }
        ASSERT_TRUE(hashing.start());
    }
}
