// Printing documents to PDF: pages and paper by pdfinfo, the header, footer and body text by
// pdftotext's word boxes, the TeX colouring by pdftoppm's pixels; the note formats and their
// placeholders with a fixed clock.
#include "DocTestSupport.h"

#include "ZBDocDefaults.h"
#include "ZBEditDocTextView.h"
#include "ZBLayoutManager.h"
#include "ZBPrintEditView.h"
#include "ZPrintUtils.h"

#include <QCheckBox>
#include <QImage>
#include <QPrintDialog>
#include <QPrinter>
#include <QRegularExpression>
#include <QTimeZone>

#include <cmath>

namespace {

// One word box from pdftotext. The coordinates are in points from the page's top left corner with
// y growing downward, so yMax is the lower edge. The page counts from 1, because pdfWords takes it
// from the number of pages read so far.
struct PdfWord {
    int page = 0;
    double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    QString text;
};

struct PdfPage {
    double width = 0, height = 0;
};

// Pages are indexed from 0 here while PdfWord::page counts from 1, so the size of page p is
// pages[p - 1].
struct PdfWords {
    std::vector<PdfPage> pages;
    std::vector<PdfWord> words;
    // Keeps the words in pdftotext's order; the footer search depends on this, since it looks for
    // three neighbouring words.
    std::vector<PdfWord> onPage(int page) const
    {
        std::vector<PdfWord> list;
        for (const PdfWord& w : words)
            if (w.page == page)
                list.push_back(w);
        return list;
    }
};

// Reads the pages and word boxes with one pattern of two alternatives, page tag or word tag. The
// matches come in document order, so a word belongs to the page tag seen last and no nesting has
// to be tracked.
PdfWords pdfWords(const QString& pdf)
{
    const ztest::ProgramRun run =
        ztest::runProgram(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
    // EXPECT rather than ASSERT, because ASSERT needs a function returning void. After a failed
    // run the result is whatever could be matched, and the callers' size checks stop the test.
    EXPECT_TRUE(run.succeeded()) << run.errors.constData();
    PdfWords out;
    const QString html = QString::fromUtf8(run.output);
    static const QRegularExpression token(
        QStringLiteral("<page width=\"([0-9.]+)\" height=\"([0-9.]+)\">|<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" "
                       "xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">([^<]*)</word>"));
    for (auto it = token.globalMatch(html); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        // Group 1 is filled by a page tag and empty for a word tag, so it tells which alternative
        // matched. Groups 3 to 7 belong to the word.
        if (!m.captured(1).isEmpty()) {
            out.pages.push_back({m.captured(1).toDouble(), m.captured(2).toDouble()});
            continue;
        }
        PdfWord w;
        w.page = int(out.pages.size());
        w.xMin = m.captured(3).toDouble();
        w.yMin = m.captured(4).toDouble();
        w.xMax = m.captured(5).toDouble();
        w.yMax = m.captured(6).toDouble();
        w.text = m.captured(7);
        // The ampersand must be decoded last. The text &quot; arrives as &amp;quot; and has to
        // come back as &quot;; in the other order it would be decoded twice, into a bare quotation
        // mark.
        w.text.replace(QStringLiteral("&quot;"), QStringLiteral("\""))
            .replace(QStringLiteral("&amp;"), QStringLiteral("&"));
        out.words.push_back(w);
    }
    return out;
}

// The exit status is not looked at: the callers search the text and show it when the search fails.
QString pdfInfo(const QString& pdf)
{
    return QString::fromUtf8(ztest::runProgram(QStringLiteral("pdfinfo"), {pdf}).output);
}

// A source of several pages: Japanese paragraphs and control sequences.
QString paperSource(int paragraphs)
{
    QString s = QStringLiteral("\\documentclass{jarticle}\n\\begin{document}\n");
    // One arg() call fills both %1 marks, so for i = 1 the line holds 第1節 and 段落1. The tests use
    // these numbers to tell the first paragraph from the last.
    for (int i = 1; i <= paragraphs; ++i)
        s += QStringLiteral("\\section{第%1節} 日本語の本文を印刷する。段落%1の終わり。\n").arg(i);
    s += QStringLiteral("\\end{document}\n");
    return s;
}

class DocPrintTest : public DocTest {
protected:
    void SetUp() override
    {
        DocTest::SetUp();
        // The program's view and its launch: the fonts, the styles and the TeX colouring with
        // the dictionary of known control sequences print as the window shows them.
        installEditView();
        launch();
        // A skip leaves SetUp here, before the margins, the clock and the locale are set. TearDown
        // still runs, and it sets back only what may be set back without them.
        if (!ztest::haveProgram(QStringLiteral("pdftotext")) || !ztest::haveProgram(QStringLiteral("pdfinfo")))
            GTEST_SKIP() << "poppler-utils are not installed";
        // Each case runs in a process of its own: the defaults need not be put back.
        ZBDocDefaults& d = ZBDocDefaults::sharedDocDefaults();
        // QMarginsF takes left, top, right, bottom. The four values differ, so two swapped sides
        // would show in the measured positions.
        d.setPrintMargin(QMarginsF(50, 60, 40, 70));
        ZBPrintNoteFormat::resetSharedFormats();
        // The clock and the locale together fix the header's date: its first word is "(December",
        // which the header test looks for by its exact text.
        ZBPrintNoteFormat::setClock([] { return QDateTime(QDate(2026, 12, 17), QTime(15, 4, 5)); });
        ZBPrintNoteFormat::setLocaleName(QStringLiteral("en_US"));
    }
    // The clock and the locale are static state of ZBPrintNoteFormat and not members of the
    // fixture, so a null function and a null string clear them before the base class tears down.
    void TearDown() override
    {
        ZBPrintNoteFormat::setClock(nullptr);
        ZBPrintNoteFormat::setLocaleName(QString());
        DocTest::TearDown();
    }
    // Prints the document to a PDF as its print command lays it out.
    QString printToPdf(ZBDocument* doc, const QString& name, std::optional<QSizeF> paper = std::nullopt,
                       std::optional<bool> header = std::nullopt, std::optional<bool> footer = std::nullopt)
    {
        // An argument left at nullopt keeps what the document's own print info says; a given one
        // replaces it.
        ZPrintInfo info = doc->printInfo();
        if (paper)
            info.setPaperSize(*paper);
        if (header)
            setPrintsHeader(&info, *header);
        if (footer)
            setPrintsFooter(&info, *footer);
        const QString file = doc->fileRef()->filePath();
        // The paper and both note switches are settled before this call, because the margins
        // depend on them: lastInfo ends with a top margin above 60 when there is a header and with
        // exactly 60 when there is none.
        adjustPrintInfoForNotes(&info, file);
        ZBPrintEditView* view = ZBPrintEditView::initWithKSEditView_filename(doc->editView(), file);
        EXPECT_NE(view, nullptr);
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        // The name is the file's place in the test's tree, so two prints within one test need two
        // names, as plain.pdf and coloured.pdf in the colour test.
        const QString pdf = tree.path(name);
        printer.setOutputFileName(pdf);
        EXPECT_TRUE(view->printToPrinter(&printer, &info));
        // Taken after printing, so the tests measure against the margins the print ended with and
        // not those the document started from.
        lastInfo = info;
        // The print view was made on the document's edit view, so it is detached once printing is
        // over; the same document can then be printed again.
        view->detachFromSourceView();
        return pdf;
    }

    // Set by printToPdf and overwritten by each call; its margins mean nothing before the first
    // one.
    ZPrintInfo lastInfo;
};

}  // namespace

TEST_F(DocPrintTest, HeaderFooterAndBodyOnEveryPage)
{
    ZBDocDefaults::sharedDocDefaults().setPrintsHeader(true);
    ZBDocDefaults::sharedDocDefaults().setPrintsFooter(true);
    // nkf -s turns the UTF-8 source into Shift_JIS, so the Japanese text also passes through the
    // document's reading of that encoding. Ninety paragraphs are enough to overflow one page.
    const QString path = tree.write("paper.tex", nkf({"-s"}, paperSource(90).toUtf8()));
    ZBDocument* doc = open(path);
    ASSERT_NE(doc, nullptr);
    const QString pdf = printToPdf(doc, "paper.pdf");
    const QString info = pdfInfo(pdf);
    const PdfWords words = pdfWords(pdf);
    // With a single page the loop below would not show that the notes repeat and that the page
    // number advances.
    ASSERT_GE(words.pages.size(), 2u) << info.toStdString();
    // The line end in the pattern closes the number; without it a count of 2 would also match 21.
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Pages: +%1\\n").arg(words.pages.size()))))
        << info.toStdString();
    EXPECT_TRUE(info.contains(QStringLiteral("(A4)"))) << info.toStdString();

    // Margins and word boxes are both in points, so they are compared without scaling.
    const double L = lastInfo.leftMargin(), R = lastInfo.rightMargin(), T = lastInfo.top_Margin();
    // The footer check below uses this value too, so it holds while the header and the footer keep
    // about the same separation.
    const double sep = ZBPrintNoteFormat::headerFormat().noteSeparation();
    EXPECT_GT(T, 60.0);  // the defaults' top margin and the header's height
    for (int p = 1; p <= int(words.pages.size()); ++p) {
        const std::vector<PdfWord> page = words.onPage(p);
        ASSERT_GE(page.size(), 8u) << "page " << p;
        const double W = words.pages[size_t(p - 1)].width, H = words.pages[size_t(p - 1)].height;
        // The header: the file name in quotes at the left, "(date, time), [n]" at the right.
        auto headerWord =
            std::find_if(page.begin(), page.end(), [](const PdfWord& w) { return w.text == u"\"paper.tex\""; });
        // ASSERT, because the iterator is dereferenced next.
        ASSERT_NE(headerWord, page.end()) << "page " << p;
        EXPECT_NEAR(headerWord->xMin, L, 1.5);
        const QString pageMark = QStringLiteral("[%1]").arg(p);
        auto right = std::find_if(page.begin(), page.end(), [&](const PdfWord& w) { return w.text == pageMark; });
        ASSERT_NE(right, page.end()) << "page " << p;
        // The page mark is set flush right, so its right edge is measured, against the page width
        // less the right margin. The next check puts it on the same line as the file name.
        EXPECT_NEAR(right->xMax, W - R, 1.5);
        EXPECT_NEAR(right->yMax, headerWord->yMax, 1.0);
        auto date = std::find_if(page.begin(), page.end(), [](const PdfWord& w) { return w.text == u"(December"; });
        EXPECT_NE(date, page.end()) << "page " << p;
        // The header ends the separation above the body's top margin.
        EXPECT_NEAR(headerWord->yMax, T - sep, 4.0) << "page " << p;
        // The footer "- n -" centred between the margins.
        const QString n = QString::number(p);
        // Written as i + 2 < size() because size() - 2 would wrap around to a huge number on a
        // page of fewer than two words.
        for (size_t i = 0; i + 2 < page.size(); ++i)
            if (page[i].text == u"-" && page[i + 1].text == n && page[i + 2].text == u"-") {
                // The middle of the printable width, not of the sheet. With L = 50, R = 40 and a
                // width of 595 the text runs from 50 to 555 and its centre is 302.5, while the
                // sheet's is 297.5. The tolerance of 1.5 tells the two apart.
                const double centre = (page[i].xMin + page[i + 2].xMax) / 2;
                EXPECT_NEAR(centre, (W + L - R) / 2, 1.5) << "page " << p;
                // The body ends at the page height less the bottom margin, and the footer's top
                // edge lies the separation below that.
                EXPECT_NEAR(page[i].yMin, H - lastInfo.bottom_Margin() + sep, 4.0) << "page " << p;
                // Jumps over the failure to the end of the loop body, so the next page is still
                // checked. A break would leave just the inner loop and report a missing footer.
                goto footerFound;
            }
        ADD_FAILURE() << "no footer on page " << p;
    footerFound:;
    }
    // The body's control sequences come back as text.
    const QString text =
        QString::fromUtf8(ztest::runProgram(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")}).output);
    EXPECT_TRUE(text.contains(QStringLiteral("\\section{"))) << text.left(400).toStdString();
    // The body prints in the document's fonts, embedded: its roman font for the Latin text,
    // its kanji font for the Japanese.
    const QString fonts = QString::fromUtf8(ztest::runProgram(QStringLiteral("pdffonts"), {pdf}).output);
    // In pdffonts' table the column after the encoding says whether the font is embedded. The
    // pattern is not anchored at the start, so a subset prefix before the font name does no harm.
    EXPECT_TRUE(fonts.contains(QRegularExpression(QStringLiteral("LiberationMono +CID TrueType +Identity-H +yes"))))
        << fonts.toStdString();
    EXPECT_TRUE(fonts.contains(QRegularExpression(QStringLiteral("IPAexMincho +CID TrueType +Identity-H +yes"))))
        << fonts.toStdString();
    // The Japanese body text is text in the PDF.
    EXPECT_TRUE(text.contains(QStringLiteral("日本語の本文を印刷する。段落1の終わり。")))
        << text.left(400).toStdString();
    // The last paragraph's heading shows that the text was not cut off at a page end.
    EXPECT_TRUE(text.contains(QStringLiteral("\\section{第90節}"))) << text.right(400).toStdString();
}

TEST_F(DocPrintTest, WithoutNotesTheDefaultsMarginsOnLetter)
{
    const QString path = tree.write("plain.tex", nkf({"-s"}, paperSource(3).toUtf8()));
    ZBDocument* doc = open(path);
    ASSERT_NE(doc, nullptr);
    const QString pdf = printToPdf(doc, "plain.pdf", QSizeF(612, 792), false, false);
    EXPECT_TRUE(pdfInfo(pdf).contains(QStringLiteral("612 x 792 pts (letter)"))) << pdfInfo(pdf).toStdString();
    EXPECT_EQ(lastInfo.dictionary().value(QStringLiteral("NSPrintHeaderAndFooter")).boolean(), false);
    // Compared exactly: with both notes off nothing may be added to the margins of the defaults.
    EXPECT_DOUBLE_EQ(lastInfo.top_Margin(), 60);
    EXPECT_DOUBLE_EQ(lastInfo.bottom_Margin(), 70);
    const PdfWords words = pdfWords(pdf);
    ASSERT_EQ(words.pages.size(), 1u);
    // Starting values far beyond any page. If no word was read they stay as they are and the two
    // checks after the loop fail.
    double top = 1e9, left = 1e9;
    for (const PdfWord& w : words.words) {
        EXPECT_NE(w.text, u"\"plain.tex\"");
        // The header's page mark starts with a bracket and no word of this source does, so such a
        // word would mean that a header was printed.
        EXPECT_FALSE(w.text.startsWith(u'[')) << w.text.toStdString();
        top = std::min(top, w.yMin);
        left = std::min(left, w.xMin);
    }
    EXPECT_NEAR(left, 50, 1.5);
    EXPECT_NEAR(top, 60, 3.0);
}

// A kanji and the Kangxi radical drawn with the same glyph of IPAex Mincho read back from the
// PDF as the document holds them: the ideograph, unless the text has only the radical.
TEST_F(DocPrintTest, KanjiSharingAGlyphWithARadicalReadBackAsTheDocumentHoldsThem)
{
    struct Case {
        const char* name;
        QString text, expected;
    };
    // The radicals ⽇ (U+2F47) and ⽂ (U+2F42) look like the kanji 日 and 文 but are other characters;
    // compatibility normalisation of this source would make them equal and empty the test. In the
    // third case both share one glyph, and a glyph reads back as one character, so the radical too
    // returns as 日.
    const Case cases[] = {
        {"ideographs", QStringLiteral("日本語の文章"), QStringLiteral("日本語の文章")},
        {"the radical alone", QStringLiteral("部首⽇と⽂"), QStringLiteral("部首⽇と⽂")},
        {"both: the ideograph", QStringLiteral("⽇と日"), QStringLiteral("日と日")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case name serves as the file name with its spaces made hyphens, as in
        // the-radical-alone.tex.
        const QString file = QStringLiteral("%1.tex").arg(QString::fromLatin1(c.name).replace(u' ', u'-'));
        // Written as UTF-8 and not through nkf, since Shift_JIS has no codes for the radicals.
        ZBDocument* doc = open(tree.write(file, (c.text + u'\n').toUtf8()));
        ASSERT_NE(doc, nullptr);
        const QString pdf = printToPdf(doc, QString(file).replace(QStringLiteral(".tex"), QStringLiteral(".pdf")),
                                       std::nullopt, false, false);
        const QString text =
            QString::fromUtf8(ztest::runProgram(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")}).output);
        // pdftotext ends the page with line ends and a form feed, which trimmed() takes off.
        EXPECT_EQ(text.trimmed(), c.expected);
        EXPECT_TRUE(ztest::runProgram(QStringLiteral("pdfinfo"), {pdf}).succeeded());
        doc->close();
    }
}

TEST_F(DocPrintTest, TeXColouringPrintsWhenAskedFor)
{
    const QString path = tree.write("colour.tex", nkf({"-s"}, QStringLiteral("\\section{色} 本文\n").toUtf8()));
    ZBDocument* doc = open(path);
    ASSERT_NE(doc, nullptr);
    if (!ztest::haveProgram(QStringLiteral("pdftoppm")))
        GTEST_SKIP() << "pdftoppm is not installed";
    // Renders the PDF at 100 dpi and counts the pixels of the first page that are close to the
    // control sequence colour. pdftoppm adds the page number to the prefix, hence -1.png for a
    // document of one page.
    auto colouredPixels = [&](const QString& pdf) {
        const QString prefix = tree.path(QFileInfo(pdf).baseName());
        EXPECT_TRUE(ztest::runProgram(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("100"),
                                                                   QStringLiteral("-png"), pdf, prefix})
                        .succeeded());
        QImage page(prefix + QStringLiteral("-1.png"));
        EXPECT_FALSE(page.isNull());
        const QColor cs = colorForTeXCategory(1);
        int near = 0;
        for (int y = 0; y < page.height(); ++y)
            for (int x = 0; x < page.width(); ++x) {
                const QColor c = page.pixelColor(x, y);
                // Smoothed edges mix the colour with the paper, so each channel may be off by less
                // than 40. Pixels with three equal channels are left out, because the smoothed
                // edges of black text are grey and must not count however dark the colour is.
                if (std::abs(c.red() - cs.red()) < 40 && std::abs(c.green() - cs.green()) < 40 &&
                    std::abs(c.blue() - cs.blue()) < 40 && !(c.red() == c.green() && c.green() == c.blue()))
                    ++near;
            }
        return near;
    };
    // The switch is set before each print. The count of zero without colouring also proves that
    // the counter does not take black text for coloured, which gives the second count its meaning.
    ZBDocDefaults::sharedDocDefaults().setPrintsTeXColor(false);
    EXPECT_EQ(colouredPixels(printToPdf(doc, "plain.pdf", std::nullopt, false, false)), 0);
    ZBDocDefaults::sharedDocDefaults().setPrintsTeXColor(true);
    // At 100 dpi "\\section" in the roman font of the document shows well over a hundred
    // pixels of its colour; in a thin stand-in face it was a pale third of that.
    EXPECT_GT(colouredPixels(printToPdf(doc, "coloured.pdf", std::nullopt, false, false)), 80);
}

TEST_F(DocPrintTest, EachPrintPanelStartsFromTheDefaults)
{
    ZBDocDefaults::sharedDocDefaults().setPrintsHeader(true);
    ZBDocDefaults::sharedDocDefaults().setPrintsFooter(false);
    const QString path = tree.write("panel.tex", QByteArray("text\n"));
    ZBDocument* doc = open(path);
    ASSERT_NE(doc, nullptr);
    // The second round is the real test: it opens a new panel after the first round's clicks and
    // must find the defaults again.
    for (int round = 0; round < 2; ++round) {
        ZBPrintEditView* view = ZBPrintEditView::initWithKSEditView_filename(doc->editView(), path);
        QPrinter printer;
        // The panel is built but never shown or run, so the test does not wait for a person.
        QDialog* panel = view->preparePrintPanel(&printer);
        ASSERT_NE(qobject_cast<QPrintDialog*>(panel), nullptr);
        auto* header = panel->findChild<QCheckBox*>(QStringLiteral("header"));
        auto* footer = panel->findChild<QCheckBox*>(QStringLiteral("footer"));
        ASSERT_NE(header, nullptr);
        ASSERT_NE(footer, nullptr);
        EXPECT_TRUE(header->isChecked()) << round;
        EXPECT_FALSE(footer->isChecked()) << round;
        // The view's print info must already agree with the boxes before anything is clicked, and
        // it follows each click at once, without the panel being accepted.
        EXPECT_TRUE(printsHeader(view->currentPrintInfo()));
        // The person changes both; the next panel starts again from the defaults.
        header->click();
        footer->click();
        EXPECT_FALSE(printsHeader(view->currentPrintInfo()));
        EXPECT_TRUE(printsFooter(view->currentPrintInfo()));
        // The test deletes the panel itself, and does so before the view it was made from is
        // detached.
        delete panel;
        view->detachFromSourceView();
    }
}

TEST(PrintNoteFormat, OldFormatStringsAndSpecs)
{
    // One format string, the text and face expected at each of the three positions, and the string
    // written back. The face is a sum of bits: 1 for $b, 2 for $i and 4 for $u, so $i$u gives 6
    // and $b$i gives 3.
    struct Case {
        const char* old;
        QString left, centre, right;
        int leftFace, centreFace, rightFace;
        const char* written;  // null: as given
    };
    // $l, $c and $r choose the position and start it with a plain face: in the first row the bold
    // of the left does not reach the right. Text before any position code goes to the right, so
    // abc$cdef puts abc there. Placeholders and $$ are stored as they stand, and a lone $ at the
    // end is dropped.
    const Case cases[] = {
        // clang-format off
        {"$l$bTitle$r$P", "Title", "", "$P", 1, 0, 0, nullptr},
        {"abc$cdef", "", "def", "abc", 0, 0, 0, "$cdef$rabc"},
        {"$l$i$uNote$c$$x", "Note", "$$x", "", 6, 0, 0, nullptr},
        {"$rend$", "", "", "end", 0, 0, 0, "$rend"},
        {"$c$b$i- $P -", "", "- $P -", "", 0, 3, 0, nullptr},
        // clang-format on
    };
    for (const Case& c : cases) {
        ZBPrintNoteFormat f;
        const QString old = QString::fromUtf8(c.old);
        f.setFormatString_old(&old);
        int16_t face = 0;
        // Positions are 0 for left, 1 for centre and 2 for right. The face comes back through the
        // pointer, which may be null when it is not wanted.
        EXPECT_EQ(f.formatAtPos_face(0, &face), c.left) << c.old;
        EXPECT_EQ(face, c.leftFace) << c.old;
        EXPECT_EQ(f.formatAtPos_face(1, &face), c.centre) << c.old;
        EXPECT_EQ(face, c.centreFace) << c.old;
        EXPECT_EQ(f.formatAtPos_face(2, &face), c.right) << c.old;
        EXPECT_EQ(face, c.rightFace) << c.old;
        // Writing goes from left to right, opens each position with its code and leaves out empty
        // ones. So abc$cdef returns as $cdef$rabc, which means the same but is not the same text.
        EXPECT_EQ(f.formatString_old(), QString::fromUtf8(c.written ? c.written : c.old)) << c.old;
    }
    // A null text changes nothing.
    ZBPrintNoteFormat kept = ZBPrintNoteFormat::headerFormat();
    kept.setFormatString_old(nullptr);
    EXPECT_EQ(kept.formatAtPos_face(0, nullptr), QStringLiteral("\"$F\""));

    // Specs: exactly three entries; the first that is no dictionary stops.
    ZBPrintNoteFormat f;
    // Two entries instead of three: the whole array is ignored, and the text of the first, valid
    // one is not taken over either.
    f.setFormatSpecs(PlistValue(PlistArray{
        PlistValue(PlistDict{{QStringLiteral("text"), PlistValue(QStringLiteral("a"))}}), PlistValue(PlistDict())}));
    EXPECT_EQ(f.formatAtPos_face(0, nullptr), QString());
    // The string in the middle stops the reading there. L with its face has already been applied
    // and stays, while R is never reached, so the right position remains empty.
    f.setFormatSpecs(
        PlistValue(PlistArray{PlistValue(PlistDict{{QStringLiteral("text"), PlistValue(QStringLiteral("L"))},
                                                   {QStringLiteral("face"), PlistValue(QStringLiteral("bi"))}}),
                              PlistValue(QStringLiteral("not a dictionary")),
                              PlistValue(PlistDict{{QStringLiteral("text"), PlistValue(QStringLiteral("R"))}})}));
    int16_t face = 0;
    EXPECT_EQ(f.formatAtPos_face(0, &face), QStringLiteral("L"));
    EXPECT_EQ(face, 3);
    EXPECT_EQ(f.formatAtPos_face(2, nullptr), QString());
    // Written back: empty positions are empty dictionaries, face 0 is left out.
    const PlistArray specs = ZBPrintNoteFormat::footerFormat().formatSpecs();
    // The size is asserted before the entries are indexed.
    ASSERT_EQ(specs.size(), 3u);
    EXPECT_TRUE(specs[0].dict()->isEmpty());
    EXPECT_EQ(*specs[1].dict()->string_ForKey(QStringLiteral("text")), QStringLiteral("- $P -"));
    EXPECT_EQ(*specs[1].dict()->string_ForKey(QStringLiteral("face")), QStringLiteral("b"));
    EXPECT_TRUE(specs[2].dict()->isEmpty());
}

TEST(PrintNoteFormat, PlaceholdersWithAFixedClock)
{
    // These tests have no fixture, so the clock and locale are set here and cleared at the end of
    // the body.
    ZBPrintNoteFormat::setClock([] { return QDateTime(QDate(2026, 12, 17), QTime(15, 4, 5)); });
    // The narrow no-break space that the English time format puts before PM; an ordinary space
    // would not compare equal.
    const QString nnbsp = QString(QChar(0x202F));
    struct Case {
        const char* locale;
        const char* format;
        QString expected;
    };
    // A letter after the placeholder picks its form: $Fl is the full path, $F and $Fs the bare
    // file name. A letter that is no form stays as text, so $Dq is the date and a q. An unknown $X
    // is kept whole, while a $ before a space vanishes together with the space, so "a$ b$" gives
    // ab.
    const Case cases[] = {
        {"en_US", "$$5", "$5"},
        {"en_US", "$X", "$X"},
        {"en_US", "$Fl", "/home/user/papers/paper.tex"},
        {"en_US", "$F and $Fs", "paper.tex and paper.tex"},
        {"en_US", "[$P]", "[7]"},
        {"en_US", "a$ b$", "ab"},
        {"en_US", "$D", "December 17, 2026"},
        {"en_US", "$Dq", "December 17, 2026q"},
        {"en_US", "$Ds", "12/17/26"},
        {"en_US", "$Dm|$Da", "Dec 17, 2026|Dec 17, 2026"},
        {"en_US", "$Df", "Thursday, December 17, 2026"},
        {"en_US", "$T", "3:04" + nnbsp + "PM"},
        {"en_US", "$Tm", "3:04:05" + nnbsp + "PM"},
        {"ja_JP", "$D", "2026年12月17日"},
        {"ja_JP", "$Ds|$Dm", "2026/12/17|2026/12/17"},
        {"ja_JP", "$Df", "2026年12月17日木曜日"},
        {"ja_JP", "$T|$Tm", "15:04|15:04:05"},
        {"ja_JP", "(\"$F\") $P/$D", "(\"paper.tex\") 7/2026年12月17日"},
    };
    for (const Case& c : cases) {
        // The locale is static and is set before each case, so the order of the rows does not
        // matter.
        ZBPrintNoteFormat::setLocaleName(QString::fromLatin1(c.locale));
        ZBPrintNoteFormat f;
        // Face 2 is stored with the text, and parsing must hand it back unchanged whatever the
        // placeholders expand to.
        f.setFormatAtPos_text_face(1, QString::fromUtf8(c.format), 2);
        int16_t face = 0;
        EXPECT_EQ(f.parse_ForPosition_filename_pageNum_face(1, QStringLiteral("/home/user/papers/paper.tex"), 7, &face),
                  c.expected)
            << c.locale << " " << c.format;
        EXPECT_EQ(face, 2);
    }
    // A NUL character ends the text.
    ZBPrintNoteFormat f;
    // The text is five characters long with the NUL as its third; parsing stops there and cd is
    // lost.
    f.setFormatAtPos_text_face(0, QStringLiteral("ab") + QChar(0) + QStringLiteral("cd"), 0);
    EXPECT_EQ(f.parse_ForPosition_filename_pageNum_face(0, QString(), 0, nullptr), QStringLiteral("ab"));
    // Static state outlives the test, so it is cleared for whatever runs next in the same process.
    ZBPrintNoteFormat::setClock(nullptr);
    ZBPrintNoteFormat::setLocaleName(QString());
}
