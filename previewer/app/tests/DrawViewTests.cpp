// The window of a DVI document: page layout in the view, navigation, zoom, fit kinds and
// rotation on the real view, and what it paints.
#include "AppTestSupport.h"

#include "ZBAppDelegate.h"
#include "ZBDocument.h"
#include "ZBDocumentController.h"
#include "ZBDrawManager.h"
#include "ZBDrawView.h"
#include "ZBGeometry.h"
#include "GraphicsContext.h"
#include "ZPageOrientation.h"
#include "ZPager.h"
#include "ZRange.h"

#include <QApplication>
#include <QPaintEvent>
#include <QWidget>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <utility>
#include <vector>

namespace {

struct Ink {
    int count = 0;
    QPointF centroid;
};

// Dark pixels of the part of the image inside the rectangle.
Ink inkIn(const QImage& image, const QRect& rect)
{
    Ink ink;
    double sx = 0, sy = 0;
    const QRect r = rect.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (qGray(image.pixel(x, y)) < 160) {
                ++ink.count;
                sx += x;
                sy += y;
            }
    if (ink.count)
        ink.centroid = QPointF(sx / ink.count, sy / ink.count);
    return ink;
}

// The white paper among the grey around it.
QRect paperRect(const QImage& image)
{
    int left = image.width(), top = image.height(), right = -1, bottom = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) > 245) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

class DrawViewTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        sDocs = new QTemporaryDir;
        sYoko = typesetWithPlatex(sDocs->path(), "yoko", QString::fromUtf8(kYokoSource)).value_or(QString());
        sTate = typesetWithPlatex(sDocs->path(), "tate", QString::fromUtf8(kTateSource)).value_or(QString());
    }
    static void TearDownTestSuite() { delete sDocs; }

    void TearDown() override
    {
        for (ZBDocument* d : std::vector<ZBDocument*>(ZBDocument::documents()))
            d->close();
        QApplication::processEvents();
    }

    ZBDrawView* open(const QString& path, QSize size = QSize(700, 900))
    {
        ZBDocument* doc = ZBDocumentController::openDocumentWithPath(path, false);
        if (!doc)
            return nullptr;
        doc->window()->resize(size);
        QApplication::processEvents();
        return doc->drawView();
    }

    TestConfigHome mHome;
    LaunchedApp mApp;
    static QTemporaryDir* sDocs;
    static QString sYoko, sTate;
};

QTemporaryDir* DrawViewTest::sDocs = nullptr;
QString DrawViewTest::sYoko, DrawViewTest::sTate;

TEST_F(DrawViewTest, HorizontalAndVerticalDocumentsShowPageOne)
{
    ASSERT_TRUE(mApp.launched());
    for (const QString& path : {sYoko, sTate}) {
        ASSERT_FALSE(path.isEmpty());
        ZBDrawView* view = open(path);
        ASSERT_TRUE(view) << path.toStdString();
        EXPECT_EQ(view->currentPage(), 0);
        EXPECT_DOUBLE_EQ(view->scrollPageValue(), 0.0);
        view->setViewSizingAdjust(kTagFitToWindow);
        QApplication::processEvents();
        const QImage shot = view->grabViewport();
        const QRect paper = paperRect(shot);
        ASSERT_FALSE(paper.isEmpty());
        const Ink ink = inkIn(shot, paper);
        EXPECT_GT(ink.count, 100) << path.toStdString();
        // Horizontal text starts at the top left of the page, vertical text at the top right.
        const bool tate = path == sTate;
        if (tate)
            EXPECT_GT(ink.centroid.x(), paper.center().x()) << "tate";
        else
            EXPECT_LT(ink.centroid.x(), paper.center().x() + paper.width() / 4) << "yoko";
        EXPECT_LT(ink.centroid.y(), paper.center().y());
        shot.save(QStringLiteral("/tmp/galvora-%1.png").arg(tate ? "tate" : "yoko"));
    }
}

TEST_F(DrawViewTest, PagingKeepsThePlaceWithinThePage)
{
    ZBDrawView* view = open(sYoko);
    ASSERT_TRUE(view);
    ZBDrawManager* manager = view->drawManager();
    ASSERT_EQ(manager->numberOfPages(), 3u);
    ASSERT_LT(view->visibleRect().height(), manager->pager()->pageSlotHeight(0));

    // Paging down goes a page at a time from the top of a page.
    view->scrollPageBy(1);
    EXPECT_NEAR(view->scrollPageValue(), 1.0, 1e-3);
    // A hand scroll to a place within the page: the next step keeps that place.
    view->scrollToPageValue(0.25);
    view->scrollPageBy(1);
    EXPECT_NEAR(view->scrollPageValue(), 1.25, 1e-2);
    EXPECT_NEAR(view->pageScrollFraction(), 0.25, 1e-2);

    // Less than a page of room left below: paging down does not move at all.
    view->scrollToPageValue(2.0);
    const double atLast = view->scrollPageValue();
    view->scrollPageBy(1);
    EXPECT_DOUBLE_EQ(view->scrollPageValue(), atLast);

    // Paging up on the first page keeps the place; from a later page it stops at the top.
    view->scrollToPageValue(0.3);
    view->scrollPageBy(-1);
    EXPECT_NEAR(view->scrollPageValue(), 0.3, 1e-2);
    view->scrollToPageValue(1.3);
    view->scrollPageBy(-2);
    EXPECT_NEAR(view->scrollPageValue(), 0.0, 1e-6);
}

