/*
 * Starts a child with posix_spawn, connects pipes to its standard streams, and reports output and
 * termination either through Qt's event loop or to a caller that blocks. Pipes have to be set
 * before the launch, which gives the child its ends and closes the application's copies of them.
 * Whatever asks about the child's end goes through one reaping step that stores the result,
 * because the system hands out an exit status once. Callbacks are taken into locals before they
 * run, since they may destroy the object that calls them.
 */
#include "ProcessTask.h"

#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

constexpr qsizetype kReadChunk = 64 * 1024;

// Resetting to -1 makes a second call harmless; otherwise it could close an unrelated descriptor
// that has been given the same number since.
void closeFd(int& fd)
{
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

// A write to a child that has closed its input must fail with EPIPE, not end the application.
void ignoreSigPipeOnce()
{
    // The static initialiser runs once per process, even with several threads creating tasks. The
    // setting is process-wide and stays after the tasks are gone.
    static const bool done = [] {
        struct sigaction action {};
        action.sa_handler = SIG_IGN;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGPIPE, &action, nullptr);
        return true;
    }();
    (void)done;
}

// The descriptor becomes readable when the process ends, so a notifier or poll can wait for it. On
// -1 the callers fall back to checking at intervals.
int openPidFd(pid_t pid)
{
#ifdef SYS_pidfd_open
    const long fd = ::syscall(SYS_pidfd_open, pid, 0);
    if (fd >= 0) {
        ::fcntl(int(fd), F_SETFD, FD_CLOEXEC);
        return int(fd);
    }
#else
    (void)pid;
#endif
    return -1;
}

// Home folder of a user, an empty name meaning the current one: HOME wins, then the password
// database. The result is copied into a byte array because the passwd record is storage that a
// later lookup may overwrite. Empty when nothing is found.
QByteArray homeOf(const QByteArray& user)
{
    if (user.isEmpty()) {
        const char* home = ::getenv("HOME");
        if (home && *home)
            return QByteArray(home);
        const passwd* pw = ::getpwuid(::getuid());
        return pw && pw->pw_dir ? QByteArray(pw->pw_dir) : QByteArray();
    }
    const passwd* pw = ::getpwnam(user.constData());
    return pw && pw->pw_dir ? QByteArray(pw->pw_dir) : QByteArray();
}

// The environment of a child: the application's own, with the search path's tildes expanded.
std::vector<QByteArray> childEnvironment()
{
    std::vector<QByteArray> env;
    for (char** e = environ; e && *e; ++e) {
        // A copy, so the application's own environment keeps the unexpanded path.
        QByteArray entry(*e);
        if (entry.startsWith("PATH="))
            entry = "PATH=" + expandTildesInSearchPath(entry.mid(5));
        env.push_back(std::move(entry));
    }
    return env;
}

}  // namespace

QByteArray expandTildesInSearchPath(const QByteArray& path)
{
    if (!path.contains('~'))
        return path;
    QList<QByteArray> entries = path.split(':');
    for (QByteArray& entry : entries) {
        if (!entry.startsWith('~'))
            continue;
        const qsizetype slash = entry.indexOf('/');
        // For "~root/x" the slash is at 5, so four characters from 1 give "root". For "~/bin" the
        // length is 0, and for a bare "~" the -1 takes the rest; both give an empty name, the
        // current user.
        const QByteArray user = entry.mid(1, slash < 0 ? -1 : slash - 1);
        const QByteArray home = homeOf(user);
        if (home.isEmpty())
            continue;  // unknown user: left as the shell would leave it
        // The remainder starts at the slash itself, so "~/bin" with home "/h" becomes "/h/bin".
        entry = home + (slash < 0 ? QByteArray() : entry.mid(slash));
    }
    return entries.join(':');
}

// ---- ProcessLaunchError

ProcessLaunchError::ProcessLaunchError(const QString& name, const QString& reason)
    : mName(name), mReason(reason), mWhat((name + QStringLiteral(": ") + reason).toUtf8())
{
}

// ---- ProcessPipe

