// The question how to open a file chosen from a folder menu with Ctrl held: as text, in the
// previewer, with the desktop's default application for its type, or not at all.
// Controls by tag (form "FileOpener"): 100 message (a format with the file's name), 10 open as
// text, 20 open in the previewer, 30 open with the default application (titled by it), 40
// cancel.
#pragma once

#include "ZBCtrlOwner.h"
#include "ZBFileRef.h"

#include <QString>

#include <cstdint>
#include <functional>

class QDialog;

// The desktop entry that opens a file by default, as `xdg-mime query default` names it.
struct ZDefaultApplication {
    QString desktopId;  // "org.gnome.Evince.desktop"; empty when none
    QString name;       // the entry's Name, else the id without ".desktop"
};

class ZBFileOpenerPanel : public ZBCtrlOwner {
public:
    ZBFileOpenerPanel();
    ~ZBFileOpenerPanel() override;

    // The opener chosen for the file: 4 text, 8 previewer, 1 default application, 0 cancel.
    static uint8_t runModalForFRef(const ZBFileRefPtr& file);

    void set_MessageWithFile_tmplTag(const ZBFileRefPtr& file, long tag);
    uint8_t runModal(const ZBFileRefPtr& file);
    void myAction(long tag);
    QDialog* window() const { return mWindow; }

    // How the default application is found (tests replace it; empty restores the real one).
    using DefaultAppLookup = std::function<ZDefaultApplication(const QString& path)>;
    static void setDefaultApplicationLookup(DefaultAppLookup lookup);
    static ZDefaultApplication defaultApplicationForPath(const QString& path);
    // Whether a desktop entry is one of this suite's programs that the panel's other buttons
    // stand for (the editor, the previewer).
    static bool isSuiteDesktopEntry(const QString& desktopId);
    // Called with the panel just before it runs (tests press its buttons).
    static void setWillRunHook(std::function<void(ZBFileOpenerPanel*)> hook);

private:
    QDialog* mWindow;
    long mEndTag = 40;
};
