// The small panels of a previewer window on real platex documents: the page panel, the
// scaling alert, the page-layout accessory's place on the paper and the keyboard help.
#include "AppTestSupport.h"
#include "TestFiles.h"

#include "ZBAlert.h"
#include "ZBDocument.h"
#include "ZBDocumentController.h"
#include "ZBDrawManager.h"
#include "ZBDrawView.h"
#include "ZBFileRef.h"
#include "ZBKeyOperationPanel.h"
#include "ZBPageLayout.h"
#include "ZBPagePanel.h"
#include "ZBScalingAlert.h"
#include "ZBWindowStates.h"
#include "ZPageOrientation.h"
#include "ZPager.h"
#include "ZSheet.h"
#include "ZTag.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>

#include <gtest/gtest.h>

#include <climits>

namespace {

// Checks the rule that turns the panel's two fields into a jump, without opening a window. The
// page typed in the document field is compared with the one given: if it differs it decides,
// otherwise the TeX field does.
TEST(PagePanelRule, WhatTheSheetAnswers)
{
    struct {
        const char* what;
        // givenDoc counts from 0 but typedDoc from 1, as the user sees it, so 4 and 5 are the same
        // page. INT64_MAX means no number: an empty TeX field, a document without TeX pages, or
        // the half of the result that does not apply. A typed 15 in 10 pages is held to the last
        // index, 9, and 0 or -3 to index 0.
        int64_t givenDoc, givenTeX, pages, typedDoc, typedTeX;
        std::optional<SPagePanelResult> result;
    } rows[] = {
        {"OK unchanged: the TeX page", 4, 5, 10, 5, 5, SPagePanelResult{INT64_MAX, 5}},
        {"another TeX page", 4, 5, 10, 5, 12, SPagePanelResult{INT64_MAX, 12}},
        {"a document page beyond the last", 4, 5, 10, 15, 5, SPagePanelResult{9, INT64_MAX}},
        {"page 0", 4, 5, 10, 0, 5, SPagePanelResult{0, INT64_MAX}},
        {"a negative page", 4, 5, 10, -3, 5, SPagePanelResult{0, INT64_MAX}},
        {"another document page wins over the TeX field", 4, 5, 10, 8, 12, SPagePanelResult{7, INT64_MAX}},
        {"a graphics document unchanged: nothing", 4, INT64_MAX, 10, 5, INT64_MAX, std::nullopt},
        {"an emptied TeX field: nothing", 4, 5, 10, 5, INT64_MAX, std::nullopt},
    };
    for (const auto& r : rows) {
        const auto got = pagePanelResult(r.givenDoc, r.givenTeX, r.pages, r.typedDoc, r.typedTeX);
        // This has to be an assertion: the lines below read both values, and reading r.result when
        // it is empty would be undefined.
        ASSERT_EQ(got.has_value(), r.result.has_value()) << r.what;
        if (got) {
            EXPECT_EQ(got->docPage, r.result->docPage) << r.what;
            EXPECT_EQ(got->texPage, r.result->texPage) << r.what;
        }
    }
}

// Runs the event loop until the condition holds or the time is up. The condition is called many
// times, so it must be cheap and free of side effects. It is asked once more at the end, so a
// change made by the last pass still counts.
bool waitFor(const std::function<bool()>& done, int ms = 5000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// The two sample documents are made once for the whole suite, while the home, the app and the beep
// count are new for each test. Beep handler and alert suppression are set through static calls and
// outlive a test, so SetUp and TearDown both reset the suppression.
class PanelTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        sDocs = new QTemporaryDir;
        // A failed platex run leaves sTen empty, which the tests meet as a failed assertion.
        sTen = typesetWithPlatex(sDocs->path(), "numbered", numberedSource()).value_or(QString());
        // A plain picture serves as a document that has no TeX page numbers.
        QImage picture(300, 200, QImage::Format_RGB32);
        picture.fill(Qt::white);
        sPicture = sDocs->filePath("picture.png");
        picture.save(sPicture);
    }
    // Deleting the QTemporaryDir also removes the folder with both documents.
    static void TearDownTestSuite() { delete sDocs; }

    void SetUp() override
    {
        // The handler captures this fixture, so TearDown must take it out before the fixture is
        // destroyed.
        ZBDrawView::setBeepHandler([this] { ++mBeeps; });
        ZBScalingAlert::setSuppressed(false);
    }
    void TearDown() override
    {
        ZBDrawView::setBeepHandler(nullptr);
        ZBScalingAlert::setSuppressed(false);
        for (ZBDocument* d : std::vector<ZBDocument*>(ZBDocument::documents()))
            d->close();
        QApplication::processEvents();
    }

