// The editor's application delegate: the launch and quit sequences, the platform's reopen,
// open-file and untitled-document requests, and the global menu actions with their validation.
#pragma once

#include "ZApplication.h"

#include <memory>

class ZDocument;
class ZPrefEnvironment;

class ZBAppDelegate : public ZAppDelegate {
public:
    ZBAppDelegate();
    ~ZBAppDelegate() override;

    void applicationWillFinishLaunching() override;
    void applicationDidFinishLaunching() override;
    // Opens an untitled document itself when "new at startup" is on and no document exists;
    // always false.
    bool applicationShouldOpenUntitledFile() override;
    // With no visible window, "new at reopen" on and no front document, opens an untitled
    // document; always false.
    bool applicationShouldHandleReopen_hasVisibleWindows(bool hasVisibleWindows) override;
    // True when the file exists and opened.
    bool application_openFile(const QString& path) override;
    ZTerminateReply applicationShouldTerminate() override;
    void applicationWillTerminate() override;
    bool validateItem(QAction* item) override;

    // Sends Save to every open document in list order; a failed save stops there.
    static void saveAllDocumentsForSaveOp(int saveOperation);
    // Whether the documents allow the global action ("saveAllDocuments:", "closeAllDocuments:",
    // "preprocessAllWindowsTeX:") now.
    static bool documentsAllowGlobalAction(const QString& action);
    // Every open document's view takes the smart insert and delete of the document defaults
    // (for TeX text or for all text) and is drawn again with its split panes.
    static void adjustAllDocumentsToEnvironment();

    ZPrefEnvironment* preferenceEnvironment() const { return mEnvironment.get(); }

private:
    bool openUntitledAtStartOrReopen();

    std::unique_ptr<ZPrefEnvironment> mEnvironment;
};
