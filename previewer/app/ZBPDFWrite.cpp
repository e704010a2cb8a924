/*
 * Writes a document's pages to a PDF file, either by running dvipdfmx on its DVI or by drawing the
 * pages through a PDF writer. pdfWrite_toPath_pages() makes that choice from a settings
 * dictionary; the scripting command checks its arguments, builds such a dictionary and ends in the
 * same call. Both ways fill a temporary file in the target's folder and rename it over the target
 * as the last step, so a failure or a cancel before then leaves an earlier PDF as it was. The
 * defaults come from the run's own choice if there is one, else from the preference file.
 */
#include "ZBPDFWrite.h"

#include "AEDesc.h"
#include "GraphicsContext.h"
#include "LaunchServices.h"
#include "TeXBinFolders.h"
#include "ZBDocument.h"
#include "ZBDrawManager.h"
#include "ZBFileRef.h"
#include "ZBPaths.h"
#include "ZPreviewPrefFile.h"
#include "ZError.h"
#include "ZKitCGContext.h"
#include "ZNSTask.h"
#include "ZPDFLinkSink.h"
#include "ZProcessEnv.h"
#include "ZDVIBook.h"
#include "ZBookInterfaces.h"

#include "ZBPDFWriteSheet.h"
#include "ZPDFLinkWriter.h"

#include <QDir>
#include <QLocale>
#include <QTemporaryFile>
#include <QFile>
#include <QFileInfo>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QSaveFile>
#include <QUrl>

#include <cmath>
#include <cstdio>

#include <sys/stat.h>

namespace {

bool isExecutableFile(const QString& path)
{
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

// QSaveFile collects the data under another name and puts it in place at commit(). After a short
// write commit() is not called, so an earlier file at the path keeps its content. The caller is
// not told of a failure.
void writeAtomically(const QString& path, const QByteArray& data)
{
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(data) == data.size())
        file.commit();
}

void removeFileIfAny(const QString& path)
{
    const QFileInfo info(path);
    // A folder of that name is left alone.
    if (info.exists() && !info.isDir())
        QFile::remove(path);
}

}  // namespace

uint32_t defaultPDFWriteFlags()
{
    return kPDFCallDvipdfmx | kPDFOpensPDF;
}

double defaultPDFWriteBitmapDPI()
{
    return 300.0;
}

uint32_t pdfWriteFlags(const PlistValue& settings)
{
    // Starts from the defaults and changes only the bits whose key holds a boolean. With defaults
    // 1 | 4 = 5, a dictionary with Bitmap true and OpensPDF false gives (5 | 2) & ~4 = 3. A key
    // holding a plain number such as 1 is passed over.
    uint32_t flags = defaultPDFWriteFlags();
    const PlistDict* d = settings.dict();
    if (!d)
        return flags;
    const std::pair<const char*, uint32_t> keys[] = {
        {"CallDvipdfmx", kPDFCallDvipdfmx}, {"Bitmap", kPDFBitmap}, {"OpensPDF", kPDFOpensPDF}};
    for (const auto& [key, bit] : keys)
        if (const PlistValue* v = d->number_ForKey(QString::fromLatin1(key)); v && v->isBooleanType())
            flags = v->boolean().value_or(false) ? (flags | bit) : (flags & ~bit);
    return flags;
}

double pdfWriteBitmapDPI(const PlistValue& settings)
{
    // A BitmapDPI of 0 or less counts as not given and yields 300. handleGeneratePDFCommand()
    // relies on this: it stores 0 when no resolution was asked for.
    if (const PlistDict* d = settings.dict())
        if (const PlistValue* v = d->number_ForKey(QStringLiteral("BitmapDPI")))
            if (const double dpi = v->real().value_or(0); dpi > 0)
                return dpi;
    return defaultPDFWriteBitmapDPI();
}

PlistDict pdfWriteSettingsPlist(uint32_t flags, double dpi)
{
    PlistDict settings;
    settings.set("CallDvipdfmx", bool(flags & kPDFCallDvipdfmx));
    settings.set("Bitmap", bool(flags & kPDFBitmap));
    settings.set("OpensPDF", bool(flags & kPDFOpensPDF));
    settings.set("BitmapDPI", dpi);
    return settings;
}

