/*
 * Finds out what kind of font a Japanese TeX font name stands for in two independent ways: from
 * the lines of map files, and from patterns matched against the name alone. For the maps, a walk
 * over the folders first gathers the map files together with a stamp of what it saw. If a cache
 * file carries the same stamps, its stored types are returned and no map is parsed; otherwise the
 * files are parsed in walk order and the cache is rewritten. Results collect in the scanner
 * object, where a later line for a name replaces an earlier one.
 */
#include "ZBOTFMapScanner.h"

#include "FileSystem.h"
#include "ZBFileRef.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QtEndian>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>
#include <set>

#include <dirent.h>
#include <sys/stat.h>

// The pattern finds a weight set off by hyphens, or by a hyphen and the end of the word.
// read_mapfile drops everything up to its end, so that a font name before it cannot influence the
// type: "Uniabc-Regular-EUC-H" is judged by "EUC" and gets 0, though the whole word starts with
// "Uni".
ZBOTFMapScanner::ZBOTFMapScanner()
    : mRE_otf_style(std::make_unique<QRegularExpression>(QStringLiteral("-(Bold|Medium|Light|Regular|W\\d+)(-|$)")))
{
}

ZBOTFMapScanner::~ZBOTFMapScanner() = default;

namespace {

// Whether a byte read as Latin-1 is a white space of the map lines' syntax.
bool otfMapIsSpace(uchar c)
{
    // std::isspace needs a non-negative value, hence the uchar parameter. A carriage return counts
    // as space too, so lines ended by CR LF still show H or V as the last letter of their second
    // word.
    return std::isspace(c) || c == 0x85 || c == 0xA0;
}

// A map line that names a font in one writing direction: its first word (of two characters at
// least; the first may be a space but not "%") and a second word that ends in H or V. The second
// word without that letter goes to `cmap`.
bool otfMapLineFields(const char* line, qsizetype length, QString* texName, QString* cmap)
{
    // The length is tested first because line[1] is read right after; an empty line stops here.
    if (length < 2 || line[0] == '%' || otfMapIsSpace(uchar(line[1])))
        return false;
    qsizetype i = 2;
    while (i < length && !otfMapIsSpace(uchar(line[i])))
        ++i;
    const qsizetype nameEnd = i;
    while (i < length && otfMapIsSpace(uchar(line[i])))
        ++i;
    if (i == nameEnd)
        return false;
    const qsizetype wordStart = i;
    while (i < length && !otfMapIsSpace(uchar(line[i])))
        ++i;
    // Only the second word decides; whatever follows it on the line is ignored. The empty word
    // must be ruled out before line[i - 1] is looked at.
    if (i == wordStart || (line[i - 1] != 'H' && line[i - 1] != 'V'))
        return false;
    *texName = QString::fromLatin1(line, nameEnd);
    *cmap = QString::fromLatin1(line + wordStart, i - 1 - wordStart);
    return true;
}

}  // namespace

void ZBOTFMapScanner::read_mapfile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = file.readAll();
    const char* const data = bytes.constData();
    const qsizetype size = bytes.size();
    for (qsizetype start = 0, lineEnd = 0; start < size; start = lineEnd + 1) {
        const void* lf = std::memchr(data + start, '\n', size_t(size - start));
        // A last line without a line feed runs to the end of the data.
        lineEnd = lf ? static_cast<const char*>(lf) - data : size;
        QString texName, cmap;
        if (!otfMapLineFields(data + start, lineEnd - start, &texName, &cmap))
            continue;
        const QRegularExpressionMatch style = mRE_otf_style->match(cmap);
        if (style.hasMatch())
            cmap = cmap.mid(style.capturedEnd());
        // The H or V must have stood alone after a hyphen, or be all that is left. "Identity-H"
        // arrives as "Identity-" and becomes "Identity"; a plain "H" arrives empty and is kept
        // with type 0; "GOTH" arrives as "GOT" and the line is skipped.
        if (cmap.endsWith(u'-'))
            cmap.chop(1);
        else if (!cmap.isEmpty())
            continue;
        // Identity is tested first, so it wins over a "Uni" elsewhere in the word. "UniJIS-UTF16"
        // gives 1, "Identity" gives 2, and a word such as "EUC" stays 0, which is still recorded
        // for the name.
        int type = 0;
        if (cmap.endsWith(QStringLiteral("Identity")))
            type = 2;
        else if (cmap.endsWith(QStringLiteral("UTF16")) || cmap.startsWith(QStringLiteral("Uni")) ||
                 cmap.contains(QStringLiteral("-Uni")))
            type = 1;
        mTeX2OTF[texName] = type;
    }
}

