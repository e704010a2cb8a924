// An application object for tests that need an event loop, and waits on that loop.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcessEnvironment>
#include <QTimer>

namespace ztest {

// The running application, or a QCoreApplication made once for the rest of the program.
QCoreApplication* ensureApp();

// This process's environment for a child that runs chosen cases of a test program: without
// ctest's shard of this run, which would leave the child none of the cases it was asked for.
QProcessEnvironment environmentForChosenCases();

// Turns the event loop until the condition holds; false after a generous deadline.
template <class F>
bool waitUntil(F condition, int deadlineMs = 120000)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > deadlineMs)
            return false;
        QTimer wake;
        wake.setSingleShot(true);
        wake.start(50);
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

}  // namespace ztest
