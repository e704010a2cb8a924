/*
 * Turns the font names of a TeX document into metrics and into the fonts to draw with. Metrics
 * come from a finder over the TeX tree and, failing that, from one over the resource files of a
 * Textures application; each caches what it loads under the lower-case name. Font specs are
 * resolved in stages: the JFM map, the spec cache, the font collection, guesses at installed
 * names, then Courier. One program-wide FrontEnd holds the finders, caches and lookups, and the
 * free functions pass through it. Finders have to be set up before names are asked for; without
 * them, metrics lookups give null.
 */
#include "ZTFMFinders.h"

#include "ZBTeXFontCollection.h"

#include "Bundle.h"
#include "TeXBinFolders.h"
#include "ZBFont.h"
#include "ZBLSR_Reader.h"
#include "ZBOTFMapScanner.h"
#include "ZUnixTeXJFMMap.h"

#include "ZBAlias.h"
#include "ZBPaths.h"
#include "ZError.h"
#include "ZResourceFork.h"

#include <QDir>
#include <QFile>

#include <future>
#include <system_error>

namespace {

// The program-wide state behind the free functions. Either finder may be null, before setup or
// after release, so callers test it before use.
struct FrontEnd {
    std::unique_ptr<ZUnixTFMFinder> unixFinder;
    std::unique_ptr<ZTexturesTFMFinder> texturesFinder;
    ZUserResourcesFolderLookup userResources;
    // TeX or Macintosh name → spec and whether the font was missing.
    std::optional<std::map<QString, std::pair<ZBFontSpecPtr, bool>>> specCache;
    // TeX name → the font name wanted for it, recorded when Courier had to stand in.
    std::optional<std::map<QString, QString>> missingNames;
    ZTeXFontCollectionLookup collection;
};

// A function-local static is made on the first call, so the lookups can be set before any finder
// exists.
FrontEnd& front()
{
    static FrontEnd f;
    return f;
}

// Four-character codes with the first character in the top byte: 'F', 'F', 'I', 'L' gives
// 0x4646494C.
constexpr uint32_t kTFMResourceType = uint32_t('*') << 24 | uint32_t('T') << 16 | uint32_t('F') << 8 | 'M';
constexpr uint32_t kFontFileType = uint32_t('F') << 24 | uint32_t('F') << 16 | uint32_t('I') << 8 | 'L';

// Resource names are ASCII; a name with other bytes cannot be asked for again.
std::optional<QString> asciiName(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return std::nullopt;
    for (char c : bytes)
        if (uchar(c) >= 0x80)
            return std::nullopt;
    return QString::fromLatin1(bytes);
}

// isDigit also accepts digits of other scripts; the limit to ASCII matches the loop in
// findFontByGuessingName, which strips '0' to '9' only.
bool endsInDigit(const QString& s)
{
    return !s.isEmpty() && s.back().isDigit() && s.back().unicode() < 128;
}

}  // namespace

void setTeXFontCollectionLookup(ZTeXFontCollectionLookup lookup)
{
    front().collection = std::move(lookup);
}

// ---- names

QString splitTrailingSizeDigits(const QString& name, int64_t* value)
{
    // "cmr10" splits into "cmr" and 10. The value is set to 0 first, so a caller reads 0 whenever
    // nothing is split off.
    qsizetype end = name.size();
    while (end > 0 && name[end - 1] >= u'0' && name[end - 1] <= u'9')
        --end;
    if (value)
        *value = 0;
    // A name without final digits, or made of digits alone, comes back whole: the result is never
    // empty unless the name was.
    if (end == name.size() || end == 0)
        return name;
    if (value)
        *value = name.mid(end).toLongLong();
    return name.left(end);
}

// Splits at the last plus: "min10+bi" gives the base "min10" and face 1 | 2 = 3. One unknown
// letter rejects the whole suffix, and the outputs are written only on success, so a caller's
// values survive a failure.
bool parseFaceSuffix(const QString& name, QString* base, uint8_t* face)
{
    const qsizetype plus = name.lastIndexOf(u'+');
    if (plus < 0 || plus == name.size() - 1)
        return false;
    const QString letters = name.mid(plus + 1);
    uint8_t bits = 0;
    // The letter p stands alone for the plain face, 0; mixed with other letters it is rejected by
    // the switch.
    if (letters == QLatin1String("p")) {
        bits = 0;
    } else {
        for (QChar c : letters) {
            switch (c.unicode()) {
            case 'b': bits |= 1; break;
            case 'i': bits |= 2; break;
            case 'o': bits |= 8; break;
            case 's': bits |= 16; break;
            default: return false;
            }
        }
    }
    if (base)
        *base = name.left(plus);
    if (face)
        *face = bits;
    return true;
}

