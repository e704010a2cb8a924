/*
 * Opens files and untitled texts for the editor and gives filtered views of the open documents. A
 * request by file is first sorted into folder, previewer, desktop or text; the text path shows a
 * document that is already open, or parks the open flags and lets the base controller create one,
 * after which its window is brought forward. The flags have to be parked before that call so that
 * they can be fetched while the document is being opened. Parked flags, exceptions from the recent
 * list and the remembered blank frame are program-wide state in function-local statics.
 */
#include "ZBDocumentController.h"

#include "ZBAlias.h"
#include "ZBDocument.h"
#include "ZBEncoding.h"
#include "ZBFileTypes.h"
#include "TypeIdentifiers.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeDatabase>
#include <QPointer>
#include <QWidget>

#include <map>
#include <sys/stat.h>

namespace {

std::map<QString, uint8_t>& parkedFlags()
{
    static std::map<QString, uint8_t> flags;
    return flags;
}

// Only the presence of a key matters; the stored text is never read here.
std::map<QString, QString>& recentExceptions()
{
    static std::map<QString, QString> exceptions;
    return exceptions;
}

// A width of 0 means that no frame is remembered.
QRectF& blankFrame()
{
    static QRectF frame;
    return frame;
}

// Makes the path absolute and cleans it, so "/a/./b.tex" and "/a/b.tex" share one entry; symbolic
// links are not resolved. All null files share one fixed key, which serves untitled documents.
QString parkingKey(const ZBFileRefPtr& file)
{
    if (!file)
        return QString(QLatin1String(""));
    return QDir::cleanPath(QFileInfo(file->filePath()).absoluteFilePath());
}

// Local files are keyed by cleaned absolute path, as in parkingKey; other addresses by their full
// text.
QString urlKey(const QUrl& url)
{
    return url.isLocalFile() ? QDir::cleanPath(QFileInfo(url.toLocalFile()).absoluteFilePath()) : url.toString();
}

// A file the desktop would run rather than show: never handed to it.
bool isRunnable(const ZBFileRefPtr& file)
{
    const QString path = file->filePath();
    // Refused by name alone, since such a launcher can start a program without having an execute
    // bit.
    if (path.endsWith(QLatin1String(".desktop"), Qt::CaseInsensitive))
        return true;
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    // One execute bit of owner, group or others is enough. The test for a regular file keeps out
    // directories, whose execute bits only mean that they can be searched.
    return S_ISREG(st.st_mode) && (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH));
}

// Gives kOpenerWeb, kOpenerText or 0 for undecided; on 0 openKindOfFileRef goes on to its next
// identifier.
int typeTestOfUTI(const QString& uti)
{
    if (uti.isEmpty())
        return 0;
    const QString mime = mimeTypeForUTI(uti);
    if (!mime.isEmpty()) {
        const QMimeType type = QMimeDatabase().mimeTypeForName(mime);
        if (type.isValid()) {
            // Has to come before the plain-text test: HTML also inherits text/plain and would
            // otherwise be taken for ordinary text.
            if (type.inherits(QStringLiteral("text/html")) || type.inherits(QStringLiteral("application/xml")))
                return kOpenerWeb;
            if (type.inherits(QStringLiteral("text/plain")))
                return kOpenerText;
        }
    }
    // Reached when the identifier has no MIME type, the database does not know it, or it is
    // neither web nor text there; from here the identifier's own name decides.
    if (uti == QLatin1String("public.html") || uti == QLatin1String("public.xml"))
        return kOpenerWeb;
    if (uti == QLatin1String("public.plain-text") || uti == QLatin1String("public.text") ||
        uti.endsWith(QLatin1String("-plain-text")) || uti == QLatin1String("public.tex"))
        return kOpenerText;
    if (ZBEncoding::encodingWithUTI(uti))
        return kOpenerText;
    if (uti == QLatin1String("com.apple.log") || uti == QLatin1String("public.data"))
        return kOpenerText;
    return 0;
}

}  // namespace

// ---- the controller

ZBDocumentController::ZBDocumentController()
{
    addDocumentType({QStringLiteral("TeX Document"),
                     {QStringLiteral("tex"), QStringLiteral("ltx"), QStringLiteral("sty"), QStringLiteral("cls"),
                      QStringLiteral("bib"), QStringLiteral("dtx"), QStringLiteral("ins")},
                     {QStringLiteral("text/x-tex")},
                     [] { return new ZBDocument; },
                     true});
    // The same name is the fallback of typeForContentsOfURL, so a file of unknown kind is reported
    // under this type.
    addDocumentType({QStringLiteral("Plain Text"),
                     {QStringLiteral("txt"), QStringLiteral("text")},
                     {QStringLiteral("text/plain")},
                     [] { return new ZBDocument; },
                     true});
}

