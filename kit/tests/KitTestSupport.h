// Waiting for events in tests: the event loop turns until the condition holds or a generous
// deadline passes.
#pragma once

#include <QApplication>
#include <QDeadlineTimer>

#include <functional>

inline bool waitFor(const std::function<bool()>& condition, int deadlineMs = 20000)
{
    QDeadlineTimer deadline(deadlineMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}
