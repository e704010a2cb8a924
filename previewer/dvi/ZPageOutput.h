// What the page interpreter hands on: characters, glyphs, rules, direction and font changes,
// text colour and the graphics state that specials change. The drawing device comes with page
// drawing; this base does nothing, and the recording device prints what it is given.
#pragma once

#include "ZBFontStyle.h"

#include <QPointF>
#include <QRectF>
#include <QTransform>

#include <cstdint>
#include <memory>

class ZCGContext;
class ZDVIPort;
struct SDVIIORec;

struct ZRGBA {
    double red = 0, green = 0, blue = 0, alpha = 1;
    bool operator==(const ZRGBA&) const = default;
};

class ZPageOutput {
public:
    virtual ~ZPageOutput();

    virtual void beginOutput(uint32_t /*mode*/, SDVIIORec* /*record*/, bool /*invert*/) {}
    virtual void endOutput() {}
    virtual void setDirection(bool /*vertical*/) {}
    virtual void setFont(const ZBFontSpecPtr& /*spec*/, double /*scale*/, double /*size*/, double /*slant*/) {}
    // Text collection: the code as read and as mapped by the font.
    virtual void addChar(uint32_t /*code*/, uint32_t /*mapped*/) {}
    virtual void noteCharBox(bool /*visible*/, const QRectF& /*rect*/) {}
    virtual void drawGlyph(uint32_t /*code*/, uint32_t /*mapped*/, double /*h*/, double /*v*/, QPointF /*offset*/) {}
    virtual void drawRule(double /*h*/, double /*v*/, double /*width*/, double /*height*/) {}
    // Ends the pending glyph run (before a special).
    virtual void flushRun() {}
    // Inside a hyperlink the character boxes go to the link state.
    virtual bool collectsLinkBoxes() const { return false; }
    virtual void setInLink(bool /*inLink*/) {}
    virtual void setTextColour(const ZRGBA& /*colour*/) {}
    virtual void setOverrideFaces(uint32_t /*faces*/) {}

    // The context drawn into or measured against; none for runs that only collect.
    virtual ZCGContext* context() { return nullptr; }
    virtual void saveGState() {}
    virtual void restoreGState() {}
    virtual void concatCTM(const QTransform& /*matrix*/) {}

    // Called after every opcode with the registers as it left them.
    virtual void opcodeDone(const ZDVIPort& /*port*/, int /*opcode*/) {}
};

// The output a page parse runs through: the drawing and text-collecting device into the
// context, or a collecting one when there is none.
std::unique_ptr<ZPageOutput> makePageOutput(ZCGContext* context);
