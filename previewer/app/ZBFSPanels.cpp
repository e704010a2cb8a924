/*
 * Draws and runs the four floating palettes shown over a full-screen document: arrow, help, scale
 * and cursor. A command reaches ZBFSPanel::toggleShow, which makes the panel on first use, keeps
 * it in a shared table and later hides or shows the same one. Each control carries a tag, and a
 * click ends in the panel's myAction, which switches on that tag and acts on the front full-screen
 * draw manager. Frames are kept in lower-left coordinates and flipped to Qt's top-down ones when
 * they are applied, so y grows upward in the placement code.
 */
#include "ZBFSPanels.h"

#include "ZBDocument.h"
#include "ZBDrawManager.h"
#include "ZBDrawView.h"
#include "ZBFullScreen.h"
#include "ZBGeometry.h"
#include "ZBHugeCursor.h"
#include "ZBHugeCursorPanel.h"
#include "ZPreviewPrefValues.h"
#include "ZTag.h"

#include <QApplication>
#include <QBoxLayout>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QStyle>
#include <QTableWidget>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// Owns the panels, one slot for each panel index. A slot stays null until toggleShow first needs
// it, and a hidden panel keeps its slot, so its position survives until the slot is reset.
std::unique_ptr<ZBFSPanel> fsPanelTable[4];

// Kept outside the palette because turning it destroys and remakes the object; the constructor
// reads the flag to choose its layout direction.
bool arrowPaletteIsVertical = false;
QRectF arrowPaletteFrame;  // zero: none remembered

// The document of the full-screen manager wins over the front document, so the palettes keep
// acting on the full-screen one even when another document is in front.
ZBDocument* frontDocumentForPalettes()
{
    if (ZBDrawManager* m = fullScreenDrawManager(); m && m->document())
        return m->document();
    return ZBDocument::frontDocument();
}

QWidget* frontWindow()
{
    ZBDocument* doc = frontDocumentForPalettes();
    return doc ? doc->window() : nullptr;
}

// A palette: a raised frame inside the full-screen window, dragged by its background.
class PaletteFrame : public QFrame {
public:
    explicit PaletteFrame(const QString& name)
    {
        setObjectName(name);
        setProperty("ZBFSPalette", true);
        setFrameShape(QFrame::StyledPanel);
        setFrameShadow(QFrame::Raised);
        setAutoFillBackground(true);
        setMouseTracking(true);
    }
    // Called at the end of each resize of the palette; empty unless a panel sets it. The cursor
    // palette uses it to learn how many rows now fit.
    std::function<void()> resized;

    // In a window that grows to the screen after the palette was placed (the window manager
    // answers later), the palette keeps its distances to the nearer edges.
    void setParentWindow(QWidget* parent)
    {
        // The filter must leave the old parent first, or resizes of a window the palette no longer
        // lives in would still move it.
        if (parentWidget())
            parentWidget()->removeEventFilter(this);
        // QWidget::setParent moves the widget to the parent's origin and hides it. The geometry is
        // therefore saved and put back here, and the caller has to show the palette again.
        const QRect g = geometry();
        setParent(parent);
        setGeometry(g);
        if (parent)
            parent->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (watched == parentWidget() && e->type() == QEvent::Resize) {
            const auto* r = static_cast<QResizeEvent*>(e);
            const QSize old = r->oldSize();
            // A window's first resize can carry an invalid old size, which gives no distance to
            // preserve.
            if (old.isValid()) {
                QPoint p = pos();
                // A palette whose centre lies in the right half moves with the right edge. For
                // example, when the window grows from 800 to 1920 wide, a palette centred at x 700
                // is past 400 and moves right by 1120; one centred at 300 stays. The height is
                // treated the same way below.
                if (geometry().center().x() > old.width() / 2)
                    p.rx() += r->size().width() - old.width();
                if (geometry().center().y() > old.height() / 2)
                    p.ry() += r->size().height() - old.height();
                // The inner max keeps the upper bound from falling under 0 when the palette is
                // larger than the window, since std::clamp requires its low bound not to exceed
                // the high one.
                p.rx() = std::clamp(p.x(), 0, std::max(0, r->size().width() - width()));
                p.ry() = std::clamp(p.y(), 0, std::max(0, r->size().height() - height()));
                move(p);
            }
        }
        // The event is only observed; returning false lets the window handle its own resize.
        return false;
    }

