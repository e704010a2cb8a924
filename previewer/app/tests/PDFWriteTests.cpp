// Writing a document as PDF, by dvipdfmx and by the program's own writer, checked with the
// real tools; the scripting command's choices; copying and exporting a selection.
#include "AppTestSupport.h"

#include "TestFiles.h"
#include "ZAttrString.h"
#include "ZBBackground.h"
#include "ZBDocument.h"
#include "ZBFont.h"
#include "ZBDocumentController.h"
#include "ZBDrawManager.h"
#include "ZBDrawView.h"
#include "ZBExportFormats.h"
#include "ZBPDFKanjiEmbed.h"
#include "ZBPDFWrite.h"
#include "ZBPDFWriteSheet.h"
#include "ZBSMJob.h"
#include "ZPreviewPrefFile.h"
#include "ZSelection.h"
#include "ZSheet.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QColor>
#include <QComboBox>
#include <QDir>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <poppler-qt6.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

#include <unistd.h>

namespace {

// Reads a size such as "595.28 x 841.89" out of the report's "Page size" field. With no match the
// result is a default QSizeF, whose sides are -1, so a later comparison with the paper fails
// instead of passing by accident.
QSizeF pdfPageSize(const QString& pdf)
{
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("([0-9.]+) x ([0-9.]+)")).match(pdfField(pdfReport(pdf), "Page size"));
    return m.hasMatch() ? QSizeF(m.captured(1).toDouble(), m.captured(2).toDouble()) : QSizeF();
}

// Pages count from 1, and giving the same number to -f and -l limits pdftotext to that page. White
// space goes, because the tool breaks lines by layout, so expected strings must be written without
// spaces. NFKC then folds compatibility characters, such as an "fi" ligature, into plain ones. The
// form feed at the end of a page is white space too, which is why a page with no text comes back
// empty.
QString pdfText(const QString& pdf, int page)
{
    const ztest::ProgramRun run =
        ztest::runProgram(QStringLiteral("pdftotext"),
                          {"-f", QString::number(page), "-l", QString::number(page), "-enc", "UTF-8", pdf, "-"});
    return QString::fromUtf8(run.output)
        .remove(QRegularExpression(QStringLiteral("\\s")))
        .normalized(QString::NormalizationForm_KC);
}

// A file that can't be opened gives the same empty array as an empty file. A test that compares
// old and new bytes therefore has to check first that the old ones are not empty.
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Named destinations as pdfinfo lists them: name to page and the point.
struct Dest {
    int page;
    double x, y;
};
std::map<QString, Dest> pdfDests(const QString& pdf)
{
    // Keyed by name, so a name listed twice keeps its last entry. A line like 2 [ XYZ 72 700 null
    // ] "top" becomes top, page 2, at 72 and 700.
    std::map<QString, Dest> dests;
    // Lines that are not XYZ destinations with two numeric coordinates, the report's headings
    // among them, do not match and are passed over. That happens alike for both of the files being
    // compared.
    static const QRegularExpression line(
        QStringLiteral("^\\s*(\\d+)\\s+\\[\\s*XYZ\\s+([-0-9.]+)\\s+([-0-9.]+).*\\]\\s+\"(.*)\"$"));
    for (const QString& l : pdfReport(pdf, {QStringLiteral("-dests")}).split(u'\n')) {
        const QRegularExpressionMatch m = line.match(l);
        if (m.hasMatch())
            dests[m.captured(4)] = {m.captured(1).toInt(), m.captured(2).toDouble(), m.captured(3).toDouble()};
    }
    return dests;
}

// Link annotations as qpdf reads them: page (from 1), rectangle, and the target.
struct Link {
    int page;
    // In PDF coordinates, where y grows upwards: top() is the smaller y and so the lower edge on
    // the page.
    QRectF rect;
    // The URI, or the name of the destination; empty when the link gives its destination as an
    // array and not as a name.
    QString target;
};
std::vector<Link> pdfLinks(const QString& pdf)
{
    const ztest::ProgramRun run = ztest::runProgram(QStringLiteral("qpdf"), {QStringLiteral("--json"), pdf});
    const QJsonObject root = QJsonDocument::fromJson(run.output).object();
    // In this JSON layout the first element of "qpdf" is a header and the second maps keys such as
    // "obj:12 0 R" to the objects.
    const QJsonObject objects = root.value("qpdf").toArray().at(1).toObject();
    const QJsonArray pages = root.value("pages").toArray();
    std::vector<Link> links;
    // Follows one indirect reference: the string "12 0 R" is looked up as "obj:12 0 R" and
    // replaced by that object's value. Anything else is returned as it is, so the same call serves
    // for direct and indirect entries.
    const auto deref = [&objects](const QJsonValue& v) {
        if (v.isString() && v.toString().endsWith(QLatin1String(" R")))
            return objects.value(QStringLiteral("obj:") + v.toString()).toObject().value("value");
        return v;
    };
    for (int p = 0; p < pages.size(); ++p) {
        const QJsonObject page = deref(pages[p].toObject().value("object")).toObject();
        // A page without /Annots gives an empty array here, and the loop simply does not run.
        for (const QJsonValue& a : deref(page.value("/Annots")).toArray()) {
            const QJsonObject annot = deref(a).toObject();
            if (annot.value("/Subtype").toString() != QLatin1String("/Link"))
                continue;
            // A PDF rectangle may name any two opposite corners, so it is normalized before edges
            // are compared.
            const QJsonArray r = deref(annot.value("/Rect")).toArray();
            Link link{p + 1,
                      QRectF(QPointF(r[0].toDouble(), r[1].toDouble()), QPointF(r[2].toDouble(), r[3].toDouble()))
                          .normalized(),
                      {}};
            const QJsonObject action = deref(annot.value("/A")).toObject();
            // A URI action keeps its target in /URI and a jump inside the document in /D. A /Dest
            // on the annotation itself, tested next, takes the place of either.
            QJsonValue target = action.contains("/URI") ? action.value("/URI") : action.value("/D");
            if (annot.contains("/Dest"))
                target = annot.value("/Dest");
            // qpdf marks strings with a "u:" or "b:" prefix, which is cut off here: "u:section.1"
            // becomes "section.1".
            link.target = deref(target).toString().remove(QRegularExpression(QStringLiteral("^[ub]:")));
            links.push_back(link);
        }
    }
    return links;
}

