// The document toolbar of a previewer window on real platex documents: the page number and
// its menu, the sizing menu, the arrows, the bookmark menu, the file path, and what a person
// changes in the customisation sheet coming back in new windows.
#include "AppTestSupport.h"
#include "TestFiles.h"

#include "ZBCachePrefsDict.h"
#include "ZBDocument.h"
#include "ZBDocumentController.h"
#include "ZBDrawManager.h"
#include "ZBDrawToolbar.h"
#include "ZBDrawView.h"
#include "ZBFileRef.h"
#include "ZBTempFile.h"
#include "ZBWindowStates.h"
#include "ZResponder.h"
#include "ZSelection.h"
#include "ZTag.h"
#include "ZViewPref.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

#include <climits>
#include <memory>

namespace {

// Checks the label rules without opening a window. The page is zero-based and the texts show it
// plus one, so index 2 reads as 3. The two strings treat equal numbers differently: the label
// drops the TeX number when it matches the page shown, while the menu item keeps its brackets even
// then, as in "3 [3]". INT64_MAX stands for no TeX number and removes the brackets from both.
TEST(ToolbarRules, PageLabelsMenuTitlesAndTheSmallFont)
{
    struct {
        int64_t page, tex;
        uint64_t count;
        const char* label;
        const char* item;
    } rows[] = {
        // clang-format off
        {2, 3, 10, "3 / 10", "3 [3]"},      // the TeX number is the page's own: the plain form
        {2, 7, 10, "3[7]/10", "3 [7]"},
        {2, INT64_MAX, 10, "3 / 10", "3"},  // a graphics document has no TeX pages
        {0, -4, 1, "1[-4]/1", "1 [-4]"},
        // clang-format on
    };
    for (const auto& r : rows) {
        EXPECT_EQ(pageNumberLabel(r.page, r.tex, r.count), QString::fromUtf8(r.label));
        EXPECT_EQ(pageMenuItemTitle(r.page, r.tex), QString::fromUtf8(r.item));
    }
    EXPECT_TRUE(pageMenuUsesSmallFont(200, 22, 600));
    EXPECT_FALSE(pageMenuUsesSmallFont(10, 22, 600));
    EXPECT_FALSE(pageMenuUsesSmallFont(30, 22, 600));  // 32 rows of 22 = 704 < 720
    // One page more than the row above gives 33 rows, and 33 × 22 = 726 passes the limit of 720.
    // Together the two rows fix the switch to the small font between 30 and 31 pages.
    EXPECT_TRUE(pageMenuUsesSmallFont(31, 22, 600));
}

// The two DVI files are typeset once and shared by the tests through static members, while the
// home and the application are ordinary members and so are made anew for each test. A test asserts
// mApp.launched() first and then opens its documents through open(); TearDown closes whatever is
// left.
class ToolbarTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        sDocs = new QTemporaryDir;
        // A failed typesetting leaves an empty path instead of stopping the suite here, so a test
        // has to assert on the path or on the document it opens.
        sTen = typesetWithPlatex(sDocs->path(), "numbered", numberedSource()).value_or(QString());
        const QByteArray marked = "\\documentclass[dvipdfmx]{jarticle}\n"
                                  "\\usepackage[dvipdfmx,bookmarks=true]{hyperref}\n\\usepackage{pxjahyper}\n"
                                  "\\begin{document}\n\\section{はじめに}\n吾輩は猫である。\n\\newpage\n"
                                  "\\section{終わりに}\n名前はまだ無い。\n\\end{document}\n";
        // hyperref writes the bookmarks to an auxiliary file in one run and reads them back in the
        // next. The result of this first run is therefore dropped, and the path is taken from the
        // second.
        ztest::typesetSource(sDocs->path(), "platex", "marked", marked, {});
        sMarked = ztest::typesetSource(sDocs->path(), "platex", "marked", marked, {});
    }
    static void TearDownTestSuite() { delete sDocs; }

    void TearDown() override
    {
        // The loop goes over a copy of the list, so that closing a document cannot upset the
        // iteration if the list changes under it.
        for (ZBDocument* d : std::vector<ZBDocument*>(ZBDocument::documents()))
            d->close();
        // Events queued by the closing run here, while mApp and mHome still exist; both are
        // destroyed only after TearDown.
        QApplication::processEvents();
    }

    ZBDocument* open(const QString& path, bool keepState = false)
    {
        // Storing nullopt drops what was saved for this file, and it has to happen before the
        // document opens. Without it a window could start from the state an earlier one left. With
        // keepState the saved state stays, for tests of what comes back. There may be no shared
        // states object, and then there is nothing to clear.
        if (ZBWindowStates* states = ZBWindowStates::sharedStates(); states && !keepState)
            states->saveStatePlist_forFRef(std::nullopt, ZBFileRef::fileRefWithPath(path));
        ZBDocument* doc = ZBDocumentController::openDocumentWithPath(path, false);
        if (!doc)
            return nullptr;
        // A fixed size makes the scales and scroll ranges comparable from test to test; the events
        // after it let the layout settle before a caller reads them.
        doc->window()->resize(800, 900);
        QApplication::processEvents();
        return doc;
    }

    // Gives the first action with this tag, or null if there is none. Separators are passed over,
    // so whatever tag one reports cannot be taken for an item.
    static QAction* itemTagged(QMenu* menu, long tag)
    {
        for (QAction* a : menu->actions())
            if (!a->isSeparator() && tagOf(a) == tag)
                return a;
        return nullptr;
    }

    // Members are constructed in order and destroyed in reverse, so this object is there before
    // the application starts and until after it has gone. Keep it above mApp.
    TestConfigHome mHome;
    LaunchedApp mApp;
    static QTemporaryDir* sDocs;
    static QString sTen, sMarked;
};

