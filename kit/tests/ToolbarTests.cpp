/*
 * Checks how toolbars are built, resized, customised and restored, and how the controls placed in
 * them behave. A test controller makes button items on request from their identifiers, and a test
 * widget acts as the responder that receives and validates segment actions. A toolbar's
 * arrangement is kept in the shared preferences cache under a key made from its identifier, so it
 * outlives the window. For that reason the tests that set up a toolbar in a window clear its key
 * first.
 */
#include "KitTestSupport.h"
#include "ZBCachePrefsDict.h"
#include "ZBCtrlOwner.h"
#include "ZBFont.h"
#include "ZBToolbarControls.h"
#include "ZFormat.h"
#include "ZResponder.h"
#include "ZSheet.h"
#include "ZTag.h"

#include <QAction>
#include <QDialog>
#include <QListWidget>
#include <QMainWindow>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

// Items "A", "B", "C": buttons of the height given for the identifier (22 unless set).
class ToolbarMaker : public ZBToolbarController {
public:
    std::map<QString, int> heights;
    // Each size mode passed to the controller, in order, noted before the base class applies it.
    std::vector<int> sizeModeCalls;

    // "C" is allowed but not a default item, so only customisation or a stored arrangement brings
    // it in.
    QStringList toolbarDefaultItemIdentifiers(ZBToolbar*) override { return {"A", "B"}; }
    QStringList toolbarAllowedItemIdentifiers(ZBToolbar*) override { return {"A", "B", "C"}; }
    ZBToolbarItem* toolbar_itemForItemIdentifier_willBeInsertedIntoToolbar(ZBToolbar*, const QString& identifier,
                                                                           bool) override
    {
        if (!toolbarAllowedItemIdentifiers(nullptr).contains(identifier))
            return nullptr;
        auto* item = new ZBToolbarItem(identifier);
        item->setPaletteLabel("Item " + identifier);
        auto* button = new QPushButton(identifier);
        // The height must be set before the item gets the view, because the item takes its initial
        // size from the view at that point.
        button->resize(40, heights.count(identifier) ? heights[identifier] : 22);
        setupToolItem_withView_action_target(item, button, "pressed" + identifier + ":", nullptr);
        return item;
    }
    void setAllItemsSizeMode(int sizeMode) override
    {
        sizeModeCalls.push_back(sizeMode);
        ZBToolbarController::setAllItemsSizeMode(sizeMode);
    }
};

// A target of the segments' action that validates them: segment tag 2 is off, tag 3 is on.
class SegmentTarget : public QWidget, public ZResponder {
public:
    bool validates = true;
    long lastTag = -1;
    SegmentTarget()
    {
        // The cast relies on only segmented controls sending this action.
        addResponderAction("chooseMode:", [this](QObject* sender) {
            lastTag = static_cast<ZBValidatableSegmentedControl*>(sender)->tag();
        });
    }
    bool validateItem(QAction* item) override
    {
        if (!validates)
            return ZResponder::validateItem(item);
        // The state goes into the item and the result says whether it is enabled: tag 1 is enabled
        // and off, tag 2 disabled, tag 3 enabled and on.
        setItemState(item, tagOf(item) == 3 ? 1 : 0);
        return tagOf(item) != 2;
    }
};

// Stores an empty value under the toolbar's key, so that an arrangement left by an earlier toolbar
// does not replace the default items.
void clearConfiguration(const QString& identifier)
{
    ZBCachePrefsDict::sharedCachePrefsDict().storeCachePlist_forKey(PlistValue(),
                                                                    ZBToolbar::configurationKey(identifier));
}

}  // namespace

