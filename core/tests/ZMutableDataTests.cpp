/*
 * Tests two growable byte buffers behind one interface: one manages its own block, the other works
 * on a QByteArray that can be shared. A table of operations runs against both, and separate tests
 * cover what differs, such as capacity, zero filling and the null state. Each change returns the
 * address of the content afterwards, or null on failure. A success with no block to point at
 * returns a sentinel instead, so null stays free to mean failure.
 */
#include "ZMutableData.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <string>

namespace {

// Added to any length above 0, this wraps around to a small number, which the overflow cases
// depend on.
constexpr uint64_t kMaxLength = std::numeric_limits<uint64_t>::max();

std::string contentOf(ZMutableData& d)
{
    // A buffer without storage has a null address, which must not reach the string constructor.
    if (d.length() == 0)
        return {};
    return std::string(static_cast<const char*>(d.mutableBytes()), d.length());
}

// Both buffers run the same operations and must agree on the bytes.
template <typename T>
class ZMutableDataImplTest : public ::testing::Test {
};

using Implementations = ::testing::Types<ZDataBuffer, ZNSMutableData>;
// Every TYPED_TEST of the suite is built and run once for each of the two classes.
TYPED_TEST_SUITE(ZMutableDataImplTest, Implementations);

struct OpCase {
    const char* name;
    std::string initial;
    std::function<void*(ZMutableData&)> op;
    std::optional<std::string> expected;  // nullopt: the operation fails, content unchanged
};

// Arguments are position, old length, new bytes, new length: replacing 2 bytes at 1 of "abcde" by
// "XYZ" drops "bc" and gives "aXYZde". The failing rows aim at sums that wrap: 2 + kMaxLength is
// 1, and 5 + (kMaxLength - 2) is 2, both of which look like lengths that fit. The huge append has
// just one byte behind its pointer, so it must be refused before anything is copied.
const OpCase kOpCases[] = {
    // clang-format off
    {"append", "abc", [](ZMutableData& d) { return d.appendBytes("xy", 2); }, "abcxy"},
    {"appendToEmpty", "", [](ZMutableData& d) { return d.appendBytes("xy", 2); }, "xy"},
    {"insertFront", "abc", [](ZMutableData& d) { return d.insertBytes(0, "xy", 2); }, "xyabc"},
    {"insertMiddle", "abc", [](ZMutableData& d) { return d.insertBytes(1, "xy", 2); }, "axybc"},
    {"insertAtEnd", "abc", [](ZMutableData& d) { return d.insertBytes(3, "xy", 2); }, "abcxy"},
    {"deleteMiddle", "abcde", [](ZMutableData& d) { return d.deleteBytes(1, 3); }, "ae"},
    {"deleteAll", "abcde", [](ZMutableData& d) { return d.deleteBytes(0, 5); }, ""},
    {"replaceLonger", "abcde",
     [](ZMutableData& d) { return d.replaceBytes(1, 2, "XYZ", 3); }, "aXYZde"},
    {"replaceByNothing", "abcde",
     [](ZMutableData& d) { return d.replaceBytes(1, 2, nullptr, 0); }, "ade"},
    {"replaceSameLength", "abcde",
     [](ZMutableData& d) { return d.replaceBytes(3, 2, "XY", 2); }, "abcXY"},
    {"replaceShorterAtFront", "abcde",
     [](ZMutableData& d) { return d.replaceBytes(0, 3, "Q", 1); }, "Qde"},
    {"setBytes", "abcde", [](ZMutableData& d) { return d.setBytes("hi", 2); }, "hi"},
    {"setLengthShorter", "abcde", [](ZMutableData& d) { return d.setLength(2); }, "ab"},
    {"setLengthSame", "abcde", [](ZMutableData& d) { return d.setLength(5); }, "abcde"},

    // Zero-length changes succeed, also before any storage exists.
    {"appendNothingToEmpty", "", [](ZMutableData& d) { return d.appendBytes(nullptr, 0); }, ""},
    {"insertNothingToEmpty", "", [](ZMutableData& d) { return d.insertBytes(0, "x", 0); }, ""},
    {"deleteNothingFromEmpty", "", [](ZMutableData& d) { return d.deleteBytes(0, 0); }, ""},
    {"setLengthZeroOnEmpty", "", [](ZMutableData& d) { return d.setLength(0); }, ""},
    {"increaseByZeroOnEmpty", "", [](ZMutableData& d) { return d.increaseLengthBy(0); }, ""},
    {"setNoBytesOnEmpty", "", [](ZMutableData& d) { return d.setBytes(nullptr, 0); }, ""},
    {"deleteNothingAtEnd", "abc", [](ZMutableData& d) { return d.deleteBytes(3, 0); }, "abc"},

    // Out of the content or beyond any representable length.
    {"insertBeyondEnd", "abcde", [](ZMutableData& d) { return d.insertBytes(6, "x", 1); },
     std::nullopt},
    {"deletePastEnd", "abcde", [](ZMutableData& d) { return d.deleteBytes(3, 3); },
     std::nullopt},
    {"deleteNothingBeyondEnd", "abcde", [](ZMutableData& d) { return d.deleteBytes(6, 0); },
     std::nullopt},
    {"replaceRangeWraps", "abcde",
     [](ZMutableData& d) { return d.replaceBytes(2, kMaxLength, "x", 1); }, std::nullopt},
    {"replaceBeyondEnd", "abcde",
     [](ZMutableData& d) { return d.replaceBytes(5, 1, "x", 1); }, std::nullopt},
    {"increaseOverflows", "abcde", [](ZMutableData& d) { return d.increaseLengthBy(kMaxLength); },
     std::nullopt},
    {"setLengthHuge", "abcde", [](ZMutableData& d) { return d.setLength(kMaxLength); },
     std::nullopt},
    {"appendHuge", "abcde", [](ZMutableData& d) { return d.appendBytes("x", kMaxLength - 2); },
     std::nullopt},
    // clang-format on
};

TYPED_TEST(ZMutableDataImplTest, OperationTable)
{
    for (const OpCase& c : kOpCases) {
        SCOPED_TRACE(c.name);
        TypeParam buffer;
        // Rows with empty content skip the append, so their operation meets a buffer that has had
        // no change at all.
        if (!c.initial.empty()) {
            ASSERT_NE(buffer.appendBytes(c.initial.data(), c.initial.size()), nullptr);
        }
        void* result = c.op(buffer);
        if (c.expected) {
            EXPECT_NE(result, nullptr);
            EXPECT_EQ(contentOf(buffer), *c.expected);
            EXPECT_EQ(buffer.length(), c.expected->size());
        } else {
            EXPECT_EQ(result, nullptr);
            // A refused change must leave the bytes alone, not just return null.
            EXPECT_EQ(contentOf(buffer), c.initial);
        }
    }
}

TYPED_TEST(ZMutableDataImplTest, ResultIsTheBytesAfterTheChange)
{
    TypeParam buffer;
    void* p = buffer.appendBytes("abcdefgh", 8);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p, buffer.mutableBytes());
    // The content grows from 8 to 8 - 2 + 10 = 16 bytes and the block may move, so the earlier
    // address is replaced by the new result.
    p = buffer.replaceBytes(2, 2, "0123456789", 10);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p, buffer.mutableBytes());
    EXPECT_EQ(contentOf(buffer), "ab0123456789efgh");
}

