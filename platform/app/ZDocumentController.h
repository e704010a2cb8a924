// The document controller: the program's open documents, one per file, the document types it
// knows, opening files and untitled documents, closing them all, the review of changed
// documents before a quit, and the list of recent documents.
//
// The first controller made is the shared one (a program that derives its own makes it before
// anything asks for the shared one; otherwise a plain one is made on first use). It follows
// the application delegate in the responder chain and answers "newDocument:",
// "openDocument:" and "clearRecentDocuments:".
//
// Recent documents: the most recent first, at most maximumRecentDocumentCount of them
// (the cache preference "NSRecentDocumentsLimit" when above 0, else 10). They are kept as
// bookmark records under "RecentDocuments" in the cache preferences, so that a file that
// moved is found again; records that no longer resolve are dropped when the list is read.
#pragma once

#include "ZBCachePrefsDict.h"
#include "ZResponder.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <vector>

class QMenu;
class QWidget;
class ZDocument;

struct ZDocumentType {
    QString name;            // the type name the documents are told ("XML Property List")
    QStringList extensions;  // without the dot, compared without case
    QStringList mimeTypes;   // also matched against the types they inherit from
    std::function<ZDocument*()> makeDocument;
    bool editor = true;  // false: the program only views the type (no untitled ones)
};

// The document, whether it was open already, and the error of a failed open (empty on success).
using ZOpenCompletion = std::function<void(ZDocument* document, bool alreadyOpen, const QString& error)>;

class ZDocumentController : public QObject, public ZResponder, public ZBCachePref {
    Q_OBJECT
public:
    ZDocumentController();
    ~ZDocumentController() override;

    static ZDocumentController* sharedDocumentController();
    // Whether a shared controller exists yet (without making one).
    static bool hasSharedDocumentController();

    // ---- types
    void addDocumentType(const ZDocumentType& type);
    const std::vector<ZDocumentType>& documentTypes() const { return mTypes; }
    // The first editor type; empty without one.
    QString defaultType() const;
    // By the file's extension, else its content's MIME type; empty (with the error) when the
    // program knows no type for it.
    virtual QString typeForContentsOfURL(const QUrl& url, QString* error) const;
    const ZDocumentType* documentTypeNamed(const QString& name) const;

    // ---- making documents
    virtual ZDocument* makeDocumentWithContentsOfURL_ofType_error(const QUrl& url, const QString& type, QString* error);
    virtual ZDocument* makeUntitledDocumentOfType_error(const QString& type, QString* error);

    // ---- open documents, in the order they were opened
    const std::vector<ZDocument*>& documents() const { return mDocuments; }
    void addDocument(ZDocument* document);
    void removeDocument(ZDocument* document);
    // The open document of that file (the same file by its identity, whatever the path), or null.
    ZDocument* documentForURL(const QUrl& url) const;
    ZDocument* documentForWindow(const QWidget* window) const;
    // The document of the active window (or of the window a sheet belongs to), or null.
    ZDocument* currentDocument() const;
    // The documents of the visible windows, front window first: the order in which their
    // windows were last active, the most recent first (a window never active comes after).
    std::vector<ZDocument*> documentsInWindowOrder() const;
    bool hasEditedDocuments() const;

    // ---- opening
    // An open document of the file comes to the front (alreadyOpen); otherwise the file is
    // read into a new document of its type, which is shown when `display` is set and becomes a
    // recent document. The completion runs before this returns.
    virtual void openDocumentWithContentsOfURL_display_completionHandler(const QUrl& url, bool display,
                                                                         const ZOpenCompletion& completion);
    virtual ZDocument* openUntitledDocumentAndDisplay_error(bool display, QString* error);
    // The open panel (several files at once) as a window of its own; each chosen file is opened.
    void openDocument(QObject* sender);
    // An open or untitled failure as an alert.
    void presentError(const QString& message, QWidget* window = nullptr);

    // ---- closing and the review before a quit
    // Asks every document in turn (canCloseDocumentWithCompletion) and closes it; stops at the
    // first one that may not close. The completion gets whether all closed.
    void closeAllDocumentsWithCompletion(std::function<void(bool didCloseAll)> completion);
    // Asks each edited document, front window first, with the save-changes sheet. Save saves
    // it, Don't Save lets its changes go; the documents stay open. Cancel, or a save that did
    // not happen, gives false at once.
    void reviewEditedDocumentsWithCompletion(std::function<void(bool proceed)> completion);
    bool isReviewing() const { return mReviewing; }
    // Closes every open document without asking.
    void closeAllDocumentsWithoutAsking();

    // ---- recent documents
    QList<QUrl> recentDocumentURLs() const;
    // Puts the file first in the list (once), dropping the oldest beyond the maximum.
    virtual void noteNewRecentDocumentURL(const QUrl& url);
    void noteNewRecentDocument(ZDocument* document);
    void clearRecentDocuments();
    virtual int maximumRecentDocumentCount() const;
    // Replaces the whole list (most recent first), cut to the maximum.
    void setRecentDocumentURLs(const QList<QUrl>& urls);
    // ZBCachePref: the list as bookmark records.
    void saveCurrentPref() override;
    // Fills the menu with the recent documents before the items it already holds
    // (the "Clear Menu" item stays the menu's own); choosing one opens it.
    void fillRecentDocumentsMenu(QMenu* menu);

    bool validateItem(QAction* item) override;

signals:
    void documentAdded(ZDocument* document);
    void documentRemoved(ZDocument* document);
    void recentDocumentsChanged();

private:
    void loadRecentDocuments() const;
    // Every document, those of visible windows first (the active one first of all).
    std::vector<ZDocument*> documentsFrontFirst() const;
    void reviewNext(std::vector<ZDocument*> remaining, std::function<void(bool)> completion);
    void closeNext(std::vector<ZDocument*> remaining, std::function<void(bool)> completion);

    std::vector<ZDocumentType> mTypes;
    std::vector<ZDocument*> mDocuments;
    std::vector<ZDocument*> mActivationOrder;  // most recently active window first
    mutable QList<QUrl> mRecentURLs;
    mutable bool mRecentLoaded = false;
    bool mReviewing = false;
};

// The key of the recent documents in the cache preferences, and of their limit.
inline constexpr const char* kRecentDocumentsCacheKey = "RecentDocuments";
inline constexpr const char* kRecentDocumentsLimitKey = "NSRecentDocumentsLimit";
