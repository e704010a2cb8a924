// The furniture of a previewer window on real platex documents: the toolbar images drawn in
// code, and the split panes with their scroll places, mirrors, steps and full-screen state.
#include "AppTestSupport.h"

#include "ZBDocument.h"
#include "ZBFileRef.h"
#include "ZBDocumentController.h"
#include "ZBDrawManager.h"
#include "ZBDrawSplitter.h"
#include "ZBDrawView.h"
#include "ZBWindowStates.h"
#include "ZKitColors.h"
#include "ZPager.h"
#include "ZPreviewIconImages.h"
#include "ZPreviewPrefFile.h"
#include "ZPreviewPrefValues.h"
#include "ZResponder.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QScrollBar>
#include <QSplitter>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Dark means nearly opaque and of a grey below 60. The alpha test matters because a fully
// transparent pixel has a grey of 0 and would otherwise count as black ink.
bool isDark(QRgb p)
{
    return qAlpha(p) > 200 && qGray(p) < 60;
}
// Light means nearly transparent or pale, so a gap counts whether it is left clear or painted.
// This is not the opposite of isDark: an opaque grey of 128 is neither, so a blurred pixel fails
// both checks.
bool isLight(QRgb p)
{
    return qAlpha(p) < 60 || qGray(p) > 200;
}

// ---- icons