    void mousePressEvent(QMouseEvent* e) override
    {
        if (e->button() == Qt::LeftButton)
            mGrab = e->position().toPoint();
        // Accepting stops the press from passing on to the parent window, where it would act on
        // the page beneath the palette.
        e->accept();
    }
    void mouseMoveEvent(QMouseEvent* e) override
    {
        if (mGrab && (e->buttons() & Qt::LeftButton) && parentWidget()) {
            // The grab point is in palette coordinates, so subtracting it from the pointer's place
            // in the parent gives the new top-left corner and the palette doesn't jump under the
            // pointer.
            QRect r(mapToParent(e->position().toPoint()) - *mGrab, size());
            const QRect bounds = parentWidget()->rect();
            // QRect::right() is left + width - 1, hence the + 1: in a parent 800 wide, a palette
            // 200 wide can go as far as 799 - 200 + 1 = 600. The max covers a palette wider than
            // its parent.
            r.moveLeft(std::clamp(r.left(), bounds.left(), std::max(bounds.left(), bounds.right() - r.width() + 1)));
            r.moveTop(std::clamp(r.top(), bounds.top(), std::max(bounds.top(), bounds.bottom() - r.height() + 1)));
            move(r.topLeft());
        }
        e->accept();
    }
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        mGrab.reset();
        e->accept();
    }
    void resizeEvent(QResizeEvent* e) override
    {
        QFrame::resizeEvent(e);
        if (resized)
            resized();
    }

private:
    std::optional<QPoint> mGrab;
};

// Makes a button whose click passes the button itself to the action, so that one myAction can tell
// the buttons apart by tag. It takes no focus, which leaves the keyboard with the document view.
// The layout's widget becomes its parent and owner.
QToolButton* addButton(QBoxLayout* layout, const QString& title, long tag, const std::function<void(QObject*)>& action)
{
    auto* b = new QToolButton;
    b->setText(title);
    b->setAutoRaise(false);
    b->setFocusPolicy(Qt::NoFocus);
    setTag(b, tag);
    QObject::connect(b, &QToolButton::clicked, b, [b, action] { action(b); });
    layout->addWidget(b);
    return b;
}

// Lower-left screen frames against the parent window's top-down rectangle.
QRectF toWindowRect(const QRectF& frame, const QRectF& screen)
{
    // Flips y: with a screen 1000 high, a frame at y 100 with height 50 has its top at 1000 - 100
    // - 50 = 850 in the window. ZBFSPanel::frame() does the reverse, and the two must stay in
    // step.
    return QRectF(frame.x() - screen.x(), screen.y() + screen.height() - frame.y() - frame.height(), frame.width(),
                  frame.height());
}

}  // namespace

// The area the palettes are placed in, with its origin at 0,0 in either case: the front document's
// window, without one the primary screen's size, and an empty rectangle when there is no screen
// either.
QRectF screenFrameOfFrontDocument()
{
    if (QWidget* w = frontWindow())
        return QRectF(QPointF(0, 0), QSizeF(w->size()));
    if (QScreen* s = QGuiApplication::primaryScreen())
        return QRectF(QPointF(0, 0), QSizeF(s->geometry().size()));
    return QRectF();
}

// Null unless the front document is in full-screen mode. The palettes' actions use this as their
// gate, so a click outside full screen does nothing.
ZBDrawManager* frontFullScreenManager()
{
    ZBDocument* doc = frontDocumentForPalettes();
    ZBDrawManager* m = doc ? doc->drawManager() : nullptr;
    return m && m->isInFullScreenMode() ? m : nullptr;
}

// ---- the base

ZBFSPanel::ZBFSPanel(int index) : mIndex(index) {}

ZBFSPanel::~ZBFSPanel()
{
    // The panel owns the widget even while it is a child of a document window; deleting it also
    // takes it out of that parent's list of children.
    delete mWindow;
}

// Derived constructors call this first, because their layouts and tagged controls are built on
// mWindow.
void ZBFSPanel::makeWindow(const QString& name)
{
    mWindow = new PaletteFrame(name);
    setupCtrlOwnerWithWindow(mWindow);
}

bool ZBFSPanel::isVisible() const
{
    return mWindow && mWindow->isVisible();
}

// Reads the widget's geometry back in lower-left coordinates. The result depends on the current
// height of the front window, so a frame is meaningful only against the screen frame of the same
// moment.
QRectF ZBFSPanel::frame() const
{
    const QRectF s = screenFrameOfFrontDocument();
    const QRect g = mWindow->geometry();
    return QRectF(g.x() + s.x(), s.y() + s.height() - g.y() - g.height(), g.width(), g.height());
}

void ZBFSPanel::setFrame(const QRectF& frame)
{
    mWindow->setGeometry(toWindowRect(frame, screenFrameOfFrontDocument()).toRect());
}

void ZBFSPanel::orderFront()
{
    QWidget* w = frontWindow();
    // Reparents only when the front window has changed. Without a front window the palette stays
    // with the parent it has.
    if (w && mWindow->parentWidget() != w)
        static_cast<PaletteFrame*>(mWindow.data())->setParentWindow(w);
    mWindow->show();
    mWindow->raise();
    // Tells toggleShow that the panel has had its first placement, so that later showings keep the
    // position the user dragged it to.
    mPlaced = true;
    // The huge cursor stays above the palettes.
    if (QWidget* overlay = hugeCursorOverlay())
        overlay->raise();
}

void ZBFSPanel::orderOut()
{
    if (mWindow)
        mWindow->hide();
}

