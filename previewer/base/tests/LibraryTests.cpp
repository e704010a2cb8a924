/*
 * Checks the small building blocks: byte buffers with fixed or growing storage, typed arrays,
 * colour conversion, and range and rectangle helpers. The buffer and array calls signal failure by
 * returning null, so the tests check the pointer as well as the resulting length or contents. Each
 * test builds its own objects, so they can run in any order.
 */
#include "StMutableData.h"
#include "GraphicsContext.h"
#include "ZPreviewUtils.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>

TEST(Buffers, FixedBufferNeverGrows)
{
    StBuffer<256> buffer;
    EXPECT_NE(buffer.setLength(256), nullptr);
    // The capacity itself is still allowed; one byte more fails and leaves the length at 256.
    EXPECT_EQ(buffer.setLength(257), nullptr);
    EXPECT_EQ(buffer.length(), 256u);
    buffer.setLength(3);
    std::memcpy(buffer.mutableBytes(), "abc", 3);
    // Inserting at offset 1 moves "bc" two places right before "XY" goes in.
    ASSERT_NE(buffer.insertBytes(1, "XY", 2), nullptr);
    EXPECT_EQ(std::memcmp(buffer.mutableBytes(), "aXYbc", 5), 0);
    // 5 + 252 = 257 is one byte too many, so the append fails and the length stays 5.
    EXPECT_EQ(buffer.appendBytes(nullptr, 252), nullptr);
    EXPECT_EQ(buffer.length(), 5u);
}

TEST(Buffers, MutableDataMovesToOverflowOnce)
{
    StMutableData<256> data;
    ASSERT_NE(data.setLength(200), nullptr);
    for (int i = 0; i < 200; ++i)
        static_cast<uint8_t*>(data.mutableBytes())[i] = uint8_t(i);
    void* p = data.setLength(300);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(data.usesOverflow());
    // Growing moved the bytes to other storage, so pointers fetched before setLength must not be
    // used after it.
    EXPECT_EQ(p, data.mutableBytes());
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(static_cast<uint8_t*>(p)[i], uint8_t(i));
    ASSERT_NE(data.setLength(10), nullptr);
    // Shrinking below 256 does not move the data back inside.
    EXPECT_TRUE(data.usesOverflow());
    EXPECT_EQ(data.length(), 10u);
    EXPECT_EQ(static_cast<uint8_t*>(data.mutableBytes())[9], 9);

    // Appending past the inner storage grows too.
    StMutableData<8> small;
    ASSERT_NE(small.appendBytes("0123456", 7), nullptr);
    EXPECT_FALSE(small.usesOverflow());
    // 7 + 5 = 12 bytes no longer fit the inner 8; the first seven must survive the move.
    ASSERT_NE(small.appendBytes("789ab", 5), nullptr);
    EXPECT_TRUE(small.usesOverflow());
    EXPECT_EQ(small.length(), 12u);
    EXPECT_EQ(std::memcmp(small.mutableBytes(), "0123456789ab", 12), 0);
}

TEST(Arrays, CopyAndReserve)
{
    ZArray<int> a, b;
    for (int i = 0; i < 5; ++i)
        a.append(i * 10);
    b.append(99);
    ASSERT_NE(Z_Array_copyFrom(b, a), nullptr);
    // The copy replaces the 99 that was there; appending would give a count of 6.
    ASSERT_EQ(b.count(), 5u);
    EXPECT_EQ(b[4], 40);
    ZArray<double> other;
    EXPECT_EQ(Z_Array_copyFrom(b, other), nullptr);

    ASSERT_NE(Z_Array_reserveElements(a, 100), nullptr);
    EXPECT_EQ(a.count(), 5u);
    const int* before = a.data();
    for (int i = 0; i < 100; ++i)
        a.append(i);
    // The reserve is room beyond the current count: 5 + 100 = 105 elements fit without moving.
    EXPECT_EQ(a.data(), before);  // no reallocation within the reserve
}

TEST(Colours, CmykAndComparisons)
{
    const struct {
        double c, m, y, k, r, g, b;
    } cases[] = {
        {0, 0, 0, 0, 1, 1, 1}, {1, 0, 0, 0, 0, 1, 1}, {0.5, 0.5, 0.5, 0.5, 0.25, 0.25, 0.25},
        {0, 0, 0, 1, 0, 0, 0}, {1, 1, 1, 1, 0, 0, 0},
    };
    for (const auto& c : cases) {
        const ZRGB rgb = cmykToRGB(c.c, c.m, c.y, c.k);
        // Each channel is (1 - ink) * (1 - black), so halves give 0.5 * 0.5 = 0.25.
        EXPECT_TRUE(rgbNearlyEqual(rgb, {c.r, c.g, c.b})) << c.c << c.m << c.y << c.k;
    }
    // A channel may be off by 0.0009 but not by 0.0015.
    EXPECT_TRUE(rgbNearlyEqual({0.5, 0.5, 0.5}, {0.5009, 0.4991, 0.5}));
    EXPECT_FALSE(rgbNearlyEqual({0.5, 0.5, 0.5}, {0.5, 0.5, 0.5015}));
}

TEST(Ranges, BeginEndForms)
{
    // An end of NSNotFound is kept as the length instead of being subtracted from.
    EXPECT_EQ(rangeFromBeginEnd(5, NSNotFound), (ZRange{5, NSNotFound}));
    EXPECT_EQ(rangeFromBeginEnd(5, 9), (ZRange{5, 4}));
    uint64_t begin = 0, end = 0;
    // A location of NSNotFound makes both ends NSNotFound; the length 3 is ignored.
    getBeginEndOfRange(NSNotFound, 3, &begin, &end);
    EXPECT_EQ(begin, NSNotFound);
    EXPECT_EQ(end, NSNotFound);
    // Either output may be null; the end is exclusive, 2 + 3 = 5.
    getBeginEndOfRange(2, 3, nullptr, &end);
    EXPECT_EQ(end, 5u);
    QPointF o, f;
    getRectMinMaxPoints(QRectF(1, 2, 3, 4), &o, &f);
    EXPECT_EQ(o, QPointF(1, 2));
    EXPECT_EQ(f, QPointF(4, 6));
}
