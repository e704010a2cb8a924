// Source synchronisation between the previewer and the editor: the forward find of a source
// line and text in the pages (`findForAESpec`), the inverse search that sends the editor the
// source place of a click (class zLvn, id 'FndR'), the find over pages, the URL in page text,
// the bookmarks of a book, and the previewer's reference to the editor application.
//
// The algorithms work on a book through `ZDVIBookPages`, what they ask of its pages.
#pragma once

#include "AEDesc.h"
#include "ZBBookMark.h"
#include "ZBFileRef.h"
#include "ZDVIFindState.h"
#include "ZSrcSpcl.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <vector>

class PlistDict;
class ZHRefMarkList;

class ZBFindAESpec {
public:
    ZBFindAESpec() = default;
    // The scripting arguments of a find request.
    explicit ZBFindAESpec(const PlistDict& arguments) { initWithArguments(arguments); }
    void initWithArguments(const PlistDict& arguments);

    const QString& mainStr() const { return mMainStr; }
    const QString& prevStr() const { return mPrevStr; }
    const QString& srcPath() const { return mSrcPath; }
    int64_t srcLine0() const { return mSrcLine0; }
    int64_t srcLine1() const { return mSrcLine1; }
    bool needsReopen() const { return mNeedsReopen; }
    bool isSelected() const { return mIsSelected; }
    uint64_t selectedLength() const { return mSelectedLength; }

private:
    // Null strings stand for none.
    QString mMainStr;
    QString mPrevStr;
    QString mSrcPath;
    int64_t mSrcLine0 = kSrcNone;
    int64_t mSrcLine1 = kSrcNone;
    bool mNeedsReopen = false;
    bool mIsSelected = false;
    uint64_t mSelectedLength = 0;
};

// What the synchronisation asks of a DVI book and its pages.
class ZDVIBookPages {
public:
    virtual ~ZDVIBookPages();
    virtual uint64_t pageCount() = 0;
    virtual bool isDVIPage(uint64_t page) = 0;
    // The page text without added spaces, its script runs and line ends; any may be null.
    virtual void getText_runs_eols(uint64_t page, QString* text, ZBScriptRuns* runs, std::vector<uint64_t>* eols) = 0;
    virtual QString textWithRange_space(uint64_t page, ZRange range, bool space) = 0;
    virtual bool getSrcInfo_atTextLoc(uint64_t page, SSrcInfo* info, uint64_t textLocation) = 0;
    virtual bool getLastSrcLine_file(uint64_t page, int64_t* line, int64_t* fileIndex) = 0;
    virtual void addSrcSpcls_withPage(uint64_t page, std::vector<SSrcSpclXRec>& array) = 0;
    virtual bool srcInfoIsAlmostEmpty(uint64_t page) = 0;
    virtual void getBookMarks_hrefMarks_text(uint64_t page, std::vector<ZBBookMarkPtr>* outline,
                                             ZHRefMarkList* hrefMarks, QString* text) = 0;
    virtual const QStringList& sourceFileNames() = 0;
    virtual QString dviFilePath() = 0;
};

// The book's synchronisation fields.
struct SDVISyncFields {
    FourCharCode syncCreator = 0;
    ZBFileRefPtr syncApplication;
    bool jumpsToURL = false;
    QString lastSourcePath;
    int64_t lastSourceLine = kSrcNone;
    int64_t lastFoundPage = kSrcNone;
};

struct SSrcLocation {
    int64_t fileIndex = 0;
    int64_t line = 0;
    int64_t nextLine = kSrcNone;
    int64_t startPage = 0;
    int64_t startPosition = 0;
    int64_t endPage = kSrcNone;
    int64_t endPosition = kSrcNone;
};

// A span of pages and text positions; none in the end fields runs to the end of the book.
struct SSearchWindow {
    int64_t startPage = 0;
    int64_t startPosition = 0;
    int64_t endPage = kSrcNone;
    int64_t endPosition = kSrcNone;
    bool operator==(const SSearchWindow&) const = default;
};

// The index of the path among the book's source files, both sides taken relative to the DVI
// file's folder and cleaned ("./a.tex" is "a.tex"); -1 when absent.
int64_t sourceFileIndex(const QStringList& fileNames, const QString& path, const QString& dviPath);

bool findForAESpec(ZDVIBookPages& book, SDVISyncFields& sync, const ZBFindAESpec& spec, uint64_t* pageIndex,
                   ZRange* range, bool* markOnly);
bool findSrcSpecialForLine(ZDVIBookPages& book, int64_t fileIndex, int64_t line, SSrcLocation* location);
bool locateSourceLine(ZDVIBookPages& book, int64_t fileIndex, int64_t line, SSearchWindow* result);
uint64_t findTextInPages(ZDVIBookPages& book, SSearchWindow* window);

// The inverse search: the event to the running editor of that creator (launched from the
// application file when it does not run); true when sent.
bool jumpToSource(ZDVIBookPages& book, FourCharCode creator, const ZBFileRefPtr& application, uint64_t pageIndex,
                  uint64_t textLocation, uint64_t selectedLength);
bool fillSourceJumpEvent(ZDVIBookPages& book, AEDesc& event, uint64_t pageIndex, uint64_t textLocation,
                         uint64_t selectedLength);

// What a link of a page may open. A DVI file can name any file or URL, so only these go on:
// web, FTP and mail addresses (to the desktop), files that are neither executable nor desktop
// entries (to the desktop) and DVI files (to the previewer's opener). Anything else is refused.
enum class LinkTargetKind { Refused, Address, File, DVI };
// The kind of the URL; for a file, its resolved path.
LinkTargetKind linkTargetKind(const QUrl& url, QString* filePath = nullptr);
// Opens the URL when its kind allows it; false when refused or when opening failed.
bool openLinkURL(const QUrl& url);
// Where DVI files named by links open; none refuses them.
void setLinkDVIOpener(std::function<bool(const ZBFileRefPtr&)> opener);

// The URL in the text at the range's location, with its range; opened as a link target.
bool openURLInText(const QString& text, ZRange* range);
// The URL that stands at the index of the text, and its range; empty when none.
QString urlAtIndex(const QString& text, uint64_t index, ZRange* range);
bool openURLInPageText(ZDVIBookPages& book, uint64_t pageIndex, ZRange* range);

// The bookmarks: the first page's outline entries, else the titles of the links to section
// anchors from the first of the first five pages that has some; empty when there are none.
std::vector<ZBBookMarkPtr> collectBookMarks(ZDVIBookPages& book);

// The program's reference to the editor: its creator code and an alias to its application.
void setEditorApplication(const ZBFileRefPtr& application);
void resolveEditorApplication();
ZBFileRefPtr editorApplicationFRef();
FourCharCode editorApplicationCreator();