QTemporaryDir* ToolbarTest::sDocs = nullptr;
QString ToolbarTest::sTen, ToolbarTest::sMarked;

TEST_F(ToolbarTest, ThePageNumberFollowsScrollingAndItsMenuListsThePages)
{
    ASSERT_TRUE(mApp.launched());
    ASSERT_FALSE(sTen.isEmpty());
    ZBDocument* doc = open(sTen);
    ASSERT_TRUE(doc);
    ZBDrawToolbarController* controller = doc->toolbarController();
    ASSERT_TRUE(controller && controller->toolbar());
    EXPECT_EQ(controller->toolbar()->itemIdentifiers(), controller->myToolbarItemIdentifies());
    ZBPageMenuToolView* number = controller->pageNumberTool();
    ASSERT_TRUE(number);
    EXPECT_EQ(number->text(), "1 / 10");
    // A page value is zero-based, so 2.0 is the third page. Its TeX number in this source is 7,
    // which gives the form with brackets; the first page has TeX number 1 and gets the plain form.
    doc->drawView()->scrollToPageValue(2.0);
    EXPECT_EQ(number->text(), "3[7]/10");
    doc->drawView()->scrollToPageValue(0.0);
    EXPECT_EQ(number->text(), "1 / 10");

    QMenu* menu = number->menu();
    // The signal is emitted by hand because the page items are put in when the menu is about to
    // show. This fills the menu without popping it up.
    emit menu->aboutToShow();
    ASSERT_EQ(menu->actions().size(), 12) << "the page panel item, a separator and ten pages";
    EXPECT_EQ(tagOf(menu->actions()[0]), -1);
    // The pages start at action 2, after the panel item and the separator, so page index p is
    // action p + 2. Action 4 is the third page and action 11 the tenth.
    EXPECT_EQ(menu->actions()[2]->text(), "1 [1]");
    EXPECT_EQ(menu->actions()[4]->text(), "3 [7]");
    EXPECT_EQ(menu->actions()[11]->text(), "10 [14]");
    // The view was scrolled back to 0.0 above, so the check mark belongs to the first page.
    EXPECT_TRUE(menu->actions()[2]->isChecked());
    EXPECT_FALSE(menu->actions()[4]->isChecked());
    EXPECT_DOUBLE_EQ(menu->actions()[2]->font().pointSizeF(), menu->font().pointSizeF());
    // Action 7 is page index 7 - 2 = 5, the sixth page, whose TeX number is 10.
    menu->actions()[7]->trigger();
    EXPECT_EQ(doc->drawView()->currentPage(), 5);
    EXPECT_EQ(number->text(), "6[10]/10");
    // Shown again, the menu is rebuilt, not added to.
    emit menu->aboutToShow();
    EXPECT_EQ(menu->actions().size(), 12);
    EXPECT_TRUE(menu->actions()[7]->isChecked());
}

