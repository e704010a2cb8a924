/*
 * Builds and keeps the table from font files to PostScript names. For the TeX trees, countUpdates
 * must run first: it takes over cached records of folders whose date is unchanged and queues the
 * rest, which updateWithProgress then reads and stores as text. The system font reader overrides
 * both steps and fills the same table from its face source in countUpdates alone. Lookups by
 * PostScript name or by file name without extension work on the finished tables or on a listing
 * from the caller.
 */
#include "ZBFontFile_Reader.h"

#include "ZBCachePrefsDict.h"
#include "ZBFile_Reader.h"
#include "ZBFont.h"
#include "ZBFontFiles.h"
#include "ZBFontScanProgress.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

namespace {

const char kDateFormat[] = "yyyy-MM-dd'T'HH:mm:ss'Z'";

bool lessIgnoringCase(const QString& a, const QString& b)
{
    const int c = a.compare(b, Qt::CaseInsensitive);
    // Names that differ only in case are ordered by their exact characters, so the sort, and with
    // it the written text, comes out the same each time.
    return c != 0 ? c < 0 : a < b;
}

template <class Map>
QStringList keysInCaseInsensitiveOrder(const Map& map)
{
    QStringList keys;
    for (const auto& [key, value] : map)
        keys.append(key);
    std::sort(keys.begin(), keys.end(), lessIgnoringCase);
    return keys;
}

QString dateText(int64_t seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).toString(QLatin1String(kDateFormat));
}

std::optional<int64_t> parseDate(const QString& text)
{
    // The written form has exactly 20 characters: 10 for the day, T, 8 for the time, Z.
    if (text.size() != 20)
        return std::nullopt;
    QDateTime d = QDateTime::fromString(text, QLatin1String(kDateFormat));
    if (!d.isValid())
        return std::nullopt;
    // The parsed value carries local time. This relabels the same clock digits as UTC without
    // shifting them, so 1970-01-01T00:01:00Z gives 60.
    d.setTimeSpec(Qt::UTC);
    return d.toSecsSinceEpoch();
}

// A relative folder of an index: no absolute path and no step out of its base.
bool isInsideBase(const QString& relative)
{
    if (relative.startsWith(u'/'))
        return false;
    // Refuses ".." as a whole part anywhere, even in "a/../b", which would stay inside; "..a"
    // passes. The empty path, meaning the base itself, passes too.
    for (const QString& part : relative.split(u'/'))
        if (part == QLatin1String(".."))
            return false;
    return true;
}

QString joinedPath(const QString& base, const QString& relative)
{
    return relative.isEmpty() ? base : base + u'/' + relative;
}

QString stemOf(const QString& fileName)
{
    const qsizetype dot = fileName.lastIndexOf(u'.');
    // A dot in first place does not start an extension: "cmr10.pfb" gives "cmr10", ".pfb" stays
    // whole.
    return dot > 0 ? fileName.left(dot) : fileName;
}

// The path of a file of the folder, in the case the file has on disk (the TeX file database
// may list it in another).
QString pathInRealCase(const QString& folder, const QString& fileName)
{
    const QString direct = folder + u'/' + fileName;
    if (QFileInfo::exists(direct))
        return direct;
    // The folder is listed only when the direct path fails. The first entry that matches without
    // regard to case is taken, and a null string tells that there is none.
    const QStringList entries = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& e : entries)
        if (e.compare(fileName, Qt::CaseInsensitive) == 0)
            return folder + u'/' + e;
    return QString();
}

}  // namespace

std::optional<int64_t> folderDateSeconds(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return std::nullopt;
    // Fractions of a second are dropped because the index text holds whole seconds; otherwise a
    // date read back would seldom equal the current one.
    return int64_t(st.st_mtim.tv_sec);
}

