/*
 * Exercises the drawing contexts by drawing through them and checking what comes out: pixels of a
 * bitmap, recorded bounds of a measuring context, or the bytes of a PDF. Bitmap cases use opaque
 * colours and whole-pixel edges where they compare exactly, and tolerances where alpha or shading
 * rounds. The PDF cases close an inner scope before reading the buffer, because the document is
 * complete only once its painter has ended.
 */
#include "GraphicsContext.h"

#include <QBuffer>
#include <QPainter>
#include <QPdfWriter>

#include <gtest/gtest.h>

namespace {
// Reads through `copyImage`, which ends pending painting first, so a test may go on drawing
// afterwards. The colour comes back unpremultiplied, which lets it be compared with the colour
// that was set. Each call copies the whole bitmap, which is fine at these sizes.
QColor pixel(const BitmapGraphicsContext& bitmap, int x, int y)
{
    return QColor::fromRgba(bitmap.copyImage().pixel(x, y));
}
}  // namespace

TEST(GraphicsContext, BitmapStartsTransparentAndZeroSidesBecomeOne)
{
    BitmapGraphicsContext bitmap(0, 3);
    ASSERT_TRUE(bitmap.isValid());
    EXPECT_EQ(bitmap.image().width(), 1);
    EXPECT_EQ(bitmap.image().format(), QImage::Format_ARGB32_Premultiplied);
    // Row 2 exists only if the height of 3 was kept while the width of 0 became 1.
    EXPECT_EQ(pixel(bitmap, 0, 2).alpha(), 0);
}

TEST(GraphicsContext, TransformClipAndSaveRestore)
{
    BitmapGraphicsContext bitmap(20, 20);
    bitmap.saveState();
    bitmap.translate(10, 0);
    // The clip is given after the translation, so it covers x 10 to 15 and y 0 to 5 in device
    // pixels.
    bitmap.clipToRect(QRectF(0, 0, 5, 5));
    bitmap.setFillColor(Qt::red);
    // In device space this spans x 0 to 30 and covers the whole bitmap, so only the clip decides
    // which pixels turn red.
    bitmap.fillRect(QRectF(-10, 0, 30, 30));
    EXPECT_EQ(bitmap.clipBoundingBox(), QRectF(0, 0, 5, 5));
    bitmap.restoreState();
    // One restore must bring back the matrix, the clip and the fill colour together; black is the
    // colour a fresh state starts with.
    EXPECT_EQ(bitmap.clipBoundingBox(), QRectF(0, 0, 20, 20));
    EXPECT_EQ(bitmap.fillColor(), QColor(Qt::black));
    EXPECT_EQ(pixel(bitmap, 12, 2), QColor(Qt::red));  // inside the moved clip
    EXPECT_EQ(pixel(bitmap, 2, 2).alpha(), 0);         // left of it
    EXPECT_EQ(pixel(bitmap, 12, 8).alpha(), 0);        // below it
}

TEST(GraphicsContext, DarkenKeepsTheDarkerComponent)
{
    BitmapGraphicsContext bitmap(4, 4);
    bitmap.setFillColor(QColor(200, 50, 200));
    bitmap.fillRect(QRectF(0, 0, 4, 4));
    bitmap.setBlendMode(GraphicsBlendMode::Darken);
    bitmap.setFillColor(QColor(100, 100, 250));
    bitmap.fillRect(QRectF(0, 0, 4, 4));
    // The minimum is taken per component, not per colour: min(200, 100), min(50, 100) and min(200,
    // 250) give 100, 50, 200, a mix that neither fill has.
    EXPECT_EQ(pixel(bitmap, 1, 1), QColor(100, 50, 200));
}

TEST(GraphicsContext, GroupAlphaComposesOverlapsOnce)
{
    // Two overlapping opaque squares at alpha 0.5: per shape the overlap is darker than
    // the rest; as a group it is even.
    auto draw = [](bool group) {
        auto bitmap = std::make_unique<BitmapGraphicsContext>(30, 10);
        // Alpha has to be set before the group begins, since the group takes the value current at
        // that moment.
        bitmap->setAlpha(0.5);
        if (group)
            bitmap->beginTransparencyGroup();
        bitmap->setFillColor(Qt::black);
        bitmap->fillRect(QRectF(0, 0, 20, 10));
        bitmap->fillRect(QRectF(10, 0, 20, 10));
        if (group)
            bitmap->endTransparencyGroup();
        return bitmap;
    };
    auto plain = draw(false);
    auto grouped = draw(true);
    // Drawn one by one, the overlap reaches 1 - 0.5 * 0.5 = 0.75, about 191, against about 128
    // where a single square lies. That gap of some 63 clears the margin of 40.
    EXPECT_GT(pixel(*plain, 15, 5).alpha(), pixel(*plain, 5, 5).alpha() + 40);
    EXPECT_NEAR(pixel(*grouped, 15, 5).alpha(), pixel(*grouped, 5, 5).alpha(), 2);
    EXPECT_NEAR(pixel(*grouped, 5, 5).alpha(), 128, 2);
}

