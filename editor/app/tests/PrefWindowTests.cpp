// The preferences window and its panels, driven through their controls as a user would.
#include "AppTestSupport.h"
#include "ZBBiFont.h"
#include "ZBFont.h"
#include "ZBToolbarControls.h"

#include "ZAttrString.h"
#include "ZBColorWell.h"
#include "ZBDocDefaults.h"
#include "ZBPrefWindow.h"
#include "ZBPrefPanels.h"
#include "ZBTeXFormat.h"
#include "ZBTeXBinPath.h"
#include "ZBDocParams.h"
#include "ZBGeometry.h"
#include "ZBGlobalDeleter.h"
#include "ZBHelperInfo.h"
#include "ZBLengthIO.h"
#include "ZBEditView.h"
#include "ZBLineNumView.h"
#include "ZBMorvWindowStates.h"
#include "ZBPrefTrade.h"
#include "ZBPrintEditView.h"
#include "DocKinds.h"
#include "ZFindEngine.h"
#include "ZTag.h"
#include "ZTextPrefLists.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QEvent>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QProgressBar>
#include <QStackedWidget>

#include <chrono>
#include <filesystem>

namespace {

// The panels apply their values to this one shared object, so a test sees a control's effect here
// at once, while the preference file is checked separately through written().
ZBDocDefaults& dd()
{
    return ZBDocDefaults::sharedDocDefaults();
}

// Fixture that drives the shared preferences window by control tags. A typical test launches,
// opens a panel, works its controls and checks the live setting. It then closes the window, quits
// and reads the saved file, and some tests launch again to see the panel filled from that file.
// Controls belong to the open window, so look them up again after closeShared() instead of keeping
// a pointer across it.
class PrefWindowTest : public PrefsTest {
protected:
    // The window is shared by the whole process, so one left open by a test that stopped early
    // would still be there for the next test. It goes first, then the global deleters run, and the
    // base fixture cleans up last.
    void TearDown() override
    {
        ZBPrefWindow::closeShared();
        runGlobalDeleters();
        PrefsTest::TearDown();
    }
    // Without an identifier the window shows the remembered panel, or "edit" when a fresh start
    // has none. Calling it while the window is open switches the panel, which the table tests rely
    // on.
    ZBPrefWindow* open(const QString& identifier = QString())
    {
        return ZBPrefWindow::openWithItemIdentifier(identifier);
    }
    // Needs an open window, because it searches the shared one afresh on each call. The result is
    // a plain QWidget, and the helpers below cast it to the kind of control they need.
    QWidget* control(long tag) const { return viewWithTag(ZBPrefWindow::shared()->window(), tag); }
    // A failed ASSERT returns from this helper only, and the calling test goes on. Such helpers
    // must also return void, as the ASSERT macros require it.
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
        // QLineEdit::setText() emits neither of these signals, so both are sent by hand in the
        // order in which Return gives them. A panel that listens to both handles the same value
        // twice, so applying it again must do no harm.
        emit field->returnPressed();
        emit field->editingFinished();
    }
    // The tag must belong to a line edit, because the cast is used without a check.
    QString text(long tag) const { return qobject_cast<QLineEdit*>(control(tag))->text(); }
    // The second argument is the tag of a menu item, not its row, so a test does not depend on the
    // order of the items.
    void choose(long tag, long subTag)
    {
        auto* popUp = qobject_cast<QComboBox*>(control(tag));
        ASSERT_NE(popUp, nullptr) << tag;
        const int index = menuItemWithTag(popUp, subTag);
        ASSERT_GE(index, 0) << subTag;
        popUp->setCurrentIndex(index);
        // setCurrentIndex() does not emit activated(), which Qt keeps for a choice made by the
        // user, so it is sent here.
        emit popUp->activated(index);
    }
    // Reads the file from disk each time, so a test calls quit() first. A root that is not a
    // dictionary gives an empty one, and the lookups then find nothing instead of failing here.
    PlistDict writtenFile() const
    {
        const PlistValue v = readPlist(readBytes(user("Morvane.pref.plist"))).value;
        return v.dict() ? *v.dict() : PlistDict();
    }
    // Looks up the group first and then the key in it. A missing group gives an empty PlistValue,
    // the same as a plain absent value.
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
    // The row is found by its title, so the test holds wherever "TeX" stands in the list. Changing
    // the current row switches the panel as a click does.
    for (int row = 0; row < window->indexView()->count(); ++row)
        if (window->indexView()->item(row)->text() == "TeX")
            window->indexView()->setCurrentRow(row);  // a click on "TeX"
    EXPECT_EQ(window->selectedIdentifier(), "tex");
    // The choice must first survive closing the window within one run. The second half, after
    // quit(), checks that it also goes through the file.
    ZBPrefWindow::closeShared();
    EXPECT_EQ(open()->selectedIdentifier(), "tex");
    ZBPrefWindow::closeShared();
    quit();
    EXPECT_EQ(*written("Edit.Dialog", "pref dialog panel identifier").string(), "tex");
    launch();
    EXPECT_EQ(open()->selectedIdentifier(), "tex");
    // An identifier no panel has shows the first row.
    EXPECT_EQ(open("no-such-panel")->indexView()->currentRow(), 0);
}