namespace {

// What a scan of the map folders depends on: each folder (or a base's missing map folder) with
// its modification time, each map file with its time and size, in the order of the scan.
struct MapStamp {
    QString path;
    qint8 kind = 0;  // 'D' folder, 'F' map file, '-' no folder there
    qint64 mtime = 0;
    qint64 size = 0;
    bool operator==(const MapStamp&) const = default;
};

// Both lists are filled by the same walk, so the cache can be checked before any map file is
// opened.
struct MapTree {
    std::vector<MapStamp> stamps;
    QStringList mapFiles;
    std::set<std::pair<dev_t, ino_t>> folders;  // entered, so a link back up is not followed
};

qint64 mtimeNs(const struct stat& st)
{
    return qint64(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
}

// Walks depth first, entering a subfolder at its place in the name order. The caller passes the
// stat result of the folder itself, with links resolved, so device and inode identify it whatever
// path led there; a folder reached twice counts only the first time.
void walkMapFolder(const QString& folder, const struct stat& st, MapTree& tree)
{
    if (!tree.folders.insert({st.st_dev, st.st_ino}).second)
        return;
    // A folder's time changes when entries are added, removed or renamed, but not when a file's
    // contents are edited; that is why map files get stamps of their own.
    tree.stamps.push_back({folder, 'D', mtimeNs(st), 0});
    QStringList names;
    if (DIR* dir = ::opendir(QFile::encodeName(folder).constData())) {
        while (const dirent* e = ::readdir(dir))
            if (e->d_name[0] != '.')
                names.append(QFile::decodeName(e->d_name));
        ::closedir(dir);
    }
    // readdir promises no order. Sorting makes the stamps comparable between runs and settles
    // which file has the last word on a name found in several.
    std::sort(names.begin(), names.end());
    for (const QString& name : names) {
        const QString path = folder + u'/' + name;
        struct stat entry;
        const bool exists = ::stat(QFile::encodeName(path).constData(), &entry) == 0;
        if (exists && S_ISDIR(entry.st_mode)) {
            walkMapFolder(path, entry, tree);
        } else if (name.endsWith(QStringLiteral(".map"))) {
            // A link to a missing target is stamped with -1 for time and size. Its target may
            // appear later without touching this folder's time, and the stamp then differs.
            tree.stamps.push_back({path, 'F', exists ? mtimeNs(entry) : -1, exists ? qint64(entry.st_size) : -1});
            tree.mapFiles.append(path);
        }
    }
}

// A missing folder leaves a stamp as well, so creating it later makes the cache out of date.
void walkMapBase(const QString& folder, MapTree& tree)
{
    struct stat st;
    if (::stat(QFile::encodeName(folder).constData(), &st) == 0 && S_ISDIR(st.st_mode))
        walkMapFolder(folder, st, tree);
    else
        tree.stamps.push_back({folder, '-', 0, 0});
}

constexpr char kCacheMagic[] = "ZBOTFMT1";
constexpr qsizetype kMagicSize = 8;
constexpr qint64 kMaxCacheSize = 64 << 20;

quint64 fnv1a(const char* data, qsizetype size)
{
    quint64 h = 14695981039346656037ULL;
    for (qsizetype i = 0; i < size; ++i) {
        h ^= uchar(data[i]);
        h *= 1099511628211ULL;
    }
    return h;
}

// The layout is the 8 magic bytes without their NUL, the payload, then its hash as 8 big-endian
// bytes. The stream version is fixed because writer and reader must agree on the form whatever Qt
// they run with; decodeCache has to change along with this.
QByteArray encodeCache(const std::vector<MapStamp>& stamps, const std::map<QString, int>& types)
{
    QByteArray payload;
    {
        QDataStream out(&payload, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_6_0);
        out << quint32(stamps.size());
        for (const MapStamp& s : stamps)
            out << s.path << s.kind << s.mtime << s.size;
        out << quint32(types.size());
        for (const auto& [name, type] : types)
            out << name << qint8(type);
    }
    QByteArray bytes(kCacheMagic, kMagicSize);
    bytes += payload;
    const quint64 sum = qToBigEndian(fnv1a(payload.constData(), payload.size()));
    bytes.append(reinterpret_cast<const char*>(&sum), sizeof sum);
    return bytes;
}

// The map of a cache file made from exactly these stamps; none when the file is missing,
// damaged, of another form, or made from other folders or files.
std::optional<std::map<QString, int>> decodeCache(const QByteArray& bytes, const std::vector<MapStamp>& stamps)
{
    constexpr qsizetype trailer = sizeof(quint64);
    if (bytes.size() < kMagicSize + trailer || !bytes.startsWith(QByteArrayView(kCacheMagic, kMagicSize)))
        return std::nullopt;
    const QByteArray payload = bytes.mid(kMagicSize, bytes.size() - kMagicSize - trailer);
    quint64 sum = 0;
    // Copied bytewise, as the trailer may lie at an address not aligned for a quint64.
    std::memcpy(&sum, bytes.constData() + bytes.size() - trailer, trailer);
    if (qFromBigEndian(sum) != fnv1a(payload.constData(), payload.size()))
        return std::nullopt;
    QDataStream in(payload);
    in.setVersion(QDataStream::Qt_6_0);
    quint32 count = 0;
    in >> count;
    if (in.status() != QDataStream::Ok || count != stamps.size())
        return std::nullopt;
    // Stamps are compared one by one in walk order, so the same files met in another order do not
    // match either.
    for (const MapStamp& want : stamps) {
        MapStamp s;
        in >> s.path >> s.kind >> s.mtime >> s.size;
        if (in.status() != QDataStream::Ok || !(s == want))
            return std::nullopt;
    }
    in >> count;
    // Every entry takes 5 bytes at least: no count beyond what is left can be true.
    if (in.status() != QDataStream::Ok || count > quint32(payload.size() / 5))
        return std::nullopt;
    std::map<QString, int> types;
    for (quint32 i = 0; i < count; ++i) {
        QString name;
        qint8 type = 0;
        in >> name >> type;
        if (in.status() != QDataStream::Ok || type < 0 || type > 2)
            return std::nullopt;
        // Entries were written in map order, so the end is the right hint. A repeated name is not
        // inserted, which leaves the map smaller than the count and gets the file rejected below.
        types.emplace_hint(types.end(), std::move(name), type);
    }
    if (!in.atEnd() || types.size() != count)
        return std::nullopt;
    return types;
}

std::optional<QByteArray> readCacheFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxCacheSize)
        return std::nullopt;
    return file.readAll();
}

}  // namespace

