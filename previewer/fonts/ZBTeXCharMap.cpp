/*
 * Builds tables that give, for each TeX character code, a glyph id of a system font and a Unicode
 * unit. ZBGlyphMaps is the outer entrance: it asks ZBCharMapCache for a map built from glyph
 * names, and reads the scanned glyph map files when that yields nothing. The cache owns one
 * ZBTeXFontCharMap per TeX name, which calls back into the cache for metrics, glyph names and the
 * glyph list while it is being constructed. Maps are filled in mutable form and then handed out as
 * shared constant objects. The folder look-up has to be installed before the shared glyph maps are
 * first requested.
 */
#include "ZBTeXCharMap.h"

#include "ZBFont.h"
#include "ZBFontFiles.h"
#include "ZBFile_Reader.h"
#include "ZBTFM.h"
#include "ZBTeXFontCollection.h"
#include "ZTFMFinders.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

const char kGlyphListPath[] = "texmf-dist/fonts/map/glyphlist/glyphlist.txt";

// Glyph 0 is the font's missing-glyph shape, so it counts as no glyph, just like the 0xFFFF marker
// and anything too large for the 16-bit field.
bool isGlyphNone(uint32_t glyph)
{
    return glyph == 0 || glyph >= 0xFFFF;
}

ZGlyphMapsFolderLookup& glyphMapsFolderLookup()
{
    // A function-local static is constructed on first call, so the look-up can be installed
    // without depending on the initialization order of other globals.
    static ZGlyphMapsFolderLookup lookup;
    return lookup;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace

// ---- ZBTeXCharMap

ZBTeXCharMap::ZBTeXCharMap(QByteArray listData) : mListData(std::move(listData))
{
    // Drops a trailing partial entry: length() rounds down, so 10 bytes count as 2 entries and are
    // cut to 8.
    mListData.truncate(length() * qsizetype(sizeof(SCharMapCode)));
}

ZBTeXCharMap::~ZBTeXCharMap() = default;

// An index outside the list yields the default entry, with both fields 0xFFFF. The bytes are
// copied out because a byte array promises nothing about their alignment for the entry type.
SCharMapCode ZBTeXCharMap::charMapCodeAtIndex(qsizetype code) const
{
    SCharMapCode c;
    if (code < 0 || code >= length())
        return c;
    std::memcpy(&c, mListData.constData() + code * qsizetype(sizeof(SCharMapCode)), sizeof c);
    return c;
}

ZBMutableTeXCharMap ZBTeXCharMap::mutableCopy() const
{
    return ZBMutableTeXCharMap(mListData);
}

ZBMutableTeXCharMap::ZBMutableTeXCharMap(const QByteArray& mapData) : ZBTeXCharMap(mapData)
{
    // Takes a private buffer at once, since Qt byte arrays share their data until written to;
    // edits here must not show in the map this was copied from.
    mListData.detach();
}

// Filling with 0xFF bytes makes both 16-bit fields of an entry 0xFFFF, which is the marker for
// none. A negative length gives an empty map.
ZBMutableTeXCharMap::ZBMutableTeXCharMap(qsizetype length)
    : ZBTeXCharMap(QByteArray(std::max<qsizetype>(length, 0) * qsizetype(sizeof(SCharMapCode)), char(0xFF)))
{
}

// The pointer goes straight into the buffer. Finish writing before taking a copy(), because the
// copy shares that buffer and later writes through an old pointer would change it too.
SCharMapCode* ZBMutableTeXCharMap::mutableCharMapCodes()
{
    return reinterpret_cast<SCharMapCode*>(mListData.data());
}

// ---- names

QString normalizedTeXName(const QString& name)
{
    return (name.startsWith(u'%') ? name.mid(1) : name).toLower();
}

QString normalizedFontKey(const QString& name)
{
    // "%CMR10" becomes "cmr", so all sizes of a family share a key. Digits are removed from the
    // end only, and a name made of digits alone gives an empty key.
    QString key = name.startsWith(u'%') ? name.mid(1) : name;
    while (!key.isEmpty() && key.back() >= u'0' && key.back() <= u'9')
        key.chop(1);
    return key.toLower();
}

// ---- the glyph list

ZGlyphNameTable ZGlyphNameTable::fromText(const QByteArray& text)
{
    // Parses lines of the form "name;XXXX". Comment lines, empty or non-ASCII names and lines with
    // a malformed code are skipped without failing the whole table.
    ZGlyphNameTable table;
    // Every name with its code in the order of the lines, grouped by code afterwards.
    std::vector<std::pair<uint16_t, QString>> entries;
    entries.reserve(size_t(text.count('\n')) + 1);
    ZLineSplitter lines(text);
    while (const std::optional<QByteArrayView> next = lines.nextLine()) {
        const QByteArrayView line = *next;
        if (line.startsWith('#'))
            continue;
        const qsizetype semi = line.indexOf(';');
        if (semi <= 0)
            continue;
        const QByteArrayView name = line.first(semi);
        bool ascii = true;
        for (char c : name)
            ascii = ascii && uchar(c) < 0x80;
        if (!ascii)
            continue;
        qsizetype i = semi + 1;
        uint32_t code = 0;
        int digits = 0;
        while (i < line.size() && hexValue(line[i]) >= 0) {
            code = code * 16 + uint32_t(hexValue(line[i]));
            ++digits;
            ++i;
        }
        // Counting the digits also discards overlong numbers whose value has wrapped. Scanning
        // stops at the first non-hex character, so for "x;0041 0301" just the first code, 0x41, is
        // kept.
        if (digits != 4)
            continue;
        entries.emplace_back(uint16_t(code), QString::fromLatin1(name));
    }
    table.name2Code.reserve(entries.size());
    for (const auto& [code, name] : entries)
        table.name2Code.insert_or_assign(name, code);  // a later line wins
    // The sort must be stable: names of one code stay in the order of their lines, and that is the
    // order in which they are later tried as substitutes.
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto group = entries.begin(); group != entries.end();) {
        auto end = std::find_if(group, entries.end(), [&](const auto& e) { return e.first != group->first; });
        if (end - group >= 2) {
            QStringList names;
            for (auto e = group; e != end; ++e)
                if (!names.contains(e->second))
                    names.append(e->second);
            // Counted again after removing duplicates, since one name repeated on two lines offers
            // no alternative.
            if (names.size() >= 2)
                table.code2Names.emplace(group->first, std::move(names));
        }
        group = end;
    }
    return table;
}

