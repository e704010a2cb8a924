/*
 * Makes the toolbar's tools and keeps them in step with the document. The toolbar asks the
 * controller for an item by identifier; makeTool builds the widget, the controller wraps it in an
 * item and, if it is to be inserted, remembers the widget in a QPointer. Scrolling the draw view
 * then leads through clipBoundsDidChange to validateItemView of the page number and sizing tools.
 * The tools store no document: they look it up from their window when needed and leave their
 * display alone if there is none. setupForDocument needs a document that already has its window.
 */
#include "ZBDrawToolbar.h"

#include "ZBDocument.h"
#include "ZBDrawManager.h"
#include "ZBDrawView.h"
#include "ZError.h"
#include "ZPreviewIconImages.h"
#include "ZResponder.h"
#include "ZTag.h"
#include "ZViewPref.h"

#include <QAction>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QScrollBar>

#include <climits>
#include <cmath>

namespace {

int iconSizeForMode(int sizeMode)
{
    // Every mode other than small gets the regular size.
    return sizeMode == kToolbarSizeModeSmall ? 14 : 16;
}

ZBDocument* documentOf(const QWidget* w)
{
    // Looked up afresh on each call, so a tool placed in another window follows that window's
    // document.
    return w ? drawDocumentForWindow(w->window()) : nullptr;
}

ZBDrawManager* drawManagerOf(const QWidget* w)
{
    ZBDocument* document = documentOf(w);
    return document ? document->drawManager() : nullptr;
}

// The sizing items: the three fits, then fixed scales in percent.
const long kSizingTags[] = {kTagFitToWindow, kTagFitToWidth, kTagFitToImage, 50, 75, 100, 125, 150, 200, 300, 400};

QString sizingTitle(long tag)
{
    switch (tag) {
    case kTagFitToWindow: return QObject::tr("Fit to Window");
    case kTagFitToWidth: return QObject::tr("Fit to Width");
    case kTagFitToImage: return QObject::tr("Fit to Image");
    // For the fixed scales the tag is the percentage itself. Only %1 is replaced and the last %
    // stays, so 150 gives "150%".
    default: return QStringLiteral("%1%").arg(tag);
    }
}

}  // namespace

// ---- rules

QString pageNumberLabel(int64_t page, int64_t tex, uint64_t count)
{
    // The page is 0-based and its label 1-based. With 20 pages, page 4 and TeX number 5 give "5 /
    // 20", while TeX number 3 gives "5[3]/20".
    if (tex == INT64_MAX || tex == page + 1)
        return QStringLiteral("%1 / %2").arg(page + 1).arg(count);
    return QStringLiteral("%1[%2]/%3").arg(page + 1).arg(tex).arg(count);
}

QString pageMenuItemTitle(int64_t page, int64_t tex)
{
    // Unlike the label, an item shows the TeX number even when it equals the page's own: page 4
    // with TeX number 5 gives "5 [5]".
    if (tex == INT64_MAX)
        return QStringLiteral("%1").arg(page + 1);
    return QStringLiteral("%1 [%2]").arg(page + 1).arg(tex);
}

bool pageMenuUsesSmallFont(uint64_t count, double rowHeight, double windowHeight)
{
    // The 2 stands for the panel item and the separator above the pages. With rows of 22 and a
    // window of 800 the limit is 960: 40 pages need 924 and keep the normal font, 50 need 1144 and
    // get the small one.
    return double(count + 2) * rowHeight > 1.2 * windowHeight;
}

// ---- the page number

ZBPageMenuToolView::ZBPageMenuToolView(QWidget* parent) : QToolButton(parent)
{
    setPopupMode(QToolButton::InstantPopup);
    setToolButtonStyle(Qt::ToolButtonTextOnly);
    setFocusPolicy(Qt::NoFocus);
    // Wide enough for the longest label it shows.
    setText(QStringLiteral("9999[9999]/9999"));
    // QToolButton::setMenu takes no ownership, so the parent is what ties the menu's life to the
    // button.
    auto* menu = new QMenu(this);
    QAction* panel = menu->addAction(tr("Go to Page…"));
    // Page items carry tags from 0 up, so a negative tag cannot be mistaken for a page.
    setTag(panel, -1);
    connect(panel, &QAction::triggered, this, [this] { performPageToolItem(-1); });
    menu->addSeparator();
    // The page items are built each time the menu opens, so they follow a changed page count or a
    // new current page without further notice.
    connect(menu, &QMenu::aboutToShow, this, [this, menu] { menuNeedsUpdate(menu); });
    setMenu(menu);
}