// The own writer's file against dvipdfmx's of the same pages: every named destination on the
// same page within 2 pt, every link with the same target and rectangle.
void expectSameDestsAndLinks(const QString& own, const QString& tool)
{
    const std::map<QString, Dest> mine = pdfDests(own), theirs = pdfDests(tool);
    // Without this, two reports in which nothing could be read would agree with each other. An
    // ASSERT leaves just this helper; the calling test goes on.
    ASSERT_FALSE(theirs.empty());
    // Equal counts, together with each of the tool's names being found in the own file, mean that
    // the two sets of names are the same.
    EXPECT_EQ(mine.size(), theirs.size());
    for (const auto& [name, d] : theirs) {
        auto it = mine.find(name);
        ASSERT_NE(it, mine.end()) << name.toStdString();
        EXPECT_EQ(it->second.page, d.page) << name.toStdString();
        EXPECT_NEAR(it->second.x, d.x, 2.0) << name.toStdString();
        EXPECT_NEAR(it->second.y, d.y, 2.0) << name.toStdString();
    }
    const std::vector<Link> a = pdfLinks(own), b = pdfLinks(tool);
    ASSERT_EQ(a.size(), b.size());
    // The link test's document has exactly three links, so this floor also catches a qpdf run that
    // could not be read.
    ASSERT_GE(a.size(), 3u);
    for (const Link& l : b) {
        // The search goes by page, target and position, so the writers may list their links in
        // different orders. Left and right edges may differ by less than 2 pt, top and bottom by
        // less than 4.
        const auto same = std::find_if(a.begin(), a.end(), [&l](const Link& m) {
            return m.page == l.page && m.target == l.target && std::fabs(m.rect.left() - l.rect.left()) < 2 &&
                   std::fabs(m.rect.right() - l.rect.right()) < 2 && std::fabs(m.rect.top() - l.rect.top()) < 4 &&
                   std::fabs(m.rect.bottom() - l.rect.bottom()) < 4;
        });
        EXPECT_NE(same, a.end()) << l.page << " " << l.target.toStdString() << " " << l.rect.x() << "," << l.rect.y();
    }
}

// A number in kanji digits: 305 is 三〇五.
QString kanjiDigits(int n)
{
    // Each digit stands at the index of its own value. The number is written by position, so 12
    // gives 一二 and not 十二.
    static const QString digits = QStringLiteral("〇一二三四五六七八九");
    QString out;
    for (const QChar c : QString::number(n))
        out += digits[c.digitValue()];
    return out;
}

// Shares one application and one folder of typeset documents among the tests, since starting the
// program and running pLaTeX are slow. Each test opens the DVI it needs by path, and TearDown
// closes whatever is still open, so no document passes from one test to the next.
class PDFWriting : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The configuration folder comes before the application and, in TearDownTestSuite, goes
        // after it, so the application lives wholly within the folder's lifetime.
        sHome = new TestConfigHome;
        sApp = new LaunchedApp;
        sDocs = new QTemporaryDir;
        // Nothing written here is opened in another program.
        setDefaultPDFWriteFlags_dpi(kPDFCallDvipdfmx, 300);
        // A failed run leaves an empty path instead of stopping the suite. The tests then fail at
        // their own checks of the path or of the opened document.
        sOnePage =
            typesetWithPlatex(sDocs->path(), "one",
                              QStringLiteral("\\documentclass{jarticle}\n\\begin{document}\n一ページだけの文書です。\n"
                                             "\\end{document}\n"))
                .value_or(QString());
        sThreePages = typesetWithPlatex(sDocs->path(), "yoko", QString::fromUtf8(kYokoSource)).value_or(QString());
        // Three pages with three links: the \href on page 1, and the \ref and the \hyperlink on
        // page 2. Other tests count on this: the comparison with dvipdfmx asks for at least three
        // links, and the copy of page 1 expects exactly one.
        const QByteArray linked = "\\documentclass[dvipdfmx]{jarticle}\n\\usepackage[dvipdfmx]{hyperref}\n"
                                  "\\begin{document}\n\\section{はじめに}\\label{first}\n吾輩は猫である。"
                                  "\\href{https://example.com/neko}{猫のサイト}\n\\newpage\n"
                                  "\\section{終わりに}\n第\\ref{first}節を見よ。\\hyperlink{top}{先頭へ}\n"
                                  "\\newpage\n\\hypertarget{top}{ここ}が目印。\n\\end{document}\n";
        // The first run writes the labels to the auxiliary file and the second reads them, so that
        // \ref becomes a number and a link. The path is taken from the second run.
        ztest::typesetSource(sDocs->path(), "platex", "links", linked);
        sLinked = ztest::typesetSource(sDocs->path(), "platex", "links", linked);
    }
    static void TearDownTestSuite()
    {
        // The loop walks a copy of the list, so it does not depend on what close() does to the
        // live one.
        for (ZBDocument* d : std::vector<ZBDocument*>(ZBDocument::documents()))
            d->close();
        delete sDocs;
        delete sApp;
        delete sHome;
    }
    void TearDown() override
    {
        for (ZBDocument* d : std::vector<ZBDocument*>(ZBDocument::documents()))
            d->close();
        // Lets events that closing has posted run before the next test starts.
        QApplication::processEvents();
    }
    static ZBDocument* open(const QString& path) { return ZBDocumentController::openDocumentWithPath(path, false); }

    // With the defaults, settings(false) has no flag set and means the own writer, while
    // settings(true) means dvipdfmx. A dpi of 0 stands for the default resolution, 300, as the
    // PDFPageStrings test checks.
    static PlistDict settings(bool dvipdfmx, bool bitmap = false, double dpi = 0)
    {
        return pdfWriteSettingsPlist(
            (dvipdfmx ? uint32_t(kPDFCallDvipdfmx) : 0u) | (bitmap ? uint32_t(kPDFBitmap) : 0u), dpi);
    }

    // Plain pointers, so that the objects are destroyed in TearDownTestSuite, at a known point and
    // in a known order, and not when the process ends.
    static inline TestConfigHome* sHome = nullptr;
    static inline LaunchedApp* sApp = nullptr;
    static inline QTemporaryDir* sDocs = nullptr;
    // Paths of the DVI files, empty where typesetting failed. The tests share these files and must
    // not change them; one that needs a damaged DVI makes a copy.
    static inline QString sOnePage, sThreePages, sLinked;
};

TEST(PDFPageStrings, AllPagesAndRanges)
{
    // A single page is written "1", not "1-1", which the table below shows to be refused for a
    // document of one page.
    EXPECT_EQ(allPagesString(1), QStringLiteral("1"));
    EXPECT_EQ(allPagesString(5), QStringLiteral("1-5"));
    struct Case {
        const char* text;
        uint64_t count;
        bool valid;
    };
    // The table spells out the rule: numbers run from 1 to the count, a range goes upwards, and
    // pages may repeat, as in "1-3,3". For five pages "4-6" is refused because it runs past the
    // end and "3-2" because it goes backwards; an empty string is not taken to mean all pages.
    for (const Case& c : {Case{"1", 1, true}, Case{"1-1", 1, false}, Case{"1-3,5", 5, true}, Case{"1-3,3", 5, true},
                          Case{"0", 5, false}, Case{"3-2", 5, false}, Case{"4-6", 5, false}, Case{"2,4-5", 5, true},
                          Case{"1-2-3", 5, false}, Case{"", 5, false}, Case{"a", 5, false}})
        EXPECT_EQ(parsePageRanges(QString::fromLatin1(c.text), c.count).has_value(), c.valid) << c.text;
    // Settings without a resolution or with 0 take the default one.
    EXPECT_EQ(pdfWriteBitmapDPI(PlistValue(PlistDict{{"Bitmap", true}})), 300.0);
    EXPECT_EQ(pdfWriteBitmapDPI(PlistValue(pdfWriteSettingsPlist(kPDFBitmap, 0))), 300.0);
    EXPECT_EQ(pdfWriteBitmapDPI(PlistValue(pdfWriteSettingsPlist(kPDFBitmap, 72))), 72.0);
}

