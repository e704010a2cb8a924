// The Bookmarks menu built from an outline: nesting by level, empty items for skipped levels,
// the outermost level as the base wherever it first appears, and the marks the items jump to;
// on a document of several sources typeset with hyperref for dvipdfmx, the same entries and
// pages as the outline of the PDF that dvipdfmx makes of it.
#include "AppTestSupport.h"

#include "TestFiles.h"
#include "ZBAppDelegate.h"
#include "ZBBookMark.h"
#include "ZBBookMarksMenu.h"
#include "ZBDocument.h"
#include "ZBDocumentController.h"
#include "ZBDrawManager.h"
#include "ZSelection.h"

#include <QAction>
#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QTemporaryDir>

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
        // clang-format off
        {"one level", {{1, "序章"}, {1, "第一章"}}, "序章\n第一章\n"},
        {"sections and subsections", {{1, "A"}, {2, "A.1"}, {2, "A.2"}, {1, "B"}, {2, "B.1"}},
         "A\n  A.1\n  A.2\nB\n  B.1\n"},
        {"a skipped level gets an empty item", {{1, "A"}, {3, "A.x.1"}, {1, "B"}}, "A\n  -\n    A.x.1\nB\n"},
        {"a leading subsection keeps the later sections", {{2, "前書き"}, {1, "第一章"}, {2, "一節"}, {1, "第二章"}},
         "-\n  前書き\n第一章\n  一節\n第二章\n"},
        {"levels beyond the limit are left out", {{1, "A"}, {11, "deep"}, {2, "A.1"}}, "A\n  A.1\n"},
        {"no title is an empty item", {{1, ""}, {1, "B"}}, "-\nB\n"},
        // clang-format on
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

// One entry of an outline or a menu: its depth, title and page (from 1).
struct Entry {
    int depth;
    QString title;
    int64_t page;
    bool operator==(const Entry& o) const { return depth == o.depth && title == o.title && page == o.page; }
};

std::ostream& operator<<(std::ostream& out, const Entry& e)
{
    return out << e.depth << " " << e.title.toStdString() << " p" << e.page;
}

// The outline of the PDF as qpdf's JSON gives it, depth first.
void outlineOfJSON(const QJsonArray& items, int depth, std::vector<Entry>* out)
{
    for (const QJsonValue& v : items) {
        const QJsonObject o = v.toObject();
        out->push_back({depth, o.value("title").toString(), int64_t(o.value("destpageposfrom1").toInt())});
        outlineOfJSON(o.value("kids").toArray(), depth + 1, out);
    }
}

class BookMarksDocument : public ::testing::Test {
protected:
    void TearDown() override
    {
        for (ZBDocument* d : std::vector<ZBDocument*>(ZBDocument::documents()))
            d->close();
        QApplication::processEvents();
    }

    // The Bookmarks menu of the front document as the program fills it, each item triggered
    // to learn the page it shows.
    std::vector<Entry> menuEntries(ZBDocument* doc)
    {
        QMenu menu;
        menu.addAction(QStringLiteral("No Bookmarks"));
        ZBAppDelegate::updateBookMarksMenu(&menu);
        std::vector<Entry> out;
        walk(doc, &menu, 0, &out);
        return out;
    }

    void walk(ZBDocument* doc, QMenu* menu, int depth, std::vector<Entry>* out)
    {
        for (QAction* a : menu->actions()) {
            int64_t page = -1;
            if (!a->menu() || a->data().isValid()) {
                doc->drawManager()->selection()->clear();
                a->trigger();
                page = doc->drawManager()->selection()->page() + 1;
            }
            out->push_back({depth, a->text(), page});
            if (a->menu())
                walk(doc, a->menu(), depth + 1, out);
        }
    }

    TestConfigHome mHome;
    LaunchedApp mApp;
    QTemporaryDir mDocs;
};

