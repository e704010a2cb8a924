// Drawing contexts of the previewer over QPainter: a wrapper that drawing code passes
// around, an offscreen RGBA bitmap, a PDF context that writes one page at a time, scope
// guards for the graphics state and the data a PDF goes to, and the one-page scope of PDF
// writing. Painters here run y downwards from the top-left corner, as pages do.
#pragma once

#include "ZCGLifeExtender.h"

#include <QRectF>
#include <QTransform>

#include <memory>

class QImage;
class QIODevice;
class QPainter;
class QPdfWriter;
class QString;
class ZNSMutableData;
class ZPDFContext;

class ZCGContext {
public:
    explicit ZCGContext(QPainter* context = nullptr) : mCGContext(context) {}
    virtual ~ZCGContext();
    ZCGContext(const ZCGContext&) = delete;
    ZCGContext& operator=(const ZCGContext&) = delete;

    QPainter* cgContext() const { return mCGContext; }
    virtual ZPDFContext* asPDFContext() { return nullptr; }

    // The identity without a painter.
    QTransform getCTM() const;
    // Concatenates (1, 0, 0, -1, 0, height).
    void flipVertically(double height);
    // True without a painter; else whether the clip's bounds (the whole device when nothing
    // clips) meet the rectangle.
    bool clipIntersectsRect(const QRectF& rect) const;

protected:
    QPainter* mCGContext;
};

// Concatenates (1, 0, 0, -1, 0, height): for drawing written against a y-up page.
void flipContextForPageHeight(QPainter* context, double height);

// Premultiplied 8-bit ARGB pixels, zero-filled at creation, row 0 at the top.
class ZBitmapContext : public ZCGContext {
public:
    ZBitmapContext();
    ~ZBitmapContext() override;

    // Width and height in pixels (0 taken as 1); false when the memory cannot be had.
    bool create(int width, int height);
    int pixelWidth() const;
    int pixelHeight() const;
    // A copy of the current pixels; a null image without a buffer.
    QImage createImage() const;
    void fillWithWhite();

private:
    std::unique_ptr<QImage> mImage;
    std::unique_ptr<QPainter> mPainter;
};

// A PDF being written page by page; units are points.
class ZPDFContext : public ZCGContext {
public:
    explicit ZPDFContext(QPdfWriter* writer);
    ~ZPDFContext() override;

    ZPDFContext* asPDFContext() override { return this; }
    // False when a page is open already or the writer cannot start.
    bool beginPage(const QRectF& mediaBox);
    void endPage();
    int pageCount() const { return mPageCount; }
    // Ends the painter; the document is complete afterwards.
    void close();

private:
    QPdfWriter* mWriter;
    std::unique_ptr<QPainter> mPainter;
    int mPageCount = 0;
    bool mInPage = false;
};

// Saves the graphics state of the object's painter; nothing when either is missing.
class ZCGStateSaver {
public:
    explicit ZCGStateSaver(ZCGContext* context);
    explicit ZCGStateSaver(QPainter* context);
    ~ZCGStateSaver();
    ZCGStateSaver(const ZCGStateSaver&) = delete;
    ZCGStateSaver& operator=(const ZCGStateSaver&) = delete;

private:
    QPainter* mSaved = nullptr;
};

// Where written PDF data goes: appended to a data object, or into a file (replaced).
// No consumer when none is given or the file cannot be opened.
class ZCGDataConsumer {
public:
    explicit ZCGDataConsumer(ZNSMutableData* data);
    explicit ZCGDataConsumer(const QString& filePath);
    ~ZCGDataConsumer();
    ZCGDataConsumer(const ZCGDataConsumer&) = delete;
    ZCGDataConsumer& operator=(const ZCGDataConsumer&) = delete;

    QIODevice* consumer() const { return mDevice.get(); }

private:
    std::unique_ptr<QIODevice> mDevice;
};

// One page of a PDF while it is being drawn. Scopes nest; the innermost open one is known
// to page drawing (DVI pages then write their links). The outermost scope is also the
// active life extender and releases what was kept alive during it.
class ZCGOnePage : public ZCGLifeExtender {
public:
    ZCGOnePage(ZPDFContext* context, const QRectF& mediaBox);
    ~ZCGOnePage();
    ZCGOnePage(const ZCGOnePage&) = delete;
    ZCGOnePage& operator=(const ZCGOnePage&) = delete;

    static ZCGOnePage* innermost();
    ZPDFContext* context() const { return mContext; }
    const QRectF& mediaBox() const { return mMediaBox; }

private:
    ZCGOnePage* mPrevious;
    ZPDFContext* mContext;
    QRectF mMediaBox;
    bool mBegan = false;
};
