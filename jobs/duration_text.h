// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The HH:MM:SS.mmm time text that the file list shows for a duration and that
// a launch reads back as the file's length.

#include <cstdint>
#include <string>

// Milliseconds of a HH:MM:SS.mmm text. Numbers are read from their leading
// digits (after optional blanks and sign); anything unreadable counts as 0.
// Results beyond the int range saturate instead of wrapping.
int ParseDuration(const std::string& text);

// HH:MM:SS.mmm of a duration in microseconds. Hours, minutes and seconds get
// at least two digits (more hours are written in full), milliseconds three.
// An unset (INT64_MIN) or negative duration gives "00:00:00.000".
std::string FormatTimeText(int64_t durationUs);
