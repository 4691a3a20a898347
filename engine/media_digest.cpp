#include "media_digest.h"
#include "media_io.h"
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

MediaDigest DigestMedia(const std::string& utf8Path)
{
    MediaDigest d;
    MediaInput input;
    if (input.open(utf8Path, nullptr) < 0 || input.analyse() < 0)
        return d;
    AVFormatContext* in = input.context();
    PacketPtr pkt(av_packet_alloc());
    if (!pkt)
        return d;

    d.format_name = in->iformat->name;
    if (in->start_time != AV_NOPTS_VALUE)
        d.start_time_seconds = in->start_time / static_cast<double>(AV_TIME_BASE);
    d.first_video_pts = d.first_video_dts = AV_NOPTS_VALUE;

    // Streams are looked at as their first packet comes, so that a stream the
    // demuxer adds while reading is counted like the others.
    int firstVideo = -1;
    std::vector<int> videoSlot;
    unsigned seen = 0;
    const auto admit = [&](unsigned upTo) {
        for (; seen < upTo; ++seen) {
            const AVStream* st = in->streams[seen];
            videoSlot.push_back(-1);
            if (st->codecpar->codec_type != AVMEDIA_TYPE_VIDEO || (st->disposition & AV_DISPOSITION_ATTACHED_PIC))
                continue;
            videoSlot[seen] = static_cast<int>(d.video_stream_hashes.size());
            d.video_stream_hashes.push_back(0);
            d.video_stream_packets.push_back(0);
            if (firstVideo < 0) {
                firstVideo = static_cast<int>(seen);
                d.rotation = streamRotation(st);
                d.first_video_codec_tag = st->codecpar->codec_tag;
                d.first_video_codec_id = st->codecpar->codec_id;
                d.avg_frame_rate_num = st->avg_frame_rate.num;
                d.avg_frame_rate_den = st->avg_frame_rate.den;
                d.r_frame_rate_num = st->r_frame_rate.num;
                d.r_frame_rate_den = st->r_frame_rate.den;
            }
        }
    };
    admit(in->nb_streams);

    bool firstSeen = false;
    int rc;
    while ((rc = av_read_frame(in, pkt.get())) >= 0) {
        admit(in->nb_streams);
        const int s = pkt->stream_index;
        const AVMediaType type = s >= 0 && static_cast<unsigned>(s) < seen ? in->streams[s]->codecpar->codec_type
                                                                           : AVMEDIA_TYPE_UNKNOWN;
        const int slot = type == AVMEDIA_TYPE_VIDEO ? videoSlot[s] : -1;
        if (slot >= 0) {
            ++d.video_packets;
            d.video_payload_bytes += pkt->size;
            d.video_payload_hash = hashPayload(d.video_payload_hash, pkt->data, pkt->size);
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
    d.streams = static_cast<int>(in->nb_streams);
    d.video_streams = static_cast<int>(d.video_stream_hashes.size());
    for (unsigned i = 0; i < in->nb_streams; ++i)
        if (in->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            ++d.audio_streams;
    d.ok = rc == AVERROR_EOF;
    return d;
}
