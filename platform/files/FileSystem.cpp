/*
 * Wraps the POSIX file calls for the rest of the library: file information, extended attributes,
 * birth times, saving, removal, mount points and Trash folders. Results come back as optionals or
 * booleans with errno passed through an optional pointer. Saving is the central path: it clears
 * leftovers of killed saves, writes a temporary file beside the target, carries over owner, mode
 * and attributes, and only then renames it into place. Birth times live in an extended attribute
 * with the file system's own value as fallback, because a save creates a new inode.
 */
#include "FileSystem.h"

#include "FilesInternal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <optional>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace zfiles {

// Holds eight bytes, a big-endian double of seconds since 2001. Linux has no call that sets a
// file's birth time, so the date is kept here.
const char* const kBirthTimeXattr = "user.zb.birthtime";

namespace {

double toTime2001(const struct timespec& ts)
{
    return double(ts.tv_sec) - kUnixTo2001 + double(ts.tv_nsec) / 1e9;
}

FileStat fromStat(const struct stat& st)
{
    FileStat s;
    s.isDirectory = S_ISDIR(st.st_mode);
    s.isRegular = S_ISREG(st.st_mode);
    s.isSymLink = S_ISLNK(st.st_mode);
    s.size = uint64_t(st.st_size);
    s.device = uint64_t(st.st_dev);
    s.inode = uint64_t(st.st_ino);
    s.mode = st.st_mode;
    s.uid = st.st_uid;
    s.gid = st.st_gid;
    s.links = uint64_t(st.st_nlink);
    s.modificationTime = toTime2001(st.st_mtim);
    return s;
}

// A write may take only part of the data, so the loop goes on from where it stopped, and an
// interrupted call is repeated. On failure errno is still set for the caller.
bool writeAll(int fd, const char* p, size_t n)
{
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += w;
        n -= size_t(w);
    }
    return true;
}

// Removes everything inside the open folder, then nothing else.
bool removeContentsAt(int dirFd, int* err)
{
    // The function owns the descriptor it is given: the stream takes it over, or it is closed
    // here. The error is stored before close, which may change errno.
    DIR* d = fdopendir(dirFd);
    if (!d) {
        setErr(err, errno);
        ::close(dirFd);
        return false;
    }
    bool ok = true;
    while (dirent* e = readdir(d)) {
        if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, ".."))
            continue;
        struct stat st;
        // A link is examined itself, so a link to a folder is unlinked below and its target is
        // never entered.
        if (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            setErr(err, errno);
            ok = false;
            break;
        }
        if (S_ISDIR(st.st_mode)) {
            // Opening relative to the parent's descriptor keeps the work inside the tree even if a
            // folder above is renamed meanwhile. O_NOFOLLOW refuses a folder that was swapped for
            // a link after the check.
            const int sub = openat(dirfd(d), e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0 || !removeContentsAt(sub, err)) {
                // If the nested call failed it has already stored the error, and errno may have
                // changed since. The first failure ends the work; what was removed until then
                // stays removed.
                if (sub < 0)
                    setErr(err, errno);
                ok = false;
                break;
            }
            if (unlinkat(dirfd(d), e->d_name, AT_REMOVEDIR) != 0) {
                setErr(err, errno);
                ok = false;
                break;
            }
        } else if (unlinkat(dirfd(d), e->d_name, 0) != 0) {
            setErr(err, errno);
            ok = false;
            break;
        }
    }
    closedir(d);
    return ok;
}

}  // namespace

QByteArray encodePath(const QString& path)
{
    return QFile::encodeName(path);
}
QString decodePath(const QByteArray& bytes)
{
    return QFile::decodeName(bytes);
}

std::optional<FileStat> statPath(const QString& path, bool followLinks, int* err)
{
    if (path.isEmpty()) {
        setErr(err, ENOENT);
        return std::nullopt;
    }
    struct stat st;
    const QByteArray p = encodePath(path);
    if ((followLinks ? ::stat(p.constData(), &st) : ::lstat(p.constData(), &st)) != 0) {
        setErr(err, errno);
        return std::nullopt;
    }
    return fromStat(st);
}

bool pathExists(const QString& path)
{
    // Links are followed here, so a broken link counts as not existing.
    return statPath(path).has_value();
}

bool isAccessDeniedErrno(int e)
{
    return e == EACCES || e == EPERM;
}

