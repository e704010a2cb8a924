/*
 * Turns files into stored records and back. The plain functions encode, decode and resolve record
 * bytes; the class keeps such bytes beside a last known path, a live file reference and a state
 * packed into its flags. A factory creates the object and calls one initialiser, which settles
 * these members without resolving stored data. resolveWithMount_full_origin is the central step:
 * it can rewrite data, path, reference and flags, and saving an alias that has data runs it first.
 * Data that decodeBookmark refuses is kept as it is until a file is found at the stored path.
 */
#include "ZBAlias.h"

#include "Bookmark.h"
#include "FileSystem.h"
#include "ZBPaths.h"

#include <QFileInfo>

#include <atomic>
#include <cerrno>

#include <syslog.h>

const SAliasPathKeys kDefaultAliasPathKeys{"alias", "bookmark", "path"};
const SAliasPathKeys kGraphicsCellAliasPathKeys{"Alias", "Bookmark", "FilePath"};

namespace {

// Read each time newBookmarkData makes a record, so a change affects later records only; bytes
// already encoded stay as they are.
std::atomic<bool> gPrefersFileID{false};

// A URL that is not local gives a null path. For a target that means failure, for an origin it is
// passed on as "no origin".
QString localPath(const QUrl& url)
{
    return url.isLocalFile() ? url.toLocalFile() : QString();
}

// An origin that no longer exists counts as none, so resolution is not given a path that leads
// nowhere.
QString originPathOf(const ZBFileRefPtr& origin)
{
    return origin && origin->fileExists() ? origin->filePath() : QString();
}

QUrl originURLOf(const ZBFileRefPtr& origin)
{
    return origin && origin->fileExists() ? origin->fileURL() : QUrl();
}

// The root is handled apart because QFileInfo finds no file name in "/". For "/a/b.txt" the result
// is "b.txt".
QString lastComponent(const QString& path)
{
    if (path == QLatin1String("/"))
        return path;
    return QFileInfo(path).fileName();
}

// Decodes the whole record and drops the result: data is ours exactly when decodeBookmark accepts
// it.
bool isOwnRecord(const QByteArray& data)
{
    return zfiles::decodeBookmark(data).has_value();
}

// The values come from the record, not from the disk, so they describe the item as it was when the
// record was made. Null outputs are skipped, and on failure no output is touched.
bool readRecordInfo(const QByteArray& data, QString* name, QString* path, bool* isDir)
{
    const auto rec = zfiles::decodeBookmark(data);
    if (!rec)
        return false;
    if (name)
        *name = lastComponent(rec->path);
    if (path)
        *path = rec->path;
    if (isDir)
        *isDir = rec->isDirectory;
    return true;
}

}  // namespace

bool aliasPrefersFileID()
{
    return gPrefersFileID.load();
}
void setAliasPrefersFileID(bool prefers)
{
    gPrefersFileID.store(prefers);
}

// ---- plain functions

bool isAliasRecordData(const QByteArray& data)
{
    return data.size() > 6;
}

std::optional<QByteArray> newBookmarkData(const QUrl& origin, const QUrl& url)
{
    const QString path = localPath(url);
    if (path.isEmpty()) {
        syslog(LOG_ERR, "Cannot make bookmark data of a URL that names no local file: %s",
               url.toString().toUtf8().constData());
        return std::nullopt;
    }
    int err = 0;
    const auto rec = zfiles::makeBookmarkRecord(path, localPath(origin), aliasPrefersFileID(), &err);
    if (!rec) {
        // An error left at 0 is logged as ENOENT, so that the message still carries a reason.
        logFileError(QStringLiteral("Cannot make bookmark data of"), path, err ? err : ENOENT);
        return std::nullopt;
    }
    return zfiles::encodeBookmark(*rec);
}

std::optional<QByteArray> newAliasRecord(const ZBFileRefPtr& origin, const ZBFileRefPtr& target)
{
    if (!target)
        return std::nullopt;
    // A missing origin is dropped and the record is then made without one. Failures beyond a null
    // target are logged by newBookmarkData.
    return newBookmarkData(originURLOf(origin), target->fileURL());
}