TEST_F(PDFWriting, BothWritersWriteAOnePageDocumentOnA4)
{
    ASSERT_FALSE(sOnePage.isEmpty());
    ZBDocument* doc = open(sOnePage);
    ASSERT_TRUE(doc);
    for (bool dvipdfmx : {true, false}) {
        const QString pdf =
            sDocs->filePath(dvipdfmx ? QStringLiteral("one-dvipdfmx.pdf") : QStringLiteral("one-own.pdf"));
        ASSERT_TRUE(pdfWrite_toPath_pages(*doc, settings(dvipdfmx), pdf, allPagesString(1))) << dvipdfmx;
        EXPECT_EQ(pdfField(pdfReport(pdf), "Pages"), QStringLiteral("1"));
        // The document's paper, A4, as both writers were given it.
        const QSizeF size = pdfPageSize(pdf);
        // The paper is compared in points, with almost no slack: both writers have to use the
        // document's own size and not a default of theirs.
        const QSizeF paper = doc->drawManager()->paperSize();
        EXPECT_NEAR(size.width(), paper.width(), 0.01) << dvipdfmx;
        EXPECT_NEAR(size.height(), paper.height(), 0.01) << dvipdfmx;
        // A4 is 210 by 297 mm: 210 / 25.4 * 72 is 595.28 and 297 / 25.4 * 72 is 841.89. Half a
        // point of slack still lets through a paper rounded to 595 by 842.
        EXPECT_NEAR(size.width(), 595.28, 0.5) << dvipdfmx;
        EXPECT_NEAR(size.height(), 841.89, 0.5) << dvipdfmx;
        EXPECT_TRUE(pdfText(pdf, 1).contains(QStringLiteral("一ページだけの文書です。")))
            << pdfText(pdf, 1).toStdString();
        // qpdf ends with 0 only when it has neither errors nor warnings to report.
        EXPECT_EQ(ztest::runProgram(QStringLiteral("qpdf"), {QStringLiteral("--check"), pdf}).exitCode, 0);
        // No temporary file is left beside it.
        for (const QString& name : QDir(sDocs->path()).entryList(QDir::Hidden | QDir::Files))
            EXPECT_FALSE(name.startsWith(u'.')) << name.toStdString();
    }
    // The scripting command on one page: all pages are "1".
    const QString scripted = sDocs->filePath(QStringLiteral("scripted"));
    // The command answers with the text of its refusal, so an empty string means success. The name
    // is given without an extension, and the file is looked for with ".pdf" added.
    EXPECT_EQ(handleGeneratePDFCommand(*doc, PlistDict{{"filename", scripted}, {"generator", "MacOS"}}), QString());
    EXPECT_EQ(pdfField(pdfReport(scripted + QStringLiteral(".pdf")), "Pages"), QStringLiteral("1"));
}

// The TeX tree's Type 1 fonts (Computer Modern: one family and style for all of them) go into
// the own writer's PDF as fonts with their text, each as itself, beside the installed IPAex.
TEST_F(PDFWriting, TheOwnWriterEmbedsTheFontsOfTheTeXTreeWithTheirText)
{
    // The source is chosen to call up several faces: CMR10 for the text, CMBX10 for the bold
    // words, CMMI10 for the variables, CMSY10 for the relation sign, CMEX10 for the large sum and
    // the kanji font for the Japanese.
    const QString dvi = ztest::typesetSource(sDocs->path(), "platex", "cmfonts",
                                             "\\documentclass{jarticle}\n\\begin{document}\n"
                                             "Typesetting with real fonts. \\textbf{Bold face}.\n"
                                             "日本語の文章です。\n\\[ \\sum_{k=1}^{n} x_k \\leq \\alpha \\]\n"
                                             "\\end{document}\n");
    ASSERT_FALSE(dvi.isEmpty());
    ZBDocument* doc = open(dvi);
    ASSERT_TRUE(doc);
    const QString pdf = sDocs->filePath(QStringLiteral("cmfonts-own.pdf"));
    ASSERT_TRUE(pdfWrite_toPath_pages(*doc, settings(false), pdf, allPagesString(1)));
    const QString fonts = QString::fromUtf8(ztest::runProgram(QStringLiteral("pdffonts"), {pdf}).output);
    std::map<QString, QString> embedded;
    // The first two lines of the pdffonts table are its heading and the rule under it.
    for (const QString& line : fonts.split(u'\n').mid(2)) {
        // Fields are counted from the end, because a type such as "CID TrueType" holds a space and
        // shifts the count from the front. The last five are emb, sub, uni and the object's number
        // and generation, so the fifth from the end says whether the font is embedded.
        const QStringList fields = line.split(u' ', Qt::SkipEmptyParts);
        if (fields.size() >= 5)
            embedded[fields.first()] = fields.value(fields.size() - 5);
    }
    // The names must match exactly, without a subset prefix. A font missing from the table reads
    // as an empty string here and fails just as one marked "no" does.
    for (const char* name : {"CMR10", "CMBX10", "CMMI10", "CMSY10", "CMEX10", "IPAexMincho"})
        EXPECT_EQ(embedded[QString::fromLatin1(name)], QStringLiteral("yes")) << name << "\n" << fonts.toStdString();
    const QString text = pdfText(pdf, 1);
    EXPECT_TRUE(text.contains(QStringLiteral("Typesettingwithrealfonts.Boldface."))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("日本語の文章です。"))) << text.toStdString();
    EXPECT_EQ(ztest::runProgram(QStringLiteral("qpdf"), {QStringLiteral("--check"), pdf}).exitCode, 0);
    // The copies the PDF was given are the program's own: the system's fonts, as the font
    // registry finds them for the pages on the screen, take in none of them (they have no file).
    ZBFontCollection registry(makeFontconfigSource());
    for (const char* name : {"CMR10", "CMBX10", "CMMI10"}) {
        ZBFont* font = registry.findFontFromAnyName(QString::fromLatin1(name));
        // The machine may well have a Computer Modern of its own installed, so finding one is no
        // failure. What counts is that its path does not begin with a colon, which in Qt marks a
        // resource inside the program.
        if (font && font->isValid()) {
            EXPECT_FALSE(font->info().file.path.startsWith(u':')) << name;
        }
    }
    for (ZBFont* font : registry.allFonts())
        EXPECT_FALSE(font->info().file.path.startsWith(u':')) << font->info().psName.toStdString();
    // Each face is its own: the bold text is as wide as dvipdfmx sets it (a face standing in
    // for another, cmr5 for cmr10 say, would change the widths of the words).
    const QString tool = sDocs->filePath(QStringLiteral("cmfonts-tool.pdf"));
    ASSERT_TRUE(pdfWrite_toPath_pages(*doc, settings(true), tool, allPagesString(1)));
    // Width of a word in points, xMax less xMin in the -bbox output of pdftotext, or -1 when the
    // word is not there. If dvipdfmx's file lacks the word, the ASSERT below stops the test; if
    // the own file lacks it, the -1 is too far from any positive width to pass.
    const auto wordBox = [](const QString& file, const QString& word) {
        const QString html = QString::fromUtf8(
            ztest::runProgram(QStringLiteral("pdftotext"), {"-bbox", "-f", "1", "-l", "1", file, "-"}).output);
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("xMin=\"([0-9.]+)\" yMin=\"[0-9.]+\" xMax=\"([0-9.]+)\"[^>]*>") +
                               QRegularExpression::escape(word) + QStringLiteral("<"))
                .match(html);
        return m.hasMatch() ? m.captured(2).toDouble() - m.captured(1).toDouble() : -1.0;
    };
    for (const QString& word : {QStringLiteral("Typesetting"), QStringLiteral("Bold")}) {
        const double own = wordBox(pdf, word), peer = wordBox(tool, word);
        ASSERT_GT(peer, 0) << word.toStdString();
        EXPECT_NEAR(own, peer, 0.5) << word.toStdString();
    }
}

