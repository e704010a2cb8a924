/*
 * Turns a file URL into an open document and keeps the list of open ones. A URL is first looked up
 * among the open documents, then given a type, read into a new document, listed, given windows and
 * noted as recent. Closing and reviewing walk the documents front first, one question at a time,
 * each answer starting the next step. The recent list is read from the preference cache on first
 * need and kept in memory until saveCurrentPref writes it back. The document list holds plain
 * pointers, so code that waits for an answer checks a pointer against it before use.
 */
#include "ZDocumentController.h"

#include "Bookmark.h"
#include "ZAppTexts.h"
#include "ZDocument.h"
#include "ZSheet.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <sys/stat.h>

#include <algorithm>

namespace {

// Returned by reference so that the constructor and destructor can set and clear the one slot.
ZDocumentController*& sharedSlot()
{
    static ZDocumentController* shared = nullptr;
    return shared;
}

// Marks the items fillRecentDocumentsMenu adds, so that the next fill removes those and leaves the
// menu's own items alone.
constexpr const char* kRecentItemProperty = "zbRecentItem";

// Two paths name the same file: the same device and inode, else the same clean path.
bool sameFile(const QString& a, const QString& b)
{
    // Without this, two untitled documents would match: stat fails on an empty path and the text
    // comparison below would find them equal.
    if (a.isEmpty() || b.isEmpty())
        return false;
    struct stat sa {
    }, sb{};
    // stat follows symbolic links, so a link and its target count as one file, and so do two hard
    // links.
    if (::stat(QFile::encodeName(a).constData(), &sa) == 0 && ::stat(QFile::encodeName(b).constData(), &sb) == 0)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    // Reached when at least one of the files cannot be examined, for example because it no longer
    // exists. Links are not resolved here.
    return QFileInfo(a).absoluteFilePath() == QFileInfo(b).absoluteFilePath();
}

}  // namespace

// The first controller built becomes the shared one and later ones leave the slot alone. A program
// with its own subclass must therefore build it before anything calls sharedDocumentController.
ZDocumentController::ZDocumentController()
{
    if (!sharedSlot())
        sharedSlot() = this;
    ZBCachePrefsDict::sharedCachePrefsDict().registerCachePref(this);
    addResponderAction(QStringLiteral("newDocument:"), [this](QObject*) {
        QString error;
        if (!openUntitledDocumentAndDisplay_error(true, &error) && !error.isEmpty())
            presentError(error);
    });
    addResponderAction(QStringLiteral("openDocument:"), [this](QObject* s) { openDocument(s); });
    addResponderAction(QStringLiteral("clearRecentDocuments:"), [this](QObject*) { clearRecentDocuments(); });
    // Qt keeps no stacking order of windows: the order in which they became active stands for it.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(app, &QGuiApplication::focusWindowChanged, this, [this](QWindow* focused) {
            // No window of the program has the focus now; the order stays, so the last active
            // document is still in front.
            if (!focused)
                return;
            for (ZDocument* d : mDocuments)
                for (const QPointer<QWidget>& w : d->windows())
                    if (w && w->windowHandle() == focused) {
                        // Erasing before inserting keeps each document in the order once: with A,
                        // B, C and C focused, the order becomes C, A, B.
                        mActivationOrder.erase(std::remove(mActivationOrder.begin(), mActivationOrder.end(), d),
                                               mActivationOrder.end());
                        mActivationOrder.insert(mActivationOrder.begin(), d);
                        return;
                    }
        });
}

ZDocumentController::~ZDocumentController()
{
    // A second controller that goes away must not clear the slot of the shared one.
    if (sharedSlot() == this)
        sharedSlot() = nullptr;
}

ZDocumentController* ZDocumentController::sharedDocumentController()
{
    // The constructor puts the new object in the slot, so the static pointer serves only to make
    // this happen once.
    if (!sharedSlot()) {
        // Program-wide: lives until the process ends.
        static ZDocumentController* plain = new ZDocumentController;
        (void)plain;
    }
    return sharedSlot();
}

bool ZDocumentController::hasSharedDocumentController()
{
    // Unlike sharedDocumentController, asking here does not create a controller.
    return sharedSlot() != nullptr;
}

// ---- types

void ZDocumentController::addDocumentType(const ZDocumentType& type)
{
    // The order of registration matters: the lookups below take the first type that fits.
    mTypes.push_back(type);
}