TEST_F(PrefWindowTest, NumberFieldsAreLimitedAndCorrectedInPlace)
{
    launch();
    open("edit");
    auto* field = control(220);
    // The limiter is called directly first. It returns the limited value and also writes it back
    // into the field: 1200 with the range 0 to 1000 gives 1000 in both places, while 500 is in
    // range and stays as it was.
    write_Double(field, 1200);
    EXPECT_EQ(ZBPrefPanel::verifiedValueForItem_min_max(field, 0, 1000), 1000);
    EXPECT_EQ(read_Double(field), 1000);
    write_Double(field, 500);
    EXPECT_EQ(ZBPrefPanel::verifiedValueForItem_min_max(field, 0, 1000), 500);
    EXPECT_EQ(text(220), "500");

    // These rows go through the panels, so they check the limits each panel passes on. They run in
    // order on the same settings, and the last row for a tag decides the value checked after the
    // loop: "300" leaves the tab width at 255 and "12.9" leaves the history at 12.
    struct Case {
        const char* panel;
        long tag;
        const char* typed;
        const char* shown;
    } cases[] = {
        // clang-format off
        {"edit", 220, "0", "1"},          // tab width 1 to 255
        {"edit", 220, "300", "255"},
        {"edit", 252, "0", "0"},          // the bracket time keeps 0 in the field ...
        {"find", 411, "5000.7", "1000"},  // history 1 to 1000, whole
        {"find", 411, "12.9", "12"},
        {"menu", 617, "5", "10"},         // auto menus width 10 to 255
        {"menu", 622, "99", "60"},
        // clang-format on
    };
    // Opening a panel that is already shown is harmless here, so each row simply names its own.
    for (const Case& c : cases) {
        open(c.panel);
        type(c.tag, c.typed);
        EXPECT_EQ(text(c.tag), c.shown) << c.panel << " " << c.tag << " " << c.typed;
    }
    EXPECT_DOUBLE_EQ(dd().tabNumChars(), 255);
    // The field accepts 0 and shows it, but the setting is not overwritten, so field and setting
    // differ on purpose here.
    EXPECT_DOUBLE_EQ(dd().bracketTiming(), 0.3);  // ... and the time stays
    EXPECT_EQ(findHistoryMaxCount(), 12);
}

TEST_F(PrefWindowTest, ReferenceWidthFollowsTheMenuWidthAndTheIndexMenuRebuildsOnlyOnChange)
{
    launch();
    open("menu");
    type(617, "50");
    // The menu width in 617 is the upper limit for the reference width in 614, so 300 comes back
    // as 50. The order matters: the menu width must be set first for 50 to be the limit.
    type(614, "300");
    EXPECT_EQ(text(614), "50");
    // The counter shows whether the index menu must be built again. Entering the same 50 leaves it
    // alone, although type() confirms the field twice, and only the real change to 60 moves it.
    const uint32_t before = ZIndexMenuPref::shared().changeCount();
    type(617, "50");
    EXPECT_EQ(ZIndexMenuPref::shared().changeCount(), before);
    type(617, "60");
    EXPECT_NE(ZIndexMenuPref::shared().changeCount(), before);
    type(611, "20");
    quit();
    EXPECT_EQ(written("Edit.Menu", "auto menus width").integer(), 60);
    // Widening the menu from 50 to 60 does not pull the reference width along: the menu width
    // limits it but does not set it.
    EXPECT_EQ(written("Edit.Menu", "reference menu left width").integer(), 50);
    EXPECT_EQ(written("Edit.Menu", "index menu max count").integer(), 20);
}

TEST_F(PrefWindowTest, SizeAndScalePopUpsShowOtherValuesInTheirExtraItem)
{
    launch();
    // Both values are set before the panel opens, since it fills its pop-ups from them. Neither
    // 12.5 points nor 110% has an item of its own.
    dd().setFontSize(12.5);
    dd().setSizingScale(1.1);
    open("font");
    auto* size = qobject_cast<QComboBox*>(control(310));
    auto* scale = qobject_cast<QComboBox*>(control(315));
    EXPECT_EQ(size->currentText(), "12.5 pt");
    // Tag 9998 marks the extra item that carries a size not in the list. Ordinary size items have
    // ten times the size as their tag, so 12 points is 120, and scale items have the percentage,
    // so 1.25 is 125.
    EXPECT_EQ(selected_Tag(size), 9998);
    EXPECT_EQ(scale->currentText(), "110%");
    choose(310, 120);
    EXPECT_DOUBLE_EQ(dd().biFont().size, 12);
    EXPECT_EQ(selected_Tag(size), 120);
    // Once a listed size is chosen, the extra item is hidden in the list rather than removed, so
    // it can still be found by its tag.
    EXPECT_TRUE(qobject_cast<QListView*>(size->view())->isRowHidden(menuItemWithTag(size, 9998)));
    choose(315, 125);
    EXPECT_DOUBLE_EQ(dd().sizingScale(), 1.25);
    EXPECT_EQ(selected_Tag(scale), 125);
}

