// A previewer document: one DVI or graphics file shown in one window. It never writes the
// file's data; it reads the file into a book, hands it to its draw manager, keeps the
// window's state in the shared window-state store, rereads the file when it changed on disk
// and keeps its per-file settings in the file's resource fork.
#pragma once

#include "PlistValue.h"
#include "ZBFileRef.h"
#include "ZBWindowStates.h"
#include "ZDocument.h"
#include "ZBFindPanel.h"
#include "ZDocumentWindow.h"
#include "ZPrintUtils.h"
#include "ZRange.h"

#include <QPointer>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class QDialog;
class QMenu;
class QPrinter;
class ZBBackground;
class ZBDrawManager;
class ZBDrawView;
class ZBDocument;
class ZBook;
class ZBDrawToolbarController;

// Document flags.
enum : uint32_t {
    kDocHasPrefRsrc = 1,
    kDocFileWasLost = 2,
    kDocPreservesWindowState = 4,
    kDocSavesPrintInfo = 8,
    kDocSavesPDFWrite = 16,
    kDocDirtyBackground = 32,
};

// The window of a document: the program's menu bar, its close asked of the document (which
// keeps the window state first); its activation and screen changes go to the document.
class ZBDrawWindow : public ZDocumentWindow {
public:
    explicit ZBDrawWindow(ZBDocument* document);
    ZBDocument* drawDocument() const;
    ZBDrawManager* drawManager() const;
    // "toggleFullScreen:" with the Escape key is enabled only in full screen. Actions the window
    // does not answer itself go to the page view, its first responder, as toolbar controls
    // send them without a target.
    bool validateItem(QAction* item) override;
    bool respondsToAction(const QString& action) const override;
    bool performAction(const QString& action, QObject* sender) override;

protected:
    void changeEvent(QEvent* event) override;

private:
    QPointer<ZBDocument> mDocument;
};

class ZBDocument : public ZDocument, public ZBWindowStateDocument, public ZBFindReceiver {
public:
    ZBDocument();
    ~ZBDocument() override;

    // Reads the book; false with "File.Open" or "File.NotFound" (shown in an alert when asked).
    bool readFromPath(const QString& path, QString* errorKey, bool alert = true);

    // ---- the document layer
    // Reads the book before any window exists; the alert of a failure is the document's own.
    bool readFromURL_ofType_error(const QUrl& url, const QString& type, QString* error) override;
    // A viewer has no data of its own to write.
    std::optional<QByteArray> dataOfType_error(const QString& type, QString* error) override;
    // Saving writes only the settings resource, never the file's data.
    bool writeSafelyToURL_ofType_forSaveOperation_error(const QUrl& url, const QString& type, ZSaveOperation op,
                                                        QString* error) override;
    bool isDocumentEdited() const override { return mDocumentFlags & kDocDirtyBackground; }
    QWidget* makeWindow() override;
    // Hands the book over and restores the window state.
    void windowControllerDidLoadNib(QWidget* window) override;
    bool windowShouldClose(QWidget* window) override;
    // Leaves the list of documents and lets the draw manager go before the window does.
    void close() override;
    // "saveSettings:" (tag -1 removes them) only when there is something to save or remove;
    // "undo:" never: a viewer has nothing to undo.
    bool validateItem(QAction* item) override;

    ZBDrawWindow* window() const { return mWindow; }
    ZBDrawView* drawView() const { return mDrawView; }
    ZBDrawManager* drawManager() const { return mDrawManager.get(); }
    const ZBFileRefPtr& fileRef() const { return mFRef; }
    uint32_t documentFlags() const { return mDocumentFlags; }

    std::unique_ptr<ZBook> readFile();
    void readPref_ForBook(ZBook* book);
    void resetBook_resetPrintInfo(std::unique_ptr<ZBook> book, bool resetPrintInfo);
    void reopen();
    // True while the file is the one last read (its modification time unchanged).
    bool showsFileAsItIs() const;
    void applicationDidBecomeActive();
    // Tag -1 removes the settings; false (the edited mark kept) when they could not be written.
    bool saveSettings(long senderTag);
    // The background window's settings: the page background takes them, the window is
    // redrawn and the settings count as edited.
    void receiveBackground(const ZBBackground& background);
    // Opens the document's background window, or brings it to the front.
    void showBackgroundInfo();
    void windowDidChangeBackingProperties();
    // The toolbar's sizing display.
    void refreshSizing();
    ZBDrawToolbarController* toolbarController() const { return mToolbarController.get(); }
    bool showsToolbar() const;
    void setShowsToolbar(bool flag);
    // Hides a visible toolbar, shows a hidden one.
    void toggleToolbarShown();
    // The full-screen commands by tag (ZBFSPanels.cpp): 1 to 4 toggle the arrow, help, scale
    // and cursor palettes, 10 turns the arrow palette, 11 toggles the menu bar in full
    // screen, 12 jumps to a page.
    void actionFSMode(long tag);

