/*
 * Carries a program from launch to quit and consults a delegate along the way. run calls launch,
 * which claims the signature on the event bus or hands its files to the copy that holds it; files
 * from the command line and from bus events then take the same route through openFiles and
 * printFiles. A quit passes through terminate, afterReview and finishTerminate, while mTerminating
 * and mTerminated keep a second request from starting over. Activation, session and last-window
 * callbacks do nothing until launch has set mLaunched.
 */
#include "ZApplication.h"

#include "AEBus.h"
#include "AEErrors.h"
#include "ZDocument.h"
#include "ZDocumentController.h"
#include "ZMainMenu.h"
#include "ZSheet.h"

#include <QAction>
#include <QDBusConnection>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QSessionManager>
#include <QTimer>
#include <QWidget>

#include <syslog.h>

#include <cstdio>

namespace {

constexpr AEEventClass kCoreClass = fourCC("aevt");
constexpr AEEventID kOpenApplication = fourCC("oapp");
constexpr AEEventID kOpenDocuments = fourCC("odoc");
constexpr AEEventID kPrintDocuments = fourCC("pdoc");
constexpr AEEventID kReopenApplication = fourCC("rapp");
constexpr AEEventID kQuitApplication = fourCC("quit");
// The second launch waits this long for an answer, which the running copy gives after it has tried
// to open the files.
constexpr int kHandOverTimeoutMs = 30 * 1000;

// The files of an 'odoc' or 'pdoc': a list of files, or one.
std::optional<QStringList> filesOfEvent(const AEDesc& event)
{
    const AEDesc* direct = event.param(aekey::DirectObject);
    // No direct object is an error for the sender (ParamMissed), unlike an empty list, which opens
    // nothing and succeeds.
    if (!direct)
        return std::nullopt;
    QStringList paths;
    if (direct->isList()) {
        // Items count from 1. One item that is no file path rejects the whole event, so nothing is
        // opened from a list understood in part.
        for (int64_t i = 1; i <= direct->count(); ++i) {
            const std::optional<QString> p = direct->itemAt(i)->toFilePath();
            if (!p)
                return std::nullopt;
            paths << *p;
        }
    } else {
        const std::optional<QString> p = direct->toFilePath();
        if (!p)
            return std::nullopt;
        paths << *p;
    }
    return paths;
}

}  // namespace

// ---- the delegate's defaults

ZAppDelegate::~ZAppDelegate() = default;

// The responder chain runs from the application to its delegate and from there to the document
// controller.
ZResponder* ZAppDelegate::nextResponder() const
{
    return ZDocumentController::sharedDocumentController();
}

bool ZAppDelegate::application_openFile(const QString& path)
{
    ZDocumentController* dc = ZDocumentController::sharedDocumentController();
    bool opened = false;
    // The handler writes to a local variable by reference and the result is read right after the
    // call, so this relies on the handler running before the call returns.
    dc->openDocumentWithContentsOfURL_display_completionHandler(
        QUrl::fromLocalFile(path), true, [&opened, dc](ZDocument* doc, bool, const QString& error) {
            opened = doc != nullptr;
            if (!doc && !error.isEmpty())
                dc->presentError(error);
        });
    return opened;
}

// True means that the document is open and its printing is queued, not that it has been printed.
bool ZAppDelegate::application_printFile(const QString& path)
{
    ZDocumentController* dc = ZDocumentController::sharedDocumentController();
    ZDocument* printed = nullptr;
    dc->openDocumentWithContentsOfURL_display_completionHandler(
        QUrl::fromLocalFile(path), true, [&printed, dc](ZDocument* doc, bool, const QString& error) {
            printed = doc;
            if (!doc && !error.isEmpty())
                dc->presentError(error);
        });
    if (!printed)
        return false;
    // The document may be closed before the timer fires. The timer's context object and this
    // pointer both keep the call from reaching a deleted document.
    QPointer<ZDocument> doc(printed);
    QTimer::singleShot(0, printed, [doc] {
        if (doc)
            doc->printDocumentWithPanel(true);
    });
    return true;
}

