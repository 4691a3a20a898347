// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/main/file_row_texts.h"

#include "engine/av_transcoder.h"
#include "jobs/duration_text.h"

#include <QDir>

QString formatColumnText(const QString& path)
{
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? path : path.mid(dot + 1);
}

QString frameSizeText(int width, int height)
{
    return QString::asprintf("%d*%d", width, height);
}

QString bitRateText(int bitsPerSecond)
{
    return QString::asprintf("%dkbps", bitsPerSecond / 1000);
}

QString frameRateText(int num, int den)
{
    const double rate = den == 0 ? 0.0 : static_cast<double>(num) / den;
    return QString::asprintf("%5.2ffps", rate);
}

QString durationText(int64_t durationUs)
{
    return QString::fromStdString(FormatTimeText(durationUs));
}

ProbeOutcome outcomeOf(const CAVTranscoder& prober, bool accepted)
{
    ProbeOutcome outcome;
    outcome.accepted = accepted;
    outcome.duration = prober.src_duration;
    outcome.width = prober.src_width;
    outcome.height = prober.src_height;
    outcome.bitRate = prober.video_bit_rate;
    outcome.frameRateNum = prober.src_frame_rate_num;
    outcome.frameRateDen = prober.src_frame_rate_den;
    outcome.profile = prober.src_video_profile;
    return outcome;
}

QString videoQualityText(const ProbeOutcome& probe, const QString& unknownText)
{
    if (probe.bitRate > 0)
        return bitRateText(probe.bitRate);
    if (probe.fileBytes <= 0 || probe.duration <= 0)
        return unknownText;
    // Bits per second of the whole file: the video's share is most of it in
    // the files this program is for.
    const double bits = static_cast<double>(probe.fileBytes) * 8.0 * 1e6 / static_cast<double>(probe.duration);
    if (bits < 1000.0 || bits > 2e12)
        return unknownText;
    return QString::asprintf("%lldkbps", static_cast<long long>(bits / 1000.0));
}

QStringList rowTexts(const QString& path, const ProbeOutcome& probe, const QString& statusText,
                     const QString& unknownText)
{
    QStringList texts(kFileListColumnCount);
    texts[kColumnPath] = path;
    texts[kColumnFormat] = formatColumnText(path);
    texts[kColumnDuration] = durationText(probe.duration);
    texts[kColumnFrameSize] = frameSizeText(probe.width, probe.height);
    texts[kColumnBitRate] = videoQualityText(probe, unknownText);
    texts[kColumnFrameRate] = frameRateText(probe.frameRateNum, probe.frameRateDen);
    texts[kColumnStatus] = statusText;
    texts[kColumnProfile] = QString::number(probe.profile);
    return texts;
}

QStringList rowTexts(const QString& path, const CAVTranscoder& job, const QString& statusText)
{
    return rowTexts(path, outcomeOf(job, true), statusText);
}

QString repairDoubledSeparators(const QString& path)
{
    const QChar sep = QDir::separator();
    if (path.isEmpty() || path.indexOf(sep) == 0)
        return path;
    const QString doubled(2, sep);
    QString repaired = path;
    repaired.replace(doubled, QString(sep));  // left to right, no overlap
    return repaired;
}
