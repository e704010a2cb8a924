// The editors of the text preferences: the table rows with their undo, drags and styles, the
// text editor, the menu-key cell and Save into the preference.
#include "AppTestSupport.h"
#include "PlistCodec.h"

#include "ZAutoClose.h"
#include "ZBApplication.h"
#include "ZBConsole.h"
#include "ZBOutlinePrefModel.h"
#include "ZBOverlayWindow.h"
#include "ZBPrefTrade.h"
#include "ZBTypesetter.h"
#include "ZResponder.h"
#include "ZBPrefEditor.h"
#include "ZBPrefWindow.h"
#include "ZBQDStyle.h"
#include "ZBTablePrefModel.h"
#include "ZMainMenu.h"
#include "ZEditViewSetup.h"
#include "ZMenuKeyText.h"
#include "ZTextPrefLists.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTableView>
#include <QTreeView>
#include <QUndoStack>

namespace {

// Builds the plain array of strings that a simple table and the line form of the text editor take
// as content. Items are read as UTF-8.
PlistArray strings(std::initializer_list<const char*> items)
{
    PlistArray a;
    for (const char* s : items)
        a.append(PlistValue(QString::fromUtf8(s)));
    return a;
}

// Reads the rows with an empty key, which is how a table without key columns is addressed, so that
// a test can compare the whole order at once.
QStringList rowsOf(const ZBTablePrefModel& model)
{
    QStringList out;
    for (int r = 0; r < model.rowCount(); ++r)
        out << model.stringAt(r, QString());
    return out;
}

// Makes a styled row from its text and face letters. No "rgb" is set, so the colour column starts
// with nothing in it.
PlistDict faced(const char* text, const char* face)
{
    PlistDict d;
    d.set(QStringLiteral("text"), PlistValue(QString::fromUtf8(text)));
    d.set(QStringLiteral("face"), PlistValue(QString::fromUtf8(face)));
    return d;
}

// Moves and copies rows by drop, checks that either is one step on the undo stack, and that bad
// row lists change nothing.
TEST(TablePrefModel, DroppedRowsMoveOrCopyInOneUndoStep)
{
    QUndoStack undo;
    ZBTablePrefModel model("TeXAutoDelete", {}, &undo);
    ASSERT_TRUE(model.setContentObject(PlistValue(strings({"0", "1", "2", "3"}))));
    // The drop place counts rows as they stand before the move. Rows 0 and 2 leave, "1" and "3"
    // close up, and place 4, the old end, becomes index 2, which gives 1,3,0,2.
    ASSERT_TRUE(model.dropRows({0, 2}, 4, false));
    EXPECT_EQ(rowsOf(model), (QStringList{"1", "3", "0", "2"}));
    // Taking the rows out and putting them back in must share one step, or a single undo would
    // leave the table without the dragged rows.
    EXPECT_EQ(undo.count(), 1);
    undo.undo();
    EXPECT_EQ(rowsOf(model), (QStringList{"0", "1", "2", "3"}));
    // As a copy the sources stay, so place 4 still is the end and the table grows from four rows
    // to six.
    ASSERT_TRUE(model.dropRows({0, 2}, 4, true));
    EXPECT_EQ(rowsOf(model), (QStringList{"0", "1", "2", "3", "0", "2"}));
    undo.undo();
    // Only distinct rows of the table are dropped.
    EXPECT_FALSE(model.dropRows({1, 1}, 0, false));
    // A row past the end or below zero refuses the whole drop, for a move as for a copy.
    EXPECT_FALSE(model.dropRows({7}, 0, false));
    EXPECT_FALSE(model.dropRows({-1}, 0, true));
    EXPECT_EQ(rowsOf(model), (QStringList{"0", "1", "2", "3"}));
}

// The column list decides the kind of a table: with no columns the rows are strings, with columns
// they are dictionaries. Setting content of the wrong kind is refused as a whole, while paste
// picks out the entries that fit.
TEST(TablePrefModel, ContentMustMatchTheKindAndPasteTakesOnlyWhatFits)
{
    QUndoStack undo;
    ZBTablePrefModel simple("TeXAutoDelete", {}, &undo);
    EXPECT_TRUE(simple.isSimple());
    PlistArray dicts;
    // Even an empty dictionary is the wrong kind for a simple table, so the test needs no keys in
    // it.
    dicts.append(PlistValue(PlistDict()));
    EXPECT_FALSE(simple.setContentObject(PlistValue(dicts)));
    EXPECT_EQ(simple.rowCount(), 0);
    // The list runs in pairs, a key and then its column heading, so four strings give two columns.
    ZBTablePrefModel table("CloseSymbols", {"key", "Typed", "close", "Closing text"}, &undo);
    EXPECT_FALSE(table.setContentObject(PlistValue(strings({"a"}))));
    ASSERT_TRUE(table.setContentObject(PlistValue(dicts)));
    // Paste: dictionaries of strings only; another program's numbers or nested values are left.
    PlistDict good;
    good.set(QStringLiteral("key"), PlistValue(QStringLiteral("<")));
    good.set(QStringLiteral("close"), PlistValue(QStringLiteral(">")));
    PlistDict bad;
    // The key is a known one, but its value is a number, and that alone makes the dictionary
    // unfit.
    bad.set(QStringLiteral("key"), PlistValue(int64_t(3)));
    PlistArray pasted;
    pasted.append(PlistValue(bad));
    pasted.append(PlistValue(good));
    pasted.append(PlistValue(QStringLiteral("plain")));
    // Of the three entries the one with two strings fits. The table held one empty row, so it ends
    // with two, and place -1 has put the new one last, at index 1.
    EXPECT_TRUE(table.paste(pasted, -1));
    EXPECT_EQ(table.rowCount(), 2);
    EXPECT_EQ(table.stringAt(1, "close"), ">");
    // With nothing fitting, paste reports false. The undo name checked next is that of the paste
    // that worked.
    EXPECT_FALSE(table.paste(strings({"x"}), -1));
    EXPECT_EQ(undo.undoText(), localizedUndoActionName("Item-Paste"));
}

// Follows one cell through its two forms: the symbols the user sees and edits, and the real line
// feed and tab in the stored string.
TEST(TablePrefModel, LineEndsShowAsSymbolsAndAreStoredAsLineFeeds)
{
    QUndoStack undo;
    ZBTablePrefModel table("CloseSymbols", {"key", "Typed", "close", "Closing text"}, &undo);
    PlistArray rows;
    rows.append(PlistValue(PlistDict()));
    table.setContentObject(PlistValue(rows));
    // Column 1 is the second pair of the column list, so this edit goes to the key "close".
    ASSERT_TRUE(table.setData(table.index(0, 1), QString::fromUtf8("one\u23CEtwo\u21E5three"), Qt::EditRole));
    EXPECT_EQ(table.stringAt(0, "close"), "one\ntwo\tthree");
    EXPECT_EQ(table.data(table.index(0, 1), Qt::DisplayRole).toString(), QString::fromUtf8("one\u23CEtwo\u21E5three"));
    // The copied text separates cells by tabs. The "key" cell is empty, hence the leading tab, and
    // the tab inside the second cell stays a symbol so that it can't be taken for a cell border.
    EXPECT_EQ(table.stringFromRows({0}), QString::fromUtf8("\tone\u23CEtwo\u21E5three"));
    EXPECT_EQ(undo.undoText(), localizedUndoActionName("Item-Modify"));
}

// Runs the face numbers 0, 1 and 2 over two rows whose faces differ. A face is added to all rows
// while one lacks it and taken away once all have it.
TEST(TablePrefModel, FaceCommandsToggleOverTheSelection)
{
    QUndoStack undo;
    ZBTablePrefModel model("IndexMenu", {"text", "Command", "face", "Face", "rgb", "Colour"}, &undo);
    PlistArray rows;
    rows.append(PlistValue(faced("\\section", "B")));
    rows.append(PlistValue(faced("\\chapter", "BI")));
    model.setContentObject(PlistValue(rows));
    // Names the keys that hold text, face and colour; the face and colour commands below work on
    // these.
    model.setupStyledCellsWithTextKey_faceKey_colorKey("text", "face", "rgb");
    // "B" and "BI" share the bold face and nothing else, so the common face is 1 and italic does
    // not count.
    EXPECT_EQ(model.commonFace({0, 1}), 1);      // bold shows
    // The first row lacks italic, so it is added: "B" becomes "BI" and the second row keeps its
    // "BI".
    model.applyStyle({0, 1}, 2, true, nullptr);  // italic
    EXPECT_EQ(model.stringAt(0, "face"), "BI");
    EXPECT_EQ(model.stringAt(1, "face"), "BI");
    model.applyStyle({0, 1}, 1, true, nullptr);  // bold: all have it, so it goes
    EXPECT_EQ(model.stringAt(0, "face"), "I");
    EXPECT_EQ(model.stringAt(1, "face"), "I");
    model.applyStyle({0, 1}, 0, true, nullptr);  // plain
    EXPECT_EQ(model.stringAt(0, "face"), "");
    EXPECT_EQ(undo.undoText(), localizedUndoActionName("Item-Modify"));
    // The plain command is one step over the selection, so one undo brings back "I" and not the
    // earlier "BI".
    undo.undo();  // one step
    EXPECT_EQ(model.stringAt(0, "face"), "I");
    // Colours: black and unparsable texts show no swatch.
    const QString black = QStringLiteral("0,0,0");
    model.applyStyle({0}, 0, false, &black);
    // The colour column draws a swatch in place of the colour text, so black reads as an empty
    // cell here.
    EXPECT_EQ(model.data(model.index(0, 2), Qt::DisplayRole).toString(), "");
    const QString red = QStringLiteral("1,0,0");
    // With a colour other than black the same cell shows a full block character.
    model.applyStyle({0}, 0, false, &red);
    EXPECT_EQ(model.data(model.index(0, 2), Qt::DisplayRole).toString(), QString(QChar(0x2588)));
}

// A stored menu key is the key, then a hyphen and modifier letters: S for Shift, C for Control, O
// for Option. Command is implied, and M leaves it out. So "Return-O" shows as Option, Command and
// the Return sign, while "F5-M" shows as plain F5.
TEST(MenuKeyText, StoredAndDisplayForms)
{
    struct Case {
        const char* text;
        const char* display;  // null: invalid
    } cases[] = {
        {"A", "\u2318A"}, {"a", nullptr},   {"A-S", "\u21E7\u2318A"}, {"A-M", nullptr},
        {"F5-M", "F5"},   {"-", "\u2318-"}, {"--C", "\u2303\u2318-"}, {"Return-O", "\u2325\u2318\u21A9"},
    };
    // In "-" the hyphen is the key itself, and in "--C" the first hyphen is the key and the second
    // the separator. A lower-case letter is refused, and so is a letter without Command, as in
    // "A-M".
    for (const Case& c : cases) {
        const QString display = menuKeyDisplayFromKeyText(QString::fromUtf8(c.text));
        if (!c.display) {
            // An invalid text gives a null string, which differs from an empty one, so the test
            // asks for null.
            EXPECT_TRUE(display.isNull()) << c.text;
            continue;
        }
        EXPECT_EQ(display, QString::fromUtf8(c.display)) << c.text;
        // The way back must give the very text that was stored, or opening and saving a table
        // would change its keys.
        EXPECT_EQ(menuKeyTextFromDisplay(display), QString::fromUtf8(c.text)) << c.text;
    }
}

// Starts each test with a launched preference environment and the editors installed, and closes
// the windows a test leaves open.
class PrefEditorTest : public PrefsTest {
protected:
    void SetUp() override
    {
        // The base class sets up first, then comes the launch, and the editors are installed last,
        // on top of the launched application.
        PrefsTest::SetUp();
        launch();
        installPrefEditors();
    }
    void TearDown() override
    {
        // topLevelWidgets returns a list of its own, so closing windows inside the loop does not
        // disturb the walk.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible())
                w->close();
        // Events posted by the closing windows are handled here, while the environment of the base
        // class still stands.
        QCoreApplication::processEvents();
        PrefsTest::TearDown();
    }
};

// Takes one symbol pair the whole way: from the table cells through Save into the shared
// preference, the file on disk and the typing in a document.
TEST_F(PrefEditorTest, TheCloseSymbolsEditorGainsARowAndSaveStoresIt)
{
    ZCloseSymbolPref& pref = ZCloseSymbolPref::shared();
    pref.openEditor();
    // The cast gives null both when no editor is open for the key and when it is not a table
    // editor, so the check below covers both.
    auto* editor = dynamic_cast<ZBTablePrefEditor*>(ZBPrefEditor::openEditorForKey("CloseSymbols"));
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->window()->windowTitle(), "Close Symbols");
    const int before = editor->model()->rowCount();
    // The new row is expected at the end, and that holds with no row selected.
    editor->tableView()->clearSelection();
    editor->myAction(10);  // New: an empty row at the end
    ASSERT_EQ(editor->model()->rowCount(), before + 1);
    // The row count before the addition is also the index of the new row.
    editor->model()->setData(editor->model()->index(before, 0), QStringLiteral("<"), Qt::EditRole);
    editor->model()->setData(editor->model()->index(before, 1), QStringLiteral(">"), Qt::EditRole);
    editor->myAction(2);  // Save; the window stays
    EXPECT_TRUE(editor->window()->isVisible());
    EXPECT_EQ(*pref.closingMap().string_ForKey("<"), ">");
    // Typing the new symbol in a document now closes it.
    installEditViewPreferences();
    ZCloseSymbolPref::setCloseSymbolsEnabled(true);
    // The symbol is typed at place 2, the end of "a ", with nothing selected, and the pair just
    // saved supplies the closing text.
    EXPECT_EQ(autoCloseSymbol(QStringLiteral("a "), 2, 0, u'<').closing, ">");
    // The file is read back from disk, since a change in the shared preference alone would not
    // prove that Save wrote it.
    const PlistValue file = readPlist(readBytes(user("TextPrefs/TextPref.plist"))).value;
    ASSERT_NE(file.dict(), nullptr);
    EXPECT_EQ(file.dict()->dictionary_ForKey("CloseSymbols")->array_ForKey("list")->count(), size_t(before + 1));
    // Closing drops what was not saved and asks nothing.
    editor->myAction(10);
    editor->window()->close();
    QCoreApplication::processEvents();
    EXPECT_EQ(ZBPrefEditor::openEditorForKey("CloseSymbols"), nullptr);
    // The second new row was never saved, so the count stays at before + 1 and does not reach
    // before + 2.
    EXPECT_EQ(pref.effectiveList()->count(), size_t(before + 1));
}

