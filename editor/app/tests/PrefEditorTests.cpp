// The editors of the text preferences: the table rows with their undo, drags and styles, the
// text editor, the menu-key cell and Save into the preference.
#include "AppTestSupport.h"

#include "ZBApplication.h"
#include "ZBOverlayWindow.h"
#include "ZBPrefEditor.h"
#include "ZBPrefWindow.h"
#include "ZBQDStyle.h"
#include "ZBTablePrefModel.h"
#include "ZMainMenu.h"
#include "ZMenuKeyText.h"
#include "ZTextPrefLists.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTableView>
#include <QUndoStack>

namespace {

PlistArray strings(std::initializer_list<const char*> items)
{
    PlistArray a;
    for (const char* s : items)
        a.append(PlistValue(QString::fromUtf8(s)));
    return a;
}

QStringList rowsOf(const ZBTablePrefModel& model)
{
    QStringList out;
    for (int r = 0; r < model.rowCount(); ++r)
        out << model.stringAt(r, QString());
    return out;
}

PlistDict faced(const char* text, const char* face)
{
    PlistDict d;
    d.set(QStringLiteral("text"), PlistValue(QString::fromUtf8(text)));
    d.set(QStringLiteral("face"), PlistValue(QString::fromUtf8(face)));
    return d;
}

TEST(TablePrefModel, DroppedRowsMoveOrCopyInOneUndoStep)
{
    QUndoStack undo;
    ZBTablePrefModel model("TeXAutoDelete", {}, &undo);
    ASSERT_TRUE(model.setContentObject(PlistValue(strings({"0", "1", "2", "3"}))));
    ASSERT_TRUE(model.dropRows({0, 2}, 4, false));
    EXPECT_EQ(rowsOf(model), (QStringList{"1", "3", "0", "2"}));
    EXPECT_EQ(undo.count(), 1);
    undo.undo();
    EXPECT_EQ(rowsOf(model), (QStringList{"0", "1", "2", "3"}));
    ASSERT_TRUE(model.dropRows({0, 2}, 4, true));
    EXPECT_EQ(rowsOf(model), (QStringList{"0", "1", "2", "3", "0", "2"}));
    undo.undo();
    // Only distinct rows of the table are dropped.
    EXPECT_FALSE(model.dropRows({1, 1}, 0, false));
    EXPECT_FALSE(model.dropRows({7}, 0, false));
    EXPECT_FALSE(model.dropRows({-1}, 0, true));
    EXPECT_EQ(rowsOf(model), (QStringList{"0", "1", "2", "3"}));
}

TEST(TablePrefModel, ContentMustMatchTheKindAndPasteTakesOnlyWhatFits)
{
    QUndoStack undo;
    ZBTablePrefModel simple("TeXAutoDelete", {}, &undo);
    EXPECT_TRUE(simple.isSimple());
    PlistArray dicts;
    dicts.append(PlistValue(PlistDict()));
    EXPECT_FALSE(simple.setContentObject(PlistValue(dicts)));
    EXPECT_EQ(simple.rowCount(), 0);
    ZBTablePrefModel table("CloseSymbols", {"key", "Typed", "close", "Closing text"}, &undo);
    EXPECT_FALSE(table.setContentObject(PlistValue(strings({"a"}))));
    ASSERT_TRUE(table.setContentObject(PlistValue(dicts)));
    // Paste: dictionaries of strings only; another program's numbers or nested values are left.
    PlistDict good;
    good.set(QStringLiteral("key"), PlistValue(QStringLiteral("<")));
    good.set(QStringLiteral("close"), PlistValue(QStringLiteral(">")));
    PlistDict bad;
    bad.set(QStringLiteral("key"), PlistValue(int64_t(3)));
    PlistArray pasted;
    pasted.append(PlistValue(bad));
    pasted.append(PlistValue(good));
    pasted.append(PlistValue(QStringLiteral("plain")));
    EXPECT_TRUE(table.paste(pasted, -1));
    EXPECT_EQ(table.rowCount(), 2);
    EXPECT_EQ(table.stringAt(1, "close"), ">");
    EXPECT_FALSE(table.paste(strings({"x"}), -1));
    EXPECT_EQ(undo.undoText(), localizedUndoActionName("Item-Paste"));
}

TEST(TablePrefModel, LineEndsShowAsSymbolsAndAreStoredAsLineFeeds)
{
    QUndoStack undo;
    ZBTablePrefModel table("CloseSymbols", {"key", "Typed", "close", "Closing text"}, &undo);
    PlistArray rows;
    rows.append(PlistValue(PlistDict()));
    table.setContentObject(PlistValue(rows));
    ASSERT_TRUE(table.setData(table.index(0, 1), QString::fromUtf8("one\u23CEtwo\u21E5three"), Qt::EditRole));
    EXPECT_EQ(table.stringAt(0, "close"), "one\ntwo\tthree");
    EXPECT_EQ(table.data(table.index(0, 1), Qt::DisplayRole).toString(), QString::fromUtf8("one\u23CEtwo\u21E5three"));
    EXPECT_EQ(table.stringFromRows({0}), QString::fromUtf8("\tone\u23CEtwo\u21E5three"));
    EXPECT_EQ(undo.undoText(), localizedUndoActionName("Item-Modify"));
}

TEST(TablePrefModel, FaceCommandsToggleOverTheSelection)
{
    QUndoStack undo;
    ZBTablePrefModel model("IndexMenu", {"text", "Command", "face", "Face", "rgb", "Colour"}, &undo);
    PlistArray rows;
    rows.append(PlistValue(faced("\\section", "B")));
    rows.append(PlistValue(faced("\\chapter", "BI")));
    model.setContentObject(PlistValue(rows));
    model.setupStyledCellsWithTextKey_faceKey_colorKey("text", "face", "rgb");
    EXPECT_EQ(model.commonFace({0, 1}), 1);  // bold shows
    model.applyStyle({0, 1}, 2, true, nullptr);  // italic
    EXPECT_EQ(model.stringAt(0, "face"), "BI");
    EXPECT_EQ(model.stringAt(1, "face"), "BI");
    model.applyStyle({0, 1}, 1, true, nullptr);  // bold: all have it, so it goes
    EXPECT_EQ(model.stringAt(0, "face"), "I");
    EXPECT_EQ(model.stringAt(1, "face"), "I");
    model.applyStyle({0, 1}, 0, true, nullptr);  // plain
    EXPECT_EQ(model.stringAt(0, "face"), "");
    EXPECT_EQ(undo.undoText(), localizedUndoActionName("Item-Modify"));
    undo.undo();  // one step
    EXPECT_EQ(model.stringAt(0, "face"), "I");
    // Colours: black and unparsable texts show no swatch.
    const QString black = QStringLiteral("0,0,0");
    model.applyStyle({0}, 0, false, &black);
    EXPECT_EQ(model.data(model.index(0, 2), Qt::DisplayRole).toString(), "");
    const QString red = QStringLiteral("1,0,0");
    model.applyStyle({0}, 0, false, &red);
    EXPECT_EQ(model.data(model.index(0, 2), Qt::DisplayRole).toString(), QString(QChar(0x2588)));
}

TEST(MenuKeyText, StoredAndDisplayForms)
{
    struct Case {
        const char* text;
        const char* display;  // null: invalid
    } cases[] = {
        {"A", "\u2318A"}, {"a", nullptr}, {"A-S", "\u21E7\u2318A"}, {"A-M", nullptr}, {"F5-M", "F5"},
        {"-", "\u2318-"}, {"--C", "\u2303\u2318-"}, {"Return-O", "\u2325\u2318\u21A9"},
    };
    for (const Case& c : cases) {
        const QString display = menuKeyDisplayFromKeyText(QString::fromUtf8(c.text));
        if (!c.display) {
            EXPECT_TRUE(display.isNull()) << c.text;
            continue;
        }
        EXPECT_EQ(display, QString::fromUtf8(c.display)) << c.text;
        EXPECT_EQ(menuKeyTextFromDisplay(display), QString::fromUtf8(c.text)) << c.text;
    }
}

class PrefEditorTest : public PrefsTest {
protected:
    void SetUp() override
    {
        PrefsTest::SetUp();
        launch();
        installPrefEditors();
    }
    void TearDown() override
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible())
                w->close();
        QCoreApplication::processEvents();
        PrefsTest::TearDown();
    }
};

