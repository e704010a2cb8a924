// Aliases: the persistent file reference that the programs store in property lists to find a
// file again after a relaunch, after it was moved or renamed, or once its volume is back.
//
// An alias holds the stored data (our bookmark record, platform/files/Bookmark.h), the last
// known path and, once resolved, a live file reference. Alias records and bookmarks written on
// another system cannot be resolved here: the last known path stands in for them, and the
// first successful resolution replaces them with a record of ours.
//
// Nothing throws. Aliases belong to the main thread; a copy (`copyWithZone`) shares no state
// with its original and may be resolved on another thread.
#pragma once

#include "PlistValue.h"
#include "ZBFileRef.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <memory>
#include <optional>

// The keys under which an alias is stored in a dictionary.
struct SAliasPathKeys {
    const char* aliasKey;
    const char* bookmarkKey;
    const char* pathKey;
};
// "alias", "bookmark", "path": every stored alias but those of graphics cells.
extern const SAliasPathKeys kDefaultAliasPathKeys;
// "Alias", "Bookmark", "FilePath": the graphics records of documents.
extern const SAliasPathKeys kGraphicsCellAliasPathKeys;

// The key of the live alias in an alias item.
inline constexpr const char* kAliasItemKey = "@alias";

// Whether new records ask to be resolved by file identity first (the "AliasPrefersFileID"
// setting of the "File" group); off by default. Safe from any thread.
bool aliasPrefersFileID();
void setAliasPrefersFileID(bool prefers);

class ZBAlias;
using ZBAliasPtr = std::shared_ptr<ZBAlias>;

class ZBAlias : public PlistObject {
public:
    enum : uint32_t {
        kStateNotResolved = 0,
        kStateMissing = 1,
        kStateVolumeUnavailable = 2,  // or mounting it was cancelled
        kStateResolved = 3,
        kStateMask = 3,
        kFlagBookmark = 0x100,  // the data is bookmark data, not an alias record
    };

    // ---- class operations
    static ZBAliasPtr aliasWithPlist(const PlistDict& plist);
    static ZBAliasPtr aliasWithPlist_abpKeys(const PlistDict& plist, const SAliasPathKeys& keys);
    static ZBAliasPtr aliasWithFRef(const ZBFileRefPtr& fref);
    static ZBAliasPtr aliasWithFRef_origin(const ZBFileRefPtr& fref, const ZBFileRefPtr& origin);
    static ZBAliasPtr aliasWithAliasData(const QByteArray& data);
    static bool dictionaryContainsAlias(const PlistDict& plist);
    // The data a reader takes from the dictionary; `isBookmark` tells its kind. None when the
    // dictionary holds neither.
    static std::optional<QByteArray> alias_InPlist_abpKeys_isBookmark(const PlistDict& plist,
                                                                      const SAliasPathKeys& keys, bool* isBookmark);
    // The target of a symbolic link (alias files are links here), the same reference for any
    // other item, null when the link is broken or the item missing.
    static ZBFileRefPtr resolveAliasFRef_withMountFlag(const ZBFileRefPtr& fref, bool mountAllowed);
    static ZBFileRefPtr resolveAliasFRef(const ZBFileRefPtr& fref)
    {
        return resolveAliasFRef_withMountFlag(fref, true);
    }
    static QUrl resolveAliasURL_withMountFlag(const QUrl& url, bool mountAllowed);
    static QUrl resolveAliasURL(const QUrl& url) { return resolveAliasURL_withMountFlag(url, true); }
    // The item with the live alias under "@alias" and without the three default keys; none
    // when the alias read from the dictionary is known to be missing.
    static std::optional<PlistDict> aliasItemFromPlist(const PlistDict& plist);
    // The stored form of an item; none when the item holds no alias.
    static std::optional<PlistDict> plistFromAliasItem(const PlistDict& item);
    // The live alias of an item, null when it has none.
    static ZBAliasPtr aliasOfItem(const PlistDict& item);

    ~ZBAlias() override;
    ZBAlias(const ZBAlias&) = delete;
    ZBAlias& operator=(const ZBAlias&) = delete;

