// One child process started with posix_spawn, with exact control of its three standard
// streams: a stream without a pipe stays the application's own. Reads and the termination are
// reported on the thread's event loop.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <memory>

#include <sys/types.h>

class QObject;
class QSocketNotifier;

// A failed start: the program is missing or cannot be executed, or no pipe could be made.
class ProcessLaunchError : public std::exception {
public:
    ProcessLaunchError(const QString& name, const QString& reason);
    const QString& name() const { return mName; }
    const QString& reason() const { return mReason; }
    const char* what() const noexcept override { return mWhat.constData(); }

private:
    QString mName;
    QString mReason;
    QByteArray mWhat;
};

// A pipe between the application and a child. Both ends are close-on-exec, so no other child
// inherits them and keeps a stream open.
class ProcessPipe {
public:
    ProcessPipe(int readFd, int writeFd);
    ~ProcessPipe();
    ProcessPipe(const ProcessPipe&) = delete;
    ProcessPipe& operator=(const ProcessPipe&) = delete;

    // Null when the system has no descriptors left.
    static std::unique_ptr<ProcessPipe> make();

    int readFd() const { return mReadFd; }
    int writeFd() const { return mWriteFd; }
    void closeReadEnd();
    void closeWriteEnd();

    // One read of what is there, handed to the callback from the event loop; empty data is
    // the end of the stream. Each call asks for one read only.
    void readInBackgroundAndNotify(std::function<void(const QByteArray&)> done);
    bool isReadingInBackground() const;
    // Blocks until data or the end of the stream (empty) arrives.
    QByteArray readAvailableData();
    // Blocks until everything is written; false when the reader has gone.
    bool writeAll(const char* bytes, qsizetype length);

private:
    void onReadable();

    int mReadFd = -1;
    int mWriteFd = -1;
    QSocketNotifier* mNotifier = nullptr;  // deleted later: it may be inside its own signal
    std::function<void(const QByteArray&)> mDone;
};

class ProcessTask {
public:
    enum Stream { StandardInput = 0, StandardOutput = 1, StandardError = 2 };

    ProcessTask();
    // Does not stop the child; one still running is reaped when it ends.
    ~ProcessTask();
    ProcessTask(const ProcessTask&) = delete;
    ProcessTask& operator=(const ProcessTask&) = delete;

    void setLaunchPath(const QString& path) { mLaunchPath = path; }
    const QString& launchPath() const { return mLaunchPath; }
    void setArguments(const QStringList& arguments) { mArguments = arguments; }
    const QStringList& arguments() const { return mArguments; }

    // A new pipe for the stream, replacing an earlier one; null when none can be made.
    ProcessPipe* setPipe(Stream stream);
    ProcessPipe* pipe(Stream stream) const { return mPipes[stream].get(); }

    // Throws ProcessLaunchError. The child gets the application's environment and current
    // folder, SIGPIPE at its default and no blocked signals.
    void launch();
    bool isLaunched() const { return mPid > 0; }
    pid_t processIdentifier() const { return mPid; }
    bool isRunning();
    // The exit status, or the signal number for a child ended by a signal; 0 while it runs.
    int terminationStatus();
    bool terminatedBySignal();
    void terminate();
    void kill();
    // Blocks without the event loop; a negative time-out waits for ever. True when it ended.
    bool waitUntilExit(int timeoutMs = -1);

    // Called once from the event loop when the child has ended (set before launching).
    void setTerminationHandler(std::function<void()> handler) { mTerminationHandler = std::move(handler); }

private:
    bool reap(bool block);
    void watchTermination();
    void stopWatchingTermination();
    void onTerminationReadable();

    QString mLaunchPath;
    QStringList mArguments;
    std::unique_ptr<ProcessPipe> mPipes[3];
    pid_t mPid = -1;
    int mPidFd = -1;
    bool mReaped = false;
    int mStatus = 0;
    bool mBySignal = false;
    std::function<void()> mTerminationHandler;
    QObject* mTerminationWatcher = nullptr;  // a notifier on the process descriptor, else a timer
    bool mTerminationReported = false;
};

// The search path a child is given: entries "~" and "~/..." (and "~user/...") are expanded,
// since only shells know the tilde and programs that search the path themselves do not.
QByteArray expandTildesInSearchPath(const QByteArray& path);