void ZBFSPanel::windowWillClose(QWidget* window)
{
    // Palettes inside the closing window are detached, because Qt deletes a window's children
    // along with it. The panels stay in the table and join another window at the next orderFront.
    for (auto& p : fsPanelTable)
        if (p && p->mWindow && p->mWindow->parentWidget() == window) {
            p->mWindow->hide();
            static_cast<PaletteFrame*>(p->mWindow.data())->setParentWindow(nullptr);
        }
}

void ZBFSPanel::showForFrontDocument()
{
    orderFront();
}

void ZBFSPanel::myAction(QObject*) {}

// Brings the palette back inside the current screen frame; toggleShow also calls it when showing a
// panel again, as the window may have changed size while the panel was hidden.
void ZBFSPanel::windowDidChangeBackingProperties()
{
    QRectF f = frame();
    if (moveRectIntoRect(&f, false, screenFrameOfFrontDocument()))
        setFrame(f);
}

// Null for an index out of range and for a panel that hasn't been made yet.
ZBFSPanel* ZBFSPanel::panel(int index)
{
    return index >= 0 && index < 4 ? fsPanelTable[index].get() : nullptr;
}

void ZBFSPanel::toggleShow(int index)
{
    if (index < 0 || index >= 4)
        return;
    std::unique_ptr<ZBFSPanel>& slot = fsPanelTable[index];
    // Four cases: not made yet, so make and place it; visible, so hide it; made but not yet
    // placed, so place it now; hidden, so show it where it was and pull it back into the screen.
    if (!slot) {
        switch (index) {
        case kArrow: slot = std::make_unique<ZBFSArrowPalette>(); break;
        case kHelp: slot = std::make_unique<ZBFSHelpPanel>(); break;
        case kScale: slot = std::make_unique<ZBFSScalePanel>(); break;
        default: slot = std::make_unique<ZBFSCursorPalette>(); break;
        }
        slot->showForFrontDocument();
    } else if (slot->isVisible()) {
        slot->orderOut();
    } else if (!slot->mPlaced) {
        // Made while it could not show (outside full screen): placed at its first showing.
        slot->showForFrontDocument();
    } else {
        slot->orderFront();
        slot->windowDidChangeBackingProperties();
    }
}

// Hides the panels but keeps them with their positions, while releaseAll destroys them and the
// next toggle starts afresh.
void ZBFSPanel::hideAll()
{
    for (auto& p : fsPanelTable)
        if (p)
            p->orderOut();
}

void ZBFSPanel::releaseAll()
{
    for (auto& p : fsPanelTable)
        p.reset();
}

// ---- the arrow palette

QPointF arrowPaletteOrigin(QRectF* remembered, const QRectF& s, const QSizeF& f)
{
    // A reference, so corrections made below also change the caller's remembered rectangle.
    QRectF& r = *remembered;
    if (r.width() <= 0)
        return s.topLeft();  // lower left: the origin of the lower-left frame
    if (r.x() < s.x())
        r.moveLeft(s.x());
    else if (r.x() + r.width() > s.x() + s.width())
        r.moveLeft(s.x() + s.width() - f.width());
    if (r.y() < s.y())
        r.moveTop(s.y());
    else if (r.y() + r.height() > s.y() + s.height())
        r.moveTop(s.y() + s.height() - f.height());
    // The edge nearer the screen's side stays put when the palette's shape changes. On a 1000 by
    // 800 screen, a 300 by 40 palette at 600,20 turned to 40 by 300 has its centre at x 750, past
    // 500, so x becomes 600 + 300 - 40 = 860 and the right edge remains at 900. Its centre at y 40
    // is in the lower half, so y stays 20.
    const double x = r.center().x() < s.center().x() ? r.x() : r.x() + r.width() - f.width();
    const double y = r.center().y() < s.center().y() ? r.y() : r.y() + r.height() - f.height();
    return QPointF(x, y);
}

