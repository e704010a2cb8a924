// The system font that draws a TeX font, with the changes that make it look like the TeX
// font (face bits, slant, extension), and the drawer's resolved form of it.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>

class ZBFont;
class ZBFontSpec;
using ZBFontSpecPtr = std::shared_ptr<const ZBFontSpec>;

class ZBFontSpec {
public:
    ZBFontSpec(ZBFont* font, uint8_t face, double slant, double extension, QString marker = {});

    static ZBFontSpecPtr fontSpecWithFont_face_slant_extension(ZBFont* font, uint8_t face, double slant,
                                                               double extension);
    static ZBFontSpecPtr fontSpecWithFont_face(ZBFont* font, uint8_t face);
    static ZBFontSpecPtr fontSpecWithFont(ZBFont* font);
    // A spec that stands for the default mincho ("min") or gothic ("goth") font of a JFM map.
    static ZBFontSpecPtr markerSpec(const QString& marker, uint8_t face = 0);
    static ZBFontSpecPtr zeroFontSpec();

    bool isEqualToFontSpec(const ZBFontSpec& other) const;
    static bool isEqual(const ZBFontSpecPtr& a, const ZBFontSpecPtr& b);

    ZBFontSpecPtr replacingFont_face(ZBFont* font, uint8_t face) const;
    ZBFontSpecPtr replacingFont(ZBFont* font) const;
    ZBFontSpecPtr replacingFace(uint8_t face) const;

    ZBFont* font() const { return mFont; }
    // "min" or "goth" for a marker spec, else empty.
    const QString& marker() const { return mMarker; }
    bool hasFont() const { return mFont != nullptr; }
    uint8_t face() const { return mFace; }
    double slant() const { return mSlant; }
    double extension() const { return mExtension; }

private:
    ZBFont* mFont;
    uint8_t mFace;
    double mSlant;
    double mExtension;
    QString mMarker;
};

class ZBFontStyle {
public:
    void setFontSpec(const ZBFontSpecPtr& spec);
    void setFontSize(double size);
    double slant() const;
    double extension() const;
    ZBFont* fontToDraw() const { return mFontToDraw; }
    QString psName() const;
    double fontSize() const { return mFontSize; }
    uint8_t extraFace() const { return mExtraFace; }
    const ZBFontSpecPtr& requestedSpec() const { return mRequestedSpec; }
    bool canDrawWithNSFont() const;
    bool canDrawWithCGFont() const;

private:
    ZBFontSpecPtr mRequestedSpec;
    ZBFont* mFontToDraw = nullptr;
    uint8_t mExtraFace = 0;
    double mFontSize = 0;
};

// The text form: fields end at a tab, a line feed or a carriage return. The position moves
// past the field and past a tab that ended it; it stays on a line end.
QByteArray nextTextField(const char*& pos, const char* end);
ZBFont* fontFromTextField(const char*& pos, const char* end);
// Letters of "BIUOS" in any case; an empty field is plain. False for any other byte.
bool qdFaceFromLetters(const QByteArray& field, uint8_t* face);
ZBFontSpecPtr fontSpecFromTextFields(const char*& pos, const char* end);
// The letters of the face's bits 0 to 4.
QString faceLetters(uint8_t face);