    // ---- scripting
    // The forward find: rereads a changed file (or any with "reopen"), finds the place of the
    // request and selects it; a sender with a signature becomes the book's inverse-search
    // target. False without a DVI book or a match.
    bool findWithArguments_callerSign_callerFRef(const PlistDict& arguments, uint32_t callerSign,
                                                 const ZBFileRefPtr& callerFRef);
    // The DVI's path followed by the source files its specials name; none for a document that
    // shows no DVI.
    std::optional<QStringList> dviPathList() const;

    // On a DVI document: whether a selection's jump goes to the URL in the page text (else
    // to the source).
    void setJumpsToURL(bool flag);

    // The jump of a selection or click: to the URL in the page text when the book jumps to
    // URLs, else to the source through the book's editor; the range is then selected. A jump
    // that fails beeps.
    void jumpToHelperForPage_selectedRange(int64_t page, ZRange range);

    // ---- find
    // Tag 1 opens the find sheet; any other tag finds the last text again after the start of
    // the selection.
    void performFindPanelAction(long tag);
    // The find sheet, proposing the source position of the selection (or of the current
    // page) and the last text.
    void openFindPanel_AndFind();
    void receiveFindText_fromTop_file_line(const std::optional<QString>& text, bool fromTop, int64_t fileIndex,
                                           int64_t line) override;
    // By source position when both the file index and the line are 0 or more, else the find
    // state's text from the first page or from just after the selection's start. A failure
    // beeps.
    void locate_FromTop_inFileIdx_lineNo(bool fromTop, int64_t fileIndex, int64_t line);
    // Tag 2 jumps to the URL in the selected text, any other tag to the source.
    void jumpToHelper(long tag);
    void jump_ToHelper();

    // ---- bookmarks
    // Fills the menu with the outline of the DVI book; nothing without one or without marks.
    void updateBookMarksMenu(QMenu* menu);

    // ---- printing
    bool canPrint() const override;
    // The pages the printer asks for (all when it names none), on the paper of the print info.
    bool printToPrinter(QPrinter& printer) override;

    // Printing asks first when the DVI's paper differs from the printer's: "Print Anyway"
    // prints, "Show Printer Paper" shows the pages on the printer's paper instead.
    void printDocument();
    // A print request from the command line or a print event takes the same way as the Print
    // command: the paper question, then the document's own print panel.
    void printDocumentWithPanel(bool showPrintPanel) override;
    // Prints with the print panel (or its preview, as the preferences say) or straight away;
    // the draw manager is in its printing state while pages are drawn.
    void printDocumentWithSettings_showPrintPanel(bool showPrintPanel);
    // The print panel of the document: all its pages, the page range limited to them; the
    // preview when the program-wide setting asks for it.
    QDialog* prepare_PrintPanel(QPrinter* printer);
    void didPrintDocument_success(bool success);
    void sizeAlertDidEnd_returnCode_info(int returnCode);
    // The page layout sheet: paper, orientation, scale and the place of the content.
    void runPageLayout();
    void pageLayoutDidEnd_returnCode_contextInfo(int returnCode, class ZBPageLayoutPanel& panel);
    // The new print info of the page layout; the next new document starts from it.
    bool shouldChangePrintInfo(const ZPrintInfo& printInfo);
    void setPrintInfo(const ZPrintInfo& printInfo);

    // The options sheet of PDF writing, with the settings of the last writing (or the defaults).
    void generatePDFFile();
    // The PDF settings of the last writing, kept with the window state.
    void setPDFWritePlist(const PlistDict& settings);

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

private:
    void updateEditedMark();
    void showFileError(const QString& key, bool sheet);

    QPointer<ZBDrawWindow> mWindow;
    ZBDrawView* mDrawView = nullptr;
    ZBFileRefPtr mFRef;
    std::unique_ptr<ZBDrawManager> mDrawManager;
    std::unique_ptr<ZBDrawToolbarController> mToolbarController;
    PlistValue mPDFWritePlist;
    std::unique_ptr<ZBook> mInitialBook;
    int64_t mWindowLocIndex = -1;
    uint32_t mDocumentFlags = 0;
    ZPrintInfo mPrintInfo;
    double mFileModificationTime = 0;
    bool mClosing = false;
};

// Whether the file lies in the program's own temporary items folder (its location means
// nothing to anyone else).
bool isInTemporaryItemsFolder(const ZBFileRefPtr& file);

// The previewer document of a window, or null.
ZBDocument* drawDocumentForWindow(const QWidget* window);
