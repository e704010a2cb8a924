// The cached page text of a DVI page with its script runs and line ends, and the shaping of a
// found place in a page before it is shown.
#include "ZBDVIPage.h"

#include "ZBStyleBlock.h"
#include "ZDVIFindState.h"

void ZBDVIPage::getText_runs_eols(QString* text, std::vector<std::shared_ptr<ZBScriptBlock>>* runs,
                                  std::vector<uint64_t>* eols)
{
    const bool wantText = !mPageText.has_value();
    const bool wantRuns = runs && mScriptList.empty();
    const bool wantEOLs = eols && !mEOLList.has_value();
    if (wantText || wantRuns || wantEOLs) {
        // One query gives all that is missing; the style blocks only serve the script runs.
        QString collected;
        std::vector<std::shared_ptr<ZBStyleBlock>> blocks;
        std::vector<uint64_t> lineEnds;
        getText_styleBlocks_eols_withSpace_scale_inRange(&collected, &blocks, wantEOLs ? &lineEnds : nullptr, false,
                                                         0, {0, NSNotFound});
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
    page.getText_runs_eols(&text, nullptr, &eols);
    expandTextSelection(uint64_t(text.size()), eols, range, flags);
}