ZBDocumentController::~ZBDocumentController() = default;

ZBDocumentController* ZBDocumentController::sharedDocumentController()
{
    // An existing shared controller is kept and nothing is created. If that one is of another
    // class, the cast below gives null.
    if (!ZDocumentController::hasSharedDocumentController()) {
        // Program-wide: lives until the process ends.
        static ZBDocumentController* shared = new ZBDocumentController;
        (void)shared;
    }
    return qobject_cast<ZBDocumentController*>(ZDocumentController::sharedDocumentController());
}

QString ZBDocumentController::typeForContentsOfURL(const QUrl& url, QString* error) const
{
    // The editor opens every file as text; the kind only names it.
    const QString known = ZDocumentController::typeForContentsOfURL(url, nullptr);
    // An unknown kind is no failure here, so the caller's error text is emptied and a name is
    // returned in every case.
    if (error)
        error->clear();
    return known.isEmpty() ? QStringLiteral("Plain Text") : known;
}

void ZBDocumentController::setNextOpenFlags_forFRef(uint8_t flags, const ZBFileRefPtr& file)
{
    // Parking again for the same file overwrites flags that were not fetched yet.
    parkedFlags()[parkingKey(file)] = flags;
}

// Fetching removes the entry, so the flags apply to one open; a second call gives 0, the same as
// when nothing was parked.
uint8_t ZBDocumentController::popNextOpenFlagsForFRef(const ZBFileRefPtr& file)
{
    auto it = parkedFlags().find(parkingKey(file));
    if (it == parkedFlags().end())
        return 0;
    const uint8_t flags = it->second;
    parkedFlags().erase(it);
    return flags;
}

// Shows the document if the file is already open. Null alone does not tell why, so the caller
// looks at the reference: it holds the resolved file when that is merely not open, and is reset
// for a directory. An alias that cannot be resolved leaves it unchanged.
ZBDocument* ZBDocumentController::makeKeyDocumentWithFRef(ZBFileRefPtr* inOutFile)
{
    if (!inOutFile || !*inOutFile)
        return nullptr;
    const ZBFileRefPtr resolved = ZBAlias::resolveAliasFRef_withMountFlag(*inOutFile, true);
    if (!resolved)
        return nullptr;
    *inOutFile = resolved;
    if (resolved->isDirectory()) {
        inOutFile->reset();
        return nullptr;
    }
    ZBDocument* doc = ZBDocumentList::documentWithFRef(resolved);
    if (doc)
        doc->showWindows();
    return doc;
}

void ZBDocumentController::openDocumentWithFRef_openFlags_completionHandler(const ZBFileRefPtr& file, uint8_t flags,
                                                                            const ZBOpenCompletion& completion)
{
    // The frame is taken and cleared at once, so it serves only the next open, even if that one
    // ends early or is for an untitled text.
    const QRectF frame = blankFrame();
    blankFrame() = QRectF();
    if (QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier)
        flags |= kOpenShiftKey;
    ZBDocumentController* shared = sharedDocumentController();
    if (!file) {
        setNextOpenFlags_forFRef(flags, nullptr);
        QString error;
        ZDocument* doc = shared->openUntitledDocumentAndDisplay_error(true, &error);
        auto* zb = qobject_cast<ZBDocument*>(doc);
        resume_OpenDocument_error_openFlags(zb, error, flags);
        if (completion)
            completion(zb, false, error);
        return;
    }
    ZBFileRefPtr ref = file;
    // The flags are dropped on this path: nothing is parked, and the document keeps the state it
    // has.
    if (ZBDocument* open = makeKeyDocumentWithFRef(&ref)) {
        if (completion)
            completion(open, true, QString());
        return;
    }
    // A directory also ends here, because makeKeyDocumentWithFRef has reset the reference. The
    // handler gets no document and no error text.
    if (!ref || !ref->fileExists()) {
        if (completion)
            completion(nullptr, true, QString());
        return;
    }
    const QUrl url = ref->fileURL();
    if (url.isEmpty()) {
        if (completion)
            completion(nullptr, false, QString());
        return;
    }
    // Must be settled before the open, because noteNewRecentDocumentURL consults the exceptions.
    // An open without the flag lifts an exception left by an earlier one.
    if (flags & kOpenNoRecent)
        addRecentURLException(url);
    else
        removeFromRecentURLExceptions(url);
    ZBDocument* replaced = nullptr;
    // A blank window is replaced only if it is the sole document, still blank and clean, and
    // stands exactly at the remembered frame. Moving or resizing it by one pixel keeps it open.
    // Comparing the two counts makes sure that the window-ordered list has not left out a
    // document.
    if (frame.width() != 0) {
        const std::vector<ZBDocument*> docs = ZBDocumentList::allDocuments(true);
        if (!docs.empty() && docs.size() == ZBDocumentList::allDocuments(false).size()) {
            ZBDocument* front = docs.front();
            QWidget* w = front->window();
            if (docs.size() == 1 && front->isBlankClean() && w && QRectF(w->geometry()) == frame) {
                replaced = front;
                flags |= kOpenReplacesBlank;
            }
        }
    }
    setNextOpenFlags_forFRef(flags, ref);
    // The blank document may be gone by the time the handler runs; the guarded pointer is then
    // null and the close is skipped.
    QPointer<ZBDocument> replacedGuard(replaced);
    shared->openDocumentWithContentsOfURL_display_completionHandler(
        url, true, [replacedGuard, flags, completion](ZDocument* document, bool alreadyOpen, const QString& error) {
            if (replacedGuard)
                replacedGuard->close();
            auto* zb = qobject_cast<ZBDocument*>(document);
            // A document that was closed while it was being opened is passed on as null, so that
            // nobody shows its window.
            if (zb && zb->isClosed())
                zb = nullptr;
            resume_OpenDocument_error_openFlags(zb, error, flags);
            if (completion)
                completion(zb, alreadyOpen, error);
        });
}

