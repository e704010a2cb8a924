// The previewer's application delegate: launch in two halves (preferences, font finders, the
// windows open at the last quit; then the menu), opening files into documents (one per file:
// an open one is read again), and the quit in order on the application layer.
#pragma once

#include "ZApplication.h"
#include "ZBWindowStates.h"

#include <QString>

#include <functional>
#include <memory>

class QMenu;
class ZPreviewPrefEnvironment;

// Window states of previewer documents; the windows open at quit come back at launch.
class ZBDrawWindowStates : public ZBWindowStates {
public:
    using ZBWindowStates::ZBWindowStates;
    // Opens each restorable file through the open function.
    void restoreLastWindows(const std::function<bool(const QString&)>& open);

protected:
    std::vector<ZBWindowStateDocument*> windowStateDocuments() const override;
};

class ZBAppDelegate : public ZAppDelegate {
public:
    ZBAppDelegate();
    ~ZBAppDelegate() override;

    static ZBAppDelegate* shared();

    // The first half of the launch: the document controller, the search path, the preference
    // environment and the windows of the last quit. False when the program cannot go on (the
    // message is then on standard error and, with alerts, shown).
    bool setUpLaunch(bool showAlerts = true);

    // ZAppDelegate: the first half ends the process when the set-up fails.
    void applicationWillFinishLaunching() override;
    void applicationDidFinishLaunching() override;
    void applicationWillTerminate() override;
    // True when a document shows the file afterwards: an open one is reread and brought front.
    bool application_openFile(const QString& path) override;
    // Set while the files the program was started with open: an open one that shows its file as
    // it is (the window the launch brought back) is not read again.
    void setOpensLaunchFiles(bool flag) { mOpensLaunchFiles = flag; }
    // A viewer makes no untitled documents.
    bool applicationShouldOpenUntitledFile() override { return false; }
    bool applicationShouldHandleReopen_hasVisibleWindows(bool hasVisibleWindows) override;

    bool validateItem(QAction* item) override;
    void sendToBack();
    // Refills the Bookmarks menu from the front document before it shows.
    static void updateBookMarksMenu(QMenu* menu);
    // Set at the very end of the quit.
    static bool isTerminating();

private:
    std::unique_ptr<ZPreviewPrefEnvironment> mEnvironment;
    bool mTerminated = false;
    bool mOpensLaunchFiles = false;
};
