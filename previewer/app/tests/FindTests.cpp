// Finding in a DVI document: the find sheet's modes and checks, finding text again through
// every occurrence, and finding a source line, on documents typeset by platex -src-specials.
#include "AppTestSupport.h"

#include "TestFiles.h"
#include "ZBDVIPage.h"
#include "ZBDocument.h"
#include "ZBDocumentController.h"
#include "ZBDrawManager.h"
#include "ZBDrawView.h"
#include "ZBFindPanel.h"
#include "ZBookInterfaces.h"
#include "ZDVIBook.h"
#include "ZDVIFindState.h"
#include "ZSelection.h"
#include "ZSheet.h"
#include "ZTag.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Three paragraphs over two pages; 猫 stands seven times.
const char* const kCatSource = "\\documentclass{jarticle}\n\\begin{document}\n"
                               "\\section{はじめに}\n"
                               "吾輩は猫である。名前はまだ無い。\n\n"
                               "\\subsection{猫の話}\n"
                               "猫が好きです。猫は可愛い。\n"
                               "\\newpage\n"
                               "ここは二ページ目。猫がまた出てきます。\n\n"
                               "\\subsection{最後の猫}\n"
                               "最後の猫です。\n"
                               "\\end{document}\n";

// The two documents are typeset once and shared by all tests of the suite, which only read them.
// The home and the launched application are members, so each test gets new ones.
class FindTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        sDocs = new QTemporaryDir;
        // Both documents have the same text. Only this one carries the source positions that
        // finding by line needs; "plain" is the case without them.
        sCats = ztest::typesetSource(sDocs->path(), "platex", "cats", kCatSource, {"-src-specials"});
        sPlain = ztest::typesetSource(sDocs->path(), "platex", "plain", kCatSource);
    }
    static void TearDownTestSuite() { delete sDocs; }

    void TearDown() override
    {
        // Walks a copy of the list, because closing a document may change the list while the loop
        // is running.
        for (ZBDocument* d : std::vector<ZBDocument*>(ZBDocument::documents()))
            d->close();
        // Events left by the closing are handled while the application and the home still exist;
        // both go after TearDown, with the fixture.
        QApplication::processEvents();
    }

    ZBDocument* open(const QString& path)
    {
        ZBDocument* doc = ZBDocumentController::openDocumentWithPath(path, false);
        if (doc) {
            doc->window()->resize(700, 900);
            QApplication::processEvents();
        }
        return doc;
    }

    // The selected text of the document, with its page; "" without a text selection.
    static QString selectedText(ZBDocument* doc, int64_t* page = nullptr)
    {
        // The page is handed back only when there is a text selection; otherwise the caller's
        // variable keeps its old value, and the empty text is the sign to go by.
        int64_t p = -1;
        ZRange range;
        if (!doc->drawManager()->getSelectedTextPage_range(&p, &range))
            return {};
        if (page)
            *page = p;
        // The cast gives null for a page that is not a DVI page, and the result is then empty as
        // well.
        auto* dvi = dynamic_cast<ZBDVIPage*>(doc->drawManager()->bookPageAtPage(p)->asDVI());
        return dvi ? dvi->textWithRange_space(range, false) : QString();
    }

    // Members are built in this order and destroyed in reverse, so the home is in place before the
    // application launches and outlives it.
    TestConfigHome mHome;
    LaunchedApp mApp;
    static QTemporaryDir* sDocs;
    static QString sCats, sPlain;
};

QTemporaryDir* FindTest::sDocs = nullptr;
QString FindTest::sCats, FindTest::sPlain;

TEST_F(FindTest, FindAgainStepsThroughEveryCat)
{
    ASSERT_FALSE(sCats.isEmpty());
    ZBDocument* doc = open(sCats);
    ASSERT_TRUE(doc);
    // The sheet's answer, from the first page.
    doc->receiveFindText_fromTop_file_line(QStringLiteral("猫"), true, -1, -1);
    std::vector<std::pair<int64_t, QString>> found;
    int64_t page = -1;
    // The 0 is only a placeholder. selectedText fills in the page, which is put into the pair on
    // the next line.
    found.emplace_back(0, selectedText(doc, &page));
    found.back().first = page;
    // The first find gave one cat, so six more steps reach the seventh and last.
    for (int i = 0; i < 6; ++i) {
        // Action 2 is Find again; action 1, used further down, opens the sheet.
        doc->performFindPanelAction(2);
        found.emplace_back(-1, selectedText(doc, &page));
        found.back().first = page;
    }
    // The first page has one cat in the first paragraph, one in the subsection title and two in
    // the sentence below it. The second page has one in its first paragraph, one in the title and
    // one in the last sentence.
    const std::vector<std::pair<int64_t, QString>> expected = {{0, "猫"}, {0, "猫"}, {0, "猫"}, {0, "猫"},
                                                               {1, "猫"}, {1, "猫"}, {1, "猫"}};
    EXPECT_EQ(found, expected);
    // Each step moved on: seven different places.
    std::vector<std::pair<int64_t, uint64_t>> places;
    // Starting from the top once more makes the second pass begin at the first cat and not behind
    // the last.
    doc->receiveFindText_fromTop_file_line(QStringLiteral("猫"), true, -1, -1);
    for (int i = 0; i < 7; ++i) {
        int64_t p = -1;
        ZRange r;
        ASSERT_TRUE(doc->drawManager()->getSelectedTextPage_range(&p, &r));
        places.emplace_back(p, r.location);
        doc->performFindPanelAction(2);
    }
    // Pairs compare by page first and by location within the page next, so a strict rise proves
    // document order and rules out a place found twice.
    for (size_t i = 1; i < places.size(); ++i)
        EXPECT_LT(places[i - 1], places[i]) << i;
}

