/*
 * Reads a file piece by piece into one growing buffer and searches it for byte marks, fetching
 * more only while a mark is missing. Offsets stay valid as the buffer grows, since line ends are
 * replaced byte for byte. The splitter works apart from this, on bytes its caller must keep alive.
 */
#include "ZBFile_Reader.h"

#include <algorithm>
#include <atomic>

namespace {

std::atomic<uint64_t> gOpenCount{0};

}  // namespace

ZBFile_Reader::ZBFile_Reader(const ZBFileRefPtr& fref)
{
    if (!fref)
        return;
    mFH.setFileName(fref->filePath());
    if (mFH.open(QIODevice::ReadOnly))
        ++gOpenCount;
}

ZBFile_Reader::~ZBFile_Reader() = default;

uint64_t ZBFile_Reader::openCount()
{
    return gOpenCount;
}

bool ZBFile_Reader::read_More()
{
    if (!mFH.isOpen())
        return false;
    const QByteArray chunk = mFH.read(kChunkSize);
    if (chunk.isEmpty())
        return false;
    const qsizetype from = mData.size();
    mData.append(chunk);
    char* p = mData.data();
    // Only the new bytes need the change. A CR LF pair becomes two line feeds.
    for (qsizetype i = from; i < mData.size(); ++i)
        if (p[i] == '\r')
            p[i] = '\n';
    return true;
}

ZByteRange ZBFile_Reader::find_Mark_offset(QByteArrayView mark, qsizetype offset) const
{
    // With an 11-byte mark and offset 2048 the search starts at 2038, the earliest place where a
    // mark could still reach into the new bytes.
    const qsizetype start = std::max<qsizetype>(0, offset - mark.size() + 1);
    if (mark.isEmpty())
        return {std::min(start, mData.size()), 0};
    const qsizetype at = QByteArrayView(mData).indexOf(mark, start);
    if (at < 0)
        return {};
    return {at, mark.size()};
}

ZByteRange ZBFile_Reader::read_AndFindMark_offset(QByteArrayView mark, qsizetype offset)
{
    ZByteRange r;
    if (mData.size() > offset)
        r = find_Mark_offset(mark, offset);
    while (!r.found()) {
        const qsizetype before = mData.size();
        if (!read_More())
            return {};
        r = find_Mark_offset(mark, std::max(before, offset));
    }
    return r;
}

// ---- lines

ZLineSplitter::ZLineSplitter(QByteArrayView text)
{
    const qsizetype nul = text.indexOf('\0');
    mText = nul >= 0 ? text.first(nul) : text;
}

std::optional<QByteArrayView> ZLineSplitter::nextLine()
{
    if (mDone)
        return std::nullopt;
    qsizetype end = mPos;
    while (end < mText.size() && mText[end] != '\n' && mText[end] != '\r')
        ++end;
    const QByteArrayView line = mText.sliced(mPos, end - mPos);
    // The end of the text closes the last line, so "a\n" gives "a", then an empty line, then none.
    if (end >= mText.size())
        mDone = true;
    mPos = end + 1;
    return line;
}
