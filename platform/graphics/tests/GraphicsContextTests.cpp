#include "GraphicsContext.h"

#include <QBuffer>
#include <QPainter>
#include <QPdfWriter>

#include <gtest/gtest.h>

namespace {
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
    EXPECT_EQ(pixel(bitmap, 0, 2).alpha(), 0);
}

TEST(GraphicsContext, TransformClipAndSaveRestore)
{
    BitmapGraphicsContext bitmap(20, 20);
    bitmap.saveState();
    bitmap.translate(10, 0);
    bitmap.clipToRect(QRectF(0, 0, 5, 5));
    bitmap.setFillColor(Qt::red);
    bitmap.fillRect(QRectF(-10, 0, 30, 30));
    EXPECT_EQ(bitmap.clipBoundingBox(), QRectF(0, 0, 5, 5));
    bitmap.restoreState();
    EXPECT_EQ(bitmap.clipBoundingBox(), QRectF(0, 0, 20, 20));
    EXPECT_EQ(bitmap.fillColor(), QColor(Qt::black));
    EXPECT_EQ(pixel(bitmap, 12, 2), QColor(Qt::red));   // inside the moved clip
    EXPECT_EQ(pixel(bitmap, 2, 2).alpha(), 0);          // left of it
    EXPECT_EQ(pixel(bitmap, 12, 8).alpha(), 0);         // below it
}

TEST(GraphicsContext, DarkenKeepsTheDarkerComponent)
{
    BitmapGraphicsContext bitmap(4, 4);
    bitmap.setFillColor(QColor(200, 50, 200));
    bitmap.fillRect(QRectF(0, 0, 4, 4));
    bitmap.setBlendMode(GraphicsBlendMode::Darken);
    bitmap.setFillColor(QColor(100, 100, 250));
    bitmap.fillRect(QRectF(0, 0, 4, 4));
    EXPECT_EQ(pixel(bitmap, 1, 1), QColor(100, 50, 200));
}

TEST(GraphicsContext, GroupAlphaComposesOverlapsOnce)
{
    // Two overlapping opaque squares at alpha 0.5: per shape the overlap is darker than
    // the rest; as a group it is even.
    auto draw = [](bool group) {
        auto bitmap = std::make_unique<BitmapGraphicsContext>(30, 10);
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
    EXPECT_GT(pixel(*plain, 15, 5).alpha(), pixel(*plain, 5, 5).alpha() + 40);
    EXPECT_NEAR(pixel(*grouped, 15, 5).alpha(), pixel(*grouped, 5, 5).alpha(), 2);
    EXPECT_NEAR(pixel(*grouped, 5, 5).alpha(), 128, 2);
}

TEST(GraphicsContext, ShadingAndShadow)
{
    BitmapGraphicsContext bitmap(100, 20);
    bitmap.drawLinearShading(QRectF(0, 0, 100, 10), QPointF(0, 0), QPointF(100, 0), Qt::black, Qt::white);
    EXPECT_LT(pixel(bitmap, 5, 5).red(), 30);
    EXPECT_GT(pixel(bitmap, 95, 5).red(), 225);
    bitmap.setShadow(QPointF(3, 3), 0, Qt::blue);
    bitmap.setFillColor(Qt::red);
    bitmap.fillRect(QRectF(40, 12, 4, 4));
    EXPECT_EQ(pixel(bitmap, 42, 13), QColor(Qt::red));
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
    measure.clipToRect(QRectF(0, 0, 2, 2));
    measure.fillRect(QRectF(0, 0, 100, 100));
    EXPECT_EQ(measure.drawnDeviceBounds(), QRectF(0, 0, 8, 10));
}

TEST(GraphicsContext, PdfWriterPageStaysVector)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        QPainter painter(&writer);
        auto context = GraphicsContext::overPainter(&painter, GraphicsContext::Kind::PDF);
        ASSERT_TRUE(context);
        EXPECT_FALSE(context->drawsToScreen());
        context->setFillColor(Qt::green);
        context->fillRect(QRectF(10, 10, 100, 100));
    }
    const QByteArray pdf = buffer.data();
    ASSERT_TRUE(pdf.startsWith("%PDF"));
    EXPECT_FALSE(pdf.contains("/Subtype /Image"));
}
