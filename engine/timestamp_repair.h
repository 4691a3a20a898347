// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Puts one video stream's timestamps in an order every muxer takes, without
// moving any picture's presentation time, and moves the stream so that its
// first shown picture is at zero.
//
// Real recordings carry timestamps a muxer refuses: a dts above its pts
// (encoders that write B-frames' dts in display order), a dts that jumps back
// or repeats, field and slice packets with no timestamp at all, or no dts at
// all (Matroska). Such packets are repaired here instead of being lost:
// - the pts is never changed, only the dts: once a stream shows a fault, its
//   dts are made anew from the pts: the n-th packet gets the (n - delay)-th
//   smallest presentation time, where the delay is how many pictures a
//   picture ever came behind in decode order (measured as packets come in;
//   the first ones step back from the smallest). That is never above the
//   packet's own pts, and never goes back; only a pts below every dts the
//   packet can have (a capture's clock jump, no presentation time at all)
//   is set to that dts;
// - a packet with neither timestamp (the second field of a picture, a slice)
//   is placed one tick after the packet before it;
// - a stream whose timestamps are right keeps them as they are.
// Packets are held a short window ahead so that a fault switches the
// repair on before the packets leading up to it are let go.
//
// All timestamps are in the input stream's time base.

#include "engine/ffmpeg_ptr.h"

#include <cstdint>
#include <vector>

class TimestampRepair {
public:
    // Packets held before the first is let go: enough for every reorder
    // delay a codec allows (16 pictures).
    static constexpr size_t kWindow = 17;

    // reorderHint: the demuxer's reorder delay (video_delay), 0 when unknown.
    // strict: the muxer wants every dts above the last (not only not below).
    explicit TimestampRepair(int reorderHint = 0, bool strict = true);
    TimestampRepair(TimestampRepair&&) noexcept = default;
    TimestampRepair& operator=(TimestampRepair&&) noexcept = default;
    TimestampRepair(const TimestampRepair&) = delete;
    TimestampRepair& operator=(const TimestampRepair&) = delete;

    // Takes pkt over; its timestamps are still the input's.
    void push(PacketPtr pkt);
    // The next packet to write, shifted and repaired, or null while the
    // window is not full. With flush, every held packet comes out.
    PacketPtr pop(bool flush);

    // Where the stream's first shown picture is: the smallest pts of the
    // first packets that are not marked to be discarded, counted from the
    // first key packet (pictures before it cannot be shown). 0 when none is
    // later than 0. Known once the first packet was let go, or given.
    int64_t startShift() const { return shift_; }
    void setStartShift(int64_t shift);
    // The shift the first packets give (in decode order), as startShift()
    // would.
    static int64_t startShiftOf(const std::vector<const AVPacket*>& firstPackets);

    // How many packets had a timestamp set or changed.
    int64_t repairedPackets() const { return repaired_; }

private:
    void noteEntry(const AVPacket* pkt);
    void repair(AVPacket* pkt);
    int64_t dtsFromPresentation();

    std::vector<PacketPtr> window_; // a few packets: taken from the front
    bool shiftKnown_ = false;
    int64_t shift_ = 0;
    int64_t step_ = 1;          // least dts step the muxer takes: 1 when strict, else 0
    bool regenerate_ = false;   // the stream's own dts cannot be kept
    int reorder_ = 0;           // pictures a pts may come ahead of its place
    // What came in: the pts seen (for the reorder delay), the last set dts
    // and how many untimed packets followed it.
    std::vector<int64_t> recentPts_;
    int64_t entryDts_ = INT64_MIN;
    int64_t untimedSinceDts_ = 0;
    // Presentation times come in but not yet used as a dts (a min-heap), and
    // what went out.
    std::vector<int64_t> pendingPts_;
    int64_t timedOut_ = 0;  // packets with a pts let go
    int64_t usedPts_ = 0;   // taken from pendingPts_
    int64_t ptsStep_ = 0;   // a picture's duration, for stepping back before the first
    int64_t lastDts_ = INT64_MIN;
    int64_t lastPts_ = INT64_MIN;
    int64_t repaired_ = 0;
};
