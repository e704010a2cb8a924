/*
 * Loads a document's bytes as attributed text with LF line ends, and saves such text with its
 * encoding and styles in the resource fork. Reading opens the fork, decides whether its settings
 * still match the bytes, takes the encoding from them or from file type, resources and detection,
 * then decodes, restyles and normalizes. Writing converts line ends, builds a style model, encodes
 * and writes the bytes, then sets the file type and resources. The saved time is stamped last, so
 * the next read can tell whether the settings are current. The record carries the file reference
 * and flags that both directions use.
 */
#include "ZMorvFile.h"

#include "EncodingConversion.h"
#include "EncodingDetection.h"
#include "ZBBiFont.h"
#include "ZBDocDefaults.h"
#include "ZBEncoding.h"
#include "ZBFileTypes.h"
#include "ZBGraphicsCell.h"
#include "ZBGraphicsSoup.h"
#include "ZBQDAttributes.h"
#include "ZBSafeSave.h"
#include "ZBStylePlist.h"
#include "ZBStyleResource.h"
#include "ZBUntitledFolder.h"
#include "ZBWritePermission.h"
#include "ZError.h"
#include "ZQDFontNumbers.h"
#include "ZResPlist.h"
#include "ZResourceFork.h"

#include <QDir>
#include <QtEndian>

#include <cmath>
#include <vector>

