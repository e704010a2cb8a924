// The file-system calls under the file references: status, extended attributes, birth
// times, atomic replacement, tree removal and the freedesktop Trash.
//
// Paths are QStrings in the file system's encoding (QFile::encodeName). Times are seconds
// since 2001-01-01 UTC, NaN when unknown. Calls that fail leave errno in the `err` output.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <limits>
#include <optional>

namespace zfiles {

// Seconds between the Unix epoch and 2001-01-01 UTC.
constexpr double kUnixTo2001 = 978307200.0;

struct FileStat {
    bool isDirectory = false;
    bool isRegular = false;
    bool isSymLink = false;  // only in a status taken without following links
    uint64_t size = 0;
    uint64_t device = 0;
    uint64_t inode = 0;
    uint32_t mode = 0;  // all st_mode bits
    uint32_t uid = 0;
    uint32_t gid = 0;
    uint64_t links = 0;
    double modificationTime = 0;
};

QByteArray encodePath(const QString& path);
QString decodePath(const QByteArray& bytes);

// The item's status; none when it does not exist (or cannot be reached).
std::optional<FileStat> statPath(const QString& path, bool followLinks = true, int* err = nullptr);
bool pathExists(const QString& path);  // links followed: a broken link does not exist

// EACCES and EPERM: the refusals a user can repair by changing permissions.
bool isAccessDeniedErrno(int e);

// ---- extended attributes (user namespace names, such as "user.com.apple.FinderInfo")
// None when absent (err ENODATA) or unreadable.
std::optional<QByteArray> getXattr(const QString& path, const char* name, int* err = nullptr);
bool setXattr(const QString& path, const char* name, const QByteArray& value, int* err = nullptr);
// Removing an attribute that is not there succeeds.
bool removeXattr(const QString& path, const char* name, int* err = nullptr);
QList<QByteArray> listXattrs(const QString& path);

// ---- birth times. Linux cannot set a file's birth time, so a date set here is kept in an
// extended attribute and read in place of the file system's own.
extern const char* const kBirthTimeXattr;
double birthTime(const QString& path);
bool setBirthTime(const QString& path, double seconds, int* err = nullptr);

// ---- atomic replacement: the data goes to a new file in the same folder, which gets the old
// file's mode, owner (where allowed) and extended attributes, is flushed, and is renamed over
// the old one. A link is replaced at its target. On failure the old file is untouched.
struct AtomicWriteResult {
    bool ok = false;
    int err = 0;
    QStringList lostAttributes;  // attributes that could not be carried to the new file
    QString writtenPath;         // the path that now holds the data
};
// The new file is ".NAME.zbsave-XXXXXX" beside the old one until the rename; a save that is
// killed leaves it behind, and the next save of the same file removes such files that are
// regular, the user's own and older than the running process.
AtomicWriteResult writeFileAtomically(const QString& path, const QByteArray& data,
                                      double birthTimeToKeep = std::numeric_limits<double>::quiet_NaN());
// Removes the stale save temporaries of a file as above; gives how many went.
int removeStaleSaveTemporaries(const QString& path);

// Removes a folder with its contents (or a single item); never follows a link out of the tree.
bool removeTree(const QString& path, int* err = nullptr);

// The folder of the file system's mount point that holds the path (links followed).
QString mountPointOf(const QString& path);

// The freedesktop Trash folders a path may be moved to: the home Trash, and those of the
// path's volume, "$top/.Trash/$uid" and "$top/.Trash-$uid".
QStringList trashFoldersFor(const QString& path);

// The process's file mode creation mask, read without changing it.
uint32_t currentUmask();

}  // namespace zfiles
