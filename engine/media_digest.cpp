#include "media_digest.h"
#include "stream_side_data.h"

#include <cstring>
#include <memory>

extern "C" {
#include <libavformat/avformat.h>
}

uint64_t hashPayload(uint64_t hash, const uint8_t* data, size_t size)
{
    constexpr uint64_t kMul = 0x9E3779B97F4A7C15ull;
    auto mix = [](uint64_t h, uint64_t w) {
        h ^= w;
        h *= kMul;
        return h ^ (h >> 29);
    };
    hash = mix(hash, size);
    size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        uint64_t w;
        std::memcpy(&w, data + i, 8);
        hash = mix(hash, w);
    }
    if (i < size) {
        uint64_t w = 0;
        std::memcpy(&w, data + i, size - i);
        hash = mix(hash, w);
    }
    return hash;
}

namespace {
struct InputCloser {
    void operator()(AVFormatContext* ctx) const { avformat_close_input(&ctx); }
};
struct PacketFreer {
    void operator()(AVPacket* pkt) const { av_packet_free(&pkt); }
};
} // namespace

MediaDigest DigestMedia(const std::string& utf8Path)
{
    MediaDigest d;
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, utf8Path.c_str(), nullptr, nullptr) < 0)
        return d;
    std::unique_ptr<AVFormatContext, InputCloser> in(raw);
    if (avformat_find_stream_info(in.get(), nullptr) < 0)
        return d;
    std::unique_ptr<AVPacket, PacketFreer> pkt(av_packet_alloc());
    if (!pkt)
        return d;

    d.streams = static_cast<int>(in->nb_streams);
    d.format_name = in->iformat->name;
    if (in->start_time != AV_NOPTS_VALUE)
        d.start_time_seconds = in->start_time / static_cast<double>(AV_TIME_BASE);
    d.first_video_pts = d.first_video_dts = AV_NOPTS_VALUE;

    int firstVideo = -1;
    std::vector<int> videoSlot(in->nb_streams, -1);
    for (unsigned i = 0; i < in->nb_streams; ++i) {
        const AVStream* st = in->streams[i];
        if (st->codecpar->codec_type != AVMEDIA_TYPE_VIDEO)
            continue;
        videoSlot[i] = static_cast<int>(d.video_stream_hashes.size());
        d.video_stream_hashes.push_back(0);
        d.video_stream_packets.push_back(0);
        if (firstVideo < 0) {
            firstVideo = static_cast<int>(i);
            d.rotation = streamRotation(st);
            d.first_video_codec_tag = st->codecpar->codec_tag;
            d.first_video_codec_id = st->codecpar->codec_id;
        }
    }

    bool firstSeen = false;
    int rc;
    while ((rc = av_read_frame(in.get(), pkt.get())) >= 0) {
        const int s = pkt->stream_index;
        const AVMediaType type = in->streams[s]->codecpar->codec_type;
        if (type == AVMEDIA_TYPE_VIDEO) {
            ++d.video_packets;
            d.video_payload_bytes += pkt->size;
            d.video_payload_hash = hashPayload(d.video_payload_hash, pkt->data, pkt->size);
            const int slot = videoSlot[s];
            d.video_stream_hashes[slot] = hashPayload(d.video_stream_hashes[slot], pkt->data, pkt->size);
            ++d.video_stream_packets[slot];
            if (s == firstVideo && !firstSeen) {
                firstSeen = true;
                d.first_video_pts = pkt->pts;
                d.first_video_dts = pkt->dts;
                if (pkt->pts != AV_NOPTS_VALUE)
                    d.first_video_pts_seconds = pkt->pts * av_q2d(in->streams[s]->time_base);
            }
        } else if (type == AVMEDIA_TYPE_AUDIO) {
            ++d.audio_packets;
        } else {
            ++d.other_packets;
        }
        av_packet_unref(pkt.get());
    }
    d.ok = rc == AVERROR_EOF;
    return d;
}
