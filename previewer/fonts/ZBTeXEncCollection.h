// Glyph names of character codes: element i of a glyph-name list is the glyph name of code i,
// "" where the code has none. They come from encoding vectors (".enc" files named in the font
// map), or from the encoding inside a font's Type 1 file (PFA, PFB) or its AFM file.
#pragma once

#include "ZBFileRef.h"
#include "ZTeXFileLookup.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>

class ZBFile_Reader;

// The glyph names of ".enc" files, by encoding name (without ".enc").
class ZBTeXEncCollection {
public:
    explicit ZBTeXEncCollection(ZTeXFileLookup lookup = ZTeXFileLookup::texDatabase());

    // None when the file is missing or its vector is malformed or empty.
    std::optional<QStringList> readGlyphNames_FromENC(const QString& encName);
    // The same through the cache: a name is read once, also when it gave nothing.
    std::optional<QStringList> glyphNameListForENC(const QString& encName);

    // The vector of an encoding file's text (ISO Latin-1).
    static std::optional<QStringList> glyphNamesFromENCText(const QByteArray& text);

private:
    ZTeXFileLookup mLookup;
    std::map<QString, QStringList> mEnc2GlyphNames;  // empty: the encoding gave no list
};

// The encoding part of one kind of font file, found between two marks.
class ZBGlyphs_Parser {
public:
    ZBGlyphs_Parser(QByteArray skipMark, QByteArray endMark);
    virtual ~ZBGlyphs_Parser();
    ZBGlyphs_Parser(const ZBGlyphs_Parser&) = delete;
    ZBGlyphs_Parser& operator=(const ZBGlyphs_Parser&) = delete;

    // An empty list when the file's encoding is the standard encoding; none when the file
    // has no encoding that could be read.
    std::optional<QStringList> readGlyphNames_InFRef(const ZBFileRefPtr& fref);

    const QByteArray& skipMark() const { return mSkipMark; }
    const QByteArray& endMark() const { return mEndMark; }

protected:
    // Whether the encoding is the standard one; `startLoc` is where the skip mark ends.
    virtual bool has_stdEnc_startLoc(ZBFile_Reader& reader, qsizetype startLoc);
    // One line of the encoding: its code and glyph name, when it is such a line.
    virtual bool scan_Line_code_name(QByteArrayView line, int* code, QByteArray* name);

private:
    QByteArray mSkipMark;
    QByteArray mEndMark;
};

// PFA and PFB files: "/Encoding" up to "currentdict end", lines "dup <code> /<name> put".
class ZBGlyphs_PFABParser final : public ZBGlyphs_Parser {
public:
    ZBGlyphs_PFABParser();

protected:
    bool has_stdEnc_startLoc(ZBFile_Reader& reader, qsizetype startLoc) override;
    bool scan_Line_code_name(QByteArrayView line, int* code, QByteArray* name) override;
};

// AFM files: the character metrics, lines "C <code> ; WX <width> ; N <name> ;".
class ZBGlyphs_AFMParser final : public ZBGlyphs_Parser {
public:
    ZBGlyphs_AFMParser();

protected:
    bool scan_Line_code_name(QByteArrayView line, int* code, QByteArray* name) override;
};

// The glyph names of font files, by file base name (no extension).
class ZBGlyphListCollection {
public:
    // initWithStdGlyphs: the list of the standard encoding.
    explicit ZBGlyphListCollection(QStringList stdGlyphs, ZTeXFileLookup lookup = ZTeXFileLookup::texDatabase());

    std::optional<QStringList> readGlyphNames_FromPFABAFM(const QString& body);
    // The same through the cache: a name is read once, also when it gave nothing.
    std::optional<QStringList> glyphNameListForPFABAFM(const QString& body);
    const QStringList& stdGlyphNames() const { return mStdGlyphNames; }

private:
    ZTeXFileLookup mLookup;
    std::map<QString, QStringList> mFile2GlyphNames;  // empty: the file gave no list
    QStringList mStdGlyphNames;
};
