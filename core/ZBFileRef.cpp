/*
 * Refers to a file-system item by path and by an open descriptor, so that a reference still names
 * the item after it was renamed or moved. Nearly every method starts with filePath(), which asks
 * the Tracker where the item is now, and then works on that path with POSIX or Qt calls. Methods
 * that change the item's place update the Tracker afterwards under its lock. A reference may have
 * a null path or name an item that does not exist; the methods answer that with null, false, none
 * or a neutral value. Free helpers check names, join paths and copy items for the methods below.
 */
#include "ZBFileRef.h"

#include "FileSystem.h"
#include "ForkStore.h"
#include "AppleDouble.h"
#include "ZError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <mutex>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <syslog.h>
#include <unistd.h>

using namespace zfiles;

// ---- errors about a referenced file

ZFileErr::ZFileErr(const std::shared_ptr<ZBFileRef>& file, const QString& key) : ZError(key)
{
    // Without a file, or with one that has no name, the message is the key's alone.
    if (file) {
        const QString name = file->fileName();
        if (!name.isEmpty())
            appendToLastErrorMessage(name);
    }
}

void throwFileError(const QString& key, const std::shared_ptr<ZBFileRef>& file)
{
    // A null key means there is no error to report, and the call returns normally.
    if (!key.isNull())
        throw ZFileErr(file, key);
}

// ---- helpers

uint32_t osVersion()
{
    static const uint32_t version = 0x0A0F00;
    return version;
}

bool isAccessDeniedError(int posixError)
{
    return isAccessDeniedErrno(posixError);
}

void logFileError(const QString& what, const QString& path, int posixError)
{
    // The arg() call with three strings fills the places in one pass, so a "%2" inside a path is
    // not taken for a place. The fixed "%s" does the same for syslog().
    const QByteArray line =
        QStringLiteral("%1 \"%2\": %3").arg(what, path, QString::fromLocal8Bit(std::strerror(posixError))).toUtf8();
    syslog(LOG_ERR, "%s", line.constData());
}

// Compares text only and resolves no links. For the folder "/a/b", "/a/b/c" has '/' at index 4 and
// is inside, "/a/bc" has 'c' there and is not. The folder is not inside itself, unless it is given
// with a trailing slash, as "/" is.
bool isPathInFolder(const QString& folderPath, const QString& path)
{
    if (folderPath.isEmpty() || path.isEmpty() || !path.startsWith(folderPath))
        return false;
    if (folderPath.endsWith(QLatin1Char('/')))
        return true;
    if (folderPath.size() >= path.size())
        return false;
    return path.at(folderPath.size()) == QLatin1Char('/');
}