// Types Ctrl+S into a menu-key cell and follows it from the shortcut question through the display
// form and the warning to the stored form.
TEST_F(PrefEditorTest, CtrlSInAMenuKeyCellIsTheCellsKeyAndWarnsWithTheSaveItem)
{
    QMenu* menu = loadMainMenuFromResources();
    ASSERT_NE(menu, nullptr);
    ZApplication::shared()->setMainMenu(menu);  // the application owns it
    // The rest depends on this: if no item of the loaded menu had this key, the warning would have
    // no title to name.
    ASSERT_EQ(menuItemTitleForMenuKeyDisplay(QString::fromUtf8("\u2318S")), "Save");
    ZMenuKeyPref::shared().openEditor();
    auto* editor = dynamic_cast<ZBTablePrefEditor*>(ZBPrefEditor::openEditorForKey("MenuKey"));
    ASSERT_NE(editor, nullptr);
    editor->myAction(10);  // New: its first cell opens for typing
    // Ends the edit that New has opened, so that the test can fill the first cell directly and
    // open the key cell itself.
    editor->confirmSaving();
    editor->model()->setData(editor->model()->index(0, 0), QStringLiteral("Typeset"), Qt::EditRole);
    editor->window()->show();
    editor->window()->activateWindow();
    // Tells Qt to treat the window as active even where the window system doesn't do so by itself,
    // because keyboard focus depends on it.
    QApplication::setActiveWindow(editor->window());
    const QModelIndex cell = editor->model()->index(0, 1);
    editor->tableView()->setCurrentIndex(cell);
    editor->tableView()->edit(cell);
    ZBMenuKeyEditor* keys = nullptr;
    // The table makes the cell's line edit as a child of its viewport while the edit runs. The
    // cast picks the menu-key kind from among the line edits there.
    for (QLineEdit* line : editor->tableView()->viewport()->findChildren<QLineEdit*>())
        if (auto* k = dynamic_cast<ZBMenuKeyEditor*>(line))
            keys = k;
    ASSERT_NE(keys, nullptr);
    keys->setFocus();
    // The event is sent by hand as well, so the cell learns of its focus even if setFocus could
    // not deliver it.
    QFocusEvent focus(QEvent::FocusIn);
    QApplication::sendEvent(keys, &focus);
    // The shortcut is taken by the cell, so the key press comes to it as a menu key.
    QKeyEvent override(QEvent::ShortcutOverride, Qt::Key_S, Qt::ControlModifier, "s");
    QApplication::sendEvent(keys, &override);
    // Qt creates a ShortcutOverride event as ignored, so an accepted one shows that the cell has
    // claimed the key.
    EXPECT_TRUE(override.isAccepted());
    QKeyEvent press(QEvent::KeyPress, Qt::Key_S, Qt::ControlModifier, "s");
    QApplication::sendEvent(keys, &press);
    // The cell records the Ctrl key as the Command sign and does not insert the letter that came
    // with the event.
    EXPECT_EQ(keys->text(), QString::fromUtf8("\u2318S"));
    ZBWarningView* warning = ZBWarningView::warningView();
    EXPECT_TRUE(warning->isVisible());
    EXPECT_TRUE(warning->toPlainText().contains("Save")) << warning->toPlainText().toStdString();
    // Return ends the edit: the stored form goes into the row.
    editor->confirmSaving();
    // Command is implied in the stored form, so the displayed Command and S leave just "S" in the
    // row.
    EXPECT_EQ(editor->model()->stringAt(0, "menukey"), "S");
    // Takes the menu off the shared application so that a later test does not meet its keys.
    ZApplication::shared()->setMainMenu(nullptr);
}

