// The page background of a document: a colour, a shading or the first page of another
// graphics file (the figure), drawn under the page contents or over them with darken
// blending, on every page or on the pages of a range text. The settings record is stored with
// each file and, as the default for new documents, in the preferences (the "background"
// dictionary).
#pragma once

#include "PlistValue.h"

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class GraphicsContext;
class ZBBookPage;
class ZBFileRef;
class ZBook;
using ZBFileRefPtr = std::shared_ptr<ZBFileRef>;

struct ZBBackgroundRec {
    enum : uint8_t { kMono = 0, kShading = 1, kFigure = 2 };
    enum : uint8_t { kAxial = 0, kRadial = 1 };
    enum : uint8_t { kLinearFunc = 0, kSinFunc = 1 };

    bool drawsBackground = false;
    bool drawsAllPages = true;
    bool swapsCharColor = false;
    bool drawsAfterContents = false;
    uint8_t drawType = kShading;
    QColor rgb0 = QColor::fromRgbF(0, 0, 0);
    QColor rgb1 = QColor::fromRgbF(1, 1, 0.5f);
    QColor rgb2 = QColor::fromRgbF(0, 1, 1);
    uint8_t shadingType = kAxial;
    double axialDirection = 90;
    QPointF radialPts[2] = {QPointF(1, 1), QPointF(1, 1)};
    double radiuses[2] = {0, 1};
    uint8_t shadingFunc = kSinFunc;
    double period = 3;
    double phase0 = 0;
    QSizeF figureScale = QSizeF(1, 1);
    QPointF figureOffset = QPointF(0, 0);
    // c0 low-x, c1 low-y, c2 high-x, c3 high-y edge of the figure page.
    double figureCutoff[4] = {0, 0, 0, 0};
    double figureAlpha = 1;

    // A fresh record with the defaults, then the dictionary read into it.
    static ZBBackgroundRec recWithPlist(const PlistDict* plist);
    void readPlist(const PlistDict* plist);
    PlistDict plistRepWithFullFlag(bool full) const;
    // Every field of the other, validated (colours lose their alpha).
    void importRec(const ZBBackgroundRec& other);
    ZBBackgroundRec duplicate() const;
    void validate();
};

class ZBBackground {
public:
    // Opens a graphics file as a book; the replacement is the file the book shows instead.
    using BookOpener = std::function<std::unique_ptr<ZBook>(const ZBFileRefPtr&, ZBFileRefPtr*)>;
    // The book opener figures are opened with; the previewer sets it before any is drawn.
    static void setBookOpener(BookOpener opener);

    // The settings new documents start from; made on first use.
    static ZBBackground& defaultBackground();

    ZBBackground();
    ~ZBBackground();
    ZBBackground(const ZBBackground&) = delete;
    ZBBackground& operator=(const ZBBackground&) = delete;

    ZBBackgroundRec& backgroundRec() { return mRec; }
    const ZBBackgroundRec& backgroundRec() const { return mRec; }
    // Imports the record; the default background then forces its four flags to the start
    // values, so new documents start with the background off.
    void setBackgroundRec(const ZBBackgroundRec& rec);
    // The other's record, figure file and page-range text.
    void importSettings(const ZBBackground& other);

    // The dictionary read; the figure alias only with an origin (resolved relative to it).
    void readBackgroundPlist_withAliasOrigin(const PlistDict* plist, const ZBFileRefPtr& origin);
    PlistDict backgroundPlistWithAliasOrigin_forFull(const ZBFileRefPtr& origin, bool full) const;

    // "1-N" when all pages are drawn or no range is given; else the text stored again.
    void verifyWithNumOfPages(uint64_t pages);
    const ZBFileRefPtr& figureFRef() const { return mFigureFRef; }
    void setFigureFRef(const ZBFileRefPtr& file) { mFigureFRef = file; }
    const QString& pageRangesString() const { return mPageRangesString; }
    bool hasPageRangesString() const { return !mPageRangesString.isNull(); }
    // Stored without any space; a null text stays null.
    void setPageRangesString(const QString& text);
    // Page index from 0.
    bool pageRanges_ContainsPage(uint64_t index) const;

    // The page's own colour, then the background when it is drawn on the page; true when
    // something was filled or drawn.
    bool drawInCG_frame_forBookPage_page(GraphicsContext& context, const QRectF& frame, ZBBookPage* page,
                                         uint64_t pageIndex);
    // Whether the background goes after the page contents in this context. Darken blending
    // is lost in PDF (and the PDF that printing makes), so there it goes before them.
    bool drawsAfterContentsIn(const GraphicsContext& context) const;
    // Opens the figure of a figure background; switches drawing off when it cannot.
    bool verifyFigureBook();
    void drawShadingInCG_frame(GraphicsContext& context, const QRectF& frame);
    // The axis of an axial shading in the unit square: corner to corner or edge to edge.
    static void axialPointsForDirection(double degrees, QPointF* start, QPointF* end);
    void drawFigureInCG_frame(GraphicsContext& context, const QRectF& frame);
    ZBook* figureBook() const { return mFigureBook.get(); }

private:
    ZBBackgroundRec mRec;
    ZBFileRefPtr mFigureFRef;
    std::unique_ptr<ZBook> mFigureBook;
    QString mPageRangesString;
};
