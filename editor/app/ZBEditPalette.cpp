/*
 * Shows floating palettes of picture panes, where a click on a cell sends the cell's macro to the
 * sender that was set or, without one, to the front document's editing view. A press picks the
 * pane and lays a highlight over the view, moves pick the cell, and the release sends the macro,
 * sometimes after a short wait. The open palettes live in one static list and share one set of
 * settings. The numbered actions work on that whole list, hidden palettes included, so a closed
 * palette can come back as it was.
 */
#include "ZBEditPalette.h"

#include "ui_EditPalette.h"

#include "ZBDocument.h"
#include "ZBDocumentController.h"
#include "ZBEPContent.h"
#include "ZBEditPaletteLayout.h"
#include "ZBEditView.h"
#include "ZBFindGlue.h"
#include "ZBOverlayWindow.h"
#include "ZKitColors.h"
#include "ZMacroText.h"
#include "ZMatrix.h"
#include "ZResponder.h"
#include "ZTag.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>
#include <cmath>

// The numbered actions of the application's menu and of the palettes' action menus:
//   1  open: without a visible palette the remembered ones come back; else (or when none did)
//      the first hidden palette shows with its toolbar, or a new palette is made
//   2  hide every palette          4  remember the visible palettes    5  reopen the remembered
//   11 show the toolbars           12 hide the toolbars                 21 small toolbars on/off
//   13 (action menu) hide this palette's toolbar; with Alt, every toolbar

