// Where the metrics of a TeX font name are, and which system font draws it. The Unix finder
// looks names up in the TeX file database and maps JFMs through the pTeX JFM map; the finders
// and their caches are process-wide and live until they are released.
#pragma once

#include "ZBFontSpec.h"
#include "ZBTFM.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class ZBFont;
class ZBJFMFontStyler;
class ZUnixTeXJFMMap;

// The psfonts map of the TeX font collection: a font for a TeX name (setting slant and
// extension when the map gives them), and the style alone.
struct ZTeXFontCollectionLookup {
    std::function<ZBFont*(const QString& texName, double* slant, double* extension)> findFont;
    std::function<bool(const QString& texName, double* slant, double* extension)> findStyle;
};
void setTeXFontCollectionLookup(ZTeXFontCollectionLookup lookup);

class ZUnixTFMFinder {
public:
    ZUnixTFMFinder();
    ~ZUnixTFMFinder();
    ZUnixTFMFinder(const ZUnixTFMFinder&) = delete;
    ZUnixTFMFinder& operator=(const ZUnixTFMFinder&) = delete;

    ZBTFMRsrcPtr findTFMRsrc(const QString& name, bool exact);
    ZBFontSpecPtr jfmFontSpec(const QString& name);
    void rebuildJFMMaps();
    QStringList jfmNames();
    int otfTypeForJFMName(const QString& name);
    ZUnixTeXJFMMap& mapOwner() { return *mMapOwner; }

private:
    ZBFontSpecPtr entry(const QString& name) const;
    ZBFontSpecPtr resolveMarker(const ZBFontSpecPtr& spec) const;

    std::map<QString, ZBTFMRsrcPtr> mCache;  // null: the lookup failed
    std::map<QString, ZBFontSpecPtr> mJFMMap;
    std::unique_ptr<ZUnixTeXJFMMap> mMapOwner;
    std::optional<std::map<QString, int>> mOTFTypes;
    std::unique_ptr<ZBJFMFontStyler> mStyler;
};

void createTFMFinders();
// The Textures application is not indexed here: only the Unix finder is made.
void setupTFMFinders(const ZBFileRefPtr& texturesApplication);
void releaseTFMFinders();
ZUnixTFMFinder* unixTFMFinder();

ZBTFMRsrcPtr findTFMRsrcForTeXName(const QString& name, bool exact);
ZBFontSpecPtr fontSpecForTeXName(const QString& texName, const QString& macFontName, bool fromTextures,
                                 bool courierAllowed, bool* missing);
ZBFont* findFontByGuessingName(const QString& name);
void setMissingFontName(const QString& texName, const QString& fontName);
std::optional<QString> fontNameForTeXName(const QString& texName);
void resetKanjiMapsOfKind(int kind);
// The OpenType type of a JFM name (0 none, 1 Unicode, 2 CID).
int otfTypeForJFMName(const QString& name);

QString splitTrailingSizeDigits(const QString& name, int64_t* value);
bool parseFaceSuffix(const QString& name, QString* base, uint8_t* face);
QString faceSuffixBaseName(const QString& name);
bool hasFaceSuffix(const QString& name);
QString jfmMapBaseName(const QString& name);
// The first 16-bit word of the file; none when it cannot be read.
std::optional<uint16_t> readTFMSign(const ZBFileRefPtr& file);