namespace {

constexpr uint32_t kStylType = fourCharCode("styl");
constexpr int16_t kStylID = 128;

const ZBEncoding* encodingFor(CFStringEncoding cf)
{
    return ZBEncoding::encodingWithCFEnc(cf);
}

// The set is wider than CR and LF: vertical tab, form feed, U+0085, U+2028 and U+2029 count too. A
// form feed in the text therefore becomes an ordinary line end whatever kind is asked for.
bool isLineBreak(char16_t c)
{
    return c == 0x0A || c == 0x0B || c == 0x0C || c == 0x0D || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// The line ends of the string in the kind, with the map from old indexes to new ones when asked
// (an entry for each old index and one for the end).
QString convertLineEnds(const QString& s, uint8_t kind, uint8_t* outMostUsed, std::vector<int64_t>* outMap)
{
    // The first pass only counts and looks for a break in another form, so a text that is already
    // right is returned as it is and the second pass is skipped.
    const qsizetype n = s.size();
    uint64_t crlf = 0, cr = 0, lf = 0;
    bool changes = false;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = s[i].unicode();
        if (c == 0x0D) {
            if (i + 1 < n && s[i + 1].unicode() == 0x0A) {
                ++crlf;
                ++i;
                if (kind != kEOLTypeCRLF)
                    changes = true;
            } else {
                ++cr;
                if (kind != kEOLTypeCR)
                    changes = true;
            }
        } else if (c == 0x0A) {
            ++lf;
            if (kind == kEOLTypeCR || kind == kEOLTypeCRLF)
                changes = true;
        } else if (isLineBreak(c)) {
            // These breaks belong to no kind, so a single one forces the conversion, yet they
            // enter none of the three counts.
            changes = true;
        }
    }
    // LF wins its ties: 3 CRLF against 3 LF gives LF, and so does a text without line ends. CRLF
    // and CR level at 2 with no LF give CR.
    if (outMostUsed) {
        if (crlf > lf && crlf > cr)
            *outMostUsed = kEOLTypeCRLF;
        else if (lf < cr)
            *outMostUsed = kEOLTypeCR;
        else
            *outMostUsed = kEOLTypeLF;
    }
    if (!changes) {
        // An empty map is the sign for "nothing changed", which lineEndsConverted tests. It cannot
        // be mistaken for a real map: a changed text has at least one unit, so its map has at
        // least two entries.
        if (outMap)
            outMap->clear();
        return s;
    }
    const QString crlfText = QStringLiteral("\r\n");
    const QChar single = kind == kEOLTypeCR ? QChar(0x0D) : QChar(0x0A);
    QString out;
    out.reserve(kind == kEOLTypeCRLF ? n + qsizetype(lf + cr) + 16 : n);
    if (outMap)
        outMap->assign(size_t(n) + 1, 0);
    for (qsizetype i = 0; i < n; ++i) {
        if (outMap)
            (*outMap)[size_t(i)] = out.size();
        const char16_t c = s[i].unicode();
        if (!isLineBreak(c)) {
            out.append(s[i]);
            continue;
        }
        const bool pair = c == 0x0D && i + 1 < n && s[i + 1].unicode() == 0x0A;
        if (kind == kEOLTypeCRLF)
            out.append(crlfText);
        else
            out.append(single);
        // The LF of a pair maps to the place after the new line end, so the whole line end belongs
        // to the CR. For "a\r\nb" turned to LF the map is 0, 1, 2, 2, 3.
        if (pair) {
            ++i;
            if (outMap)
                (*outMap)[size_t(i)] = out.size();
        }
    }
    if (outMap)
        (*outMap)[size_t(n)] = out.size();
    return out;
}

bool isShiftJISOrMacRoman(const ZBEncoding* e)
{
    return e && (e->cfEnc() == kCFStringEncodingDOSJapanese || e->cfEnc() == kCFStringEncodingMacRoman);
}

// Turns big-endian 32-bit words into little-endian ones in a copy. One to three bytes left over at
// the end stay as they are, and no data in gives no data out.
std::optional<QByteArray> swappedWords(const std::optional<QByteArray>& data)
{
    if (!data)
        return std::nullopt;
    QByteArray out = *data;
    for (qsizetype i = 0; i + 4 <= out.size(); i += 4) {
        const uint32_t w = qFromBigEndian<uint32_t>(out.constData() + i);
        qToLittleEndian(w, out.data() + i);
    }
    return out;
}

void removeU0001(ZBText& text)
{
    if (text.string().contains(QChar(0x0001)))
        text.replaceString_withString(QString(QChar(0x0001)), QString());
}

// ISO-2022-JP with runs of JIS X 0201 katakana (ESC ( I), which the standard form lacks but
// files carry: the runs become half-width katakana, the rest is decoded as ISO-2022-JP.
std::optional<QString> decodeJISWithKatakana(const QByteArray& data)
{
    static const QByteArray kana("\x1B(I", 3);
    if (!data.contains(kana))
        return std::nullopt;
    QString out;
    QByteArray pending;
    // Decodes the bytes gathered since the last katakana run and appends them to the output. It
    // has to run before a katakana run starts and once at the end, or text would be lost or come
    // out of order.
    const auto flush = [&]() {
        if (pending.isEmpty())
            return true;
        const DecodeResult d = decodeBytes(pending, kCFStringEncodingISO_2022_JP);
        if (!d.ok)
            return false;
        out += d.text;
        pending.clear();
        return true;
    };
    const qsizetype n = data.size();
    bool inKana = false;
    for (qsizetype i = 0; i < n; ++i) {
        const uchar b = uchar(data[i]);
        // ISO-2022-JP is a 7-bit form, so a byte from 0x80 up means the data is something else and
        // the whole reading is given up.
        if (b >= 0x80)
            return std::nullopt;
        if (b == 0x1B && data.mid(i, 3) == kana) {
            if (!flush())
                return std::nullopt;
            inKana = true;
            i += 2;
            continue;
        }
        if (inKana) {
            // The escape that ends a katakana run is kept in the pending bytes, because it tells
            // the ISO-2022-JP decoder which character set follows. Another katakana escape never
            // gets here, as the test above takes it first.
            if (b == 0x1B) {
                inKana = false;
                pending.append(char(b));
            } else if (b >= 0x21 && b <= 0x5F) {
                // The range maps straight onto the half-width block: 0x21 gives U+FF61, 0x31 gives
                // U+FF71 and 0x5F gives U+FF9F. Other bytes inside a run, such as a line feed,
                // pass through unchanged.
                out += QChar(char16_t(0xFF61 + (b - 0x21)));
            } else {
                out += QChar(char16_t(b));
            }
            continue;
        }
        pending.append(char(b));
    }
    if (!flush())
        return std::nullopt;
    return out;
}

ZAttrString attributedOf(ZBText text)
{
    if (!text.holdsString())
        return ZAttrString();
    // Text without attributes gets the two-font default here, so readers receive styled text
    // whichever decoding route was taken.
    if (!text.isAttributed())
        return attributedStringWithBiFont(text.string());
    return text.attributedString();
}

}  // namespace

// ---- ZBXText

void ZBXText::makeAttributed()
{
    if (!holdsString() || isAttributed() || length() == 0)
        return;
    setStr_isMutable(attributedStringWithBiFont(string()), true);
}

// ---- the record

void initDocFile(ZMorvFile* record, const ZBFileRefPtr& fileRef)
{
    record->fileRef = fileRef;
    record->hasResFork = fileRef && fileRef->hasResFork();
    // Whether the file lies in the untitled folder decides its lifetime: such a file is deleted
    // when the record is released, unless deleteOnRelease is cleared before then.
    const bool untitled = isInUntitledTempFolder(fileRef);
    record->inUntitledFolder = untitled;
    record->deleteOnRelease = untitled;
}

bool initUntitledDocFile(ZMorvFile* record, const QString& name)
{
    // The record is filled only after the file was made, so a failure leaves it as it was.
    ZBFileRefPtr file = newUntitledTempFile(name);
    if (!file)
        return false;
    record->fileRef = file;
    record->hasResFork = false;
    record->inUntitledFolder = true;
    record->deleteOnRelease = true;
    return true;
}

