/*
 * Keeps control-sequence names as encoded byte keys with flag bits as values, fills the table from
 * words files and from marks on a text, and answers lookups and prefix completions. Lookups and
 * marks turn a QString into a key through csNameKey, while words files supply raw bytes, so a file
 * name matches only if its bytes are already in that encoding. Completions run on a sorted copy of
 * the keys, built on demand; code that changes which values are nonzero has to drop it afterwards.
 * A rebuild saves the locally marked names, empties the table, scans the folders and puts the
 * marks back.
 */
#include "ZTeXCSHash.h"

#include "StringUtils.h"
#include "ZBFileIO.h"
#include "ZBText.h"
#include "ZError.h"

#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// The names are keyed by their bytes in Japanese DOS encoding (Shift-JIS with the vendor rows).
constexpr CFStringEncoding kCSNameEncoding = 0x420;

std::optional<QByteArray> csNameKey(const QString& name)
{
    return dataFromString(name, kCSNameEncoding);
}

// The file bit survives: a value of 3 becomes 1, while a value of 2 becomes 0 and the name counts
// as absent.
bool clearLocalBit(const void*, uint64_t, int64_t* value, void*)
{
    *value &= ~kWordLocal;
    return true;
}

}  // namespace

void ZWordHash::clearLocalMarks()
{
    forEach(clearLocalBit, nullptr);
}

void ZTeXCSHash::clearLocalMarks()
{
    ZWordHash::clearLocalMarks();
    mHasLocalNames = false;
    // Names that had only the local mark are now absent, so an index built earlier would still
    // offer them.
    mSortedIndex.reset();
}

namespace {

bool collectKey(const void* key, uint64_t length, int64_t* value, void* context)
{
    // Entries can remain in the table with value 0, for example after their only mark was cleared;
    // they must not be offered as completions. The key bytes are copied, so the index does not
    // point into the table.
    if (*value != 0)
        static_cast<std::vector<QByteArray>*>(context)->emplace_back(static_cast<const char*>(key), qsizetype(length));
    return true;
}

// Unsigned byte order; of two names where one starts the other, the shorter first.
bool bytesLess(const QByteArray& a, const QByteArray& b)
{
    const qsizetype n = std::min(a.size(), b.size());
    // memcmp compares bytes as unsigned, which puts Shift-JIS lead bytes after ASCII. The binary
    // search in completionsForCSPrefix compares the same way and relies on this order.
    const int c = n ? std::memcmp(a.constData(), b.constData(), size_t(n)) : 0;
    return c != 0 ? c < 0 : a.size() < b.size();
}

}  // namespace

const std::vector<QByteArray>& ZTeXCSHash::sortedNameIndex()
{
    // The returned reference is good only until the index is dropped, so a caller must not keep it
    // across changes to the table.
    if (!mSortedIndex) {
        auto index = std::make_unique<std::vector<QByteArray>>();
        index->reserve(size_t(count()));
        forEach(collectKey, index.get());
        std::sort(index->begin(), index->end(), bytesLess);
        mSortedIndex = std::move(index);
    }
    return *mSortedIndex;
}

