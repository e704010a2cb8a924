// Prints the text of a view from a layout of its own: the text is laid out at the printable
// width of the paper divided by the print scale and cut into pages between lines, and the
// print runs as a sheet on the source view's window. The print view belongs to the source's
// document and frees itself when its sheet ends.
#pragma once

#include "ZPrintUtils.h"

#include <QObject>
#include <QPointer>
#include <QSizeF>
#include <QWidget>  // the source view is held by a QPointer

#include <memory>
#include <vector>

class QImage;
class QPrinter;
class QTextDocument;
class QTextEdit;
class QDialog;
class QFont;
class QPainter;

class ZBFinishPrintDelegate {
public:
    virtual ~ZBFinishPrintDelegate() = default;
    // The settings the print used, and whether it printed.
    virtual void didFinishPrintOperation_withSuccess(const ZPrintInfo& used, bool success) = 0;
};

class ZBPrintTextView : public QObject {
public:
    static ZBPrintTextView* printViewForTextView(QTextEdit* source);
    ~ZBPrintTextView() override;

    void detachFromSourceView();
    // The text edit printed, null for a view printed through its document.
    QTextEdit* sourceView() const;
    QWidget* sourceWidget() const { return mSource; }
    QString printJobTitle() const;

    // Heights in text units; false for an empty text.
    bool get_totalHeight_pageHeight_forPrintInfo(double* totalHeight, double* pageHeight, const ZPrintInfo& info);
    // The n-th page (from 1) of the current print settings; the zero rect when there is none.
    QRectF rectForPage(int64_t page);
    void resizeToPrintForPrintInfo(const ZPrintInfo& info);
    int64_t numberOfPagesForPrintInfo(const ZPrintInfo& info);
    virtual void adjustPrintInfo(ZPrintInfo* info);
    // The page range of the current print: the length becomes the page count.
    bool knowsPageRange(int64_t* first, int64_t* length);

    void printWithPrintInfo_delegate(const ZPrintInfo& info, ZBFinishPrintDelegate* delegate);
    void printOperationDidRun_success(bool success);
    // The panel of the print (a print dialog, or a preview when the flag is on).
    virtual QDialog* preparePrintPanel(QPrinter* printer);
    // Draws the pages of the settings' range onto the printer; false when it cannot paint.
    bool printToPrinter(QPrinter* printer, ZPrintInfo* info);

    static void setPrintPanelShowsPreview(bool flag);
    static bool printPanelShowsPreview();

    QSizeF frameSize() const { return mFrameSize; }
    QSizeF boundsSize() const { return mBoundsSize; }
    int layoutPasses() const { return mLayoutPasses; }
    ZPrintInfo& currentPrintInfo() { return mCurrent; }
    // The page being drawn (from 1), 0 outside a print.
    int64_t currentPageNumber() const { return mCurrentPage; }

protected:
    explicit ZBPrintTextView(QTextEdit* source);
    // A view that is no text edit prints its document (a copy is laid out) in the font given.
    ZBPrintTextView(QWidget* sourceWidget, const QTextDocument* sourceDocument, const QFont& font, double tabInterval);
    // The copy of the text that is laid out and printed.
    QTextDocument* printDocument() const { return mDocument.get(); }
    // After each page's text: the painter's units are the paper's points, the origin at its
    // top left; the page number is `currentPageNumber`.
    virtual void drawPageBorderWithSize(QPainter* painter, const QSizeF& pageSize);

private:
    void layOut();
    double adjustedBottom(double top, double bottom, double pageHeight) const;
    std::vector<std::pair<double, double>> pageBreaks(const ZPrintInfo& info);

    void setUpDocument(const QTextDocument* source, const QFont* font, double tabInterval);

    QPointer<QWidget> mSource;
    std::unique_ptr<QTextDocument> mDocument;
    std::unique_ptr<QImage> mMeasure;
    std::unique_ptr<QPrinter> mPrinter;
    double mResizedWidth = 0;
    int64_t mLastNumberOfPages = 0;
    ZBFinishPrintDelegate* mFinishPrintDelegate = nullptr;
    QSizeF mFrameSize;
    QSizeF mBoundsSize;
    std::vector<std::pair<double, double>> mLines;  // tops and bottoms, text units
    ZPrintInfo mCurrent;
    int mLayoutPasses = 0;
    int64_t mCurrentPage = 0;
};