std::optional<QByteArray> getXattr(const QString& path, const char* name, int* err)
{
    const QByteArray p = encodePath(path);
    // The size is asked for first and the value read second. If it grew in between, the pair is
    // tried again, four times at most; if it shrank, the value is cut to what was read.
    for (int attempt = 0; attempt < 4; ++attempt) {
        const ssize_t n = ::getxattr(p.constData(), name, nullptr, 0);
        if (n < 0) {
            setErr(err, errno);
            return std::nullopt;
        }
        QByteArray value(qsizetype(n), '\0');
        const ssize_t got = ::getxattr(p.constData(), name, value.data(), size_t(n));
        if (got >= 0) {
            value.truncate(qsizetype(got));
            return value;
        }
        if (errno != ERANGE) {  // ERANGE: it grew in between
            setErr(err, errno);
            return std::nullopt;
        }
    }
    setErr(err, ERANGE);
    return std::nullopt;
}

bool setXattr(const QString& path, const char* name, const QByteArray& value, int* err)
{
    if (::setxattr(encodePath(path).constData(), name, value.constData(), size_t(value.size()), 0) != 0) {
        setErr(err, errno);
        return false;
    }
    return true;
}

bool removeXattr(const QString& path, const char* name, int* err)
{
    // An attribute that was not there is a success, as the wanted state is reached.
    if (::removexattr(encodePath(path).constData(), name) != 0 && errno != ENODATA) {
        setErr(err, errno);
        return false;
    }
    return true;
}

QList<QByteArray> listXattrs(const QString& path)
{
    const QByteArray p = encodePath(path);
    const ssize_t n = ::listxattr(p.constData(), nullptr, 0);
    // No attributes and a failed call look the same to the caller: an empty list.
    if (n <= 0)
        return {};
    QByteArray names(qsizetype(n), '\0');
    const ssize_t got = ::listxattr(p.constData(), names.data(), size_t(n));
    if (got <= 0)
        return {};
    names.truncate(qsizetype(got));
    QList<QByteArray> out;
    // The kernel returns the names in one buffer, each ended by a zero byte, so the split leaves
    // an empty piece at the end.
    for (const QByteArray& name : names.split('\0'))
        if (!name.isEmpty())
            out.append(name);
    return out;
}

double birthTime(const QString& path)
{
    // The stored date wins, since after an atomic save the file system knows only when the
    // replacement was created. A value of the wrong size or one that is not finite is ignored.
    if (const auto stored = getXattr(path, kBirthTimeXattr); stored && stored->size() == 8) {
        uint64_t bits = 0;
        for (char c : *stored)
            bits = bits << 8 | uint8_t(c);
        double t;
        std::memcpy(&t, &bits, sizeof t);
        if (std::isfinite(t))
            return t;
    }
    struct statx sx;
    // The call can succeed on a file system that keeps no birth time; only the mask tells whether
    // the field was filled in.
    if (::statx(AT_FDCWD, encodePath(path).constData(), 0, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME))
        return double(sx.stx_btime.tv_sec) - kUnixTo2001 + double(sx.stx_btime.tv_nsec) / 1e9;
    return std::numeric_limits<double>::quiet_NaN();
}

bool setBirthTime(const QString& path, double seconds, int* err)
{
    if (!std::isfinite(seconds)) {
        setErr(err, EINVAL);
        return false;
    }
    uint64_t bits;
    std::memcpy(&bits, &seconds, sizeof bits);
    QByteArray value(8, '\0');
    // Fills from the last byte backwards, lowest byte first, which gives the big-endian order
    // birthTime reads.
    for (int i = 7; i >= 0; --i, bits >>= 8)
        value[i] = char(bits & 0xFF);
    return setXattr(path, kBirthTimeXattr, value, err);
}

uint32_t currentUmask()
{
    // The umask call can read the mask only by setting it, which would affect other threads for a
    // moment. The kernel's status text gives it without a change, in octal, hence base 8.
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("Umask:"))
                return uint32_t(line.mid(6).trimmed().toUInt(nullptr, 8));
    }
    return 022;
}

namespace {

const char kSaveInfix[] = ".zbsave-";

// When this process started, in the real-time clock: the kernel counts a process's start in
// clock ticks since boot.
std::optional<struct timespec> processStartTime()
{
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray line = stat.readAll();
    // The name in parentheses may hold spaces and parentheses: the fields follow the last ')'.
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0)
        return std::nullopt;
    // Skips the parenthesis and the space after it, so index 0 is field 3 and index 19 is field
    // 22.
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    // Field 22 of the line is the start time; the fields here begin at field 3.
    if (fields.size() < 20)
        return std::nullopt;
    bool ok = false;
    const qulonglong ticks = fields[19].toULongLong(&ok);
    const long perSecond = ::sysconf(_SC_CLK_TCK);
    struct timespec boot;
    struct timespec now;
    if (!ok || perSecond <= 0 || ::clock_gettime(CLOCK_BOOTTIME, &boot) != 0 ||
        ::clock_gettime(CLOCK_REALTIME, &now) != 0)
        return std::nullopt;
    // Time since boot minus the start since boot is the age of the process. With 1000 s since boot
    // and 95000 ticks at 100 per second it is 1000 - 950 = 50 s, and the start lies 50 s before
    // now.
    const long double sinceStart = (long double)(boot.tv_sec) + (long double)(boot.tv_nsec) / 1e9L -
                                   (long double)(ticks) / (long double)(perSecond);
    const long double started = (long double)(now.tv_sec) + (long double)(now.tv_nsec) / 1e9L - sinceStart;
    struct timespec t;
    t.tv_sec = time_t(started);
    t.tv_nsec = long((started - (long double)(t.tv_sec)) * 1e9L);
    return t;
}

