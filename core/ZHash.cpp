/*
 * Finds a key by hashing it, masking the hash to a bucket and following that bucket's chain of
 * record indexes, comparing hashes before key bytes. Adding looks the key up first, grows the
 * buckets if needed, then appends key and record together, so both have the same index. Chains
 * hold indexes rather than pointers, which keeps them valid when the record block moves.
 */
#include "ZHash.h"

#include "ByteHelpers.h"

namespace {

// The primes from 131 down to 2 without 5, then 1; twice.
constexpr uint8_t kWeights[64] = {
    131, 127, 113, 109, 107, 103, 101, 97, 89, 83, 79,  73,  71,  67,  61,  59,  53,  47, 43, 41, 37, 31,
    29,  23,  19,  17,  13,  11,  7,   3,  2,  1,  131, 127, 113, 109, 107, 103, 101, 97, 89, 83, 79, 73,
    71,  67,  61,  59,  53,  47,  43,  41, 37, 31, 29,  23,  19,  17,  13,  11,  7,   3,  2,  1,
};

}  // namespace

ZHash::ZHash(uint64_t bucketCount)
{
    // Should this fail, the first add tries again.
    rehash(bucketCount ? bucketCount : 8);
}

ZHash::~ZHash() = default;

uint64_t ZHash::hashKey(const void* key, uint64_t length)
{
    const auto* p = static_cast<const uint8_t*>(key);
    uint64_t h = 0;
    // For "ab": (0 + 131 * 97) * 5 = 63535, then (63535 + 127 * 98) * 5 = 379905. With 8 buckets
    // the mask 7 selects bucket 1. Overflow simply wraps, as the arithmetic is unsigned.
    for (uint64_t i = 0; i < length; ++i)
        h = (h + uint64_t{kWeights[i % 64]} * p[i]) * 5;
    return h;
}

int64_t ZHash::findIndex(const void* key, uint64_t length, uint64_t hash) const
{
    const uint64_t buckets = mBuckets.count();
    if (buckets == 0)
        return -1;
    // The mask equals a modulo only for a power of two, so bucket counts must be powers of two.
    for (int64_t i = mBuckets[hash & (buckets - 1)]; i != -1; i = mRecords[static_cast<uint64_t>(i)].next) {
        const SHashRec& rec = mRecords[static_cast<uint64_t>(i)];
        if (rec.hash != hash)
            continue;
        uint64_t keyLength = 0;
        const void* k = mKeys.stringAt(rec.keyIndex, keyLength);
        if (bytesEqual(k, keyLength, key, length))
            return i;
    }
    return -1;
}

ZHash::SHashRec* ZHash::findEntry(const void* key, uint64_t length, uint64_t* outHash)
{
    const uint64_t hash = hashKey(key, length);
    // Handed out even when the key is absent, so that addKey need not hash it again.
    if (outHash)
        *outHash = hash;
    const int64_t i = findIndex(key, length, hash);
    return i < 0 ? nullptr : mRecords.at(static_cast<uint64_t>(i));
}

int64_t ZHash::valueForKey(const void* key, uint64_t length) const
{
    const int64_t i = findIndex(key, length, hashKey(key, length));
    // An absent key gives 0, the same as a stored 0; use findEntry to tell them apart.
    return i < 0 ? 0 : mRecords[static_cast<uint64_t>(i)].value;
}

ZHash::SHashRec* ZHash::addKey(const void* key, uint64_t length)
{
    uint64_t hash = 0;
    if (SHashRec* found = findEntry(key, length, &hash))
        return found;

    // Growth follows the buckets in use, not the number of records.
    const uint64_t buckets = mBuckets.count();
    // With 8 buckets, 4 in use do not grow the table (8 > 8 is false), but 5 do (10 > 8), giving
    // 16. This has to precede taking the head below, because rehashing can move the buckets and
    // changes the mask.
    bool ok = true;
    if (buckets == 0)
        ok = rehash(8);
    else if (2 * static_cast<uint64_t>(mUsedBuckets) > buckets)
        ok = rehash(buckets * 2);

    if (ok && mKeys.insertString(mKeys.count(), key, length)) {
        int64_t& head = mBuckets[hash & (mBuckets.count() - 1)];
        // The new record goes in front of the chain: its next is the old head, and its value
        // starts at 0.
        const SHashRec rec{hash, head, mKeys.count() - 1, 0};
        if (SHashRec* added = mRecords.append(rec)) {
            if (head == -1)
                ++mUsedBuckets;
            // The head is changed only after the append has succeeded, so no chain points at a
            // record that does not exist.
            head = static_cast<int64_t>(mRecords.count() - 1);
            return added;
        }
    }
    // A key without its record would break "record i owns key i".
    removeAll(true);
    return nullptr;
}

int64_t* ZHash::valueSlotForKey(const void* key, uint64_t length)
{
    SHashRec* rec = addKey(key, length);
    return rec ? &rec->value : nullptr;
}

void ZHash::forEach(ForEachFunc func, void* context)
{
    // By index: the function may add keys and so move the records.
    for (uint64_t i = 0; i < mRecords.count(); ++i) {
        // Fetched anew in each round. The count is read again too, so keys added by the function
        // are visited as well.
        SHashRec& rec = mRecords[i];
        uint64_t keyLength = 0;
        const void* k = mKeys.stringAt(rec.keyIndex, keyLength);
        if (!func(k, keyLength, &rec.value, context))
            break;
    }
}

bool ZHash::rehash(uint64_t bucketCount)
{
    if (bucketCount == 0)
        return true;
    // Growing comes before any chain is touched, so a failure leaves the old chains usable.
    if (!mBuckets.setCount(bucketCount))
        return false;
    int64_t* heads = mBuckets.data();
    for (uint64_t b = 0; b < bucketCount; ++b)
        heads[b] = -1;
    mUsedBuckets = 0;
    SHashRec* recs = mRecords.data();
    // The stored hashes are enough to rebuild all chains; no key is read. Each record is put in
    // front, so later records come first in their chain.
    for (uint64_t i = 0; i < mRecords.count(); ++i) {
        int64_t& head = heads[recs[i].hash & (bucketCount - 1)];
        recs[i].next = head;
        if (head == -1)
            ++mUsedBuckets;
        head = static_cast<int64_t>(i);
    }
    return true;
}

void ZHash::compact()
{
    mRecords.compact();
    mBuckets.compact();
    mKeys.compact();
}

void ZHash::removeAll(bool compactToo)
{
    mRecords.removeAll(compactToo);
    mKeys.removeAll(compactToo);
    mBuckets.removeAll(compactToo);
    mUsedBuckets = 0;
    // One empty bucket keeps lookups working, since the mask is then 0. If even this fails,
    // findIndex and addKey handle a count of 0.
    if (mBuckets.setCount(1))
        mBuckets[0] = -1;
}