namespace {

// Holds pointers rather than palettes, so a palette keeps its address when the list grows; its
// menu and panel keep that address.
std::vector<std::unique_ptr<ZBEditPalette>>& palettes()
{
    static std::vector<std::unique_ptr<ZBEditPalette>> list;
    return list;
}

// The window title from the form, taken by the first palette made. Each palette's title starts
// from it, so pane names do not pile up.
QString& baseTitle()
{
    static QString title;
    return title;
}

std::function<void(const QString&)>& macroSender()
{
    static std::function<void(const QString&)> sender;
    return sender;
}

bool optionKeyDown()
{
    return QGuiApplication::keyboardModifiers() & Qt::AltModifier;
}

bool anyPaletteVisible()
{
    return std::any_of(palettes().begin(), palettes().end(),
                       [](const std::unique_ptr<ZBEditPalette>& p) { return p->window()->isVisible(); });
}

// The action button's picture: a small gear.
QIcon actionIcon()
{
    QIcon icon;
    // One drawing per size keeps the gear sharp where a scaled picture would blur.
    for (int size : {16, 24, 32, 48}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        const double c = size / 2.0, outer = size * 0.44, inner = size * 0.32, hole = size * 0.13;
        QPainterPath gear;
        constexpr int kTeeth = 8;
        for (int i = 0; i < kTeeth * 4; ++i) {
            const double angle = (i / double(kTeeth * 4)) * 2 * M_PI;
            // Four points make a tooth: inner, outer, outer, inner. At size 32 the radius goes
            // between 10.24 and 14.08 around the centre (16, 16), with 32 points for 8 teeth.
            const double r = (i % 4 == 1 || i % 4 == 2) ? outer : inner;
            const QPointF point(c + r * std::cos(angle), c + r * std::sin(angle));
            if (i == 0)
                gear.moveTo(point);
            else
                gear.lineTo(point);
        }
        gear.closeSubpath();
        gear.addEllipse(QPointF(c, c), hole, hole);
        // With the odd-even rule the circle inside the gear is left out of the fill and becomes
        // the hole.
        gear.setFillRule(Qt::OddEvenFill);
        p.fillPath(gear, QColor(80, 80, 80));
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

// Does nothing without a front document, or when that document has no editing view.
void sendMacroToFrontDocument(const QString& macro)
{
    ZBDocument* document = ZBDocumentList::frontDocument();
    if (!document)
        return;
    if (ZBEditView* view = editViewOfDocument(document))
        applyMacroText(macro, view);
}

}  // namespace

// ---- settings

ZBEditPaletteSettings& ZBEditPaletteSettings::shared()
{
    static ZBEditPaletteSettings settings;
    return settings;
}

// ---- the panel

ZBEditPalettePanel::ZBEditPalettePanel(ZBEditPalette* owner)
    : QMainWindow(nullptr, Qt::Tool | Qt::WindowDoesNotAcceptFocus), mOwner(owner)
{
    // Together with the window flag and the focus policy this leaves the keyboard with the
    // document, so a click on a palette does not interrupt the typing.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
}

void ZBEditPalettePanel::closeEvent(QCloseEvent* event)
{
    // The close button only orders the panel out; the palette stays open.
    event->ignore();
    if (mOwner)
        mOwner->closeButtonPressed();
}

// ---- the highlight over the view

class ZBEPButtonView : public ZBOverlayView {
public:
    explicit ZBEPButtonView(QWidget* parent = nullptr) : ZBOverlayView(parent)
    {
        // The highlight lies over the palette view, which still has to get the mouse events
        // itself.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void setHiliteBox(const QRectF& box)
    {
        mHiliteBox = box;
        update();
    }
    const QRectF& hiliteBox() const { return mHiliteBox; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // An empty box means that no cell is under the mouse.
        if (mHiliteBox.isEmpty())
            return;
        QPainter painter(this);
        QColor colour = selectionColor(true);
        colour.setAlphaF(0.5f);
        painter.fillRect(mHiliteBox, colour);
    }

private:
    QRectF mHiliteBox;
};

// ---- the view

ZBEditPaletteView::ZBEditPaletteView(QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setMinimumSize(40, 30);
    mWaitTimer = new QTimer(this);
    mWaitTimer->setSingleShot(true);
    // The timer runs only between a quick release and the sending of its macro.
    connect(mWaitTimer, &QTimer::timeout, this, [this] { finishPendingClick(); });
}

ZBEditPaletteView::~ZBEditPaletteView()
{
    if (mOverlay)
        delete mOverlay.data();
}

void ZBEditPaletteView::setImageInfoList(const std::vector<ZBEPImageInfo*>& panes)
{
    // A released click still waiting is sent first, with its macro from the old panes. Then
    // tracking ends, since mTrackedContent points into those panes, and only after that is the
    // list replaced.
    finishPendingClick();
    endTracking();
    mImageInfoList = panes;
    update();
}

// The part of a scroll bar's thickness that the space below the view does not cover. With an
// extent of 16, a parent 300 high and the view ending at 295, the gap is 5 and the margin 11. It
// goes negative when the gap is larger than the scroll bar.
double ZBEditPaletteView::required_Margin() const
{
    const double extent = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    const QWidget* super = parentWidget();
    const double distance = super ? super->height() - (y() + height()) : 0;
    return extent - distance;
}

// Works out the frames anew at each paint and press, so they follow the present size. Contents and
// rects match by index.
std::pair<std::vector<ZBEPContent*>, ZEPLayout> ZBEditPaletteView::layout() const
{
    // Panes whose file or picture could not be read take no room and no clicks.
    std::vector<ZBEPContent*> contents;
    std::vector<QSizeF> sizes;
    for (ZBEPImageInfo* info : mImageInfoList)
        if (ZBEPContent* content = info ? info->content() : nullptr; content && content->isValid()) {
            contents.push_back(content);
            sizes.push_back(content->imageSize());
        }
    ZEPLayout layout = epLayoutPanes(sizes, width(), height(), required_Margin());
    // Callers loop over the contents and index the rects with the same number, so when the counts
    // differ nothing is drawn or clicked.
    if (layout.rects.size() != contents.size())
        contents.clear();
    return {contents, layout};
}

void ZBEditPaletteView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    const auto [contents, layout] = this->layout();
    for (size_t i = 0; i < contents.size(); ++i) {
        const QRectF& rect = layout.rects[i];
        if (!rect.intersects(QRectF(event->rect())))
            continue;
        const QSizeF overlap = epCornerOverlap(rect, width(), height(), layout.cornerMargin);
        contents[i]->drawInFrame_margin_inView(rect, overlap, &painter, this);
    }
}

void ZBEditPaletteView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // A fast second click sends the macro of the first at once instead of losing it, and then
    // starts afresh.
    finishPendingClick();
    endTracking();
    const QPointF point = event->position();
    const auto [contents, layout] = this->layout();
    for (size_t i = 0; i < contents.size(); ++i) {
        const QRectF& rect = layout.rects[i];
        // Left and top belong to the frame, right and bottom do not. For panes from 0 to 100 and
        // from 100 to 200, a press at 100 falls only into the second.
        if (!(point.x() >= rect.left() && point.x() < rect.right() && point.y() >= rect.top() &&
              point.y() < rect.bottom()))
            continue;
        // Pane, frame and picture box stay fixed until tracking ends: a drag over a neighbouring
        // pane does not switch to it.
        mTrackedContent = contents[i];
        mTrackedFrame = rect;
        mTrackedBox =
            contents[i]->imageBoxForFrame_margin(rect, epCornerOverlap(rect, width(), height(), layout.cornerMargin));
        mOverlay = ZBOverlayWindow::initForView_syncToVisibleRect(this, true);
        mButtonView = new ZBEPButtonView;
        mOverlay->setOverlayView(mButtonView);
        // The cell under the press lights up at once, without waiting for a move.
        trackPoint(point);
        return;
    }
}

void ZBEditPaletteView::mouseMoveEvent(QMouseEvent* event)
{
    // After the release the choice is settled; a move during the wait must not change the macro to
    // be sent.
    if (!mTrackedContent || mPendingSend)
        return;
    QPointF point = event->position();
    if (mOverlay)
        mOverlay->trackMouse(*event, &point);
    trackPoint(point);
}

void ZBEditPaletteView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !mTrackedContent || mPendingSend)
        return;
    if (mOverlay) {
        QPointF ignored;
        mOverlay->trackMouse(*event, &ignored);
    }
    // The point of the release is not tested again.
    if (!mHasCurrentItem) {
        endTracking();
        return;
    }
    // The highlight stays for at least a quarter of the double-click interval.
    const qint64 quarter = QApplication::doubleClickInterval() / 4;
    const qint64 shown = QDateTime::currentMSecsSinceEpoch() - mHiliteTime;
    // Set before either way of sending, because finishPendingClick does nothing without it.
    mPendingSend = true;
    if (shown < quarter)
        mWaitTimer->start(int(quarter - shown));
    else
        finishPendingClick();
}

