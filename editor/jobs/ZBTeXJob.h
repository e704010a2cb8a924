// The typeset job of an editor document: its format, viewer and job flags, its book of source
// files, its parsed TeX log with the log window, and the job handler that runs the passes.
#pragma once

#include "ZBBook.h"
#include "ZBTeXFormat.h"
#include "ZBXferDirectives.h"
#include "ZLogParser.h"
#include "TextEncoding.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

class QAction;
class ZBJobDocument;
class ZBLogWindow;
class ZJobHandler;

// Job flags.
enum : uint16_t {
    kJobRepeat = 0x4,
    kJobKeepDVI = 0x8,
    kJobKeepTemporaries = 0x10,
    kJobForceShiftJIS = 0x100,
};

// Job requests.
enum : uint8_t { kJobScan = 1, kJobPreprocess = 2, kJobCompile = 3, kJobTypeset = 4, kJobFlash = 5 };

inline constexpr uint32_t kPreviewerSign = 0x67566C76;  // gVlv
inline constexpr uint32_t kURLSign = 0x55524C20;        // 'URL '

class ZBTeXJob : public ZBBookJob {
public:
    explicit ZBTeXJob(ZBJobDocument* document);
    static std::unique_ptr<ZBTeXJob> initWithDocument(ZBJobDocument* document);
    ~ZBTeXJob() override;
    ZBTeXJob(const ZBTeXJob&) = delete;
    ZBTeXJob& operator=(const ZBTeXJob&) = delete;

    // ---- program-wide settings
    static int autoSaveMode();
    static void setAutoSaveMode(int mode);
    static int64_t multiCompileCount();
    static void setMultiCompileCount(int64_t count);
    static uint16_t defaultJobFlags();
    static void setDefaultJobFlags(uint16_t flags);
    static uint8_t styleMask();
    static void setStyleMask(uint8_t mask);
    static void setDefaultFormatInfo_formatStr(const QString& command, const QString& formatText);
    static void setDefaultTeXFormat(const ZBTeXFormatRef& format);
    static ZBTeXFormatRef defaultTeXFormat();

    // ---- life and structure
    ZBBook* openBook();
    void closeBook(bool closePreviewerWindow);
    void closeTypeset();
    bool hasSuperJob() const { return mSuperJob != nullptr; }
    ZBTeXJob* superJob() const { return mSuperJob; }
    void makeSubJobOfSuper(ZBTeXJob* super);
    void superDeleted() { mSuperJob = nullptr; }
    void addSubJob(ZBTeXJob* job);
    void removeSubJob(ZBTeXJob* job);
    ZBTeXJob* workJob();
    ZBTeXJob* mainJob();
    ZBBook* jobBook() const { return mBook.get(); }
    ZBBook* realBook() const;
    ZBTeXDocument* document() const override;
    ZBJobDocument* jobDocument() const { return mDocument; }
    void documentDeleted() { mDocument = nullptr; }
    ZJobHandler* jobHandler() const { return mHandler.get(); }
    ZJobHandler* flashingJobHandler() const;
    bool isCompilerValid() const { return mHandler != nullptr; }
    bool wasScanned() const { return mScanned; }
    bool wasXfered() const { return mXfered; }
    bool xferedByMenu() const { return mXferedByMenu; }
    bool wasCompiled() const { return mCompiled; }
    bool formatIsLocked() const { return mFormatIsLocked; }
    bool noIncludeIsLocked() const { return mNoIncludeIsLocked; }

    // ---- files and names
    ZBFileRefPtr jobFRef() const override;
    QString jobName() const override;
    QString convName() const;
    // The transfer file's sibling with the extension: what TeX wrote beside the transfer
    // file (for "X.tex.=" the files of X); null when missing or a folder.
    ZBFileRefPtr outputFile(const QString& extension) const;
    ZStyledText getTextDataForTeX() const;

