#include "av_transcoder.h"
#include "media_digest.h"
#include "stream_side_data.h"

#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <new>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace engine_detail {
void InputContextDeleter::operator()(AVFormatContext* ctx) const { avformat_close_input(&ctx); }
void OutputContextDeleter::operator()(AVFormatContext* ctx) const
{
    if (ctx->pb && !(ctx->oformat->flags & AVFMT_NOFILE))
        avio_closep(&ctx->pb);
    avformat_free_context(ctx);
}
void CodecContextDeleter::operator()(AVCodecContext* ctx) const { avcodec_free_context(&ctx); }
void PacketDeleter::operator()(AVPacket* pkt) const { av_packet_free(&pkt); }
} // namespace engine_detail

namespace {

bool isCoverPicture(const AVFormatContext* fmt, const AVStream* st)
{
    return st->codecpar->codec_id == AV_CODEC_ID_MJPEG && fmt->nb_streams > 2;
}

bool isPngOrNav(const AVStream* st)
{
    return st->codecpar->codec_id == AV_CODEC_ID_PNG || st->codecpar->codec_id == AV_CODEC_ID_DVD_NAV;
}

// One zeroed StreamContext per stream; false when out of memory.
bool allocStreamContexts(std::vector<StreamContext>& table, unsigned count)
{
    try {
        table.clear();
        table.resize(count);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// Opens and analyses path into ctx and gives it one zeroed StreamContext per
// stream: 0, -1 when it does not open, -2 when it cannot be analysed, or
// AVERROR(ENOMEM).
int openDemuxer(std::unique_ptr<AVFormatContext, engine_detail::InputContextDeleter>& ctx,
                std::vector<StreamContext>& table, const std::string& path)
{
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0)
        return -1;
    ctx.reset(raw);
    if (avformat_find_stream_info(raw, nullptr) < 0)
        return -2;
    if (!allocStreamContexts(table, raw->nb_streams))
        return AVERROR(ENOMEM);
    return 0;
}

// Allocates and fills a decoder for st; for video and audio also opens it.
// 0, a negative AVERROR, or 1 when FFmpeg has no decoder (stream skipped).
int openDecoder(AVStream* st, AVFormatContext* fmt, StreamContext& sc)
{
    const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
    if (!codec)
        return 1;
    std::unique_ptr<AVCodecContext, engine_detail::CodecContextDeleter> ctx(avcodec_alloc_context3(codec));
    if (!ctx)
        return AVERROR(ENOMEM);
    int rc = avcodec_parameters_to_context(ctx.get(), st->codecpar);
    if (rc < 0)
        return rc;
    const AVMediaType type = st->codecpar->codec_type;
    if (type == AVMEDIA_TYPE_VIDEO || type == AVMEDIA_TYPE_AUDIO) {
        if (type == AVMEDIA_TYPE_VIDEO)
            ctx->framerate = av_guess_frame_rate(fmt, st, nullptr);
        rc = avcodec_open2(ctx.get(), codec, nullptr);
        if (rc < 0)
            return rc;
    }
    sc.decoder = std::move(ctx);
    return 0;
}

// A table shorter than file_count reads as empty names, which fail to open.
const std::string& nameOf(const NameTable& table, int index)
{
    static const std::string empty;
    return index >= 0 && static_cast<size_t>(index) < table.size() ? table[index] : empty;
}

constexpr AVRounding kTsRounding = static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX);

} // namespace

CAVTranscoder::CAVTranscoder()
{
    for (auto& s : file_status)
        s.store(0, std::memory_order_relaxed);
}

CAVTranscoder::~CAVTranscoder()
{
    RequestStop();
    waitForWorker();
}

NameTable CAVTranscoder::AllocNameTable(int count, int size)
{
    NameTable table(count > 0 ? count : 0);
    for (auto& s : table)
        s.reserve(size > 0 ? size : 0);
    return table;
}

void CAVTranscoder::StartJob()
{
    waitForWorker();
    worker_running_.store(true);
    worker_ = std::thread([this] { TranscodeThread(this); });
}

void CAVTranscoder::RequestStop() { stop_requested.store(1); }