QString readType1FontName(const ZBFileRefPtr& fref)
{
    ZBFile_Reader reader(fref);
    if (!reader.isOpen())
        return QString();
    // The mark starts with a line feed, so the key must begin a line. The reader turns carriage
    // returns into line feeds, which lets files with either line end match.
    const ZByteRange mark = reader.read_AndFindMark_offset("\n/FontName ", 0);
    if (!mark.found())
        return QString();
    // The name may be cut off at the end of what was read. One more chunk of 2048 bytes covers the
    // 512 wanted here, unless the file ends first.
    if (reader.data().size() - mark.end() < 512)
        reader.read_More();
    const QByteArray rest = reader.data().mid(mark.end());
    char name[256] = {};
    int n = 0;
    // The width 255 leaves room for the closing NUL in `name`. The return value counts only the
    // name, so `n` shows whether "def" followed: "/CMR10 def" sets it to 10, while a missing "def"
    // leaves it 0.
    if (std::sscanf(rest.constData(), "/%255s def%n", name, &n) < 1 || n == 0)
        return QString();
    const QByteArray bytes(name);
    for (char c : bytes)
        if (uchar(c) >= 0x80)
            return QString();
    return QString::fromLatin1(bytes);
}

// ---- ZBFontFile_Reader

ZBFontFile_Reader::ZBFontFile_Reader(QString infoFileName, std::optional<QStringList> admissibleTypes)
    : mInfoFileName(std::move(infoFileName)),
      mAdmissibleTypes(std::move(admissibleTypes)),
      mSkipFiles{QStringLiteral("encodings.dir"), QStringLiteral("fonts.dir"), QStringLiteral("fonts.list"),
                 QStringLiteral("fonts.scale")}
{
}

ZBFontFile_Reader::~ZBFontFile_Reader() = default;

bool ZBFontFile_Reader::isAdmissible_FileName(const QString& name) const
{
    if (name.isEmpty() || name.startsWith(u'.') || mSkipFiles.contains(name))
        return false;
    for (QChar c : name)
        if (c.unicode() < 0x01 || c.unicode() > 0x7E)
            return false;
    if (!mAdmissibleTypes)
        return true;
    // With a list of types, "cmr10.PFB" passes through its lower-cased extension and "cmr10.afm"
    // does not; a name without a dot passes.
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot < 0)
        return true;
    return mAdmissibleTypes->contains(name.mid(dot + 1).toLower());
}

std::optional<QStringList> ZBFontFile_Reader::psNamesOfFile(const QString& path)
{
    // Counts attempts, including files that turn out to give no name.
    ++mFontFilesRead;
    const ZBFileRefPtr fref = ZBFileRef::fileRefWithPath(path);
    const QString ext = QFileInfo(path).suffix().toLower();
    if (ext == QLatin1String("pfa") || ext == QLatin1String("pfb")) {
        const QString name = readType1FontName(fref);
        if (name.isEmpty())
            return std::nullopt;
        return QStringList{name};
    }
    return psNamesInFRef(fref);
}

// Counts the admissible files of one folder, without its subfolders, and with `really` set also
// opens each for its names. Files that give no names are counted but get no entry in the result.
ZBFontFile_Reader::FolderRead ZBFontFile_Reader::read_F2PInDir_really_progress(const QString& dirPath, bool really,
                                                                               ZBFontScanProgress* progress)
{
    FolderRead result;
    if (really)
        result.f2p.emplace();
    const QStringList entries =
        QDir(dirPath).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    uint64_t advanced = 0;
    for (const QString& name : entries) {
        if (!isAdmissible_FileName(name))
            continue;
        const QString path = dirPath + u'/' + name;
        const QFileInfo info(path);
        if (!info.exists() || info.isDir())
            continue;
        ++result.count;
        if (!really)
            continue;
        const std::optional<QStringList> names = psNamesOfFile(path);
        if (!names || names->isEmpty())
            continue;
        (*result.f2p)[name] = *names;
        // Files passed over since the last report are included: if the first and fourth files have
        // names and the two between have none, the reports are 1 and 3.
        if (progress)
            progress->showProgressForCount(result.count - advanced);
        advanced = result.count;
    }
    return result;
}