bool getAliasInfo(const QByteArray& record, QString* name, QString* path, bool* isDir)
{
    return isAliasRecordData(record) && readRecordInfo(record, name, path, isDir);
}

bool bookmarkResourceValues(const QByteArray& data, QString* name, QString* path, bool* isDir)
{
    return readRecordInfo(data, name, path, isDir);
}

std::optional<QByteArray> bookmarkDataFromAliasRecord(const QByteArray& data)
{
    // No bytes are converted: a record of ours serves as both kinds, so the caller only has to
    // change how it labels the data.
    if (isAliasRecordData(data) && isOwnRecord(data))
        return data;
    return std::nullopt;
}

ZBFileRefPtr resolveAliasFile(const ZBFileRefPtr& fref, bool /*mountAllowed: nothing is mounted here*/,
                              bool* volumeFlag)
{
    if (volumeFlag)
        *volumeFlag = false;
    if (!fref)
        return nullptr;
    const QString path = fref->filePath();
    const auto st = zfiles::statPath(path, false);
    if (!st)
        return nullptr;
    // An item that is no link comes back as the same object; only a link leads to a new reference.
    if (!st->isSymLink) {
        if (volumeFlag)
            *volumeFlag = true;
        return fref;
    }
    const QString target = resolveLinkPath(path);
    if (target.isNull())
        return nullptr;
    if (volumeFlag)
        *volumeFlag = true;
    return ZBFileRef::fileRefWithPath(target);
}

ZBFileRefPtr resolveAliasRecord(const QByteArray& record, const ZBFileRefPtr& origin, bool mountAllowed,
                                bool resolveAgain, std::optional<QByteArray>* updatedRecord, bool* volumeFlag)
{
    if (volumeFlag)
        *volumeFlag = false;
    if (updatedRecord)
        updatedRecord->reset();
    if (!isAliasRecordData(record))
        return nullptr;
    const auto rec = zfiles::decodeBookmark(record);
    if (!rec)
        return nullptr;  // another platform's record: nothing here can read it
    const zfiles::BookmarkResolution res = zfiles::resolveBookmark(*rec, originPathOf(origin));
    if (res.state != zfiles::BookmarkState::Resolved) {
        if (volumeFlag)
            *volumeFlag = res.state == zfiles::BookmarkState::VolumeUnavailable;
        // Of the failures, only an absent volume sets the flag. The callers use this to tell "try
        // again later" from "gone".
        return nullptr;
    }
    if (volumeFlag)
        *volumeFlag = true;
    ZBFileRefPtr target = ZBFileRef::fileRefWithPath(res.path);
    // The new record is made before links are followed, so it goes on naming the link itself. With
    // a link /a/l to /b/t, the record names /a/l while the returned reference may be /b/t.
    if (updatedRecord && res.stale)
        *updatedRecord = newAliasRecord(origin, target);
    // This call starts the flag afresh: a broken link clears it and gives null, although
    // updatedRecord may already hold a new record.
    if (resolveAgain)
        target = resolveAliasFile(target, mountAllowed, volumeFlag);
    return target;
}

QUrl resolveBookmarkFileURL(const QUrl& url, bool /*mountAllowed*/)
{
    if (url.isEmpty())
        return {};
    const uint32_t flags = lsItemInfoFlagsOfURL(url);
    if (!(flags & kLSItemInfoIsAliasFile))
        return url;
    if (flags & kLSItemInfoIsSymlink) {
        const QString target = resolveLinkPath(url.toLocalFile());
        // A link that resolves to its own path counts as broken; otherwise the caller would get
        // the link back as if it were a target.
        if (target.isNull() || target == url.toLocalFile())
            return {};
        return QUrl::fromLocalFile(target);
    }
    return {};  // alias files of other kinds do not exist here
}