bool CAVTranscoder::isWorkerRunning() const { return worker_running_.load(); }

void CAVTranscoder::waitForWorker()
{
    if (worker_.joinable())
        worker_.join();
}

// ---------------------------------------------------------------------------
// Probe

int CAVTranscoder::ProbeMedia()
{
    input_context.reset();
    stream_contexts.clear();
    // Whatever way the probe ends, it leaves no demuxer or decoder open.
    struct Release {
        CAVTranscoder* t;
        ~Release()
        {
            t->stream_contexts.clear();
            t->input_context.reset();
        }
    } release{this};

    const int opened = openDemuxer(input_context, stream_contexts, probe_path);
    if (opened < 0)
        return opened;
    AVFormatContext* raw = input_context.get();

    int chosenVideo = -1;
    for (unsigned i = 0; i < raw->nb_streams; ++i) {
        AVStream* st = raw->streams[i];
        const AVMediaType type = st->codecpar->codec_type;
        if (isPngOrNav(st) || type == AVMEDIA_TYPE_SUBTITLE)
            continue;
        if (type == AVMEDIA_TYPE_VIDEO)
            chosenVideo = static_cast<int>(i);
        if (isCoverPicture(raw, st))
            continue;
        const int rc = openDecoder(st, raw, stream_contexts[i]);
        if (rc < 0)
            return rc;
        if (rc > 0)
            continue;
        const AVCodecContext* ctx = stream_contexts[i].decoder.get();
        if (type == AVMEDIA_TYPE_VIDEO) {
            src_width = ctx->width;
            src_height = ctx->height;
            video_bit_rate = static_cast<int>(static_cast<uint32_t>(ctx->bit_rate));
            src_frame_rate_num = ctx->framerate.num;
            src_frame_rate_den = ctx->framerate.den;
        }
        src_start_time = 0;
        src_end_time = src_duration = raw->duration;
    }
    av_dump_format(raw, 0, probe_path.c_str(), 0);
    if (chosenVideo < 0)
        return -1;
    src_video_profile = raw->streams[chosenVideo]->codecpar->profile;
    return 0;
}

// ---------------------------------------------------------------------------
// Worker

int CAVTranscoder::TranscodeThread(CAVTranscoder* job)
{
    const int rc = job->runJob();
    job->worker_running_.store(false);
    return rc;
}

int CAVTranscoder::runJob()
{
    const int count = std::min(std::max(file_count, 0), kMaxJobFiles);
    for (int i = 0; i < count; ++i)
        file_status[i].store(kFilePending);
    current_file.store(0);
    packet.reset(av_packet_alloc());
    if (!packet) {
        if (count > 0)
            file_status[0].store(kFileFailed);
        return -1;
    }

    while (current_file.load() < count) {
        const int f = current_file.load();
        file_percent.store(0);
        video_position = 0.0;
        video_slot_of_stream_.clear();
        video_slots_.clear();
        output_created_ = false;
        if (hash_video_packets)
            video_digest[f] = VideoCopyDigest{};

        if (stop_requested.load())
            return 0;

        if (OpenInputFile() < 0) {
            file_status[f].store(kFileFailed);
            ReleaseFile();
            return -1;
        }
        if (OpenOutputFile() < 0 || SetupStreamCopy() < 0) {
            file_status[f].store(kFileFailed);
            ReleaseFile();
            current_file.store(f + 1);
            continue;
        }
        av_dump_format(output_context.get(), 0, nameOf(output_names, f).c_str(), 1);
        const int header = writeHeader();
        if (header != 0) {
            file_status[f].store(kFileFailed);
            ReleaseFile();
            removeCreatedOutput();
            if (header < 0)
                return -1;
            current_file.store(f + 1);
            continue;
        }

        CopyPackets();

        // The trailer is written after a stop too, so a stopped file is a
        // finished, playable file. A trailer that cannot be written (disk
        // full, I/O error) leaves a broken file: that is a failure.
        const bool trailerOk = av_write_trailer(output_context.get()) >= 0;
        if (!trailerOk)
            file_status[f].store(kFileFailed);
        else if (!stop_requested.load() && file_status[f].load() != kFileFailed)
            file_status[f].store(kFileDone);
        ReleaseFile();
        if (!trailerOk)
            removeCreatedOutput();
        current_file.store(f + 1);
    }
    return 0;
}

