/*
 * Converts between styled text and classic Mac data: encoded bytes, a 'styl' record, colour
 * records, graphics and a table from font numbers to encodings. Writing encodes the text run by
 * run, noting byte offsets and encodings, then turns those notes into 'styl' elements. Reading
 * merges the offset-ordered sources into one list of byte runs, then decodes each run with the
 * encoding its font number implies. Offsets in the records count bytes, while those in the model
 * count characters. Japanese is handled inside as the Mac encoding but encoded, and reported to
 * the caller, as the DOS one.
 */
#include "ZBStyleResource.h"

#include "EncodingConversion.h"
#include "EncodingDetection.h"
#include "ZAttrString.h"
#include "ZBBiFont.h"
#include "ZBQDAttributes.h"
#include "ZBStyleAttributes.h"
#include "ZQDFontNumbers.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
// Copies byte by byte because fields may lie at unaligned addresses: the first 'styl' element
// starts at byte 2. The bytes are taken in the machine's own order, so data must already have been
// swapped to it.
template <class T>
T readAt(const char* p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <class T>
void writeAt(char* p, T v)
{
    std::memcpy(p, &v, sizeof v);
}

// Takes the place of an encoding when the text has no single one and each run brings its own.
constexpr uint32_t kMultiScript = 0xFFFF;
// The byte an inline graphic takes in classic text.
constexpr char kGraphicByte = 0x01;
// Multi-script text has no encoding of its own for a graphic's byte: it is written as a
// Roman run, whose font number is the Roman monospaced family.
constexpr uint32_t kGraphicByteEncodingMultiScript = kCFStringEncodingMacRoman;

// Scaling by 65536 and rounding down undoes the division by 65535 made on reading: 32768 / 65535 *
// 65536 is about 32768.5, which gives 32768 again. A full 1.0 gives 65536 and is clamped to 65535.
uint16_t component16(double c)
{
    const double v = std::floor(c * 65536);
    return uint16_t(std::clamp(v, 0.0, 65535.0));
}
}  // namespace

// The data is a two-byte count followed by whole elements, at least one. With 20-byte elements, 42
// bytes pass (2 * 20 + 2), while 41 bytes or a lone count fail.
bool isValidStylData(const QByteArray& styl)
{
    const qsizetype n = styl.size();
    return n >= kStylElementSize && n == kStylElementSize * (n / kStylElementSize) + 2;
}

// Takes the number of elements from the data's length and does not read the stored count. Invalid
// data gives an empty list.
std::vector<ScrpSTElement> stylElements(const QByteArray& styl)
{
    std::vector<ScrpSTElement> out;
    if (!isValidStylData(styl))
        return out;
    const qsizetype count = styl.size() / kStylElementSize;
    for (qsizetype i = 0; i < count; ++i) {
        const char* p = styl.constData() + 2 + i * kStylElementSize;
        ScrpSTElement e;
        e.start = readAt<int32_t>(p);
        e.height = readAt<int16_t>(p + 4);
        e.ascent = readAt<int16_t>(p + 6);
        e.font = readAt<int16_t>(p + 8);
        // The face is a single byte; byte 11 is padding, which keeps the size at byte 12.
        e.face = uint8_t(p[10]);
        e.size = readAt<int16_t>(p + 12);
        e.red = readAt<uint16_t>(p + 14);
        e.green = readAt<uint16_t>(p + 16);
        e.blue = readAt<uint16_t>(p + 18);
        out.push_back(e);
    }
    return out;
}