namespace {

// A name that stays one entry of its folder: no separator, not "." or "..", at most 255 bytes.
bool isPlainName(const QString& name)
{
    // The length is measured on the encoded bytes, because a character can take more than one. A
    // zero character would end the C string early and name another entry.
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && name != QLatin1String(".") &&
           name != QLatin1String("..") && !name.contains(QChar(0)) && encodePath(name).size() <= 255;
}

QString joinPath(const QString& folder, const QString& name)
{
    // The test matters for the root: "/" and "etc" give "/etc", not "//etc".
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

// Gives an absolute path without "..", doubled or trailing slashes: "/a/b/../c/" becomes "/a/c".
// Code below relies on this when it takes the text after the last slash as the name. A relative
// path is fixed to the current folder at this moment, so a later change of folder does not affect
// it. Links are not resolved.
QString normalisedPath(const QString& path)
{
    if (path.isEmpty())
        return {};
    return QDir::cleanPath(QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path));
}

bool copyXattrsTo(const QString& from, int toFd)
{
    bool ok = true;
    for (const QByteArray& name : listXattrs(from)) {
        // Other name spaces belong to the system and mostly need privileges to write.
        if (!name.startsWith("user."))
            continue;
        const auto v = getXattr(from, name.constData());
        // A failed attribute is remembered in the result, but the remaining ones are still copied.
        if (!v || ::fsetxattr(toFd, name.constData(), v->constData(), size_t(v->size()), 0) != 0)
            ok = false;
    }
    return ok;
}

// Copies a file (data, mode, extended attributes, AppleDouble companion), a link as a link, a
// folder with its contents. The destination must not exist.
bool copyItem(const QString& from, const QString& to, int* err)
{
    const auto st = statPath(from, false, err);
    if (!st)
        return false;
    const QByteArray src = encodePath(from), dst = encodePath(to);
    if (st->isSymLink) {
        QByteArray raw(4096, '\0');
        // readlink() adds no terminating zero; the copy of n bytes below supplies it. The link
        // text is taken over unchanged, so a relative link is read from its new folder.
        const ssize_t n = ::readlink(src.constData(), raw.data(), size_t(raw.size()));
        if (n < 0 || ::symlink(QByteArray(raw.constData(), n).constData(), dst.constData()) != 0) {
            *err = errno;
            return false;
        }
        return true;
    }
    if (st->isDirectory) {
        if (::mkdir(dst.constData(), mode_t(st->mode & 07777)) != 0) {
            *err = errno;
            return false;
        }
        // Hidden and System are needed to list dot files and broken links as well. The first
        // failure ends the copy, and what was copied until then stays.
        const QStringList names =
            QDir(from).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
        for (const QString& n : names)
            if (!copyItem(joinPath(from, n), joinPath(to, n), err))
                return false;
        return true;
    }
    const int in = ::open(src.constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        *err = errno;
        return false;
    }
    // O_EXCL enforces that the destination does not exist, even as a link. The umask limits the
    // mode given here and writing can clear the set-ID bits, so the full mode is set by fchmod()
    // after the data.
    const int out = ::open(dst.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode_t(st->mode & 0777));
    if (out < 0) {
        *err = errno;
        ::close(in);
        return false;
    }
    bool ok = true;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            *err = errno;
            ok = false;
            break;
        }
        // write() may take only part of the block: if it takes 40000 of 65536 bytes, the next
        // round writes the other 25536 from buffer + 40000.
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out, buffer + done, size_t(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w < 0) {
                *err = errno;
                ok = false;
                break;
            }
            done += w;
        }
        // The break after a failed write leaves only the inner loop; this one ends the reading.
        if (!ok)
            break;
    }
    ::fchmod(out, mode_t(st->mode & 07777));
    // The result is dropped on purpose of the copy's success: a file system without extended
    // attributes still receives the data.
    copyXattrsTo(from, out);
    // close() can report a write error that came late. It stands first in the condition so that it
    // also runs after a failure, while ok keeps the earlier error in *err.
    if (::close(out) != 0 && ok) {
        *err = errno;
        ok = false;
    }
    ::close(in);
    if (!ok) {
        ::unlink(dst.constData());
        return false;
    }
    // The forks kept beside the file travel with it.
    const QString ad = appleDoublePath(from);
    if (const auto adSt = statPath(ad, false); adSt && adSt->isRegular && !pathExists(appleDoublePath(to))) {
        int ignored = 0;
        copyItem(ad, appleDoublePath(to), &ignored);
    }
    return true;
}

}  // namespace

// ---- the base

ZBFileRef::~ZBFileRef() = default;

bool ZBFileRef::prefersURL()
{
    // With the fixed version above this compares 0x0A0F00 with 0x0A07FF and is true.
    return osVersion() > 0x0A07FF;
}

ZBFileRefPtr ZBFileRef::fileRefWithPath(const QString& path)
{
    return ZBURLFileRef::make(path);
}

ZBFileRefPtr ZBFileRef::fileRefWithURL(const QUrl& url)
{
    // A URL that is no local file gives a reference with a null path, not a null pointer.
    return ZBURLFileRef::make(url.isLocalFile() ? url.toLocalFile() : QString());
}

QString ZBFileRef::applicationsFolderPath()
{
    return QStringLiteral("/usr/bin");
}