void setDocFileRef(ZMorvFile* record, const ZBFileRefPtr& fileRef)
{
    // The same file keeps its record untouched, including a fork flag that reading or writing has
    // since changed and a deleteOnRelease that was cleared. A null reference on either side goes
    // on to a full reset.
    if (record->fileRef && fileRef && record->fileRef->isEqualToFileRef(*fileRef))
        return;
    initDocFile(record, fileRef);
}

void releaseDocFile(ZMorvFile* record)
{
    if (record->inUntitledFolder && record->deleteOnRelease) {
        // The flag is cleared before the deletion, so a second release of the same record does not
        // try to delete again.
        record->deleteOnRelease = false;
        if (record->fileRef)
            deleteDocFileWithCompanions(record->fileRef);
    }
    record->fileRef.reset();
}

bool deleteDocFileWithCompanions(const ZBFileRefPtr& fileRef)
{
    if (!fileRef)
        return false;
    if (!untitledTempFolderExists())
        return fileRef->deleteFile();
    const QString name = fileRef->fileName();
    const ZBFileRefPtr folder = fileRef->parent();
    if (!folder)
        return false;
    // The graphics folder beside the document.
    if (const ZBFileRefPtr pics = folder->findChildWithName(name + QStringLiteral(".pics"));
        pics && pics->isDirectory())
        deleteFileOrContents(pics);
    // The dot is part of the prefix, so companions of "Untitled 1" such as "Untitled 1.pics" match
    // while "Untitled 10" does not. The names are listed after the graphics folder was handled, so
    // that folder is met again only if it is still there.
    const QString prefix = name + QLatin1Char('.');
    const QStringList names =
        QDir(folder->filePath()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& n : names) {
        if (!n.startsWith(prefix))
            continue;
        const ZBFileRefPtr companion = folder->findChildWithName(n);
        if (!companion)
            return false;
        if (companion->isDirectory())
            deleteFileOrContents(companion);
        if (!companion->deleteFile())
            return false;
    }
    // The document goes last: when a companion cannot be deleted, the function has already
    // returned false and the document file is still in place.
    return fileRef->deleteFile();
}

// ---- small helpers

bool readResourceBytes(void* buffer, int length, uint32_t type, int16_t id)
{
    // The size must match exactly, since callers pass fixed arrays and read fields at fixed
    // offsets. On false the buffer has not been written.
    const std::optional<QByteArray> d = getResourceData(type, id);
    if (!d || d->size() != length)
        return false;
    std::memcpy(buffer, d->constData(), size_t(length));
    return true;
}

// Prefers ID 128 and falls back on the first resource of the type, whatever its ID; the index
// counts from 1.
std::optional<QByteArray> resourceDataOrFirst(uint32_t type)
{
    if (std::optional<QByteArray> d = getResourceData(type, 128))
        return d;
    return getIndexedResourceData(type, 1);
}

int64_t countOccurrencesOfString(const QString& string, const QString& target, int64_t limit)
{
    if (target.isEmpty())
        return 0;
    int64_t count = 0;
    qsizetype from = 0;
    // The count may go one past the limit, which lets a caller tell "more than the limit" from
    // "exactly the limit" without searching on: with a limit of 1 the result is 0, 1 or 2. Matches
    // do not overlap, so "aa" occurs twice in "aaaa".
    while (count <= limit) {
        const qsizetype at = string.indexOf(target, from);
        if (at < 0)
            break;
        ++count;
        from = at + target.size();
    }
    return count;
}

// ---- line ends

uint8_t normalizeLineEndsOfString(QString* text, uint8_t lineEnd)
{
    // The kind returned is the one most used before the conversion, not the one the text has now.
    uint8_t most = kEOLTypeLF;
    *text = convertLineEnds(*text, lineEnd, &most, nullptr);
    return most;
}

namespace {

// The attributed text with its line ends in the kind, none when it has them so already.
std::optional<ZAttrString> lineEndsConverted(const ZAttrString& old, uint8_t lineEnd, uint8_t* outMostUsed)
{
    std::vector<int64_t> map;
    const QString converted = convertLineEnds(old.string(), lineEnd, outMostUsed, &map);
    if (map.empty())
        return std::nullopt;
    // The runs keep their characters: each run covers the converted form of its old range.
    ZAttrString out(converted);
    {
        // The attributes are set on the new string in one editing batch, run by run, through the
        // map from old to new indexes.
        ZAttrString::EditingBatch batch(out);
        old.enumerateRuns({0, uint64_t(old.length())}, [&](const PlistDict& attrs, ZRange r) {
            const int64_t from = map[size_t(r.location)];
            // The end of a run is looked up as an index of its own, which is why the map needs an
            // entry past the last character. A run holding only the LF of a CR LF pair maps to an
            // empty range and is dropped; the CR's run styles the new line end.
            const int64_t to = map[size_t(r.location + r.length)];
            if (to > from)
                out.setAttributes(attrs, {uint64_t(from), uint64_t(to - from)});
        });
    }
    return out;
}

}  // namespace

