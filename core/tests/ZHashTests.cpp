/*
 * Tests a hash table from byte strings to int64 values, and an array that keeps strings end to end
 * with a list of offsets. The table grows when more than half of its buckets are in use, whatever
 * the number of keys, so several tests pick keys by their hash to fill chosen buckets. Others load
 * it with many kana words and check that values survive growth, rehashing, compaction and removal.
 * Keys and strings are passed as pointer and length, so empty ones and null pointers of length
 * zero get checks of their own.
 */
#include "ZHash.h"
#include "ZStrArray.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

uint64_t hashOf(const std::string& s)
{
    return ZHash::hashKey(s.data(), s.size());
}

int64_t valueOf(const ZHash& h, const std::string& s)
{
    return h.valueForKey(s.data(), s.size());
}

ZHash::SHashRec* add(ZHash& h, const std::string& s)
{
    return h.addKey(s.data(), s.size());
}

// The next unused key "k<n>" whose hash falls in the given bucket of `buckets`.
std::string keyInBucket(uint64_t bucket, uint64_t buckets, std::set<std::string>& used)
{
    // The mask picks a bucket only when the bucket count is a power of two: with 8 buckets it
    // keeps the low three bits. A key enters the used set only after its bucket matches, so keys
    // passed over here stay available for other buckets, and no key is returned twice for the same
    // set.
    for (int n = 0;; ++n) {
        std::string k = "k" + std::to_string(n);
        if ((hashOf(k) & (buckets - 1)) == bucket && used.insert(k).second)
            return k;
    }
}

// Words of one to three kana, as many as asked.
std::vector<std::string> japaneseWords(size_t n)
{
    // The 60 entries take three UTF-8 bytes each, so words of 3, 6 and 9 bytes never coincide.
    // They give 60 + 3600 + 216000 = 219660 words at most; a larger request returns just those.
    static const char* const kana[] = {
        "あ", "い", "う", "え", "お", "か", "き", "く", "け", "こ", "さ", "し", "す", "せ", "そ",
        "た", "ち", "つ", "て", "と", "な", "に", "ぬ", "ね", "の", "は", "ひ", "ふ", "へ", "ほ",
        "ま", "み", "む", "め", "も", "や", "ゆ", "よ", "ら", "り", "る", "れ", "ろ", "わ", "を",
        "ん", "が", "ぎ", "ぐ", "げ", "ご", "ザ", "ジ", "ズ", "ゼ", "ゾ", "漢", "字", "語", "文",
    };
    constexpr size_t k = sizeof(kana) / sizeof(kana[0]);
    std::vector<std::string> words;
    for (size_t i = 0; i < k && words.size() < n; ++i)
        words.emplace_back(kana[i]);
    for (size_t i = 0; i < k && words.size() < n; ++i)
        for (size_t j = 0; j < k && words.size() < n; ++j)
            words.push_back(std::string(kana[i]) + kana[j]);
    for (size_t i = 0; i < k && words.size() < n; ++i)
        for (size_t j = 0; j < k && words.size() < n; ++j)
            for (size_t m = 0; m < k && words.size() < n; ++m)
                words.push_back(std::string(kana[i]) + kana[j] + kana[m]);
    return words;
}

