/*
 * Turns a PostScript name, or a Type 1 file that supplies one, into a registered font.
 * Construction updates both font-file indexes and copies their tables; afterwards a request goes
 * from the PostScript name to file bodies and from these to candidate paths, which are registered
 * in turn until one succeeds. Names without a result are remembered, so their search and its
 * messages are not repeated during the collection's life.
 */
#include "ZBTeXPSCollection.h"

#include "ZBFont.h"
#include "ZBFontFile_Reader.h"
#include "ZBFontFiles.h"
#include "ZBFontScanProgress.h"

#include <QFileInfo>

#include <chrono>
#include <cstdio>

namespace {

const QString kT1Table = QStringLiteral("T1macError");

}  // namespace

ZBTeXPSCollection::ZBTeXPSCollection(ZTeXFileLookup lookup) : mLookup(std::move(lookup))
{
    // The readers and the progress object may be local, since load_Plists copies what later
    // requests need.
    ZBSysFontFile_Reader sysReader;
    ZBTeXFontFile_Reader texReader(mLookup);
    const std::unique_ptr<ZBFontScanProgress> progress = ZBFontScanProgress::progress();
    load_Plists(texReader, sysReader, *progress);
}

ZBTeXPSCollection::ZBTeXPSCollection(ZTeXFileLookup lookup, ZBTeXFontFile_Reader& texReader,
                                     ZBSysFontFile_Reader& sysReader, ZBFontScanProgress& progress)
    : mLookup(std::move(lookup))
{
    load_Plists(texReader, sysReader, progress);
}

ZBTeXPSCollection::~ZBTeXPSCollection() = default;

void ZBTeXPSCollection::load_Plists(ZBTeXFontFile_Reader& texReader, ZBSysFontFile_Reader& sysReader,
                                    ZBFontScanProgress& progress)
{
    const auto start = std::chrono::steady_clock::now();
    // Counted before either update starts, so that one progress display covers both readers.
    const uint64_t total = sysReader.countUpdates() + texReader.countUpdates();
    progress.prepareForTotalCount(total);
    sysReader.updateWithProgress(&progress);
    texReader.updateWithProgress(&progress);

    mPS2LBodies = texReader.ps2BodiesFromB2D2I();
    // Bodies from the TeX index keep their place in front, and loading tries them in that order.
    // TeX bodies a, b and system bodies b, c merge to a, b, c.
    for (const auto& [ps, bodies] : sysReader.ps2BodiesFromB2D2I()) {
        QStringList& merged = mPS2LBodies[ps];
        for (const QString& b : bodies)
            if (!merged.contains(b))
                merged.append(b);
    }
    mSysBase2Dir2Files = sysReader.b2d2fsFromB2D2I();

    progress.endProgress();
    // The steady clock is unaffected by changes of the system time.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (seconds > 1.0)
        std::fprintf(stderr, "Font scanning took %f seconds\n", seconds);
}

ZBFont* ZBTeXPSCollection::loadFontForPS_pfab_tfm(const QString& psNameIn, const QString& pfab, const QString& tfm)
{
    Q_UNUSED(tfm);  // only the outline converter needed the metrics
    QString psName = psNameIn;
    if (psName.isEmpty() && pfab.isEmpty())
        return nullptr;
    // The file serves just to find the PostScript name; when the caller gives one, pfab is not
    // consulted. A failure here is not recorded, as there is no name to record it under.
    if (psName.isEmpty()) {
        if (!mLookup.findFile || !isPlainFileName(pfab))
            return nullptr;
        ZBFileRefPtr file = mLookup.findFile(pfab, QStringLiteral("pfb"), true);
        if (!file)
            file = mLookup.findFile(pfab, QStringLiteral("pfa"), true);
        if (file)
            psName = readType1FontName(file);
        if (psName.isEmpty())
            return nullptr;
    }
    if (mFailedPSs.count(psName))
        return nullptr;
    const auto it = mPS2LBodies.find(psName);
    if (it != mPS2LBodies.end()) {
        const QStringList bodies = it->second;
        // Two separate passes make an installed, OpenType or TrueType file of a later body win
        // over a Type 1 file of an earlier one.
        for (const QString& body : bodies)
            if (ZBFont* font = findFont_WithPS_fbody(psName, body))
                return font;
        for (const QString& body : bodies)
            if (ZBFont* font = fontViaType1_WithPS_fbody(psName, body))
                return font;
    }
    // Also reached when the tables don't know the name. The entry stays, so a font installed later
    // is found only by a new collection.
    mFailedPSs.insert(psName);
    return nullptr;
}

QStringList ZBTeXPSCollection::texTreeFiles(const QString& body, const QString& type)
{
    // An empty listing is stored too, so the lookup is asked once per type even when it has no
    // files.
    auto it = mTypeListings.find(type);
    if (it == mTypeListings.end()) {
        it = mTypeListings
                 .emplace(type, mLookup.allFilesWithType ? mLookup.allFilesWithType(type)
                                                         : std::map<QString, std::map<QString, QStringList>>())
                 .first;
    }
    return ZBTeXFontFile_Reader::allFilesWithFBody_type(body, type, it->second);
}

ZBFont* ZBTeXPSCollection::findFont_WithPS_fbody(const QString& psName, const QString& body)
{
    // The order is the preference: installed files, then OpenType, then TrueType files of the TeX
    // tree.
    QStringList candidates = ZBSysFontFile_Reader::allFilesWithFBody_inB2D2Fs(body, mSysBase2Dir2Files);
    candidates += texTreeFiles(body, QStringLiteral("otf"));
    candidates += texTreeFiles(body, QStringLiteral("ttf"));
    for (const QString& path : candidates) {
        const ZBFileRefPtr fref = ZBFileRef::fileRefWithPath(path);
        // The paths come from listings made earlier, so a file may be gone by now; it is skipped
        // without a message.
        if (!fref->fileExists())
            continue;
        if (ZBFont* font = registerFontInFRef_psName(fref, psName))
            return font;
        // One file that can't be registered does not end the search; the next candidate is tried.
        fontTableMessage(kT1Table, QStringLiteral("CantRegister"), psName, fref->fileName());
    }
    return nullptr;
}

ZBFont* ZBTeXPSCollection::fontViaType1_WithPS_fbody(const QString& psName, const QString& body)
{
    QStringList candidates = texTreeFiles(body, QStringLiteral("pfa"));
    candidates += texTreeFiles(body, QStringLiteral("pfb"));
    bool anyExists = false;
    for (const QString& path : candidates) {
        const ZBFileRefPtr fref = ZBFileRef::fileRefWithPath(path);
        if (!fref->fileExists())
            continue;
        anyExists = true;
        if (ZBFont* font = registerFontInFRef_psName(fref, psName))
            return font;
        fontTableMessage(kT1Table, QStringLiteral("CantRegister"), psName, fref->fileName());
    }
    // Separates "no file" from "file found but not registered", which was reported above. For the
    // body "cmr10" the message names "cmr10.pfa, cmr10.pfb".
    if (!anyExists) {
        const QString files = QStringLiteral("%1.pfa, %1.pfb").arg(body);
        fontTableMessage(kT1Table, QStringLiteral("NotFound"), files);
    }
    return nullptr;
}
