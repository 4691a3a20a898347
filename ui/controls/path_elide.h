// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Shortening a path to a width so that what matters shows: the file's name
// stays whole after "…/" and the start of the path fills what room is left;
// a name too long by itself loses its middle.

#include <QFontMetrics>
#include <QString>

inline QString elidePath(const QString& path, const QFontMetrics& metrics, int width)
{
    if (metrics.horizontalAdvance(path) <= width)
        return path;
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QString tail = QStringLiteral("\u2026") + path.mid(slash < 0 ? 0 : slash);
    if (slash < 0 || metrics.horizontalAdvance(tail) > width)
        return metrics.elidedText(path.mid(slash + 1), Qt::ElideMiddle, width);
    // The longest start of the path that fits before the tail.
    qsizetype low = 0;
    qsizetype high = slash;
    while (low < high) {
        const qsizetype mid = (low + high + 1) / 2;
        if (metrics.horizontalAdvance(path.left(mid) + tail) <= width)
            low = mid;
        else
            high = mid - 1;
    }
    return path.left(low) + tail;
}
