// The run of one transfer: the transfer file beside the job's source, the optional auto-include
// line, the job's text walked as section 0, and the book's scan around it.
#pragma once

#include "ZBXferDirectives.h"

#include <functional>

class ZFileBuff;

// The requests a transfer serves.
enum : int {
    kXferModeScan = 1,
    kXferModePreprocess = 2,
    kXferModeCompile = 3,
    kXferModeTypeset = 4,
    kXferModeFlash = 5
};

inline constexpr const char* kAutoIncludeLine = "\\input ZShellTeXAutoInclude\n";

struct ZXferContext {
    SXferRec rec;
    int mode = kXferModeTypeset;
    // The job's styled text (the document's, or the job file's when it has no document).
    std::function<ZStyledText()> getTextDataForTeX;
};

// The job fills the record; the context takes the request as its mode.
void initXferContext(ZXferContext* context, const SXferRec& rec, std::function<ZStyledText()> textSource, int mode);

// The transfer file, or null on failure (the error in the result) and always in a scan.
// "File.Make", "Typeset.XferWrite" and the errors of reading sections are thrown.
ZBFileRefPtr writeTransferFile(ZXferContext& context, ZBXferResult& result, const ZBFileRefPtr& target);
bool transferDocument(ZXferContext& context, ZFileBuff& buffer, ZBXferResult& result);
bool transferBook(ZXferContext& context, ZXferState& state, ZFileBuff& buffer, const QString* autoIncludeText,
                  ZBXferResult& result);
