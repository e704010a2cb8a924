// A file read in chunks of 2048 bytes, carriage returns made line feeds, so that a reader can
// stop as soon as it has what it looks for; and the line splitter of NUL-terminated texts.
#pragma once

#include "ZBFileRef.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QFile>

#include <cstdint>
#include <optional>

// A place in the data read so far; not found when `location` is negative.
struct ZByteRange {
    qsizetype location = -1;
    qsizetype length = 0;
    bool found() const { return location >= 0; }
    qsizetype end() const { return location + length; }
};

class ZBFile_Reader {
public:
    static constexpr qsizetype kChunkSize = 2048;

    // initWithFRef: opens the file; the data starts empty.
    explicit ZBFile_Reader(const ZBFileRefPtr& fref);
    ~ZBFile_Reader();
    ZBFile_Reader(const ZBFile_Reader&) = delete;
    ZBFile_Reader& operator=(const ZBFile_Reader&) = delete;

    bool isOpen() const { return mFH.isOpen(); }
    // The next chunk; false when nothing more could be read.
    bool read_More();
    // Searches what was read from `offset` less the mark's length plus one, so that a mark
    // that began before the offset is found.
    ZByteRange find_Mark_offset(QByteArrayView mark, qsizetype offset) const;
    // The same, reading on chunk by chunk until the mark is found or the file ends.
    ZByteRange read_AndFindMark_offset(QByteArrayView mark, qsizetype offset);
    QByteArray& data() { return mData; }

    // Files opened by any reader since the program started (tests count reads with it).
    static uint64_t openCount();

private:
    QFile mFH;
    QByteArray mData;
};

// Cuts NUL-terminated bytes (or the whole view) at every line feed or carriage return; empty
// lines are given too.
class ZLineSplitter {
public:
    explicit ZLineSplitter(QByteArrayView text);
    // The next line without its end; none after the last.
    std::optional<QByteArrayView> nextLine();

private:
    QByteArrayView mText;
    qsizetype mPos = 0;
    bool mDone = false;
};
inline ZLineSplitter lineSplitter(QByteArrayView text)
{
    return ZLineSplitter(text);
}
