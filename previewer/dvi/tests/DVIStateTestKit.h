// Documents typeset by the installed TeX in a temporary folder, read into pages that run
// through the interpreter with the book's special state as the page object runs them:
// every page prescanned once in order, then any page parsed alone from its saved state.
#pragma once

#include "SDVIIORec.h"
#include "ZBTFM.h"
#include "ZDVIPort.h"
#include "ZDVISpclBuff.h"
#include "ZDVISourceSync.h"
#include "ZPageOutput.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <map>
#include <memory>
#include <string>
#include <vector>

class TestFontList : public ZBTFMList {
public:
    ZBTFMPtr tfmWithFontID(int32_t id) override;
};

// Characters as text (JIS codes of Japanese fonts through EUC-JP, others as they are), with
// the colours, faces and link state the interpreter handed on, and the text index.
class TextOutput : public ZPageOutput {
public:
    void watch(const ZDVIPort* port) { mPort = port; }
    // A context makes the parse one that draws (the pdf transform words need it).
    void setContext(ZCGContext* context) { mContext = context; }
    ZCGContext* context() override { return mContext; }
    void beginOutput(uint32_t mode, SDVIIORec* record, bool invert) override;
    void addChar(uint32_t code, uint32_t mapped) override;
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
    const ZDVIPort* mPort = nullptr;
    ZCGContext* mContext = nullptr;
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

// Writes the files into the folder and runs the engine on the first; the DVI's path, or an
// empty string with the log in `log`.
QString typesetInFolder(const QTemporaryDir& dir, const char* engine, const std::vector<std::pair<QString, QByteArray>>& files,
                        const QStringList& options, QString* log = nullptr);
// Runs a program to its end; its standard output.
QByteArray runTool(const QString& program, const QStringList& arguments, const QString& folder = QString());

class TestDVIBook : public ZDVIBookPages {
public:
    TestDVIBook() : mState(0) {}
    // Reads the file and prescans its pages.
    bool load(const QString& path);

    uint64_t pageCount() override { return mPages.size(); }
    bool isDVIPage(uint64_t page) override { return page < mPages.size(); }
    void getText_runs_eols(uint64_t page, QString* text, ZBScriptRuns* runs, std::vector<uint64_t>* eols) override;
    QString textWithRange_space(uint64_t page, ZRange range, bool space) override;
    bool getSrcInfo_atTextLoc(uint64_t page, SSrcInfo* info, uint64_t textLocation) override;
    bool getLastSrcLine_file(uint64_t page, int64_t* line, int64_t* fileIndex) override;
    void addSrcSpcls_withPage(uint64_t page, std::vector<SSrcSpclXRec>& array) override;
    bool srcInfoIsAlmostEmpty(uint64_t page) override;
    void getBookMarks_hrefMarks_text(uint64_t page, std::vector<ZBBookMarkPtr>* outline, ZHRefMarkList* hrefMarks,
                                     QString* text) override;
    const QStringList& sourceFileNames() override { return mState.srcState.fileNames; }
    QString dviFilePath() override { return mPath; }

    // One parse of a page from its saved state, through the output.
    void parse(uint64_t page, uint32_t mode, ZPageOutput& output, SDVIIORec* record = nullptr);
    // The page's text as a plain text parse collects it.
    QString pageText(uint64_t page);
    void calcSrcPosition(uint64_t page);
    SDVISpclInfo& info(uint64_t page) { return mPages[page].info; }
    ZDVISpclBuff& state() { return mState; }
    int64_t count0(uint64_t page) const { return mPages[page].count0; }

private:
    struct Page {
        uint64_t offset = 0, length = 0;
        int64_t count0 = 0;
        SDVISpclInfo info;
        std::optional<QString> text;
    };

    QString mPath;
    QByteArray mBytes;
    TestFontList mFonts;
    std::vector<Page> mPages;
    ZDVISpclBuff mState;
};