TEST(Toolbar, SmallModeShrinksItemViewsByTheirInitialHeight)
{
    struct Case {
        int initial;
        int small;
    };
    // The cases lie on both sides of a step between 20 and 21: 25 and 21 lose 4, while 20 and 12
    // both become 15, so the lowest view even grows.
    for (const Case& c : {Case{25, 21}, Case{21, 17}, Case{20, 15}, Case{12, 15}}) {
        SCOPED_TRACE(c.initial);
        ZBToolbarItem item("X");
        auto* view = new QWidget;
        view->resize(50, c.initial);
        item.setView(view);
        EXPECT_EQ(item.initialSize(), QSizeF(50, c.initial));
        item.resetViewSizeForMode(kToolbarSizeModeSmall);
        EXPECT_EQ(view->size(), QSize(50, c.small));
        // Equal minimum and maximum sizes pin the view to its new size.
        EXPECT_EQ(item.minSize(), QSizeF(50, c.small));
        EXPECT_EQ(item.maxSize(), QSizeF(50, c.small));
        // Going back needs the remembered initial height: 15 alone could have come from 20 or from
        // 12.
        item.resetViewSizeForMode(kToolbarSizeModeRegular);
        EXPECT_EQ(view->size(), QSize(50, c.initial));
    }
    // A file-path field takes any width from 40 points on.
    ZBFilePathToolItem path("Path");
    auto* field = new ZBFilePathToolView;
    field->resize(120, 22);
    path.setView(field);
    path.resetViewSizeForMode(kToolbarSizeModeSmall);
    // The height follows the usual rule, 22 - 4 = 18. Only the width is left open, and the field
    // keeps its own 120.
    EXPECT_EQ(path.minSize(), QSizeF(40, 18));
    EXPECT_EQ(path.maxSize(), QSizeF(40000, 18));
    EXPECT_EQ(field->size(), QSize(120, 18));
}

TEST(Toolbar, LabelsComeFromTheToolbarTable)
{
    ZBToolbarItem full("Full"), only("OnlyLabel"), none("Missing");
    // Set beforehand to show that a failed lookup leaves the label as it was.
    none.setLabel("kept");
    EXPECT_TRUE(full.setupLabels().has_value());
    EXPECT_EQ(full.label(), "Typeset");
    EXPECT_EQ(full.paletteLabel(), "Typeset Document");
    EXPECT_EQ(full.toolTip(), "Typesets the document");
    ASSERT_TRUE(only.setupLabels().has_value());
    EXPECT_EQ(only.paletteLabel(), "Preview");
    EXPECT_EQ(only.toolTip(), "Preview");
    EXPECT_FALSE(none.setupLabels().has_value());
    EXPECT_EQ(none.label(), "kept");
}

TEST(Toolbar, TheControllerInstallsItemsAndSizeModesGoAroundTheChange)
{
    clearConfiguration("Doc");
    QMainWindow window;
    ToolbarMaker controller;
    // "A" keeps the default height of 22, so the two items shrink to different heights below.
    controller.heights["B"] = 21;
    ZBToolbar* bar = controller.setupWithIdentifier_forWindow("Doc", &window);
    window.show();
    EXPECT_EQ(bar->itemIdentifiers(), QStringList({"A", "B"}));
    EXPECT_TRUE(bar->allowsUserCustomization());
    EXPECT_EQ(bar->indexOfToolbarItem_WithIdentifier("B"), 1);
    EXPECT_EQ(bar->indexOfToolbarItem_WithIdentifier("C"), -1);
    EXPECT_EQ(bar->toolbarItem_WithIdentifier("C"), nullptr);

    // Drops the calls made during setup, so that only those of the next change are counted.
    controller.sizeModeCalls.clear();
    bar->setSizeMode(kToolbarSizeModeSmall);
    // One change reaches the controller twice, both times with the new mode, 2.
    EXPECT_EQ(controller.sizeModeCalls, std::vector<int>({2, 2}));
    // 21 - 4 = 17 here, and 22 - 4 = 18 for "A".
    EXPECT_EQ(bar->toolbarItem_WithIdentifier("B")->view()->height(), 17);
    EXPECT_EQ(bar->toolbarItem_WithIdentifier("A")->view()->height(), 18);

    // The view's action goes through the responder chain.
    SegmentTarget target;  // answers nothing of these
    auto* button = qobject_cast<QPushButton*>(bar->toolbarItem_WithIdentifier("A")->view());
    ASSERT_TRUE(button);
    EXPECT_EQ(actionName(button), "pressedA:");
}