uint8_t normalizeLineEnds(ZBText* text, uint8_t lineEnd)
{
    if (!text || !text->holdsString())
        return kEOLTypeLF;
    uint8_t most = kEOLTypeLF;
    if (!text->isAttributed()) {
        const QString converted = convertLineEnds(text->string(), lineEnd, &most, nullptr);
        // The size is compared first as the cheap test; the text is set again only when it really
        // changed.
        if (converted.size() != text->length() || converted != text->string())
            text->setStr_isMutable(converted, true);
        return most;
    }
    if (std::optional<ZAttrString> out = lineEndsConverted(text->attributedString(), lineEnd, &most))
        text->setStr_isMutable(*out, true);
    return most;
}

// ---- encodings of files

const ZBEncoding* complexTypeOfFile(const ZBFileRefPtr& fileRef)
{
    // Gives an encoding only when the type is one of the rich-text document types, so that callers
    // can treat null as "plain text".
    const auto complexFor = [](const QString& uti) -> const ZBEncoding* {
        if (uti.isEmpty())
            return nullptr;
        const ZBEncoding* e = ZBEncoding::encodingWithUTI(uti);
        return e && e->isNSComplex() ? e : nullptr;
    };
    const QString name = fileRef->fileName();
    // A dot at index 0 does not start an extension: ".rtf" is a name without one, and the file's
    // type code is tried next. The reference must not be null here.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot > 0)
        if (const ZBEncoding* e = complexFor(utiForExtension(name.mid(dot + 1))))
            return e;
    uint32_t creator = 0, type = 0;
    if (!fileRef->getHFSSign_hfsType(&creator, &type) || type == 0)
        return nullptr;
    if (type == fourCharCode("WDBN"))
        return complexFor(QString::fromLatin1(kUTTypeRTF));
    return complexFor(utiForOSType(type));
}

const ZBEncoding* encodingOfDocFile(const ZBFileRefPtr& fileRef, bool useResFork, const QByteArray& data)
{
    uint32_t creator = 0, type = 0;
    // The type code outranks the resources and the detection. Both 16-bit types give UTF-16
    // without a byte order, which is left to the decoding.
    if (fileRef && fileRef->getHFSSign_hfsType(&creator, &type)) {
        if (type == fourCharCode("utf8"))
            return encodingFor(kCFStringEncodingUTF8);
        if (type == fourCharCode("ut16") || type == fourCharCode("utxt"))
            return encodingFor(kCFStringEncodingUTF16);
    }
    if (useResFork) {
        uint8_t code[4];
        if (readResourceBytes(code, 4, fourCharCode("TxEc"), 128))
            if (const ZBEncoding* e = ZBEncoding::encodingWithOldTypeCode(qFromBigEndian<uint32_t>(code)))
                return e;
        // A 'styl' resource means classic text even without an encoding code. One font throughout
        // lets the font's script choose Shift-JIS (script 1) or Mac Roman (script 0); mixed fonts
        // or another script give the classic encoding, where the styles take part in reading the
        // bytes.
        if (const std::optional<QByteArray> styl = getIndexedResourceData(kStylType, 1);
            styl && isValidStylData(*styl)) {
            int16_t font = 0;
            if (uniformStylFont(*styl, &font)) {
                switch (qdScriptOfFontNumber(font)) {
                case 1: return encodingFor(kCFStringEncodingDOSJapanese);
                case 0: return encodingFor(kCFStringEncodingMacRoman);
                default: return ZBEncoding::macClassicEncoding();
                }
            }
            return ZBEncoding::macClassicEncoding();
        }
    }
    // The encoding of the document defaults is only a hint to the detection; without one the
    // detection gets kNoEncoding.
    const ZBEncoding* hint = ZBDocDefaults::sharedDocDefaults().encoding();
    const CFStringEncoding found = detectTextEncoding(data, hint ? hint->cfEnc() : kNoEncoding);
    // ISO-2022-JP with half-width katakana runs: the detection's decoder does not know them.
    if (found != kCFStringEncodingISO_2022_JP && decodeJISWithKatakana(data))
        return encodingFor(kCFStringEncodingISO_2022_JP);
    if (found == kNoEncoding)
        return encodingFor(kCFStringEncodingMacRoman);
    if (const ZBEncoding* e = encodingFor(found))
        return e;
    return encodingFor(kCFStringEncodingMacRoman);
}

