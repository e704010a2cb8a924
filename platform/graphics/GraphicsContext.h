// One drawing interface for every target: a window's painter, a premultiplied-ARGB bitmap,
// a printer or PDF writer page, and a measuring context that draws nothing but records where
// drawing would land. User space runs y downwards from the top-left corner, as QPainter does.
//
// Over a painter, the painter holds the transformation and the clip: code that draws on
// `painter()` directly (glyph runs, pens) and code that goes through the context see one
// state, and `saveState`/`restoreState` save and restore both.
#pragma once

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QTransform>

#include <memory>
#include <vector>

class QFont;
class QPainter;
class QPaintDevice;
class QPdfWriter;

enum class GraphicsBlendMode { Normal, Multiply, Screen, Darken, Lighten, Copy, Clear };

class GraphicsContext {
public:
    enum class Kind { Window, Bitmap, Printer, PDF, Measure };

    virtual ~GraphicsContext();
    GraphicsContext(const GraphicsContext&) = delete;
    GraphicsContext& operator=(const GraphicsContext&) = delete;

    // Over a painter the caller owns and keeps active (a widget's paint event, a printer or
    // PDF writer page).
    static std::unique_ptr<GraphicsContext> overPainter(QPainter* painter, Kind kind);
    // The kind a painter's device stands for: images are bitmaps, printers and PDF writers
    // are what they are, everything else (and no device) is a window.
    static Kind kindOfDevice(const QPaintDevice* device);

    Kind kind() const { return mKind; }
    bool drawsToScreen() const { return mKind == Kind::Window || mKind == Kind::Bitmap; }
    // Null for the measuring context.
    QPainter* painter() const;

    // The context that window drawing code reaches without being handed one.
    static GraphicsContext* current();
    static void setCurrent(GraphicsContext* context);

    void saveState();
    void restoreState();

    QTransform transform() const;
    void concat(const QTransform& matrix);
    void translate(double dx, double dy) { concat(QTransform::fromTranslate(dx, dy)); }
    void scale(double sx, double sy) { concat(QTransform::fromScale(sx, sy)); }

    void clipToRect(const QRectF& rect);
    void clipToPath(const QPainterPath& path);
    // The clip in user space; the whole device (or an unbounded rect when measuring) when
    // nothing clips.
    QRectF clipBoundingBox() const;

    void setFillColor(const QColor& color);
    void setStrokeColor(const QColor& color);
    void setLineWidth(double width);
    QColor fillColor() const;
    void setAlpha(double alpha);
    double alpha() const;
    void setBlendMode(GraphicsBlendMode mode);
    GraphicsBlendMode blendMode() const;
    // A shadow under every later fill and stroke: offset in user units, colour; a transparent
    // colour turns it off. The blur is approximated by a few widened copies.
    void setShadow(const QPointF& offset, double blur, const QColor& color);

    void fillPath(const QPainterPath& path);
    void strokePath(const QPainterPath& path);
    void fillRect(const QRectF& rect);
    void strokeRect(const QRectF& rect);
    // Makes the rect fully transparent, whatever the blend mode.
    void clearRect(const QRectF& rect);
    // Axial shading from one colour to the other between two points, clipped to the rect.
    void drawLinearShading(const QRectF& rect, const QPointF& from, const QPointF& to, const QColor& c0,
                           const QColor& c1);
    void drawImage(const QRectF& rect, const QImage& image);
    void drawText(const QPointF& baseline, const QString& text, const QFont& font);

    // Group alpha: what is drawn between begin and end is composed as one layer with the
    // alpha current at begin.
    void beginTransparencyGroup();
    void endTransparencyGroup();

    // The union, in device space, of what was drawn; empty when nothing was.
    QRectF drawnDeviceBounds() const { return mDrawn; }

protected:
    GraphicsContext(Kind kind, QPainter* painter);

    struct State {
        QTransform matrix;
        bool clipped = false;
        QPainterPath deviceClip;
        QColor fill = Qt::black;
        QColor stroke = Qt::black;
        double lineWidth = 1.0;
        double alpha = 1.0;
        GraphicsBlendMode blend = GraphicsBlendMode::Normal;
        QPointF shadowOffset;
        double shadowBlur = 0;
        QColor shadowColor = Qt::transparent;
    };
    struct Layer;

    void record(const QRectF& userRect);
    void paintShape(const QPainterPath& path, bool fill);

    Kind mKind;
    QPainter* mPainter;
    State mState;
    std::vector<State> mStack;
    std::vector<std::unique_ptr<Layer>> mLayers;
    QRectF mDrawn;
};

// A context over a painter that the caller owns and keeps active, of the kind its device
// stands for unless one is given.
class PainterGraphicsContext : public GraphicsContext {
public:
    explicit PainterGraphicsContext(QPainter* painter);
    PainterGraphicsContext(QPainter* painter, Kind kind);
    ~PainterGraphicsContext() override;
};

// Saves the context's state for the scope; nothing without a context.
class GraphicsStateSaver {
public:
    explicit GraphicsStateSaver(GraphicsContext* context) : mContext(context)
    {
        if (mContext)
            mContext->saveState();
    }
    explicit GraphicsStateSaver(GraphicsContext& context) : GraphicsStateSaver(&context) {}
    ~GraphicsStateSaver()
    {
        if (mContext)
            mContext->restoreState();
    }
    GraphicsStateSaver(const GraphicsStateSaver&) = delete;
    GraphicsStateSaver& operator=(const GraphicsStateSaver&) = delete;

private:
    GraphicsContext* mContext;
};

// Premultiplied 8-bit ARGB, transparent at creation, row 0 at the top.
class BitmapGraphicsContext : public GraphicsContext {
public:
    // Sides of 0 are taken as 1. `isValid` is false when the memory could not be had.
    BitmapGraphicsContext(int width, int height);
    ~BitmapGraphicsContext() override;

    bool isValid() const;
    const QImage& image() const { return *mImage; }
    // Ends pending painting so that the pixels are current, then copies them.
    QImage copyImage() const;

private:
    std::unique_ptr<QImage> mImage;
    std::unique_ptr<QPainter> mOwnPainter;
};

// A PDF written page by page through a writer the caller owns, at 72 units to the inch:
// one unit of user space is one point, from the top-left corner of the page's media box.
class PDFGraphicsContext : public GraphicsContext {
public:
    explicit PDFGraphicsContext(QPdfWriter* writer);
    ~PDFGraphicsContext() override;

    // False when a page is open already, there is no writer, or it cannot start.
    bool beginPage(const QRectF& mediaBox);
    void endPage();
    bool inPage() const { return mInPage; }
    // Pages begun so far.
    int pageCount() const { return mPageCount; }
    // Ends the document; later pages are refused.
    void close();

private:
    QPdfWriter* mWriter;
    std::unique_ptr<QPainter> mOwnPainter;
    int mPageCount = 0;
    bool mInPage = false;
    bool mClosed = false;
};

// Measures: every operation updates state and the drawn bounds, nothing is painted.
class MeasuringGraphicsContext : public GraphicsContext {
public:
    MeasuringGraphicsContext();
    ~MeasuringGraphicsContext() override;
};