TEST(PreviewIconTest, TheGraphicsModeFrameAndDashesHoldAtBothSizesAndRatios)
{
    // Each case has the icon's size and the two rectangles expected for it, the fill lying one
    // point inside the frame on every side. It is the edges that are rounded, not the width: at
    // size 14 the right edge comes to 12 and the left to 2, so the frame is 10 wide.
    struct Case {
        int size;
        QRectF frame, fill;
    } cases[] = {
        {16, QRectF(2, 3, 12, 12), QRectF(3, 4, 10, 10)},
        // u = 0.875: 1.75 → 2, 2.625 → 3, 12.25 → 12, 13.125 → 13
        {14, QRectF(2, 3, 10, 10), QRectF(3, 4, 8, 8)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const SGraphicsModeIconGeometry g = graphicsModeIconGeometry(c.size);
        EXPECT_EQ(g.frame, c.frame);
        EXPECT_EQ(g.fill, c.fill);
        EXPECT_EQ(g.lineWidth, 1);
        EXPECT_EQ(g.dashOn, 3);
        EXPECT_EQ(g.dashOff, 2);

        const ZIconImagePtr icon = previewIconImageNamed("Image_GraphicsMode", c.size);
        ASSERT_TRUE(icon);
        QColor selection = selectionColor(true);
        for (const QImage* rep : {&icon->rep1x, &icon->rep2x}) {
            // k is the pixel ratio read back from the image's width. Integer division would hide
            // an odd width, as 33 / 16 is also 2, so the next assertions multiply back.
            const int k = rep->width() / c.size;
            SCOPED_TRACE(k);
            ASSERT_EQ(rep->width(), c.size * k);
            ASSERT_EQ(rep->height(), c.size * k);
            EXPECT_DOUBLE_EQ(rep->devicePixelRatio(), double(k));
            const QImage image = rep->convertToFormat(QImage::Format_ARGB32);
            // Inside: the selection colour, opaque.
            const QColor inside = image.pixelColor(int(c.fill.center().x() * k), int(c.fill.center().y() * k));
            EXPECT_EQ(inside.alpha(), 255);
            // The alpha has to be exact, but each colour channel may be off by 2, which leaves
            // room for rounding in the drawing.
            EXPECT_NEAR(inside.red(), selection.red(), 2);
            EXPECT_NEAR(inside.green(), selection.green(), 2);
            EXPECT_NEAR(inside.blue(), selection.blue(), 2);
            // Outside the frame nothing is drawn.
            EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
            EXPECT_EQ(qAlpha(image.pixel(int(c.frame.right() * k) + 1, int(c.frame.bottom() * k) + 1)), 0);
            // The top line, from the frame's left: 3 on, 2 off, starting half a point in.
            const int row = int(c.frame.top() * k);
            const int x0 = int(c.frame.left() * k);
            if (k == 2) {
                // The frame's left edge is at 2 × 2 = 4, so x0 - 4 is 0 and x is the pixel column
                // itself. The first dash starts half a point in, at 5, and takes 3 × 2 = 6 pixels
                // up to 10. The gap takes 11 to 14, and the next dash 15 to 20.
                for (int x = 5; x < 11; ++x)
                    EXPECT_TRUE(isDark(image.pixel(x0 - 4 + x, row))) << x;
                for (int x = 11; x < 15; ++x)
                    EXPECT_TRUE(isLight(image.pixel(x0 - 4 + x, row))) << x;
                for (int x = 15; x < 21; ++x)
                    EXPECT_TRUE(isDark(image.pixel(x0 - 4 + x, row))) << x;
            } else {
                // At ratio 1 the half-point start puts the ends of the dashes in the middle of
                // pixels. Offsets 0, 3 and 5 are only half covered and are left out; the pixels
                // checked lie wholly inside a dash or a gap.
                EXPECT_TRUE(isDark(image.pixel(x0 + 1, row)));
                EXPECT_TRUE(isDark(image.pixel(x0 + 2, row)));
                EXPECT_TRUE(isLight(image.pixel(x0 + 4, row)));
                EXPECT_TRUE(isDark(image.pixel(x0 + 6, row)));
                EXPECT_TRUE(isDark(image.pixel(x0 + 7, row)));
            }
        }
    }
}

// The slant is measured and not compared with a stored picture: the mean column of the dark pixels
// in the upper half must lie to the right of the mean in the lower half.
TEST(PreviewIconTest, TheTextModeImageIsAnObliqueLetterWithAShadow)
{
    const ZIconImagePtr icon = previewIconImageNamed("Image_TextMode", 16);
    ASSERT_TRUE(icon);
    for (const QImage* rep : {&icon->rep1x, &icon->rep2x}) {
        const QImage image = rep->convertToFormat(QImage::Format_ARGB32);
        const int k = image.width() / 16;
        ASSERT_EQ(image.height(), 16 * k);
        // Dark ink of the letter, its upper half further right than its lower half.
        double upper = 0, lower = 0;
        int nUpper = 0, nLower = 0, grey = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QRgb p = image.pixel(x, y);
                if (isDark(p)) {
                    (y < image.height() / 2 ? upper : lower) += x;
                    ++(y < image.height() / 2 ? nUpper : nLower);
                } else if (qAlpha(p) > 200 && qGray(p) > 100 && qGray(p) < 160) {
                    // The band from 100 to 160 lies well above the limit of isDark, so the
                    // letter's ink is not counted as shadow.
                    ++grey;
                }
            }
        // These two assertions keep the divisions below from dividing by zero. The limits grow
        // with k, as the larger image has more pixels.
        ASSERT_GT(nUpper, 3 * k);
        ASSERT_GT(nLower, 3 * k);
        // The required lean is half a point, multiplied by k because the means are in pixels.
        EXPECT_GT(upper / nUpper, lower / nLower + 0.5 * k) << "the letter leans to the right";
        EXPECT_GT(grey, 3 * k) << "the grey shadow shows beside the letter";
    }
}

TEST(PreviewIconTest, ImagesComeBackCachedAndAnUnknownNameGivesNone)
{
    // This connects the previewer's images to the kit's lookup and so has to come before the
    // iconImageNamed check.
    installPreviewIconImages();
    const ZIconImagePtr a = previewIconImageNamed("Image_GraphicsMode", 16);
    // The pointers are compared, so this asks for the same image object and not just an equal
    // drawing. The size is part of what is looked up: 14 gives another object.
    EXPECT_EQ(previewIconImageNamed("Image_GraphicsMode", 16), a);
    EXPECT_EQ(iconImageNamed("Image_GraphicsMode", 16), a) << "the kit's lookup is the previewer's";
    const ZIconImagePtr small = previewIconImageNamed("Image_GraphicsMode", 14);
    ASSERT_TRUE(small);
    EXPECT_NE(small, a);
    EXPECT_EQ(previewIconImageNamed("Image_TextMode", 14), previewIconImageNamed("Image_TextMode", 14));
    // The kit's second set answers the rest.
    for (const char* name : {"Image_IndexMenu", "Image_SplitIcon", "Image_SplitIcon-Close"})
        EXPECT_TRUE(previewIconImageNamed(name, 16)) << name;
    EXPECT_FALSE(previewIconImageNamed("Image_NoSuchThing", 16));
    const QIcon icon = previewIcon("Image_TextMode", 16);
    EXPECT_FALSE(icon.isNull());
    EXPECT_EQ(icon.availableSizes().size(), 2) << "pixmaps at ratios 1 and 2";
}

