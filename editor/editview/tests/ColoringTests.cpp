// The TeX colouring of a paragraph, segment by segment.
#include "ZBLayoutManager.h"
#include "ZTeXCSHash.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {

// The known command names are exactly these, whatever an earlier test of the program loaded.
void addKnown(std::initializer_list<const char*> names)
{
    sharedTeXCSHash().removeAll(true);
    // The table was emptied directly, so an index made by an earlier test must be dropped too. The
    // names added below are ASCII, whose bytes are the same in the table's encoding.
    sharedTeXCSHash().dropSortedIndex();
    for (const char* name : names)
        if (ZHash::SHashRec* rec = sharedTeXCSHash().addKey(name, strlen(name)))
            rec->value |= kWordFromFile;
}

// "text|category" for each coloured segment, plain ones left out.
QStringList describe(const QString& text, const std::vector<ZTeXColorSegment>& segments)
{
    QStringList out;
    // Category 0 is plain text. Leaving it out lets the expected lists name only what is coloured.
    for (const ZTeXColorSegment& s : segments)
        if (s.category != 0)
            out << text.mid(qsizetype(s.location), qsizetype(s.length)) + QStringLiteral("|") +
                       QString::number(s.category);
    return out;
}

}  // namespace

TEST(TeXColoring, SegmentsByCategoryInTeXMode)
{
    // The stored names decide between categories 1 and 2: \% is stored and gets 1, while \$ and
    // \abc are not and get 2. The other cases show 3 for comments, 4 for special characters and 5
    // for a directive that starts the line.
    addKnown({"\\section", "\\%", "\\begin"});
    ZBLayoutManager manager;
    struct Case {
        const char* name;
        QString paragraph;
        QStringList coloured;
    } cases[] = {
        // clang-format off
        {"command, braces, argument and comment", QStringLiteral("\\section{Intro} % note\n"),
         {"\\section|1", "{|4", "}|4", "% note\n|3"}},
        {"escaped percent is a control symbol", QStringLiteral("50\\% off\n"), {"\\%|1"}},
        {"two backslashes then a comment", QStringLiteral("a\\\\% c\n"), {"\\\\|2", "% c\n|3"}},
        {"letters then digits", QStringLiteral("\\abc123\n"), {"\\abc|2"}},
        {"kanji in a name", QStringLiteral("\\図表あ x\n"), {"\\図表あ|2"}},
        {"directive line", QStringLiteral("%#format platex\n"), {"%#format platex\n|5"}},
        {"directive after text is a comment", QStringLiteral("x %#format platex\n"), {"%#format platex\n|3"}},
        {"not a directive", QStringLiteral("%#nothing\n"), {"%#nothing\n|3"}},
        {"dollars are special", QStringLiteral("$x$\n"), {"$|4", "$|4"}},
        {"escaped dollar", QStringLiteral("\\$5\n"), {"\\$|2"}},
        {"backslash at the end", QStringLiteral("ab\\"), {"\\|2"}},
        {"blank before comment stays plain", QStringLiteral("\\begin %c"), {"\\begin|1", "%c|3"}},
        // clang-format on
    };
    for (const Case& c : cases) {
        // The range passed on stops before the line end, so a comment segment comes back as "%
        // note" without it. The loop below takes the line end out of the expected strings to
        // match.
        const uint64_t end = uint64_t(c.paragraph.endsWith(u'\n') ? c.paragraph.size() - 1 : c.paragraph.size());
        QStringList expected = c.coloured;
        // The line end is outside the drawn range.
        for (QString& e : expected)
            e.replace(QStringLiteral("\n|"), QStringLiteral("|"));
        EXPECT_EQ(describe(c.paragraph, manager.texColorSegments(c.paragraph, 0, end)), expected) << c.name;
    }
}

TEST(TeXColoring, RunThatStartsInsideANameOrCommentColoursLikeTheWhole)
{
    addKnown({"\\section"});
    ZBLayoutManager manager;
    const QString text = QStringLiteral("\\section{A} % xy");
    // Offset 3 is the "c" of \section. The name ends at 7, so the first segment has length 5, and
    // it is still recognised as the stored command although its backslash lies before the range.
    const std::vector<ZTeXColorSegment> fromName = manager.texColorSegments(text, 3, 9);
    ASSERT_FALSE(fromName.empty());
    EXPECT_EQ(fromName.front().location, 3u);
    EXPECT_EQ(fromName.front().length, 5u);
    EXPECT_EQ(fromName.front().category, 1);
    // The percent sign at 12 lies before this range, yet both characters must come out as comment.
    const std::vector<ZTeXColorSegment> inComment = manager.texColorSegments(text, 14, 16);
    ASSERT_EQ(inComment.size(), 1u);
    EXPECT_EQ(inComment[0].category, 3);
    EXPECT_EQ(inComment[0].location, 14u);
}

TEST(TeXColoring, OtherCommentMarks)
{
    ZBLayoutManager manager;
    // Any comment mark other than the percent sign used here leaves TeX mode. "\n" then gets
    // category 1 although this test stores no such name, and the dollar is still special.
    manager.setCommentStr(QStringLiteral("#"));
    EXPECT_FALSE(manager.isTeXMode());
    const QString text = QStringLiteral("echo $HOME \\n # done");
    EXPECT_EQ(describe(text, manager.texColorSegments(text, 0, uint64_t(text.size()))),
              (QStringList{"$|4", "\\n|1", "# done|3"}));
}

TEST(TeXColoring, SpecialCharactersComeFromThePreferences)
{
    const QString text = QStringLiteral("a&b^c{d");
    ZBLayoutManager manager;
    EXPECT_EQ(ZBLayoutManager::texSpecialCharacters(), QStringLiteral("${}"));
    const QString mine = QStringLiteral("&^");
    // The set belongs to the class and not to one manager, so the manager made before this call
    // follows it as well. The brace, no longer in the set, comes out plain.
    ZBLayoutManager::setTeXSpecialCharacters(&mine);
    EXPECT_EQ(ZBLayoutManager::texSpecialCharacters(), QStringLiteral("&^"));
    EXPECT_EQ(describe(text, manager.texColorSegments(text, 0, uint64_t(text.size()))), (QStringList{"&|4", "^|4"}));
    ZBLayoutManager::setTeXSpecialCharacters(nullptr);  // ignored
    EXPECT_EQ(ZBLayoutManager::texSpecialCharacters(), QStringLiteral("&^"));
    // The setting outlives the test, so the default set is put back for the tests that run later.
    const QString defaults = QStringLiteral("${}");
    ZBLayoutManager::setTeXSpecialCharacters(&defaults);
}