namespace {
// Set by the options sheet for the rest of the run.
std::optional<PlistDict>& pdfWriteRunDefaults()
{
    // Empty until setDefaultPDFWriteFlags_dpi() is called; from then on programPDFWriteSettings()
    // no longer reads the preference file's values.
    static std::optional<PlistDict> chosen;
    return chosen;
}
}  // namespace

PlistDict programPDFWriteSettings()
{
    if (pdfWriteRunDefaults())
        return *pdfWriteRunDefaults();
    const PlistValue stored(defaultPDFWritePlist());
    // The stored dictionary may lack keys or hold wrong types, so it goes through both readers and
    // comes out with all four keys filled in.
    return pdfWriteSettingsPlist(pdfWriteFlags(stored) & ~kPDFBitmap, pdfWriteBitmapDPI(stored));
}

void setDefaultPDFWriteFlags_dpi(uint32_t flags, double dpi)
{
    // Two copies that differ in one bit: the run keeps the bitmap choice, the preference
    // dictionary drops it, so the next start draws vectors again but remembers the resolution.
    pdfWriteRunDefaults() = pdfWriteSettingsPlist(flags, dpi);
    defaultPDFWritePlist() = pdfWriteSettingsPlist(flags & ~kPDFBitmap, dpi);
}

std::optional<std::vector<ZRange>> parsePageRanges(const QString& text, uint64_t pageCount)
{
    // With 10 pages, "1-3,5" becomes {0, 3} and {4, 1}. Order and repeats are kept as typed, so
    // "5,1,1" writes page 5 and then page 1 twice. One bad item refuses the whole string.
    std::vector<ZRange> ranges;
    for (const QString& item : text.split(u',')) {
        const QStringList parts = item.split(u'-');
        // More than one hyphen, as in "1-2-3", is malformed. A leading hyphen gives an empty first
        // part, which fails as a number below.
        if (parts.size() != 1 && parts.size() != 2)
            return std::nullopt;
        bool ok = false;
        const qlonglong first = parts[0].trimmed().toLongLong(&ok);
        // The sign is tested before the cast to unsigned, since a negative number would turn into
        // a huge one. With a page count of 0 every number is refused here.
        if (!ok || first < 1 || uint64_t(first) > pageCount)
            return std::nullopt;
        uint64_t length = 1;
        if (parts.size() == 2) {
            const qlonglong last = parts[1].trimmed().toLongLong(&ok);
            // The end must lie above the start, so "3-3" is refused and a single page has to be
            // given as "3".
            if (!ok || last <= first || uint64_t(last) > pageCount)
                return std::nullopt;
            length = uint64_t(last - first + 1);
        }
        ranges.push_back(ZRange{uint64_t(first - 1), length});
    }
    if (ranges.empty())
        return std::nullopt;
    return ranges;
}

QString dvipdfmxToolPath()
{
    const QString bin = texBinPath();
    // The TeX folder of the settings goes first, so a chosen distribution wins over another one on
    // the search path.
    if (!bin.isEmpty() && isExecutableFile(bin + QStringLiteral("/dvipdfmx")))
        return bin + QStringLiteral("/dvipdfmx");
    const QString found = whichTool(QStringLiteral("dvipdfmx"), QStringLiteral("/usr/local/bin/dvipdfmx"), QString());
    // The path that whichTool() hands back is tested as well, so callers get either a file that
    // can be run or a null string.
    return !found.isEmpty() && isExecutableFile(found) ? found : QString();
}

