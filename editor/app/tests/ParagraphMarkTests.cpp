// Paragraph marks: kept with the file and found again on the same paragraphs, their default
// titles, the marker sheet with its menu-key warning, and the marker menu's keys.
#include "DocTestSupport.h"

#include "ZApplication.h"
#include "ZBButtonMenu.h"
#include "ZBEditDocTextView.h"
#include "ZBEditView.h"
#include "ZBEditViewDelegate.h"
#include "ZBFindGlue.h"
#include "ZBMarkerPanel.h"
#include "ZBMorvToolbar.h"
#include "ZBOverlayWindow.h"
#include "ZBParagraphMarks.h"
#include "ZMainMenu.h"
#include "ZResPlist.h"
#include "ZTag.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QMenu>

namespace {

// The marks of the view as "line:title[:key]".
QStringList markList(const ZBEditView* view)
{
    // The helper relies on two things in the plist: each value is a dictionary and has a title,
    // since both pointers are dereferenced unchecked. Only the key may be absent, and then the
    // text ends after the title, as in "0:最初" against "2:三番目:F5".
    QStringList out;
    for (const PlistValue& v : paragraphMarksPlist(view)) {
        const PlistDict& d = *v.dict();
        QString s = QStringLiteral("%1:%2").arg(d.integer_ForKey("line")).arg(*d.string_ForKey("title"));
        if (const QString* key = d.string_ForKey("key"))
            s += u':' + *key;
        out << s;
    }
    return out;
}

// Delivers a key the way Qt does for a focused widget: first a ShortcutOverride, by which the
// widget can claim the key, then the press itself. Events sent directly bypass Qt's shortcut
// handling, so the accepted flag is the only sign here that a menu shortcut would not have taken
// the key.
void sendKey(QWidget* to, Qt::Key key, Qt::KeyboardModifiers mods)
{
    QKeyEvent override(QEvent::ShortcutOverride, key, mods);
    // A new event starts out accepted. Without this call, a widget that takes no notice of the
    // override would still pass the check below.
    override.ignore();
    QApplication::sendEvent(to, &override);
    EXPECT_TRUE(override.isAccepted()) << "the key would go to a shortcut";
    QKeyEvent press(QEvent::KeyPress, key, mods);
    QApplication::sendEvent(to, &press);
}

}  // namespace

// The tests share the document support of the base class. They address marks by character
// position, and a mark set or looked up at one position of a paragraph is also found from its
// other positions.
class MarkTest : public EditViewDocTest {
protected:
    // Turns a paragraph number into the position of its first character. The count runs from
    // character 0, so the present selection has no influence on the result.
    static uint64_t paragraphStart(ZBEditView* view, int64_t n)
    {
        return view->paragraphRangeAtIndex_fromCharIndex(n, 0).location;
    }
    // This preference decides whether a new mark opens the sheet or is stored at once. Tests that
    // create marks through editParagraphMarkAt set it first, because the sheet can change it too.
    void setOpensSheet(bool on)
    {
        setHeldPrefValue(QStringLiteral("Edit.Menu"), QStringLiteral("mark menu open dialog"), on);
    }
};