std::optional<uint16_t> ZGlyphNameTable::unicodeForName(const QString& name) const
{
    if (const auto it = name2Code.find(name); it != name2Code.end())
        return it->second;
    // Seven characters are "uni" plus four digits. "uni0041" gives 0x41; longer forms such as
    // "uni00410042" are refused.
    if (name.size() != 7 || !name.startsWith(QLatin1String("uni")))
        return std::nullopt;
    uint32_t code = 0;
    for (qsizetype i = 3; i < 7; ++i) {
        const QChar c = name[i];
        // The range is checked before narrowing to char, otherwise a character such as U+0141
        // could be cut down to 0x41 and pass as a digit.
        const int v = c.unicode() < 0x80 ? hexValue(char(c.unicode())) : -1;
        if (v < 0)
            return std::nullopt;
        code = code * 16 + uint32_t(v);
    }
    return uint16_t(code);
}

// ---- ZBTeXFontCharMap

ZBTeXFontCharMap::ZBTeXFontCharMap(const QString& texName, const QString& fontName, ZBCharMapCache& cache)
    : mCache(cache), mTeXName(texName)
{
    // A family name without a size may not be a font by itself, so sizes 10 and 8 are tried next.
    // Just the PostScript name is kept, and generateCodeList looks the font up again by it.
    ZBFont* font = ZBFont::findFontFromName(fontName);
    if (!font && !fontName.isEmpty())
        font = ZBFont::findFontFromName(fontName + QStringLiteral("10"));
    if (!font && !fontName.isEmpty())
        font = ZBFont::findFontFromName(fontName + QStringLiteral("8"));
    if (font)
        mPSName = font->postscriptName();
    generateCodeList();
}