// A file beside the target, so that it becomes the target by a rename once it is complete;
// until then an existing PDF stays as it was.
class ZPDFTargetTempFile {
public:
    // The name is made from the target's absolute folder. A rename replaces a file in one step
    // only within one file system, and dvipdfmx, which runs in another folder, needs an absolute
    // path.
    explicit ZPDFTargetTempFile(const QString& target)
        : mTarget(target),
          mFile(QFileInfo(target).absolutePath() + QStringLiteral("/.") + QFileInfo(target).completeBaseName() +
                QStringLiteral("-XXXXXX.pdf"))
    {
        // Opening creates the file under a unique name; it is closed at once because others write
        // to it by path. Unless replaceTarget() succeeds, the destructor removes it.
        mOpened = mFile.open();
        mFile.close();
    }
    bool isValid() const { return mOpened; }
    QString path() const { return mFile.fileName(); }
    // Takes the place of the target with the target's access rights (a new file's as the
    // user's mask gives them); false leaves the target alone.
    bool replaceTarget()
    {
        if (!mOpened)
            return false;
        const QByteArray from = QFile::encodeName(mFile.fileName()), to = QFile::encodeName(mTarget);
        struct stat old;
        mode_t mode;
        // QTemporaryFile creates files that only the owner can read and write, so the rights are
        // set before the rename. An existing target's mode is carried over.
        if (::stat(to.constData(), &old) == 0) {
            mode = old.st_mode & 07777;
        } else {
            // The mask can be read only by setting it, so it is put back right away. A mask of 022
            // gives a new file 0666 & ~022 = 0644.
            const mode_t mask = ::umask(0);
            ::umask(mask);
            mode = 0666 & ~mask;
        }
        ::chmod(from.constData(), mode);
        if (::rename(from.constData(), to.constData()) != 0)
            return false;
        // The file now bears the target's name and is no longer temporary, so the destructor must
        // not try to remove it.
        mFile.setAutoRemove(false);
        return true;
    }

private:
    QString mTarget;
    QTemporaryFile mFile;
    bool mOpened = false;
};

QString allPagesString(uint64_t pageCount)
{
    // A range must end after its start: one page is "1".
    return pageCount <= 1 ? QStringLiteral("1") : QStringLiteral("1-%1").arg(pageCount);
}

bool dvipdfmx_WithOutput_pageRanges(ZBDocument& document, const QString& output, const QString& pages)
{
    const QString tool = dvipdfmxToolPath();
    const ZBFileRefPtr& file = document.fileRef();
    ZBDrawManager* manager = document.drawManager();
    if (tool.isEmpty() || !file || !manager)
        return false;
    const QString dvi = file->filePath();
    const QString target = output.isEmpty() ? replacePathExtension(dvi, QStringLiteral("pdf")) : output;
    // The logs take their name from the output, or from the DVI when no output is given:
    // "/a/x.pdf" gives "/a/x.pdf_log" and "/a/x.pdf_err".
    const QFileInfo named(output.isEmpty() ? dvi : output);
    const QString stem = named.path() + u'/' + named.completeBaseName();
    const QString log = stem + QStringLiteral(".pdf_log"), err = stem + QStringLiteral(".pdf_err");
    // Logs of an earlier run go first, so what is found afterwards belongs to this run.
    removeFileIfAny(log);
    removeFileIfAny(err);
    ZPDFTargetTempFile written(target);
    if (!written.isValid())
        return false;

    ZSyncNSTask task(tool);
    // The C locale keeps the decimal point. A locale with a decimal comma would write 595.5 as
    // "595,5", which clashes with the comma between width and height.
    const QSizeF paper = manager->paperSize();
    // In PostScript points: dvipdfmx reads "pt" as TeX's smaller points.
    task.addArgs(QStringLiteral("-p"), QStringLiteral("%1bp,%2bp")
                                           .arg(QLocale::c().toString(paper.width(), 'g', 10),
                                                QLocale::c().toString(paper.height(), 'g', 10)));
    task.addArgs(QStringLiteral("-s"), pages);
    task.addArgs(QStringLiteral("-o"), written.path());
    task.addArg(dvi);
    // The tool runs in the DVI's folder, where its included files are.
    const QString previous = currentDirectoryPath();
    changeCurrentDirectory(QFileInfo(dvi).absolutePath());
    QByteArray out, error;
    const bool ran = task.run(&out, &error, false, 10.0);
    // The working folder belongs to the whole process. It is put back before the logs are written,
    // so a relative path means the same again.
    changeCurrentDirectory(previous);
    bool running = false;
    int status = 0;
    // Cut off at the limit: a run that goes on would write over the file later.
    if (!ran && task.getRunningAndStatus(&running, &status) && running)
        task.terminate();
    if (!out.isEmpty())
        writeAtomically(log, out);
    if (!error.isEmpty()) {
        // The usual output is three lines: one of any text, one of page numbers in brackets such
        // as "[1][2]", and "12345 bytes written". Anything beyond that, a warning for example,
        // makes the text differ and is kept in the error file.
        static const QRegularExpression normal(QStringLiteral("^.*\\n[\\[\\]\\d]*\\n\\d+ bytes written\\n$"));
        const QString text = QString::fromUtf8(error);
        // Bytes that are not valid UTF-8 do not survive the way to QString and back. Such output
        // counts as unusual and is saved as raw bytes.
        if (text.toUtf8() != error || !normal.match(text).hasMatch())
            writeAtomically(err, error);
    }
    // Only a complete run replaces the file.
    return ran && QFileInfo(written.path()).size() > 0 && written.replaceTarget();
}