// ---- panes

QString tenPageSource()
{
    // Each section ends in \newpage, so page index n holds section n + 1. The marker %1 occurs
    // twice in the text, and one arg() call replaces both.
    QString s = QStringLiteral("\\documentclass{jarticle}\n\\begin{document}\n");
    for (int i = 1; i <= 10; ++i)
        s += QStringLiteral(
                 "\\section{第%1節}\nこれは第%1ページの本文です。日本語と English が混ざっています。\n\\newpage\n")
                 .arg(i);
    return s + QStringLiteral("\\end{document}\n");
}

// One ten-page DVI is typeset for the whole suite, while the home and the application are made
// anew for each test. Tests reach the panes through pane() and place them with scroll records,
// whose y is a zero-based page value.
class WindowPaneTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        sDocs = new QTemporaryDir;
        sTen = typesetWithPlatex(sDocs->path(), "ten", tenPageSource()).value_or(QString());
    }
    static void TearDownTestSuite() { delete sDocs; }

    void TearDown() override
    {
        // A copy of the list is used, since closing documents may change the original during the
        // loop.
        for (ZBDocument* d : std::vector<ZBDocument*>(ZBDocument::documents()))
            d->close();
        QApplication::processEvents();
    }

    // A fresh window unless the state of the last one is to come back.
    ZBDocument* open(QSize size = QSize(700, 900), bool keepState = false)
    {
        // The state saved for the file is cleared before opening, or a window could come up with
        // the panes of an earlier one. Tests of what comes back pass keepState as true and close
        // with closeKeepingState().
        if (ZBWindowStates* states = ZBWindowStates::sharedStates(); states && !keepState)
            states->saveStatePlist_forFRef(std::nullopt, ZBFileRef::fileRefWithPath(sTen));
        ZBDocument* doc = ZBDocumentController::openDocumentWithPath(sTen, false);
        if (!doc)
            return nullptr;
        // The size matters to the tests: it decides whether the page is wider than a pane and how
        // far a pane can scroll.
        doc->window()->resize(size);
        QApplication::processEvents();
        return doc;
    }

    // Asks windowShouldClose() before closing, which TearDown does not do. The next open() has to
    // pass keepState as true, or it clears what this closing has left.
    void closeKeepingState(ZBDocument* doc)
    {
        doc->windowShouldClose();
        doc->close();
        QApplication::processEvents();
    }

    // A holder contains either the real view or a mirror, depending on which one is selected, so
    // the result is their common base type. The index must be below numberOfHolders().
    static QAbstractScrollArea* pane(ZBDrawSplitter* s, int i) { return s->holderAtIndex(i)->documentView(); }

    // Constructed before mApp and destroyed after it, so the application starts and ends while
    // this object exists. The order of the two members matters.
    TestConfigHome mHome;
    LaunchedApp mApp;
    static QTemporaryDir* sDocs;
    static QString sTen;
};

QTemporaryDir* WindowPaneTest::sDocs = nullptr;
QString WindowPaneTest::sTen;

