// The toolbar's button menus: the index entries and their merge, the references of the
// selected text (in the book too) with their highlight, the variety menu's copies of main-menu
// items, and the marker menu with its keys.
#include "DocTestSupport.h"

#include "ZApplication.h"
#include "ZBButtonMenu.h"
#include "ZBEditDocTextView.h"
#include "ZBBook.h"
#include "ZBEditView.h"
#include "ZBEditorJobHost.h"
#include "ZBFindGlue.h"
#include "ZBMorvToolbar.h"
#include "ZBTeXJob.h"
#include "ZMainMenu.h"
#include "ZMenuKeyText.h"
#include "ZResponder.h"
#include "ZTextPrefLists.h"

#include <QAction>
#include <QMenu>
#include <QUndoStack>

namespace {

ZBIndexMenuPrefItem indexKey(const char* key)
{
    ZBIndexMenuPrefItem item;
    item.key = QString::fromUtf8(key);
    return item;
}

// The entries as "location+length:key".
QStringList entryList(const std::vector<ZBIndexMenu::Entry>& entries)
{
    QStringList out;
    for (const ZBIndexMenu::Entry& e : entries)
        out << QStringLiteral("%1+%2:%3").arg(e.location).arg(e.length).arg(e.item ? e.item->key : QString());
    return out;
}

QStringList titlesAfter(const QMenu* menu, int64_t from)
{
    QStringList out;
    const QList<QAction*> items = menu->actions();
    for (qsizetype i = qsizetype(from); i < items.size(); ++i)
        out << (items[i]->isSeparator() ? QStringLiteral("-") : items[i]->text());
    return out;
}

}  // namespace

TEST(IndexMenu, MatchesMergeInTextOrderWithinTheMaximum)
{
    const QString text = QStringLiteral("\\section*{A}\n\\section{B}\n\\chapter{C}\n\\section{D}\n");
    struct Case {
        const char* name;
        std::vector<const char*> keys;
        int64_t max;
        QStringList expected;
    };
    const Case cases[] = {
        // The shorter key first: the longer match covers its entry and takes its place.
        {"prefix first", {"\\section", "\\section*"}, 50, {"0+9:\\section*", "13+8:\\section", "37+8:\\section"}},
        // The longer key first: the shorter match lies within it and is dropped.
        {"prefix last", {"\\section*", "\\section"}, 50, {"0+9:\\section*", "13+8:\\section", "37+8:\\section"}},
        // Keys of separate lines interleave in text order.
        {"interleaved",
         {"\\section", "\\chapter"},
         50,
         {"0+8:\\section", "13+8:\\section", "25+8:\\chapter", "37+8:\\section"}},
        // A key inside an entry is dropped.
        {"nested", {"\\section", "tion"}, 50, {"0+8:\\section", "13+8:\\section", "37+8:\\section"}},
        // A match overlapping an entry's end follows it.
        {"overlapping",
         {"\\section", "on{"},
         50,
         {"0+8:\\section", "13+8:\\section", "19+3:on{", "37+8:\\section", "43+3:on{"}},
        // The maximum bounds the list; a merged match that reaches it stops the merge.
        {"maximum", {"\\section", "\\chapter"}, 2, {"0+8:\\section", "13+8:\\section"}},
        {"none", {"\\part"}, 50, {}},
    };
    for (const Case& c : cases) {
        std::vector<ZBIndexMenuPrefItem> items;
        for (const char* k : c.keys)
            items.push_back(indexKey(k));
        std::vector<ZBIndexMenu::Entry> entries;
        ZBIndexMenu::calcIndexItems(text, items, c.max, &entries);
        EXPECT_EQ(entryList(entries), c.expected) << c.name;
    }

    // 80 matching lines at a maximum of 50: the first 50, in text order.
    QString many;
    for (int i = 0; i < 80; ++i)
        many += QStringLiteral("\\section{第%1節}\n").arg(i);
    std::vector<ZBIndexMenu::Entry> entries;
    ZBIndexMenu::calcIndexItems(many, {indexKey("\\section")}, 50, &entries);
    ASSERT_EQ(entries.size(), 50u);
    for (size_t i = 1; i < entries.size(); ++i)
        EXPECT_LT(entries[i - 1].location, entries[i].location);
    EXPECT_EQ(qsizetype(entries.back().location), many.indexOf(QStringLiteral("\\section{第49節}")));

    // The raw search: at most max + 1 matches, -1 for a negative maximum or an empty text.
    std::vector<ZRange> list;
    EXPECT_EQ(ZBIndexMenu::calcAddIndex_withKey_maxNum(many, &list, QStringLiteral("\\section"), 3), 3);
    EXPECT_EQ(list.size(), 4u);
    EXPECT_EQ(ZBIndexMenu::calcAddIndex_withKey_maxNum(many, &list, QStringLiteral("\\section"), -1), -1);
    EXPECT_EQ(ZBIndexMenu::calcAddIndex_withKey_maxNum(QString(), &list, QStringLiteral("\\section"), 3), -1);
}