QString faceSuffixBaseName(const QString& name)
{
    QString base;
    return parseFaceSuffix(name, &base, nullptr) ? base : QString();
}

bool hasFaceSuffix(const QString& name)
{
    return parseFaceSuffix(name, nullptr, nullptr);
}

// Finds the name under which the JFM map may list a metrics file, by dropping its direction ending
// or its size. Empty means that there is nothing to drop, and callers then keep the full name or
// try something else.
QString jfmMapBaseName(const QString& name)
{
    const qsizetype n = name.size();
    if (n >= 3 && (name.endsWith(QLatin1String("-h")) || name.endsWith(QLatin1String("-v")))) {
        // The stem drops the ending and the character before it. For "abc5-h" the tree is asked
        // for "abc0-h.tfm": if it is there the base is "abc", otherwise "abc5".
        const QString stem = name.left(n - 3);
        if (lsRFindFile(stem + QStringLiteral("0-h"), QStringLiteral("tfm"), true))
            return stem;
        return name.left(n - 2);
    }
    // Without a direction ending the size goes: "min10" becomes "min".
    const QString digitless = splitTrailingSizeDigits(name, nullptr);
    if (digitless != name)
        return digitless;
    // Lower-case -h and -v have returned above, so this serves -j in either case and the capitals
    // -H and -V.
    if (n >= 3 && name[n - 2] == u'-') {
        const QChar last = name[n - 1].toLower();
        if (last == u'h' || last == u'j' || last == u'v')
            return name.left(n - 2);
    }
    return {};
}

// The first two bytes, high byte first: 00 0B gives 11. In a plain TFM this is the file's length
// in words, while a JFM has its identifying number there, so two bytes suffice to tell them apart.
// Nothing is returned for a null, unreadable or shorter file.
std::optional<uint16_t> readTFMSign(const ZBFileRefPtr& file)
{
    if (!file)
        return std::nullopt;
    QFile f(file->filePath());
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray two = f.read(2);
    if (two.size() < 2)
        return std::nullopt;
    return uint16_t(uint8_t(two[0]) << 8 | uint8_t(two[1]));
}

// ---- ZUnixTFMFinder

struct ZUnixTFMFinder::SOTFScan {
    // The destructor of a future made by std::async waits for its thread, so dropping the finder
    // during a scan blocks until the scan ends.
    std::future<std::map<QString, int>> result;
};

ZUnixTFMFinder::ZUnixTFMFinder() : mMapOwner(std::make_unique<ZUnixTeXJFMMap>()) {}

ZUnixTFMFinder::~ZUnixTFMFinder() = default;

// Loads metrics once per lower-case name. Only a success is answered from the cache: a name that
// failed is looked up again, so a loose search can still succeed after an exact one found nothing.
ZBTFMRsrcPtr ZUnixTFMFinder::findTFMRsrc(const QString& name, bool exact)
{
    if (name.isEmpty())
        return nullptr;
    const QString lower = name.toLower();
    if (auto it = mCache.find(lower); it != mCache.end() && it->second)
        return it->second;
    // The entry stays null if a step below fails. It still makes the cache non-empty, which is
    // what rebuildJFMMaps tests to decide whether to read the map at once.
    mCache[lower] = nullptr;
    const ZBFileRefPtr tfm = lsRFindFile(lower, QStringLiteral("tfm"), exact);
    if (!tfm)
        return nullptr;
    const std::optional<uint16_t> sign = readTFMSign(tfm);
    if (!sign)
        return nullptr;
    ZBFileRefPtr vf = lsRFindFile(lower, QStringLiteral("vf"), exact);
    QString base;
    // A name with a face suffix can borrow the virtual font of its base: "min10+b" without a vf of
    // its own takes "min10.vf". An exact search falls back to a loose one here, for the vf alone.
    if (!vf && parseFaceSuffix(lower, &base, nullptr)) {
        vf = lsRFindFile(base, QStringLiteral("vf"), exact);
        if (!vf && exact)
            vf = lsRFindFile(base, QStringLiteral("vf"), false);
    }
    ZBTFMRsrcPtr rsrc;
    // The file's first two bytes decide the class, not its name; the vf may still be null when it
    // is handed over.
    if (isJTFMSign(*sign))
        rsrc = std::make_shared<ZBJFMRsrc>(lower);
    else
        rsrc = std::make_shared<ZBUnixTFMRsrc>(lower);
    rsrc->useTFMFRef_vfmFRef(tfm, vf);
    mCache[lower] = rsrc;
    return rsrc;
}