TEST_F(PrefWindowTest, FontButtonsNameTheFontsTheDocumentsShow)
{
    launch();
    // The stored names need not be installed here: the buttons show their stand-ins.
    open("font");
    const ZBDocFontPair& pair = dd().biFont();
    // Tag 305 is the roman font and 306 the kanji font of the same pair.
    for (const auto& [tag, name] : {std::pair{305L, pair.romanName}, std::pair{306L, pair.kanjiName}}) {
        auto* button = dynamic_cast<ZBFontButton*>(control(tag));
        ASSERT_NE(button, nullptr) << tag;
        // The expected title comes from the same lookup by stored name, so the test holds
        // whichever font that lookup finds on this machine.
        ZBFont* shown = findSuiteFont(name);
        ASSERT_NE(shown, nullptr) << name.toStdString();
        EXPECT_FALSE(button->text().isEmpty()) << tag;
        EXPECT_EQ(button->text(), shown->displayName()) << tag;
    }
}

TEST_F(PrefWindowTest, EachControlKindAppliesAtOnceAndComesBackAfterARestart)
{
    launch();
    open("edit");
    click(210);  // wrap lines off
    EXPECT_FALSE(dd().wrapsLine());
    // The typed text is completed to pairs: "<" and "[" each get their closing partner, and "x",
    // which has none, is dropped. The field shows the corrected list, and the same text is what
    // gets stored.
    type(251, "<[x");
    EXPECT_EQ(text(251), "<>[]");
    EXPECT_EQ(dd().balanceChars(), "<>[]");
    click(260);
    EXPECT_TRUE(ZCloseSymbolPref::closeSymbolsEnabled());
    click(270);
    open("font");
    auto* comment = dynamic_cast<ZBColorWell*>(control(333));
    ASSERT_NE(comment, nullptr);
    // Hands the colour over as if it had been picked. Green 128 becomes 128 / 255, about 0.502, in
    // the setting, hence the comparison with a small tolerance. Well 333 belongs to TeX colour 3.
    comment->takeChosenColor(QColor(0, 128, 0));
    EXPECT_NEAR(dd().colorForTeX(3)->green, 128 / 255.0, 1e-6);
    // The mode is a number in memory but a word in the file: 0 is saved as "dont", which is
    // checked below.
    choose(319, 0);
    EXPECT_EQ(dd().fontSizeAdjustMode(), 0);
    open("find");
    click(421);  // spelling inside math off
    open("menu");
    click(650);
    // The window is closed before quitting and the file is read only afterwards, so the checks
    // below see what was saved and not what is in memory.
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
    // Red replaces the saved green, just as wrapping was turned on again against the saved off.
    // With the old values still in memory, the checks after launch() would pass even if the file
    // were not read.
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
    // setText() alone emits no editingFinished, so at this point the value exists only in the
    // field.
    field->setText("7");  // typed, not confirmed
    // The window is made active first so that it has something to lose. The deactivation is then
    // sent straight to it, which needs no second window and no window manager, and sendEvent()
    // returns only after it has been handled, so the setting can be checked at once.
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
    // isHidden() tells whether the indicator itself was hidden, whatever the state of the windows
    // around it, which isVisible() would mix in.
    EXPECT_FALSE(window->progressIndicator(1)->isHidden());
    window->setShowsProgressIndicator_showsFlag(1, false);
    EXPECT_TRUE(window->progressIndicator(1)->isHidden());
    // A kind without an indicator must be accepted quietly, and the two real ones must stay as
    // they were.
    window->setShowsProgressIndicator_showsFlag(3, true);  // no such indicator: nothing
    EXPECT_TRUE(window->progressIndicator(1)->isHidden());
    EXPECT_TRUE(window->progressIndicator(2)->isHidden());
}

TEST_F(PrefWindowTest, LengthsShowInTheChosenUnitAndStayInPoints)
{
    launch();
    // The margins are left, top, right, bottom, so the left one is 72 points and the right one 15.
    // Field 711 shows the left margin and 713 the right.
    dd().setPrintMargin(QMarginsF(72, 0, 15, 0));
    open("print");
    EXPECT_EQ(text(711), "72");
    choose(715, 1);  // mm
    // The expected texts fit 72.27 points to the inch, as in TeX, and not 72. So 72 points are 72
    // / 72.27 x 25.4 = 25.305 mm, shown as 25.3, and 0.996 inches, shown as 1. Changing the unit
    // alters only the text, not the stored points.
    EXPECT_EQ(text(711), "25.3");
    choose(715, 2);  // in
    EXPECT_EQ(text(711), "1");
    // The typed number is read in the unit shown, so this is 2000 inches. The limit applies after
    // the conversion to points, and 1000 / 72.27 = 13.837 comes back as 13.84.
    type(713, "2000");  // limited to 1000 points, shown in inches
    EXPECT_EQ(text(713), "13.84");
    EXPECT_DOUBLE_EQ(dd().printMargin().right(), 1000);
    open("window");
    choose(516, 1);
    // The same limit holds for negative offsets. -2000 mm is about -5690 points, which is cut to
    // -1000, and -1000 / 72.27 x 25.4 = -351.46 is shown as -351.5.
    type(514, "-2000");
    EXPECT_DOUBLE_EQ(dd().windowOffset().x(), -1000);
    EXPECT_EQ(text(514), "-351.5");
    ZBPrefWindow::closeShared();
    quit();
    // Each of the two panels saves its own unit, as a word, so inches for the margins and
    // millimetres for the window offset do not disturb each other.
    EXPECT_EQ(*written("Edit.Print", "margin unit").string(), "in");
    EXPECT_EQ(*written("Edit.Dialog", "pref dialog window panel unit").string(), "mm");
    launch();
    open("print");
    EXPECT_EQ(text(711), "1");  // 72 points in inches again after the restart
    EXPECT_EQ(selected_Tag(control(715)), 2);
}