QUrl resolveBookmarkData(const QByteArray* data, const QUrl& origin, bool mountAllowed, bool resolveAliasFiles,
                         std::optional<QByteArray>* newData, bool* volumeFlag)
{
    if (newData)
        newData->reset();
    if (volumeFlag)
        *volumeFlag = false;
    if (!data)
        return {};
    const auto rec = zfiles::decodeBookmark(*data);
    if (!rec)
        return {};
    // Here the flag stays false on success, unlike in resolveAliasRecord, where it is then true.
    const zfiles::BookmarkResolution res = zfiles::resolveBookmark(*rec, localPath(origin));
    if (res.state != zfiles::BookmarkState::Resolved) {
        // Only an absent volume says so: a deleted file on a mounted volume is missing.
        if (volumeFlag)
            *volumeFlag = res.state == zfiles::BookmarkState::VolumeUnavailable;
        return {};
    }
    QUrl url = QUrl::fromLocalFile(res.path);
    // Made from the URL before links are followed, so the stored record keeps naming the link and
    // not its target.
    if (newData && res.stale)
        *newData = newBookmarkData(origin, url);
    // Links are followed only for a path that exists; otherwise the plain URL is returned and the
    // caller has to test for the file.
    if (resolveAliasFiles && zfiles::pathExists(res.path))
        url = resolveBookmarkFileURL(url, mountAllowed);
    return url;
}

// ---- class operations

ZBAliasPtr ZBAlias::aliasWithPlist(const PlistDict& plist)
{
    return aliasWithPlist_abpKeys(plist, kDefaultAliasPathKeys);
}

ZBAliasPtr ZBAlias::aliasWithPlist_abpKeys(const PlistDict& plist, const SAliasPathKeys& keys)
{
    // The constructor is protected, so std::make_shared cannot be used. The result is not null
    // even when the dictionary holds nothing usable; the state then says kStateMissing.
    ZBAliasPtr a(new ZBAlias);
    a->initWithPlist_abpKeys(plist, keys);
    return a;
}

ZBAliasPtr ZBAlias::aliasWithFRef(const ZBFileRefPtr& fref)
{
    return aliasWithFRef_origin(fref, nullptr);
}

ZBAliasPtr ZBAlias::aliasWithFRef_origin(const ZBFileRefPtr& fref, const ZBFileRefPtr& origin)
{
    if (!fref)
        return nullptr;
    ZBAliasPtr a(new ZBAlias);
    a->initWithFRef_origin(fref, origin);
    return a;
}

ZBAliasPtr ZBAlias::aliasWithAliasData(const QByteArray& data)
{
    ZBAliasPtr a(new ZBAlias);
    a->initWithAliasData(data);
    return a;
}

std::optional<QByteArray> ZBAlias::alias_InPlist_abpKeys_isBookmark(const PlistDict& plist, const SAliasPathKeys& keys,
                                                                    bool* isBookmark)
{
    bool bookmark = false;
    std::optional<QByteArray> out;
    const QByteArray* bm = plist.data_ForKey(keys.bookmarkKey);
    const QByteArray* al = plist.data_ForKey(keys.aliasKey);
    // Order of choice: a non-empty bookmark, then an alias of at least 7 bytes (the limit of
    // isAliasRecordData), then an empty bookmark. With an empty bookmark and a 5-byte alias the
    // result is the empty bookmark, and isBookmark is false.
    if (bm && !bm->isEmpty()) {
        out = *bm;
        bookmark = true;
    } else if (al && al->size() >= 7) {
        // Alias bytes that are a record of ours are reported as a bookmark, so the reader needs no
        // later conversion.
        if (auto converted = bookmarkDataFromAliasRecord(*al)) {
            out = std::move(converted);
            bookmark = true;
        } else {
            out = *al;
        }
    } else if (bm) {
        out = *bm;  // empty: given back as it is, not as a bookmark
    }
    if (isBookmark)
        *isBookmark = bookmark;
    return out;
}