ZBFontSpecPtr ZUnixTFMFinder::entry(const QString& name) const
{
    // The map's fonts are looked up in the font system: it is read when a JFM first asks.
    if (!mJFMMapRead) {
        mJFMMap = mMapOwner->jfmMap();
        mJFMMapRead = true;
    }
    auto it = mJFMMap.find(name);
    return it == mJFMMap.end() ? nullptr : it->second;
}

// A spec with a marker names another map entry instead of a font. The font comes from that entry,
// while face, slant and extension stay those of the spec. Only one step is followed, and a marker
// whose entry has no font leaves the spec as it was.
ZBFontSpecPtr ZUnixTFMFinder::resolveMarker(const ZBFontSpecPtr& spec) const
{
    if (!spec || spec->marker().isEmpty())
        return spec;
    const ZBFontSpecPtr def = entry(spec->marker());
    if (!def || !def->hasFont())
        return spec;
    return ZBFontSpec::fontSpecWithFont_face_slant_extension(def->font(), spec->face(), spec->slant(),
                                                             spec->extension());
}

// Tries the map with the full name, then with the name before a face suffix, then with the base
// name, and last by the style of the name. Null for a name that is no JFM sends fontSpecForTeXName
// on to its other lookups.
ZBFontSpecPtr ZUnixTFMFinder::jfmFontSpec(const QString& name)
{
    ZBFontSpecPtr found = entry(name);
    QString base;
    uint8_t face = 0;
    // The suffix's face replaces that of the base entry. A marker is carried over rather than its
    // font, so that resolveMarker can follow it at the end.
    if (!found && parseFaceSuffix(name, &base, &face))
        if (const ZBFontSpecPtr e = entry(base))
            found = e->marker().isEmpty() ? ZBFontSpec::fontSpecWithFont_face(e->font(), face)
                                          : ZBFontSpec::markerSpec(e->marker(), face);
    if (!found) {
        const QString mapBase = jfmMapBaseName(name);
        if (!mapBase.isEmpty())
            found = entry(mapBase);
    }
    if (!found) {
        // Only metrics that are really a JFM may take a default Japanese font, so the file is
        // looked for, exactly first and then loosely.
        ZBTFMRsrcPtr rsrc = findTFMRsrcForTeXName(name, true);
        if (!rsrc)
            rsrc = findTFMRsrcForTeXName(name, false);
        if (!rsrc || !rsrc->isJFM())
            return nullptr;
        // The name's expressions are compiled for the first JFM the map does not name.
        if (!mStyler)
            mStyler = std::make_unique<ZBJFMFontStyler>();
        // Style 'G' takes the map's "goth" entry and every other style "min"; the result is null
        // if the map has no such entry.
        return entry(mStyler->detectStyle(name) == 'G' ? QStringLiteral("goth") : QStringLiteral("min"));
    }
    return resolveMarker(found);
}