TEST_F(BookMarksDocument, TheMenuHasTheEntriesAndPagesOfTheOutlineDvipdfmxWrites)
{
    if (!ztest::haveProgram(QStringLiteral("dvipdfmx")) || !ztest::haveProgram(QStringLiteral("qpdf")))
        GTEST_SKIP() << "dvipdfmx and qpdf are needed";
    ztest::writeFile(mDocs.filePath("chapter.tex"),
                     "\\section{二つ目の章}\\label{sec:two}\n"
                     "ここは別のファイルの猫。\n\n"
                     "\\subsection{その一}\n一つ目。\n\\newpage\n"
                     "\\subsection{その二}\n二つ目。\n\\subsubsection{細かい話}\n細部。\n");
    const QByteArray source = "\\documentclass[dvipdfmx]{jarticle}\n"
                              "\\usepackage[dvipdfmx,bookmarks=true]{hyperref}\n\\usepackage{pxjahyper}\n"
                              "\\setcounter{secnumdepth}{3}\n"
                              "\\begin{document}\n\\section{はじめに}\n吾輩は猫である。\n"
                              "\\subsection{名前}\n名前はまだ無い。\n\\newpage\n"
                              "\\input{chapter}\n\\newpage\n\\section{終わりに}\n最後の猫。\n\\end{document}\n";
    // hyperref writes the outline on the second run.
    ASSERT_FALSE(ztest::typesetSource(mDocs.path(), "platex", "book", source, {"-src-specials"}).isEmpty());
    const QString dvi = ztest::typesetSource(mDocs.path(), "platex", "book", source, {"-src-specials"});
    ASSERT_FALSE(dvi.isEmpty());
    const ztest::ProgramRun pdf =
        ztest::runProgram(QStringLiteral("dvipdfmx"), {QStringLiteral("book.dvi")}, mDocs.path());
    ASSERT_EQ(pdf.exitCode, 0);
    const ztest::ProgramRun json =
        ztest::runProgram(QStringLiteral("qpdf"), {QStringLiteral("--json"), QStringLiteral("--json-key=outlines"),
                                                   mDocs.filePath("book.pdf")});
    ASSERT_EQ(json.exitCode, 0);
    std::vector<Entry> outline;
    outlineOfJSON(QJsonDocument::fromJson(json.output).object().value("outlines").toArray(), 0, &outline);
    ASSERT_EQ(outline.size(), 7u) << json.output.constData();

    ZBDocument* doc = ZBDocumentController::openDocumentWithPath(dvi, false);
    ASSERT_TRUE(doc);
    doc->becameFront();
    const std::vector<Entry> menu = menuEntries(doc);
    EXPECT_EQ(menu, outline);
    // The sources of the document are both known to it.
    const std::optional<QStringList> sources = doc->dviPathList();
    ASSERT_TRUE(sources);
    EXPECT_EQ(sources->size(), 3) << sources->join(' ').toStdString();
}

TEST_F(BookMarksDocument, ALeadingSubsectionKeepsTheSectionsAfterIt)
{
    const QByteArray source = "\\documentclass[dvipdfmx]{jarticle}\n"
                              "\\usepackage[dvipdfmx,bookmarks=true]{hyperref}\n\\usepackage{pxjahyper}\n"
                              "\\setcounter{secnumdepth}{3}\n"
                              "\\begin{document}\n\\subsection{前書き}\nまえがき。\n"
                              "\\section{第一章}\n本文。\n\\subsubsection{深い節}\n深い。\n\\newpage\n"
                              "\\section{第二章}\n終わり。\n\\end{document}\n";
    ASSERT_FALSE(ztest::typesetSource(mDocs.path(), "platex", "odd", source, {"-src-specials"}).isEmpty());
    const QString dvi = ztest::typesetSource(mDocs.path(), "platex", "odd", source, {"-src-specials"});
    ASSERT_FALSE(dvi.isEmpty());
    ZBDocument* doc = ZBDocumentController::openDocumentWithPath(dvi, false);
    ASSERT_TRUE(doc);
    doc->becameFront();
    // The sections after the leading subsection stay, the subsection under an empty item
    // (the PDF's outline lifts it to the top instead); hyperref puts the subsubsection one
    // level below its section.
    const std::vector<Entry> expected = {
        {0, "", -1}, {1, "前書き", 1}, {0, "第一章", 1}, {1, "深い節", 1}, {0, "第二章", 2}};
    EXPECT_EQ(menuEntries(doc), expected);
}

}  // namespace