QByteArray stylDataWithElements(const std::vector<ScrpSTElement>& elements)
{
    // Zero-filled so that the padding byte of each element has a fixed value.
    QByteArray d(qsizetype(2 + elements.size() * kStylElementSize), '\0');
    // The count field is a signed 16-bit number, so it stops at 32767. The elements beyond that
    // are still written, and stylElements finds them by length.
    writeAt<int16_t>(d.data(), int16_t(std::min<size_t>(elements.size(), 32767)));
    for (size_t i = 0; i < elements.size(); ++i) {
        const ScrpSTElement& e = elements[i];
        char* p = d.data() + 2 + i * kStylElementSize;
        writeAt(p, e.start);
        writeAt(p + 4, e.height);
        writeAt(p + 6, e.ascent);
        writeAt(p + 8, e.font);
        p[10] = char(e.face);
        writeAt(p + 12, e.size);
        writeAt(p + 14, e.red);
        writeAt(p + 16, e.green);
        writeAt(p + 18, e.blue);
    }
    return d;
}

// Black text and white back or frame colours are the defaults and become null, meaning no colour;
// white text or a black background stays a real colour. The two vectors run in parallel, so a
// repeated RGB value returns the same colour object.
std::shared_ptr<const ZColor> ZQDColorCache::colorForRGB(RGBColor48 rgb, bool charColor)
{
    if (charColor ? (rgb == RGBColor48{0, 0, 0}) : (rgb == RGBColor48{65535, 65535, 65535}))
        return nullptr;
    for (size_t i = 0; i < mRGBs.size(); ++i)
        if (mRGBs[i] == rgb)
            return mColors[i];
    mRGBs.push_back(rgb);
    mColors.push_back(ZColor::make(rgb.red / 65535.0, rgb.green / 65535.0, rgb.blue / 65535.0, 1));
    return mColors.back();
}

bool macStyledBytesFromText(const ZAttrString& text, ZRange range, uint32_t encoding, bool monoStyled,
                            QByteArray* outBytes, QByteArray* outStyl)
{
    ZBQDAttributes model;
    // The model has to be built from the same range that is passed on, since its runs are matched
    // against that range.
    model.storeAttributesOfString_range_fontBaseSize_requiredStyles_monoStyled(text, range, defaultBiFont()->fontSize(),
                                                                               kZStyleAll, monoStyled);
    return macStyledBytesFromText(text, range, encoding, model, outBytes, outStyl);
}