ProcessPipe::ProcessPipe(int readFd, int writeFd) : mReadFd(readFd), mWriteFd(writeFd) {}

ProcessPipe::~ProcessPipe()
{
    // The notifier's lambda holds this pipe, so it is silenced before the descriptors close.
    // Deleting it directly could destroy it inside its own signal when a callback drops the pipe.
    if (mNotifier) {
        mNotifier->setEnabled(false);
        mNotifier->deleteLater();
    }
    closeFd(mReadFd);
    closeFd(mWriteFd);
}

std::unique_ptr<ProcessPipe> ProcessPipe::make()
{
    int fds[2];
    // The flag is set as the pipe is created, leaving no moment in which a child spawned from
    // another thread could inherit the ends.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return nullptr;
    return std::make_unique<ProcessPipe>(fds[0], fds[1]);
}

// Cancels a pending background read as well: its callback is dropped without being called. The
// notifier goes first so that it never watches a closed or reused descriptor number.
void ProcessPipe::closeReadEnd()
{
    if (mNotifier) {
        mNotifier->setEnabled(false);
        mNotifier->deleteLater();
        mNotifier = nullptr;
        mDone = nullptr;
    }
    closeFd(mReadFd);
}

void ProcessPipe::closeWriteEnd()
{
    closeFd(mWriteFd);
}

// Arms the notifier for one delivery. The notifier is made on the first call and switched on again
// by later ones; asking again before a delivery replaces the callback. With the read end closed,
// nothing is stored and the callback is not called.
void ProcessPipe::readInBackgroundAndNotify(std::function<void(const QByteArray&)> done)
{
    if (mReadFd < 0)
        return;
    mDone = std::move(done);
    if (!mNotifier) {
        // Non-blocking, so that a wake-up without data cannot stall the event loop. The flag stays
        // on afterwards, which readAvailableData has to allow for.
        const int flags = ::fcntl(mReadFd, F_GETFL);
        if (flags >= 0)
            ::fcntl(mReadFd, F_SETFL, flags | O_NONBLOCK);
        mNotifier = new QSocketNotifier(mReadFd, QSocketNotifier::Read);
        QObject::connect(mNotifier, &QSocketNotifier::activated, mNotifier, [this] { onReadable(); });
    }
    mNotifier->setEnabled(true);
}

bool ProcessPipe::isReadingInBackground() const
{
    return mNotifier && mNotifier->isEnabled();
}

void ProcessPipe::onReadable()
{
    QByteArray data(kReadChunk, Qt::Uninitialized);
    ssize_t n;
    do {
        n = ::read(mReadFd, data.data(), size_t(kReadChunk));
    } while (n < 0 && errno == EINTR);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        return;  // spurious wake-up: keep waiting
    // Switched off before the callback, which may switch it on again for the next read. At the end
    // of the stream the descriptor stays readable, so an enabled notifier would fire without
    // pause.
    mNotifier->setEnabled(false);
    data.resize(n < 0 ? 0 : n);  // a read error ends the stream like its end
    // The callback may destroy this pipe: take it out first and touch nothing afterwards.
    std::function<void(const QByteArray&)> done = std::move(mDone);
    // A moved-from function has an unspecified state, so it is emptied explicitly. This comes
    // before the call because the callback may store a new one by asking for another read.
    mDone = nullptr;
    if (done)
        done(data);
}

QByteArray ProcessPipe::readAvailableData()
{
    if (mReadFd < 0)
        return {};
    QByteArray data(kReadChunk, Qt::Uninitialized);
    for (;;) {
        const ssize_t n = ::read(mReadFd, data.data(), size_t(kReadChunk));
        // Zero bytes is the end of the stream and shrinks the buffer to empty, the same result as
        // for a closed read end or a read error.
        if (n >= 0) {
            data.resize(n);
            return data;
        }
        if (errno == EINTR)
            continue;
        // Happens once a background read has made the descriptor non-blocking; waiting in poll
        // restores the blocking behaviour without spinning.
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            pollfd p{mReadFd, POLLIN, 0};
            ::poll(&p, 1, -1);
            continue;
        }
        return {};
    }
}

