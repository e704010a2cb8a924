// The book files of the two kinds of DVI document (an ordinary DVI file, and a Textures
// document whose pages lie in resources), the reading of the postamble and the page chain,
// and the recognition that turns a file into a prescanned DVI book.
#pragma once

#include "ZBookInterfaces.h"

#include <QByteArray>
#include <QSizeF>

#include <cstdint>
#include <memory>
#include <vector>

class ZBDVITFMList;
class ZDVIBook;

// Kind tags of DVI book files: the HFS type the file came with.
enum : uint32_t {
    kDVIKindODVI = 0x4F445649,  // 'ODVI'
    kDVIKindJDVI = 0x4A445649,  // 'JDVI'
    kDVIKindDVI2 = 0x44564932,  // 'DVI2'
    kHFSTypeTEXT = 0x54455854,  // 'TEXT'
};

// One page's bytes, from its bop to the next bop, inside data shared by the pages of a file.
struct SDVIPageBlock {
    std::shared_ptr<const QByteArray> data;
    uint64_t offset = 0;
    uint64_t length = 0;

    const uint8_t* bytes() const
    {
        return data ? reinterpret_cast<const uint8_t*>(data->constData()) + offset : nullptr;
    }
};

class ZDVIBookFile : public ZBookFile {
public:
    ZDVIBookFile(std::shared_ptr<ZBFileRef> file, uint32_t kindTag);
    ~ZDVIBookFile() override;

    // The magnification (mag / 1000), the page size in TeX points, the postamble's fonts and
    // one block per page in page order. Outputs are touched only on success.
    virtual bool readPages(double* magnification, QSizeF* pageSize, std::unique_ptr<ZBDVITFMList>* fonts,
                           std::vector<SDVIPageBlock>* pages);

    uint32_t kindTag() const { return mKindTag; }

    // The reading of an ordinary DVI file over its whole data.
    static bool readPagesFromData(const std::shared_ptr<const QByteArray>& data, double* magnification,
                                  QSizeF* pageSize, std::unique_ptr<ZBDVITFMList>* fonts,
                                  std::vector<SDVIPageBlock>* pages);

private:
    uint32_t mKindTag;
};

class ZTexturesBookFile final : public ZDVIBookFile {
public:
    explicit ZTexturesBookFile(std::shared_ptr<ZBFileRef> file);
    bool readPages(double* magnification, QSizeF* pageSize, std::unique_ptr<ZBDVITFMList>* fonts,
                   std::vector<SDVIPageBlock>* pages) override;
};

// An ordinary DVI file held in memory: bytes read elsewhere, or made by a caller. The file
// reference, when there is one, names the document (graphics it includes are found beside it).
class ZDVIDataBookFile final : public ZDVIBookFile {
public:
    explicit ZDVIDataBookFile(QByteArray data, std::shared_ptr<ZBFileRef> file = nullptr);
    bool readPages(double* magnification, QSizeF* pageSize, std::unique_ptr<ZBDVITFMList>* fonts,
                   std::vector<SDVIPageBlock>* pages) override;

private:
    std::shared_ptr<const QByteArray> mData;
};

// Null when the resource fork does not open for reading or holds no 'DVI2' resource.
std::unique_ptr<ZTexturesBookFile> newTexturesBookFile(const std::shared_ptr<ZBFileRef>& file);

// The postamble block (post opcode, its fields, the font definitions, post_post): the font
// list, or null when the fields do not fit or the definitions do not end with post_post.
std::unique_ptr<ZBDVITFMList> readDVIPostamble(const uint8_t* block, uint64_t length, uint32_t* lastBop,
                                               double* magnification, QSizeF* pageSize, uint32_t* pageCount);

// A prescanned DVI book, or null. isDVI is set when the file was taken as a DVI file,
// whether or not it could then be read.
std::unique_ptr<ZDVIBook> openDVIBook(const std::shared_ptr<ZBFileRef>& file, bool* isDVI);

// Opens a DVI file that a page includes as a graphic. Refused (null) when the file is one
// whose pages are being drawn or opened further up the current chain of inclusions (a file
// that includes itself, directly or through others), or when the chain is 5 deep already.
std::unique_ptr<ZDVIBook> openDVIBookForInclusion(const std::shared_ptr<ZBFileRef>& file);

// While it lives the file counts as part of the current chain of inclusions.
class StDVIInclusion {
public:
    explicit StDVIInclusion(const ZBFileRef* file);
    ~StDVIInclusion();
    StDVIInclusion(const StDVIInclusion&) = delete;
    StDVIInclusion& operator=(const StDVIInclusion&) = delete;

    static bool isInChain(const ZBFileRef& file);
    static size_t depth();

private:
    bool mPushed = false;
};