bool writePDF_ToPath_pages_bitmapDPI(ZBDocument& document, const QString& path, const QString& pages, double dpi)
{
    ZBDrawManager* manager = document.drawManager();
    if (!manager)
        return false;
    // The page string is checked before any file is made or any page is drawn.
    const std::optional<std::vector<ZRange>> ranges = parsePageRanges(pages, manager->numberOfPages());
    if (!ranges)
        return false;
    // Pages named twice count twice, as they are drawn twice: "1-3,3" makes 4.
    uint64_t total = 0;
    for (const ZRange& range : *ranges)
        total += range.length;
    // Drawn into a file of its own; the links and the exact page box go into the one beside
    // the target, which then replaces it.
    QTemporaryFile drawn(QDir::tempPath() + QStringLiteral("/galvora-pdf-XXXXXX.pdf"));
    ZPDFTargetTempFile written(path);
    if (!drawn.open() || !written.isValid())
        return false;
    const QSizeF paper = manager->paperSize();
    std::unique_ptr<ZBPDFProgressSheet> progress;
    if (total >= 2 && document.window() && document.window()->isVisible()) {
        progress = std::make_unique<ZBPDFProgressSheet>();
        progress->startProgressForWindow_pages(document.window(), int64_t(total));
    }
    bool cancelled = false;
    SPDFLinkList links;
    {
        // The block ends the writer and its context before the drawn file is read by name below.
        QPdfWriter writer(&drawn);
        // The page has exactly the paper's size and no margins, so the drawing starts at the
        // corner of the sheet.
        writer.setPageLayout(QPageLayout(QPageSize(paper, QPageSize::Point, QString(), QPageSize::ExactMatch),
                                         QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Point));
        writer.setCreator(QStringLiteral("Galvora"));
        writer.setTitle(document.displayName());
        PDFGraphicsContext pdf(&writer);
        // A cancel leaves the loops by their conditions and not by a return, so this flag is
        // cleared and the context closed in that case too.
        manager->setInPrintOperation(true);
        int64_t done = 0;
        for (const ZRange& range : *ranges) {
            for (uint64_t p = range.location; p < range.location + range.length && !cancelled; ++p) {
                {
                    // Lives for one page: its scope closes before the progress sheet handles
                    // events.
                    zkit::ZCGOnePage one(&pdf, QRectF(QPointF(0, 0), paper));
                    manager->printPage_inCG_bitmapDPI(int64_t(p), pdf, dpi);
                }
                ++done;
                if (progress)
                    progress->showProgressForPage_canceled(done, &cancelled);
            }
            if (cancelled)
                break;
        }
        pdf.close();
        // The links gathered during the drawing are fetched while the context they belong to still
        // exists; they are added in the second pass, which also fills the file beside the target.
        links = takePDFLinksForContext(&pdf);
        manager->setInPrintOperation(false);
    }
    if (progress)
        progress->endProgressSheet();
    manager->refreshAllViews();
    if (cancelled)
        return false;
    drawn.flush();
    return writePDFWithLinks(drawn.fileName(), written.path(), links, paper) && written.replaceTarget();
}