TEST_F(FindTest, ASourceLineSelectsFourCharactersThere)
{
    ZBDocument* doc = open(sCats);
    ASSERT_TRUE(doc);
    // Line 9 of the source is the first paragraph of the second page.
    doc->receiveFindText_fromTop_file_line(std::nullopt, false, 0, 9);
    int64_t page = -1;
    ZRange range;
    ASSERT_TRUE(doc->drawManager()->getSelectedTextPage_range(&page, &range));
    EXPECT_EQ(page, 1);
    EXPECT_EQ(range.length, 4u);
    EXPECT_EQ(selectedText(doc), QStringLiteral("ここは二"));
}

TEST_F(FindTest, TheSheetChecksItsFieldsAndTellsTheReceiver)
{
    // Keeps the latest answer and counts the calls. File and line start at -2, so an answer of -1,
    // which text mode sends, can be told from no answer at all.
    struct Receiver : ZBFindReceiver {
        void receiveFindText_fromTop_file_line(const std::optional<QString>& t, bool top, int64_t f, int64_t l) override
        {
            ++calls;
            text = t;
            fromTop = top;
            file = f;
            line = l;
        }
        int calls = 0;
        std::optional<QString> text;
        bool fromTop = false;
        int64_t file = -2, line = -2;
    };
    // Typing as an input method hands over Japanese text.
    const auto type = [](QWidget* field, const QString& text) {
        // The key code is 0 and only the text is filled in, which a line edit inserts as typed.
        // sendEvent delivers it at once, so the field is up to date when the helper returns.
        QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, text);
        QApplication::sendEvent(field, &key);
    };
    QWidget window;
    window.show();
    const QStringList sources = {"a.tex", "b.tex"};
    // The cast is unchecked, so the helper may be used only with tags of buttons.
    const auto button = [](ZBFindPanel& p, long tag) { return static_cast<QAbstractButton*>(p.ctrlWithTag(tag)); };

    {
        SCOPED_TRACE("an empty text in text mode beeps and keeps the sheet; a text is told");
        Receiver r;
        auto panel = ZBFindPanel::beginSheetForFindReceiver_window_file_line_forTextMode_text_sourceFiles(
            &r, &window, 1, 12, true, QString(), sources);
        // Mode 0 is the text search and mode 1 the source search.
        EXPECT_EQ(panel->longForTag(ZBFindPanel::kMode), 0);
        EXPECT_EQ(static_cast<QComboBox*>(panel->ctrlWithTag(ZBFindPanel::kFileMenu))->currentIndex(), 1);
        button(*panel, ZBFindPanel::kOK)->click();
        EXPECT_TRUE(panel->window()->isVisible());
        EXPECT_EQ(r.calls, 0);
        type(panel->ctrlWithTag(ZBFindPanel::kText), QStringLiteral("吾輩"));
        // The box starts unchecked, so one click turns it on; the receiver has to be told true
        // below.
        button(*panel, ZBFindPanel::kFromTop)->click();
        button(*panel, ZBFindPanel::kOK)->click();
        EXPECT_FALSE(panel->window()->isVisible());
        EXPECT_EQ(r.calls, 1);
        EXPECT_EQ(r.text, QStringLiteral("吾輩"));
        EXPECT_TRUE(r.fromTop);
        EXPECT_EQ(r.file, -1);
        EXPECT_EQ(r.line, -1);
    }
    {
        SCOPED_TRACE("a line of 0 in source mode beeps; the chosen file and line are told");
        Receiver r;
        auto panel = ZBFindPanel::beginSheetForFindReceiver_window_file_line_forTextMode_text_sourceFiles(
            &r, &window, 7, 0, false, QStringLiteral("猫"), sources);
        EXPECT_EQ(panel->longForTag(ZBFindPanel::kMode), 1);
        // An index out of range selects the first file.
        EXPECT_EQ(static_cast<QComboBox*>(panel->ctrlWithTag(ZBFindPanel::kFileMenu))->currentIndex(), 0);
        button(*panel, ZBFindPanel::kOK)->click();
        EXPECT_TRUE(panel->window()->isVisible());
        auto* line = static_cast<QLineEdit*>(panel->ctrlWithTag(ZBFindPanel::kLine));
        // Selecting first makes the typed digits replace what stands in the field; otherwise they
        // would be added to it.
        line->selectAll();
        QTest::keyClicks(line, QStringLiteral("42"));
        EXPECT_EQ(panel->longForTag(ZBFindPanel::kMode), 1);
        button(*panel, ZBFindPanel::kOK)->click();
        EXPECT_EQ(r.calls, 1);
        // The sheet was opened with a text, but source mode tells none. This is how the receiver
        // knows which search is meant.
        EXPECT_FALSE(r.text.has_value());
        EXPECT_EQ(r.file, 0);
        EXPECT_EQ(r.line, 42);
    }
    {
        SCOPED_TRACE(
            "the from-top box and typing switch to text mode, a chosen file to source mode; cancel tells nothing");
        Receiver r;
        auto panel = ZBFindPanel::beginSheetForFindReceiver_window_file_line_forTextMode_text_sourceFiles(
            &r, &window, 0, 3, false, QString(), sources);
        button(*panel, ZBFindPanel::kFromTop)->click();
        EXPECT_EQ(panel->longForTag(ZBFindPanel::kMode), 0);
        auto* menu = static_cast<QComboBox*>(panel->ctrlWithTag(ZBFindPanel::kFileMenu));
        // Emitted by hand because a combo box sends activated only for a choice made by the user,
        // not when its index is set from code.
        emit menu->activated(1);
        EXPECT_EQ(panel->longForTag(ZBFindPanel::kMode), 1);
        QTest::keyClicks(panel->ctrlWithTag(ZBFindPanel::kText), QStringLiteral("x"));
        EXPECT_EQ(panel->longForTag(ZBFindPanel::kMode), 0);
        button(*panel, ZBFindPanel::kCancel)->click();
        EXPECT_FALSE(panel->window()->isVisible());
        EXPECT_EQ(r.calls, 0);
    }
    {
        SCOPED_TRACE("without source files only the text search is offered");
        Receiver r;
        auto panel = ZBFindPanel::beginSheetForFindReceiver_window_file_line_forTextMode_text_sourceFiles(
            &r, &window, 0, 5, false, QString(), {});
        // Source mode was asked for, but with an empty file list the sheet falls back to text
        // mode.
        EXPECT_EQ(panel->longForTag(ZBFindPanel::kMode), 0);
        // The casts give the list a single element type, without which the loop would not compile.
        for (long tag : {long(ZBFindPanel::kMode), long(ZBFindPanel::kFileMenu), long(ZBFindPanel::kLine)})
            EXPECT_FALSE(panel->ctrlWithTag(tag)->isEnabled()) << tag;
        auto* menu = static_cast<QComboBox*>(panel->ctrlWithTag(ZBFindPanel::kFileMenu));
        ASSERT_EQ(menu->count(), 1);
        // The menu is not left empty: it shows one title that says there is no file.
        EXPECT_EQ(menu->itemText(0), panel->textForTag(ZBFindPanel::kNoFileTitle));
        endSheet(panel->window(), 0);
    }
    QApplication::processEvents();
}

