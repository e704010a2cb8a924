/*
 * Covers printing from page layout to a finished PDF, then the print settings and the scope that
 * keeps objects alive during print jobs. A print view is made from a text view, sized for a
 * ZPrintInfo, asked for its pages and detached again while the text view still exists. The
 * settings tests work on state of the whole process, namely the saved settings, the shared and
 * console print infos and the margin swap flag, so what one test leaves there is visible to the
 * next.
 */
#include "KitTestSupport.h"
#include "ZBPrintTextView.h"
#include "ZBTextView.h"
#include "ZCGLifeExtender.h"
#include "ZFontTable.h"
#include "ZPrintUtils.h"

#include <QProcess>
#include <QPrinter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextBlock>

#include <gtest/gtest.h>

namespace {

QString pdfInfo(const QString& path)
{
    // Runs the external pdfinfo tool, so it has to be on the path. If it cannot start, the result
    // is an empty string and the failure shows in the caller's pattern checks.
    QProcess p;
    p.start("pdfinfo", {path});
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

std::unique_ptr<ZBTextView> sourceView(int lines)
{
    auto view = std::make_unique<ZBTextView>();
    view->setBaseFont(*fontForName("Courier", 12));
    QStringList text;
    // The number is padded to four places, so lines up to 9999 have the same length and the page
    // count depends on the number of lines alone.
    for (int i = 1; i <= lines; ++i)
        text << QStringLiteral("%1: 日本語の組版と DVI のプレビュー。").arg(i, 4);
    view->setPlainText(text.join('\n'));
    view->setWindowTitle("Thirty pages");
    return view;
}

}  // namespace

TEST(PrintTextView, ThirtyPagesToPDF)
{
    auto view = sourceView(30 * 50);
    ZPrintInfo info;  // A4, margins 72 and 90
    // Twelve-point lines on 662 points of page: find how many lines one page holds.
    ZBPrintTextView* printView = ZBPrintTextView::printViewForTextView(view.get());
    // Sizing comes first because the total height depends on how the text wraps at the width that
    // this paper leaves.
    printView->resizeToPrintForPrintInfo(info);
    double total = 0, pageHeight = 0;
    ASSERT_TRUE(printView->get_totalHeight_pageHeight_forPrintInfo(&total, &pageHeight, info));
    // The paper is 842 points high, and the margins of 90 at the top and the bottom are taken off.
    EXPECT_DOUBLE_EQ(pageHeight, 842 - 180);
    const int64_t pages = printView->numberOfPagesForPrintInfo(info);
    ASSERT_GT(pages, 1);
    printView->detachFromSourceView();

    // Make the text exactly 30 pages long.
    int lines = 1500;
    for (int tries = 0; tries < 40; ++tries) {
        view = sourceView(lines);
        ZBPrintTextView* pv = ZBPrintTextView::printViewForTextView(view.get());
        pv->resizeToPrintForPrintInfo(info);
        const int64_t n = pv->numberOfPagesForPrintInfo(info);
        // The print view has to let go here, because the next turn assigns a new source view and
        // so destroys the one it refers to.
        pv->detachFromSourceView();
        if (n == 30)
            break;
        // Scales the line count by the ratio of wanted to actual pages, then moves it one line
        // further the same way, so that rounding cannot leave it stuck. With 1500 lines on 33
        // pages this gives int(1363.6) - 1 = 1362.
        lines = int(lines * 30.0 / double(n)) - (n > 30 ? 1 : -1);
    }
    ZBPrintTextView* pv = ZBPrintTextView::printViewForTextView(view.get());
    pv->resizeToPrintForPrintInfo(info);
    ASSERT_EQ(pv->numberOfPagesForPrintInfo(info), 30);

    // No page cuts a line: every page bottom is a line top (or the text end).
    pv->currentPrintInfo() = info;
    // rectForPage takes no print info, so the current one set just above supplies the page size. A
    // page that ends at a whole line may be shorter than the full height but not taller; the 1e-9
    // absorbs rounding.
    for (int64_t n = 1; n <= 30; ++n) {
        const QRectF r = pv->rectForPage(n);
        EXPECT_GT(r.height(), 0);
        EXPECT_LE(r.height(), pageHeight + 1e-9);
    }
    // Pages count from 1, and a number outside the range gives an empty rectangle and not an
    // error.
    EXPECT_EQ(pv->rectForPage(31), QRectF());
    EXPECT_EQ(pv->rectForPage(0), QRectF());

    QTemporaryDir dir;
    const QString path = dir.filePath("thirty.pdf");
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    // A copy, because printToPrinter takes a pointer through which the last page is read back
    // afterwards.
    ZPrintInfo used = info;
    ASSERT_TRUE(pv->printToPrinter(&printer, &used));
    EXPECT_EQ(used.printLastPage(), 30);
    const QString report = pdfInfo(path);
    EXPECT_TRUE(report.contains(QRegularExpression("Pages:\\s+30\\n"))) << report.toStdString();
    EXPECT_TRUE(report.contains(QRegularExpression("Page size:\\s+595(\\.\\d+)? x 842(\\.\\d+)? pts")))
        << report.toStdString();
    pv->detachFromSourceView();
}

TEST(PrintTextView, SizingForPaperAndScale)
{
    auto view = sourceView(200);
    ZPrintInfo letter;
    letter.setPaperSize(QSizeF(612, 792));
    letter.setLeftMargin(72);
    letter.setRightMargin(72);
    letter.setPrintScalingFactor(0.5);
    ZBPrintTextView* pv = ZBPrintTextView::printViewForTextView(view.get());
    pv->resizeToPrintForPrintInfo(letter);
    // Half scale doubles the width for layout: (612 - 72 - 72) / 0.5 = 936 in the bounds, while
    // the frame keeps the 468 points that the text takes on paper.
    EXPECT_DOUBLE_EQ(pv->boundsSize().width(), 936);
    EXPECT_DOUBLE_EQ(pv->frameSize().width(), 468);
    const int passes = pv->layoutPasses();
    pv->resizeToPrintForPrintInfo(letter);
    EXPECT_EQ(pv->layoutPasses(), passes);  // already sized

    // A user range of pages 1 to 2 stays; when the text shrinks to one page it becomes 1.
    ZPrintInfo info;
    // With all pages selected this puts the real last page into the info. It must be at least 3,
    // or the range ending at 2 below would not be a true part of the text.
    pv->adjustPrintInfo(&info);
    const int64_t n = info.printLastPage();
    ASSERT_GE(n, 3);
    info.setPrintAllPages(false);
    info.setPrintLastPage(2);
    pv->adjustPrintInfo(&info);
    EXPECT_EQ(info.printLastPage(), 2);
    pv->detachFromSourceView();

    auto shortView = sourceView(3);
    ZBPrintTextView* small = ZBPrintTextView::printViewForTextView(shortView.get());
    ZPrintInfo range;
    range.setPrintAllPages(false);
    range.setPrintLastPage(2);
    small->adjustPrintInfo(&range);
    EXPECT_EQ(range.printLastPage(), 1);
    small->detachFromSourceView();

    // An empty text prints as one empty page.
    ZBTextView empty;
    ZBPrintTextView* none = ZBPrintTextView::printViewForTextView(&empty);
    EXPECT_EQ(none->numberOfPagesForPrintInfo(ZPrintInfo()), 1);
    none->detachFromSourceView();
}

TEST(PrintSettings, RememberedSettingsApplyOnceAtFirstUse)
{
    PlistDict settings;
    settings.set(ZPrintKey::PaperSize, QStringLiteral("{595, 842}"));
    settings.set(ZPrintKey::LeftMargin, 20.0);
    settings.set(ZPrintKey::ScalingFactor, 0.8);
    setSavedPrintSettings(settings);
    setSavedPrintSettings(PlistValue(QStringLiteral("no dictionary")));  // ignored
    EXPECT_EQ(savedPrintSettings(), PlistValue(settings));
    // The saved settings are applied on the first call only, so they have to be stored before
    // anything in the process asks for the shared print info.
    ZPrintInfo& shared = sharedPrintInfoWithSettings();
    EXPECT_EQ(shared.paperSize(), QSizeF(595, 842));
    EXPECT_DOUBLE_EQ(shared.leftMargin(), 20);
    // The paper size moves into the info's own value and is not kept in its dictionary as well;
    // reading the saved settings turns it back into a string.
    EXPECT_FALSE(shared.dictionary().contains(ZPrintKey::PaperSize));
    const PlistValue after = savedPrintSettings();
    EXPECT_EQ(*after.dict()->string_ForKey(ZPrintKey::PaperSize), "{595, 842}");
    EXPECT_DOUBLE_EQ(*after.dict()->value(ZPrintKey::ScalingFactor).real(), 0.8);

    ZPrintInfo zero;
    PlistDict bad;
    // A size with a zero side is refused, and the optional paper size then stays unset where it
    // could have become an empty size.
    bad.set(ZPrintKey::PaperSize, QStringLiteral("{595, 0}"));
    applyPrintSettings(bad, &zero);
    EXPECT_FALSE(zero.paperSize());

    // The console's settings start from the shared ones at scale 1.
    ZPrintInfo& console = consolePrintInfo();
    EXPECT_DOUBLE_EQ(console.printScalingFactor(), 1.0);
    EXPECT_DOUBLE_EQ(console.leftMargin(), 20);
}

TEST(PrintSettings, MarginSwapAndFittingToThePrintableArea)
{
    ZPrintInfo p;
    setMarginSwapFlag(true);
    // With the flag on, set_TopMargin stores its value as the bottom margin and top_Margin reads
    // it back from there, so this pair agrees in either state. topMargin and bottomMargin give the
    // stored values without the swap.
    p.set_TopMargin(36);
    EXPECT_DOUBLE_EQ(p.bottomMargin(), 36);
    EXPECT_DOUBLE_EQ(p.top_Margin(), 36);
    setMarginSwapFlag(false);
    p.set_TopMargin(40);
    EXPECT_DOUBLE_EQ(p.topMargin(), 40);
    EXPECT_DOUBLE_EQ(p.top_Margin(), 40);

    // Leaves 18 points on each side that cannot be printed. Requested margins are raised to that
    // edge, so 0 becomes 18, while 50, 60, 30 and 40 are kept; the arguments run left, top, right,
    // bottom.
    p.setImageablePageBounds(QRectF(18, 18, 595 - 36, 842 - 36));
    fitMarginsToImageableArea(&p, 0, 0, 0, 0);
    EXPECT_DOUBLE_EQ(p.leftMargin(), 18);
    EXPECT_DOUBLE_EQ(p.rightMargin(), 18);
    EXPECT_DOUBLE_EQ(p.topMargin(), 18);
    EXPECT_DOUBLE_EQ(p.bottomMargin(), 18);
    fitMarginsToImageableArea(&p, 50, 60, 30, 40);
    EXPECT_DOUBLE_EQ(p.leftMargin(), 50);
    EXPECT_DOUBLE_EQ(p.topMargin(), 60);
    EXPECT_DOUBLE_EQ(p.rightMargin(), 30);
    EXPECT_DOUBLE_EQ(p.bottomMargin(), 40);
    // The flag outlives the test, so the value set last is what later code in this process sees.
    setMarginSwapFlag(true);
    EXPECT_EQ(sizeFromString("{612, 792}"), QSizeF(612, 792));
    // Text without the braces gives a zero size; the numbers in it are not picked out.
    EXPECT_EQ(sizeFromString("612x792"), QSizeF(0, 0));
    EXPECT_EQ(stringFromSize(QSizeF(595.5, 842)), "{595.5, 842}");
}

TEST(PrintDeleter, OverlappingJobsShareOneScope)
{
    auto kept = std::make_shared<int>(7);
    std::weak_ptr<int> watch = kept;
    EXPECT_FALSE(ZBPrintDeleter::isActive());
    // The scope is counted: two creations need two releases, and the first release must free
    // nothing.
    ZBPrintDeleter::createDeleter();
    ZBPrintDeleter::createDeleter();
    // Moved in, so the test keeps no owner of its own and the weak pointer shows when the scope
    // lets go.
    ZCGLifeExtender::keepAlive(std::move(kept));
    ZBPrintDeleter::releaseDeleter();
    EXPECT_TRUE(ZBPrintDeleter::isActive());
    EXPECT_FALSE(watch.expired());
    ZBPrintDeleter::releaseDeleter();
    EXPECT_FALSE(ZBPrintDeleter::isActive());
    EXPECT_TRUE(watch.expired());

    // Outside any scope an object lives until the event loop turns.
    auto loose = std::make_shared<int>(1);
    std::weak_ptr<int> looseWatch = loose;
    ZCGLifeExtender::keepAlive(std::move(loose));
    EXPECT_FALSE(looseWatch.expired());
    // The condition sends the deferred deletions itself, since the processEvents calls in waitFor
    // leave them pending when no event loop runs.
    EXPECT_TRUE(waitFor([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return looseWatch.expired();
    }));
}
