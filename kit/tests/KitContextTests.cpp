/*
 * Exercises the page scopes and data consumers that stand between drawing code and a PDF file or
 * byte buffer. Page scopes nest: the innermost one can be looked up from anywhere, and an object
 * handed to the life extender survives until the outermost scope ends. Results are read only after
 * the block that holds the consumer has closed, so the tests cover what the destructors do as
 * well.
 */
#include "GraphicsContext.h"
#include "ZCGLifeExtender.h"
#include "ZKitCGContext.h"
#include "ZMutableData.h"

#include <QFile>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(KitContexts, NestedOnePageScopes)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("out.pdf");
    // A weak pointer watches the object without owning it, so expired() tells when the last owner
    // has let go.
    std::weak_ptr<int> kept;
    {
        // The order of declaration matters: the context and the writer are destroyed before the
        // consumer whose device they write to.
        zkit::ZCGDataConsumer consumer(path);
        ASSERT_NE(consumer.consumer(), nullptr);
        QPdfWriter writer(consumer.consumer());
        PDFGraphicsContext pdf(&writer);
        PDFGraphicsContext other(nullptr);
        EXPECT_EQ(zkit::ZCGOnePage::innermost(), nullptr);
        {
            zkit::ZCGOnePage outer(&pdf, QRectF(0, 0, 200, 300));
            EXPECT_EQ(zkit::ZCGOnePage::innermost(), &outer);
            {
                // A scope whose page cannot begin is still the innermost one while it lasts.
                zkit::ZCGOnePage inner(&other, QRectF(0, 0, 10, 10));
                EXPECT_EQ(zkit::ZCGOnePage::innermost(), &inner);
                auto object = std::make_shared<int>(7);
                kept = object;
                // The local pointer dies with this block, and from then on the life extender alone
                // keeps the object.
                ZCGLifeExtender::keepAlive(object);
            }
            EXPECT_EQ(zkit::ZCGOnePage::innermost(), &outer);
            EXPECT_FALSE(kept.expired());  // only the outermost scope releases
            EXPECT_TRUE(pdf.inPage());
            pdf.setFillColor(Qt::red);
            pdf.fillRect(QRectF(10, 10, 50, 50));
        }
        EXPECT_TRUE(kept.expired());
        EXPECT_FALSE(pdf.inPage());
        EXPECT_EQ(zkit::ZCGOnePage::innermost(), nullptr);
        {
            // Nothing is drawn in this scope, yet it still has to count as a page.
            zkit::ZCGOnePage second(&pdf, QRectF(0, 0, 300, 200));
        }
        EXPECT_EQ(pdf.pageCount(), 2);
        pdf.close();
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_TRUE(bytes.startsWith("%PDF"));
    // The character after the name is part of each pattern, so that the page tree's "/Type /Pages"
    // is not counted as a page.
    EXPECT_EQ(bytes.count("/Type /Page\n") + bytes.count("/Type /Page\r") + bytes.count("/Type /Page "), 2);
}

TEST(KitContexts, DataConsumerAppendsToDataOrReplacesTheFile)
{
    auto data = std::make_shared<QByteArray>("head");
    ZNSMutableData mutableData(data);
    {
        zkit::ZCGDataConsumer toData(&mutableData);
        ASSERT_NE(toData.consumer(), nullptr);
        toData.consumer()->write("tail");
    }
    EXPECT_EQ(*data, QByteArray("headtail"));

    QTemporaryDir dir;
    const QString path = dir.filePath("old.pdf");
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        // This is longer than what is written next, so leftover bytes would show if the file were
        // overwritten without being truncated.
        old.write("a longer old content");
    }
    {
        zkit::ZCGDataConsumer toFile(path);
        ASSERT_NE(toFile.consumer(), nullptr);
        toFile.consumer()->write("new");
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("new"));

    // The constructor does not report a failure itself: an empty path or a missing folder shows
    // only as a null consumer, which callers have to test before writing.
    EXPECT_EQ(zkit::ZCGDataConsumer(QString{}).consumer(), nullptr);
    EXPECT_EQ(zkit::ZCGDataConsumer(dir.filePath("no/such/folder/x.pdf")).consumer(), nullptr);
}