ZBFileRefPtr ZBFileRef::temporaryItemsFolder()
{
    return fileRefWithPath(QDir::tempPath());
}

ZBFileRefPtr ZBFileRef::preferencesFolder()
{
    return fileRefWithPath(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
}

ZBFileRefPtr ZBFileRef::cachesFolder()
{
    return fileRefWithPath(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation));
}

ZBFileRefPtr ZBFileRef::findBrotherWithName(const QString& name) const
{
    // The root has no parent and therefore no brothers.
    const ZBFileRefPtr p = parent();
    return p ? p->findChildWithName(name) : nullptr;
}

// ---- the file-reference form: a path, and an O_PATH descriptor of the item that tells where
// the item is now after a rename or a move on its volume.

struct ZBURLFileRef::Tracker {
    // Guards the fields below, which are mutable because the const current() corrects them. The
    // mutex is not recursive: code that holds it must not call filePath().
    mutable std::mutex lock;
    mutable QString path;  // null: made from no path
    mutable int fd = -1;
    // Identity of the item behind fd; meaningful only while fd is open.
    mutable uint64_t device = 0, inode = 0;

    ~Tracker()
    {
        if (fd >= 0)
            ::close(fd);
    }

    // The caller holds the lock, as for bind().
    void unbind() const
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }

    // Expects no open descriptor, since it overwrites fd; call unbind() first. On failure fd stays
    // -1 and the path is kept.
    void bind() const
    {
        const QByteArray p = encodePath(path);
        // O_PATH needs no read permission on the item and, together with O_NOFOLLOW, opens a link
        // itself instead of its target.
        const int f = ::open(p.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (f < 0)
            return;  // missing, or no descriptor left: the path alone names it
        struct stat st;
        if (::fstat(f, &st) != 0) {
            ::close(f);
            return;
        }
        fd = f;
        device = uint64_t(st.st_dev);
        inode = uint64_t(st.st_ino);
    }

    // Gives the item's present path in three steps: the stored path if the same item still stands
    // there, else the path the kernel reports for the descriptor, else the stored path bound to
    // whatever is there now. If "/a/x" was renamed to "/a/y", lstat() on "/a/x" fails or shows
    // another inode, the link under /proc/self/fd reads "/a/y", and that becomes the stored path.
    QString current() const
    {
        std::lock_guard<std::mutex> g(lock);
        if (path.isNull())
            return {};
        // A reference made before its item existed gets its descriptor here, at the first call
        // after the item appears.
        if (fd < 0) {
            bind();
            return path;
        }
        struct stat here;
        // Device and inode are compared together, because an inode number is unique only within
        // its device. An item that merely took over the old name does not pass.
        if (::lstat(encodePath(path).constData(), &here) == 0 && uint64_t(here.st_dev) == device &&
            uint64_t(here.st_ino) == inode)
            return path;
        struct stat item;
        // A link count of 0 means that the item's last name was removed, so there is no path to
        // look for.
        if (::fstat(fd, &item) == 0 && item.st_nlink > 0) {
            char link[64];
            std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
            QByteArray target(4096, '\0');
            const ssize_t n = ::readlink(link, target.data(), size_t(target.size()));
            // A result that fills the buffer may have been cut short and is not used.
            if (n > 0 && n < target.size()) {
                target.truncate(n);
                // The kernel adds this suffix when the name the descriptor was opened by is gone,
                // which can happen with a link count above 0 if another hard link remains.
                if (!target.endsWith(" (deleted)")) {
                    path = decodePath(target);
                    return path;
                }
            }
        }
        // The item is gone: name whatever stands at the path now.
        unbind();
        // If nothing stands at the path, fd remains -1 and the next call tries again.
        bind();
        return path;
    }
};

ZBURLFileRef::ZBURLFileRef(const QString& path) : mURL(std::make_unique<Tracker>())
{
    mURL->path = normalisedPath(path);
    if (!mURL->path.isNull())
        mURL->bind();
}