TEST_F(WindowPaneTest, SplitPanesComeBackAtTheirPagesAfterTheWindowClosed)
{
    ASSERT_TRUE(mApp.launched());
    ASSERT_FALSE(sTen.isEmpty());
    ZBDocument* doc = open();
    ASSERT_TRUE(doc);
    ZBDrawView* view = doc->drawView();
    ZBDrawSplitter* splitter = doc->drawManager()->splitter();
    ASSERT_TRUE(splitter);
    EXPECT_EQ(splitter->numberOfHolders(), 1);
    view->setViewSizingAdjust(-11);  // fit to width: every pane shows the whole width
    view->split();
    QApplication::processEvents();
    ASSERT_EQ(splitter->numberOfHolders(), 2);
    // After the split the first pane still has the real view, and the new one gets a mirror of it.
    EXPECT_TRUE(dynamic_cast<ZBMirrorView*>(pane(splitter, 1)));
    view->scrollToPageValue_forView(2.0, pane(splitter, 0));
    view->scrollToPageValue_forView(5.0, pane(splitter, 1));
    const std::vector<QPointF> scrolls = splitter->currentScrolls();
    ASSERT_EQ(scrolls.size(), 2u);
    EXPECT_NEAR(scrolls[0].y(), 2.0, 0.01);
    EXPECT_NEAR(scrolls[1].y(), 5.0, 0.01);

    // The state is read while the window is still open, so a fault in what is saved shows up apart
    // from a fault in how it is restored.
    const PlistDict state = doc->windowStatePlist();
    const PlistDict* splitting = state.dictionary_ForKey("Splitting");
    ASSERT_TRUE(splitting);
    const PlistArray* views = splitting->array_ForKey("views");
    ASSERT_TRUE(views);
    ASSERT_EQ(views->size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        const PlistValue scroll = views->dictionary_AtIndex(i)->value("scroll");
        ASSERT_TRUE(scroll.isNumber()) << "a pane showing the whole width keeps its page value";
        // The fallback of -1 is far from both expected values, so a number that cannot be read
        // fails the check.
        EXPECT_NEAR(scroll.real().value_or(-1), i == 0 ? 2.0 : 5.0, 0.01);
    }

    closeKeepingState(doc);
    doc = open(QSize(700, 900), true);
    ASSERT_TRUE(doc);
    // The splitter has to be fetched again, because the old pointer belongs to the document that
    // was closed.
    splitter = doc->drawManager()->splitter();
    ASSERT_EQ(splitter->numberOfHolders(), 2);
    const std::vector<QPointF> back = splitter->currentScrolls();
    EXPECT_NEAR(back[0].y(), 2.0, 0.02);
    EXPECT_NEAR(back[1].y(), 5.0, 0.02);

    // Closed again to one pane, the window comes back with one.
    doc->drawView()->closeSplit();
    QApplication::processEvents();
    EXPECT_EQ(splitter->numberOfHolders(), 1);
    // A single pane is saved by leaving the key out altogether, so its absence means one pane.
    EXPECT_FALSE(doc->windowStatePlist().contains("Splitting"));
}

TEST_F(WindowPaneTest, APaneScrolledSidewaysSavesItsPlaceAsAPoint)
{
    ASSERT_TRUE(mApp.launched());
    ZBDocument* doc = open(QSize(500, 700));
    ASSERT_TRUE(doc);
    ZBDrawView* view = doc->drawView();
    ZBDrawSplitter* splitter = doc->drawManager()->splitter();
    view->setViewSizingAdjust(300);  // 300 %: wider than the window
    view->split();
    QApplication::processEvents();
    ASSERT_EQ(splitter->numberOfHolders(), 2);
    QAbstractScrollArea* mirror = pane(splitter, 1);
    // In a scroll record x is a distance across the image and y a page value, so this is 120 in
    // from the left and a quarter into the fourth page.
    view->setScrollRec_forView(QPointF(120, 3.25), mirror);
    // The type of the value tells the two forms apart: a string holds a point, and a number holds
    // only a page value.
    const PlistValue info = splitter->scrollInfoForMirrorView(mirror);
    ASSERT_TRUE(info.string()) << "a pane scrolled sideways saves \"{x, y}\"";
    const QPointF saved = pointFromString(*info.string());
    EXPECT_NEAR(saved.x(), 120, 1);
    EXPECT_NEAR(saved.y(), 3.25, 0.01);
    EXPECT_TRUE(info.string()->startsWith('{'));
    // The string brings the pane back; a number scrolls by page value; anything else nothing.
    view->setScrollRec_forView(QPointF(0, 0), mirror);
    splitter->scrollMirrorView_byScrollInfo(mirror, info);
    EXPECT_NEAR(view->scrollRecForView(mirror).x(), 120, 1);
    // A plain number is the form saved for a pane that shows the whole width.
    splitter->scrollMirrorView_byScrollInfo(mirror, PlistValue(6.5));
    EXPECT_NEAR(view->scrollRecForView(mirror).y(), 6.5, 0.01);
    // An array is neither form, so the pane stays at 6.5 and a damaged entry does not move it.
    splitter->scrollMirrorView_byScrollInfo(mirror, PlistValue(PlistArray()));
    EXPECT_NEAR(view->scrollRecForView(mirror).y(), 6.5, 0.01);
    // A null view is accepted here and gets a number as its answer.
    EXPECT_TRUE(splitter->scrollInfoForMirrorView(nullptr).isNumber());
}

