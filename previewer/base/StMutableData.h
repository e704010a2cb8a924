// Byte buffers that live inside their owner: a fixed one that never grows, and one that
// starts in its fixed storage and moves to a growable buffer when it outgrows it (small
// scratch buffers of page parsing and PDF writing, which are rarely large).
#pragma once

#include "ZMutableData.h"

#include <cstdint>
#include <memory>

// A buffer over storage it does not own, of a fixed capacity.
class StBuffer_Imp : public ZMutableData {
public:
    StBuffer_Imp(uint8_t* storage, uint64_t capacity) : mBytes(storage), mCapacity(capacity) {}
    StBuffer_Imp(const StBuffer_Imp&) = delete;
    StBuffer_Imp& operator=(const StBuffer_Imp&) = delete;

    uint64_t capacity() const { return mCapacity; }

    bool isNull() const override { return false; }
    void* mutableBytes() override { return mBytes; }
    uint64_t length() const override { return mLength; }
    // Null (and nothing changes) when n exceeds the capacity.
    void* setLength(uint64_t n) override;
    void* replaceBytes(uint64_t position, uint64_t oldLength, const void* bytes, uint64_t newLength) override;

private:
    uint8_t* mBytes;
    uint64_t mCapacity;
    uint64_t mLength = 0;
};

template <uint64_t N>
class StBuffer : public StBuffer_Imp {
public:
    StBuffer() : StBuffer_Imp(mStorage, N) {}

private:
    uint8_t mStorage[N];
};

// Works in the inner buffer until a length above its capacity is asked for; from then on
// (and never back) everything goes to the overflow buffer.
class StMutableData_Imp : public ZMutableData {
public:
    StMutableData_Imp(uint8_t* storage, uint64_t capacity) : mInner(storage, capacity) {}
    ~StMutableData_Imp() override;
    StMutableData_Imp(const StMutableData_Imp&) = delete;
    StMutableData_Imp& operator=(const StMutableData_Imp&) = delete;

    bool usesOverflow() const { return mOverflow != nullptr; }

    bool isNull() const override;
    void* mutableBytes() override;
    uint64_t length() const override;
    void* increaseLengthBy(uint64_t n) override;
    void* setLength(uint64_t n) override;
    void* replaceBytes(uint64_t position, uint64_t oldLength, const void* bytes, uint64_t newLength) override;
    void* appendBytes(const void* bytes, uint64_t n) override;
    void* insertBytes(uint64_t position, const void* bytes, uint64_t n) override;
    void* deleteBytes(uint64_t position, uint64_t n) override;
    void* setBytes(const void* bytes, uint64_t n) override;

private:
    ZMutableData& current();
    const ZMutableData& current() const;
    // Moves to the overflow buffer when a content of that length does not fit the inner one;
    // false when the overflow buffer cannot hold the current bytes.
    bool makeRoomFor(uint64_t newLength);

    StBuffer_Imp mInner;
    std::unique_ptr<ZNSMutableData> mOverflow;
};

template <uint64_t N>
class StMutableData : public StMutableData_Imp {
public:
    StMutableData() : StMutableData_Imp(mStorage, N) {}

private:
    uint8_t mStorage[N];
};