    ZBDocument* open(const QString& path)
    {
        // Several tests open the same file. Storing an empty state for it before opening keeps a
        // place or scale left by an earlier test from deciding where this one starts.
        if (ZBWindowStates* states = ZBWindowStates::sharedStates())
            states->saveStatePlist_forFRef(std::nullopt, ZBFileRef::fileRefWithPath(path));
        ZBDocument* doc = ZBDocumentController::openDocumentWithPath(path, false);
        if (!doc)
            return nullptr;
        doc->window()->resize(800, 900);
        QApplication::processEvents();
        return doc;
    }

    // Gives null when the tag is missing or belongs to another kind of widget. Callers use the
    // result directly, so the sheet must be there first.
    static QLineEdit* field(QDialog* sheet, long tag) { return qobject_cast<QLineEdit*>(viewWithTag(sheet, tag)); }
    // Clicks and then runs the events once, so that the sheet's end and the jump that follows have
    // happened on return. In the page panel, tag 10 is OK and tag 20 is Cancel.
    static void press(QDialog* sheet, long tag)
    {
        qobject_cast<QPushButton*>(viewWithTag(sheet, tag))->click();
        QApplication::processEvents();
    }

    TestConfigHome mHome;
    LaunchedApp mApp;
    int mBeeps = 0;
    static QTemporaryDir* sDocs;
    static QString sTen, sPicture;
};

QTemporaryDir* PanelTest::sDocs = nullptr;
QString PanelTest::sTen, PanelTest::sPicture;

TEST_F(PanelTest, ThePagePanelGoesToADocumentPageOrATeXPageAndBeepsForAnUnknownOne)
{
    ASSERT_TRUE(mApp.launched());
    ASSERT_FALSE(sTen.isEmpty());
    ZBDocument* doc = open(sTen);
    ASSERT_TRUE(doc);
    ZBDrawView* view = doc->drawView();
    view->setViewSizingAdjust(-11);
    // Page values count from 0, so 2.0 is the third page. The panel shows it as 3, and its TeX
    // number is 7.
    view->scrollToPageValue(2.0);
    ASSERT_TRUE(view->performAction("jumpToPage:", nullptr));
    QDialog* sheet = attachedSheet(doc->window());
    ASSERT_TRUE(sheet);
    EXPECT_EQ(field(sheet, 101)->text(), "3");
    EXPECT_EQ(field(sheet, 102)->text(), "7");
    EXPECT_TRUE(field(sheet, 102)->isEnabled());
    EXPECT_TRUE(qobject_cast<QLabel*>(viewWithTag(sheet, 103))->text().contains("10"));
    // The selection is required only if the field is visible.
    EXPECT_TRUE(field(sheet, 101)->hasSelectedText() || !field(sheet, 101)->isVisible());
    // QImage::save creates no folders, so the folder is made first. The saved pictures are there
    // to be looked at; no check reads them.
    QDir().mkpath(QStringLiteral(ZB_OUTPUT_DIR "/galvora"));
    doc->window()->grab().toImage().save(QStringLiteral(ZB_OUTPUT_DIR "/galvora/page-panel-window.png"));
    sheet->grab().toImage().save(QStringLiteral(ZB_OUTPUT_DIR "/galvora/page-panel.png"));
    // TeX page 12 is the eighth page (1, 2, 7, 8, …).
    field(sheet, 102)->setText("12");
    press(sheet, 10);
    EXPECT_FALSE(attachedSheet(doc->window()));
    EXPECT_EQ(view->currentPage(), 7);
    view->goBack();
    EXPECT_EQ(view->currentPage(), 2) << "the jump can be undone";

    // A TeX page the document lacks: a beep, and the view stays.
    view->performAction("jumpToPage:", nullptr);
    sheet = attachedSheet(doc->window());
    ASSERT_TRUE(sheet);
    // 5 lies in the gap between the TeX pages 2 and 7, so no page carries it.
    field(sheet, 102)->setText("5");
    press(sheet, 10);
    EXPECT_EQ(mBeeps, 1);
    EXPECT_EQ(view->currentPage(), 2);

    // A document page past the last: the last.
    view->performAction("jumpToPage:", nullptr);
    sheet = attachedSheet(doc->window());
    // The changed document field takes precedence over the TeX field, which still holds the
    // current page's number. 15 is held to the tenth page, index 9.
    field(sheet, 101)->setText("15");
    press(sheet, 10);
    EXPECT_EQ(view->currentPage(), 9);
    // Cancel leaves the view alone.
    view->performAction("jumpToPage:", nullptr);
    sheet = attachedSheet(doc->window());
    field(sheet, 101)->setText("1");
    press(sheet, 20);
    EXPECT_EQ(view->currentPage(), 9);
    // The count is still the 1 from the unknown TeX page: neither the page past the end nor Cancel
    // beeps.
    EXPECT_EQ(mBeeps, 1);
}