TEST_F(MarkTest, MarksComeBackOnTheirParagraphsAfterSavingAndOpeningAgain)
{
    // A line separator or a next-line character inside the first paragraph is a line break of
    // the saved file: the third paragraph is saved as its line 3 and comes back there.
    const std::pair<QString, int64_t> cases[] = {
        {QString(), 2}, {QStringLiteral("\u2028"), 3}, {QStringLiteral("\u0085"), 3}};
    int n = 0;
    for (const auto& [inside, thirdLine] : cases) {
        const QString name = QStringLiteral("marks%1.tex").arg(n++);
        ZBDocument* doc = openText(name, QString::fromUtf8("前後の段落\n二つ目\n三つ目の段落\n四\n"));
        ASSERT_NE(doc, nullptr);
        ZBEditView* view = editViewOfDocument(doc);
        // Typed into the paragraph: the saved file breaks the line there.
        view->insertString_atRange_smartFlag_undoKey(inside, {1, 0}, false, QStringLiteral("Typing"));
        // Read after the insertion, so that positions include the extra character: "三つ目" begins at
        // 10 in the first round and at 11 in the others. The mark is set two characters further
        // on, inside the paragraph.
        const QString shown = view->string();
        const QString key = QStringLiteral("F5");
        view->setMark_atIndex(paragraphMarkRecord(QStringLiteral("最初"), nullptr), 1);
        view->setMark_atIndex(paragraphMarkRecord(QStringLiteral("三番目"), &key),
                              uint64_t(shown.indexOf(QString::fromUtf8("三つ目")) + 2));
        const QStringList expected{"0:最初", QStringLiteral("%1:三番目:F5").arg(thirdLine)};
        EXPECT_EQ(markList(view), expected) << name.toStdString();
        doc->saveDocument(nullptr);
        const std::optional<PlistDict> settings = readDocFileSettings(doc->morvFile());
        ASSERT_TRUE(settings);
        const PlistArray* saved = settings->array_ForKey(QStringLiteral("MarkList"));
        ASSERT_NE(saved, nullptr) << name.toStdString();
        ASSERT_EQ(saved->count(), 2);
        EXPECT_EQ(saved->dictionary_AtIndex(0)->integer_ForKey("line"), 0);
        EXPECT_EQ(saved->dictionary_AtIndex(1)->integer_ForKey("line"), thirdLine);
        EXPECT_EQ(*saved->dictionary_AtIndex(1)->string_ForKey("key"), key);
        // The path is copied out while the document is still open; the closing below may end the
        // life of doc and its file reference.
        const QString path = doc->fileRef()->filePath();
        // With the document closed, the marks seen after opening have to come from the saved file
        // and not from a view that still holds them.
        ZDocumentController::sharedDocumentController()->closeAllDocumentsWithoutAsking();
        QCoreApplication::processEvents();

        ZBDocument* again = open(path);
        ASSERT_NE(again, nullptr);
        ZBEditView* reopened = editViewOfDocument(again);
        EXPECT_EQ(markList(reopened), expected) << name.toStdString();
        // Positions are searched for anew in the reopened text instead of being carried over. The
        // lookup uses the paragraph's first character although the mark was set at its third,
        // which shows that the mark covers the paragraph.
        const QString back = reopened->string();
        ZRange found;
        ASSERT_TRUE(reopened->findParagraphMarkInRange_foundRange(
            {uint64_t(back.indexOf(QString::fromUtf8("三つ目"))), 1}, &found));
        ASSERT_TRUE(reopened->findParagraphMarkInRange_foundRange({0, 1}, nullptr));
        // Putting the marks back is no edit.
        EXPECT_FALSE(again->isDocumentEdited()) << name.toStdString();
        ZDocumentController::sharedDocumentController()->closeAllDocumentsWithoutAsking();
        QCoreApplication::processEvents();
    }
}

TEST_F(MarkTest, SavedEntriesThatNameNoParagraphAreSkipped)
{
    ZBDocument* doc = openText("skip.tex", QStringLiteral("one\n\ntwo\n"));
    ASSERT_NE(doc, nullptr);
    ZBEditView* view = editViewOfDocument(doc);
    // A selection other than the default, so that the check after restoring can tell whether
    // placing the marks moved it.
    view->setSelectedRange({2, 1});
    PlistArray list;
    for (const PlistDict& d :
         {PlistDict{{"title", QStringLiteral("a")}, {"line", int64_t(0)}},
          PlistDict{{"title", QStringLiteral("past")}, {"line", int64_t(9)}},
          PlistDict{{"title", QStringLiteral("after the last line")}, {"line", int64_t(3)}},
          PlistDict{{"title", QStringLiteral("negative")}, {"line", int64_t(-1)}}, PlistDict{{"line", int64_t(2)}},
          PlistDict{{"title", QStringLiteral("no line")}}, PlistDict{{"title", int64_t(5)}, {"line", int64_t(2)}},
          PlistDict{{"title", QStringLiteral("empty line")}, {"line", int64_t(1)}},
          PlistDict{{"title", QStringLiteral("b")}, {"line", 2.0}, {"key", QStringLiteral("B-C")}}})
        list.append(PlistValue(d));
    list.append(PlistValue(QStringLiteral("not a record")));
    restoreParagraphMarks(view, list);
    EXPECT_EQ(markList(view), (QStringList{"0:a", "1:empty line", "2:b:B-C"}));
    EXPECT_EQ(view->selectedRange(), (ZRange{2, 1}));
    EXPECT_TRUE(paragraphMarksPlist(editViewOfDocument(openText("empty.tex", QString()))).isEmpty());
}

