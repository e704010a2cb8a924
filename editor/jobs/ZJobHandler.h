// The part of a typeset job that runs TeX: the automatic re-typeset count, the find request
// for the previewer, and while TeX runs one compile job that counts the passes, with the
// repeater that starts the next pass from the main loop. Beside it the lookups from files and
// names to the jobs of the open documents.
#pragma once

#include "ZBFileRef.h"
#include "ZBRoughFind.h"
#include "ZBTeXFormat.h"
#include "ZRange.h"
#include "TextEncoding.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <limits>
#include <memory>

class QAction;
class QTimer;
class ZBJobDocument;
class ZBTeXJob;
class ZCompileJob;
class ZError;
class ZTeXPassTerminal;

inline constexpr uint64_t kNotFound = uint64_t(std::numeric_limits<int64_t>::max());

class ZJobHandler {
public:
    explicit ZJobHandler(ZBTeXJob* job);
    virtual ~ZJobHandler();
    ZJobHandler(const ZJobHandler&) = delete;
    ZJobHandler& operator=(const ZJobHandler&) = delete;

    ZBTeXJob* job() const { return mJob; }
    ZCompileJob* compileJob() const { return mCompile.get(); }
    int64_t flashCount() const { return mFlashCount; }
    void setJobFlashCount(int64_t count);
    bool textMade() const { return mTextMade; }
    void setTextMade(bool made) { mTextMade = made; }
    bool flashRequest() const { return mFlashRequest; }
    bool followsPreviewer() const { return mFollowPreviewer; }
    ZBTeXFindSpec& findSpec() { return mFindSpec; }
    const ZBFileRefPtr& requestFile() const { return mRequestFile; }

    void resetText(uint8_t request, const ZBFileRefPtr& requestingFile);
    void startCompile(uint8_t request, const ZBFileRefPtr& transferFile, int64_t passes);
    void makeCurrent();
    void stopCompile();
    void leaveRunning();
    void reportError(const ZError& error);
    void compileDidEnd();
    bool writeXferFile(const ZBFileRefPtr& file);
    bool validateJobCommand(QAction* item, bool* enabled);
    bool performJobCommand(QAction* item);
    void showUsingViewer(const QString& viewer);
    void closeTypeset();

private:
    ZBTeXJob* mJob;
    std::unique_ptr<ZCompileJob> mCompile;
    ZBFileRefPtr mRequestFile;
    bool mTextMade = false;
    int64_t mFlashCount = -1;
    bool mFlashRequest = false;
    bool mFollowPreviewer = false;
    ZBTeXFindSpec mFindSpec;
    QString mSourcePath;
};

class ZBCompileRepeater : public QObject {
public:
    explicit ZBCompileRepeater(ZCompileJob* compileJob);
    ~ZBCompileRepeater() override;
    void compileNext();

private:
    ZCompileJob* mCompileJob;
    QTimer* mTimer;
};

class ZCompileJob {
public:
    ZCompileJob(ZBTeXJob* job, uint8_t request, int64_t passes);
    ~ZCompileJob();

    void start(const ZBFileRefPtr& transferFile);
    void runNextPass();
    void scheduleNextPass();
    int state() const;
    uint8_t request() const { return mRequest; }
    int64_t passesLeft() const { return mPassesLeft; }
    bool repeated() const { return mRepeated; }
    void repeaterFired();

private:
    ZBTeXFormatRef mFormat;
    uint8_t mRequest;
    uint16_t mJobFlags = 0;
    CFStringEncoding mEncoding = kCFStringEncodingDOSJapanese;
    int64_t mPassesLeft;
    bool mRepeated = false;
    ZBFileRefPtr mTransferFile;
    std::unique_ptr<ZBCompileRepeater> mRepeater;
};

// ---- program-wide
ZJobHandler* currentJobHandler();
bool isTypesetting();
void abortCurrentCompile();
void setCurrentJobTeXStatus(int status);
void compilePassDidEnd();
bool compileJustFinished();
// The terminal the passes run in: the mini terminal, unless a test installs another.
void setPassTerminal(ZTeXPassTerminal* terminal);
ZTeXPassTerminal& passTerminal();

// ---- output
bool showTypesetOutput(ZBJobDocument* document, ZBTeXJob* workJob, ZBTeXFindSpec* spec);
uint32_t showOutputUsingViewer(ZBJobDocument* document, const ZBFileRefPtr& jobFile, const QString& viewer,
                               ZBTeXJob* job = nullptr);
bool openOutputWithViewer(ZBJobDocument* document, const ZBFileRefPtr& jobFile, const QString& viewer,
                          ZBTeXJob* job = nullptr);
ZBFileRefPtr findViewerApplication(const QString& name);
// The program of the desktop's application entry of that name: the entry's file name (with or
// without ".desktop") first, then the "Name" an entry shows.
ZBFileRefPtr desktopEntryApplication(const QString& name);

// ---- lookups over the open documents
ZBTeXJob* jobForFile(const ZBFileRefPtr& file);
ZBTeXJob* jobForName(const QString& name);
ZBTeXJob* jobForBookSubfile(const ZBFileRefPtr& file);
ZBJobDocument* documentForJobFile(const ZBFileRefPtr& file);
ZBJobDocument* documentForJobName(const QString& name);
ZBJobDocument* documentForDvi(const ZBFileRefPtr& dvi, ZBFileRefPtr* outJobFile);
void closeAllBooksAtQuit();