void ZBEditPaletteView::trackPoint(const QPointF& point)
{
    if (!mTrackedContent)
        return;
    // While the point stays in the lit cell there is nothing to look up, and mHiliteTime keeps
    // running from the first moment. An empty box contains no point, so then the lookup takes
    // place.
    const bool inside = point.x() >= mHiliteBox.left() && point.x() < mHiliteBox.right() &&
                        point.y() >= mHiliteBox.top() && point.y() < mHiliteBox.bottom();
    if (inside)
        return;
    if (const ZBEPItem* item = mTrackedContent->itemAtViewPoint(point, mTrackedBox)) {
        mHiliteBox = mTrackedContent->cellRectInBox(*item, mTrackedBox);
        // The macro's text is kept, not the item, so the later sending does not depend on the
        // pane.
        mCurrentMacro = item->macro();
        mHasCurrentItem = true;
        mHiliteTime = QDateTime::currentMSecsSinceEpoch();
    } else {
        // Off the cells the choice is dropped, so a release here sends nothing; going back over a
        // cell picks it again.
        mHiliteBox = QRectF();
        mCurrentMacro.clear();
        mHasCurrentItem = false;
    }
    if (mButtonView)
        mButtonView->setHiliteBox(mHiliteBox);
}

// Returns to the state without a click. It may run when none is under way, as it does at the start
// of each press.
void ZBEditPaletteView::endTracking()
{
    mWaitTimer->stop();
    mPendingSend = false;
    mTrackedContent = nullptr;
    mHiliteBox = QRectF();
    mHasCurrentItem = false;
    mCurrentMacro.clear();
    mButtonView = nullptr;
    if (mOverlay) {
        mOverlay->hide();
        // Deletion waits for the event loop, since this can run in the middle of a mouse event
        // that the overlay took part in.
        mOverlay->deleteLater();
        mOverlay = nullptr;
    }
}

