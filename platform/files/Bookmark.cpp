/*
 * Makes, stores and resolves records that find a file again after it was moved or renamed. Making
 * a record takes the item's identity, dates and volume from the file system and picks a few nearby
 * folders to search later. Encoding and decoding must handle the fields in the same order, and
 * decoding rejects anything that is not exactly one well-formed record. Resolving combines two
 * sources, candidate paths and a bounded search by device and inode, in the order the record asks
 * for. Nothing is cached between calls, so each resolution sees the current state of the disk.
 */
#include "Bookmark.h"

#include "FileSystem.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <deque>
#include <set>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zfiles {

namespace {

constexpr char kBookmarkMagic[4] = {'Z', 'B', 'b', 'k'};
constexpr qsizetype kHeaderLength = 40;
// kKnownFlags is the union of the other two. A new flag must be added to it, or decodeBookmark
// rejects records that carry the flag.
enum : uint16_t { kFlagDirectory = 1, kFlagPrefersFileID = 2, kKnownFlags = 3 };

// A moved item is looked for in at most this many directory entries, this deep below a folder.
constexpr int kSearchBudget = 10000;
constexpr int kSearchDepth = 8;

// Near 8e8 seconds a double has steps of about 1.2e-7, so the tolerance absorbs rounding from the
// conversion while telling real dates apart. A NaN on either side compares as different.
bool sameTime(double a, double b)
{
    return std::fabs(a - b) < 1e-6;
}

// The origin may be a file or a folder; a file stands for the folder that holds it. An origin that
// is not given or no longer exists gives an empty string, which callers treat as having no origin.
QString folderOfOrigin(const QString& originPath)
{
    if (originPath.isEmpty())
        return {};
    const auto st = statPath(originPath);
    if (!st)
        return {};
    if (st->isDirectory)
        return QDir::cleanPath(originPath);
    return QFileInfo(originPath).absolutePath();
}

// The parent and the grandparent, each only below the volume's mount point: a whole volume is
// never searched.
QStringList searchFoldersFor(const QString& path, const QString& mountPoint)
{
    QStringList out;
    QString folder = QFileInfo(path).absolutePath();
    for (int level = 0; level < 2; ++level) {
        // For "/mnt/usb/x/a.txt" on "/mnt/usb" the first round adds "/mnt/usb/x" and the second
        // stops at the mount point.
        if (folder == QLatin1String("/") || folder == mountPoint)
            break;
        // The added slash keeps "/mnt/usb2/x" from counting as below "/mnt/usb". The root already
        // ends in a slash, and a second one would match nothing.
        if (!mountPoint.isEmpty() &&
            !folder.startsWith(mountPoint == QLatin1String("/") ? mountPoint : mountPoint + QLatin1Char('/')))
            break;
        out.append(folder);
        folder = QFileInfo(folder).absolutePath();
    }
    return out;
}

// ---- layout, big-endian:
//   0  4  "ZBbk"
//   4  2  version (1)
//   6  2  flags: 1 folder, 2 prefers the file identity
//   8  8  device
//  16  8  inode
//  24  8  creation time (IEEE double; NaN unknown)
//  32  8  modification time
//  40     strings: path, mount point, volume name, relative path; then a 2-byte count of
//         search folders and as many strings. A string is a 4-byte length and UTF-8 bytes.
//  Nothing follows.

void putU16(QByteArray& out, uint16_t v)
{
    out.append(char(v >> 8));
    out.append(char(v & 0xFF));
}

void putU32(QByteArray& out, uint32_t v)
{
    for (int s = 24; s >= 0; s -= 8)
        out.append(char((v >> s) & 0xFF));
}

void putU64(QByteArray& out, uint64_t v)
{
    for (int s = 56; s >= 0; s -= 8)
        out.append(char((v >> s) & 0xFF));
}

void putDouble(QByteArray& out, double d)
{
    // The bits are copied as they are, so a NaN for an unknown date survives the round trip.
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    putU64(out, bits);
}

void putString(QByteArray& out, const QString& s)
{
    const QByteArray b = s.toUtf8();
    putU32(out, uint32_t(b.size()));
    out.append(b);
}

// A cursor over big-endian data that checks the remaining length before it touches a byte. A
// failed number read leaves both the position and the output unchanged. It keeps a reference, so
// the data must outlive the reader.
class Reader {
public:
    explicit Reader(const QByteArray& data) : mData(data) {}