// Brings loaded metrics into line with a changed map: first those that the map names, then those
// with a face suffix, which follow their base name.
void ZUnixTFMFinder::rebuildJFMMaps()
{
    // Before any metrics are read nothing holds a font of the map: the map waits for its
    // first question.
    if (mCache.empty()) {
        mJFMMap.clear();
        mJFMMapRead = false;
        return;
    }
    mJFMMap = mMapOwner->jfmMap();
    mJFMMapRead = true;
    for (const auto& [key, rsrc] : mCache) {
        if (!rsrc)
            continue;
        // The map is asked by base name where there is one, so "min10" takes the font listed for
        // "min".
        QString name = jfmMapBaseName(rsrc->tfmName());
        if (name.isEmpty())
            name = rsrc->tfmName();
        // Metrics that the map does not name keep the font they have.
        if (!mJFMMap.count(name))
            continue;
        bool missing = false;
        // Courier is allowed, so a font that is not installed can still give a usable spec, with
        // the flag passed on to the metrics.
        const ZBFontSpecPtr spec = fontSpecForTeXName(name, QString(), false, true, &missing);
        if (spec && spec->hasFont())
            rsrc->resetJFMMap_isMissing(spec, missing);
    }
    // The metrics read so far with a face suffix take the face of their base name's font.
    for (const auto& [name, rsrc] : mCache) {
        if (!rsrc || !rsrc->isJFM())
            continue;
        QString base;
        uint8_t face = 0;
        if (!parseFaceSuffix(name, &base, &face))
            continue;
        // The marker is resolved before the face is replaced, since the test that follows needs a
        // spec with a font.
        const ZBFontSpecPtr e = resolveMarker(entry(base));
        if (e && e->hasFont())
            rsrc->resetJFMMap_isMissing(e->replacingFace(face), false);
    }
}

// Lists JFM names without loading metrics. Those already loaded answer from the cache; of the
// rest, only names with a face suffix have their files opened, so other JFMs appear once they have
// been loaded. Nothing here removes a name met in two folders.
QStringList ZUnixTFMFinder::jfmNames()
{
    QStringList out;
    for (const auto& [base, dirs] : lsRAllFilesWithType(QStringLiteral("tfm"))) {
        for (const auto& [dir, names] : dirs) {
            for (const QString& name : names) {
                if (name.isEmpty())
                    continue;
                auto it = mCache.find(name);
                if (it != mCache.end() && it->second) {
                    if (it->second->isJFM())
                        out.append(name);
                    continue;
                }
                if (!hasFaceSuffix(name))
                    continue;
                const ZBFileRefPtr file =
                    ZBFileRef::fileRefWithPath(base + u'/' + dir)->findChildWithName(name + QStringLiteral(".tfm"));
                const std::optional<uint16_t> sign = file && file->fileExists() ? readTFMSign(file) : std::nullopt;
                if (sign && isJTFMSign(*sign))
                    out.append(name);
            }
        }
    }
    return out;
}

// Starts the scan in the background so that the first question about a type need not wait for all
// of it. Does nothing when a scan is running or its result is in.
void ZUnixTFMFinder::startOTFTypeScan()
{
    if (mOTFTypes || mOTFScan)
        return;
    // The scan reads only files: the folders are found here, and nothing else is shared.
    const QStringList bases = lsRAllBases();
    const QString cache = otfMapCachePath();
    auto scan = std::make_unique<SOTFScan>();
    try {
        // The folders and the cache path are captured by value, as the thread outlives this call.
        scan->result = std::async(std::launch::async, [bases, cache] {
            ZBOTFMapScanner scanner;
            return scanner.tex2otfInBases(bases, cache);
        });
    } catch (const std::system_error&) {
        // No thread to be had: the first question scans on this one.
        return;
    }
    mOTFScan = std::move(scan);
}

int ZUnixTFMFinder::otfTypeForJFMName(const QString& name)
{
    // Waits for the scan if it is still running. A future gives its result only once, so the
    // result is kept in mOTFTypes and the scan dropped.
    if (!mOTFTypes && mOTFScan) {
        mOTFTypes = mOTFScan->result.get();
        mOTFScan.reset();
    }
    // Reached when no scan was started or no thread was available: the same scan runs here, and
    // the caller waits.
    if (!mOTFTypes) {
        ZBOTFMapScanner scanner;
        mOTFTypes = scanner.tex2otfInBases(lsRAllBases(), otfMapCachePath());
    }
    if (auto it = mOTFTypes->find(name); it != mOTFTypes->end())
        return it->second;
    // The free function calls back into this method once at most: its inFinder flag then sends it
    // to the rules on the name's spelling.
    return ::otfTypeForJFMName(name);
}

// ---- ZTexturesTFMFinder

ZTexturesTFMFinder::ZTexturesTFMFinder() = default;
ZTexturesTFMFinder::~ZTexturesTFMFinder() = default;

