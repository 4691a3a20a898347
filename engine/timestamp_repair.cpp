// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/timestamp_repair.h"

#include <algorithm>
#include <functional>

extern "C" {
#include <libavcodec/packet.h>
#include <libavutil/avutil.h>
}

namespace {

// The reorder delay a buffer is made for at most (H.264's and HEVC's limit).
constexpr int kMaxReorder = 16;

bool discarded(const AVPacket* pkt) { return (pkt->flags & AV_PKT_FLAG_DISCARD) != 0; }

} // namespace

TimestampRepair::TimestampRepair(int reorderHint, bool strict)
    : step_(strict ? 1 : 0), reorder_(std::clamp(reorderHint, 0, kMaxReorder))
{
}

int64_t TimestampRepair::startShiftOf(const std::vector<const AVPacket*>& firstPackets)
{
    auto from = std::find_if(firstPackets.begin(), firstPackets.end(),
                             [](const AVPacket* p) { return (p->flags & AV_PKT_FLAG_KEY) != 0; });
    if (from == firstPackets.end())
        from = firstPackets.begin();
    int64_t first = INT64_MAX;
    for (auto it = from; it != firstPackets.end(); ++it)
        if ((*it)->pts != AV_NOPTS_VALUE && !discarded(*it))
            first = std::min(first, (*it)->pts);
    return first != INT64_MAX && first > 0 ? first : 0;
}

void TimestampRepair::setStartShift(int64_t shift)
{
    shift_ = shift;
    shiftKnown_ = true;
}

void TimestampRepair::push(PacketPtr pkt)
{
    noteEntry(pkt.get());
    window_.push_back(std::move(pkt));
}

// Looks at each packet as it comes in, ahead of its turn, so that the
// repair is on before the packets leading up to a fault are let go.
void TimestampRepair::noteEntry(const AVPacket* pkt)
{
    if (pkt->pts != AV_NOPTS_VALUE) {
        const auto later = std::count_if(recentPts_.begin(), recentPts_.end(), [&](int64_t p) { return p > pkt->pts; });
        reorder_ = std::max(reorder_, static_cast<int>(std::min<int64_t>(later, kMaxReorder)));
        recentPts_.push_back(pkt->pts);
        pendingPts_.push_back(pkt->pts);
        std::push_heap(pendingPts_.begin(), pendingPts_.end(), std::greater<int64_t>());
        if (ptsStep_ == 0 && pkt->duration > 0)
            ptsStep_ = pkt->duration;
        if (recentPts_.size() > static_cast<size_t>(kMaxReorder) + 1)
            recentPts_.erase(recentPts_.begin());
    }
    if (pkt->dts == AV_NOPTS_VALUE) {
        if (pkt->pts == AV_NOPTS_VALUE)
            ++untimedSinceDts_; // placed after the one before it: no fault
        else
            regenerate_ = true;
        return;
    }
    if ((pkt->pts != AV_NOPTS_VALUE && pkt->dts > pkt->pts)
        || (entryDts_ != INT64_MIN && pkt->dts < entryDts_ + untimedSinceDts_ + step_))
        regenerate_ = true;
    entryDts_ = pkt->dts;
    untimedSinceDts_ = 0;
}

PacketPtr TimestampRepair::pop(bool flush)
{
    if (window_.empty() || (!flush && window_.size() < kWindow))
        return nullptr;
    if (!shiftKnown_) {
        std::vector<const AVPacket*> first;
        for (const PacketPtr& p : window_)
            first.push_back(p.get());
        setStartShift(startShiftOf(first));
    }
    PacketPtr pkt = std::move(window_.front());
    window_.erase(window_.begin());
    if (pkt->pts != AV_NOPTS_VALUE)
        pkt->pts -= shift_;
    if (pkt->dts != AV_NOPTS_VALUE)
        pkt->dts -= shift_;
    repair(pkt.get());
    return pkt;
}

// The dts the next packet with a pts gets when the stream's own cannot be
// kept: the (n - delay)-th smallest presentation time, before the shift.
int64_t TimestampRepair::dtsFromPresentation()
{
    const auto later = std::greater<int64_t>();
    const int64_t n = timedOut_++;
    const int64_t k = n - reorder_;
    if (k < 0 && usedPts_ == 0)
        return pendingPts_.front() + k * std::max<int64_t>(ptsStep_, 1);
    int64_t dts = pendingPts_.front();
    while (usedPts_ <= k && !pendingPts_.empty()) {
        dts = pendingPts_.front();
        std::pop_heap(pendingPts_.begin(), pendingPts_.end(), later);
        pendingPts_.pop_back();
        ++usedPts_;
    }
    return dts;
}

void TimestampRepair::repair(AVPacket* pkt)
{
    const int64_t origPts = pkt->pts;
    const int64_t origDts = pkt->dts;
    if (pkt->pts == AV_NOPTS_VALUE && pkt->dts == AV_NOPTS_VALUE) {
        // A field or slice of the picture before it.
        pkt->dts = lastDts_ == INT64_MIN ? 0 : lastDts_ + 1;
        pkt->pts = lastPts_ == INT64_MIN ? pkt->dts : std::max(pkt->dts, lastPts_ + 1);
    } else if (pkt->pts != AV_NOPTS_VALUE) {
        const int64_t fromPts = dtsFromPresentation() - shift_;
        const bool ownFits = pkt->dts != AV_NOPTS_VALUE && pkt->dts <= pkt->pts
            && (lastDts_ == INT64_MIN || pkt->dts >= lastDts_ + step_);
        if (regenerate_ || !ownFits) {
            regenerate_ = true;
            pkt->dts = lastDts_ == INT64_MIN ? fromPts : std::max(fromPts, lastDts_ + step_);
        }
    } else if (lastDts_ != INT64_MIN && pkt->dts < lastDts_ + step_) {
        pkt->dts = lastDts_ + step_; // only a dts: it goes on from the last
    }
    // A pts below every dts the packet can have is no presentation time but
    // a broken one (a clock jump in a capture): the picture is shown when it
    // is decoded, rather than lost.
    if (pkt->pts != AV_NOPTS_VALUE && pkt->dts != AV_NOPTS_VALUE && pkt->pts < pkt->dts)
        pkt->pts = pkt->dts;
    if (pkt->pts != origPts || pkt->dts != origDts)
        ++repaired_;
    lastDts_ = pkt->dts;
    if (pkt->pts != AV_NOPTS_VALUE)
        lastPts_ = pkt->pts;
}
