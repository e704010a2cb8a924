/*
 * Finds TeX files by searching the ls-R databases of the TeX trees instead of the disk. The bases
 * come from a dated list, checked against the files or made anew by running kpsewhich; each base's
 * database is loaded as a ZLSRText, and a search key built from name and extension is run over the
 * texts in base order. Only directories under "fonts/" are searched. The list state lives apart
 * from the shared reader, so dropping the reader keeps the list, while the loaded texts are
 * released by a timer after about ten idle seconds.
 */
#include "ZBLSR_Reader.h"

#include "TeXBinFolders.h"
#include "ZBPaths.h"
#include "ZNSTask.h"
#include "ZProcessEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

namespace {

// Kept outside ZBLSR_Reader, so a new reader can go on with a list that was already checked.
struct LSRListState {
    // Dictionaries with "path" and "date": kpsewhich first, then the ls-R files in search order.
    PlistArray list;
    // True once the list was checked or made in this process; until then allLSRBases must not rely
    // on it.
    bool valid = false;
    // Counts the attempts to run kpsewhich, failed ones included.
    int runs = 0;
};

LSRListState& listState()
{
    static LSRListState s;
    return s;
}

std::unique_ptr<ZBLSR_Reader>& sharedReaderSlot()
{
    static std::unique_ptr<ZBLSR_Reader> reader;
    return reader;
}

// Changes ASCII letters only, so the length stays the same and UTF-8 bytes are left alone.
// ZLSRText depends on this: a position found in the lower-cased text is used as it is in the
// original.
char lowerASCII(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

QByteArray lowerBytes(QByteArray b)
{
    for (char& c : b)
        c = lowerASCII(c);
    return b;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool startsWithFonts(const QByteArray& dir)
{
    return lowerBytes(dir.left(6)) == "fonts/";
}

std::optional<PlistDate> modificationDateOf(const QString& path)
{
    const QString resolved = resolveLinkPath(path);
    if (resolved.isEmpty())
        return std::nullopt;
    const QFileInfo info(resolved);
    if (!info.exists())
        return std::nullopt;
    // Whole seconds: a preference file in XML keeps dates to the second, and the list read back
    // from it must still match the files it names.
    return PlistDate::fromUnixSeconds(double(info.lastModified().toSecsSinceEpoch()));
}

// Either spelling of the home tree counts, "~/texmf" or the full path.
bool isHomeBase(const QString& base)
{
    return ZBLSR_Reader::home_Bases().contains(base);
}

// Entry 0 is the kpsewhich of the current bin folder, the others ls-R files; each with the
// modification date it has now.
bool storedListIsCurrent(const PlistArray& list, const QString& binFolder)
{
    for (int64_t i = 0; i < list.count(); ++i) {
        const PlistDict* entry = list.dictionary_AtIndex(i);
        const QString* path = entry ? entry->string_ForKey(QStringLiteral("path")) : nullptr;
        if (!path)
            return false;
        const PlistDate* date = entry->date_ForKey(QStringLiteral("date"));
        // The first entry ties the list to one TeX installation: "/usr/bin/kpsewhich" fits only
        // the bin folder "/usr/bin". After a change of folder the list is made again.
        if (i == 0) {
            if (!date || !path->endsWith(QStringLiteral("/kpsewhich")) ||
                path->chopped(int(qstrlen("/kpsewhich"))) != binFolder)
                return false;
        } else if (!path->endsWith(QStringLiteral("/ls-R"))) {
            return false;
        }
        // One file that is gone or has another date makes the whole list out of date.
        const std::optional<PlistDate> now = modificationDateOf(*path);
        if (!date || !now || *date != *now)
            return false;
    }
    return true;
}

// kpsewhich -show-path ls-R names the folders that hold ls-R files. Debian's ls-R files are
// links into /var/lib/texmf: a database lists the tree of the folder it was found in, so the
// path is kept as found; only its date is taken through the link.
bool makeLSRList(const QString& binFolder)
{
    LSRListState& s = listState();
    PlistArray list;
    const QString kpsewhich = binFolder + QStringLiteral("/kpsewhich");
    // Without a date kpsewhich is not there, so there is no point in running it.
    if (!appendLSREntry(list, kpsewhich))
        return false;
    ZNSTask task(kpsewhich);
    task.addArgs(QStringLiteral("-show-path"), QStringLiteral("ls-R"));
    QByteArray out;
    int status = 0;
    ++s.runs;
    if (!task.runCollectingOutput(&out, false, &status))
        return false;
    QString text = QString::fromUtf8(out);
    // The output may look like "!!/a/texmf:/b/texmf" with a line feed at its end. Turning the
    // marks and line feeds into colons leaves only paths and empty parts, which the loop skips.
    text.replace(u'\n', u':').replace(u'!', u':');
    std::set<QString> taken;
    QStringList paths;
    for (const QString& part : text.split(u':')) {
        if (part.isEmpty())
            continue;
        // Cleaning the path lets the duplicate check work: "/a/texmf/" and "/a/texmf" both give
        // "/a/texmf/ls-R".
        const QString path = QDir::cleanPath(part + QStringLiteral("/ls-R"));
        const QFileInfo info(path);
        if (taken.count(path) || !info.exists() || info.isDir())
            continue;
        taken.insert(path);
        paths.append(path);
    }
    for (const QString& p : paths)
        appendLSREntry(list, p);
    // The list needs kpsewhich and at least one database. On failure the stored list is left as it
    // was, since it is replaced only below.
    if (list.count() < 2)
        return false;
    s.list = list;
    s.valid = true;
    return true;
}

// Writes the tree in the form of an ls-R file, so ZLSRText can search it like a real one. For rel
// "fonts/tfm" the section line is "./fonts/tfm:", followed by one name a line and an empty line.
void listFolderInto(const QString& root, const QString& rel, QByteArray& out)
{
    const QString folder = rel.isEmpty() ? root : root + u'/' + rel;
    const QStringList entries =
        QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Unsorted);
    out += "./" + rel.toUtf8() + ":\n";
    // Subfolders are collected and listed after the loop, because the names of a folder must stand
    // together under its own section line.
    QStringList subfolders;
    for (const QString& e : entries) {
        if (e.startsWith(u'.'))
            continue;
        out += e.toUtf8() + '\n';
        if (QFileInfo(folder + u'/' + e).isDir())
            subfolders.append(e);
    }
    out += '\n';
    for (const QString& sub : subfolders)
        listFolderInto(root, rel.isEmpty() ? sub : rel + u'/' + sub, out);
}

}  // namespace

// ---- ZBTeXObj_Retainer

ZBTeXObj_Retainer::ZBTeXObj_Retainer() = default;

// The timer's callback holds a pointer to this object, so the timer must not outlive it.
ZBTeXObj_Retainer::~ZBTeXObj_Retainer()
{
    delete mReleaseTimer;
}

void ZBTeXObj_Retainer::release_Obj(QTimer* timer)
{
    // Only the timer in use may release the cache.
    if (timer != mReleaseTimer || !timer)
        return;
    mReleaseTimer = nullptr;
    // This runs inside the timer's own signal, so the timer cannot be deleted on the spot.
    timer->deleteLater();
    my_Release_Obj();
}

void ZBTeXObj_Retainer::reset_Timer()
{
    // Without an event loop nothing would fire: the cache is simply kept.
    if (!QCoreApplication::instance())
        return;
    if (mReleaseTimer) {
        // Avoids restarting the timer on every lookup. With 9 seconds or more left it runs on,
        // between 1 and 9 it starts again at 10, and below 1, or when it has already run out, it
        // is replaced by a new one.
        const int remaining = mReleaseTimer->remainingTime();
        if (remaining < 1000) {
            delete mReleaseTimer;
            mReleaseTimer = nullptr;
        } else if (remaining < 9000) {
            mReleaseTimer->start(10000);
        }
        if (mReleaseTimer)
            return;
    }
    QTimer* timer = new QTimer();
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, [this, timer] { release_Obj(timer); });
    mReleaseTimer = timer;
    timer->start(10000);
}