uint64_t ZBFontFile_Reader::countUpdates()
{
    std::optional<ZFontIndex> cached = b2d2i_FromText(ZBCachePrefsDict::cacheTextWithFileName(mInfoFileName));
    // A missing or rejected cache acts as an empty one, so all current folders are queued for
    // reading.
    if (!cached)
        cached.emplace();
    // Only folders present now are walked, so cached records of folders that have gone are dropped
    // from the table.
    const ZFontFolderDates current = current_Base2Dir2Date();
    mB2D2dF2p.clear();
    mUpdates.clear();
    uint64_t count = 0;
    for (const auto& [base, dirs] : current) {
        auto& newDirs = mB2D2dF2p[base];
        const auto cachedBase = cached->find(base);
        for (const auto& [rel, date] : dirs) {
            if (cachedBase != cached->end()) {
                const auto it = cachedBase->second.find(rel);
                // Any difference in date counts, not just a newer one, so a folder put back with
                // an older date is read again.
                if (it != cachedBase->second.end() && it->second.date == date) {
                    newDirs[rel] = it->second;
                    continue;
                }
            }
            const QString dirPath = joinedPath(base, rel);
            count += read_F2PInDir_really_progress(dirPath, false, nullptr).count;
            // The date is the one seen before reading. If the folder changes in a later second
            // during the read, the dates differ at the next comparison and it is read again.
            mUpdates.push_back({dirPath, rel, base, date});
        }
    }
    return count;
}

void ZBFontFile_Reader::updateWithProgress(ZBFontScanProgress* progress)
{
    // Nothing is written without a folder to read, even if folders have vanished; the stored text
    // then still lists them, and the next countUpdates drops them again.
    if (mUpdates.empty())
        return;
    for (const Update& u : mUpdates) {
        FolderRead read = read_F2PInDir_really_progress(u.dirpath, true, progress);
        ZFontFolderRecord record;
        record.date = u.date;
        // The table is present because the folder was read with `really` set.
        record.f2p = std::move(*read.f2p);
        mB2D2dF2p[u.base][u.reldir] = std::move(record);
    }
    mUpdates.clear();
    // The whole table is written, including the records taken over unchanged, since the text
    // replaces the former index.
    ZBCachePrefsDict::storeCacheText_withFileName(text_FromB2D2I(mB2D2dF2p), mInfoFileName);
}

std::map<QString, QStringList> ZBFontFile_Reader::ps2BodiesFromB2D2I() const
{
    std::map<QString, QStringList> out;
    for (const auto& [base, dirs] : mB2D2dF2p)
        for (const auto& [rel, record] : dirs)
            for (const auto& [file, names] : record.f2p) {
                // Lower-casing merges variants: "CMR10.pfb" and "cmr10.otf" holding the same font
                // give the single body "cmr10".
                const QString body = stemOf(file).toLower();
                for (const QString& ps : names) {
                    QStringList& bodies = out[ps];
                    if (!bodies.contains(body))
                        bodies.append(body);
                }
            }
    return out;
}

QString ZBFontFile_Reader::text_FromB2D2I(const ZFontIndex& index)
{
    QString text;
    // The nesting fixes the line order the parser relies on: a base, its folders, each folder's
    // date directly after it, then files, each followed by its names.
    for (const QString& base : keysInCaseInsensitiveOrder(index)) {
        text += QStringLiteral("B:") + base + u'\n';
        const auto& dirs = index.at(base);
        for (const QString& rel : keysInCaseInsensitiveOrder(dirs)) {
            const ZFontFolderRecord& record = dirs.at(rel);
            text += QStringLiteral("D:") + rel + u'\n';
            text += QStringLiteral("d:") + dateText(record.date) + u'\n';
            for (const QString& file : keysInCaseInsensitiveOrder(record.f2p)) {
                text += QStringLiteral("F:") + file + u'\n';
                for (const QString& ps : record.f2p.at(file))
                    text += QStringLiteral("p:") + ps + u'\n';
            }
        }
    }
    return text;
}