bool ZBAlias::dictionaryContainsAlias(const PlistDict& plist)
{
    // Looks at the data only. A dictionary with nothing but a path gives false, although
    // aliasWithPlist can make an alias from it.
    const auto data = alias_InPlist_abpKeys_isBookmark(plist, kDefaultAliasPathKeys, nullptr);
    return data && !data->isEmpty();
}

ZBFileRefPtr ZBAlias::resolveAliasFRef_withMountFlag(const ZBFileRefPtr& fref, bool mountAllowed)
{
    if (!fref)
        return nullptr;
    const QUrl url = fref->fileURL();
    // Tested first so that an item that is no link keeps its own reference object instead of
    // getting a new one.
    if (!(lsItemInfoFlagsOfURL(url) & kLSItemInfoIsAliasFile))
        return fref;
    const QUrl target = resolveBookmarkFileURL(url, mountAllowed);
    return target.isEmpty() ? nullptr : ZBFileRef::fileRefWithURL(target);
}

QUrl ZBAlias::resolveAliasURL_withMountFlag(const QUrl& url, bool mountAllowed)
{
    return resolveBookmarkFileURL(url, mountAllowed);
}

std::optional<PlistDict> ZBAlias::aliasItemFromPlist(const PlistDict& plist)
{
    const ZBAliasPtr alias = aliasWithPlist(plist);
    // Nothing is resolved here. Stored data gives kStateNotResolved and passes even if its file is
    // gone; missing means that there was no usable data and no alias could be made from the path.
    if (alias->aliasState() == kStateMissing)
        return std::nullopt;
    PlistDict item = plist;
    item.remove(kDefaultAliasPathKeys.aliasKey);
    item.remove(kDefaultAliasPathKeys.bookmarkKey);
    item.remove(kDefaultAliasPathKeys.pathKey);
    item.set(kAliasItemKey, PlistValue(std::shared_ptr<const PlistObject>(alias)));
    return item;
}

std::optional<PlistDict> ZBAlias::plistFromAliasItem(const PlistDict& item)
{
    const ZBAliasPtr alias = aliasOfItem(item);
    if (!alias)
        return std::nullopt;
    PlistDict out = item;
    out.remove(kAliasItemKey);
    // plistForSave resolves the alias, so the live object inside the item can change here. Its
    // entries replace those of the same name in the item.
    for (const auto& [key, value] : alias->plistForSave())
        out.set(key, value);
    return out;
}

ZBAliasPtr ZBAlias::aliasOfItem(const PlistDict& item)
{
    const PlistValue* v = item.find(kAliasItemKey);
    if (!v)
        return nullptr;
    // Aliases are made mutable and only viewed as const while inside a property list.
    return std::const_pointer_cast<ZBAlias>(std::dynamic_pointer_cast<const ZBAlias>(v->objectPtr()));
}

// ---- initialisers

ZBAlias::~ZBAlias() = default;

void ZBAlias::initWithPlist_abpKeys(const PlistDict& plist, const SAliasPathKeys& keys)
{
    bool bookmark = false;
    // Data goes before the path. When both are stored the path is kept as read, even if the record
    // names another one, and it serves as the fallback for data that cannot be decoded.
    if (auto data = alias_InPlist_abpKeys_isBookmark(plist, keys, &bookmark); data && !data->isEmpty()) {
        mData = std::move(data);
        if (bookmark)
            mFlags |= kFlagBookmark;
    }
    if (const QString* path = plist.string_ForKey(keys.pathKey))
        mPath = *path;
    if (mData && mPath.isEmpty()) {
        QString fromData;
        if (get_InfoName_path_isDir(nullptr, &fromData, nullptr))
            mPath = fromData;
    }
    if (mData) {
        set_AliasState(kStateNotResolved);
        return;
    }
    // Without data the file must exist now. A dictionary with only "/a/b.txt" gives a resolved
    // alias if that file is there; if not, the state is missing but the path stays readable
    // through infoPath.
    if (!mPath.isEmpty()) {
        const ZBFileRefPtr item = ZBFileRef::fileRefWithPath(mPath);
        if (item->fileExists()) {
            // Kept as an alias record: its first resolution turns it into bookmark data.
            mData = newAliasRecord(nullptr, item);
            if (mData) {
                mFRef = item;
                set_AliasState(kStateResolved);
                return;
            }
        }
    }
    set_AliasState(kStateMissing);
}