QString ZDocumentController::defaultType() const
{
    // The first registered type the program can edit. A program that only views files gets an
    // empty name, which also disables newDocument: in validateItem.
    for (const ZDocumentType& t : mTypes)
        if (t.editor)
            return t.name;
    return QString();
}

// The pointer leads into the list of types; do not keep it across addDocumentType, which may move
// the elements.
const ZDocumentType* ZDocumentController::documentTypeNamed(const QString& name) const
{
    for (const ZDocumentType& t : mTypes)
        if (t.name == name)
            return &t;
    return nullptr;
}

// Extensions of all types are tried before any MIME type, so a matching extension wins over the
// file's contents. The suffix is the part after the last dot, without the dot: "notes.TXT" fits
// the extension "txt", and "a.tar.gz" is looked up as "gz".
QString ZDocumentController::typeForContentsOfURL(const QUrl& url, QString* error) const
{
    const QString path = url.toLocalFile();
    const QString suffix = QFileInfo(path).suffix();
    for (const ZDocumentType& t : mTypes)
        for (const QString& e : t.extensions)
            if (!suffix.isEmpty() && e.compare(suffix, Qt::CaseInsensitive) == 0)
                return t.name;
    // By default Qt judges by name and contents, so a file without a suffix can still be
    // recognised. inherits also accepts descendants: a type registered for text/plain takes C
    // source files too.
    const QMimeType mime = QMimeDatabase().mimeTypeForFile(path);
    for (const ZDocumentType& t : mTypes)
        for (const QString& m : t.mimeTypes)
            if (mime.inherits(m))
                return t.name;
    if (error)
        *error = appFormat(
            QStringLiteral("UnknownType"),
            QStringLiteral("The document “%@” could not be opened: the program cannot open files of this type."),
            QFileInfo(path).fileName());
    return QString();
}

// ---- making documents

ZDocument* ZDocumentController::makeDocumentWithContentsOfURL_ofType_error(const QUrl& url, const QString& type,
                                                                           QString* error)
{
    // The caller owns the document returned. It is not yet in the list and has no windows;
    // openDocumentWithContentsOfURL_display_completionHandler adds both.
    const ZDocumentType* t = documentTypeNamed(type);
    if (!t || !t->makeDocument) {
        if (error)
            *error = appFormat(
                QStringLiteral("UnknownType"),
                QStringLiteral("The document “%@” could not be opened: the program cannot open files of this type."),
                QFileInfo(url.toLocalFile()).fileName());
        return nullptr;
    }
    ZDocument* doc = t->makeDocument();
    if (!doc)
        return nullptr;
    // The type is set before reading, so the reading code can ask for it. The URL follows only
    // after a successful read; until then the document knows the file just from the arguments.
    doc->setFileType(type);
    QString why;
    if (!doc->readFromURL_ofType_error(url, type, &why)) {
        // Nothing else has been given the pointer by this controller yet, so it can be deleted
        // directly.
        delete doc;
        // A reader that fails without a message gets a general one, because openDocument shows an
        // alert only for a non-empty error.
        if (error)
            *error = why.isEmpty() ? appFormat(QStringLiteral("CannotOpen"),
                                               QStringLiteral("The document “%@” could not be opened."),
                                               QFileInfo(url.toLocalFile()).fileName())
                                   : why;
        return nullptr;
    }
    doc->setFileURL(url);
    return doc;
}

ZDocument* ZDocumentController::makeUntitledDocumentOfType_error(const QString& type, QString* error)
{
    const ZDocumentType* t = documentTypeNamed(type);
    // A type that can only be viewed cannot start an untitled document. The empty name from
    // defaultType, when nothing is editable, ends here as well.
    if (!t || !t->makeDocument || !t->editor) {
        if (error)
            *error = appText(QStringLiteral("NoUntitled"), QStringLiteral("The program cannot make new documents."));
        return nullptr;
    }
    ZDocument* doc = t->makeDocument();
    if (doc)
        doc->setFileType(type);
    return doc;
}

// ---- open documents

void ZDocumentController::addDocument(ZDocument* document)
{
    // A document already listed is ignored, so documentAdded is not sent twice for it.
    if (!document || std::find(mDocuments.begin(), mDocuments.end(), document) != mDocuments.end())
        return;
    mDocuments.push_back(document);
    emit documentAdded(document);
}

