// The error panel: one console window that collects a line for each distinct problem met
// while DVI pages are read and drawn (missing metrics, fonts, characters, graphics, files),
// each naming the DVI file of the current error book.
#pragma once

#include "ZBConsole.h"

#include <QStringList>

class ZBErrorPanel : public ZBConsole {
public:
    // The one panel, made on first use.
    static ZBErrorPanel* errorPanel();
    // The panel when it was made; null before.
    static ZBErrorPanel* existingPanel();
    static void directMessage(const QString& text);
    static void reportMissingWithKey_name(const QString& key, const QString& name);
    // Sends the font side's missing-resource reports to the panel.
    static void installAsMissingReporter();

    ZBErrorPanel();
    ~ZBErrorPanel() override;

    void append_ToList(const QString& text);
    // Tag 100: Clear.
    void myAction(QObject* sender);
    const QStringList& textList() const { return mTextList; }
    // Whether the closed panel is offered in the Windows menu.
    bool isShownInWindowsMenu() const { return mShownInMenu; }

private:
    void windowWillClose();
    void delayedShowInMenu();

    QStringList mTextList;
    bool mShownInMenu = false;
};