TEST_F(PanelTest, AGraphicsDocumentHasNoTeXPageToAskFor)
{
    ASSERT_TRUE(mApp.launched());
    ZBDocument* doc = open(sPicture);
    ASSERT_TRUE(doc);
    ZBDrawView* view = doc->drawView();
    view->jumpToPage();
    QDialog* sheet = attachedSheet(doc->window());
    ASSERT_TRUE(sheet);
    // A picture has no TeX number, so the field is disabled and only the document page can be
    // typed.
    EXPECT_FALSE(field(sheet, 102)->isEnabled());
    EXPECT_EQ(field(sheet, 101)->text(), "1");
    const double before = view->scrollPageValue();
    press(sheet, 10);
    EXPECT_DOUBLE_EQ(view->scrollPageValue(), before);
    // OK on an unchanged page gives no result, so no earlier place is recorded; -1 is the value
    // for none.
    EXPECT_EQ(view->preLocation(), -1.0) << "no result, no jump to undo";
    EXPECT_EQ(mBeeps, 0);
}

TEST_F(PanelTest, TheScalingAlertWaitsForASheetStaysSuppressedAndOpensPageLayout)
{
    ASSERT_TRUE(mApp.launched());
    ZBDocument* doc = open(sTen);
    ASSERT_TRUE(doc);
    // Only above four times the paper in both directions.
    startScalingAlertIfOversized(doc, 4 * 595, 10000, 595, 842);
    startScalingAlertIfOversized(doc, 10000, 4 * 842, 595, 842);
    EXPECT_EQ(ZBScalingAlert::pendingCount(), 0);

    // Another sheet (the print panel's place) is open: the alert waits.
    auto* other = new QDialog;
    // The dialog is released with deleteLater, because the handler runs while the sheet is still
    // being ended.
    beginSheet(other, doc->window(), [other](int) { other->deleteLater(); });
    // 2381 x 3369 is the smallest whole size above the limit on both sides.
    startScalingAlertIfOversized(doc, 4 * 595 + 1, 4 * 842 + 1, 595, 842);
    EXPECT_EQ(ZBScalingAlert::pendingCount(), 1);
    // The condition never holds, so this simply lets events and timers run for 400 ms, giving the
    // alert time to appear wrongly over the open sheet.
    waitFor([] { return false; }, 400);
    EXPECT_EQ(attachedSheet(doc->window()), other);
    endSheet(other, 0);
    ASSERT_TRUE(waitFor([&] { return dynamic_cast<ZBAlert*>(attachedSheet(doc->window())) != nullptr; }));
    auto* alert = dynamic_cast<ZBAlert*>(attachedSheet(doc->window()));
    ASSERT_TRUE(alert->suppressionButton());
    EXPECT_TRUE(alert->suppressionButton()->isVisible());
    EXPECT_FALSE(alert->messageText().isEmpty());
    alert->grab().toImage().save(QStringLiteral(ZB_OUTPUT_DIR "/galvora/scaling-alert.png"));
    // The box has to be ticked before the button is clicked, since the click ends the alert.
    alert->suppressionButton()->setChecked(true);
    alert->buttons().front()->click();
    // Then page layout, whatever button ended it.
    ASSERT_TRUE(waitFor([&] {
        QDialog* s = attachedSheet(doc->window());
        return s && viewWithTag(s, ZBPageLayoutPanel::kPaper);
    }));
    EXPECT_TRUE(ZBScalingAlert::isSuppressed());
    EXPECT_EQ(ZBScalingAlert::pendingCount(), 0);
    endSheet(attachedSheet(doc->window()), 0);
    QApplication::processEvents();
    // Suppressed for the rest of the run.
    startScalingAlertIfOversized(doc, 10000, 10000, 595, 842);
    EXPECT_EQ(ZBScalingAlert::pendingCount(), 0);
}

TEST_F(PanelTest, AWaitingScalingAlertGoesWithItsWindow)
{
    ASSERT_TRUE(mApp.launched());
    ZBDocument* doc = open(sTen);
    ASSERT_TRUE(doc);
    auto* other = new QDialog;
    beginSheet(other, doc->window(), [other](int) { other->deleteLater(); });
    // Starts the wait directly, without the size check, as this test is about the waiting alone.
    ZBScalingAlert::startTimerForDocument(doc);
    EXPECT_EQ(ZBScalingAlert::pendingCount(), 1);
    // The window closes right after the blocking sheet ends, before this test runs the event loop
    // again. The waiting alert must then drop out of the count instead of opening on a window that
    // is gone.
    endSheet(other, 0);
    doc->window()->close();
    doc->close();
    EXPECT_TRUE(waitFor([] { return ZBScalingAlert::pendingCount() == 0; }));
}

