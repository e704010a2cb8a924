// The edit view's side of the font panel and of the scale sheet.
#include "ZBEditView.h"

#include "ZBBiFont.h"
#include "ZBFont.h"
#include "ZBPlatformFont.h"
#include "ZBStyleAttributes.h"
#include "ZEditTextStorage.h"

#include <cmath>

namespace {

// One opener is shared by all edit views. It is built on first use and stays empty until
// setScaleSheetOpener is called; scaleFontSizes does nothing while it is empty.
std::function<void(ZBEditView*, double)>& scaleSheetOpener()
{
    static std::function<void(ZBEditView*, double)> opener;
    return opener;
}

}  // namespace

void ZBEditView::setScaleSheetOpener(std::function<void(ZBEditView* view, double commonSize)> opener)
{
    scaleSheetOpener() = std::move(opener);
}

void ZBEditView::scaleFontSizes()
{
    if (!isRichText() || selectedRange().length == 0 || !scaleSheetOpener())
        return;
    // Empty ranges are dropped, so the commonest size is taken from selected characters only.
    std::vector<ZRange> ranges;
    for (const ZRange& r : selectedRanges())
        if (r.length > 0)
            ranges.push_back(r);
    const double common = mostUsedFontSizeInRanges(textStorage(), ranges);
    if (common > 0)
        scaleSheetOpener()(this, common);
}

void ZBEditView::changeFont(QObject* sender)
{
    const auto* converter = dynamic_cast<const ZBFontConverter*>(sender);
    if (!converter || !mBiFont)
        return;
    // Taken before the font and size change, so that the last line can put the view back where it
    // was.
    const PlistValue scroll = scrollInfo();
    const bool kanji = menuStyleIsKanjis();
    ZBFont* member = kanji ? mBiFont->kanjiFont() : mBiFont->baseFont();
    if (!member)
        return;
    // The size at the selection's start, or of the character before the caret.
    const ZRange sel = selectedRange();
    // The base size stands for plain text, for an empty text, and for a caret at 0, which has no
    // character before it.
    double size = fontBaseSize();
    if (mRichText && textLength() > 0 && (sel.length > 0 || sel.location > 0)) {
        const uint64_t at = sel.length > 0 ? sel.location : sel.location - 1;
        const PlistDict attrs = attributesAtIndex(document(), at);
        if (attrs.contains(ZAttr::FontSize))
            size = fontSizeOfAttributes(attrs);
    }
    const QFont converted = converter->convertFont(platformFontOfRegistryFont(member, size));
    ZBFont* chosen = registryFontOfPlatformFont(converted);
    if (chosen)
        chosen = chosen->fontWithQDFace(0);
    // Covers both a failed lookup and a failed change of face.
    if (!chosen || !chosen->isValid())
        return;
    // Only the member being changed is passed, with size 0; the size is handled separately below.
    if (chosen != member)
        setBiFont(ZBBiFont::biFontWithBase_kanji_size(kanji ? nullptr : chosen, kanji ? chosen : nullptr, 0));
    const double newSize = converted.pointSizeF();
    // Differences up to half a point are ignored: 12 to 12.5 does nothing, while 12 to 13 passes
    // true and 12 to 11 passes false.
    if (newSize > 0 && std::abs(newSize - size) > 0.5)
        upDownFontSize(newSize > size);
    restoreScrollInfo(scroll);
}
