/*
 * Turns a job's source into the text that TeX reads, or in a scan walks the source without writing
 * a file. writeTransferFile chooses the output file and opens a buffer on it, transferDocument
 * sets up the style writer and the shared state, and transferBook sends the auto-include line and
 * then the job's text through transferText. Failure comes back up as false or null, and errors met
 * in the walk leave their place in the result's bookErr.
 */
#include "ZBTransfer.h"

#include "ZBCompanionFile.h"
#include "ZFileBuff.h"
#include "ZStyleXfer.h"

#include "ZBEncoding.h"
#include "ZError.h"

namespace {

constexpr uint32_t kTransferCreator = fourCharCode("mRvC");

}  // namespace

void initXferContext(ZXferContext* context, const SXferRec& rec, std::function<ZStyledText()> textSource, int mode)
{
    context->rec = rec;
    context->mode = mode;
    context->getTextDataForTeX = std::move(textSource);
}

ZBFileRefPtr writeTransferFile(ZXferContext& context, ZBXferResult& result, const ZBFileRefPtr& target)
{
    ZBFileRefPtr file;
    // A scan leaves the file null and the buffer unopened, so null comes back even on success; the
    // caller has to tell failure from the result's error.
    if (context.mode == kXferModeScan) {
        if (context.rec.book)
            context.rec.book->clearCache();
    } else if (target) {
        file = target;
    } else {
        const ZBFileRefPtr jobFile = context.rec.jobFile;
        const QString name = jobFile ? companionName(jobFile->fileName(), QStringLiteral("xfer")) : QString();
        const ZBFileRefPtr folder = jobFile ? jobFile->parent() : nullptr;
        file = folder && !name.isEmpty() ? folder->createChildWithName(name) : nullptr;
        if (file && !file->makeEmpty())
            file = nullptr;
        if (!file)
            throwErrorWithOption(QStringLiteral("File.Make"), name);
        file->setHFSSign_hfsType(kTransferCreator, 0);
    }
    ZFileBuff buffer(file);
    if (file)
        buffer.open();
    if (!transferDocument(context, buffer, result))
        return nullptr;
    if (buffer.isOpen())
        buffer.finish();
    // Bytes that could not be written leave the file incomplete: no transfer to run TeX on.
    if (buffer.writeFailed())
        return nullptr;
    return file;
}

bool transferDocument(ZXferContext& context, ZFileBuff& buffer, ZBXferResult& result)
{
    context.rec.scanOrCompile = context.mode == kXferModeScan || context.mode == kXferModeCompile;
    ZStyleXfer writer(context.rec);
    ZXferState state(context.rec, writer, buffer);
    const QString autoInclude = QString::fromLatin1(kAutoIncludeLine);
    const bool ok =
        transferBook(context, state, buffer, (context.rec.jobFlags & kJobAutoInclude) ? &autoInclude : nullptr, result);
    if (!ok) {
        // When the style writer fails, transferText notes the section and offset but sets no key;
        // the key is supplied here.
        ZBBookErr& err = result.bookErr();
        if (err.text >= 0 && err.key.isNull())
            err.key = QStringLiteral("Xfer.Char");
    }
    return ok;
}

bool transferBook(ZXferContext& context, ZXferState& state, ZFileBuff& buffer, const QString* autoIncludeText,
                  ZBXferResult& result)
{
    ZBBook* book = context.rec.book;
    if (book)
        book->startScanWithAutoInclude(autoIncludeText != nullptr);
    const ZStyledText source = context.getTextDataForTeX ? context.getTextDataForTeX() : ZStyledText();
    ZXferText text(source, context.rec.jobFlags & kJobTransfersStyles);
    // Walked as section 0 before the job's text, so its count record comes first in that section
    // and the output positions after it include the line.
    if (autoIncludeText) {
        ZXferText autoText(ZStyledText{*autoIncludeText, nullptr}, false);
        if (!transferText(state, autoText, 0, uint64_t(autoText.text().size()), result))
            return false;
    }
    if (!transferText(state, text, 0, uint64_t(text.text().size()), result))
        return false;
    if (book)
        book->endScanWithTotalCount(buffer.total());
    return true;
}
