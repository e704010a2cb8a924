// The process objects the rest of the system holds: a program with its arguments and script
// files, a run to the end collecting both outputs, and the receiver of process events.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

class ProcessTask;
class ZBFileRef;
class ZBTaskController;
class ZBTempFile;
class ZNSTask;

class ZTaskObserver {
public:
    virtual ~ZTaskObserver();
    // What the controller calls. The data is the bytes just read (empty at the end of a
    // stream), null for a termination.
    virtual void taskEvent(ZNSTask* process, int32_t type, const QByteArray* data);
    virtual void handleTaskEvent(ZNSTask* process, int32_t type, const QByteArray* data) = 0;

    void observeTask(ZNSTask* process, int32_t types);
};

class ZNSTask {
public:
    explicit ZNSTask(const QString& launchPath);
    // Releases the controller and deletes the script files; a running child goes on.
    virtual ~ZNSTask();
    ZNSTask(const ZNSTask&) = delete;
    ZNSTask& operator=(const ZNSTask&) = delete;

    ProcessTask* nsTask() const;
    ZBTaskController* controller() const { return mController.get(); }

    // A null string appends an empty argument.
    void addArg(const QString& arg);
    // Appends each string that is not null.
    void addArgs(const QString& a1, const QString& a2 = QString(), const QString& a3 = QString(),
                 const QString& a4 = QString(), const QString& a5 = QString());
    void addIntArg(int64_t value);
    bool addFileArg(const std::shared_ptr<ZBFileRef>& file);
    // The bytes go into a new temporary file "UnixScript", deleted with the process, whose path
    // is appended. A file that cannot be made is shown in an alert.
    bool addScriptData(const QByteArray& data);
    bool addScriptText(const QString& text);
    const QStringList& arguments() const { return mArgs; }

    void setObserver(int32_t types, ZTaskObserver* observer);
    // Logs a failed start ("Caught <name>: <reason>") and gives false.
    bool launch();
    // Needs a standard input pipe (type 1); false when the child or the controller closed it.
    bool writeStdin(const QByteArray& data);
    bool writeStdinString(const QString& text);
    bool runCollectingOutput(QByteArray* outData, bool dontWait, int* outStatus);

    int32_t openFlags() const;
    bool pipesClosed() const;
    bool getRunningAndStatus(bool* outRunning, int* outStatus) const;
    double lastAccessTime() const;
    void terminate();
    QString commandLineForDisplay() const;

private:
    std::unique_ptr<ZBTaskController> mController;
    QStringList mArgs;
    std::vector<std::unique_ptr<ZBTempFile>> mTempFiles;
};

class ZSyncNSTask : public ZNSTask, public ZTaskObserver {
public:
    explicit ZSyncNSTask(const QString& launchPath);
    ~ZSyncNSTask() override;

    // Runs until both wanted outputs have ended, turning the event loop (every event is
    // dispatched). False on a failed start, on a time-out (then nothing is given back and the
    // child goes on), or, unless told not to wait, for a non-zero status; a child that has
    // not ended by the deadline after its outputs closed is killed.
    bool run(QByteArray* outData, QByteArray* errData, bool dontWait, double timeoutSeconds);
    void handleTaskEvent(ZNSTask* process, int32_t type, const QByteArray* data) override;

private:
    std::unique_ptr<QByteArray> mOutData;
    std::unique_ptr<QByteArray> mErrData;
};

// One step of a wait: at most 0.1 seconds of the event loop. User input stays queued for
// later; application-defined events (types from QEvent::User up) are dispatched when asked,
// else kept queued as well.
void pumpEventsWhileWaiting(bool dispatch);