void ZBDocumentController::resume_OpenDocument_error_openFlags(ZBDocument* document, const QString& error,
                                                               uint8_t flags)
{
    // Without a document the error goes only to the log; telling the user is left to the
    // completion handler.
    if (!document) {
        if (!error.isEmpty())
            qWarning("%s", qPrintable(error));
        return;
    }
    QWidget* w = document->window();
    if (w) {
        w->show();
        w->raise();
        w->activateWindow();
    }
    // Read after show(), so that the frame is that of the visible window. Without the flag the
    // frame is left as it is; the opening call has already cleared it.
    if (flags & kOpenRememberBlankFrame)
        blankFrame() = w ? QRectF(w->geometry()) : QRectF();
}

void ZBDocumentController::openDocumentWithFRef_openFlags(const ZBFileRefPtr& file, uint8_t flags)
{
    openDocumentWithFRef_openFlags_completionHandler(file, flags, nullptr);
}

void ZBDocumentController::openUntitledDocumentWithOpenFlags(uint8_t flags)
{
    openDocumentWithFRef_openFlags(nullptr, flags);
}

bool ZBDocumentController::openFRef_withOpenFlags_opener(const ZBFileRefPtr& file, uint8_t flags, int opener)
{
    const ZBFileRefPtr ref = file ? ZBAlias::resolveAliasFRef_withMountFlag(file, true) : nullptr;
    if (!ref)
        return false;
    if (ref->isDirectory())
        return ref->openAsFolder();
    // True means that an open was started, not that it succeeded; false means that the file was
    // open already and its windows were shown.
    const auto openAsText = [&]() {
        if (ZBDocument* open = ZBDocumentList::documentWithFRef(ref)) {
            open->showWindows();
            return false;
        }
        openDocumentWithFRef_openFlags(ref, flags);
        return true;
    };
    // kOpenAsText settles the matter before the file's kind is examined. An opener named by the
    // caller skips the examination as well.
    if (opener == kOpenerByKind) {
        if (flags & kOpenAsText)
            return openAsText();
        opener = openKindOfFileRef(ref);
    }
    // A runnable file, or one the desktop fails to open, falls back to the text editor.
    const auto bySystem = [&]() {
        if (!isRunnable(ref) && ref->open())
            return true;
        return openAsText();
    };
    switch (opener) {
    case kOpenerByKind: return false;
    case kOpenerFolder: return ref->openAsFolder();
    case kOpenerDVI:
        if (previewerLinkExists()())
            return openDviInPreviewer()(ref);
        return bySystem();
    case kOpenerSystem: return bySystem();
    default:
        // For the remaining openers the parity decides: even values open as text, odd ones go to
        // the desktop unless kOpenAsText is set.
        if ((flags & kOpenAsText) || opener % 2 == 0)
            return openAsText();
        return bySystem();
    }
}

void ZBDocumentController::addRecentURLException(const QUrl& url)
{
    if (!url.isEmpty())
        recentExceptions()[urlKey(url)] = QStringLiteral("Excepted");
}

void ZBDocumentController::removeFromRecentURLExceptions(const QUrl& url)
{
    if (!url.isEmpty())
        recentExceptions().erase(urlKey(url));
}

bool ZBDocumentController::isRecentURLException(const QUrl& url)
{
    return recentExceptions().count(urlKey(url)) != 0;
}