bool ProcessPipe::writeAll(const char* bytes, qsizetype length)
{
    if (mWriteFd < 0)
        return false;
    // A pipe may take only part of the data, so the loop advances by what was accepted. A zero
    // length succeeds without touching the descriptor.
    while (length > 0) {
        const ssize_t n = ::write(mWriteFd, bytes, size_t(length));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes += n;
        length -= n;
    }
    return true;
}

// ---- ProcessTask

ProcessTask::ProcessTask()
{
    ignoreSigPipeOnce();
}

ProcessTask::~ProcessTask()
{
    // The watcher's lambda holds this task and may watch mPidFd, so it is stopped before anything
    // else is torn down.
    stopWatchingTermination();
    if (mPid > 0 && !mReaped && !reap(false)) {
        // Still running: someone must collect it when it ends, or it stays a zombie.
        const pid_t pid = mPid;
        // The thread gets the pid by value, as the task no longer exists when the child ends.
        std::thread([pid] {
            int status;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    }
    closeFd(mPidFd);
}

// Replacing a pipe destroys the earlier one and invalidates pointers to it; on failure the earlier
// one stays. Only pipes set before launch reach the child.
ProcessPipe* ProcessTask::setPipe(Stream stream)
{
    std::unique_ptr<ProcessPipe> p = ProcessPipe::make();
    if (!p)
        return nullptr;
    mPipes[stream] = std::move(p);
    return mPipes[stream].get();
}

void ProcessTask::launch()
{
    if (mPid > 0)
        throw ProcessLaunchError(QStringLiteral("InvalidState"), QStringLiteral("task already launched"));
    if (mLaunchPath.isEmpty())
        throw ProcessLaunchError(QStringLiteral("InvalidArgument"), QStringLiteral("launch path not set"));

    const QByteArray path = mLaunchPath.toLocal8Bit();
    // args and env own the text that argv and envp point into, so they are filled before the
    // pointers are taken and must outlive the spawn call. The path doubles as argv[0].
    std::vector<QByteArray> args;
    args.push_back(path);
    for (const QString& a : mArguments)
        args.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<QByteArray> env = childEnvironment();
    std::vector<char*> envp;
    for (QByteArray& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int s = 0; s < 3; ++s) {
        if (!mPipes[s])
            continue;
        // The child reads its input and writes its outputs. The duplicate at 0, 1 or 2 is not
        // close-on-exec, while the original ends are and vanish when the program starts.
        const int childEnd = s == StandardInput ? mPipes[s]->readFd() : mPipes[s]->writeFd();
        posix_spawn_file_actions_adddup2(&actions, childEnd, s);
    }
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // An ignored signal stays ignored across exec, so SIGPIPE must be reset explicitly. The
    // blocked-signal mask is inherited too and is emptied below.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    // Without these flags posix_spawn disregards both sets.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    pid_t pid = -1;
    // The path is used as it is, with no search through PATH. The error comes back as the return
    // value, not in errno.
    const int err = ::posix_spawn(&pid, path.constData(), &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (err != 0) {
        throw ProcessLaunchError(QStringLiteral("LaunchFailure"),
                                 QStringLiteral("%1: %2").arg(mLaunchPath, QString::fromLocal8Bit(std::strerror(err))));
    }
    // Recorded only on success, so after a failed start isLaunched stays false and launch may be
    // tried again.
    mPid = pid;
    // The child holds its own ends now; ours would keep the streams from ever ending.
    for (int s = 0; s < 3; ++s) {
        if (!mPipes[s])
            continue;
        if (s == StandardInput)
            mPipes[s]->closeReadEnd();
        else
            mPipes[s]->closeWriteEnd();
    }
    mPidFd = openPidFd(pid);
    // Watching begins only here, which is why the handler has to be set before launching.
    if (mTerminationHandler)
        watchTermination();
}

void ProcessTask::watchTermination()
{
    if (mPidFd >= 0) {
        auto* notifier = new QSocketNotifier(mPidFd, QSocketNotifier::Read);
        QObject::connect(notifier, &QSocketNotifier::activated, notifier, [this] { onTerminationReadable(); });
        mTerminationWatcher = notifier;
        return;
    }
    // Without process descriptors the child is looked at in short intervals.
    auto* timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, timer, [this] { onTerminationReadable(); });
    timer->start();
    mTerminationWatcher = timer;
}

void ProcessTask::stopWatchingTermination()
{
    if (!mTerminationWatcher)
        return;
    if (auto* notifier = qobject_cast<QSocketNotifier*>(mTerminationWatcher))
        notifier->setEnabled(false);
    else if (auto* timer = qobject_cast<QTimer*>(mTerminationWatcher))
        timer->stop();
    // Deleted later: this may run inside the watcher's own signal.
    mTerminationWatcher->deleteLater();
    mTerminationWatcher = nullptr;
}

void ProcessTask::onTerminationReadable()
{
    // The child may already have been reaped by isRunning or waitUntilExit; the handler is still
    // owed its call then. If the child is still running, the watcher stays active.
    if (!mReaped && !reap(false))
        return;
    stopWatchingTermination();
    if (mTerminationReported)
        return;
    mTerminationReported = true;
    // The handler may destroy this task: nothing is touched after it.
    std::function<void()> handler = mTerminationHandler;
    if (handler)
        handler();
}

// Collects the child if it has ended and returns whether it is gone. The result is kept in
// mReaped, mStatus and mBySignal, so later calls do not wait on a pid that the system may have
// reused.
bool ProcessTask::reap(bool block)
{
    if (mPid <= 0)
        return false;
    if (mReaped)
        return true;
    int status = 0;
    pid_t r;
    do {
        r = ::waitpid(mPid, &status, block ? 0 : WNOHANG);
    } while (r < 0 && errno == EINTR);
    // With WNOHANG, zero means that the child is still running.
    if (r == 0)
        return false;
    mReaped = true;
    if (r < 0) {
        // Collected elsewhere (a handler for every child): the status is lost.
        mStatus = 0;
        return true;
    }
    // "exit 7" stores 7 with mBySignal false; a child ended by SIGTERM stores 15 with it true.
    if (WIFSIGNALED(status)) {
        mBySignal = true;
        mStatus = WTERMSIG(status);
    } else {
        mStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 0;
    }
    return true;
}

// Not a plain query: it reaps a child that has ended, which is what brings mStatus and mBySignal
// up to date for the two methods below.
bool ProcessTask::isRunning()
{
    return mPid > 0 && !reap(false);
}

int ProcessTask::terminationStatus()
{
    return isRunning() ? 0 : mStatus;
}

bool ProcessTask::terminatedBySignal()
{
    return !isRunning() && mBySignal;
}

void ProcessTask::terminate()
{
    // A child that has ended but is not yet reaped keeps its pid, and a reaped one fails this
    // test, so the signal does not go to a later process with the same number.
    if (isRunning())
        ::kill(mPid, SIGTERM);
}

void ProcessTask::kill()
{
    if (isRunning())
        ::kill(mPid, SIGKILL);
}

bool ProcessTask::waitUntilExit(int timeoutMs)
{
    if (mPid <= 0)
        return false;
    if (timeoutMs < 0)
        return reap(true);
    if (reap(false))
        return true;
    if (mPidFd >= 0) {
        pollfd p{mPidFd, POLLIN, 0};
        int r;
        do {
            r = ::poll(&p, 1, timeoutMs);
        } while (r < 0 && errno == EINTR);
        // Zero from poll means that the time ran out. Otherwise the descriptor reported the end
        // and the status can be collected without blocking.
        return r > 0 && reap(false);
    }
    // Without a process descriptor the child is checked every 5 ms: a time-out of 10 gives two
    // sleeps, each followed by a check. The check after the loop serves a time-out of zero.
    for (int waited = 0; waited < timeoutMs; waited += 5) {
        ::usleep(5000);
        if (reap(false))
            return true;
    }
    return reap(false);
}