void ZDocumentController::removeDocument(ZDocument* document)
{
    auto it = std::find(mDocuments.begin(), mDocuments.end(), document);
    if (it == mDocuments.end())
        return;
    mDocuments.erase(it);
    // Both lists hold plain pointers, so the document must leave both before it is deleted.
    // Listeners of documentRemoved already see the lists without it.
    mActivationOrder.erase(std::remove(mActivationOrder.begin(), mActivationOrder.end(), document),
                           mActivationOrder.end());
    emit documentRemoved(document);
}

ZDocument* ZDocumentController::documentForURL(const QUrl& url) const
{
    const QString path = url.toLocalFile();
    // Untitled documents and URLs that are not local have no path and match nothing.
    if (path.isEmpty())
        return nullptr;
    // A closed document may still be listed for a moment; skipping it keeps a caller from being
    // handed one that is about to be deleted.
    for (ZDocument* d : mDocuments)
        if (!d->isClosed() && sameFile(d->filePath(), path))
            return d;
    return nullptr;
}

ZDocument* ZDocumentController::documentForWindow(const QWidget* window) const
{
    ZDocument* d = ::documentForWindow(window);
    // A window may belong to a document this controller does not list; that counts as none.
    return d && std::find(mDocuments.begin(), mDocuments.end(), d) != mDocuments.end() ? d : nullptr;
}

ZDocument* ZDocumentController::currentDocument() const
{
    QWidget* w = QApplication::activeWindow();
    // While a sheet is active, the window beneath it counts, so commands still find the document
    // the sheet belongs to.
    if (w && isSheet(w) && w->parentWidget())
        w = w->parentWidget()->window();
    return documentForWindow(w);
}

// Three passes, each adding what the earlier ones left out: the current document, those that have
// been active, then the rest in opening order. With A, B, C opened, B current and only B and A
// ever active, the result is B, A, C. Documents whose first window is hidden or absent are left
// out; documentsFrontFirst appends them.
std::vector<ZDocument*> ZDocumentController::documentsInWindowOrder() const
{
    std::vector<ZDocument*> out;
    auto add = [&](ZDocument* d) {
        if (d && !d->isClosed() && std::find(out.begin(), out.end(), d) == out.end())
            out.push_back(d);
    };
    auto visible = [](ZDocument* d) {
        const QWidget* w = d->windowForSheet();
        return w && w->isVisible();
    };
    if (ZDocument* d = currentDocument(); d && visible(d))
        add(d);
    for (ZDocument* d : mActivationOrder)
        if (visible(d))
            add(d);
    for (ZDocument* d : mDocuments)
        if (visible(d))
            add(d);
    return out;
}

bool ZDocumentController::hasEditedDocuments() const
{
    return std::any_of(mDocuments.begin(), mDocuments.end(), [](ZDocument* d) { return d->isDocumentEdited(); });
}

// ---- opening

void ZDocumentController::openDocumentWithContentsOfURL_display_completionHandler(const QUrl& url, bool display,
                                                                                  const ZOpenCompletion& completion)
{
    // A file already open is shown again instead of being read a second time, which would give two
    // documents writing one file. The completion's second argument tells the two cases apart. On
    // each path the completion runs before this method returns.
    if (ZDocument* open = documentForURL(url)) {
        if (display)
            open->showWindows();
        if (completion)
            completion(open, true, QString());
        return;
    }
    QString error;
    const QString type = typeForContentsOfURL(url, &error);
    ZDocument* doc = type.isEmpty() ? nullptr : makeDocumentWithContentsOfURL_ofType_error(url, type, &error);
    if (!doc) {
        if (completion)
            completion(nullptr, false, error);
        return;
    }
    // Listed before its windows are made, so that a window gaining the focus, or a lookup by
    // window, already finds the document.
    addDocument(doc);
    doc->makeWindowControllers();
    if (display)
        doc->showWindows();
    noteNewRecentDocument(doc);
    if (completion)
        completion(doc, false, QString());
}

ZDocument* ZDocumentController::openUntitledDocumentAndDisplay_error(bool display, QString* error)
{
    // Follows the same order as opening a file, but nothing is noted as recent since there is no
    // file yet.
    ZDocument* doc = makeUntitledDocumentOfType_error(defaultType(), error);
    if (!doc)
        return nullptr;
    addDocument(doc);
    doc->makeWindowControllers();
    if (display)
        doc->showWindows();
    return doc;
}

