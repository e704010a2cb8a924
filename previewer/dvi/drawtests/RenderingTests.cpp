// Every page of documents typeset by the installed TeX, drawn by our output device at 150 dpi,
// against the same page as dvipdfmx writes it and pdftoppm renders it.
#include "DrawTestSupport.h"
#include "TestFiles.h"

#include "ZBTFM.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// Typesets short TeX sources and scores each drawn page against a reference image with
// blurredDifference, where a low score means a match. One threshold serves both ways: right pages
// must score below it, while a page moved by two points and a page in the wrong font must score
// above it, which shows the measure can still tell them apart. The font finders are set up before
// anything is drawn. Side-by-side pictures go to a temporary folder for a person to look at; no
// test reads them back.
constexpr double kDPI = 150;
// A page drawn with the right fonts in the right places and directions scores well below
// this; a wrong font, a shift of two points or a turned direction scores above it.
constexpr double kThreshold = 0.35;

// The name goes to typesetSource, into the picture's file name and into the test's name, so it
// must be unique and made of letters and digits that GoogleTest accepts. The pointers refer to
// string literals, so copies of the struct stay valid.
struct RenderDoc {
    const char* name;
    const char* engine;
    const char* source;
};

// A new entry needs enough ink on its first page that a shift of two points lifts the score above
// kThreshold, and it may use only fonts and characters that are installed, since any missing
// report fails the test.
const RenderDoc kRenderDocs[] = {
    {"plain", "tex",
     "\\hsize=5in \\parindent=0pt\n"
     "Hello {\\bf world}, {\\it italic} and $x^2+\\sqrt{y}=\\sum_{i=1}^n \\alpha_i$.\n"
     "\\vskip 6pt\\hrule\\vskip 10pt A\\kern3pt B\\vrule width 2pt height 5pt\n"
     "\\par\\hbox to 3in{a\\hfil b\\hfil c}\n"
     "\\vfill\\eject Second page with {\\tt typewriter} and {\\sl slanted} text.\\bye\n"},
    {"latex", "latex",
     "\\documentclass{article}\n\\usepackage{color}\n\\begin{document}\n"
     "\\section{Introduction}\nSome \\emph{emphasised} text, \\textbf{bold}, and a formula\n"
     "\\[ \\int_0^1 f(x)\\,dx = \\frac{a}{b} \\]\n"
     "\\textcolor{red}{Red words} and \\colorbox{yellow}{a box}, then \\rule{3cm}{4pt}.\n"
     "\\end{document}\n"},
    {"yoko", "platex",
     "\\documentclass[dvipdfmx]{jarticle}\n\\usepackage{color}\n\\pagestyle{empty}\n\\begin{document}\n"
     "日本語の文章です。Latin text 混在、\\textbf{太字}と\\rule{1cm}{2pt}罫線。\n"
     "「括弧」（全角）、句読点。ぁぃぅ小書き。\\textcolor{blue}{青い文字}。\n"
     "\\newpage 二ページ目です。\\end{document}\n"},
    {"tate", "platex",
     "\\documentclass{tarticle}\n\\pagestyle{empty}\n\\begin{document}\n"
     "縦書きの文章です。Latin 混在、「括弧」と（丸括弧）、ぁっ小書き、長音ー。\n"
     "\\par 次の段落\\rule{1cm}{2pt}です。\\end{document}\n"},
    {"uplatex", "uplatex",
     "\\documentclass{ujarticle}\n\\pagestyle{empty}\n\\begin{document}\n"
     "髙橋さんと﨑山さん、𠮷野家、①②③、♡。JIS X 0208 にない文字です。\n"
     "\\end{document}\n"},
    {"jlist", "platex",
     "\\documentclass{jarticle}\n\\pagestyle{empty}\n\\begin{document}\n"
     "\\begin{itemize}\n\\item 箇条書きの一つ目\n\\item 二つ目 \\textbullet\\ \\textdagger\\ \\texteuro\n"
     "\\begin{itemize}\\item 入れ子\\begin{itemize}\\item 三段目\\begin{itemize}\\item 四段目\\end{itemize}"
     "\\end{itemize}\\end{itemize}\n\\end{itemize}\n"
     "\\begin{enumerate}\\item 番号付き\\item 二番\\end{enumerate}\n"
     "\\begin{description}\\item[用語] 説明です。\\end{description}\n\\end{document}\n"},
    {"jslist", "platex",
     "\\documentclass[dvipdfmx]{jsarticle}\n\\pagestyle{empty}\n\\begin{document}\n"
     "\\section{見出し}\n\\begin{itemize}\n\\item 箇条書き\n\\begin{itemize}\\item 入れ子の項目\\end{itemize}\n"
     "\\end{itemize}\n\\begin{enumerate}\\item 一番\\item 二番\\end{enumerate}\n\\end{document}\n"},
    {"hyperref", "platex",
     "\\documentclass[dvipdfmx]{jarticle}\n\\usepackage{hyperref}\n\\pagestyle{empty}\n\\begin{document}\n"
     "\\section{はじめに}\\label{sec:a}\n第\\ref{sec:a}節と\\href{https://example.org/}{外のページ}、"
     "\\url{https://example.org/path}。\n\\end{document}\n"},
    {"hypertex", "platex",
     "\\documentclass{jarticle}\n\\usepackage[hypertex]{hyperref}\n\\pagestyle{empty}\n\\begin{document}\n"
     "\\section{はじめに}\\label{sec:a}\n第\\ref{sec:a}節と\\href{https://example.org/}{外のページ}へのリンク。\n"
     "\\end{document}\n"},
    {"utate", "uplatex",
     "\\documentclass{utarticle}\n\\pagestyle{empty}\n\\begin{document}\n"
     "縦組みの upLaTeX 文書です。「鉤括弧」、（丸括弧）、ぁぃっ小書き、長音ー、髙﨑。\n"
     "\\end{document}\n"},
};