    bool u16(uint16_t* v)
    {
        if (!need(2))
            return false;
        *v = uint16_t(byte(0) << 8 | byte(1));
        mPos += 2;
        return true;
    }
    bool u64(uint64_t* v)
    {
        if (!need(8))
            return false;
        uint64_t r = 0;
        for (int i = 0; i < 8; ++i)
            r = r << 8 | byte(i);
        *v = r;
        mPos += 8;
        return true;
    }
    bool real(double* v)
    {
        uint64_t bits = 0;
        if (!u64(&bits))
            return false;
        std::memcpy(v, &bits, sizeof bits);
        return true;
    }
    bool string(QString* v, QString* error)
    {
        if (!need(4)) {
            *error = QStringLiteral("a string length is cut off at offset %1").arg(mPos);
            return false;
        }
        const uint32_t n = uint32_t(byte(0)) << 24 | uint32_t(byte(1)) << 16 | uint32_t(byte(2)) << 8 | byte(3);
        // The limit is tested before the remaining length, so an absurd length is reported as too
        // long rather than as running past the end.
        if (n > kBookmarkMaxString) {
            *error = QStringLiteral("a string of %1 bytes at offset %2 is too long").arg(n).arg(mPos);
            return false;
        }
        mPos += 4;
        if (!need(n)) {
            *error = QStringLiteral("a string of %1 bytes at offset %2 runs past the end").arg(n).arg(mPos);
            return false;
        }
        const QByteArray bytes = mData.mid(mPos, n);
        const QString s = QString::fromUtf8(bytes);
        // fromUtf8 replaces malformed bytes instead of failing, so only text that encodes back to
        // the same bytes was valid. A zero byte is valid UTF-8 but would cut the path short in the
        // system calls that take it.
        if (bytes.contains('\0') || s.toUtf8() != bytes) {
            *error = QStringLiteral("the string at offset %1 is not valid UTF-8").arg(mPos);
            return false;
        }
        mPos += n;
        *v = s;
        return true;
    }
    qsizetype pos() const { return mPos; }
    bool atEnd() const { return mPos == mData.size(); }

private:
    // The position never passes the end, so the difference is not negative. Comparing it with n
    // avoids adding n to the position.
    bool need(qsizetype n) const { return mData.size() - mPos >= n; }
    uint32_t byte(qsizetype i) const { return uint8_t(mData.at(mPos + i)); }