TEST(IndexMenu, TitlesAndSwatches)
{
    // 4 bits a component; the swatch is filled with the key's colour.
    EXPECT_EQ(ZBIndexMenu::colorKeyOf(1, 0, 0.8), 15 * 256 + 0 * 16 + 12);
    const QImage swatch = ZBIndexMenu::swatchForColorKey(0xF0C).pixmap(8, 8).toImage();
    EXPECT_EQ(swatch.size(), QSize(8, 8));
    EXPECT_EQ(QColor(swatch.pixel(4, 4)), QColor::fromRgbF(1, 0, 12 / 15.0f));
}

class ButtonMenuTest : public EditViewDocTest {
protected:
    static ZBEditView* viewOf(ZBDocument* doc) { return editViewOfDocument(doc); }
    static void select(ZBDocument* doc, const QString& what, int nth = 0)
    {
        const QString text = doc->editView()->string();
        qsizetype at = -1;
        for (int i = 0; i <= nth; ++i)
            at = text.indexOf(what, at + 1);
        ASSERT_GE(at, 0);
        viewOf(doc)->setSelectedRange({uint64_t(at), uint64_t(what.size())});
    }
    // A press on the reference menu with the modifiers: the occurrences it lists.
    static QStringList press(ZBButtonMenu* menu, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        menu->mouseDown(mods);
        QStringList out = titlesAfter(menu->menu(), menu->staticItemCount());
        menu->menu()->hide();
        return out;
    }
};