ZBFSArrowPalette::ZBFSArrowPalette() : ZBFSPanel(kArrow)
{
    // The direction is fixed at construction; turning the palette means making a new one. The tags
    // given to the buttons below must match the cases in myAction.
    makeWindow(arrowPaletteIsVertical ? QStringLiteral("FSArrowV") : QStringLiteral("FSArrow"));
    QBoxLayout* box =
        new QBoxLayout(arrowPaletteIsVertical ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight, mWindow);
    box->setContentsMargins(6, 6, 6, 6);
    box->setSpacing(2);
    auto act = [this](QObject* s) { myAction(s); };
    QStyle* style = QApplication::style();
    addButton(box, QString(), 101, act)->setIcon(style->standardIcon(QStyle::SP_MediaSkipBackward));
    addButton(box, QStringLiteral("▲"), 102, act)->setToolTip(QStringLiteral("Previous Page"));
    addButton(box, QStringLiteral("▼"), 103, act)->setToolTip(QStringLiteral("Next Page"));
    addButton(box, QString(), 104, act)->setIcon(style->standardIcon(QStyle::SP_MediaSkipForward));
    static_cast<QToolButton*>(ctrlWithTag(101))->setToolTip(QStringLiteral("First Page"));
    static_cast<QToolButton*>(ctrlWithTag(104))->setToolTip(QStringLiteral("Last Page"));
    addButton(box, QStringLiteral("#"), 105, act)->setToolTip(QStringLiteral("Go to Page…"));
    // The arrow cursor's image, no title: the cursor palette.
    QToolButton* cursor = addButton(box, QString(), 107, act);
    {
        QPixmap arrow(16, 16);
        arrow.fill(Qt::transparent);
        QPainter p(&arrow);
        p.setRenderHint(QPainter::Antialiasing);
        const QPointF shape[] = {{2, 1}, {2, 14}, {5.5, 10.5}, {8, 15}, {10, 14}, {7.5, 9.5}, {12, 9.5}};
        p.setPen(QPen(Qt::white, 1));
        p.setBrush(Qt::black);
        p.drawPolygon(shape, 7);
        cursor->setIcon(QIcon(arrow));
        cursor->setToolTip(QStringLiteral("Cursor"));
    }
    addButton(box, QStringLiteral("✕"), 108, act)->setToolTip(QStringLiteral("Leave Full Screen"));
    addButton(box, QStringLiteral("?"), 109, act)->setToolTip(QStringLiteral("Full Screen Help"));
    mWindow->adjustSize();
}

void ZBFSArrowPalette::showForFrontDocument()
{
    // Returning before orderFront leaves the panel unplaced, so toggleShow comes back here at the
    // next try instead of just showing it.
    if (!frontFullScreenManager())
        return;
    const QRectF s = screenFrameOfFrontDocument();
    const QSizeF f = mWindow->size();
    const QPointF origin = arrowPaletteOrigin(&arrowPaletteFrame, s, f);
    setFrame(QRectF(origin, f));
    orderFront();
    // Set again after showing, so that the computed frame has the last word over whatever
    // reparenting and showing did to the geometry.
    setFrame(QRectF(origin, f));
}

// Unlike toggleShow, this doesn't hide a palette that is already visible.
void ZBFSArrowPalette::showPalette()
{
    ZBFSPanel* p = panel(kArrow);
    if (!p || !p->isVisible())
        toggleShow(kArrow);
}

void ZBFSArrowPalette::togglePaletteDirection()
{
    // The order matters: the frame is read while the old palette still exists, the flag is flipped
    // before the new constructor reads it, and the slot is emptied so that showPalette builds a
    // palette instead of showing the old one. A hidden palette becomes visible this way too.
    if (ZBFSPanel* p = panel(kArrow))
        arrowPaletteFrame = p->frame();
    arrowPaletteIsVertical = !arrowPaletteIsVertical;
    fsPanelTable[kArrow].reset();
    showPalette();
}

bool ZBFSArrowPalette::isVertical()
{
    return arrowPaletteIsVertical;
}

QRectF ZBFSArrowPalette::rememberedFrame()
{
    return arrowPaletteFrame;
}

void ZBFSArrowPalette::resetForTesting()
{
    ZBFSPanel::releaseAll();
    arrowPaletteIsVertical = false;
    arrowPaletteFrame = QRectF();
}

void ZBFSArrowPalette::myAction(QObject* sender)
{
    // Leaves at once outside full screen. A missing sender gives tag 0, which matches no case.
    ZBDrawManager* m = frontFullScreenManager();
    if (!m)
        return;
    ZBDrawView* view = m->drawView();
    auto perform = [view](const char* action) {
        if (view)
            view->performAction(QString::fromLatin1(action), nullptr);
    };
    switch (sender ? tagOf(sender) : 0) {
    case 101: perform("scrollToBeginningOfDocument:"); return;
    case 102: perform("scrollPageUp:"); return;
    case 103: perform("scrollPageDown:"); return;
    case 104: perform("scrollToEndOfDocument:"); return;
    case 105: perform("jumpToPage:"); return;
    case 107: toggleShow(kCursor); return;
    case 108:
        if (m->document() && m->document()->window())
            m->document()->window()->performAction(QStringLiteral("toggleFullScreen:"), nullptr);
        return;
    case 109: toggleShow(kHelp); return;
    default: return;
    }
}

// ---- the help panel