ZBURLFileRef::~ZBURLFileRef() = default;

// The result is not null even for a null or empty path; its filePath() is null then.
std::shared_ptr<ZBURLFileRef> ZBURLFileRef::make(const QString& path)
{
    return std::shared_ptr<ZBURLFileRef>(new ZBURLFileRef(path));
}

// Points this reference at another item; all holders of the shared pointer see the change.
void ZBURLFileRef::rebindToPath(const QString& path)
{
    std::lock_guard<std::mutex> g(mURL->lock);
    mURL->unbind();
    mURL->path = normalisedPath(path);
    if (!mURL->path.isNull())
        mURL->bind();
}

QUrl ZBURLFileRef::fileURL() const
{
    const QString p = filePath();
    return p.isNull() ? QUrl() : QUrl::fromLocalFile(p);
}

// Each call examines the file system and may give another path than the last one. Methods
// therefore take the path once and use that copy throughout.
QString ZBURLFileRef::filePath() const
{
    return mURL->current();
}

QString ZBURLFileRef::fileName() const
{
    const QString p = filePath();
    if (p.isNull())
        return {};
    // The root ends in its only slash, and the cut below would give an empty name.
    if (p == QLatin1String("/"))
        return p;
    return p.mid(p.lastIndexOf(QLatin1Char('/')) + 1);
}

// The terminating zero is part of the data: "/a" gives 3 bytes.
std::optional<QByteArray> ZBURLFileRef::fileSystemPath() const
{
    const QString p = filePath();
    if (p.isNull())
        return std::nullopt;
    QByteArray b = encodePath(p);
    b.append('\0');
    return b;
}

bool ZBURLFileRef::fileExists() const
{
    return pathExists(filePath());
}

bool ZBURLFileRef::isDirectory() const
{
    const auto st = statPath(filePath());
    return st && st->isDirectory;
}

bool ZBURLFileRef::isLocked() const
{
    const QString p = filePath();
    // A missing item counts as not locked. access() judges by the real user and also refuses
    // writing on a read-only volume.
    return pathExists(p) && ::access(encodePath(p).constData(), W_OK) != 0;
}

uint64_t ZBURLFileRef::fileSize() const
{
    const auto st = statPath(filePath());
    // 0 stands for an empty file as well as for a missing one.
    return st ? st->size : 0;
}

std::optional<PlistDate> ZBURLFileRef::modificationDate() const
{
    const auto st = statPath(filePath());
    if (!st)
        return std::nullopt;
    return PlistDate{st->modificationTime};
}

double ZBURLFileRef::modificationTime() const
{
    const auto d = modificationDate();
    // NaN compares false with every number, itself included, so callers must test for it with
    // isnan().
    return d ? d->seconds : std::nan("");
}

bool ZBURLFileRef::getVolume_nodeID(uint64_t* volume, uint64_t* node) const
{
    const auto st = statPath(filePath());
    if (!st)
        return false;
    if (volume)
        *volume = st->device;
    if (node)
        *node = st->inode;
    return true;
}

bool ZBURLFileRef::getHFSSign_hfsType(uint32_t* creator, uint32_t* type) const
{
    // The helper takes type before creator, the reverse of this method's order; the same holds for
    // the setter below.
    return readTypeAndCreator(filePath(), type, creator);
}

bool ZBURLFileRef::setHFSSign_hfsType_accessDenied(uint32_t creator, uint32_t type, bool* accessDenied)
{
    if (accessDenied)
        *accessDenied = false;
    int e = 0;
    if (writeTypeAndCreator(filePath(), type, creator, &e))
        return true;
    if (accessDenied)
        *accessDenied = isAccessDeniedError(e);
    return false;
}

bool ZBURLFileRef::getPermissionMode(uint16_t* mode) const
{
    const auto st = statPath(filePath());
    if (!st)
        return false;
    // Keeps the permission, set-ID and sticky bits and drops the file type bits.
    if (mode)
        *mode = uint16_t(st->mode & 07777);
    return true;
}