TEST_F(PDFWriting, AFailedRunOrACancelLeavesTheOldPDF)
{
    ZBDocument* doc = open(sThreePages);
    ASSERT_TRUE(doc);
    const QString pdf = sDocs->filePath(QStringLiteral("keep.pdf"));
    // The PDF that has to survive: page 1 alone, so any later write that got through with more
    // pages would change its bytes.
    ASSERT_TRUE(pdfWrite_toPath_pages(*doc, settings(false), pdf, QStringLiteral("1")));
    const QByteArray old = fileBytes(pdf);
    ASSERT_FALSE(old.isEmpty());

    // The own writer: a bad page string, then a cancel in the progress sheet.
    EXPECT_FALSE(pdfWrite_toPath_pages(*doc, settings(false), pdf, QStringLiteral("2-9")));
    EXPECT_EQ(fileBytes(pdf), old);
    doc->window()->show();
    QApplication::processEvents();
    bool sawSheet = false;
    // The write below does not return until it is done or cancelled, so the click has to come from
    // inside it. The timer fires when the writer lets events through while its sheet is up.
    QTimer clicker;
    QObject::connect(&clicker, &QTimer::timeout, [&] {
        // The sheet is recognised by its window title, so a change to that title has to be made
        // here as well.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QDialog*>(w);
                d && d->isVisible() && d->windowTitle() == QLatin1String("Writing PDF"))
                for (QPushButton* b : d->findChildren<QPushButton*>()) {
                    sawSheet = true;
                    b->click();
                }
    });
    clicker.start(0);
    // Repeating the range makes nine pages of a three-page document, which gives the timer more
    // chances to fire before the writing is over.
    EXPECT_FALSE(pdfWrite_toPath_pages(*doc, settings(false), pdf, QStringLiteral("1-3,1-3,1-3")));
    clicker.stop();
    // Shows that the write returned false with the sheet up and its button clicked, and not
    // because the pages were refused beforehand.
    EXPECT_TRUE(sawSheet);
    EXPECT_EQ(fileBytes(pdf), old);

    // dvipdfmx on a DVI that has become unreadable fails; the old file stays.
    QTemporaryDir broken;
    // Works on a copy in a folder of its own, since the DVI is about to be overwritten and the
    // other tests still need the shared one.
    const QString copy = broken.filePath(QStringLiteral("yoko.dvi"));
    ASSERT_TRUE(QFile::copy(sThreePages, copy));
    // Opened while the file is still a valid DVI. It is spoilt only afterwards, so the failure
    // comes in the writing and not in the opening.
    ZBDocument* other = open(copy);
    ASSERT_TRUE(other);
    const QString target = broken.filePath(QStringLiteral("yoko.pdf"));
    ASSERT_TRUE(QFile::copy(pdf, target));
    {
        // The block closes the file, so the new contents are on disk before dvipdfmx is started.
        QFile dvi(copy);
        ASSERT_TRUE(dvi.open(QIODevice::WriteOnly | QIODevice::Truncate));
        dvi.write("not a DVI file");
    }
    EXPECT_FALSE(pdfWrite_toPath_pages(*other, settings(true), target, QStringLiteral("1-3")));
    EXPECT_EQ(fileBytes(target), old);
    // What dvipdfmx said is kept beside it.
    EXPECT_TRUE(QFileInfo::exists(broken.filePath(QStringLiteral("yoko.pdf_err"))));
    QApplication::processEvents();
}

TEST_F(PDFWriting, TheOwnWriterKeepsTheLinksAndDestinationsOfDvipdfmx)
{
    ASSERT_FALSE(sLinked.isEmpty());
    ZBDocument* doc = open(sLinked);
    ASSERT_TRUE(doc);
    const QString own = sDocs->filePath(QStringLiteral("links-own.pdf"));
    const QString tool = sDocs->filePath(QStringLiteral("links-dvipdfmx.pdf"));
    // Both files come from the same open document and the same pages, "1-3", so a difference
    // between them can only come from the writers.
    ASSERT_TRUE(pdfWrite_toPath_pages(*doc, settings(false), own, allPagesString(3)));
    ASSERT_TRUE(pdfWrite_toPath_pages(*doc, settings(true), tool, allPagesString(3)));
    EXPECT_EQ(ztest::runProgram(QStringLiteral("qpdf"), {QStringLiteral("--check"), own}).exitCode, 0);

    expectSameDestsAndLinks(own, tool);
    EXPECT_TRUE(pdfText(own, 1).contains(QStringLiteral("吾輩は猫である。"))) << pdfText(own, 1).toStdString();
}

