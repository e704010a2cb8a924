/*
 * Presents a list of font faces as families, family members and named collections. The faces come
 * from the caller or from fontconfig, and ZListFontManager indexes them once in its constructor;
 * later queries just read that index. Where two faces share a PostScript name the earlier one
 * wins, so the order of the list matters. Faces keep fontconfig's own weight, slant and width
 * numbers, which are turned into manager weights and trait bits when members are asked for.
 */
#include "ZFontManager.h"
#include "ZFontconfigPattern.h"

#include <fontconfig/fontconfig.h>

#include <QLocale>

#include <algorithm>
#include <map>
#include <set>

namespace {

class ZListFontManager final : public ZFontManager {
public:
    // Every list and index is filled here and not changed later. A font installed afterwards
    // therefore doesn't appear in an existing manager.
    explicit ZListFontManager(std::vector<ZFontFace> faces) : mFaces(std::move(faces))
    {
        std::set<QString> seenNames;
        for (size_t i = 0; i < mFaces.size(); ++i) {
            const ZFontFace& face = mFaces[i];
            // The name is inserted last, after both empty checks, so a face without a family
            // doesn't claim its PostScript name and a later usable face may still take it.
            if (face.psName.isEmpty() || face.families.isEmpty() || !seenNames.insert(face.psName).second)
                continue;
            const QString& family = face.families.first();
            auto [it, added] = mFamilyFaces.try_emplace(family);
            if (added)
                mFamilies.append(family);
            // This is a position in mFaces, counting the skipped faces too, so mFaces must not be
            // reordered.
            it->second.push_back(i);
            mAll.append(face.psName);
            if (face.japanese)
                mJapanese.append(face.psName);
            if (face.mono)
                mFixed.append(face.psName);
        }
        // Names that differ just in case fall back to the exact comparison, which keeps their
        // order fixed. Members and collections stay in the order of the face list.
        std::sort(mFamilies.begin(), mFamilies.end(), [](const QString& a, const QString& b) {
            const int c = a.compare(b, Qt::CaseInsensitive);
            return c != 0 ? c < 0 : a < b;
        });
        mLanguages = userFontLanguages();
    }

    QStringList availableFontFamilies() const override { return mFamilies; }

    std::vector<ZFontMember> availableMembersOfFontFamily(const QString& family) const override
    {
        std::vector<ZFontMember> out;
        const auto it = mFamilyFaces.find(family);
        if (it == mFamilyFaces.end())
            return out;
        for (size_t i : it->second) {
            const ZFontFace& f = mFaces[i];
            out.push_back({f.psName, f.style, managerWeightOfFontFace(f), traitsOfFontFace(f)});
        }
        return out;
    }

    QString localizedNameForFamily(const QString& family) const override
    {
        // Families are keyed by the first family name of a face. Any other of its names isn't
        // found here and comes back unchanged.
        const auto it = mFamilyFaces.find(family);
        if (it == mFamilyFaces.end() || it->second.empty())
            return family;
        const ZFontFace& f = mFaces[it->second.front()];
        // The languages form the outer loop, so the user's preference outranks the order of names
        // in the font. With languages ja, en and names tagged en, ja, the second name is returned.
        // Names and tags pair by position, so k stays within both lists.
        for (const QString& language : mLanguages)
            for (qsizetype k = 0; k < f.families.size() && k < f.familyLangs.size(); ++k)
                if (f.familyLangs[k] == language)
                    return f.families[k];
        return family;
    }

    QStringList collectionNames() const override
    {
        return {kZAllFontsCollection, kZJapaneseCollection, kZFixedWidthCollection};
    }

