/*
 * Extracts lists of glyph names, indexed by character code, from encoding files and from Type 1
 * and AFM font files. ZBTeXEncCollection parses the vector of an .enc file itself.
 * ZBGlyphListCollection finds a font file and gives it to one of two parsers, which share the
 * reading loop of ZBGlyphs_Parser and supply their own marks and line format. Both collections
 * remember failures as empty lists, which callers receive as no value.
 */
#include "ZBTeXEncCollection.h"

#include "ZBFile_Reader.h"

#include <cstdio>

namespace {

// Type 1 encodings have 256 entries; a larger code in a damaged file must not make the list
// grow without bound.
constexpr int kMaxEncodingCode = 255;
// Also sizes the buffers of the sscanf calls below, whose %255s must stay in step with it; one
// more byte holds the terminating NUL.
constexpr qsizetype kMaxNameLength = 255;

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

bool isASCII(QByteArrayView bytes)
{
    for (char c : bytes)
        if (uchar(c) >= 0x80 || c == 0)
            return false;
    return true;
}

qsizetype skipSpaces(QByteArrayView line, qsizetype i)
{
    while (i < line.size() && isSpace(line[i]))
        ++i;
    return i;
}

// An unused slot becomes an empty string instead of being dropped, because a name's position in
// the list is its character code.
QString glyphNameOf(QByteArrayView name)
{
    if (name == ".notdef" || !isASCII(name))
        return QString();
    return QString::fromLatin1(name);
}

// A list without any name counts as none.
std::optional<QStringList> nonEmpty(QStringList list)
{
    if (list.isEmpty())
        return std::nullopt;
    return list;
}

}  // namespace

// ---- encoding vectors

ZBTeXEncCollection::ZBTeXEncCollection(ZTeXFileLookup lookup) : mLookup(std::move(lookup)) {}

// Reads the first "/Name [ ... ]" vector and ignores what follows the closing bracket. From "/Enc
// [ /.notdef /A ]" come an empty name for code 0 and "A" for code 1.
std::optional<QStringList> ZBTeXEncCollection::glyphNamesFromENCText(const QByteArray& text)
{
    QByteArray t = text;
    // Lone carriage returns then end lines too; the empty lines this makes out of CR LF pairs are
    // skipped.
    t.replace('\r', '\n');
    ZLineSplitter lines(t);
    bool inside = false;
    QStringList names;
    while (const std::optional<QByteArrayView> next = lines.nextLine()) {
        QByteArrayView line = *next;
        if (const qsizetype pct = line.indexOf('%'); pct >= 0)
            line = line.first(pct);
        if (line.isEmpty())
            continue;
        qsizetype i = 0;
        if (!inside) {
            // "/Name [" opens the vector; anything else outside it is skipped.
            i = skipSpaces(line, 0);
            if (i >= line.size() || line[i] != '/')
                continue;
            ++i;
            const qsizetype nameStart = i;
            while (i < line.size() && line[i] != '[' && !isSpace(line[i]))
                ++i;
            if (i - nameStart > kMaxNameLength)
                continue;
            i = skipSpaces(line, i);
            if (i >= line.size() || line[i] != '[')
                continue;
            ++i;
            inside = true;
        }
        // Names may begin on the opening line, so the loop goes on from the current position there
        // and from 0 on later lines.
        for (;;) {
            i = skipSpaces(line, i);
            if (i >= line.size())
                break;
            if (line[i] == ']')
                return nonEmpty(names);
            // Inside the vector anything but a name or the closing bracket rejects the whole file,
            // since a skipped item would shift the codes of all names after it.
            if (line[i] != '/')
                return std::nullopt;
            ++i;
            const qsizetype nameStart = i;
            while (i < line.size() && !isSpace(line[i]))
                ++i;
            if (i - nameStart > kMaxNameLength)
                return std::nullopt;
            names.append(glyphNameOf(line.sliced(nameStart, i - nameStart)));
        }
    }
    // No closing bracket was met, so the names gathered so far are discarded rather than passed
    // off as a full encoding.
    return std::nullopt;
}