TEST_F(FindTest, TheDocumentProposesTheSelectionsSourceLineAndFindsWithoutSources)
{
    ZBDocument* doc = open(sCats);
    ASSERT_TRUE(doc);
    doc->receiveFindText_fromTop_file_line(QStringLiteral("猫が好き"), true, -1, -1);
    ASSERT_EQ(selectedText(doc), QStringLiteral("猫が好き"));
    doc->performFindPanelAction(1);
    QDialog* sheet = attachedSheet(doc->window());
    ASSERT_TRUE(sheet);
    // The fields are found by their object names, since only the dialog is at hand here and not
    // its ZBFindPanel.
    auto* line = sheet->findChild<QLineEdit*>(QStringLiteral("line"));
    auto* text = sheet->findChild<QLineEdit*>(QStringLiteral("text"));
    ASSERT_TRUE(line && text);
    // The paragraph of the selection is line 7 of the source; the last text is offered.
    EXPECT_EQ(line->text(), QStringLiteral("7"));
    EXPECT_EQ(text->text(), QStringLiteral("猫が好き"));
    endSheet(sheet, 0);
    QApplication::processEvents();

    // A DVI without source specials: finding by text still works, Find again goes on.
    ZBDocument* plain = open(sPlain);
    ASSERT_TRUE(plain);
    // A file and a line are passed along with the text, and the text decides: the search works
    // although this document has no source positions.
    plain->receiveFindText_fromTop_file_line(QStringLiteral("猫"), true, 0, 3);
    int64_t page = -1;
    EXPECT_EQ(selectedText(plain, &page), QStringLiteral("猫"));
    EXPECT_EQ(page, 0);
}

}  // namespace