TEST_F(ButtonMenuTest, ReferencesFollowCaseWordsAndTheSelection)
{
    ZBDocument* doc = openText("refs.tex", QStringLiteral("Cat and cat, CAT; concatenate cat.\n"));
    ASSERT_NE(doc, nullptr);
    ZBReferenceMenu* menu = doc->toolbarController()->referenceMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->staticItemCount(), 3);

    // Nothing selected and nothing chosen before: no list, the highlight item is off.
    viewOf(doc)->setSelectedRange({0, 0});
    EXPECT_TRUE(press(menu).isEmpty());
    EXPECT_FALSE(menu->menu()->actions()[1]->isEnabled());

    select(doc, QStringLiteral("cat"));  // the second "cat", at 8
    struct Case {
        const char* name;
        Qt::KeyboardModifiers mods;
        std::vector<uint64_t> locations;
    };
    const Case cases[] = {
        {"blind", Qt::NoModifier, {0, 8, 13, 21, 30}},
        {"exact case", Qt::AltModifier, {8, 21, 30}},
        {"whole words", Qt::ShiftModifier, {0, 8, 13, 30}},
        {"exact whole words", Qt::AltModifier | Qt::ShiftModifier, {8, 30}},
    };
    for (const Case& c : cases) {
        const QStringList titles = press(menu, c.mods);
        std::vector<uint64_t> found;
        for (const ZBReference_Info& info : menu->builtReferences())
            found.push_back(info.range().location);
        EXPECT_EQ(found, c.locations) << c.name;
        ASSERT_EQ(titles.size(), qsizetype(c.locations.size()) + 1) << c.name;
        EXPECT_EQ(titles.front(), QStringLiteral("-")) << c.name;
        EXPECT_TRUE(menu->menu()->actions()[1]->isEnabled()) << c.name;
        // The occurrence at the selection carries the check mark.
        int checked = -1;
        const QList<QAction*> items = menu->menu()->actions();
        for (qsizetype i = 4; i < items.size(); ++i)
            if (items[i]->isChecked())
                checked = int(i - 4);
        ASSERT_GE(checked, 0) << c.name;
        EXPECT_EQ(menu->builtReferences()[size_t(checked)].range().location, 8u) << c.name;
    }
    // A title shows the text a little before the occurrence.
    press(menu, Qt::NoModifier);
    EXPECT_EQ(menu->menu()->actions()[5]->text(), QStringLiteral("t and cat, CAT; concatenate cat.⏎"));

    // Choosing one shows it; later presses without a selection list the same text again.
    menu->mouseDown(Qt::NoModifier);
    menu->menu()->actions()[7]->trigger();  // the one inside "concatenate"
    menu->menu()->hide();
    EXPECT_EQ(viewOf(doc)->selectedRange(), (ZRange{21, 3}));
    viewOf(doc)->setSelectedRange({2, 0});
    EXPECT_EQ(press(menu).size(), 6);
    EXPECT_EQ(menu->usedLabel(), QStringLiteral("cat"));
}

TEST_F(ButtonMenuTest, BlindSearchIgnoresDiacriticsButNotKanaAndKeepsTheMaximum)
{
    ZBDocument* doc = openText("blind.tex", QString::fromUtf8("café cafe CAFÉ cafe\u0301 か が 漢字と漢字\n"));
    ASSERT_NE(doc, nullptr);
    ZBReferenceMenu* menu = doc->toolbarController()->referenceMenu();
    select(doc, QStringLiteral("cafe"));
    press(menu);
    std::vector<ZRange> found;
    for (const ZBReference_Info& info : menu->builtReferences())
        found.push_back(info.range());
    // The combining accent belongs to the occurrence before it.
    EXPECT_EQ(found, (std::vector<ZRange>{{0, 4}, {5, 4}, {10, 4}, {15, 5}}));
    select(doc, QString::fromUtf8("か"));
    press(menu);
    EXPECT_EQ(menu->builtReferences().size(), 1u);  // が is a letter of its own
    select(doc, QString::fromUtf8("漢字"));
    press(menu);
    EXPECT_EQ(menu->builtReferences().size(), 2u);

    std::vector<ZBReference_Info> refs;
    int64_t mark = -1, sel = -1;
    ZBReferenceMenu::
        scanEditorWithSearch_options_wordMatch_text_subfile_markLoc_selIndex_references_needsTitles_maxCount(
            QStringLiteral("a"), 129, 0, QStringLiteral("aaaaaaaaaa"), -1, &mark, &sel, &refs, false, 4);
    EXPECT_EQ(refs.size(), 4u);
    EXPECT_TRUE(refs[0].title().isNull());
    EXPECT_EQ(sel, -1);
}