// Leaves mCodeList null when the TeX name is empty or has no glyph name list; ZBGlyphMaps takes
// that null as the sign to turn to the glyph map files.
void ZBTeXFontCharMap::generateCodeList()
{
    const QString name = normalizedTeXName(mTeXName);
    if (name.isEmpty())
        return;
    ZBTFMRsrcPtr tfm = mCache.findTFM(name, true);
    if (!tfm) {
        // Another size of the family can stand in, because the metrics serve here just to tell
        // which codes exist. For "cmr12" the tries are cmr12, cmr10, cmr8 and finally an inexact
        // search for "cmr"; sizes already tried are not repeated.
        const QString base = normalizedFontKey(name);
        int64_t size = 0;
        splitTrailingSizeDigits(name, &size);
        if (size != 10)
            tfm = mCache.findTFM(base + QStringLiteral("10"), true);
        if (!tfm && size != 8)
            tfm = mCache.findTFM(base + QStringLiteral("8"), true);
        if (!tfm && size != 8 && size != 10)
            tfm = mCache.findTFM(base, false);
    }
    // Without metrics, codes 0 to 255 are all considered.
    uint32_t first = 0, count = 256;
    if (tfm)
        std::tie(first, count) = tfm->texCharRange();

    const std::optional<QStringList> glyphNames = mCache.collection().glyphNameListForTeXName(name);
    if (!glyphNames) {
        fontConsoleMessage(QStringLiteral("GlyphName not found: %1").arg(name), false);
        return;
    }
    // names[i] belongs to code first + i, while the glyph name list is indexed by the code itself.
    // Codes that are not in the font or lie beyond the list get an empty string, so that later
    // names keep their positions.
    QStringList names;
    names.reserve(qsizetype(count));
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t code = first + i;
        const bool takesPart = !tfm || (code <= 0xFFFF && tfm->isValidTeXChar(uint16_t(code)));
        if (takesPart && code < uint32_t(glyphNames->size()))
            names.append(glyphNames->at(qsizetype(code)));
        else
            names.append(QString());
    }
    generateCharMapWithNames_texBegChar_forFont(names, int(first), ZBFont::findFontFromName(mPSName));
}

void ZBTeXFontCharMap::generateCharMapWithNames_texBegChar_forFont(const QStringList& names, int texBegChar,
                                                                   ZBFont* font)
{
    if (names.isEmpty() || !font || !font->nsFont() || texBegChar < 0)
        return;
    // The map starts at code 0 even if the font does not, so that the TeX code is directly the
    // index. With texBegChar 33 and 94 names it has 127 entries, the first 33 of them blank.
    ZBMutableTeXCharMap map(qsizetype(texBegChar) + names.size());
    SCharMapCode* codes = map.mutableCharMapCodes();
    const ZGlyphNameTable& table = mCache.glyphNameTable();
    const ZGlyphNameIndex glyphIndex(font);
    for (qsizetype i = 0; i < names.size(); ++i) {
        const QString& name = names[i];
        if (name.isEmpty())
            continue;
        // Fonts name the same character differently, so three steps are tried in turn: the name
        // itself, the "uniXXXX" form of its code, and the other listed names of that code. The
        // last two need a known Unicode value.
        uint32_t glyph = glyphIndex(name.toLatin1());
        const std::optional<uint16_t> unicode = table.unicodeForName(name);
        if (isGlyphNone(glyph) && unicode) {
            // Padding to four upper-case digits matters for the match: 0x41 must become "uni0041",
            // not "uni41".
            const QString uniName =
                QStringLiteral("uni") + QStringLiteral("%1").arg(*unicode, 4, 16, QLatin1Char('0')).toUpper();
            glyph = glyphIndex(uniName.toLatin1());
            if (isGlyphNone(glyph)) {
                if (const auto it = table.code2Names.find(*unicode); it != table.code2Names.end()) {
                    for (const QString& other : it->second) {
                        if (other == name)
                            continue;
                        glyph = glyphIndex(other.toLatin1());
                        if (!isGlyphNone(glyph))
                            break;
                    }
                }
            }
        }
        SCharMapCode& entry = codes[qsizetype(texBegChar) + i];
        if (!isGlyphNone(glyph))
            entry.glyph = uint16_t(glyph);
        // Stored independently of the glyph, so a character the font cannot draw still keeps its
        // Unicode value.
        if (unicode && *unicode < 0xFFFF)
            entry.unicode = *unicode;
    }
    mCodeList = std::make_shared<const ZBTeXCharMap>(map.copy());
}