TEST_F(ToolbarTest, TheSizingMenuShowsTheKindAndTheScaleInPercent)
{
    ASSERT_TRUE(mApp.launched());
    ZBDocument* doc = open(sTen);
    ASSERT_TRUE(doc);
    ZBSizingToolView* sizing = doc->toolbarController()->sizingTool();
    ASSERT_TRUE(sizing);
    ZBDrawManager* manager = doc->drawManager();
    // Fit to width from the menu: its item, the scale it comes to.
    QAction* width = itemTagged(sizing->menu(), kTagFitToWidth);
    ASSERT_TRUE(width);
    width->trigger();
    ASSERT_EQ(manager->viewPref().sizing.sizing, kSizingFitToWidth);
    ASSERT_TRUE(sizing->selectedItem());
    EXPECT_EQ(tagOf(sizing->selectedItem()), kTagFitToWidth);
    // The scale depends on the window's width, so the expected text is worked out from the
    // manager's own scale, rounded to a whole percent.
    EXPECT_EQ(sizing->text(), QStringLiteral("%1%").arg(std::lround(manager->normalSizingScale() * 100)));
    // A scale of no item's percentage: no item, and 133 %.
    SViewPref pref = manager->viewPref();
    pref.sizing.sizing = kSizingScale;
    pref.sizing.sizingScale = 1.333;
    // The preference is set on the manager and not through the menu, which shows that the tool
    // follows changes made elsewhere.
    manager->setViewPref(pref);
    EXPECT_FALSE(sizing->selectedItem());
    EXPECT_EQ(sizing->text(), "133%");
    // The tag of a scale item is its percentage, so tag 200 stands for 200 %.
    itemTagged(sizing->menu(), 200)->trigger();
    EXPECT_EQ(tagOf(sizing->selectedItem()), 200);
    EXPECT_EQ(sizing->text(), "200%");
}

TEST_F(ToolbarTest, TheArrowsTurnPagesAndWithAltGoToTheFirstOrLast)
{
    ASSERT_TRUE(mApp.launched());
    ZBDocument* doc = open(sTen);
    ASSERT_TRUE(doc);
    ZBDrawView* view = doc->drawView();
    // A page taller than the window: the last page can come to the top.
    view->setViewSizingAdjust(kTagFitToWidth);
    ZBPageArrowToolView* arrows = doc->toolbarController()->pageArrowTool();
    ASSERT_TRUE(arrows);
    // Pages are counted from zero here: 4 and one step down is 5, two steps up from there is 3. In
    // this document of ten pages, Alt then leads to 9 and 0.
    view->scrollToPageValue(4.0);
    arrows->downButton()->click();
    EXPECT_EQ(view->currentPage(), 5);
    arrows->upButton()->click();
    arrows->upButton()->click();
    EXPECT_EQ(view->currentPage(), 3);
    // click() carries no modifiers, so Alt has to be held in the application's own keyboard state.
    // The assertion makes sure that this has happened before the buttons are clicked.
    QTest::keyPress(doc->window(), Qt::Key_Alt, Qt::AltModifier);
    ASSERT_TRUE(QGuiApplication::keyboardModifiers() & Qt::AltModifier);
    arrows->downButton()->click();
    EXPECT_EQ(view->currentPage(), 9);
    arrows->upButton()->click();
    EXPECT_EQ(view->currentPage(), 0);
    // Alt is released so that it does not stay held for later tests in the same process.
    QTest::keyRelease(doc->window(), Qt::Key_Alt, Qt::NoModifier);
    EXPECT_EQ(arrows->property("zbValue").toInt(), 0) << "the receiver resets the arrows' value";
}