bool ZBURLFileRef::setPermissionMode(uint16_t mode)
{
    const QString p = filePath();
    if (p.isNull() || ::chmod(encodePath(p).constData(), mode_t(mode & 07777)) != 0) {
        logFileError(QStringLiteral("Cannot set the permissions of"), p, errno);
        return false;
    }
    return true;
}

bool ZBURLFileRef::isInDirectory(const ZBFileRef& folder) const
{
    return isPathInFolder(folder.filePath(), filePath());
}

// Existing items are equal when device and inode agree, so two hard links to one file are equal,
// while a link and its target are not. A reference with a null path equals nothing, not even
// another such reference.
bool ZBURLFileRef::isEqualToFileRef(const ZBFileRef& other) const
{
    const QString mine = filePath();
    if (mine.isNull())
        return false;
    const QString theirs = other.filePath();
    const auto a = statPath(mine, false);
    const auto b = statPath(theirs, false);
    if (a && b)
        return a->device == b->device && a->inode == b->inode;
    // An item that exists cannot be the one that does not.
    if (a || b)
        return false;
    // Neither exists: the paths with the links of their existing folders resolved.
    auto resolved = [](const QString& p) -> QString {
        if (p.isNull())
            return {};
        const QFileInfo info(p);
        const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
        // If /tmp/l links to /tmp/d, a missing /tmp/l/new becomes /tmp/d/new and equals a
        // reference made by that path. If the folder is missing too, the path stays unresolved.
        return folder.isEmpty() ? info.absoluteFilePath() : joinPath(folder, info.fileName());
    };
    const QString ra = resolved(mine), rb = resolved(theirs);
    if (ra.isNull() || rb.isNull())
        return ra.isNull() && rb.isNull();
    return ra == rb;
}

ZBFileRefPtr ZBURLFileRef::parent() const
{
    const QString p = filePath();
    if (p.isNull() || p == QLatin1String("/"))
        return nullptr;
    const qsizetype slash = p.lastIndexOf(QLatin1Char('/'));
    // For "/a" the slash is at 0, and cutting there would give an empty path instead of the root.
    return make(slash <= 0 ? QStringLiteral("/") : p.left(slash));
}

ZBFileRefPtr ZBURLFileRef::findChildWithName(const QString& name) const
{
    const QString p = filePath();
    if (p.isNull() || !isPlainName(name))
        return nullptr;
    const QString child = joinPath(p, name);
    // The link itself is examined, so a broken link is found as a child too.
    return statPath(child, false) ? make(child) : nullptr;
}

ZBFileRefPtr ZBURLFileRef::createChildWithName(const QString& name)
{
    const QString p = filePath();
    if (p.isNull() || !isPlainName(name))
        return nullptr;
    const QString child = joinPath(p, name);
    // O_EXCL lets the kernel decide between a new and an existing file in one step.
    const int fd = ::open(encodePath(child).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
        ::close(fd);
        return make(child);
    }
    // Kept for the log line, because the check below can change errno.
    const int e = errno;
    if (e == EEXIST) {
        if (const auto st = statPath(child); st && !st->isDirectory)
            return make(child);  // an existing file is never emptied
    }
    logFileError(QStringLiteral("Cannot create the file"), child, e);
    return nullptr;
}

// Unlike createChildWithName(), this treats an existing item of that name, even a folder, as a
// failure.
ZBFileRefPtr ZBURLFileRef::createChildDirWithName(const QString& name)
{
    const QString p = filePath();
    if (p.isNull() || !isPlainName(name))
        return nullptr;
    const QString child = joinPath(p, name);
    if (::mkdir(encodePath(child).constData(), 0777) != 0) {
        logFileError(QStringLiteral("Cannot create the folder"), child, errno);
        return nullptr;
    }
    return make(child);
}