// Unlike the Unix finder this one also remembers failures, so a name asked for before the scan
// that registers it stays null. The exact flag makes no difference here.
ZBTFMRsrcPtr ZTexturesTFMFinder::findTFMRsrc(const QString& name, bool)
{
    if (name.isEmpty())
        return nullptr;
    const QString lower = name.toLower();
    if (auto it = mCache.find(lower); it != mCache.end())
        return it->second;
    std::shared_ptr<ZBTexturesTFMRsrc> rsrc = loadTFMRsrc(lower);
    mCache[lower] = rsrc;
    return rsrc;
}

// Loads one metrics resource from the file that the scan registered for the name; null if no file
// was registered, the file does not open, or the data is absent or does not parse.
std::shared_ptr<ZBTexturesTFMRsrc> ZTexturesTFMFinder::loadTFMRsrc(const QString& name)
{
    const QString lower = name.toLower();
    const auto file = mResourceFiles.find(lower);
    if (file == mResourceFiles.end())
        return nullptr;
    const auto stored = mStoredNames.find(lower);
    // The resource is asked for in the spelling it was stored with: "cmr10" may have to be read as
    // "CMR10".
    const QString rsrcName = stored != mStoredNames.end() ? stored->second : lower;
    std::optional<QByteArray> data;
    {
        // The resource call below is given no file, so it has to run while this object holds the
        // file open. The block closes the file before the data is parsed.
        StResourceFile res(file->second, 1);
        if (!res.isOpen())
            return nullptr;
        data = readNamedResourceData(kTFMResourceType, rsrcName.toLatin1());
    }
    if (!data)
        return nullptr;
    auto rsrc = std::make_shared<ZBTexturesTFMRsrc>(lower);
    if (!rsrc->parseTFM_vfm(*data, std::nullopt))
        return nullptr;
    return rsrc;
}

// The map is made and read on the first request, so a session that never asks for a Textures kanji
// font never reads it.
ZTexturesKanjiMap* ZTexturesTFMFinder::kanjiMapOwner()
{
    if (!mKanjiMap) {
        mKanjiMap = std::make_unique<ZTexturesKanjiMap>();
        mKanjiMap->readMaps();
    }
    return mKanjiMap.get();
}

ZBFontSpecPtr ZTexturesTFMFinder::kanjiFontSpec(const QString& macFontName, const ZBFontSpecPtr& spec)
{
    return kanjiMapOwner()->kanjiFontSpec(macFontName, spec);
}

void ZTexturesTFMFinder::resetKanjiMaps()
{
    // Without a map no metrics can have taken a font from it through this finder, so there is
    // nothing to reset.
    if (!mKanjiMap)
        return;
    for (const auto& [name, rsrc] : mCache)
        if (rsrc)
            rsrc->resetKanjiMap();
}

// Registers the metrics of a Textures application: for a bundle, the files in its Metrics folder;
// for a single file, its own resources and those in the "TeX fonts" folder beside it. A missing
// folder throws, which setupTFMFinders catches.
void ZTexturesTFMFinder::scanTexturesApplication(const ZBFileRefPtr& application)
{
    if (!application)
        return;
    // Set before any folder is scanned, because scanFolder decides by it whether to test file
    // types.
    mIsBundle = application->isDirectory();
    if (mIsBundle) {
        const QString metrics = QStringLiteral("Contents/Resources/Metrics");
        const ZBFileRefPtr folder = resolvePathFromFileRef(application, metrics, 0);
        if (!folder || !folder->isDirectory())
            throwErrorWithOption(QStringLiteral("File.NotFound"), metrics);
        scanFolder(folder);
        return;
    }
    scanResourceFile(application);
    const QString fonts = QStringLiteral("TeX fonts");
    const ZBFileRefPtr folder = application->findBrotherWithName(fonts);
    if (!folder || !folder->fileExists() || !folder->isDirectory())
        throwErrorWithOption(QStringLiteral("File.NotFound"), fonts);
    scanFolder(folder);
}

// Scans the files directly in the folder, not those in its subfolders. They come sorted by name,
// so when two hold the same metrics the later file name wins.
void ZTexturesTFMFinder::scanFolder(const ZBFileRefPtr& folder)
{
    if (!folder || !folder->isDirectory())
        return;
    const QStringList names =
        QDir(folder->filePath())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : names) {
        if (name.startsWith(u'.'))
            continue;
        ZBFileRefPtr file = folder->findChildWithName(name);
        if (!file || !file->fileExists() || file->isDirectory())
            continue;
        // An alias can lead to a folder or to nothing, so the target is tested again.
        file = ZBAlias::resolveAliasFRef(file);
        if (!file || !file->fileExists() || file->isDirectory())
            continue;
        // Outside a bundle, other files may share the folder, and only those with the font file
        // type are opened.
        if (!mIsBundle) {
            uint32_t creator = 0, type = 0;
            if (!file->getHFSSign_hfsType(&creator, &type) || type != kFontFileType)
                continue;
        }
        scanResourceFile(file);
    }
}