    const QByteArray& mData;
    qsizetype mPos = 0;
};

bool isAbsolute(const QString& p)
{
    return p.startsWith(QLatin1Char('/'));
}

// The item with this device and inode in the folders' trees (links not followed, other volumes
// not entered), breadth first so that the nearest is found first.
QString findByIdentity(const QStringList& roots, uint64_t device, uint64_t inode, bool isDirectory, double creationTime,
                       bool requireCreationTime)
{
    // Budget and visited set are shared by all roots. The record lists a parent before its
    // grandparent, and the set keeps the parent's tree from being read a second time, and from
    // being charged twice.
    int budget = kSearchBudget;
    std::set<std::pair<uint64_t, uint64_t>> visited;
    auto matches = [&](const QString& path, const struct stat& st) {
        if (uint64_t(st.st_dev) != device || uint64_t(st.st_ino) != inode)
            return false;
        // Links are exempt because a record of a link holds the link's own inode but the folder
        // flag of what it points to.
        if (!S_ISLNK(st.st_mode) && S_ISDIR(st.st_mode) != isDirectory)
            return false;  // a reused number: a file never turns into a folder
        // An inode number is reused once its file is gone: the creation date tells them apart.
        const double born = birthTime(path);
        // When both dates are known they decide alone. When one is missing, the inode is enough
        // unless the caller demands proof by date.
        if (std::isfinite(creationTime) && std::isfinite(born))
            return sameTime(creationTime, born);
        return !requireCreationTime;
    };
    for (const QString& root : roots) {
        std::deque<std::pair<QString, int>> queue;
        queue.emplace_back(QDir::cleanPath(root), 0);
        while (!queue.empty() && budget > 0) {
            // This must be a copy: pop_front destroys the element that a reference would point to.
            const auto [folder, depth] = queue.front();
            queue.pop_front();
            // A folder that cannot be opened, or that has become a link since it was queued, is
            // skipped without ending the search.
            const int fd = ::open(encodePath(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0)
                continue;
            struct stat self;
            // The check uses the opened folder itself, not its name. It drops folders on other
            // volumes and ones already read, for instance through overlapping roots.
            if (::fstat(fd, &self) != 0 || uint64_t(self.st_dev) != device ||
                !visited.emplace(uint64_t(self.st_dev), uint64_t(self.st_ino)).second) {
                ::close(fd);
                continue;
            }
            // On success the stream owns the descriptor and closedir closes it. Only on failure
            // must it be closed here.
            DIR* dir = ::fdopendir(fd);
            if (!dir) {
                ::close(fd);
                continue;
            }
            QString found;
            while (budget > 0) {
                const struct dirent* e = ::readdir(dir);
                if (!e)
                    break;
                if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, ".."))
                    continue;
                // Each entry costs one unit even if it is then passed over, so a huge flat folder
                // also uses up the budget.
                --budget;
                // The inode and type from readdir save a stat call for most plain files. Some file
                // systems report no type, so an unknown one is treated as a possible folder.
                const bool maybeFolder = e->d_type == DT_DIR || e->d_type == DT_UNKNOWN;
                if (uint64_t(e->d_ino) != inode && !maybeFolder)
                    continue;
                struct stat st;
                if (::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                    continue;
                // The root folder already ends in a slash; a second one would give paths such as
                // "//etc".
                const QString child = folder + (folder.endsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/")) +
                                      decodePath(QByteArray(e->d_name));
                if (matches(child, st)) {
                    found = child;
                    break;
                }
                // The root has depth 0 and folders down to depth 8 are still read. Appending at
                // the back of the queue is what makes the search breadth first.
                if (S_ISDIR(st.st_mode) && uint64_t(st.st_dev) == device && depth + 1 <= kSearchDepth)
                    queue.emplace_back(child, depth + 1);
            }
            ::closedir(dir);
            if (!found.isNull())
                return found;
        }
    }
    return {};
}

}  // namespace

bool BookmarkRecord::operator==(const BookmarkRecord& o) const
{
    // NaN never equals itself, so with plain comparison a record with an unknown date would differ
    // from its own decoded copy.
    auto sameReal = [](double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; };
    return path == o.path && device == o.device && inode == o.inode && mountPoint == o.mountPoint &&
           volumeName == o.volumeName && sameReal(creationTime, o.creationTime) &&
           sameReal(modificationTime, o.modificationTime) && isDirectory == o.isDirectory &&
           prefersFileID == o.prefersFileID && relativePath == o.relativePath && searchFolders == o.searchFolders;
}

std::optional<BookmarkRecord> makeBookmarkRecord(const QString& path, const QString& originPath, bool prefersFileID,
                                                 int* err)
{
    if (!isAbsolute(path)) {
        if (err)
            *err = EINVAL;
        return std::nullopt;
    }
    const QString clean = QDir::cleanPath(path);
    // The link itself is examined here, so device and inode belong to the link and not to its
    // target.
    const auto own = statPath(clean, false, err);
    if (!own)
        return std::nullopt;
    BookmarkRecord r;
    r.path = clean;
    r.device = own->device;
    r.inode = own->inode;
    r.mountPoint = mountPointOf(clean);
    if (r.mountPoint.isEmpty())  // a broken link: its folder's volume
        r.mountPoint = mountPointOf(QFileInfo(clean).absolutePath());
    // The name is the last part of the mount point: "/mnt/usb" gives "usb", and the root volume is
    // named "/".
    r.volumeName = r.mountPoint == QLatin1String("/") ? r.mountPoint : QFileInfo(r.mountPoint).fileName();
    r.creationTime = birthTime(clean);
    r.modificationTime = own->modificationTime;
    // A link to a folder counts as a folder. A broken link has no target to ask, so its own type
    // is used.
    const auto followed = statPath(clean);
    r.isDirectory = followed ? followed->isDirectory : own->isDirectory;
    r.prefersFileID = prefersFileID;
    r.searchFolders = searchFoldersFor(clean, r.mountPoint);
    const QString originFolder = folderOfOrigin(originPath);
    if (!originFolder.isEmpty()) {
        // With the origin file "/home/u/docs/a.txt" the item "/home/u/pics/b.png" becomes
        // "../pics/b.png".
        r.relativePath = QDir(originFolder).relativeFilePath(clean);
        // The origin's folder is searched too, unless it is the top of a volume, which would mean
        // searching all of it.
        if (!r.searchFolders.contains(originFolder) && originFolder != r.mountPoint &&
            originFolder != QLatin1String("/"))
            r.searchFolders.append(originFolder);
    }
    return r;
}

QByteArray encodeBookmark(const BookmarkRecord& r)
{
    QByteArray out;
    out.append(kBookmarkMagic, 4);
    putU16(out, kBookmarkVersion);
    putU16(out, uint16_t((r.isDirectory ? kFlagDirectory : 0) | (r.prefersFileID ? kFlagPrefersFileID : 0)));
    putU64(out, r.device);
    putU64(out, r.inode);
    putDouble(out, r.creationTime);
    putDouble(out, r.modificationTime);
    putString(out, r.path);
    putString(out, r.mountPoint);
    putString(out, r.volumeName);
    putString(out, r.relativePath);
    // The count is capped to what decodeBookmark accepts. makeBookmarkRecord stays well below: at
    // most two folders above the item and one of the origin.
    const qsizetype n = std::min<qsizetype>(r.searchFolders.size(), kBookmarkMaxFolders);
    putU16(out, uint16_t(n));
    for (qsizetype i = 0; i < n; ++i)
        putString(out, r.searchFolders.at(i));
    return out;
}

bool isBookmarkData(const QByteArray& data)
{
    return data.size() >= 4 && std::memcmp(data.constData(), kBookmarkMagic, 4) == 0;
}

std::optional<BookmarkRecord> decodeBookmark(const QByteArray& data, QString* error)
{
    QString why;
    auto fail = [&](const QString& text) -> std::optional<BookmarkRecord> {
        if (error)
            *error = text;
        return std::nullopt;
    };
    // The magic is tested first, so foreign data is reported as such and not as a damaged record.
    if (!isBookmarkData(data))
        return fail(QStringLiteral("not a bookmark record"));
    if (data.size() > kBookmarkMaxLength)
        return fail(QStringLiteral("a record of %1 bytes is too long").arg(data.size()));
    if (data.size() < kHeaderLength)
        return fail(QStringLiteral("the header is cut off at offset %1").arg(data.size()));
    Reader in(data);
    uint16_t skip = 0, version = 0, flags = 0;
    // Two 2-byte reads step over the magic. The results of the header reads can be ignored,
    // because 4 + 2 + 2 + 4 * 8 = 40 bytes were checked above.
    in.u16(&skip);
    in.u16(&skip);
    in.u16(&version);
    in.u16(&flags);
    if (version != kBookmarkVersion)
        return fail(QStringLiteral("version %1 is not known").arg(version));
    // An unknown bit rejects the record instead of being dropped, since its meaning could change
    // how the item must be found.
    if (flags & ~kKnownFlags)
        return fail(QStringLiteral("unknown flags 0x%1 at offset 6").arg(flags, 0, 16));
    BookmarkRecord r;
    in.u64(&r.device);
    in.u64(&r.inode);
    in.real(&r.creationTime);
    in.real(&r.modificationTime);
    r.isDirectory = flags & kFlagDirectory;
    r.prefersFileID = flags & kFlagPrefersFileID;
    // Kept for the message below, as reading the strings moves the position on.
    const qsizetype pathAt = in.pos();
    // The chain stops at the first failing string, so the reason reported is that of the earliest
    // damage.
    if (!in.string(&r.path, &why) || !in.string(&r.mountPoint, &why) || !in.string(&r.volumeName, &why) ||
        !in.string(&r.relativePath, &why))
        return fail(why);
    if (!isAbsolute(r.path))
        return fail(QStringLiteral("the path at offset %1 is not absolute").arg(pathAt));
    if (!r.mountPoint.isEmpty() && !isAbsolute(r.mountPoint))
        return fail(QStringLiteral("the mount point is not absolute"));
    if (isAbsolute(r.relativePath))
        return fail(QStringLiteral("the relative path is absolute"));
    uint16_t count = 0;
    if (!in.u16(&count))
        return fail(QStringLiteral("the folder count is cut off at offset %1").arg(in.pos()));
    if (count > kBookmarkMaxFolders)
        return fail(QStringLiteral("%1 search folders at offset %2 are too many").arg(count).arg(in.pos() - 2));
    for (uint16_t i = 0; i < count; ++i) {
        QString folder;
        const qsizetype at = in.pos();
        if (!in.string(&folder, &why))
            return fail(why);
        if (!isAbsolute(folder))
            return fail(QStringLiteral("the search folder at offset %1 is not absolute").arg(at));
        r.searchFolders.append(folder);
    }
    // Leftover bytes mean the data is not exactly one record, so they are an error too.
    if (!in.atEnd())
        return fail(
            QStringLiteral("%1 bytes follow the record at offset %2").arg(data.size() - in.pos()).arg(in.pos()));
    return r;
}

bool isVolumeMounted(const QString& mountPoint)
{
    if (mountPoint.isEmpty())
        return false;
    const auto st = statPath(mountPoint);
    if (!st || !st->isDirectory)
        return false;
    // mountPointOf works on canonical paths, so both sides must be canonical. An empty folder
    // "/mnt/usb" left behind with nothing mounted on it yields "/", which differs, and so counts
    // as not mounted.
    const QString canonical = QFileInfo(mountPoint).canonicalFilePath();
    return !canonical.isEmpty() && mountPointOf(canonical) == canonical;
}

BookmarkResolution resolveBookmark(const BookmarkRecord& r, const QString& originPath)
{
    BookmarkResolution out;
    const QString originFolder = folderOfOrigin(originPath);
    QStringList paths;
    // The relative path comes first: when origin and item were moved together, it leads to the new
    // place while the stored path is outdated. If both give the same path it is tried once.
    if (!originFolder.isEmpty() && !r.relativePath.isEmpty())
        paths.append(QDir::cleanPath(originFolder + QLatin1Char('/') + r.relativePath));
    if (!paths.contains(r.path))
        paths.append(r.path);

    // An unknown mount point counts as mounted, so an item that is not found is then reported as
    // missing.
    const bool mounted = r.mountPoint.isEmpty() || isVolumeMounted(r.mountPoint);
    // A volume gets another device number when it is mounted again; an item found under the
    // new number must then prove itself by its creation date.
    uint64_t device = r.device;
    if (mounted && !r.mountPoint.isEmpty())
        if (const auto st = statPath(r.mountPoint))
            device = st->device;
    const bool renumbered = device != r.device;

    auto found = [&](const QString& path, const FileStat& st) {
        out.state = BookmarkState::Resolved;
        out.path = path;
        // The comparison uses the stored device, not the current one, so a volume with a new
        // number makes the record stale even if the item never moved.
        out.stale = path != r.path || st.device != r.device || st.inode != r.inode;
        return out;
    };
    auto sameItem = [&](const FileStat& st) { return st.device == device && st.inode == r.inode; };
    auto byIdentity = [&]() -> QString {
        // Without its volume an inode number means nothing, so no search is made.
        if (!mounted)
            return {};
        QStringList roots = r.searchFolders;
        if (!originFolder.isEmpty() && !roots.contains(originFolder))
            roots.append(originFolder);
        return findByIdentity(roots, device, r.inode, r.isDirectory, r.creationTime, renumbered);
    };

    // Say "a.txt" was renamed "b.txt" and a new "a.txt" was made. This branch passes over the new
    // file, because its inode differs, and the search finds "b.txt"; the other branch returns the
    // new "a.txt". Both results are stale.
    if (r.prefersFileID) {
        for (const QString& p : paths)
            if (const auto st = statPath(p, false); st && sameItem(*st))
                return found(p, *st);
        // The search gives only a path. The second look fills in the identity for the stale test
        // and catches an item that vanished meanwhile.
        if (const QString p = byIdentity(); !p.isNull())
            if (const auto st = statPath(p, false))
                return found(p, *st);
        // Last resort: whatever now lies at a candidate path, though its identity differs.
        for (const QString& p : paths)
            if (const auto st = statPath(p, false))
                return found(p, *st);
    } else {
        for (const QString& p : paths)
            if (const auto st = statPath(p, false))
                return found(p, *st);
        if (const QString p = byIdentity(); !p.isNull())
            if (const auto st = statPath(p, false))
                return found(p, *st);
    }
    out.state = mounted ? BookmarkState::Missing : BookmarkState::VolumeUnavailable;
    return out;
}

}  // namespace zfiles