ZBDrawManager* ZBPageMenuToolView::drawManager() const
{
    return drawManagerOf(this);
}

void ZBPageMenuToolView::validateItemView()
{
    ZBDrawManager* manager = drawManager();
    if (!manager || !manager->drawView())
        return;
    const int64_t page = manager->drawView()->currentPage();
    const int64_t tex = manager->texPageForPage(page);
    const uint64_t count = manager->numberOfPages();
    // This runs at each scroll step, and most steps stay on the same page. The remembered page
    // starts at -2, so a first page of 0 or more gets through and replaces the placeholder text.
    if (page == mPage && tex == mTeXPage && count == mNumPages)
        return;
    mPage = page;
    mTeXPage = tex;
    mNumPages = count;
    const QString label = pageNumberLabel(page, tex, count);
    if (text() != label)
        setText(label);
}

void ZBPageMenuToolView::menuNeedsUpdate(QMenu* menu)
{
    ZBDrawManager* manager = drawManager();
    if (!menu || !manager || !manager->drawView())
        return;
    // actions() returns a list by value, so the menu can be changed while this copy is walked.
    const QList<QAction*> items = menu->actions();
    // Starts at 2 to keep the panel item and the separator from the constructor. Another fixed
    // item there would need a higher start. removeAction only detaches an item, hence the delete.
    for (qsizetype i = 2; i < items.size(); ++i) {
        menu->removeAction(items[i]);
        delete items[i];
    }
    const uint64_t count = manager->numberOfPages();
    // The menu bar's height serves as the estimate of a menu row; 22 stands in when the window is
    // not a main window.
    double rowHeight = 22;
    if (auto* main = qobject_cast<QMainWindow*>(window()); main && main->menuBar())
        rowHeight = std::max(1, main->menuBar()->sizeHint().height());
    QFont font = menu->font();
    const bool small = pageMenuUsesSmallFont(count, rowHeight, window()->frameGeometry().height());
    // Changes a copy of the menu's font, which is then set on the page items alone; the panel item
    // keeps its size.
    if (small)
        font.setPointSizeF(font.pointSizeF() * 0.8);
    const int64_t current = manager->drawView()->currentPage();
    for (uint64_t i = 0; i < count; ++i) {
        QAction* item = menu->addAction(pageMenuItemTitle(int64_t(i), manager->texPageForPage(int64_t(i))));
        // The tag is the 0-based page that performPageToolItem expects, one less than the number
        // in the title.
        setTag(item, long(i));
        item->setCheckable(true);
        item->setChecked(int64_t(i) == current);
        if (small)
            item->setFont(font);
        connect(item, &QAction::triggered, this, [this, i] { performPageToolItem(long(i)); });
    }
}

void ZBPageMenuToolView::performPageToolItem(long tag)
{
    ZBDrawManager* manager = drawManager();
    ZBDrawView* view = manager ? manager->drawView() : nullptr;
    if (!view)
        return;
    // The panel is opened by a named action on the view. A page tag becomes a page value: tag 3,
    // the item titled 4, scrolls to 3.0.
    if (tag < 0)
        view->performAction(QStringLiteral("jumpToPage:"), nullptr);
    else
        view->scrollToPageValue(double(tag));
}

// ---- sizing

