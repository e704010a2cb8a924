// The page view's links, source jumps from the contextual menu and the cursors of the
// modifier keys.
#include "ZBDrawView.h"

#include "ZBDVIPage.h"
#include "ZBDocument.h"
#include "ZBDrawManager.h"
#include "ZBViewPaneOverlay.h"
#include "ZBoxRegion.h"
#include "ZBookInterfaces.h"
#include "ZDVIBook.h"
#include "ZHyperStack.h"
#include "ZPager.h"
#include "ZPreviewPrefValues.h"
#include "ZResponder.h"
#include "ZSelection.h"
#include "ZTag.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPointer>
#include <QScrollBar>

#include <cmath>

namespace {

// Finds the link under a point and follows it, either at once or through a tracker that waits for
// the release, and chooses the cursor for the keys held. Points are in image coordinates;
// getLinkTarget_AtPoint_page_path_address turns them into a page, an outline and a target for both
// the clicks and the cursor. The contextual menu stores its point when it is opened, and its jump
// items act on that point later. An active mTracker takes precedence: while it is set, new link
// clicks, the menu and cursor changes are ignored.
ZBDVIPage* dviPageOf(ZBDrawManager* manager, int64_t page)
{
    if (!manager || page < 0 || uint64_t(page) >= manager->numberOfPages())
        return nullptr;
    ZBBookPage* bp = manager->bookPageAtPage(page);
    return bp ? dynamic_cast<ZBDVIPage*>(bp->asDVI()) : nullptr;
}

// A magnifying glass whose lens centre is the hot spot.
const QCursor& glassCursor()
{
    // Built at the first call and then shared, so the pixmap is painted once.
    static const QCursor cursor = [] {
        QPixmap pm(16, 16);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        // The wide white strokes go down first and leave a light rim around the black ones, which
        // keeps the glass visible on dark ground.
        p.setPen(QPen(Qt::white, 3.5));
        p.drawEllipse(QPointF(7, 6), 4.5, 4.5);
        p.drawLine(QPointF(10.5, 9.5), QPointF(14.5, 13.5));
        p.setPen(QPen(Qt::black, 1.5));
        p.drawEllipse(QPointF(7, 6), 4.5, 4.5);
        p.setPen(QPen(Qt::black, 2.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(10.5, 9.5), QPointF(14.5, 13.5));
        p.end();
        return QCursor(pm, 7, 6);
    }();
    return cursor;
}

// The contextual menu's jumps: they act at the menu's point, so they are answered by the
// view that made the menu, whatever has the focus.
class ContextJumpTarget : public ZResponder {
public:
    explicit ContextJumpTarget(ZBDrawView* view) : mView(view)
    {
        addResponderAction(QStringLiteral("contextJumpToHelper:"), [this](QObject* sender) {
            const long tag = sender ? tagOf(sender) : 0;
            // Tag 2 turns jumping to URLs on and tag 1 turns it off, before the jump that follows.
            // Tag 0, the link item, leaves the setting alone.
            if (tag != 0)
                if (ZBDocument* document = mView->drawManager() ? mView->drawManager()->document() : nullptr)
                    document->setJumpsToURL(tag == 2);
            mView->contextJumpToTarget(int(tag));
        });
    }
    // Items with a tag other than 0 are enabled at any point; the link item needs a link under the
    // menu's point.
    bool validateItem(QAction* item) override { return tagOf(item) != 0 || mView->canContextJumpToLink(); }

private:
    ZBDrawView* mView;
};

// Cursor updates: modifier keys pressed or released while the view has the focus, and
// pointer moves over the pages without a button.
class CursorWatcher : public QObject {
public:
    // The view is the parent and deletes the watcher with itself, so the plain pointer stays
    // valid.
    explicit CursorWatcher(ZBDrawView* view) : QObject(view), mView(view) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease: {
            auto* key = static_cast<QKeyEvent*>(event);
            const int k = key->key();
            if (k == Qt::Key_Control || k == Qt::Key_Alt || k == Qt::Key_Shift || k == Qt::Key_Meta)
                mView->flagsChanged(key->modifiers());
            break;
        }
        case QEvent::MouseMove: {
            auto* move = static_cast<QMouseEvent*>(event);
            if (move->buttons() == Qt::NoButton && !mView->isTrackingLink())
                mView->flagsChanged(move->modifiers());
            break;
        }
        // Keys may have changed while the pointer was elsewhere, so their present state is
        // queried.
        case QEvent::Enter: mView->flagsChanged(QGuiApplication::queryKeyboardModifiers()); break;
        default: break;
        }
        // The watcher only observes; returning true would keep the events from the view.
        return false;
    }

private:
    ZBDrawView* mView;
};

}  // namespace

