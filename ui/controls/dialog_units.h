// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Dialog layouts are given in dialog units: a quarter of the dialog font's
// average character width horizontally and an eighth of its height
// vertically. These helpers turn them into pixels for a given font.

#include "resources/dialog_layout.h"

#include <QFont>
#include <QFontMetrics>
#include <QRect>
#include <QString>
#include <QWidget>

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
    QRect rect(const ControlRect& r) const { return rect(r.x, r.y, r.width, r.height); }
    int baseX() const { return m_baseX; }
    int baseY() const { return m_baseY; }

private:
    int m_baseX = 6;
    int m_baseY = 13;
};

// Both dialogs are built the same way from their layouts: the dialog gets the
// layout's font and fixed size, each control is named after its id and placed
// at its rectangle, and a control is found again by its id.

inline void setUpDialog(QWidget* dialog, const DialogLayout& layout)
{
    dialog->setFont(QFont(QString::fromLatin1(layout.fontFamily), layout.fontPointSize));
    const DialogUnits units(dialog->font());
    dialog->setFixedSize(units.x(layout.width), units.y(layout.height));
}

// widget is a direct child of its dialog, which has been set up.
inline void placeControl(QWidget* widget, const DialogLayout& layout, int id)
{
    widget->setObjectName(QString::number(id));
    widget->setGeometry(DialogUnits(widget->parentWidget()->font()).rect(layout.rect(id)));
}

// The control of id (the dialog itself for the layout's own id), or null.
inline QWidget* dialogControl(const QWidget* dialog, const DialogLayout& layout, int id)
{
    if (id == layout.dialogId)
        return const_cast<QWidget*>(dialog);
    return dialog->findChild<QWidget*>(QString::number(id), Qt::FindDirectChildrenOnly);
}