void ZDocumentController::openDocument(QObject*)
{
    auto* panel = new QFileDialog(nullptr);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setOption(QFileDialog::DontUseNativeDialog);
    panel->setObjectName(QStringLiteral("OpenPanel"));
    panel->setAcceptMode(QFileDialog::AcceptOpen);
    panel->setFileMode(QFileDialog::ExistingFiles);
    // The panel starts in the folder of the current document, if that has a file.
    if (ZDocument* d = currentDocument(); d && !d->filePath().isEmpty())
        panel->setDirectory(QFileInfo(d->filePath()).absolutePath());
    QPointer<ZDocumentController> self(this);
    connect(panel, &QFileDialog::filesSelected, this, [self](const QStringList& files) {
        if (!self)
            return;
        // Files are opened one by one, and a failure shows its own alert without stopping the
        // rest.
        for (const QString& f : files) {
            self->openDocumentWithContentsOfURL_display_completionHandler(
                QUrl::fromLocalFile(QFileInfo(f).absoluteFilePath()), true,
                [self](ZDocument*, bool, const QString& error) {
                    if (self && !error.isEmpty())
                        self->presentError(error);
                });
        }
    });
    // Returns at once; the choice arrives later through filesSelected, and the panel deletes
    // itself when closed.
    panel->open();
}

void ZDocumentController::presentError(const QString& message, QWidget* window)
{
    // The alert does not block the caller and deletes itself on closing, so several can be open at
    // the same time.
    auto* box = new QMessageBox(window);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(QStringLiteral("ErrorAlert"));
    box->setIcon(QMessageBox::Critical);
    box->setText(message);
    box->addButton(QMessageBox::Ok);
    beginSheet(box, window, nullptr);
}

// ---- closing and review

void ZDocumentController::closeAllDocumentsWithCompletion(std::function<void(bool)> completion)
{
    closeNext(documentsFrontFirst(), std::move(completion));
}

// Documents without a visible window come last, in opening order, so closing and reviewing reach
// them too.
std::vector<ZDocument*> ZDocumentController::documentsFrontFirst() const
{
    std::vector<ZDocument*> order = documentsInWindowOrder();
    for (ZDocument* d : mDocuments)
        if (std::find(order.begin(), order.end(), d) == order.end())
            order.push_back(d);
    return order;
}

// Asks about the first document, closes it if allowed, and calls itself with the rest from the
// answer. The first refusal ends the chain with false, but what was closed stays closed: with A,
// B, C and a refusal at B, A is gone while B and C remain.
void ZDocumentController::closeNext(std::vector<ZDocument*> remaining, std::function<void(bool)> completion)
{
    // Documents may have closed while a question was open. The pointers are only compared here,
    // not followed, so stale ones do no harm.
    while (!remaining.empty() && std::find(mDocuments.begin(), mDocuments.end(), remaining.front()) == mDocuments.end())
        remaining.erase(remaining.begin());
    if (remaining.empty()) {
        if (completion)
            completion(true);
        return;
    }
    // Guarded because the document may be deleted before its answer comes; the chain then goes on
    // with the next one.
    QPointer<ZDocument> doc(remaining.front());
    remaining.erase(remaining.begin());
    QPointer<ZDocumentController> self(this);
    doc->canCloseDocumentWithCompletion([self, doc, remaining, completion](bool shouldClose) {
        if (!self)
            return;
        if (!shouldClose) {
            if (completion)
                completion(false);
            return;
        }
        if (doc)
            doc->close();
        self->closeNext(remaining, completion);
    });
}

// Asks the same question as closing all, but closes nothing itself. The completion gets true when
// each edited document was saved or its changes were let go.
void ZDocumentController::reviewEditedDocumentsWithCompletion(std::function<void(bool)> completion)
{
    // One review at a time: a second request during an open question is answered with false at
    // once.
    if (mReviewing) {
        if (completion)
            completion(false);
        return;
    }
    std::vector<ZDocument*> edited;
    for (ZDocument* d : documentsFrontFirst())
        if (d->isDocumentEdited())
            edited.push_back(d);
    // Must be set before reviewNext: with nothing edited, the callback runs inside that call and
    // resets the flag, and setting it afterwards would leave it true and refuse later reviews.
    mReviewing = true;
    reviewNext(edited, [this, completion](bool proceed) {
        // Reset before the completion runs, so that the completion may start another review.
        mReviewing = false;
        if (completion)
            completion(proceed);
    });
}