// ---- search keys

ZLSRSearchKey makeLSRSearchKey(const QString& name, const QString& extension, bool exact)
{
    // An exact key has the line feeds on both sides, so it can match only a whole line: "cmr10"
    // with "tfm" gives "\ncmr10.tfm\n". With neither name nor extension the key stays invalid and
    // searches find nothing.
    ZLSRSearchKey k;
    const QByteArray n = name.toLatin1();
    const QByteArray e = extension.toLatin1();
    if (!name.isEmpty() && !extension.isEmpty() && exact) {
        k.key = '\n' + n + '.' + e + '\n';
        k.flags = kLSRExact;
    } else if (name.isEmpty() && !extension.isEmpty()) {
        // Matches line ends: "tfm" gives ".tfm\n".
        k.key = '.' + e + '\n';
        k.flags = kLSRByExtension;
    } else if (!name.isEmpty() && !extension.isEmpty()) {
        // The size digits at the end are dropped, so "cmr10" with "tfm" gives the key "\ncmr" and
        // the suffix ".tfm", which fit "cmr7.tfm" too. A name of digits alone leaves nothing to
        // search for and the key stays invalid.
        QByteArray base = n;
        while (!base.isEmpty() && isDigit(base.back()))
            base.chop(1);
        if (base.startsWith('%'))
            base.remove(0, 1);
        if (base.isEmpty())
            return k;
        k.key = '\n' + lowerBytes(base);
        k.suffix = '.' + e;
        k.flags = kLSRInexact;
    } else if (!name.isEmpty()) {
        // The name may carry its own extension here; the line must equal it as a whole.
        k.key = '\n' + n + '\n';
        k.flags = kLSRNoExtension | kLSRExact;
    } else {
        return k;
    }
    // Searches run over the lower-cased text, so an upper-case letter left in the key would never
    // match.
    k.key = lowerBytes(k.key);
    k.suffix = lowerBytes(k.suffix);
    k.valid = true;
    return k;
}

