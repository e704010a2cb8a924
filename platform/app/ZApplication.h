// The application object of a program of the suite and its delegate.
//
// Life of a program:
//   main() makes a ZApplication with the program's name and signature, sets its delegate and
//   returns run(). run() is launch() followed by the event loop.
//
//   launch():
//     1. The files of the command line are taken: every argument that is not an option (after
//        Qt took its own), made absolute against the current folder; "--print" makes them
//        print requests instead of open requests; "--" ends the options.
//     2. The program takes its signature's name on the session bus. When another running
//        program holds it, this launch hands its files over ('aevt'/'odoc', 'aevt'/'pdoc' with
//        "--print", 'aevt'/'rapp' without files), waits for the answer and ends: launch()
//        returns 0 (1 when the running program could not be reached). Without a session bus
//        the program runs on its own, without the event link.
//     3. delegate: applicationWillFinishLaunching (first half).
//     4. The shared document controller is made when the delegate made none.
//     5. The files: application_openFile (application_printFile) for each, in order.
//     6. delegate: applicationDidFinishLaunching (second half).
//     7. Without files: when applicationShouldOpenUntitledFile answers yes,
//        applicationOpenUntitledFile.
//     launch() returns -1 when the program goes on to its event loop.
//
//   Requests while running, from the event link: 'aevt'/'oapp' (answered), 'odoc' and 'pdoc'
//   (a list of files, or one file, in the direct parameter), 'rapp' (reopen: the delegate's
//   applicationShouldHandleReopen_hasVisibleWindows, then an untitled document when no
//   window shows and applicationShouldOpenUntitledFile agrees) and 'quit' (terminate, answered
//   at once; the review of the documents follows on the program's own time).
//
//   terminate(): every changed document is reviewed first, front window first, each with the
//   sheet Save / Don't Save / Cancel; Cancel (or a save that does not happen) stops the quit
//   and leaves everything open. Then applicationShouldTerminate (first half; it may answer
//   later through replyToApplicationShouldTerminate), then applicationWillTerminate (second
//   half), then the remaining documents are closed without asking and the event loop ends.
//   The end of the desktop session asks the same review; a Cancel there cancels the logout.
//   When the last window of the program closes, the program terminates the same way unless
//   the delegate's applicationShouldTerminateAfterLastWindowClosed says no.
#pragma once

#include "ZResponder.h"

#include <QApplication>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

class QMenu;
class QSessionManager;
class ZDocumentController;

enum class ZTerminateReply { Cancel = 0, Now = 1, Later = 2 };

// The delegate: the program's own parts of the launch and quit. Every hook has a default that
// lets the document controller do the ordinary thing. A ZResponder: it follows the
// application object in the responder chain; its next responder is the shared document
// controller.
class ZAppDelegate : public ZResponder {
public:
    ZAppDelegate() = default;
    ~ZAppDelegate() override;

    virtual void applicationWillFinishLaunching() {}
    virtual void applicationDidFinishLaunching() {}
    // Opens the file through the shared document controller (an error shows in an alert);
    // true when a document is open for it afterwards.
    virtual bool application_openFile(const QString& path);
    // Opens the file and prints its document with the print panel.
    virtual bool application_printFile(const QString& path);
    virtual bool applicationShouldOpenUntitledFile() { return true; }
    // Opens an untitled document through the shared document controller; an error shows in an
    // alert and gives false.
    virtual bool applicationOpenUntitledFile();
    virtual bool applicationShouldHandleReopen_hasVisibleWindows(bool /*hasVisibleWindows*/) { return true; }
    virtual ZTerminateReply applicationShouldTerminate() { return ZTerminateReply::Now; }
    virtual void applicationWillTerminate() {}
    virtual bool applicationShouldTerminateAfterLastWindowClosed() { return true; }
    virtual void applicationDidBecomeActive() {}
    virtual void applicationDidResignActive() {}

    ZResponder* nextResponder() const override;
};

class ZApplication : public QApplication, public ZResponder {
    Q_OBJECT
public:
    // `programName` is the program's name ("Galvora"), which also names its preference
    // folder; `signature` its four-character code (0: a program without one, which never
    // hands over to a running copy).
    ZApplication(int& argc, char** argv, const QString& programName, uint32_t signature);
    ~ZApplication() override;

    static ZApplication* shared();

    // Not owned; it must live until the event loop ended.
    void setDelegate(ZAppDelegate* delegate);
    ZAppDelegate* delegate() const { return mDelegate; }
    uint32_t signature() const { return mSignature; }

    // The launch (see above): -1 to go on with the event loop, else the exit code.
    int launch();
    int run();
    bool isLaunched() const { return mLaunched; }
    bool isTerminating() const { return mTerminating; }
    // Whether the event link serves this program (false without a session bus).
    bool hasEventLink() const { return mHasEventLink; }
    // The files of the command line and whether they were print requests.
    const QStringList& launchFiles() const { return mLaunchFiles; }
    bool launchFilesArePrintRequests() const { return mLaunchPrint; }

    // The main menu: its submenus are the menus of the menu bar (see ZMainMenu.h).
    QMenu* mainMenu() const { return mMainMenu.get(); }
    // Takes ownership; the menu bar of every document window shows it.
    void setMainMenu(QMenu* menu);

    // Quit in order (see above). The sender is the menu item or null.
    void terminate(QObject* sender = nullptr);
    void replyToApplicationShouldTerminate(bool shouldTerminate);

    // Requests, as the event link delivers them; true when every file was opened.
    bool openFiles(const QStringList& paths);
    bool printFiles(const QStringList& paths);
    void reopen();

    // Whether a window of the program shows (dialogs and tool windows count).
    static bool hasVisibleWindows();

    bool notify(QObject* receiver, QEvent* event) override;
    ZResponder* nextResponder() const override;

signals:
    void didFinishLaunching();
    void willTerminate();
    // The quit was stopped (a review cancelled, or the delegate said no).
    void terminateCancelled();

private:
    void parseArguments();
    bool handOverToRunningProgram(int* exitCode);
    void installEventHandlers();
    void afterReview(bool proceed);
    void finishTerminate();
    void onCommitDataRequest(QSessionManager& manager);
    void onLastWindowClosed();
    void checkLastWindowClosed();

    ZAppDelegate* mDelegate = nullptr;
    std::unique_ptr<ZAppDelegate> mDefaultDelegate;
    std::unique_ptr<QMenu> mMainMenu;
    QString mProgramName;
    uint32_t mSignature = 0;
    QStringList mLaunchFiles;
    bool mLaunchPrint = false;
    bool mLaunched = false;
    bool mTerminating = false;
    bool mTerminated = false;
    bool mAwaitingReply = false;
    bool mHasEventLink = false;
};