bool ZAppDelegate::applicationOpenUntitledFile()
{
    ZDocumentController* dc = ZDocumentController::sharedDocumentController();
    QString error;
    if (dc->openUntitledDocumentAndDisplay_error(true, &error))
        return true;
    if (!error.isEmpty()) {
        syslog(LOG_ERR, "%s", error.toUtf8().constData());
        dc->presentError(error);
    }
    return false;
}

// ---- the application

ZApplication::ZApplication(int& argc, char** argv, const QString& programName, uint32_t signature)
    : QApplication(argc, argv), mProgramName(programName), mSignature(signature)
{
    setApplicationName(programName);
    setApplicationDisplayName(programName);
    // Qt would otherwise end the event loop by itself when the last window closes, without the
    // review of edited documents or a question to the delegate. checkLastWindowClosed decides
    // instead.
    setQuitOnLastWindowClosed(false);
    mDefaultDelegate = std::make_unique<ZAppDelegate>();
    mDelegate = mDefaultDelegate.get();
    setApplicationResponder(this);
    addResponderAction(QStringLiteral("terminate:"), [this](QObject* s) { terminate(s); });
    // The session manager must have its answer before the signal returns, so the slot has to run
    // directly and not from the queue.
    connect(this, &QGuiApplication::commitDataRequest, this, &ZApplication::onCommitDataRequest, Qt::DirectConnection);
    connect(this, &QGuiApplication::lastWindowClosed, this, &ZApplication::onLastWindowClosed);
    connect(this, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        // Until launch is through, the delegate hears nothing of activation, so it never gets
        // these calls ahead of applicationDidFinishLaunching.
        if (!mLaunched || !mDelegate)
            return;
        if (state == Qt::ApplicationActive)
            mDelegate->applicationDidBecomeActive();
        else if (state == Qt::ApplicationInactive)
            mDelegate->applicationDidResignActive();
    });
    // The quit halves run once, also when the event loop ends another way (the session ends).
    connect(this, &QCoreApplication::aboutToQuit, this, [this] {
        // An ordinary quit raises this signal too, but has set mTerminated by then.
        if (mLaunched && !mTerminated)
            finishTerminate();
    });
}

ZApplication::~ZApplication()
{
    if (applicationResponder() == this)
        setApplicationResponder(nullptr);
    // Still set when the object goes without finishTerminate having run, which otherwise gives the
    // name back and clears the flag.
    if (mHasEventLink)
        ZAEBus::shared().unregisterProgram();
    mMainMenu.reset();
}

ZApplication* ZApplication::shared()
{
    return qobject_cast<ZApplication*>(QCoreApplication::instance());
}

// Null brings back the default delegate, so the launch and quit code can call mDelegate without a
// check.
void ZApplication::setDelegate(ZAppDelegate* delegate)
{
    mDelegate = delegate ? delegate : mDefaultDelegate.get();
}

// Takes ownership and deletes the menu set before, so pointers to the old menu must not be used
// afterwards.
void ZApplication::setMainMenu(QMenu* menu)
{
    mMainMenu.reset(menu);
}

ZResponder* ZApplication::nextResponder() const
{
    return mDelegate;
}

// Sorts the command line into files and the print flag. With the arguments "--print a.tex --
// -b.tex" in /work, printing is on and the files are /work/a.tex and /work/-b.tex: after "--" a
// leading dash belongs to a file name.
void ZApplication::parseArguments()
{
    mLaunchFiles.clear();
    mLaunchPrint = false;
    const QStringList args = arguments();
    bool options = true;
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        if (options && a == u"--") {
            options = false;
            continue;
        }
        if (options && a == u"--print") {
            mLaunchPrint = true;
            continue;
        }
        if (options && a.startsWith(u'-'))
            continue;  // an option of the desktop (a session id) or of another program
        // Paths are made absolute here because the running copy that may receive them has a
        // working directory of its own.
        mLaunchFiles << QFileInfo(QDir::current(), a).absoluteFilePath();
    }
}