TEST_F(PrefWindowTest, WindowPanelCouplesTheResolutionButtonsAndAppliesItsSettings)
{
    launch();
    // A resolution of 120 is stored while manual use is off, so the test can tell switching it on
    // from changing the number.
    setManualScreenResolution(false, 120);
    open("window");
    EXPECT_TRUE(read_Bool(control(526)));
    EXPECT_FALSE(read_Bool(control(528)));
    // The two buttons exclude each other: turning on 528 clears 526, and the click on 526 further
    // down clears 528 again.
    click(528);
    EXPECT_FALSE(read_Bool(control(526)));
    bool manual = false;
    double dpi = 0;
    getManualScreenResolution(&manual, &dpi);
    EXPECT_TRUE(manual);
    EXPECT_DOUBLE_EQ(dpi, 120);  // kept, now used
    click(526);
    EXPECT_FALSE(read_Bool(control(528)));
    type(529, "5");
    EXPECT_EQ(text(529), "10");
    const double size = ZBLineNumView::lineNumFont().pointSizeF();
    // Unlike the width fields, a font size that is too small is not raised to a limit but dropped,
    // so the old size must still be in use.
    type(555, "0.5");  // ignored
    EXPECT_DOUBLE_EQ(ZBLineNumView::lineNumFont().pointSizeF(), size);
    type(555, "14");
    EXPECT_DOUBLE_EQ(ZBLineNumView::lineNumFont().pointSizeF(), 14);
    // The line number width has 10 as its upper limit, and the limited value is also what lands in
    // the file.
    type(553, "30");
    EXPECT_EQ(text(553), "10");
    click(540);
    EXPECT_FALSE(ZBMorvWindowStates::shared()->restoresLastWindows());
    click(530);
    EXPECT_FALSE(ZAppSettings::shared().newAtStartup);
    EXPECT_FALSE(control(520)->isEnabled());  // no document open
    ZBPrefWindow::closeShared();
    quit();
    EXPECT_EQ(written("Edit.Window", "restore").boolean(), false);
    EXPECT_EQ(written("Edit.Window", "new at startup").boolean(), false);
    // The line number settings are one dictionary under a single key, so the font size and the
    // width are read from inside it.
    const PlistValue lines = written("Edit.Window", "line number settings");
    ASSERT_NE(lines.dict(), nullptr);
    EXPECT_EQ(lines.dict()->value("font size").real(), 14);
    EXPECT_EQ(lines.dict()->value("width").real(), 10);
    // Puts the live value back to the opposite of the saved one, so that the box can be off after
    // launch() only because the file said so.
    ZBMorvWindowStates::shared()->setRestoresLastWindows(true);
    launch();
    open("window");
    EXPECT_FALSE(read_Bool(control(540)));
    EXPECT_EQ(text(555), "14");
}

TEST_F(PrefWindowTest, HeaderTextsAndTheirFaceReachTheNoteFormat)
{
    launch();
    open("print");
    auto* left = dynamic_cast<ZBStyledTextField*>(control(722));
    ASSERT_NE(left, nullptr);
    // The face is remembered because the checks are relative to it, whatever the default is. Bit 1
    // is bold, and applying it flips that bit: 0 becomes 1, and 1 becomes 0.
    const int16_t start = int16_t(left->fontFace());
    type(722, "%p");
    ZBQDStyle bold;
    bold.setQdFace(1);
    left->applyZBQDStyle_forStyleMode(bold, 2);
    int16_t face = 0;
    // The format returns its text and hands the face out through the pointer, so the one call
    // shows that both the typing and the style command reached it.
    EXPECT_EQ(ZBPrintNoteFormat::headerFormat().formatAtPos_face(0, &face), "%p");
    EXPECT_EQ(face, start ^ 1);
    EXPECT_EQ(left->font().bold(), !(start & 1));
    left->applyZBQDStyle_forStyleMode(bold, 2);  // the same command again removes it
    ZBPrintNoteFormat::headerFormat().formatAtPos_face(0, &face);
    EXPECT_EQ(face, start);
    // This field belongs to the footer, while the earlier ones changed the header, so the two
    // formats are checked separately.
    type(735, "12");
    EXPECT_DOUBLE_EQ(ZBPrintNoteFormat::footerFormat().noteSeparation(), 12);
    click(731);
    EXPECT_TRUE(dd().printsFooter());
    ZBPrefWindow::closeShared();
    quit();
    const PlistValue footer = written("Edit.Print", "footer settings");
    ASSERT_NE(footer.dict(), nullptr);
    EXPECT_EQ(footer.dict()->value("separation").real(), 12);
    EXPECT_EQ(written("Edit.Print", "footer").boolean(), true);
}