void ZBEditPaletteView::finishPendingClick()
{
    if (!mPendingSend)
        return;
    // Copied because endTracking clears mCurrentMacro. Tracking ends before the sending, so if the
    // sender leads back into this view it finds no pending click and the macro is not sent twice.
    const QString macro = mCurrentMacro;
    endTracking();
    sendMacro(macro);
}

void ZBEditPaletteView::setMacroSender(std::function<void(const QString&)> sender)
{
    macroSender() = std::move(sender);
}

void ZBEditPaletteView::sendMacro(const QString& macro)
{
    if (macro.isEmpty())
        return;
    // A sender that has been set takes the macro instead of the front document, not in addition to
    // it.
    if (macroSender())
        macroSender()(macro);
    else
        sendMacroToFrontDocument(macro);
}

// ---- one palette

ZBEditPalette::ZBEditPalette() : mUi(std::make_unique<Ui::EditPalette>())
{
    mWindow = new ZBEditPalettePanel(this);
    mUi->setupUi(mWindow);
    if (baseTitle().isEmpty())
        baseTitle() = mWindow->windowTitle();
    mView = new ZBEditPaletteView;
    mWindow->setCentralWidget(mView);
    mToolbar = mUi->MorvaneEditPaletteToolbar;
    mToolbar->setFocusPolicy(Qt::NoFocus);
    // The segments have to exist before the toolbar, which takes in the control and makes one menu
    // item per segment. Both come before the first setImageInfoList, which marks the segments.
    setupIndexView();
    setupToolbar();

    ZBEPImageInfoList& list = ZBEPImageInfoList::shared();
    // Starts with the pane chosen last in any palette, or with the first one when that name is not
    // in the list.
    int first = list.indexOfFileName(ZBEditPaletteSettings::shared().paneName);
    if (first < 0)
        first = 0;
    if (ZBEPImageInfo* info = list.infoAtIndex(first))
        setImageInfoList({info});
    // A first size that shows the pane at its own size, the toolbar's width at least.
    QSize size(320, 200);
    if (ZBEPImageInfo* info = list.infoAtIndex(first); info && info->content() && info->content()->isValid()) {
        const QSizeF image = info->content()->imageSize();
        // The width is held between 240 and 640 and the height follows the picture's proportions,
        // up to 480. A picture of 800 by 400 gives 640 by 320; one of 300 by 900 gives 300 by 480.
        const double width = std::clamp(image.width(), 240.0, 640.0);
        size =
            QSize(int(std::lround(width)), int(std::lround(std::min(480.0, width * image.height() / image.width()))));
    }
    mView->resize(size);
    mWindow->resize(std::max(size.width(), mToolbar->sizeHint().width()),
                    size.height() + mToolbar->sizeHint().height());
}

// The panel has no parent, so it is deleted here, and its view and toolbar go with it as its
// children.
ZBEditPalette::~ZBEditPalette()
{
    if (mWindow) {
        mWindow->hide();
        delete mWindow;
    }
}

