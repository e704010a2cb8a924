// A book: one TeX job spread over several sources. The job's file is section 0, every file a
// transfer includes a further section, and the files TeX's log names are its input files.
// The count records of the last transfer map transfer lines to section lines and back.
#pragma once

#include "ZBTeXDocument.h"

#include "PlistValue.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class QAction;
class ZBBookMenu;

// One piece of source as the transfer wrote it.
struct SXferCount {
    int64_t section = -1;    // the section an include brought in, else -1
    int32_t styleMask = 0;   // the mask in force for text, else 0
    int64_t lines = 0;       // > 0 written line for line, < 0 dropped
    uint64_t outputPos = 0;  // bytes written before the piece
    uint64_t endPos = 0;     // the next record's output position, or the total (the book's)
};

// The first error of a transfer.
struct ZBBookErr {
    QString key;        // null while there is no error
    int64_t text = -1;  // the section in whose text the error lies
    int64_t file = -1;  // "Xfer.InclFile": the section not found, else 0
    int64_t offs = -1;  // character offset in the text of `text`
};

class ZBSectionInfo {
public:
    ZBSectionInfo(ZBFileRefPtr file, QString name, uint64_t firstRecord)
        : mFRef(std::move(file)), mName(std::move(name)), mLineRange{firstRecord, 0}
    {
    }
    ZBFileRefPtr mFRef;  // null when the file was not found
    QString mName;
    ZRange mLineRange;  // its records in the book's record array
};

// Files found for names; with normalisation every name is first given ".tex".
class ZBFRefCache {
public:
    explicit ZBFRefCache(bool normalizesKey) : mNormalizesKey(normalizesKey) {}
    ZBFileRefPtr fileForKey(const QString& key) const;
    void setFile_forKey(const ZBFileRefPtr& file, const QString& key);
    void clearCache() { mKey2File.clear(); }

private:
    QString normalized(const QString& key) const;
    std::map<QString, ZBFileRefPtr> mKey2File;
    bool mNormalizesKey;
};

class ZBBook {
public:
    using DocumentLineHandler = std::function<void(ZBTeXDocument*, int64_t line)>;

    // The job file becomes section 0 and the book's menu joins the shelf menu.
    ZBBook(ZBBookJob* job, ZBTeXDocumentHost* host);
    ~ZBBook();
    ZBBook(const ZBBook&) = delete;
    ZBBook& operator=(const ZBBook&) = delete;

    ZBBookJob* texJob() const { return mJob; }
    ZBTeXDocumentHost* host() const { return mHost; }
    ZBBookMenu* bookMenu() const { return mBookMenu.get(); }
    void refreshMenu();
    void clearCache();

    // ---- the scan of a transfer
    void startScanWithAutoInclude(bool autoInclude);
    // The new section's index, or -1 for a name the book already holds (or no name).
    int64_t addSectionFile_filePath_bookErr(int64_t from, const QString& name, ZBBookErr* err);
    void addXferCount_forSectionFile(const SXferCount& record, int64_t section);
    // False when there is no such section (or it has no file); read errors are thrown.
    bool getSectionText_inSectionFile(ZStyledText* outText, int64_t section);
    void endScanWithTotalCount(uint64_t total);
    PlistDate fileDate() const;
    bool hasAutoInclude() const { return mAutoInclude; }
    const std::vector<SXferCount>& counter() const { return mCounter; }

    // ---- sub-files: the sections, then the input files of the log
    int64_t numSections() const { return int64_t(mSections.size()); }
    int64_t numSubfiles() const { return numSections() + int64_t(mVisibleInputPathList.size()); }
    const ZBSectionInfo* sectionAtIndex(int64_t i) const;
    int64_t findSection(const ZBFileRefPtr& file) const;
    int64_t findSubfile(const ZBFileRefPtr& file);
    bool isInputSubfile(const ZBFileRefPtr& file);
    ZBFileRefPtr subFileAtIndex_name_isSection(int64_t i, QString* outName, bool* outIsSection);
    ZBFileRefPtr subFileAtIndex(int64_t i) { return subFileAtIndex_name_isSection(i, nullptr, nullptr); }
    ZBFileRefPtr inputPathFile_name(int64_t i, QString* outName);
    ZBFileRefPtr inputPathFile(int64_t i) { return inputPathFile_name(i, nullptr); }
    const QStringList& inputPathList() const { return mVisibleInputPathList; }
    void setInputPathList(const QStringList& list);
    void appendSection_path(const ZBFileRefPtr& file, const QString& name);
    ZBFileRefPtr searchFilePath_origin(const QString& name, int64_t section) const;
    static ZBFileRefPtr searchPath_withFinder_start(const QString& name, const ZBFileRefPtr& folder);
    static ZBFileRefPtr resolveInputPath_root(const QString& path, const ZBFileRefPtr& jobFile);

    // ---- lines: transfer lines (from 1) to section lines (from 0) and back
    void texLineToSectionLine(int64_t texLine, int64_t* outSection, int64_t* outLine) const;
    // The transfer line (from 0) of a line (from 0) of the section of that name; -1 when the
    // book has no such section.
    int64_t getLineForFile_line(const QString& name, int64_t line) const;
    void documentForTeXLine_completionHandler(int64_t texLine, DocumentLineHandler handler);
    void findTeXLine_completionHandler(int64_t texLine, std::function<void(bool found)> handler);

    // ---- documents of sub-files
    ZBTeXDocument* findSectionDoc(int64_t i) const;
    ZBTeXDocument* findSubfileDoc(int64_t i);
    void openSectionDoc_completionHandler(int64_t i, ZBTeXDocumentHost::DocumentHandler handler);
    void openSubfileDoc_completionHandler(int64_t i, ZBTeXDocumentHost::DocumentHandler handler);
    void showError(const ZBBookErr& err);

    // ---- book commands: 1 open the log, 3 open all sub-files, 4 close them, 5 close the book
    void updateBookCmdStatus(QAction* item) const;
    void processBookCommand(int tag);

private:
    int64_t sectionIndexForName(const QString& name) const;
    bool walkToSectionLine(int64_t section, int64_t* remaining, int64_t* outSection, int64_t* outLine,
                           int64_t* outLocal) const;
    bool walkToTeXLine(int64_t section, int64_t target, int64_t line, int64_t* t, int64_t* result) const;
    void closeSubfileDocuments();

    ZBBookJob* mJob;
    ZBTeXDocumentHost* mHost;
    std::unique_ptr<ZBBookMenu> mBookMenu;
    std::vector<ZBSectionInfo> mSections;
    ZBFRefCache mSectionFileCache{true};
    std::vector<SXferCount> mCounter;
    int64_t mPrevCountPos = -1;
    bool mAutoInclude = false;
    QStringList mVisibleInputPathList;
    ZBFRefCache mInputFileCache{false};
};

// The text of a sub-file for the reference menu and the find engine: the open document's,
// else the file's, else empty; outDocument gets the document when one was used.
QString textOfBookSubfile(ZBBook* book, int64_t i, ZBTeXDocument** outDocument);
