// File references: the object every part of the programs passes around instead of a bare
// path. A reference names one file or folder and answers the file-system questions asked of
// it. Only the file-reference form is made (`ZBURLFileRef`): it keeps following its item when
// the item is renamed or moved on its volume.
//
// Failures are results (null, false, 0, NaN), never exceptions; file-manager errors are written
// to the system log.
#pragma once

#include "PlistValue.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <memory>
#include <optional>

class ZBFileRef;
using ZBFileRefPtr = std::shared_ptr<ZBFileRef>;

// The running system's version as major << 16 | minor << 8 | patch; the platform reports 10.15.
uint32_t osVersion();

// Keys of `ZBURLFileRef::attributes`.
namespace ZFileAttr {
inline constexpr const char* Size = "FileSize";                          // integer
inline constexpr const char* ModificationDate = "FileModificationDate";  // date
inline constexpr const char* CreationDate = "FileCreationDate";          // date
inline constexpr const char* PosixPermissions = "FilePosixPermissions";  // integer
inline constexpr const char* HFSTypeCode = "FileHFSTypeCode";            // integer
inline constexpr const char* HFSCreatorCode = "FileHFSCreatorCode";      // integer
inline constexpr const char* Type = "FileType";                  // "Directory", "Regular", "SymbolicLink", "Other"
inline constexpr const char* SystemNumber = "FileSystemNumber";  // integer
inline constexpr const char* SystemFileNumber = "FileSystemFileNumber";        // integer
inline constexpr const char* OwnerAccountID = "FileOwnerAccountID";            // integer
inline constexpr const char* GroupOwnerAccountID = "FileGroupOwnerAccountID";  // integer
}  // namespace ZFileAttr

// Launch Services item information (`lsItemInfo`).
struct ZLSItemInfo {
    uint32_t flags = 0;
    uint32_t fileType = 0;
    uint32_t creator = 0;
    QString extension;
};
enum : uint32_t {
    kLSItemInfoIsPlainFile = 0x1,
    kLSItemInfoIsPackage = 0x2,
    kLSItemInfoIsApplication = 0x4,
    kLSItemInfoIsContainer = 0x8,
    kLSItemInfoIsAliasFile = 0x10,
    kLSItemInfoIsSymlink = 0x20,
    kLSItemInfoIsInvisible = 0x40,
    kLSItemInfoIsVolume = 0x1000,
};
// Requests of `lsItemInfo`.
enum : uint32_t { kLSRequestTypeCreator = 2, kLSRequestBasicFlagsOnly = 4, kLSRequestAllFlags = 16 };

class ZBFileRef : public std::enable_shared_from_this<ZBFileRef> {
public:
    virtual ~ZBFileRef();
    ZBFileRef(const ZBFileRef&) = delete;
    ZBFileRef& operator=(const ZBFileRef&) = delete;

    // ---- factories: never null; a missing item gives a reference that does not exist.
    static bool prefersURL();
    static ZBFileRefPtr fileRefWithPath(const QString& path);
    static ZBFileRefPtr fileRefWithURL(const QUrl& url);
    static QString applicationsFolderPath();
    static ZBFileRefPtr temporaryItemsFolder();
    static ZBFileRefPtr preferencesFolder();
    // The user's folder of caches: data kept only to go faster, made again when it is gone.
    static ZBFileRefPtr cachesFolder();

    // The same object: references are shared, not duplicated.
    ZBFileRefPtr copyWithZone() { return shared_from_this(); }
    bool isEqual(const ZBFileRef* other) const { return other && isEqualToFileRef(*other); }
    QString description() const { return filePath(); }

    virtual QUrl fileURL() const = 0;
    virtual QString filePath() const = 0;
    virtual QString fileName() const = 0;
    // The path's bytes with the terminating NUL counted in the length; none without a path.
    virtual std::optional<QByteArray> fileSystemPath() const = 0;
    virtual bool fileExists() const = 0;
    virtual bool isDirectory() const = 0;
    virtual bool isLocked() const = 0;
    virtual uint64_t fileSize() const = 0;
    virtual std::optional<PlistDate> modificationDate() const = 0;
    virtual double modificationTime() const = 0;
    virtual bool getVolume_nodeID(uint64_t* volume, uint64_t* node) const = 0;
    virtual bool getHFSSign_hfsType(uint32_t* creator, uint32_t* type) const = 0;
    bool setHFSSign_hfsType(uint32_t creator, uint32_t type)
    {
        return setHFSSign_hfsType_accessDenied(creator, type, nullptr);
    }
    // 0xFFFFFFFF leaves a value unchanged.
    virtual bool setHFSSign_hfsType_accessDenied(uint32_t creator, uint32_t type, bool* accessDenied) = 0;
    virtual bool getPermissionMode(uint16_t* mode) const = 0;
    virtual bool setPermissionMode(uint16_t mode) = 0;
    virtual bool isInDirectory(const ZBFileRef& folder) const = 0;
    virtual bool isEqualToFileRef(const ZBFileRef& other) const = 0;
    virtual ZBFileRefPtr parent() const = 0;
    virtual ZBFileRefPtr findChildWithName(const QString& name) const = 0;
    ZBFileRefPtr findBrotherWithName(const QString& name) const;
    // An existing file of that name is given back untouched; an existing folder fails.
    virtual ZBFileRefPtr createChildWithName(const QString& name) = 0;
    // Fails when anything exists there; intermediate folders are not made.
    virtual ZBFileRefPtr createChildDirWithName(const QString& name) = 0;
    // A file, or an empty folder: never a folder's contents.
    virtual bool deleteFile() = 0;
    virtual bool renameTo(const QString& name) = 0;
    virtual bool moveToTrashFolder() = 0;
    virtual bool isInTrashFolder() const = 0;
    virtual bool makeEmpty() = 0;
    virtual std::optional<QByteArray> readData() const = 0;
    virtual std::shared_ptr<QByteArray> readMutableData() const = 0;
    // No data writes nothing and succeeds.
    virtual bool writeData(const std::optional<QByteArray>& data) = 0;
    virtual bool copyIntoDirectory_rename(const ZBFileRef& folder, const QString& newName) = 0;