TEST_F(DrawViewTest, EndBeginningAndGoingBack)
{
    ZBDrawView* view = open(sYoko);
    ASSERT_TRUE(view);
    QScrollBar* v = view->verticalScrollBar();
    // The end asks for a place past the last page: the view stops at the bottom.
    view->performAction("moveToEndOfDocument:", nullptr);
    EXPECT_EQ(v->value(), v->maximum());
    EXPECT_EQ(view->currentPage(), 2);
    view->performAction("moveToBeginningOfDocument:", nullptr);
    EXPECT_EQ(v->value(), 0);

    EXPECT_DOUBLE_EQ(view->preLocation(), -1.0);
    view->scrollToPageValue_remember(2.0, true);
    const double there = view->scrollPageValue();
    view->goBack();
    EXPECT_NEAR(view->scrollPageValue(), 0.0, 1e-6);
    view->goBack();
    EXPECT_NEAR(view->scrollPageValue(), there, 1e-6);
}

TEST_F(DrawViewTest, NavigationKeysWithoutModifiers)
{
    ZBDrawView* view = open(sYoko);
    ASSERT_TRUE(view);
    QScrollBar* v = view->verticalScrollBar();
    struct Row {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        bool handled;
    };
    // clang-format off
    const Row rows[] = {{Qt::Key_End, Qt::NoModifier, true},  {Qt::Key_Home, Qt::NoModifier, true},
                        {Qt::Key_PageDown, Qt::NoModifier, true}, {Qt::Key_PageUp, Qt::NoModifier, true},
                        {Qt::Key_End, Qt::ShiftModifier, false}, {Qt::Key_PageDown, Qt::AltModifier, false},
                        {Qt::Key_Delete, Qt::NoModifier, false}};
    // clang-format on
    for (const Row& row : rows) {
        QKeyEvent event(QEvent::KeyPress, row.key, row.mods);
        EXPECT_EQ(view->handle_KeyEvent(&event), row.handled) << int(row.key);
    }
    view->setFocus();
    QTest::keyClick(view, Qt::Key_End);
    EXPECT_EQ(v->value(), v->maximum());
    QTest::keyClick(view, Qt::Key_Home);
    EXPECT_EQ(v->value(), 0);
    QTest::keyClick(view, Qt::Key_PageDown);
    EXPECT_NEAR(view->scrollPageValue(), 1.0, 1e-3);
}

TEST_F(DrawViewTest, FitKindsGiveTheirScales)
{
    ZBDrawView* view = open(sYoko);
    ASSERT_TRUE(view);
    ZBDrawManager* manager = view->drawManager();
    const double toView = 72.0 / effectiveScreenDotsPerInch();
    for (long tag : {kTagFitToWindow, kTagFitToWidth, kTagFitToImage}) {
        view->setViewSizingAdjust(tag);
        QApplication::processEvents();
        const double W = view->viewport()->width(), H = view->viewport()->height();
        const QSizeF fit = manager->pager()->fitSize();
        double expected = 0;
        if (tag == kTagFitToWindow)
            expected = std::min(W / fit.width(), H / fit.height()) * toView;
        else if (tag == kTagFitToWidth)
            expected = W / fit.width() * toView;
        else
            expected = W / manager->pager()->contentUnionFrame().width() * 0.98 * toView;
        EXPECT_NEAR(view->sizingScale(), expected, 1e-9) << tag;
        EXPECT_NEAR(manager->normalSizingScale(), expected, 1e-9) << tag;
    }
    // A fixed scale stays whatever the window's size.
    view->setViewSizingAdjust(150);
    view->window()->resize(500, 600);
    QApplication::processEvents();
    EXPECT_DOUBLE_EQ(view->sizingScale(), 1.5);
    // No pages: the fit kinds give 1.
    ZBDrawManager empty(nullptr, nullptr);
    EXPECT_DOUBLE_EQ(empty.normalSizingScale_AdjustedToFrame(), 1.0);
}