TEST(ZNSMutableDataTest, GrowthIsZeroFilled)
{
    ZNSMutableData d;
    d.appendBytes("ab", 2);
    ASSERT_NE(d.increaseLengthBy(2), nullptr);
    ASSERT_NE(d.setLength(6), nullptr);
    // The explicit length keeps the zero bytes, at which a plain C string would end.
    EXPECT_EQ(contentOf(d), std::string("ab\0\0\0\0", 6));
}

TEST(ZNSMutableDataTest, SharesTheGivenArray)
{
    auto array = std::make_shared<QByteArray>("abc");
    ZNSMutableData d(array);
    EXPECT_FALSE(d.isNull());
    EXPECT_EQ(d.length(), 3u);
    d.appendBytes("de", 2);
    EXPECT_EQ(*array, QByteArray("abcde"));
    // The array is changed behind the buffer's back. The sixth byte shows up because the buffer
    // asks the array for its length and keeps no copy.
    array->append('f');
    EXPECT_EQ(contentOf(d), "abcdef");
}

TEST(ZNSMutableDataTest, OverNullEveryChangeFails)
{
    ZNSMutableData d(nullptr);
    EXPECT_TRUE(d.isNull());
    EXPECT_EQ(d.length(), 0u);
    EXPECT_EQ(d.mutableBytes(), nullptr);
    EXPECT_EQ(d.appendBytes("x", 1), nullptr);
    // Even a change of length zero fails when there is no array, unlike in ZDataBuffer without a
    // block, where it succeeds.
    EXPECT_EQ(d.appendBytes(nullptr, 0), nullptr);
    EXPECT_EQ(d.setLength(0), nullptr);
    EXPECT_EQ(d.insertBytes(0, "x", 1), nullptr);
    EXPECT_EQ(d.setBytes("x", 1), nullptr);
}

