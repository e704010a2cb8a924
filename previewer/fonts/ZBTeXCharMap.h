// Character maps: for each TeX character code of one TeX font drawn with one system font, the
// glyph id in that font and the Unicode character, either of which may be missing (0xFFFF).
// They are made from the TeX font's glyph names, or else from the glyph map files of the
// preferences ("glyph_maps"), named after the system font.
#pragma once

#include "ZBFileRef.h"
#include "ZTeXFileLookup.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>

class ZBFont;
class ZBTeXFontCollection;
class ZBTFMRsrc;

struct SCharMapCode {
    uint16_t unicode = 0xFFFF;  // UTF-16 unit; 0xFFFF none
    uint16_t glyph = 0xFFFF;    // glyph id of the system font; 0xFFFF none
};
static_assert(sizeof(SCharMapCode) == 4);

class ZBMutableTeXCharMap;

// The entries of codes 0, 1, 2, ... in order, four bytes an entry (Unicode first).
class ZBTeXCharMap {
public:
    ZBTeXCharMap() = default;
    explicit ZBTeXCharMap(QByteArray listData);
    virtual ~ZBTeXCharMap();
    ZBTeXCharMap(const ZBTeXCharMap&) = default;
    ZBTeXCharMap& operator=(const ZBTeXCharMap&) = default;

    qsizetype length() const { return mListData.size() / qsizetype(sizeof(SCharMapCode)); }
    // The caller keeps the code below `length`.
    SCharMapCode charMapCodeAtIndex(qsizetype code) const;
    const QByteArray& listData() const { return mListData; }

    ZBTeXCharMap copy() const { return ZBTeXCharMap(mListData); }
    ZBMutableTeXCharMap mutableCopy() const;

protected:
    QByteArray mListData;
};
using ZBTeXCharMapPtr = std::shared_ptr<const ZBTeXCharMap>;

class ZBMutableTeXCharMap : public ZBTeXCharMap {
public:
    // initWithMapData.
    explicit ZBMutableTeXCharMap(const QByteArray& mapData);
    // initWithLength: every entry without glyph and character.
    explicit ZBMutableTeXCharMap(qsizetype length);
    SCharMapCode* mutableCharMapCodes();
};

// Keys of font and TeX names: a leading "%" off, lower case; the key also loses the size digits.
QString normalizedFontKey(const QString& name);
QString normalizedTeXName(const QString& name);

// The Adobe glyph list: glyph name → Unicode, and the codes that several names share.
struct ZGlyphNameTable {
    struct NameHash {
        size_t operator()(const QString& name) const noexcept { return qHash(name); }
    };
    std::unordered_map<QString, uint16_t, NameHash> name2Code;
    std::map<uint16_t, QStringList> code2Names;  // only codes of two or more names

    static ZGlyphNameTable fromText(const QByteArray& text);
    // The code of a name: from the list, else a "uniXXXX" name of exactly four hex digits.
    std::optional<uint16_t> unicodeForName(const QString& name) const;
};

class ZBCharMapCache;

// The glyph-name map of one TeX name.
class ZBTeXFontCharMap {
public:
    // initWithTeXName_fontName: finds the font and builds the map.
    ZBTeXFontCharMap(const QString& texName, const QString& fontName, ZBCharMapCache& cache);

    void generateCodeList();
    void generateCharMapWithNames_texBegChar_forFont(const QStringList& names, int texBegChar, ZBFont* font);
    ZBTeXCharMapPtr charMapCodeList() const { return mCodeList; }
    const QString& texName() const { return mTeXName; }
    const QString& psName() const { return mPSName; }

private:
    ZBCharMapCache& mCache;
    QString mTeXName;
    QString mPSName;
    ZBTeXCharMapPtr mCodeList;
};

// Where the char maps find what they combine.
struct ZCharMapSources {
    // Null: the shared TeX font collection.
    ZBTeXFontCollection* collection = nullptr;
    // findTFMRsrcForTeXName.
    std::function<std::shared_ptr<ZBTFMRsrc>(const QString& name, bool exact)> findTFM;
    ZTeXFileLookup lookup = ZTeXFileLookup::texDatabase();
};

// The glyph-name maps by TeX name, and the glyph list.
class ZBCharMapCache {
public:
    static ZBCharMapCache& sharedCharMapCache();
    explicit ZBCharMapCache(ZCharMapSources sources);
    ~ZBCharMapCache();

    // The map of the TeX name, made with this font name on the first request and then kept
    // for the TeX name whatever font comes.
    ZBTeXCharMapPtr charMapCodeListForTeXName(const QString& texName, const QString& fontName);
    // Read on first need from "glyphlist.txt"; empty when the file is missing.
    const ZGlyphNameTable& glyphNameTable();
    ZBTeXFontCollection& collection();
    std::shared_ptr<ZBTFMRsrc> findTFM(const QString& name, bool exact);

private:
    ZCharMapSources mSources;
    std::optional<ZGlyphNameTable> mGlyphNames;
    std::map<QString, std::unique_ptr<ZBTeXFontCharMap>> mTeXName2CharMap;
};

// The folder "glyph_maps" of "texts/font maps": level 0 in the default, 1 in the user
// preferences; null when there is none. The application installs the look-up.
using ZGlyphMapsFolderLookup = std::function<ZBFileRefPtr(int level)>;
void setGlyphMapsFolderLookup(ZGlyphMapsFolderLookup lookup);

class ZBGlyphMaps {
public:
    // Made on first use: both folders are scanned then.
    static ZBGlyphMaps& sharedGlyphMaps();
    ZBGlyphMaps(ZBFileRefPtr defaultFolder, ZBFileRefPtr userFolder, ZBCharMapCache& cache);

    // The map the glyph drawer uses: tried with the font's PostScript name, its display name
    // and the other names the registry knows it by.
    ZBTeXCharMapPtr charMapForTeXNameAndFont(const QString& texName, ZBFont* font);
    ZBTeXCharMapPtr charMapForTeXNameAndFontName(const QString& texName, const QString& fontName);

    // Fills the glyphs of a 256-entry map from a glyph map file's text (ISO Latin-1).
    static void applyGlyphMapText(const QByteArray& text, ZBMutableTeXCharMap& map);
    // Key → file name of a level.
    const std::map<QString, QString>& files(int level) const { return level == 0 ? mDefaultFiles : mUserFiles; }

private:
    static std::map<QString, QString> scanFolder(const ZBFileRefPtr& folder);

    ZBCharMapCache& mCache;
    ZBFileRefPtr mDefaultFolder;
    ZBFileRefPtr mUserFolder;
    std::map<QString, QString> mDefaultFiles;
    std::map<QString, QString> mUserFiles;
    std::map<QString, ZBTeXCharMapPtr> mMaps;
};