// ---- a pressed link

// Highlights the link's outline while the pressed pointer is inside it; the release ends the
// press and follows the link when it came inside. A lost grab ends it where the pointer was.
class ZBLinkPressTracker : public ZBMouseTracker {
public:
    ZBLinkPressTracker(ZBDrawView* view, const QPainterPath& outline, const QString& target, const QPointF& start)
        : mView(view), mOutline(outline), mTarget(target)
    {
        // With the winding rule, an area where two parts of the outline overlap in the same
        // direction counts as inside. The default odd-even rule would make a hole there.
        mOutline.setFillRule(Qt::WindingFill);
        mDrawer = new ZBButtonDrawer(view, mOutline);
        mDrawer->showInOverlay();
        view->viewport()->setCursor(Qt::PointingHandCursor);
        moveTo(start);
    }
    ~ZBLinkPressTracker() override
    {
        // Covers a press that ends without a release; after a release the pointer is already null.
        if (mDrawer)
            mDrawer->closeWindow();
    }
    void dragTo(const QMouseEvent& event) override
    {
        QPointF at = event.position();
        // The drawer receives the point by address and may change it, so the conversion to image
        // coordinates comes afterwards.
        if (mDrawer)
            mDrawer->trackMouse(event, &at);
        moveTo(mView->imagePointAtViewportPos(at));
    }
    void releaseAt(const QMouseEvent& event) override
    {
        // The release is handled as a last move, so the highlight tells whether this very point is
        // inside. It is read before the drawer closes, and the jump comes last, when the press has
        // been cleared away.
        dragTo(event);
        const bool follow = mDrawer && mDrawer->isHilited();
        if (mDrawer)
            mDrawer->closeWindow();
        mDrawer = nullptr;
        mView->viewport()->unsetCursor();
        if (follow)
            mView->jumpToBookMark(mTarget);
    }

private:
    void moveTo(const QPointF& imagePoint)
    {
        if (mDrawer)
            mDrawer->setHilited(mOutline.contains(imagePoint));
    }

    ZBDrawView* mView;
    QPainterPath mOutline;
    QString mTarget;
    // A guarded pointer: the drawer may be destroyed elsewhere, hence the test before each use.
    QPointer<ZBButtonDrawer> mDrawer;
};

bool ZBDrawView::isTrackingLink() const
{
    return dynamic_cast<ZBLinkPressTracker*>(mTracker.get()) != nullptr;
}

void ZBDrawView::installLinkActions()
{
    auto* watcher = new CursorWatcher(this);
    installEventFilter(watcher);
    viewport()->installEventFilter(watcher);
    // Without mouse tracking Qt sends moves only while a button is down, and the cursor would not
    // follow the pointer.
    viewport()->setMouseTracking(true);
}

