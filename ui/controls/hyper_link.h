// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A text link: coloured, underlined as its mode says, a pointing hand over it,
// its target as the tool tip; a click opens the target with the desktop's
// associated program and reports a failure in words.
// Set the caption and the font first, then call PreSubclassWindow().

#include <QBasicTimer>
#include <QColor>
#include <QFont>
#include <QLabel>
#include <QPoint>
#include <QString>

class CHyperLink final : public QLabel {
    Q_OBJECT
public:
    explicit CHyperLink(QWidget* parent = nullptr);
    explicit CHyperLink(const QString& text, QWidget* parent = nullptr);

    // Attach step: target and caption fill each other in, fonts, size, pointer
    // shape and tool tip are made.
    void PreSubclassWindow();
    void SetTarget(const QString& target);
    QString target() const { return m_target; }
    void SetVisited(bool visited);
    bool visited() const { return m_visited; }
    // 1 always underlined, 0 never, -1 while the pointer is over the link.
    void SetUnderlineMode(int mode);
    int underlineMode() const { return m_underlineMode; }
    // Resizes the control to its text (when auto-size is on).
    void FitToText();
    void setAutoSize(bool on) { m_autoSize = on; }

    // Opens target: the desktop's open first, then the browser command.
    // Above 32 is success, otherwise an error code of openErrorText().
    static int OpenTarget(const QString& target);
    // The reason for code, in the platform's message box (no beep).
    static void ShowOpenError(int code);
    static QString openErrorText(int code);
    // The reason shown when the target cannot be opened, in the user's
    // language; empty gives the reason of the failure's code.
    void setOpenFailureReason(const QString& reason) { m_failureReason = reason; }

    // A click, Enter or Space on the focused link, or a screen reader's
    // press: opens the target.
    void activate() { OnClicked(); }

    // The colour the text is drawn in now.
    QColor currentColour() const;
    bool pointerInside() const { return m_pointerInside; }
    bool hoverTimerRunning() const { return m_hoverTimer.isActive(); }

    QColor m_linkColour{0, 0, 238};
    QColor m_visitedColour{85, 26, 139};
    QColor m_hoverColour{255, 0, 0};
    bool m_pointerInside = false;
    bool m_visited = false;
    int m_underlineMode = -1;
    bool m_autoSize = true;
    QString m_target;
    QString m_failureReason;
    QFont m_underlinedFont;
    QFont m_plainFont;
    bool m_attached = false;
    static constexpr int m_timerId = 100;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    static void installLinkAccessibility();
    void OnClicked();
    void OnTimer();

    QBasicTimer m_hoverTimer;
    QPoint m_lastPointer{-1, -1};
};
