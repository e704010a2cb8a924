// Fonts made from font files, beside the installed ones of fontconfig: a Type 1 file of the
// TeX tree (PFA or PFB) or an OpenType or TrueType file is read with FreeType as it stands and
// entered into the shared font registry under its PostScript name.
#pragma once

#include "ZBFileRef.h"
#include "ZFormat.h"

#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <span>

class ZBFont;

// The distinct PostScript names of the faces of a file, in face order; none when FreeType
// cannot read the file as a font.
std::optional<QStringList> psNamesInFRef(const ZBFileRefPtr& fref);

// The face of the file whose PostScript name is the name (any case; the first face for an
// empty name), registered in the shared font collection; the font already registered under
// that PostScript name when there is one. Null when the file holds no such face.
ZBFont* registerFontInFRef_psName(const ZBFileRefPtr& fref, const QString& psName);

// The names under which the registry finds this very font: its PostScript, full and family
// names, each only when a lookup of it gives the font.
QStringList registryNamesOfFont(ZBFont* font);

// The glyph id of a glyph name in the font's program; 0 when it has none or no names.
uint32_t glyphIndexForName(const ZBFont* font, QByteArrayView glyphName);

// The glyph names of one font's program, for many lookups: the font's file is found and
// opened once, not again for each name.
class ZGlyphNameIndex {
public:
    explicit ZGlyphNameIndex(const ZBFont* font);
    // As glyphIndexForName.
    uint32_t operator()(QByteArrayView glyphName) const;

private:
    struct FT_FaceRec_* mFace = nullptr;  // null: no file, or a program without glyph names
};

// Whether a name read from a map or a font file may stand as one file name: not empty, no "/",
// no NUL, not "." or "..".
bool isPlainFileName(const QString& name);

// A line on the application console (standard error without one).
void fontConsoleMessage(const QString& text, bool bringToFront);
// The text of the key in a table of "Language.plist", formatted with the values, on the
// console brought to the front; nothing when the key has no text. Gives the text.
QString fontTableMessageArgs(const QString& table, const QString& key, std::span<const ZFormatArg> args);
template <class... A>
QString fontTableMessage(const QString& table, const QString& key, const A&... args)
{
    const std::array<ZFormatArg, sizeof...(A)> list{ZFormatArg(args)...};
    return fontTableMessageArgs(table, key, list);
}
