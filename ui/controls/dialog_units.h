#pragma once

// Dialog layouts are given in dialog units: a quarter of the dialog font's
// average character width horizontally and an eighth of its height
// vertically. These helpers turn them into pixels for a given font.

#include <QFont>
#include <QFontMetrics>
#include <QRect>

class DialogUnits {
public:
    explicit DialogUnits(const QFont& font)
    {
        const QFontMetrics metrics(font);
        // The average width of the 52 Latin letters is the customary base
        // width; QFontMetrics::averageCharWidth depends on the font's tables.
        const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
        m_baseX = (metrics.horizontalAdvance(letters) / 26 + 1) / 2;
        m_baseY = metrics.height();
        if (m_baseX <= 0)
            m_baseX = 6;
        if (m_baseY <= 0)
            m_baseY = 13;
    }

    int x(int units) const { return (units * m_baseX + 2) / 4; }
    int y(int units) const { return (units * m_baseY + 4) / 8; }
    QRect rect(int left, int top, int width, int height) const
    {
        return QRect(x(left), y(top), x(width), y(height));
    }
    int baseX() const { return m_baseX; }
    int baseY() const { return m_baseY; }

private:
    int m_baseX = 6;
    int m_baseY = 13;
};
