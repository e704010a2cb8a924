// Classifies each special of a page and runs its handler when the parse mode allows. The
// handlers of the kinds (colour, graphics, tpic, fonts, sources, links, PostScript) are an
// interface; the "landscape", "papersize" and "pdf" transform words are handled here.
#pragma once

#include "ZPageOutput.h"
#include "ZSpclReader.h"

#include <memory>

class ZDVIPort;
struct ZDVISpclBuff;
class ZDVISpclDispatcher;

class ZDVISpclHandlers {
public:
    virtual ~ZDVISpclHandlers();
    // Each gives whether it took the special; the reader stands after the keyword.
    virtual bool doSpecial(ZDVISpclDispatcher& dispatcher, int keyword, ZSpclReader& reader, bool pdfFlag);
    virtual void beginPage(ZDVISpclDispatcher&) {}
    virtual void endPage(ZDVISpclDispatcher&) {}
};

class ZPDFSpclInterp {
public:
    ZPDFSpclInterp(ZDVIPort& port, ZDVISpclBuff& state) : mPort(port), mState(state) {}
    ~ZPDFSpclInterp();
    bool run(ZSpclReader& reader);
    int64_t openTransforms() const { return mOpenTransforms; }

private:
    bool readColour(ZSpclReader& reader, ZRGBA* colour);

    ZDVIPort& mPort;
    ZDVISpclBuff& mState;
    int64_t mOpenTransforms = 0;
};

class ZDVISpclDispatcher {
public:
    ZDVISpclDispatcher(ZDVIPort& port, ZDVISpclHandlers* handlers) : mPort(port), mHandlers(handlers) {}
    ~ZDVISpclDispatcher();

    void beginPage(ZDVISpclBuff* state, uint32_t mode);
    void endPage();
    bool doSpecial(ZSpclReader& reader);
    bool doPDFTransformSpecial(ZSpclReader& reader);

    ZDVIPort& port() { return mPort; }
    ZDVISpclBuff* state() { return mState; }
    uint32_t mode() const { return mMode; }

private:
    bool allows(int keyword) const;
    bool runHandler(int keyword, ZSpclReader& reader, bool pdfFlag);
    bool routePDF(ZSpclReader& reader);

    ZDVIPort& mPort;
    ZDVISpclHandlers* mHandlers;
    ZDVISpclBuff* mState = nullptr;
    uint32_t mMode = 0;
    std::unique_ptr<ZPDFSpclInterp> mPDFInterp;
};