// Fails if a run cannot be encoded or its encoding has no font number. In the first case both
// outputs are untouched; in the second outBytes is already set and outStyl is empty.
bool macStyledBytesFromText(const ZAttrString& text, ZRange range, uint32_t encoding, const ZBQDAttributes& model,
                            QByteArray* outBytes, QByteArray* outStyl)
{
    // Folds the two Japanese encodings into one, so the tests below need to check for the Mac
    // value only.
    if (encoding == kCFStringEncodingDOSJapanese)
        encoding = kCFStringEncodingMacJapanese;
    const uint64_t len = uint64_t(text.length());
    const ZRange r =
        range.location >= len ? ZRange{len, 0} : ZRange{range.location, std::min(range.length, len - range.location)};
    QByteArray bytes;
    std::vector<SQDStyle_Run> runs;
    for (uint64_t i = 0; i < model.runList().count(); ++i) {
        ZRange runRange;
        uint64_t index = 0;
        if (!model.runList().getRunRange_styleIndex_forTextRange_runIndex(&runRange, &index, r, i))
            continue;
        // Counts bytes written so far, not characters, because 'styl' offsets refer to the encoded
        // text.
        const int64_t offset = bytes.size();
        // Only the first character is tested and the run yields a single byte, so a graphic must
        // have a run to itself.
        if (text.string()[qsizetype(runRange.location)] == QChar(kZAttachmentChar)) {
            bytes.append(kGraphicByte);
            runs.push_back(
                {offset, int64_t(index), encoding == kMultiScript ? kGraphicByteEncodingMultiScript : encoding});
            continue;
        }
        QString s = text.string().mid(qsizetype(runRange.location), qsizetype(runRange.length));
        // The yen sign is written as a backslash. stringFromMacBytes makes the same change, so a
        // yen sign does not come back as one.
        if (encoding == kCFStringEncodingMacJapanese || encoding == kMultiScript)
            s.replace(QChar(0xA5), QChar('\\'));
        std::optional<QByteArray> data;
        ZTextRunArray encRuns;
        uint64_t bad = 0;
        int64_t badIndex = -1;
        // Encoded as DOS Japanese, yet the run keeps the Mac encoding, from which the font number
        // is found later.
        if (encoding == kCFStringEncodingMacJapanese)
            data = dataForStringRange(&s, 0, uint64_t(s.size()), kCFStringEncodingDOSJapanese, &bad);
        else if (encoding == kMultiScript)
            data = unicodeToTextRuns(s, 0, uint64_t(s.size()), &encRuns, &badIndex);
        else
            data = dataForStringRange(&s, 0, uint64_t(s.size()), encoding, &bad);
        if (!data)
            return false;
        if (encoding == kMultiScript) {
            // With no encoding runs returned, one run is still noted so that the style keeps its
            // place.
            if (textRunCount(encRuns) == 0)
                runs.push_back({offset, int64_t(index), kCFStringEncodingMacJapanese});
            for (uint64_t k = 0; k < textRunCount(encRuns); ++k) {
                const TextEncodingRun* er = textRunAt(encRuns, k);
                // The converter's offsets count from the start of this style run. A piece at 4 in
                // a run that starts at byte 10 is noted at 14.
                runs.push_back({offset + int64_t(er->offset), int64_t(index), er->textEncoding});
            }
        } else {
            runs.push_back({offset, int64_t(index), encoding});
        }
        bytes.append(*data);
    }
    *outBytes = bytes;
    outStyl->clear();
    std::vector<ScrpSTElement> elements;
    for (const SQDStyle_Run& run : runs) {
        // An element's start is a signed 32-bit number, so runs this far into the bytes get no
        // element.
        if (run.offset >= 2147483647)
            continue;
        const int16_t font = qdFontNumberForScript(run.textEncoding);
        if (font == int16_t(0xFFFF))
            return false;
        const ZBQDStyle& style = *model.styleList().styleAtIndex(uint64_t(run.styleIndex));
        ScrpSTElement e;
        e.start = int32_t(run.offset);
        e.font = font;
        e.face = style.qdFace();
        // Rounds first, then clamps to the 16-bit field: 10.5 is stored as 11.
        e.size = int16_t(std::clamp(std::round(style.fontSize()), -32768.0, 32767.0));
        if (const auto& c = style.charColor()) {
            e.red = component16(c->red);
            e.green = component16(c->green);
            e.blue = component16(c->blue);
        }
        // Compares only what an element records about style. A change of back or frame colour, or
        // a graphic, therefore adds no element, and the reader must take those from its other
        // sources.
        if (!elements.empty()) {
            const ScrpSTElement& last = elements.back();
            if (last.font == e.font && last.face == e.face && last.size == e.size && last.red == e.red &&
                last.green == e.green && last.blue == e.blue)
                continue;
        }
        elements.push_back(e);
    }
    *outStyl = stylDataWithElements(elements);
    return true;
}

std::optional<QString> stringFromMacBytes(const char* bytes, int64_t length, uint32_t encoding)
{
    const auto decode = [&](uint32_t enc) -> std::optional<QString> {
        DecodeResult d = decodeBytes(bytes, length, enc);
        if (!d.ok)
            return std::nullopt;
        return d.text;
    };
    // Both Japanese encodings try the DOS decoder first and fall back to the Mac one only if that
    // fails.
    if (encoding == kCFStringEncodingMacJapanese || encoding == kCFStringEncodingDOSJapanese) {
        std::optional<QString> s = decode(kCFStringEncodingDOSJapanese);
        if (!s)
            s = decode(kCFStringEncodingMacJapanese);
        if (s)
            s->replace(QChar(0xA5), QChar('\\'));
        return s;
    }
    // Without an encoding of its own, the text is tried in the default C string encoding and then
    // in Mac Roman, unless Mac Roman was the default that just failed.
    if (encoding == kMultiScript) {
        uint32_t def = defaultCStringCFEncoding();
        if (def == kCFStringEncodingMacJapanese)
            def = kCFStringEncodingDOSJapanese;
        std::optional<QString> s = def == kNoEncoding ? std::nullopt : decode(def);
        if (!s && def != kCFStringEncodingMacRoman)
            s = decode(kCFStringEncodingMacRoman);
        return s;
    }
    return decode(encoding);
}

