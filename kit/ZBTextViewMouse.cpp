// The mouse operations of text views: the cursor over text and selections, and dragging the
// selection or popping the context menu on a press that is held.
#include "ZBTextView.h"

#include "StringUtils.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QDrag>
#include <QEventLoop>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocumentFragment>
#include <QTimer>
#include <QWindow>

#include <cmath>
#include <memory>

namespace {

constexpr int kCursorProperty = QTextFormat::UserProperty + 0x2B1;
constexpr const char* kTrackerProperty = "zbCursorTracker";

double unitOfView(const QTextEdit* view)
{
    if (auto* z = dynamic_cast<const ZBTextView*>(view))
        return z->unitSizeInSuperview().width();
    return 1.0;
}

QPointF viewPointOfViewportPoint(const QTextEdit* view, QPointF p)
{
    const QPointF doc = p + QPointF(view->horizontalScrollBar()->value(), view->verticalScrollBar()->value());
    return doc / unitOfView(view);
}

// The character whose glyph lies under the point (view coordinates); -1 over empty space
// (beyond a line's end, below the text, on the insets).
int64_t charUnderPoint(const QTextEdit* view, QPointF p)
{
    const int64_t length = std::max(0, view->document()->characterCount() - 1);
    const int64_t index = charIndexForPoint(view, p);
    if (index >= length)
        return -1;
    const QTextBlock b = view->document()->findBlock(int(index));
    if (index == b.position() + b.length() - 1)
        return -1;  // a line break draws nothing
    return rectForCharIndex(view, index).contains(p) ? index : -1;
}

// Follows the mouse over the view and sets the cursor that the text under it asks for.
class CursorTracker : public QObject {
public:
    explicit CursorTracker(QTextEdit* view) : QObject(view), mView(view), mViewport(view->viewport())
    {
        mViewport->setMouseTracking(true);
        mViewport->installEventFilter(this);
        connect(view, &QTextEdit::selectionChanged, this, [this] {
            if (mView && mViewport && mViewport->underMouse())
                update(mViewport->mapFromGlobal(QCursor::pos()));
        });
    }
    ~CursorTracker() override { detach(); }

    // Stops watching; the tracker then does nothing more.
    void detach()
    {
        if (mViewport)
            mViewport->removeEventFilter(this);
        mViewport = nullptr;
        mView = nullptr;
    }

    bool arrowInSelection = false;

    Qt::CursorShape shapeAt(QPointF viewportPoint) const
    {
        const QPointF p = viewPointOfViewportPoint(mView, viewportPoint);
        const int64_t index = charUnderPoint(mView, p);
        if (index >= 0) {
            QTextCursor c(mView->document());
            c.setPosition(int(index + 1));  // the format of the character before the position
            const QVariant shape = c.charFormat().property(kCursorProperty);
            if (shape.isValid())
                return Qt::CursorShape(shape.toInt());
            if (arrowInSelection && selectedRangesIncludesCharIndex_forIncludesFlags(mView, index, 1))
                return Qt::ArrowCursor;
        }
        const Qt::TextInteractionFlags flags = mView->textInteractionFlags();
        return flags & (Qt::TextSelectableByMouse | Qt::TextEditable) ? Qt::IBeamCursor : Qt::ArrowCursor;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (mView && mViewport && watched == mViewport.data()) {
            if (event->type() == QEvent::MouseMove)
                update(static_cast<QMouseEvent*>(event)->position());
            else if (event->type() == QEvent::Enter)
                update(static_cast<QEnterEvent*>(event)->position());
        }
        return false;
    }

private:
    void update(QPointF viewportPoint)
    {
        const Qt::CursorShape shape = shapeAt(viewportPoint);
        if (mViewport->cursor().shape() != shape)
            mViewport->setCursor(shape);
    }

    QPointer<QTextEdit> mView;
    QPointer<QWidget> mViewport;
};

CursorTracker* cursorTracker(QTextEdit* view)
{
    auto* tracker = qobject_cast<QObject*>(view->property(kTrackerProperty).value<QObject*>());
    if (auto* t = dynamic_cast<CursorTracker*>(tracker))
        return t;
    auto* t = new CursorTracker(view);
    view->setProperty(kTrackerProperty, QVariant::fromValue(static_cast<QObject*>(t)));
    return t;
}

// Watches the widgets for the first mouse move or release and keeps it back; it goes back to
// its widget ahead of everything else queued once the wait is over. Widgets, not windows: a
// mouse event posted again to a window is not handed on to its widgets.
class MouseWatch : public QObject {
public:
    MouseWatch() { qApp->installEventFilter(this); }
    ~MouseWatch() override { qApp->removeEventFilter(this); }