// Registers names only; the metrics are read when findTFMRsrc asks for them. Resource indices run
// from 1 to the count, inclusive.
void ZTexturesTFMFinder::scanResourceFile(const ZBFileRefPtr& file)
{
    StResourceFile res(file, 1);
    if (!res.isOpen())
        return;
    const int count = countResourcesOfType(kTFMResourceType);
    for (int i = 1; i <= count; ++i) {
        int16_t id = 0;
        QByteArray raw;
        if (!getIndexedResourceInfo(kTFMResourceType, i, &id, &raw))
            continue;
        const std::optional<QString> name = asciiName(raw);
        if (!name)
            continue;
        const QString lower = name->toLower();
        // A file scanned later replaces an earlier one for the same name.
        mResourceFiles[lower] = file;
        // The stored spelling belongs to the file just registered. Without the erase, a "CMR10"
        // left by an earlier file would be asked of a file that holds "cmr10".
        if (*name != lower)
            mStoredNames[lower] = *name;
        else
            mStoredNames.erase(lower);
    }
}

// ---- front end

void setUserResourcesFolderLookup(ZUserResourcesFolderLookup lookup)
{
    front().userResources = std::move(lookup);
}

ZTexturesTFMFinder* texturesTFMFinder()
{
    return front().texturesFinder.get();
}

ZBFontSpecPtr texturesKanjiFontSpec(const QString& macFontName, const ZBFontSpecPtr& spec)
{
    ZTexturesTFMFinder* finder = texturesTFMFinder();
    return finder ? finder->kanjiFontSpec(macFontName, spec) : nullptr;
}

// Asks the Unix finder, whose table comes from the scanned map files, and falls back to the name's
// spelling when there is no finder or the finder itself calls back.
int otfTypeForJFMName(const QString& name)
{
    if (ZUnixTFMFinder* finder = unixTFMFinder(); finder && !name.isEmpty()) {
        // Set while the finder is asked, so that its own fallback to this function reaches the
        // rules below instead of recursing without end. It is per thread, so one thread's question
        // does not divert another's.
        static thread_local bool inFinder = false;
        if (!inFinder) {
            inFinder = true;
            const int t = finder->otfTypeForJFMName(name);
            inFinder = false;
            return t;
        }
    }
    // By spelling, only names ending in -h, -v or -hq have a type: "utfx-h" gives 1, "cidx-v"
    // gives 2, and "utfx" gives 0.
    if (!name.endsWith(QLatin1String("-h")) && !name.endsWith(QLatin1String("-v")) &&
        !name.endsWith(QLatin1String("-hq")))
        return 0;
    for (const char* p : {"utf", "otf-u", "up"})
        if (name.startsWith(QLatin1String(p)))
            return 1;
    for (const char* p : {"cid", "otf-c", "hirakaku-", "hiramaru-", "hiramin-"})
        if (name.startsWith(QLatin1String(p)))
            return 2;
    return 0;
}

// Starts with empty caches and a fresh Textures finder; the Unix finder is left to
// setupTFMFinders, which replaces it for each TeX tree.
void createTFMFinders()
{
    FrontEnd& f = front();
    f.specCache.emplace();
    f.missingNames.emplace();
    f.texturesFinder = std::make_unique<ZTexturesTFMFinder>();
}

void setupTFMFinders(const ZBFileRefPtr& texturesApplication)
{
    FrontEnd& f = front();
    // A new TeX tree may map fonts differently: the font collection starts again with it.
    ZBTeXFontCollection::releaseSharedTeXFontCollection();
    // The old finder goes before the reader's data is cleared and the new one comes after, so the
    // new finder never sees the old tree. This can wait for a scan still running.
    f.unixFinder.reset();
    // The files of the tree are read again, for the new finder.
    clearLSRReader();
    f.unixFinder = std::make_unique<ZUnixTFMFinder>();
    f.unixFinder->startOTFTypeScan();
    if (texturesApplication) {
        if (!f.texturesFinder)
            f.texturesFinder = std::make_unique<ZTexturesTFMFinder>();
        // A failed Textures scan is reported and setup goes on, so the TeX tree's fonts stay
        // available.
        try {
            f.texturesFinder->scanTexturesApplication(texturesApplication);
            // Scanned after the application, so metrics in the user's folder replace the
            // application's of the same name.
            if (f.userResources)
                f.texturesFinder->scanFolder(f.userResources());
        } catch (const ZError& e) {
            e.alert();
        }
    }
    f.unixFinder->rebuildJFMMaps();
}

