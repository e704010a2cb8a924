// The Bookmarks menu built from an outline: nesting by level, empty items for skipped levels,
// the outermost level as the base wherever it first appears, and the marks the items jump to.
#include "ZBBookMark.h"
#include "ZBBookMarksMenu.h"

#include <QAction>
#include <QMenu>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// The menu as text: one line per item, indented by its depth, "-" for an empty title.
QString describe(const QMenu* menu, int depth = 0)
{
    QString out;
    for (const QAction* a : menu->actions()) {
        out += QString(depth * 2, u' ') + (a->text().isEmpty() ? QStringLiteral("-") : a->text()) + u'\n';
        if (a->menu())
            out += describe(a->menu(), depth + 1);
    }
    return out;
}

std::vector<std::shared_ptr<ZBBookMark>> outline(const std::vector<std::pair<int64_t, const char*>>& items)
{
    std::vector<std::shared_ptr<ZBBookMark>> marks;
    for (const auto& [level, title] : items)
        marks.push_back(ZBBookMark::bookMarkWithLevel_title_mark(level, QString::fromUtf8(title),
                                                                 QStringLiteral("#") + QString::fromUtf8(title)));
    return marks;
}

TEST(BookMarksMenu, NestsTheOutlineByLevel)
{
    struct Case {
        const char* what;
        std::vector<std::pair<int64_t, const char*>> items;
        const char* menu;
    };
    const Case cases[] = {
        {"one level", {{1, "序章"}, {1, "第一章"}}, "序章\n第一章\n"},
        {"sections and subsections", {{1, "A"}, {2, "A.1"}, {2, "A.2"}, {1, "B"}, {2, "B.1"}},
         "A\n  A.1\n  A.2\nB\n  B.1\n"},
        {"a skipped level gets an empty item", {{1, "A"}, {3, "A.x.1"}, {1, "B"}}, "A\n  -\n    A.x.1\nB\n"},
        {"a leading subsection keeps the later sections", {{2, "前書き"}, {1, "第一章"}, {2, "一節"}, {1, "第二章"}},
         "-\n  前書き\n第一章\n  一節\n第二章\n"},
        {"levels beyond the limit are left out", {{1, "A"}, {11, "deep"}, {2, "A.1"}}, "A\n  A.1\n"},
        {"no title is an empty item", {{1, ""}, {1, "B"}}, "-\nB\n"},
    };
    for (const Case& c : cases) {
        QMenu menu;
        fillBookMarksMenu(&menu, outline(c.items), nullptr);
        EXPECT_EQ(describe(&menu), QString::fromUtf8(c.menu)) << c.what;
    }
}

TEST(BookMarksMenu, AnItemJumpsToItsMark)
{
    QMenu menu;
    QString jumped;
    fillBookMarksMenu(&menu, outline({{1, "A"}, {2, "猫"}}), [&jumped](const QString& mark) { jumped = mark; });
    ASSERT_EQ(menu.actions().size(), 1);
    QMenu* sub = menu.actions().first()->menu();
    ASSERT_TRUE(sub);
    sub->actions().first()->trigger();
    EXPECT_EQ(jumped, QStringLiteral("#猫"));
}

TEST(BookMarksMenu, NothingToShowAddsNothing)
{
    QMenu menu;
    fillBookMarksMenu(&menu, {}, nullptr);
    EXPECT_TRUE(menu.actions().isEmpty());
    fillBookMarksMenu(&menu, outline({{12, "too deep"}}), nullptr);
    EXPECT_TRUE(menu.actions().isEmpty());
}

}  // namespace