std::optional<QStringList> completionsForCSPrefix(ZTeXCSHash& hash, const QString& prefix)
{
    const std::optional<QByteArray> key = csNameKey(prefix);
    if (!key)
        return std::nullopt;
    const std::vector<QByteArray>& names = hash.sortedNameIndex();
    // A name that begins with the prefix compares equal; others by their common part, and a
    // name that agrees there but is shorter orders before the prefix.
    auto compare = [&](const QByteArray& name) {
        if (name.startsWith(*key))
            return 0;
        const qsizetype n = std::min(name.size(), key->size());
        const int c = n ? std::memcmp(name.constData(), key->constData(), size_t(n)) : 0;
        if (c != 0)
            return c < 0 ? -1 : 1;
        return -1;
    };
    // The search stops at any match, not at the first; the two walks below widen from it. With \a,
    // \be, \beg, \c and prefix \be, mid is 1 at once; the backward walk takes \be and stops at \a,
    // the forward walk takes \beg and stops at \c.
    int64_t lo = 0, hi = int64_t(names.size()) - 1, found = -1;
    while (lo <= hi) {
        const int64_t mid = lo + (hi - lo) / 2;
        const int c = compare(names[size_t(mid)]);
        if (c == 0) {
            found = mid;
            break;
        }
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    // Only a failed search gives none. If names match but take leaves them all out, the result is
    // an empty list.
    if (found < 0)
        return std::nullopt;
    constexpr int kMaxNames = 1000;
    QStringList before, after;
    auto take = [&](const QByteArray& name, QStringList& into) {
        if (name.contains('@'))
            return;
        const std::optional<QString> s = stringFromData(name, kCSNameEncoding);
        if (s)
            into.append(*s);
    };
    // The limit counts both lists together and only names really taken. The backward walk runs
    // first, so it may use up the whole limit.
    auto full = [&] { return before.size() + after.size() >= kMaxNames; };
    for (int64_t i = found; i >= 0 && !full(); --i) {
        const QByteArray& name = names[size_t(i)];
        if (name.size() < key->size() || !name.startsWith(*key))
            break;
        take(name, before);
    }
    for (int64_t i = found + 1; i < int64_t(names.size()) && !full(); ++i) {
        const QByteArray& name = names[size_t(i)];
        if (name.size() < key->size() || !name.startsWith(*key))
            break;
        take(name, after);
    }
    // The backward walk collected its names in descending order; turning them round makes the
    // joined list ascend.
    std::reverse(before.begin(), before.end());
    return before + after;
}

ZTeXCSHash& sharedTeXCSHash()
{
    static ZTeXCSHash hash;
    return hash;
}

void readWordsFile(ZWordHash& hash, const ZBFileRefPtr& file)
{
    if (!file)
        return;
    std::optional<QByteArray> bytes;
    if (auto io = ZBFileIO::fileIOWithFRef_permission_accessDenied(file, 1))
        bytes = io->readDataOfLength(file->fileSize());
    if (!bytes) {
        logErrorMessage(false, QStringLiteral("Text.CSNameFile"), file->fileName());
        return;
    }
    QByteArray data = *bytes;
    // The extra line end closes a last word that has none of its own. In "\foo \bar" the second
    // word starts at 5 and ends at the added byte 9, giving length 4.
    data.append('\n');
    // Read as unsigned, bytes from 0x80 up count as part of a word; as signed characters they
    // could be negative and would split it.
    const auto* p = reinterpret_cast<const unsigned char*>(data.constData());
    const qsizetype n = data.size();
    qsizetype start = -1;
    for (qsizetype i = 0; i < n; ++i) {
        if (p[i] > 0x20) {
            if (start < 0)
                start = i;
            continue;
        }
        if (start >= 0) {
            if (ZHash::SHashRec* rec = hash.addKey(p + start, uint64_t(i - start)))
                rec->value |= kWordFromFile;
            start = -1;
        }
    }
}

void ZBWordsScanner::scanPrefWords_forWordHash(const QString& folderName, ZWordHash* hash)
{
    // parseFilePath gets only a path, so the target table has to be set before the scan starts.
    mHash = hash;
    scanBothPrefWithName(folderName);
}

void ZBWordsScanner::parseFilePath(const QString& path)
{
    if (!mHash || !path.endsWith(QLatin1String(".words")))
        return;
    // A missing or empty file is passed over here and so never reported as unreadable.
    const QFileInfo info(path);
    if (!info.exists() || info.size() == 0)
        return;
    readWordsFile(*mHash, ZBFileRef::fileRefWithPath(path));
}

namespace {

bool collectLocal(const void* key, uint64_t length, int64_t* value, void* context)
{
    if (*value & kWordLocal)
        static_cast<std::vector<QByteArray>*>(context)->emplace_back(static_cast<const char*>(key), qsizetype(length));
    return true;
}

}  // namespace

void rebuildTeXCSNameHash(ZTeXCSHash& hash)
{
    std::vector<QByteArray> local;
    hash.forEach(collectLocal, &local);
    // The local names were copied out first because this empties the table. Putting them back with
    // |= gives 3 to a name that a file also lists and 2 to one that no file has.
    hash.removeAll(false);
    ZBWordsScanner scanner;
    scanner.scanPrefWords_forWordHash(QStringLiteral("TextPrefs/TeXCSName"), &hash);
    for (const QByteArray& name : local) {
        if (ZHash::SHashRec* rec = hash.addKey(name.constData(), name.size()))
            rec->value |= kWordLocal;
    }
    hash.compact();
    hash.dropSortedIndex();
}

bool isKnownCSName(const ZTeXCSHash& hash, const QString& string, ZRange range)
{
    // The start is checked before it is cast to a signed type; a length that runs past the end is
    // cut by mid.
    if (range.location > uint64_t(string.size()))
        return false;
    const std::optional<QByteArray> key = csNameKey(string.mid(qsizetype(range.location), qsizetype(range.length)));
    return key && hash.containsKey(*key);
}

void markLocalCSNames(ZTeXCSHash& hash, const QString& text, bool mark)
{
    if (text.isEmpty())
        return;
    const ZCharSet& word = wordCharacterSet();
    const qsizetype n = text.size();
    bool changed = false;
    bool newName = false;
    qsizetype i = 0;
    while (i < n) {
        const QChar c = text.at(i);
        if (c == u'%') {
            uint64_t start = 0, end = 0, contentsEnd = 0;
            lineBoundsAtIndex(text, uint64_t(i), &start, &end, &contentsEnd);
            // The index must move on even if the line end found is not beyond it, or the loop
            // would not finish.
            i = qsizetype(end) > i ? qsizetype(end) : i + 1;
            continue;
        }
        if (c != u'\\') {
            ++i;
            continue;
        }
        if (i + 1 >= n)
            break;
        qsizetype end = i + 1;
        // A backslash before a non-word character makes a two-unit name. Taking both units at once
        // keeps the percent of \% from starting a comment, while in \\% the pair is consumed first
        // and the percent does start one.
        if (!word.contains(text.at(end).unicode())) {
            end = i + 2;
        } else {
            while (end < n && word.contains(text.at(end).unicode()))
                ++end;
        }
        const std::optional<QByteArray> key = csNameKey(text.mid(i, end - i));
        i = end;
        if (!key)
            continue;
        ZHash::SHashRec* rec = hash.addKey(key->constData(), key->size());
        if (!rec)
            continue;
        if (bool(rec->value & kWordLocal) != mark) {
            rec->value = mark ? (rec->value | kWordLocal) : (rec->value & ~kWordLocal);
            changed = true;
            // A name from a file only changes between 1 and 3 and stays in the index; any other
            // name appears or disappears with its mark.
            if (!(rec->value & kWordFromFile))
                newName = true;
        }
    }
    hash.compact();
    if (newName)
        hash.dropSortedIndex();
    if (changed) {
        if (mark) {
            hash.setHasLocalNames(true);
        } else {
            // Clearing the names of this text may leave marks made from another, so the table is
            // searched for one that remains.
            bool any = false;
            hash.forEach(
                [](const void*, uint64_t, int64_t* value, void* context) {
                    if (*value & kWordLocal) {
                        *static_cast<bool*>(context) = true;
                        return false;
                    }
                    return true;
                },
                &any);
            hash.setHasLocalNames(any);
        }
    }
}