// Segment i stands for pane i of the shared list. Selection and titles rely on this, so the list
// must keep its order while a palette is open.
void ZBEditPalette::setupIndexView()
{
    mIndexView = new ZSegmentedControl(ZSegmentedControl::Tracking::SelectAny);
    mIndexView->setObjectName(QStringLiteral("MorvaneEditPaletteIndexes"));
    ZBEPImageInfoList& list = ZBEPImageInfoList::shared();
    for (int i = 0; i < list.count(); ++i) {
        mIndexView->addSegment(list.infoAtIndex(i)->title(), i);
        mIndexView->segmentButton(i)->setFocusPolicy(Qt::NoFocus);
    }
    QObject::connect(mIndexView, &ZSegmentedControl::segmentClicked, mIndexView,
                     [this](int index) { selectEPItem(index, false); });
}

void ZBEditPalette::setupToolbar()
{
    mToolbar->addWidget(mIndexView)->setObjectName(QStringLiteral("MorvaneEditPaletteIndexes"));
    mToolButton = new QToolButton;
    mToolButton->setObjectName(QStringLiteral("MorvaneEditPaletteActionMenu"));
    mToolButton->setIcon(actionIcon());
    mToolButton->setPopupMode(QToolButton::InstantPopup);
    mToolButton->setFocusPolicy(Qt::NoFocus);
    mActionMenu = new QMenu(mToolButton);
    for (QAction* item : {mUi->actionHideToolbar, mUi->actionShowToolbars, mUi->actionSmallToolbar}) {
        mActionMenu->addAction(item);
        QObject::connect(item, &QAction::triggered, mActionMenu, [this, item] { myAction(item); });
    }
    mActionMenu->addSeparator();
    for (QAction* item : {mUi->actionAnotherPalette, mUi->actionRemember, mUi->actionRevert, mUi->actionHideAll}) {
        mActionMenu->addAction(item);
        QObject::connect(item, &QAction::triggered, mActionMenu, [this, item] { myAction(item); });
    }
    // One item per pane segment, which toggles its segment.
    mActionMenu->addSeparator();
    for (int i = 0; i < mIndexView->segmentCount(); ++i) {
        QAction* item = mActionMenu->addAction(mIndexView->segmentLabel(i));
        item->setCheckable(true);
        // This tag is a pane number, not an action number. These items go to selectEPItem and must
        // not be connected to myAction, where pane 2 would hide every palette.
        setTag(item, i);
        QObject::connect(item, &QAction::triggered, mActionMenu, [this, i] { selectEPItem(i, true); });
        mPaneItems.push_back(item);
    }
    // Qt flips a checkable item when it is chosen, so the marks are read again from the segments
    // and settings at each opening.
    QObject::connect(mActionMenu, &QMenu::aboutToShow, mActionMenu, [this] { validateActionMenu(); });
    mToolButton->setMenu(mActionMenu);
    mToolbar->addWidget(mToolButton)->setObjectName(QStringLiteral("MorvaneEditPaletteActionMenu"));
    adjustIndexViewForSizeMode();
}

void ZBEditPalette::adjustIndexViewForSizeMode()
{
    const bool small = ZBEditPaletteSettings::shared().smallToolbar;
    QFont font = QApplication::font();
    // Starts from the application's font each time, so repeated switching does not shrink it
    // further: 13 points become 11. A font set in pixels has a point size of -1 and is left alone.
    if (small && font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * 11.0 / 13.0);
    mIndexView->setFont(font);
    for (int i = 0; i < mIndexView->segmentCount(); ++i)
        mIndexView->segmentButton(i)->setFont(font);
    // Releases the fixed size of an earlier call; otherwise the control could not take the size
    // that the new font needs.
    mIndexView->setMinimumSize(0, 0);
    mIndexView->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    mIndexView->adjustSize();
    mIndexView->setFixedSize(mIndexView->sizeHint());
    const int icon = small ? 14 : 20;
    mToolbar->setIconSize(QSize(icon, icon));
}

void ZBEditPalette::validateActionMenu()
{
    mUi->actionSmallToolbar->setChecked(ZBEditPaletteSettings::shared().smallToolbar);
    for (int i = 0; i < int(mPaneItems.size()); ++i)
        mPaneItems[size_t(i)]->setChecked(mIndexView->isSelectedForSegment(i));
}