// The kind of content given to the editor decides the kind it hands back: an array is edited as
// lines, a string as free text.
TEST_F(PrefEditorTest, TheTextEditorKeepsLinesOrTheTextAsTyped)
{
    ZSkipSpellPref& pref = ZSkipSpellPref::shared();
    ZBTextPrefEditor editor(pref);
    editor.setContentObject(PlistValue(strings({"a", "b"})));
    // Each entry becomes a line closed by its own line feed, so two entries give two line feeds.
    // On the way back the last one must not turn into an empty third entry.
    EXPECT_EQ(editor.textView()->toPlainText(), "a\nb\n");
    EXPECT_EQ(editor.contentObject(), PlistValue(strings({"a", "b"})));
    editor.textView()->setPlainText(QString());
    // Empty text means no entries. An array holding one empty string would be wrong here.
    EXPECT_EQ(editor.contentObject(), PlistValue(PlistArray()));
    editor.setContentObject(PlistValue(QStringLiteral("words\n")));
    // For a string the final line feed is part of the value and has to survive the round trip.
    EXPECT_EQ(editor.contentObject(), PlistValue(QStringLiteral("words\n")));
}

// Alt+Return and Ctrl+Tab put symbols into the cell, since a plain Return or Tab in a table has
// its own meaning.
TEST_F(PrefEditorTest, AltReturnInACellGivesTheLineEndSymbol)
{
    ZBCellEditor cell;
    cell.setText("ab");
    // The cursor stands between the two letters. Both symbols go in there, and the second lands
    // after the first, so the cursor moves on with each.
    cell.setCursorPosition(1);
    QKeyEvent altReturn(QEvent::KeyPress, Qt::Key_Return, Qt::AltModifier);
    QApplication::sendEvent(&cell, &altReturn);
    QKeyEvent ctrlTab(QEvent::KeyPress, Qt::Key_Tab, Qt::ControlModifier);
    QApplication::sendEvent(&cell, &ctrlTab);
    EXPECT_EQ(cell.text(), QString::fromUtf8("a\u23CE\u21E5b"));
}

}  // namespace

