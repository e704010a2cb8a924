// What a typeset job needs of the editor's document and of the application around it. The
// editor's document implements ZBJobDocument; the application installs one ZBJobHost. The
// tests drive the jobs through small implementations of their own.
#pragma once

#include "DocKinds.h"
#include "ZBTeXDocument.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <vector>

class QWidget;

class ZBEncoding;
class ZBTeXJob;
class ZBTeXFindSpec;

class ZBJobDocument : public ZBTeXDocument {
public:
    ~ZBJobDocument() override;
    virtual ZBTeXJob* texJob() const = 0;
    virtual int docKind() const = 0;
    virtual void setDocType(int kind) = 0;
    virtual const ZBEncoding* documentEncoding() const = 0;
    // The document's title bar and toolbar show its settings again.
    virtual void showSavedStatus() = 0;
    // 0 none, 1 typesetting, 2 error, 3 warning.
    virtual void setTeXStatus(int status) = 0;
    virtual int texStatus() const = 0;
    // A saved file whose window is shown.
    virtual bool fileIsVisible() const = 0;
    virtual void flashAfterTimeInterval(double seconds) = 0;
    // Shows and selects the range; brings the window to the front only when asked.
    virtual void showCharRange_selectedRange_ordersFront(ZRange range, bool ordersFront) = 0;
    virtual void makeKeyDocument() = 0;
    // Fills the find request from the selection (forward search); false without a job.
    virtual bool resetTeXFindSpec_srcPath_forTeXJob(ZBTeXFindSpec* spec, QString* srcPath, ZBTeXJob* job);
    // A compile, typeset or automatic re-typeset of the document's job started.
    virtual void typesetDidStart();
    // The inverse search: shows the place of the request in the document (the main document's
    // book maps TeX lines to its files); false when nothing was found. May throw ZError.
    virtual bool findRoughAE_inMainDoc(ZBTeXFindSpec& spec, ZBJobDocument* mainDocument);
};

// The previewer link, while the previewer is part of the program: each operation is set by the
// link; without them the link does not exist.
struct ZPreviewerLinkHooks {
    std::function<bool()> isRunning;
    std::function<bool(const ZBFileRefPtr& file)> openDviInPreviewer;
    std::function<bool(const ZBFileRefPtr& file, const ZBTeXFindSpec& spec)> sendFindToPreviewer;
    std::function<void(const ZBFileRefPtr& file)> closeDviInPreviewer;
    std::function<ZBFileRefPtr(const ZBFileRefPtr& source, QString* relativePath)> previewerSourceOfDvi;
    std::function<bool()> bringPreviewerToFront;
};

class ZBJobHost : public ZBTeXDocumentHost {
public:
    ~ZBJobHost() override;
    // The open editor documents in the document controller's order.
    virtual std::vector<ZBJobDocument*> jobDocuments() = 0;
    // Every open document saves itself (0 a plain save, 4 before an automatic re-typeset).
    virtual void saveAllDocumentsForSaveOp(int saveOperation) = 0;
    // The extensions of the "TeXAutoDelete" preference list (items that are no strings left out).
    virtual QStringList texAutoDeleteList() = 0;
    // A helper application of that name (the user's or a registered one); null when none.
    virtual ZBFileRefPtr findHelperApplicationByName(const QString& name);
    virtual bool runCollectionScriptOnFile(ZBJobDocument* document, const ZBFileRefPtr& file, const QString& name);
    // Performs the main-menu item of the menu path ("TeX : Typeset", ZMenuUtils.h) through the
    // document's window; false when no item has that path.
    virtual bool performMenuPath(const QString& path, ZBJobDocument* document);
    // The file's stored settings ask for shell escape, or for a viewer of their own: the user
    // says once per file whether they may be used. True when allowed.
    virtual bool consentsToStoredShellEscape(const ZBFileRefPtr& file);
    virtual bool consentsToStoredViewer(const ZBFileRefPtr& file, const QString& viewer);
    // "flash mode" and "follow focus" of the main preferences; the "input timing" and
    // "interval" of "flash mode settings".
    virtual bool flashMode();
    virtual bool followFocus();

    ZPreviewerLinkHooks previewerLink;
    bool hasPreviewerLink() const { return bool(previewerLink.openDviInPreviewer); }
};

void setJobHost(ZBJobHost* host);
ZBJobHost* jobHost();