// Page 0's paper in the viewport's pixels.
QRect paperOfFirstPage(ZBDrawView* view)
{
    QRectF paper;
    view->drawManager()->pager()->getPageRects(0, &paper, nullptr, nullptr);
    const double ppu = view->pixelsPerUnit();
    const QPointF topLeft = view->viewPointFromImagePoint(paper.topLeft()) - view->visibleRect().topLeft();
    return QRectF(topLeft * ppu, paper.size() * ppu).toAlignedRect().adjusted(2, 2, -2, -2);
}

TEST_F(DrawViewTest, RotationTagsTurnAndMirrorThePage)
{
    ZBDrawView* view = open(sYoko, QSize(1000, 1000));
    ASSERT_TRUE(view);
    ZBDrawManager* manager = view->drawManager();
    view->setViewSizingAdjust(kTagFitToWindow);
    view->scrollToPageValue(0);  // a state kept from an earlier test may have scrolled
    QApplication::processEvents();
    QImage shot = view->grabViewport();
    QRect paper = paperOfFirstPage(view);
    const Ink upright = inkIn(shot, paper);
    ASSERT_GT(upright.count, 60) << paper.x() << "," << paper.y() << " " << paper.width() << "x" << paper.height()
                                 << " in " << shot.width() << "x" << shot.height();
    const QPointF u0((upright.centroid.x() - paper.left()) / paper.width(),
                     (upright.centroid.y() - paper.top()) / paper.height());
    for (int tag = 0; tag <= 4; ++tag) {
        view->rotateAllImages(0);
        view->rotateAllImages(tag);
        QApplication::processEvents();
        EXPECT_EQ(manager->pager()->orientationOfPage(0), uint8_t(tag)) << tag;
        EXPECT_NEAR(view->scrollPageValue(), 0.0, 1e-6) << tag;
        shot = view->grabViewport();
        paper = paperOfFirstPage(view);
        if (tag == 3)
            shot.save(QStringLiteral("/tmp/galvora-turned.png"));
        const Ink ink = inkIn(shot, paper);
        ASSERT_GT(ink.count, 60) << tag;
        // Where the orientation puts the upright centroid on the turned paper.
        QPointF expected(u0.x(), u0.y());
        mapPointByOrientation(tag, &expected, QRectF(0, 0, 1, 1));
        QRectF unit(0, 0, 1, 1);
        mapRectByOrientation(tag, &unit, QRectF(0, 0, 1, 1));
        expected = QPointF((expected.x() - unit.x()) / unit.width(), (expected.y() - unit.y()) / unit.height());
        const QPointF got((ink.centroid.x() - paper.left()) / paper.width(),
                          (ink.centroid.y() - paper.top()) / paper.height());
        EXPECT_NEAR(got.x(), expected.x(), 0.03) << "tag " << tag;
        EXPECT_NEAR(got.y(), expected.y(), 0.03) << "tag " << tag;
        // A quarter turn lays the paper on its side.
        if (tag == 1 || tag == 3)
            EXPECT_GT(paper.width(), paper.height()) << tag;
        else
            EXPECT_LT(paper.width(), paper.height()) << tag;
    }
    // Tag 0 to 3 set the quarter turns and keep the mirror; tag 4 toggles the mirror.
    view->rotateAllImages(0);
    const int64_t current = view->currentPage();
    const uint8_t start = manager->pager()->orientationOfPage(uint64_t(current));
    EXPECT_EQ(start, 4);  // the mirror of the last loop stays
    view->rotateImage(4);
    EXPECT_EQ(manager->pager()->orientationOfPage(uint64_t(current)), 0);
    view->rotateImage(1);
    EXPECT_EQ(manager->pager()->orientationOfPage(uint64_t(current)), 1);
    view->rotateImage(4);
    EXPECT_EQ(manager->pager()->orientationOfPage(uint64_t(current)), 5);
}

