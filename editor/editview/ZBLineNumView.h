// The paragraph-number ruler at the left of an editing pane: the number of each paragraph at
// its first line, the selected paragraph highlighted, a check mark at each marked one, and a
// context menu that sets or removes marks. It scrolls with its text view; the ruler of a
// mirror pane is drawn by the real ruler with that pane's own counting cache.
#pragma once

#include "ZRange.h"

#include <QFont>
#include <QPointer>
#include <QTextBlock>
#include <QWidget>

#include <cstdint>
#include <vector>

class QMenu;
class ZBEditView;
struct ZVisibleBlock;

// A scroll area that keeps a ruler in its left margin.
class ZBRulerHost {
public:
    virtual ~ZBRulerHost();
    virtual void setRulerMargin(int width) = 0;
};

class ZBLineNumView : public QWidget {
public:
    explicit ZBLineNumView(QWidget* parent = nullptr);
    ~ZBLineNumView() override;

    static void setLineNumFontName_size(const QString& name, double size);
    static QFont lineNumFont();
    static QFont lineNumDisplayFont_ForView();
    static void setDefaultDigits(double digits);
    static double defaultDigits();

    void setEditView(ZBEditView* view);
    ZBEditView* editView() const { return mEditView; }
    void readjustViewSize();
    double digits() const { return mDigits; }
    void setDigits(double digits);
    bool isVisibleRuler() const;
    void setRulerVisible(bool flag);

    void editorWasModified();
    void invalidate();
    void hiliteSelectedParagraph();
    void refreshHilite();
    void refreshMarkForCharIndex(uint64_t index);
    void outsideScrollingDidEnd();
    void adjustSizesToEditor();
    void adjustWidthForDigits();
    bool isSilent();
    void setHilited_withRefresh(bool flag, bool refresh);
    void refreshBoxAtCharIndex(uint64_t index);
    void editorFrameDidChange();
    void textClipBoundsDidChange();
    // The first paragraph drawn from the block list, and its number, through the cache.
    void getStartParagraphRange_number_atPosition(const QTextBlock& first, ZRange* range, int64_t* number);

    // Draws for another pane: the blocks as that pane shows them, its own cache.
    void externalDrawRect(QPainter* painter, const QRect& rect, QWidget* drawingView,
                          const std::vector<ZVisibleBlock>& blocks, int64_t* startLineNumber,
                          int64_t* startLineCharIndex);
    int64_t hilitedCharIndex() const { return mHilitedCharIndex; }
    int64_t startLineCharIndex() const { return mStartLineCharIndex; }
    int64_t startLineNumber() const { return mStartLineNumber; }
    // Sets (tag 1) or removes the mark of the paragraph at the index.
    void setLineMark(int tag, uint64_t index);
    QMenu* menuForEvent(const QPoint& position);
    // The width the ruler takes beside its text.
    int rulerWidth() const { return mWidth; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void do_DrawRect(QPainter* painter, const QRect& rect, const std::vector<ZVisibleBlock>& blocks, bool external);
    int64_t countParagraphs(uint64_t from, uint64_t to) const;

    QPointer<ZBEditView> mEditView;
    QWidget* mDrawingView = nullptr;
    double mDigits = 3;
    int64_t mStartLineNumber = 1;
    int64_t mStartLineCharIndex = -1;
    int64_t mHilitedCharIndex = -1;
    int mWidth = 30;
    QFont mFont;
    // The measure of the widest number drawn so far.
    int mMeasuredDigits = 0;
    double mMeasuredWidth = 0;
};
