#pragma once

// Adding files probes them off the window thread: a test that added files
// lets the window's event loop run until the adding is over.

#include "ui/main/orvanta_dlg.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <functional>

namespace uitest {

// Runs the event loop until done() holds, capMs at most; true when it held.
inline bool waitUntil(const std::function<bool()>& done, int capMs = 60000)
{
    QElapsedTimer timer;
    timer.start();
    // Sleeps between events rather than spinning: the probers need the cores.
    QTimer tick;
    tick.start(5);
    while (!done()) {
        if (timer.elapsed() > capMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

inline bool waitForAdding(const COrvantaDlg& window)
{
    return waitUntil([&window] { return !window.isAdding(); });
}

} // namespace uitest