TEST(ZHashTest, HashKey)
{
    // A first byte of value b hashes to b * 131 * 5. For 0xFF that is 167025, where a signed char
    // would have counted as -1. In the last row 64 zero bytes add nothing, and the byte 1 after
    // them gives 655, just as it would in first place.
    const struct {
        const char* name;
        std::string key;
        uint64_t hash;
    } cases[] = {
        {"empty", "", 0},
        {"abc", "abc", 1955460},
        // Bytes count as unsigned.
        {"highByte", "\xFF", 131 * 255 * 5},
        // The 65th byte takes the first weight again.
        {"weightsWrap", std::string(64, '\0') + "\x01", 131 * 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(hashOf(c.key), c.hash);
    }
    // A null pointer is allowed when the length is 0, as nothing is read.
    EXPECT_EQ(ZHash::hashKey(nullptr, 0), 0u);
}

TEST(ZHashTest, BucketCountOfConstruction)
{
    EXPECT_EQ(ZHash().bucketCount(), 8u);
    // Zero asks for the default, while a small count such as 2 is taken as given.
    EXPECT_EQ(ZHash(0).bucketCount(), 8u);
    EXPECT_EQ(ZHash(2).bucketCount(), 2u);
}

TEST(ZHashTest, FourUsedBucketsOfEightNeverGrow)
{
    ZHash h(8);
    std::set<std::string> used;
    std::vector<std::string> keys;
    for (int round = 0; round < 10; ++round) {
        for (uint64_t b = 0; b < 4; ++b) {
            keys.push_back(keyInBucket(b, 8, used));
            ASSERT_NE(add(h, keys.back()), nullptr);
        }
    }
    // Forty keys sit in four chains of ten. Exactly half of the buckets in use is not yet enough
    // to grow, so the table stays at 8 however long the chains become.
    EXPECT_EQ(h.bucketCount(), 8u);
    EXPECT_EQ(h.usedBucketCount(), 4);
    EXPECT_EQ(h.count(), 40u);
    for (const std::string& k : keys)
        EXPECT_NE(h.findEntry(k.data(), k.size()), nullptr) << k;
}

TEST(ZHashTest, FiveUsedBucketsOfEightGrowBeforeTheNextNewKey)
{
    ZHash h(8);
    std::set<std::string> used;
    std::vector<std::string> keys;
    for (uint64_t b = 0; b < 5; ++b) {
        keys.push_back(keyInBucket(b, 8, used));
        int64_t* slot = h.valueSlotForKey(keys.back().data(), keys.back().size());
        ASSERT_NE(slot, nullptr);
        *slot = static_cast<int64_t>(b) + 100;
    }
    // The fifth key takes the table past half, but the growth waits until another new key arrives.
    EXPECT_EQ(h.bucketCount(), 8u);
    EXPECT_EQ(h.usedBucketCount(), 5);

    // A key already present is found, not added: no growth.
    add(h, keys[0]);
    EXPECT_EQ(h.bucketCount(), 8u);

    // This key goes to a bucket already in use, so it is the state left by the five earlier keys
    // that triggers the growth, not the new key's own place.
    keys.push_back(keyInBucket(0, 8, used));
    ASSERT_NE(add(h, keys.back()), nullptr);
    EXPECT_EQ(h.bucketCount(), 16u);
    EXPECT_EQ(h.count(), 6u);
    for (uint64_t i = 0; i < 5; ++i)
        EXPECT_EQ(valueOf(h, keys[i]), static_cast<int64_t>(i) + 100);
    EXPECT_NE(h.findEntry(keys[5].data(), keys[5].size()), nullptr);
}

TEST(ZHashTest, RehashKeepsEveryKey)
{
    ZHash h(4);
    const std::vector<std::string> words = japaneseWords(300);
    for (size_t i = 0; i < words.size(); ++i)
        *h.valueSlotForKey(words[i].data(), words[i].size()) = static_cast<int64_t>(i);
    // The sizes go down as well as up. With one bucket every key shares a single chain, and with
    // 4096 there are far more buckets than the 300 keys.
    for (uint64_t n : {1u, 2u, 64u, 4096u}) {
        SCOPED_TRACE(n);
        ASSERT_TRUE(h.rehash(n));
        EXPECT_EQ(h.bucketCount(), n);
        EXPECT_LE(static_cast<uint64_t>(h.usedBucketCount()), n);
        for (size_t i = 0; i < words.size(); ++i)
            ASSERT_EQ(valueOf(h, words[i]), static_cast<int64_t>(i)) << words[i];
    }
    // Zero is accepted and reported as success, but leaves the table as it is.
    EXPECT_TRUE(h.rehash(0));
    EXPECT_EQ(h.bucketCount(), 4096u);
}

TEST(ZHashTest, ValueForKeyAddsNothingValueSlotAdds)
{
    ZHash h;
    // An absent key reads as 0, the same as a stored 0. Callers who must tell them apart need
    // findEntry.
    EXPECT_EQ(valueOf(h, "absent"), 0);
    EXPECT_EQ(h.count(), 0u);

    uint64_t hash = 0;
    EXPECT_EQ(h.findEntry("absent", 6, &hash), nullptr);
    // The hash is handed out even when the key is not found.
    EXPECT_EQ(hash, hashOf("absent"));
    EXPECT_EQ(h.count(), 0u);

    int64_t* slot = h.valueSlotForKey("absent", 6);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(*slot, 0);
    EXPECT_EQ(h.count(), 1u);
    *slot = 42;
    EXPECT_EQ(valueOf(h, "absent"), 42);
    // Asking again finds the same record, so the address is unchanged.
    EXPECT_EQ(h.valueSlotForKey("absent", 6), slot);
    EXPECT_EQ(h.count(), 1u);

    ZHash::SHashRec* rec = h.findEntry("absent", 6, &hash);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->hash, hash);
    EXPECT_EQ(rec->value, 42);
}