int CAVTranscoder::OpenInputFile()
{
    const std::string& path = nameOf(input_names, current_file.load());
    const int opened = openDemuxer(input_context, stream_contexts, path);
    if (opened < 0)
        return opened == AVERROR(ENOMEM) ? opened : -1;
    AVFormatContext* raw = input_context.get();
    for (unsigned i = 0; i < raw->nb_streams; ++i) {
        AVStream* st = raw->streams[i];
        const AVMediaType type = st->codecpar->codec_type;
        if (isPngOrNav(st) || type == AVMEDIA_TYPE_SUBTITLE || type == AVMEDIA_TYPE_DATA)
            continue;
        if (isCoverPicture(raw, st))
            continue;
        const int rc = openDecoder(st, raw, stream_contexts[i]);
        if (rc < 0)
            return rc;
    }
    av_dump_format(raw, 0, path.c_str(), 0);
    return 0;
}

int CAVTranscoder::OpenOutputFile()
{
    AVFormatContext* raw = nullptr;
    const int rc = avformat_alloc_output_context2(&raw, nullptr, nullptr,
                                                  nameOf(output_names, current_file.load()).c_str());
    if (rc < 0 || !raw)
        return rc < 0 ? rc : AVERROR_UNKNOWN;
    output_context.reset(raw);
    return 0;
}

// Opens the output file and writes the header. 0 on success; 1 for a
// failure of this file only (the output name is taken by an existing file);
// negative for a failure that ends the job.
int CAVTranscoder::writeHeader()
{
    AVFormatContext* out = output_context.get();
    const std::string& path = nameOf(output_names, current_file.load());
    if (!(out->oformat->flags & AVFMT_NOFILE)) {
        // Claim the name first: an existing file is never opened for writing,
        // let alone truncated.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0)
            return errno == EEXIST ? 1 : AVERROR(errno);
        ::close(fd);
        output_created_ = true;
        const int rc = avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE);
        if (rc < 0)
            return rc;
    }
    const int rc = avformat_write_header(out, nullptr);
    return rc < 0 ? rc : 0;
}

void CAVTranscoder::removeCreatedOutput()
{
    if (output_created_)
        ::unlink(nameOf(output_names, current_file.load()).c_str());
    output_created_ = false;
}

int CAVTranscoder::SetupStreamCopy()
{
    AVFormatContext* in = input_context.get();
    AVFormatContext* out = output_context.get();
    const AVOutputFormat* ofmt = out->oformat;
    video_slot_of_stream_.assign(in->nb_streams, -1);
    int counter = 0;
    for (unsigned i = 0; i < in->nb_streams; ++i) {
        AVStream* ist = in->streams[i];
        const AVMediaType type = ist->codecpar->codec_type;
        StreamContext& sc = stream_contexts[i];
        if ((type != AVMEDIA_TYPE_VIDEO && type != AVMEDIA_TYPE_AUDIO) || isPngOrNav(ist)
            || isCoverPicture(in, ist)) {
            sc.output_index = -1;
            continue;
        }
        sc.output_index = counter++;
        AVStream* ost = avformat_new_stream(out, nullptr);
        if (!ost)
            return AVERROR_UNKNOWN;
        if (type == AVMEDIA_TYPE_VIDEO && av_dict_copy(&ost->metadata, ist->metadata, 0) < 0)
            return AVERROR(ENOMEM);
        if (avcodec_parameters_copy(ost->codecpar, ist->codecpar) < 0)
            return AVERROR_UNKNOWN;
        // Rotation and the like live in the stream's side data, not its tags.
        if (copyStreamSideData(ist, ost) < 0)
            return AVERROR(ENOMEM);
        // Keep the input's tag where this container knows it for this codec
        // (an HEVC 'hvc1' must not turn into 'hev1'); otherwise let the muxer
        // choose.
        const uint32_t tag = ist->codecpar->codec_tag;
        const bool keepTag = tag != 0 && ofmt->codec_tag
            && av_codec_get_id(ofmt->codec_tag, tag) == ist->codecpar->codec_id;
        ost->codecpar->codec_tag = keepTag ? tag : 0;
        ost->time_base = ist->time_base;
        if (type == AVMEDIA_TYPE_VIDEO) {
            video_slot_of_stream_[i] = static_cast<int>(video_slots_.size());
            video_slots_.push_back(VideoSlot{});
        }
    }
    return 0;
}

