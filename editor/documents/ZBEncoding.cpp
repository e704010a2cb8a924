/*
 * Keeps a table of encodings and finds entries in it by number, type identifier, name or a code
 * stored by older versions. The first lookup through registry() fills it from kStandard,
 * availableEncodings() and kComplex. Objects are made by encodingWithCFEnc_uti_name, which stores
 * them and enters their keys. Lookups and lists hand out plain pointers that stay valid because
 * nothing is removed, and an object itself answers which document type it stands for and whether
 * it can hold a text.
 */
#include "ZBEncoding.h"

#include "EncodingConversion.h"
#include "EncodingDetection.h"

#include <QHash>

#include <algorithm>
#include <memory>
#include <unordered_map>

namespace {

struct StandardDef {
    CFStringEncoding cfEnc;
    const char* name;
    uint32_t oldTypeCode;  // 0: none
};

// In the order the encoding menus show them.
const StandardDef kStandard[] = {
    {kCFStringEncodingASCII, "ASCII", 0},
    {kCFStringEncodingUTF8, "UTF-8", fourCharCode("UTF8")},
    {kCFStringEncodingUTF16, "Unicode", fourCharCode("ut16")},
    {kCFStringEncodingUTF32, "UTF-32", 0},
    {kCFStringEncodingDOSJapanese, "SJIS", fourCharCode("SJIS")},
    {kCFStringEncodingEUC_JP, "EUC_JP", fourCharCode("EUCJ")},
    {kCFStringEncodingISO_2022_JP, "ISO_JP", fourCharCode("ISOJ")},
    {kCFStringEncodingMacRoman, "MacRoman", fourCharCode("McRm")},
    {kCFStringEncodingISOLatin1, "ISO-Latin1", 0},
};

struct ComplexDef {
    const char* uti;
    const char* documentType;
    const char* name;
    uint32_t oldCode;      // the number older versions stored; 0: none
    uint32_t oldTypeCode;  // 0: none
};

const ComplexDef kComplex[] = {
    {kUTTypeMacClassicText, kNSMacSimpleTextDocumentType, "Mac Classic", 0x0FFF, fourCharCode("TEXT")},
    {kUTTypeRTF, kNSRTFTextDocumentType, "RTF", 0x10FFF, fourCharCode("RTF ")},
    {"com.microsoft.word.doc", kNSDocFormatTextDocumentType, "MSWord", 0x20FFF, fourCharCode("W8BN")},
    {"com.microsoft.word.wordml", kNSWordMLTextDocumentType, "WordML", 0, 0},
    {kUTTypeWebArchive, kNSWebArchiveTextDocumentType, "WebArchive", 0, 0},
    {"org.openxmlformats.wordprocessingml.document", kNSOfficeOpenXMLTextDocumentType, "OfficeOpenXML", 0, 0},
    {"org.oasis-open.opendocument.text", kNSOpenDocumentTextDocumentType, "OpenDocument", 0, 0},
};

// The two lookup tables hold plain pointers into owned. Each object sits behind its own
// unique_ptr, so it keeps its address when the vector grows; removing one would leave dangling
// keys.
struct Registry {
    std::vector<std::unique_ptr<ZBEncoding>> owned;  // every encoding ever made
    std::unordered_map<CFStringEncoding, ZBEncodingRef> byNumber;
    QHash<QString, ZBEncodingRef> byKey;  // names, type identifiers, aliases
    bool filled = false;
};

Registry& rawRegistry()
{
    static Registry r;
    return r;
}

bool isStandardNumber(CFStringEncoding n)
{
    return std::any_of(std::begin(kStandard), std::end(kStandard), [n](const StandardDef& s) { return s.cfEnc == n; });
}

bool excludedFromOthers(const EncodingInfo& info)
{
    const QString name = QString::fromUtf8(info.name);
    return info.encoding == kCFStringEncodingNonLossyASCII || isUnicodeFamily(info.encoding) ||
           isStandardNumber(info.encoding) || name.startsWith(QLatin1String("Japanese")) ||
           name.startsWith(QLatin1String("Unicode"));
}

QString otherName(const EncodingInfo& info)
{
    const QString name = QString::fromUtf8(info.name);
    return name.isEmpty() ? QString::asprintf("0x%08X", info.encoding) : name;
}

// The order matters: a key entered later replaces the same key entered before, and the aliases at
// the end need entries made by the loops above, or at() would throw.
void initialize_Key2Encoding(Registry& r)
{
    for (const StandardDef& s : kStandard) {
        ZBEncoding::encodingWithCFEnc_uti_name(s.cfEnc, QString(), QString::fromUtf8(s.name));
    }
    for (const EncodingInfo& info : availableEncodings()) {
        if (!excludedFromOthers(info)) {
            ZBEncoding::encodingWithCFEnc_uti_name(info.encoding, QString(), otherName(info));
        }
    }
    for (const ComplexDef& c : kComplex) {
        ZBEncodingRef e =
            ZBEncoding::encodingWithCFEnc_uti_name(kNoEncoding, QString::fromUtf8(c.uti), QString::fromUtf8(c.name));
        // Names and identifiers share one table, so encodingWithUTI and encodingWithName both
        // accept a document type such as NSRTF too.
        r.byKey.insert(QString::fromUtf8(c.documentType), e);
    }
    for (CFStringEncoding n :
         {kCFStringEncodingUTF16BE, kCFStringEncodingUTF16LE, kCFStringEncodingUTF32BE, kCFStringEncodingUTF32LE}) {
        ZBEncoding::encodingWithCFEnc_uti_name(n, QString(), QString());
    }
    r.byKey.insert(QStringLiteral("Mac Roman"), r.byNumber.at(kCFStringEncodingMacRoman));
    r.byKey.insert(QStringLiteral("ClassicTEXT"), r.byKey.value(QString::fromUtf8(kUTTypeMacClassicText)));
    r.byKey.insert(QStringLiteral("Mac"), r.byKey.value(QString::fromUtf8(kUTTypeMacClassicText)));
    r.byKey.insert(QStringLiteral("UTF-16"), r.byNumber.at(kCFStringEncodingUTF16));
    r.byKey.insert(QStringLiteral("public.xml"), r.byKey.value(QStringLiteral("com.microsoft.word.wordml")));
}

// Filled on first use; filling goes through encodingWithCFEnc_uti_name, which must not fill
// again.
Registry& registry()
{
    Registry& r = rawRegistry();
    if (!r.filled) {
        r.filled = true;
        initialize_Key2Encoding(r);
    }
    return r;
}

const ComplexDef* complexWithUTI(const QString& uti)
{
    for (const ComplexDef& c : kComplex) {
        if (uti == QLatin1String(c.uti)) {
            return &c;
        }
    }
    return nullptr;
}

// A whole name of hexadecimal digits, "0x" allowed in front.
std::optional<uint32_t> scanHex(const QString& name)
{
    QStringView digits(name);
    if (digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        digits = digits.mid(2);
    }
    // A bare 0x has no digits left and is refused rather than read as 0, which is MacRoman's
    // number.
    if (digits.isEmpty()) {
        return std::nullopt;
    }
    uint64_t v = 0;
    for (QChar c : digits) {
        // QChar::isDigit also accepts digits of other scripts, hence the limit to ASCII. For 1F
        // the digits 1 and 15 give 1 * 16 + 15 = 31.
        const int d = c.isDigit() && c.unicode() < 0x80            ? c.unicode() - '0'
                      : (c.unicode() >= 'a' && c.unicode() <= 'f') ? c.unicode() - 'a' + 10
                      : (c.unicode() >= 'A' && c.unicode() <= 'F') ? c.unicode() - 'A' + 10
                                                                   : -1;
        if (d < 0) {
            return std::nullopt;
        }
        v = v * 16 + uint64_t(d);
        // Checked after each digit, so v fits 32 bits before the next multiplication and cannot
        // wrap in 64; leading zeros do no harm.
        if (v > 0xFFFFFFFFu) {
            return std::nullopt;
        }
    }
    return uint32_t(v);
}

}  // namespace

