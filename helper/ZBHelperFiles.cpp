/*
 * Runs tools and copies folder trees on behalf of the helpers. The path functions split a path
 * into plain components and open them one at a time; the copy and merge functions then look names
 * up relative to the folder descriptors they are handed, and carry display paths along only for
 * error texts. Failures come back as false, -1, an empty optional or a ZBDirFd that is not open,
 * with the reason in errorText. A copy or merge that fails midway leaves in place what it has
 * already written.
 */
#include "ZBHelperFiles.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QByteArray nativePath(const QString& path)
{
    return QFile::encodeName(path);
}

// Closes its descriptor on every way out, which the many early error returns below rely on. It
// cannot be copied, because two owners would close the same number twice, the second time perhaps
// after it had been given to another file.
struct Fd {
    int fd = -1;
    explicit Fd(int f = -1) : fd(f) {}
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
};

// The result is false in every case, so a caller can report and fail in one statement. errorText
// may be null.
bool setError(QString* errorText, const QString& text)
{
    if (errorText)
        *errorText = text;
    return false;
}

bool copyFileData(int in, int out, const QString& displaySrc, QString* errorText)
{
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n == 0)
            return true;
        if (n < 0) {
            // A signal that arrives before any data has moved is no error; the read is simply
            // repeated.
            if (errno == EINTR)
                continue;
            return setError(errorText, posixErrorDescription(displaySrc, errno));
        }
        // write may take fewer bytes than offered. If it takes 40000 of 65536, the next call
        // starts at offset 40000 with 25536 bytes left.
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out, buffer + done, size_t(n - done));
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                return setError(errorText, posixErrorDescription(displaySrc, errno));
            }
            done += w;
        }
    }
}

