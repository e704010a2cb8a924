// An image view that takes one file dragged onto it: it shows the file's icon (or a picture a
// subclass makes), keeps the file's path as its value and sends its action. Symbolic links are
// the alias files here: with resolution on, a dropped link gives its target.
#pragma once

#include "ZResponder.h"

#include <QImage>
#include <QLabel>
#include <QString>

#include <functional>

class QMimeData;

// What a drag offers: the operations its source allows and the data it carries.
struct ZFileDrag {
    Qt::DropActions sourceActions;
    const QMimeData* pasteboard = nullptr;
};

class ZBFileDropView : public QLabel {
    Q_OBJECT
public:
    // Maps a dropped path to the path the view takes; a null result refuses the drop.
    using PathFilter = std::function<QString(const QString& path)>;

    explicit ZBFileDropView(QWidget* parent = nullptr);
    ~ZBFileDropView() override;

    // What loading from a form does: alias resolution on.
    void awakeFromNib();
    void setPathFilter(PathFilter filter) { mPathFilter = std::move(filter); }
    void setResolvesAlias(bool flag) { mResolvesAlias = flag; }
    bool resolvesAlias() const { return mResolvesAlias; }

    QImage fileImage() const { return mFileImage; }
    void setFileImage(const QImage& image);
    QString pathValue() const { return mAcceptedPath; }
    void setPathValue(const QString& path);
    // The picture of the file; a null image for an empty path.
    virtual QImage imageForPath(const QString& path) const;
    // The path a drag would deliver, null when it delivers none.
    virtual QString draggingPathForDraggingInfo(const ZFileDrag& drag) const;
    // The target of an alias (link), the path itself when it is none; null when the file does
    // not exist or the link leads nowhere.
    static QString resolveDroppedPath(const QString& path);

    // The steps of a drag over the view; true (the generic operation) when it would be taken.
    bool draggingEntered(const ZFileDrag& drag);
    void draggingExited();
    bool performDragOperation(const ZFileDrag& drag);
    // Sends the view's action (the action name set on it) through the responder chain, and
    // the signal below.
    void acceptDroppedFile();

    // The image shown now: the resting image or a hovering candidate's picture.
    QImage shownImage() const { return mShownImage; }

signals:
    void fileAccepted(ZBFileDropView* sender);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void showImage(const QImage& image);

    PathFilter mPathFilter;
    QImage mFileImage;
    QString mAcceptedPath;
    bool mResolvesAlias = false;
    QImage mShownImage;
};
