/*
 * Keeps the settings of a page background and paints it as a plain colour, a gradient or the first
 * page of a figure book. Settings travel as a property list: reading one ends in validate(), and
 * copies between records take the same path, so they are checked alike. Drawing tests the page
 * range and then branches on drawType. A figure needs verifyFigureBook() to have opened its book
 * beforehand; until then its drawing does nothing. The default background, once it exists,
 * supplies the starting record of those built later.
 */
#include "ZBBackground.h"

#include "GraphicsContext.h"
#include "ZBAlias.h"
#include "ZBFileRef.h"
#include "ZBShading.h"
#include "ZBookInterfaces.h"
#include "ZPlistHelpers.h"

#include <QtGlobal>

#include <cmath>
#include <numbers>

namespace {

const SAliasPathKeys kFigureAliasKeys = {"figure alias", "figure bookmark", "figure path"};
// A name's position is the value stored in the record, so reordering a table changes the meaning
// of saved lists.
const char* const kTypeNames[] = {"mono", "shading", "figure"};
const char* const kShadingTypeNames[] = {"axial", "radial"};
const char* const kShadingFuncNames[] = {"linear", "sin"};

// A static inside the function is built at first use, so the order of static initialisation does
// not matter.
ZBBackground::BookOpener& bookOpener()
{
    static ZBBackground::BookOpener opener;
    return opener;
}

ZBBackground* gDefaultBackground = nullptr;

// Only numbers count; a non-finite one counts as absent like any value of another type.
bool readNumber(const PlistDict& plist, const char* key, double* out)
{
    const PlistValue* v = plist.find(key);
    double d = 0;
    if (!v || !v->isNumber() || !getDoubleValue(*v, &d) || !std::isfinite(d))
        return false;
    *out = d;
    return true;
}

// A missing or non-numeric value leaves *out as it was, so the earlier setting stands.
void readBool(const PlistDict& plist, const char* key, bool* out)
{
    const PlistValue* v = plist.find(key);
    bool b = false;
    if (v && v->isNumber() && getBoolValue(*v, &b))
        *out = b;
}

// An unknown string selects entry 0, whereas a missing or non-string value leaves *out unchanged.
void readName(const PlistDict& plist, const char* key, const char* const* names, int count, uint8_t* out)
{
    const PlistValue* v = plist.find(key);
    if (!v || !v->isString())
        return;
    *out = 0;
    for (int i = 0; i < count; ++i)
        if (*v->string() == QLatin1String(names[i]))
            *out = uint8_t(i);
}

void readColor(const PlistDict& plist, const char* key, QColor* out)
{
    const PlistValue* v = plist.find(key);
    if (!v)
        return;
    // Only red, green and blue are taken over; the resulting colour is opaque.
    const std::shared_ptr<const ZColor> c = colorFromPlist(*v);
    if (!c || !std::isfinite(c->red) || !std::isfinite(c->green) || !std::isfinite(c->blue))
        return;
    *out = QColor::fromRgbF(float(c->red), float(c->green), float(c->blue));
}

// "{x, y}"; zeros when absent or unreadable.
QPointF readPair(const PlistDict& plist, const char* key)
{
    const PlistValue* v = plist.find(key);
    double n[2] = {0, 0};
    if (v && v->isString() && scanBracedNumbers(*v->string(), 2, n) && std::isfinite(n[0]) && std::isfinite(n[1]))
        return QPointF(n[0], n[1]);
    return QPointF(0, 0);
}

QString pairText(double a, double b)
{
    // Seventeen significant digits let a double come back from the text unchanged.
    return QStringLiteral("{%1, %2}").arg(QString::number(a, 'g', 17), QString::number(b, 'g', 17));
}

PlistValue colorValue(const QColor& color)
{
    const QColor rgb = color.toRgb();
    return dictionaryFromColor(ZColor(rgb.redF(), rgb.greenF(), rgb.blueF()));
}

// The leading integer of the text, as a number reader of the platform would take it; 0 for
// none.
int64_t leadingInteger(const QString& text)
{
    // "12abc" gives 12, "-3" gives -3 and "abc" gives 0.
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        negative = text[i++] == u'-';
    int64_t n = 0;
    // isDigit() also accepts digits of other scripts, for which subtracting '0' would be wrong,
    // hence the ASCII test.
    for (; i < text.size() && text[i].isDigit() && text[i].unicode() < 128; ++i) {
        n = n * 10 + (text[i].unicode() - '0');
        // Stopping here keeps a long run of digits from overflowing the integer.
        if (n > (int64_t(1) << 40))
            break;
    }
    return negative ? -n : n;
}

void fillFrameWithColor(GraphicsContext& context, const QRectF& frame, const QColor& color)
{
    if (frame.isEmpty())
        return;
    GraphicsStateSaver saved(&context);
    context.setFillColor(color);
    context.fillRect(frame);
}

}  // namespace