TEST_F(DrawViewTest, TwoHundredPercentMatchesTheLibraryRendering)
{
    ZBDrawView* view = open(sYoko);
    ASSERT_TRUE(view);
    ZBDrawManager* manager = view->drawManager();
    view->changeViewScaling(200);
    QApplication::processEvents();
    ASSERT_DOUBLE_EQ(view->sizingScale(), 2.0);
    // The text block's top left, a little above the heading.
    const QRectF content = manager->pager()->contentFrameOnPaper(0);
    view->setImageScroll_forView(content.topLeft() - QPointF(10, 10));
    QApplication::processEvents();
    const QImage shot = view->grabViewport();
    shot.save(QStringLiteral("/tmp/galvora-200.png"));

    // The page drawn by the draw manager alone at the same scale and place.
    const double ppu = view->pixelsPerUnit();
    const QPointF origin = view->imageScroll_ForView();
    QImage ours(shot.size(), QImage::Format_ARGB32_Premultiplied);
    ours.fill(Qt::white);
    {
        QPainter painter(&ours);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(ppu * shot.devicePixelRatio(), ppu * shot.devicePixelRatio());
        painter.translate(-origin);
        PainterGraphicsContext context(&painter);
        manager->printPage_inCG_bitmapDPI(0, context, 0);
    }
    ours.save(QStringLiteral("/tmp/galvora-200-library.png"));
    ASSERT_EQ(ours.size(), shot.size());
    const Ink inkShot = inkIn(shot, shot.rect());
    const Ink inkOurs = inkIn(ours, ours.rect());
    ASSERT_GT(inkShot.count, 500);
    EXPECT_NEAR(double(inkShot.count) / inkOurs.count, 1.0, 0.02);
    EXPECT_NEAR(inkShot.centroid.x(), inkOurs.centroid.x(), 1.0);
    EXPECT_NEAR(inkShot.centroid.y(), inkOurs.centroid.y(), 1.0);
    double diff = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            diff += std::abs(qGray(shot.pixel(x, y)) - qGray(ours.pixel(x, y)));
    EXPECT_LT(diff / (shot.width() * shot.height()), 1.0);
}

// A child widget over the pages that draws a small square where it is moved, as the huge
// cursor and the tracking overlays do; it lets the pages show through everywhere else.
class MovingMark : public QWidget {
public:
    explicit MovingMark(QWidget* parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setGeometry(parent->rect());
        show();
    }
    void moveMarkTo(const QPoint& at)
    {
        update(mMark);
        mMark = QRect(at, QSize(24, 24));
        update(mMark);
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(mMark, Qt::red); }

private:
    QRect mMark;
};

TEST_F(DrawViewTest, PaintsThatOnlyExposeTheDrawnPagesCopyThemAndRedisplayDrawsAgain)
{
    ZBDrawView* view = open(sYoko);
    ASSERT_TRUE(view);
    view->changeViewScaling(100);
    view->scrollToPageValue(0);
    QApplication::processEvents();
    const QImage drawn = view->grabViewport();
    ASSERT_GT(inkIn(drawn, drawn.rect()).count, 500);
    const uint64_t draws = view->pageDrawCount();

    // A mark moved over the text forty times: the pages are not drawn again, and where the
    // mark was they show as they were drawn.
    {
        MovingMark mark(view->viewport());
        for (int i = 0; i < 40; ++i) {
            mark.moveMarkTo(QPoint(60 + 9 * i, 80 + 5 * i));
            QApplication::processEvents();
        }
        EXPECT_EQ(view->pageDrawCount(), draws);
        const QImage withMark = view->viewport()->grab().toImage();
        EXPECT_EQ(withMark.pixelColor(60 + 9 * 39 + 12, 80 + 5 * 39 + 12), QColor(Qt::red));
    }
    QApplication::processEvents();
    EXPECT_EQ(view->pageDrawCount(), draws);
    EXPECT_EQ(view->grabViewport(), drawn);

    // The same pixels as a drawing from nothing.
    view->setNeedsDisplay();
    QApplication::processEvents();
    EXPECT_GT(view->pageDrawCount(), draws);
    EXPECT_EQ(view->grabViewport(), drawn);

    // A selection is drawn in, and goes again.
    const uint64_t beforeSelection = view->pageDrawCount();
    view->selectTextInPage_range_selFlags(0, ZRange{0, 12}, 2);
    QApplication::processEvents();
    const QImage selected = view->grabViewport();
    EXPECT_GT(view->pageDrawCount(), beforeSelection);
    EXPECT_NE(selected, drawn);
    view->setNeedsDisplay();
    EXPECT_EQ(view->grabViewport(), selected);
    view->release_selection();
    view->scrollToPageValue(0);
    QApplication::processEvents();
    EXPECT_EQ(view->grabViewport(), drawn);

    // Scrolling and zooming draw the new place; coming back shows the first drawing again.
    for (const auto& [change, undo] : std::vector<std::pair<std::function<void()>, std::function<void()>>>{
             {[&] { view->scrollLineByX_y(0, 3); }, [&] { view->scrollToPageValue(0); }},
             {[&] { view->changeViewScaling(150); }, [&] { view->changeViewScaling(100); }},
         }) {
        const uint64_t before = view->pageDrawCount();
        change();
        QApplication::processEvents();
        EXPECT_NE(view->grabViewport(), drawn);
        EXPECT_GT(view->pageDrawCount(), before);
        undo();
        QApplication::processEvents();
        EXPECT_EQ(view->grabViewport(), drawn);
    }
}

}  // namespace
