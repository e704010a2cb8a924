// The editor's document controller: opening by file reference with open flags that the new
// document reads while it sets itself up, one document per file (an open one comes to the
// front), the blank untitled window that the first opened file replaces, files kept off the
// recent-documents list, and folders, DVI files and other files handed to the right program.
// ZBDocumentList walks the open editor documents.
#pragma once

#include "ZBFileRef.h"
#include "ZDocumentController.h"

#include <QRectF>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <vector>

class ZBDocument;

// Open flags.
enum : uint8_t {
    kOpenShiftKey = 0x02,
    kOpenNoRecent = 0x04,
    kOpenAsText = 0x08,
    kOpenRememberBlankFrame = 0x10,
    kOpenReplacesBlank = 0x20,
    kOpenPreviewerShowsOutput = 0x40,
    kOpenIgnoreStoredPreserve = 0x80,
};

// Openers, the kinds of files.
enum : int {
    kOpenerByKind = 0,
    kOpenerSystem = 1,
    kOpenerFolder = 2,
    kOpenerText = 4,
    kOpenerWeb = 5,
    kOpenerDVI = 8,
};

using ZBOpenCompletion = std::function<void(ZBDocument* document, bool alreadyOpen, const QString& error)>;

class ZBDocumentController : public ZDocumentController {
    Q_OBJECT
public:
    ZBDocumentController();
    ~ZBDocumentController() override;

    // Made before anything asks for the platform's shared controller.
    static ZBDocumentController* sharedDocumentController();

    static void setNextOpenFlags_forFRef(uint8_t flags, const ZBFileRefPtr& file);
    static uint8_t popNextOpenFlagsForFRef(const ZBFileRefPtr& file);
    // The open document of the file, brought to the front; the reference is resolved (and
    // cleared for a folder).
    static ZBDocument* makeKeyDocumentWithFRef(ZBFileRefPtr* inOutFile);
    static void openDocumentWithFRef_openFlags_completionHandler(const ZBFileRefPtr& file, uint8_t flags,
                                                                 const ZBOpenCompletion& completion);
    static void resume_OpenDocument_error_openFlags(ZBDocument* document, const QString& error, uint8_t flags);
    static void openDocumentWithFRef_openFlags(const ZBFileRefPtr& file, uint8_t flags);
    static void openUntitledDocumentWithOpenFlags(uint8_t flags);
    static bool openFRef_withOpenFlags_opener(const ZBFileRefPtr& file, uint8_t flags, int opener);
    static void addRecentURLException(const QUrl& url);
    static void removeFromRecentURLExceptions(const QUrl& url);
    static bool isRecentURLException(const QUrl& url);
    static QRectF rememberedBlankFrame();

    // Every file opens as text; the type only names it.
    QString typeForContentsOfURL(const QUrl& url, QString* error) const override;
    void noteNewRecentDocumentURL(const QUrl& url) override;
    // Every visible document stores its window state, then all are closed in turn.
    void closeAllDocumentsWithDelegate(std::function<void(bool didCloseAll)> completion);

    // Whether the previewer link exists (the previewer was found); DVI files then go to it.
    static std::function<bool()>& previewerLinkExists();
    // Opens the DVI in the previewer; false when that failed.
    static std::function<bool(const ZBFileRefPtr&)>& openDviInPreviewer();
};

// The kind of a file for the openers: 8 DVI, 4 text, 5 web or XML, 1 other (the system's).
int openKindOfFileRef(const ZBFileRefPtr& file);

class ZBDocumentList {
public:
    explicit ZBDocumentList(bool ordered);
    static ZBDocumentList listWithOrder(bool ordered) { return ZBDocumentList(ordered); }
    ZBDocument* nextDocument();
    ZBDocument* nextVisibleDocument();

    static bool documentExists();
    static ZBDocument* frontDocument();
    static ZBDocument* documentWithFRef(const ZBFileRefPtr& file);
    static std::vector<ZBDocument*> allDocuments(bool ordered);

private:
    std::vector<ZBDocument*> mDocuments;
    size_t mNext = 0;
};
