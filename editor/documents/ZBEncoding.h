// The encoding of a document: a CFStringEncoding, or a document type read and written as a
// whole (classic Mac styled text, the rich-text formats). One object per encoding, kept in a
// registry for the life of the program, so encodings compare by identity.
#pragma once

#include "PlistValue.h"
#include "TextEncoding.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

class ZBEncoding;
using ZBEncodingRef = const ZBEncoding*;  // owned by the registry; null for none

// The type identifiers that name encodings.
inline constexpr const char* kUTTypeUTF8PlainText = "public.utf8-plain-text";
inline constexpr const char* kUTTypeUTF16ExternalPlainText = "public.utf16-external-plain-text";
inline constexpr const char* kUTTypeRTF = "public.rtf";
inline constexpr const char* kUTTypeWebArchive = "com.apple.webarchive";
inline constexpr const char* kUTTypeMacClassicText = "com.apple.traditional-mac-plain-text";

// The rich-text document types and the option key under which a reader or writer takes one.
inline constexpr const char* kNSMacSimpleTextDocumentType = "SimpleText";
inline constexpr const char* kNSRTFTextDocumentType = "NSRTF";
inline constexpr const char* kNSDocFormatTextDocumentType = "NSDocFormat";
inline constexpr const char* kNSWordMLTextDocumentType = "NSWordML";
inline constexpr const char* kNSWebArchiveTextDocumentType = "NSWebArchive";
inline constexpr const char* kNSOfficeOpenXMLTextDocumentType = "NSOfficeOpenXML";
inline constexpr const char* kNSOpenDocumentTextDocumentType = "NSOpenDocument";
inline constexpr const char* kNSDocumentTypeDocumentAttribute = "DocumentType";

constexpr uint32_t fourCharCode(const char (&c)[5])
{
    return uint32_t(uint8_t(c[0])) << 24 | uint32_t(uint8_t(c[1])) << 16 | uint32_t(uint8_t(c[2])) << 8 |
           uint32_t(uint8_t(c[3]));
}

class ZBEncoding {
public:
    // Main thread only, like the registry behind them.
    static ZBEncodingRef encodingWithCFEnc_uti_name(CFStringEncoding cfEnc, const QString& uti, const QString& name);
    static ZBEncodingRef encodingWithCFEnc(CFStringEncoding cfEnc);
    static ZBEncodingRef encodingWithUTI(const QString& uti);
    static ZBEncodingRef encodingWithName(const QString& name);
    static ZBEncodingRef encodingWithOldXEnc(uint32_t code);
    static ZBEncodingRef encodingWithOldTypeCode(uint32_t code);
    static ZBEncodingRef macClassicEncoding();

    static std::vector<ZBEncodingRef> standardEncodings();
    static std::vector<ZBEncodingRef> complexEncodings();
    static const std::vector<ZBEncodingRef>& otherSimpleEncodings();
    static std::vector<ZBEncodingRef> allEncodings();

    ZBEncoding(CFStringEncoding cfEnc, const QString& uti, const QString& name);
    ZBEncoding(const ZBEncoding&) = delete;
    ZBEncoding& operator=(const ZBEncoding&) = delete;

    QString description() const;
    CFStringEncoding cfEnc() const { return mCFEnc; }
    const QString& uti() const { return mUTI; }
    const QString& name() const { return mName; }
    // The rich-text document type of a complex type, null for the others.
    QString nsTextDocumentType() const;
    // {"DocumentType": type} for a rich-text document type, null otherwise.
    std::optional<PlistDict> optionForNSDocumentType() const;
    bool isUnicode() const;
    bool isSimple() const { return mCFEnc != kNoEncoding; }
    bool isMacClassic() const;
    bool isNSComplex() const { return !isSimple() && !isMacClassic(); }
    // Whether the encoding holds the text; false without text. On failure outIndex gets the
    // index of the first character it cannot hold.
    bool canEncodeText_errorLoc(const QString* text, uint64_t* outIndex) const;

private:
    CFStringEncoding mCFEnc;
    QString mUTI;   // null when none
    QString mName;  // "" when none
};
