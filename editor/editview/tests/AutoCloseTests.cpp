// Closing of typed symbols and the delay codes of what was typed.
#include "ZAutoClose.h"
#include "ZStrSearch.h"

#include <gtest/gtest.h>

namespace {

// Each test has its own table, installed as the program-wide source of pairs. TearDown removes it
// from there before the member is destroyed, so no later test reaches a dead table.
class AutoClose : public ::testing::Test {
protected:
    void SetUp() override
    {
        table.setPair(QStringLiteral("{"), QStringLiteral("}"));
        table.setPair(QStringLiteral("\\{"), QStringLiteral("\\}"));
        table.setPair(QStringLiteral("$$"), QStringLiteral("$$"));
        table.setPair(QStringLiteral("$"), QStringLiteral("$"));
        // In a closing text "/|" marks the caret and "//" stands for one slash, so this one
        // inserts "a/b)".
        table.setPair(QStringLiteral("("), QStringLiteral("/|a//b)"));
        table.setPair(QStringLiteral("["), QStringLiteral("\n\n\\end/|\n"));
        setCloseSymbolSource(&table);
    }
    void TearDown() override { setCloseSymbolSource(nullptr); }
    ZCloseSymbolTable table;
};

}  // namespace

TEST_F(AutoClose, ClosingTextsCaretsAndDelays)
{
    struct Case {
        const char* name;
        QString text;  // "|" is the caret
        char16_t typed;
        // A null string means that nothing is closed.
        QString closing;
        // Counted from where the typed character goes, and including it. A plain "}" gives 1; the
        // block has six characters before its caret mark, so it gives 7.
        int64_t caretOffset;
        // How much after the caret the closing text replaces. In "$|$" the typed dollar completes
        // the key "$$", the following dollar is removed and "$$" is inserted, leaving two dollars
        // on each side of the caret.
        int64_t deleteLength;
        int delay;
    } cases[] = {
        // clang-format off
        {"brace after a command", QStringLiteral("\\section|"), u'{', QStringLiteral("}"), 1, 0, 0},
        {"escaped brace takes the two-character key", QStringLiteral("a\\|"), u'{', QStringLiteral("\\}"), 1, 0, 0},
        {"caret mark and slash", QStringLiteral("f|"), u'(', QStringLiteral("a/b)"), 1, 0, 0},
        {"dollar closes and delays", QStringLiteral("x |"), u'$', QStringLiteral("$"), 1, 0, 2},
        {"second dollar takes over the next", QStringLiteral("$|$"), u'$', QStringLiteral("$$"), 1, 1, 0},
        {"block at a line start", QStringLiteral("a\n|"), u'[', QStringLiteral("\n\n\\end\n"), 7, 0, 2},
        {"block drops its last line end before one", QStringLiteral("a\n|\nb"), u'[', QStringLiteral("\n\n\\end"), 7, 0, 2},
        {"block elsewhere does not close", QStringLiteral("a|"), u'[', QString(), 0, 0, 2},
        {"backslash delays", QStringLiteral("a|"), u'\\', QString(), 0, 0, 2},
        {"caret and underscore delay", QStringLiteral("x|"), u'^', QString(), 0, 0, 2},
        {"escaped backslash", QStringLiteral("\\|"), u'\\', QString(), 0, 0, 0},
        {"letters of a name", QStringLiteral("\\sec|"), u't', QString(), 0, 0, 1},
        {"letters after an escaped backslash", QStringLiteral("\\\\sec|"), u't', QString(), 0, 0, 0},
        {"plain letter", QStringLiteral("sec|"), u't', QString(), 0, 0, 0},
        // clang-format on
    };
    for (const Case& c : cases) {
        QString text = c.text;
        const uint64_t caret = uint64_t(text.indexOf(u'|'));
        text.remove(qsizetype(caret), 1);
        const ZAutoCloseResult r = autoCloseSymbol(text, caret, 0, c.typed);
        EXPECT_EQ(r.closing, c.closing) << c.name;
        // QString treats null and empty as equal, so the check above alone would not tell "does
        // not close" from an empty closing text.
        EXPECT_EQ(r.closing.isNull(), c.closing.isNull()) << c.name;
        EXPECT_EQ(r.caretOffset, c.caretOffset) << c.name;
        EXPECT_EQ(r.deleteLength, c.deleteLength) << c.name;
        EXPECT_EQ(r.delay, c.delay) << c.name;
    }
}

TEST_F(AutoClose, SelectionNeverClosesAndSwitchOffKeepsDelays)
{
    const ZAutoCloseResult selected = autoCloseSymbol(QStringLiteral("abc"), 0, 2, u'{');
    EXPECT_TRUE(selected.closing.isNull());
    EXPECT_EQ(selected.delay, 0);
    // Switching the table off stops the closing texts only; the delay for an underscore is still
    // reported.
    table.setEnabled(false);
    EXPECT_TRUE(autoCloseSymbol(QStringLiteral("\\a"), 2, 0, u'{').closing.isNull());
    EXPECT_EQ(autoCloseSymbol(QStringLiteral("x"), 1, 0, u'_').delay, 2);
}

TEST_F(AutoClose, LineFeedInsideMathDelays)
{
    setMathRangeListSource(nullptr);
    // A line feed typed between two non-empty lines, just before the line end.
    EXPECT_EQ(autoCloseSymbol(QStringLiteral("$a\nb$"), 2, 0, u'\n').delay, 2);
    // The same caret position before a line end, but without dollars around it, gives no delay.
    EXPECT_EQ(autoCloseSymbol(QStringLiteral("a b\nc"), 3, 0, u'\n').delay, 0);
}

TEST(CloseContext, EscapedCharacterBeforeTheCaretCountsAsNone)
{
    // The caret stands after the brace, which the backslash escapes. Both characters before it are
    // then reported as 0, while those after it are read as usual.
    const ZCloseContext c = closeContextAt(QStringLiteral("a\\{xy"), 3, u'}');
    EXPECT_EQ(c.before1, 0);
    EXPECT_EQ(c.before2, 0);
    EXPECT_EQ(c.after1, u'x');
    EXPECT_EQ(c.after2, u'y');
    const ZCloseContext d = closeContextAt(QStringLiteral("ab"), 2, u'c');
    EXPECT_EQ(d.before1, u'b');
    EXPECT_EQ(d.before2, u'a');
    // With 0 as the typed character, the "b" before the caret is not reported either.
    EXPECT_EQ(closeContextAt(QStringLiteral("ab"), 2, 0).before1, 0);
}
