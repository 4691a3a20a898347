// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A DV frame carries its sound inside itself: nine of every 150 blocks of
// each DIF sequence are audio. Copying the video packet would copy the sound.

#include <cstddef>
#include <cstdint>

// Turns every audio block of the DV frame into silence without a source
// description, so that no reader finds a sound track in it. The header,
// subcode, video-auxiliary and video blocks are left exactly as they are.
void silenceDvAudio(uint8_t* frame, size_t size);