TEST_F(WindowPaneTest, RecordsGoToAsManyPanesAsBothHaveAndPanesCentreForAWidth)
{
    ASSERT_TRUE(mApp.launched());
    ZBDocument* doc = open();
    ASSERT_TRUE(doc);
    ZBDrawView* view = doc->drawView();
    ZBDrawSplitter* splitter = doc->drawManager()->splitter();
    view->setViewSizingAdjust(-11);
    view->split();
    QApplication::processEvents();
    ASSERT_EQ(splitter->numberOfHolders(), 2);

    // Three records into two panes: the first two.
    splitter->restoreScrolls({QPointF(0, 1.0), QPointF(0, 4.0), QPointF(0, 8.0)});
    std::vector<QPointF> now = splitter->currentScrolls();
    EXPECT_NEAR(now[0].y(), 1.0, 0.01);
    EXPECT_NEAR(now[1].y(), 4.0, 0.01);
    // One record into two panes: the second stays where it is.
    splitter->restoreScrolls({QPointF(0, 3.0)});
    now = splitter->currentScrolls();
    EXPECT_NEAR(now[0].y(), 3.0, 0.01);
    EXPECT_NEAR(now[1].y(), 4.0, 0.01);

    // An image narrower than the pane: the scroll of -100 (400 in 600) becomes 0, and every
    // pane goes to the top.
    const double visible = view->visibleRectOfView(pane(splitter, 0)).width();
    // The widths are taken from the pane as it is, not fixed: centring gives (visible - 200 -
    // visible) / 2 = -100, which is held at 0.
    splitter->resetScrollPositionsForImageWidth(visible - 200);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(pane(splitter, i)->horizontalScrollBar()->value(), 0);
        EXPECT_NEAR(view->scrollRecForView(pane(splitter, i)).y(), 0.0, 0.001);
    }
    // Wider than the pane (400 in 300): centred at 50.
    view->setViewSizingAdjust(300);
    QApplication::processEvents();
    // The visible width is measured again, because at 300 % the same pane covers less of the
    // image.
    const double narrow = view->visibleRectOfView(pane(splitter, 0)).width();
    // The real image must be more than 100 wider than the pane, or the pane might not be able to
    // scroll as far as the 50 expected below.
    ASSERT_LT(narrow + 100, doc->drawManager()->pager()->imageSize().width());
    splitter->resetScrollPositionsForImageWidth(narrow + 100);
    for (int i = 0; i < 2; ++i)
        EXPECT_NEAR(view->imageScroll_ForView(pane(splitter, i)).x(), 50, 1.0 / view->pixelsPerUnit() + 0.01) << i;
}

TEST_F(WindowPaneTest, AMirrorPaneShowsTheRealPanesPixelsAtTheSameScroll)
{
    ASSERT_TRUE(mApp.launched());
    ZBDocument* doc = open(QSize(600, 900));
    ASSERT_TRUE(doc);
    ZBDrawView* view = doc->drawView();
    ZBDrawSplitter* splitter = doc->drawManager()->splitter();
    view->setViewSizingAdjust(-11);
    view->split();
    QApplication::processEvents();
    ASSERT_EQ(splitter->numberOfHolders(), 2);
    QAbstractScrollArea* real = pane(splitter, 0);
    QAbstractScrollArea* mirror = pane(splitter, 1);
    ASSERT_EQ(real, view);
    // The place is a little way down the first page, so the text is in view and the scroll being
    // copied is not simply zero.
    view->scrollToPageValue_forView(0.05, real);
    view->setScrollRec_forView(view->scrollRecForView(real), mirror);
    QApplication::processEvents();
    // The scroll places must agree to the pixel before the pictures are compared, since text
    // shifted by one pixel would differ almost everywhere along its edges.
    EXPECT_EQ(mirror->verticalScrollBar()->value(), real->verticalScrollBar()->value());
    const QImage a = real->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage b = mirror->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The panes need not be equally large, so only the area they share is compared. The assertion
    // on h makes sure that enough of it is left.
    const int w = std::min(a.width(), b.width()), h = std::min(a.height(), b.height());
    ASSERT_GT(h, 100);
    int differing = 0, ink = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (qGray(a.pixel(x, y)) < 128)
                ++ink;
            if (std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y))) > 8)
                ++differing;
        }
    // Two blank panes would also be equal, so the comparison counts only if there is ink.
    EXPECT_GT(ink, 200) << "the page's text shows in the real pane";
    // Half a percent of the pixels may differ by more than 8 grey levels; in an area of 600 by 400
    // that is 1200 pixels.
    EXPECT_LT(differing, w * h / 200) << "the mirror draws the same pixels";
    QDir().mkpath(QStringLiteral(ZB_OUTPUT_DIR "/galvora"));
    a.save(QStringLiteral(ZB_OUTPUT_DIR "/galvora/real-pane.png"));
    b.save(QStringLiteral(ZB_OUTPUT_DIR "/galvora/mirror-pane.png"));

    // Clicking the mirror makes it the real pane; the other pane keeps showing its place.
    const double before = view->scrollRecForView(mirror).y();
    splitter->selectHolder(splitter->holderAtIndex(1));
    QApplication::processEvents();
    EXPECT_EQ(pane(splitter, 1), view);
    EXPECT_NEAR(view->scrollRecForView(view).y(), before, 0.01);
}