// True means that this launch is over and exitCode is set; false means that no running copy
// answered to the name and the caller has to go on by itself.
bool ZApplication::handOverToRunningProgram(int* exitCode)
{
    // Without files the event is a reopen, even if --print was given; with files the flag chooses
    // between printing and opening.
    AEDesc event = AEDesc::event(
        kCoreClass, mLaunchFiles.isEmpty() ? kReopenApplication : (mLaunchPrint ? kPrintDocuments : kOpenDocuments),
        AEDesc::fromCode(aetype::Signature, mSignature));
    if (!mLaunchFiles.isEmpty()) {
        AEDesc list = AEDesc::list();
        for (const QString& f : mLaunchFiles)
            list.append(AEDesc::fromFilePath(f));
        event.putParam(aekey::DirectObject, list);
    }
    AEDesc reply;
    QString why;
    const OSErr err =
        ZAEBus::shared().send(event, &reply, aesendmode::WaitReply | aesendmode::CanInteract, kHandOverTimeoutMs, &why);
    if (err == aeerr::ProcessNotFound)
        return false;  // it ended meanwhile: this launch goes on by itself
    // Any other failure, such as no answer in time, ends this launch with code 1 instead of
    // starting a second copy beside the first.
    if (err != aeerr::NoErr) {
        std::fprintf(stderr, "%s: the running %s cannot be reached: %s\n", qPrintable(mProgramName),
                     qPrintable(mProgramName), qPrintable(why));
        *exitCode = 1;
        return true;
    }
    // The other copy did receive the event, so a file it could not open is reported but leaves the
    // exit code at 0.
    if (const OSErr answered = aeReplyError(reply))
        std::fprintf(stderr, "%s: the running %s could not open every file (error %d)\n", qPrintable(mProgramName),
                     qPrintable(mProgramName), int(answered));
    *exitCode = 0;
    return true;
}

void ZApplication::installEventHandlers()
{
    ZAEBus& bus = ZAEBus::shared();
    // Answered with success and no action, since launch itself does the work of starting up.
    bus.installHandler(kCoreClass, kOpenApplication, [](const AEDesc&, AEDesc&) { return OSErr(aeerr::NoErr); });
    bus.installHandler(kCoreClass, kOpenDocuments, [this](const AEDesc& e, AEDesc&) {
        const std::optional<QStringList> files = filesOfEvent(e);
        if (!files)
            return OSErr(aeerr::ParamMissed);
        return OSErr(openFiles(*files) ? aeerr::NoErr : aeerr::EventFailed);
    });
    bus.installHandler(kCoreClass, kPrintDocuments, [this](const AEDesc& e, AEDesc&) {
        const std::optional<QStringList> files = filesOfEvent(e);
        if (!files)
            return OSErr(aeerr::ParamMissed);
        return OSErr(printFiles(*files) ? aeerr::NoErr : aeerr::EventFailed);
    });
    bus.installHandler(kCoreClass, kReopenApplication, [this](const AEDesc&, AEDesc&) {
        reopen();
        return OSErr(aeerr::NoErr);
    });
    bus.installHandler(kCoreClass, kQuitApplication, [this](const AEDesc&, AEDesc&) {
        // The review may wait for the user: the sender is answered first.
        QTimer::singleShot(0, this, [this] { terminate(nullptr); });
        return OSErr(aeerr::NoErr);
    });
    // The first hook tells whether the program is in front, the second brings it there. The active
    // window is preferred, then the first visible one that belongs to a document; with neither,
    // the answer is false.
    bus.setFrontHooks([] { return QGuiApplication::applicationState() == Qt::ApplicationActive; },
                      [](bool) {
                          QWidget* w = QApplication::activeWindow();
                          if (!w)
                              for (QWidget* t : QApplication::topLevelWidgets())
                                  if (t->isVisible() && documentForWindow(t)) {
                                      w = t;
                                      break;
                                  }
                          if (!w)
                              return false;
                          w->raise();
                          w->activateWindow();
                          return true;
                      });
}

