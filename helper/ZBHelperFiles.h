// The root-side file and process operations of the helpers. Nothing here follows a symbolic
// link: paths are walked one component at a time from a folder the helper trusts, and a link
// anywhere on the way is refused.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// A child run to its end with a fixed environment: standard input is /dev/null, both outputs
// are read while it runs. The error text is set when it could not start or did not end in time.
struct ZBToolResult {
    bool started = false;
    int status = -1;  // exit status; -1 when it was killed by a signal or never ran
    QByteArray out;
    QByteArray err;
    QString error;
    bool succeeded() const { return started && status == 0; }
};
ZBToolResult runHelperTool(const QString& tool, const QStringList& args, const QStringList& environment,
                           int timeoutSeconds);

// A program the helper may run as root: it resolves to a root-owned file that nobody else
// may write.
bool isTrustedTool(const QString& path);

// The description of the current errno for a path, as the helper puts it in "error".
QString posixErrorDescription(const QString& path, int err);

// An open folder descriptor; closed with the object.
class ZBDirFd {
public:
    ZBDirFd() = default;
    explicit ZBDirFd(int fd) : mFd(fd) {}
    ~ZBDirFd();
    ZBDirFd(ZBDirFd&& o) noexcept : mFd(o.mFd) { o.mFd = -1; }
    ZBDirFd& operator=(ZBDirFd&& o) noexcept;
    ZBDirFd(const ZBDirFd&) = delete;
    ZBDirFd& operator=(const ZBDirFd&) = delete;
    int fd() const { return mFd; }
    bool isOpen() const { return mFd >= 0; }

private:
    int mFd = -1;
};

// Components of an absolute path; nothing when it is relative or holds "." or "..".
std::optional<QStringList> plainPathComponents(const QString& path);

// Opens the path (O_PATH, no link followed on any component). `errorText` says why not.
int openPathNoFollow(const QString& path, QString* errorText);
// Opens a folder under a trusted root by its components below it, refusing links.
ZBDirFd openFolderBelow(const QString& root, const QStringList& components, QString* errorText);

// Whether the path lies inside (or is) the folder, by whole components.
bool pathIsInside(const QString& path, const QString& folder);

// Copies the item `name` of the source folder to `newName` in the target folder: folders
// recursively, files with their permission bits (without set-id and sticky bits, and never
// writable by group or others); links and
// special files are refused. Fails when the target exists.
bool copyItemAt(int srcDir, const QString& name, int dstDir, const QString& newName, const QString& displaySrc,
                const QString& displayDst, QString* errorText);

// Merges the source folder's items into the target folder: equal files stay, other files
// are replaced, folders present on both sides are merged, items only in the target stay.
bool mergeFolderInto(int srcDir, int dstDir, const QString& displaySrc, const QString& displayDst, QString* errorText);

// The entries of a folder, without "." and "..", sorted.
std::optional<QStringList> listFolder(int dirFd, QString* errorText);
