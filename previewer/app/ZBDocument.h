// A previewer document: one DVI or graphics file shown in one window. It never writes the
// file's data; it reads the file into a book, hands it to its draw manager, keeps the
// window's state in the shared window-state store, rereads the file when it changed on disk
// and keeps its per-file settings in the file's resource fork.
#pragma once

#include "PlistValue.h"
#include "ZBFileRef.h"
#include "ZBWindowStates.h"
#include "ZPrintUtils.h"
#include "ZResponder.h"

#include <QMainWindow>
#include <QObject>
#include <QPointer>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class ZBDrawManager;
class ZBDrawView;
class ZBDocument;
class ZBook;

// Document flags.
enum : uint32_t {
    kDocHasPrefRsrc = 1,
    kDocFileWasLost = 2,
    kDocPreservesWindowState = 4,
    kDocSavesPrintInfo = 8,
    kDocSavesPDFWrite = 16,
    kDocDirtyBackground = 32,
};

// The window of a document; its close and activation go to the document.
class ZBDrawWindow : public QMainWindow, public ZResponder {
public:
    explicit ZBDrawWindow(ZBDocument* document);
    ZBDocument* document() const { return mDocument; }
    ZResponder* nextResponder() const override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    ZBDocument* mDocument;
};

class ZBDocument : public QObject, public ZResponder, public ZBWindowStateDocument {
public:
    ZBDocument();
    ~ZBDocument() override;

    // Reads the book; false with "File.Open" or "File.NotFound" (shown in an alert when asked).
    bool readFromPath(const QString& path, QString* errorKey, bool alert = true);
    // Makes the window, hands the book over and restores the window state.
    void makeWindow();

    ZBDrawWindow* window() const { return mWindow; }
    ZBDrawView* drawView() const { return mDrawView; }
    ZBDrawManager* drawManager() const { return mDrawManager.get(); }
    const ZBFileRefPtr& fileRef() const { return mFRef; }
    uint32_t documentFlags() const { return mDocumentFlags; }
    bool isDocumentEdited() const { return mDocumentFlags & kDocDirtyBackground; }

    std::unique_ptr<ZBook> readFile();
    void readPref_ForBook(ZBook* book);
    void resetBook_resetPrintInfo(std::unique_ptr<ZBook> book, bool resetPrintInfo);
    void reopen();
    void applicationDidBecomeActive();
    // Tag -1 removes the settings; false (the edited mark kept) when they could not be written.
    bool saveSettings(long senderTag);
    // The settings held for the file's background.
    void receiveBackgroundPlist(const PlistDict& background);
    void windowDidChangeBackingProperties();
    // The toolbar's sizing display; there is no toolbar yet.
    void refreshSizing() {}

    // ---- print info
    ZPrintInfo& printInfo() { return mPrintInfo; }
    void setPrintInfoBasicPlist(const PlistDict* dict);
    PlistValue printInfoBasicPlist() const;

    // ---- window state
    ZBFileRefPtr fileRefForWindowState() const override { return mFRef; }
    bool preservesWindowState() const override { return mDocumentFlags & kDocPreservesWindowState; }
    void saveWindowStatePlist(bool forced) override;
    PlistDict windowStatePlist() const;
    bool windowShouldClose();
    void changePreservesWindowState();
    bool readWindowStatePlist_FrameRatio(const PlistDict* dict);
    void readWindowStatePlist_ViewState_setInternalFlags(const PlistDict* dict, bool setFlags);
    void readWindowStatePlist(const PlistDict* dict);
    void setupInitialParamsWithStatePlist(const PlistDict* dict);
    int64_t windowLocIndex() const { return mWindowLocIndex; }

    // ---- all documents
    // Front to back.
    static const std::vector<ZBDocument*>& documents();
    static void refreshAllDocumentsWithFlags(uint32_t flags);
    static ZBDocument* documentWithFRef(const ZBFileRefPtr& file);
    static ZBDocument* frontDocument();
    void becameFront();
    // Closes the window without asking; the document goes with it.
    void close();

private:
    void updateEditedMark();
    void showFileError(const QString& key, bool sheet);

    QPointer<ZBDrawWindow> mWindow;
    ZBDrawView* mDrawView = nullptr;
    ZBFileRefPtr mFRef;
    std::unique_ptr<ZBDrawManager> mDrawManager;
    PlistValue mPDFWritePlist;
    PlistDict mBackgroundPlist;
    std::unique_ptr<ZBook> mInitialBook;
    int64_t mWindowLocIndex = -1;
    uint32_t mDocumentFlags = 0;
    ZPrintInfo mPrintInfo;
    double mFileModificationTime = 0;
    bool mClosing = false;
};
