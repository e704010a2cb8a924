/*
 * Reads and writes two per-file records, each held in an extended attribute or as an entry of an
 * AppleDouble file beside the item. Most public calls choose an attribute name with its entry id
 * and go through readEntry or writeEntry; resourceForkLength and resourceForkStoreOf ask the
 * stores directly, in the same order, attribute first. A write stores the new value in one place
 * and then clears the other, so that an old copy does not answer later reads. Nothing is cached:
 * changing an AppleDouble entry means reading, editing and rewriting that file.
 */
#include "ForkStore.h"

#include "AppleDouble.h"
#include "FileSystem.h"
#include "FilesInternal.h"

#include <QFile>

#include <cerrno>

#include <sys/xattr.h>

namespace zfiles {

const char* const kFinderInfoXattr = "user.com.apple.FinderInfo";
const char* const kResourceForkXattr = "user.com.apple.ResourceFork";

namespace {

// The file system has no room for this attribute here: use the AppleDouble file.
bool attributeRefused(int e)
{
    // Reads and writes share this test. Other errors, such as EACCES, go back to the caller
    // instead of leading to the other store.
    return e == ENOTSUP || e == E2BIG || e == ENOSPC;
}

// On failure err is ENOENT when the status fails, EINVAL for something that is not a regular file
// or does not parse, and EACCES for any failed open.
std::optional<AppleDouble> readAppleDouble(const QString& path, int* err = nullptr)
{
    const QString adPath = appleDoublePath(path);
    // A link in its place is never followed: it could point anywhere.
    const auto st = statPath(adPath, false, err);
    if (!st || !st->isRegular) {
        setErr(err, st ? EINVAL : ENOENT);
        return std::nullopt;
    }
    QFile f(adPath);
    if (!f.open(QIODevice::ReadOnly)) {
        setErr(err, EACCES);
        return std::nullopt;
    }
    auto parsed = AppleDouble::parse(f.readAll());
    if (!parsed)
        setErr(err, EINVAL);
    return parsed;
}

bool writeAppleDouble(const QString& path, const AppleDouble& ad, int* err)
{
    const QString adPath = appleDoublePath(path);
    // A folder or link under this name is refused first, because the steps below would delete it
    // or write through to a link's target.
    if (const auto st = statPath(adPath, false); st && !st->isRegular) {
        setErr(err, EEXIST);
        return false;
    }
    // With no entries left the file is deleted, not kept as a bare header. ENOENT is accepted
    // because the file is then already gone.
    if (ad.entries.empty()) {
        int e = 0;
        if (!removeTree(adPath, &e) && e != ENOENT) {
            setErr(err, e);
            return false;
        }
        return true;
    }
    const AtomicWriteResult r = writeFileAtomically(adPath, ad.serialize());
    setErr(err, r.err);
    return r.ok;
}

std::optional<QByteArray> appleDoubleEntry(const QString& path, uint32_t id)
{
    const auto ad = readAppleDouble(path);
    if (!ad)
        return std::nullopt;
    if (const QByteArray* e = ad->entry(id))
        return *e;
    return std::nullopt;
}

// Drops one entry from the AppleDouble file, if there is one.
void dropAppleDoubleEntry(const QString& path, uint32_t id)
{
    // A file without the entry is not rewritten. If the entry was the last one, writeAppleDouble
    // deletes the file.
    auto ad = readAppleDouble(path);
    if (!ad || !ad->entry(id))
        return;
    ad->removeEntry(id);
    writeAppleDouble(path, *ad, nullptr);
}

// The value is stored before the other copy is dropped, so a failed write does not cost the copy
// that was there. Automatic moves on to AppleDouble only after a refusal; ExtendedAttribute
// reports that refusal; AppleDouble skips the attribute.
bool writeEntry(const QString& path, const char* xattr, uint32_t id, const QByteArray& value, ForkStore store, int* err)
{
    // Without this check the AppleDouble branch could create a "._name" file for an item that does
    // not exist.
    if (!pathExists(path)) {
        setErr(err, ENOENT);
        return false;
    }
    if (store != ForkStore::AppleDouble) {
        int e = 0;
        if (setXattr(path, xattr, value, &e)) {
            dropAppleDoubleEntry(path, id);
            return true;
        }
        if (store == ForkStore::ExtendedAttribute || !attributeRefused(e)) {
            setErr(err, e);
            return false;
        }
    }
    AppleDouble ad = readAppleDouble(path).value_or(AppleDouble());
    ad.setEntry(id, value);
    if (!writeAppleDouble(path, ad, err))
        return false;
    // readEntry asks the attribute first, so one left here would hide the value just written.
    removeXattr(path, xattr);
    return true;
}

std::optional<QByteArray> readEntry(const QString& path, const char* xattr, uint32_t id, int* err)
{
    int e = 0;
    if (auto v = getXattr(path, xattr, &e))
        return v;
    // Only an absent or refused attribute leads on to the AppleDouble file; after any other error
    // a value there might not be the current one.
    if (e != ENODATA && !attributeRefused(e)) {
        setErr(err, e);
        return std::nullopt;
    }
    if (auto v = appleDoubleEntry(path, id))
        return v;
    setErr(err, ENODATA);
    return std::nullopt;
}

uint32_t be32(const QByteArray& b, int at)
{
    const auto* p = reinterpret_cast<const uchar*>(b.constData()) + at;
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
void set32(QByteArray& b, int at, uint32_t v)
{
    b[at] = char(v >> 24);
    b[at + 1] = char(v >> 16);
    b[at + 2] = char(v >> 8);
    b[at + 3] = char(v);
}

}  // namespace

std::optional<QByteArray> readFinderInfo(const QString& path, int* err)
{
    auto v = readEntry(path, kFinderInfoXattr, AppleDouble::kFinderInfo, err);
    // Short records are padded with zeros to 32 bytes, which lets callers read and set the fields
    // at offsets 0 and 4 without a length check.
    if (v && v->size() < 32)
        v->append(QByteArray(32 - v->size(), '\0'));
    return v;
}

bool readTypeAndCreator(const QString& path, uint32_t* type, uint32_t* creator, int* err)
{
    int e = 0;
    const auto info = readFinderInfo(path, &e);
    if (!info && e != ENODATA) {
        setErr(err, e);
        return false;
    }
    if (!info && !pathExists(path)) {
        setErr(err, ENOENT);
        return false;
    }
    if (type)
        *type = info ? be32(*info, 0) : 0;
    if (creator)
        *creator = info ? be32(*info, 4) : 0;
    return true;
}

bool writeTypeAndCreator(const QString& path, uint32_t type, uint32_t creator, int* err)
{
    int e = 0;
    // The whole record is read, patched and written back, so the 24 bytes after type and creator
    // survive. With type 0xFFFFFFFF and creator 5, only bytes 4 to 7 change, to 00 00 00 05.
    auto info = readFinderInfo(path, &e);
    if (!info && e != ENODATA) {
        setErr(err, e);
        return false;
    }
    QByteArray bytes = info.value_or(QByteArray(32, '\0'));
    const QByteArray before = bytes;
    if (type != 0xFFFFFFFF)
        set32(bytes, 0, type);
    if (creator != 0xFFFFFFFF)
        set32(bytes, 4, creator);
    // An unchanged record is not written again. A file without one goes on, since it may need a
    // new record.
    if (info && bytes == before)
        return true;
    if (bytes == QByteArray(32, '\0')) {
        if (!pathExists(path)) {
            setErr(err, ENOENT);
            return false;
        }
        dropAppleDoubleEntry(path, AppleDouble::kFinderInfo);
        // A refused removal also counts as success, since all-zero info needs no store.
        return removeXattr(path, kFinderInfoXattr, &e) || attributeRefused(e) ? true : (setErr(err, e), false);
    }
    return writeEntry(path, kFinderInfoXattr, AppleDouble::kFinderInfo, bytes, ForkStore::Automatic, err);
}

std::optional<QByteArray> readResourceForkData(const QString& path, int* err)
{
    return readEntry(path, kResourceForkXattr, AppleDouble::kResourceFork, err);
}

uint64_t resourceForkLength(const QString& path)
{
    // Told from what the store lists, not by reading the fork: a fork that is there but cannot
    // be read still counts, so that a save keeping it knows it would be lost.
    const QByteArray p = QFile::encodeName(path);
    // A size of 0 asks for the value's length without copying it. An empty fork gives 0, the same
    // as no fork; hasResourceForkEntry tells the two apart.
    const ssize_t n = ::getxattr(p.constData(), kResourceForkXattr, nullptr, 0);
    if (n >= 0)
        return uint64_t(n);
    if (errno != ENODATA && !attributeRefused(errno))
        return 0;
    const QString adPath = appleDoublePath(path);
    const auto st = statPath(adPath, false);
    if (!st || !st->isRegular)
        return 0;
    QFile f(adPath);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    // The header and the descriptors are all that is needed; 64 KiB holds any real list.
    const auto listed = AppleDouble::listedLength(f.read(65536), AppleDouble::kResourceFork);
    return listed.value_or(0);
}

bool hasResourceForkEntry(const QString& path)
{
    // Reads the whole fork: true for an empty one, false for one that cannot be read.
    return readResourceForkData(path).has_value();
}

bool writeResourceForkData(const QString& path, const QByteArray& fork, ForkStore store, int* err)
{
    return writeEntry(path, kResourceForkXattr, AppleDouble::kResourceFork, fork, store, err);
}

ForkStore resourceForkStoreOf(const QString& path)
{
    if (getXattr(path, kResourceForkXattr))
        return ForkStore::ExtendedAttribute;
    if (appleDoubleEntry(path, AppleDouble::kResourceFork))
        return ForkStore::AppleDouble;
    // Automatic here means that neither store gave a fork.
    return ForkStore::Automatic;
}

}  // namespace zfiles