    // ---- resource forks (ZResourceFork.cpp)
    bool hasResFork() const;
    std::optional<QByteArray> readResFork() const;
    bool writeResFork_accessDenied(const std::optional<QByteArray>& data, bool* accessDenied);
    bool copyResForkFromFile(const ZBFileRef& source);
    bool removeResFork();
    bool addResForkWithResultCode(int32_t* resultCode);
    bool addResFork() { return addResForkWithResultCode(nullptr); }

    // ---- names and Launch Services (ZBPaths.cpp)
    ZBFileRefPtr findBrotherWithExtension(const QString& extension) const;
    ZBFileRefPtr createBrotherWithExtension(const QString& extension) const;
    ZBFileRefPtr createBrotherDirWithExtension(const QString& extension) const;
    bool open() const;
    bool openAsApplicationWithSyncFlag(bool sync) const;
    bool openAsApplication() const { return openAsApplicationWithSyncFlag(false); }
    bool openWithApplication_flags(const ZBFileRef& application, uint32_t launchFlags) const;
    bool openAsFolder() const;
    QString displayName() const;
    uint32_t lsItemInfoFlags() const;
    bool isApplicationWithSign(uint32_t* creator) const;

protected:
    ZBFileRef() = default;
};

class ZBURLFileRef final : public ZBFileRef {
public:
    // Use the factories of ZBFileRef.
    static std::shared_ptr<ZBURLFileRef> make(const QString& path);
    ~ZBURLFileRef() override;

    QUrl fileURL() const override;
    QString filePath() const override;
    QString fileName() const override;
    std::optional<QByteArray> fileSystemPath() const override;
    bool fileExists() const override;
    bool isDirectory() const override;
    bool isLocked() const override;
    uint64_t fileSize() const override;
    std::optional<PlistDate> modificationDate() const override;
    double modificationTime() const override;
    bool getVolume_nodeID(uint64_t* volume, uint64_t* node) const override;
    bool getHFSSign_hfsType(uint32_t* creator, uint32_t* type) const override;
    bool setHFSSign_hfsType_accessDenied(uint32_t creator, uint32_t type, bool* accessDenied) override;
    bool getPermissionMode(uint16_t* mode) const override;
    bool setPermissionMode(uint16_t mode) override;
    bool isInDirectory(const ZBFileRef& folder) const override;
    bool isEqualToFileRef(const ZBFileRef& other) const override;
    ZBFileRefPtr parent() const override;
    ZBFileRefPtr findChildWithName(const QString& name) const override;
    ZBFileRefPtr createChildWithName(const QString& name) override;
    ZBFileRefPtr createChildDirWithName(const QString& name) override;
    bool deleteFile() override;
    bool renameTo(const QString& name) override;
    bool moveToTrashFolder() override;
    bool isInTrashFolder() const override;
    bool makeEmpty() override;
    std::optional<QByteArray> readData() const override;
    std::shared_ptr<QByteArray> readMutableData() const override;
    bool writeData(const std::optional<QByteArray>& data) override;
    bool copyIntoDirectory_rename(const ZBFileRef& folder, const QString& newName) override;

    // The file manager's attributes of the item (ZFileAttr keys); none without a path.
    std::optional<PlistDict> attributes() const;
    PlistValue attributeForKey(const QString& key) const;
    // Sets the permissions, type and creator codes, creation and modification dates given.
    bool setAttributes(const PlistDict& attrs);
    bool setAttribute_forKey(const PlistValue& value, const QString& key);

    // The safe save (ZBSafeSave.cpp). `warning`, when given, receives what could not be kept.
    bool safeSave_Data_accessDenied(const QByteArray& data, bool* accessDenied, QString* warning = nullptr);

    // Follows the item again at this path (after the item there was replaced).
    void rebindToPath(const QString& path);

private:
    struct Tracker;
    explicit ZBURLFileRef(const QString& path);
    std::unique_ptr<Tracker> mURL;
};

// Path containment: /a/b holds /a/b/c, not /a/bc and not itself; a folder path ending in "/"
// holds every path that begins with it.
bool isPathInFolder(const QString& folderPath, const QString& path);
// POSIX error 13 (and EPERM, its sibling for owner-only changes).
bool isAccessDeniedError(int posixError);

// Writes a file-manager failure to the system log (the one line of its description).
void logFileError(const QString& what, const QString& path, int posixError);