// Three hundred pages of pLaTeX with hyperref, each with its own Japanese, a reference to the
// section before it, a link to the first page and a URL.
TEST_F(PDFWriting, ThreeHundredLinkedPagesByTheOwnWriterReadAsDvipdfmxsDo)
{
    constexpr int kPages = 300;
    QByteArray source = "\\documentclass[dvipdfmx]{jarticle}\n\\usepackage[dvipdfmx]{hyperref}\n\\begin{document}\n"
                        "\\hypertarget{top}{ここ}から始まる。\n";
    for (int p = 1; p <= kPages; ++p) {
        const QString k = kanjiDigits(p);
        // The page number stands in the text in kanji, which makes the text of each page unique,
        // and in the label in ordinary digits, for the \ref on the page after.
        QString page =
            QStringLiteral("\\section{%1の節}\\label{s%2}\nこれは%1番の頁です。吾輩は猫である。").arg(k).arg(p);
        // Page 1 has no section before it, so it gets no reference.
        if (p > 1)
            page += QStringLiteral("前の第\\ref{s%1}節を見よ。").arg(p - 1);
        page += QStringLiteral("\\hyperlink{top}{先頭へ}と\\href{https://example.com/%1}{猫のサイト}。\n\\newpage\n")
                    .arg(p);
        source += page.toUtf8();
    }
    source += "\\end{document}\n";
    QTemporaryDir folder;
    // hyperref's references settle on the second run.
    ztest::typesetSource(folder.path(), "platex", "long", source);
    const QString dvi = ztest::typesetSource(folder.path(), "platex", "long", source);
    ASSERT_FALSE(dvi.isEmpty());
    ZBDocument* doc = open(dvi);
    ASSERT_TRUE(doc);
    // One section to a page is what the rest of the test relies on: page p must hold number p, and
    // section p has to begin there. A section that ran over would shift the pages after it.
    ASSERT_EQ(doc->drawManager()->numberOfPages(), uint64_t(kPages));
    const QString own = folder.filePath(QStringLiteral("own.pdf"));
    const QString tool = folder.filePath(QStringLiteral("dvipdfmx.pdf"));
    ASSERT_TRUE(pdfWrite_toPath_pages(*doc, settings(false), own, allPagesString(kPages)));
    ASSERT_TRUE(pdfWrite_toPath_pages(*doc, settings(true), tool, allPagesString(kPages)));

    const ztest::ProgramRun check = ztest::runProgram(QStringLiteral("qpdf"), {QStringLiteral("--check"), own});
    EXPECT_EQ(check.exitCode, 0) << check.output.left(2000).toStdString();
    EXPECT_EQ(pdfField(pdfReport(own), "Pages"), QString::number(kPages));

    // Each page's Japanese, page by page (pdftotext ends each page with a form feed).
    const ztest::ProgramRun text = ztest::runProgram(QStringLiteral("pdftotext"), {"-enc", "UTF-8", own, "-"});
    // The form feed after the last page leaves an empty piece at the end, 301 pieces for 300
    // pages, hence "at least" in the next check.
    const QStringList pages = QString::fromUtf8(text.output).split(u'\f');
    ASSERT_GE(pages.size(), kPages);
    int read = 0;
    for (int p = 1; p <= kPages; ++p) {
        // The same clean-up as in pdfText, done on one run of pdftotext for the whole file instead
        // of one run for each page.
        const QString got = QString(pages[p - 1])
                                .remove(QRegularExpression(QStringLiteral("\\s")))
                                .normalized(QString::NormalizationForm_KC);
        // The words これは in front of the number keep pages apart: the これは二番 of page 2 is not found
        // in the これは一二番 of page 12.
        const QString want = QStringLiteral("これは%1番の頁です。吾輩は猫である。").arg(kanjiDigits(p));
        if (got.contains(want))
            ++read;
        else
            ADD_FAILURE() << "page " << p << ": " << got.left(200).toStdString();
    }
    EXPECT_EQ(read, kPages);

    expectSameDestsAndLinks(own, tool);

    // A reader finds the page of an internal link: the reference on page 3 goes to page 2.
    std::unique_ptr<Poppler::Document> reader(Poppler::Document::load(own));
    ASSERT_TRUE(reader);
    ASSERT_EQ(reader->numPages(), kPages);
    // Poppler counts pages from 0 when they are fetched, so 2 is the third page, while the page
    // number in a link destination counts from 1.
    std::unique_ptr<Poppler::Page> third(reader->page(2));
    ASSERT_TRUE(third);
    // Stays -1 if no link to a section is found, which the check after the loop reports as a
    // failure.
    int target = -1;
    for (const std::unique_ptr<Poppler::Link>& link : third->links()) {
        if (link->linkType() != Poppler::Link::Goto)
            continue;
        // The cast relies on the type test just above; links of other kinds, such as the URL on
        // this page, have been passed over by then.
        const auto* go = static_cast<const Poppler::LinkGoto*>(link.get());
        Poppler::LinkDestination d = go->destination();
        if (!d.destinationName().isEmpty()) {
            // A named destination has to be looked up in the document, and the result belongs to
            // the caller. Only "section." names count, because the page also links to "top" on
            // page 1, and that must not replace the target.
            std::unique_ptr<Poppler::LinkDestination> named(reader->linkDestination(d.destinationName()));
            if (!named || !d.destinationName().startsWith(QLatin1String("section.")))
                continue;
            target = named->pageNumber();
        } else if (d.pageNumber() != 1) {
            // A destination without a name carries its page already. The one to page 1 is the link
            // to the top and is left out by the condition.
            target = d.pageNumber();
        }
    }
    EXPECT_EQ(target, 2) << "the section before, on page 2 (numbered from 1)";
    // Closed here, while the temporary folder with its DVI still exists; the folder goes at the
    // end of this function, before TearDown runs.
    doc->close();
}

TEST_F(PDFWriting, TheScriptingCommandsChoices)
{
    ZBDocument* doc = open(sThreePages);
    ASSERT_TRUE(doc);
    // The command is given bare file names, and the files are expected beside the DVI.
    const QString folder = QFileInfo(sThreePages).absolutePath();
    // In each case exactly one of error and written is set: either the command refuses with that
    // text, or it writes that file.
    struct Case {
        PlistDict args;
        const char* error;    // the refusal, or null
        const char* written;  // the file written, relative to the DVI's folder
    };
    // A resolution of 1 is refused and 1.5 is taken. "named" gets an extension added, while
    // "CAPS.PDF" keeps the one it has, so the test for the extension must not depend on case.
    const Case cases[] = {
        {PlistDict{{"bitMap dpi", 1.0}}, "bitMap dpi 1 is invalid.", nullptr},
        {PlistDict{{"pages", "3-2"}}, "pages \"3-2\" is invalid.", nullptr},
        {PlistDict{{"pages", "0"}}, "pages \"0\" is invalid.", nullptr},
        {PlistDict{{"filename", "named"}, {"pages", "1,2-3"}, {"generator", "dvipdfm"}}, nullptr, "named.pdf"},
        {PlistDict{{"filename", "CAPS.PDF"}, {"generator", "MacOS"}}, nullptr, "CAPS.PDF"},
        {PlistDict{{"filename", "bitmap"}, {"bitMap dpi", 1.5}}, nullptr, "bitmap.pdf"},
    };
    for (const Case& c : cases) {
        const QString error = handleGeneratePDFCommand(*doc, c.args);
        EXPECT_EQ(error, c.error ? QString::fromUtf8(c.error) : QString());
        if (c.written) {
            EXPECT_TRUE(QFileInfo(folder + u'/' + QString::fromLatin1(c.written)).size() > 0) << c.written;
        }
    }
    // A resolution asks for a bitmap: the page is an image, no text.
    const QString bitmap = folder + QStringLiteral("/bitmap.pdf");
    // The list starts with two heading lines, so five lines or more mean at least three images,
    // one for each page of the document.
    const ztest::ProgramRun images = ztest::runProgram(QStringLiteral("pdfimages"), {QStringLiteral("-list"), bitmap});
    EXPECT_GE(QString::fromUtf8(images.output).split(u'\n', Qt::SkipEmptyParts).size(), 5) << images.output.constData();
    EXPECT_TRUE(pdfText(bitmap, 1).isEmpty());
    EXPECT_EQ(pdfField(pdfReport(bitmap), "Pages"), QStringLiteral("3"));
    const QSizeF size = pdfPageSize(bitmap);
    // The page keeps its size in points however coarse the image is: at 1.5 dpi an A4 width of
    // 595.28 pt comes to only about 12 pixels.
    EXPECT_NEAR(size.width(), doc->drawManager()->paperSize().width(), 0.01);
}

