// The find panel's fields and selection pick-up, the go-to-line and line-format sheets and the
// yen-to-backslash field editor, on real widgets.
#include "ZBEditView.h"
#include "ZBFindPanel.h"
#include "ZBLineFormatPanel.h"
#include "ZBLineNumberPanel.h"
#include "ZBYenToBSEditor.h"
#include "ZBCtrlOwner.h"
#include "ZFindEngine.h"
#include "ZTag.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// processEvents handles what is pending when it runs. The repeated passes also give events posted
// by those handlers a turn, so a click's or sheet's effects are in place before the expectations
// read them.
void settle()
{
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
}

QWidget* tagged(QWidget* root, long tag)
{
    return viewWithTag(root, tag);
}

// The panel is shared by the whole process while the view is new for each test. Field text and
// checkbox states can therefore survive from one test to the next, and a test must set or restore
// what it depends on.
class FindPanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        view = std::make_unique<ZBEditView>();
        view->setupInitialStatus();
        // Gives the ranges used below: the letters fill 0 to 299, the space is 300 and the two
        // kanji are 301 and 302, so {301, 2} selects exactly 漢字.
        ZAttrString s(QString(300, u'a') + QStringLiteral(" 漢字 end"));
        view->useAttributedString_monoStyledFlag(&s, 1);
        // The lambda reads the view through the fixture on each call, so it must not outlive the
        // fixture; TearDown replaces it with empty sources.
        setFindPanelSources(ZFindPanelSources{[this] { return static_cast<QWidget*>(view.get()); }, {}, {}});
        setFindEntersSelection(true);
    }
    void TearDown() override
    {
        // The pointer is tested because a test may end before a panel exists.
        if (ZBFindPanel* p = ZBFindPanel::sharedPanel())
            p->window()->hide();
        setFindPanelSources({});
    }
    QString findField() const
    {
        // The casts are unchecked: tag 11 must stay an editable combo box, since lineEdit() is
        // null for one that is not editable.
        return static_cast<QComboBox*>(tagged(ZBFindPanel::sharedPanel()->window(), 11))->lineEdit()->text();
    }
    void post() { ZBFindPanel::postPanelForTextView_book_findMode_findOption(view.get(), nullptr, 1, 0); }
    std::unique_ptr<ZBEditView> view;
};

// The order matters. The refused selection of 256 is tried while the field still holds 漢字, a text
// those letters could not have produced, so an unchanged field proves the refusal. The 255 case
// then shows the limit is inclusive.
TEST_F(FindPanelTest, ShowingThePanelTakesASelectionOfUpTo255Characters)
{
    view->setSelectedRange({301, 2});
    post();
    EXPECT_EQ(findField(), QStringLiteral("漢字"));
    // 256 characters leave the field alone; 255 replace it.
    view->setSelectedRange({0, 256});
    post();
    EXPECT_EQ(findField(), QStringLiteral("漢字"));
    view->setSelectedRange({0, 255});
    post();
    EXPECT_EQ(findField(), QString(255, u'a'));
    // Still at the last match of that view: the field stays as the user left it.
    view->setSelectedRange({301, 2});
    // The selection is 漢字 again, which an ordinary showing would copy into the field. Only the
    // record of this view as the last one searched lets the typed text survive.
    ZBFindPanel::saveLastFoundTextView(view.get());
    static_cast<QComboBox*>(tagged(ZBFindPanel::sharedPanel()->window(), 11))->lineEdit()->setText("kept");
    post();
    EXPECT_EQ(findField(), QStringLiteral("kept"));
}

TEST_F(FindPanelTest, TypedYenBecomesBackslashAndWholeBookDisablesReplaceAll)
{
    post();
    QWidget* w = ZBFindPanel::sharedPanel()->window();
    auto* field = static_cast<QComboBox*>(tagged(w, 11))->lineEdit();
    // The conversion belongs to the editor class, so the combo box must have been given this
    // editor in place of its stock line edit; the typing below would otherwise keep the yen sign.
    ASSERT_NE(dynamic_cast<ZBYenToBSEditor*>(field), nullptr);
    // The shared panel may still hold text from an earlier test, and keyClicks would add to it.
    field->clear();
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("¥section"));
    EXPECT_EQ(field->text(), QStringLiteral("\\section"));
    // Recomputes the enabled states from the current field and checkboxes. Calling it directly,
    // here and after the checkbox changes, keeps the test independent of signal timing.
    ZBFindPanel::sharedPanel()->setup_FindButtons();
    EXPECT_TRUE(tagged(w, 4)->isEnabled());
    static_cast<QCheckBox*>(tagged(w, 21))->setChecked(true);
    ZBFindPanel::sharedPanel()->setup_FindButtons();
    EXPECT_FALSE(tagged(w, 4)->isEnabled());
    // Restores the shared checkbox, which would otherwise leave the button disabled for later
    // tests.
    static_cast<QCheckBox*>(tagged(w, 21))->setChecked(false);
}

TEST(YenToBSEditor, PasteTurnsYenAndLineEndsIntoBackslashAndLineFeed)
{
    ZBYenToBSEditor editor;
    editor.show();
    // Covers both foreign line ends: the CR LF pair must become one line feed, not two, and the
    // lone CR must become one as well.
    QApplication::clipboard()->setText(QStringLiteral("a¥b\r\nc\rd"));
    editor.setFocus();
    QTest::keySequence(&editor, QKeySequence::Paste);
    EXPECT_EQ(editor.text(), QStringLiteral("a\\b\nc\nd"));
    editor.clear();
    // Inserting from code takes neither the key nor the paste route, so it needs its own check.
    editor.insertText(QStringLiteral("¥¥"));
    EXPECT_EQ(editor.text(), QStringLiteral("\\\\"));
}

