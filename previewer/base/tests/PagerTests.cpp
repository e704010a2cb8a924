/*
 * Checks how the pager stacks pages into one tall image and converts between image, paper and
 * content coordinates. PagerFixture joins a book to a pager and applies the view preferences and
 * then the paper, after which a test changes one setting and reads the slots, rectangles or sizes
 * that result. Most expected values are built from the A4 size in points, a gap of 3 between slots
 * and the margins. Page values count pages with a fraction, so 1.25 is a quarter of the way down
 * the second slot.
 */
#include "TestBook.h"
#include "ZPager.h"

#include <gtest/gtest.h>

namespace {

const QSizeF kA4(595.276, 841.89);

QRectF a4Printable(double margin)
{
    return QRectF(margin, margin, kA4.width() - 2 * margin, kA4.height() - 2 * margin);
}

struct PagerFixture {
    explicit PagerFixture(int pages, double margin = 0, bool separate = true, QSizeF dvi = QSizeF())
        : book(pages, QRectF(0, 0, 400, 600)), pager(&book)
    {
        SViewPref pref;
        pref.option.separatePaper = separate;
        pref.option.dviPaperSize = dvi.width() > 0;
        pager.setViewPref(pref);
        pager.setPaper(kA4, a4Printable(margin), true, true, dvi);
    }
    TestBook book;
    ZPager pager;
};

// The list may be one longer than the number of pages, because the slot index equal to the page
// count gives the closing position.
void expectTops(const ZPager& pager, std::initializer_list<double> tops)
{
    uint64_t i = 0;
    for (double top : tops) {
        double t = -1;
        pager.getPageSlot(i++, &t, nullptr);
        // The index was already advanced in the call above, hence i - 1 in the message.
        EXPECT_NEAR(t, top, 1e-9) << "slot " << i - 1;
    }
}

}  // namespace

TEST(Pager, EmptyBook)
{
    TestBook book(0, QRectF());
    ZPager pager(&book);
    EXPECT_EQ(pager.imageSize().height(), 0);
    EXPECT_EQ(pager.pageValueForImageY(100), 0.0);
    // The pair is the first page and a count, so an empty book gives a count of zero.
    EXPECT_EQ(pager.pageRangeForImageRect(QRectF(0, 0, 10, 10)), std::make_pair(uint64_t(0), uint64_t(0)));
}

TEST(Pager, LayoutsOnA4)
{
    struct Case {
        const char* name;
        double margin;
        bool separate;
        QSizeF dvi;
        std::initializer_list<double> tops;  // including the closing entry
    };
    const double h = kA4.height();
    // On separate papers a slot is h + 3 high, but no gap follows the last, hence 3h + 6. In the
    // run-on layout slot 1 starts at its printable area: margin 18, printable height 841.89 - 36 =
    // 805.89 and gap 3 make 826.89. With DVI paper the slots are h apart, without gaps.
    const Case cases[] = {
        // clang-format off
        {"separate paper", 0, true, QSizeF(), {0, h + 3, 2 * (h + 3), 3 * h + 6}},
        {"run-on, 18pt margins", 18, false, QSizeF(),
         {0, 18 + 805.89 + 3, 18 + 2 * (805.89 + 3), 18 + 2 * (805.89 + 3) + h - 3}},
        {"run-on, DVI paper", 18, false, kA4, {0, h, 2 * h, 3 * h}},
        // clang-format on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PagerFixture f(3, c.margin, c.separate, c.dvi);
        expectTops(f.pager, c.tops);
        EXPECT_NEAR(f.pager.imageSize().height(), *(c.tops.end() - 1), 1e-9);
    }
}

TEST(Pager, SeparatePaperTotals)
{
    PagerFixture f(3);
    // 3 * 841.89 plus two gaps of 3.
    EXPECT_NEAR(f.pager.imageSize().height(), 2531.67, 1e-9);
    expectTops(f.pager, {0, 844.89, 1689.78});
}

TEST(Pager, RunOnPapersOverlapTheirMargins)
{
    PagerFixture f(3, 18, false);
    QRectF paper0, paper1, printable1;
    f.pager.getPageRects(0, &paper0, nullptr, nullptr);
    f.pager.getPageRects(1, &paper1, &printable1, nullptr);
    EXPECT_NEAR(paper0.top(), 0, 1e-9);
    // The paper starts one margin above its printable top, 826.89 - 18. The first paper ends at
    // 841.89, so the two share 33 points.
    EXPECT_NEAR(paper1.top(), 808.89, 1e-9);
    EXPECT_NEAR(printable1.top(), 826.89, 1e-9);
    EXPECT_LT(paper1.top(), paper0.bottom());
}

