// Synchronisation, find in pages, bookmarks and link targets on a DVI book: the book's pages
// seen as `ZDVIBookPages`, with the book's own synchronisation fields.
#pragma once

#include "ZDVISourceSync.h"

#include <functional>

class ZDVIBook;

class ZDVIBookSyncPages : public ZDVIBookPages {
public:
    explicit ZDVIBookSyncPages(ZDVIBook& book) : mBook(book) {}

    uint64_t pageCount() override;
    bool isDVIPage(uint64_t page) override;
    void getText_runs_eols(uint64_t page, QString* text, ZBScriptRuns* runs, std::vector<uint64_t>* eols) override;
    QString textWithRange_space(uint64_t page, ZRange range, bool space) override;
    bool getSrcInfo_atTextLoc(uint64_t page, SSrcInfo* info, uint64_t textLocation) override;
    bool getLastSrcLine_file(uint64_t page, int64_t* line, int64_t* fileIndex) override;
    void addSrcSpcls_withPage(uint64_t page, std::vector<SSrcSpclXRec>& array) override;
    bool srcInfoIsAlmostEmpty(uint64_t page) override;
    void getBookMarks_hrefMarks_text(uint64_t page, std::vector<ZBBookMarkPtr>* outline, ZHRefMarkList* hrefMarks,
                                     QString* text) override;
    const QStringList& sourceFileNames() override;
    QString dviFilePath() override;

private:
    class ZBDVIPage* page(uint64_t index);

    ZDVIBook& mBook;
};

bool findForAESpec(ZDVIBook& book, const ZBFindAESpec& spec, uint64_t* pageIndex, ZRange* range, bool* markOnly);
uint64_t findTextInPages(ZDVIBook& book, SSearchWindow* window);
bool locateSourceLine(ZDVIBook& book, int64_t fileIndex, int64_t line, SSearchWindow* result);
// With the book's sync creator and application.
bool jumpToSource(ZDVIBook& book, uint64_t pageIndex, uint64_t textLocation, uint64_t selectedLength);
bool openURLInPageText(ZDVIBook& book, uint64_t pageIndex, ZRange* range);
std::vector<ZBBookMarkPtr> collectBookMarks(ZDVIBook& book);

// An anchor of the book ("#name"), a file ("file:path") or a URL; the page and the range of
// an anchor come back. Files and URLs go through `openLinkURL`: a ".dvi" file opens through
// the opener the previewer installs (`setLinkDVIOpener`).
bool followLinkTarget(ZDVIBook& book, const QString& target, int64_t* pageIndex, ZRange* range);
