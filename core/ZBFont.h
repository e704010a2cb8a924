// Installed fonts by name, and QuickDraw faces. A `ZBFont` is one installed face known by its
// PostScript name; `ZBFontCollection` is the process-wide registry that finds it by its
// PostScript, full, family or mapped Japanese name and remembers names that are missing.
// Fonts come from fontconfig; a font's program is its file and face index.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class ZBFontCollection;
class PlistDict;
class PlistValue;

// QuickDraw face bits.
enum : uint8_t {
    kQDBold = 1,
    kQDItalic = 2,
    kQDUnderline = 4,
    kQDOutline = 8,
    kQDShadow = 16,
    kQDCondense = 32,
    kQDExtend = 64,
};
// Font trait bits.
enum : uint32_t { kTraitItalic = 1, kTraitBold = 2, kTraitExpanded = 0x20, kTraitCondensed = 0x40 };

uint8_t qdFaceFromFontTraits(uint32_t traits);
uint32_t fontTraitsFromQDFace(uint8_t face);
// The family part of a PostScript name: style words, a "-W<digit>" weight and the last "-" off.
QString normalizedPostScriptName(const QString& psName);

// The font program: what a renderer loads.
struct ZBFontFile {
    QString path;
    int index = 0;
};
// The font program at a size in points.
struct ZBSizedFont {
    ZBFontFile file;
    double size = 0;
};

// What the registry knows of an installed face.
struct ZBFontInfo {
    QString psName;
    QStringList fullNames;  // the first is the display name
    QStringList familyNames;
    QString style;
    ZBFontFile file;
    int weight = 80;    // fontconfig scale: 80 regular, 200 bold
    int slant = 0;      // 0 roman, 100 italic, 110 oblique
    int width = 100;    // 100 normal
    QStringList langs;  // of the scripts the registry tells apart (ja, ko, zh-tw, zh-cn)
};

class ZBFont {
public:
    // The shared invalid font: no name; it stands for names known to be missing.
    static ZBFont* invalidZBFont();
    // Fonts are made by the collection only and live for the process.
    explicit ZBFont(ZBFontInfo info, ZBFontCollection* owner);
    ZBFont(const ZBFont&) = delete;
    ZBFont& operator=(const ZBFont&) = delete;

    bool isValid() const { return !mInfo.psName.isEmpty(); }
    const QString& postscriptName() const { return mInfo.psName; }
    // Null without a platform font.
    QString displayName() const;
    const ZBFontInfo& info() const { return mInfo; }
    QString description() const { return QStringLiteral("ZBFont; name = %1").arg(mInfo.psName); }

    // The font program; none for the invalid font or when its file is gone.
    std::optional<ZBFontFile> cgFont() const;
    // The platform font at the default size (12) or at a size; none when there is none.
    std::optional<ZBSizedFont> nsFont() const;
    std::optional<ZBSizedFont> nsFontWithSize(double size) const;

    uint32_t find_QDEncoding() const;
    uint32_t base_CFEnc() const;
    uint32_t fontCFEnc() const { return base_CFEnc(); }
    // 1 Japanese, 2 traditional Chinese, 3 Korean, 25 simplified Chinese, other codes below 42;
    // -1 unknown.
    int xscriptCode() const;
    QString correctNameEnc(const QString& name) const;

    uint8_t qdFace() const;
    // The member of the family with that face (bold, italic, condense, extend); itself when the
    // family has none.
    ZBFont* fontWithQDFace(uint8_t face);

    static ZBFont* findFontFromName(const QString& name);
    static std::vector<ZBFont*> allFonts();

private:
    ZBFontInfo mInfo;
    ZBFontCollection* mOwner;
    mutable std::optional<ZBSizedFont> mCachedNSFont;
    mutable uint32_t mCFEncBase = 0xFFFF;
    std::map<int, ZBFont*> mFacedFonts;
    mutable uint8_t mQDFace = 0;
    mutable uint16_t mFlags = 0;  // 16 encoding found, 32 face computed
};

// Where the registry learns of installed fonts; tests may give a list of their own.
class ZBFontSource {
public:
    virtual ~ZBFontSource() = default;
    // Every installed face.
    virtual std::vector<ZBFontInfo> allFaces() = 0;
    // The faces that have the name as PostScript, full or family name (exact, any case).
    virtual std::vector<ZBFontInfo> facesNamed(const QString& name) = 0;
    // The faces of a family.
    virtual std::vector<ZBFontInfo> familyFaces(const QString& family) = 0;
};
std::unique_ptr<ZBFontSource> makeFontconfigSource();
// Starts loading the system's font configuration on a thread, so that a program can do other
// work of its start meanwhile; the first use of the registry waits for it.
void loadFontRegistryInBackground();

class ZBFontCollection {
public:
    explicit ZBFontCollection(std::unique_ptr<ZBFontSource> source);
    ~ZBFontCollection();
    ZBFontCollection(const ZBFontCollection&) = delete;
    ZBFontCollection& operator=(const ZBFontCollection&) = delete;

    // The process-wide registry over fontconfig, made on first use.
    static ZBFontCollection* sharedFontCollection();

    ZBFont* findFontFromAnyName(const QString& name);
    std::vector<ZBFont*> allFonts();
    ZBFont* registerPSName_created(const ZBFontInfo& info, bool* created);
    void registerAnyName_forFont(const QString& name, ZBFont* font);
    ZBFont* findFontUsingNormalizedName(const QString& name);
    bool advance_Search();
    void registerAllCTFonts();
    void registerOtherQDNames();
    // The faces of the family of a font (its first family name).
    std::vector<ZBFont*> familyMembers(const ZBFont* font);
    uint64_t searchStep() const { return mSearchStep; }

private:
    ZBFont* registerInfo(const ZBFontInfo& info);

    std::unique_ptr<ZBFontSource> mSource;
    std::map<QString, std::unique_ptr<ZBFont>> mPSName2Font;
    std::map<QString, ZBFont*> mAnyName2Font;
    uint64_t mSearchStep = 0;
};

// ---- faces and text attributes
//
// These work on the attribute dictionaries of styled text (the keys of ZAttr); the font
// attribute is the value `fontAttrValue` makes.
namespace zfont {

// The value of ZAttr::Font for a font (no size: ZAttr::FontSize holds that).
PlistValue fontAttrValue(ZBFont* font);
// Null when the attributes hold no font made by `fontAttrValue`.
ZBFont* fontOfAttributes(const PlistDict& attrs);

// The face that the attributes show: the font's own face, then stroke width, obliqueness,
// expansion, underline and shadow. The obliqueness and expansion found are given back.
uint8_t qdFaceFromAttributes(const PlistDict& attrs, double* outObliqueness = nullptr, double* outExpansion = nullptr);
// Changes the attributes to show the face (condense with extend counts as neither). With
// `changeFont` the font becomes its family's member of that face first. A given obliqueness
// or expansion other than 0 is stored in place of the standard one.
void applyQDFaceToAttributes(uint8_t face, PlistDict& attrs, bool changeFont, double obliqueness = 0,
                             double expansion = 0);
// A new dictionary of the font at the size, made to show the face.
PlistDict attributesForFontWithQDFace(ZBFont* font, double size, uint8_t face, bool changeFont, double obliqueness,
                                      double expansion);

}  // namespace zfont