    QStringList postscriptNamesOfCollection(const QString& name) const override
    {
        if (name == kZAllFontsCollection)
            return mAll;
        if (name == kZJapaneseCollection)
            return mJapanese;
        if (name == kZFixedWidthCollection)
            return mFixed;
        return {};
    }

private:
    std::vector<ZFontFace> mFaces;
    std::map<QString, std::vector<size_t>> mFamilyFaces;
    QStringList mFamilies, mAll, mJapanese, mFixed, mLanguages;
};

using zfc::patternInt;
using zfc::patternStrings;

// Returns the faces ordered by font file, and an empty list when fontconfig gives no set.
std::vector<ZFontFace> fontconfigFaces()
{
    std::vector<ZFontFace> faces;
    FcInit();
    // An empty pattern matches every font. The object set names the properties that each result
    // carries, so a property read in the loop must also be listed there.
    FcPattern* pattern = FcPatternCreate();
    FcObjectSet* os = FcObjectSetBuild(FC_POSTSCRIPT_NAME, FC_FAMILY, FC_FAMILYLANG, FC_STYLE, FC_WEIGHT, FC_SLANT,
                                       FC_WIDTH, FC_SPACING, FC_LANG, FC_FILE, nullptr);
    FcFontSet* set = FcFontList(nullptr, pattern, os);
    if (set) {
        std::vector<std::pair<QString, ZFontFace>> byFile;
        for (int i = 0; i < set->nfont; ++i) {
            FcPattern* p = set->fonts[i];
            ZFontFace face;
            const QStringList ps = patternStrings(p, FC_POSTSCRIPT_NAME);
            if (ps.isEmpty())
                continue;
            face.psName = ps.first();
            face.families = patternStrings(p, FC_FAMILY);
            face.familyLangs = patternStrings(p, FC_FAMILYLANG);
            const QStringList styles = patternStrings(p, FC_STYLE);
            face.style = styles.isEmpty() ? QString() : styles.first();
            face.weight = patternInt(p, FC_WEIGHT, FC_WEIGHT_REGULAR);
            face.slant = patternInt(p, FC_SLANT, FC_SLANT_ROMAN);
            face.width = patternInt(p, FC_WIDTH, FC_WIDTH_NORMAL);
            face.mono = patternInt(p, FC_SPACING, FC_PROPORTIONAL) == FC_MONO;
            FcLangSet* langs = nullptr;
            // FcLangEqual demands Japanese coverage as such, not a match that differs in
            // territory. The language set belongs to the pattern and isn't freed here.
            face.japanese = FcPatternGetLangSet(p, FC_LANG, 0, &langs) == FcResultMatch &&
                            FcLangSetHasLang(langs, reinterpret_cast<const FcChar8*>("ja")) == FcLangEqual;
            const QStringList files = patternStrings(p, FC_FILE);
            byFile.emplace_back(files.isEmpty() ? QString() : files.first(), std::move(face));
        }
        // Frees the patterns and the language sets within them, so it has to wait until the loop
        // has read every face.
        FcFontSetDestroy(set);
        // The same face may be installed under two files: the first file's is kept, as the
        // font registry keeps it.
        std::stable_sort(byFile.begin(), byFile.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        // Faces with the same PostScript name are all still present. The manager's constructor
        // keeps the first, which is why the sort above decides between them.
        for (auto& entry : byFile)
            faces.push_back(std::move(entry.second));
    }
    FcObjectSetDestroy(os);
    FcPatternDestroy(pattern);
    return faces;
}

}  // namespace

// Lists lower-case language tags, most preferred first, each followed by its base language and
// with en as the last resort. For de_AT and fr the result is de-at, de, fr, en. A tag already
// listed keeps its earlier place.
QStringList userFontLanguages()
{
    QStringList out;
    for (const QString& language : QLocale().uiLanguages()) {
        QString tag = language.toLower();
        tag.replace(QLatin1Char('_'), QLatin1Char('-'));
        if (!out.contains(tag))
            out.append(tag);
        const QString base = tag.section(QLatin1Char('-'), 0, 0);
        if (!out.contains(base))
            out.append(base);
    }
    if (!out.contains(QStringLiteral("en")))
        out.append(QStringLiteral("en"));
    return out;
}

// Combines independent bits: a bold, slanted, narrow face gives 2 | 1 | 0x40 = 0x43. Any slant
// other than roman counts, and normal width sets neither width bit.
uint32_t traitsOfFontFace(const ZFontFace& face)
{
    uint32_t t = 0;
    if (face.weight >= FC_WEIGHT_BOLD)
        t |= 2;
    if (face.slant != FC_SLANT_ROMAN)
        t |= 1;
    if (face.width < FC_WIDTH_NORMAL)
        t |= 0x40;
    else if (face.width > FC_WIDTH_NORMAL)
        t |= 0x20;
    return t;
}

// Takes the last step that the weight reaches, so a value between bold and demibold gives 8. The
// loop doesn't stop early, so the table must stay in ascending order. Anything below the first
// step gives 1, and 7 isn't produced.
int managerWeightOfFontFace(const ZFontFace& face)
{
    struct Step {
        int fc;
        int weight;
    };
    static const Step steps[] = {{FC_WEIGHT_THIN, 1},     {FC_WEIGHT_EXTRALIGHT, 2}, {FC_WEIGHT_LIGHT, 3},
                                 {FC_WEIGHT_BOOK, 4},     {FC_WEIGHT_REGULAR, 5},    {FC_WEIGHT_MEDIUM, 6},
                                 {FC_WEIGHT_DEMIBOLD, 8}, {FC_WEIGHT_BOLD, 9},       {FC_WEIGHT_EXTRABOLD, 10},
                                 {FC_WEIGHT_BLACK, 11},   {FC_WEIGHT_EXTRABLACK, 12}};
    int result = 1;
    for (const Step& s : steps)
        if (face.weight >= s.fc)
            result = s.weight;
    return result;
}

std::unique_ptr<ZFontManager> makeFontManagerWithFaces(std::vector<ZFontFace> faces)
{
    return std::make_unique<ZListFontManager>(std::move(faces));
}

// Lists the fonts anew at each call and hands the manager to the caller, unlike the shared one.
std::unique_ptr<ZFontManager> makeFontconfigManager()
{
    return makeFontManagerWithFaces(fontconfigFaces());
}

ZFontManager& ZFontManager::sharedFontManager()
{
    // Made once under the call's own lock, so the panel's background work and the main thread
    // may both come first.
    static std::unique_ptr<ZFontManager> manager = makeFontManagerWithFaces(fontconfigFaces());
    // The static keeps ownership, so callers may hold the reference but must not delete it.
    return *manager;
}
