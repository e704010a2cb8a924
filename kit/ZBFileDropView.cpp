/*
 * Takes one file from a drag and turns it into the view's path, picture, action and signal. Enter,
 * move and drop events are packed into a ZFileDrag and tested by draggingPathForDraggingInfo,
 * whose null result means refusal. Hovering changes only the shown image; mFileImage and
 * mAcceptedPath keep the resting state, which comes back when the drag leaves or the drop is
 * refused.
 */
#include "ZBFileDropView.h"

#include "ZBAlias.h"
#include "ZBFileRef.h"
#include "ZBFileTypes.h"

#include <QDragEnterEvent>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QMimeData>
#include <QPixmap>

ZBFileDropView::ZBFileDropView(QWidget* parent) : QLabel(parent)
{
    setAcceptDrops(true);
    setAlignment(Qt::AlignCenter);
    setMinimumSize(32, 32);
    setFrameShape(QFrame::StyledPanel);
}

ZBFileDropView::~ZBFileDropView() = default;

void ZBFileDropView::awakeFromNib()
{
    mResolvesAlias = true;
}

void ZBFileDropView::setFileImage(const QImage& image)
{
    mFileImage = image;
    showImage(image);
}

void ZBFileDropView::setPathValue(const QString& path)
{
    mAcceptedPath = path;
    setFileImage(imageForPath(path));
}

QImage ZBFileDropView::imageForPath(const QString& path) const
{
    if (path.isEmpty())
        return {};
    static QFileIconProvider provider;
    // The side is the shorter view edge less 4, but at least 16: a 32 by 32 view asks for 28, a
    // view 18 high for 16.
    const int side = std::max(16, std::min(width(), height()) - 4);
    return provider.icon(QFileInfo(path)).pixmap(side, side).toImage();
}

QString ZBFileDropView::resolveDroppedPath(const QString& path)
{
    if (path.isNull())
        return {};
    const ZBFileRefPtr fref = ZBFileRef::fileRefWithPath(path);
    if (!fref || !fref->fileExists())
        return {};
    const ZBFileRefPtr target = ZBAlias::resolveAliasFRef_withMountFlag(fref, true);
    if (!target || !QFileInfo::exists(target->filePath()))
        return {};  // a link that leads nowhere
    return target->filePath();
}

// With resolution on, the filter sees a link's target, and a link the filter returns is resolved
// as well; a null from it stays null and refuses the drag. Of several dragged files the first
// counts. Enter, move and drop each come through here, so a filter runs many times in one drag and
// should have no lasting effects.
QString ZBFileDropView::draggingPathForDraggingInfo(const ZFileDrag& drag) const
{
    // The generic operation: the source lets the file be taken (copied or linked).
    if (!(drag.sourceActions & (Qt::CopyAction | Qt::LinkAction)))
        return {};
    const auto paths = filePathsFromPasteboard(drag.pasteboard, false);
    if (!paths || paths->isEmpty())
        return {};
    QString path = paths->first();
    if (mResolvesAlias) {
        path = resolveDroppedPath(path);
        if (path.isNull())
            return {};
    }
    if (!mPathFilter)
        return path;
    path = mPathFilter(path);
    return mResolvesAlias ? resolveDroppedPath(path) : path;
}

bool ZBFileDropView::draggingEntered(const ZFileDrag& drag)
{
    const QString path = draggingPathForDraggingInfo(drag);
    if (path.isNull())
        return false;
    showImage(imageForPath(path));
    return true;
}

void ZBFileDropView::draggingExited()
{
    showImage(mFileImage);
}

bool ZBFileDropView::performDragOperation(const ZFileDrag& drag)
{
    const QString path = draggingPathForDraggingInfo(drag);
    if (path.isNull())
        return false;
    // The path is stored before notifying, so receivers of the action or the signal read the new
    // pathValue().
    setPathValue(path);
    acceptDroppedFile();
    return true;
}

void ZBFileDropView::acceptDroppedFile()
{
    const QString action = actionName(this);
    if (!action.isEmpty())
        sendAction(action, this, this);
    emit fileAccepted(this);
}

void ZBFileDropView::showImage(const QImage& image)
{
    mShownImage = image;
    setPixmap(image.isNull() ? QPixmap() : QPixmap::fromImage(image));
}

void ZBFileDropView::dragEnterEvent(QDragEnterEvent* event)
{
    if (draggingEntered({event->possibleActions(), event->mimeData()})) {
        // Link wins when the source offers both operations.
        event->setDropAction(event->possibleActions() & Qt::LinkAction ? Qt::LinkAction : Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void ZBFileDropView::dragMoveEvent(QDragMoveEvent* event)
{
    if (!draggingPathForDraggingInfo({event->possibleActions(), event->mimeData()}).isNull()) {
        event->setDropAction(event->possibleActions() & Qt::LinkAction ? Qt::LinkAction : Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void ZBFileDropView::dragLeaveEvent(QDragLeaveEvent* event)
{
    draggingExited();
    event->accept();
}

void ZBFileDropView::dropEvent(QDropEvent* event)
{
    if (performDragOperation({event->possibleActions(), event->mimeData()})) {
        event->setDropAction(event->possibleActions() & Qt::LinkAction ? Qt::LinkAction : Qt::CopyAction);
        event->accept();
    } else {
        // Entering may have left the candidate's picture on show, so a refused drop puts the
        // resting one back.
        showImage(mFileImage);
        event->ignore();
    }
}

// setFileImage gives both members the same image, so their cache keys match at rest. A hovering
// candidate's picture has another key and is not replaced by a resize.
void ZBFileDropView::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    // The resting picture follows the view's size.
    if (!mAcceptedPath.isEmpty() && mShownImage.cacheKey() == mFileImage.cacheKey())
        setFileImage(imageForPath(mAcceptedPath));
}
