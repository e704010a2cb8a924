/*
 * Converts view preferences between their structs and property-list dictionaries, holds the
 * defaults for new documents and maps sizings to menu tags. Reading overwrites just the fields
 * whose keys are usable, so a caller fills the struct first, for example through
 * getDefaultViewPref, and then reads the dictionary over it. The whole-preference functions pass
 * sizing and options on to the smaller readers and writers. Default getters and setters share one
 * static record, so a change shows in later queries but not in structs already copied out.
 */
#include "ZViewPref.h"

#include "ZPlistHelpers.h"

#include <cmath>

namespace {

// Vertical names first (code + 2), then horizontal (code + 6).
const char* const kAdjustNames[] = {"v.none", "top", "v.center", "bottom", "h.none", "left", "h.center", "right"};

// The order follows the sizing kinds 1 to 3, so the index is the kind minus one; reordering would
// change the meaning of stored dictionaries.
const char* const kSizingNames[] = {"fit to window", "fit to width", "fit to image"};

// Both sizings start as scale 1.0 from SSizingRec. The initial option turns on the DVI paper size
// and the print frame, and the frame ratio stands for half the screen width and 95 percent of its
// height.
struct DefaultValues {
    SSizingRec dviSizing;
    SSizingRec docSizing;
    SViewOption option{1.0, true, false, true, false};
    QRectF frameRatio{0, 0, 0.5, 0.95};
    QPointF cascadeStep{4, 16};
};

// Built on the first call, which avoids depending on the initialisation order of other statics.
// Callers get a reference, so the setters write into the shared record.
DefaultValues& defaults()
{
    static DefaultValues values;
    return values;
}

}  // namespace

void readViewPrefPlist(const PlistDict* dict, SViewPref* pref)
{
    if (!dict || !pref)
        return;
    if (const PlistArray* adjust = dict->array_ForKey("adjust")) {
        for (int64_t i = 0; i < adjust->count(); ++i) {
            const QString* name = adjust->string_AtIndex(i);
            if (!name)
                continue;
            // The eight names are distinct across both axes, so a name alone tells its axis and
            // the array order is free. "top" is index 1 and gives vertical -1; "right" is index 7
            // and gives horizontal 1. Unknown names are skipped, and a later name for the same
            // axis wins.
            for (int k = 0; k < 8; ++k) {
                if (*name != QLatin1String(kAdjustNames[k]))
                    continue;
                if (k < 4)
                    pref->adjust.vertical = int8_t(k - 2);
                else
                    pref->adjust.horizontal = int8_t(k - 6);
                break;
            }
        }
    }
    if (const PlistDict* offset = dict->dictionary_ForKey("offset")) {
        double v = 0;
        if (const PlistValue* h = offset->number_ForKey("h"); h && getDoubleValue(*h, &v))
            pref->adjust.offset.setX(v);
        if (const PlistValue* vv = offset->number_ForKey("v"); vv && getDoubleValue(*vv, &v))
            pref->adjust.offset.setY(v);
    }
    readSizingPlist(*dict, &pref->sizing);
    readViewOptionPlist(*dict, &pref->option);
}

PlistDict viewPrefPlist(const SViewPref& pref)
{
    PlistDict dict;
    PlistArray adjust;
    // This reverses the index arithmetic of readViewPrefPlist: vertical 1 becomes index 3,
    // "bottom", and horizontal -2 becomes index 4, "h.none". A code outside -2..1 is left out of
    // the array, so reading it back keeps the reader's existing value.
    const int v = pref.adjust.vertical + 2, h = pref.adjust.horizontal + 6;
    if (v >= 0 && v < 4)
        adjust.append(kAdjustNames[v]);
    if (h >= 4 && h < 8)
        adjust.append(kAdjustNames[h]);
    dict.set("adjust", adjust);
    dict.set("offset", PlistDict{{"h", pref.adjust.offset.x()}, {"v", pref.adjust.offset.y()}});
    writeSizingPlist(dict, pref.sizing);
    writeViewOptionPlist(dict, pref.option);
    return dict;
}

void readSizingPlist(const PlistDict& dict, SSizingRec* sizing)
{
    if (!sizing)
        return;
    // A number means a fixed scale, a string a fit kind. An unknown string falls back to fit to
    // width, while an absent key or an unconvertible number leaves the record as it was.
    if (const PlistValue* number = dict.number_ForKey("sizing")) {
        double scale = 1.0;
        if (getDoubleValue(*number, &scale)) {
            sizing->sizing = kSizingScale;
            sizing->sizingScale = scale;
        }
    } else if (const QString* name = dict.string_ForKey("sizing")) {
        sizing->sizingScale = 1.0;
        sizing->sizing = kSizingFitToWidth;
        for (int k = 0; k < 3; ++k) {
            if (*name == QLatin1String(kSizingNames[k]))
                sizing->sizing = uint8_t(k + 1);
        }
    }
}

