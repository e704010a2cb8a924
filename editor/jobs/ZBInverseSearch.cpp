/*
 * Carries an inverse search from a DVI viewer to the source text. An incoming event is flattened
 * into a dictionary, the dictionary yields a DVI file and a search spec, and the DVI leads to a
 * job document. The search then runs in that document or in another source file that the spec
 * names. When a file has to be opened first, the search continues in a callback on a copy of the
 * spec, and the immediate result true only means that opening was requested.
 */
#include "ZBInverseSearch.h"

#include "AEBus.h"
#include "PlistValue.h"
#include "ZBAEHelpers.h"
#include "ZBFileRef.h"
#include "ZBJobDocument.h"
#include "ZBRoughFind.h"
#include "ZBTeXJob.h"
#include "ZBXferDirectives.h"
#include "ZError.h"
#include "ZJobHandler.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <memory>

namespace {

// Accepts a null reference, so callers can pass a lookup's result without testing it first.
bool isExistingFile(const ZBFileRefPtr& file)
{
    return file && file->fileExists() && !file->isDirectory();
}

// A path string or a file URL.
ZBFileRefPtr fileOfArgument(const PlistValue* value)
{
    const QString* text = value ? value->string() : nullptr;
    if (!text || text->isEmpty())
        return nullptr;
    if (text->startsWith(u'/'))
        return ZBFileRef::fileRefWithPath(*text);
    const QUrl url(*text);
    return url.isLocalFile() ? ZBFileRef::fileRefWithPath(url.toLocalFile()) : nullptr;
}

// The DVI's sibling with the extension ("" for the same name without any).
ZBFileRefPtr siblingOf(const ZBFileRef& file, const QString& extension)
{
    const QFileInfo info(file.filePath());
    // Only the last extension is removed: "a.b.dvi" leads to "a.b.tex", or to "a.b" when the
    // extension is empty.
    const QString base = info.completeBaseName();
    const QString name = extension.isEmpty() ? base : base + u'.' + extension;
    const ZBFileRefPtr sibling = ZBFileRef::fileRefWithPath(info.dir().filePath(name));
    return isExistingFile(sibling) ? sibling : nullptr;
}

void bringEditorToFront()
{
    bringProcessToFront(QCoreApplication::applicationPid(), false);
}

// A ZError is logged and counts as not found, so the editor still comes to the front after a
// failed search. Other exceptions pass through and skip that step.
bool findRoughlyInDocument(ZBJobDocument* document, ZBTeXFindSpec& spec, ZBJobDocument* mainDocument)
{
    bool found = false;
    try {
        found = document->findRoughAE_inMainDoc(spec, mainDocument);
    } catch (const ZError& e) {
        e.logToConsole(false);
        found = false;
    }
    bringEditorToFront();
    return found;
}

// Gives null both for a null document and for one that is no job document, so callers need a
// single test.
ZBJobDocument* jobDocumentOf(ZBTeXDocument* document)
{
    return dynamic_cast<ZBJobDocument*>(document);
}

}  // namespace

// Chooses the document to search. The spec is changed in place when its source hints are dropped,
// so the caller's copy changes too.
bool findRoughlyInSource(ZBJobDocument* document, const ZBFileRef& dvi, ZBTeXFindSpec& spec)
{
    ZBTeXJob* job = document->texJob();
    // The work job's flags decide if there is one, otherwise those of the job itself. Without any
    // job the hints in the spec are kept.
    ZBTeXJob* work = job ? job->workJob() : nullptr;
    if (!work)
        work = job;
    // Without source specials in the job, the path and line range are cleared. The empty path then
    // skips the branch for other files, and the search stays in this document.
    if (work && !(work->jobFlags() & kJobSourceSpecials)) {
        spec.srcPath = QString();
        spec.srcLineRange = ZRange::notFound();
    }
    if (!spec.srcPath.isEmpty()) {
        const QDir folder = QFileInfo(dvi.filePath()).dir();
        // A relative path counts from the DVI's folder: "../ch/a.tex" with /w/out/main.dvi gives
        // /w/ch/a.tex. An absolute path is kept apart from the cleaning.
        const ZBFileRefPtr source = ZBFileRef::fileRefWithPath(QDir::cleanPath(folder.absoluteFilePath(spec.srcPath)));
        const ZBFileRefPtr own = document->fileRef();
        // The extension is borrowed from the source to build the name compared below. For a
        // document main.abc and a source main.tex, that is main.tex in the document's folder.
        const QString extension = QFileInfo(source->filePath()).suffix();
        // The transfer file beside the document stands for the document itself.
        const ZBFileRefPtr ownSibling =
            own ? ZBFileRef::fileRefWithPath(
                      QFileInfo(own->filePath())
                          .dir()
                          .filePath(QFileInfo(own->filePath()).completeBaseName() + u'.' + extension))
                : nullptr;
        // A source that does not exist is not treated as another file, so the search falls back to
        // the given document instead of failing.
        const bool other = isExistingFile(source) && !(own && source->isEqual(own.get())) &&
                           !(ownSibling && ownSibling->fileExists() && source->isEqual(ownSibling.get()));
        if (other) {
            ZBJobHost* host = jobHost();
            // Documents already open are tried first, through the job lookup and then through the
            // host, so a file is opened only when neither knows it.
            ZBJobDocument* target = documentForJobFile(source);
            if (!target && host)
                target = jobDocumentOf(host->documentWithFRef(source));
            if (target) {
                target->makeKeyDocument();
                return findRoughlyInDocument(target, spec, document);
            }
            if (!host)
                return false;
            // The spec belongs to the caller and may be gone when the callback runs, so the
            // callback owns a copy.
            auto request = std::make_shared<ZBTeXFindSpec>(spec);
            host->openDocumentWithFRef_openFlags(source, 2, [request, document](ZBTeXDocument* opened) {
                if (ZBJobDocument* d = jobDocumentOf(opened)) {
                    d->makeKeyDocument();
                    findRoughlyInDocument(d, *request, document);
                }
            });
            // The result of the later search is not reported anywhere; the callback discards it.
            return true;
        }
    }
    document->makeKeyDocument();
    return findRoughlyInDocument(document, spec, document);
}