// ---- ZBBackgroundRec

ZBBackgroundRec ZBBackgroundRec::recWithPlist(const PlistDict* plist)
{
    ZBBackgroundRec rec;
    rec.readPlist(plist);
    return rec;
}

void ZBBackgroundRec::readPlist(const PlistDict* plist)
{
    if (!plist)
        return;
    const PlistDict& p = *plist;
    readBool(p, "draws", &drawsBackground);
    readBool(p, "drawsAllPages", &drawsAllPages);
    readBool(p, "swapsCharColor", &swapsCharColor);
    readBool(p, "drawsAfterContents", &drawsAfterContents);
    readName(p, "type", kTypeNames, 3, &drawType);
    readColor(p, "color 0", &rgb0);
    readColor(p, "color 1", &rgb1);
    readColor(p, "color 2", &rgb2);
    readName(p, "shading type", kShadingTypeNames, 2, &shadingType);
    readNumber(p, "axial direction", &axialDirection);
    // Unlike the numbers around them, missing pairs are not left alone: both centres go back to
    // (0, 0).
    radialPts[0] = readPair(p, "radial start point");
    radialPts[1] = readPair(p, "radial end point");
    readNumber(p, "radius start", &radiuses[0]);
    readNumber(p, "radius end", &radiuses[1]);
    readName(p, "shading function", kShadingFuncNames, 2, &shadingFunc);
    readNumber(p, "sin period", &period);
    readNumber(p, "sin phase", &phase0);
    // A missing scale reads as (0, 0), which validate() then turns into 1 by 1.
    const QPointF scale = readPair(p, "figure scale");
    figureScale = QSizeF(scale.x(), scale.y());
    figureOffset = readPair(p, "figure offset");
    if (const PlistDict* clip = p.dictionary_ForKey("figure clip")) {
        // In this order, up to the first that is missing: "top" cuts along x, "left" along y.
        const char* const keys[] = {"top", "left", "bottom", "right"};
        // The condition does the reading. With only "top" and "bottom" present, the loop stops at
        // "left" and "bottom" is not read.
        for (int i = 0; i < 4 && readNumber(*clip, keys[i], &figureCutoff[i]); ++i) {
        }
    }
    readNumber(p, "figure alpha", &figureAlpha);
    validate();
}

