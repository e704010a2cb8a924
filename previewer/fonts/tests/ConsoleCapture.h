// Collects what the code writes to the application console.
#pragma once

#include "ZError.h"

#include <QStringList>

// Installs itself as the alert presenter for its lifetime and gathers alert, sheet and console
// texts in one list, in order of arrival, so a test declares it before the calls whose messages it
// checks.
class ConsoleCapture final : public ZAlertPresenter {
public:
    ConsoleCapture() { setAlertPresenter(this); }
    // Leaves no presenter behind rather than the previous one, so captures should not be nested.
    ~ConsoleCapture() override { setAlertPresenter(nullptr); }
    ConsoleCapture(const ConsoleCapture&) = delete;
    ConsoleCapture& operator=(const ConsoleCapture&) = delete;

    ZWindowFacts windowFacts(const QObject*) override { return {}; }
    void runModalAlert(const QString& text) override { lines.append(text); }
    void beginSheetAlert(QObject*, const QString& text) override { lines.append(text); }
    void appendAppConsoleText(const QString& text, bool bringToFront) override
    {
        lines.append(text);
        if (bringToFront)
            ++broughtToFront;
    }

    QStringList lines;
    int broughtToFront = 0;
};