    // A new alias with this one's data, path, resolved reference and flags.
    ZBAliasPtr copyWithZone() const;
    QString description() const override { return mPath; }

    // The stored form: resolves first (without mounting), then writes the data and the path.
    PlistDict plistForSave() { return plistForSaveWithABPKeys(kDefaultAliasPathKeys); }
    PlistDict plistForSaveWithABPKeys(const SAliasPathKeys& keys);

    uint32_t aliasState() const { return mFlags & kStateMask; }
    bool isBookmark() const { return mFlags & kFlagBookmark; }
    void synchronizeWithAlias(const ZBAlias& other);

    bool resolveWithMount_full_origin(bool mountAllowed, bool full, const ZBFileRefPtr& origin);
    bool resolveWithMountFlag(bool mountAllowed) { return resolveWithMount_full_origin(mountAllowed, true, nullptr); }
    ZBFileRefPtr targetFRef() const { return mFRef; }
    ZBFileRefPtr targetFRefResolvingWithMountFlag(bool mountAllowed);
    void invalidateResolved();

    QString infoPath() const { return mPath; }
    QString infoName() const;
    bool infoIsDir() const;
    void set_AliasState(uint32_t state) { mFlags = (mFlags & ~uint32_t(kStateMask)) | (state & kStateMask); }
    void set_FRef(const ZBFileRefPtr& fref);
    bool get_InfoName_path_isDir(QString* name, QString* path, bool* isDir) const;

protected:
    ZBAlias() = default;

private:
    void initWithPlist_abpKeys(const PlistDict& plist, const SAliasPathKeys& keys);
    void initWithFRef_origin(const ZBFileRefPtr& fref, const ZBFileRefPtr& origin);
    void initWithAliasData(const QByteArray& data);

    std::optional<QByteArray> mData;
    QString mPath;
    ZBFileRefPtr mFRef;
    uint32_t mFlags = 0;
};

// ---- the plain functions beneath. "Alias records" and "bookmark data" are both records of
// ours here; the alias-record names take the data of other platforms too and refuse it.

// Longer than 6 bytes.
bool isAliasRecordData(const QByteArray& data);
// A record of the item relative to the origin (either may be null); none when the item is missing.
std::optional<QByteArray> newAliasRecord(const ZBFileRefPtr& origin, const ZBFileRefPtr& target);
bool getAliasInfo(const QByteArray& record, QString* name, QString* path, bool* isDir);
// The item the record names; null when it is not found. `volumeFlag` is set when the item was
// found or its volume is not mounted, so it is clear for a missing item on a mounted volume.
ZBFileRefPtr resolveAliasRecord(const QByteArray& record, const ZBFileRefPtr& origin, bool mountAllowed,
                                bool resolveAgain, std::optional<QByteArray>* updatedRecord, bool* volumeFlag);
// Follows symbolic links (alias files are links here); an item that is no link is given back.
ZBFileRefPtr resolveAliasFile(const ZBFileRefPtr& fref, bool mountAllowed, bool* volumeFlag);
// The bookmark form of usable record data of ours; none for other data.
std::optional<QByteArray> bookmarkDataFromAliasRecord(const QByteArray& data);
// A record of the URL's item relative to the origin URL (may be empty); failures are logged.
std::optional<QByteArray> newBookmarkData(const QUrl& origin, const QUrl& url);
// True when the folder flag was found or not asked for.
bool bookmarkResourceValues(const QByteArray& data, QString* name, QString* path, bool* isDir);
// The URL of the item the data names (empty when none). `newData` receives a fresh record when
// the stored one is stale; `volumeFlag` is set only when the item's volume is not mounted.
QUrl resolveBookmarkData(const QByteArray* data, const QUrl& origin, bool mountAllowed, bool resolveAliasFiles,
                         std::optional<QByteArray>* newData, bool* volumeFlag);
// Empty for an empty URL; a link's target (empty when broken); any other URL unchanged.
QUrl resolveBookmarkFileURL(const QUrl& url, bool mountAllowed);