TEST_F(PrefEditorTest, TheCloseSymbolsEditorGainsARowAndSaveStoresIt)
{
    ZCloseSymbolPref& pref = ZCloseSymbolPref::shared();
    pref.openEditor();
    auto* editor = dynamic_cast<ZBTablePrefEditor*>(ZBPrefEditor::openEditorForKey("CloseSymbols"));
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->window()->windowTitle(), "Close Symbols");
    const int before = editor->model()->rowCount();
    editor->tableView()->clearSelection();
    editor->myAction(10);  // New: an empty row at the end
    ASSERT_EQ(editor->model()->rowCount(), before + 1);
    editor->model()->setData(editor->model()->index(before, 0), QStringLiteral("<<"), Qt::EditRole);
    editor->model()->setData(editor->model()->index(before, 1), QStringLiteral(">>"), Qt::EditRole);
    editor->myAction(2);  // Save; the window stays
    EXPECT_TRUE(editor->window()->isVisible());
    EXPECT_EQ(*pref.closingMap().string_ForKey("<<"), ">>");
    const PlistValue file = readPlist(readBytes(user("TextPrefs/TextPref.plist"))).value;
    ASSERT_NE(file.dict(), nullptr);
    EXPECT_EQ(file.dict()->dictionary_ForKey("CloseSymbols")->array_ForKey("list")->count(), size_t(before + 1));
    // Closing drops what was not saved and asks nothing.
    editor->myAction(10);
    editor->window()->close();
    QCoreApplication::processEvents();
    EXPECT_EQ(ZBPrefEditor::openEditorForKey("CloseSymbols"), nullptr);
    EXPECT_EQ(pref.effectiveList()->count(), size_t(before + 1));
}

