/*
 * Chooses the document type for a file and runs opens by path through one program-wide controller.
 * The two static open functions fetch that controller and pass on to openWithPath, which sets the
 * alert flag, clears the error key, runs the open and then reads the key back. The flag and the
 * key are shared with the document being read, so they have a meaning for the open in progress
 * only.
 */
#include "ZBDocumentController.h"

#include "ZBDocument.h"
#include "ZBFileRef.h"

#include <QDir>
#include <QFileInfo>

#include <syslog.h>

namespace {

// Returned by reference, so that makeShared can fill the slot and the destructor can empty it.
ZBDocumentController*& controllerSlot()
{
    static ZBDocumentController* controller = nullptr;
    return controller;
}

ZDocument* makeDrawDocument()
{
    return new ZBDocument;
}

}  // namespace

ZBDocumentController::ZBDocumentController()
{
    addDocumentType({QString::fromLatin1(kDVIDocumentType),
                     {QStringLiteral("dvi")},
                     {QStringLiteral("application/x-dvi")},
                     makeDrawDocument,
                     false});
    addDocumentType(
        {QString::fromLatin1(kGraphicDocumentType),
         {QStringLiteral("pdf"), QStringLiteral("ps"), QStringLiteral("eps"), QStringLiteral("epsf"),
          QStringLiteral("ai"), QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
          QStringLiteral("gif"), QStringLiteral("tif"), QStringLiteral("tiff"), QStringLiteral("bmp"),
          QStringLiteral("pict"), QStringLiteral("pct")},
         {QStringLiteral("application/pdf"), QStringLiteral("application/postscript"), QStringLiteral("image/*")},
         makeDrawDocument,
         false});
}

ZBDocumentController::~ZBDocumentController()
{
    // Destroying some other instance must leave the shared one reachable, hence the comparison.
    if (controllerSlot() == this)
        controllerSlot() = nullptr;
}

ZBDocumentController* ZBDocumentController::makeShared()
{
    // When the base class already has a shared controller the slot stays null, so callers have to
    // check the result.
    if (!controllerSlot() && !hasSharedDocumentController())
        controllerSlot() = new ZBDocumentController;  // program-wide, like the environment
    return controllerSlot();
}

ZBDocumentController* ZBDocumentController::shared()
{
    return controllerSlot();
}

QString ZBDocumentController::typeForContentsOfURL(const QUrl& url, QString* error) const
{
    // The suffix is what follows the last dot: "paper.v2.DVI" gives "DVI", which matches without
    // regard to case.
    const QString suffix = QFileInfo(url.toLocalFile()).suffix();
    if (suffix.compare(QStringLiteral("dvi"), Qt::CaseInsensitive) == 0)
        return QString::fromLatin1(kDVIDocumentType);
    // The readers tell the rest by contents: an unknown kind fails in the document's own read.
    if (error)
        error->clear();
    return QString::fromLatin1(kGraphicDocumentType);
}

void ZBDocumentController::noteNewRecentDocumentURL(const QUrl& url)
{
    if (url.isLocalFile() && QFileInfo::exists(url.toLocalFile()))
        ZDocumentController::noteNewRecentDocumentURL(url);
}

ZBDocument* ZBDocumentController::openDocumentWithPath(const QString& path, bool display, QString* errorKey)
{
    ZBDocumentController* self = makeShared();
    if (!self)
        return nullptr;
    return self->openWithPath(path, display, errorKey, display);
}

ZBDocument* ZBDocumentController::openDocumentWithoutAlert(const QString& path, QString* errorKey)
{
    ZBDocumentController* self = makeShared();
    if (!self)
        return nullptr;
    return self->openWithPath(path, true, errorKey, false);
}

ZBDocument* ZBDocumentController::openWithPath(const QString& path, bool display, QString* errorKey, bool alert)
{
    // The former setting is put back after the open, so an open started inside another one leaves
    // the outer one's alerts as they were.
    const bool oldAlerts = mShowsOpenAlerts;
    mShowsOpenAlerts = alert;
    mOpenErrorKey.clear();
    ZDocument* opened = nullptr;
    QString failure;
    // The path is made absolute and cleaned first, so "/tmp/x/../a.dvi" and "/tmp/a.dvi" give the
    // same URL. The handler writes to locals by reference and must therefore run before this call
    // returns.
    openDocumentWithContentsOfURL_display_completionHandler(
        QUrl::fromLocalFile(QDir::cleanPath(QFileInfo(path).absoluteFilePath())), display,
        [&opened, &failure](ZDocument* document, bool, const QString& error) {
            opened = document;
            failure = error;
        });
    mShowsOpenAlerts = oldAlerts;
    if (!opened && !failure.isEmpty())
        syslog(LOG_ERR, "%s", failure.toUtf8().constData());
    // A key noted by the document during its read is more exact and wins over the general one. On
    // success the caller's string is left untouched.
    if (!opened && errorKey)
        *errorKey = mOpenErrorKey.isEmpty() ? QStringLiteral("File.Open") : mOpenErrorKey;
    return dynamic_cast<ZBDocument*>(opened);
}
