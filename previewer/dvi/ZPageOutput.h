// What the page interpreter hands on: characters, glyphs, rules, direction and font changes,
// text colour and the graphics state that specials change. The drawing device comes with page
// drawing; this base does nothing, and the recording device prints what it is given.
#pragma once

#include "ZBFontStyle.h"
#include "ZRGBAColour.h"

#include <QPointF>
#include <QRectF>
#include <QTransform>

#include <cstdint>
#include <memory>

class ZBFont;
class ZBTFM;
class GraphicsContext;
class ZDVIPort;
class ZGlyphDraw;
class ZRenderContext;
struct SCharSize;
struct SDVIIORec;

// The font the interpreter selected: its metrics, the font spec drawn with at a scale, size
// and slant, and the glyph drawer of the metrics (none when the text run draws it).
struct SOutputFont {
    const ZBTFM* tfm = nullptr;
    ZBFontSpecPtr spec;
    double scale = 1, size = 0, slant = 0;
    ZGlyphDraw* drawer = nullptr;
};

class ZPageOutput {
public:
    virtual ~ZPageOutput();

    virtual void beginOutput(uint32_t /*mode*/, SDVIIORec* /*record*/, bool /*invert*/) {}
    virtual void endOutput() {}
    virtual void setDirection(bool /*vertical*/) {}
    virtual void setFont(const SOutputFont& /*font*/) {}
    // Text collection: the code as read and as mapped by the font, where the character stands
    // and its sizes (none for a character without metrics). True when the parse is to stop:
    // the query has what it asked for.
    virtual bool addChar(uint32_t /*code*/, uint32_t /*mapped*/, double /*h*/, double /*v*/, const SCharSize* /*sizes*/)
    {
        return false;
    }
    // The index in the page text of the next character handed over.
    virtual uint64_t textIndex() const { return 0; }
    virtual void noteCharBox(bool /*visible*/, const QRectF& /*rect*/) {}
    virtual void drawGlyph(uint32_t /*code*/, uint32_t /*mapped*/, double /*h*/, double /*v*/, QPointF /*offset*/) {}
    virtual void drawRule(double /*h*/, double /*v*/, double /*width*/, double /*height*/) {}
    // Ends the pending glyph run (before a special).
    virtual void flushRun() {}
    virtual void setInLink(bool /*inLink*/) {}
    virtual void setTextColour(const ZRGBA& /*colour*/) {}
    // The Japanese face in bits 8 to 15, the roman face in bits 0 to 7.
    virtual void setOverrideFaces(uint32_t /*faces*/) {}
    virtual void setOverrideFonts(ZBFont* /*japanese*/, ZBFont* /*roman*/) {}

    // The context drawn into or measured against; none for runs that only collect.
    virtual GraphicsContext* context() { return nullptr; }
    virtual void saveGState() {}
    virtual void restoreGState() {}
    virtual void concatCTM(const QTransform& /*matrix*/) {}

    // Called after every opcode with the registers as it left them.
    virtual void opcodeDone(const ZDVIPort& /*port*/, int /*opcode*/) {}
};

// The output a page parse runs through: the drawing and text-collecting device into the
// context, or a collecting one when there is none.
// A printing output takes the print colour settings; pairing joins the Shift-JIS bytes that
// Textures books set one at a time. It draws with the fonts of the render context (its own
// when none is given).
std::unique_ptr<ZPageOutput> makePageOutput(GraphicsContext* context, bool printing = false,
                                            bool shiftJISPairing = false, ZRenderContext* render = nullptr);
