// The book and page model: a book is a list of pages over one file. DVI books and graphic
// books derive from these bases; the pager, the bitmap page drawing and the selection see
// pages only through them.
#pragma once

#include "ZAttrString.h"
#include "ZRange.h"

#include <QRectF>
#include <QSizeF>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class ZBFileRef;
class ZBoxRegion;
class GraphicsContext;
class ZBook;
class ZBDVIPageBase;

// Page status bits.
enum : uint32_t {
    kBookPageBackgroundDrawn = 1,
    // The page failed to parse with a "DVI." error.
    kBookPageHidden = 2,
    kBookPagePrinting = 4,
    kBookPageSwapsCharColor = 8,
};

// Book flags.
enum : uint32_t {
    kBookSizingMode = 1,
    kBookGraphicsApply = 2,
    kBookShowsGraphics = 4,
    kBookRetainsGraphics = 8,
    kBookIgnoresPSSpcls = 16,
};

class ZBBookPage {
public:
    // The book outlives its pages; a page made without one scales by 1.
    explicit ZBBookPage(ZBook* book = nullptr) : mBook(book) {}
    virtual ~ZBBookPage() = default;

    virtual ZBDVIPageBase* asDVI() { return nullptr; }
    // Draws the contents at the painter's current transform; nothing here.
    virtual void drawInCG(GraphicsContext& context);
    // The page rectangle in the page's own units; the zero rectangle here.
    virtual QRectF pageBounds();
    // The page bounds with origin and size multiplied by the book's vertical scale.
    QRectF pageFrame();

    ZBook* book() const { return mBook; }
    // Sets (flag true) or clears the status bits of the mask.
    void setBookPageFlag_forMask(bool flag, uint32_t mask)
    {
        mBookPageStat = flag ? (mBookPageStat | mask) : (mBookPageStat & ~mask);
    }
    bool bookPageStatForMask(uint32_t mask) const { return (mBookPageStat & mask) != 0; }
    double vertScaleRatio() const { return mVertScaleRatio; }
    void setVertScaleRatio(double ratio) { mVertScaleRatio = ratio; }

protected:
    ZBook* mBook;
    uint32_t mBookPageStat = 0;
    double mVertScaleRatio = 1.0;
};

// What the selection and the bitmap drawing ask of a DVI page; the DVI page itself lives
// with the DVI interpreter.
class ZBDVIPageBase : public ZBBookPage {
public:
    using ZBBookPage::ZBBookPage;
    ZBDVIPageBase* asDVI() override { return this; }
    // The colour a background special gave the page; none when it is white.
    virtual std::optional<ZColor> pageColor() = 0;
    // Fills the region with the boxes of the glyphs of the text range, in page-frame units.
    virtual void getRegion_withRange(ZBoxRegion& region, ZRange range) = 0;
    // \count0 of the page.
    virtual int64_t pageNo() = 0;
};

// The file behind a book.
class ZBookFile {
public:
    explicit ZBookFile(std::shared_ptr<ZBFileRef> file);
    virtual ~ZBookFile();
    ZBookFile(const ZBookFile&) = delete;
    ZBookFile& operator=(const ZBookFile&) = delete;

    // The file whose data is shown: the file itself here.
    virtual std::shared_ptr<ZBFileRef> dataFileRef() const { return mFileRef; }
    virtual bool reloadContents() { return false; }

    const std::shared_ptr<ZBFileRef>& fileRef() const { return mFileRef; }
    // When the book file was made; not a number when the file has none.
    double modificationTime() const { return mModificationTime; }

protected:
    std::shared_ptr<ZBFileRef> mFileRef;
    double mModificationTime;
};

class ZDVIBook;

class ZBook {
public:
    explicit ZBook(std::unique_ptr<ZBookFile> bookFile = nullptr);
    virtual ~ZBook();
    ZBook(const ZBook&) = delete;
    ZBook& operator=(const ZBook&) = delete;

    virtual ZDVIBook* asDVIBook() { return nullptr; }
    // The largest width and the largest height among the page frames, taken separately.
    virtual QSizeF maxPageSize();
    // The union of all page frames; the zero rectangle without pages.
    virtual QRectF unionPageFrame();
    // Called on the book that replaces another (a reload of the same file).
    virtual void takeStateFrom(ZBook* /*old*/) {}
    virtual bool reloadContents();
    // Flag: sizing mode (book flag 1).
    virtual void setSizingScale(double scale, bool flag);
    virtual void setVertScaleRatio(double ratio);
    virtual double vertScale() const { return mVertScaleRatio; }
    virtual void setBookFlags(uint32_t flags);
    virtual void invalidateCaches() {}

    void addPage(std::unique_ptr<ZBBookPage> page);
    uint64_t pageCount() const { return mPages.size(); }
    // Null at or past the count and, when asked, for a page that failed to parse.
    ZBBookPage* pageAtIndex(uint64_t index, bool skipBroken) const;
    // Null without a book file.
    std::shared_ptr<ZBFileRef> fileRef() const;
    // 0 without a book file.
    double fileModificationTime() const;
    std::shared_ptr<ZBFileRef> dataFileRef() const;
    // Whether the file's time changed since the book file was made; reloaded tells whether
    // the book's contents were reloaded in place.
    bool reloadIfModified(bool* reloaded);
    // Operation 0 clears the mask's bits, 1 sets them, anything else toggles them.
    void changeBookFlags(uint32_t mask, int operation);
    void setDrawAlpha(double alpha);

    // \count0 of the page at the index; NSNotFound out of range or for a page that is not DVI.
    int64_t texPageNumberAt(uint64_t index);
    // The index of the first page whose \count0 is n; -1 when none.
    int64_t indexOfTeXPage(int64_t n);

    ZBookFile* bookFile() const { return mBookFile.get(); }
    uint32_t bookFlags() const { return mFlags; }
    double sizingScale() const { return mSizingScale; }
    double vertScaleRatio() const { return mVertScaleRatio; }
    double drawAlpha() const { return mDrawAlpha; }

protected:
    std::vector<std::unique_ptr<ZBBookPage>> mPages;
    std::unique_ptr<ZBookFile> mBookFile;
    double mVertScaleRatio = 1.0;
    double mSizingScale = 0;
    uint32_t mFlags = kBookShowsGraphics;
    double mDrawAlpha = 1.0;
};
