// The Conversion menu on real editing views: one-line commands, perl functions and "#!" scripts
// over one and two selected ranges, through perl and natively, beside emoji and rare kanji; one
// undo step "Replace"; nothing between the ranges changes.
#include "ZBBookMenu.h"
#include "ZBConversionMenu.h"
#include "ZBEditView.h"
#include "ZBTextConversion.h"
#include "ZFindEngine.h"

#include <QAction>
#include <QFileInfo>
#include <QUndoStack>

#include <gtest/gtest.h>

namespace {

// Each of these characters takes two UTF-16 units in a QString but counts as one character in
// perl, so an offset passed over unconverted would land beside its target.
const QString kSmile = QString::fromUcs4(U"\U0001F600");
const QString kYoshi = QString::fromUcs4(U"\U00020BB7");

// The error sink and the perl switch outlast a single test, so TearDown puts them back; the sink
// also captures this fixture and must not be called after it is gone.
class ConversionMenu : public ::testing::Test {
protected:
    void SetUp() override
    {
        view = std::make_unique<ZBEditView>();
        view->setupInitialStatus();
        view->resize(600, 400);
        setConversionErrorSink([this](const QString& text) { errors << text; });
    }
    void TearDown() override
    {
        setConversionErrorSink(nullptr);
        ZBTextConversion::setUsesPerlRegEx(true);
    }
    // Clearing the undo stack makes a later count of 1 mean the command under test alone.
    void setText(const QString& text)
    {
        ZAttrString s(text);
        view->useAttributedString_monoStyledFlag(&s, 1);
        view->clearUndo();
    }
    QString text() const { return view->plainString(); }
    std::unique_ptr<ZBEditView> view;
    QStringList errors;
};

bool havePerl()
{
    return QFileInfo::exists("/usr/bin/perl");
}

}  // namespace