// The folder lies outside the tests' QTemporaryDir, so the pictures outlive the run. mkpath also
// succeeds when the folder exists, so this can be called for each page.
QString renderFolder()
{
    const QString folder = QDir::tempPath() + QStringLiteral("/zb-draw-renders");
    QDir().mkpath(folder);
    return folder;
}

// The inked part of both, ours above the reference, at full resolution.
void saveComparison(const QImage& ours, const QImage& reference, const QString& path)
{
    const QImage gray = reference.convertToFormat(QImage::Format_Grayscale8);
    // The bounds start inside out, so the first inked pixel sets all four of them.
    int x0 = gray.width(), y0 = gray.height(), x1 = 0, y1 = 0;
    for (int y = 0; y < gray.height(); ++y) {
        const uchar* row = gray.constScanLine(y);
        for (int x = 0; x < gray.width(); ++x)
            if (row[x] < 200)
                x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
    }
    // Without ink the bounds never moved: on a page 1240 pixels wide x0 is still 1240 and x1 is 0.
    // A blank reference therefore gives no picture.
    if (x1 < x0)
        return;
    // A QRect made from two points includes both: ink from column 100 to 199 is 100 wide, and 120
    // with the margins.
    const QRect box = QRect(QPoint(x0, y0), QPoint(x1, y1)).adjusted(-10, -10, 10, 10);
    // The four extra rows stay red as a divider. For a box 50 high the picture is 104 high and the
    // reference starts at row 54.
    QImage both(box.width(), 2 * box.height() + 4, QImage::Format_RGB32);
    both.fill(Qt::red);
    QPainter p(&both);
    p.drawImage(QPoint(0, 0), ours, box);
    p.drawImage(QPoint(0, box.height() + 4), reference, box);
    p.end();
    both.save(path);
}

class Rendering : public testing::TestWithParam<RenderDoc> {
protected:
    static void SetUpTestSuite() { setUpDrawFinders(); }
};