TEST(Toolbar, CustomisationIsAppliedAndKeptPerIdentifier)
{
    clearConfiguration("Custom");
    {
        // This window and controller end with the block, so the second pair further down has to
        // get its arrangement from the preferences cache.
        QMainWindow window;
        ToolbarMaker controller;
        ZBToolbar* bar = controller.setupWithIdentifier_forWindow("Custom", &window);
        window.show();
        QDialog* dialog = bar->runCustomizationPalette();
        ASSERT_EQ(attachedSheet(&window), dialog);
        auto* sheet = dialog;
        // The sheet object is reached through its controls: add C after A, move B up, a
        // flexible space at the end, the small size, Done.
        auto* allowed = static_cast<QListWidget*>(viewWithTag(sheet, 10));
        auto* items = static_cast<QListWidget*>(viewWithTag(sheet, 11));
        ASSERT_TRUE(allowed && items);
        EXPECT_EQ(allowed->item(2)->text(), "Item C");
        // An added item goes after the selected row of the chosen list, so with "A" selected the
        // list becomes A, C, B.
        items->setCurrentRow(0);
        allowed->setCurrentRow(2);
        static_cast<QPushButton*>(viewWithTag(sheet, 20))->click();
        allowed->setCurrentRow(0);  // A is there already: not added twice
        static_cast<QPushButton*>(viewWithTag(sheet, 20))->click();
        // Row 2 is now "B"; moving it up gives A, B, C.
        items->setCurrentRow(2);
        static_cast<QPushButton*>(viewWithTag(sheet, 22))->click();
        // Selects "C", the last row, so that the flexible space, last in the allowed list, lands
        // at the end.
        items->setCurrentRow(2);
        allowed->setCurrentRow(allowed->count() - 1);
        static_cast<QPushButton*>(viewWithTag(sheet, 20))->click();
        select_Tag(viewWithTag(sheet, 30), 2);
        EXPECT_EQ(bar->itemIdentifiers(), QStringList({"A", "B"}));  // nothing before Done
        static_cast<QPushButton*>(viewWithTag(sheet, 1))->click();
        EXPECT_EQ(bar->itemIdentifiers(), QStringList({"A", "B", "C", kToolbarFlexibleSpaceItemIdentifier}));
        EXPECT_EQ(bar->sizeMode(), kToolbarSizeModeSmall);

        // Removing, and a Cancel that changes nothing.
        dialog = bar->runCustomizationPalette();
        static_cast<QListWidget*>(viewWithTag(dialog, 11))->setCurrentRow(0);
        static_cast<QPushButton*>(viewWithTag(dialog, 21))->click();
        static_cast<QPushButton*>(viewWithTag(dialog, 2))->click();
        EXPECT_EQ(bar->itemIdentifiers().size(), 4);
        // Lets events still pending from the closed sheet run while the window and the controller
        // exist.
        QApplication::processEvents();
    }
    const PlistValue stored =
        ZBCachePrefsDict::sharedCachePrefsDict().cachePlistForKey(ZBToolbar::configurationKey("Custom"));
    ASSERT_TRUE(stored.isDict());
    EXPECT_EQ(stored.dict()->integer_ForKey("TB Size Mode"), 2);

    // A new window of the same toolbar comes back as the user left it; unknown items are left out.
    PlistDict edited = *stored.dict();
    PlistArray ids = *edited.array_ForKey("TB Item Identifiers");
    // The controller does not allow this identifier and returns no item for it.
    ids.append(PlistValue("Gone"));
    edited.set("TB Item Identifiers", PlistValue(ids));
    // Has to be stored before the setup below, which reads the arrangement.
    ZBCachePrefsDict::sharedCachePrefsDict().storeCachePlist_forKey(PlistValue(edited),
                                                                    ZBToolbar::configurationKey("Custom"));
    QMainWindow window;
    ToolbarMaker controller;
    ZBToolbar* bar = controller.setupWithIdentifier_forWindow("Custom", &window);
    EXPECT_EQ(bar->itemIdentifiers(), QStringList({"A", "B", "C", kToolbarFlexibleSpaceItemIdentifier}));
    EXPECT_EQ(bar->sizeMode(), kToolbarSizeModeSmall);
    // Leaves no arrangement behind for later users of this identifier.
    clearConfiguration("Custom");
}

