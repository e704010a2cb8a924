// The document and the previewer: the find request from the selection, and the inverse search
// that opens the source beside a DVI, a sub-file the source special names, or searches the
// lines it names.
#include "DocTestSupport.h"

#include "ZBEditorJobHost.h"
#include "ZBInverseSearch.h"
#include "ZBRoughFind.h"
#include "ZBXferDirectives.h"

namespace {

class SyncTest : public DocTest {
protected:
    void SetUp() override
    {
        DocTest::SetUp();
        ZBEditorJobHost::install();
    }

    static ZRange selection(ZBDocument* doc)
    {
        const std::vector<ZRange> ranges = doc->editView()->selectedRanges();
        return ranges.empty() ? ZRange::notFound() : ranges.front();
    }
    static QString selectedText(ZBDocument* doc)
    {
        const ZRange r = selection(doc);
        return doc->editView()->string().mid(qsizetype(r.location), qsizetype(r.length));
    }
    static void setSourceSpecials(ZBDocument* doc, bool on)
    {
        uint16_t flags = doc->texJob()->jobFlags();
        flags = on ? uint16_t(flags | kJobSourceSpecials) : uint16_t(flags & ~kJobSourceSpecials);
        doc->texJob()->setJobFlag_format_viewer(&flags, nullptr, nullptr);
    }
    static PlistDict request(const QString& dvi, const QString& text)
    {
        PlistDict args;
        args.set("inDvi", dvi);
        args.set("text", roughFindKey(text));
        args.set("selecting", true);
        return args;
    }
};

const QByteArray kPaper = "\\documentclass{jarticle}\n"           // 1
                          "\\begin{document}\n"                   // 2
                          "\\section{はじめに}\n"                 // 3
                          "吾輩は猫である。名前はまだ無い。\n"    // 4
                          "\n"                                    // 5
                          "どこで生れたかとんと見当がつかぬ。\n"  // 6
                          "\\end{document}\n";                    // 7

}  // namespace

TEST_F(SyncTest, TheForwardRequestIsTheWordAtTheCaretWithItsLine)
{
    const QString path = tree.write("paper.tex", kPaper);
    ZBDocument* doc = open(path);
    ASSERT_NE(doc, nullptr);
    const QString text = doc->editView()->string();
    struct Case {
        ZRange selection;
        const char* main;  // its start
        bool selected;
        uint64_t length;
        ZRange lines;
    };
    const qsizetype name = text.indexOf(QStringLiteral("名前"));
    const qsizetype section = text.indexOf(QStringLiteral("section"));
    const qsizetype lineEnd = text.indexOf(QStringLiteral("無い。\n")) + 3;
    const Case cases[] = {
        // A caret in a control word: the word is no text of the page, what follows is.
        {{uint64_t(section + 2), 0}, "はじめに", false, 0, {3, 1}},
        // A selection of Japanese text over three lines: its length in letters.
        {{uint64_t(name), uint64_t(text.indexOf(QStringLiteral("どこで")) + 2 - name)},
         "名前はまだ無い",
         true,
         10,
         {4, 3}},
        // After the end of a line: the word before it.
        {{uint64_t(lineEnd), 0}, "", false, 0, {4, 1}},
    };
    for (const Case& c : cases) {
        doc->editView()->setSelectedRanges({c.selection});
        ZBTeXFindSpec spec;
        QString source;
        ASSERT_TRUE(doc->resetTeXFindSpec_srcPath_forTeXJob(&spec, &source, nullptr));
        EXPECT_TRUE(spec.mainStr.startsWith(QString::fromUtf8(c.main))) << spec.mainStr.left(20).toStdString();
        EXPECT_EQ(spec.isSelected, c.selected) << c.main;
        EXPECT_EQ(spec.selectedLength, c.length) << c.main;
        EXPECT_EQ(spec.srcLineRange, c.lines) << c.main << " " << spec.srcLineRange.location;
        EXPECT_EQ(source, QStringLiteral("paper.xfer")) << c.main;
        EXPECT_EQ(spec.srcPath, source);
        EXPECT_FALSE(spec.needsReopen);
    }
    // The text before the place is what precedes it in the source.
    doc->editView()->setSelectedRanges({{uint64_t(name), 0}});
    ZBTeXFindSpec spec;
    QString source;
    ASSERT_TRUE(doc->resetTeXFindSpec_srcPath_forTeXJob(&spec, &source, nullptr));
    EXPECT_TRUE(spec.prevStr.endsWith(QStringLiteral("吾輩は猫である。"))) << spec.prevStr.toStdString();
}

