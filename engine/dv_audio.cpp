// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/dv_audio.h"

#include <cstring>

namespace {
constexpr size_t kDifBlock = 80;
constexpr unsigned kAudioSection = 3; // section type in the top three bits of a block's first byte
constexpr size_t kBlockId = 3;        // ID bytes, then the 5-byte auxiliary pack, then 72 sample bytes
constexpr size_t kPack = 5;
} // namespace

void silenceDvAudio(uint8_t* frame, size_t size)
{
    for (size_t at = 0; at + kDifBlock <= size; at += kDifBlock) {
        uint8_t* block = frame + at;
        if ((block[0] >> 5) != kAudioSection)
            continue;
        // An all-ones pack is "no information": no audio source, no control.
        std::memset(block + kBlockId, 0xFF, kPack);
        std::memset(block + kBlockId + kPack, 0, kDifBlock - kBlockId - kPack);
    }
}