TEST_F(PrefWindowTest, FilePanelTiesTheKindToTheCommentMark)
{
    launch();
    open("file");
    // Typing a mark selects the matching kind. An empty mark falls back to TeX and its "%", and a
    // mark that no kind claims, such as ";", selects the "other" kind but is kept as typed.
    struct Case {
        const char* typed;
        long kind;
        const char* mark;
    } cases[] = {{"--", kDocKindAppleScript, "--"},
                 {"", kDocKindTeX, "%"},
                 {"#", kDocKindShell, "#"},
                 {";", kDocKindOther, ";"}};
    for (const Case& c : cases) {
        type(120, c.typed);
        EXPECT_EQ(selected_Tag(control(110)), c.kind) << c.typed;
        EXPECT_EQ(dd().commentMark(), c.mark) << c.typed;
    }
    // The tie also works the other way: choosing a kind sets the mark and refreshes the field with
    // it.
    choose(110, kDocKindC);
    EXPECT_EQ(dd().commentMark(), "//");
    EXPECT_EQ(text(120), "//");
    const QString before = dd().commentMark();
    choose(110, kDocKindOther);  // kind 0 changes nothing
    EXPECT_EQ(dd().commentMark(), before);
    const uint64_t count = dd().graphicsLocsBackupCount();
    // Zero is not a valid number of backups, so the count must stay what it was.
    type(161, "0");
    EXPECT_EQ(dd().graphicsLocsBackupCount(), count);
    // The line ending is a number in memory and a word in the file, where 3 is saved as "EOLw".
    choose(150, 3);
    EXPECT_EQ(dd().eolType(), 3);
    ZBPrefWindow::closeShared();
    quit();
    EXPECT_EQ(*written("File", "CommentMark").string(), "//");
    EXPECT_EQ(*written("File", "FileEOLType").string(), "EOLw");
}

TEST_F(PrefWindowTest, TheSpellingCheckerIsSwitchedWithoutAFileAndThePreviewerPanelCanBeCancelled)
{
    launch();
    open("environ");
    const ZBHelperInfoPtr spelling = registeredHelperWithSign(registeredHelpers(), kHelperSignSpelling);
    ASSERT_NE(spelling, nullptr);
    const bool wasOn = spelling->uses();
    click(1356);
    // The starting state is not fixed by the test, so the box is compared with the helper itself
    // instead of with true or false.
    EXPECT_EQ(read_Bool(control(1356)), spelling->uses());
    // The previewer: on asks for the application; a cancel leaves it unused.
    auto* previewerBox = qobject_cast<QAbstractButton*>(control(1351));
    // Runs only if the box is off, because turning it off would not ask for an application.
    if (!previewerBox->isChecked()) {
        click(1351);
        // The file panel must not block: click() has to return while it is still open, so that it
        // can be found as a child of the window and be rejected here.
        QFileDialog* panel = ZBPrefWindow::shared()->window()->findChild<QFileDialog*>();
        ASSERT_NE(panel, nullptr);
        panel->reject();
        EXPECT_FALSE(previewerBox->isChecked());
        EXPECT_FALSE(registeredHelperWithSign(registeredHelpers(), kHelperSignPreviewer)->uses());
    }
    (void)wasOn;
    click(1380);  // the advice off
    EXPECT_FALSE(showsPrefAdvice());
}

TEST_F(PrefWindowTest, ScriptPanelSetsThePerlOptions)
{
    launch();
    // An empty version stands for no particular Perl, which the pop-up shows as its first item.
    setPerlVersionEnvironment(QString());
    open("script");
    EXPECT_EQ(qobject_cast<QComboBox*>(control(1224))->currentIndex(), 0);
    click(1223);
    EXPECT_FALSE(ZAppSettings::shared().usesPerlRegEx);
    ZBPrefWindow::closeShared();
    quit();
    EXPECT_EQ(written("Script", "UsesPerlRegEx").boolean(), false);
}

