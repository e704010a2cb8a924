// The walk of a source into the transfer file: comment lines are dropped, the "%#" directives
// obeyed, included sections walked in place, and every piece of source gets a count record in
// the book so that transfer lines map back to source lines.
#pragma once

#include "ZBBook.h"
#include "ZBTeXFormat.h"
#include "TextEncoding.h"

#include <QString>

#include <cstdint>

class ZFileBuff;
class ZStyleXfer;
class ZXferText;

// How a job describes itself to the transfer.
struct SXferRec {
    uint16_t jobFlags = 0;
    uint8_t styleMask = 0;  // the program-wide style mask
    ZBFileRefPtr jobFile;
    bool scanOrCompile = false;
    ZBBook* book = nullptr;
    ZBTeXFormatRef format;
    CFStringEncoding encoding = kCFStringEncodingDOSJapanese;
};

// Job flags that the transfer reads.
enum : uint16_t {
    kJobAutoInclude = 0x1,
    kJobTransfersStyles = 0x2,
    kJobSourceSpecials = 0x20,
    kJobShellEscape = 0x40,
    kJobNoShellEscape = 0x80,
};

// Bits of the style mask.
enum : uint8_t {
    kXferSubstitution = 0x01,
    kXferFace = 0x02,
    kXferSize = 0x04,
    kXferCharColor = 0x08,
    kXferBackColor = 0x10,
    kXferFrameColor = 0x20,
    kXferGraphics = 0x40,
};

class ZBXferResult {
public:
    ZBBookErr& bookErr() { return mBookErr; }
    const ZBBookErr& bookErr() const { return mBookErr; }
    const QString& formatDirective() const { return mFormatDirective; }
    void setFormatDirective(const QString& text) { mFormatDirective = text; }
    bool noAutoIncludeDirective() const { return mNoAutoIncludeDirective; }
    void setNoAutoIncludeDirective(bool on) { mNoAutoIncludeDirective = on; }

private:
    ZBBookErr mBookErr;
    QString mFormatDirective;  // null when there was none
    bool mNoAutoIncludeDirective = false;
};

// The state of one transfer, shared by the walks of included sections.
struct ZXferState {
    ZXferState(const SXferRec& rec, ZStyleXfer& writer, ZFileBuff& buffer) : rec(rec), writer(writer), buffer(buffer) {}
    const SXferRec& rec;
    ZStyleXfer& writer;
    ZFileBuff& buffer;
    uint64_t lineLast = 0;  // index of the last character of the current line
};

// The keywords of directive lines, by index.
enum ZXferDirective : int {
    kXferInclude = 0,
    kXferNoAutoInclude,
    kXferFormat,
    kXferViaDisk,
    kXferComment,
    kXferBeginComment,
    kXferEndComment,
    kXferLiteral,
    kXferBeginLiteral,
    kXferEndLiteral,
    kXferCommand,
    kXferBeginCommand,
    kXferEndCommand,
    kXferUnixFileName,
    kXferBeginUnixFileName,
    kXferEndUnixFileName,
    kXferUseFontDirective,
    kXferStopFontDirective,
    kXferResetFontDirective,
    kXferUseSizeDirective,
    kXferStopSizeDirective,
    kXferResetSizeDirective,
    kXferUseStylePictDirective,
    kXferStopStylePictDirective,
    kXferResetStylePictDirective,
    kXferFileDate,
    kXferDirectiveCount
};
const QString& transferDirectiveKeyword(int index);

// Walks one text (a section's); false on an error, which is in the result's bookErr.
bool transferText(ZXferState& state, ZXferText& text, int64_t section, uint64_t length, ZBXferResult& result);
// The keyword index of the word at the line start, -1 when the word does not begin with "%#",
// is shorter than three characters or names no keyword. The editing view's colouring asks too.
int transferDirectiveAtLine(const QString& text, uint64_t lineStart, uint64_t wordLength);
bool isTransferDirectiveLine(const QString& text, uint64_t lineStart);
void writeFileDateLine(ZXferState& state);
