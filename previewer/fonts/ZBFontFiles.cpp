/*
 * Opens font files through one process-wide FreeType library, picks the face with a wanted
 * PostScript name and hands it to the shared font collection. A face is either opened for one call
 * and closed there, or left in the cache that faces() holds, where it stays until the process
 * ends. Registration puts the chosen face into that cache, and ZGlyphNameIndex later takes it from
 * there by path and face index, so glyph names are looked up without reading the file again. The
 * last functions check file names and write messages to the console.
 */
#include "ZBFontFiles.h"

#include "ZBFont.h"
#include "ZError.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TYPE1_TABLES_H

#include <cstdio>
#include <cstring>
#include <map>
#include <utility>

namespace {

// One FreeType library and the faces opened for glyph look-ups, kept for the process.
class FreeTypeFaces {
public:
    FreeTypeFaces()
    {
        // A failed start leaves the library null, and open then gives null for every path instead
        // of calling FreeType.
        if (FT_Init_FreeType(&mLibrary) != 0)
            mLibrary = nullptr;
    }
    ~FreeTypeFaces()
    {
        // The faces go first: FT_Done_FreeType destroys the faces that still belong to the
        // library, so closing one afterwards would touch freed memory.
        for (auto& [key, face] : mFaces)
            if (face)
                FT_Done_Face(face);
        if (mLibrary)
            FT_Done_FreeType(mLibrary);
    }
    FreeTypeFaces(const FreeTypeFaces&) = delete;
    FreeTypeFaces& operator=(const FreeTypeFaces&) = delete;

    FT_Library library() const { return mLibrary; }

    // A face opened for this call only; null when FreeType cannot read it.
    FT_Face open(const QString& path, long index) const
    {
        if (!mLibrary)
            return nullptr;
        FT_Face face = nullptr;
        const QByteArray p = path.toLocal8Bit();
        if (FT_New_Face(mLibrary, p.constData(), index, &face) != 0)
            return nullptr;
        return face;
    }

    // The map owns the face given here, so callers must not close it. A failed open is stored as
    // null too, and the same path and index are not tried again.
    FT_Face cached(const QString& path, int index)
    {
        const auto key = std::make_pair(path, index);
        auto it = mFaces.find(key);
        if (it == mFaces.end())
            it = mFaces.emplace(key, open(path, index)).first;
        return it->second;
    }

    // Keeps a face opened with `open` for later `cached` calls, or closes it when one is kept
    // already.
    void keep(const QString& path, int index, FT_Face face)
    {
        // The face belongs to this object from here on; the caller must neither close it nor go on
        // using it.
        if (!mFaces.emplace(std::make_pair(path, index), face).second)
            FT_Done_Face(face);
    }

private:
    FT_Library mLibrary = nullptr;
    std::map<std::pair<QString, int>, FT_Face> mFaces;  // null: could not be opened
};

FreeTypeFaces& faces()
{
    static FreeTypeFaces f;
    return f;
}

QString postscriptNameOf(FT_Face face)
{
    const char* name = FT_Get_Postscript_Name(face);
    return name ? QString::fromLatin1(name) : QString();
}

ZBFontInfo infoOfFace(FT_Face face, const QString& path, int index)
{
    ZBFontInfo info;
    info.psName = postscriptNameOf(face);
    const QString family = face->family_name ? QString::fromUtf8(face->family_name) : QString();
    info.style = face->style_name ? QString::fromUtf8(face->style_name) : QString();
    PS_FontInfoRec psInfo;
    // Only fonts with PostScript font info give a full name of their own. Otherwise it is put
    // together: family "Foo" with style "Bold" becomes "Foo Bold".
    if (FT_Get_PS_Font_Info(face, &psInfo) == 0 && psInfo.full_name)
        info.fullNames.append(QString::fromLatin1(psInfo.full_name));
    else if (!family.isEmpty())
        info.fullNames.append(info.style.isEmpty() ? family : family + u' ' + info.style);
    if (!family.isEmpty())
        info.familyNames.append(family);
    info.file = {path, index};
    // Only the bold flag is looked at, so a light or medium face gets 80 just like a regular one.
    info.weight = (face->style_flags & FT_STYLE_FLAG_BOLD) ? 200 : 80;
    info.slant = (face->style_flags & FT_STYLE_FLAG_ITALIC) ? 100 : 0;
    return info;
}

}  // namespace

std::optional<QStringList> psNamesInFRef(const ZBFileRefPtr& fref)
{
    if (!fref)
        return std::nullopt;
    const QString path = fref->filePath();
    FT_Face first = faces().open(path, 0);
    if (!first)
        return std::nullopt;
    // The count is copied now because the loop closes this first face in its first round.
    const long count = first->num_faces;
    QStringList names;
    for (long i = 0; i < count; ++i) {
        FT_Face face = i == 0 ? first : faces().open(path, i);
        if (!face)
            continue;
        const QString name = postscriptNameOf(face);
        if (!name.isEmpty() && !names.contains(name))
            names.append(name);
        FT_Done_Face(face);
    }
    return names;
}