// The steps apply to a point from the last to the first: shift, scale, then scroll. With a shift
// of (10, 20), 2 pixels per unit and a vertical scroll of 100, image point (5, 5) becomes (15,
// 25), then (30, 50), then (30, -50).
QTransform ZBDrawView::imageToViewportTransform() const
{
    const double ppu = pixelsPerUnit();
    const QPointF shift = viewPointFromImagePoint(QPointF(0, 0));
    QTransform t;
    t.translate(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
    t.scale(ppu, ppu);
    t.translate(shift.x(), shift.y());
    return t;
}

// Each output may be null. The page is reported even when no link is found; the outline and the
// target are set only on success.
bool ZBDrawView::getLinkTarget_AtPoint_page_path_address(const QPointF& point, int64_t* pageOut, QPainterPath* path,
                                                         QString* target) const
{
    if (!mManager)
        return false;
    // The whole part is the page index: 2.75 is page 2. Rounding down turns -0.2 into -1, which
    // dviPageOf refuses, where a plain cast would give page 0.
    const int64_t page = int64_t(std::floor(mManager->pager()->pageValueForImageY(point.y())));
    if (pageOut)
        *pageOut = page;
    ZBDVIPage* dvi = dviPageOf(mManager, page);
    if (!dvi)
        return false;
    // The regions are those of the last drawing of the page, in its content coordinates.
    const ZBoxRgnList* regions = dvi->linkRgnList();
    if (!regions || regions->count() == 0)
        return false;
    int64_t index = -1;
    const std::optional<QPainterPath> outline =
        linkRegionIndexAtPoint(*regions, point, mManager->contentToImageTransform(page), &index);
    if (!outline)
        return false;
    const std::optional<QByteArray> url = dvi->linkURLStringAtIndex(index);
    if (!url || url->isEmpty())
        return false;
    if (path)
        *path = *outline;
    // Targets that begin with # are read as Latin-1, byte for byte; others are decoded as UTF-8.
    if (target)
        *target = url->startsWith('#') ? QString::fromLatin1(*url) : QString::fromUtf8(*url);
    return true;
}

bool ZBDrawView::imagePt_IsInLink(const QPointF& point) const
{
    return getLinkTarget_AtPoint_page_path_address(point, nullptr, nullptr, nullptr);
}

bool ZBDrawView::imagePt_IsInSelRgn(const QPointF& point) const
{
    if (!mManager)
        return false;
    const ZSelection& selection = *mManager->selection();
    if (selection.page() < 0 ||
        (selection.mode() != ZSelection::kTextMode && selection.mode() != ZSelection::kGraphicsMode))
        return false;
    // The point is converted by the selection's own page, not by the page under the point.
    return selection.containsImagePoint(mManager->pager()->imagePointToContentPoint(uint64_t(selection.page()), point));
}

void ZBDrawView::click_HyperAtPoint_canbeButton(const QPointF& point, bool canBeButton)
{
    if (mTracker)
        return;
    QPainterPath outline;
    QString target;
    if (!getLinkTarget_AtPoint_page_path_address(point, nullptr, &outline, &target))
        return;
    if (canBeButton) {
        // The press goes on in the tracker, which follows the link at the release inside it.
        mTracker = std::make_unique<ZBLinkPressTracker>(this, outline, target, point);
        return;
    }
    jumpToBookMark(target);
    // The jump may have moved other content under the pointer, so the cursor is chosen again.
    flagsChanged(QGuiApplication::queryKeyboardModifiers());
}

bool ZBDrawView::canContextJumpToLink() const
{
    // The point was stored when the menu opened; if the view has scrolled it out of sight, the
    // link is not offered.
    return mManager && mManager->numberOfPages() > 0 && visibleImageRect().contains(mContextMenuLocation) &&
           imagePt_IsInLink(mContextMenuLocation);
}

// Kind 0 follows the link at once, without a pressed state. Other kinds act as a click in the
// text, and a graphics selection that covers the point is released first; one elsewhere stays.
void ZBDrawView::contextJumpToTarget(int kind)
{
    if (!mManager)
        return;
    if (kind == 0) {
        click_HyperAtPoint_canbeButton(mContextMenuLocation, false);
        return;
    }
    const ZSelection& selection = *mManager->selection();
    if (selection.mode() == ZSelection::kGraphicsMode && imagePt_IsInSelRgn(mContextMenuLocation))
        release_selection();
    click_TextAtPoint(mContextMenuLocation);
}

QMenu* ZBDrawView::menuForEvent(const QPointF& viewportPos)
{
    // Stored before the early return, because the menu is built once and reused while its point
    // changes with each opening.
    mContextMenuLocation = imagePointAtViewportPos(viewportPos);
    if (mViewMenu)
        return mViewMenu;
    auto* menu = new QMenu(this);
    auto* jumps = new ContextJumpTarget(this);
    // The target is not a child of the menu, so it is deleted when the menu is destroyed. Its
    // items refer to it until then.
    connect(menu, &QObject::destroyed, menu, [jumps] { delete jumps; });
    struct Item {
        const char* title;
        const char* action;
        long tag;
    };
    const Item items[] = {
        {"Follow Link", "contextJumpToHelper:", 0},
        {"Jump to Source", "contextJumpToHelper:", 1},
        {"Open URL in Text", "contextJumpToHelper:", 2},
        {nullptr, nullptr, 0},
        {"Find…", "performFindPanelAction:", 1},
        {"Find Again", "performFindPanelAction:", 2},
        {nullptr, nullptr, 0},
        {"Zoom In", "changeViewScaling:", -1},
        {"Zoom Out", "changeViewScaling:", -2},
        {"Fit to Window", "setViewSizingAdjust:", -10},
        {"Go Back", "goBack:", 0},
    };
    for (const Item& i : items) {
        if (!i.title) {
            menu->addSeparator();
            continue;
        }
        QAction* item = newActionItem(QString::fromUtf8(i.title), QString::fromLatin1(i.action), i.tag, menu);
        if (actionName(item) == u"contextJumpToHelper:")
            setActionTarget(item, jumps);
        menu->addAction(item);
    }
    installMenuValidation(menu, this);
    mViewMenu = menu;
    return menu;
}

void ZBDrawView::popUpContextMenu(const QPointF& viewportPos, const QPoint& globalPos)
{
    // No menu opens during a press or drag, and the stored point stays as it was.
    if (mTracker)
        return;
    if (QMenu* menu = menuForEvent(viewportPos))
        menu->popup(globalPos);
}

void ZBDrawView::contextMenuEvent(QContextMenuEvent* event)
{
    popUpContextMenu(QPointF(event->pos()), event->globalPos());
    event->accept();
}

void ZBDrawView::flagsChanged(Qt::KeyboardModifiers modifiers)
{
    if (mTracker || !mManager)
        return;
    // The pointer's position is asked for here because key events carry none. Outside the viewport
    // the cursor is left alone.
    const QPoint at = viewport()->mapFromGlobal(QCursor::pos());
    if (!viewport()->rect().contains(at))
        return;
    QWidget* port = viewport();
    if (mManager->numberOfPages() == 0) {
        port->unsetCursor();
        return;
    }
    // The comparisons below are exact, so Shift stays in the mask: Shift with Alt matches no case
    // and gives the default cursor. Meta is masked out and changes nothing. The link search runs
    // only when Control is held alone, which spares it on ordinary moves.
    const Qt::KeyboardModifiers keys = modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    const QPointF q = imagePointAtViewportPos(QPointF(at));
    if (keys == Qt::AltModifier)
        port->setCursor(glassCursor());
    else if (keys == (Qt::ControlModifier | Qt::AltModifier))
        port->setCursor(Qt::ClosedHandCursor);
    else if (keys == Qt::ControlModifier &&
             (imagePt_IsInLink(q) || (mManager->selection()->mode() == ZSelection::kTextMode && imagePt_IsInSelRgn(q))))
        port->setCursor(Qt::PointingHandCursor);
    else
        port->unsetCursor();
}