void ZBOTFMapScanner::scan_mapdir(const QString& folder)
{
    MapTree tree;
    walkMapBase(folder, tree);
    for (const QString& path : tree.mapFiles)
        read_mapfile(path);
}

std::map<QString, int> ZBOTFMapScanner::tex2otfInBases(const QStringList& bases, const QString& cachePath)
{
    // Stamps are taken before the maps are read. A file edited in between is cached under its
    // earlier stamp, so the next run finds a difference and scans again.
    MapTree tree;
    for (const QString& base : bases)
        walkMapBase(base + QStringLiteral("/fonts/map"), tree);
    mCacheUse = CacheUse::None;
    // A cached map replaces the whole of mTeX2OTF, so it is taken only while that is empty.
    if (!cachePath.isEmpty() && mTeX2OTF.empty()) {
        if (const std::optional<QByteArray> bytes = readCacheFile(cachePath)) {
            if (std::optional<std::map<QString, int>> cached = decodeCache(*bytes, tree.stamps)) {
                mTeX2OTF = std::move(*cached);
                mCacheUse = CacheUse::Read;
                return mTeX2OTF;
            }
        }
    }
    for (const QString& path : tree.mapFiles)
        read_mapfile(path);
    if (!cachePath.isEmpty()) {
        const QString folder = QFileInfo(cachePath).path();
        const bool written =
            QDir().mkpath(folder) && zfiles::writeFileAtomically(cachePath, encodeCache(tree.stamps, mTeX2OTF)).ok;
        // A failed write only shows in mCacheUse; the scanned map is returned all the same.
        mCacheUse = written ? CacheUse::Written : CacheUse::WriteFailed;
    }
    return mTeX2OTF;
}

QString otfMapCachePath()
{
    const QString caches = ZBFileRef::cachesFolder()->filePath();
    if (caches.isEmpty())
        return {};
    return caches + QStringLiteral("/Galvora/OpenType map types");
}

ZBJFMFontStyler::ZBJFMFontStyler()
{
    const char* const mincho[] = {"min",    "rml", "^cid[cjkt]m", "^utf[cjkt]m", "^utfm", "^otf-[cu][cjkt]m[^g]",
                                  "jis[^g]"};
    const char* const gothic[] = {"goth",
                                  "gt",
                                  "kaku",
                                  "maru",
                                  "gbm",
                                  "^cid[cjkt]g",
                                  "^utf[cjkt]g",
                                  "^utfg",
                                  "^otf-[cu][cjkt]g",
                                  "^otf-[cu][cjkt]mg",
                                  "jisg"};
    for (const char* p : mincho) {
        QRegularExpression re(QString::fromLatin1(p), QRegularExpression::CaseInsensitiveOption);
        if (re.isValid())
            mMinchoREs.push_back(re);
    }
    for (const char* p : gothic) {
        QRegularExpression re(QString::fromLatin1(p), QRegularExpression::CaseInsensitiveOption);
        if (re.isValid())
            mGothicREs.push_back(re);
    }
}

ZBJFMFontStyler::~ZBJFMFontStyler() = default;

// Gothic goes first and so wins when both lists match: "mingt" contains "min" and "gt" and gives
// 'G'. Patterns without ^ match anywhere in the name, in either case. "jisg" gives 'G', "jis-v"
// gives 'M', and a bare "jis" gives 0, since "jis[^g]" needs one more character.
int ZBJFMFontStyler::detectStyle(const QString& name) const
{
    for (const QRegularExpression& re : mGothicREs)
        if (re.match(name).hasMatch())
            return 'G';
    for (const QRegularExpression& re : mMinchoREs)
        if (re.match(name).hasMatch())
            return 'M';
    return 0;
}
