// A map from byte-string keys to 64-bit values: chained buckets (a power of two of them),
// fixed-size records appended in one block and keys stored end to end, so that many short
// keys cost no allocation each. Records are never removed one by one.
//
// Record and value pointers stay valid only until the next key is added.
// When the storage is exhausted while adding, the whole table is emptied and the add gives
// null. A null key with length 0 is the empty key.
#pragma once

#include "ZArray.h"
#include "ZStrArray.h"

#include <cstdint>

class ZHash {
public:
    struct SHashRec {
        uint64_t hash;
        int64_t next;  // next record of the same bucket, -1 ends the chain
        uint64_t keyIndex;
        int64_t value;
    };

    // Returning false stops the walk.
    using ForEachFunc = bool (*)(const void* key, uint64_t keyLength, int64_t* value, void* context);

    explicit ZHash(uint64_t bucketCount = 8);
    virtual ~ZHash();

    static uint64_t hashKey(const void* key, uint64_t length);

    SHashRec* findEntry(const void* key, uint64_t length, uint64_t* outHash = nullptr);
    int64_t valueForKey(const void* key, uint64_t length) const;
    SHashRec* addKey(const void* key, uint64_t length);
    int64_t* valueSlotForKey(const void* key, uint64_t length);
    void forEach(ForEachFunc func, void* context);
    // False when the storage could not grow; the table is then as it was.
    bool rehash(uint64_t bucketCount);
    void compact();
    void removeAll(bool compactToo);

    uint64_t count() const { return mRecords.count(); }
    uint64_t bucketCount() const { return mBuckets.count(); }
    int64_t usedBucketCount() const { return mUsedBuckets; }

private:
    int64_t findIndex(const void* key, uint64_t length, uint64_t hash) const;

    ZArray<SHashRec> mRecords;
    ZArray<int64_t> mBuckets;
    int64_t mUsedBuckets = 0;
    ZStrArray mKeys;
};