// Removes a link, not its target, and a folder only when it is empty, as rmdir() refuses others.
bool ZBURLFileRef::deleteFile()
{
    const QString p = filePath();
    const auto st = statPath(p, false);
    if (!st)
        return false;
    const QByteArray b = encodePath(p);
    if ((st->isDirectory ? ::rmdir(b.constData()) : ::unlink(b.constData())) != 0) {
        logFileError(QStringLiteral("Cannot delete"), p, errno);
        return false;
    }
    return true;
}

bool ZBURLFileRef::renameTo(const QString& name)
{
    const QString p = filePath();
    if (p.isNull() || p == QLatin1String("/") || !isPlainName(name) || !statPath(p, false))
        return false;
    // The cut keeps the slash: "/a/x" gives "/a/", and with the name "y" the target "/a/y".
    const QString target = joinPath(p.left(p.lastIndexOf(QLatin1Char('/')) + 1), name);
    if (target == p)
        return true;
    // Never over another item.
    if (::renameat2(AT_FDCWD, encodePath(p).constData(), AT_FDCWD, encodePath(target).constData(), RENAME_NOREPLACE) !=
        0) {
        logFileError(QStringLiteral("Cannot rename"), p, errno);
        return false;
    }
    // The lock is taken only now because filePath() above takes the same one. The descriptor still
    // belongs to the renamed item, so current() will find it at the new path.
    std::lock_guard<std::mutex> g(mURL->lock);
    mURL->path = target;
    return true;
}

bool ZBURLFileRef::moveToTrashFolder()
{
    const QString p = filePath();
    if (p.isNull())
        return false;
    // The Trash of the user's data folder, with its two folders, is made here first: where it
    // is missing, Qt would put its files/ and info/ into the current folder instead.
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // An empty or relative location would make the Trash depend on the current folder.
    if (!QDir::isAbsolutePath(data)) {
        logFileError(QStringLiteral("Cannot move to the Trash (no data folder)"), p, ENOENT);
        return false;
    }
    const QString trash = QDir::cleanPath(data) + QLatin1String("/Trash");
    if (!QDir().mkpath(data)) {
        logFileError(QStringLiteral("Cannot make the data folder for the Trash"), data, errno ? errno : EACCES);
        return false;
    }
    // The order matters: mkdir() makes one level at a time, so the Trash comes before its two
    // folders.
    for (const QString& folder : {trash, trash + QLatin1String("/files"), trash + QLatin1String("/info")}) {
        if (::mkdir(encodePath(folder).constData(), 0700) != 0 && errno != EEXIST) {
            logFileError(QStringLiteral("Cannot make the Trash"), folder, errno);
            return false;
        }
        // EEXIST is also reported when a plain file has that name.
        if (!QFileInfo(folder).isDir()) {
            logFileError(QStringLiteral("Cannot make the Trash"), folder, ENOTDIR);
            return false;
        }
    }
    QString inTrash;
    if (!QFile::moveToTrash(p, &inTrash)) {
        // Qt reports no errno here, so a fixed one is logged.
        logFileError(QStringLiteral("Cannot move to the Trash"), p, ENOTSUP);
        return false;
    }
    // The descriptor finds the item in the Trash; without one, take the path Qt reports.
    std::lock_guard<std::mutex> g(mURL->lock);
    // With a descriptor the stored path may stay old, as the next current() replaces it.
    if (mURL->fd < 0 && QDir::isAbsolutePath(inTrash))
        mURL->path = QDir::cleanPath(inTrash);
    return true;
}

bool ZBURLFileRef::isInTrashFolder() const
{
    const QString p = filePath();
    for (const QString& trash : trashFoldersFor(p))
        if (isPathInFolder(trash, p))
            return true;
    return false;
}

bool ZBURLFileRef::makeEmpty()
{
    const QString p = filePath();
    if (p.isNull())
        return false;
    // O_CREAT makes a missing file, so afterwards an empty file exists in either case.
    const int fd = ::open(encodePath(p).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        logFileError(QStringLiteral("Cannot empty"), p, errno);
        return false;
    }
    return ::close(fd) == 0;
}

