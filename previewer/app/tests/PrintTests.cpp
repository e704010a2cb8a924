// Printing a document to a PDF file: the pages asked for, on the paper of its print info.
#include "AppTestSupport.h"

#include "TestApp.h"
#include "TestFiles.h"
#include "ZBDocument.h"
#include "ZBDocumentController.h"
#include "ZBDrawManager.h"
#include "ZSheet.h"

#include <QApplication>
#include <QFileInfo>
#include <QPrintDialog>
#include <QPrinter>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A field of pdfinfo's report, "" when it has none.
QString pdfinfoField(const QString& pdf, const QString& field, const QStringList& options = {})
{
    // The options come before the file name on pdfinfo's command line. A pdfinfo that fails prints
    // no matching line, so the caller gets the empty string and its comparison fails.
    const ztest::ProgramRun run = ztest::runProgram(QStringLiteral("pdfinfo"), options + QStringList{pdf});
    // The colon belongs to the match: "Pages" finds the line "Pages: 3" but not "Page size: ...".
    // The value is what follows the colon, without the padding that aligns the report.
    for (const QString& line : QString::fromUtf8(run.output).split(u'\n'))
        if (line.startsWith(field + u':'))
            return line.mid(field.size() + 1).trimmed();
    return {};
}

// Prints one open document three times, each time with a fresh printer and its own file, and lets
// pdfinfo count the pages. A last printer with a range past the end checks the refusal.
TEST(Printing, WritesThePagesAskedForOnThePaperOfThePrintInfo)
{
    if (!ztest::haveProgram(QStringLiteral("pdfinfo")))
        GTEST_SKIP() << "pdfinfo is needed";
    // Declared before the app, so the configuration folder is still there while the app is being
    // torn down.
    TestConfigHome home;
    LaunchedApp app;
    ASSERT_TRUE(app.launched());
    QTemporaryDir dir;
    const std::optional<QString> dvi = typesetWithPlatex(dir.path(), "yoko", QString::fromUtf8(kYokoSource));
    ASSERT_TRUE(dvi);
    ZBDocument* doc = ZBDocumentController::openDocumentWithPath(*dvi, false);
    ASSERT_TRUE(doc);
    EXPECT_TRUE(doc->canPrint());

    struct Case {
        int from, to;  // 0, 0: all pages
        const char* pages;
    };
    // The document has three pages. The range 3 to 9 starts inside it and ends beyond it, so it is
    // cut to page 3 and gives one page.
    for (const Case& c : {Case{0, 0, "3"}, Case{2, 3, "2"}, Case{3, 9, "1"}}) {
        const QString pdf = dir.filePath(QStringLiteral("out-%1-%2.pdf").arg(c.from).arg(c.to));
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        // In the first case the printer keeps its default range, which stands for all pages.
        if (c.from > 0)
            printer.setFromTo(c.from, c.to);
        ASSERT_TRUE(doc->printToPrinter(printer)) << c.from;
        EXPECT_EQ(pdfinfoField(pdf, "Pages"), QString::fromLatin1(c.pages)) << c.from;
        // jarticle's A4, 595 x 842 points.
        const QString size = pdfinfoField(pdf, "Page size");
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("([0-9.]+) x ([0-9.]+)")).match(size);
        ASSERT_TRUE(m.hasMatch()) << size.toStdString();
        // The tolerance of 1.5 points accepts a size rounded to 595 x 842 as well as the exact
        // 595.28 x 841.89.
        EXPECT_NEAR(m.captured(1).toDouble(), 595.3, 1.5) << size.toStdString();
        EXPECT_NEAR(m.captured(2).toDouble(), 841.9, 1.5) << size.toStdString();
        // The Japanese text is the PDF's text, not outlines of its glyphs.
        if (c.from == 0 && ztest::haveProgram(QStringLiteral("pdftotext"))) {
            const ztest::ProgramRun text =
                ztest::runProgram(QStringLiteral("pdftotext"), {"-f", "1", "-l", "1", "-enc", "UTF-8", pdf, "-"});
            // Qt's PDF writer maps a glyph back to the lowest character the font maps to it:
            // 文 and 日 come back as their Kangxi radicals, which compatibility folding joins.
            const QString page1 = QString::fromUtf8(text.output)
                                      .remove(QRegularExpression(QStringLiteral("\\s")))
                                      .normalized(QString::NormalizationForm_KC);
            EXPECT_TRUE(page1.contains(QStringLiteral("これは横組みの試験文書です。日本語の文章と")))
                << page1.toStdString();
            // Text of the second page on page 1 would mean that the page break was lost in
            // printing.
            EXPECT_FALSE(page1.contains(QStringLiteral("二ページ目"))) << page1.toStdString();
        }
    }
    // A printer asked for pages the document does not have prints nothing.
    QPrinter beyond(QPrinter::HighResolution);
    beyond.setOutputFormat(QPrinter::PdfFormat);
    beyond.setOutputFileName(dir.filePath("beyond.pdf"));
    beyond.setFromTo(5, 6);
    EXPECT_FALSE(doc->printToPrinter(beyond));

    doc->close();
    QApplication::processEvents();
}

