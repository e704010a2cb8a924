/*
 * Routes a page's drawing specials to the code that carries them out, and keeps one graphics
 * record per book in a table shared by the whole process. PostScript and tpic specials go to state
 * objects that last for one page parse and are keyed by dispatcher, so nested parses do not mix;
 * the other graphics specials each get a temporary object. A book's record, with its handlers, is
 * made when first asked for and lives until it is dropped.
 */
#include "ZDVIGfxHandlers.h"

#include "ZDVIBook.h"
#include "ZDVIPort.h"
#include "ZGraphicsSpcl.h"
#include "ZPSInterpreter.h"
#include "ZTpicState.h"

#include "ZBTFM.h"

#include <mutex>

ZDVIGfxHandlers::SParseStates::~SParseStates()
{
    // The PostScript saves were made after the tpic ones on the same context stack only
    // when their specials came later; each restores only its own count.
    ps.reset();
    tpic.reset();
}

ZDVIGfxHandlers::~ZDVIGfxHandlers() = default;

// Looks up without inserting, so asking about a dispatcher does not create an entry for it.
ZTpicState* ZDVIGfxHandlers::tpicState(ZDVISpclDispatcher& dispatcher)
{
    const auto it = mStates.find(&dispatcher);
    return it == mStates.end() ? nullptr : it->second.tpic.get();
}

ZPSInterpreter* ZDVIGfxHandlers::psInterpreter(ZDVISpclDispatcher& dispatcher)
{
    const auto it = mStates.find(&dispatcher);
    return it == mStates.end() ? nullptr : it->second.ps.get();
}

// Clears whatever an earlier parse under the same dispatcher address left behind if it did not
// reach endPage.
void ZDVIGfxHandlers::beginPage(ZDVISpclDispatcher& dispatcher)
{
    mStates.erase(&dispatcher);
}

void ZDVIGfxHandlers::endPage(ZDVISpclDispatcher& dispatcher)
{
    mStates.erase(&dispatcher);
}

bool ZDVIGfxHandlers::doSpecial(ZDVISpclDispatcher& dispatcher, int keyword, ZSpclReader& reader, bool /*pdfFlag*/)
{
    ZDVIPort& port = dispatcher.port();
    if (keyword == kSpclPS) {
        reader.skipBlanks();
        reader.expectChar(':');
        SParseStates& states = mStates[&dispatcher];
        // One interpreter serves all PostScript specials of the page parse, so what one special
        // sets up is there for the next.
        if (!states.ps)
            states.ps = std::make_unique<ZPSInterpreter>(port);
        return states.ps->runSpecial(reader);
    }
    if (keyword == kSpclTpic || (keyword >= kSpclTpicFirst && keyword <= kSpclTpicLast)) {
        SParseStates& states = mStates[&dispatcher];
        if (!states.tpic)
            states.tpic = std::make_unique<ZTpicState>(port);
        return states.tpic->doTpicSpecial(reader, keyword);
    }
    switch (keyword) {
    case kSpclPict:
    case kSpclPSFile:
    case kSpclEPSFile:
    case kSpclEm:
    case kSpclGenericBitmap:
    case kSpclDVIImageFile:
    case kSpclPDF:
    case kSpclPictFile:
    case kSpclPicture:
    case kSpclIllustration:
    case kSpclPostScriptFile: {
        ZGraphicsSpcl special(port, mBook, dispatcher.mode());
        return special.doGraphicsSpecial(keyword, reader);
    }
    default: return false;
    }
}

// ---- the books' records

namespace {

std::mutex& gfxBookMutex()
{
    static std::mutex m;
    return m;
}

// Entries are made and dropped by their book's thread; the map itself is shared.
std::map<const ZDVIBook*, std::unique_ptr<SDVIBookGraphics>>& gfxBookTable()
{
    static auto* table = new std::map<const ZDVIBook*, std::unique_ptr<SDVIBookGraphics>>;
    return *table;
}

}  // namespace

// Defined here because deleting through unique_ptr needs the complete types, which the header only
// declares.
SDVIBookGraphics::SDVIBookGraphics() = default;
SDVIBookGraphics::~SDVIBookGraphics() = default;

// The reference stays good after the lock is released: the map owns the record through a pointer,
// so adding other books does not move it. It ends with dropBookGraphics.
SDVIBookGraphics& bookGraphics(const ZDVIBook* book)
{
    std::lock_guard<std::mutex> hold(gfxBookMutex());
    std::unique_ptr<SDVIBookGraphics>& entry = gfxBookTable()[book];
    if (!entry) {
        entry = std::make_unique<SDVIBookGraphics>();
        entry->handlers = std::make_unique<ZDVIGfxHandlers>(const_cast<ZDVIBook*>(book));
    }
    return *entry;
}

void dropBookGraphics(const ZDVIBook* book)
{
    // Declared outside the locked block so that the record is destroyed after the mutex is
    // released. Its destructors may then reach the table again without a deadlock, as the mutex is
    // not recursive.
    std::unique_ptr<SDVIBookGraphics> gone;
    {
        std::lock_guard<std::mutex> hold(gfxBookMutex());
        const auto it = gfxBookTable().find(book);
        if (it == gfxBookTable().end())
            return;
        gone = std::move(it->second);
        gfxBookTable().erase(it);
    }
}

bool reportMissingGraphicsOnce(ZDVIBook* book, zkit::ZCGContext* context, const SImageRequest& request, uint8_t kind,
                               const QString& name, int64_t page, QSizeF* size, QRectF* rect, ZDVIImageCache** cache)
{
    if (!book)
        return false;
    SDVIBookGraphics& g = bookGraphics(book);
    if (!g.images)
        g.images = std::make_unique<ZDVIImageList>();
    // A name already reported fails at once, with no second attempt to load it and no second
    // message.
    if (g.missing.contains(name))
        return false;
    ZDVIImageCache* found = nullptr;
    try {
        // An exception while loading counts as a missing graphic, so it does not break off the
        // parsing of the page.
        found = g.images->findOrMake(context, request, book->fileRef(), name, page, kind, size, rect);
    } catch (...) {
        found = nullptr;
    }
    if (found) {
        if (cache)
            *cache = found;
        return true;
    }
    g.missing.append(name);
    reportMissingWithKey_name(QStringLiteral("MissingGraphics"), name);
    return false;
}
