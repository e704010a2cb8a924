// The spelling search over a real editing view with the installed en_US Hunspell dictionary:
// control sequences, formulas, Japanese words, long runs and the skip words; the panel's
// replace and skip buttons.
#include "ZBEditView.h"
#include "ZBExcaliburPanel.h"
#include "ZSpellChecker.h"
#include "ZTag.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSet>

#include <gtest/gtest.h>

namespace {

// Connects the checker to a real view and to a skip list held in the fixture, so tests can fill
// the list beforehand and see what the panel adds to it. The sources, flags and beep handler are
// global, hence the full reset in TearDown.
class Spelling : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skipping here keeps the test body from running, but TearDown still runs, so it must not
        // use the view, which is null at that point.
        if (ZHunspellChecker::dictionaryPath().isEmpty())
            GTEST_SKIP() << "no Hunspell dictionary installed";
        view = std::make_unique<ZBEditView>();
        view->setupInitialStatus();
        setSpellSources(ZSpellSources{
            [this] { return view.get(); },
            [this](const QString& w) { return skip.contains(w); },
            [] {},
            [this](const QString& w, bool) { skip.insert(w); },
        });
        // Counts beeps instead of sounding them; the handler captures the fixture and has to be
        // removed before it goes.
        ZBEditView::setBeepHandler([this] { ++beeps; });
        setSpellSkipsMath(false);
        setSpellSkipsCSNames(true);
    }
    void TearDown() override
    {
        setSpellSources({});
        ZBEditView::setBeepHandler(nullptr);
        setSpellSkipsMath(false);
        setSpellSkipsCSNames(true);
    }
    void setText(const QString& t)
    {
        ZAttrString s(t);
        view->useAttributedString_monoStyledFlag(&s, 1);
        // Loading text is followed by an explicit caret position because a search continuing from
        // the selection depends on it.
        view->setSelectedRange({0, 0});
    }
    // Every misspelled word from the start, stepping as the panel does.
    QStringList misspelled()
    {
        QStringList out;
        int64_t position = 0;
        // The bound keeps a search that never reports the end from hanging the test run.
        for (int guard = 0; guard < 200; ++guard) {
            QStringList guesses;
            const std::optional<QString> w = checker.findNextMisspelledWord(&position, &guesses);
            // The word is collected before the end marker is tested, so one returned together with
            // the marker is not lost.
            if (w)
                out << *w;
            if (position == -1)
                break;
            // The value -1 has two meanings: coming back it says the text is exhausted, going in
            // it asks to continue from the selection. That is why the test above has to precede
            // this assignment.
            position = -1;
        }
        return out;
    }

    ZHunspellChecker checker;
    std::unique_ptr<ZBEditView> view;
    QSet<QString> skip;
    int beeps = 0;
};

TEST_F(Spelling, SkipsWhatTeXAndTheWordListsMakeHarmless)
{
    struct Case {
        const char* name;
        QString text;
        bool skipsMath;
        bool skipsCS;
        QStringList expected;
    };
    const QString longRun(300, u'q');
    const Case cases[] = {
        {"control sequence skipped, the word after it checked", "\\sectoin{Thsi}", false, true, {"Thsi"}},
        {"control sequence checked when the flag is clear", "\\sectoin{Thsi}", false, false, {"sectoin", "Thsi"}},
        {"two backslashes make a word again", "\\\\sectoin", false, true, {"sectoin"}},
        {"a formula is checked by default", "text $xyzzyq$ end", false, true, {"xyzzyq"}},
        {"a formula is skipped on request", "text $xyzzyq$ end", true, true, {}},
        {"a formula at the end ends the search", "wrod $xyzzyq$", true, true, {"wrod"}},
        {"an unclosed formula is ordinary text", "text $xyzzyq end", true, true, {"xyzzyq"}},
        {"Japanese only is never checked", "これは日本語の文です。", false, true, {}},
        {"ASCII mixed with Japanese is checked", "漢字wrod漢字", false, true, {"wrod"}},
        {"a 300-letter run is reported", "fine " + longRun + " fine", false, true, {longRun}},
        {"a lower-case skip word covers the capital", "Zelvane zelvane", false, true, {}},
        {"a capital skip word does not cover lower case", "Morvanx morvanx", false, true, {"morvanx"}},
    };
    // The set compares exactly, so any tolerance for case must come from the checker: "Zelvane"
    // passes through its lower-case form, while "Morvanx" gives no cover to "morvanx".
    skip = {QStringLiteral("zelvane"), QStringLiteral("Morvanx")};
    for (const Case& c : cases) {
        // Both flags are global and are set for each case, so no case inherits the previous one's
        // choice.
        setSpellSkipsMath(c.skipsMath);
        setSpellSkipsCSNames(c.skipsCS);
        setText(c.text);
        // The whole list is compared, so a word reported twice or in the wrong order fails too.
        EXPECT_EQ(misspelled(), c.expected) << c.name;
        // At the end of the text the caret is at its end.
        EXPECT_EQ(view->selectedRange(), (ZRange{uint64_t(c.text.size()), 0})) << c.name;
    }
}