// ---- ZLSRText

// Lines of the searched sections (and lines before any section, which end a search) by their
// lower-cased text, and by their stem without size digits with the extension. The keys point
// into the lower-cased text; the lines of one key are chained in the order of the text.
struct ZLSRText::Index {
    struct Entry {
        // Offsets into the text; lineEnd is the place of the line feed, or of the closing NUL.
        uint32_t lineStart;
        uint32_t lineEnd;
        int64_t sectionStart;  // the "./" line, -1 when none comes before
    };
    struct Chain {
        uint32_t first = 0, last = 0;
    };
    struct StemKey {
        std::string_view stem, extension;
        bool operator==(const StemKey&) const = default;
    };
    struct StemHash {
        size_t operator()(const StemKey& k) const
        {
            const std::hash<std::string_view> h;
            return h(k.stem) * 31 + h(k.extension);
        }
    };
    static constexpr uint32_t kEnd = UINT32_MAX;

    // Keeping the last id lets a line be added without walking the chain. The ids rise along it,
    // so its first one is the earliest in the text.
    void append(Chain& chain, bool fresh, uint32_t id)
    {
        if (fresh)
            chain.first = id;
        else
            nextByLine[chain.last] = id;
        chain.last = id;
    }
    void appendStem(Chain& chain, bool fresh, uint32_t id)
    {
        if (fresh)
            chain.first = id;
        else
            nextByStem[chain.last] = id;
        chain.last = id;
    }

    // The two next arrays run parallel to entries and hold the id of the next line with the same
    // key, or kEnd.
    std::vector<Entry> entries;
    std::vector<uint32_t> nextByLine, nextByStem;
    // The keys are views into mLowered, so that text must not change while the index exists.
    std::unordered_map<std::string_view, Chain> byLine;
    std::unordered_map<StemKey, Chain, StemHash> byStem;
};

ZLSRText::ZLSRText(QByteArray text) : mText(std::move(text))
{
    // The text ends at its first NUL. Carriage returns become line feeds so that one line end is
    // enough for all searches, and the NUL added last is counted in the size, which is why the
    // text's end is size minus 1 elsewhere.
    const qsizetype nul = mText.indexOf('\0');
    if (nul >= 0)
        mText.truncate(nul);
    mText.replace('\r', '\n');
    mText.append('\0');
}

ZLSRText::~ZLSRText() = default;

const QByteArray& ZLSRText::lowered() const
{
    // The text holds at least its closing NUL, so an empty copy can only mean it was not made yet.
    if (mLowered.isEmpty())
        mLowered = lowerBytes(mText);
    return mLowered;
}