// Without the full flag only the settings of the current type are written, and those of the other
// types are left out.
PlistDict ZBBackgroundRec::plistRepWithFullFlag(bool full) const
{
    PlistDict p;
    p.set("draws", drawsBackground);
    p.set("drawsAllPages", drawsAllPages);
    p.set("swapsCharColor", swapsCharColor);
    p.set("drawsAfterContents", drawsAfterContents);
    p.set("type", kTypeNames[drawType < 3 ? drawType : 0]);
    if (full || drawType == kMono)
        p.set("color 0", colorValue(rgb0));
    if (full || drawType == kShading) {
        p.set("color 1", colorValue(rgb1));
        p.set("color 2", colorValue(rgb2));
        p.set("shading type", kShadingTypeNames[shadingType < 2 ? shadingType : 0]);
        p.set("axial direction", axialDirection);
        p.set("radial start point", pairText(radialPts[0].x(), radialPts[0].y()));
        p.set("radial end point", pairText(radialPts[1].x(), radialPts[1].y()));
        p.set("radius start", radiuses[0]);
        p.set("radius end", radiuses[1]);
        p.set("shading function", kShadingFuncNames[shadingFunc < 2 ? shadingFunc : 0]);
        p.set("sin period", period);
        p.set("sin phase", phase0);
    }
    if (full || drawType == kFigure) {
        p.set("figure scale", pairText(figureScale.width(), figureScale.height()));
        p.set("figure offset", pairText(figureOffset.x(), figureOffset.y()));
        p.set("figure clip", PlistDict{{"top", figureCutoff[0]},
                                       {"left", figureCutoff[1]},
                                       {"bottom", figureCutoff[2]},
                                       {"right", figureCutoff[3]}});
        p.set("figure alpha", figureAlpha);
    }
    return p;
}

void ZBBackgroundRec::importRec(const ZBBackgroundRec& other)
{
    // The full list carries the settings of the inactive types too, and reading it back validates
    // them.
    const PlistDict p = other.plistRepWithFullFlag(true);
    readPlist(&p);
}

ZBBackgroundRec ZBBackgroundRec::duplicate() const
{
    ZBBackgroundRec copy;
    copy.importRec(*this);
    return copy;
}

void ZBBackgroundRec::validate()
{
    // Comparisons with NaN are false, so a NaN counts as out of range and is replaced too.
    auto within = [](double v, double low, double high) { return v >= low && v <= high; };
    if (!within(figureScale.width(), 0.01, 100))
        figureScale.setWidth(1);
    if (!within(figureScale.height(), 0.01, 100))
        figureScale.setHeight(1);
    // A cut of the whole page would leave nothing to fit the frame with: at most 0.99.
    if (!within(figureCutoff[0], 0, 0.99))
        figureCutoff[0] = 0;
    // The limit depends on the opposite cut, which must be settled first. With a first cut of 0.7
    // this one may be at most 0.29; 0.5 would become 0.
    if (!within(figureCutoff[2], 0, 1 - figureCutoff[0] - 0.01))
        figureCutoff[2] = 0;
    if (!within(figureCutoff[1], 0, 0.99))
        figureCutoff[1] = 0;
    if (!within(figureCutoff[3], 0, 1 - figureCutoff[1] - 0.01))
        figureCutoff[3] = 0;
    if (!within(figureAlpha, 0, 1))
        figureAlpha = 1;
    if (drawType > kFigure)
        drawType = kMono;
    if (shadingType > kRadial)
        shadingType = kAxial;
    if (shadingFunc > kSinFunc)
        shadingFunc = kLinearFunc;
}

// ---- ZBBackground

void ZBBackground::setBookOpener(BookOpener opener)
{
    bookOpener() = std::move(opener);
}

ZBBackground& ZBBackground::defaultBackground()
{
    // The pointer is still null while this first object is constructed, so it keeps the record's
    // own initial values instead of copying from itself.
    if (!gDefaultBackground)
        gDefaultBackground = new ZBBackground;
    return *gDefaultBackground;
}

ZBBackground::ZBBackground()
{
    // Only the record is inherited, not the figure file or the page ranges.
    if (gDefaultBackground)
        mRec = gDefaultBackground->mRec.duplicate();
}

ZBBackground::~ZBBackground() = default;

void ZBBackground::setBackgroundRec(const ZBBackgroundRec& rec)
{
    mRec.importRec(rec);
    // The default background has these flags forced after the import, so backgrounds built from it
    // afterwards start switched off and set to all pages.
    if (this == gDefaultBackground) {
        mRec.drawsAllPages = true;
        mRec.drawsAfterContents = false;
        mRec.swapsCharColor = false;
        mRec.drawsBackground = false;
    }
}