// Returns an exit code of 0 or more when a running copy took over, and -1 when the event loop
// should start. A signature of 0 skips the bus altogether, so such a program can run in several
// copies.
int ZApplication::launch()
{
    parseArguments();
    if (mSignature != 0) {
        QString why;
        if (ZAEBus::shared().registerProgram(mSignature, QCoreApplication::applicationDirPath(), &why)) {
            mHasEventLink = true;
        } else if (QDBusConnection::sessionBus().isConnected()) {
            // Registration failed although there is a bus, so a running copy may hold the name.
            int code = 0;
            if (handOverToRunningProgram(&code))
                return code;
            // The running copy ended meanwhile: this one takes the name after all.
            mHasEventLink = ZAEBus::shared().registerProgram(mSignature, QCoreApplication::applicationDirPath(), &why);
        }
        // Without a bus there is no running copy to hand the files to: this one opens them itself.
        if (!mHasEventLink) {
            std::fprintf(stderr, "%s: scripting is off: %s\n", qPrintable(mProgramName), qPrintable(why));
            syslog(LOG_WARNING, "%s runs without the event link: %s", qPrintable(mProgramName), qPrintable(why));
        }
        if (mHasEventLink)
            installEventHandlers();
    }
    // The delegate can rely on this order: the will-finish call, the files of the command line,
    // the did-finish call, and last an untitled document if one is wanted.
    mDelegate->applicationWillFinishLaunching();
    // A document that closes may have had the last window.
    connect(ZDocumentController::sharedDocumentController(), &ZDocumentController::documentRemoved, this,
            [this] { QTimer::singleShot(0, this, &ZApplication::checkLastWindowClosed); });
    if (mLaunchPrint)
        printFiles(mLaunchFiles);
    else
        openFiles(mLaunchFiles);
    mDelegate->applicationDidFinishLaunching();
    // Set after the files are open, so that a window closed during launch cannot end the program.
    mLaunched = true;
    // Files named on the command line rule out an untitled document even if none of them could be
    // opened.
    if (mLaunchFiles.isEmpty() && mDelegate->applicationShouldOpenUntitledFile())
        mDelegate->applicationOpenUntitledFile();
    emit didFinishLaunching();
    return -1;
}

int ZApplication::run()
{
    const int code = launch();
    // Negative is the sign to go on; 0 and 1 come from the hand-over and end the program without
    // an event loop.
    if (code >= 0)
        return code;
    return exec();
}

bool ZApplication::openFiles(const QStringList& paths)
{
    bool all = true;
    // The call stands to the left of &&, so a failure does not stop the files after it: if the
    // first of two fails, the second is still opened and the result is false. An empty list gives
    // true.
    for (const QString& p : paths)
        all = mDelegate->application_openFile(p) && all;
    return all;
}

bool ZApplication::printFiles(const QStringList& paths)
{
    bool all = true;
    // As in openFiles, the operand order makes sure that later files are still tried.
    for (const QString& p : paths)
        all = mDelegate->application_printFile(p) && all;
    return all;
}

bool ZApplication::hasVisibleWindows()
{
    // Tool tips and popups are top-level widgets for Qt as well; without these tests an open menu
    // would count as a window. Minimized windows are visible to Qt but are left out here.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && !w->isMinimized() && w->windowType() != Qt::ToolTip && w->windowType() != Qt::Popup)
            return true;
    return false;
}

void ZApplication::reopen()
{
    // Taken before the delegate is asked, since the delegate may open windows of its own. If it
    // returns true, the usual handling follows, which adds an untitled document when nothing was
    // visible.
    const bool visible = hasVisibleWindows();
    if (mDelegate->applicationShouldHandleReopen_hasVisibleWindows(visible)) {
        if (!visible && mDelegate->applicationShouldOpenUntitledFile())
            mDelegate->applicationOpenUntitledFile();
    }
    // Whatever the delegate did, the program comes to the front.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && documentForWindow(w)) {
            // Raising a minimized window does not restore it, so that comes first. The loop stops
            // after one document window.
            if (w->isMinimized())
                w->showNormal();
            w->raise();
            w->activateWindow();
            break;
        }
}

// ---- quit

void ZApplication::terminate(QObject*)
{
    // A request during a running review, or after the quit has begun, is dropped, so there is one
    // review at a time.
    if (mTerminating || mTerminated)
        return;
    // Set before the review starts because its completion may run inside the call: afterReview
    // clears the flag on a cancel, and setting it later would block all further quits.
    mTerminating = true;
    ZDocumentController::sharedDocumentController()->reviewEditedDocumentsWithCompletion(
        [this](bool proceed) { afterReview(proceed); });
}