TEST_F(PDFWriting, TheOptionsSheetKeepsTheBitmapChoiceForTheRun)
{
    ZBDocument* doc = open(sThreePages);
    ASSERT_TRUE(doc);
    doc->window()->show();
    std::shared_ptr<ZBPDFWriteSheet> sheet = ZBPDFWriteSheet::startSheetForPDFWrite_document(PlistValue(), doc);
    ASSERT_TRUE(sheet->window()->isVisible());
    EXPECT_EQ(sheet->textForTag(ZBPDFWriteSheet::kRange), QStringLiteral("1-3"));
    // The kanji families the installation has fonts for, after the no-embedding item.
    auto* families = qobject_cast<QComboBox*>(sheet->ctrlWithTag(ZBPDFWriteSheet::kKanjiEmbed));
    ASSERT_TRUE(families);
    // Item 0 is the choice without embedding. findData gives -1 for a family that is not listed,
    // so the checks below read "above 0" as offered and "below 0" as absent.
    EXPECT_EQ(families->itemData(0).toString(), QStringLiteral("noEmbed"));
    EXPECT_GT(families->findData(QStringLiteral("ipaex")), 0);
    EXPECT_GT(families->findData(QStringLiteral("haranoaji")), 0);
    EXPECT_LT(families->findData(QStringLiteral("hiragino")), 0);
    EXPECT_EQ(families->currentIndex(), 0);
    // A graphics document or a DVI: dvipdfmx can be chosen here.
    EXPECT_TRUE(sheet->isEnabledSubTag_forTag(2, ZBPDFWriteSheet::kWriter));
    // Picks the own writer: after the sheet is stored, the flags are expected to be the bitmap
    // flag alone, without the one for dvipdfmx. The changed control is handed to myAction
    // explicitly, as the test has no user to click it.
    sheet->selectSubTag_forTag(1, ZBPDFWriteSheet::kWriter);
    sheet->myAction(sheet->ctrlWithTag(ZBPDFWriteSheet::kWriter));
    sheet->setBool_forTag(true, ZBPDFWriteSheet::kBitmap);
    sheet->myAction(sheet->ctrlWithTag(ZBPDFWriteSheet::kBitmap));
    // Below the lowest resolution allowed: the stored value is read back further down as 1.0, not
    // 0.5.
    sheet->setText_forTag(QStringLiteral("0.5"), ZBPDFWriteSheet::kResolution);
    sheet->setBool_forTag(false, ZBPDFWriteSheet::kOpens);
    // A bad range keeps the sheet open.
    sheet->selectSubTag_forTag(2, ZBPDFWriteSheet::kPages);
    sheet->setText_forTag(QStringLiteral("2-1"), ZBPDFWriteSheet::kRange);
    // With three pages "2-1" goes backwards and is invalid. The corrected "2-3" must be in place
    // before the choices are stored, as pageString is then expected to return it.
    EXPECT_FALSE(sheet->is_pageRangesValid());
    sheet->setText_forTag(QStringLiteral("2-3"), ZBPDFWriteSheet::kRange);
    sheet->selectSubTag_forTag(2, ZBPDFWriteSheet::kLocation);
    // Gathers the controls into the settings that the checks after it read, so it has to come
    // after the last change to a control.
    sheet->store_SelectedPDFWrite();
    EXPECT_EQ(sheet->pageString(), QStringLiteral("2-3"));
    EXPECT_EQ(pdfWriteBitmapDPI(PlistValue(sheet->selectedPDFWrite())), 1.0);
    EXPECT_EQ(pdfWriteFlags(PlistValue(sheet->selectedPDFWrite())), uint32_t(kPDFBitmap));
    // The run keeps the bitmap; the preference file does not.
    EXPECT_TRUE(pdfWriteFlags(PlistValue(programPDFWriteSettings())) & kPDFBitmap);
    EXPECT_FALSE(pdfWriteFlags(PlistValue(defaultPDFWritePlist())) & kPDFBitmap);
    // The document's own file is no good target.
    EXPECT_FALSE(sheet->isGood_PDFWriteSavePath(sThreePages));
    EXPECT_TRUE(sheet->isGood_PDFWriteSavePath(sDocs->filePath(QStringLiteral("new.pdf"))));
    endSheet(sheet->window(), 0);
    QApplication::processEvents();
    // Storing the sheet changed settings that live as long as the program does, so the suite's
    // choice of dvipdfmx is put back for the tests that follow.
    setDefaultPDFWriteFlags_dpi(kPDFCallDvipdfmx, defaultPDFWriteBitmapDPI());
}