// For UTF-8 and UTF-16 a match by either the number or the type identifier sets both, so the UTF-8
// identifier given with kNoEncoding still makes a simple encoding. A null name becomes empty,
// while a missing type identifier stays null.
ZBEncoding::ZBEncoding(CFStringEncoding cfEnc, const QString& uti, const QString& name)
    : mCFEnc(cfEnc), mUTI(uti), mName(name.isNull() ? QStringLiteral("") : name)
{
    const QString utf8 = QString::fromUtf8(kUTTypeUTF8PlainText);
    const QString utf16 = QString::fromUtf8(kUTTypeUTF16ExternalPlainText);
    if (uti == utf8 || cfEnc == kCFStringEncodingUTF8) {
        mCFEnc = kCFStringEncodingUTF8;
        mUTI = utf8;
    } else if (uti == utf16 || cfEnc == kCFStringEncodingUTF16) {
        mCFEnc = kCFStringEncodingUTF16;
        mUTI = utf16;
    }
}

// Makes a new object on each call, and the newest takes over keys already present. Older pointers
// stay valid but no longer equal what lookups return, so look up first. Keys are read from the
// finished object because its constructor may have replaced the number or identifier.
ZBEncodingRef ZBEncoding::encodingWithCFEnc_uti_name(CFStringEncoding cfEnc, const QString& uti, const QString& name)
{
    Registry& r = rawRegistry();
    r.owned.push_back(std::make_unique<ZBEncoding>(cfEnc, uti, name));
    ZBEncodingRef e = r.owned.back().get();
    if (e->mCFEnc != kNoEncoding) {
        r.byNumber[e->mCFEnc] = e;
    }
    if (!e->mUTI.isEmpty()) {
        r.byKey.insert(e->mUTI, e);
    }
    if (!e->mName.isEmpty()) {
        r.byKey.insert(e->mName, e);
    }
    return e;
}