const std::vector<ZBEPImageInfo*>& ZBEditPalette::imageInfoList() const
{
    return mView->imageInfoList();
}

// Changes what is shown without touching the remembered pane name, so restoring a palette does not
// alter the pane that new ones start with.
void ZBEditPalette::setImageInfoList(const std::vector<ZBEPImageInfo*>& panes)
{
    mView->setImageInfoList(panes);
    selectImageInfos(panes);
}

void ZBEditPalette::selectImageInfos(const std::vector<ZBEPImageInfo*>& panes)
{
    ZBEPImageInfoList& list = ZBEPImageInfoList::shared();
    for (int i = 0; i < mIndexView->segmentCount(); ++i) {
        const bool chosen = std::find(panes.begin(), panes.end(), list.infoAtIndex(i)) != panes.end();
        mIndexView->setSelected_forSegment(chosen, i);
    }
    QString title = baseTitle();
    // With several panes only the first one gives its name to the title.
    if (!panes.empty() && panes.front())
        title += QStringLiteral(" - %1").arg(panes.front()->title());
    mWindow->setWindowTitle(title);
}

void ZBEditPalette::selectEPItem(int index, bool fromMenu)
{
    // A click on a segment has already switched it in the control; a menu item has not, so it is
    // switched here.
    if (fromMenu)
        mIndexView->setSelected_forSegment(!mIndexView->isSelectedForSegment(index), index);
    ZBEPImageInfoList& list = ZBEPImageInfoList::shared();
    if (index < 0 || index >= list.count())
        return;
    ZBEditPaletteSettings& settings = ZBEditPaletteSettings::shared();
    // One pane at a time, unless the settings allow several or Alt is held.
    if (!settings.multiple && !optionKeyDown())
        for (int i = 0; i < mIndexView->segmentCount(); ++i)
            if (i != index)
                mIndexView->setSelected_forSegment(false, i);
    // Remembers the pane clicked last even if the click switched it off: with panes 0 and 2 shown,
    // a click on 2 leaves 0 but stores the name of 2.
    settings.paneName = list.infoAtIndex(index)->fileName();
    std::vector<ZBEPImageInfo*> panes;
    for (int i = 0; i < mIndexView->segmentCount(); ++i)
        if (mIndexView->isSelectedForSegment(i))
            if (ZBEPImageInfo* info = list.infoAtIndex(i))
                panes.push_back(info);
    // Switching off the only pane would leave the palette empty, so that pane is put back and
    // setImageInfoList marks its segment again.
    if (panes.empty())
        panes.push_back(list.infoAtIndex(index));
    setImageInfoList(panes);
}

void ZBEditPalette::myAction(QAction* sender)
{
    // Tag 13 is handled here because it needs this palette; the shared action has no case for it.
    // The rest are queued with the tag alone, since the palette and the item may be gone when they
    // run.
    const long tag = tagOf(sender);
    if (tag == 13) {
        if (optionKeyDown())
            editPaletteAction(12);
        else
            mToolbar->hide();
        return;
    }
    // After the menu has finished with the item: Revert drops this palette with its menu.
    QTimer::singleShot(0, qApp, [tag] { editPaletteAction(tag); });
}

void ZBEditPalette::closeButtonPressed()
{
    if (optionKeyDown()) {
        editPaletteAction(2);
        return;
    }
    // Hiding must not swallow a click that is waiting for its highlight time.
    mView->finishPendingClick();
    mWindow->hide();
}

// Writes the window's position and size, then the usable area of its screen, such as "100 200 320
// 240 0 0 1920 1080". setFrameFromString reads the first four.
QString ZBEditPalette::frameString() const
{
    const QRect g = mWindow->geometry();
    const QScreen* screen = mWindow->screen() ? mWindow->screen() : QGuiApplication::primaryScreen();
    const QRect s = screen ? screen->availableGeometry() : QRect();
    return QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8")
        .arg(g.x())
        .arg(g.y())
        .arg(g.width())
        .arg(g.height())
        .arg(s.x())
        .arg(s.y())
        .arg(s.width())
        .arg(s.height());
}

