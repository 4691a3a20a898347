// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Stream side data moved from AVStream into the codec parameters in FFmpeg 6.1;
// these helpers hide where it lives.

#include <cstddef>
#include <cstdint>

extern "C" {
#include <libavcodec/packet.h>
}

struct AVStream;

// The side data of the given type that st carries, or null.
const uint8_t* streamSideData(const AVStream* st, AVPacketSideDataType type, size_t* size);

// Rotation in degrees of the stream's display matrix, 0 when it has none.
double streamRotation(const AVStream* st);
// Copies every side-data entry of in onto out; 0 or a negative AVERROR.
int copyStreamSideData(const AVStream* in, AVStream* out);
// Whether st carries a description that the MP4/MOV muxer writes only when
// allowed boxes outside the published standard: the Dolby Vision
// configuration record (dvcC/dvvC), stereo 3D (st3d), spherical (sv3d).
bool hasUnofficialMovDescription(const AVStream* st);