TEST_F(ConversionMenu, CommandsChangeOnlyTheSelectedRangesAsOneUndoStep)
{
    if (!havePerl())
        GTEST_SKIP() << "no perl";
    // Two selections "[..]" with the same text between and around them, astral characters on
    // every side; the brackets stay outside the ranges.
    const QString part = "ab" + kSmile + "c-" + kYoshi + "xa";
    const QString before = kYoshi + "abc" + kSmile + "[";
    const QString between = "]ab" + kSmile + "c-" + kYoshi + "xa[";
    const QString after = "]abc" + kYoshi;
    struct Case {
        QString command;
        QString expected;  // each selected part after the command
        bool perlOnly;
    };
    // A command without g still changes every match in a range: s/a/A/ turns both a's of the part.
    // For tr an astral character is one character, so tr/a-c/_/c gives a single underscore each
    // for the emoji and the kanji: "ab_c___a". The sub returns start, end and replacement of a
    // match; a script gets start, end and a file with the text, and prints those three for each
    // change, closing the replacement with \x01. Ruby's t[i] indexes by character, so the offsets
    // must be characters, not UTF-16 units.
    const Case cases[] = {
        {"s/a/A/", "Ab" + kSmile + "c-" + kYoshi + "xA", false},
        {"s/(" + kSmile + ")c/<$1>/", "ab<" + kSmile + ">-" + kYoshi + "xa", false},
        {"tr/a-c/A-C/", "AB" + kSmile + "C-" + kYoshi + "xA", false},
        {"y/a-c/A-C/", "AB" + kSmile + "C-" + kYoshi + "xA", false},
        {"tr/ab//d", kSmile + "c-" + kYoshi + "x", false},
        {"tr/a-c/_/c", "ab_c___a", false},
        {"#!! sub Perl_Sub($$) { my ($top, $t) = @_; pos($t) = $top; return unless $t =~ /x/g; "
         "return (pos($t) - 1, pos($t), 'X'); }\n",
         "ab" + kSmile + "c-" + kYoshi + "Xa", true},
        {"#!/usr/bin/perl\nmy ($top, $end, $file) = @ARGV; open(my $f, '<', $file) or die; local $/; my $t = <$f>;\n"
         "for my $i ($top .. $end - 1) { print \"$i\\n\", $i + 1, \"\\n=\\x01\" if substr($t, $i, 1) eq '-'; }\n",
         "ab" + kSmile + "c=" + kYoshi + "xa", true},
        {"#!/usr/bin/env ruby\nt = File.read(ARGV[2], encoding: 'UTF-8')\n"
         "(ARGV[0].to_i...ARGV[1].to_i).each { |i| print \"#{i}\\n#{i + 1}\\nR\\u0001\" if t[i] == 'x' }\n",
         "ab" + kSmile + "c-" + kYoshi + "Ra", true},
    };
    for (const Case& c : cases) {
        if (c.command.startsWith("#!/usr/bin/env ruby") && !QFileInfo::exists("/usr/bin/ruby"))
            continue;
        for (bool perl : {true, false}) {
            if (c.perlOnly && !perl)
                continue;
            ZBTextConversion::setUsesPerlRegEx(perl);
            for (int selections : {1, 2}) {
                const QString source = before + part + between + part + after;
                setText(source);
                // In UTF-16 units before is 8 long, part 10 and between 12, so the ranges run from
                // 8 to 18 and from 30 to 40. Counted in characters the first would start at 6.
                const ZRange first{uint64_t(before.size()), uint64_t(part.size())};
                const ZRange second{uint64_t((before + part + between).size()), uint64_t(part.size())};
                std::vector<ZRange> ranges{first};
                if (selections == 2)
                    ranges.push_back(second);
                const std::string what =
                    c.command.toStdString() + (perl ? " perl " : " native ") + std::to_string(selections);
                ASSERT_TRUE(applyConversionCommand(c.command, view.get(), ranges))
                    << what << errors.join("\n").toStdString();
                // With one selection the second part must keep its text, although it equals the
                // first.
                const QString expected = before + c.expected + between + (selections == 2 ? c.expected : part) + after;
                EXPECT_EQ(text().toStdString(), expected.toStdString()) << what;
                EXPECT_EQ(view->undoStack()->count(), 1) << what;
                EXPECT_EQ(view->undoStack()->undoText(), "Replace") << what;
                // The selection follows the replaced text.
                EXPECT_EQ(view->selectedRange().location, first.location) << what;
                if (selections == 1) {
                    EXPECT_EQ(view->selectedRange().length, uint64_t(c.expected.size())) << what;
                }
                view->undoStack()->undo();
                EXPECT_EQ(text(), source) << what;
            }
        }
    }
    EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
}

TEST_F(ConversionMenu, NoMatchMatchesAndResultsRunningOutOfTheRangeChangeNothing)
{
    if (!havePerl())
        GTEST_SKIP() << "no perl";
    for (bool perl : {true, false}) {
        ZBTextConversion::setUsesPerlRegEx(perl);
        const QString source = "かなX-かなX-かな";
        setText(source);
        // No match inside the selection, though the text beside it matches.
        EXPECT_FALSE(applyConversionCommand("s/か/感/", view.get(), {{2, 2}}));
        // A match that starts in the first range and runs into the text between: not applied;
        // the one wholly inside the second range is.
        ASSERT_TRUE(applyConversionCommand("s/なX?/Y/", view.get(), {{0, 2}, {4, 3}}));
        // か, な, X and - stand at 0 to 3, and again from 4. The pattern matches 1 to 3, which
        // passes the first range's end at 2, and 5 to 7, which stops exactly at the second range's
        // end, so only the latter becomes Y.
        EXPECT_EQ(text(), "かなX-かY-かな") << (perl ? "perl" : "native");
        view->undoStack()->undo();
        EXPECT_EQ(text(), source);
        // An undone command still counts in a QUndoStack, so the stack is emptied; otherwise the
        // final count of 0 could not show that nothing was pushed.
        view->clearUndo();
        ASSERT_TRUE(applyConversionCommand("s/なX?/Y/", view.get(), {{0, 1}, {4, 3}}));
        EXPECT_EQ(text(), "かなX-かY-かな") << (perl ? "perl" : "native");
        view->undoStack()->undo();
        view->clearUndo();
        // A match wholly between the ranges changes nothing.
        EXPECT_FALSE(applyConversionCommand("s/X-/Z/", view.get(), {{0, 2}, {4, 3}}));
        // X- stands at 2 to 4, between the ranges, and at 6 to 8, which begins in the second range
        // but runs past its end at 7; neither may be applied.
        EXPECT_EQ(text(), source);
        EXPECT_EQ(view->undoStack()->count(), 0);
    }
    // A match command from the menu is a format error naming the forms the menu takes.
    errors.clear();
    EXPECT_FALSE(applyConversionCommand("m/漢字/", view.get(), {{0, 2}}));
    ASSERT_FALSE(errors.isEmpty());
    EXPECT_TRUE(errors.back().contains("s///, tr///"));
    EXPECT_EQ(view->undoStack()->count(), 0);
}