// Null for the two numbers that mean no encoding. An unknown number is registered on the spot
// without a name, so asking for it again returns the same pointer.
ZBEncodingRef ZBEncoding::encodingWithCFEnc(CFStringEncoding cfEnc)
{
    if (cfEnc == kNoEncoding || cfEnc == kCFStringEncodingInvalidId) {
        return nullptr;
    }
    // Folds variants onto a standard encoding by their low 16 bits: 0x10600 becomes 0x0600, ASCII,
    // and Mac Japanese becomes Shift JIS. The Unicode family is left alone because UTF-16BE,
    // 0x10000100, would otherwise fold to 0x0100, UTF-16.
    if (!isUnicodeFamily(cfEnc) && !isStandardNumber(cfEnc)) {
        const CFStringEncoding base = cfEnc & 0xFFFF;
        if (base == kCFStringEncodingMacJapanese) {
            cfEnc = kCFStringEncodingDOSJapanese;
        } else if (isStandardNumber(base)) {
            cfEnc = base;
        }
    }
    Registry& r = registry();
    const auto it = r.byNumber.find(cfEnc);
    if (it != r.byNumber.end()) {
        return it->second;
    }
    return encodingWithCFEnc_uti_name(cfEnc, QString(), QString());
}

ZBEncodingRef ZBEncoding::encodingWithUTI(const QString& uti)
{
    if (uti.isEmpty()) {
        return nullptr;
    }
    return registry().byKey.value(uti, nullptr);
}

// Table keys win over hexadecimal, so a name is read as a number only when the table lacks it.
// 0x0600 then gives ASCII, with the same folding as in encodingWithCFEnc.
ZBEncodingRef ZBEncoding::encodingWithName(const QString& name)
{
    if (name.isEmpty()) {
        return nullptr;
    }
    if (ZBEncodingRef e = registry().byKey.value(name, nullptr)) {
        return e;
    }
    if (const auto n = scanHex(name)) {
        return encodingWithCFEnc(*n);
    }
    return nullptr;
}

ZBEncodingRef ZBEncoding::encodingWithOldXEnc(uint32_t code)
{
    for (const ComplexDef& c : kComplex) {
        // The oldTypeCode test skips the rows whose oldCode is 0 for none. Without it code 0,
        // which is MacRoman's number, would match WordML instead of reaching encodingWithCFEnc.
        if (c.oldTypeCode && c.oldCode == code) {
            return encodingWithUTI(QString::fromUtf8(c.uti));
        }
    }
    return encodingWithCFEnc(code);
}

// Zero is refused first because the tables use it for none; it would otherwise match ASCII, the
// first row without a code. An unknown code gives null.
ZBEncodingRef ZBEncoding::encodingWithOldTypeCode(uint32_t code)
{
    if (code == 0) {
        return nullptr;
    }
    for (const StandardDef& s : kStandard) {
        if (s.oldTypeCode == code) {
            return encodingWithCFEnc(s.cfEnc);
        }
    }
    for (const ComplexDef& c : kComplex) {
        if (c.oldTypeCode == code) {
            return encodingWithUTI(QString::fromUtf8(c.uti));
        }
    }
    return nullptr;
}