    // ---- settings
    uint16_t jobFlags() const { return mJobFlags; }
    // Null arguments leave their setting.
    void setJobFlag_format_viewer(const uint16_t* flags, const ZBTeXFormatRef& format, const QString* viewer);
    void getJobFlag_format_viewer(uint16_t* flags, ZBTeXFormatRef* format, QString* viewer);
    ZBTeXFormatRef texFormat();
    QString viewer() const { return mViewer; }
    void switchFormatPath(const QString& formatText);
    void applyFormatMenu(const ZBTeXFormatRef& format);
    void applyViewerMenu(const QString& name);
    bool autoClosesDVI() const { return !mNoAutoClosesDVI; }
    void setAutoClosesDVI(bool flag) { mNoAutoClosesDVI = !flag; }
    CFStringEncoding getXferCFEnc();
    uint32_t jumpHelperSign() const;
    bool setJumpHelperSign(uint32_t sign);
    bool canJumpToPreviewer();
    // Settings read with a file are outside input: shell escape and a viewer of the file's
    // own are used only once the user said yes for that file (menu choices need no answer).
    bool shellEscapeAllowed();
    // The viewer to use now: a stored one the user refused gives way to the default viewer.
    QString checkedViewer();

    // ---- work
    bool doJob_request(uint8_t request, const ZBFileRefPtr& requestingFile);
    bool doParamJob_jobFlag_request(uint16_t flags, uint8_t request, const ZBFileRefPtr& requestingFile);
    ZBFileRefPtr makeJobText_request(uint8_t request, const ZBFileRefPtr& requestingFile);
    bool writeXferFile(const ZBFileRefPtr& file);
    SXferRec fillXferRec();
    bool processJobCmd(QAction* item);
    bool updateJobCmdStatus_enabled(QAction* item, bool* enabled);

    // ---- log and errors
    void loadLog_openLog(const ZBFileRefPtr& logFile, bool open);
    bool scanLogFile(bool open);
    // The log window shows the log read last (made when missing), without reading it again.
    void showLoadedLog();
    void openLogFile(const ZBFileRefPtr& logFile);
    void openLog() override;
    bool canOpenLog() const override;
    void showTeXErrorLog(int64_t position);
    bool needsRecompile();
    void setInputPathList(const QStringList& list);
    std::optional<QStringList> inputPathList();
    const ZBTeXErrorList& texErrorList();
    ZLogParser& logParser() { return *mLogParser; }
    ZBLogWindow* logWindow() const { return mLogWindow.get(); }
    void gotoTeXErrorMenu(QAction* item);
    void gotoTeXError(const ZBTeXErrorPtr& error);
    void findTeXLine(int64_t texLine);
    int64_t lineInFile_line(const QString& fileName, int64_t line) const;

private:
    void showErrorInDocument(ZBJobDocument* document, const ZBTeXErrorPtr& error);
    bool selectUnencodableCharacter(ZBJobDocument* document, const QString& text);
    void trashCompanions();

    ZBTeXJob* mSuperJob = nullptr;
    std::vector<ZBTeXJob*> mSubJobList;
    ZBJobDocument* mDocument;
    std::unique_ptr<ZBBook> mBook;
    std::unique_ptr<ZBLogWindow> mLogWindow;
    std::unique_ptr<ZLogParser> mLogParser;
    ZBTeXFormatRef mTeXFormat;
    uint16_t mJobFlags = 0;
    QString mViewer;
    bool mScanned = false;
    bool mXfered = false;
    bool mXferedByMenu = false;
    bool mCompiled = false;
    bool mNoIncludeIsLocked = false;
    bool mFormatIsLocked = false;
    bool mNoAutoClosesDVI = false;
    uint32_t mJumpHelperSign = 0;
    enum Consent : uint8_t { kConsentNone, kConsentAsk, kConsentGiven, kConsentRefused };
    Consent mShellEscapeConsent = kConsentNone;
    Consent mViewerConsent = kConsentNone;
    std::unique_ptr<ZJobHandler> mHandler;
};

// The unencodable character of a text for a format: the first that Shift-JIS lacks, else, for
// a format outside the pTeX family, the first that is not ASCII; -1 when none.
int64_t unencodableCharacterIndex(const QString& text, const ZBTeXFormat* format);