void setupTFMFindersWithDefaultPrefs(const QString& resourceFolder, const QString& defaultPrefsFolder)
{
    setMainBundleResourcePath(resourceFolder);
    const QString ptexMap = defaultPrefsFolder + QStringLiteral("/texts/ptex map.plist");
    // Installed before the finders are made, so that it is in place when the map is first read.
    // The path is captured by value because the lookup outlives this call.
    setJFMMapPrefFileLookup([ptexMap](int where, int kind, bool plist) -> ZBFileRefPtr {
        if (where != 1 || kind != 0 || !plist)
            return nullptr;
        return ZBFileRef::fileRefWithPath(ptexMap);
    });
    chooseDefaultTeXBinPath();
    createTFMFinders();
    setupTFMFinders(nullptr);
}

// Drops finders, caches and the shared collection; the lookups set by the caller stay for a later
// setup.
void releaseTFMFinders()
{
    FrontEnd& f = front();
    f.texturesFinder.reset();
    if (f.unixFinder) {
        f.unixFinder.reset();
        clearLSRReader();
    }
    f.specCache.reset();
    f.missingNames.reset();
    ZBTeXFontCollection::releaseSharedTeXFontCollection();
}

ZUnixTFMFinder* unixTFMFinder()
{
    return front().unixFinder.get();
}

// The TeX tree wins over Textures when both have the name.
ZBTFMRsrcPtr findTFMRsrcForTeXName(const QString& name, bool exact)
{
    if (ZUnixTFMFinder* finder = unixTFMFinder())
        if (ZBTFMRsrcPtr rsrc = finder->findTFMRsrc(name, exact))
            return rsrc;
    if (ZTexturesTFMFinder* finder = texturesTFMFinder())
        return finder->findTFMRsrc(name, exact);
    return nullptr;
}

// Tries a name as it stands, then in sizes 10 and 8, then with a "TeX-" prefix: "cmr7" is tried as
// "cmr7", "cmr10", "cmr8" and "TeX-cmr7". The first installed font is taken.
ZBFont* findFontByGuessingName(const QString& name)
{
    if (name.isEmpty())
        return nullptr;
    if (ZBFont* f = ZBFont::findFontFromName(name))
        return f;
    if (endsInDigit(name)) {
        qsizetype end = name.size();
        while (end > 0 && name[end - 1] >= u'0' && name[end - 1] <= u'9')
            --end;
        for (const char* size : {"10", "8"})
            if (ZBFont* f = ZBFont::findFontFromName(name.left(end) + QLatin1String(size)))
                return f;
    }
    // A name that has the prefix already is not given a second one.
    if (name.startsWith(QLatin1String("TeX-")))
        return nullptr;
    return ZBFont::findFontFromName(QStringLiteral("TeX-") + name);
}

