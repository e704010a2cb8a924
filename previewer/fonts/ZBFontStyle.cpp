/*
 * Describes which font to draw with and how to alter it, and reads that description from
 * tab-separated text. A ZBFontSpec is fixed once made and shared by pointer; the replacing methods
 * give a new spec instead of changing one. ZBFontStyle takes a spec, looks for a font that already
 * has the wanted face bits, and keeps the bits that font lacks as the extra face.
 */
#include "ZBFontStyle.h"

#include "StringUtils.h"
#include "ZBFont.h"

#include <cstring>

namespace {
const char kFaceLetters[] = "BIUOS";
}

ZBFontSpec::ZBFontSpec(ZBFont* font, uint8_t face, double slant, double extension, QString marker)
    : mFont(font), mFace(face), mSlant(slant), mExtension(extension), mMarker(std::move(marker))
{
}

ZBFontSpecPtr ZBFontSpec::fontSpecWithFont_face_slant_extension(ZBFont* font, uint8_t face, double slant,
                                                                double extension)
{
    return std::make_shared<const ZBFontSpec>(font, face, slant, extension);
}

ZBFontSpecPtr ZBFontSpec::fontSpecWithFont_face(ZBFont* font, uint8_t face)
{
    return fontSpecWithFont_face_slant_extension(font, face, 0, 0);
}

ZBFontSpecPtr ZBFontSpec::fontSpecWithFont(ZBFont* font)
{
    return fontSpecWithFont_face_slant_extension(font, 0, 0, 0);
}

ZBFontSpecPtr ZBFontSpec::markerSpec(const QString& marker, uint8_t face)
{
    return std::make_shared<const ZBFontSpec>(nullptr, face, 0, 0, marker);
}

ZBFontSpecPtr ZBFontSpec::zeroFontSpec()
{
    static const ZBFontSpecPtr zero = std::make_shared<const ZBFontSpec>(nullptr, 0, 0, 0);
    return zero;
}

bool ZBFontSpec::isEqualToFontSpec(const ZBFontSpec& o) const
{
    return mFont == o.mFont && mMarker == o.mMarker && mFace == o.mFace && mSlant == o.mSlant &&
           mExtension == o.mExtension;
}

bool ZBFontSpec::isEqual(const ZBFontSpecPtr& a, const ZBFontSpecPtr& b)
{
    // Two null specs are equal; a null and a real one are not.
    if (!a || !b)
        return a == b;
    return a->isEqualToFontSpec(*b);
}

ZBFontSpecPtr ZBFontSpec::replacingFont_face(ZBFont* font, uint8_t face) const
{
    // The marker is left out on purpose of the new spec: once a font is given, it no longer stands
    // for a default one. replacingFace keeps the marker.
    return std::make_shared<const ZBFontSpec>(font, face, mSlant, mExtension);
}

ZBFontSpecPtr ZBFontSpec::replacingFont(ZBFont* font) const
{
    return replacingFont_face(font, mFace);
}

ZBFontSpecPtr ZBFontSpec::replacingFace(uint8_t face) const
{
    return std::make_shared<const ZBFontSpec>(mFont, face, mSlant, mExtension, mMarker);
}

// ---- ZBFontStyle

void ZBFontStyle::setFontSpec(const ZBFontSpecPtr& spec)
{
    // An equal spec only swaps the pointer and saves the font lookup below. A null spec never gets
    // here as equal, so it clears the font and the extra face.
    if (mRequestedSpec && ZBFontSpec::isEqual(mRequestedSpec, spec)) {
        mRequestedSpec = spec;
        return;
    }
    mRequestedSpec = spec;
    mFontToDraw = spec ? spec->font() : nullptr;
    mExtraFace = 0;
    if (spec && spec->face() != 0 && mFontToDraw) {
        // The font's own bits are kept and the spec's added. If a font with bit 1 gets a spec with
        // bit 2, wanted is 3; should the font found have only bit 1, mExtraFace becomes 2.
        const uint8_t wanted = uint8_t(mFontToDraw->qdFace() | spec->face());
        mFontToDraw = mFontToDraw->fontWithQDFace(wanted);
        mExtraFace = uint8_t(wanted & ~mFontToDraw->qdFace());
    }
}

void ZBFontStyle::setFontSize(double size)
{
    // Zero or a negative size is ignored and the earlier size stays.
    if (size > 0)
        mFontSize = size;
}

double ZBFontStyle::slant() const
{
    return mRequestedSpec ? mRequestedSpec->slant() : 0;
}

double ZBFontStyle::extension() const
{
    return mRequestedSpec ? mRequestedSpec->extension() : 0;
}

QString ZBFontStyle::psName() const
{
    return mFontToDraw ? mFontToDraw->postscriptName() : QString();
}

bool ZBFontStyle::canDrawWithNSFont() const
{
    return mFontToDraw && mFontToDraw->nsFont().has_value();
}

bool ZBFontStyle::canDrawWithCGFont() const
{
    return mFontToDraw && mFontToDraw->cgFont().has_value();
}

// ---- text form

QByteArray nextTextField(const char*& pos, const char* end)
{
    const char* start = pos;
    while (pos < end && *pos != '\t' && *pos != '\n' && *pos != '\r')
        ++pos;
    QByteArray field(start, qsizetype(pos - start));
    if (pos < end && *pos == '\t')
        ++pos;
    return field;
}

ZBFont* fontFromTextField(const char*& pos, const char* end)
{
    const QByteArray field = nextTextField(pos, end);
    const std::optional<QString> name = stringFromData(field, kCFStringEncodingDOSJapanese);
    if (!name || name->isEmpty())
        return nullptr;
    return ZBFont::findFontFromName(*name);
}

bool qdFaceFromLetters(const QByteArray& field, uint8_t* face)
{
    uint8_t bits = 0;
    for (char c : field) {
        const char up = (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
        // A NUL byte must be turned away first, because strchr would find it at the end of the
        // letters and give a sixth bit.
        const char* at = up ? std::strchr(kFaceLetters, up) : nullptr;
        if (!at)
            return false;
        // The place of the letter is its bit: "BI" gives 1 and 2, so 3. A repeated letter changes
        // nothing.
        bits |= uint8_t(1u << (at - kFaceLetters));
    }
    *face = bits;
    return true;
}

ZBFontSpecPtr fontSpecFromTextFields(const char*& pos, const char* end)
{
    ZBFont* font = fontFromTextField(pos, end);
    uint8_t face = 0;
    // The face field is read even when no font was found, so the position ends after both fields
    // either way.
    const bool faceOK = qdFaceFromLetters(nextTextField(pos, end), &face);
    if (!font || !faceOK)
        return nullptr;
    return ZBFontSpec::fontSpecWithFont_face(font, face);
}

QString faceLetters(uint8_t face)
{
    QString out;
    for (int i = 0; i < 5; ++i)
        if (face & (1u << i))
            out.append(QLatin1Char(kFaceLetters[i]));
    return out;
}
