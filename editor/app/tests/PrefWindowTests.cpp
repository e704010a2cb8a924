// The preferences window and its panels, driven through their controls as a user would.
#include "AppTestSupport.h"

#include "ZAttrString.h"
#include "ZBColorWell.h"
#include "ZBDocDefaults.h"
#include "ZBPrefWindow.h"
#include "ZFindEngine.h"
#include "ZTag.h"
#include "ZTextPrefLists.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QProgressBar>
#include <QStackedWidget>

namespace {

ZBDocDefaults& dd() { return ZBDocDefaults::sharedDocDefaults(); }

class PrefWindowTest : public PrefsTest {
protected:
    void TearDown() override
    {
        ZBPrefWindow::closeShared();
        PrefsTest::TearDown();
    }
    ZBPrefWindow* open(const QString& identifier = QString()) { return ZBPrefWindow::openWithItemIdentifier(identifier); }
    QWidget* control(long tag) const { return viewWithTag(ZBPrefWindow::shared()->window(), tag); }
    void click(long tag)
    {
        auto* button = qobject_cast<QAbstractButton*>(control(tag));
        ASSERT_NE(button, nullptr) << tag;
        button->click();
    }
    // Types into the field and confirms it with Return, as a user would.
    void type(long tag, const QString& text)
    {
        auto* field = qobject_cast<QLineEdit*>(control(tag));
        ASSERT_NE(field, nullptr) << tag;
        field->setFocus();
        field->selectAll();
        field->setText(text);
        emit field->returnPressed();
        emit field->editingFinished();
    }
    QString text(long tag) const { return qobject_cast<QLineEdit*>(control(tag))->text(); }
    void choose(long tag, long subTag)
    {
        auto* popUp = qobject_cast<QComboBox*>(control(tag));
        ASSERT_NE(popUp, nullptr) << tag;
        const int index = menuItemWithTag(popUp, subTag);
        ASSERT_GE(index, 0) << subTag;
        popUp->setCurrentIndex(index);
        emit popUp->activated(index);
    }
    PlistDict writtenFile() const
    {
        const PlistValue v = readPlist(readBytes(user("Morvane.pref.plist"))).value;
        return v.dict() ? *v.dict() : PlistDict();
    }
    PlistValue written(const char* group, const char* key) const
    {
        const PlistDict root = writtenFile();
        const PlistDict* g = root.dictionary_ForKey(group);
        return g ? g->value(key) : PlistValue();
    }
};

TEST_F(PrefWindowTest, OpensTheRememberedPanelAlsoAfterARestart)
{
    launch();
    ZBPrefWindow* window = open();
    EXPECT_EQ(window->selectedIdentifier(), "edit");
    EXPECT_TRUE(window->window()->isVisible());
    window->indexView()->setCurrentRow(1);  // a click on "Fonts & Colours"
    EXPECT_EQ(window->selectedIdentifier(), "font");
    ZBPrefWindow::closeShared();
    EXPECT_EQ(open()->selectedIdentifier(), "font");
    ZBPrefWindow::closeShared();
    quit();
    EXPECT_EQ(*written("Edit.Dialog", "pref dialog panel identifier").string(), "font");
    launch();
    EXPECT_EQ(open()->selectedIdentifier(), "font");
    // An identifier no panel has shows the first row.
    EXPECT_EQ(open("no-such-panel")->indexView()->currentRow(), 0);
}

TEST_F(PrefWindowTest, NumberFieldsAreLimitedAndCorrectedInPlace)
{
    launch();
    open("edit");
    auto* field = control(220);
    write_Double(field, 1200);
    EXPECT_EQ(ZBPrefPanel::verifiedValueForItem_min_max(field, 0, 1000), 1000);
    EXPECT_EQ(read_Double(field), 1000);
    write_Double(field, 500);
    EXPECT_EQ(ZBPrefPanel::verifiedValueForItem_min_max(field, 0, 1000), 500);
    EXPECT_EQ(text(220), "500");

    struct Case {
        const char* panel;
        long tag;
        const char* typed;
        const char* shown;
    } cases[] = {
        {"edit", 220, "0", "1"},          // tab width 1 to 255
        {"edit", 220, "300", "255"},
        {"edit", 252, "0", "0"},          // the bracket time keeps 0 in the field ...
        {"find", 411, "5000.7", "1000"},  // history 1 to 1000, whole
        {"find", 411, "12.9", "12"},
        {"menu", 617, "5", "10"},         // auto menus width 10 to 255
        {"menu", 622, "99", "60"},
    };
    for (const Case& c : cases) {
        open(c.panel);
        type(c.tag, c.typed);
        EXPECT_EQ(text(c.tag), c.shown) << c.panel << " " << c.tag << " " << c.typed;
    }
    EXPECT_DOUBLE_EQ(dd().tabNumChars(), 255);
    EXPECT_DOUBLE_EQ(dd().bracketTiming(), 0.3);  // ... and the time stays
    EXPECT_EQ(findHistoryMaxCount(), 12);
}

TEST_F(PrefWindowTest, ReferenceWidthFollowsTheMenuWidthAndTheIndexMenuRebuildsOnlyOnChange)
{
    launch();
    open("menu");
    type(617, "50");
    type(614, "300");
    EXPECT_EQ(text(614), "50");
    const uint32_t before = ZIndexMenuPref::shared().changeCount();
    type(617, "50");
    EXPECT_EQ(ZIndexMenuPref::shared().changeCount(), before);
    type(617, "60");
    EXPECT_NE(ZIndexMenuPref::shared().changeCount(), before);
    type(611, "20");
    quit();
    EXPECT_EQ(written("Edit.Menu", "auto menus width").integer(), 60);
    EXPECT_EQ(written("Edit.Menu", "reference menu left width").integer(), 50);
    EXPECT_EQ(written("Edit.Menu", "index menu max count").integer(), 20);
}

TEST_F(PrefWindowTest, SizeAndScalePopUpsShowOtherValuesInTheirExtraItem)
{
    launch();
    dd().setFontSize(12.5);
    dd().setSizingScale(1.1);
    open("font");
    auto* size = qobject_cast<QComboBox*>(control(310));
    auto* scale = qobject_cast<QComboBox*>(control(315));
    EXPECT_EQ(size->currentText(), "12.5 pt");
    EXPECT_EQ(selected_Tag(size), 9998);
    EXPECT_EQ(scale->currentText(), "110%");
    choose(310, 120);
    EXPECT_DOUBLE_EQ(dd().biFont().size, 12);
    EXPECT_EQ(selected_Tag(size), 120);
    EXPECT_TRUE(qobject_cast<QListView*>(size->view())->isRowHidden(menuItemWithTag(size, 9998)));
    choose(315, 125);
    EXPECT_DOUBLE_EQ(dd().sizingScale(), 1.25);
    EXPECT_EQ(selected_Tag(scale), 125);
}

TEST_F(PrefWindowTest, EachControlKindAppliesAtOnceAndComesBackAfterARestart)
{
    launch();
    open("edit");
    click(210);  // wrap lines off
    EXPECT_FALSE(dd().wrapsLine());
    type(251, "<[x");
    EXPECT_EQ(text(251), "<>[]");
    EXPECT_EQ(dd().balanceChars(), "<>[]");
    click(260);
    EXPECT_TRUE(ZCloseSymbolPref::closeSymbolsEnabled());
    click(270);
    open("font");
    auto* comment = dynamic_cast<ZBColorWell*>(control(333));
    ASSERT_NE(comment, nullptr);
    comment->takeChosenColor(QColor(0, 128, 0));
    EXPECT_NEAR(dd().colorForTeX(3)->green, 128 / 255.0, 1e-6);
    choose(319, 0);
    EXPECT_EQ(dd().fontSizeAdjustMode(), 0);
    open("find");
    click(421);  // spelling inside math off
    open("menu");
    click(650);
    ZBPrefWindow::closeShared();
    quit();

    EXPECT_EQ(written("Edit", "wrap line").boolean(), false);
    EXPECT_EQ(*written("Edit", "check brackets list").string(), "<>[]");
    EXPECT_EQ(written("Edit", "close symbols").boolean(), true);
    EXPECT_EQ(written("Edit.Dialog", "edit palette restores").boolean(), true);
    EXPECT_EQ(written("Edit.Find", "spell check in math").boolean(), false);
    EXPECT_EQ(written("Edit.Menu", "prefers morvane menukeys").boolean(), true);
    EXPECT_EQ(*written("Other", "FontSizeAdjustMode").string(), "dont");

    // A new process starts from the defaults, then reads the file.
    dd().setWrapsLine(true);
    dd().setColor_forTeX(ZColor::make(1, 0, 0), 3);
    launch();
    open("edit");
    EXPECT_FALSE(read_Bool(control(210)));
    EXPECT_TRUE(read_Bool(control(260)));
    EXPECT_TRUE(read_Bool(control(270)));
    open("font");
    EXPECT_EQ(dynamic_cast<ZBColorWell*>(control(333))->color(), QColor(0, 128, 0));
    open("find");
    EXPECT_FALSE(read_Bool(control(421)));
    open("menu");
    EXPECT_TRUE(read_Bool(control(650)));
}

TEST_F(PrefWindowTest, ANumberTypedThenAnotherWindowActivatedIsApplied)
{
    launch();
    ZBPrefWindow* window = open("edit");
    auto* field = qobject_cast<QLineEdit*>(control(220));
    window->window()->activateWindow();
    field->setFocus();
    field->setText("7");  // typed, not confirmed
    QApplication::setActiveWindow(window->window());
    QEvent deactivate(QEvent::WindowDeactivate);
    QApplication::sendEvent(window->window(), &deactivate);
    EXPECT_DOUBLE_EQ(dd().tabNumChars(), 7);
}

TEST_F(PrefWindowTest, ProgressIndicatorsByKind)
{
    launch();
    ZBPrefWindow* window = open("edit");
    window->setShowsProgressIndicator_showsFlag(1, true);
    EXPECT_FALSE(window->progressIndicator(1)->isHidden());
    window->setShowsProgressIndicator_showsFlag(1, false);
    EXPECT_TRUE(window->progressIndicator(1)->isHidden());
    window->setShowsProgressIndicator_showsFlag(3, true);  // no such indicator: nothing
    EXPECT_TRUE(window->progressIndicator(1)->isHidden());
    EXPECT_TRUE(window->progressIndicator(2)->isHidden());
}

}  // namespace