// Rebuilds the table line by line, with `last` holding the kind of the previous item to check the
// order. One bad line rejects the whole text. For example "B:/t", "D:fonts",
// "d:1970-01-01T00:01:00Z", "F:a.pfb", "p:A" gives folder "fonts" of "/t" the date 60 and the file
// a.pfb with the name A.
std::optional<ZFontIndex> ZBFontFile_Reader::b2d2i_FromText(const QString& text)
{
    if (text.isNull())
        return std::nullopt;
    ZFontIndex index;
    const QStringList lines = text.split(u'\n');
    enum class Last { None, Base, Dir, Date, File, PSName };
    Last last = Last::None;
    // These point into map nodes, which stay in place when further entries are inserted.
    std::map<QString, ZFontFolderRecord>* dirs = nullptr;
    ZFontFolderRecord* record = nullptr;
    QStringList* names = nullptr;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString& line = lines[i];
        if (line.isEmpty()) {
            // The writer ends each line with a line feed, so the split leaves one empty piece at
            // the end. An empty but non-null text is just that piece and gives an empty index.
            if (i == lines.size() - 1)
                break;
            return std::nullopt;
        }
        // Skipped without touching `last`, so a comment may stand between a folder and its date.
        if (line.startsWith(u'#'))
            continue;
        if (line.size() < 2 || line[1] != u':')
            return std::nullopt;
        const QString value = line.mid(2);
        switch (line[0].unicode()) {
        case 'B':
            if (last == Last::File)
                return std::nullopt;
            // A base that occurs twice goes on filling the same entry.
            dirs = &index[value];
            // Cleared so that a file line needs a new folder line first and cannot land in a
            // folder of the previous base.
            record = nullptr;
            names = nullptr;
            last = Last::Base;
            break;
        case 'D':
            // A folder outside any base, or one that leaves its base, cannot be placed.
            if (!dirs || !isInsideBase(value))
                return std::nullopt;
            record = &(*dirs)[value];
            names = nullptr;
            last = Last::Dir;
            break;
        case 'd': {
            // Having just seen a folder line also guarantees that `record` is set.
            if (last != Last::Dir)
                return std::nullopt;
            const std::optional<int64_t> date = parseDate(value);
            if (!date)
                return std::nullopt;
            record->date = *date;
            last = Last::Date;
            break;
        }
        case 'F':
            if (last == Last::File || !record || !isPlainFileName(value))
                return std::nullopt;
            names = &record->f2p[value];
            last = Last::File;
            break;
        case 'p':
            // Both states follow a file line, so `names` is set here.
            if (last != Last::File && last != Last::PSName)
                return std::nullopt;
            names->append(value);
            last = Last::PSName;
            break;
        default: return std::nullopt;
        }
    }
    return index;
}

// ---- the TeX trees

ZBTeXFontFile_Reader::ZBTeXFontFile_Reader(ZTeXFileLookup lookup)
    : ZBFontFile_Reader(QStringLiteral("TeXFile2PSName"), QStringList{QStringLiteral("pfa"), QStringLiteral("pfb"),
                                                                      QStringLiteral("otf"), QStringLiteral("ttf")}),
      mLookup(std::move(lookup))
{
}

ZFontFolderDates ZBTeXFontFile_Reader::current_Base2Dir2Date()
{
    ZFontFolderDates out;
    if (!mLookup.allFilesWithType)
        return out;
    for (const char* type : {"pfa", "pfb", "otf", "ttf"}) {
        for (const auto& [base, dirs] : mLookup.allFilesWithType(QString::fromLatin1(type))) {
            for (const auto& [rel, files] : dirs) {
                // A folder listed under several types is dated once, which saves repeated calls to
                // stat.
                if (out.count(base) && out[base].count(rel))
                    continue;
                // A folder that is listed but cannot be dated is left out, and so leaves the index
                // as well.
                if (const std::optional<int64_t> date = folderDateSeconds(joinedPath(base, rel)))
                    out[base][rel] = *date;
            }
        }
    }
    return out;
}

