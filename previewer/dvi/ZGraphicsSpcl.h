// Graphics that specials put into DVI pages: the special forms that name a file and its
// placement, the search for the file next to the DVI file, and the book's cache of loaded
// graphics, one per file, page of the file and drawn size.
#pragma once

#include "ZBFileRef.h"
#include "ZSpclReader.h"

#include <QRectF>
#include <QSizeF>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class ZCGCache;
class ZDVIBook;
class ZDVIPort;
class GraphicsContext;
namespace zkit {
class ZCGContext;
}

// Graphic kinds, decided by the keyword.
enum : uint8_t {
    kGraphicPICT = 1,
    kGraphicPictResource = 2,
    kGraphicVector = 3,
    kGraphicBitmap = 4,
    kGraphicDVI = 5,
};

// What a special asks for, in PostScript points.
struct SImageRequest {
    double xScale = 0, yScale = 0;
    double width = 0, height = 0;
    // From the lower-left and upper-right corners; zero when not given.
    double llx = 0, lly = 0, urx = 0, ury = 0;
};

// The placement of an image of natural size `size` (bp; replaced by the placed size): the
// visible part as fractions of the image from its top-left corner, the draw size in TeX
// points and, when asked, the whole image's rectangle such that its visible part lies at
// (0, -height, width, height), y growing downwards.
void computePlacement(const SImageRequest& request, QSizeF* size, QRectF* visible, QSizeF* drawSize, QRectF* rect);
// A number and an optional TeX unit word, in PostScript points; 0 without a number.
double readDimensionWithUnit(ZSpclReader& reader);
// The file name bytes of a special: UTF-8 when they are valid UTF-8, else EUC-JP; empty
// when they are neither.
QString decodeGraphicsFileName(ZSpclText bytes);
// The file a graphics special names, searched from the DVI file's folder; null when none.
ZBFileRefPtr findGraphicsFile(const ZBFileRefPtr& dviFile, const QString& name);

class ZDVIImageCache {
public:
    // Loads the graphic; `valid()` is false when it could not be found or loaded.
    ZDVIImageCache(zkit::ZCGContext* context, const SImageRequest& request, const ZBFileRefPtr& dviFile,
                   const QString& name, int64_t page, uint8_t kind, QSizeF* size, QRectF* rect);
    ~ZDVIImageCache();
    ZDVIImageCache(const ZDVIImageCache&) = delete;
    ZDVIImageCache& operator=(const ZDVIImageCache&) = delete;

    bool valid() const { return mCache != nullptr; }
    // 1 for this graphic, 0 for another, -1 when the cache went stale.
    int matches(zkit::ZCGContext* context, const SImageRequest& request, const QString& name, int64_t page,
                uint8_t kind, QSizeF* size, QRectF* rect);
    bool drawCached(zkit::ZCGContext* context, const QRectF& rect, bool darken);
    bool drawDirect(zkit::ZCGContext* context, const QRectF& rect, bool darken);
    bool reloadIfChanged();

    const QString& name() const { return mName; }
    uint8_t kind() const { return mKind; }
    ZCGCache* cache() const { return mCache.get(); }

private:
    bool naturalSize(QSizeF* size);
    void prepareFor(zkit::ZCGContext* context, const SImageRequest& request, QSizeF* size, QRectF* rect);

    std::unique_ptr<ZCGCache> mCache;
    QString mName;
    uint8_t mKind;
    int64_t mPage;
    QSizeF mDrawSize;
    QRectF mVisible;
};

class ZDVIImageList {
public:
    // The cache of the graphic, made when none matches; null when it cannot be loaded.
    ZDVIImageCache* findOrMake(zkit::ZCGContext* context, const SImageRequest& request, const ZBFileRefPtr& dviFile,
                               const QString& name, int64_t page, uint8_t kind, QSizeF* size, QRectF* rect);
    uint64_t count() const { return mCaches.size(); }
    void truncate(uint64_t count);
    bool reloadChanged();

private:
    std::vector<std::unique_ptr<ZDVIImageCache>> mCaches;
};

// One graphics special of a bounds or draw parse.
class ZGraphicsSpcl {
public:
    ZGraphicsSpcl(ZDVIPort& port, ZDVIBook* book, uint32_t mode) : mPort(port), mBook(book), mMode(mode) {}
    // True when the special was read and placed.
    bool doGraphicsSpecial(int keyword, ZSpclReader& reader);

    // What the last special read (for the tests).
    const SImageRequest& request() const { return mRequest; }
    const QString& fileName() const { return mName; }
    uint8_t kind() const { return mKind; }
    int64_t page() const { return mPage; }
    bool clips() const { return mClip; }
    bool downBox() const { return mDownBox; }
    // Reads the special without placing it.
    bool readSpecial(int keyword, ZSpclReader& reader);

private:
    bool readPDFImage(ZSpclReader& reader);
    bool readPSFileKeys(ZSpclReader& reader);
    bool place();

    ZDVIPort& mPort;
    ZDVIBook* mBook;
    uint32_t mMode;
    SImageRequest mRequest;
    QString mName;
    uint8_t mKind = 0;
    int64_t mPage = 0;
    bool mClip = false;
    bool mDownBox = false;
};
