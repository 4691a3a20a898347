// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A static text that paints through an off-screen pixmap, so a text changed
// every few seconds never flickers: window-text colour on the button-face
// colour, aligned and wrapped as its static style says. Everything the attach
// step does happens at construction (and again when the font changes); there
// is nothing to call.

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

class CLabel final : public QWidget {
    Q_OBJECT
public:
    // Static styles (the low five bits select the alignment).
    enum Style : unsigned {
        SS_LEFT = 0x0,
        SS_CENTER = 0x1,
        SS_RIGHT = 0x2,
        SS_LEFTNOWORDWRAP = 0xC,
        SS_CENTERIMAGE = 0x200,
    };

    explicit CLabel(QWidget* parent = nullptr, unsigned style = SS_LEFT);

    void setText(const QString& text);
    QString text() const { return m_text; }
    void setStaticStyle(unsigned style);
    unsigned staticStyle() const { return m_style; }

    // Text-drawing flags for a style and text (Qt alignment and text flags).
    static int drawFlags(unsigned style, const QString& text);

    QColor m_textColour;
    QColor m_faceBrush;
    QFont m_logFont;
    QFont m_font;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void PreSubclassWindow();
    void takeSystemColours();

    QString m_text;
    unsigned m_style;
};