TEST(ZHashTest, EmptyKeyIsOneKey)
{
    ZHash h;
    // A null pointer of length 0 and "" are the same key, because no byte is compared.
    ZHash::SHashRec* rec = h.addKey(nullptr, 0);
    ASSERT_NE(rec, nullptr);
    rec->value = 7;
    EXPECT_EQ(h.addKey("", 0), rec);
    EXPECT_EQ(h.valueForKey("", 0), 7);
    EXPECT_EQ(h.count(), 1u);
    // A key that is a prefix of another is its own key.
    add(h, "a");
    add(h, "ab");
    EXPECT_EQ(h.count(), 3u);
}

TEST(ZHashTest, RemoveAllThenRegrowByDoubling)
{
    for (bool compactToo : {false, true}) {
        SCOPED_TRACE(compactToo);
        ZHash h;
        const std::vector<std::string> words = japaneseWords(500);
        for (const std::string& w : words)
            add(h, w);
        h.removeAll(compactToo);
        EXPECT_EQ(h.count(), 0u);
        // Removal leaves one bucket, not the default 8, so the refill below starts from the
        // smallest size. One used bucket of one is already more than half, so the second new key
        // brings the first doubling.
        EXPECT_EQ(h.bucketCount(), 1u);
        EXPECT_EQ(h.usedBucketCount(), 0);
        EXPECT_EQ(h.findEntry(words[0].data(), words[0].size()), nullptr);

        std::vector<uint64_t> sizes{h.bucketCount()};
        for (size_t i = 0; i < words.size(); ++i) {
            *h.valueSlotForKey(words[i].data(), words[i].size()) = static_cast<int64_t>(i) + 1;
            // The size is looked at after each addition, so a growth that skipped a step would
            // show up as a factor other than 2.
            if (h.bucketCount() != sizes.back())
                sizes.push_back(h.bucketCount());
        }
        ASSERT_GT(sizes.size(), 3u);
        for (size_t i = 1; i < sizes.size(); ++i)
            EXPECT_EQ(sizes[i], sizes[i - 1] * 2);
        for (size_t i = 0; i < words.size(); ++i)
            ASSERT_EQ(valueOf(h, words[i]), static_cast<int64_t>(i) + 1);
    }
}

TEST(ZHashTest, ForEachInOrderOfAdditionUntilFalse)
{
    ZHash h;
    const std::vector<std::string> keys{"one", "two", "", "three", "four"};
    for (size_t i = 0; i < keys.size(); ++i)
        *h.valueSlotForKey(keys[i].data(), keys[i].size()) = static_cast<int64_t>(i) * 10;

    struct Visit {
        std::vector<std::pair<std::string, int64_t>> seen;
        size_t stopAfter;
    };
    // The lambda captures nothing so that it can serve as a plain function pointer; its state
    // travels through the context argument. It notes the value before adding 1 through the
    // pointer, and returns false once stopAfter entries have been seen.
    auto visitor = [](const void* key, uint64_t length, int64_t* value, void* context) {
        auto* v = static_cast<Visit*>(context);
        v->seen.emplace_back(std::string(static_cast<const char*>(key), length), *value);
        *value += 1;
        return v->seen.size() < v->stopAfter;
    };

    // The limit of 100 is above the five keys, so the walk ends by itself.
    Visit all{{}, 100};
    h.forEach(visitor, &all);
    ASSERT_EQ(all.seen.size(), keys.size());
    for (size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(all.seen[i].first, keys[i]);
        EXPECT_EQ(all.seen[i].second, static_cast<int64_t>(i) * 10);
    }
    // "three" is at index 3: stored as 30, raised to 31 by the full walk. The walk that stops
    // after two entries must leave it at 31.
    EXPECT_EQ(valueOf(h, "three"), 31);

    Visit two{{}, 2};
    h.forEach(visitor, &two);
    ASSERT_EQ(two.seen.size(), 2u);
    EXPECT_EQ(two.seen[1].first, "two");
    EXPECT_EQ(valueOf(h, "three"), 31);

    ZHash empty;
    Visit none{{}, 100};
    empty.forEach(visitor, &none);
    EXPECT_TRUE(none.seen.empty());
}