TEST(GraphicsContext, ShadingAndShadow)
{
    BitmapGraphicsContext bitmap(100, 20);
    bitmap.drawLinearShading(QRectF(0, 0, 100, 10), QPointF(0, 0), QPointF(100, 0), Qt::black, Qt::white);
    // The shading runs along x from 0 to 100, so the pixel at 5 is about 5% white (near 14) and
    // the one at 95 about 95% (near 243); the limits leave room for rounding.
    EXPECT_LT(pixel(bitmap, 5, 5).red(), 30);
    EXPECT_GT(pixel(bitmap, 95, 5).red(), 225);
    // A blur of 0 keeps the shadow's edge sharp, so its colour can be compared exactly.
    bitmap.setShadow(QPointF(3, 3), 0, Qt::blue);
    bitmap.setFillColor(Qt::red);
    bitmap.fillRect(QRectF(40, 12, 4, 4));
    EXPECT_EQ(pixel(bitmap, 42, 13), QColor(Qt::red));
    // The square covers x 40 to 44 and y 12 to 16, its shadow x 43 to 47 and y 15 to 19. This
    // pixel lies in the shadow alone.
    EXPECT_EQ(pixel(bitmap, 46, 18), QColor(Qt::blue));
}

TEST(GraphicsContext, MeasuringContextRecordsDeviceBoundsOnly)
{
    MeasuringGraphicsContext measure;
    EXPECT_EQ(measure.painter(), nullptr);
    EXPECT_TRUE(measure.drawnDeviceBounds().isEmpty());
    measure.scale(2, 2);
    measure.fillRect(QRectF(1, 1, 3, 4));
    EXPECT_EQ(measure.drawnDeviceBounds(), QRectF(2, 2, 6, 8));
    // User units are still doubled, so this clip is 0 to 4 in device space on both axes.
    measure.clipToRect(QRectF(0, 0, 2, 2));
    measure.fillRect(QRectF(0, 0, 100, 100));
    // The large fill counts only as far as the clip lets it, as (0, 0) to (4, 4). Joined with the
    // earlier (2, 2) to (8, 10), that gives 8 x 10 from the origin.
    EXPECT_EQ(measure.drawnDeviceBounds(), QRectF(0, 0, 8, 10));
}

TEST(GraphicsContext, PdfWriterPageStaysVector)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        QPainter painter(&writer);
        // Declared after the painter and the writer, the context is destroyed first, then the
        // painter, whose end finishes the document while the writer still exists.
        auto context = GraphicsContext::overPainter(&painter, GraphicsContext::Kind::PDF);
        ASSERT_TRUE(context);
        EXPECT_FALSE(context->drawsToScreen());
        context->setFillColor(Qt::green);
        context->fillRect(QRectF(10, 10, 100, 100));
    }
    const QByteArray pdf = buffer.data();
    ASSERT_TRUE(pdf.startsWith("%PDF"));
    // An image object in the output would mean that the fill was rasterised instead of written as
    // a path.
    EXPECT_FALSE(pdf.contains("/Subtype /Image"));
}