void ZBBackground::importSettings(const ZBBackground& other)
{
    // The open book is not taken along. verifyFigureBook() later compares its file with the new
    // reference and drops it if they differ.
    setBackgroundRec(other.mRec);
    mFigureFRef = other.mFigureFRef;
    mPageRangesString = other.mPageRangesString;
}

void ZBBackground::readBackgroundPlist_withAliasOrigin(const PlistDict* plist, const ZBFileRefPtr& origin)
{
    if (!plist)
        return;
    mRec.readPlist(plist);
    // Without an origin no alias is resolved and the earlier figure file stays.
    if (origin) {
        ZBAliasPtr alias;
        if (const PlistDict* older = plist->dictionary_ForKey("figure aliasx"))
            alias = ZBAlias::aliasWithPlist(*older);
        if (!alias)
            alias = ZBAlias::aliasWithPlist_abpKeys(*plist, kFigureAliasKeys);
        // The earlier reference is replaced only when the alias resolves and yields a target.
        if (alias && alias->resolveWithMount_full_origin(true, false, origin))
            if (ZBFileRefPtr target = alias->targetFRef())
                mFigureFRef = target;
    }
    // Reading alone could switch on drawing in the default background; going through the setter
    // forces its flags again.
    const ZBBackgroundRec own = mRec;
    setBackgroundRec(own);
    const PlistValue* ranges = plist->find("pageRanges");
    // A list without page ranges clears the earlier text.
    setPageRangesString(ranges && ranges->isString() ? *ranges->string() : QString());
}

PlistDict ZBBackground::backgroundPlistWithAliasOrigin_forFull(const ZBFileRefPtr& origin, bool full) const
{
    PlistDict p = mRec.plistRepWithFullFlag(full);
    if (!mPageRangesString.isEmpty())
        p.set("pageRanges", mPageRangesString);
    // The figure's location is written only when its file exists at the time of saving.
    if (origin && mFigureFRef && mFigureFRef->fileExists())
        if (ZBAliasPtr alias = ZBAlias::aliasWithFRef_origin(mFigureFRef, origin)) {
            const PlistDict keys = alias->plistForSaveWithABPKeys(kFigureAliasKeys);
            for (const auto& [key, value] : keys.items())
                p.set(key, value);
        }
    return p;
}

void ZBBackground::verifyWithNumOfPages(uint64_t pages)
{
    // For 12 pages this stores "1-12". A range already set is only normalised, not cut to the page
    // count.
    if (mRec.drawsAllPages || mPageRangesString.isEmpty())
        mPageRangesString = QStringLiteral("1-%1").arg(pages);
    else
        setPageRangesString(mPageRangesString);
}

void ZBBackground::setPageRangesString(const QString& text)
{
    if (text.isNull()) {
        mPageRangesString = QString();
        return;
    }
    QString stored = text;
    // Spaces go, so "1 - 3, 5" is stored as "1-3,5".
    stored.remove(u' ');
    mPageRangesString = stored;
}

bool ZBBackground::pageRanges_ContainsPage(uint64_t index) const
{
    if (mRec.drawsAllPages || mPageRangesString.isEmpty())
        return true;
    // The index counts from 0, the ranges from 1.
    const int64_t page = int64_t(index) + 1;
    for (const QString& item : mPageRangesString.split(u',')) {
        const QStringList parts = item.split(u'-');
        const int64_t a = leadingInteger(parts[0]);
        if (parts.size() == 1) {
            if (a >= 1 && page == a)
                return true;
            continue;
        }
        const int64_t b = leadingInteger(parts[1]);
        // An item with neither end readable, such as "-", is reported and skipped; the remaining
        // items still count.
        if (a < 1 && b < 1) {
            qWarning("Invalid Background page range: %s", qPrintable(item));
            continue;
        }
        // One open end is allowed: "-2" covers pages 1 and 2, and "5-" covers page 5 onwards. A
        // reversed range such as "7-4" matches nothing.
        const int64_t first = a < 1 ? 1 : a;
        if (page >= first && (b < 1 || page <= b))
            return true;
    }
    return false;
}

