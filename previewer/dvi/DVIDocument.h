// A DVI document as the previewer, printing, PDF writing, the benchmarks and the tests use
// it: opened from a file or from bytes, its pages counted and measured, drawn into an image
// at a resolution or into any graphics context, their text and their links. Everything goes
// through the book and its pages, as the window draws them: the page transform, the special
// state each page starts from, the link regions made while a page is drawn.
//
// Geometry is in points (1/72 inch) of the page frame: the frame runs from the top-left corner
// of the page's ink to the TeX page size, at the book's magnification. `pageOrigin` says where
// the frame's corner lies from the DVI origin (which TeX puts one inch in from the paper's
// top-left corner), so that a page can be placed on its paper.
//
// The TeX font finders must be set up before a document opens (`setUpDVIFonts`, or the
// application's own set-up), and drawing needs a QGuiApplication.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class GraphicsContext;
class ZBDVIPage;
class ZDVIBook;

// One link of a page: its target as the special gave it ("#name" for an anchor of the
// document, else a URL or a file) and the boxes of its characters in page-frame points.
struct DVILink {
    QByteArray target;
    std::vector<QRectF> rects;
};

class DVIDocument {
public:
    // Null with the reason in `error` when the file does not exist, is not a DVI file, or its
    // postamble or page chain cannot be read.
    static std::unique_ptr<DVIDocument> openFile(const QString& path, QString* error = nullptr);
    // The bytes of an ordinary DVI file. `path`, when given, names the document: graphics and
    // files its pages refer to are looked for beside it.
    static std::unique_ptr<DVIDocument> openData(const QByteArray& data, QString* error = nullptr,
                                                 const QString& path = QString());

    explicit DVIDocument(std::unique_ptr<ZDVIBook> book);
    ~DVIDocument();
    DVIDocument(const DVIDocument&) = delete;
    DVIDocument& operator=(const DVIDocument&) = delete;

    uint64_t pageCount() const;
    // \count0 of the page.
    int64_t pageNumber(uint64_t page);
    // The page frame's size in points; empty past the last page.
    QSizeF pageSize(uint64_t page);
    // The frame's top-left corner from the DVI origin, in points.
    QPointF pageOrigin(uint64_t page);

    // The page on its own background (white unless a background special coloured it), at
    // `dpi` pixels per inch; a null image past the last page, for a resolution of 0 or less,
    // or when the image would pass 2^28 pixels or the memory cannot be had.
    QImage renderPage(uint64_t page, double dpi);
    // Draws the page with its frame's top-left corner at the context's origin, one point to a
    // unit of the context's user space. The context's state is as it was afterwards. A context
    // without pixels (the measuring one) is left as it is.
    void drawPage(uint64_t page, GraphicsContext& context);

    // The page's text as it is copied: with the spaces and line ends put in between words and
    // lines.
    QString pageText(uint64_t page);
    // The page's links, in the order the page opens them.
    std::vector<DVILink> pageLinks(uint64_t page);

    // The book itself, for what the window, synchronisation and search ask beyond this.
    ZDVIBook& book() { return *mBook; }
    ZBDVIPage* page(uint64_t index);

private:
    std::unique_ptr<ZDVIBook> mBook;
};

// The TeX font finders over the installed TeX and the map of PostScript names to font files,
// from the resources and default preferences given, once per process; later calls do nothing.
void setUpDVIFonts(const QString& resourceFolder, const QString& defaultPrefsFolder);
