// SPDX-License-Identifier: GPL-3.0-or-later
// Draws the button faces, the header check-box strip and the program icon
// into PNG files. Run it by hand after changing a picture and commit its output:
//   QT_QPA_PLATFORM=offscreen veltrane_make_pictures resources/
// Everything is drawn from fixed coordinates, so the same Qt gives the same files.

#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QFontMetricsF>
#include <QPainterPath>
#include <QtMath>

#include <algorithm>
#include <utility>
#include <vector>

#include <cstdio>

namespace {

const QColor kWhite(255, 255, 255);
// What is drawn white on a face: pure white is cut out of the button, so a
// caption in it would be a hole that shows the window and misses clicks.
const QColor kNearWhite(250, 250, 250);
// The main window's background, around the round remove-audio button.
const QColor kWindow(187, 222, 251);
const QColor kBorder(144, 202, 249);
const QColor kBlue(30, 136, 229);
const QColor kDarkBlue(21, 101, 192);
const QColor kGreen(67, 160, 71);
const QColor kRed(229, 57, 53);

// Face sizes: each whole inside its button at the window's real size (the
// dialog font's units make the list buttons 95 x 54 to 95 x 58 pixels, the
// remove-audio button 88 x 95 and the pills 63 x 30 and 100 x 30).
constexpr int kTileWidth = 94;
constexpr int kTileHeight = 53;
constexpr int kPillHeight = 29;

// A face is drawn in logical pixels at a device-pixel ratio, onto a
// transparent canvas of the ratio's size.
QImage canvas(int w, int h, qreal ratio)
{
    QImage image(qCeil(w * ratio), qCeil(h * ratio), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

void begin(QPainter& p, qreal ratio)
{
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.scale(ratio, ratio);
}

// Pure white is the cut-out colour: what the drawing left untouched becomes
// pure white, and everything it touched, its soft edges too, is laid over
// the window's colour, which is what shows around the cut-out button. Edges
// blended with white instead would ring the button with a light fringe.
QImage flatten(const QImage& drawn)
{
    QImage face(drawn.size(), QImage::Format_RGB32);
    for (int y = 0; y < drawn.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(drawn.constScanLine(y));
        auto* out = reinterpret_cast<QRgb*>(face.scanLine(y));
        for (int x = 0; x < drawn.width(); ++x) {
            const int a = qAlpha(in[x]);
            if (a == 0) {
                out[x] = kWhite.rgb();
                continue;
            }
            // Premultiplied: colour + window x (1 - alpha).
            const auto over = [a](int c, int w) { return std::min(255, c + (w * (255 - a) + 127) / 255); };
            QRgb px = qRgb(over(qRed(in[x]), kWindow.red()), over(qGreen(in[x]), kWindow.green()),
                           over(qBlue(in[x]), kWindow.blue()));
            if (px == kWhite.rgb())
                px = qRgb(254, 254, 254); // drawn white stays on the button
            out[x] = px;
        }
    }
    return face;
}

// The list buttons' tile: white, rounded, light-blue border; only the
// corners outside the border are cut away.
void tile(QPainter& p)
{
    p.setPen(QPen(kBorder, 3));
    p.setBrush(QColor(254, 254, 254));
    p.drawRoundedRect(QRectF(2.5, 2.5, kTileWidth - 5, kTileHeight - 5), 10, 10);
    p.translate((kTileWidth - 100) / 2.0, (kTileHeight - 56) / 2.0);
}

QImage addFiles(qreal ratio)
{
    QImage image = canvas(kTileWidth, kTileHeight, ratio);
    QPainter p(&image);
    begin(p, ratio);
    tile(p);
    p.setPen(Qt::NoPen);
    p.setBrush(kGreen);
    p.drawRoundedRect(QRectF(44, 12, 12, 32), 3, 3);
    p.drawRoundedRect(QRectF(34, 22, 32, 12), 3, 3);
    p.end();
    return flatten(image);
}

QImage removeSelected(qreal ratio)
{
    QImage image = canvas(kTileWidth, kTileHeight, ratio);
    QPainter p(&image);
    begin(p, ratio);
    tile(p);
    p.setPen(QPen(kRed, 8, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(38, 16), QPointF(62, 40));
    p.drawLine(QPointF(62, 16), QPointF(38, 40));
    p.end();
    return flatten(image);
}

QImage removeAll(qreal ratio)
{
    QImage image = canvas(kTileWidth, kTileHeight, ratio);
    QPainter p(&image);
    begin(p, ratio);
    tile(p);
    // Handle.
    p.setPen(QPen(QColor(141, 110, 99), 4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(64, 10), QPointF(52, 30));
    // Bristles: a red fan with darker strokes.
    QPainterPath fan;
    fan.moveTo(46, 28);
    fan.lineTo(58, 34);
    fan.lineTo(52, 48);
    fan.lineTo(32, 44);
    fan.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(kRed);
    p.drawPath(fan);
    p.setPen(QPen(QColor(183, 28, 28), 1.5));
    for (int i = 0; i < 4; ++i)
        p.drawLine(QPointF(50 + i * 1.5, 32 + i), QPointF(36 + i * 5, 45 + i * 0.8));
    p.end();
    return flatten(image);
}

void centredWord(QPainter& p, const QRectF& box, const QString& word, int pixelSize)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixelSize);
    font.setBold(true);
    // Laid out once at its logical size and scaled as a path: the same
    // shape at every ratio, never snapped to another ratio's pixels.
    QPainterPath text;
    text.addText(0, 0, font, word);
    const QRectF bounds = text.boundingRect();
    const QFontMetricsF metrics(font);
    const QPointF at(box.center().x() - bounds.width() / 2 - bounds.left(),
                     box.center().y() + (metrics.ascent() - metrics.descent()) / 2);
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(kNearWhite);
    p.drawPath(text.translated(at));
    p.restore();
}

QImage removeAudio(qreal ratio)
{
    // The button keeps its whole rectangle, so its corners are the window's.
    QImage image = canvas(84, 84, ratio);
    image.fill(kWindow);
    QPainter p(&image);
    begin(p, ratio);
    // The white ring: a thin light-blue rim outside an off-white band.
    p.setPen(QPen(kBorder, 2));
    p.setBrush(QColor(250, 250, 250));
    p.drawEllipse(QRectF(2, 2, 80, 80));
    p.setPen(Qt::NoPen);
    p.setBrush(kBlue);
    p.drawEllipse(QRectF(10, 10, 64, 64));
    centredWord(p, QRectF(10, 10, 64, 64), QStringLiteral("Start"), 16);
    p.end();
    return flatten(image);
}

QImage pill(int w, int h, const QString& words, int pixelSize, qreal ratio)
{
    QImage image = canvas(w, h, ratio);
    QPainter p(&image);
    begin(p, ratio);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(100, 181, 246));
    const QRectF body(1, 1, w - 2, h - 2);
    p.drawRoundedRect(body, body.height() / 2, body.height() / 2);
    centredWord(p, body, words, pixelSize);
    p.end();
    return flatten(image);
}

// 48 x 16, 8 bits per pixel, three 16 x 16 cells; magenta is transparent.
QImage headerStrip()
{
    QImage image(48, 16, QImage::Format_Indexed8);
    const QList<QRgb> colours = {qRgb(255, 0, 255), qRgb(134, 134, 134), qRgb(4, 4, 4),
                                 qRgb(192, 192, 192), qRgb(255, 255, 255)};
    image.setColorTable(colours);
    image.fill(0);
    for (int cell = 1; cell <= 2; ++cell) {
        const int x0 = cell * 16 + 3, y0 = 2;   // box: columns 3-15, rows 2-14
        for (int i = 0; i < 13; ++i) {
            for (int j = 0; j < 13; ++j)
                image.setPixel(x0 + i, y0 + j, 4);
        }
        // A sunken edge: the light bottom and right edges take the corners
        // they share with the dark top and left ones.
        for (int i = 0; i < 12; ++i) {
            image.setPixel(x0 + i, y0, 1);          // outer top
            image.setPixel(x0, y0 + i, 1);          // outer left
        }
        for (int i = 0; i < 13; ++i) {
            image.setPixel(x0 + i, y0 + 12, 4);     // outer bottom
            image.setPixel(x0 + 12, y0 + i, 4);     // outer right
        }
        for (int i = 1; i < 11; ++i) {
            image.setPixel(x0 + i, y0 + 1, 2);      // inner top
            image.setPixel(x0 + 1, y0 + i, 2);      // inner left
        }
        for (int i = 1; i < 12; ++i) {
            image.setPixel(x0 + i, y0 + 11, 3);     // inner bottom
            image.setPixel(x0 + 11, y0 + i, 3);     // inner right
        }
        if (cell == 2) {
            // Interior rows and columns counted from 0 (9 x 9 at box + 2).
            static const int tick[][3] = {{1, 7, 7}, {2, 6, 7}, {3, 1, 1}, {3, 5, 7}, {4, 1, 2},
                                          {4, 4, 6}, {5, 1, 5}, {6, 2, 4}, {7, 3, 3}};
            for (const auto& run : tick)
                for (int c = run[1]; c <= run[2]; ++c)
                    image.setPixel(x0 + 2 + c, y0 + 2 + run[0], 2);
        }
    }
    return image;
}

QImage icon(int size)
{
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 64.0, size / 64.0);
    // A film frame with a crossed-out speaker.
    p.setPen(Qt::NoPen);
    p.setBrush(kDarkBlue);
    p.drawRoundedRect(QRectF(4, 10, 56, 44), 8, 8);
    p.setBrush(kWhite);
    for (int i = 0; i < 6; ++i) {
        p.drawRect(QRectF(9 + i * 9, 13, 5, 4));
        p.drawRect(QRectF(9 + i * 9, 47, 5, 4));
    }
    QPainterPath speaker;
    speaker.moveTo(18, 27);
    speaker.lineTo(25, 27);
    speaker.lineTo(34, 20);
    speaker.lineTo(34, 44);
    speaker.lineTo(25, 37);
    speaker.lineTo(18, 37);
    speaker.closeSubpath();
    p.drawPath(speaker);
    p.setPen(QPen(kRed, 4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(38, 24), QPointF(48, 40));
    p.drawLine(QPointF(48, 24), QPointF(38, 40));
    return image;
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const QDir out(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("."));
    out.mkpath(QStringLiteral("bitmaps"));
    out.mkpath(QStringLiteral("icons"));
    struct Picture {
        QString name;
        QImage image;
    };
    std::vector<Picture> pictures;
    // Each face at the ratios screens commonly have; a control picks the
    // one for the screen it is on.
    const std::pair<const char*, qreal> ratios[] = {{"", 1.0}, {"@1.5x", 1.5}, {"@2x", 2.0}};
    for (const auto& [suffix, ratio] : ratios) {
        const auto face = [&pictures, suffix = QString::fromLatin1(suffix)](int id, const QImage& image) {
            pictures.push_back({QStringLiteral("bitmaps/%1%2.png").arg(id).arg(suffix), image});
        };
        face(178, addFiles(ratio));
        face(331, removeSelected(ratio));
        face(214, removeAll(ratio));
        face(295, removeAudio(ratio));
        face(335, pill(62, kPillHeight, QStringLiteral("Browse"), 12, ratio));
        face(268, pill(98, kPillHeight, QStringLiteral("Find Target"), 12, ratio));
    }
    pictures.push_back({QStringLiteral("bitmaps/292.png"), headerStrip()});
    pictures.push_back({QStringLiteral("icons/266.png"), icon(32)});
    pictures.push_back({QStringLiteral("icons/266-16.png"), icon(16)});
    pictures.push_back({QStringLiteral("icons/266-48.png"), icon(48)});
    pictures.push_back({QStringLiteral("icons/266-256.png"), icon(256)});
    for (const auto& picture : pictures) {
        const QString path = out.filePath(picture.name);
        if (!picture.image.save(path, "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    return 0;
}