namespace {

// Makes an outline item. The menu key and the text are set even when empty, so an item made here
// has all three keys.
PlistDict outlineItem(const char* title, const char* key, const char* text)
{
    PlistDict d;
    d.set(QStringLiteral("title"), PlistValue(QString::fromUtf8(title)));
    d.set(QStringLiteral("menukey"), PlistValue(QString::fromUtf8(key)));
    d.set(QStringLiteral("text"), PlistValue(QString::fromUtf8(text)));
    return d;
}

// Makes a submenu: the "list" key, not the title, is what marks it as one.
PlistDict outlineMenu(const char* title, std::initializer_list<PlistDict> entries)
{
    PlistDict d;
    d.set(QStringLiteral("title"), PlistValue(QString::fromUtf8(title)));
    PlistArray list;
    for (const PlistDict& e : entries)
        list.append(PlistValue(e));
    d.set(QStringLiteral("list"), PlistValue(list));
    return d;
}

// The titles as an indented outline: "menu(a,b)".
QString shape(const std::vector<ZBOutlineNode::Ptr>& nodes)
{
    QStringList parts;
    // Menus recurse and keep their brackets even when empty, so "a()" and "a" tell an empty menu
    // from an item.
    for (const ZBOutlineNode::Ptr& n : nodes)
        parts << (n->isMenu() ? n->title() + "(" + shape(n->subnodes()) + ")" : n->title());
    return parts.join(",");
}

// The outline the drag and edit tests start from: top places 0, 1 and 2 are Figures, section and
// chapter. The tests fetch nodes by these places, so a changed order here breaks them. The texts
// inside Figures end in a line feed, which shows again in the copied text.
PlistValue sampleOutline()
{
    PlistArray top;
    top.append(PlistValue(outlineMenu("Figures", {outlineItem("figure", "F-O", "\\begin{figure}\n"),
                                                  outlineItem("table", "", "\\begin{table}\n"),
                                                  outlineItem("wrap", "", "\\wrapfig\n")})));
    top.append(PlistValue(outlineItem("section", "1", "\\section{}")));
    top.append(PlistValue(outlineItem("chapter", "", "\\chapter{}")));
    return PlistValue(top);
}

}  // namespace