void ZBEditPalette::setFrameFromString(const QString& frame)
{
    const QStringList parts = frame.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // A short text, a part that is no number or a size of zero or less leaves the window where it
    // is.
    if (parts.size() < 4)
        return;
    int v[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        v[i] = int(std::lround(parts[i].toDouble(&ok)));
        if (!ok)
            return;
    }
    if (v[2] <= 0 || v[3] <= 0)
        return;
    QRect rect(v[0], v[1], std::min(v[2], 4000), std::min(v[3], 4000));
    // A frame left on a screen that is gone comes back onto the primary one.
    bool onScreen = false;
    // Only the top 20 pixels of the frame are tested, the part by which the window can be reached.
    // A window 300 high whose upper edge lies off every screen counts as lost even if its lower
    // part shows.
    for (const QScreen* screen : QGuiApplication::screens())
        onScreen = onScreen || screen->availableGeometry().intersects(rect.adjusted(0, 0, 0, -rect.height() + 20));
    if (!onScreen)
        if (const QScreen* primary = QGuiApplication::primaryScreen())
            rect.moveTopLeft(primary->availableGeometry().topLeft() + QPoint(40, 40));
    mWindow->setGeometry(rect);
}

// ---- the open palettes

ZBEditPalette* ZBEditPalette::editPalette()
{
    // The list owns the palette; the pointer returned is good until closeAllPalettes. The window
    // is not shown yet.
    palettes().push_back(std::make_unique<ZBEditPalette>());
    return palettes().back().get();
}

const std::vector<std::unique_ptr<ZBEditPalette>>& ZBEditPalette::openPalettes()
{
    return palettes();
}

void ZBEditPalette::closeAllPalettes()
{
    std::vector<std::unique_ptr<ZBEditPalette>> dropped;
    // The shared list is empty before the first palette is destroyed, so code that runs meanwhile
    // does not meet a half-destroyed one.
    dropped.swap(palettes());
    dropped.clear();
}

void ZBEditPalette::releaseAtQuit()
{
    // Palettes go first, because their views hold plain pointers to the panes of the shared list.
    // Left to the static list, the widgets would be destroyed only after main has returned.
    closeAllPalettes();
    ZBEPImageInfoList::resetShared();
}

// Adds the remembered palettes to those open already; a caller that wants them replaced closes the
// others first. Entries without a frame or names are passed over, and true means that at least one
// was shown.
bool ZBEditPalette::restorePalettes()
{
    ZBEPImageInfoList& list = ZBEPImageInfoList::shared();
    const PlistArray entries = ZBEditPaletteSettings::shared().list;
    bool restored = false;
    for (const PlistValue& element : entries) {
        const PlistDict* entry = element.dict();
        const QString* frame = entry ? entry->string_ForKey("frame") : nullptr;
        const PlistArray* names = entry ? entry->array_ForKey("names") : nullptr;
        if (!frame || !names)
            continue;
        std::vector<ZBEPImageInfo*> panes;
        for (const PlistValue& name : *names)
            if (const QString* text = name.string())
                if (ZBEPImageInfo* info = list.infoAtIndex(list.indexOfFileName(*text)))
                    panes.push_back(info);
        // Names that no longer match a pane are dropped one by one; an entry with none left makes
        // no palette.
        if (panes.empty())
            continue;
        ZBEditPalette* palette = editPalette();
        palette->setIsInRestoreList(true);
        palette->setFrameFromString(*frame);
        palette->setImageInfoList(panes);
        if (entry->value("toolbarHidden").boolean().value_or(false))
            palette->mToolbar->hide();
        palette->mWindow->show();
        palette->mWindow->raise();
        restored = true;
    }
    return restored;
}

