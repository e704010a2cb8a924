// Arrays of fixed-size plain elements in one `ZDataBuffer`.
//
// Elements are moved and compared as bytes and never constructed or destroyed. Changing
// operations give the storage pointer, or null when the storage could not change or an index
// or count lies outside the array; a null result leaves the array unchanged. Zero-length
// changes succeed (see `ZMutableData::emptySuccess`).
#pragma once

#include "ZMutableData.h"

#include <cassert>
#include <cstdint>
#include <type_traits>

class Z_Array {
public:
    explicit Z_Array(uint64_t elementSize);
    virtual ~Z_Array();

    uint64_t count() const { return mCount; }
    uint64_t elementSize() const { return mElementSize; }
    void* elements() { return mStorage.mutableBytes(); }
    const void* elements() const { return mStorage.bytes(); }

    void* insertElements(uint64_t index, const void* elements, uint64_t n);
    void* removeElements(uint64_t index, uint64_t n);
    void* appendElements(uint64_t n);
    void* setCount(uint64_t n);
    int64_t indexOfElement(const void* element) const;
    void* compact();
    void removeAll(bool compactToo);

private:
    bool byteLength(uint64_t n, uint64_t& bytes) const;

    ZDataBuffer mStorage;
    uint64_t mElementSize;
    uint64_t mCount = 0;
};

template <typename T>
class ZArray : public Z_Array {
    static_assert(std::is_trivially_copyable_v<T>, "ZArray elements are moved as bytes");

public:
    ZArray() : Z_Array(sizeof(T)) {}

    T* data() { return static_cast<T*>(elements()); }
    const T* data() const { return static_cast<const T*>(elements()); }

    // Null when the index is outside the array.
    T* at(uint64_t i) { return i < count() ? data() + i : nullptr; }
    const T* at(uint64_t i) const { return i < count() ? data() + i : nullptr; }

    T& operator[](uint64_t i)
    {
        assert(i < count());
        return data()[i];
    }
    const T& operator[](uint64_t i) const
    {
        assert(i < count());
        return data()[i];
    }

    // The new last element, or null when the storage could not grow.
    T* append(const T& value) { return insertElements(count(), &value, 1) ? data() + (count() - 1) : nullptr; }
};