std::optional<QByteArray> ZBURLFileRef::readData() const
{
    const QString p = filePath();
    QFile f(p);
    if (p.isNull() || !f.open(QIODevice::ReadOnly)) {
        logFileError(QStringLiteral("Cannot read"), p, errno ? errno : ENOENT);
        return std::nullopt;
    }
    QByteArray data = f.readAll();
    // readAll() returns what it got before an error, so only the error state tells a complete file
    // from a partial one.
    if (f.error() != QFileDevice::NoError) {
        logFileError(QStringLiteral("Cannot read"), p, EIO);
        return std::nullopt;
    }
    return data;
}

std::shared_ptr<QByteArray> ZBURLFileRef::readMutableData() const
{
    auto data = readData();
    return data ? std::make_shared<QByteArray>(std::move(*data)) : nullptr;
}

// No data at all leaves the file alone and counts as success, while empty data empties it. The
// file is rewritten in place, keeping its inode and mode; after a failed write it holds only the
// part written so far.
bool ZBURLFileRef::writeData(const std::optional<QByteArray>& data)
{
    if (!data)
        return true;
    const QString p = filePath();
    if (p.isNull())
        return false;
    const int fd = ::open(encodePath(p).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        logFileError(QStringLiteral("Cannot write"), p, errno);
        return false;
    }
    const char* bytes = data->constData();
    size_t left = size_t(data->size());
    while (left > 0) {
        const ssize_t w = ::write(fd, bytes, left);
        if (w < 0 && errno == EINTR)
            continue;
        if (w < 0) {
            logFileError(QStringLiteral("Cannot write"), p, errno);
            ::close(fd);
            return false;
        }
        bytes += w;
        left -= size_t(w);
    }
    // Some file systems report a failed write only at close.
    if (::close(fd) != 0) {
        logFileError(QStringLiteral("Cannot write"), p, errno);
        return false;
    }
    return true;
}

// Copies the item under its own or a new name. A plain file whose destination exists is refused by
// copyItem(). A folder whose destination exists is merged instead: with /b/d present, copying /a/d
// into /b puts its entry x at /b/d/x. An entry that already exists there ends the merge with
// false, and the entries copied before it stay.
bool ZBURLFileRef::copyIntoDirectory_rename(const ZBFileRef& folder, const QString& newName)
{
    const QString p = filePath();
    const QString dir = folder.filePath();
    const QString name = newName.isEmpty() ? fileName() : newName;
    if (p.isNull() || dir.isNull() || !isPlainName(name))
        return false;
    const QString dest = joinPath(dir, name);
    int e = 0;
    if (isDirectory() && pathExists(dest)) {
        // Into an existing folder: the direct contents, one level.
        const QStringList names =
            QDir(p).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
        for (const QString& n : names)
            if (!copyItem(joinPath(p, n), joinPath(dest, n), &e)) {
                logFileError(QStringLiteral("Cannot copy"), joinPath(p, n), e);
                return false;
            }
        return true;
    }
    if (!copyItem(p, dest, &e)) {
        logFileError(QStringLiteral("Cannot copy"), p, e);
        return false;
    }
    return true;
}