void ZBEditPalette::editPaletteAction(long tag)
{
    ZBEditPaletteSettings& settings = ZBEditPaletteSettings::shared();
    switch (tag) {
    case 1: {
        const bool visible = anyPaletteVisible();
        const bool restored = !visible && restorePalettes();
        if (restored && !visible)
            return;
        for (const std::unique_ptr<ZBEditPalette>& p : palettes())
            if (!p->mWindow->isVisible()) {
                p->mToolbar->show();
                p->mWindow->show();
                p->mWindow->raise();
                return;
            }
        const ZBEditPalette* last = palettes().empty() ? nullptr : palettes().back().get();
        QRect frame;
        if (last) {
            // Below and to the right of the last one, by the height of its title and toolbar.
            const int top = last->mView->mapToGlobal(QPoint(0, 0)).y() - last->mWindow->frameGeometry().top();
            frame = last->mWindow->geometry().translated(std::max(top, 20) / 2, std::max(top, 20));
        }
        ZBEditPalette* palette = editPalette();
        if (last)
            palette->mWindow->setGeometry(frame);
        palette->mWindow->show();
        palette->mWindow->raise();
        return;
    }
    case 2:
        for (const std::unique_ptr<ZBEditPalette>& p : palettes()) {
            p->mView->finishPendingClick();
            p->mWindow->hide();
        }
        return;
    case 4: {
        PlistArray list;
        for (const std::unique_ptr<ZBEditPalette>& p : palettes()) {
            const bool visible = p->mWindow->isVisible();
            // Hidden palettes lose their mark and are left out of the list. With none visible an
            // empty list is stored, and a later restore brings nothing back.
            p->setIsInRestoreList(visible);
            if (!visible)
                continue;
            PlistArray names;
            for (ZBEPImageInfo* info : p->imageInfoList())
                names.append(info->fileName());
            list.append(
                PlistDict{{"frame", p->frameString()}, {"names", names}, {"toolbarHidden", p->mToolbar->isHidden()}});
        }
        settings.list = list;
        return;
    }
    case 5:
        closeAllPalettes();
        restorePalettes();
        return;
    case 11:
    case 12:
        // Hidden palettes keep their toolbar state.
        for (const std::unique_ptr<ZBEditPalette>& p : palettes())
            if (p->mWindow->isVisible())
                p->mToolbar->setVisible(tag == 11);
        return;
    case 21:
        settings.smallToolbar = !settings.smallToolbar;
        // The setting is shared, so hidden palettes are refitted as well and show the right size
        // when they come back.
        for (const std::unique_ptr<ZBEditPalette>& p : palettes())
            p->adjustIndexViewForSizeMode();
        return;
    default: return;
    }
}

// Answers whether the item is enabled. For tag 21 it also sets the check mark, and hiding needs a
// visible palette.
bool ZBEditPalette::validateEditPaletteAction(QAction* item)
{
    const long tag = tagOf(item);
    if (tag == 21) {
        item->setCheckable(true);
        item->setChecked(ZBEditPaletteSettings::shared().smallToolbar);
        return true;
    }
    if (tag == 2)
        return anyPaletteVisible();
    return true;
}

void ZBEditPalette::loadPalettesAtStartup()
{
    // Goes through action 1, so a palette appears even when none was remembered.
    if (ZBEditPaletteSettings::shared().restores)
        editPaletteAction(1);
}

std::vector<std::pair<QString, std::function<void(QObject*)>>> ZBEditPalette::appActions()
{
    return {{QStringLiteral("performEditPaletteAction:"),
             [](QObject* sender) { editPaletteAction(sender ? tagOf(sender) : 0); }}};
}

bool ZBEditPalette::validateAppItem(QAction* item, bool* enabled)
{
    // False means that the item is not one of ours, and enabled is left untouched; true means that
    // it has been set.
    if (actionName(item) != QLatin1String("performEditPaletteAction:"))
        return false;
    *enabled = validateEditPaletteAction(item);
    return true;
}