bool ZBBackground::drawsAfterContentsIn(const GraphicsContext& context) const
{
    // For PDF and printer contexts the answer is false even when the flag is set.
    return mRec.drawsAfterContents && context.kind() != GraphicsContext::Kind::PDF &&
           context.kind() != GraphicsContext::Kind::Printer;
}

bool ZBBackground::drawInCG_frame_forBookPage_page(GraphicsContext& context, const QRectF& frame, ZBBookPage* page,
                                                   uint64_t pageIndex)
{
    bool drawn = false;
    GraphicsStateSaver saved(&context);
    // Darken keeps the smaller value of each channel, so black text already on the page stays
    // black under a lighter background.
    if (mRec.drawsAfterContents)
        context.setBlendMode(GraphicsBlendMode::Darken);
    // The page's own colour is painted first, beneath the background, and does not depend on
    // drawsBackground or the page ranges.
    if (ZBDVIPageBase* dvi = page ? page->asDVI() : nullptr)
        if (const std::optional<ZColor> color = dvi->pageColor()) {
            fillFrameWithColor(
                context, frame,
                QColor::fromRgbF(float(color->red), float(color->green), float(color->blue), float(color->alpha)));
            drawn = true;
        }
    if (mRec.drawsBackground && pageRanges_ContainsPage(pageIndex)) {
        // Set before drawing, so the result is true even when a figure turns out to have nothing
        // to paint.
        drawn = true;
        switch (mRec.drawType) {
        case ZBBackgroundRec::kMono: fillFrameWithColor(context, frame, mRec.rgb0); break;
        case ZBBackgroundRec::kShading: drawShadingInCG_frame(context, frame); break;
        case ZBBackgroundRec::kFigure: drawFigureInCG_frame(context, frame); break;
        default: break;
        }
    }
    return drawn;
}

void ZBBackground::drawShadingInCG_frame(GraphicsContext& context, const QRectF& frame)
{
    if (frame.isEmpty())
        return;
    GraphicsStateSaver saved(&context);
    context.clipToRect(frame);
    std::unique_ptr<ZBCGShading> shading;
    if (mRec.shadingFunc == ZBBackgroundRec::kSinFunc) {
        auto sine = std::make_unique<ZBSinShading>();
        // Phase and period matter only to the sine function; the linear one takes just colours and
        // geometry.
        sine->setPhaseDegree_periods(mRec.phase0, mRec.period);
        shading = std::move(sine);
    } else {
        shading = std::make_unique<ZBLinearShading>();
    }
    shading->setRGBAs(mRec.rgb1, mRec.rgb2);
    if (mRec.shadingType == ZBBackgroundRec::kAxial) {
        QPointF start, end;
        axialPointsForDirection(mRec.axialDirection, &start, &end);
        shading->setAxialPts(start, end);
    } else {
        shading->setRadialCenters_radiuses(mRec.radialPts[0], mRec.radialPts[1], mRec.radiuses[0], mRec.radiuses[1]);
    }
    // The unit square covers the frame; radial circles become ellipses on a frame that is not
    // square.
    context.translate(frame.x(), frame.y());
    // Translating before scaling leaves the frame's origin unscaled: on a frame at (10, 20) of 200
    // by 100, the point (0.5, 0.5) lands at (110, 70).
    context.scale(frame.width(), frame.height());
    shading->drawShadingInCG(context, QRectF(0, 0, 1, 1));
}

void ZBBackground::axialPointsForDirection(double degrees, QPointF* start, QPointF* end)
{
    // The axis starts at the corner of the unit square that lies furthest back along the
    // direction. Its length |cos| + |sin| is the square's extent that way, so the gradient just
    // reaches the opposite corner. 0 degrees runs from (0, 0) to (1, 0), 45 from (0, 0) to (1, 1),
    // and 135 from (1, 0) to (0, 1).
    const double theta = degrees * std::numbers::pi / 180;
    const double c = std::cos(theta), s = std::sin(theta);
    *start = QPointF(c < 0 ? 1 : 0, s < 0 ? 1 : 0);
    *end = *start + (std::fabs(c) + std::fabs(s)) * QPointF(c, s);
}