ZBFSHelpPanel::ZBFSHelpPanel() : ZBFSPanel(kHelp)
{
    makeWindow(QStringLiteral("FSHelp"));
    auto* grid = new QGridLayout(mWindow);
    grid->setContentsMargins(10, 10, 10, 10);
    struct Row {
        long tag;
        const char* key;
        const char* title;
    } rows[] = {
        {10, "Page Up", "Previous page"},
        {11, "Page Down", "Next page"},
        {20, "←", "Scroll left"},
        {21, "→", "Scroll right"},
        {22, "↑", "Scroll up"},
        {23, "↓", "Scroll down"},
        {30, "Home", "First page"},
        {31, "End", "Last page"},
        {40, "Alt+Ctrl+G", "Go to page…"},
        {45, "", "Cursor palette"},
        {46, "", "Edit huge cursors…"},
        {50, "", "Scale palette"},
        {60, "Ctrl+Meta+M", "Show or hide the menu bar"},
        {61, "", "Arrow palette"},
        {62, "", "Turn the arrow palette"},
        {63, "", "Close this help"},
        {70, "Escape", "Leave full screen"},
    };
    int r = 0;
    for (const Row& row : rows) {
        auto* b = new QPushButton(QString::fromUtf8(row.title));
        b->setFocusPolicy(Qt::NoFocus);
        setTag(b, row.tag);
        QObject::connect(b, &QPushButton::clicked, b, [this, b] { myAction(b); });
        grid->addWidget(b, r, 0);
        grid->addWidget(new QLabel(QString::fromUtf8(row.key)), r, 1);
        ++r;
    }
    mWindow->adjustSize();
    // Centred.
    const QRectF s = screenFrameOfFrontDocument();
    // Placed once at construction, so the inherited showForFrontDocument merely brings it to the
    // front. A 300 by 400 panel on a 1000 by 800 screen lands at 350,200.
    setFrame(QRectF(s.center() - QPointF(mWindow->width() / 2.0, mWindow->height() / 2.0), QSizeF(mWindow->size())));
}

void ZBFSHelpPanel::myAction(QObject* sender)
{
    ZBDrawManager* m = frontFullScreenManager();
    if (!m)
        return;
    const long tag = sender ? tagOf(sender) : 0;
    // Two switches handle the tags: this one deals with palettes, the cursor sheet and the menu
    // bar and returns; the remaining tags fall through to a redisplay of the panel and then to the
    // document commands.
    switch (tag) {
    case 45: toggleShow(kCursor); return;
    case 46: ZBHugeCursorPanel::beginHugeCursorSheetForWindow(mWindow); return;
    case 50: toggleShow(kScale); return;
    case 60: toggleMenuBarSystemUI(); return;
    case 61: toggleShow(kArrow); return;
    case 62: ZBFSArrowPalette::togglePaletteDirection(); return;
    case 63: toggleShow(kHelp); return;
    default: break;
    }
    mWindow->update();
    ++mRedisplays;
    ZBDrawView* view = m->drawView();
    auto perform = [view](const char* action) {
        if (view)
            view->performAction(QString::fromLatin1(action), nullptr);
    };
    switch (tag) {
    case 10: perform("scrollPageUp:"); return;
    case 11: perform("scrollPageDown:"); return;
    case 20: perform("scrollLeft:"); return;
    case 21: perform("scrollRight:"); return;
    case 22: perform("scrollLineUp:"); return;
    case 23: perform("scrollLineDown:"); return;
    case 30: perform("moveToBeginningOfDocument:"); return;
    case 31: perform("moveToEndOfDocument:"); return;
    case 40: perform("jumpToPage:"); return;
    case 70: m->toggleFullScreenMode(); return;
    default: return;
    }
}

// ---- the scale palette

ZBFSScalePanel::ZBFSScalePanel() : ZBFSPanel(kScale)
{
    makeWindow(QStringLiteral("FSScale"));
    auto* box = new QHBoxLayout(mWindow);
    box->setContentsMargins(8, 8, 8, 8);
    auto* field = new QLineEdit;
    field->setFixedWidth(90);
    setTag(field, 100);
    box->addWidget(field);
    auto* stepper = new QDoubleSpinBox;
    stepper->setRange(0.01, 100.0);
    stepper->setSingleStep(0.1);
    stepper->setDecimals(2);
    stepper->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    stepper->setFixedWidth(70);
    setTag(stepper, 101);
    box->addWidget(stepper);
    auto* menu = new QComboBox;
    // The tag -3 is this menu's own mark for a fixed scale; the other entries use the shared
    // sizing tags that sizingForMenuTag turns back into a sizing.
    const std::pair<long, const char*> items[] = {{-3, "Fixed Scale"},
                                                  {kTagFitToWindow, "Fit to Window"},
                                                  {kTagFitToWidth, "Fit to Width"},
                                                  {kTagFitToImage, "Fit to Image"}};
    for (const auto& [tag, title] : items) {
        menu->addItem(QString::fromUtf8(title));
        menu->setItemData(menu->count() - 1, qlonglong(tag), kTagRole);
    }
    setTag(menu, 102);
    box->addWidget(menu);
    setFloatDecimals_percent_forTag(2, true, 100);
    QObject::connect(field, &QLineEdit::editingFinished, field, [this, field] { myAction(field); });
    // valueChanged also fires when code sets the value, so each write to the stepper from here is
    // made under a QSignalBlocker. editingFinished and activated come from the user, not from
    // setting the text or the current item.
    QObject::connect(stepper, &QDoubleSpinBox::valueChanged, stepper, [this, stepper] { myAction(stepper); });
    QObject::connect(menu, &QComboBox::activated, menu, [this, menu] { myAction(menu); });
    mWindow->adjustSize();
}

