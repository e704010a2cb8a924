/*
 * Reads a property list once into a cached dictionary and writes it back only when its bytes would
 * change. A successful save replaces the cache, so a later read sees what was written without
 * going to the disk. The version text comes from the same cache, and a separate function orders
 * such texts run by run.
 */
#include "ZMainPrefFile.h"

#include "PlistCodec.h"
#include "ZBSafeSave.h"

#include <utility>

ZMainPrefFile::ZMainPrefFile(ZBFileRefPtr file, QString versionKey)
    : mFile(std::move(file)), mVersionKey(std::move(versionKey))
{
}

const PlistDict* ZMainPrefFile::contents()
{
    if (!mRead) {
        // Set before the attempt, so a missing or unreadable file is not tried again by this
        // holder.
        mRead = true;
        if (mFile && mFile->fileExists() && !mFile->isDirectory()) {
            if (const std::optional<QByteArray> data = mFile->readData(); data && !data->isEmpty()) {
                const PlistReadResult read = readPlist(*data);
                if (const PlistDict* dict = read.value.dict())
                    mContents = *dict;
            }
        }
    }
    return mContents ? &*mContents : nullptr;
}

bool ZMainPrefFile::hasContents()
{
    return contents() != nullptr;
}

bool ZMainPrefFile::writeContents(const PlistDict& root, bool* wrote)
{
    if (wrote)
        *wrote = false;
    if (!mFile)
        return false;
    const QByteArray data = writePlist(PlistValue(root), PlistFormat::XML);
    if (data.isEmpty())
        return false;
    // The cheap size test comes first, so the content is read only when the lengths agree. The
    // result is true with *wrote still false.
    if (mFile->fileExists() && mFile->fileSize() == uint64_t(data.size()) && mFile->readData() == data)
        return true;
    // A file that does not exist yet can be created only if its parent folder can be named.
    if (!mFile->fileExists() && !mFile->parent())
        return false;
    if (!safeSaveData(mFile, data))
        return false;
    if (wrote)
        *wrote = true;
    mContents = root;
    mRead = true;
    return true;
}

QString mainPrefFileVersion(ZMainPrefFile& holder)
{
    const PlistDict* root = holder.contents();
    if (!root)
        return {};
    const QString* version = root->string_ForKey(holder.versionKey());
    return version ? *version : QString();
}

int compareVersionNumbers(const QString& a, const QString& b)
{
    // Splits a text into runs: digits, or anything else up to the next digit or ".".
    auto nextRun = [](const QString& s, qsizetype& i, bool& numeric) -> QString {
        // Skipping all dots makes "6..1" equal to "6.1", and a trailing dot has no effect.
        while (i < s.size() && s[i] == QLatin1Char('.'))
            ++i;
        const qsizetype start = i;
        if (i >= s.size())
            return {};
        numeric = s[i].isDigit();
        // "6.1c01" yields "6", "1", "c" and "01" in turn; the run ends at a dot or where digits
        // and other characters meet.
        while (i < s.size() && s[i] != QLatin1Char('.') && s[i].isDigit() == numeric)
            ++i;
        return s.mid(start, i - start);
    };
    qsizetype ia = 0;
    qsizetype ib = 0;
    for (;;) {
        bool na = false;
        bool nb = false;
        const QString ra = nextRun(a, ia, na);
        const QString rb = nextRun(b, ib, nb);
        // An empty run means its text is used up. "6.1" against "6.1c01" agrees on 6 and 1, then
        // has nothing to set against "c", giving -1.
        if (ra.isEmpty() || rb.isEmpty())
            return ra.isEmpty() == rb.isEmpty() ? 0 : (ra.isEmpty() ? -1 : 1);
        if (na && nb) {
            // Leading zeros do not count; a longer run of digits is the larger number.
            QString da = ra;
            QString db = rb;
            // The last digit stays, so "0" and "000" compare equal.
            while (da.size() > 1 && da[0] == QLatin1Char('0'))
                da.remove(0, 1);
            while (db.size() > 1 && db[0] == QLatin1Char('0'))
                db.remove(0, 1);
            if (da.size() != db.size())
                return da.size() < db.size() ? -1 : 1;
            // At equal length the order of the characters is the numeric order. Nothing is
            // converted to an integer, so long runs cannot overflow.
            if (const int c = da.compare(db); c != 0)
                return c < 0 ? -1 : 1;
        } else if (na != nb) {
            return na ? 1 : -1;  // a number after a letter run: "6.1.2" is later than "6.1c"
        } else if (const int c = ra.compare(rb); c != 0) {
            return c < 0 ? -1 : 1;
        }
    }
}