TEST_F(PDFWriting, CopyingASelectionAsTextAndAsPDF)
{
    ZBDocument* doc = open(sLinked);
    ASSERT_TRUE(doc);
    doc->window()->resize(800, 900);
    doc->window()->show();
    QApplication::processEvents();
    ZBDrawView* view = doc->drawView();
    ZBDrawManager* manager = doc->drawManager();
    // Select All then text: the first page's characters.
    view->selectAll();
    // Select All starts in graphics mode, as the second half of the test confirms, so text has to
    // be asked for before copying.
    ASSERT_TRUE(view->set_SelMode(ZSelection::kTextMode));
    view->copyViewSelection();
    const QMimeData* copied = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(copied);
    EXPECT_TRUE(copied->text().contains(QStringLiteral("吾輩は猫である。"))) << copied->text().toStdString();
    const QByteArray rtf = copied->data(QStringLiteral("text/rtf"));
    EXPECT_TRUE(rtf.startsWith("{\\rtf1")) << rtf.left(60).constData();
    // 吾 is U+543E: 21566.
    EXPECT_TRUE(rtf.contains("\\u21566 ")) << rtf.constData();
    // Groups must be closed as often as they are opened. A plain count is enough, because the
    // page's text has no braces of its own.
    EXPECT_EQ(rtf.count('{'), rtf.count('}'));

    // The whole page as graphics: a one-page PDF of the paper with the page's links.
    view->release_selection();
    view->selectAll();
    ASSERT_EQ(manager->selection()->mode(), ZSelection::kGraphicsMode);
    // The format is state of the whole program, reached through a reference. It is set to the
    // default again near the end of the test.
    copyGraphicsFormat() = ZBGraphicsFormat{kUTTypePDF, false};
    view->copyViewSelection();
    // The tools read files, not the clipboard, so the bytes are checked for the PDF signature and
    // then written out.
    const QByteArray pdf = QGuiApplication::clipboard()->mimeData()->data(QStringLiteral("application/pdf"));
    ASSERT_TRUE(pdf.startsWith("%PDF")) << pdf.left(20).constData();
    QTemporaryDir out;
    const QString file = out.filePath(QStringLiteral("sel.pdf"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(pdf);
    }
    const std::vector<Link> links = pdfLinks(file);
    // Page 1 has the \href and no other link. The reference and the jump to the top are on page 2
    // and must not come along.
    EXPECT_EQ(links.size(), 1u);
    if (!links.empty()) {
        EXPECT_EQ(links[0].target, QStringLiteral("https://example.com/neko"));
    }
    EXPECT_TRUE(pdfText(file, 1).contains(QStringLiteral("吾輩は猫である。")));
    // A bitmap PDF has no link and no text; PNG has a transparent, JPEG a white background.
    copyGraphicsFormat() = ZBGraphicsFormat{kUTTypePDF, true};
    const QString bitmap = out.filePath(QStringLiteral("bitmap.pdf"));
    ASSERT_TRUE(view->writeSelection_ToFRef_withGraphicsFormat_exporterParam(bitmap, copyGraphicsFormat(), {72, 1}));
    EXPECT_TRUE(pdfLinks(bitmap).empty());
    EXPECT_TRUE(pdfText(bitmap, 1).isEmpty());
    const QSizeF size = pdfPageSize(bitmap);
    // Select All takes the paper with its frame.
    EXPECT_NEAR(size.width(), 595.28, 3);
    for (const char* uti : {"public.png", "public.jpeg"}) {
        // extensionForFormat gives the extension without its dot, so the dot belongs to the name
        // here.
        const QString image =
            out.filePath(QStringLiteral("sel.") + zexport::extensionForFormat({QString::fromLatin1(uti), false}));
        ASSERT_TRUE(view->writeSelection_ToFRef_withGraphicsFormat_exporterParam(
            image, {QString::fromLatin1(uti), false}, {72, 1}))
            << uti;
        const QImage read(image);
        ASSERT_FALSE(read.isNull()) << uti;
        // One pixel to a point turns a paper 595.28 pt wide into about 596 pixels; the slack of 2
        // leaves room for the frame.
        EXPECT_NEAR(read.width(), 596, 2) << uti;
        // The paper's corner holds nothing: white where the format has no transparency.
        const QRgb corner = read.pixel(2, 2);
        if (formatNeedsWhiteBackground(QString::fromLatin1(uti))) {
            EXPECT_EQ(QColor(corner).name(), QStringLiteral("#ffffff")) << uti;
        } else {
            EXPECT_EQ(qAlpha(corner), 0) << uti;
        }
    }
    copyGraphicsFormat() = ZBGraphicsFormat{};
    // A dropped graphics file is named after the book.
    const QString dropped = view->namesOfPromisedFilesDroppedAtDestination(out.path());
    const QString name = QFileInfo(dropped).fileName();
    EXPECT_TRUE(name.startsWith(QLatin1String("links.sel")) && name.endsWith(QLatin1String(".pdf")))
        << name.toStdString();
    // The next one takes a name of its own.
    const QString again = view->namesOfPromisedFilesDroppedAtDestination(out.path());
    EXPECT_TRUE(QFileInfo(again).fileName().startsWith(QLatin1String("links.sel"))) << again.toStdString();
    // Two drops into the same folder must not share a name, or the second would overwrite the
    // first.
    EXPECT_NE(again, dropped);
    EXPECT_FALSE(fileBytes(dropped).isEmpty());
}

TEST(ExportFormats, ListAndMenu)
{
    const std::vector<ZBGraphicsFormat>& formats = allGraphicsFormats();
    ASSERT_GE(formats.size(), 3u);
    // The order matters: the two PDF entries come first, which lets the loop below start at index
    // 2 with the image formats, and the menu shows the same two at the top.
    EXPECT_EQ(formats[0], (ZBGraphicsFormat{kUTTypePDF, false}));
    EXPECT_EQ(formats[1], (ZBGraphicsFormat{kUTTypePDF, true}));
    bool png = false;
    for (size_t i = 2; i < formats.size(); ++i) {
        EXPECT_FALSE(zexport::extensionForFormat(formats[i]).isEmpty()) << formats[i].uti.toStdString();
        png = png || formats[i].uti == QLatin1String("public.png");
    }
    EXPECT_TRUE(png);
    QComboBox popup;
    fillGraphicsFormatPopup(&popup);
    // "PDF" names its extension already.
    EXPECT_EQ(popup.itemText(0), QStringLiteral("PDF"));
    EXPECT_EQ(popup.itemText(1), QStringLiteral("PDF [Bitmap]"));
    struct Word {
        const char* text;
        uint64_t at, length;
        bool whole;
    };
    // A word is whole when no letter touches it on either side. In "APNGs" the range 1, 3 is "PNG"
    // with a letter at both ends, so it is not; in "a jpeg b" the range 2, 4 stands between
    // spaces, so it is.
    for (const Word& w : {Word{"TIFF image", 0, 4, true}, Word{"PNG image", 0, 3, true}, Word{"APNGs", 1, 3, false},
                          Word{"a jpeg b", 2, 4, true}, Word{"ajpeg", 1, 4, false}, Word{"x jp", 2, 1, false}})
        EXPECT_EQ(isWholeWordRangeInString(QString::fromLatin1(w.text), w.at, w.length), w.whole) << w.text;
    EXPECT_TRUE(formatNeedsWhiteBackground(QStringLiteral("public.jpeg")));
    EXPECT_FALSE(formatNeedsWhiteBackground(QStringLiteral("public.png")));
    EXPECT_EQ(pasteboardTypeForUTI(kUTTypePDF), QStringLiteral("application/pdf"));
}

}  // namespace