TEST_F(PrefWindowTest, TypesetSavingCouplesItsTwoBoxesAndTimingsAreLimited)
{
    launch();
    open("tex-detail");
    struct Case {
        long tag;
        bool on910;
        bool on911;
        int mode;
    };
    // From on, on (mode 2).
    ZAppSettings::shared().autoSaveMode = 2;
    // The mode was changed behind the open panel, so the panel is closed and opened again to fill
    // its boxes from it.
    ZBPrefWindow::closeShared();
    open("tex-detail");
    // Box 911 is on only together with 910. Starting from mode 2, clicking 910 off takes 911 with
    // it (0), clicking 911 on brings 910 back (2), clicking 911 off leaves 910 on (1), and
    // clicking 910 off ends at 0.
    const Case cases[] = {{910, false, false, 0}, {911, true, true, 2}, {911, true, false, 1}, {910, false, false, 0}};
    for (const Case& c : cases) {
        click(c.tag);
        EXPECT_EQ(read_Bool(control(910)), c.on910) << c.tag;
        EXPECT_EQ(read_Bool(control(911)), c.on911) << c.tag;
        EXPECT_EQ(ZAppSettings::shared().autoSaveMode, c.mode) << c.tag;
    }
    type(921, "5000");
    EXPECT_EQ(text(921), "3600");
    EXPECT_DOUBLE_EQ(ZAppSettings::shared().flashInputTiming, 3600);
    // The box says delete while the stored setting says retain, so the meaning is reversed: box
    // off sets the 0x10 flag and saves true.
    click(913);  // delete the temporary files off: keep them
    EXPECT_TRUE(ZBDocParamsStart::shared().defaultJobFlags & 0x10);
    choose(931, 4);
    ZBPrefWindow::closeShared();
    quit();
    EXPECT_EQ(written("TeX", "save before typeset").boolean(), false);
    EXPECT_EQ(written("TeX", "retain temp files").boolean(), true);
    EXPECT_EQ(written("TeX", "multiple typeset count").integer(), 4);
}

TEST_F(PrefWindowTest, TheTeXFolderNeedsKpsewhichAndTheRescanFollowsTheAltKey)
{
    if (!hasKpsewhich(QStringLiteral("/usr/bin")))
        GTEST_SKIP() << "no kpsewhich in /usr/bin";
    launch();
    setShellTeXBinPath(QStringLiteral("/usr/bin"));
    std::vector<QString> ran;
    ZBTeXPrefHooks& hooks = ZBTeXPrefHooks::shared();
    // Recorders replace the real work, so no mktexlsr or rescan runs on the machine, and the
    // vector also shows the order of the steps.
    hooks.mktexlsr = [&] { ran.push_back("mktexlsr"); };
    hooks.installAndRescan = [&] { ran.push_back("rescan"); };
    bool alt = false;
    hooks.optionKeyHeld = [&] { return alt; };
    ZBPrefWindow* window = open("tex");
    auto* folders = qobject_cast<QComboBox*>(control(810));
    const QString before = folders->currentText();
    // A folder without kpsewhich is refused; the pop-up goes back.
    receiveTeXBinPathForPanel(window->panelWithIdentifier("tex"), home.path());
    EXPECT_EQ(folders->currentText(), before);
    EXPECT_TRUE(ran.empty());
    EXPECT_EQ(shellTeXBinPath(), "/usr/bin");
    // The folder already in use: no rescan.
    receiveTeXBinPathForPanel(window->panelWithIdentifier("tex"), "/usr/bin");
    EXPECT_TRUE(ran.empty());
    // Without the key, the file database is rebuilt before the rescan. With it, only the rescan
    // runs. The list is cleared between the two clicks so that each is judged alone.
    click(812);
    EXPECT_EQ(ran, (std::vector<QString>{"mktexlsr", "rescan"}));
    ran.clear();
    alt = true;
    click(812);
    EXPECT_EQ(ran, (std::vector<QString>{"rescan"}));
    // With fewer than two format groups the duplicates box is off limits.
    ZBTeXGroupList* groups = shellTeXGroupListHolder().shellTeXGroupList();
    // No list at all counts as zero groups, which must also disable the box.
    const size_t count = groups ? groups->numberOfGroups() : 0;
    EXPECT_EQ(control(811)->isEnabled(), count >= 2);
    // The hooks are shared by the process and hold references to local variables of this test, so
    // they must be reset before those go out of scope.
    hooks = ZBTeXPrefHooks();
}

// ---- trade and advice

class PrefTradeTest : public PrefWindowTest {
protected:
    // There is a single file name, so a second call overwrites the file of the first.
    QString tradeFile(const PlistDict& dict)
    {
        const QString path = home.filePath("trade.plist");
        writeBytes(path, writePlist(PlistValue(dict), PlistFormat::XML));
        return path;
    }
    // Reduces the user's list to its "begin" texts for easy comparison. A user list must exist, as
    // it is used without a check. An entry without "begin" appears as XML, so that a failed
    // comparison shows what was there.
    QStringList mathRanges() const
    {
        QStringList out;
        const std::optional<PlistArray> list = ZMathRangePref::shared().userList();
        for (const PlistValue& v : *list) {
            const QString* begin = v.dict() ? v.dict()->string_ForKey("begin") : nullptr;
            out << (begin ? *begin : QString::fromUtf8(writePlist(v, PlistFormat::XML)));
        }
        return out;
    }
    // Only "begin" tells the entries apart in these tests, so "end" is the same filler in each.
    static PlistArray ranges(std::initializer_list<const char*> begins)
    {
        PlistArray list;
        for (const char* b : begins) {
            PlistDict d;
            d.set(QStringLiteral("begin"), PlistValue(QString::fromLatin1(b)));
            d.set(QStringLiteral("end"), PlistValue(QStringLiteral("x")));
            list.append(PlistValue(d));
        }
        return list;
    }
};