TEST_F(MarkTest, ANewMarkIsNamedAfterTheWordNearTheCaret)
{
    // With the sheet turned off, the mark is stored during the call, so its title can be read back
    // directly.
    setOpensSheet(false);
    struct Case {
        const char* text;
        int caret;  // -1: the end
        const char* title;
    };
    // Caret 9 stands just behind the brace of "\section{", with or without a line break after it.
    // Caret 12 stands between the two characters of 序論, and the whole word is taken. The last line
    // has no word at all, so its first visible character, "{", becomes the title.
    const Case cases[] = {
        {"\\section{\n", 9, "section"},
        {"\\section{", -1, "section"},
        {"  \\chapter{序論} は\n", 12, "序論"},
        {"  {} ()\n", 1, "{"},
    };
    int n = 0;
    for (const Case& c : cases) {
        ZBDocument* doc = openText(QStringLiteral("title%1.tex").arg(n++), QString::fromUtf8(c.text));
        ASSERT_NE(doc, nullptr);
        ZBEditView* view = editViewOfDocument(doc);
        const uint64_t caret = c.caret < 0 ? view->textLength() : uint64_t(c.caret);
        view->setSelectedRange({caret, 0});
        // With -1 the place comes from the selection; other calls in these tests pass a character
        // position instead.
        editParagraphMarkAt(view, -1);
        const std::optional<PlistDict> mark =
            view->findParagraphMarkInRange_foundRange({0, view->textLength()}, nullptr);
        ASSERT_TRUE(mark) << c.text;
        EXPECT_EQ(*mark->string_ForKey("title"), QString::fromUtf8(c.title)) << c.text;
        EXPECT_FALSE(mark->contains("key"));
        EXPECT_EQ(ZBMarkerPanel::shownPanelForWindow(doc->window()), nullptr);
    }

    // A selection names the mark, at most 255 characters of it.
    const QString longLine = QString(300, QChar(u'字')) + QStringLiteral("\n");
    ZBDocument* doc = openText("long.tex", longLine);
    ZBEditView* view = editViewOfDocument(doc);
    view->setSelectedRange({0, 300});
    editParagraphMarkAt(view, -1);
    EXPECT_EQ(view->findParagraphMarkInRange_foundRange({0, 1}, nullptr)->string_ForKey("title")->size(), 255);
    const QString longWord = QString(300, QChar(u'x')) + QStringLiteral("\n");
    // The limit also holds for a word found around a position: of the 300 letters around character
    // 10, 255 are kept.
    EXPECT_EQ(defaultParagraphMarkRecord(editViewOfDocument(openText("word.tex", longWord)), 10)
                  .string_ForKey("title")
                  ->size(),
              255);
}