void CAVTranscoder::CopyPackets()
{
    AVFormatContext* in = input_context.get();
    AVFormatContext* out = output_context.get();
    AVPacket* pkt = packet.get();
    const int f = current_file.load();
    const double duration = file_duration[f];
    VideoCopyDigest* digest = hash_video_packets ? &video_digest[f] : nullptr;

    while (!stop_requested.load()) {
        if (av_read_frame(in, pkt) < 0)
            break;
        const int s = pkt->stream_index;
        if (s < 0 || static_cast<unsigned>(s) >= in->nb_streams || stream_contexts[s].output_index < 0) {
            av_packet_unref(pkt);
            continue;
        }
        const AVStream* ist = in->streams[s];
        const AVMediaType type = ist->codecpar->codec_type;
        if (type != AVMEDIA_TYPE_VIDEO && type != AVMEDIA_TYPE_AUDIO) {
            av_packet_unref(pkt);
            continue;
        }

        // No duration, no percentage: a negative value says so.
        if (!(duration > 0.0)) {
            file_percent.store(-1);
        } else {
            const double pct = video_position * 100.0 / duration;
            file_percent.store(pct >= 100.0 ? 100 : pct > 0.0 ? static_cast<int>(pct) : 0);
        }

        if (type == AVMEDIA_TYPE_AUDIO) {
            av_packet_unref(pkt);
            continue;
        }

        const int outIndex = stream_contexts[s].output_index;
        const AVStream* ost = out->streams[outIndex];
        pkt->pts = av_rescale_q_rnd(pkt->pts, ist->time_base, ost->time_base, kTsRounding);
        pkt->dts = av_rescale_q_rnd(pkt->dts, ist->time_base, ost->time_base, kTsRounding);
        pkt->duration = av_rescale_q(pkt->duration, ist->time_base, ost->time_base);
        pkt->pos = -1;
        video_time_base_num = ost->time_base.num;
        video_time_base_den = ost->time_base.den;

        const int slotIndex = video_slot_of_stream_[s];
        VideoSlot& slot = video_slots_[slotIndex];
        if (slot.first_packet) {
            if (pkt->pts != AV_NOPTS_VALUE && pkt->pts > 0)
                slot.start_pts = pkt->pts;
            slot.first_packet = false;
        }
        if (pkt->pts != AV_NOPTS_VALUE)
            pkt->pts -= slot.start_pts;
        if (pkt->dts >= -9000000000000LL && pkt->dts <= 1000000000000LL)
            pkt->dts -= slot.start_pts;
        if (slotIndex == 0 && pkt->pts != AV_NOPTS_VALUE)
            video_position = static_cast<double>(pkt->pts) * video_time_base_num / video_time_base_den;

        if (digest) {
            ++digest->video_packets;
            digest->payload_bytes += pkt->size;
            digest->payload_hash = hashPayload(digest->payload_hash, pkt->data, pkt->size);
        }
        pkt->stream_index = outIndex;
        // A packet the muxer refuses is dropped; copying goes on. With a single
        // video stream the packets already come in order, and the interleaving
        // queue would only hold them back waiting for audio that never comes.
        if (video_slots_.size() == 1)
            av_write_frame(out, pkt);
        else
            av_interleaved_write_frame(out, pkt);
        av_packet_unref(pkt);
    }
    av_packet_unref(pkt);
}

void CAVTranscoder::ReleaseFile()
{
    if (packet)
        av_packet_unref(packet.get());
    stream_contexts.clear();
    input_context.reset();
    output_context.reset();
}