TEST_F(ToolbarTest, TheSwitchesFollowTheSelectionModeAndTheJumpTarget)
{
    ASSERT_TRUE(mApp.launched());
    ZBDocument* doc = open(sTen);
    ASSERT_TRUE(doc);
    ZBDrawToolbarController* controller = doc->toolbarController();
    ZBValidatableSegmentedControl* modes = controller->selModeTool();
    ASSERT_TRUE(modes);
    // Validation brings the segments in line with the document, so it runs before each group of
    // selection checks.
    controller->toolbar()->validateVisibleItems();
    EXPECT_TRUE(modes->isSelectedForSegment(0)) << "text selection";
    EXPECT_TRUE(modes->isEnabledForSegment(1));
    EXPECT_EQ(modes->segmentButton(1)->property("iconName").toString(), "Image_GraphicsMode");
    // Raising the button's pressed signal and then sending the segment's action takes the place of
    // a mouse press.
    modes->segmentButton(1)->pressed();
    modes->sendActionForSegment(1);
    // The segment's index is not the mode's number: segment 1 sets mode 2.
    EXPECT_EQ(doc->drawManager()->selection()->mode(), 2);
    controller->toolbar()->validateVisibleItems();
    EXPECT_TRUE(modes->isSelectedForSegment(1));
    EXPECT_FALSE(modes->isSelectedForSegment(0));

    ZBValidatableSegmentedControl* jump = controller->jumpTargetTool();
    ASSERT_TRUE(jump);
    jump->segmentButton(1)->pressed();
    jump->sendActionForSegment(1);
    controller->toolbar()->validateVisibleItems();
    EXPECT_TRUE(jump->isSelectedForSegment(1)) << "jumps go to the URL";
}

TEST_F(ToolbarTest, TheIndexMenuShowsTheBookmarksOrItsEmptyTitle)
{
    ASSERT_TRUE(mApp.launched());
    ZBDocument* doc = open(sTen);
    ASSERT_TRUE(doc);
    ZBIndexMenuToolView* index = doc->toolbarController()->indexMenuTool();
    ASSERT_TRUE(index && index->menu());
    EXPECT_FALSE(index->icon().isNull());
    emit index->menu()->aboutToShow();
    ASSERT_EQ(index->menu()->actions().size(), 1);
    EXPECT_EQ(index->menu()->actions()[0]->text(), "No Bookmarks");
    EXPECT_FALSE(index->menu()->actions()[0]->isEnabled());

    ASSERT_FALSE(sMarked.isEmpty());
    ZBDocument* marked = open(sMarked);
    ASSERT_TRUE(marked);
    ZBIndexMenuToolView* marks = marked->toolbarController()->indexMenuTool();
    emit marks->menu()->aboutToShow();
    // The titles are joined into one text, so the checks do not depend on the order of the items
    // or on what else the menu holds.
    QStringList titles;
    for (QAction* a : marks->menu()->actions())
        titles << a->text();
    EXPECT_TRUE(titles.join('|').contains(QString::fromUtf8("はじめに"))) << titles.join('|').toStdString();
    EXPECT_TRUE(titles.join('|').contains(QString::fromUtf8("終わりに")));
    emit marks->menu()->aboutToShow();
    EXPECT_EQ(marks->menu()->actions().size(), titles.size()) << "refilled, not added to";
}

