#include "file_row_texts.h"

#include "av_transcoder.h"
#include "job_paths.h"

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

QStringList rowTexts(const QString& path, const CAVTranscoder& job, const QString& statusText)
{
    QStringList texts(kFileListColumnCount);
    texts[kColumnPath] = path;
    texts[kColumnFormat] = formatColumnText(path);
    texts[kColumnDuration] = durationText(job.src_duration);
    texts[kColumnFrameSize] = frameSizeText(job.src_width, job.src_height);
    texts[kColumnBitRate] = bitRateText(job.video_bit_rate);
    texts[kColumnFrameRate] = frameRateText(job.src_frame_rate_num, job.src_frame_rate_den);
    texts[kColumnStatus] = statusText;
    texts[kColumnProfile] = QString::number(job.src_video_profile);
    return texts;
}

QString fileNameOf(const QString& path)
{
    const qsizetype sep = path.lastIndexOf(QDir::separator());
    return sep < 0 ? path : path.mid(sep + 1);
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
