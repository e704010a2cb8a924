/*
 * Resolves a TeX font name to a font, to a slant and extension, or to glyph names. The three
 * queries ask the map parser for an exact line first and then for a loose one; the font and
 * glyph-name queries end with a Type 1 file named like the TeX font. One shared instance is made
 * on demand, and the hooks installed at the end of the file go through it.
 */
#include "ZBTeXFontCollection.h"

#include "ZBFont.h"
#include "ZBFontFiles.h"
#include "ZBTeXEncCollection.h"
#include "ZBTeXMapParser.h"
#include "ZBTeXPSCollection.h"
#include "ZTFMFinders.h"

#include <QFileInfo>

namespace {

std::unique_ptr<ZBTeXFontCollection>& sharedSlot()
{
    static std::unique_ptr<ZBTeXFontCollection> slot;
    return slot;
}

// The file name without its extension when it is a Type 1 file; empty otherwise, and for names
// that could reach outside the file database.
QString type1Body(const QString& file)
{
    if (!isPlainFileName(file))
        return QString();
    const QString ext = QFileInfo(file).suffix().toLower();
    if (ext != QLatin1String("pfa") && ext != QLatin1String("pfb"))
        return QString();
    // The extra 1 drops the dot: "cmr10.pfb" has 9 characters, so 9 - 3 - 1 keeps the 5 of
    // "cmr10".
    return file.left(file.size() - ext.size() - 1);
}

}  // namespace

ZBTeXFontCollection* ZBTeXFontCollection::sharedTeXFontCollection()
{
    auto& slot = sharedSlot();
    if (!slot)
        slot = std::make_unique<ZBTeXFontCollection>();
    return slot.get();
}

void ZBTeXFontCollection::releaseSharedTeXFontCollection()
{
    // Destroys the collection, so pointers from sharedTeXFontCollection() must not be kept across
    // this call.
    sharedSlot().reset();
}

ZBTeXFontCollection::ZBTeXFontCollection(ZTeXFileLookup lookup) : mLookup(std::move(lookup))
{
    mTeXEncCollection = std::make_unique<ZBTeXEncCollection>(mLookup);
    // The encoding collection has to exist by now, because its list for "8a" becomes the standard
    // list of the glyph-list collection. If it can't be read, that standard list is empty.
    const QStringList standard = mTeXEncCollection->glyphNameListForENC(QStringLiteral("8a")).value_or(QStringList());
    mGlyphListCollection = std::make_unique<ZBGlyphListCollection>(standard, mLookup);
    mTeXMapParser = std::make_unique<ZBTeXMapParser>(mLookup);
}

ZBTeXFontCollection::~ZBTeXFontCollection() = default;

ZBTeXPSCollection& ZBTeXFontCollection::psCollection()
{
    if (!mTeXPSCollection)
        mTeXPSCollection = std::make_unique<ZBTeXPSCollection>(mLookup);
    return *mTeXPSCollection;
}

ZBFont* ZBTeXFontCollection::findFontForTeXName_slant_extension(const QString& texName, double* slant,
                                                                double* extension)
{
    if (slant)
        *slant = 0;
    if (extension)
        *extension = 0;
    QString wanted;
    ZBFont* result = nullptr;
    bool fromLoose = false;
    // A readable line that yields no font does not end the search: the loose pass still runs, then
    // the fallback on the TeX name.
    for (bool exact : {true, false}) {
        QString psName, file;
        double s = 0, e = 0;
        if (!mTeXMapParser->getInfoViaMapForTeXName_ps_enc_file_slant_extension_exact(texName, &psName, nullptr, &file,
                                                                                      &s, &e, exact))
            continue;
        if (slant)
            *slant = s;
        if (extension)
            *extension = e;
        if (exact)
            wanted = psName;
        // Tried before psCollection(), whose first call scans the font folders; a name found here
        // spares that scan.
        if (!psName.isEmpty())
            result = ZBFont::findFontFromName(psName);
        if (!result)
            result = psCollection().loadFontForPS_pfab_tfm(psName, type1Body(file), texName);
        if (result) {
            fromLoose = !exact;
            break;
        }
    }
    if (!result && isPlainFileName(texName)) {
        // The empty PostScript name makes the loader read it from the file. The loop stops at the
        // first file found even without a font, since the loader looks for both types itself and a
        // second call would repeat the first.
        for (const char* type : {"pfb", "pfa"}) {
            if (mLookup.findFile && mLookup.findFile(texName, QString::fromLatin1(type), true)) {
                result = psCollection().loadFontForPS_pfab_tfm(QString(), texName, texName);
                break;
            }
        }
    }
    // Reported when the exact line named a PostScript font but the font came from the loose line,
    // so the two may differ.
    if (result && fromLoose && !wanted.isEmpty())
        fontTableMessage(QStringLiteral("T1macError"), QStringLiteral("Replacement"), result->postscriptName(), wanted);
    return result;
}

bool ZBTeXFontCollection::findStyleForTeXName_slant_extension(const QString& texName, double* slant, double* extension)
{
    for (bool exact : {true, false})
        if (mTeXMapParser->getInfoViaMapForTeXName_ps_enc_file_slant_extension_exact(texName, nullptr, nullptr, nullptr,
                                                                                     slant, extension, exact))
            return true;
    return false;
}

std::optional<QStringList> ZBTeXFontCollection::glyphNameListForTeXName(const QString& texName)
{
    for (bool exact : {true, false}) {
        QString encName, file;
        if (!mTeXMapParser->getInfoViaMapForTeXName_ps_enc_file_slant_extension_exact(texName, nullptr, &encName, &file,
                                                                                      nullptr, nullptr, exact))
            continue;
        // The line's encoding vector takes precedence over the encoding inside its font file; when
        // neither gives a list, the search goes on.
        if (!encName.isEmpty() && isPlainFileName(encName))
            if (std::optional<QStringList> list = mTeXEncCollection->glyphNameListForENC(encName))
                return list;
        const QString body = type1Body(file);
        if (!body.isEmpty())
            if (std::optional<QStringList> list = mGlyphListCollection->glyphNameListForPFABAFM(body))
                return list;
    }
    if (!isPlainFileName(texName))
        return std::nullopt;
    return mGlyphListCollection->glyphNameListForPFABAFM(texName);
}

void installTeXFontCollectionLookup()
{
    ZTeXFontCollectionLookup lookup;
    // Fetches the shared instance at call time instead of capturing a pointer, so the hook keeps
    // working after a release.
    lookup.findFont = [](const QString& texName, double* slant, double* extension) {
        return ZBTeXFontCollection::sharedTeXFontCollection()->findFontForTeXName_slant_extension(texName, slant,
                                                                                                  extension);
    };
    lookup.findStyle = [](const QString& texName, double* slant, double* extension) {
        return ZBTeXFontCollection::sharedTeXFontCollection()->findStyleForTeXName_slant_extension(texName, slant,
                                                                                                   extension);
    };
    setTeXFontCollectionLookup(std::move(lookup));
}
