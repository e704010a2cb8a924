/*
 * Decides when a running scan deserves a progress panel and keeps its bar moving. The scan gives
 * its total, then reports files as they are done; each report adds to the count, and once the time
 * estimate is long enough the factory is asked for a panel. Ending the progress, or destroying the
 * object, closes the panel. The file also sorts fonts into script groups.
 */
#include "ZBFontScanProgress.h"

#include "ZBFont.h"

#include <QString>

#include <algorithm>
#include <chrono>

namespace {

ZBFontScanPanelFactory& panelFactory()
{
    static ZBFontScanPanelFactory f;
    return f;
}

double steadySeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

void setFontScanPanelFactory(ZBFontScanPanelFactory factory)
{
    panelFactory() = std::move(factory);
}

std::unique_ptr<ZBFontScanProgress> ZBFontScanProgress::progress()
{
    return std::make_unique<ZBFontScanProgress>(steadySeconds, panelFactory());
}

ZBFontScanProgress::ZBFontScanProgress(Clock clock, ZBFontScanPanelFactory factory)
    : mClock(clock ? std::move(clock) : Clock(steadySeconds)), mFactory(std::move(factory))
{
    // mDate0 marks the start of the whole scan. mDate1 is moved by prepareForTotalCount, so time
    // spent before the total was known does not spoil the time per file.
    mDate0 = mClock();
    mDate1 = mDate0;
}

ZBFontScanProgress::~ZBFontScanProgress()
{
    endProgress();
}

void ZBFontScanProgress::prepareForTotalCount(uint64_t total)
{
    mTotalCount = total;
    mDate1 = mClock();
}

void ZBFontScanProgress::showProgressForCount(uint64_t n)
{
    mCurCount += n;
    if (!mWindow) {
        const double now = mClock();
        if (now - mDate0 < 1.0)
            return;
        if (mCurCount == 0)
            return;
        // With 100 of 1000 files done in 1.5 seconds, a file takes 0.015 and the other 900 need
        // 13.5 seconds, so the panel is shown.
        const double perFile = (now - mDate1) / double(mCurCount);
        const uint64_t remaining = mTotalCount > mCurCount ? mTotalCount - mCurCount : 0;
        if (double(remaining) * perFile < 1.0)
            return;
        show_Panel();
        if (!mWindow)
            return;
    }
    // The bar moves in steps of at least a hundredth of the total.
    const uint64_t step = std::max<uint64_t>(1, mTotalCount / 100);
    // A total of 1000 redraws every 10 files; below 200 the step is 1.
    if (mCurCount - std::min(mCurCount, mShownCount) >= step) {
        mWindow->setProgress(mCurCount);
        mShownCount = mCurCount;
    }
}

void ZBFontScanProgress::show_Panel()
{
    if (mWindow || !mFactory)
        return;
    mWindow = mFactory();
    if (mWindow)
        mWindow->show_Panel(mTotalCount);
}

void ZBFontScanProgress::endProgress()
{
    if (!mWindow)
        return;
    mWindow->endProgress();
    mWindow.reset();
}

std::vector<ZBFont*> fontsGroupedByScript(const std::vector<ZBFont*>& fonts)
{
    // The order of these codes is the order of the groups in the result.
    static constexpr int kScripts[] = {1, 25, 2, 3};
    std::vector<ZBFont*> out;
    for (int script : kScripts) {
        std::vector<ZBFont*> group;
        for (ZBFont* f : fonts)
            if (f && f->xscriptCode() == script && !f->postscriptName().isEmpty())
                group.push_back(f);
        std::stable_sort(group.begin(), group.end(), [](const ZBFont* a, const ZBFont* b) {
            return a->postscriptName().compare(b->postscriptName(), Qt::CaseInsensitive) < 0;
        });
        out.insert(out.end(), group.begin(), group.end());
    }
    return out;
}

std::vector<ZBFont*> fontsGroupedByScript()
{
    return fontsGroupedByScript(ZBFont::allFonts());
}