std::optional<QStringList> ZBTeXEncCollection::readGlyphNames_FromENC(const QString& encName)
{
    const ZBFileRefPtr file = mLookup.findFile ? mLookup.findFile(encName, QStringLiteral("enc"), true) : nullptr;
    if (!file)
        return std::nullopt;
    const std::optional<QByteArray> bytes = file->readData();
    if (!bytes)
        return std::nullopt;
    return glyphNamesFromENCText(*bytes);
}

std::optional<QStringList> ZBTeXEncCollection::glyphNameListForENC(const QString& encName)
{
    if (auto it = mEnc2GlyphNames.find(encName); it != mEnc2GlyphNames.end())
        return nonEmpty(it->second);
    std::optional<QStringList> list = readGlyphNames_FromENC(encName);
    // A failed read is stored as an empty list, so the file is not searched for again; nonEmpty
    // turns it back into no value on the next request.
    mEnc2GlyphNames[encName] = list.value_or(QStringList());
    return list;
}

// ---- encodings of font files

ZBGlyphs_Parser::ZBGlyphs_Parser(QByteArray skipMark, QByteArray endMark)
    : mSkipMark(std::move(skipMark)), mEndMark(std::move(endMark))
{
}

ZBGlyphs_Parser::~ZBGlyphs_Parser() = default;

// By default no standard encoding is recognized; the AFM parser keeps this behaviour.
bool ZBGlyphs_Parser::has_stdEnc_startLoc(ZBFile_Reader&, qsizetype)
{
    return false;
}

bool ZBGlyphs_Parser::scan_Line_code_name(QByteArrayView, int*, QByteArray*)
{
    return false;
}

// Has three outcomes: no value when the file, a mark or every name is missing, an empty list when
// the font declares the standard encoding, and otherwise the names by code.
std::optional<QStringList> ZBGlyphs_Parser::readGlyphNames_InFRef(const ZBFileRefPtr& fref)
{
    ZBFile_Reader reader(fref);
    if (!reader.isOpen())
        return std::nullopt;
    const ZByteRange skip = reader.read_AndFindMark_offset(mSkipMark, 0);
    if (!skip.found())
        return std::nullopt;
    // Must run before the front of the buffer is removed, because the position it gets counts from
    // the buffer's start.
    if (has_stdEnc_startLoc(reader, skip.end()))
        return QStringList();
    // Cutting at both marks leaves just the encoding lines, so similar text elsewhere in the file
    // cannot be taken for an entry.
    reader.data().remove(0, skip.end());
    const ZByteRange end = reader.read_AndFindMark_offset(mEndMark, 0);
    if (!end.found())
        return std::nullopt;
    QByteArray& data = reader.data();
    data.truncate(end.location);
    ZLineSplitter lines(data);
    QStringList names;
    while (const std::optional<QByteArrayView> line = lines.nextLine()) {
        int code = -1;
        QByteArray name;
        if (!scan_Line_code_name(*line, &code, &name) || code < 0 || code > kMaxEncodingCode || !isASCII(name))
            continue;
        // Codes may come in any order and with gaps. If 65 comes first, the list grows to 66
        // entries with 0 to 64 empty; a repeated code overwrites the earlier name.
        while (names.size() <= code)
            names.append(QString());
        names[code] = QString::fromLatin1(name);
    }
    return nonEmpty(names);
}

ZBGlyphs_PFABParser::ZBGlyphs_PFABParser()
    : ZBGlyphs_Parser(QByteArrayLiteral("\n/Encoding"), QByteArrayLiteral("currentdict end"))
{
}