std::optional<ZBText> textWithStylePlist(const std::optional<QString>& string, const PlistDict& stylePlist,
                                         const ZBFileRefPtr& fileRef, bool* outIsMonoStyled)
{
    if (!string)
        return std::nullopt;
    ZBQDAttributes model;
    ZBBiFontPtr pair;
    readPlist_forDocFRef_biFont(&model, stylePlist, fileRef.get(), &pair);
    // Fewer than two styles in the model count as mono-styled, so a plist with none does as well.
    if (outIsMonoStyled)
        *outIsMonoStyled = model.styleList().count() < 2;
    return model.kstextWithString_biFont_isMutable(&*string, pair.get(), false);
}

std::optional<ZBText> decodeDocFileData(const ZBFileRefPtr& fileRef, bool useResFork, const QByteArray& data,
                                        const ZBEncoding** inOutEncoding, const PlistDict* stylePlist,
                                        bool* outIsMonoStyled, uint8_t flags)
{
    // The encoding has three routes from here: classic styled bytes, Unicode, and the rest. No
    // result means that the bytes did not decode, and the caller then chooses the fallback.
    const ZBEncoding* encoding = *inOutEncoding;
    const bool given = flags & kReadGivenEncoding;
    const auto restyle = [&](const QString& s) -> std::optional<ZBText> {
        if (stylePlist)
            return textWithStylePlist(s, *stylePlist, fileRef, outIsMonoStyled);
        return ZBText::textWithStr_isMutable(s, true);
    };

    // Classic styled text.
    if (!encoding || encoding->isMacClassic() || (!stylePlist && !given && isShiftJISOrMacRoman(encoding))) {
        std::optional<QByteArray> styl, fish, soup, kstb;
        int16_t baseSize = 0;
        if (useResFork) {
            styl = resourceDataOrFirst(kStylType);
            // The legacy resources are big-endian on disk; a malformed one is left out.
            if (styl)
                if (const std::optional<QByteArray> raw = resourceDataOrFirst(fourCharCode("FISH")))
                    fish = swapFISHResource(*raw);
            // With a style plist these records are not needed, as the decoded string is styled
            // anew from the plist below.
            if (!stylePlist) {
                if (const std::optional<QByteArray> raw = getResourceData(fourCharCode("kStB"), 1000))
                    kstb = swapKStBResource(*raw);
                if (const std::optional<QByteArray> raw = resourceDataOrFirst(fourCharCode("SOUP")))
                    soup = swapLegacyDocRecord(*raw);
                // The resource must be exactly 12 bytes long; the base size is the big-endian
                // number in bytes 4 and 5, so 00 0E there gives 14. Otherwise it stays 0.
                uint8_t tsty[12];
                if (readResourceBytes(tsty, 12, fourCharCode("TSty"), 1000))
                    baseSize = qFromBigEndian<int16_t>(tsty + 4);
            }
            if (outIsMonoStyled && (!styl || styl->isEmpty()) && (!kstb || kstb->isEmpty()))
                *outIsMonoStyled = true;
        }
        // Only Shift-JIS and Mac Roman are asked for by name. A null or classic encoding goes in
        // as kNoEncoding, and whatever the reader then reports is handed back to the caller.
        uint32_t enc = isShiftJISOrMacRoman(encoding) ? encoding->cfEnc() : kNoEncoding;
        const uint32_t asked = enc;
        ZGraphicsRecordSource graphics;
        ZSoupCursor cursor{soup ? soup->constData() : nullptr, soup ? int64_t(soup->size()) : 0};
        if (soup)
            graphics = [&cursor, &fileRef](int64_t* offset, std::shared_ptr<const PlistObject>* attachment) {
                // Chunks that give no attachment are skipped, so one unusable picture does not end
                // the series; a negative offset does. The cursor is shared between calls and moves
                // on with each.
                while (cursor.bytes) {
                    const std::optional<std::pair<const char*, int64_t>> record =
                        nextGraphicsSoupChunk(&cursor, offset);
                    if (*offset < 0)
                        return false;
                    if (record) {
                        *attachment = graphicsAttachmentWithSoupData(record->first, record->second, fileRef);
                        if (*attachment)
                            return true;
                    }
                }
                return false;
            };
        std::optional<ZBText> text =
            styledTextFromMacBytes(data, styl ? &*styl : nullptr, kstb ? &*kstb : nullptr, graphics,
                                   fish ? &*fish : nullptr, baseSize, fileRef.get(), &enc);
        if (!text)
            return std::nullopt;
        if (asked != kNoEncoding) {
            // Shift-JIS and Mac Roman are read as they are or not at all: a text that the
            // reader could only take in another encoding did not decode.
            if (enc != asked)
                return std::nullopt;
        } else if (enc != kNoEncoding) {
            if (const ZBEncoding* e = encodingFor(enc))
                *inOutEncoding = e;
        }
        if (stylePlist) {
            text = restyle(text->string());
            if (!text)
                return std::nullopt;
        }
        removeU0001(*text);
        return text;
    }

    // Unicode.
    if (encoding->isUnicode()) {
        CFStringEncoding cf = encoding->cfEnc();
        int unitSize = 0;
        unicodeEncodingInfo(cf, &unitSize, nullptr, nullptr);
        // The data may overrule the given byte order only when the caller allows it by flag, and
        // only for 16-bit and 32-bit units. The caller's encoding is changed along with it.
        if (given && (flags & kReadUnicodeOrder) && (unitSize == 2 || unitSize == 4)) {
            if (const CFStringEncoding fromData = unicodeEncodingOfData(data, unitSize)) {
                cf = fromData;
                if (const ZBEncoding* e = encodingFor(cf))
                    *inOutEncoding = e;
            }
        }
        // A mark of the form's own order is no character of the text.
        QByteArray bytes = data;
        int byteOrder = 0;
        unicodeEncodingInfo(cf, &unitSize, &byteOrder, nullptr);
        // The mark is cut only when the form has a fixed order and the mark agrees with it.
        // UTF-16LE data starting FF FE loses two bytes; a form without a fixed order goes to the
        // decoder with its mark.
        if (byteOrder != 0 && (unitSize == 2 || unitSize == 4)) {
            const CFStringEncoding marked = unicodeEncodingFromBOM(data, unitSize);
            if (marked == cf)
                bytes = data.mid(unitSize);
        }
        const DecodeResult d = decodeBytes(bytes, cf);
        if (!d.ok)
            return std::nullopt;
        if (stylePlist)
            return textWithStylePlist(d.text, *stylePlist, fileRef, outIsMonoStyled);
        std::optional<QByteArray> wecf, west;
        if (useResFork) {
            wecf = swappedWords(resourceDataOrFirst(fourCharCode("WEcf")));
            if (const std::optional<QByteArray> raw = resourceDataOrFirst(fourCharCode("WEst")))
                west = swapWEstResource(*raw);
            // Both records are needed for styles here, so the text counts as mono-styled as soon
            // as either is absent or empty.
            if (outIsMonoStyled && ((!wecf || wecf->isEmpty()) || (!west || west->isEmpty())))
                *outIsMonoStyled = true;
        }
        return textWithLegacyStyleRecords(d.text, wecf ? &*wecf : nullptr, west ? &*west : nullptr, fileRef.get());
    }

    // Every other encoding.
    if (encoding->isNSComplex())
        return std::nullopt;
    if (encoding->cfEnc() == kCFStringEncodingASCII) {
        // A file with bytes from 0x80 up is not ASCII: it goes to detection instead of losing them.
        for (const char c : data)
            if (uchar(c) >= 0x80)
                return std::nullopt;
    }
    DecodeResult d = decodeBytes(data, encoding->cfEnc());
    if (!d.ok && encoding->cfEnc() == kCFStringEncodingISO_2022_JP)
        if (const std::optional<QString> jis = decodeJISWithKatakana(data)) {
            d.text = *jis;
            d.ok = true;
        }
    if (!d.ok)
        return std::nullopt;
    // Shift-JIS byte 0x5C may be decoded as a yen sign; it is made a backslash, at the price that
    // every U+00A5 in the decoded text becomes one too.
    if (encoding->cfEnc() == kCFStringEncodingDOSJapanese)
        d.text.replace(QChar(0xA5), QChar(u'\\'));
    std::optional<ZBText> text = restyle(d.text);
    if (!text)
        return std::nullopt;
    removeU0001(*text);
    return text;
}

