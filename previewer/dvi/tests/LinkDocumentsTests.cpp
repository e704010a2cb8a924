// Colours and hyperlinks of LaTeX documents typeset here: \color nesting across pages, and a
// hyperref document made for dvipdfmx whose links, anchors and outline must be those of the
// PDF that dvipdfmx writes from the same DVI (read back with qpdf and pdfinfo).
#include "DVIStateTestKit.h"
#include "TestFiles.h"

#include "LaunchServices.h"
#include "ZBDVIPage.h"
#include "GraphicsContext.h"
#include "ZDVIBook.h"
#include "ZDVIBookFile.h"
#include "ZDVIBookSync.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <cmath>
#include <set>

namespace {

// Typesets small TeX documents in temporary folders, opens the DVI files and checks colours, link
// targets, link regions, anchors and bookmarks, and what following a link opens. A test writes its
// source, runs the engine, opens the DVI result and then parses pages or calls the link functions
// on it. Where hyperref writes for dvipdfmx, the expected values are read from the PDF made of the
// same DVI file; elsewhere they are written out in the test. The TeX fonts are set up once for the
// suite and shared by its tests. Launcher, reporter and DVI opener are installed globally, so a
// test that sets one also takes it off again.
class LinkDocuments : public testing::Test {
protected:
    static void SetUpTestSuite() { setUpTeXFonts(); }
    static void TearDownTestSuite() { releaseTeXFonts(); }
};

bool sameColour(const ZRGBA& a, const ZRGBA& b)
{
    return std::fabs(a.red - b.red) < 1e-3 && std::fabs(a.green - b.green) < 1e-3 && std::fabs(a.blue - b.blue) < 1e-3;
}

TEST_F(LinkDocuments, ColoursNestAsColorDoesAndCrossPages)
{
    QTemporaryDir dir;
    QString log;
    const QString dvi =
        ztest::typeset(dir.path(), "latex",
                       {{QStringLiteral("c.tex"), "\\documentclass{article}\\usepackage{color}\\pagestyle{empty}\n"
                                                  "\\begin{document}\n"
                                                  "A\\color{red}B{\\color{blue}C\\textcolor{green}{D}E}F\\newpage\n"
                                                  "G{\\color[rgb]{0.5,0,1}H}I\n"
                                                  "\\end{document}\n"}},
                       {}, &log);
    ASSERT_FALSE(dvi.isEmpty()) << log.toStdString();
    const std::unique_ptr<TestDVIBook> opened = TestDVIBook::open(dvi);
    ASSERT_TRUE(opened->isOpen());
    TestDVIBook& book = *opened;
    ASSERT_EQ(book.pageCount(), 2u);
    const ZRGBA black{0, 0, 0, 1}, red{1, 0, 0, 1}, blue{0, 0, 1, 1}, green{0, 1, 0, 1}, violet{0.5, 0, 1, 1};
    struct Expect {
        uint64_t page;
        QString text;
        std::vector<ZRGBA> colours;
    };
    // Page 2 is drawn first and alone: it starts in the red that page 1 left.
    const Expect expected[] = {{1, QStringLiteral("GHI"), {red, violet, red}},
                               {0, QStringLiteral("ABCDEF"), {black, red, blue, green, blue, red}}};
    for (const Expect& e : expected) {
        TextOutput out;
        book.parse(e.page, kDVIDraw, out);
        // Stops the test when the text differs, because the loop below pairs the colour at i with
        // the character at i and would otherwise compare the wrong ones.
        ASSERT_EQ(out.text(), e.text);
        for (size_t i = 0; i < e.colours.size(); ++i)
            EXPECT_TRUE(sameColour(out.charColours()[i], e.colours[i])) << "page " << e.page << " char " << i;
    }
}

// What dvipdfmx made of the document: per page the link targets in order ("#name" for a
// destination) and the named destinations; the outline as (depth, title, page).
struct PDFLinks {
    // Indexed by page from 0, then by the link's place in the page's annotation list. linkWidths
    // is filled in step with it, so the same two indices find the width of a link.
    std::vector<std::vector<QString>> links;
    // The width of each link's annotation rectangle, in big points.
    std::vector<std::vector<double>> linkWidths;
    // Sets, because the order in which names are listed does not matter; the test compares them
    // with a set of the anchors found in the DVI page.
    std::vector<std::set<QString>> dests;
    // Depth starts at 0 for the top entries. The page counts from 1 here, unlike the page index of
    // the vectors above.
    std::vector<std::tuple<int, QString, int>> outline;
};

// Adds each entry before its children, which is the order the bookmarks are compared in. A section
// with one subsection, followed by another section, gives the depths 0, 1, 0. An entry without a
// numeric page gets page 0.
void walkOutline(const QJsonArray& items, int depth, PDFLinks& pdf)
{
    for (const QJsonValue& v : items) {
        const QJsonObject o = v.toObject();
        pdf.outline.emplace_back(depth, o.value(QStringLiteral("title")).toString(),
                                 o.value(QStringLiteral("destpageposfrom1")).toInt());
        walkOutline(o.value(QStringLiteral("kids")).toArray(), depth + 1, pdf);
    }
}

// Typesets twice, so that the outline and the references are in; the DVI, or an empty string.
QString typesetTwice(const QTemporaryDir& dir, const char* engine,
                     const std::vector<std::pair<QString, QByteArray>>& files, QString* log)
{
    // The first run leaves the auxiliary files in the folder and the second reads them, so both
    // must use the same folder. If the first run gives no DVI file, the second is not tried.
    if (ztest::typeset(dir.path(), QString::fromLatin1(engine), files, {}, log).isEmpty())
        return QString();
    return ztest::typeset(dir.path(), QString::fromLatin1(engine), files, {}, log);
}

// Takes links and outline from qpdf's JSON and the named destinations from pdfinfo's listing. When
// a program gives no usable output, the lookups yield empty values instead of failing here, so
// callers check the sizes before they index the result.
PDFLinks readPDF(const QString& pdfPath)
{
    PDFLinks pdf;
    const QJsonObject root =
        QJsonDocument::fromJson(ztest::runProgram(QStringLiteral("qpdf"), {QStringLiteral("--json"), pdfPath}).output)
            .object();
    // In this JSON layout the "qpdf" entry is an array: a header first, then the table of objects
    // at index 1.
    const QJsonObject objects = root.value(QStringLiteral("qpdf")).toArray().at(1).toObject();
    // Follows one reference: "12 0 R" is looked up under "obj:12 0 R" and its value returned. An
    // unknown reference gives an undefined value, which turns into an empty object or array in the
    // calls that follow.
    const auto object = [&objects](const QString& ref) {
        return objects.value(QStringLiteral("obj:") + ref).toObject().value(QStringLiteral("value"));
    };
    const QJsonArray pages = root.value(QStringLiteral("pages")).toArray();
    for (const QJsonValue& page : pages) {
        std::vector<QString> targets;
        QJsonValue annots = object(page.toObject().value(QStringLiteral("object")).toString())
                                .toObject()
                                .value(QStringLiteral("/Annots"));
        // A page may hold its annotation array directly or refer to it. In the JSON a reference is
        // a string, so that case needs one more lookup.
        if (annots.isString())
            annots = object(annots.toString());
        std::vector<double> widths;
        for (const QJsonValue& a : annots.toArray()) {
            const QJsonArray rect = object(a.toString()).toObject().value(QStringLiteral("/Rect")).toArray();
            // Right edge minus left edge: a rectangle of 100, 700, 150, 712 is 50 wide. An
            // annotation without four numbers still adds a 0, which keeps the widths in step with
            // the targets.
            widths.push_back(rect.size() == 4 ? rect[2].toDouble() - rect[0].toDouble() : 0);
            const QJsonObject action = object(a.toString()).toObject().value(QStringLiteral("/A")).toObject();
            const auto text = [&action](const char* key) {
                // Drops the two characters of the prefix: "u:section.1" becomes "section.1".
                return action.value(QLatin1String(key)).toString().mid(2);  // "u:" strings
            };
            // An action other than /URI is read as a jump to the destination named in /D and gets
            // a "#" in front, the form in which the link parse returns such a target.
            targets.push_back(action.value(QStringLiteral("/S")) == QStringLiteral("/URI") ? text("/URI")
                                                                                           : u'#' + text("/D"));
        }
        pdf.links.push_back(targets);
        pdf.linkWidths.push_back(widths);
    }
    walkOutline(root.value(QStringLiteral("outlines")).toArray(), 0, pdf);
    // Gives a page without destinations an empty set, and makes the index in the loop below valid
    // for each page of the file.
    pdf.dests.resize(pages.size());
    // Matches lines such as: 1 [ XYZ 72 720 null ] "section.1". The first group is the page number
    // and the second the name; the heading line does not begin with a number and so is passed
    // over.
    static const QRegularExpression destLine(QStringLiteral(R"re(^\s*(\d+)\s+\[.*\]\s+"(.*)"$)re"));
    for (const QString& line :
         QString::fromUtf8(ztest::runProgram(QStringLiteral("pdfinfo"), {QStringLiteral("-dests"), pdfPath}).output)
             .split(u'\n')) {
        const QRegularExpressionMatch m = destLine.match(line);
        // The page number comes from a program's output, so it is checked before it becomes an
        // index: page 1 goes to dests[0].
        if (m.hasMatch() && m.captured(1).toInt() >= 1 && m.captured(1).toInt() <= int(pages.size()))
            pdf.dests[size_t(m.captured(1).toInt() - 1)].insert(m.captured(2));
    }
    return pdf;
}

// Compares three readings of one document: the PDF's, the test book's and that of the previewer's
// own book. The source mixes Japanese and Latin text, web addresses, references within and across
// pages, and a title with parentheses.
TEST_F(LinkDocuments, HyperrefForDvipdfmxGivesThePDFsLinksAnchorsAndOutline)
{
    QTemporaryDir dir;
    const std::vector<std::pair<QString, QByteArray>> files = {
        {QStringLiteral("h.tex"), "\\documentclass[dvipdfmx]{jarticle}\n"
                                  "\\usepackage[dvipdfmx,bookmarks=true]{hyperref}\n\\usepackage{pxjahyper}\n"
                                  "\\begin{document}\n\\tableofcontents\n"
                                  "\\section{はじめに}\\label{sec:a}\n"
                                  "日本語の本文です。\\href{http://example.com/page}{リンク}と\\ref{sec:b}。\n"
                                  "\\subsection{Sub (One)}\ntext \\url{https://www.example.org/x}\n"
                                  "\\newpage\n\\section{Second}\\label{sec:b}\n"
                                  "See \\ref{sec:a} and \\hyperlink{section.1}{first}.\n"
                                  "\\subsection{二つ目の節}\n本文。\n"
                                  "\\end{document}\n"}};
    QString log;
    const QString dvi = typesetTwice(dir, "platex", files, &log);
    ASSERT_FALSE(dvi.isEmpty()) << log.toStdString();
    // dvipdfmx runs in the temporary folder and puts h.pdf beside h.dvi. Its result is not looked
    // at here; without a PDF the page count asserted below would be 0 instead of 2.
    ztest::runProgram(QStringLiteral("dvipdfmx"), {QStringLiteral("h.dvi")}, dir.path());
    const PDFLinks pdf = readPDF(dir.filePath(QStringLiteral("h.pdf")));
    ASSERT_EQ(pdf.links.size(), 2u);
    ASSERT_FALSE(pdf.outline.empty());

    const std::unique_ptr<TestDVIBook> opened = TestDVIBook::open(dvi);
    ASSERT_TRUE(opened->isOpen());
    TestDVIBook& book = *opened;
    ASSERT_EQ(book.pageCount(), 2u);
    size_t linkCount = 0;
    for (uint64_t p = 0; p < book.pageCount(); ++p) {
        std::vector<QString> targets;
        // Asks for link 0, 1, 2 and so on until the URL stays empty, which marks the index past
        // the last link. URL and record are made anew for each parse, so no earlier answer can be
        // taken for a new one.
        for (int64_t i = 0;; ++i) {
            QByteArray url;
            SDVIIORec record;
            record.index = i;
            record.resultString = &url;
            TextOutput out;
            book.parse(p, kDVILink, out, &record);
            if (url.isEmpty())
                break;
            targets.push_back(QString::fromLatin1(url));
        }
        EXPECT_EQ(targets, pdf.links[p]) << "page " << p + 1;
        linkCount += targets.size();

        std::set<QString> anchors;
        for (const QByteArray& name : book.info(p).anchorNames)
            anchors.insert(QString::fromLatin1(name));
        EXPECT_EQ(anchors, pdf.dests[p]) << "page " << p + 1;

        // A drawing parse makes one region per link, pdf links included, so that the region
        // under a click is the link that the link parse finds at its index.
        BitmapGraphicsContext bitmap(16, 16);
        // The pixels are not examined, which is why a tiny bitmap will do; the checks below read
        // the regions that the parse leaves in the page's info.
        ASSERT_TRUE(bitmap.isValid());
        TextOutput drawn;
        drawn.setContext(&bitmap);
        book.parse(p, kDVIDraw, drawn);
        ASSERT_EQ(book.info(p).linkRegions.count(), targets.size()) << "page " << p + 1;
        // Each region holds the boxes of its link's characters: as wide as the PDF's link.
        for (uint64_t i = 0; i < targets.size(); ++i) {
            const ZBoxRegion* region = book.info(p).linkRegions.regionAtIndex(i);
            // Neighbouring character boxes join, and each link here stands on a single line, so
            // one box must remain. The width check below relies on that and looks at box 0 alone.
            ASSERT_EQ(region->count(), 1u) << "page " << p + 1 << " link " << i;
            const QRectF r = region->boundsAtIndex(0);
            // An inch has 72 big points but 72.27 TeX points, so a PDF width of 100 becomes
            // 100.375 in the units of the region.
            const double pdfWidth = pdf.linkWidths[p][i] * 72.27 / 72;
            EXPECT_GT(r.height(), 0) << "page " << p + 1 << " link " << i;
            // The tolerance is a fifth of the width plus 2. A link 50 wide may differ by 12; the
            // fixed part matters for short ones, where a digit 5 wide may differ by 3 instead of
            // 1.
            EXPECT_NEAR(r.width(), pdfWidth, 0.2 * pdfWidth + 2) << "page " << p + 1 << " link " << i;
        }
    }
    // Two empty lists would compare equal above, so this makes sure that there were links to
    // compare.
    EXPECT_GE(linkCount, 8u);

    // The previewer's own book gives the same.
    std::unique_ptr<ZDVIBook> dviBook = openDVIBook(ZBFileRef::fileRefWithPath(dvi), nullptr);
    ASSERT_TRUE(dviBook);
    for (uint64_t p = 0; p < dviBook->pageCount(); ++p) {
        auto* page = dynamic_cast<ZBDVIPage*>(dviBook->pageAtIndex(p, false));
        ASSERT_TRUE(page);
        // Runs one step past the last link on purpose: at that index the page must return no URL
        // at all.
        for (size_t i = 0; i <= pdf.links[p].size(); ++i) {
            const std::optional<QByteArray> url = page->linkURLStringAtIndex(int64_t(i));
            if (i == pdf.links[p].size())
                EXPECT_FALSE(url);
            else
                EXPECT_EQ(url.value_or(QByteArray()), pdf.links[p][i].toLatin1());
        }
    }
    int64_t at = -1;
    ZRange range;
    // The page comes back as an index from 0, so the second section, on the second page, gives 1.
    ASSERT_TRUE(followLinkTarget(*dviBook, QStringLiteral("#section.2"), &at, &range));
    EXPECT_EQ(at, 1);
    // Names from hyperref's pdf specials keep their case, so a capital S names no anchor in this
    // document.
    EXPECT_FALSE(followLinkTarget(*dviBook, QStringLiteral("#Section.2"), &at, &range));
    std::vector<std::pair<QString, QString>> missing;
    setMissingReporter([&missing](const QString& key, const QString& name) { missing.emplace_back(key, name); });
    // A relative file target is looked for in the folder of the DVI file, as the full path
    // reported for the missing file shows.
    EXPECT_FALSE(followLinkTarget(*dviBook, QStringLiteral("file:nothere.pdf"), &at, &range));
    // The reporter holds a reference to the local vector, so it must be taken off before that
    // vector goes away.
    setMissingReporter(nullptr);
    ASSERT_EQ(missing.size(), 1u);
    EXPECT_EQ(missing[0].first, QStringLiteral("MissingFile"));
    EXPECT_EQ(missing[0].second, dir.filePath(QStringLiteral("nothere.pdf")));

    const std::vector<ZBBookMarkPtr> marks = collectBookMarks(book);
    ASSERT_EQ(marks.size(), pdf.outline.size());
    const std::vector<ZBBookMarkPtr> fromBook = collectBookMarks(*dviBook);
    ASSERT_EQ(fromBook.size(), marks.size());
    for (size_t i = 0; i < marks.size(); ++i) {
        EXPECT_EQ(fromBook[i]->title(), marks[i]->title());
        EXPECT_EQ(fromBook[i]->mark(), marks[i]->mark());
    }
    // The first mark's level serves as zero, since the PDF's depths begin at 0 and the levels need
    // not.
    const int64_t top = marks.front()->level();
    for (size_t i = 0; i < marks.size(); ++i) {
        const auto& [depth, title, page] = pdf.outline[i];
        EXPECT_EQ(marks[i]->title(), title);
        EXPECT_EQ(marks[i]->level() - top, depth) << title.toStdString();
        // The mark's destination is on the page the PDF's outline entry goes to.
        const QString name = marks[i]->mark().mid(1);
        // An outline entry without a page has 0 here. The test stops on it, because page - 1 is
        // used as an index on the next line.
        ASSERT_TRUE(page >= 1 && size_t(page) <= pdf.dests.size());
        EXPECT_TRUE(pdf.dests[size_t(page - 1)].count(name)) << name.toStdString();
    }
}

// hyperref writes the titles of a Latin document as UTF-16 behind a byte-order mark.
TEST_F(LinkDocuments, UnicodeOutlineTitlesAreThePDFs)
{
    QTemporaryDir dir;
    const std::vector<std::pair<QString, QByteArray>> files = {
        {QStringLiteral("u.tex"), "\\documentclass{article}\n\\usepackage[T1]{fontenc}\\usepackage[utf8]{inputenc}\n"
                                  "\\usepackage[dvipdfmx]{hyperref}\n\\begin{document}\n"
                                  "\\section{Caf\xc3\xa9 (x)}\ntext\n\\subsection{Plain}\ntext\n\\end{document}\n"}};
    QString log;
    const QString dvi = typesetTwice(dir, "latex", files, &log);
    ASSERT_FALSE(dvi.isEmpty()) << log.toStdString();
    ztest::runProgram(QStringLiteral("dvipdfmx"), {QStringLiteral("u.dvi")}, dir.path());
    const PDFLinks pdf = readPDF(dir.filePath(QStringLiteral("u.pdf")));
    ASSERT_EQ(pdf.outline.size(), 2u);
    const std::unique_ptr<TestDVIBook> opened = TestDVIBook::open(dvi);
    ASSERT_TRUE(opened->isOpen());
    TestDVIBook& book = *opened;
    const std::vector<ZBBookMarkPtr> marks = collectBookMarks(book);
    ASSERT_EQ(marks.size(), 2u);
    // The title is checked against the PDF and against the literal text, so that two readers
    // making the same mistake about the encoding would not pass.
    EXPECT_EQ(marks[0]->title(), std::get<1>(pdf.outline[0]));
    EXPECT_EQ(marks[0]->title(), QStringLiteral("Café (x)"));
    EXPECT_EQ(marks[1]->title(), QStringLiteral("Plain"));
    // The first entry is at depth 0, so the difference between the two levels must equal the depth
    // of the second.
    EXPECT_EQ(marks[1]->level() - marks[0]->level(), std::get<0>(pdf.outline[1]));
}

// With bookmarks=false hyperref writes no outline, so the bookmarks have to come from the links in
// the table of contents. The source uses capitals in Doc.html and Sec1 to show the change to lower
// case.
TEST_F(LinkDocuments, HyperTeXLinksAndTheTableOfContentsBookmarks)
{
    QTemporaryDir dir;
    const std::vector<std::pair<QString, QByteArray>> files = {
        {QStringLiteral("t.tex"), "\\documentclass{article}\n\\usepackage[hypertex,bookmarks=false]{hyperref}\n"
                                  "\\begin{document}\n\\tableofcontents\n\\newpage\n"
                                  "\\section{Alpha Beta}\\label{a}\nSee \\href{http://example.com/Doc.html}{there} and "
                                  "\\hyperlink{Sec1}{up}.\n"
                                  "\\subsection{Gamma}\ntext\n\\section{Delta}\ntext\n"
                                  // A page without links to sections ends the bookmarks: this one is not taken.
                                  "\\newpage\nSee \\ref{a}.\n"
                                  "\\end{document}\n"}};
    QString log;
    const QString dvi = typesetTwice(dir, "latex", files, &log);
    ASSERT_FALSE(dvi.isEmpty()) << log.toStdString();
    const std::unique_ptr<TestDVIBook> opened = TestDVIBook::open(dvi);
    ASSERT_TRUE(opened->isOpen());
    TestDVIBook& book = *opened;
    ASSERT_EQ(book.pageCount(), 3u);

    // HyperTeX names and targets are taken in lower case.
    std::vector<QByteArray> targets;
    for (int64_t i = 0;; ++i) {
        QByteArray url;
        SDVIIORec record;
        record.index = i;
        record.resultString = &url;
        TextOutput out;
        book.parse(1, kDVILink, out, &record);
        if (url.isEmpty())
            break;
        targets.push_back(url);
    }
    // The second page has just the \href and the \hyperlink. The contents lines are on the first
    // page and the \ref on the third.
    ASSERT_EQ(targets.size(), 2u);
    EXPECT_EQ(targets[0], "http://example.com/doc.html");
    EXPECT_EQ(targets[1], "#sec1");
    const auto& names = book.info(1).anchorNames;
    // The page may carry further anchors, so this searches for one name and does not compare the
    // whole list.
    EXPECT_NE(std::find(names.begin(), names.end(), QByteArray("section.1")), names.end());

    // The table of contents on page 1 links to the section anchors: the bookmarks are its lines.
    const std::vector<ZBBookMarkPtr> marks = collectBookMarks(book);
    ASSERT_EQ(marks.size(), 3u);
    // Levels begin at 1 for a section and 2 for a subsection. The titles are the text of the
    // contents lines, with the section number in front and without the page number at the end.
    const std::tuple<int64_t, QString, QString> expected[] = {
        {1, QStringLiteral("1 Alpha Beta"), QStringLiteral("#section.1")},
        {2, QStringLiteral("1.1 Gamma"), QStringLiteral("#subsection.1.1")},
        {1, QStringLiteral("2 Delta"), QStringLiteral("#section.2")}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(marks[i]->level(), std::get<0>(expected[i]));
        EXPECT_EQ(marks[i]->title(), std::get<1>(expected[i]));
        EXPECT_EQ(marks[i]->mark(), std::get<2>(expected[i]));
    }
}

// Installs itself as the launcher for as long as it lives and records the URLs it is handed
// without opening them. The destructor sets the launcher to null, not to the previous one, so two
// of these must not be nested.
class RecordingLauncher : public ZLauncher {
public:
    RecordingLauncher() { setLauncher(this); }
    ~RecordingLauncher() override { setLauncher(nullptr); }
    bool openUrl(const QUrl& url) override
    {
        opened.push_back(url);
        return true;
    }
    // Refuses to start programs and keeps no record of the request.
    bool launchProgram(const QString&, const QStringList&, bool) override { return false; }
    bool isFrontProcess() override { return true; }
    std::vector<QUrl> opened;
};

TEST_F(LinkDocuments, URLsInPageTextAndURLTargets)
{
    QTemporaryDir dir;
    QString log;
    const QString dvi = ztest::typeset(
        dir.path(), "latex",
        {{QStringLiteral("w.tex"), "\\documentclass{article}\\pagestyle{empty}\\begin{document}\n"
                                   "See \\texttt{http://example.com/index.html} for more.\n\\end{document}\n"}},
        {}, &log);
    ASSERT_FALSE(dvi.isEmpty()) << log.toStdString();
    std::unique_ptr<ZDVIBook> book = openDVIBook(ZBFileRef::fileRefWithPath(dvi), nullptr);
    ASSERT_TRUE(book);
    RecordingLauncher launcher;
    const QString text =
        static_cast<ZBDVIPage*>(book->pageAtIndex(0, false))->textWithRange_space({0, NSNotFound}, true);
    // Points into the middle of the address, so that the search has to extend both backwards and
    // forwards from it.
    const qsizetype at = text.indexOf(QStringLiteral("example"));
    ASSERT_GE(at, 0) << text.toStdString();
    // A click: the URL around it.
    ZRange range{uint64_t(at), 0};
    // The range goes both ways: it enters as an empty range at the click and comes back covering
    // the whole URL, which the check on the text below uses.
    ASSERT_TRUE(openURLInPageText(*book, 0, &range));
    ASSERT_EQ(launcher.opened.size(), 1u);
    EXPECT_EQ(launcher.opened[0], QUrl(QStringLiteral("http://example.com/index.html")));
    EXPECT_EQ(text.mid(qsizetype(range.location), qsizetype(range.length)),
              QStringLiteral("http://example.com/index.html"));
    // Nothing there.
    range = {0, 0};
    // Position 0 is in the word "See", which belongs to no URL.
    EXPECT_FALSE(openURLInPageText(*book, 0, &range));
    int64_t page = 0;
    EXPECT_TRUE(followLinkTarget(*book, QStringLiteral("https://example.org/x"), &page, &range));
    ASSERT_EQ(launcher.opened.size(), 2u);
    EXPECT_EQ(launcher.opened[1], QUrl(QStringLiteral("https://example.org/x")));
}

}  // namespace