// Reads entries with several titles and foreign keys, edits them and writes them back. Keys the
// editor doesn't show must come through, except that an entry with a "list" gives up what belongs
// to an item.
TEST_F(PrefEditorTest, OutlineEntriesKeepTheKeysTheyWereReadWith)
{
    QUndoStack undo;
    ZBOutlinePrefModel model(&undo);
    // Three titles compete here: "title", "title_j" and "title_e". The English one is shown, as
    // "Section".
    PlistDict titled = outlineItem("plain", "S-O", "text");
    titled.set(QStringLiteral("title_j"), PlistValue(QString::fromUtf8("節")));
    titled.set(QStringLiteral("title_e"), PlistValue(QStringLiteral("Section")));
    titled.set(QStringLiteral("note"), PlistValue(QStringLiteral("kept")));
    // "list" makes a menu even beside "menukey" and "text".
    PlistDict menu = outlineMenu("Menu", {outlineItem("inner", "", "x")});
    menu.set(QStringLiteral("menukey"), PlistValue(QStringLiteral("M")));
    menu.set(QStringLiteral("text"), PlistValue(QStringLiteral("lost")));
    PlistArray top;
    top.append(PlistValue(titled));
    // A string among the entries is skipped, so three entries read give two nodes.
    top.append(PlistValue(QStringLiteral("not an entry")));
    top.append(PlistValue(menu));
    ASSERT_TRUE(model.setContentObject(PlistValue(top)));
    // Refused content leaves the model as it was, which the outline check on the next line relies
    // on.
    EXPECT_FALSE(model.setContentObject(PlistValue(QStringLiteral("no array"))));
    ASSERT_EQ(shape(model.topNodes()), "Section,Menu(inner)");
    // The pointer is used again after the edits and undos, so these must change the node in place
    // and not replace it.
    ZBOutlineNode* first = model.topNodes()[0].get();
    EXPECT_EQ(model.data(model.index(0, 1), Qt::DisplayRole).toString(), QString::fromUtf8("\u2325\u2318S"));
    // An edited title goes back under the key it was shown from; the others stay.
    ASSERT_TRUE(model.setData(model.index(0, 0), QStringLiteral("Part"), Qt::EditRole));
    EXPECT_EQ(undo.undoText(), localizedUndoActionName("Item-Modify"));
    // The menu key column takes the display form and stores the key text; menus have none.
    ASSERT_TRUE(model.setData(model.index(0, 1), QString::fromUtf8("\u2303\u2318P"), Qt::EditRole));
    EXPECT_EQ(first->menuKey(), "P-C");
    // Row 1 is the menu. Its key cell is locked in the flags, and a direct write is turned down as
    // well.
    EXPECT_FALSE(model.flags(model.index(1, 1)) & Qt::ItemIsEditable);
    EXPECT_FALSE(model.setData(model.index(1, 1), QStringLiteral("\u2318M"), Qt::EditRole));
    // A title has to be a string, so a number is refused.
    EXPECT_FALSE(model.setData(model.index(0, 0), 5, Qt::EditRole));
    const PlistArray written = model.contentObject();
    ASSERT_EQ(written.count(), 2);
    const PlistDict* w0 = written.at(0).dict();
    ASSERT_NE(w0, nullptr);
    // The edit went to the title that was shown, so "title" and "title_j" below still hold what
    // was read.
    EXPECT_EQ(*w0->string_ForKey("title_e"), "Part");
    EXPECT_EQ(*w0->string_ForKey("title_j"), QString::fromUtf8("節"));
    EXPECT_EQ(*w0->string_ForKey("title"), "plain");
    EXPECT_EQ(*w0->string_ForKey("note"), "kept");
    EXPECT_EQ(*w0->string_ForKey("menukey"), "P-C");
    const PlistDict* w1 = written.at(1).dict();
    // Once read as a menu the entry is written as one, without the item keys it came with.
    EXPECT_FALSE(w1->contains("menukey"));
    EXPECT_FALSE(w1->contains("text"));
    EXPECT_EQ(w1->array_ForKey("list")->count(), 1);
    // The two edits are undone newest first, the key and then the title. The refused writes must
    // not have added steps, or two undos would not reach the title.
    undo.undo();
    undo.undo();
    EXPECT_EQ(first->title(), "Section");
    EXPECT_EQ(first->menuKey(), "S-O");
    // An item gives its title, a tab and its key, a dashed line, its text and a line of equal
    // signs. A menu gives its title and the closing line, without its inner items.
    EXPECT_EQ(ZBOutlinePrefModel::stringFromItems({first, model.topNodes()[1].get()}),
              "Section\tS-O\n----\ntext\n====\nMenu\n====\n");
}