// ---- reading

std::optional<ZAttrString> readDocFileText(ZMorvFile* record, uint8_t* outLineEnd, const ZBEncoding** inOutEncoding,
                                           ZBBiFontPtr* outBiFont, bool* outIsMonoStyled, uint8_t flags,
                                           bool* outLatin1Fallback)
{
    bool mono = false;
    if (outLatin1Fallback)
        *outLatin1Fallback = false;
    const ZBFileRefPtr file = record->fileRef;
    ZResPlist res;
    bool useSettings = false;
    if (record->hasResFork) {
        bool opened = false;
        res.open(file, 1, &opened);
        if (!opened) {
            // A fork that cannot be opened is treated as absent from here on, so the decoding
            // below does not look for resources.
            record->hasResFork = false;
        } else {
            const double saved = res.savedTime();
            const double modified = file->modificationTime();
            // Settings count only while the bytes are those they were saved with. With a saved
            // time of 100.0, a file modified at 100.8 keeps its settings and one modified at 101.5
            // loses them, as another program has probably changed it. A saved time of 0 leaves
            // nothing to compare, so they are used.
            useSettings = saved == 0 || (std::isfinite(modified) && modified <= saved + 1.0);
            mono = true;
        }
    }
    const PlistDict* stylePlist = useSettings ? res.styleAttributes() : nullptr;
    const ZBEncoding* stored = useSettings ? res.storedEncoding() : nullptr;
    const bool given = flags & kReadGivenEncoding;
    const ZBEncoding* givenEncoding = inOutEncoding ? *inOutEncoding : nullptr;

    const ZBEncoding* complex = nullptr;
    if (given) {
        complex = givenEncoding && givenEncoding->isNSComplex() ? givenEncoding : nullptr;
    } else {
        complex = complexTypeOfFile(file);
        if (!complex && stored && stored->isNSComplex())
            complex = stored;
    }

    const std::optional<QByteArray> data = file->readData();
    if (!data)
        throw ZFileErr(file, QStringLiteral("File.Read"));

    // No reader of the rich-text document types exists here: such files are read as text.
    if (outBiFont && stylePlist)
        *outBiFont = biFontFromPlist(*stylePlist);

    // A given rich-text type is not decoded: the caller gets no text, and its encoding and line
    // end are left untouched.
    if (given && complex) {
        if (outIsMonoStyled)
            *outIsMonoStyled = mono;
        return std::nullopt;
    }
    mono = !stylePlist;
    // Order of trust: the caller's encoding, then the stored one, then what file type, resources
    // and bytes suggest. A stored rich-text type fails to decode below and ends in the detection
    // of the second attempt.
    const ZBEncoding* encoding =
        given ? givenEncoding : (stored ? stored : encodingOfDocFile(file, record->hasResFork, *data));
    std::optional<ZBText> text =
        decodeDocFileData(file, record->hasResFork, *data, &encoding, stylePlist, &mono, flags);
    if (!text) {
        // No result tells the caller that the given encoding does not fit, so it can try another.
        // With kReadWithReplacement the text is decoded by the replacing decoder instead.
        if (given && !(flags & kReadWithReplacement)) {
            if (outIsMonoStyled)
                *outIsMonoStyled = mono;
            return std::nullopt;
        }
        mono = true;
        if (given) {
            text = ZBXText(ZBText::textWithStr_isMutable(
                decodeDataWithEncoding(*data, encoding ? encoding->cfEnc() : kCFStringEncodingISOLatin1), true));
        } else {
            // The second attempt leaves out the fork and the style plist, since either may be what
            // made the first one fail.
            encoding = encodingOfDocFile(file, false, *data);
            text = decodeDocFileData(file, false, *data, &encoding, nullptr, &mono, flags);
            if (!text) {
                encoding = encodingFor(kCFStringEncodingISOLatin1);
                // Latin-1 has a character for each byte value, so this last step yields a text for
                // arbitrary bytes; the flag tells the caller that it was a fallback.
                const DecodeResult latin1 = decodeBytes(*data, kCFStringEncodingISOLatin1);
                text = ZBText::textWithStr_isMutable(latin1.text, true);
                if (outLatin1Fallback)
                    *outLatin1Fallback = true;
            }
        }
    }

    // The caller gets the form without a byte order: a file read as UTF-16LE is reported as
    // UTF-16.
    if (encoding && encoding->isUnicode()) {
        CFStringEncoding plain = encoding->cfEnc();
        int byteOrder = 0;
        unicodeEncodingInfo(encoding->cfEnc(), nullptr, &byteOrder, &plain);
        if (byteOrder != 0)
            encoding = encodingFor(plain);
    }
    // The text in memory has LF ends whatever the file used; the kind reported is the file's most
    // used one, to be passed to writeDocFileText when saving.
    uint8_t lineEnd = normalizeLineEnds(&*text, kEOLTypeLF);
    if (outLineEnd)
        *outLineEnd = lineEnd;
    if (inOutEncoding)
        *inOutEncoding = encoding;
    if (outIsMonoStyled)
        *outIsMonoStyled = mono;
    return attributedOf(*text);
}