// Drawing code that works on the painter directly and code that goes through the context
// must see one transformation and one clip.
TEST(GraphicsContext, PainterContextSharesThePaintersState)
{
    QImage image(20, 10, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    PainterGraphicsContext context(&painter);
    // No kind was passed, so it is derived from the painter's device, here an image.
    EXPECT_EQ(context.kind(), GraphicsContext::Kind::Bitmap);
    painter.scale(3, 3);
    EXPECT_EQ(context.transform(), QTransform::fromScale(3, 3));
    // The whole device in user space when nothing clips: 20 x 10 pixels are 6.67 x 3.33.
    EXPECT_TRUE(context.clipBoundingBox().intersects(QRectF(5, 2, 1, 1)));
    EXPECT_FALSE(context.clipBoundingBox().intersects(QRectF(7, 0, 1, 1)));
    {
        GraphicsStateSaver saved(context);
        // Set on the painter behind the context's back, under a scale of 3: user 0 to 2 is device
        // 0 to 6.
        painter.setClipRect(QRectF(0, 0, 2, 2));
        EXPECT_FALSE(context.clipBoundingBox().intersects(QRectF(3, 0, 1, 1)));
        context.translate(1, 0);
        // A step of 1 is scaled by 3, so the origin lands at 3; the painter's own step below adds
        // another 3 to make 6.
        EXPECT_EQ(painter.worldTransform().map(QPointF(0, 0)), QPointF(3, 0));
        painter.translate(1, 0);
        EXPECT_EQ(context.transform().map(QPointF(0, 0)), QPointF(6, 0));
        context.setFillColor(Qt::red);
        // From the origin at 6, x -2 to 8 is device 0 to 30. The fill would reach well past the
        // clip, so pixel 7 stays clear only if the painter's clip holds.
        context.fillRect(QRectF(-2, 0, 10, 10));
    }
    EXPECT_EQ(context.transform(), QTransform::fromScale(3, 3));
    // The saver must also undo the clip that was set directly on the painter, not just changes
    // made through the context.
    EXPECT_FALSE(painter.hasClipping());
    painter.end();
    // The fill is clipped to the painter's clip, moved by both translations: x 0..6 in pixels.
    EXPECT_EQ(QColor::fromRgba(image.pixel(1, 1)), QColor(Qt::red));
    EXPECT_EQ(QColor::fromRgba(image.pixel(7, 1)).alpha(), 0);
    GraphicsStateSaver nothing(static_cast<GraphicsContext*>(nullptr));
}

TEST(GraphicsContext, KindOfDevice)
{
    QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
    QBuffer buffer;
    // The writer is only asked what it is; no painter begins on it, so the buffer need not be
    // open.
    QPdfWriter writer(&buffer);
    struct Case {
        const QPaintDevice* device;
        GraphicsContext::Kind kind;
    } cases[] = {
        {&image, GraphicsContext::Kind::Bitmap},
        {&writer, GraphicsContext::Kind::PDF},
        {nullptr, GraphicsContext::Kind::Window},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GraphicsContext::kindOfDevice(c.device), c.kind);
}

TEST(GraphicsContext, PdfContextWritesPageByPage)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        PDFGraphicsContext pdf(&writer);
        EXPECT_EQ(pdf.kind(), GraphicsContext::Kind::PDF);
        EXPECT_EQ(pdf.painter(), nullptr);  // nothing to draw on before the first page
        ASSERT_TRUE(pdf.beginPage(QRectF(0, 0, 200, 300)));
        EXPECT_FALSE(pdf.beginPage(QRectF(0, 0, 10, 10)));  // one page at a time
        pdf.setFillColor(Qt::red);
        pdf.fillRect(QRectF(10, 10, 50, 50));
        pdf.saveState();  // left open: the page's end restores it
        pdf.translate(5, 5);
        pdf.endPage();
        // A media box away from the origin puts its corner at the page's corner.
        ASSERT_TRUE(pdf.beginPage(QRectF(100, 50, 300, 200)));
        // The corner maps exactly to the origin, which also shows that the translation left over
        // from the first page was not carried into this one.
        EXPECT_EQ(pdf.transform().map(QPointF(100, 50)), QPointF(0, 0));
        pdf.endPage();
        // The refused `beginPage` in between is not counted.
        EXPECT_EQ(pdf.pageCount(), 2);
        pdf.close();
        EXPECT_FALSE(pdf.beginPage(QRectF(0, 0, 10, 10)));
        PDFGraphicsContext none(nullptr);
        EXPECT_FALSE(none.beginPage(QRectF(0, 0, 10, 10)));
    }
    const QByteArray bytes = buffer.data();
    EXPECT_TRUE(bytes.startsWith("%PDF"));
    // The character after the name is part of each search, so that the page tree's "/Type /Pages"
    // is not counted as a page.
    EXPECT_EQ(bytes.count("/Type /Page\n") + bytes.count("/Type /Page\r") + bytes.count("/Type /Page "), 2);
}