TEST_F(SyncTest, AnInverseSearchOpensTheSourceBesideTheDviAndSelectsThePlace)
{
    const QString path = tree.write("paper.tex", kPaper);
    const QString dvi = tree.write("paper.dvi", "not read here");
    ASSERT_EQ(ZBDocumentList::documentWithFRef(ZBFileRef::fileRefWithPath(path)), nullptr);
    EXPECT_TRUE(handleFindRoughly(0, request(dvi, QStringLiteral("どこで生れたかとんと"))));
    ZBDocument* doc = ZBDocumentList::documentWithFRef(ZBFileRef::fileRefWithPath(path));
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(selectedText(doc), QStringLiteral("どこで生れたかとんと"));

    // Unusable requests are refused.
    EXPECT_FALSE(handleFindRoughly(0, request(tree.path("missing.dvi"), QStringLiteral("猫"))));
    PlistDict bad = request(dvi, QStringLiteral("x"));
    bad.set("text", QStringLiteral("a1"));
    EXPECT_FALSE(handleFindRoughly(0, bad));
    // No source beside the DVI: nothing opens.
    const QString lone = tree.write("lone.dvi", "x");
    EXPECT_FALSE(handleFindRoughly(0, request(lone, QStringLiteral("猫"))));
}

TEST_F(SyncTest, ASourceSpecialNamingASubFileOpensThatFileAtTheLine)
{
    const QString main = tree.write("book.tex", "\\documentclass{jarticle}\n\\begin{document}\n"
                                                "\\input{chapter}\n\\end{document}\n");
    const QString chapter = tree.write("chapter.tex", "猫の話。\n犬の話はここに。\n猫の話、もう一度。\n");
    const QString dvi = tree.write("book.dvi", "x");
    ZBDocument* doc = open(main);
    ASSERT_NE(doc, nullptr);
    setSourceSpecials(doc, true);

    // Line 3 of the chapter: the second "猫の話", not the first.
    PlistDict args = request(dvi, QStringLiteral("猫の話"));
    args.set("withSource", QStringLiteral("chapter.tex"));
    args.set("startLine", int64_t(3));
    args.set("untilLine", int64_t(4));
    EXPECT_TRUE(handleFindRoughly(0, args));
    ZBDocument* opened = ZBDocumentList::documentWithFRef(ZBFileRef::fileRefWithPath(chapter));
    ASSERT_NE(opened, nullptr);
    const QString text = opened->editView()->string();
    EXPECT_EQ(selection(opened), (ZRange{uint64_t(text.lastIndexOf(QStringLiteral("猫の話"))), 3}));

    // Without source specials the source and lines are not used: the main document is searched.
    setSourceSpecials(doc, false);
    PlistDict plain = request(dvi, QStringLiteral("chapter"));
    plain.set("withSource", QStringLiteral("chapter.tex"));
    plain.set("startLine", int64_t(3));
    EXPECT_TRUE(handleFindRoughly(0, plain));
    EXPECT_EQ(selectedText(doc), QStringLiteral("chapter"));
}

TEST_F(SyncTest, LinesNarrowTheSearchAndTheWholeTextFollowsWhenTheyFail)
{
    QByteArray body;
    for (int i = 1; i <= 20; ++i)
        body += i == 3 || i == 11 ? QByteArray("ここに目印の言葉があります。\n") : "ただの行です。\n";
    const QString path = tree.write("lines.tex", body);
    const QString dvi = tree.write("lines.dvi", "x");
    ZBDocument* doc = open(path);
    ASSERT_NE(doc, nullptr);
    setSourceSpecials(doc, true);
    const QString text = doc->editView()->string();
    const auto lineOf = [&text](ZRange r) { return text.left(qsizetype(r.location)).count(u'\n') + 1; };

    // Lines 10 to 12: the mark of line 11. Line numbers are those of the transfer file, which
    // may hold one line more at the top than the document.
    PlistDict args = request(dvi, QStringLiteral("目印の言葉"));
    args.set("startLine", int64_t(10));
    args.set("untilLine", int64_t(13));
    EXPECT_TRUE(handleFindRoughly(0, args));
    EXPECT_EQ(lineOf(selection(doc)), 11);
    EXPECT_EQ(selectedText(doc), QStringLiteral("目印の言葉"));

    // Lines 15 to 17 hold no mark: the whole text gives the first.
    args.set("startLine", int64_t(15));
    args.set("untilLine", int64_t(18));
    EXPECT_TRUE(handleFindRoughly(0, args));
    EXPECT_EQ(lineOf(selection(doc)), 3);
}