void ZApplication::afterReview(bool proceed)
{
    if (!proceed) {
        mTerminating = false;
        emit terminateCancelled();
        return;
    }
    switch (mDelegate->applicationShouldTerminate()) {
    case ZTerminateReply::Now: finishTerminate(); break;
    case ZTerminateReply::Cancel:
        mTerminating = false;
        emit terminateCancelled();
        break;
    // mTerminating stays set, so quit requests and the last-window check are ignored until
    // replyToApplicationShouldTerminate brings the answer.
    case ZTerminateReply::Later: mAwaitingReply = true; break;
    }
}

void ZApplication::replyToApplicationShouldTerminate(bool shouldTerminate)
{
    // A reply nobody waits for is ignored. That includes one given inside
    // applicationShouldTerminate, before it has returned Later.
    if (!mAwaitingReply)
        return;
    mAwaitingReply = false;
    if (shouldTerminate) {
        finishTerminate();
    } else {
        mTerminating = false;
        emit terminateCancelled();
    }
}

void ZApplication::finishTerminate()
{
    if (mTerminated)
        return;
    // Both flags are set before anyone is told, because closing the documents below can set off
    // the last-window check. mTerminating may still be false here when the event loop ended
    // without terminate.
    mTerminated = true;
    mTerminating = true;
    emit willTerminate();
    // The delegate is called while the documents are still open; they close right after, without a
    // question, since the review is over or can no longer be held.
    mDelegate->applicationWillTerminate();
    if (ZDocumentController::hasSharedDocumentController())
        ZDocumentController::sharedDocumentController()->closeAllDocumentsWithoutAsking();
    if (mHasEventLink) {
        ZAEBus::shared().unregisterProgram();
        // Keeps the destructor from giving up the name a second time.
        mHasEventLink = false;
    }
    // Deferred so that the caller can return first. An exit call before exec has no effect in Qt,
    // so a quit during launch also needs the timer, which fires once the loop runs.
    QTimer::singleShot(0, this, [] { QCoreApplication::exit(0); });
}

void ZApplication::onCommitDataRequest(QSessionManager& manager)
{
    if (!mLaunched || mTerminated)
        return;
    ZDocumentController* dc = ZDocumentController::sharedDocumentController();
    if (!dc->hasEditedDocuments())
        return;
    if (!manager.allowsInteraction()) {
        manager.cancel();  // changes would be lost without a question
        return;
    }
    // The session waits for the answer: the review runs here, in a loop of its own.
    bool done = false, proceed = false;
    QEventLoop loop;
    // The handler refers to locals of this function, which stays here until done is set.
    dc->reviewEditedDocumentsWithCompletion([&](bool p) {
        proceed = p;
        done = true;
        loop.quit();
    });
    // If the review finished at once, its quit call came before the loop ran and had no effect;
    // entering the loop then would wait without end.
    if (!done)
        loop.exec();
    // Ends the interaction that allowsInteraction granted, before the answer is given.
    manager.release();
    if (!proceed)
        manager.cancel();
}

void ZApplication::onLastWindowClosed()
{
    // Checked on the next turn of the event loop, so a window opened in the same step as the last
    // one closes still counts.
    QTimer::singleShot(0, this, &ZApplication::checkLastWindowClosed);
}

void ZApplication::checkLastWindowClosed()
{
    // Both a closed window and a removed document lead here, so one close can cause two checks.
    // The second does nothing while the quit begun by the first is under way.
    if (!mLaunched || mTerminating || mTerminated || hasVisibleWindows())
        return;
    if (mDelegate->applicationShouldTerminateAfterLastWindowClosed())
        terminate(nullptr);
}

bool ZApplication::notify(QObject* receiver, QEvent* event)
{
    // Qt sends this event before it matches the key to a shortcut, so the menu's actions are
    // brought up to date in time for the same key press. The widget is null when the receiver is
    // not one.
    if (event->type() == QEvent::ShortcutOverride && mMainMenu) {
        // A key equivalent is validated before it can fire, in any window of the program.
        auto* w = qobject_cast<QWidget*>(receiver);
        validateKeyEquivalentsForEvent(mMainMenu.get(), static_cast<QKeyEvent*>(event), w);
    }
    return QApplication::notify(receiver, event);
}