// Goes through the text once and must give the same hits as scan, which does the rare kinds of
// search. That is why odd cases such as the first and last line are treated as scan treats them.
void ZLSRText::buildIndex() const
{
    auto index = std::make_unique<Index>();
    const QByteArray& t = lowered();
    const char* text = t.constData();
    const qsizetype end = t.size() - 1;  // the NUL
    int64_t section = -1;
    bool searched = true;  // lines before any section line are indexed: they end a search
    qsizetype pos = 0;
    while (pos < end) {
        const void* found = std::memchr(text + pos, '\n', size_t(end - pos));
        const bool endsInLF = found != nullptr;
        const qsizetype lf = found ? static_cast<const char*>(found) - text : end;
        // The first line is neither a section nor indexed: scan's keys and its section search need
        // a line feed before the line.
        if (pos > 0 && text[pos] == '.' && pos + 1 < end && text[pos + 1] == '/') {
            section = pos;
            const qsizetype colon = t.indexOf(":\n", pos + 2);
            // A section line without a closing ":\n" keeps its lines in the index, so that a
            // search meets them and ends there, as scan does.
            searched = colon < 0 || startsWithFonts(t.mid(pos + 2, colon - pos - 2));
        } else if (pos > 0 && searched) {
            const std::string_view line(text + pos, size_t(lf - pos));
            const uint32_t id = uint32_t(index->entries.size());
            index->entries.push_back({uint32_t(pos), uint32_t(lf), section});
            index->nextByLine.push_back(Index::kEnd);
            index->nextByStem.push_back(Index::kEnd);
            // An exact key ends in a line feed, so a last line without one cannot match. The
            // search by stem below does accept it.
            if (endsInLF) {
                const auto [it, fresh] = index->byLine.try_emplace(line);
                index->append(it->second, fresh, id);
            }
            const size_t dot = line.rfind('.');
            // "cmr10.tfm" goes in with the stem "cmr" and the extension ".tfm", the dot included,
            // which is how the inexact key is split.
            if (dot != std::string_view::npos) {
                size_t stemEnd = dot;
                while (stemEnd > 0 && isDigit(line[stemEnd - 1]))
                    --stemEnd;
                const auto [it, fresh] =
                    index->byStem.try_emplace(Index::StemKey{line.substr(0, stemEnd), line.substr(dot)});
                index->appendStem(it->second, fresh, id);
            }
        }
        pos = lf + 1;
    }
    mIndex = std::move(index);
}

// The directory of the section line at `at` and, when asked, where that section ends.
bool ZLSRText::sectionOf(qsizetype at, qsizetype* sectionEnd, QByteArray* dir) const
{
    // The section is found in the lower-cased text but the directory is cut from the original, so
    // its case is kept for building a path.
    const QByteArray& t = lowered();
    const qsizetype colon = t.indexOf(":\n", at + 2);
    if (colon < 0)
        return false;
    *dir = mText.mid(at + 2, colon - at - 2);
    if (sectionEnd) {
        // The end is the line feed before the next section line, so a search that goes on from
        // there can still match "\n./".
        const qsizetype next = t.indexOf("\n./", at);
        *sectionEnd = next < 0 ? t.size() - 1 : next;
    }
    return true;
}

std::map<QByteArray, QList<QByteArray>> ZLSRText::search(const ZLSRSearchKey& key, bool all) const
{
    const bool inexact = key.flags & kLSRInexact;
    // The index answers only single hits by whole line or stem. A suffix with a second dot, such
    // as ".a.b", cannot be looked up because the index splits at the last dot, so it goes to scan.
    if (!key.valid || all || (key.flags & kLSRByExtension) || (inexact && key.suffix.indexOf('.', 1) >= 0))
        return scan(key, all);
    if (!mIndex)
        buildIndex();
    std::map<QByteArray, QList<QByteArray>> result;
    uint32_t first = Index::kEnd;
    if (inexact) {
        const Index::StemKey lookup{std::string_view(key.key.constData() + 1, size_t(key.key.size() - 1)),
                                    std::string_view(key.suffix.constData(), size_t(key.suffix.size()))};
        const auto it = mIndex->byStem.find(lookup);
        if (it != mIndex->byStem.end())
            first = it->second.first;
    } else {
        // The index stores bare lines, so the key's line feeds are cut off: the 11 bytes of
        // "\ncmr10.tfm\n" become the 9 of the name.
        const auto it = mIndex->byLine.find(std::string_view(key.key.constData() + 1, size_t(key.key.size() - 2)));
        if (it != mIndex->byLine.end())
            first = it->second.first;
    }
    const std::vector<uint32_t>& next = inexact ? mIndex->nextByStem : mIndex->nextByLine;
    for (uint32_t id = first; id != Index::kEnd; id = next[id]) {
        const Index::Entry& e = mIndex->entries[id];
        QByteArray dir;
        // A line before any section, or under one that is not closed, has no directory, and the
        // search ends empty.
        if (e.sectionStart < 0 || !sectionOf(e.sectionStart, nullptr, &dir))
            return result;
        if (!startsWithFonts(dir))
            continue;
        result[dir].append(mText.mid(e.lineStart, e.lineEnd - e.lineStart));
        return result;
    }
    return result;
}

