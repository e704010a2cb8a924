// The page layout sheet, the question asked before printing a DVI on other paper, and the
// page ranges of PDF writing.
#include "AppTestSupport.h"

#include "TestApp.h"
#include "TestFiles.h"
#include "ZBAlert.h"
#include "ZBDocument.h"
#include "ZBDocumentController.h"
#include "ZBDrawManager.h"
#include "ZBDrawView.h"
#include "ZBPDFWrite.h"
#include "ZBPageLayout.h"
#include "ZPager.h"
#include "ZBookInterfaces.h"
#include "ZPrintUtils.h"
#include "ZSheet.h"
#include "ZTag.h"
#include "ZViewPref.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A ZRange here is a zero-based first page and a count of pages. The check needs the number of
// pages as well as the text, because a range is valid only inside the document.
TEST(PageRanges, ItemsAreSinglePagesOrRangesOfTheDocument)
{
    struct Case {
        const char* text;
        // An empty value means the text was refused as a whole: "1," gives nothing, although its
        // first item is good.
        std::optional<std::vector<ZRange>> ranges;
    };
    // The texts are read against a document of 3 pages. "2-3" starts at 2 - 1 = 1 and holds 3 - 2
    // + 1 = 2 pages, hence {1, 2}. Items keep the order in which they were typed, so "3,1-2" puts
    // page 3 first. A range must rise: "2-2" is refused although "2" alone is accepted.
    const Case cases[] = {
        {"1-3", std::vector<ZRange>{{0, 3}}},
        {"2", std::vector<ZRange>{{1, 1}}},
        {"1,2-3", std::vector<ZRange>{{0, 1}, {1, 2}}},
        {"3,1-2", std::vector<ZRange>{{2, 1}, {0, 2}}},
        {"2-2", std::nullopt},
        {"3-2", std::nullopt},
        {"0", std::nullopt},
        {"4", std::nullopt},
        {"1-4", std::nullopt},
        {"1-2-3", std::nullopt},
        {"", std::nullopt},
        {"a", std::nullopt},
        {"1,", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parsePageRanges(QString::fromLatin1(c.text), 3), c.ranges) << c.text;
}

// Googletest builds a new fixture for each test, so the temporary home, the launched app and the
// document folder are not carried from one test to the next. The shared print info outlives the
// fixture and has to be put back by hand.
class PageLayoutTest : public ::testing::Test {
protected:
    // The paper of new documents is the program's: the next tests start from the one before.
    PageLayoutTest() : mSharedPrintInfo(copyPrintInfo(sharedPrintInfoWithSettings())) {}
    // Runs before the members are destroyed, so the documents are closed while mApp still exists.
    void TearDown() override
    {
        setSharedPrintInfo(mSharedPrintInfo);
        // The loop walks a copy of the list, so a document that leaves documents() while closing
        // cannot upset the iteration.
        for (ZBDocument* d : std::vector<ZBDocument*>(ZBDocument::documents()))
            d->close();
        QApplication::processEvents();
    }

    // Typesets the source and opens the resulting DVI in a visible window. The result is null when
    // typesetting or opening fails, so callers assert it first. Each call uses the same folder and
    // the same name, "paper"; a test that needs two documents closes the first before it opens the
    // second.
    ZBDocument* open(const QByteArray& source)
    {
        const QString dvi = ztest::typesetSource(mDocs.path(), "platex", "paper", source);
        if (dvi.isEmpty())
            return nullptr;
        ZBDocument* doc = ZBDocumentController::openDocumentWithPath(dvi, false);
        if (doc) {
            // The window must be shown and the events run, because some of the checked behaviour
            // starts only when the first page is drawn.
            doc->window()->resize(600, 800);
            doc->window()->show();
            QApplication::processEvents();
        }
        return doc;
    }

    // Runs the timers and deferred calls that follow a sheet's end.
    static void settle()
    {
        // Handling one event can post another or make a timer due, so one pass may not be enough.
        // The passes don't sleep: a timer that is not yet due stays waiting.
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
    }

    // Declared first, so the copy is taken before mHome and mApp are built.
    ZPrintInfo mSharedPrintInfo;
    TestConfigHome mHome;
    LaunchedApp mApp;
    QTemporaryDir mDocs;
};

const QByteArray kPlain = "\\documentclass{jarticle}\n\\begin{document}\n本文です。\n\\end{document}\n";
// A4 paper, as the DVI says it.
const QByteArray kA4 = "\\documentclass{jarticle}\n\\AtBeginDvi{\\special{papersize=210mm,297mm}}\n"
                       "\\begin{document}\n本文です。\n\\end{document}\n";

TEST_F(PageLayoutTest, TheSheetSetsPaperOrientationScaleAndPlaceAndTheNextDocumentsPaper)
{
    ZBDocument* doc = open(kPlain);
    ASSERT_TRUE(doc);
    doc->runPageLayout();
    QDialog* sheet = attachedSheet(doc->window());
    ASSERT_TRUE(sheet);
    // static_cast does not check the class, so these tags must go on naming widgets of the types
    // given here.
    auto* paper = static_cast<QComboBox*>(viewWithTag(sheet, ZBPageLayoutPanel::kPaper));
    auto* orientation = static_cast<QComboBox*>(viewWithTag(sheet, ZBPageLayoutPanel::kOrientation));
    auto* scale = static_cast<QLineEdit*>(viewWithTag(sheet, ZBPageLayoutPanel::kScale));
    auto* horizontal = static_cast<QComboBox*>(viewWithTag(sheet, 111));
    // Tag 122 is the vertical offset: its value is expected in offset.y() below.
    auto* offset = static_cast<QLineEdit*>(viewWithTag(sheet, 122));
    ASSERT_TRUE(paper && orientation && scale && horizontal && offset);
    // The document's A4 at 100 %.
    EXPECT_EQ(paper->currentText(), QStringLiteral("A4"));
    EXPECT_EQ(scale->text(), QStringLiteral("100.0"));

    paper->setCurrentIndex(paper->findText(QStringLiteral("Letter")));
    orientation->setCurrentIndex(1);
    scale->setText(QStringLiteral("150"));
    horizontal->setCurrentIndex(1);  // left
    offset->setText(QStringLiteral("12.5"));
    // The values reach the document only through OK, so the fields are filled before the click and
    // the document is read after the sheet has ended.
    static_cast<QPushButton*>(viewWithTag(sheet, ZBPageLayoutPanel::kOK))->click();
    settle();

    const ZPrintInfo& info = doc->printInfo();
    EXPECT_TRUE(info.isLandscape());
    // The effective size has the orientation applied: Letter is 612 x 792 upright and 792 x 612
    // when turned.
    EXPECT_NEAR(info.effectivePaperSize().width(), 792, 0.5);
    EXPECT_NEAR(info.effectivePaperSize().height(), 612, 0.5);
    EXPECT_DOUBLE_EQ(info.printScalingFactor(), 1.5);
    EXPECT_TRUE(doc->documentFlags() & kDocSavesPrintInfo);
    const SViewPref& pref = doc->drawManager()->viewPref();
    // The popup's index and the stored value differ: index 1, left, is stored as -1.
    EXPECT_EQ(pref.adjust.horizontal, -1);
    EXPECT_DOUBLE_EQ(pref.adjust.offset.y(), 12.5);
    // The scale typed as 150 must arrive twice, in the print info and in the view preferences,
    // both times as the factor 1.5.
    EXPECT_DOUBLE_EQ(pref.option.scale, 1.5);
    // New documents start from that paper, at 100 %.
    const ZPrintInfo shared = sharedPrintInfoWithSettings();
    // The width of 792 shows that the orientation is handed on with the paper, since upright
    // Letter is 612 wide.
    EXPECT_NEAR(shared.effectivePaperSize().width(), 792, 0.5);
    EXPECT_DOUBLE_EQ(shared.printScalingFactor(), 1.0);

    // Cancel changes nothing.
    doc->runPageLayout();
    sheet = attachedSheet(doc->window());
    ASSERT_TRUE(sheet);
    // Index 0 would turn the paper upright, so a document that is still landscape afterwards
    // proves that the choice was dropped.
    static_cast<QComboBox*>(viewWithTag(sheet, ZBPageLayoutPanel::kOrientation))->setCurrentIndex(0);
    static_cast<QPushButton*>(viewWithTag(sheet, ZBPageLayoutPanel::kCancel))->click();
    settle();
    EXPECT_TRUE(doc->printInfo().isLandscape());
}

// Pages wider than the paper but not higher than its width: the paper turns once the first
// page stands on the screen (the largest page is measured after that).
TEST_F(PageLayoutTest, AWidePageTurnsThePaperOnceTheFirstPageIsDrawn)
{
    // 700pt is about 697 points of 1/72 inch, wider than upright A4 with its 595. The height of
    // 400pt stays below 595, so the page fits once the paper is turned to 842 x 595.
    const QByteArray wide = "\\documentclass{jarticle}\n\\pagestyle{empty}\n"
                            "\\setlength{\\textwidth}{700pt}\\setlength{\\textheight}{400pt}\n"
                            "\\begin{document}\n本文です。\n\\end{document}\n";
    // The ordinary document is the control: the same steps must leave its paper upright.
    ZBDocument* plain = open(kPlain);
    ASSERT_TRUE(plain);
    settle();
    EXPECT_FALSE(plain->printInfo().isLandscape());
    plain->close();
    settle();

    ZBDocument* doc = open(wide);
    ASSERT_TRUE(doc);
    settle();
    EXPECT_TRUE(doc->printInfo().isLandscape());
    EXPECT_GT(doc->printInfo().effectivePaperSize().width(), doc->printInfo().effectivePaperSize().height());
    // The pager lays out the pages with its own paper size, which has to turn together with the
    // print info.
    EXPECT_GT(doc->drawManager()->pager()->paperSize().width(), doc->drawManager()->pager()->paperSize().height());
}

TEST_F(PageLayoutTest, PrintingADVIOnOtherPaperAsksFirst)
{
    ZBDocument* doc = open(kA4);
    ASSERT_TRUE(doc);
    ZBDrawManager* manager = doc->drawManager();
    SViewPref pref = manager->viewPref();
    // Both settings matter later: "Show Printer Paper" is expected to switch off dviPaperSize and
    // to replace the fit-to-image sizing.
    pref.option.dviPaperSize = true;
    pref.sizing.sizing = kSizingFitToImage;
    manager->setViewPref(pref);
    ZPrintInfo letter = doc->printInfo();
    letter.setPaperSize(QSizeF(612, 792));
    doc->setPrintInfo(letter);
    // The manager is given the new print info before it is asked about the mismatch. Without a
    // mismatch there would be no question to test, hence the assertion.
    manager->checkPrintInfo_isInitial(&doc->printInfo(), false);
    ASSERT_TRUE(manager->dviPapersizeDoesNotMatchRealPrintPaperSize());

    // "Print Anyway", the third button, goes on to the print panel.
    doc->printDocument();
    // The cast gives null if some other sheet is attached, for example the print panel opened
    // without the question.
    auto* alert = dynamic_cast<ZBAlert*>(attachedSheet(doc->window()));
    ASSERT_TRUE(alert);
    ASSERT_EQ(alert->buttons().size(), 3u);
    alert->buttons()[2]->click();
    settle();
    auto* panel = qobject_cast<QPrintDialog*>(attachedSheet(doc->window()));
    ASSERT_TRUE(panel) << "the print panel follows";
    // Printed, the A4 pages come out on the Letter paper of the print info.
    const QString pdf = mDocs.filePath(QStringLiteral("anyway.pdf"));
    // Output format and file name are set before the panel is accepted, so that printing writes a
    // PDF instead of going to a printer.
    panel->printer()->setOutputFormat(QPrinter::PdfFormat);
    panel->printer()->setOutputFileName(pdf);
    endSheet(panel, QDialog::Accepted);
    ASSERT_TRUE(ztest::waitUntil([&] { return QFileInfo::exists(pdf); }, 20000));
    settle();
    // The paper size is checked only where pdfinfo is installed. A4 pages would be reported with
    // about 595 x 842 instead.
    if (ztest::haveProgram(QStringLiteral("pdfinfo"))) {
        const ztest::ProgramRun info = ztest::runProgram(QStringLiteral("pdfinfo"), {pdf});
        EXPECT_TRUE(info.output.contains("612 x 792")) << info.output.constData();
    }

    // "Cancel" does nothing.
    doc->printDocument();
    alert = dynamic_cast<ZBAlert*>(attachedSheet(doc->window()));
    ASSERT_TRUE(alert);
    alert->buttons()[1]->click();
    settle();
    EXPECT_FALSE(attachedSheet(doc->window()));
    EXPECT_TRUE(manager->viewPref().option.dviPaperSize);

    // "Show Printer Paper", the first, shows the pages on the print paper instead.
    doc->printDocument();
    alert = dynamic_cast<ZBAlert*>(attachedSheet(doc->window()));
    ASSERT_TRUE(alert);
    alert->buttons()[0]->click();
    settle();
    EXPECT_FALSE(attachedSheet(doc->window()));
    EXPECT_FALSE(manager->viewPref().option.dviPaperSize);
    EXPECT_EQ(manager->viewPref().sizing.sizing, kSizingFitToWindow);
    // With dviPaperSize off, the DVI's paper no longer counts against the printer's, so the reason
    // for the question is gone.
    EXPECT_FALSE(manager->dviPapersizeDoesNotMatchRealPrintPaperSize());
}

}  // namespace