// The sheet's controls are reached by tag: 100 is the title, 120 the key button and 420 the box
// for the "open dialog" preference. Actions 10, 20 and 30 are OK, cancel and remove. The steps
// build on each other, since the mark stored by the first OK is the one edited, cancelled and
// removed later.
TEST_F(MarkTest, TheSheetEditsRemovesAndWarnsOfKeysInUse)
{
    QMenu* mainMenu = loadMainMenuFromResources();
    ASSERT_NE(mainMenu, nullptr);
    // The menu must be in place before a key is pressed, as the warning names the item of this
    // menu that already uses the key.
    ZApplication::shared()->setMainMenu(mainMenu);
    ZBDocument* doc = openText("sheet.tex", QStringLiteral("\\section{Intro}\nbody\n"));
    ASSERT_NE(doc, nullptr);
    ZBEditView* view = editViewOfDocument(doc);

    // With "mark menu open dialog" on, even a new mark asks; remove is off for it.
    setOpensSheet(true);
    view->setSelectedRange({3, 0});
    editParagraphMarkAt(view, -1);
    ZBMarkerPanel* panel = ZBMarkerPanel::shownPanelForWindow(doc->window());
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->textForTag(100), QStringLiteral("section"));
    EXPECT_EQ(panel->textForTag(120), QString());
    EXPECT_FALSE(panel->ctrlWithTag(30)->isEnabled());
    EXPECT_TRUE(panel->boolForTag(420));
    // The key button takes the next key: one the main menu uses warns with its item's title.
    panel->window()->activateWindow();
    // The button must believe it has the focus before it takes a key. The window is made active
    // and a FocusIn is sent by hand, so the test does not depend on the window system granting
    // focus.
    QApplication::setActiveWindow(panel->window());
    auto* button = qobject_cast<QAbstractButton*>(panel->ctrlWithTag(120));
    ASSERT_NE(button, nullptr);
    button->click();
    button->setFocus();
    QFocusEvent focus(QEvent::FocusIn);
    QApplication::sendEvent(button, &focus);
    sendKey(button, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(button->text(), QString::fromUtf8("\u2318S"));
    EXPECT_TRUE(panel->shownWarning().contains(QStringLiteral("Save"))) << panel->shownWarning().toStdString();
    EXPECT_TRUE(ZBWarningView::warningView()->isVisible());
    // A free key hides the warning; a function key needs no modifier.
    sendKey(button, Qt::Key_F5, Qt::NoModifier);
    EXPECT_EQ(button->text(), QStringLiteral("F5"));
    EXPECT_TRUE(panel->shownWarning().isNull());
    // Control is shown as ⌘ and Alt as ⌥. The stored form checked below is "J-O": the letter, then
    // O for the ⌥, while ⌘ is implied and not written.
    sendKey(button, Qt::Key_J, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(button->text(), QString::fromUtf8("\u2325\u2318J"));
    EXPECT_TRUE(panel->shownWarning().isNull());
    panel->setBool_forTag(false, 420);
    panel->myAction(10);
    QCoreApplication::processEvents();
    std::optional<PlistDict> mark = view->findParagraphMarkInRange_foundRange({0, 1}, nullptr);
    ASSERT_TRUE(mark);
    EXPECT_EQ(*mark->string_ForKey("title"), QStringLiteral("section"));
    EXPECT_EQ(*mark->string_ForKey("key"), QStringLiteral("J-O"));
    // The fallback of true makes a missing or non-boolean preference fail here; only a stored
    // false passes.
    EXPECT_FALSE(
        heldPrefValue(QStringLiteral("Edit.Menu"), QStringLiteral("mark menu open dialog")).boolean().value_or(true));

    // An existing mark always asks, with its title and key; remove is on.
    editParagraphMarkAt(view, 5);
    panel = ZBMarkerPanel::shownPanelForWindow(doc->window());
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->textForTag(100), QStringLiteral("section"));
    EXPECT_EQ(panel->textForTag(120), QString::fromUtf8("\u2325\u2318J"));
    EXPECT_TRUE(panel->ctrlWithTag(30)->isEnabled());
    // Cancel changes nothing.
    panel->setText_forTag(QStringLiteral("changed"), 100);
    panel->myAction(20);
    QCoreApplication::processEvents();
    EXPECT_EQ(*view->findParagraphMarkInRange_foundRange({0, 1}, nullptr)->string_ForKey("title"),
              QStringLiteral("section"));
    // OK with an emptied title removes the mark, as remove does.
    editParagraphMarkAt(view, 0);
    panel = ZBMarkerPanel::shownPanelForWindow(doc->window());
    ASSERT_NE(panel, nullptr);
    panel->setText_forTag(QString(), 100);
    panel->myAction(10);
    QCoreApplication::processEvents();
    EXPECT_FALSE(view->findParagraphMarkInRange_foundRange({0, view->textLength()}, nullptr));
    // "\section{Intro}" and its line break fill positions 0 to 15, so 16 is the "b" of "body". The
    // sheet is then opened from 17, another character of the same paragraph.
    view->setMark_atIndex(paragraphMarkRecord(QStringLiteral("again"), nullptr), 16);
    editParagraphMarkAt(view, 17);
    panel = ZBMarkerPanel::shownPanelForWindow(doc->window());
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->textForTag(120), QString());  // a mark without key
    panel->myAction(30);
    QCoreApplication::processEvents();
    EXPECT_FALSE(view->findParagraphMarkInRange_foundRange({0, view->textLength()}, nullptr));
    // Takes the menu away from the shared application again, so that its keys are not seen by
    // tests that run later.
    ZApplication::shared()->setMainMenu(nullptr);
}