TEST(Pager, QuarterTurnedPage)
{
    PagerFixture f(3);
    EXPECT_EQ(f.pager.commonQuarterTurn(), 0);
    f.pager.setOrientation(1, 1);
    // Upright and turned pages are mixed, which is reported as -1 and not as either state.
    EXPECT_EQ(f.pager.commonQuarterTurn(), -1);
    EXPECT_EQ(f.pager.commonOrientation(), -1);
    // With mixed turns the width must hold the widest paper, and fitting has to allow for either
    // direction, so it uses a square of the longer side.
    const double m = std::max(kA4.width(), kA4.height());
    EXPECT_DOUBLE_EQ(f.pager.imageSize().width(), m);
    EXPECT_EQ(f.pager.fitSize(), QSizeF(m, m));
    // The turned page's slot is its paper's width high.
    double top = 0, height = 0;
    f.pager.getPageSlot(1, &top, &height);
    EXPECT_NEAR(height, kA4.width() + 3, 1e-9);

    // An index of -1 turns all the pages and also becomes the default for later ones.
    f.pager.setOrientation(-1, 1);
    EXPECT_EQ(f.pager.commonQuarterTurn(), 1);
    EXPECT_EQ(f.pager.fitSize(), kA4.transposed());
    // Pages laid out later take the new default too.
    f.book.add(QRectF(0, 0, 400, 600));
    f.pager.layoutPages();
    // Index 3 is the page just added; it had no code of its own before the layout.
    EXPECT_EQ(f.pager.orientationOfPage(3), 1);
    EXPECT_EQ(f.pager.commonOrientation(), 1);
    // Beyond the pages: the default, an index past them changes nothing.
    EXPECT_EQ(f.pager.orientationOfPage(99), 1);
    f.pager.setOrientation(99, 2);
    EXPECT_EQ(f.pager.commonOrientation(), 1);
}

TEST(Pager, PaperGeometryTurns)
{
    PagerFixture f(1, 0, true);
    f.pager.setPaper(QSizeF(600, 800), QRectF(10, 20, 500, 700), true, false, QSizeF());  // right 90, bottom 80
    const struct {
        int code;
        QSizeF size;
        QRectF printable;
    } cases[] = {
        {0, {600, 800}, {10, 20, 500, 700}},
        {1, {800, 600}, {20, 90, 700, 500}},
        {2, {600, 800}, {90, 80, 500, 700}},
        {3, {800, 600}, {80, 10, 700, 500}},
    };
    for (const auto& c : cases) {
        f.pager.setOrientation(0, c.code);
        QSizeF size;
        QRectF printable;
        f.pager.getPaperGeometry(0, &size, &printable);
        // The margins turn with the paper. For code 1 the old top margin 20 becomes the left one
        // and the old right margin 90 the top one, while the sides swap to 700 by 500.
        EXPECT_EQ(size, c.size) << c.code;
        EXPECT_EQ(printable, c.printable) << c.code;
    }
}

TEST(Pager, PageValueRoundTrip)
{
    PagerFixture f(3);
    // This h includes the gap, unlike the one in the layout test.
    const double h = kA4.height() + 3;
    const struct {
        double y, value;
    } cases[] = {
        {-50, 0.0}, {0, 0.0}, {h / 2, 0.5}, {h, 1.0}, {h * 1.25, 1.25}, {2 * h + 10, 2 + 10 / (h - 3)}, {1e6, 3.0},
    };
    // Values outside the image clamp to 0 and to the page count 3. The last slot has no gap, so 10
    // points into it is 10 / 841.89 of a page.
    for (const auto& c : cases) {
        EXPECT_NEAR(f.pager.pageValueForImageY(c.y), c.value, 1e-12) << c.y;
        // Clamped positions can't be recovered from their value, so only those inside the image
        // are mapped back.
        if (c.y >= 0 && c.y <= f.pager.imageSize().height()) {
            EXPECT_NEAR(f.pager.imageYForPageValue(c.value), c.y, 1e-9) << c.y;
        }
    }
    // A page value past the last page keeps its fraction but no slot height.
    EXPECT_NEAR(f.pager.imageYForPageValue(3.5), f.pager.imageSize().height(), 1e-9);
    // From h / 2 to 3h / 2 the rectangle touches pages 0 and 1: first page 0, count 2.
    EXPECT_EQ(f.pager.pageRangeForImageRect(QRectF(0, h / 2, 10, h)), std::make_pair(uint64_t(0), uint64_t(2)));
    // The rectangle runs far past the end, yet only the last page is counted.
    EXPECT_EQ(f.pager.pageRangeForImageRect(QRectF(0, 2 * h + 1, 10, 1e5)), std::make_pair(uint64_t(2), uint64_t(1)));
}

