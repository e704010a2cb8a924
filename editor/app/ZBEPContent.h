// The panes of the edit palette: the pane files of the "EditPalettes" folders (default and
// user), each pane's cells in its unit grid with the macro of each cell, and its picture.
//
// A pane file names its cells line by line ("lines") or with explicit places ("items"); its
// picture lies beside it. The user's index retitles default panes and appends panes of its
// own; a pane file or picture of the user's folder is read instead of the default one. Names
// read from the folders are single file names: a name with "/", "." or ".." names nothing.
#pragma once

#include "PlistValue.h"
#include "ZBFileRef.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

class QPainter;
class QWidget;
class ZBCGLoader;
class ZBCGViewer;
class ZCGCache;

// One cell: the text it inserts and its rectangle in the pane's units (x right, y down from
// the picture's top-left corner).
class ZBEPItem {
public:
    ZBEPItem(const QString& macro, const QRectF& units) : mMacro(macro), mUnits(units) {}
    static ZBEPItem initWithMacro_units(const QString& macro, const QRectF& units) { return ZBEPItem(macro, units); }
    const QString& macro() const { return mMacro; }
    const QRectF& units() const { return mUnits; }

private:
    QString mMacro;
    QRectF mUnits;
};

// The cells of one pane, in file order.
class ZBEPItemList {
public:
    // Reads "lines", else "items"; true when the cells give the pane a height above 0.
    bool parseItemArray(const PlistDict& pane);
    // The right and bottom edges of the union of the cells; zero without cells.
    QSizeF imageUnits() const { return mImageUnits; }
    const std::vector<ZBEPItem>& itemList() const { return mItems; }
    void clear();
    // The first cell whose rectangle holds the point (left and top edges inside, right and
    // bottom outside); null when none.
    const ZBEPItem* itemAtPoint(const QPointF& units) const;

private:
    void addItem(const QString& macro, const QRectF& units);
    std::vector<ZBEPItem> mItems;
    QSizeF mImageUnits{0, 0};
};

// Two numbers of a size string "{w,h}" as the C format "{%lf,%lf}" reads them; none when the
// string does not give both.
std::optional<QSizeF> epSizeFromString(const QString& text);
// A name read from a palette file: one file name, never a path.
bool isSingleFileName(const QString& name);

// One loaded pane: its cells and page 1 of its picture with the picture's margins.
class ZBEPContent {
public:
    explicit ZBEPContent(const ZBFileRefPtr& paneFile);
    static std::unique_ptr<ZBEPContent> initWithFRef(const ZBFileRefPtr& paneFile)
    {
        return std::make_unique<ZBEPContent>(paneFile);
    }
    ~ZBEPContent();
    ZBEPContent(const ZBEPContent&) = delete;
    ZBEPContent& operator=(const ZBEPContent&) = delete;

    bool isValid() const { return mIsValid; }
    const ZBEPItemList& itemList() const { return mItemList; }
    QSizeF graphicsSize() const { return mGraphicsSize; }
    // The picture without its margins (zero for an invalid pane).
    QSizeF imageSize() const { return mImageSize; }
    // The margins as fractions of the raw size: (left, top) and (right, bottom).
    QSizeF cutoffTopLeft() const { return mGraphicsCutoff[0]; }
    QSizeF cutoffBottomRight() const { return mGraphicsCutoff[1]; }

    // The picture without margins scaled to fit the size, aspect kept.
    QSizeF imageSizeForFrameSize(const QSizeF& frame) const;
    // Where the picture goes in a frame whose corner overlap (mw, mh) is reserved.
    QRectF imageBoxForFrame_margin(const QRectF& frame, const QSizeF& overlap) const;
    // The unit cell's size in a box.
    QSizeF unitCellForBox(const QRectF& box) const;
    // A cell's rectangle in view coordinates.
    QRectF cellRectInBox(const ZBEPItem& item, const QRectF& box) const;
    // The cell under a point of the view, for the picture in that box.
    const ZBEPItem* itemAtViewPoint(const QPointF& point, const QRectF& box) const;
    // White cells, then the picture over them; nothing for an invalid pane.
    void drawInFrame_margin_inView(const QRectF& frame, const QSizeF& overlap, QPainter* painter, QWidget* view);

private:
    bool load(const ZBFileRefPtr& paneFile);

    bool mIsValid = false;
    std::shared_ptr<ZBCGLoader> mLoader;
    ZBCGViewer* mCGViewer = nullptr;  // page 1, owned by the loader
    std::unique_ptr<ZCGCache> mCache;
    QSizeF mGraphicsSize{0, 0};
    QSizeF mImageSize{0, 0};
    QSizeF mGraphicsCutoff[2] = {QSizeF(0, 0), QSizeF(0, 0)};
    ZBEPItemList mItemList;
};

class ZBEPImageInfoList;

// One entry of the pane list.
class ZBEPImageInfo {
public:
    ZBEPImageInfo(ZBEPImageInfoList* list, const QString& fileName, const QString& title)
        : mList(list), mFileName(fileName), mTitle(title)
    {
    }
    ~ZBEPImageInfo();
    const QString& fileName() const { return mFileName; }
    const QString& title() const { return mTitle; }
    void resetTitle(const QString& title) { mTitle = title; }
    // Made on first request from the pane file; null when the file is missing.
    ZBEPContent* content();

private:
    ZBEPImageInfoList* mList;
    QString mFileName;
    QString mTitle;
    std::unique_ptr<ZBEPContent> mContent;
    bool mContentTried = false;
};

// The pane list: the default folder's index, then the user folder's.
class ZBEPImageInfoList {
public:
    ZBEPImageInfoList(const ZBFileRefPtr& appDir, const ZBFileRefPtr& userDir);
    ZBEPImageInfoList(const ZBEPImageInfoList&) = delete;
    ZBEPImageInfoList& operator=(const ZBEPImageInfoList&) = delete;

    // The program's list, made on first use from the "EditPalettes" folders of the
    // preference environment (the user's made when missing).
    static ZBEPImageInfoList& shared();
    // Tests: the shared list is read again from these folders at its next use.
    static void resetShared();
    // Tests: the shared list read from these folders instead.
    static void setSharedFolders(const ZBFileRefPtr& appDir, const ZBFileRefPtr& userDir);

    int count() const { return int(mImageInfos.size()); }
    ZBEPImageInfo* infoAtIndex(int index) const;
    // The first entry of that file name; -1 when none.
    int indexOfFileName(const QString& name) const;
    // The file in the user folder, else in the default folder; null when neither has it.
    ZBFileRefPtr dirFRefForFileName(const QString& name) const;

private:
    void readEditPaletteIndex(const ZBFileRefPtr& folder);

    ZBFileRefPtr mAppDir;
    ZBFileRefPtr mUserDir;
    std::vector<std::unique_ptr<ZBEPImageInfo>> mImageInfos;
};
