// Progress of the font-file scan: the panel stays hidden while the scan is short and is shown
// only once the scan has taken a second and is expected to take at least one more. And the
// system's Japanese, Chinese and Korean fonts grouped by script.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class ZBFont;

// The window that shows the bar; the previewer's windows give one.
class ZBFontScanPanel {
public:
    virtual ~ZBFontScanPanel() = default;
    // Shows the panel with a bar from 0 to the total, modal for the application.
    virtual void show_Panel(uint64_t total) = 0;
    // Sets the bar and redraws it at once.
    virtual void setProgress(uint64_t count) = 0;
    // Ends the modal session and closes the panel.
    virtual void endProgress() = 0;
};
using ZBFontScanPanelFactory = std::function<std::unique_ptr<ZBFontScanPanel>()>;
// Without a factory the scan shows no panel.
void setFontScanPanelFactory(ZBFontScanPanelFactory factory);

class ZBFontScanProgress {
public:
    // Seconds on a steady clock.
    using Clock = std::function<double()>;

    // A new progress starting now.
    static std::unique_ptr<ZBFontScanProgress> progress();
    explicit ZBFontScanProgress(Clock clock, ZBFontScanPanelFactory factory);
    ~ZBFontScanProgress();
    ZBFontScanProgress(const ZBFontScanProgress&) = delete;
    ZBFontScanProgress& operator=(const ZBFontScanProgress&) = delete;

    void prepareForTotalCount(uint64_t total);
    uint64_t count() const { return mCurCount; }
    uint64_t totalCount() const { return mTotalCount; }
    uint64_t shownCount() const { return mShownCount; }
    bool isShown() const { return mWindow != nullptr; }
    // n more files scanned.
    void showProgressForCount(uint64_t n);
    void show_Panel();
    void endProgress();

private:
    Clock mClock;
    ZBFontScanPanelFactory mFactory;
    std::unique_ptr<ZBFontScanPanel> mWindow;
    double mDate0 = 0;
    double mDate1 = 0;
    uint64_t mTotalCount = 0;
    uint64_t mCurCount = 0;
    uint64_t mShownCount = 0;
};

// Japanese, then simplified Chinese, traditional Chinese and Korean fonts, each group by
// PostScript name in any case; fonts of other scripts or without a PostScript name are left out.
std::vector<ZBFont*> fontsGroupedByScript(const std::vector<ZBFont*>& fonts);
// The same over every font of the shared font collection.
std::vector<ZBFont*> fontsGroupedByScript();