// ---- writing

void writeDocFileData(const ZBFileRefPtr& fileRef, const QByteArray& data)
{
    bool denied = false;
    if (safeSaveData(fileRef, data, &denied))
        return;
    // Only a refusal for lack of access is worth a second try, after permission was asked for.
    // Other failures, or a second refusal, throw.
    if (denied) {
        ensureWritePermission(fileRef);
        if (safeSaveData(fileRef, data, &denied))
            return;
    }
    throw ZFileErr(fileRef, QStringLiteral("File.Write"));
}

void setDocFileCreator(ZMorvFile* record)
{
    const ZBFileRefPtr& file = record->fileRef;
    // The fork comes first and the creator second; each step asks for permission and tries once
    // more if access was denied. The record's flag is set only when both have succeeded.
    if (!file->hasResFork()) {
        int32_t code = 0;
        if (!file->addResForkWithResultCode(&code)) {
            if (code != kResultAccessDenied)
                throw ZFileErr(file, QStringLiteral("File.Write"));
            ensureWritePermission(file);
            if (!file->addResForkWithResultCode(&code))
                throw ZFileErr(file, QStringLiteral("File.Write"));
        }
    }
    uint32_t creator = 0, type = 0;
    file->getHFSSign_hfsType(&creator, &type);
    if (creator != kCreatorMorvane) {
        bool denied = false;
        if (!file->setHFSSign_hfsType_accessDenied(kCreatorMorvane, 0xFFFFFFFFu, &denied)) {
            if (!denied)
                throw ZFileErr(file, QStringLiteral("File.Write"));
            ensureWritePermission(file);
            if (!file->setHFSSign_hfsType(kCreatorMorvane, 0xFFFFFFFFu))
                throw ZFileErr(file, QStringLiteral("File.Write"));
        }
    }
    record->hasResFork = true;
}