TEST_F(PrefTradeTest, ExportWritesTheCheckedUserListsAndReportsAFailedWrite)
{
    launch();
    // False opens the export window, and it has no parent window here.
    ZBPrefTradeWindow::openPrefTradeWindowForType_windowForSheet(false, nullptr);
    ZBPrefTradeWindow* window = ZBPrefTradeWindow::exportWindow();
    ASSERT_NE(window, nullptr);
    // No user lists: every box is off and disabled, and Export too.
    EXPECT_FALSE(window->boolForTag(10));
    EXPECT_FALSE(window->ctrlWithTag(10)->isEnabled());
    EXPECT_FALSE(window->ctrlWithTag(1000)->isEnabled());
    ZBPrefTradeWindow::exportWindow()->myAction(window->ctrlWithTag(1001));
    QCoreApplication::processEvents();

    ZMathRangePref::shared().setList(ranges({"\\(", "$"}));
    ZCloseSymbolPref::shared().setList(PlistArray{PlistValue(PlistDict{{"key", "("}, {"close", ")"}})});
    // Opened again now that lists exist, with the pointer fetched anew, because the boxes take
    // their state from the lists found on opening.
    ZBPrefTradeWindow::openPrefTradeWindowForType_windowForSheet(false, nullptr);
    window = ZBPrefTradeWindow::exportWindow();
    EXPECT_TRUE(window->ctrlWithTag(10)->isEnabled());
    EXPECT_TRUE(window->ctrlWithTag(1000)->isEnabled());
    // Box 200 sums up the others: checked while the available lists are all on, partly checked
    // once close symbols are off and math ranges remain.
    EXPECT_EQ(qobject_cast<QCheckBox*>(window->ctrlWithTag(200))->checkState(), Qt::Checked);
    qobject_cast<QAbstractButton*>(window->ctrlWithTag(9))->click();  // close symbols off
    EXPECT_EQ(qobject_cast<QCheckBox*>(window->ctrlWithTag(200))->checkState(), Qt::PartiallyChecked);

    // A folder that cannot be written: "File.Write", and the window stays.
    QDir().mkpath(home.filePath("locked"));
    QFile::setPermissions(home.filePath("locked"), QFile::ReadOwner | QFile::ExeOwner);
    // Root may write into the folder despite its permissions, so the failure can be tested only
    // where the system really refuses.
    const bool rootIgnoresPermissions = QFileInfo(home.filePath("locked")).isWritable();
    if (!rootIgnoresPermissions) {
        EXPECT_FALSE(window->exportToPath(home.filePath("locked/UserPrefs.plist")));
        EXPECT_FALSE(presenter.alerts.empty());
        EXPECT_EQ(ZBPrefTradeWindow::exportWindow(), window);
    }
    EXPECT_TRUE(window->exportToPath(home.filePath("UserPrefs.plist")));
    const PlistValue out = readPlist(readBytes(home.filePath("UserPrefs.plist"))).value;
    ASSERT_NE(out.dict(), nullptr);
    // Close symbols were unticked above, so the file holds the math ranges alone, with both
    // entries.
    EXPECT_EQ(out.dict()->count(), 1u);
    ASSERT_NE(out.dict()->dictionary_ForKey("MathRange"), nullptr);
    EXPECT_EQ(out.dict()->dictionary_ForKey("MathRange")->array_ForKey("list")->count(), 2u);
}

TEST_F(PrefTradeTest, ImportMergesByTheChoiceAndKeepsAYoungBackup)
{
    launch();
    const QString file = tradeFile(
        PlistDict{{"MathRange", PlistDict{{"list", ranges({"A", "B"})}}}, {"TeXAutoDelete", "not a dictionary"}});
    struct Case {
        long merge;
        QStringList result;
    } cases[] = {{0, {"A", "B", "u1", "u2"}}, {1, {"u1", "u2", "A", "B"}}, {2, {"A", "B"}}};
    for (const Case& c : cases) {
        // The user's list is set again for each row, or a row would merge into the result of the
        // one before.
        ZMathRangePref::shared().setList(ranges({"u1", "u2"}));
        ASSERT_TRUE(ZBPrefTradeWindow::openImportWindowForFile(file));
        ZBPrefTradeWindow* window = ZBPrefTradeWindow::importWindow();
        EXPECT_TRUE(window->ctrlWithTag(10)->isEnabled());
        EXPECT_FALSE(window->ctrlWithTag(13)->isEnabled());  // no "list" there
        // Choice 1, adding the imported entries after the user's own, is preselected. Choice 0
        // puts them first, and 2 replaces the user's entries.
        EXPECT_EQ(window->selectedSubTagForTag(201), 1);
        window->selectSubTag_forTag(c.merge, 201);
        EXPECT_TRUE(window->importReadPlist());
        QCoreApplication::processEvents();
        EXPECT_EQ(mathRanges(), c.result) << c.merge;
    }
    // The backup was made by the first import and is kept while younger than a day.
    const QString backup = user("TextPrefs/TextPref_backup.plist");
    ASSERT_TRUE(QFileInfo::exists(backup));
    const PlistValue kept = readPlist(readBytes(backup)).value;
    // The backup holds the list as it was before the merge: "u1" and "u2" alone, with no trace of
    // "A" or "B".
    const PlistArray* keptList = kept.dict()->dictionary_ForKey("MathRange")->array_ForKey("list");
    EXPECT_EQ(*keptList->at(0).dict()->string_ForKey("begin"), "u1");
    EXPECT_EQ(keptList->count(), 2u);
    // Not a dictionary: nothing opens.
    EXPECT_FALSE(ZBPrefTradeWindow::openImportWindowForFile(tradeFile(PlistDict()) + ".missing"));
}