TEST(Toolbar, SegmentsFollowTheValidationOfTheirTarget)
{
    SegmentTarget window;
    auto* control = new ZBValidatableSegmentedControl(ZSegmentedControl::Tracking::SelectOne, &window);
    // Tags run one ahead of the segment indices: tag 2 belongs to segment 1.
    for (long tag : {1, 2, 3})
        control->addSegment(QString::number(tag), tag);
    setActionName(control, "chooseMode:");
    // Comes after the segments and the action name are set, because it makes one validation item
    // per segment, carrying that segment's tag and the control's action.
    control->awakeFromNib();
    ASSERT_EQ(control->validationMenuItems().size(), 3u);
    EXPECT_EQ(tagOf(control->validationMenuItems()[1]), 2);
    EXPECT_EQ(actionName(control->validationMenuItems()[1]), "chooseMode:");
    window.show();

    // Passes each validation item to the target and copies the answers to the segments. The on
    // state given to tag 3 also selects segment 2, and the control's tag is then that of its
    // selected segment.
    control->validateItemView();
    EXPECT_TRUE(control->isEnabledForSegment(0));
    EXPECT_FALSE(control->isEnabledForSegment(1));
    EXPECT_TRUE(control->isEnabledForSegment(2));
    EXPECT_EQ(control->selectedSegment(), 2);
    EXPECT_EQ(control->tag(), 3);
    control->sendActionForSegment(2);
    EXPECT_EQ(window.lastTag, 3);

    // A target that validates nothing leaves every segment enabled.
    window.validates = false;
    // Segment 1 is still off from the first pass. It is switched on by hand, so the loop shows
    // that validation does not turn it off again.
    control->setEnabled_forSegment(true, 1);
    control->validateItemView();
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(control->isEnabledForSegment(i));

    // Set up as a toolbar item's view, a control gets its validation items with the action.
    ZBToolbarItem item("Mode");
    auto* made = new ZBValidatableSegmentedControl;
    made->addSegment("a", 5);
    ToolbarMaker maker;
    maker.setupToolItem_withView_action_target(&item, made, "chooseMode:", nullptr);
    ASSERT_EQ(made->validationMenuItems().size(), 1u);
    EXPECT_EQ(actionName(made->validationMenuItems()[0]), "chooseMode:");
    EXPECT_EQ(tagOf(made->validationMenuItems()[0]), 5);

    // Without any target the segments stay as they are.
    ZBValidatableSegmentedControl lone;
    lone.addSegment("x", 7);
    setActionName(&lone, "nobodyAnswers:");
    lone.awakeFromNib();
    // Disabled on purpose: an untouched segment can then be told from one that validation enabled.
    lone.setEnabled_forSegment(false, 0);
    lone.validateItemView();
    EXPECT_FALSE(lone.isEnabledForSegment(0));
    // No segment is selected, so the tag is 0 and not the 7 of the only segment.
    EXPECT_EQ(lone.tag(), 0);
}

TEST(Toolbar, FilePathFieldShowsThePathOrTheWindowTitle)
{
    QWidget window;
    // Qt uses [*] as the place of the modified mark in a window title; the field must not show it.
    window.setWindowTitle("Untitled 3[*]");
    auto* field = new ZBFilePathToolView(&window);
    QString path;
    // The hook is static and so serves every such field. It captures the path by reference, so a
    // changed path shows at the next refresh, and an empty one makes the field use the window
    // title.
    ZBFilePathToolView::setFilePathForDisplayHook([&](const ZBFilePathToolView*) { return path; });
    field->refreshFilePath();
    EXPECT_EQ(field->text(), "Untitled 3");
    path = "/home/u/論文/main.tex";
    field->refreshFilePath();
    EXPECT_EQ(field->text(), path);
    EXPECT_EQ(field->cursor().shape(), Qt::ArrowCursor);
    // Must be removed before the test ends, since the hook refers to a local variable.
    ZBFilePathToolView::setFilePathForDisplayHook(nullptr);
}

TEST(Toolbar, FontButtonTitles)
{
    const std::vector<ZBFont*> fonts = ZBFont::allFonts();
    ASSERT_FALSE(fonts.empty());
    ZBFont* font = nullptr;
    // Picks a font that has a display name; with an empty one the title checks would prove little.
    for (ZBFont* f : fonts)
        if (!f->displayName().isEmpty())
            font = f;
    ASSERT_TRUE(font);
    ZBFontButton button;
    button.setCurrentFont_size(font, 12);
    EXPECT_EQ(button.text(), font->displayName());
    button.setShowsFontSize(true);
    // The size is rounded to whole points, so 12.0 appears as "12pt", as the next check spells
    // out.
    EXPECT_EQ(button.text(), zformat("%@ %.0fpt", font->displayName(), 12.0));
    EXPECT_EQ(button.text(), font->displayName() + " 12pt");
    // Nothing and no size keep both and only refresh the title.
    button.setCurrentFont_size(nullptr, 0);
    EXPECT_EQ(button.currentFont(), font);
    EXPECT_EQ(button.currentFontSize(), 12);
    EXPECT_EQ(button.text(), font->displayName() + " 12pt");
}