// Drives the print sheet as a user would: open it, check what it offers, set up its own printer,
// accept it and wait for the file.
TEST(Printing, ThePrintPanelOffersEveryPageAndPrintsTheRangeChosen)
{
    if (!ztest::haveProgram(QStringLiteral("pdfinfo")))
        GTEST_SKIP() << "pdfinfo is needed";
    TestConfigHome home;
    LaunchedApp app;
    ASSERT_TRUE(app.launched());
    QTemporaryDir dir;
    const std::optional<QString> dvi = typesetWithPlatex(dir.path(), "yoko", QString::fromUtf8(kYokoSource));
    ASSERT_TRUE(dvi);
    ZBDocument* doc = ZBDocumentController::openDocumentWithPath(*dvi, false);
    ASSERT_TRUE(doc);

    struct Case {
        bool range;
        int from, to;
        bool request;
        const char* pages;
        const char* what;
    };
    const Case cases[] = {
        {false, 0, 0, false, "3", "all pages, as the panel first offers"},
        {true, 2, 3, false, "2", "a range of the panel"},
        {true, 1, 2, true, "2", "a print request from the command line or a print event"},
    };
    for (const Case& c : cases) {
        // The two ways of asking for a print must lead to the same kind of sheet, which is why the
        // checks below do not depend on the case.
        if (c.request)
            static_cast<ZDocument*>(doc)->printDocumentWithPanel(true);
        else
            doc->printDocument();
        auto* panel = qobject_cast<QPrintDialog*>(attachedSheet(doc->window()));
        ASSERT_TRUE(panel) << c.what;
        EXPECT_EQ(panel->minPage(), 1) << c.what;
        EXPECT_EQ(panel->maxPage(), 3) << c.what;
        // The order of the cases gives this its weight: the third sheet opens after a range of 2
        // to 3 was chosen in the second, and must offer all pages again.
        EXPECT_EQ(panel->printRange(), QAbstractPrintDialog::AllPages) << c.what;
        QPrinter* printer = panel->printer();
        // The start pages 0, 2 and 1 give three different names, so the wait below cannot be
        // satisfied by the file of an earlier case.
        const QString pdf = dir.filePath(QStringLiteral("panel-%1.pdf").arg(c.from));
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(pdf);
        if (c.range) {
            printer->setPrintRange(QPrinter::PageRange);
            printer->setFromTo(c.from, c.to);
        }
        endSheet(panel, QDialog::Accepted);
        // Both conditions are needed: the file may exist while the sheet is still closing, and the
        // next case looks for a new sheet on the same window.
        ASSERT_TRUE(ztest::waitUntil([&] { return QFileInfo::exists(pdf) && !attachedSheet(doc->window()); }, 20000))
            << c.what;
        QApplication::processEvents();
        EXPECT_EQ(pdfinfoField(pdf, "Pages"), QString::fromLatin1(c.pages)) << c.what;
        EXPECT_FALSE(doc->drawManager()->isInPrintOperation()) << c.what;
    }
    doc->close();
    QApplication::processEvents();
}

}  // namespace