TEST_F(ButtonMenuTest, HighlightingTwiceLeavesTheCurrentOccurrencesAndTouchesNoText)
{
    ZBDocument* doc = openText("hilite.tex", QString::fromUtf8("猫と犬。猫が好き。犬も好き。猫\n"));
    ASSERT_NE(doc, nullptr);
    ZBReferenceMenu* menu = doc->toolbarController()->referenceMenu();
    ZBEditView* view = viewOf(doc);
    const ZAttrString before = view->textStorage();
    const int undoBefore = view->undoStack()->count();

    select(doc, QString::fromUtf8("猫"));
    press(menu);
    menu->colorReferenceStrings();
    EXPECT_EQ(view->referenceHilites(), (std::vector<ZRange>{{0, 1}, {4, 1}, {14, 1}}));
    select(doc, QString::fromUtf8("犬"));
    press(menu);
    menu->menu()->actions()[1]->trigger();  // the designed highlight item
    EXPECT_EQ(view->referenceHilites(), (std::vector<ZRange>{{2, 1}, {9, 1}}));
    // The highlight is the view's: the text, its attributes, undo and the edited state stay.
    EXPECT_EQ(view->textStorage(), before);
    EXPECT_EQ(view->undoStack()->count(), undoBefore);
    EXPECT_FALSE(doc->isDocumentEdited());

    // Edits move the ranges with the text; one that replaces a highlighted character drops it.
    view->insertString_atRange_smartFlag_undoKey(QStringLiteral("ab"), {0, 0}, false, QStringLiteral("Typing"));
    EXPECT_EQ(view->referenceHilites(), (std::vector<ZRange>{{4, 1}, {11, 1}}));
    view->insertString_atRange_smartFlag_undoKey(QStringLiteral("xy"), {4, 1}, false, QStringLiteral("Typing"));
    EXPECT_EQ(view->referenceHilites(), (std::vector<ZRange>{{12, 1}}));

    // Drawn on yellow.
    view->resize(400, 200);
    const QImage shot = view->viewport()->grab().toImage();
    int yellow = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            yellow += c.red() > 240 && c.green() > 240 && c.blue() < 40 ? 1 : 0;
        }
    EXPECT_GT(yellow, 20);
    menu->removeReferenceColor();
    EXPECT_TRUE(view->referenceHilites().empty());
}

TEST_F(ButtonMenuTest, ABookListsEverySourceAndOpensTheOneChosen)
{
    ZBEditorJobHost::install();  // the books' view of the open documents
    const QString ch1 = tree.write("ch1.tex", QString::fromUtf8("第一章の猫。\n").toUtf8());
    const QString ch2 = tree.write("ch2.tex", QString::fromUtf8("第二章にも猫。そして猫。\n").toUtf8());
    ZBDocument* main = openText("main.tex", QString::fromUtf8("%#include ch1\n%#include ch2\n本文の猫。\n"));
    ASSERT_NE(main, nullptr);
    ZBDocument* one = open(ch1);
    ASSERT_NE(one, nullptr);
    main->texJob()->doJob_request(kJobScan, nullptr);  // a scan writes no transfer file
    ZBBook* book = main->mainBook();
    ASSERT_NE(book, nullptr);
    QStringList names;
    for (int64_t i = 0; i < book->numSubfiles(); ++i)
        names << (book->subFileAtIndex(i) ? book->subFileAtIndex(i)->fileName() : QStringLiteral("?"));
    ASSERT_EQ(book->numSubfiles(), 3) << names.join(u',').toStdString();
    EXPECT_EQ(ZBDocumentList::documentWithFRef(ZBFileRef::fileRefWithPath(ch2)), nullptr);

    ZBReferenceMenu* menu = main->toolbarController()->referenceMenu();
    select(main, QString::fromUtf8("猫"));
    const QStringList titles = press(menu);
    std::vector<std::pair<int64_t, uint64_t>> found;
    for (const ZBReference_Info& info : menu->builtReferences())
        found.emplace_back(info.subfile(), info.range().location);
    const std::vector<std::pair<int64_t, uint64_t>> expected = {{0, 31}, {1, 4}, {2, 5}, {2, 10}};
    EXPECT_EQ(found, expected);
    // The main document's occurrence at the selection is checked.
    EXPECT_TRUE(menu->menu()->actions()[4]->isChecked());

    // The last occurrence lies in the file not open: choosing it opens it there.
    menu->mouseDown(Qt::NoModifier);
    menu->menu()->actions().last()->trigger();
    menu->menu()->hide();
    QCoreApplication::processEvents();
    ZBDocument* opened = ZBDocumentList::documentWithFRef(ZBFileRef::fileRefWithPath(ch2));
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(viewOf(opened)->selectedRange(), (ZRange{10, 1}));
}