void ZDocumentController::reviewNext(std::vector<ZDocument*> remaining, std::function<void(bool)> completion)
{
    // The membership test must come first, as isDocumentEdited follows the pointer. A document
    // saved or closed since the list was made is passed over without a question.
    while (!remaining.empty() &&
           (std::find(mDocuments.begin(), mDocuments.end(), remaining.front()) == mDocuments.end() ||
            !remaining.front()->isDocumentEdited()))
        remaining.erase(remaining.begin());
    if (remaining.empty()) {
        completion(true);
        return;
    }
    ZDocument* doc = remaining.front();
    remaining.erase(remaining.begin());
    QPointer<ZDocumentController> self(this);
    doc->canCloseDocumentWithCompletion([self, remaining, completion](bool mayGo) {
        if (!self)
            return;
        if (!mayGo) {
            completion(false);
            return;
        }
        // After Don't Save the document is still open and edited, but it has left the remaining
        // list, so it is not asked about again.
        self->reviewNext(remaining, completion);
    });
}

void ZDocumentController::closeAllDocumentsWithoutAsking()
{
    // Works on a copy because closing takes documents out of the list. The check in the loop
    // covers one whose closing brought down another.
    const std::vector<ZDocument*> all = mDocuments;
    for (ZDocument* d : all)
        if (std::find(mDocuments.begin(), mDocuments.end(), d) != mDocuments.end())
            d->close();
}

// ---- recent documents

void ZDocumentController::loadRecentDocuments() const
{
    if (mRecentLoaded)
        return;
    // Set before the work, so a missing or unreadable store leaves an empty list and is not tried
    // again.
    mRecentLoaded = true;
    mRecentURLs.clear();
    const PlistValue stored =
        ZBCachePrefsDict::sharedCachePrefsDict().cachePlistForKey(QString::fromLatin1(kRecentDocumentsCacheKey));
    const PlistArray* records = stored.array();
    if (!records)
        return;
    for (const PlistValue& v : *records) {
        const QByteArray* data = v.data();
        if (!data)
            continue;
        const std::optional<zfiles::BookmarkRecord> record = zfiles::decodeBookmark(*data);
        if (!record)
            continue;
        // Entries that no longer resolve to a file are left out, and the next saveCurrentPref
        // drops them from the store as well.
        const zfiles::BookmarkResolution r = zfiles::resolveBookmark(*record);
        if (r.state != zfiles::BookmarkState::Resolved)
            continue;
        const QUrl url = QUrl::fromLocalFile(r.path);
        // Two bookmarks may lead to one path; the earlier, more recent place is kept.
        if (!mRecentURLs.contains(url))
            mRecentURLs.append(url);
    }
    // The limit may have been lowered since the list was stored; the oldest entries go.
    const int max = maximumRecentDocumentCount();
    while (mRecentURLs.size() > max)
        mRecentURLs.removeLast();
}

QList<QUrl> ZDocumentController::recentDocumentURLs() const
{
    loadRecentDocuments();
    return mRecentURLs;
}

void ZDocumentController::noteNewRecentDocumentURL(const QUrl& url)
{
    if (!url.isLocalFile())
        return;
    // Loading must come first, since a later first load would clear the list and lose the new
    // entry.
    loadRecentDocuments();
    const QUrl clean = QUrl::fromLocalFile(QFileInfo(url.toLocalFile()).absoluteFilePath());
    // Removing before prepending moves a known file to the front. With a limit of 3 and a, b, c,
    // noting c gives c, a, b; noting d then gives d, c, a.
    mRecentURLs.removeAll(clean);
    mRecentURLs.prepend(clean);
    const int max = maximumRecentDocumentCount();
    while (mRecentURLs.size() > max)
        mRecentURLs.removeLast();
    emit recentDocumentsChanged();
}

void ZDocumentController::noteNewRecentDocument(ZDocument* document)
{
    if (document && !document->fileURL().isEmpty())
        noteNewRecentDocumentURL(document->fileURL());
}