TEST_F(Spelling, GuessesComeFromTheDictionaryAndLongRunsGetNone)
{
    setText(QStringLiteral("teh ") + QString(300, u'z'));
    int64_t position = 0;
    QStringList guesses;
    EXPECT_EQ(checker.findNextMisspelledWord(&position, &guesses), QStringLiteral("teh"));
    EXPECT_TRUE(guesses.contains(QStringLiteral("the"))) << guesses.join(",").toStdString();
    EXPECT_LE(guesses.size(), 10);
    EXPECT_EQ(view->selectedRange(), (ZRange{0, 3}));
    position = -1;
    EXPECT_EQ(checker.findNextMisspelledWord(&position, &guesses), QString(300, u'z'));
    // The list still held the guesses for "teh" when it was passed in, so finding it empty shows
    // that the call clears old results.
    EXPECT_TRUE(guesses.isEmpty());
}

TEST_F(Spelling, NextStartsAfterTheWordHoldingTheCaret)
{
    setText(QStringLiteral("wrod teh"));
    // Offset 2 lies inside "wrod", which covers 0 to 3. The search must neither report that word
    // nor check its tail "od" as a word of its own.
    view->setSelectedRange({2, 0});
    int64_t position = -1;
    QStringList guesses;
    EXPECT_EQ(checker.findNextMisspelledWord(&position, &guesses), QStringLiteral("teh"));
}

TEST_F(Spelling, PanelReplacesTwiceAndSkipsTheSelectedWordOnly)
{
    setText(QStringLiteral("a teh b wrod"));
    checker.openPanel();
    ZBExcaliburPanel* panel = checker.panel();
    ASSERT_NE(panel, nullptr);
    QWidget* w = panel->window();
    static_cast<QPushButton*>(viewWithTag(w, 10))->click();
    EXPECT_EQ(static_cast<QLabel*>(viewWithTag(w, 20))->text(), QStringLiteral("teh"));
    QListWidget* table = panel->guessTable();
    // Two guesses are required because the rows 0 and 1 are both used below.
    ASSERT_GE(table->count(), 2);
    const QString first = table->item(0)->text(), second = table->item(1)->text();
    table->setCurrentRow(0);
    static_cast<QPushButton*>(viewWithTag(w, 14))->click();
    // The first replacement has to stay selected for this to work: the second guess takes its
    // place. If the selection were lost, the text would keep the first guess or hold both.
    table->setCurrentRow(1);
    static_cast<QPushButton*>(viewWithTag(w, 14))->click();
    EXPECT_EQ(view->plainString(), "a " + second + " b wrod") << first.toStdString();
    // Skip acts only while the word is still selected; it then goes on to the next word.
    static_cast<QPushButton*>(viewWithTag(w, 13))->click();
    EXPECT_EQ(static_cast<QLabel*>(viewWithTag(w, 20))->text(), QStringLiteral("wrod"));
    // This button hands the selected word to the skip source, which puts it in the set. As "wrod"
    // was the last misspelling, the search that follows runs out of text.
    static_cast<QPushButton*>(viewWithTag(w, 11))->click();
    EXPECT_TRUE(skip.contains(QStringLiteral("wrod")));
    // Nothing more: a beep.
    EXPECT_GE(beeps, 1);
    // An empty selection leaves the action no word to skip, and it must answer with exactly one
    // beep. The count is compared with its earlier value because the steps above only fix a
    // minimum.
    view->setSelectedRange({0, 0});
    const int before = beeps;
    panel->myAction(11);
    EXPECT_EQ(beeps, before + 1);
    panel->window()->hide();
}

}  // namespace
