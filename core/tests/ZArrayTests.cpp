/*
 * Exercises the growable array through its typed template and, once, through its untyped base. A
 * table drives insertion, removal and resizing with one rule for all rows: a null result means
 * failure and must leave the items as they were, and anything else means success. The remaining
 * tests cover what a table row cannot show, such as stale memory, searching, writing through
 * returned pointers and reuse after emptying.
 */
#include "ZArray.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <optional>
#include <vector>

namespace {

constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();

// The struct has no equality operator, so searching for one cannot depend on it.
struct Rect {
    int16_t top, left, bottom, right;
};

std::vector<int64_t> itemsOf(const ZArray<int64_t>& a)
{
    // An empty array is answered without touching its data pointer.
    return a.count() ? std::vector<int64_t>(a.data(), a.data() + a.count()) : std::vector<int64_t>();
}

void fill(ZArray<int64_t>& a, std::initializer_list<int64_t> items)
{
    // ASSERT_NE needs a function returning void, and a failure leaves this helper only, not the
    // test that called it.
    for (int64_t v : items)
        ASSERT_NE(a.append(v), nullptr);
}

struct ElementCase {
    const char* name;
    std::vector<int64_t> initial;
    // The result type is void*, so operations returning typed or untyped pointers fit the same
    // table.
    std::function<void*(ZArray<int64_t>&)> op;
    std::optional<std::vector<int64_t>> expected;  // nullopt: fails, array unchanged
};

// Rows that pass a huge count with this two-element source must be refused before anything is read
// from it.
const int64_t kEightNine[] = {8, 9};

// The overflow rows use counts whose sums or byte sizes wrap to harmless-looking values. With
// 8-byte items, kMax / 8 + 1 is 2^61 and its byte size wraps to 0; kMax / 4 + 1 wraps to 0 as
// well. A count of kMax / 8 still fits as 2^64 - 8 bytes, but adding the 16 bytes already held
// wraps to 8. Removing kMax items from index 1 makes the end index wrap to 0. The rows that do
// nothing to an empty array must still return a non-null pointer, since null would read as
// failure.
const ElementCase kElementCases[] = {
    // clang-format off
    {"insertMiddle", {0, 1, 2, 3, 4},
     [](ZArray<int64_t>& a) { return a.insertElements(2, kEightNine, 2); },
     std::vector<int64_t>{0, 1, 8, 9, 2, 3, 4}},
    {"insertFront", {0, 1},
     [](ZArray<int64_t>& a) { return a.insertElements(0, kEightNine, 2); },
     std::vector<int64_t>{8, 9, 0, 1}},
    {"insertAtCountAppends", {0, 1},
     [](ZArray<int64_t>& a) { return a.insertElements(2, kEightNine, 1); },
     std::vector<int64_t>{0, 1, 8}},
    {"removeMiddle", {0, 1, 2, 3, 4}, [](ZArray<int64_t>& a) { return a.removeElements(1, 2); },
     std::vector<int64_t>{0, 3, 4}},
    {"removeTail", {0, 1, 2, 3, 4}, [](ZArray<int64_t>& a) { return a.removeElements(3, 2); },
     std::vector<int64_t>{0, 1, 2}},
    {"setCountShorter", {0, 1, 2}, [](ZArray<int64_t>& a) { return a.setCount(1); },
     std::vector<int64_t>{0}},

    {"insertNothingIntoEmpty", {},
     [](ZArray<int64_t>& a) { return a.insertElements(0, nullptr, 0); }, std::vector<int64_t>{}},
    {"removeNothingFromEmpty", {}, [](ZArray<int64_t>& a) { return a.removeElements(0, 0); },
     std::vector<int64_t>{}},
    {"appendNothingToEmpty", {}, [](ZArray<int64_t>& a) { return a.appendElements(0); },
     std::vector<int64_t>{}},
    {"setCountZeroOnEmpty", {}, [](ZArray<int64_t>& a) { return a.setCount(0); },
     std::vector<int64_t>{}},
    {"removeNothingAtEnd", {0, 1}, [](ZArray<int64_t>& a) { return a.removeElements(2, 0); },
     std::vector<int64_t>{0, 1}},

    {"insertBeyondCount", {0, 1},
     [](ZArray<int64_t>& a) { return a.insertElements(3, kEightNine, 1); }, std::nullopt},
    {"removeMoreThanRemain", {0, 1, 2},
     [](ZArray<int64_t>& a) { return a.removeElements(2, 2); }, std::nullopt},
    {"removeBeyondCount", {0, 1, 2}, [](ZArray<int64_t>& a) { return a.removeElements(4, 0); },
     std::nullopt},
    {"removeCountWraps", {0, 1, 2},
     [](ZArray<int64_t>& a) { return a.removeElements(1, kMax); }, std::nullopt},
    {"insertByteSizeOverflows", {0, 1},
     [](ZArray<int64_t>& a) { return a.insertElements(1, kEightNine, kMax / 4 + 1); },
     std::nullopt},
    {"appendByteSizeOverflows", {0, 1},
     [](ZArray<int64_t>& a) { return a.appendElements(kMax / 8 + 1); }, std::nullopt},
    {"appendLengthWraps", {0, 1},
     [](ZArray<int64_t>& a) { return a.appendElements(kMax / 8); }, std::nullopt},
    {"setCountOverflows", {0, 1}, [](ZArray<int64_t>& a) { return a.setCount(kMax / 8 + 1); },
     std::nullopt},
    // clang-format on
};

TEST(ZArrayTest, ElementOperationTable)
{
    for (const ElementCase& c : kElementCases) {
        SCOPED_TRACE(c.name);
        ZArray<int64_t> a;
        for (int64_t v : c.initial)
            ASSERT_NE(a.append(v), nullptr);
        void* result = c.op(a);
        if (c.expected) {
            EXPECT_NE(result, nullptr);
            EXPECT_EQ(itemsOf(a), *c.expected);
        } else {
            EXPECT_EQ(result, nullptr);
            EXPECT_EQ(itemsOf(a), c.initial);
        }
    }
}

TEST(ZArrayTest, SetCountZeroFillsNewElements)
{
    // Old values stay in the block after shrinking; growing back must not show them.
    ZArray<int64_t> a;
    // All bits of -1 are set, so any old byte that is not cleared shows in the result.
    fill(a, {-1, -1, -1, -1, -1});
    ASSERT_NE(a.setCount(2), nullptr);
    ASSERT_NE(a.setCount(5), nullptr);
    EXPECT_EQ(itemsOf(a), (std::vector<int64_t>{-1, -1, 0, 0, 0}));
}

TEST(ZArrayTest, IndexOfElementGivesTheFirst)
{
    ZArray<Rect> a;
    // The absent value differs from the first one in its last field only, so a search that
    // compared less than the whole element would wrongly find it.
    const Rect r1{1, 2, 3, 4}, r2{5, 6, 7, 8}, absent{1, 2, 3, 5};
    EXPECT_EQ(a.indexOfElement(&r1), -1);
    a.append(r1);
    a.append(r2);
    a.append(r1);
    a.append(r2);
    EXPECT_EQ(a.indexOfElement(&r1), 0);
    EXPECT_EQ(a.indexOfElement(&r2), 1);
    EXPECT_EQ(a.indexOfElement(&absent), -1);

    // With element size 0 there are no bytes to compare. The count still grows, but a search must
    // report -1 instead of taking an empty comparison for a match.
    Z_Array sizeless(0);
    sizeless.appendElements(3);
    EXPECT_EQ(sizeless.count(), 3u);
    EXPECT_EQ(sizeless.indexOfElement(&r1), -1);
}

TEST(ZArrayTest, AppendElementsLeavesRoomForTheCaller)
{
    ZArray<Rect> a;
    a.append({1, 1, 1, 1});
    // The pointer returned is the start of the whole array, not the first new element, so the new
    // items are p[1] and p[2]. This differs from writing at p[0], which would overwrite the item
    // already there.
    auto* p = static_cast<Rect*>(a.appendElements(2));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(a.count(), 3u);
    p[1] = {2, 2, 2, 2};
    p[2] = {3, 3, 3, 3};
    EXPECT_EQ(a[0].top, 1);
    EXPECT_EQ(a[2].right, 3);
}

TEST(ZArrayTest, TypedAccess)
{
    ZArray<uint16_t> a;
    EXPECT_EQ(a.at(0), nullptr);
    uint16_t* added = a.append(7);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(*added, 7);
    a.append(9);
    ASSERT_NE(a.at(1), nullptr);
    EXPECT_EQ(*a.at(1), 9);
    // The index equal to the count is already out of range for at(), which answers with null.
    EXPECT_EQ(a.at(2), nullptr);
    a[0] = 3;
    EXPECT_EQ(a.data()[0], 3);
    EXPECT_EQ(a.elementSize(), sizeof(uint16_t));
}

TEST(ZArrayTest, RemoveAllThenReuse)
{
    // Both ways of emptying must leave a non-null block and an array that can be filled again.
    for (bool compactToo : {false, true}) {
        SCOPED_TRACE(compactToo);
        ZArray<int64_t> a;
        fill(a, {1, 2, 3});
        a.removeAll(compactToo);
        EXPECT_EQ(a.count(), 0u);
        EXPECT_NE(a.elements(), nullptr);
        fill(a, {4, 5});
        // Compacting may change the block but must keep the items and their order.
        EXPECT_NE(a.compact(), nullptr);
        EXPECT_EQ(itemsOf(a), (std::vector<int64_t>{4, 5}));
    }
}

}  // namespace
