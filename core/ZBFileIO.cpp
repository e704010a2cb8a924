/*
 * Wraps a POSIX descriptor for block reads and writes. The factory opens the file and gives out
 * only objects that hold a descriptor; reads and writes then share one file position. Closing sets
 * the handle to -1, after which reading and writing fail without a system call.
 */
#include "ZBFileIO.h"

#include "FileSystem.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

ZBFileIO::~ZBFileIO() = default;

std::unique_ptr<ZBFileIO> ZBFileIO::fileIOWithFRef_permission_accessDenied(const ZBFileRefPtr& file,
                                                                           uint32_t permission, bool* accessDenied)
{
    auto io = std::make_unique<ZBURLFileIO>(file, permission, accessDenied);
    if (!io->isOpen())
        return nullptr;
    return io;
}

ZBURLFileIO::ZBURLFileIO(const ZBFileRefPtr& file, uint32_t permission, bool* accessDenied)
{
    if (accessDenied)
        *accessDenied = false;
    const QString path = file ? file->filePath() : QString();
    int flags = 0;
    switch (permission & 3) {
    case 1: flags = O_RDONLY; break;
    case 2: flags = O_WRONLY; break;
    case 3: flags = O_RDWR; break;
    default: return;
    }
    if (path.isNull())
        return;
    // Without O_CREAT or O_TRUNC the file must exist and keeps its contents, so a first write goes
    // over the old bytes from position 0.
    mFileHandle = ::open(zfiles::encodePath(path).constData(), flags | O_CLOEXEC);
    if (mFileHandle < 0) {
        // Saved at once, since later calls may change errno.
        const int e = errno;
        if (accessDenied)
            *accessDenied = isAccessDeniedError(e);
        logFileError(QStringLiteral("Cannot open"), path, e);
    }
}

ZBURLFileIO::~ZBURLFileIO()
{
    close();
}

std::optional<QByteArray> ZBURLFileIO::readDataOfLength(uint64_t length)
{
    if (mFileHandle < 0)
        return std::nullopt;
    // Never more room than the file can still give.
    struct stat st;
    const off_t here = ::lseek(mFileHandle, 0, SEEK_CUR);
    // In a file of 100 bytes with the position at 90, a request for 50 becomes 10. Pipes and
    // devices have no such limit.
    if (::fstat(mFileHandle, &st) == 0 && here >= 0 && S_ISREG(st.st_mode))
        length = std::min<uint64_t>(length, st.st_size > here ? uint64_t(st.st_size - here) : 0);
    length = std::min<uint64_t>(length, uint64_t(std::numeric_limits<qsizetype>::max() / 2));
    QByteArray data(qsizetype(length), '\0');
    uint64_t got = 0;
    while (got < length) {
        const ssize_t n = ::read(mFileHandle, data.data() + got, size_t(length - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        // The file may have become shorter since fstat(); the bytes read so far are the result.
        if (n == 0)
            break;
        got += uint64_t(n);
    }
    data.truncate(qsizetype(got));
    return data;
}

std::optional<QByteArray> ZBURLFileIO::readDataOfLength_position(uint64_t length, uint64_t position)
{
    // In a regular file a position past the end is no error: the read then gives empty data.
    if (mFileHandle < 0 || ::lseek(mFileHandle, off_t(position), SEEK_SET) < 0)
        return std::nullopt;
    return readDataOfLength(length);
}

bool ZBURLFileIO::makeEmpty()
{
    // ftruncate() leaves the file position unchanged.
    return mFileHandle >= 0 && ::ftruncate(mFileHandle, 0) == 0;
}

bool ZBURLFileIO::seekToLast()
{
    return mFileHandle >= 0 && ::lseek(mFileHandle, 0, SEEK_END) >= 0;
}

bool ZBURLFileIO::writeData(const QByteArray& data)
{
    return writeZData(ZData(data));
}

bool ZBURLFileIO::writeZData(const ZData& data)
{
    if (mFileHandle < 0)
        return false;
    const char* p = static_cast<const char*>(data.bytes);
    uint64_t left = data.length;
    while (left > 0) {
        // write() may take fewer bytes than asked, so the pointer and the remainder advance by
        // what it took.
        const ssize_t n = ::write(mFileHandle, p, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        p += n;
        left -= uint64_t(n);
    }
    return true;
}

void ZBURLFileIO::close()
{
    if (mFileHandle >= 0)
        ::close(mFileHandle);
    // Makes a second close, such as the destructor's, do nothing.
    mFileHandle = -1;
}
