// System fonts for the PostScript fonts that the font map names: from the PostScript-name
// tables of both font-file indexes, a font file holding the name is found and its font
// registered. Type 1 files of the TeX tree are registered as they are (FreeType reads them).
#pragma once

#include "ZTeXFileLookup.h"

#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <set>

class ZBFont;
class ZBTeXFontFile_Reader;
class ZBSysFontFile_Reader;
class ZBFontScanProgress;

class ZBTeXPSCollection {
public:
    // Loads both indexes, bringing them up to date (load_Plists).
    explicit ZBTeXPSCollection(ZTeXFileLookup lookup = ZTeXFileLookup::texDatabase());
    // The same with given readers and progress.
    ZBTeXPSCollection(ZTeXFileLookup lookup, ZBTeXFontFile_Reader& texReader, ZBSysFontFile_Reader& sysReader,
                      ZBFontScanProgress& progress);
    ~ZBTeXPSCollection();
    ZBTeXPSCollection(const ZBTeXPSCollection&) = delete;
    ZBTeXPSCollection& operator=(const ZBTeXPSCollection&) = delete;

    // A PostScript name (may be empty), the Type 1 file name without extension (may be empty)
    // and the TeX name (may be empty) → a font, or null.
    ZBFont* loadFontForPS_pfab_tfm(const QString& psName, const QString& pfab, const QString& tfm);
    // Installed, OpenType and TrueType files of the body.
    ZBFont* findFont_WithPS_fbody(const QString& psName, const QString& body);
    // The TeX tree's Type 1 files of the body, registered directly.
    ZBFont* fontViaType1_WithPS_fbody(const QString& psName, const QString& body);

    const std::map<QString, QStringList>& ps2LBodies() const { return mPS2LBodies; }
    bool hasFailed(const QString& psName) const { return mFailedPSs.count(psName) != 0; }

private:
    // The TeX tree's files of a type, listed once for the collection.
    QStringList texTreeFiles(const QString& body, const QString& type);
    void load_Plists(ZBTeXFontFile_Reader& texReader, ZBSysFontFile_Reader& sysReader, ZBFontScanProgress& progress);

    ZTeXFileLookup mLookup;
    std::map<QString, QStringList> mPS2LBodies;
    std::map<QString, std::map<QString, QStringList>> mSysBase2Dir2Files;
    std::set<QString> mFailedPSs;
    std::map<QString, std::map<QString, std::map<QString, QStringList>>> mTypeListings;
};