TEST_F(PanelTest, CentredContentWithAnOffsetMovesOnThePaper)
{
    ASSERT_TRUE(mApp.launched());
    ZBDocument* doc = open(sTen);
    ASSERT_TRUE(doc);
    // The accessory is used on its own, without a sheet around it, so the test has to load and
    // read back its values itself.
    ZBPageLayoutAccessory accessory(doc);
    // Centres the content, applies the given offsets and returns where the first page then lies.
    // The order matters: the print info is loaded first, then the controls are changed, and the
    // pager is asked only after the document has read them.
    const auto place = [&](const QString& dx, const QString& dy) {
        accessory.setRepresentedObject(doc->printInfo());
        for (long tag : {111L, 112L}) {
            auto* popup = qobject_cast<QComboBox*>(accessory.ctrlWithTag(tag));
            // The centred item is found by its tag 0 and not by its position in the popup.
            for (int i = 0; i < popup->count(); ++i)
                if (popup->itemData(i, kTagRole).toLongLong() == 0)
                    popup->setCurrentIndex(i);
        }
        accessory.setText_forTag(dx, 121);
        accessory.setText_forTag(dy, 122);
        accessory.readParamsForDocument();
        QPointF origin;
        doc->drawManager()->pager()->getPageRects(0, nullptr, nullptr, &origin);
        return origin;
    };
    // The first call gives the reference place, so the test compares two positions and needs no
    // fixed coordinates.
    const QPointF centred = place("0", "0");
    const QPointF moved = place("10.50", "20.25");
    EXPECT_EQ(doc->drawManager()->viewPref().adjust.horizontal, 0);
    EXPECT_EQ(doc->drawManager()->viewPref().adjust.vertical, 0);
    EXPECT_DOUBLE_EQ(doc->drawManager()->viewPref().adjust.offset.x(), 10.5);
    EXPECT_DOUBLE_EQ(doc->drawManager()->viewPref().adjust.offset.y(), 20.25);
    // Only the distance is checked, not the direction in which the content moves.
    EXPECT_NEAR(std::abs(moved.x() - centred.x()), 10.5, 0.01);
    EXPECT_NEAR(std::abs(moved.y() - centred.y()), 20.25, 0.01);
}

// The help text is not wrapped but scaled to the panel's width, so a panel 1.1 times as wide
// should show letters 1.1 times as large.
TEST_F(PanelTest, WideningTheKeyHelpEnlargesItsTextAndKeepsItsTopLine)
{
    ASSERT_TRUE(mApp.launched());
    ZBKeyOperationPanel* panel = ZBKeyOperationPanel::showPanel();
    ASSERT_TRUE(panel && panel->window());
    EXPECT_TRUE(panel->window()->isVisible());
    ZBScalableTextView* text = panel->textView();
    panel->window()->resize(400, 300);
    QApplication::processEvents();
    EXPECT_EQ(text->lineWrapMode(), QTextEdit::NoWrap);
    EXPECT_TRUE(text->isReadOnly());
    // The whole width is the text's: the longest line ends at the right edge.
    EXPECT_NEAR(text->document()->idealWidth() + 2 * text->document()->documentMargin(), text->viewport()->width(),
                text->viewport()->width() * 0.04);
    text->verticalScrollBar()->setValue(text->verticalScrollBar()->maximum() / 2);
    // Without wrapping, each text block is one line, so the block number at the top left corner
    // names the top line.
    const int topLine = text->cursorForPosition(QPoint(4, 4)).blockNumber();
    // At the very top the line would stay in place by itself; the text must be scrolled for the
    // last check to mean anything.
    ASSERT_GT(topLine, 3);
    const double size = text->document()->defaultFont().pointSizeF();
    const double lineHeight =
        text->document()->documentLayout()->blockBoundingRect(text->document()->findBlockByNumber(1)).height();
    panel->window()->grab().toImage().save(QStringLiteral(ZB_OUTPUT_DIR "/galvora/key-help.png"));

    const int width = panel->window()->width();
    // Only the width grows, for example from 400 to 440; the height stays at 300.
    panel->window()->resize(int(std::lround(width * 1.1)), 300);
    QApplication::processEvents();
    EXPECT_NEAR(text->document()->defaultFont().pointSizeF() / size, 1.1, 0.02);
    const double newLineHeight =
        text->document()->documentLayout()->blockBoundingRect(text->document()->findBlockByNumber(1)).height();
    // The line height may deviate more than the font size above, 0.08 against 0.02.
    EXPECT_NEAR(newLineHeight / lineHeight, 1.1, 0.08);
    EXPECT_EQ(text->cursorForPosition(QPoint(4, 4)).blockNumber(), topLine) << "the same line at the top";
    panel->window()->grab().toImage().save(QStringLiteral(ZB_OUTPUT_DIR "/galvora/key-help-wider.png"));
}

}  // namespace
