/*
 * Locates the postamble and pages of a DVI document and builds a prescanned book from them.
 * openDVIBook picks a kind of book file by file type, creator and name; the book then calls its
 * readPages for the fonts, the sizes and one block per page. Plain files and data in memory share
 * one route, which follows the page pointers backwards, while the other kind keeps each page in a
 * resource. Each block shares ownership of its bytes, so it stays usable after the reading ends. A
 * chain of files for each thread stops inclusions that are circular or too deep.
 */
#include "ZDVIBookFile.h"

#include "ZBFileRef.h"
#include "ZBTFM.h"
#include "ZDVIBook.h"
#include "ZDVIReader.h"
#include "ZError.h"
#include "ZResourceFork.h"

#include <vector>

namespace {

constexpr uint32_t kResTypeDVI2 = kDVIKindDVI2;

uint32_t be32(const uint8_t* p)
{
    // Each byte is widened before its shift, since a byte of 128 or more shifted by 24 would not
    // fit a signed int.
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

}  // namespace

ZDVIBookFile::ZDVIBookFile(std::shared_ptr<ZBFileRef> file, uint32_t kindTag)
    : ZBookFile(std::move(file)), mKindTag(kindTag)
{
}

ZDVIBookFile::~ZDVIBookFile() = default;

std::unique_ptr<ZBDVITFMList> readDVIPostamble(const uint8_t* block, uint64_t length, uint32_t* lastBop,
                                               double* magnification, QSizeF* pageSize, uint32_t* pageCount)
{
    if (!block)
        return nullptr;
    ZDVIReader reader(block, length);
    if (!reader.readPostamble(lastBop, magnification, pageSize, pageCount))
        return nullptr;
    // What follows the postamble's fixed part holds the font definitions, which are copied into
    // the font list's input.
    const auto [rest, restLength] = reader.remainder();
    return ZBDVITFMList::tfmListWithDVIData(QByteArray(reinterpret_cast<const char*>(rest), qsizetype(restLength)));
}

// Trailer: ... post_post[1] q[4] id[1] 223* ; the postamble block runs from q to q's field.
// Pages are chained backwards from the postamble's p through each bop's previous pointer at
// bop+41.
bool ZDVIBookFile::readPages(double* magnification, QSizeF* pageSize, std::unique_ptr<ZBDVITFMList>* fonts,
                             std::vector<SDVIPageBlock>* pages)
{
    if (!mFileRef)
        return false;
    std::optional<QByteArray> read = mFileRef->readData();
    if (!read)
        return false;
    return readPagesFromData(std::make_shared<const QByteArray>(std::move(*read)), magnification, pageSize, fonts,
                             pages);
}

bool ZDVIBookFile::readPagesFromData(const std::shared_ptr<const QByteArray>& data, double* magnification,
                                     QSizeF* pageSize, std::unique_ptr<ZBDVITFMList>* fonts,
                                     std::vector<SDVIPageBlock>* pages)
{
    if (!data || data->isEmpty())
        return false;
    const auto* bytes = reinterpret_cast<const uint8_t*>(data->constData());
    const uint64_t size = uint64_t(data->size());

    // With 100 bytes of which the last 5 are 223, n stops at 95. The identification byte is then
    // at 94, and the pointer q occupies 90 to 93.
    uint64_t n = size;
    while (n > 0 && bytes[n - 1] == 223)
        --n;
    if (n == 0)
        return false;
    --n;  // the identification byte
    if (n <= 3)
        return false;
    const uint64_t q = be32(bytes + n - 4);
    // The postamble must start before the field that points to it, so that its length below, n - 4
    // - q, is above 0.
    if (!(q > 0 && q < n - 4))
        return false;

    uint32_t p = 0, t = 0;
    double mag = 0;
    QSizeF size2;
    std::unique_ptr<ZBDVITFMList> list = readDVIPostamble(bytes + q, n - 4 - q, &p, &mag, &size2, &t);
    if (!list)
        return false;
    if (!(p < q) || t == 0)
        return false;

    // The extra last entry is the postamble's offset, which ends the last page. Pages at 15, 200
    // and 500 with q at 900 get the lengths 185, 300 and 400.
    std::vector<uint64_t> entry(size_t(t) + 1);
    entry[t] = q;
    entry[t - 1] = p;
    // The unsigned index stops at 1, so a single page skips the loop and nothing wraps below 0.
    for (uint64_t i = t - 1; i >= 1; --i) {
        // The pointer must lie inside the file; the first page's is never read.
        if (entry[i] + 45 > size)
            return false;
        // One opcode byte and ten counts of four bytes come before the pointer, which puts it at
        // 41 and its end at 45, the bound tested above.
        const int32_t previous = int32_t(be32(bytes + entry[i] + 41));
        // Offsets must fall strictly, which rules out loops and keeps each page's length above 0.
        // A negative pointer here means that the chain ends before the promised number of pages.
        if (previous < 0 || uint64_t(previous) >= entry[i])
            return false;
        entry[i - 1] = uint64_t(previous);
    }

    std::vector<SDVIPageBlock> blocks;
    blocks.reserve(t);
    for (uint64_t i = 0; i < t; ++i)
        blocks.push_back({data, entry[i], entry[i + 1] - entry[i]});
    // Results are handed out only after the last check, so a failed read leaves the caller's
    // values alone. Null pointers are skipped.
    if (magnification)
        *magnification = mag;
    if (pageSize)
        *pageSize = size2;
    if (fonts)
        *fonts = std::move(list);
    if (pages)
        *pages = std::move(blocks);
    return true;
}

ZDVIDataBookFile::ZDVIDataBookFile(QByteArray data, std::shared_ptr<ZBFileRef> file)
    : ZDVIBookFile(std::move(file), kDVIKindJDVI), mData(std::make_shared<const QByteArray>(std::move(data)))
{
}

bool ZDVIDataBookFile::readPages(double* magnification, QSizeF* pageSize, std::unique_ptr<ZBDVITFMList>* fonts,
                                 std::vector<SDVIPageBlock>* pages)
{
    return readPagesFromData(mData, magnification, pageSize, fonts, pages);
}

ZTexturesBookFile::ZTexturesBookFile(std::shared_ptr<ZBFileRef> file) : ZDVIBookFile(std::move(file), kDVIKindDVI2) {}

// 'DVI2' -1 is the postamble block; 'DVI2' 1 to t are the pages in order.
bool ZTexturesBookFile::readPages(double* magnification, QSizeF* pageSize, std::unique_ptr<ZBDVITFMList>* fonts,
                                  std::vector<SDVIPageBlock>* pages)
{
    // The fork must stay open through the resource calls below, which do not name a file.
    StResourceFile fork(mFileRef, 1);
    if (!fork.isOpen())
        return false;
    const std::optional<QByteArray> post = getResourceData(kResTypeDVI2, -1);
    if (!post)
        return false;
    uint32_t t = 0;
    double mag = 0;
    QSizeF size;
    // No pointer to the last page is asked for, because the pages are found by resource id.
    std::unique_ptr<ZBDVITFMList> list = readDVIPostamble(reinterpret_cast<const uint8_t*>(post->constData()),
                                                          uint64_t(post->size()), nullptr, &mag, &size, &t);
    if (!list)
        return false;
    // Resource ids are 16-bit: a count beyond them cannot be held by the format.
    if (t > 32767)
        return false;
    std::vector<SDVIPageBlock> blocks;
    blocks.reserve(t);
    for (uint32_t id = 1; id <= t; ++id) {
        std::optional<QByteArray> page = getResourceData(kResTypeDVI2, int16_t(id));
        if (!page)
            return false;
        const uint64_t length = uint64_t(page->size());
        // Each page has its own buffer, so its block starts at offset 0.
        blocks.push_back({std::make_shared<const QByteArray>(std::move(*page)), 0, length});
    }
    if (magnification)
        *magnification = mag;
    if (pageSize)
        *pageSize = size;
    if (fonts)
        *fonts = std::move(list);
    if (pages)
        *pages = std::move(blocks);
    return true;
}

std::unique_ptr<ZTexturesBookFile> newTexturesBookFile(const std::shared_ptr<ZBFileRef>& file)
{
    if (!file)
        return nullptr;
    StResourceFile fork(file, 1);
    if (!fork.isOpen())
        return nullptr;
    int16_t id = 0;
    // One resource of the type is enough to accept the file here; whether the postamble and pages
    // can be read shows only in readPages.
    if (!getIndexedResourceInfo(kResTypeDVI2, 1, &id, nullptr))
        return nullptr;
    return std::make_unique<ZTexturesBookFile>(file);
}

std::unique_ptr<ZDVIBook> openDVIBook(const std::shared_ptr<ZBFileRef>& file, bool* isDVI)
{
    if (isDVI)
        *isDVI = false;
    uint32_t creator = 0, type = 0;
    if (!file || !file->getHFSSign_hfsType(&creator, &type)) {
        ZError(QStringLiteral("File.NotFound")).alert();
        return nullptr;
    }
    std::unique_ptr<ZDVIBookFile> bookFile;
    if (type == kDVIKindODVI || type == kDVIKindDVI2 || type == kDVIKindJDVI) {
        bookFile = std::make_unique<ZDVIBookFile>(file, type);
    } else {
        const bool namedDVI = file->fileName().endsWith(QStringLiteral("dvi"), Qt::CaseInsensitive);
        // A name ending in "dvi" with no creator is read as a plain file straight away. With a
        // creator and type TEXT, the resource fork is tried first.
        if (namedDVI && creator == 0)
            bookFile = std::make_unique<ZDVIBookFile>(file, kDVIKindJDVI);
        else if (type == kHFSTypeTEXT)
            bookFile = newTexturesBookFile(file);
        // A file named as DVI whose fork has no such resources, or whose type is unknown, is still
        // tried as a plain one.
        if (!bookFile && namedDVI)
            bookFile = std::make_unique<ZDVIBookFile>(file, kDVIKindJDVI);
    }
    if (!bookFile)
        return nullptr;
    // Set before the pages are read, so a null result with this flag true means a DVI file that
    // could not be read.
    if (isDVI)
        *isDVI = true;
    auto book = std::make_unique<ZDVIBook>(std::move(bookFile));
    if (!book->preScanPages())
        return nullptr;
    return book;
}

// ---- the chain of inclusions

namespace {

// The chain of the pages being drawn on this thread: a book drawn on a worker thread has its
// own. Entries are compared only when a graphic asks, so that a page parse pays no
// file-system call for its entry.
std::vector<const ZBFileRef*>& chain()
{
    static thread_local std::vector<const ZBFileRef*> entries;
    return entries;
}

constexpr size_t kMaxInclusionDepth = 5;

// Volume and node numbers decide when both files have them, so two paths to one file match. Paths
// are compared only without those numbers, and an empty path matches nothing.
bool sameFile(const ZBFileRef& a, const ZBFileRef& b)
{
    if (&a == &b)
        return true;
    uint64_t va = 0, na = 0, vb = 0, nb = 0;
    if (a.getVolume_nodeID(&va, &na) && b.getVolume_nodeID(&vb, &nb))
        return va == vb && na == nb;
    const QString path = a.filePath();
    return !path.isEmpty() && path == b.filePath();
}

}  // namespace

// The chain keeps a plain pointer, so the file must outlive this object. Objects must also end in
// the reverse order of their making, because the destructor removes the last entry; a null file
// adds none, and mPushed records that.
StDVIInclusion::StDVIInclusion(const ZBFileRef* file)
{
    if (!file)
        return;
    chain().push_back(file);
    mPushed = true;
}

StDVIInclusion::~StDVIInclusion()
{
    if (mPushed)
        chain().pop_back();
}

bool StDVIInclusion::isInChain(const ZBFileRef& file)
{
    for (const ZBFileRef* c : chain())
        if (sameFile(*c, file))
            return true;
    return false;
}

size_t StDVIInclusion::depth()
{
    return chain().size();
}

std::unique_ptr<ZDVIBook> openDVIBookForInclusion(const std::shared_ptr<ZBFileRef>& file)
{
    // With five files in the chain a sixth is refused, as is a file already in it.
    if (!file || StDVIInclusion::isInChain(*file) || StDVIInclusion::depth() >= kMaxInclusionDepth)
        return nullptr;
    // The file joins the chain while its pages are prescanned, so a document that includes itself
    // is refused at that stage too.
    StDVIInclusion opening(file.get());
    return openDVIBook(file, nullptr);
}
