// The cached page text of a DVI page with its script runs and line ends, its styled text, and
// the shaping of a found place in a page before it is shown.
#include "ZBDVIPage.h"

#include "ZBFont.h"
#include "ZBStyleBlock.h"
#include "ZDVIFindState.h"

#include <algorithm>
#include <cmath>

// Text, script runs and line ends are cached separately, and a null pointer means that the caller
// does not want that part. A single query fills whatever is missing, and later calls copy from the
// caches.
void ZBDVIPage::getText_runs_eols(QString* text, std::vector<std::shared_ptr<ZBScriptBlock>>* runs,
                                  std::vector<uint64_t>* eols)
{
    // The text is fetched even when the caller passes no text pointer, because making the runs
    // needs its length.
    const bool wantText = !mPageText.has_value();
    // An empty list doubles as "not made yet", so a page without runs is queried again each time
    // runs are asked for.
    const bool wantRuns = runs && mScriptList.empty();
    const bool wantEOLs = eols && !mEOLList.has_value();
    if (wantText || wantRuns || wantEOLs) {
        // One query gives all that is missing; the style blocks only serve the script runs.
        QString collected;
        std::vector<std::shared_ptr<ZBStyleBlock>> blocks;
        std::vector<uint64_t> lineEnds;
        getText_styleBlocks_eols_withSpace_scale_inRange(&collected, &blocks, wantEOLs ? &lineEnds : nullptr, false, 0,
                                                         {0, NSNotFound});
        if (wantText)
            mPageText = collected;
        if (wantEOLs)
            mEOLList = std::move(lineEnds);
        if (wantRuns) {
            ZScriptRunIterator it;
            makeScriptRuns(blocks, uint64_t(mPageText->size()), &it);
            mScriptList = std::move(it.blocks);
        }
    }
    if (text)
        *text = *mPageText;
    if (runs)
        *runs = mScriptList;
    if (eols)
        *eols = *mEOLList;
}

void expandTextSelectionInPage(ZBDVIPage& page, ZRange* range, uint32_t flags)
{
    QString text;
    std::vector<uint64_t> eols;
    // Only the text's length and its line ends guide the expansion, which changes the range in
    // place.
    page.getText_runs_eols(&text, nullptr, &eols);
    expandTextSelection(uint64_t(text.size()), eols, range, flags);
}

// Each block's attributes hold up to the next block's location, so the blocks have to come in
// ascending order. With a text of 10 and blocks at 0, 4 and 12, the first covers 0 to 4, the
// second 4 to 10, and the third is skipped.
ZAttrString ZBDVIPage::attributedTextWithRange_space_scale(ZRange range, bool space, double scale)
{
    QString text;
    std::vector<std::shared_ptr<ZBStyleBlock>> blocks;
    getText_styleBlocks_eols_withSpace_scale_inRange(&text, &blocks, nullptr, space, scale, range);
    ZAttrString out(text);
    const auto length = uint64_t(text.size());
    for (size_t i = 0; i < blocks.size(); ++i) {
        const ZBStyleBlock& block = *blocks[i];
        const uint64_t start = block.blockLoc();
        if (start >= length)
            continue;
        const uint64_t end = i + 1 < blocks.size() ? std::min(blocks[i + 1]->blockLoc(), length) : length;
        if (end <= start)
            continue;
        PlistDict attrs;
        const ZRGBA& c = block.fontColor();
        // Black is left out, so text without a colour attribute stands for black.
        if (!rgbaIsBlack(c))
            attrs.set(ZAttr::ForegroundColor, PlistValue(ZColor::make(c.red, c.green, c.blue, c.alpha)));
        const ZBFontSpecPtr& spec = block.fontSpec();
        uint8_t face = 0;
        if (spec) {
            if (spec->font())
                attrs.set(ZAttr::Font, zfont::fontAttrValue(spec->font()));
            face = spec->face();
            // An explicit slant takes the place of the italic bit, which is cleared so that the
            // fixed 0.25 below is not used.
            if (spec->slant() != 0) {
                attrs.set(ZAttr::Obliqueness, PlistValue(spec->slant()));
                face &= uint8_t(~kQDItalic);
            }
            if (spec->extension() > 0) {
                // The attribute takes the logarithm of the stretch: a factor of 1 gives 0 and 1.2
                // about 0.18. The logarithm needs a factor above 0, hence the test.
                attrs.set(ZAttr::Expansion, PlistValue(std::log(spec->extension())));
                face &= uint8_t(~(kQDCondense | kQDExtend));
            }
        }
        attrs.set(ZAttr::FontSize, PlistValue(block.fontSize()));
        if (face & (kQDBold | kQDOutline)) {
            const bool bold = face & kQDBold, outline = face & kQDOutline;
            // By the Cocoa convention a negative width strokes and fills, while a positive one
            // only strokes. Bold alone gives -3, outline alone 3, and both together 5.
            attrs.set(ZAttr::StrokeWidth, PlistValue(bold && outline ? 5.0 : bold ? -3.0 : 3.0));
        }
        if ((face & kQDItalic) && !attrs.contains(ZAttr::Obliqueness))
            attrs.set(ZAttr::Obliqueness, PlistValue(0.25));
        if (face & kQDShadow) {
            auto shadow = std::make_shared<ZShadow>();
            shadow->offsetX = 3;
            shadow->offsetY = -3;
            attrs.set(ZAttr::Shadow, PlistValue(std::shared_ptr<const PlistObject>(shadow)));
        }
        out.setAttributes(attrs, {start, end - start});
    }
    return out;
}
