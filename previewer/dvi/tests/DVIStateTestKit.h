// Documents typeset by the installed TeX in a temporary folder and opened as the previewer
// opens them: every page prescanned once in order, then any page parsed alone from the special
// state it starts with, through any output.
#pragma once

#include "DVIDocument.h"
#include "SDVIIORec.h"
#include "ZDVIBookSync.h"
#include "ZDVIPort.h"
#include "ZDVISpclBuff.h"
#include "ZPageOutput.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <map>
#include <memory>
#include <string>
#include <vector>

// Characters as text (JIS codes of Japanese fonts through EUC-JP, others as they are), with
// the colours, faces and link state the interpreter handed on, and the text index.
class TextOutput : public ZPageOutput {
public:
    // A context makes the parse one that draws (the pdf transform words need it).
    void setContext(GraphicsContext* context) { mContext = context; }
    GraphicsContext* context() override { return mContext; }
    void beginOutput(uint32_t mode, SDVIIORec* record, bool invert) override;
    void setFont(const SOutputFont& font) override { mFont = font.tfm; }
    bool addChar(uint32_t code, uint32_t mapped, double h, double v, const SCharSize* sizes) override;
    void setTextColour(const ZRGBA& colour) override;
    void setOverrideFaces(uint32_t faces) override { mFaces.push_back(faces); }
    void setInLink(bool inLink) override { mLinkChanges.push_back({mIndex, inLink}); }

    uint64_t textIndex() const override { return mIndex; }
    const ZRGBA& colour() const { return mColour; }
    const QString& text() const { return mText; }
    // The colour each character was set in.
    const std::vector<ZRGBA>& charColours() const { return mCharColours; }
    const std::vector<uint32_t>& faces() const { return mFaces; }
    const std::vector<std::pair<uint64_t, bool>>& linkChanges() const { return mLinkChanges; }

private:
    GraphicsContext* mContext = nullptr;
    const ZBTFM* mFont = nullptr;
    SDVIIORec* mRecord = nullptr;
    uint64_t mIndex = 0;
    QString mText;
    ZRGBA mColour;
    std::vector<ZRGBA> mCharColours;
    std::vector<uint32_t> mFaces;
    std::vector<std::pair<uint64_t, bool>> mLinkChanges;
};

// The TeX finders and font maps the interpreter needs, set up once per test suite.
// A page of specials: bop, one xxx1 per special, eop.
std::vector<uint8_t> pageOfSpecials(const std::vector<QByteArray>& specials);

void setUpTeXFonts();
void releaseTeXFonts();

// The document's book seen as the synchronisation algorithms see it. A document that did
// not open leaves an empty book.
class TestDVIBook : private std::unique_ptr<DVIDocument>, public ZDVIBookSyncPages {
public:
    explicit TestDVIBook(std::unique_ptr<DVIDocument> document);
    // Through the file, or through its bytes read here.
    static std::unique_ptr<TestDVIBook> open(const QString& path, bool fromBytes = false);
    bool isOpen() const { return bool(get()); }
    DVIDocument& document() { return **this; }

    // One parse of a page from its saved state, through the output.
    void parse(uint64_t page, uint32_t mode, ZPageOutput& output, SDVIIORec* record = nullptr);
    // The page's text as a plain text parse collects it.
    QString pageText(uint64_t page);
    const SDVISpclInfo& info(uint64_t page);
    ZDVISpclBuff& state();

private:
    static ZDVIBook& bookOf(const std::unique_ptr<DVIDocument>& document);
};
