// What the page model needs of a document's book, its pages and its page background. The
// DVI and graphics books implement these; the pager, the bitmap page drawing and the
// selection see pages only through them.
#pragma once

#include "ZAttrString.h"
#include "ZRange.h"

#include <QRectF>
#include <QSizeF>

#include <cstdint>
#include <optional>

class ZBoxRegion;
class ZCGContext;
class ZBDVIPage;

// Page status bits.
enum : uint32_t {
    kBookPageBackgroundDrawn = 1,
    kBookPageHidden = 2,
    kBookPagePrinting = 4,
    kBookPageSwapsCharColor = 8,
};

class ZBBookPage {
public:
    virtual ~ZBBookPage() = default;
    // The page bounds scaled by the book's scale.
    virtual QRectF pageFrame() const = 0;
    // Draws the contents at the painter's current transform.
    virtual void drawInCG(ZCGContext& context) = 0;
    virtual ZBDVIPage* asDVI() { return nullptr; }

    // Sets (flag true) or clears the status bits of the mask.
    void setBookPageFlag_forMask(bool flag, uint32_t mask)
    {
        mStatus = flag ? (mStatus | mask) : (mStatus & ~mask);
    }
    bool bookPageStatForMask(uint32_t mask) const { return (mStatus & mask) != 0; }

private:
    uint32_t mStatus = 0;
};

class ZBDVIPage : public ZBBookPage {
public:
    ZBDVIPage* asDVI() override { return this; }
    // The colour a background special gave the page.
    virtual std::optional<ZColor> pageColor() const = 0;
    // Fills the region with the boxes of the glyphs of the text range, in page coordinates.
    virtual void getRegion_withRange(ZBoxRegion& region, ZRange range) = 0;
};

class ZBook {
public:
    virtual ~ZBook() = default;
    virtual uint64_t pageCount() const = 0;
    // Null beyond the last page and, when asked, for a hidden page.
    virtual ZBBookPage* pageAtIndex(uint64_t index, bool skipHidden) const = 0;
    // The union of all page frames; the zero rectangle without pages.
    virtual QRectF unionPageFrame() const = 0;
    // Bit 0 of the flag: the glass is on.
    virtual void setSizingScale(double scale, bool flag) = 0;
};

struct ZBBackgroundRec {
    bool drawsBackground = false;
    bool drawsAfterContents = false;
    bool swapsCharColor = false;
};

class ZBBackground {
public:
    virtual ~ZBBackground() = default;
    virtual ZBBackgroundRec backgroundRec() const = 0;
    // True when something was drawn.
    virtual bool drawInCG_frame_forBookPage_page(ZCGContext& context, const QRectF& frame,
                                                  ZBBookPage* page, uint64_t pageIndex) = 0;
};

// While it lives, TeX characters are drawn with an extra stroke of 0.02 of the font size
// when the flag is set; the former ratio comes back at its end.
class StThickCharStroke {
public:
    explicit StThickCharStroke(bool flag);
    ~StThickCharStroke();
    StThickCharStroke(const StThickCharStroke&) = delete;
    StThickCharStroke& operator=(const StThickCharStroke&) = delete;

    // What page drawing reads.
    static double currentStrokeRatio();

private:
    double mSaved;
};