TEST(Pager, ContentPlacementAndScales)
{
    PagerFixture f(2);
    SViewPref pref = f.pager.viewPref();
    pref.adjust = {kAdjustNone, kAdjustNone, QPointF(72, 72)};
    pref.option.scale = 0.5;
    f.pager.setViewPref(pref);
    // The scale applies to the offset, 72 * 0.5 = 36, while the frame keeps the page's own 400 by
    // 600.
    EXPECT_EQ(f.pager.contentFrameOnPaper(0), QRectF(36, 36, 400, 600));

    pref.adjust = {kAdjustFar, kAdjustCenter, QPointF(0, 0)};
    f.pager.setViewPref(pref);
    // Far puts the content against the right edge, 595.276 - 400 = 195.276; centring leaves 241.89
    // / 2 = 120.945 above it.
    EXPECT_EQ(f.pager.contentFrameOnPaper(0), QRectF(kA4.width() - 400, (kA4.height() - 600) / 2, 400, 600));
    // A hidden page has no content frame.
    f.book.pages[1]->setBookPageFlag_forMask(true, kBookPageHidden);
    EXPECT_EQ(f.pager.contentFrameOnPaper(1), QRectF());

    for (double bad : {0.0, 5000.0}) {
        pref.sizing.sizingScale = bad;
        pref.option.scale = bad;
        f.pager.setViewPref(pref);
        // Scales out of range are replaced by 1.0 in the pager's own preferences, so they are read
        // back from there.
        EXPECT_EQ(f.pager.viewPref().sizing.sizingScale, 1.0);
        EXPECT_EQ(f.pager.viewPref().option.scale, 1.0);
    }
}

TEST(Pager, ImageContentMappingsRoundTrip)
{
    PagerFixture f(2);
    // Only page 1 is turned and mirrored; page 0 stays upright, so the loop covers both cases.
    f.pager.setOrientation(1, 5);
    const QRectF content(10, 20, 30, 40);
    for (uint64_t page : {0, 1}) {
        const QRectF image = f.pager.contentRectToImageRect(page, content);
        const QRectF back = f.pager.imageRectToContentRect(page, image);
        EXPECT_NEAR(back.x(), content.x(), 1e-9);
        EXPECT_NEAR(back.y(), content.y(), 1e-9);
        EXPECT_NEAR(back.width(), content.width(), 1e-9);
        EXPECT_NEAR(back.height(), content.height(), 1e-9);
        const QPointF p = f.pager.imagePointToContentPoint(page, image.topLeft());
        // After a turn the image's top left may be a different corner of the content, so the test
        // asks only that it lies within, with slack for rounding.
        EXPECT_TRUE(content.adjusted(-1e-9, -1e-9, 1e-9, 1e-9).contains(p));
    }
    // The turned page lies inside its own (turned) paper.
    QRectF paper;
    f.pager.getPageRects(1, &paper, nullptr, nullptr);
    EXPECT_TRUE(paper.contains(f.pager.contentRectToImageRect(1, content)));
}

TEST(Pager, PrintingMasksQuarterTurns)
{
    PagerFixture f(1);
    f.book.sizingScale = 2.0;
    f.pager.setOrientation(0, 5);
    {
        // The inner block ends the object's life, which brings back the orientation and the book's
        // scale. While it lives, code 5 loses its quarter turn and reads as 4, keeping the
        // mirroring.
        StPrintingPager printing(&f.pager, 2.0);
        EXPECT_EQ(f.pager.orientationOfPage(0), 4);
        EXPECT_EQ(f.book.sizingScale, 1.0);
    }
    EXPECT_EQ(f.pager.orientationOfPage(0), 5);
    EXPECT_EQ(f.book.sizingScale, 2.0);
}

TEST(Pager, PaperChangesRelayout)
{
    PagerFixture f(2);
    // Reading the flag also clears it; this discards the change left by the fixture's own setup.
    f.pager.takeLayoutChanged();
    f.pager.setPaper(kA4, a4Printable(0), true, false, QSizeF());
    // The size and printable area are as before, so nothing is laid out again.
    EXPECT_FALSE(f.pager.takeLayoutChanged());
    // A DVI paper size turns the option on and becomes the paper.
    f.pager.setPaper(kA4, a4Printable(0), true, false, QSizeF(500, 700));
    EXPECT_TRUE(f.pager.takeLayoutChanged());
    EXPECT_FALSE(f.pager.takeLayoutChanged());
    EXPECT_TRUE(f.pager.viewPref().option.dviPaperSize);
    EXPECT_EQ(f.pager.paperSize(), QSizeF(500, 700));
    // The DVI size governs the layout only; the paper for printing is still the one passed in.
    EXPECT_EQ(f.pager.printPaperSize(), kA4);
}
