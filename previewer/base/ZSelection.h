// The one selection of a document window: a run of page text (text mode) or a rectangle of
// a page image (graphics mode), with its derived shapes, hit test, redisplay area and
// drawing, and the preference that chooses the selection mode in full screen.
#pragma once

#include "ZAttrString.h"
#include "ZBoxRegion.h"
#include "ZRange.h"

#include <QRectF>

#include <cstdint>
#include <optional>

class QPainter;
class ZBDVIPageBase;
class GraphicsContext;

class ZSelection {
public:
    enum : int32_t { kTextMode = 1, kGraphicsMode = 2 };

    ZSelection();
    ~ZSelection();
    ZSelection(const ZSelection&) = delete;
    ZSelection& operator=(const ZSelection&) = delete;

    int32_t mode() const { return mMode; }
    int64_t page() const { return mPage; }
    const QRectF& rect() const { return mRect; }
    ZRange range() const { return mRange; }
    const ZBoxRegion& region() const { return mRegion; }
    const std::optional<ZBCGPath>& outline() const { return mOutline; }
    bool regionIsStale() const { return mRegionIsStale; }

    // Stores the mode and clears the selection.
    void setMode(int32_t mode);
    void clear() { mPage = -1; }
    void selectText(int64_t pageIndex, ZBDVIPageBase* page, ZRange range);
    void updateTextRegion(ZBDVIPageBase* page);
    void selectGraphics(int64_t pageIndex, const QRectF& rect);

    bool getTextSelection(int64_t* pageIndex, ZRange* range) const;
    bool scaledRect(QRectF* rect, double scale) const;
    bool containsImagePoint(const QPointF& point) const;
    bool getRectList(ZRectsRgn& list) const;
    QRectF refreshRect(const QRectF& rect) const;
    // Over the contents the text fill is translucent, beneath them opaque.
    void draw(GraphicsContext& context, const ZColor& color, bool overContents) const;
    void drawTextOutline(GraphicsContext& context, const ZColor& color, bool overContents) const;
    void drawGraphicsFrame(GraphicsContext& context, const ZColor& color) const;

private:
    int32_t mMode = kTextMode;
    int64_t mPage = -1;
    QRectF mRect;
    ZRange mRange;
    ZBoxRegion mRegion;
    std::optional<ZBCGPath> mOutline;
    bool mRegionIsStale = false;
};

// White for practically white colours, colours lighter than darkness 0.3 darkened to it,
// darker ones kept; always opaque.
ZColor graphicsFrameColor(const ZColor& color);
// The text fill in full screen: colours darker than 0.15 lightened to it.
ZColor fullScreenTextColor(const ZColor& color);
void strokeGraphicsFrame(QPainter* context, const ZColor& color, const QRectF& rect);

// "FullScreenSelModeIsGraphics" of the "Each" store, read once; graphics when absent.
bool fullScreenSelModeIsGraphics();
void setFullScreenSelModeIsGraphics(bool flag);