QStringList ZBTeXFontFile_Reader::allFilesWithFBody_type(const QString& body, const QString& type,
                                                         const ZTeXFileLookup& lookup)
{
    if (!lookup.allFilesWithType || body.isEmpty())
        return {};
    return allFilesWithFBody_type(body, type, lookup.allFilesWithType(type));
}

QStringList ZBTeXFontFile_Reader::allFilesWithFBody_type(
    const QString& body, const QString& type, const std::map<QString, std::map<QString, QStringList>>& listing)
{
    QStringList out;
    if (body.isEmpty())
        return out;
    for (const auto& [base, dirs] : listing)
        for (const auto& [rel, files] : dirs)
            for (const QString& name : files)
                if (name.compare(body, Qt::CaseInsensitive) == 0) {
                    const QString path = pathInRealCase(joinedPath(base, rel), name + u'.' + type);
                    if (!path.isEmpty() && !out.contains(path))
                        out.append(path);
                }
    return out;
}

// ---- installed fonts

ZBSysFontFile_Reader::ZBSysFontFile_Reader(FaceSource source)
    : ZBFontFile_Reader(QStringLiteral("SysFile2PSName"), std::nullopt), mSource(std::move(source))
{
    if (!mSource)
        mSource = [] { return makeFontconfigSource()->allFaces(); };
}

// Hands back the dates already in the table; countUpdates of this class does not compare them.
ZFontFolderDates ZBSysFontFile_Reader::current_Base2Dir2Date()
{
    ZFontFolderDates out;
    for (const auto& [base, dirs] : mB2D2dF2p)
        for (const auto& [rel, record] : dirs)
            out[base][rel] = record.date;
    return out;
}

uint64_t ZBSysFontFile_Reader::countUpdates()
{
    mB2D2dF2p.clear();
    for (const ZBFontInfo& info : mSource()) {
        if (info.psName.isEmpty() || info.file.path.isEmpty())
            continue;
        const QFileInfo file(info.file.path);
        // The file's own folder serves as the base with an empty relative folder. The date stays
        // 0, as nothing here compares it.
        ZFontFolderRecord& record = mB2D2dF2p[file.path()][QString()];
        // Faces that share a file, as in a font collection, gather their names under one entry.
        QStringList& names = record.f2p[file.fileName()];
        if (!names.contains(info.psName))
            names.append(info.psName);
    }
    // fontconfig has read them already.
    return 0;
}

// Nothing is left to do, as countUpdates has already filled the table.
void ZBSysFontFile_Reader::updateWithProgress(ZBFontScanProgress*) {}

ZFontFileTable ZBSysFontFile_Reader::b2d2fsFromB2D2I() const
{
    ZFontFileTable out;
    for (const auto& [base, dirs] : mB2D2dF2p)
        for (const auto& [rel, record] : dirs) {
            // Creates the folder's entry even if no file follows; the names come out in the sorted
            // order of the map.
            QStringList& files = out[base][rel];
            for (const auto& [file, names] : record.f2p)
                files.append(file);
        }
    return out;
}

QStringList ZBSysFontFile_Reader::allFilesWithFBody_inB2D2Fs(const QString& body, const ZFontFileTable& table)
{
    QStringList out;
    for (const auto& [base, dirs] : table)
        for (const auto& [rel, files] : dirs)
            for (const QString& file : files)
                if (stemOf(file).compare(body, Qt::CaseInsensitive) == 0)
                    out.append(joinedPath(joinedPath(base, rel), file));
    return out;
}
