// The previewer's document controller: every file is offered to the book readers (a DVI file,
// else a graphic of any kind they know), one document per file; the previewer makes no
// untitled documents. Recent documents are only files that exist.
#pragma once

#include "ZDocumentController.h"

#include <QString>
#include <QUrl>

class ZBDocument;

// The type names the previewer tells its documents.
inline constexpr const char* kDVIDocumentType = "DVI Document";
inline constexpr const char* kGraphicDocumentType = "Graphic Document";

class ZBDocumentController : public ZDocumentController {
    Q_OBJECT
public:
    ZBDocumentController();
    ~ZBDocumentController() override;

    // The program's controller, made on first use as the shared one (it lives until the
    // process ends); null when another controller became the shared one first.
    static ZBDocumentController* makeShared();
    static ZBDocumentController* shared();

    // Any file is a DVI or graphic document by its extension; a file of no known extension is
    // given to the readers as a graphic, which tell by its contents ("File.Open" when none can).
    QString typeForContentsOfURL(const QUrl& url, QString* error) const override;
    void noteNewRecentDocumentURL(const QUrl& url) override;

    // Opens the file through the shared controller (an open document of it comes front); the
    // document, or null with the key of the error ("File.Open", "File.NotFound"), shown in an
    // alert only when the document is to be displayed. The window shows in either case.
    static ZBDocument* openDocumentWithPath(const QString& path, bool display = true, QString* errorKey = nullptr);
    // The same with the window shown and no alert: the failure goes to the system log and to
    // the caller (a scripting request answers it).
    static ZBDocument* openDocumentWithoutAlert(const QString& path, QString* errorKey = nullptr);
    // While a document reads its file: whether its failure shows in an alert, and its key.
    bool showsOpenAlerts() const { return mShowsOpenAlerts; }
    void noteOpenErrorKey(const QString& key) { mOpenErrorKey = key; }

private:
    ZBDocument* openWithPath(const QString& path, bool display, QString* errorKey, bool alert);

    bool mShowsOpenAlerts = true;
    QString mOpenErrorKey;
};