// Marks are set in the order 5, 30, 12, 20 but listed by their place in the text. Titles and
// shortcuts are checked first, then jumps by menu item and by key, each compared with the start of
// the marked paragraph.
TEST_F(MarkTest, TheMarkerMenuListsTheMarksAndTheirKeysJumpBeforeItOpensAgain)
{
    QString text;
    for (int i = 0; i < 40; ++i)
        text += QStringLiteral("段落 %1 の本文。\n").arg(i);
    ZBDocument* doc = openText("menu.tex", text);
    ASSERT_NE(doc, nullptr);
    ZBEditView* view = editViewOfDocument(doc);
    const QString f5 = QStringLiteral("F5"), withOption = QStringLiteral("K-O"), bad = QStringLiteral("k"),
                  alone = QStringLiteral("F6-M");
    // The four keys cover the stored forms: "F5" alone implies Control, "K-O" adds Alt to it, and
    // "F6-M" means F6 without Control. The lower-case "k" is not valid, which costs the mark its
    // shortcut but not its menu item.
    view->setMark_atIndex(paragraphMarkRecord(QStringLiteral("five"), &f5), paragraphStart(view, 5));
    view->setMark_atIndex(paragraphMarkRecord(QStringLiteral("thirty & more"), &withOption), paragraphStart(view, 30));
    view->setMark_atIndex(paragraphMarkRecord(QStringLiteral("twelve"), &bad), paragraphStart(view, 12));
    view->setMark_atIndex(paragraphMarkRecord(QStringLiteral("twenty"), &alone), paragraphStart(view, 20));
    ZBMarkerMenu* menu = doc->toolbarController()->markerMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->staticItemCount(), 1);
    menu->mouseDown(Qt::NoModifier);
    QList<QAction*> items = menu->menu()->actions();
    // Six items: the one fixed command, a separator and the four marks.
    ASSERT_EQ(items.size(), 6);
    EXPECT_EQ(actionName(items[0]), QStringLiteral("markLine:"));
    EXPECT_TRUE(items[1]->isSeparator());
    EXPECT_EQ(items[2]->text(), QStringLiteral("five"));
    EXPECT_EQ(items[2]->shortcut(), QKeySequence(Qt::ControlModifier | Qt::Key_F5));
    EXPECT_EQ(items[3]->text(), QStringLiteral("twelve"));
    EXPECT_TRUE(items[3]->shortcut().isEmpty());  // "k" is no key
    EXPECT_EQ(items[4]->text(), QStringLiteral("twenty"));
    EXPECT_EQ(items[4]->shortcut(), QKeySequence(Qt::Key_F6));
    // Qt reads a single & in a menu text as the mark of a mnemonic, so the title's & has to be
    // doubled to be shown.
    EXPECT_EQ(items[5]->text(), QStringLiteral("thirty && more"));
    EXPECT_EQ(items[5]->shortcut(), QKeySequence(Qt::ControlModifier | Qt::AltModifier | Qt::Key_K));
    items[3]->trigger();
    menu->menu()->hide();
    EXPECT_EQ(view->selectedRange(), (ZRange{paragraphStart(view, 12), 0}));

    // The keys of the last build answer in the text, before the menu opens again.
    view->setSelectedRange({0, 0});
    sendKey(view, Qt::Key_F5, Qt::ControlModifier);
    EXPECT_EQ(view->selectedRange(), (ZRange{paragraphStart(view, 5), 0}));
    sendKey(view, Qt::Key_F6, Qt::NoModifier);
    EXPECT_EQ(view->selectedRange(), (ZRange{paragraphStart(view, 20), 0}));
    sendKey(view, Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(view->selectedRange(), (ZRange{paragraphStart(view, 30), 0}));
    // Other keys go on as usual.
    QKeyEvent other(QEvent::ShortcutOverride, Qt::Key_F7, Qt::ControlModifier);
    QApplication::sendEvent(view, &other);
    EXPECT_EQ(view->selectedRange(), (ZRange{paragraphStart(view, 30), 0}));
}