void ZDocumentController::clearRecentDocuments()
{
    // This marks the list as loaded. Without it saveCurrentPref would leave the stored entries
    // alone and they would return at the next start.
    loadRecentDocuments();
    mRecentURLs.clear();
    emit recentDocumentsChanged();
}

int ZDocumentController::maximumRecentDocumentCount() const
{
    const PlistValue v =
        ZBCachePrefsDict::sharedCachePrefsDict().cachePlistForKey(QString::fromLatin1(kRecentDocumentsLimitKey));
    const std::optional<int64_t> n = v.integer();
    // Only a positive integer counts, held to 1000 before it is narrowed to int: 5000 gives 1000,
    // while 0, -3 or a missing value gives 10.
    if (n && *n > 0)
        return int(std::min<int64_t>(*n, 1000));
    return 10;
}

// Replaces the whole list in the order given, first entry most recent. URLs that are not local and
// repeats are skipped and do not use up the limit.
void ZDocumentController::setRecentDocumentURLs(const QList<QUrl>& urls)
{
    loadRecentDocuments();
    mRecentURLs.clear();
    const int max = maximumRecentDocumentCount();
    for (const QUrl& u : urls) {
        if (mRecentURLs.size() >= max)
            break;
        if (!u.isLocalFile())
            continue;
        const QUrl clean = QUrl::fromLocalFile(QFileInfo(u.toLocalFile()).absoluteFilePath());
        if (!mRecentURLs.contains(clean))
            mRecentURLs.append(clean);
    }
    emit recentDocumentsChanged();
}

void ZDocumentController::saveCurrentPref()
{
    if (!mRecentLoaded)
        return;  // never looked at: what is stored stays as it is
    PlistArray records;
    for (const QUrl& u : mRecentURLs) {
        // A file for which no bookmark can be made is left out of the store but stays in the list
        // in memory.
        const std::optional<zfiles::BookmarkRecord> r = zfiles::makeBookmarkRecord(u.toLocalFile());
        if (r)
            records.append(PlistValue(zfiles::encodeBookmark(*r)));
    }
    ZBCachePrefsDict::sharedCachePrefsDict().storeCachePlist_forKey(PlistValue(records),
                                                                    QString::fromLatin1(kRecentDocumentsCacheKey));
}

void ZDocumentController::fillRecentDocumentsMenu(QMenu* menu)
{
    // actions() returns a copy of the list, so items can be removed while looping.
    for (QAction* a : menu->actions())
        if (a->property(kRecentItemProperty).toBool()) {
            menu->removeAction(a);
            // Deleted later because the item may be the one whose triggered signal is still
            // running.
            a->deleteLater();
        }
    // Taken after the old items are gone, so it is the menu's own first item. When there is none,
    // insertAction with null appends.
    QAction* before = menu->actions().isEmpty() ? nullptr : menu->actions().first();
    const QList<QUrl> urls = recentDocumentURLs();
    QPointer<ZDocumentController> self(this);
    for (const QUrl& u : urls) {
        auto* item = new QAction(QFileInfo(u.toLocalFile()).fileName(), menu);
        item->setProperty(kRecentItemProperty, true);
        item->setToolTip(u.toLocalFile());
        connect(item, &QAction::triggered, this, [self, u] {
            if (!self)
                return;
            self->openDocumentWithContentsOfURL_display_completionHandler(u, true,
                                                                          [self](ZDocument*, bool, const QString& e) {
                                                                              if (self && !e.isEmpty())
                                                                                  self->presentError(e);
                                                                          });
        });
        // Each item goes in front of the same fixed action, which keeps the newest file at the
        // top.
        menu->insertAction(before, item);
    }
    // A separator is needed only between recent files and the menu's own items, and not when those
    // already begin with one. It carries the mark too, so the next fill removes it.
    if (!urls.isEmpty() && before && !before->isSeparator()) {
        auto* sep = new QAction(menu);
        sep->setSeparator(true);
        sep->setProperty(kRecentItemProperty, true);
        menu->insertAction(before, sep);
    }
}

bool ZDocumentController::validateItem(QAction* item)
{
    const QString action = actionName(item);
    // Validating this item may be what first loads the recent list.
    if (action == u"clearRecentDocuments:")
        return !recentDocumentURLs().isEmpty();
    if (action == u"newDocument:")
        return !defaultType().isEmpty();
    return true;
}