TEST_F(WindowPaneTest, ALineStepIsTheScrollHeightInEveryPane)
{
    ASSERT_TRUE(mApp.launched());
    ZBDocument* doc = open();
    ASSERT_TRUE(doc);
    ZBDrawView* view = doc->drawView();
    ZBDrawSplitter* splitter = doc->drawManager()->splitter();
    view->setViewSizingAdjust(-11);
    view->split();
    // Called directly, so the check does not depend on the platform making the window active.
    splitter->windowDidBecomeKey();
    QApplication::processEvents();
    const double height = previewPrefs().prefScrollHeight;
    ASSERT_GT(height, 0);
    for (int i = 0; i < 2; ++i) {
        QScrollBar* bar = pane(splitter, i)->verticalScrollBar();
        // Starting at 100 leaves the top of the range. The value is read back because a scroll bar
        // limits what it is given to its own range.
        bar->setValue(100);
        const int before = bar->value();
        bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        // The bar moves in whole pixels while the preference is in page units, so the step is
        // converted and may be off by one pixel.
        EXPECT_NEAR((bar->value() - before) / view->pixelsPerUnit(), height, 1.0 / view->pixelsPerUnit()) << i;
        EXPECT_EQ(pane(splitter, i)->horizontalScrollBar()->singleStep(), bar->singleStep());
    }
}

TEST_F(WindowPaneTest, EscapeIsEnabledOnlyInFullScreenAndTheScrollersHideThere)
{
    ASSERT_TRUE(mApp.launched());
    ZBDocument* doc = open();
    ASSERT_TRUE(doc);
    ZBDrawWindow* window = doc->window();
    // Both items have the same action name, so only the shortcut can tell them apart. The item
    // with Escape has to be disabled outside full screen, while the other works in both states.
    QAction escape, plain;
    setActionName(&escape, "toggleFullScreen:");
    escape.setShortcut(QKeySequence(Qt::Key_Escape));
    setActionName(&plain, "toggleFullScreen:");
    plain.setShortcut(QKeySequence(QStringLiteral("Ctrl+Meta+F")));
    EXPECT_FALSE(window->validateItem(&escape));
    EXPECT_TRUE(window->validateItem(&plain));
    // The window is split first, so that the scroll bar policies are checked on a mirror as well
    // as on the real view.
    doc->drawView()->split();
    ZBDrawSplitter* splitter = doc->drawManager()->splitter();
    // Only the manager's state is switched here, so the test does not need the window itself to
    // fill the screen.
    doc->drawManager()->setInFullScreenMode(true);
    EXPECT_TRUE(window->validateItem(&escape));
    EXPECT_TRUE(window->validateItem(&plain));
    for (int i = 0; i < splitter->numberOfHolders(); ++i) {
        EXPECT_EQ(pane(splitter, i)->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        EXPECT_EQ(pane(splitter, i)->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    }
    doc->drawManager()->setInFullScreenMode(false);
    EXPECT_FALSE(window->validateItem(&escape));
    for (int i = 0; i < splitter->numberOfHolders(); ++i)
        EXPECT_EQ(pane(splitter, i)->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
}

}  // namespace