void ZBBackground::drawFigureInCG_frame(GraphicsContext& context, const QRectF& frame)
{
    ZBBookPage* page = mFigureBook ? mFigureBook->pageAtIndex(0, false) : nullptr;
    if (!page)
        return;
    // The offset is a fraction of the frame's size, not a distance.
    const QPointF O(frame.x() + mRec.figureOffset.x() * frame.width(),
                    frame.y() + mRec.figureOffset.y() * frame.height());
    const QRectF P = page->pageFrame();
    const double* c = mRec.figureCutoff;
    // V is the corner and S the size of what the cuts leave. A 600 by 800 page at the origin, cut
    // by 0.1 at both ends of x, gives V = (60, 0) and S = 480 by 800.
    const QPointF V(P.x() + c[0] * P.width(), P.y() + c[1] * P.height());
    const QSizeF S(P.width() * (1 - c[0] - c[2]), P.height() * (1 - c[1] - c[3]));
    // A page without size has nothing to fit.
    if (!(S.width() > 0) || !(S.height() > 0))
        return;
    // The smaller ratio fits the whole remainder into the frame. For 480 by 800 in a frame of 240
    // by 800 the ratios are 0.5 and 1, so f is 0.5 and, at figure scale 1, D is 240 by 400.
    const double f = std::min(frame.width() / S.width(), frame.height() / S.height());
    const double sx = f * mRec.figureScale.width(), sy = f * mRec.figureScale.height();
    // Written so that NaN fails as well; an empty frame also ends here.
    if (!std::isfinite(sx) || !std::isfinite(sy) || !(sx > 0) || !(sy > 0))
        return;
    const QSizeF D(S.width() * sx, S.height() * sy);
    mFigureBook->setDrawAlpha(mRec.figureAlpha);
    GraphicsStateSaver saved(&context);
    // The clip is set in the frame's coordinates, before the transform, and hides the margins that
    // were cut, since the page is drawn whole.
    context.clipToRect(QRectF(O, D));
    // Places V exactly on O: a V.x of 60 at scale 0.5 shifts the page 30 to the left of O.x.
    context.translate(O.x() - V.x() * sx, O.y() - V.y() * sy);
    context.scale(sx, sy);
    page->drawInCG(context);
}

bool ZBBackground::verifyFigureBook()
{
    if (!mRec.drawsBackground || mRec.drawType != ZBBackgroundRec::kFigure)
        return false;
    // Switched off first, so that every early return below leaves the background undrawn. After a
    // failure, further calls return false at once until drawing is switched on again.
    mRec.drawsBackground = false;
    if (mFigureBook) {
        const ZBFileRefPtr file = mFigureBook->fileRef();
        // An open book is reused only if it still belongs to the current figure file.
        if (!(file && mFigureFRef && file->isEqualToFileRef(*mFigureFRef)))
            mFigureBook.reset();
    }
    bool found = false;
    if (!mFigureBook) {
        if (!mFigureFRef || !mFigureFRef->fileExists() || !bookOpener())
            return false;
        ZBFileRefPtr replacement;
        mFigureBook = bookOpener()(mFigureFRef, &replacement);
        // The opener may name another file; that reference is kept even when no book was opened.
        if (replacement)
            mFigureFRef = replacement;
        if (!mFigureBook)
            return false;
        mFigureBook->changeBookFlags(kBookRetainsGraphics, 1);
    }
    found = mFigureBook->pageAtIndex(0, false) != nullptr;
    // A book without a first page is dropped, so a later attempt opens the file afresh.
    if (!found)
        mFigureBook.reset();
    mRec.drawsBackground = found;
    return found;
}