// Returns false when the DVI is missing, the arguments give no spec or no job file can be found.
// Otherwise the result is that of the search, or true once opening has been requested.
bool handleFindRoughly(uint32_t callerSign, const PlistDict& arguments)
{
    const ZBFileRefPtr dvi = fileOfArgument(arguments.find(findkey::InDvi));
    if (!isExistingFile(dvi))
        return false;
    std::unique_ptr<ZBTeXFindSpec> spec = ZBTeXFindSpec::texFindSpecWithArguments_caller(arguments, callerSign);
    if (!spec)
        return false;
    // The lookup can supply a job file even when it finds no open document, which saves guessing
    // from the DVI's name.
    ZBFileRefPtr jobFile;
    ZBJobDocument* document = documentForDvi(dvi, &jobFile);
    if (!document) {
        if (!isExistingFile(jobFile)) {
            // For main.dvi the guesses are main.tex and then main, both in the DVI's folder. The
            // first that exists as a regular file wins.
            jobFile = siblingOf(*dvi, QStringLiteral("tex"));
            if (!jobFile)
                jobFile = siblingOf(*dvi, QString());
        }
        ZBJobHost* host = jobHost();
        if (!jobFile || !host) {
            bringEditorToFront();
            return false;
        }
        document = jobDocumentOf(host->documentWithFRef(jobFile));
        if (!document) {
            // The unique pointer frees the spec when this function returns, so the callback gets
            // its own copy and also shares ownership of the DVI reference.
            auto request = std::make_shared<ZBTeXFindSpec>(*spec);
            const ZBFileRefPtr dviFile = dvi;
            host->openDocumentWithFRef_openFlags(jobFile, 66, [request, dviFile](ZBTeXDocument* opened) {
                if (ZBJobDocument* d = jobDocumentOf(opened))
                    findRoughlyInSource(d, *dviFile, *request);
            });
            return true;
        }
        document->makeKeyDocument();
    }
    return findRoughlyInSource(document, *dvi, *spec);
}

// Parameters that are absent or cannot be converted leave their keys unset, so the receiver of the
// dictionary can tell a missing value from a given one. The callerSign pointer must not be null,
// as it is written unconditionally.
PlistDict findArgumentsOfInverseSearch(const AEDesc& event, uint32_t* callerSign)
{
    PlistDict arguments;
    *callerSign = 0;
    ZProcessSerial sender = 0;
    // The sign stays 0 when the event carries no process serial or the sender's bundle cannot be
    // determined.
    if (getAttributePtr(event, aekey::Address, aetype::ProcessSerial, &sender, sizeof sender)) {
        FourCharCode creator = 0;
        if (processBundleFileRef(sender, &creator))
            *callerSign = creator;
    }
    struct Text {
        FourCharCode code;
        const char* key;
    };
    static const Text kTexts[] = {{aekey::DirectObject, findkey::Direct},
                                  {fourCC("Text"), findkey::Text},
                                  {fourCC("Prev"), findkey::PreviousText},
                                  {fourCC("At  "), findkey::WithSource}};
    for (const Text& t : kTexts)
        if (const AEDesc* d = event.param(t.code))
            if (const std::optional<QString> s = d->toString())
                arguments.set(t.key, *s);
    // Guarantees that at least one of the two text keys is present, even for an event that gives
    // only line numbers.
    if (!arguments.contains(findkey::Direct) && !arguments.contains(findkey::Text))
        arguments.set(findkey::Text, QStringLiteral(""));
    static const Text kNumbers[] = {{fourCC("FndB"), findkey::StartLine},
                                    {fourCC("FndE"), findkey::UntilLine},
                                    {fourCC("SrcL"), findkey::SourceLine},
                                    {fourCC("SlLn"), findkey::SelectedLength}};
    for (const Text& n : kNumbers)
        if (const std::optional<int64_t> v = sourceLineFromParam(event, n.code))
            arguments.set(n.key, *v);
    // The converted value is stored whether true or false, so an explicit false remains distinct
    // from a flag that was not sent.
    static const Text kFlags[] = {{fourCC("Selc"), findkey::Selecting}, {fourCC("FndO"), findkey::Reopen}};
    for (const Text& f : kFlags)
        if (const AEDesc* d = event.param(f.code))
            if (const std::optional<bool> b = d->toBool())
                arguments.set(f.key, *b);
    if (const AEDesc* d = event.param(fourCC("iDvi"))) {
        // The file form is preferred and plain text is the fallback. That text may be a path or a
        // file URL, since fileOfArgument reads both.
        std::optional<QString> path = d->toFilePath();
        if (!path || path->isEmpty())
            path = d->toString();
        if (path && !path->isEmpty())
            arguments.set(findkey::InDvi, *path);
    }
    return arguments;
}