// Returns whether the record is valid, not whether the font is uniform: mixed fonts still give
// true, with outFont set to -1. Valid data has at least one element, so front() always has
// something to return.
bool uniformStylFont(const QByteArray& styl, int16_t* outFont)
{
    if (!isValidStylData(styl))
        return false;
    const std::vector<ScrpSTElement> elements = stylElements(styl);
    int16_t font = elements.front().font;
    for (const ScrpSTElement& e : elements)
        if (e.font != font)
            font = -1;
    if (outFont)
        *outFont = font;
    return true;
}

std::optional<ZFontEncodingTable> fontEncodingTableFromData(const QByteArray& data)
{
    if (data.size() < 16)
        return std::nullopt;
    // The count lies at byte 8 of a 16-byte header. Zero or a negative count is refused, so an
    // empty table cannot be read back.
    const int32_t count = readAt<int32_t>(data.constData() + 8);
    if (count <= 0)
        return std::nullopt;
    const int64_t body = data.size() - 16;
    // The 24-byte records of the byte-order conversion, or the 20-byte ones of older writers;
    // an exact fit decides, else the longer records when they fit.
    int stride = 0;
    // For a count of 3, a body of 72 bytes means 24-byte records and 60 means 20-byte ones. 65
    // bytes also read as 20-byte records, and 59 are refused. The 64-bit products keep a huge
    // count from overflowing, and the fit keeps the loop below inside the data.
    if (body == int64_t(count) * 24)
        stride = 24;
    else if (body == int64_t(count) * 20)
        stride = 20;
    else if (body >= int64_t(count) * 24)
        stride = 24;
    else if (body >= int64_t(count) * 20)
        stride = 20;
    if (!stride)
        return std::nullopt;
    ZFontEncodingTable table;
    for (int32_t i = 0; i < count; ++i) {
        const char* p = data.constData() + 16 + int64_t(i) * stride;
        const int16_t font = readAt<int16_t>(p);
        uint32_t enc = readAt<uint32_t>(p + 4);
        const int16_t script = qdScriptOfFontNumber(font);
        // An entry of 0xFFFF names no encoding, so the font number's own script is used if it has
        // one. An entry of 0 gives way only to scripts 33 to 41; otherwise it stays 0.
        if (enc == 0xFFFF && script != int16_t(0xFFFF))
            enc = uint32_t(uint16_t(script));
        else if (enc == 0 && script >= 33 && script <= 41)
            enc = uint32_t(script);
        // If a font number occurs twice, the later record wins.
        table[font] = enc;
    }
    return table;
}

QByteArray fontEncodingTableData(const ZFontEncodingTable& table)
{
    // Sized as exactly 24 bytes a record, the first layout the reader tests for. Bytes not set
    // below stay zero.
    QByteArray d(qsizetype(16 + table.size() * 24), '\0');
    writeAt<uint32_t>(d.data(), 0x46495348);  // 'FISH'
    writeAt<uint32_t>(d.data() + 4, 0x01000000);
    writeAt<int32_t>(d.data() + 8, int32_t(table.size()));
    char* p = d.data() + 16;
    for (const auto& [font, enc] : table) {
        writeAt(p, font);
        writeAt(p + 4, enc);
        p += 24;
    }
    return d;
}

uint32_t encodingOfFontNumber(const ZFontEncodingTable* table, int16_t font)
{
    if (table)
        if (auto it = table->find(font); it != table->end())
            return it->second;
    // Going through uint16_t stops the sign from spreading: a script of -1 becomes 0xFFFF, which
    // equals kMultiScript, so such a run is decoded with the default encoding.
    return uint32_t(uint16_t(qdScriptOfFontNumber(font)));
}