ZBSizingToolView::ZBSizingToolView(QWidget* parent) : QToolButton(parent)
{
    setPopupMode(QToolButton::InstantPopup);
    setToolButtonStyle(Qt::ToolButtonTextOnly);
    setFocusPolicy(Qt::NoFocus);
    // Stands only until validateItemView writes the real scale.
    setText(QStringLiteral("1000%"));
    auto* menu = new QMenu(this);
    for (long tag : kSizingTags) {
        // 50 is the first fixed scale in kSizingTags, so the separator falls between the fits and
        // the percentages. If another scale comes first in the table, this test has to change with
        // it.
        if (tag == 50)
            menu->addSeparator();
        QAction* item = menu->addAction(sizingTitle(tag));
        setTag(item, tag);
        setActionName(item, QStringLiteral("setViewSizingAdjust:"));
        item->setCheckable(true);
        connect(item, &QAction::triggered, this, [this, item] {
            // The action goes out first, so that the validation after it reads the sizing as the
            // receiver left it.
            sendAction(QStringLiteral("setViewSizingAdjust:"), item, this);
            validateItemView();
        });
    }
    // The scale can also change by other ways than this menu, so the marks are checked again
    // whenever it opens.
    connect(menu, &QMenu::aboutToShow, this, [this] { validateItemView(); });
    setMenu(menu);
}

ZBDrawManager* ZBSizingToolView::drawManager() const
{
    return drawManagerOf(this);
}

QAction* ZBSizingToolView::selectedItem() const
{
    for (QAction* item : menu()->actions())
        if (item->isChecked())
            return item;
    return nullptr;
}

void ZBSizingToolView::validateItemView()
{
    ZBDrawManager* manager = drawManager();
    if (!manager)
        return;
    const double scale = manager->normalSizingScale();
    // The tag depends on both the sizing kind and the scale; 0 means that no item fits.
    const long tag = long(sizingMenuTag(manager->viewPref().sizing.sizing, scale));
    QAction* selected = selectedItem();
    if (!selected || tagOf(selected) != tag) {
        // With tag 0 the condition is false for every action, which clears all the marks.
        for (QAction* item : menu()->actions())
            item->setChecked(tag != 0 && !item->isSeparator() && tagOf(item) == tag);
    }
    // The title shows the actual scale even while a fit is chosen, rounded to whole percent: 1.254
    // gives "125%".
    const QString title = QStringLiteral("%1%").arg(std::lround(scale * 100));
    if (text() != title)
        setText(title);
}

// ---- bookmarks

ZBIndexMenuToolView::ZBIndexMenuToolView(QWidget* parent) : QToolButton(parent)
{
    setPopupMode(QToolButton::InstantPopup);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    setFocusPolicy(Qt::NoFocus);
}

void ZBIndexMenuToolView::refillMenu()
{
    QMenu* m = menu();
    if (!m)
        return;
    // The menu is emptied at each opening, because the document adds its bookmarks anew and old
    // ones would otherwise pile up.
    m->clear();
    if (ZBDocument* document = documentOf(this))
        document->updateBookMarksMenu(m);
    // Covers both a document without bookmarks and no document at all. The menu's title holds the
    // "emptyTitle" text, put there when the item was made, and appears as one disabled row.
    if (m->actions().isEmpty()) {
        QAction* empty = m->addAction(m->title());
        empty->setEnabled(false);
    }
}

// ---- page arrows

ZBPageArrowToolView::ZBPageArrowToolView(QWidget* parent)
    : QWidget(parent), mUp(new QToolButton(this)), mDown(new QToolButton(this))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    mUp->setArrowType(Qt::UpArrow);
    mDown->setArrowType(Qt::DownArrow);
    mUp->setToolTip(tr("Previous page (with Alt: the first)"));
    mDown->setToolTip(tr("Next page (with Alt: the last)"));
    // Both buttons are set up alike, and the order of this list puts the up arrow on the left in a
    // left-to-right layout.
    for (QToolButton* b : {mUp, mDown}) {
        b->setFocusPolicy(Qt::NoFocus);
        b->setAutoRaise(true);
        row->addWidget(b);
    }
    connect(mUp, &QToolButton::clicked, this, [this] { send(1); });
    connect(mDown, &QToolButton::clicked, this, [this] { send(-1); });
}