ZBEncodingRef ZBEncoding::macClassicEncoding()
{
    return encodingWithUTI(QString::fromUtf8(kUTTypeMacClassicText));
}

std::vector<ZBEncodingRef> ZBEncoding::standardEncodings()
{
    std::vector<ZBEncodingRef> list;
    for (const StandardDef& s : kStandard) {
        list.push_back(encodingWithCFEnc(s.cfEnc));
    }
    return list;
}

std::vector<ZBEncodingRef> ZBEncoding::complexEncodings()
{
    std::vector<ZBEncodingRef> list;
    for (const ComplexDef& c : kComplex) {
        list.push_back(encodingWithUTI(QString::fromUtf8(c.uti)));
    }
    return list;
}

const std::vector<ZBEncodingRef>& ZBEncoding::otherSimpleEncodings()
{
    static const std::vector<ZBEncodingRef> list = [] {
        std::vector<std::pair<QString, ZBEncodingRef>> keyed;
        Registry& r = registry();
        for (const EncodingInfo& info : availableEncodings()) {
            if (excludedFromOthers(info)) {
                continue;
            }
            // Looked up by number directly, because encodingWithCFEnc would fold a variant onto
            // its standard encoding.
            const auto it = r.byNumber.find(info.encoding);
            ZBEncodingRef e = it != r.byNumber.end() ? it->second : encodingWithCFEnc(info.encoding);
            // The number after the name orders encodings of equal name. The newline sorts before
            // printable characters, so a name comes before longer names that begin with it.
            keyed.emplace_back(e->name() + QLatin1Char('\n') + QString::asprintf("%08X", e->cfEnc()), e);
        }
        std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
            return a.first.compare(b.first, Qt::CaseInsensitive) < 0;
        });
        std::vector<ZBEncodingRef> l;
        for (const auto& k : keyed) {
            l.push_back(k.second);
        }
        return l;
    }();
    return list;
}

std::vector<ZBEncodingRef> ZBEncoding::allEncodings()
{
    std::vector<ZBEncodingRef> list = standardEncodings();
    const auto complex = complexEncodings();
    list.insert(list.end(), complex.begin(), complex.end());
    const auto& others = otherSimpleEncodings();
    list.insert(list.end(), others.begin(), others.end());
    return list;
}

QString ZBEncoding::description() const
{
    const QString number = isSimple() ? QString::asprintf("0x%x", mCFEnc) : QStringLiteral("''");
    return QStringLiteral("ZBEncoding: enc = %1, uti = '%2', name = '%3'")
        .arg(number, mUTI.isNull() ? QStringLiteral("") : mUTI, mName);
}

// Mac Classic is in kComplex too and so gives SimpleText. An identifier that is not in that table
// gives a null string, which optionForNSDocumentType turns into no option.
QString ZBEncoding::nsTextDocumentType() const
{
    if (isSimple()) {
        return QString();
    }
    const ComplexDef* c = complexWithUTI(mUTI);
    return c ? QString::fromUtf8(c->documentType) : QString();
}

std::optional<PlistDict> ZBEncoding::optionForNSDocumentType() const
{
    const QString type = nsTextDocumentType();
    if (type.isNull()) {
        return std::nullopt;
    }
    return PlistDict{{kNSDocumentTypeDocumentAttribute, PlistValue(type)}};
}

bool ZBEncoding::isUnicode() const
{
    return isSimple() && isUnicodeFamily(mCFEnc);
}

bool ZBEncoding::isMacClassic() const
{
    return mUTI == QLatin1String(kUTTypeMacClassicText);
}

// Unicode and the rich-text types answer before the text is looked at, so for them even null text
// gives true. For the rest, null gives false and empty text true. outIndex may be null and is
// written only when a character fails.
bool ZBEncoding::canEncodeText_errorLoc(const QString* text, uint64_t* outIndex) const
{
    if (isUnicode() || isNSComplex()) {
        return true;
    }
    if (!text) {
        return false;
    }
    if (text->isEmpty()) {
        return true;
    }
    if (isMacClassic()) {
        const uint64_t stop = canEncodeMacClassic(text);
        if (stop == uint64_t(text->size())) {
            return true;
        }
        if (outIndex) {
            *outIndex = stop;
        }
        return false;
    }
    uint64_t bad = 0;
    if (canEncodeStringRange(text, 0, uint64_t(text->size()), mCFEnc, &bad)) {
        return true;
    }
    if (outIndex) {
        *outIndex = bad;
    }
    return false;
}