ZBFontSpecPtr fontSpecForTeXName(const QString& texName, const QString& macFontNameIn, bool fromTextures,
                                 bool courierAllowed, bool* missing)
{
    FrontEnd& f = front();
    if (missing)
        *missing = false;
    // A Macintosh name equal to the TeX name adds nothing and would only be tried twice.
    QString macFontName = macFontNameIn == texName ? QString() : macFontNameIn;
    if (texName.isEmpty() && macFontName.isEmpty())
        return nullptr;
    ZUnixTFMFinder* finder = unixTFMFinder();
    if (!fromTextures && finder && !texName.isEmpty()) {
        // JFM fonts are answered before the cache and are not stored in it, so a change of the map
        // takes effect at the next call.
        if (const ZBFontSpecPtr jfm = finder->jfmFontSpec(texName)) {
            double slant = 0, extension = 0;
            if (f.collection.findStyle)
                f.collection.findStyle(texName, &slant, &extension);
            // A slant or extension from the collection overrides the map's; 0 means that the
            // collection gives none.
            return ZBFontSpec::fontSpecWithFont_face_slant_extension(jfm->font(), jfm->face(),
                                                                     slant != 0 ? slant : jfm->slant(),
                                                                     extension != 0 ? extension : jfm->extension());
        }
    }
    if (!f.specCache)
        f.specCache.emplace();
    for (const QString* key : std::initializer_list<const QString*>{&texName, &macFontName}) {
        if (key->isEmpty())
            continue;
        if (auto it = f.specCache->find(*key); it != f.specCache->end()) {
            // A cached spec keeps whether its font was missing.
            if (missing)
                *missing = it->second.second;
            return it->second.first;
        }
    }
    double slant = 0, extension = 0;
    uint8_t face = 0;
    QString psName;
    QString matched;
    ZBFont* font = nullptr;
    if (finder && f.collection.findFont && !texName.isEmpty()) {
        font = f.collection.findFont(texName, &slant, &extension);
        if (font) {
            psName = font->postscriptName();
            matched = texName;
        }
    }
    if (!font) {
        // The Macintosh name goes first here, although the cache is searched by TeX name first.
        for (const QString* name : std::initializer_list<const QString*>{&macFontName, &texName}) {
            if ((font = findFontByGuessingName(*name))) {
                matched = *name;
                break;
            }
        }
    }
    if (!font && !fromTextures && finder) {
        QString base;
        uint8_t faces = 0;
        // With no font under the full name, "cmr10+b" uses the font of "cmr10" with face 1, to be
        // imitated when drawn.
        if (parseFaceSuffix(texName, &base, &faces)) {
            font = findFontByGuessingName(base);
            if (font) {
                matched = texName;
                face = faces;
            }
        }
    }
    bool isMissing = false;
    if (!font && courierAllowed) {
        font = ZBFont::findFontFromName(QStringLiteral("Courier"));
        isMissing = true;
    }
    ZBFontSpecPtr spec = ZBFontSpec::fontSpecWithFont_face_slant_extension(font, face, slant, extension);
    // Stored under the name that found the font: one found by its Macintosh name then serves other
    // TeX names that give the same one. When nothing matched, the Macintosh name is again
    // preferred as the key.
    const QString cacheKey = !matched.isEmpty() ? matched : !macFontName.isEmpty() ? macFontName : texName;
    (*f.specCache)[cacheKey] = {spec, isMissing};
    if (isMissing) {
        if (missing)
            *missing = true;
        setMissingFontName(texName, !psName.isEmpty() ? psName : macFontName);
    }
    return spec;
}

void setMissingFontName(const QString& texName, const QString& fontName)
{
    FrontEnd& f = front();
    if (texName.isEmpty())
        return;
    if (!f.missingNames)
        f.missingNames.emplace();
    // The first record for a TeX name stays; later calls do not change it.
    if (!f.missingNames->count(texName))
        (*f.missingNames)[texName] = fontName.isNull() ? QStringLiteral("") : fontName;
}

// No value means that the name was never recorded as missing, or that the records have been
// released.
std::optional<QString> fontNameForTeXName(const QString& texName)
{
    FrontEnd& f = front();
    if (!f.missingNames)
        return std::nullopt;
    auto it = f.missingNames->find(texName);
    if (it == f.missingNames->end())
        return std::nullopt;
    return it->second;
}

void openUnixJFMMapDialog()
{
    if (ZUnixTFMFinder* finder = unixTFMFinder())
        if (ZUnixTeXJFMMap* owner = finder->jfmMapOwner())
            owner->openPanel();
}

void openTexturesKanjiMapDialog()
{
    if (ZTexturesTFMFinder* finder = texturesTFMFinder())
        finder->kanjiMapOwner()->openPanel();
}

// Kind 0 is the JFM map of the TeX tree and kind 1 the Textures kanji map; other kinds, and a kind
// whose finder does not exist, do nothing.
void resetKanjiMapsOfKind(int kind)
{
    if (kind == 0) {
        if (ZUnixTFMFinder* finder = unixTFMFinder())
            finder->rebuildJFMMaps();
    } else if (kind == 1) {
        if (ZTexturesTFMFinder* finder = texturesTFMFinder())
            finder->resetKanjiMaps();
    }
}