ZBDrawManager* ZBFSScalePanel::frontViewManager()
{
    return frontFullScreenManager();
}

// Centres the palette and loads the controls from the current view before showing it. Without a
// full-screen manager the controls keep their old values, but the palette still appears.
void ZBFSScalePanel::showForFrontDocument()
{
    const QRectF s = screenFrameOfFrontDocument();
    const QSizeF size = mWindow->size();
    setFrame(QRectF(s.topLeft() + QPointF(s.width() / 2 - size.width() / 2, s.height() / 2 - size.height() / 2), size));
    if (ZBDrawManager* m = frontViewManager()) {
        const double scale = m->normalSizingScale();
        // Without the block, loading the scale would look like a user's change and myAction would
        // switch the view to a fixed scale.
        const QSignalBlocker block(ctrlWithTag(101));
        setDouble_forTag(scale, 100);
        setDouble_forTag(scale, 101);
        const SSizingRec& sizing = m->viewPref().sizing;
        selectSubTag_forTag(sizing.sizing == kSizingScale ? -3 : sizingMenuTag(sizing.sizing, 0.0), 102);
    }
    orderFront();
}

void ZBFSScalePanel::myAction(QObject* sender)
{
    ZBDrawManager* m = frontViewManager();
    if (!m || !sender)
        return;
    // A copy of the view's settings; nothing takes effect until setViewPref hands it back.
    SViewPref pref = m->viewPref();
    const long tag = tagOf(sender);
    if (tag == 100 || tag == 101) {
        // The same limits as the stepper's range, needed because the text field accepts more: a
        // typed scale of 250 becomes 100.
        const double value = std::clamp(doubleForTag(tag), 0.01, 100.0);
        pref.sizing.sizing = kSizingScale;
        pref.sizing.sizingScale = value;
        m->setViewPref(pref);
        // Copies the value to the other control with its signals blocked; otherwise a change to
        // the stepper would call myAction a second time.
        if (QWidget* other = ctrlWithTag(tag == 100 ? 101 : 100)) {
            const QSignalBlocker block(other);
            write_Double(other, value);
        }
        // Rewrites the field the user typed in, so that it shows the clamped value.
        if (tag == 100) {
            const QSignalBlocker block(ctrlWithTag(100));
            setDouble_forTag(value, 100);
        }
        selectSubTag_forTag(-3, 102);
    } else if (tag == 102) {
        const long t = selectedSubTagForTag(102);
        // Choosing the fixed scale by itself changes nothing; the view takes one when a number is
        // entered.
        if (t == -3)
            return;
        pref.sizing.sizing = sizingForMenuTag(t);
        m->setViewPref(pref);
        // Read after setViewPref, because the scale now follows from the new sizing.
        const double scale = m->normalSizingScale();
        const QSignalBlocker block(ctrlWithTag(101));
        setDouble_forTag(scale, 100);
        setDouble_forTag(scale, 101);
    }
}

// ---- the cursor palette

QRectF cursorPaletteFrame(const QRectF& s, const QRectF& a, const QSizeF& size)
{
    // Sits at the side of the screen nearer the arrow palette, and above it in the lower half or
    // below it in the upper half. On a 1000 by 800 screen with a palette of 90 by 150, an arrow
    // palette of 300 by 40 at 0,0 gives 0,40, and one at 700,760 gives 910,610.
    const double x = a.center().x() < s.center().x() ? s.x() : s.x() + s.width() - size.width();
    const double y = a.center().y() < s.center().y() ? a.y() + a.height() : a.y() - size.height();
    return QRectF(QPointF(x, y), size);
}

ZBFSCursorPalette::ZBFSCursorPalette() : ZBFSPanel(kCursor)
{
    makeWindow(QStringLiteral("FSCursor"));
    auto* box = new QVBoxLayout(mWindow);
    box->setContentsMargins(4, 4, 4, 4);
    mListView = new QTableWidget(0, 1);
    mListView->horizontalHeader()->hide();
    mListView->verticalHeader()->hide();
    mListView->setColumnWidth(0, 72);
    mListView->verticalHeader()->setDefaultSectionSize(36);
    mListView->setShowGrid(false);
    mListView->setSelectionMode(QAbstractItemView::SingleSelection);
    mListView->setSelectionBehavior(QAbstractItemView::SelectRows);
    mListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    mListView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    mListView->setFixedWidth(72 + 2 * mListView->frameWidth() + 16);
    mListView->setFocusPolicy(Qt::NoFocus);
    box->addWidget(mListView);
    setTag(mListView, 200);
    const int64_t rows = reset_ImageList();
    adjust_WindowHeight_display(rows, false);
    reloadTable();
    // Connected after the first fill, so building the table doesn't choose a cursor. Later refills
    // are held back by mAdjusting.
    QObject::connect(mListView, &QTableWidget::itemSelectionChanged, mListView, [this] {
        if (!mAdjusting)
            tableViewSelectionDidChange();
    });
    // The table is the context object, so the connection to the shared notifier ends when the
    // table is deleted with the panel.
    QObject::connect(ZHugeCursorNotifier::shared(), &ZHugeCursorNotifier::hugeCursorPrefDidChange, mListView,
                     [this] { hugeCursorPrefDidChange(); });
    mWindow->adjustSize();
    mWindow->setFixedWidth(mWindow->sizeHint().width());
    adjust_WindowHeight_display(rows, false);
    // Set last, so that the resizes made while building the palette aren't stored as the user's
    // choice of rows.
    static_cast<PaletteFrame*>(mWindow.data())->resized = [this] { windowDidResize(); };
}