void ZBPageArrowToolView::send(int value)
{
    // The stepper's value: what the receiver reads and resets.
    setProperty("zbValue", value);
    // The whole widget is the sender, not the clicked arrow, because zbValue is set on the widget.
    // The property must be set before the action goes out.
    sendAction(QStringLiteral("gotoPageViaToolbarArrow:"), this, this);
}

// ---- items

void ZBDrawToolbarItem::getMinSize_maxSize_forSizeMode(QSizeF* minSize, QSizeF* maxSize, int sizeMode)
{
    // The base class fills in the sizes first; only the file path item then adjusts them.
    ZBToolbarItem::getMinSize_maxSize_forSizeMode(minSize, maxSize, sizeMode);
    if (itemIdentifier() == kFilePathItem)
        ZBFilePathToolView::adjustMinSize_maxSize_forSizeMode(minSize, maxSize, sizeMode);
}

// ---- the controller

ZBDrawToolbarController::ZBDrawToolbarController() = default;
ZBDrawToolbarController::~ZBDrawToolbarController() = default;

void ZBDrawToolbarController::installFilePathHooks()
{
    // The hooks are static and capture nothing, so they depend on no controller and serve every
    // window: the view passed in leads to its own document.
    ZBFilePathToolView::setFilePathForDisplayHook([](const ZBFilePathToolView* view) {
        ZBDocument* document = documentOf(view);
        // A file in the temporary items folder is treated like no file, so its path is not
        // displayed.
        if (!document || !document->fileRef() || isInTemporaryItemsFolder(document->fileRef()))
            return QString();
        return document->fileRef()->filePath();
    });
    ZBFilePathToolView::setItemIdentifierHook([](const ZBFilePathToolView*) { return kFilePathItem; });
}

void ZBDrawToolbarController::setupForDocument(ZBDocument* document)
{
    mDocument = document;
    if (!document || !document->window())
        return;
    // An icon-and-label mode found after setup is kept; any other mode becomes icon only.
    ZBToolbar* bar = setupWithIdentifier_forWindow(kDrawToolbarIdentifier, document->window());
    // Toolbars of older versions lacking the bookmark item get no migration here: no
    // configuration of those versions exists on this system.
    if (bar->displayMode() != kToolbarDisplayModeIconAndLabel)
        bar->setDisplayMode(kToolbarDisplayModeIconOnly);
    if (ZBDrawView* view = document->drawView()) {
        // Changing pages and scaling show up as scroll bar changes, so both bars drive the same
        // update. With the controller as context object, Qt drops the connections when it is
        // destroyed.
        connect(view->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { clipBoundsDidChange(); });
        connect(view->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { clipBoundsDidChange(); });
    }
    // Fills the tools once at the start, before any scroll bar has moved.
    refreshFilePath();
    clipBoundsDidChange();
}

void ZBDrawToolbarController::clipBoundsDidChange()
{
    // The pointer is null if the tool was never inserted or its widget has been deleted, for
    // instance after the toolbar was rearranged. The other refresh methods rely on the same test.
    if (mPageNumberTool)
        mPageNumberTool->validateItemView();
    if (mSizingTool)
        mSizingTool->validateItemView();
}

void ZBDrawToolbarController::refreshFilePath()
{
    if (mFilePathTool)
        mFilePathTool->refreshFilePath();
}

void ZBDrawToolbarController::refreshSizing()
{
    if (mSizingTool)
        mSizingTool->validateItemView();
}

void ZBDrawToolbarController::setAllItemsSizeMode(int sizeMode)
{
    const int size = iconSizeForMode(sizeMode);
    if (mSelModeTool) {
        // Only the selection-mode segments carry pictures, tag 1 for text and tag 2 for graphics.
        // The jump-target control has text segments and needs no new icons here.
        for (int i = 0; i < mSelModeTool->segmentCount(); ++i) {
            QToolButton* b = mSelModeTool->segmentButton(i);
            const long tag = mSelModeTool->segmentTag(i);
            if (!b || (tag != 1 && tag != 2))
                continue;
            const QString name = tag == 2 ? QStringLiteral("Image_GraphicsMode") : QStringLiteral("Image_TextMode");
            b->setIcon(previewIcon(name, size));
            b->setIconSize(QSize(size, size));
            b->setProperty("iconName", name);
        }
    }
    if (mIndexMenuTool) {
        mIndexMenuTool->setIcon(previewIcon(QStringLiteral("Image_IndexMenu"), size));
        mIndexMenuTool->setIconSize(QSize(size, size));
        mIndexMenuTool->setProperty("iconName", QStringLiteral("Image_IndexMenu"));
    }
    // The base class gets the mode too, after the previewer's own icons have been changed.
    ZBToolbarController::setAllItemsSizeMode(sizeMode);
}