void writeSizingPlist(PlistDict& dict, const SSizingRec& sizing)
{
    // The key holds either the scale or a fit name, so the scale of a fit kind is lost and reads
    // back as 1.0.
    if (sizing.sizing == kSizingScale)
        dict.set("sizing", sizing.sizingScale);
    else if (sizing.sizing >= kSizingFitToWindow && sizing.sizing <= kSizingFitToImage)
        dict.set("sizing", kSizingNames[sizing.sizing - 1]);
    else
        dict.set("sizing", "fit to width");
}

void readViewOptionPlist(const PlistDict& dict, SViewOption* option)
{
    if (!option)
        return;
    if (const PlistValue* scale = dict.number_ForKey("scale"))
        getDoubleValue(*scale, &option->scale);
    auto flag = [&dict](const char* key, bool* out) {
        if (const PlistValue* v = dict.number_ForKey(key))
            getBoolValue(*v, out);
    };
    flag("dvi papersize", &option->dviPaperSize);
    flag("separate paper", &option->separatePaper);
    flag("shows print frame", &option->showsPrintFrame);
    flag("overwrites selection color", &option->overwritesSelectionColor);
}

void writeViewOptionPlist(PlistDict& dict, const SViewOption& option)
{
    dict.set("scale", option.scale);
    dict.set("dvi papersize", option.dviPaperSize);
    dict.set("separate paper", option.separatePaper);
    dict.set("shows print frame", option.showsPrintFrame);
    dict.set("overwrites selection color", option.overwritesSelectionColor);
}

void getDefaultViewPref(bool isDVI, SViewPref* pref)
{
    if (!pref)
        return;
    if (isDVI) {
        // DVI pages are not aligned but set off by 72 points, one inch, on both axes; other
        // documents are centred.
        pref->adjust = {kAdjustNone, kAdjustNone, QPointF(72, 72)};
    } else {
        pref->adjust = {kAdjustCenter, kAdjustCenter, QPointF(0, 0)};
    }
    pref->sizing = defaultSizingRec(isDVI);
    pref->option = defaults().option;
}

SSizingRec defaultSizingRec(bool isDVI)
{
    return isDVI ? defaults().dviSizing : defaults().docSizing;
}

void setDefaultSizingRec(bool isDVI, uint8_t kind, double scale)
{
    SSizingRec& rec = isDVI ? defaults().dviSizing : defaults().docSizing;
    rec.sizing = kind;
    rec.sizingScale = scale;
}

SViewOption defaultViewOption()
{
    return defaults().option;
}

void setDefaultViewOption(const SViewOption& option)
{
    defaults().option = option;
    // The print scale belongs to one document, so it is reset here before getDefaultViewPref can
    // hand it to a new one.
    defaults().option.scale = 1.0;
}

void getDefaultWindowFrameRatio(QRectF* ratio, QPointF* cascadeStep)
{
    if (ratio)
        *ratio = defaults().frameRatio;
    if (cascadeStep)
        *cascadeStep = defaults().cascadeStep;
}

void setDefaultWindowFrameRatio(const std::optional<QRectF>& ratio, const std::optional<QPointF>& cascadeStep)
{
    if (ratio)
        defaults().frameRatio = *ratio;
    if (cascadeStep)
        defaults().cascadeStep = *cascadeStep;
}

int64_t sizingMenuTag(uint8_t kind, double scale)
{
    switch (kind) {
    case kSizingFitToWindow: return kTagFitToWindow;
    case kSizingFitToWidth: return kTagFitToWidth;
    case kSizingFitToImage: return kTagFitToImage;
    default: break;
    }
    // Rounding to thousandths absorbs binary fractions before the whole-percent test: 1.5 gives
    // 1500 and tag 150, while 0.333 gives 333 and tag 0. The range check must come before the
    // cast, since converting NaN or a huge double to int64_t is undefined.
    const double permille = std::round(scale * 1000.0);
    if (!std::isfinite(permille) || std::fabs(permille) > 1e15)
        return 0;
    const auto n = static_cast<int64_t>(permille);
    return n % 10 == 0 ? n / 10 : 0;
}

uint8_t sizingForMenuTag(int64_t tag)
{
    switch (tag) {
    case kTagFitToWindow: return kSizingFitToWindow;
    case kTagFitToWidth: return kSizingFitToWidth;
    case kTagFitToImage: return kSizingFitToImage;
    // Percent tags, 0 included, yield just the kind; the caller has to take the scale from the tag
    // itself.
    default: return kSizingScale;
    }
}
