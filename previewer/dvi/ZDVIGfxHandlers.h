// The handlers of the drawing specials of a book's pages: included graphics, tpic and the
// small PostScript. The tpic and PostScript states live for one page parse each.
#pragma once

#include "ZDVISpclDispatcher.h"

#include <QRectF>
#include <QSizeF>
#include <QStringList>

#include <map>
#include <memory>

class ZDVIBook;
class ZDVIImageCache;
class ZDVIImageList;
class ZPSInterpreter;
class ZTpicState;
struct SImageRequest;
namespace zkit {
class ZCGContext;
}

class ZDVIGfxHandlers : public ZDVISpclHandlers {
public:
    explicit ZDVIGfxHandlers(ZDVIBook* book) : mBook(book) {}
    ~ZDVIGfxHandlers() override;

    bool doSpecial(ZDVISpclDispatcher& dispatcher, int keyword, ZSpclReader& reader, bool pdfFlag) override;
    void beginPage(ZDVISpclDispatcher& dispatcher) override;
    void endPage(ZDVISpclDispatcher& dispatcher) override;

    // The states of the parse that the dispatcher runs; null before its first special.
    ZTpicState* tpicState(ZDVISpclDispatcher& dispatcher);
    ZPSInterpreter* psInterpreter(ZDVISpclDispatcher& dispatcher);

private:
    struct SParseStates {
        std::unique_ptr<ZTpicState> tpic;
        std::unique_ptr<ZPSInterpreter> ps;
        ~SParseStates();
    };
    ZDVIBook* mBook;
    // Parses may nest (a DVI graphic inside a page), each with its own dispatcher.
    std::map<ZDVISpclDispatcher*, SParseStates> mStates;
};

// What a DVI book keeps for its drawing specials: its handlers, the cache of its included
// graphics (made on first use), the names of graphics reported missing, and the status bits
// of the page being parsed (darkened drawing, printing).
struct SDVIBookGraphics {
    SDVIBookGraphics();
    ~SDVIBookGraphics();
    std::unique_ptr<ZDVIGfxHandlers> handlers;
    std::unique_ptr<ZDVIImageList> images;
    QStringList missing;
    // The image count when sizing mode began.
    uint64_t sizingImageCount = 0;
    uint32_t parsingPageStatus = 0;
};

// The book's record, made with its handlers on first use; each book's own, kept until
// dropBookGraphics.
SDVIBookGraphics& bookGraphics(const ZDVIBook* book);
void dropBookGraphics(const ZDVIBook* book);

// The graphic of a special through the book's image list; false, with the name reported
// under "MissingGraphics" the first time, when it cannot be found or loaded.
bool reportMissingGraphicsOnce(ZDVIBook* book, zkit::ZCGContext* context, const SImageRequest& request, uint8_t kind,
                               const QString& name, int64_t page, QSizeF* size, QRectF* rect, ZDVIImageCache** cache);