TEST_F(ConversionMenu, TheItemCarriesItsCommandAndHostileTextRunsNothing)
{
    if (!havePerl())
        GTEST_SKIP() << "no perl";
    setText("いろは" + kSmile + "にほへと");
    view->setSelectedRange({0, uint64_t(text().size())});
    QAction item("かな→カナ");
    // Both kana ranges hold 83 characters in matching order, so each character maps to the one
    // 0x60 higher: い U+3044 becomes イ U+30A4. The emoji lies outside them and stays.
    setMenuItemInfoValue(&item, "@HierMenuItemContent", QStringLiteral("y/ぁ-ん/ァ-ン/"));
    applyConversionMenuItem(&item, view.get());
    EXPECT_EQ(text(), "イロハ" + kSmile + "ニホヘト");
    // An item without content does nothing.
    QAction empty("none");
    applyConversionMenuItem(&empty, view.get());
    EXPECT_EQ(view->undoStack()->count(), 1);
    // Replacements are their text, even with perl's interpolation in them.
    const QString hostile = "@{[ `false` ]}${\\ system 'false'}";
    setText("いろは");
    ASSERT_TRUE(applyConversionCommand("s/ろ/" + hostile + "/", view.get(), {{0, 3}}));
    // In a double-quoted perl string both forms would run the code inside them. Here they come out
    // as text between the untouched い and は; only the backslash before the space is gone.
    EXPECT_EQ(text(), "い@{[ `false` ]}${ system 'false'}は");
}

TEST_F(ConversionMenu, GrepFindStopsAtTheRightCharactersBesideAstralOnes)
{
    if (!havePerl())
        GTEST_SKIP() << "no perl";
    const QString source = kSmile + "ax" + kYoshi + "bx" + kSmile + "x";
    for (bool perl : {true, false}) {
        ZBTextConversion::setUsesPerlRegEx(perl);
        ZFindEngine engine;
        setText(source);
        view->setSelectedRange({0, 0});
        engine.setFindParameters(kFindGrep, 0, "x", QString());
        std::vector<uint64_t> stops;
        for (int i = 0; i < 3; ++i) {
            engine.performFindAction(view.get(), 2);
            stops.push_back(view->selectedRange().location);
            EXPECT_EQ(view->selectedRange().length, 1u);
        }
        // In UTF-16 units the x's stand at 3, 7 and 10; counted in perl's characters they are at
        // 2, 5 and 7, so an offset left unconverted shows up here.
        EXPECT_EQ(stops, (std::vector<uint64_t>{3, 7, 10})) << (perl ? "perl" : "native");
        // Replace all through the same conversion.
        engine.setFindParameters(kFindGrep, kFindWraps, "(x)", "<$1>");
        // The last find left the x at 10 selected, so wrapping is needed to reach the two before
        // it.
        engine.performFindAction(view.get(), 4);
        EXPECT_EQ(text(), kSmile + "a<x>" + kYoshi + "b<x>" + kSmile + "<x>") << (perl ? "perl" : "native");
    }
}
