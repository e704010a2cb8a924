/*
 * Reads graphics specials, finds the file they name, works out where the picture goes on the page,
 * and records or draws it there. Reading fills a request, a file name, a page and two flags;
 * placing then asks the book for a cached graphic and its placed size. One function does the
 * placement arithmetic both for a new cache and for the comparison with an existing one, so a
 * cache is reused when name, page, drawn size and visible part agree. Lengths in a request are
 * PostScript points, zero stands for "not given", and the port receives TeX points.
 */
#include "ZGraphicsSpcl.h"

#include "GraphicsContext.h"
#include "TextEncoding.h"
#include "ZBAlias.h"
#include "ZBCGLoader.h"
#include "ZBTFM.h"
#include "ZCGBook.h"
#include "ZDVIBook.h"
#include "ZDVIGfxHandlers.h"
#include "ZDVIPort.h"
#include "ZImageCache.h"
#include "ZKitCGContext.h"

#include <QDir>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>
#include <cctype>
#include <cmath>

namespace {

// The position of a word here is its case number in readPSFileKeys, which also tests 11 ("scaled")
// outside the switch. Add new keys at the end, or renumber the cases with them.
const char* const kGfxPSFileKeys[] = {"wd",  "ht",  "llx",  "lly",  "urx",     "ury",
                                      "rwi", "rhi", "clip", "page", "downbox", "scaled"};
// The positions are the case numbers in readPDFImage; the first two words have no case there and
// fall to the default.
const char* const kGfxPDFImageKeys[] = {"epdf",   "image", "bbox",   "clip",  "width",
                                        "height", "scale", "xscale", "yscale"};
const ZKeywordTable kGfxPSFileTable{kGfxPSFileKeys, int(std::size(kGfxPSFileKeys))};
const ZKeywordTable kGfxPDFImageTable{kGfxPDFImageKeys, int(std::size(kGfxPDFImageKeys))};

// TeX points in one PostScript point.
constexpr double kGfxBPToTeX = 1.00375;

bool gfxIsLetter(int c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// A finite number no larger than any page could use; anything else counts as absent.
bool gfxReadNumber(ZSpclReader& reader, double* out, int divisor = 1)
{
    // Read into a local first, so that a missing or rejected number leaves the caller's variable
    // as it was.
    double v = 0;
    if (!reader.readNumber(&v, divisor))
        return false;
    if (!std::isfinite(v) || std::abs(v) > 1e7)
        return false;
    *out = v;
    return true;
}

QString gfxLower(const QString& s)
{
    return s.toCaseFolded();
}

}  // namespace

// Scales win over box and sizes: once either is non-zero, the natural size is multiplied by both,
// so a caller sets both or neither. Otherwise the box cuts a part out of the image, and width and
// height stretch that part. `size` must hold the natural size on entry, because it is read before
// it is overwritten.
void computePlacement(const SImageRequest& request, QSizeF* size, QRectF* visible, QSizeF* drawSize, QRectF* rect)
{
    QRectF part(0, 0, 1, 1);
    double w0 = size->width(), h0 = size->height();
    // An unusable natural size becomes a square of 72 points, which also keeps the divisions by w0
    // and h0 below away from zero.
    if (!(w0 > 0) || !(h0 > 0))
        w0 = h0 = 72;
    double w = w0, h = h0;
    if (request.xScale != 0 || request.yScale != 0) {
        w = w0 * request.xScale;
        h = h0 * request.yScale;
    } else {
        double x0 = request.llx, y0 = request.lly, x1 = request.urx, y1 = request.ury;
        // A zero corner counts as missing and is put one natural size away from the lower-left
        // one. With llx 10 and a width of 100 it becomes 110, which the test below then moves back
        // to 0..100.
        if (x1 == 0)
            x1 = x0 + w0;
        if (y1 == 0)
            y1 = y0 + h0;
        // A box that leaves the image by more than about half a point is taken for its size alone
        // and moved to the origin, on both axes together. For an image of 100 by 100, the box 72
        // 72 172 172 becomes 0 0 100 100.
        if (x0 < -0.51 || y0 < -0.51 || x1 > w0 + 0.51 || y1 > h0 + 0.51) {
            x1 -= x0;
            y1 -= y0;
            x0 = y0 = 0;
        }
        // The box counts y from the bottom, the part from the top. In an image 100 high, lly 20
        // and ury 70 give a part that starts at 0.3 and is 0.5 high.
        part = QRectF(x0 / w0, (h0 - y1) / h0, (x1 - x0) / w0, (y1 - y0) / h0);
        if (part.width() > 0)
            w = w0 * part.width();
        if (part.height() > 0)
            h = h0 * part.height();
        if (request.width != 0 && request.height != 0) {
            w = request.width;
            h = request.height;
        } else if (request.width != 0) {
            // The height must be computed while w still holds the unscaled width. A part of 200 by
            // 100 with a requested width of 100 gets the height 100 / 200 * 100 = 50.
            h = request.width / w * h;
            w = request.width;
        } else if (request.height != 0) {
            w = request.height / h * w;
            h = request.height;
        }
    }
    *size = QSizeF(w, h);
    if (visible)
        *visible = part;
    if (rect) {
        // Dividing the placed size by the visible fraction gives the whole image. If the part
        // covers 0.25 to 0.75 and is placed 100 wide, W is 200, and the rectangle starts at -50
        // and is 100 + 0.5 * 200 = 200 wide. An empty part counts as the whole, to avoid a
        // division by zero.
        const double vw = part.width() > 0 ? part.width() : 1, vh = part.height() > 0 ? part.height() : 1;
        const double W = w / vw, H = h / vh;
        *rect = QRectF(-part.x() * W, -part.y() * H - h, w + (1 - vw) * W, h + (1 - vh) * H);
    }
    if (drawSize)
        *drawSize = QSizeF(w * kGfxBPToTeX, h * kGfxBPToTeX);
}

// A bare number is already in PostScript points. With a unit, the factor leads to TeX points, and
// the division by 1.00375 leads back: 72.27 TeX points are 72. The 0 for a missing number reads as
// "not given" in a request.
double readDimensionWithUnit(ZSpclReader& reader)
{
    double number = 0;
    if (!gfxReadNumber(reader, &number))
        return 0;
    reader.skipBlanks();
    const uint8_t* at = reader.cursor();
    if (reader.atEnd() || !gfxIsLetter(reader.peek()))
        return number;
    const ZSpclText word = reader.readKeyword('=');
    const int unit = findKeyword(kTeXUnits, word);
    if (unit < 0) {
        // Not a unit: the word is the next key.
        reader.setCursor(at);
        return number;
    }
    return number * kTeXUnitFactors[unit] / kGfxBPToTeX;
}

QString decodeGraphicsFileName(ZSpclText bytes)
{
    if (bytes.empty())
        return {};
    // Stateless makes a sequence cut off at the end of the name an error; otherwise the decoder
    // would hold those bytes back for a next call and report the name as valid.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString asUTF8 = utf8.decode(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
    if (!utf8.hasError())
        return asUTF8;
    // EUC-JP comes second because Japanese text in it rarely forms valid UTF-8, whereas the
    // reverse test would be less telling. Plain ASCII names have already returned above.
    const DecodeResult euc = decodeBytes(bytes.data(), int64_t(bytes.size()), kCFStringEncodingEUC_JP);
    return euc.ok ? euc.text : QString();
}

// Tries three places in turn: the path as given, taken from the DVI file's folder when relative;
// the name hung onto a folder above that shares one of its components; and ever longer tails of
// the name inside the folder itself. Without a DVI file the current directory stands in for its
// folder.
ZBFileRefPtr findGraphicsFile(const ZBFileRefPtr& dviFile, const QString& name)
{
    if (name.isEmpty())
        return nullptr;
    const ZBFileRefPtr folder = dviFile ? dviFile->parent() : nullptr;
    const QString base = folder ? folder->filePath() : QDir::currentPath();
    auto existing = [](const QString& path) -> ZBFileRefPtr {
        const QFileInfo info(path);
        if (!info.exists())
            return nullptr;
        ZBFileRefPtr ref = ZBFileRef::fileRefWithPath(info.absoluteFilePath());
        // An alias gives way to the file it points to; when it does not resolve, the found file
        // itself is used.
        ZBFileRefPtr resolved = ref ? ZBAlias::resolveAliasFRef(ref) : nullptr;
        return resolved ? resolved : ref;
    };
    auto fileOnly = [](const ZBFileRefPtr& f) { return f && f->fileExists() && !f->isDirectory() ? f : nullptr; };
    const QString direct = QDir::isAbsolutePath(name) ? name : base + u'/' + name;
    // Whatever exists at the direct path ends the search, so a folder of that name gives null and
    // the later places are not tried.
    if (ZBFileRefPtr f = existing(direct))
        return fileOnly(f);
    // With the base /home/book/ch1 and the name old/book/figs/a.eps, "book" occurs in both, so
    // /home/book/figs/a.eps is tried. The last component is left out of the comparison, being the
    // file's own name.
    const QStringList parts = name.split(u'/', Qt::SkipEmptyParts);
    const QStringList folderParts = base.split(u'/');
    // A component of the name that is also one of the folder path: the name hangs there.
    for (int i = int(parts.size()) - 2; i >= 0; --i) {
        for (int j = 0; j < folderParts.size(); ++j) {
            if (folderParts[j] != parts[i])
                continue;
            const QString path = QStringList(folderParts.mid(0, j)).join(u'/') + u'/' + parts.mid(i).join(u'/');
            if (ZBFileRefPtr f = fileOnly(existing(path)))
                return f;
        }
    }
    // Shortest tail first: for x/figs/a.eps this tries a.eps, then figs/a.eps, then the full name,
    // each in the base folder. A file right next to the DVI file therefore wins over one in a
    // subfolder.
    for (int n = 1; n <= parts.size(); ++n)
        if (ZBFileRefPtr f = fileOnly(existing(base + u'/' + parts.mid(parts.size() - n).join(u'/'))))
            return f;
    return nullptr;
}

// ---- the cache of one graphic

ZDVIImageCache::ZDVIImageCache(zkit::ZCGContext* context, const SImageRequest& request, const ZBFileRefPtr& dviFile,
                               const QString& name, int64_t page, uint8_t kind, QSizeF* size, QRectF* rect)
    : mName(name), mKind(kind), mPage(page)
{
    // Each early return below leaves mCache null, which is what valid() reports, and leaves the
    // caller's size and rectangle alone.
    std::shared_ptr<ZBCGLoader> loader;
    if (kind == kGraphicPictResource) {
        if (dviFile)
            loader = std::make_shared<ZBResPictLoader>(dviFile, name);
    } else {
        const ZBFileRefPtr file = findGraphicsFile(dviFile, name);
        if (!file)
            return;
        if (kind == kGraphicDVI) {
            loader = newDVILoaderForFile(file);
        } else {
            ZGraphicsFileLoader fileLoader(file);
            if (!fileLoader.isValid())
                return;
            // For these kinds the keyword gives only a first guess; the loaded file decides
            // whether the graphic is kept as vector or as bitmap.
            const uint32_t flags = fileLoader.sourceFlags();
            if (kind == kGraphicVector || kind == kGraphicPICT)
                mKind = (flags & 2) ? kGraphicVector : kGraphicBitmap;
            loader = fileLoader.takeLoader();
        }
    }
    // Pages count from 0. A loader that reports no pages is treated as having one, so page 0 still
    // passes.
    if (!loader || page < 0 || uint64_t(page) >= std::max<uint64_t>(loader->numberOfPages(), 1))
        return;
    mCache = std::make_unique<ZCGCache>(context, std::move(loader), page, nullptr, 0, 0);
    QSizeF natural;
    if (!naturalSize(&natural)) {
        mCache.reset();
        return;
    }
    *size = natural;
    // `size` goes in as the natural size just stored and comes back as the placed size.
    prepareFor(context, request, size, rect);
}

ZDVIImageCache::~ZDVIImageCache() = default;

bool ZDVIImageCache::naturalSize(QSizeF* size)
{
    if (!mCache)
        return false;
    // A graphic of bitmap kind that is nevertheless loaded as PDF takes its size from the raw page
    // instead of the cached image. The constructor and matches() both ask here, so they start from
    // the same natural size.
    const bool becameBitmap =
        mKind == kGraphicBitmap && mCache->loader() && dynamic_cast<ZBPDFLoader*>(mCache->loader().get()) != nullptr;
    return becameBitmap ? mCache->rawPageSize(size) : mCache->cachedImageSize(size);
}

void ZDVIImageCache::prepareFor(zkit::ZCGContext* context, const SImageRequest& request, QSizeF* size, QRectF* rect)
{
    computePlacement(request, size, &mVisible, &mDrawSize, rect);
    const QRectF unit(0, 0, 1, 1);
    // A caller that passes a rectangle draws the whole image, so nothing is trimmed; without one,
    // the cache is trimmed to the visible part.
    mCache->prepare(context, rect ? &unit : &mVisible, mDrawSize.width(), mDrawSize.height());
}

// Works out the placement anew from the natural size and compares the result with what the cache
// was prepared for, so requests worded differently match when they come to the same picture.
// `size` is written on a match alone, but `rect` is already written by the calculation, even when
// the answer is 0.
int ZDVIImageCache::matches(zkit::ZCGContext* context, const SImageRequest& request, const QString& name, int64_t page,
                            uint8_t /*kind*/, QSizeF* size, QRectF* rect)
{
    if (page != mPage || gfxLower(name) != gfxLower(mName))
        return 0;
    QSizeF natural;
    if (!naturalSize(&natural))
        return -1;
    QSizeF placed = natural;
    QRectF visible;
    QSizeF drawSize;
    computePlacement(request, &placed, &visible, &drawSize, rect);
    const QRectF wanted = rect ? QRectF(0, 0, 1, 1) : visible;
    const auto near = [](double a, double b) { return std::abs(a - b) < 0.0001; };
    if (!near(drawSize.width(), mDrawSize.width()) || !near(drawSize.height(), mDrawSize.height()) ||
        !near(wanted.x(), mCache->trim().x()) || !near(wanted.y(), mCache->trim().y()) ||
        !near(wanted.width(), mCache->trim().width()) || !near(wanted.height(), mCache->trim().height()))
        return 0;
    // The same graphic at the same size: a new device size only renders the bitmap again.
    mCache->prepare(context, &wanted, drawSize.width(), drawSize.height());
    *size = placed;
    return 1;
}

bool ZDVIImageCache::drawCached(zkit::ZCGContext* context, const QRectF& rect, bool darken)
{
    SDrawParams params;
    params.darken = darken;
    return mCache && mCache->draw(context, &params, rect);
}

bool ZDVIImageCache::drawDirect(zkit::ZCGContext* context, const QRectF& rect, bool darken)
{
    SDrawParams params;
    params.darken = darken;
    return mCache && mCache->drawUncached(context, &params, rect);
}

bool ZDVIImageCache::reloadIfChanged()
{
    return mCache && mCache->reloadIfModified();
}

// ---- the book's list

ZDVIImageCache* ZDVIImageList::findOrMake(zkit::ZCGContext* context, const SImageRequest& request,
                                          const ZBFileRefPtr& dviFile, const QString& name, int64_t page, uint8_t kind,
                                          QSizeF* size, QRectF* rect)
{
    // Going backwards lets a stale cache be erased without shifting the entries still to be
    // visited, and finds the newest match first.
    for (size_t i = mCaches.size(); i-- > 0;) {
        const int m = mCaches[i]->matches(context, request, name, page, kind, size, rect);
        if (m == 1)
            return mCaches[i].get();
        if (m < 0)
            mCaches.erase(mCaches.begin() + std::ptrdiff_t(i));
    }
    auto cache = std::make_unique<ZDVIImageCache>(context, request, dviFile, name, page, kind, size, rect);
    // A graphic that failed to load is not kept, so the next request for it searches the disk
    // again.
    if (!cache->valid())
        return nullptr;
    mCaches.push_back(std::move(cache));
    // The pointer survives growth of the vector, since the caches are held by unique_ptr; it ends
    // when its entry is erased or truncated.
    return mCaches.back().get();
}

void ZDVIImageList::truncate(uint64_t count)
{
    // Shrinks only, dropping the newest caches; a larger count would otherwise fill the list with
    // null entries that findOrMake would dereference.
    if (count < mCaches.size())
        mCaches.resize(count);
}

bool ZDVIImageList::reloadChanged()
{
    bool any = false;
    // The reload stands before the "or", so that each cache is checked even after one has changed.
    for (auto& c : mCaches)
        any = c->reloadIfChanged() || any;
    return any;
}

// ---- the special

bool ZGraphicsSpcl::readPDFImage(ZSpclReader& reader)
{
    // The name may stand anywhere among the keys; it runs to the first closing parenthesis or the
    // end of the special, and a later name replaces an earlier one.
    ZSpclText name;
    bool named = false;
    while (true) {
        reader.skipBlanks();
        if (reader.atEnd())
            break;
        const int c = reader.peek();
        if (c == '(') {
            reader.skip(1);
            const uint8_t* start = reader.cursor();
            while (!reader.atEnd() && reader.peek() != ')')
                reader.skip(1);
            name = ZSpclText(reinterpret_cast<const char*>(start), size_t(reader.cursor() - start));
            named = true;
            if (!reader.atEnd())
                reader.skip(1);
            continue;
        }
        if (!gfxIsLetter(c)) {
            // A stray token (a number of an unknown key, a dictionary): passed over to the next blank.
            while (!reader.atEnd() && reader.peek() > 32 && reader.peek() != '(')
                reader.skip(1);
            continue;
        }
        const ZSpclText key = reader.readKeyword('=');
        double a = 0, b = 0, cc = 0, d = 0;
        switch (findKeyword(kGfxPDFImageTable, key)) {
        case 2:  // bbox
            // The box changes only when all four numbers are there; a partial one is dropped.
            if (gfxReadNumber(reader, &a) && gfxReadNumber(reader, &b) && gfxReadNumber(reader, &cc) &&
                gfxReadNumber(reader, &d)) {
                mRequest.llx = a, mRequest.lly = b, mRequest.urx = cc, mRequest.ury = d;
            }
            break;
        case 3:  // clip
            if (gfxReadNumber(reader, &a))
                mClip = a != 0;
            break;
        case 4: mRequest.width = readDimensionWithUnit(reader); break;
        case 5: mRequest.height = readDimensionWithUnit(reader); break;
        case 6:
            if (gfxReadNumber(reader, &a))
                mRequest.xScale = mRequest.yScale = a;
            break;
        case 7:
            if (gfxReadNumber(reader, &a))
                mRequest.xScale = a;
            break;
        case 8:
            if (gfxReadNumber(reader, &a))
                mRequest.yScale = a;
            break;
        default: break;
        }
    }
    if (!named)
        return false;
    mName = decodeGraphicsFileName(name);
    // A scale refers to the box and overrides a width or height, in whatever order the keys came.
    // The box 0 0 200 100 with scale 0.5 asks for 100 by 50.
    const double bw = mRequest.urx - mRequest.llx, bh = mRequest.ury - mRequest.lly;
    if (mRequest.xScale != 0) {
        mRequest.width = mRequest.xScale * bw;
    }
    if (mRequest.yScale != 0) {
        mRequest.height = mRequest.yScale * bh;
    }
    // The scales have become sizes: the box and the sizes place the graphic.
    mRequest.xScale = mRequest.yScale = 0;
    return !mName.isEmpty();
}

bool ZGraphicsSpcl::readPSFileKeys(ZSpclReader& reader)
{
    const ZSpclText nameBytes = reader.readWord();
    mName = decodeGraphicsFileName(nameBytes);
    if (mName.isEmpty())
        return false;
    reader.expectChar(',');
    bool first = true;
    while (true) {
        reader.skipBlanks();
        if (reader.atEnd())
            break;
        const uint8_t* at = reader.cursor();
        const ZSpclText key = reader.readKeyword('=');
        const int k = key.empty() ? -1 : findKeyword(kGfxPSFileTable, key);
        // "scaled" counts only as the first word after the name, and ends the reading: "scaled 500
        // 250" gives 0.5 across and 0.25 up, "scaled 500" gives 0.5 for both.
        if (first && k == 11) {
            // "scaled": thousandths, one number for both, 1.0 without any.
            double x = 0, y = 0;
            const bool hasX = gfxReadNumber(reader, &x, 1000);
            const bool hasY = hasX && gfxReadNumber(reader, &y, 1000);
            mRequest.xScale = hasX ? x : 1.0;
            mRequest.yScale = hasY ? y : mRequest.xScale;
            return true;
        }
        first = false;
        double v = 0;
        switch (k) {
        case 0:
            if (gfxReadNumber(reader, &v))
                mRequest.width = v;
            break;
        case 1:
            if (gfxReadNumber(reader, &v))
                mRequest.height = v;
            break;
        case 2:
            if (gfxReadNumber(reader, &v))
                mRequest.llx = v;
            break;
        case 3:
            if (gfxReadNumber(reader, &v))
                mRequest.lly = v;
            break;
        case 4:
            if (gfxReadNumber(reader, &v))
                mRequest.urx = v;
            break;
        case 5:
            if (gfxReadNumber(reader, &v))
                mRequest.ury = v;
            break;
        case 6:
            // rwi and rhi are in tenths of a point: 2880 makes a width of 288.
            if (gfxReadNumber(reader, &v))
                mRequest.width = v * 0.1;
            break;
        case 7:
            if (gfxReadNumber(reader, &v))
                mRequest.height = v * 0.1;
            break;
        case 8: mClip = true; break;
        case 9:
            // Specials count pages from 1, the loaders from 0: page=3 is stored as 2, and page=0
            // stays at the first page.
            if (gfxReadNumber(reader, &v))
                mPage = std::max<int64_t>(int64_t(std::llround(v)) - 1, 0);
            break;
        case 10: mDownBox = true; break;
        default:
            // An unknown word, or anything else: passed over to the next blank.
            if (reader.cursor() == at || k < 0) {
                while (!reader.atEnd() && reader.peek() != ' ')
                    reader.skip(1);
            }
            break;
        }
    }
    return true;
}

bool ZGraphicsSpcl::readSpecial(int keyword, ZSpclReader& reader)
{
    // The object may read several specials in turn, so nothing of the last one may remain.
    mRequest = SImageRequest();
    mName.clear();
    mPage = 0;
    mClip = mDownBox = false;
    switch (keyword) {
    case kSpclPict:
    case kSpclPictFile: mKind = kGraphicPICT; break;
    case kSpclPicture: mKind = kGraphicPictResource; break;
    case kSpclPSFile:
    case kSpclEPSFile:
    case kSpclIllustration:
    case kSpclPostScriptFile: mKind = kGraphicVector; break;
    case kSpclEm:
    case kSpclGenericBitmap: mKind = kGraphicBitmap; break;
    case kSpclDVIImageFile: mKind = kGraphicDVI; break;
    case kSpclPDF: mKind = 0; break;
    default: return false;
    }
    // These forms clip to their box from the start; the psfile and epsfile forms do so only when
    // the "clip" key is given.
    mClip = mKind == kGraphicPICT || mKind == kGraphicPictResource || keyword == kSpclPictFile ||
            keyword == kSpclPicture || keyword == kSpclIllustration || keyword == kSpclPostScriptFile;
    if (keyword == kSpclEm) {
        reader.expectChar(':');
        const ZSpclText word = reader.readKeyword(0);
        std::string lower(word);
        for (char& c : lower)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        if (lower != "graph")
            return false;
        mName = decodeGraphicsFileName(reader.readUntilChar(','));
        // Trailing blanks belong to no file name.
        mName = mName.trimmed();
        if (mName.isEmpty())
            return false;
        double w = 0, h = 0;
        if (!readDimension(reader, &w) || !readDimension(reader, &h))
            return false;
        // The dimensions arrive in TeX points, while a request holds PostScript points.
        mRequest.width = w / kGfxBPToTeX;
        mRequest.height = h / kGfxBPToTeX;
        // This form hangs the graphic below the current point instead of standing it on the line.
        mDownBox = true;
        return true;
    }
    if (keyword == kSpclPDF) {
        reader.expectChar(':');
        const ZSpclText word = reader.readKeyword(0);
        if (word == "epdf")
            mKind = kGraphicVector;
        else if (word == "image")
            mKind = kGraphicBitmap;
        else
            return false;
        return readPDFImage(reader);
    }
    return readPSFileKeys(reader);
}

bool ZGraphicsSpcl::doGraphicsSpecial(int keyword, ZSpclReader& reader)
{
    if (!readSpecial(keyword, reader))
        return false;
    // In other parse modes the special counts as handled once it could be read.
    if (!(mMode & (kDVIBounds | kDVIDraw)))
        return true;
    return place();
}

bool ZGraphicsSpcl::place()
{
    GraphicsContext* cg = mPort.cgContext();
    GraphicsStateSaver saved(cg);
    zkit::ZCGContext context(cg);
    const bool drawing = (mMode & kDVIDraw) != 0;
    // Until a graphic is found, a square of 144 points standing on the current point takes its
    // place.
    QSizeF size(144, 144);
    QRectF rect(0, -144, 144, 144);
    ZDVIImageCache* cache = nullptr;
    // When clipping, no rectangle is asked for, so only the visible part is prepared and the frame
    // is its size. Otherwise the rectangle of the whole image comes back, with the visible part
    // standing on the current point.
    const bool found = mBook && reportMissingGraphicsOnce(mBook, &context, mRequest, mKind, mName, mPage, &size,
                                                          mClip ? nullptr : &rect, &cache);
    QRectF frame = found && mClip ? QRectF(0, -size.height(), size.width(), size.height()) : rect;
    if (!found)
        frame = QRectF(0, -144, 144, 144);
    // y grows downwards, so moving by the full height turns a frame from -h..0 into one from 0..h.
    if (mDownBox)
        frame.translate(0, frame.height());
    frame = QRectF(frame.x() * kGfxBPToTeX, frame.y() * kGfxBPToTeX, frame.width() * kGfxBPToTeX,
                   frame.height() * kGfxBPToTeX);
    // Recorded for missing graphics too, so the page's bounds keep room for them; drawing is
    // decided only afterwards.
    const bool visible = mPort.recordRect(frame.x(), frame.y(), frame.width(), frame.height());
    if (!drawing || !found || !cache || !cg || !visible)
        return true;
    if (!(mBook->bookFlags() & kBookShowsGraphics))
        return true;
    const QRectF target = frame.translated(mPort.h(), mPort.v());
    // True when the axes stay parallel to the page edges: no turn leaves m12 and m21 near zero, a
    // quarter turn m11 and m22.
    const QTransform m = cg->transform();
    const bool straight = (std::abs(m.m12()) < 0.0001 && std::abs(m.m21()) < 0.0001) ||
                          (std::abs(m.m11()) < 0.0001 && std::abs(m.m22()) < 0.0001);
    const uint32_t status = bookGraphics(mBook).parsingPageStatus;
    const bool darken = status & kBookPageBackgroundDrawn;
    const bool printing = status & kBookPagePrinting;
    // The cached bitmap suits a screen at the prepared size. Printers, PDF output and slanted
    // transforms get the graphic drawn afresh, as does a book that does not retain graphics.
    if ((mBook->bookFlags() & kBookRetainsGraphics) && !printing && cg->kind() != GraphicsContext::Kind::PDF &&
        cg->kind() != GraphicsContext::Kind::Printer && straight)
        cache->drawCached(&context, target, darken);
    else
        cache->drawDirect(&context, target, darken);
    return true;
}
