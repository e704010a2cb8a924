// An open file read and written in blocks. Nothing throws: opening gives null on failure (with
// the access-denied flag for permission refusals), the other calls answer false or none.
#pragma once

#include "ZBFileRef.h"
#include "ZMutableData.h"

#include <QByteArray>

#include <cstdint>
#include <memory>
#include <optional>

class ZBFileIO {
public:
    virtual ~ZBFileIO();
    ZBFileIO(const ZBFileIO&) = delete;
    ZBFileIO& operator=(const ZBFileIO&) = delete;

    // Permission: 1 read, 2 write, 3 read and write (the two low bits; 0 opens nothing).
    static std::unique_ptr<ZBFileIO> fileIOWithFRef_permission_accessDenied(const ZBFileRefPtr& file,
                                                                            uint32_t permission,
                                                                            bool* accessDenied = nullptr);

    virtual bool accessDenied() const = 0;
    // Up to that many bytes from the current position; fewer (or none) at the end.
    virtual std::optional<QByteArray> readDataOfLength(uint64_t length) = 0;
    virtual std::optional<QByteArray> readDataOfLength_position(uint64_t length, uint64_t position) = 0;
    virtual bool makeEmpty() = 0;
    virtual bool seekToLast() = 0;
    virtual bool writeData(const QByteArray& data) = 0;
    virtual bool writeZData(const ZData& data) = 0;
    virtual void close() = 0;

protected:
    ZBFileIO() = default;
};

class ZBURLFileIO final : public ZBFileIO {
public:
    ZBURLFileIO(const ZBFileRefPtr& file, uint32_t permission, bool* accessDenied);
    ~ZBURLFileIO() override;

    bool isOpen() const { return mFileHandle >= 0; }
    bool accessDenied() const override { return false; }
    std::optional<QByteArray> readDataOfLength(uint64_t length) override;
    std::optional<QByteArray> readDataOfLength_position(uint64_t length, uint64_t position) override;
    bool makeEmpty() override;
    bool seekToLast() override;
    bool writeData(const QByteArray& data) override;
    bool writeZData(const ZData& data) override;
    void close() override;

private:
    int mFileHandle = -1;
};