TEST_F(ToolbarTest, AFileOfTheTemporaryFolderShowsTheWindowTitle)
{
    ASSERT_TRUE(mApp.launched());
    ZBDocument* doc = open(sTen);
    ASSERT_TRUE(doc);
    ZBFilePathToolView* path = doc->toolbarController()->filePathTool();
    ASSERT_TRUE(path);
    EXPECT_EQ(path->text(), doc->fileRef()->filePath());

    ASSERT_TRUE(ZBTempFile::createMainDirectory());
    const ZBFileRefPtr folder = ZBTempFile::mainDirectory();
    ASSERT_TRUE(folder);
    const QString copy = folder->filePath() + "/pasted.dvi";
    // QFile::copy does not overwrite, so a copy left by an earlier run would make the assertion
    // below fail.
    QFile::remove(copy);
    ASSERT_TRUE(QFile::copy(sTen, copy));
    ZBDocument* temporary = open(copy);
    ASSERT_TRUE(temporary);
    ZBFilePathToolView* shown = temporary->toolbarController()->filePathTool();
    EXPECT_FALSE(shown->text().contains(folder->filePath()));
    // "[*]" is Qt's place for the modified mark. windowTitle() returns it as it was set, so it is
    // taken out before the comparison.
    EXPECT_EQ(shown->text(), temporary->window()->windowTitle().remove("[*]"));
    // Two empty texts would also be equal, so the check above needs this one.
    EXPECT_FALSE(shown->text().isEmpty());
    temporary->close();
    QFile::remove(copy);
}

// The same file is opened three times: to rearrange the toolbar through the sheet, to see the
// arrangement in a new window, and to see what a stored label-only mode turns into.
TEST_F(ToolbarTest, ARearrangedToolbarComesBackInNewWindowsAndLabelOnlyBecomesIconOnly)
{
    ASSERT_TRUE(mApp.launched());
    ZBDocument* doc = open(sTen);
    ASSERT_TRUE(doc);
    ZBToolbar* bar = doc->toolbarController()->toolbar();
    ZBToolbarCustomizeSheet sheet(bar);
    // The sheet is not run here: the test owns its dialog, as the toolbar does when it runs it.
    const std::unique_ptr<QDialog> dialog(sheet.dialog());
    QStringList ids = sheet.itemIdentifiers();
    sheet.selectItemRow(int(ids.indexOf(kIndexMenuItem)));
    sheet.removeSelectedItem();
    // The list is read again because the removal has moved up the rows below it, and an index from
    // the old list could select the wrong item.
    ids = sheet.itemIdentifiers();
    sheet.selectItemRow(int(ids.indexOf(kScalingItem)));
    // Six items are left, so five steps up bring the item to the front from any row.
    for (int i = 0; i < 5; ++i)
        sheet.moveSelectedItem(-1);
    // Icons with labels at the small size.
    auto* display = qobject_cast<QComboBox*>(viewWithTag(sheet.dialog(), 31));
    auto* size = qobject_cast<QComboBox*>(viewWithTag(sheet.dialog(), 30));
    ASSERT_TRUE(display && size);
    display->setCurrentIndex(0);
    size->setCurrentIndex(1);
    sheet.apply();
    const QStringList expected{kScalingItem,    kSelModeItem,   kJumpTargetItem,
                               kPageNumberItem, kPageArrowItem, kFilePathItem};
    EXPECT_EQ(bar->itemIdentifiers(), expected);
    EXPECT_EQ(bar->displayMode(), kToolbarDisplayModeIconAndLabel);
    EXPECT_EQ(bar->sizeMode(), kToolbarSizeModeSmall);
    EXPECT_EQ(doc->toolbarController()->selModeTool()->segmentButton(0)->iconSize(), QSize(14, 14));
    EXPECT_TRUE(bar->toolbarItem_WithIdentifier(kScalingItem)->showsLabel());
    EXPECT_FALSE(doc->toolbarController()->indexMenuTool()) << "the removed item's tool is gone";
    QApplication::processEvents();
    QDir().mkpath(QStringLiteral(ZB_OUTPUT_DIR "/galvora"));
    doc->window()->grab().toImage().save(QStringLiteral(ZB_OUTPUT_DIR "/galvora/toolbar-labels.png"));

    // This value is kept beyond the check below: the label-only configuration near the end starts
    // from its dictionary.
    const PlistValue stored =
        ZBCachePrefsDict::sharedCachePrefsDict().cachePlistForKey(ZBToolbar::configurationKey(kDrawToolbarIdentifier));
    ASSERT_TRUE(stored.dict());
    EXPECT_EQ(stored.dict()->number_ForKey("TB Display Mode")->integer().value_or(0), 1);

    doc->close();
    QApplication::processEvents();
    doc = open(sTen);
    ASSERT_TRUE(doc);
    bar = doc->toolbarController()->toolbar();
    EXPECT_EQ(bar->itemIdentifiers(), expected);
    EXPECT_EQ(bar->displayMode(), kToolbarDisplayModeIconAndLabel);
    EXPECT_EQ(doc->toolbarController()->selModeTool()->segmentButton(0)->iconSize(), QSize(14, 14));

    // A label-only toolbar of the configuration shows icons only.
    PlistDict configuration = *stored.dict();
    // 3 is the label-only mode. The other keys of the copy stay as the sheet stored them, so only
    // the display mode differs.
    configuration.set("TB Display Mode", int64_t(3));
    ZBCachePrefsDict::sharedCachePrefsDict().storeCachePlist_forKey(
        PlistValue(configuration), ZBToolbar::configurationKey(kDrawToolbarIdentifier));
    doc->close();
    QApplication::processEvents();
    doc = open(sTen);
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->toolbarController()->toolbar()->displayMode(), kToolbarDisplayModeIconOnly);
    EXPECT_FALSE(doc->toolbarController()->toolbar()->toolbarItem_WithIdentifier(kScalingItem)->showsLabel());
    const QImage shot = doc->window()->grab().toImage();
    QDir().mkpath(QStringLiteral(ZB_OUTPUT_DIR "/galvora"));
    // The picture is for a person to look at; no expectation reads it.
    shot.save(QStringLiteral(ZB_OUTPUT_DIR "/galvora/toolbar-rearranged.png"));
}