// ---- ZBCharMapCache

ZBCharMapCache& ZBCharMapCache::sharedCharMapCache()
{
    static ZBCharMapCache cache{ZCharMapSources{}};
    return cache;
}

ZBCharMapCache::ZBCharMapCache(ZCharMapSources sources) : mSources(std::move(sources)) {}

ZBCharMapCache::~ZBCharMapCache() = default;

ZBTeXFontCollection& ZBCharMapCache::collection()
{
    return mSources.collection ? *mSources.collection : *ZBTeXFontCollection::sharedTeXFontCollection();
}

std::shared_ptr<ZBTFMRsrc> ZBCharMapCache::findTFM(const QString& name, bool exact)
{
    if (mSources.findTFM)
        return mSources.findTFM(name, exact);
    return findTFMRsrcForTeXName(name, exact);
}

const ZGlyphNameTable& ZBCharMapCache::glyphNameTable()
{
    // The table is set even when the file is missing or unreadable, so the look-up happens once
    // per cache and the returned reference stays valid.
    if (!mGlyphNames) {
        const ZBFileRefPtr file = mSources.lookup.findRelativePath
                                      ? mSources.lookup.findRelativePath(QString::fromLatin1(kGlyphListPath))
                                      : nullptr;
        const std::optional<QByteArray> bytes = file ? file->readData() : std::nullopt;
        mGlyphNames = bytes ? ZGlyphNameTable::fromText(*bytes) : ZGlyphNameTable{};
    }
    return *mGlyphNames;
}

ZBTeXCharMapPtr ZBCharMapCache::charMapCodeListForTeXName(const QString& texName, const QString& fontName)
{
    // The key is the TeX name exactly as given, so "cmr10" and "%cmr10" have separate entries. An
    // entry whose map is null is kept as well, and the build is not repeated for another font
    // name.
    auto it = mTeXName2CharMap.find(texName);
    if (it == mTeXName2CharMap.end())
        it = mTeXName2CharMap.emplace(texName, std::make_unique<ZBTeXFontCharMap>(texName, fontName, *this)).first;
    return it->second->charMapCodeList();
}

// ---- glyph maps

void setGlyphMapsFolderLookup(ZGlyphMapsFolderLookup lookup)
{
    // Takes effect only before the first sharedGlyphMaps() call, which scans both folders once and
    // keeps the result.
    glyphMapsFolderLookup() = std::move(lookup);
}

ZBGlyphMaps& ZBGlyphMaps::sharedGlyphMaps()
{
    static ZBGlyphMaps maps = [] {
        const ZGlyphMapsFolderLookup& lookup = glyphMapsFolderLookup();
        return ZBGlyphMaps(lookup ? lookup(0) : nullptr, lookup ? lookup(1) : nullptr,
                           ZBCharMapCache::sharedCharMapCache());
    }();
    return maps;
}

ZBGlyphMaps::ZBGlyphMaps(ZBFileRefPtr defaultFolder, ZBFileRefPtr userFolder, ZBCharMapCache& cache)
    : mCache(cache), mDefaultFolder(std::move(defaultFolder)), mUserFolder(std::move(userFolder))
{
    mDefaultFiles = scanFolder(mDefaultFolder);
    mUserFiles = scanFolder(mUserFolder);
}