TEST_F(PrefEditorTest, CtrlSInAMenuKeyCellIsTheCellsKeyAndWarnsWithTheSaveItem)
{
    QMenu* menu = loadMainMenuFromResources();
    ASSERT_NE(menu, nullptr);
    ZApplication::shared()->setMainMenu(menu);  // the application owns it
    ASSERT_EQ(menuItemTitleForMenuKeyDisplay(QString::fromUtf8("\u2318S")), "Save");
    ZMenuKeyPref::shared().openEditor();
    auto* editor = dynamic_cast<ZBTablePrefEditor*>(ZBPrefEditor::openEditorForKey("MenuKey"));
    ASSERT_NE(editor, nullptr);
    editor->myAction(10);
    editor->model()->setData(editor->model()->index(0, 0), QStringLiteral("Typeset"), Qt::EditRole);
    editor->window()->show();
    editor->window()->activateWindow();
    QApplication::setActiveWindow(editor->window());
    const QModelIndex cell = editor->model()->index(0, 1);
    editor->tableView()->setCurrentIndex(cell);
    editor->tableView()->edit(cell);
    auto* keys = editor->tableView()->viewport()->findChild<ZBMenuKeyEditor*>();
    ASSERT_NE(keys, nullptr);
    keys->setFocus();
    QFocusEvent focus(QEvent::FocusIn);
    QApplication::sendEvent(keys, &focus);
    // The shortcut is taken by the cell, so the key press comes to it as a menu key.
    QKeyEvent override(QEvent::ShortcutOverride, Qt::Key_S, Qt::ControlModifier, "s");
    QApplication::sendEvent(keys, &override);
    EXPECT_TRUE(override.isAccepted());
    QKeyEvent press(QEvent::KeyPress, Qt::Key_S, Qt::ControlModifier, "s");
    QApplication::sendEvent(keys, &press);
    EXPECT_EQ(keys->text(), QString::fromUtf8("\u2318S"));
    ZBWarningView* warning = ZBWarningView::warningView();
    EXPECT_TRUE(warning->isVisible());
    EXPECT_TRUE(warning->toPlainText().contains("Save")) << warning->toPlainText().toStdString();
    // Return ends the edit: the stored form goes into the row.
    editor->confirmSaving();
    EXPECT_EQ(editor->model()->stringAt(0, "menukey"), "S");
    ZApplication::shared()->setMainMenu(nullptr);
}

TEST_F(PrefEditorTest, TheTextEditorKeepsLinesOrTheTextAsTyped)
{
    ZSkipSpellPref& pref = ZSkipSpellPref::shared();
    ZBTextPrefEditor editor(pref);
    editor.setContentObject(PlistValue(strings({"a", "b"})));
    EXPECT_EQ(editor.textView()->toPlainText(), "a\nb\n");
    EXPECT_EQ(editor.contentObject(), PlistValue(strings({"a", "b"})));
    editor.textView()->setPlainText(QString());
    EXPECT_EQ(editor.contentObject(), PlistValue(PlistArray()));
    editor.setContentObject(PlistValue(QStringLiteral("words\n")));
    EXPECT_EQ(editor.contentObject(), PlistValue(QStringLiteral("words\n")));
}

TEST_F(PrefEditorTest, AltReturnInACellGivesTheLineEndSymbol)
{
    ZBCellEditor cell;
    cell.setText("ab");
    cell.setCursorPosition(1);
    QKeyEvent altReturn(QEvent::KeyPress, Qt::Key_Return, Qt::AltModifier);
    QApplication::sendEvent(&cell, &altReturn);
    QKeyEvent ctrlTab(QEvent::KeyPress, Qt::Key_Tab, Qt::ControlModifier);
    QApplication::sendEvent(&cell, &ctrlTab);
    EXPECT_EQ(cell.text(), QString::fromUtf8("a\u23CE\u21E5b"));
}

}  // namespace