// Checks where dragged nodes land. The place is a position among the target's entries, or -1 for a
// drop onto the target itself, where its kind and whether it is open decide.
TEST_F(PrefEditorTest, OutlineDropsMoveOrCopyAndRefuseAMenuIntoItself)
{
    ZBOutlinePrefEditor editor(outlineMenuPref(QStringLiteral("TemplateMenu")));
    editor.setContentObject(sampleOutline());
    ZBOutlinePrefModel* model = editor.model();
    QUndoStack* undo = editor.undoStack();
    ASSERT_EQ(shape(model->topNodes()), "Figures(figure,table,wrap),section,chapter");
    ZBOutlineNode* figures = model->topNodes()[0].get();
    ZBOutlineNode* figure = figures->subnodes()[0].get();
    ZBOutlineNode* table = figures->subnodes()[1].get();
    // A menu dropped onto its own item: refused as a move, a copy lands inside it.
    const int before = undo->count();
    // Moving Figures beside an entry of its own would cut the branch off from the outline, so
    // nothing may happen, not even an empty undo step.
    EXPECT_FALSE(editor.dropDraggedNodes({figures}, figure, -1, false));
    EXPECT_EQ(undo->count(), before);
    ASSERT_TRUE(editor.dropDraggedNodes({figures}, figure, -1, true));
    EXPECT_EQ(shape(model->topNodes()), "Figures(figure,Figures(figure,table,wrap),table,wrap),section,chapter");
    EXPECT_EQ(editor.selectedNodes(), std::vector<ZBOutlineNode*>{figures});
    EXPECT_EQ(undo->undoText(), localizedUndoActionName("Item-Drag"));
    undo->undo();
    EXPECT_EQ(shape(model->topNodes()), "Figures(figure,table,wrap),section,chapter");
    // Two items moved down keep their order at the drop place; one undo puts both back.
    ASSERT_TRUE(editor.dropDraggedNodes({figure, table}, figures, 3, false));
    EXPECT_EQ(shape(model->topNodes()), "Figures(wrap,figure,table),section,chapter");
    undo->undo();
    EXPECT_EQ(shape(model->topNodes()), "Figures(figure,table,wrap),section,chapter");
    // Onto a closed menu: at its end; onto an item at the top level: right after it.
    ZBOutlineNode* section = model->topNodes()[1].get();
    ASSERT_TRUE(editor.dropDraggedNodes({section}, figures, -1, false));
    EXPECT_EQ(shape(model->topNodes()), "Figures(figure,table,wrap,section),chapter");
    // Section has moved into Figures, so chapter is now at top place 1.
    ZBOutlineNode* chapter = model->topNodes()[1].get();
    ASSERT_TRUE(editor.dropDraggedNodes({figures->subnodes()[0].get()}, chapter, -1, false));
    EXPECT_EQ(shape(model->topNodes()), "Figures(table,wrap,section),chapter,figure");
    // Onto an open menu: at its top.
    editor.outlineView()->expand(model->indexOf(figures));
    // Top place 2 holds the figure item that the previous drop put after chapter.
    ASSERT_TRUE(editor.dropDraggedNodes({model->topNodes()[2].get()}, figures, -1, false));
    EXPECT_EQ(shape(model->topNodes()), "Figures(figure,table,wrap,section),chapter");
}

