#pragma once

// Owning pointers for the FFmpeg objects the engine creates: one deleter per
// type, so that every early return releases what was opened.

#include <memory>

struct AVFormatContext;
struct AVCodecContext;
struct AVPacket;

namespace engine_detail {
struct InputContextDeleter { void operator()(AVFormatContext* ctx) const; };
// Frees the muxer only: its I/O context belongs to an OutputFile.
struct OutputContextDeleter { void operator()(AVFormatContext* ctx) const; };
struct CodecContextDeleter { void operator()(AVCodecContext* ctx) const; };
struct PacketDeleter { void operator()(AVPacket* pkt) const; };
} // namespace engine_detail

using InputContextPtr = std::unique_ptr<AVFormatContext, engine_detail::InputContextDeleter>;
using OutputContextPtr = std::unique_ptr<AVFormatContext, engine_detail::OutputContextDeleter>;
using CodecContextPtr = std::unique_ptr<AVCodecContext, engine_detail::CodecContextDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, engine_detail::PacketDeleter>;