bool ZBGlyphs_PFABParser::has_stdEnc_startLoc(ZBFile_Reader& reader, qsizetype startLoc)
{
    // The mark may lie near the end of what has been read so far, so more is fetched to keep the
    // word after it from being cut off. The data is looked at after this call, as reading can
    // change it.
    if (reader.data().size() - startLoc < 100)
        reader.read_More();
    const QByteArray& d = reader.data();
    qsizetype i = startLoc;
    if (i >= d.size() || d[i] != ' ')
        return false;
    while (i < d.size() && d[i] == ' ')
        ++i;
    return QByteArrayView(d).sliced(i).startsWith("StandardEncoding");
}

bool ZBGlyphs_PFABParser::scan_Line_code_name(QByteArrayView line, int* code, QByteArray* name)
{
    const QByteArray text = line.toByteArray();  // NUL-terminated for sscanf
    char word[kMaxNameLength + 1] = {};
    int n = -1;
    // sscanf returns 2 even if "put" is absent, but then n stays -1. For "dup 65 /A put" n is 13,
    // the full length, which also rules out trailing text.
    if (std::sscanf(text.constData(), "dup %d /%255s put%n", code, word, &n) != 2 || n != text.size())
        return false;
    *name = QByteArray(word);
    return true;
}

ZBGlyphs_AFMParser::ZBGlyphs_AFMParser()
    : ZBGlyphs_Parser(QByteArrayLiteral("StartCharMetrics"), QByteArrayLiteral("EndCharMetrics"))
{
}

bool ZBGlyphs_AFMParser::scan_Line_code_name(QByteArrayView line, int* code, QByteArray* name)
{
    const QByteArray text = line.toByteArray();
    char word[kMaxNameLength + 1] = {};
    int width = 0;
    // "C 65 ; WX 722 ; N A ;" gives code 65 and name "A"; the width is read just to get past it.
    // Unencoded glyphs have code -1, which the caller drops.
    if (std::sscanf(text.constData(), "C %d ; WX %d ; N %255s ;", code, &width, word) != 3)
        return false;
    *name = QByteArray(word);
    return true;
}

// ---- glyph lists of font files

ZBGlyphListCollection::ZBGlyphListCollection(QStringList stdGlyphs, ZTeXFileLookup lookup)
    : mLookup(std::move(lookup)), mStdGlyphNames(std::move(stdGlyphs))
{
}

// Exact matches of all three types come before any inexact one. The first file found decides: if
// it cannot be parsed, the search ends without trying the next type.
std::optional<QStringList> ZBGlyphListCollection::readGlyphNames_FromPFABAFM(const QString& body)
{
    if (!mLookup.findFile || body.isEmpty())
        return std::nullopt;
    for (bool exact : {true, false}) {
        for (const char* type : {"pfb", "pfa", "afm"}) {
            const ZBFileRefPtr file = mLookup.findFile(body, QString::fromLatin1(type), exact);
            if (!file)
                continue;
            std::optional<QStringList> list;
            if (type[0] == 'p') {
                ZBGlyphs_PFABParser parser;
                list = parser.readGlyphNames_InFRef(file);
            } else {
                ZBGlyphs_AFMParser parser;
                list = parser.readGlyphNames_InFRef(file);
            }
            if (!list)
                return std::nullopt;
            // An empty list is the parser's sign for the standard encoding, so the names given to
            // the constructor are used; if those are empty too, there is no result.
            if (list->isEmpty())
                return nonEmpty(mStdGlyphNames);
            return list;
        }
    }
    return std::nullopt;
}

std::optional<QStringList> ZBGlyphListCollection::glyphNameListForPFABAFM(const QString& body)
{
    if (auto it = mFile2GlyphNames.find(body); it != mFile2GlyphNames.end())
        return nonEmpty(it->second);
    std::optional<QStringList> list = readGlyphNames_FromPFABAFM(body);
    // Keeps the outcome under the requested name, failures included, so each font file is searched
    // for and parsed at most once per name.
    mFile2GlyphNames[body] = list.value_or(QStringList());
    return list;
}
