#include "ZTeXCSHash.h"

#include "StringUtils.h"
#include "ZBFileIO.h"
#include "ZBText.h"
#include "ZError.h"

#include <QFileInfo>
#include <QStringList>

#include <vector>

namespace {

// The names are keyed by their bytes in Japanese DOS encoding (Shift-JIS with the vendor rows).
constexpr CFStringEncoding kCSNameEncoding = 0x420;

std::optional<QByteArray> csNameKey(const QString& name) { return dataFromString(name, kCSNameEncoding); }

bool clearLocalBit(const void*, uint64_t, int64_t* value, void*)
{
    *value &= ~kWordLocal;
    return true;
}

}  // namespace

void ZWordHash::clearLocalMarks() { forEach(clearLocalBit, nullptr); }

void ZTeXCSHash::clearLocalMarks()
{
    ZWordHash::clearLocalMarks();
    mHasLocalNames = false;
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
    data.append('\n');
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
    mHash = hash;
    scanBothPrefWithName(folderName);
}

void ZBWordsScanner::parseFilePath(const QString& path)
{
    if (!mHash || !path.endsWith(QLatin1String(".words")))
        return;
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
    hash.removeAll(false);
    ZBWordsScanner scanner;
    scanner.scanPrefWords_forWordHash(QStringLiteral("TextPrefs/TeXCSName"), &hash);
    for (const QByteArray& name : local) {
        if (ZHash::SHashRec* rec = hash.addKey(name.constData(), name.size()))
            rec->value |= kWordLocal;
    }
    hash.compact();
}

bool isKnownCSName(const ZTeXCSHash& hash, const QString& string, ZRange range)
{
    if (range.location > uint64_t(string.size()))
        return false;
    const std::optional<QByteArray> key =
        csNameKey(string.mid(qsizetype(range.location), qsizetype(range.length)));
    return key && hash.containsKey(*key);
}

void markLocalCSNames(ZTeXCSHash& hash, const QString& text, bool mark)
{
    if (text.isEmpty())
        return;
    const ZCharSet& word = wordCharacterSet();
    const qsizetype n = text.size();
    bool changed = false;
    qsizetype i = 0;
    while (i < n) {
        const QChar c = text.at(i);
        if (c == u'%') {
            uint64_t start = 0, end = 0, contentsEnd = 0;
            lineBoundsAtIndex(text, uint64_t(i), &start, &end, &contentsEnd);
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
        }
    }
    hash.compact();
    if (changed) {
        if (mark) {
            hash.setHasLocalNames(true);
        } else {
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
