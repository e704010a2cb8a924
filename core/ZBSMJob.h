// The client of an application's privileged helper. The helper is started as a child process,
// one per request: through pkexec (polkit asks for an administrator and keeps the
// authentication for a short while), or directly when the application itself runs as root.
// A request is one framed message on the helper's standard input, its reply one framed message
// on its standard output.
#pragma once

#include "PlistValue.h"
#include "ZNSTask.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

// How a caller waits for a reply. The reply is handed over on the main thread.
class ZBSMJobObserverProtocol {
public:
    virtual ~ZBSMJobObserverProtocol();
    // The reply, or nil when the wait ended without one.
    virtual std::optional<PlistDict> waitSMJobReply() = 0;
    virtual void smJobFinishedWithReply(const PlistDict& reply) = 0;
    // What a wait that gives up calls to end the request (its helper is stopped).
    void setCancelHandler(std::function<void()> cancel) { mCancel = std::move(cancel); }

protected:
    void cancelRequest();

private:
    std::function<void()> mCancel;
};

// The plain wait: runs the main loop until the reply is there or the time-out passes. The
// time-out covers the administrator's authentication, which happens when the helper starts.
class ZBSMJobObserver : public ZBSMJobObserverProtocol {
public:
    explicit ZBSMJobObserver(double timeoutSeconds = 120.0) : mTimeout(timeoutSeconds) {}
    std::optional<PlistDict> waitSMJobReply() override;
    void smJobFinishedWithReply(const PlistDict& reply) override;
    void close() {}

private:
    double mTimeout;
    bool mDidFinish = false;
    PlistDict mReply;
};

// What the interface kit gives the client: alerts from templates and the waiting panel.
class ZBSMJobInterface {
public:
    virtual ~ZBSMJobInterface() = default;
    // Runs the alert of the template with the information parameter; the button chosen
    // (1000 the first).
    virtual int runAlertTemplate(const QString& templateName, const QString& informationParam) = 0;
    // The modal waiting panel with its title; it ends its wait after its own time-out.
    virtual std::shared_ptr<ZBSMJobObserverProtocol> makeRunningPanel(const QString& title) = 0;
};
// Not owned; null: no alerts (questions answer "cancel") and plain waits instead of panels.
void setSMJobInterface(ZBSMJobInterface* ui);
ZBSMJobInterface* smJobInterface();

// Stands for the administrator's consent. Polkit asks when the helper starts, so it only
// says that the helper is installed and current (or that the client runs as root).
struct ZBSMJobAuthorization {
    bool granted = false;
};

// Installed states.
enum : int { kSMJobNotInstalled = 1, kSMJobOld = 2, kSMJobCurrent = 3 };
void helperInstallState(int* firstState, int* currentState);
// Installs or updates the helper when needed; false when it could not be had.
bool authorizeHelperJob(ZBSMJobAuthorization* outAuth);

// One request on its way: the helper child, its output and the client's log.
class ZBSMJobOp : public ZTaskObserver {
public:
    ZBSMJobOp(ZBSMJobAuthorization* auth, const PlistDict& request, std::shared_ptr<ZBSMJobObserverProtocol> observer);
    ~ZBSMJobOp() override;

    // Starts the helper and sends the request; false when it could not start or the request
    // could not be encoded (then no reply follows).
    static bool processSMJobWithAuth_request_observer(ZBSMJobAuthorization* auth, const PlistDict& request,
                                                      std::shared_ptr<ZBSMJobObserverProtocol> observer);
    void appendLog(const QString& text);
    // The end of the request: the observer gets the reply (an empty one for nil) with the log.
    void setReply(const std::optional<PlistDict>& reply);
    void handleTaskEvent(ZNSTask* process, int32_t type, const QByteArray* data) override;
    const QString& opLog() const { return mOpLog; }

private:
    bool start();
    void cancel();
    void finishIfDone();

    PlistDict mRequest;
    QString mOpLog;
    std::shared_ptr<ZBSMJobObserverProtocol> mObserver;
    std::unique_ptr<ZNSTask> mTask;
    QByteArray mPending;
    bool mReplied = false;
    bool mEnded = false;
};

class ZBSMJob {
public:
    static std::unique_ptr<ZBSMJob> smJob() { return std::make_unique<ZBSMJob>(); }

    // The application's helper label ("Morvane.SMJobHelper2" unless the previewer sets its own).
    static void setHelperLabel(const QString& label);
    static QString helperLabel();
    // The application's own copy of its helper (installed from, and run directly as root).
    static void setApplicationHelperPath(const QString& path);
    static QString applicationHelperPath();

    bool removeOldHelper(const QString& label);
    bool setPermissionOfFile_mode(const QString& path, uint16_t mode);
    bool mktexlsrAtBins_panelTitle(const QStringList& bins, const QString& title);
    // Switches the kanji embedding of the dvipdfmx maps of the TeX bin folder's installation.
    bool pdfKanjiEmbedForTeXBin_type_title(const QString& texBin, const QString& type, const QString& title);
    bool copyZTeXInputs_to_bins_panelTitle(const QString& source, const QStringList& targets, const QStringList& bins,
                                           const QString& title);

    bool processRequest_withObserver(const PlistDict& request, std::shared_ptr<ZBSMJobObserverProtocol> observer);
    bool process_Request_observer_authorization(const PlistDict& request,
                                                std::shared_ptr<ZBSMJobObserverProtocol> observer,
                                                ZBSMJobAuthorization* auth);
    bool installSMJobHelper();
    bool test_ChMod();

    // The last reply of this client (for callers that show its error).
    const std::optional<PlistDict>& lastReply() const { return mLastReply; }

private:
    std::shared_ptr<ZBSMJobObserverProtocol> panelObserver(const QString& title);

    QString mJobError;
    std::optional<PlistDict> mLastReply;
};

// A line of the client's system log (standard error here).
void smJobSystemLog(const QString& text);