// a and b are the stats of the same name in both folders, and different sizes settle the question
// without reading. Whatever prevents the comparison, such as a failed open or read, also counts as
// different: the caller then replaces the file, so doubt costs a copy and does not leave an old
// file behind.
bool sameFileContents(int srcDir, const QString& name, int dstDir, const struct stat& a, const struct stat& b)
{
    if (!S_ISREG(a.st_mode) || !S_ISREG(b.st_mode) || a.st_size != b.st_size)
        return false;
    const QByteArray n = nativePath(name);
    Fd in1(::openat(srcDir, n.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    Fd in2(::openat(dstDir, n.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (in1.fd < 0 || in2.fd < 0)
        return false;
    char b1[65536];
    char b2[65536];
    for (;;) {
        const ssize_t n1 = ::read(in1.fd, b1, sizeof b1);
        if (n1 < 0)
            return false;
        ssize_t got = 0;
        // The second file is read until it has given as many bytes as the first, since short reads
        // need not fall at the same places. If it ends early, the files differ.
        while (got < n1) {
            const ssize_t n2 = ::read(in2.fd, b2 + got, size_t(n1 - got));
            if (n2 <= 0)
                return false;
            got += n2;
        }
        if (n1 == 0) {
            // The first file has ended, so the two are equal only if the second has no further
            // byte. This catches a file that grew after its size was taken.
            return ::read(in2.fd, b2, 1) == 0;
        }
        if (std::memcmp(b1, b2, size_t(n1)) != 0)
            return false;
    }
}

QString joined(const QString& folder, const QString& name)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

}  // namespace

bool isTrustedTool(const QString& path)
{
    // Links are resolved first, so the owner and mode tested are those of the program itself and
    // not of a link to it.
    char resolved[PATH_MAX];
    if (!::realpath(nativePath(path).constData(), resolved))
        return false;
    struct stat st;
    if (::stat(resolved, &st) != 0)
        return false;
    // For a file owned by root, mode 0755 passes, 0775 fails on the group's write bit and 0644
    // fails because the owner may not execute it.
    return S_ISREG(st.st_mode) && st.st_uid == 0 && !(st.st_mode & (S_IWGRP | S_IWOTH)) && (st.st_mode & S_IXUSR);
}

QString posixErrorDescription(const QString& path, int err)
{
    return QStringLiteral("\u201C%1\u201D: %2").arg(path, QString::fromLocal8Bit(std::strerror(err)));
}

// No shell is involved, so arguments need no quoting. When started is false, error holds the
// reason and status is still -1. A non-zero exit status is not treated as an error here; it is
// left in status for the caller to judge.
ZBToolResult runHelperTool(const QString& tool, const QStringList& args, const QStringList& environment,
                           int timeoutSeconds)
{
    ZBToolResult result;
    int outPipe[2];
    int errPipe[2];
    // Close-on-exec keeps these pipe ends out of the child, and out of other children too. The
    // copies that the dup2 actions make as descriptors 1 and 2 do not carry the flag, so they
    // survive the exec.
    if (::pipe2(outPipe, O_CLOEXEC) != 0) {
        result.error = QStringLiteral("Could not start %1: %2").arg(tool, QString::fromLocal8Bit(std::strerror(errno)));
        return result;
    }
    if (::pipe2(errPipe, O_CLOEXEC) != 0) {
        ::close(outPipe[0]);
        ::close(outPipe[1]);
        result.error = QStringLiteral("Could not start %1: %2").arg(tool, QString::fromLocal8Bit(std::strerror(errno)));
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    // An ignored SIGPIPE would be inherited across the exec, so the child gets the default action
    // back, together with an empty signal mask.
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    // argv and envp hold bare pointers into these byte arrays, so the arrays have to stay alive
    // and unchanged until posix_spawn has returned.
    std::vector<QByteArray> argBytes;
    argBytes.push_back(nativePath(tool));
    for (const QString& a : args)
        argBytes.push_back(nativePath(a));
    std::vector<char*> argv;
    for (QByteArray& a : argBytes)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<QByteArray> envBytes;
    for (const QString& e : environment)
        envBytes.push_back(e.toLocal8Bit());
    std::vector<char*> envp;
    for (QByteArray& e : envBytes)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t pid = -1;
    // posix_spawn returns the error number itself instead of setting errno, which is why rc goes
    // to strerror below. The child's environment is exactly the list given; nothing of the
    // helper's own is added.
    const int rc = ::posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    // The parent's copies of the write ends have to be closed by now: while one is open, its read
    // end does not report the end of the output.
    if (rc != 0) {
        ::close(outPipe[0]);
        ::close(errPipe[0]);
        result.error = QStringLiteral("Could not start %1: %2").arg(tool, QString::fromLocal8Bit(std::strerror(rc)));
        return result;
    }
    result.started = true;

    // Both outputs are drained while the tool runs, so a chatty tool never blocks on a full pipe.
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::seconds(timeoutSeconds);
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    QByteArray* sinks[2] = {&result.out, &result.err};
    int open = 2;
    bool timedOut = false;
    while (open > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            timedOut = true;
            break;
        }
        // One wait lasts at most 1000 ms, which keeps the value within an int however long the
        // timeout is. The time left is worked out anew on each pass.
        const int n = ::poll(fds, 2, int(std::min<long long>(left, 1000)));
        if (n < 0 && errno != EINTR)
            break;
        for (int i = 0; i < 2; ++i) {
            // A hang-up is also a reason to read, because the last output may still lie in the
            // pipe; only a read of 0 marks its end.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buffer[16384];
            const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                sinks[i]->append(buffer, got);
            } else if (got == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                // poll ignores a negative descriptor, so the other pipe can carry on alone until
                // both are done.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    // Descriptors are still open here only after a timeout or a failed poll.
    for (pollfd& p : fds) {
        if (p.fd >= 0)
            ::close(p.fd);
    }
    if (timedOut) {
        ::kill(pid, SIGKILL);
        result.error = QStringLiteral("%1 did not end within %2 seconds.").arg(tool).arg(timeoutSeconds);
    }
    int status = 0;
    // The child is reaped after a SIGKILL as well, so no zombie is left behind.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // A killed child has -1 already; this also covers one that exited by itself just before the
    // kill.
    if (timedOut)
        result.status = -1;
    return result;
}

ZBDirFd::~ZBDirFd()
{
    if (mFd >= 0)
        ::close(mFd);
}

ZBDirFd& ZBDirFd::operator=(ZBDirFd&& o) noexcept
{
    // Without this test, an object moved onto itself would close the descriptor it is meant to
    // keep. The close below is also what releases each parent folder as openFolderBelow steps
    // down.
    if (this != &o) {
        if (mFd >= 0)
            ::close(mFd);
        mFd = o.mFd;
        o.mFd = -1;
    }
    return *this;
}

// Empty parts vanish: "/usr//share/" gives "usr" and "share". "/" gives an empty list, which is a
// valid result and not the same as nullopt. Dot components are refused because pathIsInside
// compares names only, and a ".." would make that comparison meaningless. A NUL would cut the path
// short in the system calls.
std::optional<QStringList> plainPathComponents(const QString& path)
{
    if (!path.startsWith(QLatin1Char('/')) || path.contains(QChar(0)))
        return std::nullopt;
    QStringList parts;
    for (const QString& part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String(".") || part == QLatin1String(".."))
            return std::nullopt;
        parts.append(part);
    }
    return parts;
}

// The caller owns the descriptor and has to close it. O_PATH only marks the place in the file
// system, so a device or pipe is not really opened, and the descriptor serves fstat but not
// reading.
int openPathNoFollow(const QString& path, QString* errorText)
{
    const std::optional<QStringList> parts = plainPathComponents(path);
    if (!parts) {
        setError(errorText, QStringLiteral("\u201C%1\u201D is not a plain absolute path.").arg(path));
        return -1;
    }
    int dir = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        setError(errorText, posixErrorDescription(QStringLiteral("/"), errno));
        return -1;
    }
    for (qsizetype i = 0; i < parts->size(); ++i) {
        const bool last = i + 1 == parts->size();
        const QByteArray name = nativePath(parts->at(i));
        // In "/a/b/c" both "a" and "b" have to be folders, while "c" may be of another type, which
        // the caller then checks.
        const int next = ::openat(dir, name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC | (last ? 0 : O_DIRECTORY));
        // Saved before the close, which may change errno.
        const int err = errno;
        ::close(dir);
        if (next < 0) {
            if (err == ELOOP || err == ENOTDIR) {
                // O_PATH with O_NOFOLLOW opens a final link itself; a link on the way fails here.
                setError(errorText, QStringLiteral("\u201C%1\u201D has a symbolic link in its path.").arg(path));
            } else {
                setError(errorText, posixErrorDescription(path, err));
            }
            return -1;
        }
        dir = next;
    }
    struct stat st;
    // Only the last component can be a link at this point, since the earlier ones were opened with
    // O_DIRECTORY.
    if (::fstat(dir, &st) == 0 && S_ISLNK(st.st_mode)) {
        ::close(dir);
        setError(errorText, QStringLiteral("\u201C%1\u201D is a symbolic link.").arg(path));
        return -1;
    }
    return dir;
}

ZBDirFd openFolderBelow(const QString& root, const QStringList& components, QString* errorText)
{
    // The root has to come from the helper's own config: it is opened as one path, and the rule
    // against links starts with the first component below it. With no components the root itself
    // is returned.
    ZBDirFd dir(::open(nativePath(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.isOpen()) {
        setError(errorText, posixErrorDescription(root, errno));
        return {};
    }
    QString shown = root;
    for (const QString& c : components) {
        shown = joined(shown, c);
        ZBDirFd next(::openat(dir.fd(), nativePath(c).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next.isOpen()) {
            if (errno == ELOOP)
                setError(errorText, QStringLiteral("\u201C%1\u201D is a symbolic link.").arg(shown));
            else
                setError(errorText, posixErrorDescription(shown, errno));
            return {};
        }
        dir = std::move(next);
    }
    return dir;
}

// Compares names without looking at the disk. "/a/tree2/x" is not inside "/a/tree", although a
// test of the bare string prefix would say so. A path that plainPathComponents refuses is inside
// nothing.
bool pathIsInside(const QString& path, const QString& folder)
{
    const std::optional<QStringList> p = plainPathComponents(path);
    const std::optional<QStringList> f = plainPathComponents(folder);
    if (!p || !f || p->size() < f->size())
        return false;
    return std::equal(f->begin(), f->end(), p->begin());
}

std::optional<QStringList> listFolder(int dirFd, QString* errorText)
{
    // fdopendir takes over the descriptor it is given and closedir closes it, so it gets one of
    // its own: dirFd stays open for the caller, and its read position does not move.
    const int copy = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* d = copy >= 0 ? ::fdopendir(copy) : nullptr;
    if (!d) {
        if (copy >= 0)
            ::close(copy);
        setError(errorText, QString::fromLocal8Bit(std::strerror(errno)));
        return std::nullopt;
    }
    QStringList names;
    while (dirent* e = ::readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
            continue;
        names.append(QFile::decodeName(e->d_name));
    }
    ::closedir(d);
    // The whole list is read before a caller acts on it, so items made during a copy do not turn
    // up in the walk. Sorting makes the order the same on each run.
    names.sort();
    return names;
}

bool copyItemAt(int srcDir, const QString& name, int dstDir, const QString& newName, const QString& displaySrc,
                const QString& displayDst, QString* errorText)
{
    const QByteArray src = nativePath(name);
    const QByteArray dst = nativePath(newName);
    struct stat st;
    if (::fstatat(srcDir, src.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return setError(errorText, posixErrorDescription(displaySrc, errno));
    if (S_ISLNK(st.st_mode))
        return setError(errorText, QStringLiteral("\u201C%1\u201D is a symbolic link.").arg(displaySrc));
    // Nothing in a TeX tree is left writable by others, whatever the source allows.
    const mode_t mode = st.st_mode & 0777 & ~mode_t(S_IWGRP | S_IWOTH);
    // By this mask 0777 becomes 0755, 0664 becomes 0644 and 04755 becomes 0755.
    if (S_ISREG(st.st_mode)) {
        Fd in(::openat(srcDir, src.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (in.fd < 0)
            return setError(errorText, posixErrorDescription(displaySrc, errno));
        // O_EXCL turns an existing target into an error, even if it is only a link, so nothing is
        // overwritten. mergeFolderInto depends on this and removes the old file first.
        Fd out(::openat(dstDir, dst.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (out.fd < 0)
            return setError(errorText, posixErrorDescription(displayDst, errno));
        if (!copyFileData(in.fd, out.fd, displaySrc, errorText))
            return false;
        ::fchmod(out.fd, mode);
        // The mode given at creation was reduced by the umask, so fchmod sets the bits again once
        // the data is written.
        return true;
    }
    if (!S_ISDIR(st.st_mode))
        return setError(errorText, QStringLiteral("\u201C%1\u201D is not a file or folder.").arg(displaySrc));
    // Private while it is being filled; the folder gets its final mode only after its last item
    // has been copied.
    if (::mkdirat(dstDir, dst.constData(), 0700) != 0)
        return setError(errorText, posixErrorDescription(displayDst, errno));
    Fd from(::openat(srcDir, src.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    Fd to(::openat(dstDir, dst.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (from.fd < 0)
        return setError(errorText, posixErrorDescription(displaySrc, errno));
    if (to.fd < 0)
        return setError(errorText, posixErrorDescription(displayDst, errno));
    const std::optional<QStringList> items = listFolder(from.fd, errorText);
    if (!items)
        return false;
    for (const QString& item : *items) {
        // A failure ends the whole copy and leaves the finished part behind. A second attempt at
        // the same target then fails at mkdirat, because the folder already exists.
        if (!copyItemAt(from.fd, item, to.fd, item, joined(displaySrc, item), joined(displayDst, item), errorText))
            return false;
    }
    ::fchmod(to.fd, mode);
    return true;
}

// An item missing from the target is copied whole, a folder on both sides is entered, and a file
// is replaced only when its contents differ. Running the merge again over an unchanged source
// therefore rewrites nothing.
bool mergeFolderInto(int srcDir, int dstDir, const QString& displaySrc, const QString& displayDst, QString* errorText)
{
    const std::optional<QStringList> items = listFolder(srcDir, errorText);
    if (!items)
        return false;
    for (const QString& item : *items) {
        const QByteArray n = nativePath(item);
        const QString shownSrc = joined(displaySrc, item);
        const QString shownDst = joined(displayDst, item);
        struct stat s;
        struct stat t;
        if (::fstatat(srcDir, n.constData(), &s, AT_SYMLINK_NOFOLLOW) != 0)
            return setError(errorText, posixErrorDescription(shownSrc, errno));
        if (S_ISLNK(s.st_mode))
            return setError(errorText, QStringLiteral("\u201C%1\u201D is a symbolic link.").arg(shownSrc));
        if (::fstatat(dstDir, n.constData(), &t, AT_SYMLINK_NOFOLLOW) != 0) {
            // Only a missing target leads to a copy; after another error it is unknown what stands
            // there.
            if (errno != ENOENT)
                return setError(errorText, posixErrorDescription(shownDst, errno));
            if (!copyItemAt(srcDir, item, dstDir, item, shownSrc, shownDst, errorText))
                return false;
            continue;
        }
        if (S_ISLNK(t.st_mode))
            return setError(errorText, QStringLiteral("\u201C%1\u201D is a symbolic link.").arg(shownDst));
        if (S_ISDIR(s.st_mode) && S_ISDIR(t.st_mode)) {
            // Merged, not replaced: files that only the target's folder holds are kept.
            Fd from(::openat(srcDir, n.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            Fd to(::openat(dstDir, n.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (from.fd < 0)
                return setError(errorText, posixErrorDescription(shownSrc, errno));
            if (to.fd < 0)
                return setError(errorText, posixErrorDescription(shownDst, errno));
            if (!mergeFolderInto(from.fd, to.fd, shownSrc, shownDst, errorText))
                return false;
            continue;
        }
        // The source is no folder here, as two folders were dealt with above. A folder is not
        // deleted to make room for a file.
        if (S_ISDIR(t.st_mode))
            return setError(errorText, QStringLiteral("\u201C%1\u201D is a folder.").arg(shownDst));
        if (sameFileContents(srcDir, item, dstDir, s, t))
            continue;
        // copyItemAt does not overwrite, so the old item has to go first. The source may also be a
        // folder here, which then takes the place of a file.
        if (::unlinkat(dstDir, n.constData(), 0) != 0)
            return setError(errorText, posixErrorDescription(shownDst, errno));
        if (!copyItemAt(srcDir, item, dstDir, item, shownSrc, shownDst, errorText))
            return false;
    }
    return true;
}