QRectF ZBDocumentController::rememberedBlankFrame()
{
    // Only looks; unlike an open, it does not clear the frame.
    return blankFrame();
}

void ZBDocumentController::noteNewRecentDocumentURL(const QUrl& url)
{
    // Stops excepted files before the base class can record them.
    if (isRecentURLException(url))
        return;
    ZDocumentController::noteNewRecentDocumentURL(url);
}

void ZBDocumentController::closeAllDocumentsWithDelegate(std::function<void(bool)> completion)
{
    // The states are saved before any closing starts, while visible windows can still be told from
    // hidden ones.
    for (ZBDocument* d : ZBDocumentList::allDocuments(false))
        if (QWidget* w = d->window(); w && w->isVisible())
            d->saveWindowStatePlist(false);
    closeAllDocumentsWithCompletion(std::move(completion));
}

// Returns a reference so that the function can be replaced by assignment; callers therefore write
// two pairs of parentheses, one to get it and one to call it. The default reports no previewer.
std::function<bool()>& ZBDocumentController::previewerLinkExists()
{
    static std::function<bool()> exists = [] { return false; };
    return exists;
}

// Asked only after previewerLinkExists has said yes, and its result becomes that of the whole
// open.
std::function<bool(const ZBFileRefPtr&)>& ZBDocumentController::openDviInPreviewer()
{
    static std::function<bool(const ZBFileRefPtr&)> open = [](const ZBFileRefPtr&) { return false; };
    return open;
}

// The file must not be null, since it is used unchecked. A .dvi name wins over all other signs,
// but only while a previewer is linked.
int openKindOfFileRef(const ZBFileRefPtr& file)
{
    if (ZBDocumentController::previewerLinkExists()() &&
        file->fileName().endsWith(QLatin1String(".dvi"), Qt::CaseInsensitive))
        return kOpenerDVI;
    uint32_t creator = 0, type = 0;
    if (!file->getHFSSign_hfsType(&creator, &type))
        return kOpenerText;
    const QString name = file->fileName();
    // The dot must be past the first character: "a.tex" has it at 1 and gives "tex", while
    // ".profile" has it at 0 and counts as having no extension.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString content = contentTypeOfFileRef(file);
    // Tried in the order type code, extension, content; the first identifier that gives a kind
    // wins, and empty ones give 0.
    for (const QString& uti :
         {type ? utiForOSType(type) : QString(), dot > 0 ? utiForExtension(name.mid(dot + 1)) : QString(), content})
        if (const int kind = typeTestOfUTI(uti))
            return kind;
    // Nothing matched: a file whose content type is unknown opens as text, one with a known but
    // foreign type goes to the desktop.
    return content.isEmpty() ? kOpenerText : kOpenerSystem;
}

// ---- the list

ZBDocumentList::ZBDocumentList(bool ordered)
{
    // Takes a snapshot: documents opened later are not in it, and the pointers do not own what
    // they point to, so use the list at once.
    ZDocumentController* c = ZDocumentController::sharedDocumentController();
    const std::vector<ZDocument*> docs = ordered ? c->documentsInWindowOrder() : c->documents();
    for (ZDocument* d : docs)
        if (auto* zb = qobject_cast<ZBDocument*>(d); zb && !zb->isClosed())
            mDocuments.push_back(zb);
}

ZBDocument* ZBDocumentList::nextDocument()
{
    return mNext < mDocuments.size() ? mDocuments[mNext++] : nullptr;
}

ZBDocument* ZBDocumentList::nextVisibleDocument()
{
    // Shares its position with nextDocument, so hidden documents passed over here are not returned
    // by later calls of either method.
    while (ZBDocument* d = nextDocument()) {
        QWidget* w = d->windowForSheet();
        if (w && w->isVisible())
            return d;
    }
    return nullptr;
}

bool ZBDocumentList::documentExists()
{
    return !allDocuments(false).empty();
}

ZBDocument* ZBDocumentList::frontDocument()
{
    // Needs the window order, so that the first visible document is the frontmost one.
    ZBDocumentList list(true);
    return list.nextVisibleDocument();
}

ZBDocument* ZBDocumentList::documentWithFRef(const ZBFileRefPtr& file)
{
    if (!file)
        return nullptr;
    // Documents without a file are passed over; the match is left to the file reference and is not
    // a comparison of path texts.
    for (ZBDocument* d : allDocuments(false))
        if (const ZBFileRefPtr f = d->fileRef(); f && f->isEqualToFileRef(*file))
            return d;
    return nullptr;
}

std::vector<ZBDocument*> ZBDocumentList::allDocuments(bool ordered)
{
    ZBDocumentList list(ordered);
    return list.mDocuments;
}
