// The bookmark record: the stored form that lets the programs find a file again after a
// relaunch, after it was renamed or moved within its folder tree, or once its volume is back.
//
// A record names the item by path, by device and inode, by the mount point and name of its
// volume and by its dates, and lists the folders in which a moved item is looked for.
// Resolving tries the path first (or the file identity first, when the record asks for it),
// then searches the listed folders for the same device and inode.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <limits>
#include <optional>

namespace zfiles {

struct BookmarkRecord {
    QString path;  // absolute
    uint64_t device = 0;
    uint64_t inode = 0;
    QString mountPoint;  // absolute; empty when unknown
    QString volumeName;
    double creationTime = std::numeric_limits<double>::quiet_NaN();      // seconds since 2001
    double modificationTime = std::numeric_limits<double>::quiet_NaN();  // seconds since 2001
    bool isDirectory = false;
    bool prefersFileID = false;
    QString relativePath;       // from the origin folder; empty without an origin
    QStringList searchFolders;  // absolute

    bool operator==(const BookmarkRecord& o) const;
};

// Version of the record layout that `encodeBookmark` writes.
constexpr uint16_t kBookmarkVersion = 1;
// Limits checked when reading (a record is outside input).
constexpr uint32_t kBookmarkMaxString = 4096;
constexpr uint16_t kBookmarkMaxFolders = 16;
constexpr qsizetype kBookmarkMaxLength = 128 * 1024;

// The record of the item at the path (the item itself, a link is not followed). The origin,
// when given, is a file or folder the record is made relative to. None when the item does not
// exist; `err` receives errno then.
std::optional<BookmarkRecord> makeBookmarkRecord(const QString& path, const QString& originPath = QString(),
                                                 bool prefersFileID = false, int* err = nullptr);

QByteArray encodeBookmark(const BookmarkRecord& record);
// Whether the data begins like a record of ours (other platforms' data does not).
bool isBookmarkData(const QByteArray& data);
// None for data that is not a whole, well-formed record of a known version; `error` says why.
std::optional<BookmarkRecord> decodeBookmark(const QByteArray& data, QString* error = nullptr);

enum class BookmarkState : int { NotResolved = 0, Missing = 1, VolumeUnavailable = 2, Resolved = 3 };

struct BookmarkResolution {
    BookmarkState state = BookmarkState::NotResolved;
    QString path;        // where the item is now (Resolved only)
    bool stale = false;  // the record no longer describes the item: make a new one
};

// Finds the item: by the path relative to the origin (when both are there) and the stored path,
// then by device and inode in the record's folders and the origin's folder. An item that cannot
// be found is Missing while its volume is mounted, else VolumeUnavailable. Nothing is mounted.
BookmarkResolution resolveBookmark(const BookmarkRecord& record, const QString& originPath = QString());

// Whether the volume mounted at that folder is there: the folder exists and is a mount point.
bool isVolumeMounted(const QString& mountPoint);

}  // namespace zfiles