namespace {

// As root the previewer's helper switches the installation's kanji embedding: with "ipaex"
// dvipdfmx embeds IPAexMincho. The value the installation had comes back afterwards.
TEST_F(PDFWriting, TheKanjiEmbeddingChosenInTheSheetReachesDvipdfmx)
{
    // It changes the TeX installation that every test of the machine uses: asked for only.
    if (::geteuid() != 0 || qEnvironmentVariableIsEmpty("ZB_TEST_KANJI_EMBED_SWITCH"))
        GTEST_SKIP() << "the switch changes the TeX installation: root and ZB_TEST_KANJI_EMBED_SWITCH only";
    const QString helper = QStringLiteral(ZB_BIN_DIR "/Galvora.SMJobHelper");
    ASSERT_TRUE(QFileInfo(helper).isExecutable());
    ZBSMJob::setHelperLabel(QStringLiteral("Galvora.SMJobHelper"));
    ZBSMJob::setApplicationHelperPath(helper);
    const QString config = ZBPDFKanjiEmbed::updmapConfigPath();
    // Kept before anything is switched, since both the bytes of the file and the name of the type
    // are needed to put the installation back. The ASSERT on the type stops the test while nothing
    // has been changed yet.
    const QByteArray before = fileBytes(config);
    const std::optional<QString> was = ZBPDFKanjiEmbed().currentType(true);
    ASSERT_TRUE(was);

    ZBDocument* doc = open(sOnePage);
    ASSERT_TRUE(doc);
    doc->window()->show();
    std::shared_ptr<ZBPDFWriteSheet> sheet =
        ZBPDFWriteSheet::startSheetForPDFWrite_document(PlistValue(settings(true)), doc);
    auto* popup = qobject_cast<QComboBox*>(sheet->ctrlWithTag(ZBPDFWriteSheet::kKanjiEmbed));
    ASSERT_TRUE(popup);
    EXPECT_TRUE(popup->isEnabled());
    EXPECT_EQ(popup->itemData(0).toString(), QStringLiteral("noEmbed"));
    const int ipaex = popup->findData(QStringLiteral("ipaex"));
    ASSERT_GT(ipaex, 0);
    EXPECT_GT(popup->findData(QStringLiteral("haranoaji")), 0);
    EXPECT_LT(popup->findData(QStringLiteral("hiragino")), 0);
    popup->setCurrentIndex(ipaex);
    // Choosing the item from code is followed by the sheet's action, called by hand, and it is
    // this that switches the embedding.
    sheet->myAction(popup);
    // Builds the text for a failure message from the helper's last reply. The reply itself, its
    // error and its log may each be absent.
    const auto replied = [] {
        const std::optional<PlistDict>& reply = ZBSMJob::smJob()->lastReply();
        if (!reply)
            return std::string("no reply");
        const QString* error = reply->string_ForKey("error");
        const QString* log = reply->string_ForKey("log");
        return ((error ? *error : QString()) + u'\n' + (log ? *log : QString())).toStdString();
    };
    EXPECT_EQ(ZBPDFKanjiEmbed().currentType(true), QStringLiteral("ipaex")) << replied();
    EXPECT_EQ(popup->currentIndex(), ipaex);
    endSheet(sheet->window(), 0);

    const QString pdf = sDocs->filePath(QStringLiteral("embedded.pdf"));
    // The result is only noted here and asserted after the restoring below. An ASSERT at this
    // point would leave the function and the machine's TeX installation switched.
    const bool written = pdfWrite_toPath_pages(*doc, settings(true), pdf, QStringLiteral("1"));
    const QString fonts = QString::fromUtf8(ztest::runProgram(QStringLiteral("pdffonts"), {pdf}).output);

    // Back to what it was, the configuration file's bytes included.
    EXPECT_TRUE(ZBPDFKanjiEmbed().setupForType_title(*was, QStringLiteral("restoring")));
    {
        // Setting the type again need not reproduce the file byte for byte, so the saved contents
        // are written over it as well.
        QFile f(config);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(before);
    }
    EXPECT_EQ(ZBPDFKanjiEmbed().currentType(true), *was);

    ASSERT_TRUE(written);
    bool embedded = false;
    for (const QString& line : fonts.split(u'\n'))
        if (line.contains(QLatin1String("IPAexMincho"))) {
            // name, type, encoding, then emb, sub, uni and the object's number and generation.
            const QStringList fields = line.simplified().split(u' ');
            // Six fields at least: the name and the five counted from the end, of which the first
            // is "yes" for an embedded font.
            embedded = fields.size() >= 6 && fields[fields.size() - 5] == QLatin1String("yes");
        }
    EXPECT_TRUE(embedded) << fonts.toStdString();
}

// A background drawn over the contents darkens on screen; PDF has no darkening, so the own
// writer puts it under them: the page is tinted and its text still shows.
TEST_F(PDFWriting, TheOwnWriterPutsABackgroundOverTheContentsUnderThem)
{
    ASSERT_FALSE(sOnePage.isEmpty());
    ZBDocument* doc = open(sOnePage);
    ASSERT_TRUE(doc);
    ZBBackground tint;
    // These four values describe one flat colour over the whole page, drawn after the contents;
    // rgb0 is the colour the pixels are compared with below.
    tint.backgroundRec().drawsBackground = true;
    tint.backgroundRec().drawsAfterContents = true;
    tint.backgroundRec().drawType = ZBBackgroundRec::kMono;
    tint.backgroundRec().rgb0 = QColor(200, 230, 255);
    doc->receiveBackground(tint);
    const QString pdf = sDocs->filePath(QStringLiteral("tinted.pdf"));
    ASSERT_TRUE(pdfWrite_toPath_pages(*doc, settings(false), pdf, allPagesString(1)));
    EXPECT_TRUE(pdfText(pdf, 1).contains(QStringLiteral("一ページだけの文書です。")));
    // pdftotext would find the text even under an opaque layer, so the page is also rendered and
    // its pixels counted. With -singlefile the image is named tinted.png, without a page number.
    const ztest::ProgramRun render = ztest::runProgram(
        QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("100"), QStringLiteral("-png"),
                                     QStringLiteral("-singlefile"), pdf, sDocs->filePath(QStringLiteral("tinted"))});
    ASSERT_TRUE(render.succeeded());
    const QImage page(sDocs->filePath(QStringLiteral("tinted.png")));
    ASSERT_FALSE(page.isNull());
    int tinted = 0, ink = 0;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x) {
            const QColor c = page.pixelColor(x, y);
            // Each comparison adds 0 or 1. A difference below 8 in each channel absorbs rounding
            // in the rendering.
            tinted += std::abs(c.red() - 200) < 8 && std::abs(c.green() - 230) < 8 && std::abs(c.blue() - 255) < 8;
            // The tint's own grey is (200 * 11 + 230 * 16 + 255 * 5) / 32, about 223, far above
            // 140, so a pixel of plain background is not counted as ink.
            ink += qGray(c.rgb()) < 140;
        }
    // A single line of text covers little of the page, so nine tenths must show the tint. The ink
    // count then tells that the letters lie above it and were not painted over.
    EXPECT_GT(tinted, page.width() * page.height() * 9 / 10);
    EXPECT_GT(ink, 60);
}

}  // namespace