void ZBDrawToolbarController::setupToolItem_withView(ZBToolbarItem* item, QWidget* view)
{
    // The action is the name stored on the view, so makeTool has to set it before the view is
    // wrapped in an item.
    setupToolItem_withView_action_target(item, view, actionName(view), nullptr);
}

QStringList ZBDrawToolbarController::myToolbarItemIdentifies() const
{
    // The order here is the default order on the toolbar. The list also decides which identifiers
    // get a ZBDrawToolbarItem, so a new entry needs a branch in makeTool and, to be refreshed
    // later, a pointer assignment at the end of the item callback.
    return {kSelModeItem, kJumpTargetItem, kPageNumberItem, kPageArrowItem,
            kScalingItem, kIndexMenuItem,  kFilePathItem};
}

QStringList ZBDrawToolbarController::toolbarDefaultItemIdentifiers(ZBToolbar*)
{
    return myToolbarItemIdentifies();
}

QStringList ZBDrawToolbarController::toolbarAllowedItemIdentifiers(ZBToolbar*)
{
    // Print and customise can be added by hand but are not in the default set.
    return myToolbarItemIdentifies() + QStringList{kDrawToolbarPrintItem, kDrawToolbarCustomizeItem,
                                                   kToolbarSpaceItemIdentifier, kToolbarSeparatorItemIdentifier};
}

QWidget* ZBDrawToolbarController::makeTool(const QString& identifier)
{
    // Both switches are the same control with two segments tagged 1 and 2. They differ in their
    // texts, tooltips and action.
    if (identifier == kSelModeItem || identifier == kJumpTargetItem) {
        auto* v = new ZBValidatableSegmentedControl(ZSegmentedControl::Tracking::SelectOne);
        const bool modes = identifier == kSelModeItem;
        // The mode segments get no text, because setAllItemsSizeMode gives them icons.
        v->addSegment(modes ? QString() : tr("Source"), 1);
        v->addSegment(modes ? QString() : tr("URL"), 2);
        if (QToolButton* b = v->segmentButton(0))
            b->setToolTip(modes ? tr("Text selection") : tr("A selection jumps to its source"));
        if (QToolButton* b = v->segmentButton(1))
            b->setToolTip(modes ? tr("Graphics selection") : tr("A selection jumps to the URL in its text"));
        // The receiver reads the segment's tag from the control that sends the action.
        for (int i = 0; i < v->segmentCount(); ++i)
            if (QToolButton* b = v->segmentButton(i)) {
                const long tag = v->segmentTag(i);
                // Qt emits pressed before clicked, so the tag is on the control before anything
                // that reacts to the click can read it. The tag is copied into the lambda, since
                // the loop variable is gone by then.
                connect(b, &QToolButton::pressed, v, [v, tag] { setTag(v, tag); });
            }
        setActionName(v, modes ? QStringLiteral("applySelMode:") : QStringLiteral("jumpToHelper:"));
        return v;
    }
    if (identifier == kPageNumberItem)
        return new ZBPageMenuToolView;
    if (identifier == kPageArrowItem)
        return new ZBPageArrowToolView;
    if (identifier == kScalingItem)
        return new ZBSizingToolView;
    if (identifier == kIndexMenuItem)
        return new ZBIndexMenuToolView;
    if (identifier == kFilePathItem) {
        auto* v = new ZBFilePathToolView;
        // Keeps some of the field visible when the toolbar is short of room.
        v->setMinimumWidth(40);
        // As wide as the toolbar leaves it.
        v->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        return v;
    }
    if (identifier == kDrawToolbarPrintItem || identifier == kDrawToolbarCustomizeItem) {
        auto* b = new QToolButton;
        b->setFocusPolicy(Qt::NoFocus);
        b->setAutoRaise(true);
        const bool print = identifier == kDrawToolbarPrintItem;
        b->setIcon(QIcon::fromTheme(print ? QStringLiteral("document-print") : QStringLiteral("configure-toolbars")));
        b->setText(print ? tr("Print") : tr("Customize"));
        // The icon theme may lack the picture; the button then shows its text instead of staying
        // blank.
        b->setToolButtonStyle(b->icon().isNull() ? Qt::ToolButtonTextOnly : Qt::ToolButtonIconOnly);
        // Printing goes out as a named action, while customising concerns this controller's own
        // toolbar and is called directly. The toolbar is looked up at the click, not when the
        // button is made.
        if (print) {
            setActionName(b, QStringLiteral("printDocument:"));
        } else {
            connect(b, &QToolButton::clicked, this, [this] {
                if (toolbar())
                    toolbar()->runCustomizationPalette();
            });
        }
        return b;
    }
    // The space and separator identifiers are allowed but have no widget here, so they end at this
    // null, and the item callback returns null for them too.
    return nullptr;
}