// Walks the lower-cased text from hit to hit and looks up the directory only when a hit lies
// beyond the section known so far. The result maps each directory to its names, in their original
// case.
std::map<QByteArray, QList<QByteArray>> ZLSRText::scan(const ZLSRSearchKey& key, bool all) const
{
    std::map<QByteArray, QList<QByteArray>> result;
    if (!key.valid)
        return result;
    const QByteArray& t = lowered();
    const char* text = t.constData();
    const qsizetype textEnd = t.size() - 1;
    // Searches of the text with the C library's: a scan by extension runs thousands of them.
    const auto find = [text, textEnd](const QByteArray& needle, qsizetype from) -> qsizetype {
        if (from < 0 || from >= textEnd)
            return -1;
        const void* at = memmem(text + from, size_t(textEnd - from), needle.constData(), size_t(needle.size()));
        return at ? static_cast<const char*>(at) - text : -1;
    };
    const auto findLF = [text](qsizetype before) -> qsizetype {
        if (before <= 0)
            return -1;
        const void* at = memrchr(text, '\n', size_t(before));
        return at ? static_cast<const char*>(at) - text : -1;
    };
    // The last "\n./" that starts at or before `from`.
    const auto findSectionLF = [text, &findLF](qsizetype from) -> qsizetype {
        // The search starts at from + 1 because findLF looks strictly before its argument.
        for (qsizetype lf = findLF(from + 1); lf >= 0; lf = findLF(lf))
            if (text[lf + 1] == '.' && text[lf + 2] == '/')
                return lf;
        return -1;
    };
    qsizetype pos = 0;
    qsizetype currentSectionEnd = -1;
    QByteArray currentDir;
    while (pos < textEnd) {
        const qsizetype occ = find(key.key, pos);
        if (occ < 0)
            break;
        qsizetype nameStart = 0, nameEnd = 0, next = 0;
        if (key.flags & kLSRExact) {
            nameStart = occ + 1;
            nameEnd = occ + key.key.size() - 1;
            // Goes on at the closing line feed, not after it, since that byte may also open the
            // next match.
            next = nameEnd;
        } else if (key.flags & kLSRByExtension) {
            // The hit is the dot, so the name runs from the line feed before it up to the dot:
            // "cmr10.tfm" is given as "cmr10".
            const qsizetype lf = findLF(occ);
            if (lf < 0)
                return {};
            nameStart = lf + 1;
            nameEnd = occ;
            next = occ + key.key.size();
        } else {
            nameStart = occ + 1;
            const void* lfAt = std::memchr(text + nameStart, '\n', size_t(std::max<qsizetype>(0, textEnd - nameStart)));
            const qsizetype lineEnd = lfAt ? static_cast<const char*>(lfAt) - text : textEnd;
            const qsizetype digitsStart = occ + key.key.size();
            const qsizetype suffixStart = lineEnd - key.suffix.size();
            bool ok = suffixStart >= digitsStart &&
                      std::memcmp(text + suffixStart, key.suffix.constData(), size_t(key.suffix.size())) == 0;
            // Only digits may stand between the key and the suffix: for "\ncmr" and ".tfm" the
            // line "cmr10.tfm" fits, and "cmrx10.tfm" fails at the "x".
            for (qsizetype i = digitsStart; ok && i < suffixStart; ++i)
                ok = isDigit(text[i]);
            if (!ok) {
                pos = lineEnd;
                continue;
            }
            nameEnd = lineEnd;
            next = lineEnd;
        }
        if (nameStart >= currentSectionEnd) {
            const qsizetype lf = findSectionLF(nameStart - 1);
            if (lf < 0)
                return {};
            qsizetype sectionEnd = 0;
            if (!sectionOf(lf + 1, &sectionEnd, &currentDir))
                return {};
            // A section outside "fonts/" is skipped whole, and the end is reset so that the next
            // hit looks up its own section.
            if (!startsWithFonts(currentDir)) {
                currentSectionEnd = -1;
                pos = sectionEnd;
                continue;
            }
            currentSectionEnd = sectionEnd;
            result[currentDir] = {};
        }
        result[currentDir].append(mText.mid(nameStart, nameEnd - nameStart));
        if (!all)
            return result;
        pos = next;
    }
    return result;
}

