// The output buffer of a transfer: it collects the bytes of the transfer file and writes them
// out as it fills. Without a file (a scan) it only counts, so that a scan sees the same output
// positions as a real transfer.
#pragma once

#include "ZBFileIO.h"
#include "ZMutableData.h"

#include <cstdint>
#include <memory>
#include <optional>

class ZError;

class ZFileBuff : public ZDataBuffer {
public:
    // Null: a scan, nothing is written anywhere.
    explicit ZFileBuff(const ZBFileRefPtr& file);
    // Flushes, ignoring a failure.
    ~ZFileBuff() override;

    // Opens the file for writing and empties it; throws "Typeset.XferWrite".
    void open();
    void write(const void* bytes, uint64_t count);
    void write(const QByteArray& bytes) { write(bytes.constData(), uint64_t(bytes.size())); }
    // Throws "File.Write" when the file refuses the bytes.
    void flush();
    void finish();

    ZBFileRefPtr file() const { return mHolder ? mHolder->file : nullptr; }
    bool isOpen() const { return mHolder && mHolder->io; }
    uint64_t total() const { return mTotal; }
    // A write to the file failed: the error was shown once, and later output is dropped, so
    // the file is known to be incomplete.
    bool writeFailed() const { return mFailed; }

private:
    struct FileHolder {
        ZBFileRefPtr file;
        std::unique_ptr<ZBFileIO> io;
    };
    void makeRoom(uint64_t n);
    void writeOut();
    void noteFailure(const ZError& error);

    std::unique_ptr<FileHolder> mHolder;
    uint64_t mTotal = 0;
    bool mAlerted = false;
    bool mFailed = false;
};