bool pdfWrite_toPath_pages(ZBDocument& document, const PlistDict& settings, const QString& pathIn, const QString& pages)
{
    const ZBFileRefPtr& file = document.fileRef();
    if (!file)
        return false;
    const QString path = pathIn.isEmpty() ? replacePathExtension(file->filePath(), QStringLiteral("pdf")) : pathIn;
    // Kept in the document before anything can fail, so the choice survives a failed or cancelled
    // writing.
    document.setPDFWritePlist(settings);
    const uint32_t flags = pdfWriteFlags(settings);
    if (!QFileInfo(QFileInfo(path).absolutePath()).isDir())
        return false;
    bool written = false;
    const bool dvi = document.drawManager() && document.drawManager()->dviBook();
    // dvipdfmx reads only DVI files, so any other document is drawn even when the settings ask for
    // dvipdfmx. A resolution of 0 means vectors.
    if (!(flags & kPDFCallDvipdfmx) || !dvi) {
        // A cancel or a bad page string leaves an existing file as it was, without a message.
        written = writePDF_ToPath_pages_bitmapDPI(document, path, pages,
                                                  (flags & kPDFBitmap) ? pdfWriteBitmapDPI(settings) : 0);
    } else {
        written = dvipdfmx_WithOutput_pageRanges(document, path, pages);
        if (!written) {
            // The file that was there stays: a failed run writes nothing over it.
            ZError error(QStringLiteral("PDFPrint"), QFileInfo(path).fileName());
            if (document.window() && document.window()->isVisible())
                error.alertForWindow(document.window());
            else
                error.alert();
        }
    }
    if (!written)
        return false;
    const ZBFileRefPtr pdf = ZBFileRef::fileRefWithPath(path);
    pdf->setHFSSign_hfsType(0, fourCC("PDF "));
    if (flags & kPDFOpensPDF)
        launcher().openUrl(QUrl::fromLocalFile(path));
    return true;
}

QString handleGeneratePDFCommand(ZBDocument& document, const PlistDict& arguments)
{
    const ZBFileRefPtr& file = document.fileRef();
    ZBDrawManager* manager = document.drawManager();
    if (!file || !manager || !manager->book())
        return QStringLiteral("The document has no pages.");
    const QString source = file->filePath();
    QString target;
    if (const QString* name = arguments.string_ForKey(QStringLiteral("filename")); name && !name->isEmpty()) {
        target = *name;
        if (QFileInfo(target).suffix().compare(QLatin1String("pdf"), Qt::CaseInsensitive) != 0)
            target += QStringLiteral(".pdf");
        // A relative name is taken from the document's folder, not the process's working folder:
        // "out" for "/a/x.dvi" becomes "/a/out.pdf".
        if (!target.startsWith(u'/'))
            target = QFileInfo(source).absolutePath() + u'/' + target;
    } else {
        target = replacePathExtension(source, QStringLiteral("pdf"));
    }
    // Canonical paths see through symbolic links. They are empty for a missing file, hence the
    // test for existence first.
    if (QFileInfo::exists(target) && QFileInfo(target).canonicalFilePath() == QFileInfo(source).canonicalFilePath())
        return QStringLiteral("Target file \"%1\" is same as source file.").arg(target);

    const PlistDict defaults = programPDFWriteSettings();
    uint32_t flags = pdfWriteFlags(PlistValue(defaults));
    if (const QString* generator = arguments.string_ForKey(QStringLiteral("generator"))) {
        // An unknown generator name is passed over and the program's default stays.
        if (generator->compare(QLatin1String("dvipdfm"), Qt::CaseInsensitive) == 0)
            flags |= kPDFCallDvipdfmx;
        else if (generator->compare(QLatin1String("MacOS"), Qt::CaseInsensitive) == 0)
            flags &= ~kPDFCallDvipdfmx;
    }
    double dpi = 0;
    if (const PlistValue* given = arguments.find(QStringLiteral("bitMap dpi"))) {
        const std::optional<double> value = given->real();
        // Written as a negation so that NaN is refused as well. A resolution must be above 1.
        if (!value || !(*value > 1.0)) {
            const QString shown = given->string() ? *given->string() : QString::number(value.value_or(0), 'g', 10);
            return QStringLiteral("bitMap dpi %1 is invalid.").arg(shown);
        }
        dpi = *value;
        // dvipdfmx takes no resolution from here, so asking for bitmaps overrides even an explicit
        // "dvipdfm" generator.
        flags &= ~kPDFCallDvipdfmx;
    }
    // A resolution asks for a bitmap.
    if (dpi > 0)
        flags |= kPDFBitmap;
    const PlistDict settings = pdfWriteSettingsPlist(flags, dpi);

    QString pages = allPagesString(manager->numberOfPages());
    if (const QString* given = arguments.string_ForKey(QStringLiteral("pages"))) {
        // pdfWrite_toPath_pages() would only report a failure; the test here lets the answer name
        // the bad page string.
        if (!parsePageRanges(*given, manager->numberOfPages()))
            return QStringLiteral("pages \"%1\" is invalid.").arg(*given);
        pages = *given;
    }
    if (!pdfWrite_toPath_pages(document, settings, target, pages))
        return QStringLiteral("The PDF file \"%1\" could not be written.").arg(target);
    return QString();
}