ZBFont* registerFontInFRef_psName(const ZBFileRefPtr& fref, const QString& psName)
{
    if (!fref)
        return nullptr;
    const QString path = fref->filePath();
    FT_Face first = faces().open(path, 0);
    if (!first) {
        std::fprintf(stderr, "CreateCTFont_FromURL(%s) failed.\n", path.toUtf8().constData());
        return nullptr;
    }
    const long count = first->num_faces;
    std::optional<ZBFontInfo> chosen;
    FT_Face chosenFace = nullptr;
    // Each face that does not match is closed in its own round, so when nothing is chosen no face
    // is left open.
    for (long i = 0; i < count && !chosen; ++i) {
        FT_Face face = i == 0 ? first : faces().open(path, i);
        if (!face)
            continue;
        const QString name = postscriptNameOf(face);
        // A face without a PostScript name is never chosen, not even for an empty psName, since
        // the registry needs that name.
        if (!name.isEmpty() && (psName.isEmpty() || name.compare(psName, Qt::CaseInsensitive) == 0)) {
            chosen = infoOfFace(face, path, int(i));
            chosenFace = face;
        } else {
            FT_Done_Face(face);
        }
    }
    if (!chosen)
        return nullptr;
    // An installed face of that name stays the one the registry gives.
    ZBFontCollection* registry = ZBFontCollection::sharedFontCollection();
    // The lookup also matches other kinds of name, so a hit counts only if its PostScript name is
    // exactly the chosen one.
    if (ZBFont* known = registry->findFontFromAnyName(chosen->psName);
        known && known->postscriptName() == chosen->psName) {
        FT_Done_Face(chosenFace);
        return known;
    }
    // The registered face is read again for its glyph names: reading a Type 1 program is dear.
    faces().keep(path, chosen->file.index, chosenFace);
    return registry->registerPSName_created(*chosen, nullptr);
}

QStringList registryNamesOfFont(ZBFont* font)
{
    QStringList out;
    if (!font || !font->isValid())
        return out;
    QStringList candidates{font->postscriptName(), font->displayName()};
    candidates += font->info().fullNames;
    candidates += font->info().familyNames;
    for (const QString& name : candidates) {
        if (name.isEmpty() || out.contains(name))
            continue;
        // Two fonts can share a family name; the pointer comparison drops a name that leads to the
        // other font.
        if (ZBFontCollection::sharedFontCollection()->findFontFromAnyName(name) == font)
            out.append(name);
    }
    return out;
}

uint32_t glyphIndexForName(const ZBFont* font, QByteArrayView glyphName)
{
    return ZGlyphNameIndex(font)(glyphName);
}

// mFace is borrowed from the process-wide cache, so this class has no destructor to close it and
// copies may share it.
ZGlyphNameIndex::ZGlyphNameIndex(const ZBFont* font)
{
    const std::optional<ZBFontFile> file = font ? font->cgFont() : std::nullopt;
    FT_Face face = file ? faces().cached(file->path, file->index) : nullptr;
    if (face && FT_HAS_GLYPH_NAMES(face))
        mFace = face;
}

uint32_t ZGlyphNameIndex::operator()(QByteArrayView glyphName) const
{
    if (!mFace || glyphName.isEmpty())
        return 0;
    // FreeType wants the name NUL-terminated; names are short.
    char name[128];
    // The buffer takes names of up to 127 bytes and the NUL; a longer one counts as not found.
    if (glyphName.size() >= qsizetype(sizeof name))
        return 0;
    std::memcpy(name, glyphName.data(), size_t(glyphName.size()));
    name[glyphName.size()] = 0;
    return FT_Get_Name_Index(mFace, name);
}

bool isPlainFileName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") && !name.contains(u'/') &&
           !name.contains(QChar(0));
}

void fontConsoleMessage(const QString& text, bool bringToFront)
{
    if (ZAlertPresenter* p = alertPresenter()) {
        p->appendAppConsoleText(text, bringToFront);
        return;
    }
    const QByteArray bytes = text.toUtf8();
    // A line feed is added only when the text does not already end in one.
    std::fprintf(stderr, "%s%s", bytes.constData(), bytes.endsWith('\n') ? "" : "\n");
}

QString fontTableMessageArgs(const QString& table, const QString& key, std::span<const ZFormatArg> args)
{
    const QString format = localizedString(table, key);
    if (format.isEmpty())
        return QString();
    const QString text = formatWithArgs(format, args);
    fontConsoleMessage(text, true);
    return text;
}