TEST(LineFormatPanel, AcceptsOnlyValuesInRange)
{
    QWidget window;
    window.show();
    // Both ranges include their ends: 1 to 32 for the tab and 10% to 1000% for the height. Each
    // end appears once as accepted, beside a value just outside it that is refused.
    struct Case {
        const char* tab;
        const char* height;
        bool accepted;
    } cases[] = {
        {"1.0", "100.00%", true}, {"32.0", "100.00%", true}, {"0.5", "100.00%", false}, {"33.0", "100.00%", false},
        {"4.0", "10.00%", true},  {"4.0", "1000.00%", true}, {"4.0", "9.00%", false},   {"4.0", "1001.00%", false},
    };
    for (const Case& c : cases) {
        int calls = 0;
        double gotTab = 0, gotHeight = 0;
        bool gotWraps = false;
        // The height goes in and comes out as the extra over single spacing, while the field shows
        // the total: 0.5 appears as 150%. The receiver captures this iteration's locals by
        // reference, so the sheet has to be closed before the iteration ends.
        ZBLineFormatPanel* panel =
            ZBLineFormatPanel::beginSheetForLineFormatReceiver_window_wrapsLines_tabChars_lineHeight(
                [&](bool wraps, double tab, double height) {
                    ++calls;
                    gotWraps = wraps;
                    gotTab = tab;
                    gotHeight = height;
                },
                &window, true, 4, 0.5);
        QDialog* sheet = panel->window();
        EXPECT_NEAR(read_Double(tagged(sheet, 120)), 1.5, 1e-9);
        EXPECT_TRUE(static_cast<QLineEdit*>(tagged(sheet, 120))->text().endsWith(u'%'));
        static_cast<QLineEdit*>(tagged(sheet, 110))->setText(QString::fromLatin1(c.tab));
        static_cast<QLineEdit*>(tagged(sheet, 120))->setText(QString::fromLatin1(c.height));
        static_cast<QPushButton*>(tagged(sheet, 10))->click();
        settle();
        EXPECT_EQ(calls, c.accepted ? 1 : 0) << c.tab << " " << c.height;
        if (c.accepted) {
            EXPECT_TRUE(gotWraps);
            EXPECT_NEAR(gotTab, QString::fromLatin1(c.tab).toDouble(), 1e-9);
            EXPECT_NEAR(gotHeight, QString::fromLatin1(c.height).chopped(1).toDouble() / 100 - 1, 1e-9);
        } else {
            // The offending field is selected and the sheet stays.
            EXPECT_TRUE(sheet->isVisible());
            // Cancelling closes the refused sheet before the next case opens one on the same
            // window, and shows that leaving this way does not call the receiver either.
            static_cast<QPushButton*>(tagged(sheet, 20))->click();
            settle();
            EXPECT_EQ(calls, 0);
        }
    }
}

TEST(LineNumberPanel, AnswersALineAndOffsetAndRemembersTheMode)
{
    // The panel keeps its mode and checkbox between openings, so without this reset the result
    // would depend on which tests ran before.
    ZBLineNumberPanel::resetRememberedValues();
    QWidget window;
    window.show();
    // -9 is a value no answer here produces, so finding it later means the receiver was not
    // called.
    int64_t line = -9, offset = -9;
    auto open = [&](int64_t texLine) {
        return ZBLineNumberPanel::beginSheetForLineReceiver_window_documentLine_charOffset_totalChars_book_texLine(
            [&](int64_t l, int64_t o) {
                line = l;
                offset = o;
            },
            &window, 4, 2, 500, nullptr, texLine, nullptr);
    };
    ZBLineNumberPanel* panel = open(-1);
    QDialog* sheet = panel->window();
    EXPECT_EQ(static_cast<QLineEdit*>(tagged(sheet, 110))->text(), QStringLiteral("5"));
    EXPECT_EQ(static_cast<QLineEdit*>(tagged(sheet, 130))->text(), QStringLiteral("3"));
    EXPECT_FALSE(panel->isTeXLineMode());
    // Typing into the offset field turns its checkbox on.
    auto* offsetField = static_cast<QLineEdit*>(tagged(sheet, 130));
    offsetField->setFocus();
    // Selecting the prefilled 3 makes the typed 7 replace it rather than join it.
    offsetField->selectAll();
    QTest::keyClicks(offsetField, "7");
    EXPECT_TRUE(static_cast<QCheckBox*>(tagged(sheet, 135))->isChecked());
    static_cast<QLineEdit*>(tagged(sheet, 110))->setText("12");
    // Code 1 accepts. The answers return to counting from zero: 12 becomes 11 and 7 becomes 6.
    panel->endWithCode(1);
    settle();
    EXPECT_EQ(line, 11);
    EXPECT_EQ(offset, 6);
    // The offset checkbox is remembered; without it the offset is 0.
    panel = open(9);
    sheet = panel->window();
    EXPECT_FALSE(panel->isTeXLineMode());  // the last answer was a document line
    EXPECT_TRUE(static_cast<QCheckBox*>(tagged(sheet, 135))->isChecked());
    static_cast<QCheckBox*>(tagged(sheet, 135))->setChecked(false);
    panel->endWithCode(1);
    settle();
    // The line field was filled afresh from the document line, so the earlier 12 is not remembered
    // and the answer is 4.
    EXPECT_EQ(line, 4);
    EXPECT_EQ(offset, 0);
    // Cancel calls nobody.
    line = -9;
    panel = open(-1);
    panel->endWithCode(0);
    settle();
    EXPECT_EQ(line, -9);
}

}  // namespace