TEST_F(ButtonMenuTest, TheIndexMenuListsTheLinesAndShowsTheOneChosen)
{
    QString text = QStringLiteral("\\documentclass{jsarticle}\n\\begin{document}\n");
    for (int i = 0; i < 60; ++i)
        text += QStringLiteral("\\section{第%1節 & more}\n本文。\n").arg(i);
    ZIndexMenuPref::shared().setList(
        PlistArray{PlistDict{{"text", QStringLiteral("\\section")}, {"face", QStringLiteral("b")}},
                   PlistDict{{"text", QStringLiteral("\\part")}, {"rgb", QStringLiteral("0.6,0,0")}}});
    ZIndexMenuPref::shared().load();
    ZBDocument* doc = openText("index.tex", text);
    ASSERT_NE(doc, nullptr);
    ZBIndexMenu* menu = doc->toolbarController()->indexMenu();
    ASSERT_NE(menu, nullptr);
    const QStringList titles = press(menu);
    // The designed item, a separator, then the default maximum of entries.
    ASSERT_EQ(titles.size(), 51);
    EXPECT_EQ(titles[0], QStringLiteral("-"));
    EXPECT_EQ(titles[1], QString::fromUtf8("\\section{第0節 && more}⏎本文。⏎\\section{第1節 && more}⏎本文。⏎"));
    // The preference styles \section bold.
    EXPECT_TRUE(menu->menu()->actions()[2]->font().bold());
    menu->mouseDown(Qt::NoModifier);
    menu->menu()->actions()[40]->trigger();  // entry 38
    menu->menu()->hide();
    const QString needle = QStringLiteral("\\section{第38節");
    EXPECT_EQ(viewOf(doc)->selectedRange().location, uint64_t(text.indexOf(needle)));
}

TEST_F(ButtonMenuTest, TheVarietyMenuCopiesNamedItemsAndSkipsMissingOnes)
{
    QMenu* mainMenu = loadMainMenuFromResources();
    ASSERT_NE(mainMenu, nullptr);
    ZApplication::shared()->setMainMenu(mainMenu);
    ZBDocument* doc = openText("variety.tex", QStringLiteral("some words\n"));
    ASSERT_NE(doc, nullptr);
    varietyMenuPref().setList(PlistArray{QStringLiteral("Edit : Select All"), QStringLiteral("Edit : Nothing Here"),
                                         QStringLiteral("Copy"), QStringLiteral("Nowhere"),
                                         QStringLiteral("Edit : Find : ")});
    varietyMenuPref().load();
    ZBVarietyMenu* menu = doc->toolbarController()->varietyMenu();
    ASSERT_NE(menu, nullptr);
    menu->mouseDown(Qt::NoModifier);
    const QList<QAction*> items = menu->menu()->actions();
    ASSERT_EQ(items.size(), 4);  // the designed item and three copies
    EXPECT_EQ(items[1]->text(), QStringLiteral("Select All"));
    EXPECT_EQ(actionName(items[1]), QStringLiteral("selectAll:"));
    EXPECT_EQ(items[1]->shortcut(), QKeySequence(QStringLiteral("Ctrl+A")));
    EXPECT_EQ(items[2]->text(), QStringLiteral("Copy"));
    ASSERT_NE(items[3]->menu(), nullptr);  // the whole Find submenu
    EXPECT_GE(items[3]->menu()->actions().size(), 4);
    // A copy acts through the edit view.
    items[1]->trigger();
    menu->menu()->hide();
    EXPECT_EQ(viewOf(doc)->selectedRange(), (ZRange{0, 11}));
    // Rebuilt at every press: the same items, not twice as many.
    menu->mouseDown(Qt::NoModifier);
    EXPECT_EQ(menu->menu()->actions().size(), 4);
    menu->menu()->hide();
    varietyMenuPref().setList(PlistArray());
    ZApplication::shared()->setMainMenu(nullptr);
}