TEST(ZNSMutableDataTest, NewOneIsEmptyNotNull)
{
    ZNSMutableData d;
    EXPECT_FALSE(d.isNull());
    EXPECT_EQ(d.length(), 0u);
}

TEST(ZDataBufferTest, GrowsToTwiceTheAskedLength)
{
    ZDataBuffer b;
    EXPECT_TRUE(b.isNull());
    void* first = b.setLength(10);
    ASSERT_NE(first, nullptr);
    // Capacity is twice the length asked for at the time of growth: 10 gives 20, 15 still fits,
    // and 25 gives 50.
    EXPECT_EQ(b.capacity(), 20u);
    // Known bytes are written so that the checks below can tell whether a move of the block
    // carried them along.
    std::memcpy(first, "0123456789", 10);

    EXPECT_EQ(b.setLength(15), first);
    EXPECT_EQ(b.capacity(), 20u);

    ASSERT_NE(b.setLength(25), nullptr);
    EXPECT_EQ(b.capacity(), 50u);
    EXPECT_EQ(std::memcmp(b.mutableBytes(), "0123456789", 10), 0);

    // Shrinking keeps the block, and growing back within it keeps the bytes.
    ASSERT_NE(b.setLength(3), nullptr);
    EXPECT_EQ(b.capacity(), 50u);
    ASSERT_NE(b.setLength(10), nullptr);
    EXPECT_EQ(std::memcmp(b.mutableBytes(), "0123456789", 10), 0);
}

TEST(ZDataBufferTest, FailedGrowthChangesNothing)
{
    ZDataBuffer b;
    b.appendBytes("abc", 3);
    void* block = b.mutableBytes();
    const uint64_t capacity = b.capacity();
    // The length is 2^63, which is representable, but its double wraps to 0. The growth must
    // notice this and not allocate a tiny block. In the next line the sum of length and room
    // already wraps: 3 + kMaxLength is 2.
    EXPECT_EQ(b.setLength(kMaxLength / 2 + 1), nullptr);
    EXPECT_EQ(b.reserve(kMaxLength), nullptr);
    EXPECT_EQ(b.mutableBytes(), block);
    EXPECT_EQ(b.capacity(), capacity);
    EXPECT_EQ(contentOf(b), "abc");
}

TEST(ZDataBufferTest, ReserveKeepsTheLength)
{
    ZDataBuffer b;
    b.appendBytes("ab", 2);  // capacity 4
    // The argument is room beyond the present length: 2 + 10 = 12, doubled to 24.
    void* p = b.reserve(10);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(b.length(), 2u);
    EXPECT_EQ(b.capacity(), 24u);
    EXPECT_EQ(contentOf(b), "ab");
    // Appending within the reserved room keeps the block.
    EXPECT_EQ(b.appendBytes("0123456789", 10), p);
}

