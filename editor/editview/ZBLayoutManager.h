// What the editing view draws beyond plain text: the selection, the coloured runs under the
// text (background colour, highlight, frame colour), and the TeX colouring of control
// sequences, comments, special characters and "%#" directive lines. The colouring is drawn,
// never stored: the document's formats and its undo history stay as they are.
#pragma once

#include "ZRange.h"

#include <QColor>
#include <QRectF>
#include <QString>

#include <cstdint>
#include <vector>

class QPainter;
class QTextBlock;
class QTextDocument;

// The run attribute that marks ranges to stand out.
inline const QString ZTeXHiliteAttribute = QStringLiteral("ZTeXHiliteAttribute");

// Colour categories: 1 known control sequence, 2 unknown one, 3 comment, 4 special character,
// 5 "%#" directive line; 0 plain text.
struct ZTeXColorSegment {
    uint64_t location;
    uint64_t length;
    int category;
};

class ZBLayoutManager {
public:
    ZBLayoutManager();

    void setCommentStr(const QString& mark);  // a null mark is ignored
    const QString& commentStr() const { return mCommentStr; }
    bool isTeXMode() const { return mCommentStr == QLatin1String("%"); }
    void setIsDrawingDragImage(bool flag) { mIsDrawingDragImage = flag; }
    bool isDrawingDragImage() const { return mIsDrawingDragImage; }

    // The program-wide special characters (the backslash is always one of them).
    static void setTeXSpecialCharacters(const QString* chars);
    static QString texSpecialCharacters();

    // The colouring of [cs, ce) of a paragraph (its text with its line end), in segments that
    // cover the range in order.
    std::vector<ZTeXColorSegment> texColorSegments(const QString& paragraph, uint64_t cs, uint64_t ce) const;

private:
    QString mCommentStr = QStringLiteral("%");
    bool mIsDrawingDragImage = false;
};

// The colour of a category (the document defaults'), invalid for plain text.
QColor colorForTeXCategory(int category);

// Walks the lines of a block's layout over the ranges a drawer gives, as rectangles in the
// painter's coordinates (the block drawn at `offset`).
class ZBackgroundDrawer {
public:
    explicit ZBackgroundDrawer(const QTextDocument* document) : mDocument(document) {}
    virtual ~ZBackgroundDrawer();
    void draw(QPainter* painter, const QTextBlock& block, const QPointF& offset, double rightEdge);
    virtual bool hasRangesIn(ZRange range) = 0;
    virtual ZRange nextRange(uint64_t from, uint64_t length) = 0;
    virtual void drawRect(QPainter* painter, const QRectF& rect, double lineSpacing) = 0;
    virtual void flush(QPainter* painter);

protected:
    const QTextDocument* mDocument;
};

class ZSelectedRangeDrawer : public ZBackgroundDrawer {
public:
    ZSelectedRangeDrawer(const QTextDocument* document, std::vector<ZRange> selection, bool hasMarkedText,
                         bool isDrawingDragImage, QColor color);
    bool hasRangesIn(ZRange range) override;
    ZRange nextRange(uint64_t from, uint64_t length) override;
    void drawRect(QPainter* painter, const QRectF& rect, double lineSpacing) override;
    void flush(QPainter* painter) override;
    const std::vector<QRectF>& rects() const { return mRects; }

private:
    std::vector<ZRange> mSelection;
    std::vector<QRectF> mRects;
    bool mHasMarkedText;
    bool mIsDrawingDragImage;
    QColor mColor;
};

class ZBackColorDrawer : public ZBackgroundDrawer {
public:
    ZBackColorDrawer(const QTextDocument* document, QString attributeName)
        : ZBackgroundDrawer(document), mAttributeName(std::move(attributeName))
    {
    }
    bool hasRangesIn(ZRange range) override;
    ZRange nextRange(uint64_t from, uint64_t length) override;
    void drawRect(QPainter* painter, const QRectF& rect, double lineSpacing) override;

private:
    QString mAttributeName;
    QColor mColor;
};

// The three coloured-run walks of a block, in their order: background colour (filled),
// highlight (filled), frame colour (framed).
void drawBackColorForBlock(QPainter* painter, const QTextDocument* document, const QTextBlock& block,
                           const QPointF& offset, double rightEdge);