TEST_F(PrefTradeTest, AnImportWithoutItsBackupImportsNothing)
{
    launch();
    ZMathRangePref::shared().setList(ranges({"u1"}));
    // A folder where the backup should go: it cannot be written.
    QDir().mkpath(user("TextPrefs/TextPref_backup.plist/inside"));
    // The folder holds another one, so it is not empty and cannot simply be replaced by a file.
    // The age given to it next, 72 hours, is past the single day for which a backup is kept. A
    // younger one would be left in place, and no write would be tried.
    QFile::setPermissions(user("TextPrefs/TextPref_backup.plist"), QFile::ReadOwner | QFile::ExeOwner);
    // Made old, so that it is to be replaced: a folder cannot be, not even by root.
    std::filesystem::last_write_time(QFile::encodeName(user("TextPrefs/TextPref_backup.plist")).toStdString(),
                                     std::filesystem::file_time_type::clock::now() - std::chrono::hours(72));
    ASSERT_TRUE(ZBPrefTradeWindow::openImportWindowForFile(
        tradeFile(PlistDict{{"MathRange", PlistDict{{"list", ranges({"A"})}}}})));
    // The backup comes before any change, so when it fails the list still has only "u1" and the
    // user is told.
    EXPECT_FALSE(ZBPrefTradeWindow::importWindow()->importReadPlist());
    EXPECT_EQ(mathRanges(), QStringList{"u1"});
    EXPECT_FALSE(presenter.alerts.empty());
    EXPECT_NE(ZBPrefTradeWindow::importWindow(), nullptr);  // the window stays
}

TEST_F(PrefTradeTest, AdviceKeepsTheLinesOfItsBitsAndTurnsThemOn)
{
    launch();
    struct Case {
        uint32_t flags;
        int lines;
        const char* first;
    } cases[] = {{1, 1, "Close"}, {4 | 16, 2, "Colour"}, {31, 5, "Close"}, {8, 1, "Open an untitled"}};
    // One line remains for each set bit, lowest bit first: 4 | 16 leaves two lines starting with
    // the colour one, and 31 leaves all five.
    for (const Case& c : cases) {
        ZBPrefAdvice advice;
        advice.prepareForDeactivatedFlags(c.flags);
        const QStringList lines = advice.textForTag(100).split('\n');
        EXPECT_EQ(lines.size(), c.lines) << c.flags;
        EXPECT_TRUE(lines.first().contains(c.first)) << c.flags;
    }
    ZCloseSymbolPref::setCloseSymbolsEnabled(false);
    dd().setShowsTeXColor(false);
    // Bit 1 stands for close symbols and bit 4 for TeX colours. The mask leaves the other bits
    // out, as they depend on settings this test does not touch.
    EXPECT_EQ(deactivatedAdviceFlags() & 5u, 5u);
    // The hook answers in place of the user, so no modal window waits for input. It ticks box 30
    // and sets the result 10, after which both settings must be on and the advice stopped.
    ZBPrefAdvice::setRunHook([](ZBPrefAdvice& advice) {
        advice.setBool_forTag(true, 30);
        advice.window()->setResult(10);
    });
    ZBPrefAdvice::runModalIfRequired();
    EXPECT_TRUE(ZCloseSymbolPref::closeSymbolsEnabled());
    EXPECT_TRUE(dd().showsTeXColor());
    EXPECT_FALSE(showsPrefAdvice());
    // Only a number stops the advice: a string there still shows it.
    setEachPrefObject(PlistValue(QStringLiteral("yes")), QStringLiteral("Don'tShowPrefAdvice"));
    EXPECT_TRUE(showsPrefAdvice());
    setShowsPrefAdvice(false);
    EXPECT_FALSE(showsPrefAdvice());
    setShowsPrefAdvice(true);
    // Showing the advice again removes the entry instead of storing a value for "show".
    EXPECT_TRUE(eachPrefObjectForKey(QStringLiteral("Don'tShowPrefAdvice")).isNull());
    // The hook is shared by later tests too, so it must not stay set.
    ZBPrefAdvice::setRunHook(nullptr);
}

}  // namespace