bool isSaveTemporaryName(const QByteArray& name, const QByteArray& prefix)
{
    // The name must be the prefix and exactly the six letters or digits that mkostemp puts in
    // place of the X's. For "a.txt" the prefix is ".a.txt.zbsave-", so temporaries of other files
    // do not match.
    if (name.size() != prefix.size() + 6 || !name.startsWith(prefix))
        return false;
    for (qsizetype i = prefix.size(); i < name.size(); ++i) {
        const char c = name[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

}  // namespace

int removeStaleSaveTemporaries(const QString& path)
{
    const QFileInfo info(path);
    // Without a known start time a leftover cannot be told from a save in progress, so nothing is
    // removed.
    const std::optional<struct timespec> started = processStartTime();
    if (!started)
        return 0;
    const QByteArray prefix = encodePath(QLatin1String(".") + info.fileName()) + kSaveInfix;
    const int dirFd = ::open(encodePath(info.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return 0;
    DIR* dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return 0;
    }
    int removed = 0;
    const uid_t me = ::geteuid();
    const long long startedNs = (long long)(started->tv_sec) * 1000000000LL + started->tv_nsec;
    constexpr long long kStartUncertaintyNs = 25'000'000;
    while (const dirent* e = ::readdir(dir)) {
        const QByteArray name(e->d_name);
        if (!isSaveTemporaryName(name, prefix))
            continue;
        struct stat st;
        // Only regular files of the effective user qualify; links, folders and other users' files
        // are left alone.
        if (::fstatat(dirFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) || st.st_uid != me)
            continue;
        // A save of another process that is still writing touches its file after we started.
        // Our start is known to a clock tick and file times follow a coarse clock: only a file
        // older by more than both can be a leftover.
        const long long mtimeNs = (long long)(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
        // With a start at 100.000 s, a file from 99.980 s stays and one from 99.970 s goes, the
        // limit being 99.975 s.
        const bool older = mtimeNs < startedNs - kStartUncertaintyNs;
        if (older && ::unlinkat(dirFd, e->d_name, 0) == 0)
            ++removed;
    }
    ::closedir(dir);
    return removed;
}

AtomicWriteResult writeFileAtomically(const QString& path, const QByteArray& data, double birthTimeToKeep)
{
    AtomicWriteResult r;
    QString target = path;
    // Renaming onto a link would replace the link, so the save goes to the file it points to. A
    // broken link has no canonical path, and then the link's own path stays the target.
    if (const auto l = statPath(path, false); l && l->isSymLink) {
        const QString resolved = QFileInfo(path).canonicalFilePath();
        if (!resolved.isEmpty())
            target = resolved;
    }
    const std::optional<FileStat> old = statPath(target);
    if (old && old->isDirectory) {
        r.err = EISDIR;
        return r;
    }
    const QFileInfo info(target);
    // What saves of this file killed before this process left beside it goes first; it may be
    // what keeps this save from fitting.
    removeStaleSaveTemporaries(target);
    // The temporary file lies in the target's folder because rename cannot cross file systems.
    const QByteArray tmpl = encodePath(info.absolutePath() + QLatin1String("/.") + info.fileName() +
                                       QLatin1String(kSaveInfix) + QLatin1String("XXXXXX"));
    QByteArray tmpName = tmpl;
    // mkostemp writes the chosen name into the buffer, so from here on tmpName and not the
    // template names the file.
    const int fd = mkostemp(tmpName.data(), O_CLOEXEC);
    if (fd < 0) {
        r.err = errno;
        return r;
    }
    const QString tmpPath = decodePath(tmpName);
    // Only for failures while the descriptor is open. The error is passed in by value, so close
    // and unlink cannot overwrite it.
    auto fail = [&](int e) {
        ::close(fd);
        ::unlink(tmpName.constData());
        r.err = e;
        return r;
    };
    if (!writeAll(fd, data.constData(), size_t(data.size())))
        return fail(errno);
    // An existing file hands on its permission bits. A new one gets what an ordinary creation
    // would give: 0666 with a mask of 022 becomes 0644.
    const uint32_t mode = old ? (old->mode & 07777) : (0666 & ~currentUmask());
    // The owner is set before the mode, since changing the owner can clear the set-user and
    // set-group bits.
    if (old && (::fchown(fd, old->uid, old->gid) != 0))
        (void)!::fchown(fd, uid_t(-1), old->gid);  // a group of ours is still worth keeping
    if (::fchmod(fd, mode) != 0)
        r.lostAttributes.append(QStringLiteral("mode"));
    if (old) {
        for (const QByteArray& name : listXattrs(target)) {
            // The kernel's own attributes (security labels) are not ours to carry.
            if (!name.startsWith("user.") && name != "system.posix_acl_access")
                continue;
            int e = 0;
            const auto value = getXattr(target, name.constData(), &e);
            // A lost attribute does not stop the save; its name goes into the result so the caller
            // can tell.
            if (!value || ::fsetxattr(fd, name.constData(), value->constData(), size_t(value->size()), 0) != 0)
                r.lostAttributes.append(QString::fromUtf8(name));
        }
    }
    // Must follow the copying above, which may have carried over the old file's stored date; the
    // date given here replaces it.
    if (std::isfinite(birthTimeToKeep) && !setBirthTime(tmpPath, birthTimeToKeep))
        r.lostAttributes.append(QString::fromLatin1(kBirthTimeXattr));
    // The data must reach the disk before the rename. Otherwise a crash could leave the target's
    // name on an incomplete file while the old content is gone.
    if (::fsync(fd) != 0)
        return fail(errno);
    // Close can report a late write error. The descriptor must not be closed again after that, so
    // this path cleans up without the helper.
    if (::close(fd) != 0) {
        const int e = errno;
        ::unlink(tmpName.constData());
        r.err = e;
        return r;
    }
    if (::rename(tmpName.constData(), encodePath(target).constData()) != 0) {
        r.err = errno;
        ::unlink(tmpName.constData());
        return r;
    }
    // Syncing the folder makes the rename itself durable. A failure here is not reported, as the
    // new content is already in place.
    const int dirFd = ::open(encodePath(info.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    r.ok = true;
    r.writtenPath = target;
    return r;
}

bool removeTree(const QString& path, int* err)
{
    const QByteArray p = encodePath(path);
    struct stat st;
    if (::lstat(p.constData(), &st) != 0) {
        setErr(err, errno);
        return false;
    }
    // Anything but a real folder is unlinked directly, so a link goes and its target stays.
    if (!S_ISDIR(st.st_mode)) {
        if (::unlink(p.constData()) != 0) {
            setErr(err, errno);
            return false;
        }
        return true;
    }
    const int fd = ::open(p.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        setErr(err, errno);
        return false;
    }
    // Contents go first, as rmdir takes only an empty folder. The descriptor belongs to that call,
    // whatever its outcome.
    if (!removeContentsAt(fd, err))
        return false;
    if (::rmdir(p.constData()) != 0) {
        setErr(err, errno);
        return false;
    }
    return true;
}

QString mountPointOf(const QString& path)
{
    QString current = QFileInfo(path).canonicalFilePath();
    if (current.isEmpty())
        return {};
    const auto own = statPath(current);
    if (!own)
        return {};
    // Climbs until the parent lies on another device. For "/mnt/usb/a/b" that happens at
    // "/mnt/usb", whose parent "/mnt" belongs to the root volume. A path that does not exist has
    // already returned empty.
    while (current != QLatin1String("/")) {
        const QString up = QFileInfo(current).absolutePath();
        const auto s = statPath(up);
        if (!s || s->device != own->device)
            return current;
        current = up;
    }
    return current;
}

QStringList trashFoldersFor(const QString& path)
{
    QStringList out;
    const QString home =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QLatin1String("/Trash");
    out.append(home);
    // The volume's own Trash folders too: they are used when the home Trash cannot be.
    const QString top = mountPointOf(path);
    if (!top.isEmpty()) {
        // For the root volume the base is empty, which avoids a double slash. With user id 1000,
        // "/mnt/usb" gives "/mnt/usb/.Trash/1000" and "/mnt/usb/.Trash-1000".
        const QString base = top == QLatin1String("/") ? QString() : top;
        const QString uid = QString::number(::getuid());
        out.append(base + QLatin1String("/.Trash/") + uid);
        out.append(base + QLatin1String("/.Trash-") + uid);
    }
    return out;
}

}  // namespace zfiles
