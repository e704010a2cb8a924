/*
 * Checks that a text box measures and paints one line of text, and that a sample built with an
 * unknown font name still gets a font of the requested size.
 */
#include "GraphicsContext.h"
#include "ZNSTextBox.h"

#include <gtest/gtest.h>

TEST(TextBox, MeasuresOneLineAndDraws)
{
    ZNSTextBox box;
    EXPECT_TRUE(box.boundingRect().isNull());
    const QString text = "12345";
    box.setString(&text);
    // Null after a real string must keep the text: the bounds and the inked pixels checked below
    // depend on it.
    box.setString(nullptr);
    QFont font("Courier");
    font.setPointSizeF(12);
    box.setFont(&font);
    const QRectF bounds = box.boundingRect();
    EXPECT_GT(bounds.width(), 20);
    EXPECT_LT(bounds.height(), 30);
    BitmapGraphicsContext bitmap(100, 30);
    box.drawAtPoint(&bitmap, QPointF(2, 2));
    int inked = 0;
    const QImage image = bitmap.copyImage();
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 100; ++x)
            inked += qAlpha(image.pixel(x, y)) > 0;
    EXPECT_GT(inked, 20);
}

TEST(TextBox, SampleFallsBackToCourier)
{
    const QString unknown = "NoSuchFontAnywhere-W9";
    ZSampleText sample(QChar(0x3042), &unknown, 14);
    EXPECT_EQ(sample.string, QString(QChar(0x3042)));
    EXPECT_EQ(sample.attributes.font().pointSizeF(), 14);
    EXPECT_NE(sample.attributes.font().family(), unknown);
}