double ZBFSCursorPalette::rowStep() const
{
    return mListView->verticalHeader()->defaultSectionSize();
}

// Builds the pictures for the table: the arrow at 0, then the huge cursors, so row k stands for
// cursor k - 1. Returns the number of rows to show, 4 unless hugeCursorPaletteImages changes it.
int64_t ZBFSCursorPalette::reset_ImageList()
{
    const double cw = mListView->columnWidth(0), ch = mListView->verticalHeader()->defaultSectionSize();
    const double ratio = mWindow->devicePixelRatioF();
    // Images are made in device pixels to stay sharp: a 72 by 36 cell at ratio 1.5 needs 108 by
    // 54.
    const int pw = int(std::lround(std::abs(cw * ratio))), ph = int(std::lround(std::abs(ch * ratio)));
    int64_t rows = 4;
    std::vector<QImage> samples = hugeCursorPaletteImages(&rows, cw, ch, pw, ph);
    // The arrow first.
    QImage arrow(pw, ph, QImage::Format_ARGB32_Premultiplied);
    arrow.fill(QColor::fromRgbF(1, 1, 1, 0.9f));
    {
        QPainter p(&arrow);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(ratio, ratio);
        p.translate(cw / 2 - 6, ch / 2 - 8);
        const QPointF shape[] = {{2, 1}, {2, 14}, {5.5, 10.5}, {8, 15}, {10, 14}, {7.5, 9.5}, {12, 9.5}};
        p.setPen(QPen(Qt::white, 1));
        p.setBrush(Qt::black);
        p.drawPolygon(shape, 7);
    }
    // Set after painting. QPainter applies an image's ratio by itself, so setting it earlier would
    // double the scaling done above.
    arrow.setDevicePixelRatio(ratio);
    mImageList.clear();
    mImageList.push_back(arrow);
    for (QImage& i : samples)
        mImageList.push_back(std::move(i));
    return rows;
}

void ZBFSCursorPalette::reloadTable()
{
    // Selecting a row below would otherwise run tableViewSelectionDidChange and change the cursor
    // on the page.
    mAdjusting = true;
    mListView->setRowCount(int(mImageList.size()));
    for (int r = 0; r < int(mImageList.size()); ++r) {
        auto* item = new QTableWidgetItem;
        item->setData(Qt::DecorationRole, QPixmap::fromImage(mImageList[size_t(r)]));
        mListView->setItem(r, 0, item);
    }
    ZBDrawManager* m = frontFullScreenManager();
    // Row 0, the arrow, when no huge cursor is shown; otherwise the cursor's index plus one. The
    // min below keeps the row within the table if the list has become shorter.
    const int selected = m && m->showsFSHugeCursor() ? int(currentHugeCursorIndex()) + 1 : 0;
    mListView->selectRow(std::min(selected, int(mImageList.size()) - 1));
    mAdjusting = false;
}