TEST(ZDataBufferTest, CompactShrinksToTheLength)
{
    ZDataBuffer b;
    b.setBytes("abcde", 5);
    EXPECT_EQ(b.capacity(), 10u);
    EXPECT_NE(b.compact(), nullptr);
    EXPECT_EQ(b.capacity(), 5u);
    EXPECT_EQ(contentOf(b), "abcde");
}

TEST(ZDataBufferTest, CompactOfEmptyKeepsOneByte)
{
    ZDataBuffer b;
    b.setLength(4);
    b.setLength(0);
    void* p = b.compact();
    // The block stays non-null though its capacity is reported as 0, because a null result would
    // read as failure.
    EXPECT_NE(p, nullptr);
    EXPECT_EQ(p, b.mutableBytes());
    EXPECT_FALSE(b.isNull());
    EXPECT_EQ(b.capacity(), 0u);
    EXPECT_EQ(b.length(), 0u);
    // A block of capacity 0 still grows normally.
    ASSERT_NE(b.appendBytes("x", 1), nullptr);
    // Growth is based on the new length, 1 * 2, so a capacity of 0 does not hold it at 0.
    EXPECT_EQ(b.capacity(), 2u);
}

TEST(ZDataBufferTest, WithoutBlockZeroLengthSucceedsWithSentinel)
{
    ZDataBuffer b;
    // The sentinel is only a return value. It is not kept as the block, so the buffer remains null
    // afterwards.
    EXPECT_EQ(b.compact(), ZMutableData::emptySuccess());
    EXPECT_EQ(b.clear(true), ZMutableData::emptySuccess());
    EXPECT_EQ(b.reserve(0), ZMutableData::emptySuccess());
    EXPECT_EQ(b.appendBytes(nullptr, 0), ZMutableData::emptySuccess());
    EXPECT_TRUE(b.isNull());
    EXPECT_EQ(b.mutableBytes(), nullptr);
    EXPECT_EQ(b.capacity(), 0u);
}

TEST(ZDataBufferTest, ClearKeepsOrDropsTheBlock)
{
    ZDataBuffer b;
    b.setBytes("abcde", 5);
    void* p = b.clear(false);
    EXPECT_EQ(p, b.mutableBytes());
    EXPECT_EQ(b.length(), 0u);
    EXPECT_EQ(b.capacity(), 10u);
    // Dropping the block ends in the same state as compacting an empty buffer: capacity 0, but not
    // null.
    EXPECT_NE(b.clear(true), nullptr);
    EXPECT_EQ(b.capacity(), 0u);
    EXPECT_FALSE(b.isNull());
}

TEST(ZDataBufferTest, MoveTakesTheBlock)
{
    ZDataBuffer a;
    a.setBytes("abc", 3);
    ZDataBuffer b(std::move(a));
    EXPECT_EQ(contentOf(b), "abc");
    // The source gives up its block and becomes a null buffer of length 0, so the bytes have one
    // owner.
    EXPECT_TRUE(a.isNull());  // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(a.length(), 0u);
    ZDataBuffer c;
    c.setBytes("xy", 2);
    // The target already holds a block of its own here, whose content is replaced by the moved
    // one.
    c = std::move(b);
    EXPECT_EQ(contentOf(c), "abc");
}

TEST(ZDataTest, ViewsTheBytes)
{
    const QByteArray bytes("abc");
    const ZData view(bytes);
    // The view holds the address of the array's bytes and no copy, so the array must outlive it
    // and stay unchanged.
    EXPECT_EQ(view.bytes, bytes.constData());
    EXPECT_EQ(view.length, 3u);
    EXPECT_EQ(ZData(QByteArray()).length, 0u);
    EXPECT_EQ(ZData().bytes, nullptr);
}

}  // namespace