// Takes one outline through New, Copy, Paste, Delete and text editing. The steps build on each
// other, so the selection and the order left by one command are the starting point of the next.
TEST_F(PrefEditorTest, OutlineNewPasteDeleteAndTheItemText)
{
    ZBOutlinePrefEditor editor(outlineMenuPref(QStringLiteral("TemplateMenu")));
    editor.setContentObject(sampleOutline());
    ZBOutlinePrefModel* model = editor.model();
    QUndoStack* undo = editor.undoStack();
    ZBOutlineNode* figures = model->topNodes()[0].get();
    ZBOutlineNode* section = model->topNodes()[1].get();
    // New entries: the end with nothing selected, the top of an open menu, after an item.
    editor.myAction(10);
    EXPECT_EQ(shape(model->topNodes()), "Figures(figure,table,wrap),section,chapter,new item");
    EXPECT_EQ(undo->undoText(), localizedUndoActionName("Item-New"));
    editor.outlineView()->expand(model->indexOf(figures));
    editor.selectNodes({figures});
    // Action 12 makes a menu, which comes with a first item inside it. Action 10 makes a bare
    // item.
    editor.myAction(12);
    EXPECT_EQ(shape(model->topNodes()), "Figures(new menu(new item),figure,table,wrap),section,chapter,new item");
    editor.selectNodes({section});
    editor.myAction(10);
    EXPECT_EQ(shape(model->topNodes()),
              "Figures(new menu(new item),figure,table,wrap),section,new item,chapter,new item");
    // Three New commands were run, so three undos lead back to the sample outline.
    undo->undo();
    undo->undo();
    undo->undo();
    // Copy, then paste with an item selected: before that item, and the pasted rows selected.
    editor.selectNodes({figures->subnodes()[1].get(), figures->subnodes()[2].get()});
    editor.copy();
    // The texts end in a line feed of their own, and the format adds another, hence the empty line
    // before the equal signs. The tab stands even where the menu key is empty.
    EXPECT_EQ(QApplication::clipboard()->text(),
              "table\t\n----\n\\begin{table}\n\n====\nwrap\t\n----\n\\wrapfig\n\n====\n");
    editor.selectNodes({section});
    editor.paste();
    EXPECT_EQ(shape(model->topNodes()), "Figures(figure,table,wrap),table,wrap,section,chapter");
    EXPECT_EQ(undo->undoText(), localizedUndoActionName("Item-Paste"));
    ASSERT_EQ(editor.selectedNodes().size(), 2u);
    // The first pasted row took top place 1, where section was, and section moved down by two.
    EXPECT_EQ(editor.selectedNodes()[0], model->topNodes()[1].get());
    // Paste takes the editor's own copies only when the clipboard still holds its type.
    QApplication::clipboard()->setText("other program");
    // The clipboard now holds plain text from elsewhere, so nothing is inserted and the top level
    // stays at five entries.
    editor.paste();
    EXPECT_EQ(model->topNodes().size(), 5u);
    // Delete: one step, undone at once.
    editor.myAction(11);
    EXPECT_EQ(shape(model->topNodes()), "Figures(figure,table,wrap),section,chapter");
    EXPECT_EQ(undo->undoText(), localizedUndoActionName("Item-Delete"));
    undo->undo();
    EXPECT_EQ(shape(model->topNodes()), "Figures(figure,table,wrap),table,wrap,section,chapter");
    // The text view: a menu empties and locks it, an item shows its text in the editor's font.
    editor.selectNodes({figures});
    EXPECT_TRUE(editor.textView()->isReadOnly());
    EXPECT_EQ(editor.textView()->toPlainText(), "");
    editor.selectNodes({section});
    EXPECT_FALSE(editor.textView()->isReadOnly());
    EXPECT_EQ(editor.textView()->toPlainText(), "\\section{}");
    EXPECT_EQ(editor.textView()->font().family(), ZBConsoleFont().consoleNSFont().family());
    // The cursor is at the start after the text was shown, so the letter goes in front. Until the
    // selection changes, the typing lives in the text view's own undo and not on the editor's
    // stack.
    editor.textView()->insertPlainText("X");
    EXPECT_TRUE(editor.textView()->document()->isUndoAvailable());
    // The index is noted before the selection moves, since leaving the item is what turns the
    // typing into one step of the stack.
    const int steps = undo->index();
    editor.selectNodes({model->topNodes()[4].get()});
    EXPECT_EQ(section->text(), "X\\section{}");
    EXPECT_EQ(undo->index(), steps + 1);
    // The step made from typing carries no name, unlike those of the item commands.
    EXPECT_EQ(undo->undoText(), "");
    // The text view now shows another item. Its old undo must be gone, or it would bring section's
    // text into chapter.
    EXPECT_FALSE(editor.textView()->document()->isUndoAvailable());
    undo->undo();
    EXPECT_EQ(section->text(), "\\section{}");
    // Save stores the typed text of the edited item.
    editor.selectNodes({section});
    editor.textView()->setPlainText("\\part{}");
    // The item is still selected, so confirmSaving has to fetch the text from the view before the
    // content is read.
    ASSERT_TRUE(editor.confirmSaving());
    const PlistValue saved = editor.contentObject();
    // The pasted table and wrap are back since the undone Delete, so section is at top place 3.
    EXPECT_EQ(*saved.array()->at(3).dict()->string_ForKey("text"), "\\part{}");
}

