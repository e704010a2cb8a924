// The previewer's application: launch in two halves (preferences, font finders, the windows
// open at the last quit; then the files asked for), opening files into documents (one per
// file), the main menu of every window, and the quit in order.
#pragma once

#include "ZBWindowStates.h"
#include "ZResponder.h"

#include <QObject>
#include <QString>

#include <memory>

class QMenuBar;
class ZBDocument;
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

class ZBDocumentController {
public:
    // The document of the file, made and shown; null (after its alert) when the file cannot
    // be opened.
    static ZBDocument* openDocumentWithPath(const QString& path, bool display = true, QString* errorKey = nullptr);
};

class ZBAppDelegate : public QObject, public ZResponder {
public:
    ZBAppDelegate();
    ~ZBAppDelegate() override;

    static ZBAppDelegate* shared();

    // False when the program cannot go on (the message is then on standard error and, with
    // alerts, shown); the process is to end.
    bool applicationWillFinishLaunching(bool showAlerts = true);
    void applicationDidFinishLaunching();
    void applicationWillTerminate();
    // True when a document shows the file afterwards: an open one is reread and brought front.
    bool application_openFile(const QString& path);
    // Quits in order: the preferences are written while the windows are still open.
    void terminate();
    bool isTerminating() const { return mTerminating; }

    // The main menu of a window.
    void buildMainMenu(QMenuBar* bar);
    void sendToBack();
    void openDocumentPanel();

private:
    std::unique_ptr<ZPreviewPrefEnvironment> mEnvironment;
    bool mTerminated = false;
    bool mTerminating = false;
};