bool writeDocFileText(ZMorvFile* record, const ZAttrString& text, uint8_t lineEnd, const ZBEncoding* encoding,
                      const ZBBiFont* biFont, bool isMonoStyled, bool backupsGraphicsLocs)
{
    if (!encoding)
        return false;
    const ZBFileRefPtr file = record->fileRef;
    if (!record->hasResFork)
        setDocFileCreator(record);

    // The document's text is converted only when its line ends differ from the kind written;
    // else it is written as it stands, without a copy of its runs.
    const std::optional<ZAttrString> converted = lineEndsConverted(text, lineEnd, nullptr);
    const ZAttrString& out = converted ? *converted : text;

    // The style model of the text, made once for the classic bytes' 'styl' and the settings.
    const ZBBiFontPtr defaults = defaultBiFont();
    const std::unique_ptr<ZBQDAttributes> model = ZBQDAttributes::attributesFromString_range_fontBaseSize_monoStyled(
        out, {0, uint64_t(out.length())}, defaults ? defaults->fontSize() : 12.0, isMonoStyled);
    QByteArray bytes;
    QByteArray styl;
    const CFStringEncoding cf = encoding->cfEnc();
    // The bytes are made completely before the file's data is touched: a text that the encoding
    // cannot hold returns false here, with the old data still in place.
    if (encoding->isUnicode()) {
        const EncodeResult e = encodeText(out.string(), cf);
        if (!e.ok)
            return false;
        bytes = e.bytes;
    } else if (encoding->isNSComplex()) {
        // No writer of the rich-text document types exists here.
        return false;
    } else if (cf == kCFStringEncodingDOSJapanese || cf < 0x22 || encoding->isMacClassic()) {
        // The classic forms also yield 'styl' data from the model. Mac Roman, number 0 in Core
        // Foundation, comes this way, while Latin-1, number 0x0201, goes to the last branch and
        // leaves the 'styl' data empty.
        QByteArray data;
        if (!macStyledBytesFromText(out, {0, uint64_t(out.length())}, encoding->isMacClassic() ? kNoEncoding : cf,
                                    *model, &data, &styl))
            return false;
        bytes = out.isEmpty() ? QByteArray() : data;
    } else {
        uint64_t bad = 0;
        const QString& s = out.string();
        const std::optional<QByteArray> data = dataForStringRange(&s, 0, uint64_t(s.size()), cf, &bad);
        if (!data)
            return false;
        bytes = *data;
    }
    // From here on the new bytes are on disk, so a later failure throws instead of returning
    // false.
    writeDocFileData(file, bytes);

    uint32_t type = osTypeForUTI(encoding->uti());
    if (type == 0)
        type = fourCharCode("TEXT");
    file->setHFSSign_hfsType(kCreatorMorvane, type);

    // The fork is looked for on the file again, because the record's flag was settled before the
    // data was written.
    if (!file->hasResFork())
        setDocFileCreator(record);
    ZResPlist res;
    bool opened = false;
    res.open(file, 3, &opened);
    if (!opened)
        throw ZFileErr(file, QStringLiteral("File.Write"));
    removeLegacyDocResources();
    if (!styl.isEmpty()) {
        if (!replaceResource(styl, kStylType, kStylID))
            throw ZFileErr(file, QStringLiteral("File.Write"));
    } else if (getResourceData(kStylType, kStylID)) {
        replaceResource(std::nullopt, kStylType, kStylID);
    }
    res.setStoredEncoding(encoding);
    const PlistDict styles =
        attributesPlistForDocFRef_biFont_backupsGraphicsLocs(*model, file.get(), biFont, backupsGraphicsLocs);
    res.setStyleAttributes(&styles);
    // The stamp follows the data write and both settings, because readDocFileText compares it with
    // the file's modification time to decide whether the settings still hold.
    if (!res.stampSavedTimeAndWrite())
        throw ZFileErr(file, QStringLiteral("File.Write"));
    res.close();
    record->hasResFork = true;
    return true;
}
