// Hyperlinks of DVI pages in the two dialects hyperref writes: HyperTeX "html:" specials and
// dvipdfm-style "pdf:" specials (bann/eann/dest, with outline and tounicode for bookmarks).
// The per-book state lives in the special state; what a page keeps lies in its special info.
#pragma once

#include "ZBoxRegion.h"
#include "ZSpclReader.h"

#include <QByteArray>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class ZDVIPort;
class ZRectsRgn;
struct SDVIIORec;
struct SDVISpclInfo;

// A page's link regions, one per link in page order.
class ZBoxRgnList {
public:
    uint64_t count() const { return mRegions.size(); }
    void removeAll() { mRegions.clear(); }
    ZBoxRegion* regionAtIndex(uint64_t index) const
    {
        return index < mRegions.size() ? mRegions[index].get() : nullptr;
    }
    ZBoxRegion* appendNewRegion();
    // Maps every region back through the inverse of the transform.
    void applyInverseTransform(const QTransform& transform);
    void strokeUnderlines(QPainter* context) const;
    void appendBoundingRects(const std::optional<QTransform>& transform, ZRectsRgn& rects, double outset) const;
    // The first region that contains the point, -1 for none.
    int64_t indexOfRegionAtPoint(const QPointF& point) const;

private:
    std::vector<std::unique_ptr<ZBoxRegion>> mRegions;
};

class ZHyperStack {
public:
    enum { kAnchor = 1, kLink = 2 };

    bool linkSpecial(ZSpclReader& reader, bool pdfFlag);
    bool htmlSpecial(ZSpclReader& reader);
    bool pdfSpecial(ZSpclReader& reader);
    void beginLink(int kind, const QByteArray& target);
    void endLink();
    // The box of a character drawn inside a link, in the port's user space.
    void addCharBox(const QRectF& rect);
    void endPage();

    void setMode(uint32_t mode, ZDVIPort* port);
    void saveState(SDVISpclInfo& info);
    void restoreState(SDVISpclInfo& info, SDVIIORec* request);
    // Appended to the URL; nothing for an empty target.
    void composeURL(const QByteArray& target, QByteArray& url) const;

    const std::optional<QByteArray>& baseURL() const { return mBaseURL; }
    int64_t linkIndex() const { return mLinkIndex; }

private:
    struct SHyperStat {
        int64_t linkIndex;
        int64_t nestedAnchors;
    };

    bool collectsRegions() const;
    uint64_t textPosition() const;
    void stopParse();
    void flushRegionToLink(int64_t index);

    uint32_t mMode = 0;
    ZDVIPort* mPort = nullptr;
    SDVISpclInfo* mPageInfo = nullptr;
    SDVIIORec* mRequest = nullptr;
    std::optional<QByteArray> mBaseURL;
    int64_t mLinkIndex = -1;
    int64_t mNestedAnchors = 0;
    ZBoxRegionMaker mRegionMaker;
    std::vector<SHyperStat> mStack;
    int64_t mOpenCount = 0;
};

// The link regions' bounding rectangles after the transform, for the view's cursor areas.
void appendLinkRegionOutlines(const ZBoxRgnList& regions, const QTransform& transform, ZRectsRgn& rects);
// The region under a point of the view; its outline path, or none.
std::optional<QPainterPath> linkRegionIndexAtPoint(const ZBoxRgnList& regions, const QPointF& viewPoint,
                                                   const QTransform& transform, int64_t* index);
