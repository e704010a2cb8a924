/*
 * Collects output bytes in memory and moves them to a file once they no longer fit. write() counts
 * the bytes, asks makeRoom() for space and appends; makeRoom() either reserves more memory or
 * opens the file and writes out what is held. flush() writes only while the file is open, so a
 * short output that never filled the buffer needs open() before finish(). After a failure inside
 * makeRoom() mFailed is set and later bytes are only counted.
 */
#include "ZFileBuff.h"

#include "ZError.h"

#include <QByteArray>

#include <algorithm>
#include <cstring>

namespace {

// Past this the buffer stops growing and goes to the file.
constexpr uint64_t kFlushLength = 0x20000;

}  // namespace

ZFileBuff::ZFileBuff(const ZBFileRefPtr& file)
{
    if (file)
        mHolder = std::make_unique<FileHolder>(FileHolder{file, nullptr});
    reserve(1024);
}

ZFileBuff::~ZFileBuff()
{
    try {
        flush();
    } catch (const ZError&) {
    }
}

void ZFileBuff::open()
{
    if (!mHolder || mHolder->io)
        return;
    std::unique_ptr<ZBFileIO> io = ZBFileIO::fileIOWithFRef_permission_accessDenied(mHolder->file, 2);
    if (!io)
        throw ZErrorWithOption(QStringLiteral("Typeset.XferWrite"), mHolder->file->fileName());
    if (!io->makeEmpty())
        throw ZError(QStringLiteral("Typeset.XferWrite"));
    mHolder->io = std::move(io);
}

void ZFileBuff::write(const void* bytes, uint64_t count)
{
    mTotal += count;
    if (!mHolder) {
        clear(false);
        return;
    }
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    // One pass appends at most what the capacity leaves free, so a large count goes out in pieces:
    // with a capacity of 1024 and an empty buffer, 200000 bytes start with a piece of 1024 and
    // 198976 remain.
    while (count > 0 && !mFailed) {
        makeRoom(count);
        if (mFailed)
            break;
        const uint64_t room = capacity() > length() ? capacity() - length() : 0;
        const uint64_t n = std::min(room, count);
        if (n == 0)
            break;
        appendBytes(p, n);
        p += n;
        count -= n;
    }
}

void ZFileBuff::writeOut()
{
    if (length() == 0)
        return;
    ZData chunk;
    chunk.bytes = this->bytes();
    chunk.length = length();
    const bool ok = mHolder->io->writeZData(chunk);
    // Cleared before the throw, so that bytes the file refused are not tried again by a later
    // flush.
    clear(false);
    if (!ok)
        throw ZFileErr(mHolder->file, QStringLiteral("File.Write"));
}

void ZFileBuff::flush()
{
    if (!mHolder) {
        clear(false);
        return;
    }
    if (mFailed) {
        clear(false);
        return;
    }
    if (mHolder->io)
        writeOut();
}

void ZFileBuff::finish()
{
    flush();
    if (mHolder && mHolder->io) {
        mHolder->io->close();
        mHolder->io.reset();
    }
}

void ZFileBuff::noteFailure(const ZError& error)
{
    mFailed = true;
    clear(false);
    if (!mAlerted) {
        mAlerted = true;
        error.alert();
    }
}

void ZFileBuff::makeRoom(uint64_t n)
{
    if (!mHolder) {
        clear(false);
        return;
    }
    if (length() + n <= capacity())
        return;
    try {
        if (length() + n >= kFlushLength) {
            open();
            flush();
        }
        if (length() + n <= capacity())
            return;
        if (mHolder->io) {
            writeOut();
        } else if (!reserve(n)) {
            open();
            writeOut();
        }
    } catch (const ZError& error) {
        noteFailure(error);
    }
}
