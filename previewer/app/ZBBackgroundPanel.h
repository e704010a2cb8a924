// The background window of a previewer document: edits a working copy of the document's page
// background in one tab per kind (one colour, shading, figure), previews the shading and the
// figure, takes the figure file from an open panel or a drop, and applies the settings to the
// document on request. One window per document; it closes with the document, and nothing is
// applied on closing.
//
// Tags: 101 draws, 102 swaps character colour, 103 after contents, 104 all pages (sub-tag 0)
// or page ranges (1), 105 the range text, 110 Apply; 201 colour; 301, 302 shading colours,
// 310 axial or radial, 312 axial direction, 322-324 and 325-327 radial centres and radii,
// 330 linear or sine, 332 periods, 333 phase; 401 figure path, 411-414 clips (left, top,
// right, bottom), 415, 416 scale, 417 one scale, 418, 419 offset, 421 opacity, 431 refresh,
// 441 choose, 442 remove.
#pragma once

#include "ZBColorWell.h"
#include "ZBCtrlOwner.h"
#include "ZBFileDropView.h"

#include <QColor>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <vector>

class QTabWidget;
class ZBBackground;
class ZBDocument;
class ZBFileRef;

// The shading of the working background over the view's bounds.
class ZBShadingView : public QWidget {
public:
    explicit ZBShadingView(QWidget* parent = nullptr) : QWidget(parent) {}
    void setBackground(ZBBackground* background) { mBackground = background; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ZBBackground* mBackground = nullptr;
};

// The figure of the working background, cut and fitted into the view; takes a dropped file.
class ZBFigureView : public ZBFileDropView {
public:
    explicit ZBFigureView(QWidget* parent = nullptr) : ZBFileDropView(parent) {}
    // Alias resolution goes off: a dropped link is taken as it is.
    void setBackground(ZBBackground* background);
    // Only an existing file that is not a folder.
    QString draggingPathForDraggingInfo(const ZFileDrag& drag) const override;
    // The view shows only what it draws.
    QImage imageForPath(const QString&) const override { return {}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ZBBackground* mBackground = nullptr;
};

class ZBBackgroundPanel : public ZBCtrlOwner {
public:
    enum : long {
        kDraws = 101,
        kSwapsCharColor = 102,
        kAfterContents = 103,
        kPageChoice = 104,
        kPageRanges = 105,
        kApply = 110,
        kMonoColor = 201,
        kShadingColor1 = 301,
        kShadingColor2 = 302,
        kShadingType = 310,
        kAxialDirection = 312,
        kRadialX0 = 322,
        kRadialY0 = 323,
        kRadius0 = 324,
        kRadialX1 = 325,
        kRadialY1 = 326,
        kRadius1 = 327,
        kShadingFunc = 330,
        kPeriod = 332,
        kPhase = 333,
        kFigurePath = 401,
        kClipLeft = 411,
        kClipTop = 412,
        kClipRight = 413,
        kClipBottom = 414,
        kScaleWidth = 415,
        kScaleHeight = 416,
        kOneScale = 417,
        kOffsetX = 418,
        kOffsetY = 419,
        kAlpha = 421,
        kRefresh = 431,
        kChooseFigure = 441,
        kRemoveFigure = 442,
    };

    // Brings the document's window to the front, or makes one.
    static void openInfoWindowForDocument(ZBDocument* document);
    // The open panels.
    static const std::vector<std::unique_ptr<ZBBackgroundPanel>>& panels();
    static ZBBackgroundPanel* panelForDocument(const ZBDocument* document);

    explicit ZBBackgroundPanel(ZBDocument* document);
    ~ZBBackgroundPanel() override;

    void myAction(QWidget* sender);
    bool sendMessage();
    void refreshImage();
    void writeTabItem(int index);
    bool readTabItem_modified(int index, bool* modified);
    void selectFigureFile();
    // Takes the file when it opens as a book with a page; false (nothing changed) otherwise.
    bool chooseFigureFile(const std::shared_ptr<ZBFileRef>& file);
    void writeFRef_forTag(const std::shared_ptr<ZBFileRef>& file, long tag);
    // Leaves the list; the panel goes once the current event is over.
    void prepare_ToClose();

    QWidget* window() const { return mWindow; }
    QTabWidget* tabView() const { return mTabView; }
    ZBShadingView* shadingView() const { return mShadingView; }
    ZBFigureView* figureView() const { return mFigureView; }
    ZBBackground* background() const { return mBackground.get(); }
    ZBDocument* document() const { return mDocument; }
    bool forcesApply() const { return mForcesApply; }
    ZBColorWell* colorWellWithTag(long tag) const;

private:
    void build();
    void placeBesideDocument();
    void tabWillSelect(int index);
    int mCurrentTab = 0;

    QPointer<QWidget> mWindow;
    QTabWidget* mTabView = nullptr;
    ZBShadingView* mShadingView = nullptr;
    ZBFigureView* mFigureView = nullptr;
    ZBDocument* mDocument;
    std::unique_ptr<ZBBackground> mBackground;
    bool mForcesApply = false;
    uint32_t mInitedFlags = 0;
    bool mClosing = false;
};