// Describes a link itself, not its target. Creation date, type and creator are left out when they
// cannot be read, so callers must expect those keys to be absent.
std::optional<PlistDict> ZBURLFileRef::attributes() const
{
    const QString p = filePath();
    const auto st = statPath(p, false);
    if (!st)
        return std::nullopt;
    PlistDict d;
    d.set(QString::fromLatin1(ZFileAttr::Size), int64_t(st->size));
    d.set(QString::fromLatin1(ZFileAttr::ModificationDate), PlistDate{st->modificationTime});
    if (const double b = birthTime(p); std::isfinite(b))
        d.set(QString::fromLatin1(ZFileAttr::CreationDate), PlistDate{b});
    d.set(QString::fromLatin1(ZFileAttr::PosixPermissions), int64_t(st->mode & 07777));
    uint32_t type = 0, creator = 0;
    if (readTypeAndCreator(p, &type, &creator)) {
        d.set(QString::fromLatin1(ZFileAttr::HFSTypeCode), int64_t(type));
        d.set(QString::fromLatin1(ZFileAttr::HFSCreatorCode), int64_t(creator));
    }
    d.set(QString::fromLatin1(ZFileAttr::Type), QString::fromLatin1(st->isDirectory ? "Directory"
                                                                    : st->isRegular ? "Regular"
                                                                    : st->isSymLink ? "SymbolicLink"
                                                                                    : "Other"));
    d.set(QString::fromLatin1(ZFileAttr::SystemNumber), int64_t(st->device));
    d.set(QString::fromLatin1(ZFileAttr::SystemFileNumber), int64_t(st->inode));
    d.set(QString::fromLatin1(ZFileAttr::OwnerAccountID), int64_t(st->uid));
    d.set(QString::fromLatin1(ZFileAttr::GroupOwnerAccountID), int64_t(st->gid));
    return d;
}

PlistValue ZBURLFileRef::attributeForKey(const QString& key) const
{
    // Collects all attributes to give one; take attributes() once when several are needed.
    const auto a = attributes();
    return a ? a->value(key) : PlistValue();
}

// Applies the keys it knows and ignores others, as well as values of the wrong kind. Each step
// stands before "&& ok", so it runs even after an earlier one failed, and the result is true only
// if none failed.
bool ZBURLFileRef::setAttributes(const PlistDict& attrs)
{
    const QString p = filePath();
    if (p.isNull())
        return false;
    bool ok = true;
    if (const PlistValue* v = attrs.find(QString::fromLatin1(ZFileAttr::PosixPermissions)); v && v->integer())
        ok = setPermissionMode(uint16_t(*v->integer())) && ok;
    const PlistValue* type = attrs.find(QString::fromLatin1(ZFileAttr::HFSTypeCode));
    const PlistValue* creator = attrs.find(QString::fromLatin1(ZFileAttr::HFSCreatorCode));
    // Type and creator go out in one call; 0xFFFFFFFF is passed for the half that was not given.
    if ((type && type->integer()) || (creator && creator->integer()))
        ok = writeTypeAndCreator(p, type && type->integer() ? uint32_t(*type->integer()) : 0xFFFFFFFF,
                                 creator && creator->integer() ? uint32_t(*creator->integer()) : 0xFFFFFFFF) &&
             ok;
    if (const PlistValue* v = attrs.find(QString::fromLatin1(ZFileAttr::CreationDate)); v && v->date())
        ok = setBirthTime(p, v->date()->seconds) && ok;
    if (const PlistValue* v = attrs.find(QString::fromLatin1(ZFileAttr::ModificationDate)); v && v->date()) {
        // Plist dates count seconds from 2001, the system call from 1970.
        const double unix = v->date()->seconds + kUnixTo2001;
        struct timespec times[2];
        // Leaves the access time as it is; tv_sec is then ignored.
        times[0].tv_nsec = UTIME_OMIT;
        times[0].tv_sec = 0;
        // floor() keeps the nanoseconds from 0 up for dates before 1970 too: -1.25 becomes -2
        // seconds and 750000000 nanoseconds, where plain truncation would give a negative part
        // that utimensat() rejects.
        times[1].tv_sec = time_t(std::floor(unix));
        times[1].tv_nsec = long((unix - std::floor(unix)) * 1e9);
        ok = ::utimensat(AT_FDCWD, encodePath(p).constData(), times, 0) == 0 && ok;
    }
    return ok;
}

// For a reference with a path, a key that setAttributes() does not handle changes nothing and
// still gives true.
bool ZBURLFileRef::setAttribute_forKey(const PlistValue& value, const QString& key)
{
    PlistDict d;
    d.set(key, value);
    return setAttributes(d);
}