// Opens the default templates in a real window, saves a picture of it, and checks that a Save
// without edits loses nothing.
TEST_F(PrefEditorTest, TheTemplateMenuOpensInTheOutlineEditor)
{
    ZPListPref& pref = outlineMenuPref(QStringLiteral("TemplateMenu"));
    // The editor shows the user's list alone: here a copy of the default templates.
    ASSERT_TRUE(pref.listAtLevel(1));
    pref.setList(*pref.listAtLevel(1));
    pref.openEditor();
    auto* editor = dynamic_cast<ZBOutlinePrefEditor*>(ZBPrefEditor::openEditorForKey("TemplateMenu"));
    ASSERT_NE(editor, nullptr);
    ASSERT_GT(editor->model()->rowCount(), 0) << "the user's templates are shown";
    editor->outlineView()->expandAll();
    ZBOutlineNode* item = nullptr;
    // Looks for the first item at the top level or one level below; deeper menus are passed over.
    // The inner list is a temporary, but the model keeps the node that item points to.
    for (const ZBOutlineNode::Ptr& n : editor->model()->topNodes())
        for (const ZBOutlineNode::Ptr& s : n->isMenu() ? n->subnodes() : std::vector<ZBOutlineNode::Ptr>{n})
            if (!item && !s->isMenu())
                item = s.get();
    ASSERT_NE(item, nullptr);
    editor->selectNodes({item});
    EXPECT_EQ(editor->textView()->toPlainText(), item->text());
    editor->window()->resize(560, 520);
    // The new size has to reach the layout before the window is grabbed.
    QCoreApplication::processEvents();
    const QImage shot = editor->window()->grab().toImage();
    QDir().mkpath(ZB_OUTPUT_DIR);
    ASSERT_TRUE(shot.save(QStringLiteral(ZB_OUTPUT_DIR "/morvane-outline-editor.png")));
    // The selected row is drawn in the highlight colour.
    const QRect row = editor->outlineView()->visualRect(editor->model()->indexOf(item));
    const QPoint inWindow = editor->outlineView()->viewport()->mapTo(editor->window(), row.center());
    // The point is a third of the row's width right of its centre, so five sixths of the way
    // across. The check asks just that it is not white, which leaves the highlight colour to the
    // platform.
    EXPECT_EQ(shot.pixelColor(inWindow.x() + row.width() / 3, inWindow.y()).rgb() == QColor(Qt::white).rgb(), false);
    // Save hands the outline to the preference; the entries keep their texts and language titles.
    const PlistValue before = pref.value();
    editor->myAction(2);
    const PlistDict* was = before.array()->at(0).dict();
    const PlistDict* now = pref.value().array()->at(0).dict();
    ASSERT_NE(now, nullptr);
    // The count covers the whole top level, and the keys below are compared for the first entry.
    EXPECT_EQ(pref.value().array()->count(), before.array()->count());
    for (const char* key : {"title", "title_j", "text"})
        EXPECT_EQ(now->value(key), was->value(key)) << key;
}

// Gives an editor's window a frame, closes it and expects the next editor of the same preference
// to open in that frame.
TEST_F(PrefEditorTest, AnEditorReopensWithTheFrameItWasClosedWith)
{
    ZSkipSpellPref& pref = ZSkipSpellPref::shared();
    pref.openEditor();
    ZBPrefEditor* editor = ZBPrefEditor::openEditorForKey(pref.key());
    ASSERT_NE(editor, nullptr);
    const QRect frame(120, 90, 430, 310);
    editor->window()->setGeometry(frame);
    QCoreApplication::processEvents();
    // The window system may adjust the requested frame, so the one really given is what the
    // reopened window is compared with.
    const QRect placed = editor->window()->geometry();
    editor->window()->close();
    QCoreApplication::processEvents();
    // No editor may be left here, or the second open could find the old window and prove nothing
    // about a stored frame.
    ASSERT_EQ(ZBPrefEditor::openEditorForKey(pref.key()), nullptr);
    pref.openEditor();
    editor = ZBPrefEditor::openEditorForKey(pref.key());
    ASSERT_NE(editor, nullptr);
    QCoreApplication::processEvents();
    EXPECT_EQ(editor->window()->geometry().size(), placed.size());
    EXPECT_EQ(editor->window()->geometry().topLeft(), placed.topLeft());
}

// Sends two view commands to the text view and checks that they reach its editor, that the scale
// belongs to one window, and that the menu item shows the scrollers' state.
TEST_F(PrefEditorTest, ViewScalingAndThinScrollersReachTheEditorThroughTheChain)
{
    ZSkipSpellPref& pref = ZSkipSpellPref::shared();
    pref.openEditor();
    ZBPrefEditor* editor = ZBPrefEditor::openEditorForKey(pref.key());
    ASSERT_NE(editor, nullptr);
    const double base = editor->textView()->font().pointSizeF();
    // Qt reports -1 for a font sized in pixels, and a scale measured against that would mean
    // nothing.
    ASSERT_GT(base, 0);
    editor->textView()->setFocus();
    QApplication::setActiveWindow(editor->window());
    std::unique_ptr<QAction> scale150(
        newActionItem(QStringLiteral("150%"), QStringLiteral("changeViewScaling:"), 150, nullptr));
    // The item's number is the percentage, so 150 gives a scale of 1.5 and a font of one and a
    // half times the base size.
    ASSERT_TRUE(validateActionItem(scale150.get(), editor->textView()));
    ASSERT_TRUE(sendAction(QStringLiteral("changeViewScaling:"), scale150.get(), editor->textView()));
    EXPECT_NEAR(editor->textView()->font().pointSizeF(), base * 1.5, 0.01);
    EXPECT_DOUBLE_EQ(editor->sizingScale(), 1.5);
    // The scale is this window's own: another editor keeps the default.
    ZCloseSymbolPref::shared().openEditor();
    ZBPrefEditor* table = ZBPrefEditor::openEditorForKey(QStringLiteral("CloseSymbols"));
    ASSERT_NE(table, nullptr);
    EXPECT_DOUBLE_EQ(table->sizingScale(), 1.0);
    std::unique_ptr<QAction> thin(
        newActionItem(QStringLiteral("Thin"), QStringLiteral("toggleThinScrollers:"), 0, nullptr));
    auto* area = editor->textView();
    EXPECT_EQ(smallScrollers(area), 0);
    ASSERT_TRUE(sendAction(QStringLiteral("toggleThinScrollers:"), thin.get(), editor->textView()));
    EXPECT_EQ(smallScrollers(area), 3);
    // Validation is what brings the item's state up to date, so it runs before the state is read.
    ASSERT_TRUE(validateActionItem(thin.get(), editor->textView()));
    EXPECT_EQ(itemState(thin.get()), 1);
}