// The reference must not be null; the factory checks this. The state is resolved whatever
// newBookmarkData returned, and the next resolution tests the reference again with fileExists.
void ZBAlias::initWithFRef_origin(const ZBFileRefPtr& fref, const ZBFileRefPtr& origin)
{
    const QUrl url = fref->fileURL();
    mData = newBookmarkData(originURLOf(origin), url);
    if (!url.isEmpty())
        mFlags |= kFlagBookmark;
    mPath = fref->filePath();
    mFRef = fref;
    set_AliasState(kStateResolved);
}

void ZBAlias::initWithAliasData(const QByteArray& data)
{
    // Data of up to 6 bytes is dropped, and the first resolution then ends as missing. Data that
    // cannot be decoded is kept but yields no path, so an alias made this way has no path to fall
    // back on.
    if (isAliasRecordData(data)) {
        if (auto converted = bookmarkDataFromAliasRecord(data)) {
            mData = std::move(converted);
            mFlags |= kFlagBookmark;
        } else {
            mData = data;
        }
        QString fromData;
        if (get_InfoName_path_isDir(nullptr, &fromData, nullptr))
            mPath = fromData;
    }
    set_AliasState(kStateNotResolved);
}

// ---- instance operations

ZBAliasPtr ZBAlias::copyWithZone() const
{
    ZBAliasPtr a(new ZBAlias);
    a->synchronizeWithAlias(*this);
    return a;
}

void ZBAlias::synchronizeWithAlias(const ZBAlias& other)
{
    if (&other == this)
        return;
    // The state needs no line of its own: it is the two low bits of mFlags.
    mData = other.mData;
    mPath = other.mPath;
    mFRef = other.mFRef;
    mFlags = other.mFlags;
}

PlistDict ZBAlias::plistForSaveWithABPKeys(const SAliasPathKeys& keys)
{
    PlistDict out;
    if (mData && !mData->isEmpty()) {
        // Must come before isBookmark is asked: a successful resolution can turn an alias record
        // into bookmark data and set the flag. Foreign alias bytes whose path still exists are
        // thus saved as two new records; if the path is gone, the old bytes are written back under
        // the alias key.
        const ZBFileRefPtr target = targetFRefResolvingWithMountFlag(false);
        if (isBookmark()) {
            if (target)
                if (const auto record = newAliasRecord(nullptr, target))
                    out.set(keys.aliasKey, *record);
            out.set(keys.bookmarkKey, *mData);
        } else {
            out.set(keys.aliasKey, *mData);
            if (target)
                if (const auto bookmark = newBookmarkData(QUrl(), target->fileURL()))
                    out.set(keys.bookmarkKey, *bookmark);
        }
    }
    if (!mPath.isEmpty())
        out.set(keys.pathKey, mPath);
    return out;
}