TEST(ZHashTest, ManyJapaneseWords)
{
    ZHash h;
    const std::vector<std::string> words = japaneseWords(20000);
    ASSERT_EQ(words.size(), 20000u);
    for (size_t i = 0; i < words.size(); ++i) {
        int64_t* slot = h.valueSlotForKey(words[i].data(), words[i].size());
        ASSERT_NE(slot, nullptr);
        *slot = static_cast<int64_t>(i) * 3 + 1;
    }
    EXPECT_EQ(h.count(), 20000u);
    // A power of two shares no bit with the number just below it, so the masked value is 0.
    const uint64_t buckets = h.bucketCount();
    EXPECT_EQ(buckets & (buckets - 1), 0u);

    h.compact();
    for (size_t i = 0; i < words.size(); ++i)
        ASSERT_EQ(valueOf(h, words[i]), static_cast<int64_t>(i) * 3 + 1) << words[i];
    // Stored values start at 1, so the 0 for an absent word cannot be mistaken for one of them.
    EXPECT_EQ(valueOf(h, "存在しない"), 0);
    EXPECT_EQ(h.count(), 20000u);
}

std::vector<uint64_t> offsetsOf(const ZStrArray& s)
{
    const ZArray<uint64_t>& o = s.offsets();
    return std::vector<uint64_t>(o.data(), o.data() + o.count());
}

// The index must be below count(), because stringAt gives null for others.
std::string stringOf(const ZStrArray& s, uint64_t i)
{
    uint64_t n = 0;
    const void* p = s.stringAt(i, n);
    return std::string(static_cast<const char*>(p), n);
}

TEST(ZStrArrayTest, OffsetsFollowInserts)
{
    ZStrArray s;
    EXPECT_EQ(s.count(), 0u);
    // There is one offset more than there are strings: string i runs from offset i to offset i +
    // 1.
    EXPECT_EQ(offsetsOf(s), std::vector<uint64_t>{0});

    ASSERT_TRUE(s.insertString(0, "ab", 2));
    ASSERT_TRUE(s.insertString(1, nullptr, 0));
    ASSERT_TRUE(s.insertString(2, "c", 1));
    EXPECT_EQ(offsetsOf(s), (std::vector<uint64_t>{0, 2, 2, 3}));

    ASSERT_TRUE(s.insertString(1, "x", 1));
    // Inserting one byte at index 1 moves each later offset up by 1: 2, 2, 3 becomes 2, 3, 3, 4,
    // with the new string between 2 and 3.
    EXPECT_EQ(offsetsOf(s), (std::vector<uint64_t>{0, 2, 3, 3, 4}));
    EXPECT_EQ(s.count(), 4u);
    EXPECT_EQ(stringOf(s, 0), "ab");
    EXPECT_EQ(stringOf(s, 1), "x");
    EXPECT_EQ(stringOf(s, 2), "");
    EXPECT_EQ(stringOf(s, 3), "c");

    ASSERT_TRUE(s.insertString(0, "前", 3));
    EXPECT_EQ(stringOf(s, 0), "前");
    EXPECT_EQ(stringOf(s, 1), "ab");
}

TEST(ZStrArrayTest, OutOfRange)
{
    ZStrArray s;
    // A value that is not 0 shows that the length is really written on failure.
    uint64_t n = 99;
    EXPECT_EQ(s.stringAt(0, n), nullptr);
    EXPECT_EQ(n, 0u);

    // An index equal to the count appends; one above it is refused and changes nothing.
    EXPECT_FALSE(s.insertString(1, "a", 1));
    EXPECT_EQ(s.count(), 0u);

    s.insertString(0, "a", 1);
    n = 99;
    EXPECT_EQ(s.stringAt(1, n), nullptr);
    EXPECT_EQ(n, 0u);
    EXPECT_FALSE(s.insertString(2, "b", 1));
    EXPECT_EQ(offsetsOf(s), (std::vector<uint64_t>{0, 1}));
}

TEST(ZStrArrayTest, EmptyStringInRangeIsNotNull)
{
    // Only empty strings: the byte store never allocates.
    ZStrArray s;
    s.insertString(0, nullptr, 0);
    uint64_t n = 99;
    // Null is the sign for an index out of range, so an empty string needs some other address.
    EXPECT_NE(s.stringAt(0, n), nullptr);
    EXPECT_EQ(n, 0u);
}

TEST(ZStrArrayTest, RemoveAllThenReuse)
{
    for (bool compactToo : {false, true}) {
        SCOPED_TRACE(compactToo);
        ZStrArray s;
        s.insertString(0, "abc", 3);
        s.insertString(1, "de", 2);
        s.removeAll(compactToo);
        EXPECT_EQ(s.count(), 0u);
        // The leading 0 must survive both ways of clearing, or the next insert would have no start
        // to work from.
        EXPECT_EQ(offsetsOf(s), std::vector<uint64_t>{0});
        ASSERT_TRUE(s.insertString(0, "z", 1));
        s.compact();
        EXPECT_EQ(stringOf(s, 0), "z");
        EXPECT_EQ(offsetsOf(s), (std::vector<uint64_t>{0, 1}));
    }
}

}  // namespace
