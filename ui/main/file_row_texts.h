// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The column texts of one file-list row, made from the engine's probe results
// right after a successful probe, and the path rules of the adding commands.

#include "engine/media_probe.h"

#include <QString>
#include <QStringList>

#include <cstdint>

// Columns of the file list.
enum FileListColumn {
    kColumnPath = 0,
    kColumnFormat,
    kColumnDuration,
    kColumnFrameSize,
    kColumnBitRate,
    kColumnFrameRate,
    kColumnStatus,
    kColumnProfile,
    kFileListColumnCount
};

// The text after the last "." of the path; the whole path when it has none.
QString formatColumnText(const QString& path);
// "W*H".
QString frameSizeText(int width, int height);
// Bits per second divided by 1000 (truncated), then "kbps".
QString bitRateText(int bitsPerSecond);
// num/den as "%5.2f" then "fps". A zero denominator gives the rate 0 rather
// than a division by zero.
QString frameRateText(int num, int den);
// The duration column: HH:MM:SS.mmm of a duration in microseconds.
QString durationText(int64_t durationUs);

// The video quality column: the container's bit rate, or when it gives none
// (Matroska, WebM, MPEG-TS) the file's own, its size over its duration;
// unknownText when neither is known.
QString videoQualityText(const ProbeInfo& probe, const QString& unknownText);

// All eight texts of a newly listed file, from what its probe found.
QStringList rowTexts(const QString& path, const ProbeInfo& probe, const QString& statusText,
                     const QString& unknownText = QStringLiteral("unknown"));

// Repairs the doubled separator an open-file dialog can give for a file in a
// drive's root folder: when the path is not empty and its first separator is
// not its first character, each pair of adjacent separators (scanned from
// the left, without overlap) becomes one. Paths that start with a separator
// (every absolute path here, and network paths) stay as they are.
QString repairDoubledSeparators(const QString& path);
