/*
 * Holds a document's job flags, TeX format and viewer name, starting from the defaults in
 * ZBDocParamsStart. Flags and viewer are taken at construction, but the format is looked up on the
 * first request and then kept. The auto-save mode is a single switch shared by all jobs.
 */
#include "ZBTeXJob.h"

#include "ZBDocParams.h"
#include "ZBTeXFormat.h"

namespace {

bool& autoSaveSlot()
{
    static bool on = true;
    return on;
}

}  // namespace

std::unique_ptr<ZBTeXJob> ZBTeXJob::initWithDocument(ZBDocument* document)
{
    return std::make_unique<ZBTeXJob>(document);
}

ZBTeXJob::ZBTeXJob(ZBDocument* document)
    : mDocument(document), mJobFlags(ZBDocParamsStart::shared().defaultJobFlags), mViewer(defaultViewerName())
{
}

ZBTeXJob::~ZBTeXJob() = default;

ZBTeXFormatRef ZBTeXJob::defaultTeXFormat()
{
    const QString& title = ZBDocParamsStart::shared().defaultTeXFormat;
    // Without a configured title no lookup takes place, and the caller still gets a format object,
    // an invalid one.
    if (title.isEmpty())
        return ZBTeXFormat::invalidFormatWithTitle(QString());
    return texFormatFromTitle(QString(), title);
}

bool ZBTeXJob::autoSaveMode()
{
    return autoSaveSlot();
}

void ZBTeXJob::setAutoSaveMode(bool on)
{
    autoSaveSlot() = on;
}

void ZBTeXJob::setJobFlag_format_viewer(const uint16_t* flags, const ZBTeXFormatRef& format, const QString* viewer)
{
    if (flags)
        mJobFlags = *flags;
    if (format)
        mTeXFormat = format;
    if (viewer && !viewer->isNull())
        mViewer = *viewer;
}

void ZBTeXJob::getJobFlag_format_viewer(uint16_t* outFlags, ZBTeXFormatRef* outFormat, QString* outViewer) const
{
    if (outFlags)
        *outFlags = mJobFlags;
    if (outFormat)
        *outFormat = const_cast<ZBTeXJob*>(this)->texFormat();
    // Asking for the format is not purely a read: texFormat() fills in the default and stores it
    // in the job, hence the cast.
    if (outViewer)
        *outViewer = mViewer;
}

ZBTeXFormatRef ZBTeXJob::texFormat()
{
    if (!mTeXFormat)
        mTeXFormat = defaultTeXFormat();
    return mTeXFormat;
}

void ZBTeXJob::setInputPathList(const QStringList& paths)
{
    if (!paths.isEmpty())
        mInputPathList = paths;
}

QString defaultViewerName()
{
    const QString& name = ZBDocParamsStart::shared().defaultViewerName;
    return name.isEmpty() ? QStringLiteral("Galvora") : name;
}

QString normalizeViewerName(const QString& name)
{
    return name.trimmed();
}