    QEvent::Type caught = QEvent::None;

    void wait(double seconds)
    {
        if (caught != QEvent::None)
            return;
        QTimer timer;
        timer.setSingleShot(true);
        connect(&timer, &QTimer::timeout, &mLoop, &QEventLoop::quit);
        timer.start(int(std::lround(std::max(0.0, seconds) * 1000.0)));
        mLoop.exec();
    }

    void giveBack()
    {
        qApp->removeEventFilter(this);
        if (mHeld && mTarget)
            QCoreApplication::postEvent(mTarget, mHeld.release(), Qt::HighEventPriority);
        mHeld.reset();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (caught != QEvent::None || !watched->isWidgetType() ||
            (type != QEvent::MouseMove && type != QEvent::MouseButtonRelease))
            return false;
        caught = type;
        mTarget = watched;
        mHeld.reset(static_cast<QMouseEvent*>(event)->clone());
        mLoop.quit();
        return true;
    }

private:
    QEventLoop mLoop;
    QPointer<QObject> mTarget;
    std::unique_ptr<QMouseEvent> mHeld;
};

void selectRange(QTextEdit* view, ZRange range)
{
    QTextCursor c(view->document());
    c.setPosition(int(range.location));
    c.setPosition(int(range.end()), QTextCursor::KeepAnchor);
    view->setTextCursor(c);
}

void dragSelection(QTextEdit* view)
{
    QTextCursor selection = view->textCursor();
    const QTextDocumentFragment fragment = selection.selection();
    auto* data = new QMimeData;
    data->setText(fragment.toPlainText());
    if (view->acceptRichText())
        data->setHtml(fragment.toHtml());
    auto* drag = new QDrag(view);
    drag->setMimeData(data);
    const bool editable = !view->isReadOnly();
    const Qt::DropAction done = editable ? drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction)
                                         : drag->exec(Qt::CopyAction, Qt::CopyAction);
    // A move into the view itself is finished by its drop; a move elsewhere takes the text away.
    if (done == Qt::MoveAction && drag->target() != view && drag->target() != view->viewport())
        selection.removeSelectedText();
    drag->deleteLater();
}

}  // namespace

void setCursorAttribute(QTextCharFormat& format, Qt::CursorShape shape)
{
    format.setProperty(kCursorProperty, int(shape));
}

void setArrowCursorInSelection(QTextEdit* view)
{
    if (view)
        cursorTracker(view)->arrowInSelection = true;
}

void trackCursorAttributes(QTextEdit* view)
{
    if (view)
        cursorTracker(view);
}

void stopTrackingCursorAttributes(QTextEdit* view)
{
    // The viewport is destroyed with the view, after the view's own parts are gone: its filter
    // must not outlive them.
    if (!view)
        return;
    auto* tracker = dynamic_cast<CursorTracker*>(view->property(kTrackerProperty).value<QObject*>());
    view->setProperty(kTrackerProperty, QVariant());
    delete tracker;
}

Qt::CursorShape cursorShapeForViewportPoint(QTextEdit* view, QPointF viewportPoint)
{
    return cursorTracker(view)->shapeAt(viewportPoint);
}

bool dragSelectionOrPopContextMenuForEvent_contextMenuDelay(QTextEdit* view, const QMouseEvent* event, double delay)
{
    // Caps Lock is not among Qt's modifiers; every modifier it reports counts.
    if (!view || !event || event->type() != QEvent::MouseButtonPress || event->modifiers() != Qt::NoModifier ||
        !view->window()->windowHandle())
        return false;
    const QPointF point = viewPointOfViewportPoint(view, event->position());
    const int64_t index = charIndexForPoint(view, point);
    const bool inSelection = selectedRangesIncludesCharIndex_forIncludesFlags(view, index, 1);

    QPointer<QTextEdit> guard(view);
    MouseWatch watch;
    watch.wait(delay);
    const QEvent::Type caught = watch.caught;
    watch.giveBack();
    if (!guard)
        return true;

    if (caught == QEvent::None) {
        if (!inSelection) {
            const ZAttrString text(view->document()->toPlainText());
            const ZRange word = wordRangeAtIndex(text, uint64_t(index));
            if (word.length > 0)
                selectRange(view, word);
        }
        QContextMenuEvent menu(QContextMenuEvent::Mouse, event->position().toPoint(), event->globalPosition().toPoint(),
                               event->modifiers());
        QCoreApplication::sendEvent(view->viewport(), &menu);
        return true;
    }
    if (!inSelection || caught == QEvent::MouseButtonRelease)
        return false;
    dragSelection(view);
    return true;
}
