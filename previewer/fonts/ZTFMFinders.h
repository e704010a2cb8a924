// Where the metrics of a TeX font name are, and which system font draws it. The Unix finder
// looks names up in the TeX file database and maps JFMs through the pTeX JFM map; the finders
// and their caches are process-wide and live until they are released.
#pragma once

#include "ZBFontStyle.h"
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
class ZTexturesKanjiMap;
class ZBTexturesTFMRsrc;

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
    // Starts reading the dvipdfmx maps that otfTypeForJFMName asks, on a thread of their own,
    // so that the first page does not wait for all of them.
    void startOTFTypeScan();
    ZUnixTeXJFMMap* jfmMapOwner() const { return mMapOwner.get(); }

private:
    struct SOTFScan;
    ZBFontSpecPtr entry(const QString& name) const;
    ZBFontSpecPtr resolveMarker(const ZBFontSpecPtr& spec) const;

    std::map<QString, ZBTFMRsrcPtr> mCache;  // null: the lookup failed
    mutable std::map<QString, ZBFontSpecPtr> mJFMMap;
    mutable bool mJFMMapRead = false;
    std::unique_ptr<ZUnixTeXJFMMap> mMapOwner;
    std::optional<std::map<QString, int>> mOTFTypes;
    std::unique_ptr<SOTFScan> mOTFScan;
    std::unique_ptr<ZBJFMFontStyler> mStyler;
};

// The TFMs that a Textures installation keeps as '*TFM' resources, indexed by name: the
// resource files are opened again only to load a resource on its first look-up.
class ZTexturesTFMFinder {
public:
    ZTexturesTFMFinder();
    ~ZTexturesTFMFinder();
    ZTexturesTFMFinder(const ZTexturesTFMFinder&) = delete;
    ZTexturesTFMFinder& operator=(const ZTexturesTFMFinder&) = delete;

    // Exactness does not matter here: resource names are matched as indexed.
    ZBTFMRsrcPtr findTFMRsrc(const QString& name, bool exact);
    std::shared_ptr<ZBTexturesTFMRsrc> loadTFMRsrc(const QString& name);
    // The kanji map's font for a Macintosh font name; none when the map does not list it.
    ZBFontSpecPtr kanjiFontSpec(const QString& macFontName, const ZBFontSpecPtr& spec);
    void resetKanjiMaps();
    // The kanji map's owner, made and read on first use.
    ZTexturesKanjiMap* kanjiMapOwner();
    // Throws ZError "File.NotFound" with the relative name of a missing metrics folder.
    void scanTexturesApplication(const ZBFileRefPtr& application);
    void scanResourceFile(const ZBFileRefPtr& file);
    void scanFolder(const ZBFileRefPtr& folder);

    bool isBundle() const { return mIsBundle; }
    // Lower-cased name → the file whose fork holds the resource.
    const std::map<QString, ZBFileRefPtr>& resourceFiles() const { return mResourceFiles; }

private:
    bool mIsBundle = false;
    std::map<QString, ZBFileRefPtr> mResourceFiles;
    std::map<QString, QString> mStoredNames;                       // only where the resource's name is not lower case
    std::map<QString, std::shared_ptr<ZBTexturesTFMRsrc>> mCache;  // null: the load failed
    std::unique_ptr<ZTexturesKanjiMap> mKanjiMap;
};

// The "resources" folder of the user's preferences, made when missing; the application
// installs the look-up. Without one no such folder is scanned.
using ZUserResourcesFolderLookup = std::function<ZBFileRefPtr()>;
void setUserResourcesFolderLookup(ZUserResourcesFolderLookup lookup);

void createTFMFinders();
// With a Textures application its TFM resources are indexed too (and the user's resources
// folder); a missing metrics folder is shown as an alert and set-up goes on.
void setupTFMFinders(const ZBFileRefPtr& texturesApplication);
void releaseTFMFinders();
// The finders over the installed TeX before any preference folder exists: the resources are
// the application's, and the pTeX font map is the one of the default preference folder.
// Tests, benchmarks and the fuzz target start this way.
void setupTFMFindersWithDefaultPrefs(const QString& resourceFolder, const QString& defaultPrefsFolder);
ZUnixTFMFinder* unixTFMFinder();
ZTexturesTFMFinder* texturesTFMFinder();
// The Textures finder's kanji map look-up; none without a Textures finder.
ZBFontSpecPtr texturesKanjiFontSpec(const QString& macFontName, const ZBFontSpecPtr& spec);

ZBTFMRsrcPtr findTFMRsrcForTeXName(const QString& name, bool exact);
ZBFontSpecPtr fontSpecForTeXName(const QString& texName, const QString& macFontName, bool fromTextures,
                                 bool courierAllowed, bool* missing);
ZBFont* findFontByGuessingName(const QString& name);
void setMissingFontName(const QString& texName, const QString& fontName);
std::optional<QString> fontNameForTeXName(const QString& texName);
void resetKanjiMapsOfKind(int kind);
// The font map panels of the two maps, when their finder exists.
void openUnixJFMMapDialog();
void openTexturesKanjiMapDialog();
// The OpenType type of a JFM name (0 none, 1 Unicode, 2 CID).
int otfTypeForJFMName(const QString& name);

QString splitTrailingSizeDigits(const QString& name, int64_t* value);
bool parseFaceSuffix(const QString& name, QString* base, uint8_t* face);
QString faceSuffixBaseName(const QString& name);
bool hasFaceSuffix(const QString& name);
QString jfmMapBaseName(const QString& name);
// The first 16-bit word of the file; none when it cannot be read.
std::optional<uint16_t> readTFMSign(const ZBFileRefPtr& file);