ZBToolbarItem* ZBDrawToolbarController::toolbar_itemForItemIdentifier_willBeInsertedIntoToolbar(
    ZBToolbar* toolbar, const QString& identifier, bool willBeInserted)
{
    // Identifiers outside the allowed list, such as one from a saved arrangement, are turned away
    // before any widget is made.
    if (!toolbarAllowedItemIdentifiers(toolbar).contains(identifier))
        return nullptr;
    QWidget* view = makeTool(identifier);
    if (!view)
        return nullptr;
    // Print and customise become plain items and are not remembered, since nothing in them needs
    // refreshing.
    if (!myToolbarItemIdentifies().contains(identifier)) {
        auto* item = new ZBToolbarItem(identifier);
        item->setupLabels();
        setupToolItem_withView(item, view);
        return item;
    }
    auto* item = new ZBDrawToolbarItem(identifier);
    // The labels are kept because the bookmark menu takes its "emptyTitle" from them.
    const std::optional<PlistDict> labels = item->setupLabels();
    if (identifier == kIndexMenuItem) {
        auto* tool = static_cast<ZBIndexMenuToolView*>(view);
        const QString* empty = labels ? labels->string_ForKey(QStringLiteral("emptyTitle")) : nullptr;
        // The text travels as the menu's title, where refillMenu finds it. The menu belongs to the
        // tool and is filled only when it opens.
        auto* menu = new QMenu(empty ? *empty : QString(), tool);
        connect(menu, &QMenu::aboutToShow, tool, [tool] { tool->refillMenu(); });
        tool->setMenu(menu);
    }
    setupToolItem_withView(item, view);
    // An item that is not going into the toolbar must not replace the remembered tool, or later
    // refreshes would reach the wrong widget and the visible one would stand still.
    if (!willBeInserted)
        return item;
    // These casts are unchecked and rely on makeTool building exactly this type for the
    // identifier, so the two must be changed together.
    if (identifier == kSelModeItem)
        mSelModeTool = static_cast<ZBValidatableSegmentedControl*>(view);
    else if (identifier == kJumpTargetItem)
        mJumpTargetTool = static_cast<ZBValidatableSegmentedControl*>(view);
    else if (identifier == kPageNumberItem)
        mPageNumberTool = static_cast<ZBPageMenuToolView*>(view);
    else if (identifier == kPageArrowItem)
        mPageArrowTool = static_cast<ZBPageArrowToolView*>(view);
    else if (identifier == kScalingItem)
        mSizingTool = static_cast<ZBSizingToolView*>(view);
    else if (identifier == kIndexMenuItem)
        mIndexMenuTool = static_cast<ZBIndexMenuToolView*>(view);
    else if (identifier == kFilePathItem)
        mFilePathTool = static_cast<ZBFilePathToolView*>(view);
    return item;
}