bool ZBAlias::resolveWithMount_full_origin(bool mountAllowed, bool full, const ZBFileRefPtr& origin)
{
    // Missing is final for this function: later calls return false at once until
    // invalidateResolved or another setter changes the state. An unavailable volume is tried again
    // on each call.
    const uint32_t state = aliasState();
    if (state == kStateMissing)
        return false;
    // Shortcut for a live reference. The record is rewritten only when the path has changed, for
    // example from /a/x to /b/x; if no new record can be made, the old data stays.
    if (state == kStateResolved && mFRef && mFRef->fileExists() && isBookmark()) {
        // A live reference follows its item; the stored form must follow it too.
        const QString now = mFRef->filePath();
        if (now != mPath) {
            mPath = now;
            if (auto fresh = newBookmarkData(originURLOf(origin), mFRef->fileURL()))
                mData = std::move(fresh);
        }
        return true;
    }
    const ZBFileRefPtr org = origin && origin->fileExists() ? origin : nullptr;
    bool volume = false;
    bool unreadable = false;
    ZBFileRefPtr target;
    if (mData && !mData->isEmpty()) {
        // Noted before resolving, because mData may be replaced below and the path fallback
        // depends on what was stored.
        unreadable = !isOwnRecord(*mData);
        if (!isBookmark()) {
            target = resolveAliasRecord(*mData, org, mountAllowed, false, nullptr, &volume);
            // Following a broken link clears both target and volume, so the alias ends as missing
            // and not as unavailable.
            if (full && target)
                target = resolveAliasFile(target, mountAllowed, &volume);
        } else {
            std::optional<QByteArray> fresh;
            const QUrl url = resolveBookmarkData(&*mData, originURLOf(org), mountAllowed, full, &fresh, &volume);
            if (!url.isEmpty())
                if (ZBFileRefPtr found = ZBFileRef::fileRefWithURL(url); found->fileExists())
                    target = std::move(found);
            // A fresh record is taken over even when the file at the URL was not accepted as the
            // target.
            if (fresh)
                mData = std::move(fresh);
        }
    }
    // Only undecodable data gets this second try. When a record of ours fails, the path is not
    // consulted, so another file now at the old place is not taken for the target.
    if (!target && unreadable && !mPath.isEmpty()) {
        // Data written on another platform: the last known path stands in for it.
        ZBFileRefPtr atPath = ZBFileRef::fileRefWithPath(mPath);
        if (atPath->fileExists())
            target = full ? resolveAliasFile(atPath, mountAllowed, nullptr) : atPath;
    }
    // Brings the data to our bookmark form once a file is known. If that fails, the old data and
    // kind remain and the alias still counts as resolved.
    if (target && (!isBookmark() || unreadable)) {
        if (auto converted = newBookmarkData(originURLOf(org), target->fileURL())) {
            mData = std::move(converted);
            mFlags |= kFlagBookmark;
        }
    }
    if (target) {
        mFRef = target;
        mPath = target->filePath();
        set_AliasState(kStateResolved);
        return true;
    }
    // The old reference is dropped so that targetFRef cannot return it. Data and path stay, which
    // lets a later attempt start from them.
    mFRef.reset();
    set_AliasState(volume ? kStateVolumeUnavailable : kStateMissing);
    return false;
}

ZBFileRefPtr ZBAlias::targetFRefResolvingWithMountFlag(bool mountAllowed)
{
    // Resolves in full, so links are followed, and without an origin.
    return resolveWithMountFlag(mountAllowed) ? mFRef : nullptr;
}

void ZBAlias::invalidateResolved()
{
    // Data and path are kept. This is also the way to have a missing alias looked up again.
    mFRef.reset();
    set_AliasState(kStateNotResolved);
}

QString ZBAlias::infoName() const
{
    // The last known path goes first; the name in the record serves only while no path is known.
    if (!mPath.isEmpty())
        return lastComponent(mPath);
    QString name;
    if (get_InfoName_path_isDir(&name, nullptr, nullptr))
        return name;
    return {};
}

bool ZBAlias::infoIsDir() const
{
    bool isDir = false;
    // Answers from the record, not from the disk, and is false when there is no data or it cannot
    // be decoded.
    return get_InfoName_path_isDir(nullptr, nullptr, &isDir) && isDir;
}

void ZBAlias::set_FRef(const ZBFileRefPtr& fref)
{
    // Data and path are left as they were. For a bookmark alias the next resolution sees that the
    // path differs and renews both.
    mFRef = fref;
    set_AliasState(fref ? kStateResolved : kStateNotResolved);
}

bool ZBAlias::get_InfoName_path_isDir(QString* name, QString* path, bool* isDir) const
{
    if (!mData || mData->isEmpty())
        return false;
    return isBookmark() ? bookmarkResourceValues(*mData, name, path, isDir) : getAliasInfo(*mData, name, path, isDir);
}