// ---- listing of ~/texmf

QByteArray homeTeXTreeListing(const QString& folder)
{
    QByteArray out;
    if (QFileInfo(folder).isDir())
        listFolderInto(folder, QString(), out);
    return out;
}

// ---- ZBLSR_Reader

ZBLSR_Reader::ZBLSR_Reader() = default;

ZBLSR_Reader::~ZBLSR_Reader()
{
    my_Release_Obj();
}

void ZBLSR_Reader::my_Release_Obj()
{
    // The listing in mHomeLSRData is not dropped here, so the next load need not walk the home
    // tree again.
    mBase2LSRData.clear();
    mHaveData = false;
}

QStringList ZBLSR_Reader::home_Bases()
{
    // Callers rely on the order: entry 1 is the full path, the one used to open files.
    return {QStringLiteral("~/texmf"), QDir::homePath() + QStringLiteral("/texmf")};
}

// Takes the list as it stands when it was already checked, else compares the stored one with the
// files, and runs kpsewhich only if that fails. Without a usable list the home tree alone is
// given.
QStringList ZBLSR_Reader::allLSRBases()
{
    LSRListState& s = listState();
    QStringList bases;
    bool haveList = s.valid;
    if (!haveList) {
        QString bin = currentTeXBinPath();
        if (bin.isEmpty()) {
            const QString kpsewhich = whichTool(QStringLiteral("kpsewhich"), QString(), QString());
            // No bin folder is set yet, so the one where kpsewhich is found becomes the current
            // one for the whole program.
            if (!kpsewhich.isEmpty()) {
                bin = QFileInfo(kpsewhich).path();
                setCurrentTeXBinPathString(bin);
                haveList = makeLSRList(bin);
            }
        } else if (s.list.count() >= 2 && storedListIsCurrent(s.list, bin)) {
            s.valid = haveList = true;
        } else {
            haveList = makeLSRList(bin);
        }
    }
    if (haveList) {
        for (int64_t i = 0; i < s.list.count(); ++i) {
            const PlistDict* entry = s.list.dictionary_AtIndex(i);
            const QString* path = entry ? entry->string_ForKey(QStringLiteral("path")) : nullptr;
            // This also leaves out the first entry, whose path ends in "/kpsewhich", and databases
            // that had no date.
            if (path && entry->date_ForKey(QStringLiteral("date")) && path->endsWith(QStringLiteral("/ls-R")))
                bases.append(QFileInfo(*path).path());
        }
    }
    const QStringList home = home_Bases();
    // Unless the list names it already, the home tree comes first, so its files win over those of
    // the other trees.
    if (!bases.contains(home[0]) && !bases.contains(home[1]))
        bases.prepend(home[1]);
    return bases;
}

std::shared_ptr<ZLSRText> ZBLSR_Reader::home_lsR()
{
    if (!mHomeLSRData)
        mHomeLSRData = std::make_shared<ZLSRText>(homeTeXTreeListing(home_Bases()[1]));
    return mHomeLSRData;
}

// The reference is to the reader's own vector, which the release timer empties, so it must not be
// kept past a return to the event loop. Each call puts the release off.
const std::vector<std::pair<QString, std::shared_ptr<ZLSRText>>>& ZBLSR_Reader::allBases_2LSRData()
{
    if (mHaveData) {
        reset_Timer();
        return mBase2LSRData;
    }
    for (const QString& base : allLSRBases()) {
        // The home tree is listed from the disk; an ls-R file in it is not read.
        if (isHomeBase(base)) {
            mBase2LSRData.emplace_back(home_Bases()[1], home_lsR());
            continue;
        }
        QFile file(base + QStringLiteral("/ls-R"));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        mBase2LSRData.emplace_back(base, std::make_shared<ZLSRText>(file.readAll()));
    }
    // Set even when no database could be read, so that an empty result is not looked for again
    // until the release.
    mHaveData = true;
    reset_Timer();
    return mBase2LSRData;
}

