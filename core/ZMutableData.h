// Growable byte buffers and a read-only byte view.
//
// Every changing operation gives the bytes pointer after the change, or null when the buffer
// could not change as asked (storage exhausted, or a position or length outside the content);
// a null result always means that nothing changed. Callers test that pointer, never a status.
//
// A zero-length change succeeds even on a buffer that has no storage yet: a `ZDataBuffer`
// without a block then gives `ZMutableData::emptySuccess()`, a static one-byte sentinel that
// must be neither written nor freed. `mutableBytes` itself stays null for such a buffer.
#pragma once

#include <cstdint>
#include <memory>

class QByteArray;

class ZMutableData {
public:
    virtual ~ZMutableData();

    virtual bool isNull() const = 0;
    virtual void* mutableBytes() = 0;
    virtual uint64_t length() const = 0;
    virtual void* increaseLengthBy(uint64_t n);
    virtual void* setLength(uint64_t n) = 0;
    virtual void* replaceBytes(uint64_t position, uint64_t oldLength, const void* bytes, uint64_t newLength) = 0;
    virtual void* appendBytes(const void* bytes, uint64_t n);
    virtual void* insertBytes(uint64_t position, const void* bytes, uint64_t n);
    virtual void* deleteBytes(uint64_t position, uint64_t n);
    virtual void* setBytes(const void* bytes, uint64_t n);

    // The result of a zero-length success on a buffer without storage.
    static void* emptySuccess();

protected:
    ZMutableData() = default;
    ZMutableData(const ZMutableData&) = default;
    ZMutableData& operator=(const ZMutableData&) = default;

    // True when [position, position + n) lies within the current content.
    bool rangeInContent(uint64_t position, uint64_t n) const
    {
        const uint64_t len = length();
        return position <= len && n <= len - position;
    }
};

// Over a QByteArray: a new empty one, or a given one shared with the caller (null only when
// made over null; every change then fails). Each change checks the resulting length.
class ZNSMutableData : public ZMutableData {
public:
    ZNSMutableData();
    explicit ZNSMutableData(std::shared_ptr<QByteArray> data);
    ~ZNSMutableData() override;

    const std::shared_ptr<QByteArray>& data() const { return mData; }

    bool isNull() const override;
    void* mutableBytes() override;
    uint64_t length() const override;
    void* increaseLengthBy(uint64_t n) override;
    void* setLength(uint64_t n) override;
    void* replaceBytes(uint64_t position, uint64_t oldLength, const void* bytes, uint64_t newLength) override;
    void* appendBytes(const void* bytes, uint64_t n) override;
    void* deleteBytes(uint64_t position, uint64_t n) override;

private:
    void* bytesIfLength(uint64_t expected);

    std::shared_ptr<QByteArray> mData;
};

// Over a heap block of its own. Growth past the capacity reallocates to twice the asked
// length; nothing shrinks the block except `compact` (and `clear` with the compact flag).
class ZDataBuffer : public ZMutableData {
public:
    ZDataBuffer() = default;
    ~ZDataBuffer() override;
    ZDataBuffer(const ZDataBuffer&) = delete;
    ZDataBuffer& operator=(const ZDataBuffer&) = delete;
    ZDataBuffer(ZDataBuffer&& other) noexcept;
    ZDataBuffer& operator=(ZDataBuffer&& other) noexcept;

    uint64_t capacity() const { return mCapacity; }
    const void* bytes() const { return mBytes; }

    bool isNull() const override;
    void* mutableBytes() override;
    uint64_t length() const override;
    void* setLength(uint64_t n) override;
    void* replaceBytes(uint64_t position, uint64_t oldLength, const void* bytes, uint64_t newLength) override;

    void* reserve(uint64_t n);
    void* compact();
    void* clear(bool compactToo);

private:
    void* result() { return mBytes ? mBytes : emptySuccess(); }

    uint8_t* mBytes = nullptr;
    uint64_t mLength = 0;
    uint64_t mCapacity = 0;
};

// A read-only view of the bytes of a QByteArray, which must outlive it.
struct ZData {
    ZData() = default;
    explicit ZData(const QByteArray& data);

    const void* bytes = nullptr;
    uint64_t length = 0;
};