void ZBFSCursorPalette::adjust_WindowHeight_display(int64_t n, bool display)
{
    if (mImageList.empty())
        return;
    mAdjusting = true;
    const double step = rowStep();
    // At least one row and at most as many as there are pictures.
    const int64_t shown = std::max<int64_t>(1, std::min<int64_t>(int64_t(mImageList.size()), n));
    const int chrome = mWindow->height() - mListView->viewport()->height();
    const int oldHeight = mWindow->height();
    // The limits left from the previous list are lifted first, so they can't hold the table at its
    // old height.
    mListView->setMinimumHeight(0);
    mListView->setMaximumHeight(QWIDGETSIZE_MAX);
    const int listHeight = int(shown * step) + 2 * mListView->frameWidth();
    // The space around the rows is measured when the palette is visible; before that the heights
    // aren't settled and the layout's two margins of 4 plus the table's frame are used. With 4
    // rows of 36 and a frame width of 1, the table is 146 high and the window 10 - 2 + 146 = 154.
    const int newHeight = std::max(0, chrome > 0 && mWindow->isVisible() ? chrome : 8 + 2 * mListView->frameWidth()) -
                          2 * mListView->frameWidth() + listHeight;
    // Above the screen's middle the top edge stays, else the bottom edge.
    QRectF f = frame();
    const QRectF s = screenFrameOfFrontDocument();
    const double grow = newHeight - oldHeight;
    // In lower-left coordinates y is the bottom edge, so keeping the top means lowering y by the
    // growth: at y 600, growing from 100 to 172 gives y 528, and the top stays at 700.
    if (f.center().y() > s.center().y())
        f.moveTop(f.y() - grow);
    f.setHeight(newHeight);
    mListView->setMinimumHeight(int(2 * step) + 2 * mListView->frameWidth());
    mListView->setMaximumHeight(int(mImageList.size() * step) + 2 * mListView->frameWidth());
    mWindow->setMinimumHeight(0);
    setFrame(f);
    if (display)
        mWindow->update();
    ZBDrawManager* m = frontFullScreenManager();
    const int selected = m && m->showsFSHugeCursor() ? int(currentHugeCursorIndex()) + 1 : 0;
    if (mListView->rowCount() > 0) {
        mListView->scrollToItem(mListView->item(0, 0));
        // The table may still hold the old rows here, as hugeCursorPrefDidChange refills it
        // afterwards; a row beyond them is left for reloadTable to select.
        if (selected < mListView->rowCount()) {
            mListView->selectRow(selected);
            mListView->scrollToItem(mListView->item(selected, 0));
        }
    }
    mAdjusting = false;
}

void ZBFSCursorPalette::selectRow(int row)
{
    mListView->selectRow(row);
}

void ZBFSCursorPalette::tableViewSelectionDidChange()
{
    const QList<QTableWidgetItem*> items = mListView->selectedItems();
    if (items.isEmpty())
        return;
    const int k = items.first()->row();
    // The index is set before the cursor is shown, so that the chosen one appears. Row 0 leaves
    // the index alone and just hides the huge cursor.
    if (k > 0)
        setCurrentHugeCursorIndex(k - 1);
    if (ZBDocument* doc = frontDocumentForPalettes(); doc && doc->drawManager())
        doc->drawManager()->showFSHugeCursor(k > 0);
}

void ZBFSCursorPalette::windowDidResize()
{
    // Resizes made by adjust_WindowHeight_display are ignored; otherwise a height worked out from
    // the row count would be written back as a new count.
    if (!mAdjusting)
        storeRowsForVisibleHeight(mListView->viewport()->height());
}

void ZBFSCursorPalette::storeRowsForVisibleHeight(double height)
{
    // Rounds to the nearest whole row: at 36 a row, a height of 150 is 4.17 and is stored as 4,
    // while 130 is 3.6 and is also stored as 4.
    setMaxNumToShowInPalette(std::lround(height / rowStep()));
}

void ZBFSCursorPalette::hugeCursorPrefDidChange()
{
    // The pictures come first because the height depends on their number; the table is refilled
    // last, which also restores the selection.
    const int64_t rows = reset_ImageList();
    adjust_WindowHeight_display(rows, true);
    reloadTable();
}

QRectF ZBFSCursorPalette::reposition_Window(const QRectF& frame) const
{
    const QRectF s = screenFrameOfFrontDocument();
    ZBFSPanel* arrow = panel(kArrow);
    // Without an arrow palette an empty rectangle in the lower-left corner stands in, which puts
    // the cursor palette in that corner. A hidden arrow palette still counts with its last frame.
    const QRectF a = arrow && arrow->window() ? arrow->frame() : QRectF(s.topLeft(), QSizeF());
    return cursorPaletteFrame(s, a, frame.size());
}

void ZBFSCursorPalette::showForFrontDocument()
{
    // Shown first so that the size is read with the palette already in the front window. Only the
    // size of that frame matters, as reposition_Window works out the position anew.
    orderFront();
    const QRectF f = reposition_Window(frame());
    setFrame(f);
    orderFront();
    setFrame(f);
}

// ---- the document's full-screen commands

void ZBDocument::actionFSMode(long tag)
{
    // These tags are the menu's own numbers and not panel indexes, so each is mapped by name. The
    // palette commands aren't limited to full screen here, while the menu bar command checks for
    // it.
    switch (tag) {
    case 1: ZBFSPanel::toggleShow(ZBFSPanel::kArrow); return;
    case 2: ZBFSPanel::toggleShow(ZBFSPanel::kHelp); return;
    case 3: ZBFSPanel::toggleShow(ZBFSPanel::kScale); return;
    case 4: ZBFSPanel::toggleShow(ZBFSPanel::kCursor); return;
    case 10: ZBFSArrowPalette::togglePaletteDirection(); return;
    case 11:
        if (mDrawManager && mDrawManager->isInFullScreenMode())
            toggleMenuBarSystemUI();
        return;
    case 12:
        if (mDrawView)
            mDrawView->jumpToPage();
        return;
    default: return;
    }
}
