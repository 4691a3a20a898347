#include "control_button.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// A picture with white corners and a white hole in its middle.
QImage holedPicture()
{
    QImage image(20, 10, QImage::Format_RGB32);
    image.fill(Qt::white);
    for (int y = 0; y < 10; ++y)
        for (int x = 2; x < 18; ++x)
            image.setPixel(x, y, qRgb(30, 136, 229));
    for (int y = 4; y < 6; ++y)
        for (int x = 9; x < 11; ++x)
            image.setPixel(x, y, qRgb(255, 255, 255));
    image.setPixel(15, 5, qRgb(254, 255, 255));   // almost white stays
    return image;
}

QRgb pixelAt(QWidget& widget, QPoint at)
{
    return widget.grab().toImage().pixel(at);
}

} // namespace

TEST(ControlButton, RegionIsExactlyTheNonWhitePixels)
{
    const QImage picture = holedPicture();
    const std::optional<QRegion> region =
        CControlButton::RegionFromBitmap(picture, qRgb(255, 255, 255), qRgb(0, 0, 0));
    ASSERT_TRUE(region);
    for (int y = -1; y <= 10; ++y)
        for (int x = -1; x <= 20; ++x) {
            const bool inside = x >= 0 && y >= 0 && x < 20 && y < 10 && picture.pixel(x, y) != qRgb(255, 255, 255);
            EXPECT_EQ(region->contains(QPoint(x, y)), inside) << x << "," << y;
        }

    // A tolerance widens the transparent range upward per component.
    const auto wide = CControlButton::RegionFromBitmap(picture, qRgb(254, 255, 255), qRgb(1, 0, 0));
    EXPECT_FALSE(wide->contains(QPoint(15, 5)));
    EXPECT_TRUE(wide->contains(QPoint(3, 3)));

    QImage white(8, 8, QImage::Format_RGB32);
    white.fill(Qt::white);
    EXPECT_TRUE(CControlButton::RegionFromBitmap(white, qRgb(255, 255, 255), 0)->isEmpty());
    EXPECT_FALSE(CControlButton::RegionFromBitmap(QImage(), qRgb(255, 255, 255), 0).has_value());
}

TEST(ControlButton, ShapedFaceButtonsCutTheirWhiteAway)
{
    struct Case {
        int face;
        QSize size;
    };
    const Case faces[] = {{178, {100, 56}}, {331, {100, 56}}, {214, {100, 56}},
                          {295, {84, 84}},  {335, {65, 35}},  {268, {96, 35}}};
    for (const Case& c : faces) {
        SCOPED_TRACE(c.face);
        const QImage face = CControlButton::loadBitmap(c.face);
        ASSERT_EQ(face.size(), c.size);
        CControlButton button;
        button.setGeometry(0, 0, c.size.width() + 10, c.size.height() + 10);   // larger than the face
        button.SetRegionFromBitmap(c.face, true);
        ASSERT_TRUE(button.shape());
        // The corners are white and cut away; just below the top edge's
        // middle is part of the button.
        EXPECT_FALSE(button.shape()->contains(QPoint(1, 1)));
        EXPECT_TRUE(button.shape()->contains(QPoint(c.size.width() / 2, 5)));
        // Beyond the picture is outside.
        EXPECT_FALSE(button.shape()->contains(QPoint(c.size.width() + 2, c.size.height() / 2)));
        EXPECT_EQ(button.mask(), *button.shape());
    }

    CControlButton missing;
    missing.resize(30, 30);
    missing.SetRegionFromBitmap(178, true);
    missing.SetRegionFromBitmap(9999, true);   // no such picture: the full rectangle again
    EXPECT_FALSE(missing.shape());
    EXPECT_TRUE(missing.mask().isEmpty());
}

TEST(ControlButton, ClicksCountOnlyOnThePicture)
{
    CControlButton button;
    button.resize(100, 56);
    button.SetRegionFromBitmap(178, true);
    button.SetBitmaps(178, 178, 178);
    button.show();
    QSignalSpy clicked(&button, &QAbstractButton::clicked);

    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(50, 28));   // the plus sign
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(20, 10));   // inside the tile, off-white
    EXPECT_EQ(clicked.count(), 2);
    // (QTest reads a null point as the centre, so the corner is at (1, 1).)
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(1, 1));     // white corner
    EXPECT_EQ(clicked.count(), 2);

    // White inside the picture is cut out too: the letters of "Start".
    CControlButton round;
    round.resize(84, 84);
    round.SetRegionFromBitmap(295, true);
    round.show();
    QSignalSpy roundClicked(&round, &QAbstractButton::clicked);
    const QImage face = CControlButton::loadBitmap(295);
    QPoint letter(-1, -1);
    for (int x = 30; x < 54 && letter.x() < 0; ++x)
        if (face.pixel(x, 42) == qRgb(255, 255, 255))
            letter = QPoint(x, 42);
    ASSERT_GE(letter.x(), 0);
    QTest::mouseClick(&round, Qt::LeftButton, {}, letter);
    EXPECT_EQ(roundClicked.count(), 0);
    QTest::mouseClick(&round, Qt::LeftButton, {}, QPoint(15, 42));   // blue
    EXPECT_EQ(roundClicked.count(), 1);
}

TEST(ControlButton, HoverAndPressedFaces)
{
    // Three different faces so the pictures tell the states apart.
    CControlButton button;
    button.resize(100, 56);
    button.SetBitmaps(/*hover*/ 331, /*normal*/ 178, /*pressed*/ 214);
    button.show();
    const QPoint plus(50, 28);   // green in 178, white tile in 331
    const QImage normal = CControlButton::loadBitmap(178), hover = CControlButton::loadBitmap(331),
                 pressed = CControlButton::loadBitmap(214);
    ASSERT_NE(normal.pixel(plus), hover.pixel(plus));
    EXPECT_EQ(pixelAt(button, plus), normal.pixel(plus));

    QTest::mouseMove(&button, plus);
    QTRY_VERIFY_WITH_TIMEOUT(button.isHovering(), 500);
    EXPECT_EQ(pixelAt(button, plus), hover.pixel(plus));

    // Held down: the pressed face is drawn over the hover face.
    QTest::mousePress(&button, Qt::LeftButton, {}, plus);
    EXPECT_EQ(button.grab().toImage().convertToFormat(QImage::Format_RGB32),
              pressed.convertToFormat(QImage::Format_RGB32));
    QTest::mouseRelease(&button, Qt::LeftButton, {}, plus);

    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&button, &leave);
    EXPECT_FALSE(button.isHovering());
    EXPECT_EQ(pixelAt(button, plus), normal.pixel(plus));

    // A disabled button never shows the hover face.
    button.setEnabled(false);
    QTest::mouseMove(&button, plus + QPoint(1, 1));
    QTest::qWait(20);
    EXPECT_FALSE(button.isHovering());
    EXPECT_EQ(pixelAt(button, plus), normal.pixel(plus));
}
