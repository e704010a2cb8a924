// One page of a DVI book: its bytes and what has been learnt of them. Every question asked of
// the page runs its bytes through a new page interpreter in the matching mode, with the
// book's special state restored to what it was at the page's start.
#pragma once

#include "SDVIIORec.h"
#include "ZBookInterfaces.h"
#include "ZDVIBookFile.h"
#include "ZDVISpclBuff.h"

#include <QByteArray>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QObject;
class ZBFileRef;
class ZBScriptBlock;
class ZBStyleBlock;
class ZDVIBook;
class ZPageOutput;

class ZBDVIPage final : public ZBDVIPageBase {
public:
    // initWithBook_pageSize_dviData
    ZBDVIPage(ZDVIBook* book, QSizeF pageSize, SDVIPageBlock dviData);
    ~ZBDVIPage() override;

    ZBDVIPage* asDVI() override { return this; }
    ZDVIBook* dviBook() const;

    // Fixes \count0 and saves the special state at the page's start.
    void preScanPage();
    int64_t pageNo() override;
    const SDVIPageBlock& dviData() const { return mDVIData; }
    const SDVISpclInfo& spclInfo() const { return mSpclInfo; }

    void drawInCG(GraphicsContext& context) override;
    // With a text selection clip set, only the clip's characters are drawn, once.
    void drawInCG_withIORec(GraphicsContext& context, const SDVIIORec* record);
    // The frames round the page's links, in the link line colour, 0.33 wide, when hyperlinks
    // are shown.
    void strokeLinkFrames(GraphicsContext& context);
    // From the ink's origin to the TeX page size, in the page's own units.
    QRectF pageBounds() override;
    std::optional<ZColor> pageColor() override;

    // The link regions of the page (made when the page is drawn).
    ZBoxRgnList* linkRgnList();
    // The target of the i-th link of the page; none when there is none.
    std::optional<QByteArray> linkURLStringAtIndex(int64_t index);
    // The text range of the anchor of that name; (NSNotFound, 0) when the page has none.
    ZRange findMark(const QByteArray& name);
    void getBookMarks_hrefMarks_text(std::vector<ZBBookMarkPtr>& outline, ZHRefMarkList* hrefMarks, QString* text);

    QString textWithRange_space(ZRange range, bool space);
    ZAttrString attributedTextWithRange_space_scale(ZRange range, bool space, double scale);
    void getText_runs_eols(QString* text, std::vector<std::shared_ptr<ZBScriptBlock>>* runs,
                           std::vector<uint64_t>* eols);
    // The general text query; any of the outputs may be null.
    void getText_styleBlocks_eols_withSpace_scale_inRange(QString* text,
                                                          std::vector<std::shared_ptr<ZBStyleBlock>>* styleBlocks,
                                                          std::vector<uint64_t>* eols, bool withSpace, double scale,
                                                          ZRange range);

    // Gives the source specials their text positions, once.
    void calcSrcPosition();
    bool getSrcInfo_atTextLoc(SSrcInfo* info, uint64_t location);
    // The file index and line of the page's last source special; false when it has none.
    bool getLastSrcLine_file(int64_t* line, int64_t* fileIndex) const;
    void addSrcSpcls_withPage(std::vector<SSrcSpclXRec>& array, uint64_t pageIndex);
    bool srcInfoIsAlmostEmpty();

    // The boxes of the range's characters as a region in page-frame units.
    void getRegion_withRange(ZBoxRegion& region, ZRange range) override;
    // The range from the first to the last character visible in the context's clip.
    ZRange selectedRangeInCG(GraphicsContext& context);
    // The union, in device space, of the boxes that meet (extend) or lie inside the clip.
    void extendBoxSelection_inCG_extendFlag(QRectF* rect, GraphicsContext& context, bool extend);
    void setTextSelClip(ZRange range) { mTextSelClip = range; }
    // Maps page units onto the context: the book's scale, the page's ratio, the ink's origin.
    void trasnformPageFrameInCG(GraphicsContext& context);
    void makePDFLinksInCG(GraphicsContext& context);

    // Runs the page once through the output device of the context.
    void parsePage_inCG_range_ioRec(uint32_t mode, GraphicsContext* context, QRectF* rect, SDVIIORec* record);
    // The same through a given output device.
    void parsePage_withOutput(ZPageOutput& output, uint32_t mode, GraphicsContext* context, QRectF* rect,
                              SDVIIORec* record);

private:
    void reportError(const class ZError& error);

    SDVIPageBlock mDVIData;
    QSizeF mTeXPageSize;
    QRectF mImageFrame{0, 0, -1, -1};
    SDVISpclInfo mSpclInfo;
    int64_t mPageNo = int64_t(NSNotFound);
    std::optional<QString> mPageText;
    std::vector<std::shared_ptr<ZBScriptBlock>> mScriptList;
    std::optional<std::vector<uint64_t>> mEOLList;
    ZRange mTextSelClip = ZRange::notFound();
};

// Where a page's parse error is shown: the previewer installs how to find the window of the
// document of a book's file; without one (or without a window) it is a modal alert.
void setDVIErrorWindowFinder(std::function<QObject*(const ZBFileRef&)> finder);
