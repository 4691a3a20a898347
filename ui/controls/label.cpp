// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/controls/label.h"

#include <QApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QPainter>
#include <QPixmap>

CLabel::CLabel(QWidget* parent, unsigned style)
    : QWidget(parent)
    , m_style(style)
{
    // The whole client area is painted every time; nothing to erase first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    takeSystemColours();
    PreSubclassWindow();
}

void CLabel::PreSubclassWindow()
{
    // A control without a font of its own paints in the system font.
    m_logFont = testAttribute(Qt::WA_SetFont) || (parentWidget() && parentWidget()->testAttribute(Qt::WA_SetFont))
        ? font()
        : QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    m_font = m_logFont;
}

void CLabel::takeSystemColours()
{
    // The system colours, unless the dialog fixed its own: then the label
    // paints in those, as the text beside it does.
    const QPalette pal = palette();
    m_textColour = pal.color(QPalette::WindowText);
    m_faceBrush = pal.color(QPalette::Button);
}

void CLabel::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    update();
}

void CLabel::setStaticStyle(unsigned style)
{
    m_style = style;
    update();
}

int CLabel::drawFlags(unsigned style, const QString& text)
{
    int flags;
    switch (style & 0x1F) {
    case SS_CENTER: flags = Qt::AlignHCenter | Qt::TextWordWrap; break;
    case SS_RIGHT: flags = Qt::AlignRight | Qt::TextWordWrap; break;
    case SS_LEFTNOWORDWRAP: flags = Qt::AlignLeft; break;
    default: flags = Qt::AlignLeft | Qt::TextWordWrap; break;
    }
    flags |= Qt::AlignTop;
    if (text.contains(QLatin1Char('\t')))
        flags |= Qt::TextExpandTabs;
    if (style & SS_CENTERIMAGE) {
        flags = Qt::AlignHCenter | Qt::AlignTop;
        if (!text.contains(QLatin1String("\r\n")))
            flags = Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine;
    }
    return flags;
}

void CLabel::paintEvent(QPaintEvent*)
{
    // Drawn off screen and copied in one go, so frequent changes never flicker.
    QPixmap buffer(size() * devicePixelRatioF());
    buffer.setDevicePixelRatio(devicePixelRatioF());
    {
        QPainter p(&buffer);
        p.fillRect(rect(), m_faceBrush);
        p.setPen(m_textColour);
        p.setFont(m_font);
        QString shown = m_text;
        shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        p.drawText(rect(), drawFlags(m_style, m_text), shown);
    }
    QPainter(this).drawPixmap(0, 0, buffer);
}

void CLabel::changeEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::PaletteChange:
    case QEvent::StyleChange:
        takeSystemColours();
        update();
        if (parentWidget())
            parentWidget()->update(geometry());
        break;
    case QEvent::FontChange:
        PreSubclassWindow();
        update();
        break;
    default: break;
    }
    QWidget::changeEvent(event);
}