TEST_F(ToolbarTest, TheToolbarsVisibilityIsKeptAndTheMenuItemSaysWhatItWillDo)
{
    ASSERT_TRUE(mApp.launched());
    ZBDocument* doc = open(sTen);
    ASSERT_TRUE(doc);
    QAction item;
    setActionName(&item, "myToggleToolbarShown:");
    EXPECT_TRUE(doc->showsToolbar());
    // validateItem also sets the item's title from the current state, so it is called again after
    // the toggle before the text is read.
    EXPECT_TRUE(doc->validateItem(&item));
    EXPECT_EQ(item.text(), "Hide Toolbar");
    doc->performAction("myToggleToolbarShown:", &item);
    EXPECT_FALSE(doc->showsToolbar());
    doc->validateItem(&item);
    EXPECT_EQ(item.text(), "Show Toolbar");
    // The fallback is the opposite of the expected value, so a missing entry fails the test just
    // as a wrong one does.
    EXPECT_FALSE(doc->windowStatePlist().value("showsToolbar").boolean().value_or(true));

    doc->windowShouldClose();
    doc->close();
    QApplication::processEvents();
    // Passing true keeps open() from clearing the state that the closing above has left.
    doc = open(sTen, true);
    ASSERT_TRUE(doc);
    EXPECT_FALSE(doc->showsToolbar());
    doc->performAction("myToggleToolbarShown:", &item);
    EXPECT_TRUE(doc->showsToolbar());
    EXPECT_TRUE(doc->windowStatePlist().value("showsToolbar").boolean().value_or(false));
}

}  // namespace