ZBFileRefPtr ZBLSR_Reader::findName_ext_exact(const QString& name, const QString& extension, bool exact)
{
    const ZLSRSearchKey key = makeLSRSearchKey(name, extension, exact);
    if (!key.valid)
        return nullptr;
    // The first base with an existing file wins. A database can name a file that has since gone,
    // so a hit that is not on the disk only leads on to the next base.
    for (const auto& [base, text] : allBases_2LSRData()) {
        const auto found = text->search(key, false);
        if (found.empty())
            continue;
        const auto& [dir, names] = *found.begin();
        const QString path = base + u'/' + QString::fromUtf8(dir) + u'/' + QString::fromUtf8(names.first());
        if (QFileInfo::exists(path))
            return ZBFileRef::fileRefWithPath(path);
    }
    return nullptr;
}

// Gives the names by base and directory, without the extension. Bases with no hit get no entry,
// and the disk is not checked.
std::map<QString, std::map<QString, QStringList>> ZBLSR_Reader::findAllFilesWithType(const QString& extension)
{
    std::map<QString, std::map<QString, QStringList>> out;
    const ZLSRSearchKey key = makeLSRSearchKey(QString(), extension, true);
    if (!key.valid)
        return out;
    for (const auto& [base, text] : allBases_2LSRData()) {
        const auto found = text->search(key, true);
        if (found.empty())
            continue;
        auto& dirs = out[base];
        for (const auto& [dir, names] : found) {
            QStringList& list = dirs[QString::fromUtf8(dir)];
            for (const QByteArray& n : names)
                list.append(QString::fromUtf8(n));
        }
    }
    return out;
}

ZBLSR_Reader* ZBLSR_Reader::reader()
{
    auto& slot = sharedReaderSlot();
    if (!slot)
        slot = std::make_unique<ZBLSR_Reader>();
    return slot.get();
}

void ZBLSR_Reader::clearReader()
{
    // Destroys the reader with its texts, so a pointer got from reader() before must not be used
    // after this.
    sharedReaderSlot().reset();
}

// ---- functions

void setLSRListPref(const PlistArray* list)
{
    // The list is taken but not yet relied on: the next allLSRBases compares its dates with the
    // files. Null keeps the list and only asks for that check.
    LSRListState& s = listState();
    if (list)
        s.list = *list;
    s.valid = false;
}

PlistArray lsRListPref()
{
    return listState().list;
}

bool lsRListIsValid()
{
    return listState().valid;
}

void invalidateLSRList()
{
    // The list itself stays, so if the dates still fit, kpsewhich need not run.
    listState().valid = false;
}

void clearLSRReader()
{
    // Drops the loaded texts and the home listing as well, so new files are seen on the next
    // search.
    ZBLSR_Reader::clearReader();
    listState().valid = false;
}

QStringList lsRAllBases()
{
    return ZBLSR_Reader::reader()->allLSRBases();
}

ZBFileRefPtr lsRFindFile(const QString& name, const QString& extension, bool exact)
{
    return ZBLSR_Reader::reader()->findName_ext_exact(name, extension, exact);
}

std::map<QString, std::map<QString, QStringList>> lsRAllFilesWithType(const QString& extension)
{
    return ZBLSR_Reader::reader()->findAllFilesWithType(extension);
}

ZBFileRefPtr lsRFindRelativePath(const QString& relativePath)
{
    // The first part must be the last folder of a base: "texmf-dist/fonts/a.tfm" is looked up as
    // "fonts/a.tfm" in a base such as "/usr/share/texmf-dist". A path without "/" or one that
    // starts with it gives null.
    const qsizetype slash = relativePath.indexOf(u'/');
    if (slash <= 0)
        return nullptr;
    const QString first = relativePath.left(slash);
    const QString rest = relativePath.mid(slash + 1);
    for (const QString& base : lsRAllBases()) {
        if (QFileInfo(base).fileName() != first)
            continue;
        const QString path = base + u'/' + rest;
        if (QFileInfo::exists(path))
            return ZBFileRef::fileRefWithPath(path);
        // Only the first base of that name is tried; after it the search goes by file name alone.
        break;
    }
    return lsRFindFile(relativePath.section(u'/', -1), QString(), true);
}

// The entry is added even when the file has no date; the return value tells which it was.
// makeLSRList stops on false for kpsewhich but not for the databases.
bool appendLSREntry(PlistArray& list, const QString& path)
{
    PlistDict entry;
    entry.set(QStringLiteral("path"), path);
    const std::optional<PlistDate> date = modificationDateOf(path);
    if (date)
        entry.set(QStringLiteral("date"), *date);
    list.append(entry);
    return date.has_value();
}

int lsRListRunCount()
{
    return listState().runs;
}