std::map<QString, QString> ZBGlyphMaps::scanFolder(const ZBFileRefPtr& folder)
{
    std::map<QString, QString> files;
    if (!folder || !folder->isDirectory())
        return files;
    const QStringList entries =
        QDir(folder->filePath()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    // Files whose names differ just in trailing digits share a key, as "abc10" and "abc12" do; the
    // one listed later replaces the earlier.
    for (const QString& name : entries) {
        const QFileInfo info(folder->filePath() + u'/' + name);
        // Listing system entries can include broken links, which do not exist as files.
        if (!info.exists() || info.isDir())
            continue;
        const char16_t first = name.front().unicode();
        if (!((first >= u'a' && first <= u'z') || (first >= u'A' && first <= u'Z')))
            continue;
        bool ascii = true;
        for (QChar c : name)
            ascii = ascii && c.unicode() < 0x80;
        if (ascii)
            files[normalizedFontKey(name)] = name;
    }
    return files;
}

// Each line holds a code and a glyph number in hexadecimal, the latter stored plus one: "41 22"
// sets entry 0x41 to glyph 0x23. A code without a number clears the glyph, so a later file can
// remove what an earlier one set. Unicode fields are not touched.
void ZBGlyphMaps::applyGlyphMapText(const QByteArray& text, ZBMutableTeXCharMap& map)
{
    SCharMapCode* codes = map.mutableCharMapCodes();
    // A hexadecimal number after white space; saturates instead of overflowing.
    const auto hexNumber = [](QByteArrayView line, qsizetype* at) -> std::optional<uint32_t> {
        qsizetype i = *at;
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        uint32_t value = 0;
        const qsizetype start = i;
        // Values up to 0xFFFFFF still fit after another digit; above that the result sticks at
        // 0xFFFFFFF, which both range checks below reject.
        for (; i < line.size() && hexValue(line[i]) >= 0; ++i)
            value = value > 0xFFFFFF ? 0xFFFFFFF : value * 16 + uint32_t(hexValue(line[i]));
        if (i == start)
            return std::nullopt;
        *at = i;
        return value;
    };
    ZLineSplitter lines(text);
    while (const std::optional<QByteArrayView> line = lines.nextLine()) {
        qsizetype at = 0;
        const std::optional<uint32_t> code = hexNumber(*line, &at);
        if (!code || *code >= 256 || *code >= uint32_t(map.length()))
            continue;
        const std::optional<uint32_t> glyph = hexNumber(*line, &at);
        codes[*code].glyph = (!glyph || *glyph >= 0xFFFF) ? 0xFFFF : uint16_t(*glyph + 1);
    }
}

ZBTeXCharMapPtr ZBGlyphMaps::charMapForTeXNameAndFontName(const QString& texName, const QString& fontName)
{
    // Once a map is kept, the TeX name alone selects it and the font name no longer matters.
    if (const auto it = mMaps.find(texName); it != mMaps.end())
        return it->second;
    ZBTeXCharMapPtr map = mCache.charMapCodeListForTeXName(texName, fontName);
    if (!map) {
        const QString key = normalizedFontKey(fontName);
        const auto inDefault = mDefaultFiles.find(key);
        const auto inUser = mUserFiles.find(key);
        // This failure is not stored in mMaps, which lets charMapForTeXNameAndFont go on with the
        // font's next name.
        if (inDefault == mDefaultFiles.end() && inUser == mUserFiles.end())
            return nullptr;
        ZBMutableTeXCharMap filled(256);
        const auto apply = [&filled](const ZBFileRefPtr& folder, const QString& fileName) {
            const ZBFileRefPtr file = folder->findChildWithName(fileName);
            if (const std::optional<QByteArray> bytes = file ? file->readData() : std::nullopt)
                applyGlyphMapText(*bytes, filled);
        };
        // The user file comes second, so its lines override the default ones code by code, while
        // codes it does not mention keep the default glyph.
        if (inDefault != mDefaultFiles.end())
            apply(mDefaultFolder, inDefault->second);
        if (inUser != mUserFiles.end())
            apply(mUserFolder, inUser->second);
        map = std::make_shared<const ZBTeXCharMap>(filled.copy());
    } else {
        map = std::make_shared<const ZBTeXCharMap>(map->copy());
    }
    mMaps[texName] = map;
    return map;
}

ZBTeXCharMapPtr ZBGlyphMaps::charMapForTeXNameAndFont(const QString& texName, ZBFont* font)
{
    if (!font || !font->isValid())
        return nullptr;
    // Names may coincide, for instance the PostScript and display names, and each distinct one is
    // tried once. The first that yields a map wins, so the order of the list is the order of
    // preference.
    QStringList tried;
    QStringList names{font->postscriptName(), font->displayName()};
    names += registryNamesOfFont(font);
    for (const QString& name : names) {
        if (name.isEmpty() || tried.contains(name))
            continue;
        tried.append(name);
        if (ZBTeXCharMapPtr map = charMapForTeXNameAndFontName(texName, name))
            return map;
    }
    return nullptr;
}