// Works in two passes: the first merges the style, colour and graphics offsets into byte runs, the
// second decodes them and builds the model. A part that cannot be decoded fails the whole call and
// leaves inOutEncoding as it was.
std::optional<ZBText> styledTextFromMacBytes(const QByteArray& bytes, const QByteArray* styl,
                                             const QByteArray* colorRecords, const ZGraphicsRecordSource& graphics,
                                             const QByteArray* fish, int16_t storedBaseSize, const ZBFileRef*,
                                             uint32_t* inOutEncoding)
{
    uint32_t encoding = *inOutEncoding;
    if (encoding == kCFStringEncodingDOSJapanese)
        encoding = kCFStringEncodingMacJapanese;
    const double defaultSize = defaultBiFont()->fontSize();
    // Scales stored sizes to the present default: with a stored base of 12 and a default of 10,
    // size 24 becomes 20. A stored base of 0 leaves sizes alone.
    const double ratio = storedBaseSize != 0 ? defaultSize / storedBaseSize : 1;
    const std::optional<ZFontEncodingTable> table = fish ? fontEncodingTableFromData(*fish) : std::nullopt;

    ZBQDAttributes model;
    ZQDColorCache colors;
    ZBQDStyle current;
    current.setFontSize(defaultSize);
    // Holds until a 'styl' element names a font, so runs made only by colours or graphics are
    // decoded as multi-script.
    uint32_t currentEnc = kMultiScript;
    std::vector<SQDStyle_Run> runs;

    const std::vector<ScrpSTElement> elements = styl ? stylElements(*styl) : std::vector<ScrpSTElement>{};
    size_t ei = 0;
    // Colour records are 16 bytes each after an 8-byte header, and a partial one at the end is
    // ignored: 40 bytes hold 2 records, 39 hold 1.
    const int64_t colorCount = colorRecords && colorRecords->size() >= 8 ? (colorRecords->size() - 8) / 16 : 0;
    int64_t ci = 0;
    int64_t gOffset = 0;
    std::shared_ptr<const PlistObject> gNext;
    // Keeps one graphic read ahead, so its offset can be compared with those of the other two
    // sources.
    bool gHas = graphics && graphics(&gOffset, &gNext);
    // A negative offset stands for the start of the text.
    const auto clampOffset = [](int64_t o) { return std::max<int64_t>(o, 0); };
    const auto colorOffset = [&](int64_t i) {
        return clampOffset(readAt<int32_t>(colorRecords->constData() + 8 + i * 16));
    };
    // Each turn finds the smallest pending offset, takes everything that starts there from all
    // three sources, and adds one run. At least one source advances each time, so the loop ends.
    while (ei < elements.size() || ci < colorCount || gHas) {
        int64_t next = INT64_MAX;
        if (ei < elements.size())
            next = std::min(next, clampOffset(elements[ei].start));
        if (ci < colorCount)
            next = std::min(next, colorOffset(ci));
        if (gHas)
            next = std::min(next, clampOffset(gOffset));
        if (next >= bytes.size())
            break;
        // When several elements share an offset, the last one decides, since each overwrites
        // current.
        while (ei < elements.size() && clampOffset(elements[ei].start) == next) {
            const ScrpSTElement& e = elements[ei++];
            currentEnc = encodingOfFontNumber(table ? &*table : nullptr, e.font);
            current.setFontSize(e.size * ratio);
            current.setQdFace(e.face);
            current.setCharColor(colors.colorForRGB({e.red, e.green, e.blue}, true));
        }
        while (ci < colorCount && colorOffset(ci) == next) {
            const char* p = colorRecords->constData() + 8 + ci * 16;
            // Bytes 4 to 9 hold the back colour and 10 to 15 the frame colour. White in either
            // comes back as null.
            current.setBackColor(
                colors.colorForRGB({readAt<uint16_t>(p + 4), readAt<uint16_t>(p + 6), readAt<uint16_t>(p + 8)}, false));
            current.setFrameColor(colors.colorForRGB(
                {readAt<uint16_t>(p + 10), readAt<uint16_t>(p + 12), readAt<uint16_t>(p + 14)}, false));
            ++ci;
        }
        while (gHas && clampOffset(gOffset) == next) {
            current.setAttachment(gNext);
            gHas = graphics(&gOffset, &gNext);
        }
        runs.push_back({next, int64_t(model.styleList().addStyle(current)), currentEnc});
        // A graphic belongs to one run only, while size, face and colours carry on until a later
        // record changes them.
        current.setAttachment(nullptr);
    }

    QString str;
    for (size_t i = 0; i < runs.size(); ++i) {
        const int64_t start = runs[i].offset;
        const int64_t end = std::min<int64_t>(i + 1 < runs.size() ? runs[i + 1].offset : bytes.size(), bytes.size());
        // An offset lower than the one before it ends the decoding here.
        if (end < start)
            break;
        const ZBQDStylePtr style = model.styleList().styleAtIndex(uint64_t(runs[i].styleIndex));
        // The model counts characters, so the offset is the length of the string so far, not the
        // byte offset. The two drift apart once a character takes two bytes.
        model.runList().appendRun({uint64_t(str.size()), uint64_t(runs[i].styleIndex)});
        int64_t from = start;
        if (style->attachment()) {
            str += QChar(kZAttachmentChar);
            // The graphic takes its one byte; what its run holds after it is text in the same
            // style (merged 'styl' elements give no run of its own there).
            if (++from >= end)
                continue;
            // A graphic run over bytes 5 to 8 gives the attachment character for byte 5, then a
            // second run over 6 to 8 with the same style minus the graphic. Without that copy the
            // text would carry the graphic too.
            ZBQDStylePtr text = style->copy();
            text->setAttachment(nullptr);
            model.runList().appendRun({uint64_t(str.size()), model.styleList().addStyle(*text)});
        }
        const std::optional<QString> part =
            stringFromMacBytes(bytes.constData() + from, end - from, runs[i].textEncoding);
        if (!part)
            return std::nullopt;
        str += *part;
    }
    // With no runs there is nothing to name encodings, so the bytes are decoded as a whole. The
    // caller's encoding is tried first, then Japanese and Roman; multi-script goes straight to
    // those two.
    if (runs.empty()) {
        std::optional<QString> s;
        if (encoding == kMultiScript) {
            if ((s = stringFromMacBytes(bytes.constData(), bytes.size(), kCFStringEncodingMacJapanese)))
                encoding = kCFStringEncodingMacJapanese;
            else if ((s = stringFromMacBytes(bytes.constData(), bytes.size(), kCFStringEncodingMacRoman)))
                encoding = kCFStringEncodingMacRoman;
        } else {
            s = stringFromMacBytes(bytes.constData(), bytes.size(), encoding);
            // The encoding changes only when a fallback works, so the caller learns which one
            // decoded the text.
            if (!s && encoding != kCFStringEncodingMacJapanese &&
                (s = stringFromMacBytes(bytes.constData(), bytes.size(), kCFStringEncodingMacJapanese)))
                encoding = kCFStringEncodingMacJapanese;
            if (!s && encoding != kCFStringEncodingMacRoman &&
                (s = stringFromMacBytes(bytes.constData(), bytes.size(), kCFStringEncodingMacRoman)))
                encoding = kCFStringEncodingMacRoman;
        }
        if (!s)
            return std::nullopt;
        str = *s;
    }
    // Callers get the DOS form back for Japanese, even if they passed in the Mac one.
    if (encoding == kCFStringEncodingMacJapanese)
        encoding = kCFStringEncodingDOSJapanese;
    *inOutEncoding = encoding;
    return model.kstextWithString_biFont_isMutable(&str, nullptr, true);
}

ZBText textWithLegacyStyleRecords(const QString& string, const QByteArray*, const QByteArray*, const ZBFileRef*)
{
    return ZBText::textWithStr_isMutable(string, true);
}