TEST_P(Rendering, EveryPageMatchesDvipdfmx)
{
    const RenderDoc& doc = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QString log;
    const QString dviPath = ztest::typesetSource(dir.path(), doc.engine, doc.name, doc.source, {}, &log);
    ASSERT_FALSE(dviPath.isEmpty()) << log.toStdString();
    // Every font, character and graphic of these documents is installed: nothing is missing.
    QStringList missing;
    setMissingReporter([&missing](const QString& key, const QString& name) { missing << key + u' ' + name; });
    // Declared after the list, so destroyed before it: the reporter holding a reference to the
    // list is removed first, even when a failed ASSERT leaves the test early.
    struct Restore {
        ~Restore() { setMissingReporter(nullptr); }
    } restore;
    QString error;
    const std::unique_ptr<DVIDocument> dvi = DVIDocument::openFile(dviPath, &error);
    ASSERT_TRUE(dvi) << error.toStdString();
    const std::vector<QImage> refs = referencePages(dviPath, kDPI, &log);
    // The loop indexes both documents with the same number, so a differing page count must stop
    // the test here.
    ASSERT_EQ(refs.size(), dvi->pageCount()) << log.toStdString();
    for (size_t i = 0; i < refs.size(); ++i) {
        // The size comes from the reference, so the two images can be compared pixel by pixel.
        const QImage ours = renderOnPaper(*dvi, i, refs[i].width(), refs[i].height(), kDPI);
        ASSERT_FALSE(ours.isNull());
        const double score = blurredDifference(ours, refs[i]);
        // Saved before the score is checked, so a failing page has its picture too. The first page
        // of "plain" becomes plain-1.png, and a later run overwrites it.
        saveComparison(ours, refs[i],
                       QStringLiteral("%1/%2-%3.png").arg(renderFolder(), QString::fromLatin1(doc.name)).arg(i + 1));
        std::printf("%s page %zu: blurred difference %.3f\n", doc.name, i + 1, score);
        EXPECT_LT(score, kThreshold) << doc.name << " page " << i + 1;
        // Two points are about 4.2 pixels at 150 dpi. One page per document is enough to test the
        // measure.
        if (i == 0) {
            // The comparison is sharp enough to see a page two points off.
            const QImage shifted = renderOnPaper(*dvi, i, refs[i].width(), refs[i].height(), kDPI, 2.0);
            EXPECT_GT(blurredDifference(shifted, refs[i]), kThreshold) << doc.name;
        }
    }
    // Checked after the loop, so it covers reports from opening the document and from all its
    // pages.
    EXPECT_TRUE(missing.isEmpty()) << doc.name << ": " << missing.join(QStringLiteral(", ")).toStdString();
}

// The same Japanese text in the gothic font (same metrics, same places) against the mincho
// reference: the comparison tells the fonts apart.
TEST(RenderingCheck, AWrongFontFails)
{
    setUpDrawFinders();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const char* text = "日本語の文章です。漢字と仮名が並びます。永遠の東京特許許可局。\\par 二行目の文章も書きます。";
    // A QByteArray, so that + joins the pieces below; two plain char pointers could not be added.
    const QByteArray head = "\\documentclass{jarticle}\n\\pagestyle{empty}\n\\begin{document}\n";
    QString log;
    const QString mincho =
        ztest::typeset(dir.path(), "platex", {{"mincho.tex", head + text + "\n\\end{document}\n"}}, {}, &log);
    // Only \gtfamily differs from the first source, so a higher score can come only from the font.
    const QString gothic = ztest::typeset(
        dir.path(), "platex", {{"gothic.tex", head + "\\gtfamily " + text + "\n\\end{document}\n"}}, {}, &log);
    ASSERT_FALSE(mincho.isEmpty() || gothic.isEmpty()) << log.toStdString();
    const std::vector<QImage> refs = referencePages(mincho, kDPI, &log);
    ASSERT_EQ(refs.size(), 1u) << log.toStdString();
    // The mincho pass is the control: it shows that this text scores low when the font is right.
    for (const QString& path : {mincho, gothic}) {
        QString error;
        const std::unique_ptr<DVIDocument> dvi = DVIDocument::openFile(path, &error);
        ASSERT_TRUE(dvi) << error.toStdString();
        const double score =
            blurredDifference(renderOnPaper(*dvi, 0, refs[0].width(), refs[0].height(), kDPI), refs[0]);
        std::printf("%s against the mincho reference: %.3f\n", qPrintable(QFileInfo(path).baseName()), score);
        if (path == mincho)
            EXPECT_LT(score, kThreshold);
        else
            EXPECT_GT(score, kThreshold);
    }
}

// The last argument names each case after its document instead of its index, as in
// Documents/Rendering.EveryPageMatchesDvipdfmx/tate, so one document can be picked with a filter.
INSTANTIATE_TEST_SUITE_P(Documents, Rendering, testing::ValuesIn(kRenderDocs),
                         [](const testing::TestParamInfo<RenderDoc>& p) { return std::string(p.param.name); });

}  // namespace