namespace {

// Runs a table of link targets through followLinkTarget and checks which of two receivers gets
// each one: the launcher for addresses and plain files, the DVI opener for DVI files, and neither
// for a refused target.
TEST_F(LinkDocuments, LinksOpenOnlyAddressesPlainFilesAndDVIFiles)
{
    QTemporaryDir dir;
    QString log;
    const QString dvi = ztest::typeset(
        dir.path(), "latex",
        {{QStringLiteral("l.tex"), "\\documentclass{article}\\begin{document}\nLinks.\n\\end{document}\n"}}, {}, &log);
    ASSERT_FALSE(dvi.isEmpty()) << log.toStdString();
    std::unique_ptr<ZDVIBook> book = openDVIBook(ZBFileRef::fileRefWithPath(dvi), nullptr);
    ASSERT_TRUE(book);

    const QString text = ztest::writeFile(dir.filePath("notes.txt"), "plain text\n");
    // The last argument makes the file executable, which sets it apart from notes.txt.
    const QString script = ztest::writeFile(dir.filePath("run.sh"), "#!/bin/sh\necho started\n", true);
    const QString entry = ztest::writeFile(dir.filePath("app.desktop"), "[Desktop Entry]\nExec=xterm\n");
    // The name ends in .pdf and the first line is a comment, so neither the suffix nor the first
    // line shows that this is a desktop entry.
    const QString hidden =
        ztest::writeFile(dir.filePath("readme.pdf"), "# made by hand\n[Desktop Entry]\nExec=xterm\n");
    // The link's own name looks like a text file, so refusing it depends on the file it leads to.
    ASSERT_TRUE(QFile::link(script, dir.filePath("innocent.txt")));
    QDir(dir.path()).mkdir("folder");

    RecordingLauncher launcher;
    std::vector<QString> openedDVIs;
    // Records the path and reports success, so a DVI target counts as followed without another
    // document being opened.
    setLinkDVIOpener([&openedDVIs](const ZBFileRefPtr& file) {
        openedDVIs.push_back(file->filePath());
        return true;
    });
    struct Case {
        QString target;
        LinkTargetKind kind;
        const char* what;
    };
    const Case cases[] = {
        {"http://example.com/a", LinkTargetKind::Address, "a web page"},
        {"https://example.com/a?b=c", LinkTargetKind::Address, "a secure web page"},
        {"ftp://ftp.example.com/pub", LinkTargetKind::Address, "an FTP folder"},
        {"mailto:someone@example.com", LinkTargetKind::Address, "a mail address"},
        {"file:notes.txt", LinkTargetKind::File, "a text file beside the DVI"},
        {"file:" + text, LinkTargetKind::File, "a text file by its path"},
        {"file:" + dvi, LinkTargetKind::DVI, "a DVI file"},
        {"file:run.sh", LinkTargetKind::Refused, "an executable script"},
        {"file:innocent.txt", LinkTargetKind::Refused, "a link to a script"},
        {"file:app.desktop", LinkTargetKind::Refused, "a desktop entry"},
        {"file:readme.pdf", LinkTargetKind::Refused, "a desktop entry by its content"},
        {"file:folder", LinkTargetKind::Refused, "a folder"},
        {"file:missing.txt", LinkTargetKind::Refused, "a file that is not there"},
        {"javascript:alert(1)", LinkTargetKind::Refused, "a script URL"},
        {"run:run.sh", LinkTargetKind::Refused, "a launch link"},
    };
    for (const Case& c : cases) {
        launcher.opened.clear();
        openedDVIs.clear();
        // Starts at a value that no result here should have, so the -1 checked below must have
        // been written by the call. It is expected for refused targets as well, since none of
        // these leads to a page of this book.
        int64_t page = 5;
        ZRange range{0, 0};
        const bool followed = followLinkTarget(*book, c.target, &page, &range);
        EXPECT_EQ(followed, c.kind != LinkTargetKind::Refused) << c.what;
        EXPECT_EQ(page, -1) << c.what;
        // Checking both receivers for each case also catches a target sent to the wrong one, such
        // as a DVI file handed to the launcher.
        EXPECT_EQ(launcher.opened.size(), c.kind == LinkTargetKind::Address || c.kind == LinkTargetKind::File ? 1u : 0u)
            << c.what;
        EXPECT_EQ(openedDVIs.size(), c.kind == LinkTargetKind::DVI ? 1u : 0u) << c.what;
    }
    // A file URL found in the page text follows the same rule.
    launcher.opened.clear();
    ZRange at{0, 0};
    EXPECT_FALSE(openURLInText("file://" + script, &at));
    // The range is set back to the start because a call may change it, and the next search begins
    // from it.
    at = {0, 0};
    EXPECT_TRUE(openURLInText("file://" + text, &at));
    // One entry in all, so the script's URL tried before did not reach the launcher.
    ASSERT_EQ(launcher.opened.size(), 1u);
    EXPECT_EQ(launcher.opened[0], QUrl::fromLocalFile(text));
    // The opener refers to the local list of paths and must not stay installed after this test.
    setLinkDVIOpener(nullptr);
}

}  // namespace
