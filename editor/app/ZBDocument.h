// The editor's document: one text file (or an untitled text backed by a file of the untitled
// folder) in one window with its edit view, owning its parameters, its file record and its TeX
// job. The platform's reading step only records the file; the text, its encoding, line ends
// and stored settings are read once the window exists, and the document writes its file
// itself: the text in the chosen encoding and line ends, then its settings.
#pragma once

class ZBGraphicsCell;

#include "ZBDocParams.h"
#include "ZBDocTextView.h"
#include "ZBJobDocument.h"
#include "ZBWindowStates.h"
#include "ZDocument.h"
#include "ZRange.h"

#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <cstdint>
#include <vector>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class ZBEncoding;
class ZBFlashTask;
class ZBSavePanelAccessory;
class ZBMorvToolbarController;
class ZBScriptJob;
class ZPrintInfo;
class ZBTeXJob;
class ZBBook;
struct ZMorvFile;

class ZBDocument;

// What later parts of the editor add to a document's life: typesetting after an open (opening
// the DVI, scanning the log), the question whether to adjust the font sizes.
struct ZBDocumentHooks {
    std::function<void(ZBDocument* document, uint8_t openFlags, bool hadSettings)> didOpen;
    std::function<void(ZBDocument* document)> askFontSizeAdjust;
    // The memo files marked to open at start-up whose aliases resolve, in memo-list order.
    std::function<std::vector<QString>()> autoOpenMemoPaths;
    static ZBDocumentHooks& shared();
};

class ZBDocument : public ZDocument, public ZBWindowStateDocument, public ZBDocTextViewDelegate, public ZBJobDocument {
    Q_OBJECT
public:
    enum DocumentFlag : uint8_t {
        cannotUndoToSaved = 1,
        forceDirty = 2,
        printInfoWasSet = 4,
        wasOnceSaved = 8,
        hasGraphics = 16,
        needsVerifyGraphics = 32,
        fileMoved = 64,
    };

    ZBDocument();
    ~ZBDocument() override;

    // ---- life cycle
    bool readFromURL_ofType_error(const QUrl& url, const QString& type, QString* error) override;
    void setFileURL(const QUrl& url) override;
    QWidget* makeWindow() override;
    void windowControllerDidLoadNib(QWidget* window) override;
    void initParams_ForInitialURL();
    // Reads the text and applies the settings; throws ZError.
    bool readTextFile_WithResPlist(const std::optional<PlistDict>& settings);
    // The settings, then the text; an error shows as a sheet and gives false.
    bool readTextFile();
    void setupScaling_WithOtherParams_windowState(const std::optional<PlistDict>& settings,
                                                  const std::optional<PlistDict>& state);
    void adjust_FontSize();
    void receiveFontSizeAdjust();
    uint64_t removedChars() const { return mRemovedChars; }
    QString displayName() const override;
    QString nextUntitledTitle();
    void make_WindowTitle();

    // ---- window state
    PlistDict windowStatePlist() const;
    bool preservesWindowState() const override { return mDocParams.preservesWindowState(); }
    void saveWindowStatePlist(bool force) override;
    void restoreWindowDecoration(const std::optional<PlistDict>& state);
    ZBFileRefPtr fileRefForWindowState() const override;
    bool windowShouldClose(QWidget* window) override;

    void close() override;

    // ---- activation
    void applicationDidBecomeActive();
    bool checkFileLocation();
    bool fileWasMoved();

    // ---- accessors
    QWidget* window() const;
    ZBDocTextView* editView() const { return mTextView.get(); }
    ZBFileRefPtr fileRef() const override;
    ZMorvFile* morvFile() const { return mMorvFile.get(); }
    ZBTeXJob* texJob() const override { return mTeXJob.get(); }
    // The book of the TeX job's main job; null without one.
    ZBBook* mainBook() const;
    ZBDocParams& docParams() { return mDocParams; }
    const ZBDocParams& docParams() const { return mDocParams; }
    uint8_t documentFlags() const { return mDocumentFlags; }
    long windowLocIndex() const { return mWindowLocIndex; }
    void setWindowLocIndex(long index) { mWindowLocIndex = index; }

    // ---- edited state
    bool isContentModified() const;
    bool isDocumentEdited() const override;
    void updateChangeCount(ZChangeType change) override;
    void showSavedStatus() override;
    bool isBlankClean() const;
    bool fileIsVisible() const override;
    int64_t changeCount() const { return mChangeCount; }
    // Undo and redo as the menu commands do them.
    void undoEdit();
    void redoEdit();

    // ---- settings of the document
    int docType() const;
    void setDocType(int kind) override;
    int docKind() const override { return docType(); }
    const ZBEncoding* encoding() const { return mDocParams.encoding(); }
    const ZBEncoding* documentEncoding() const override { return encoding(); }
    void setEncoding(const ZBEncoding* encoding);
    uint8_t EOLType() const { return mDocParams.eolType(); }
    void setEOLType(uint8_t type);
    bool backupsGraphicsLocs() const { return mDocParams.backupsGraphicsLocs(); }
    void setBackupsGraphicsLocs(bool on);
    bool isScriptDocument() const { return mDocParams.isScriptDoc(); }
    void setIsScriptDocument(bool on) { mDocParams.setIsScriptDoc(on); }
    bool performsAtDrop() const { return mDocParams.performsAtDrop(); }
    // Turning it off also forgets the arguments dropped so far.
    void setPerformsAtDrop(bool on);
    // The job that runs the document's script, with its dropped arguments; made on first use.
    ZBScriptJob* scriptJob();
    int texStatus() const override { return mDocParams.texStatus(); }
    void setTeXStatus(int status) override;
    QString documentTitle() const;
    void updateLastInputTime();

    // ---- text view delegate
    QUndoStack* undoStackForTextView() override { return undoStack(); }
    ZBFileRefPtr docFileRefForTextView() const override;

    // Graphics cells, changed by the graphics info panel (with undo, "PictInfo").
    void changeGraphicsFile_forGraphicsCell(const ZBFileRefPtr& file, ZBGraphicsCell* cell);
    void modifyGraphicsForCells_withInfo_name_doFlags_controller(const std::vector<ZBGraphicsCell*>& cells,
                                                                 const SGraphicsInfo& info, const QString& name,
                                                                 uint32_t flags, QWidget* window);
    void openGraphicsInfoDialog();
    void textViewDoubleClickedOnGraphic() override { openGraphicsInfoDialog(); }
    // The graphics info panel follows the selection and the changes of the text.
    void textViewDidChangeSelection() override;
    void updateGraphicsInfoPanel();
    bool backupsGraphicsLocsForTextView() const override { return backupsGraphicsLocs(); }
    // Files and texts dropped from elsewhere on a script document's text are its arguments.
    bool isScriptDocumentForTextView() const override { return isScriptDocument(); }
    bool acceptsArgumentDropForTextView(const QMimeData* data) const override;
    bool receiveArgumentDropForTextView(const QMimeData* data) override;
    bool textView_shouldChangeTextInRange_replacementString(ZRange range, const QString& replacement) override;
    void textDidChange() override;

    // ---- bad characters
    bool containsBadCharacters() const;
    void deleteBadCharacters();

    // ---- reload in another encoding
    bool reloadTextWithEncoding_exact(const ZBEncoding* encoding, bool exact);

    // ---- saving and revert
    void saveDocument(QObject* sender);
    void saveDocumentAs(QObject* sender);
    void saveDocumentTo(QObject* sender);
    void process_SaveAction(ZSaveOperation action);
    void receiveEncoding_forSavingAction_returnCode(const ZBEncoding* encoding, ZSaveOperation action, int code);
    void call_SuperSaveAction(ZSaveOperation action);
    void show_UnsavableCharacter();
    bool writeSafelyToURL_ofType_forSaveOperation_error(const QUrl& url, const QString& type, ZSaveOperation op,
                                                        QString* error) override;
    bool save_ToFRef_operation_errStr(const ZBFileRefPtr& target, ZSaveOperation op, QString* message);
    // Throws ZError; an ended save throws an operating-system error of status 0.
    void saveContentsForSaveOp(ZSaveOperation op);
    void savePrefefences_ForSaveOp(ZSaveOperation op);
    // Saves an edited document before a job when automatic saving is on.
    bool saveDocumentForSaveOp(ZSaveOperation op);
    void revert_ToSaved();
    // The save panel gets the row for the encoding and line ends of the file.
    bool prepareSavePanel(QFileDialog* panel) override;
    ZBSavePanelAccessory* savePanelAccessory() const;
    ZBMorvToolbarController* toolbarController() const { return mToolbarController.get(); }

    // Tag 0 opens the document-type sheet; another tag sets that kind.
    void changeDocType(long tag);
    // Printing: the print view with TeX colouring, header and footer, through the print panel.
    bool canPrint() const override { return true; }
    bool printToPrinter(QPrinter& printer) override;
    void printDocumentWithPanel(bool showPrintPanel) override;
    // The document's print settings: the shared ones until it printed once.
    ZPrintInfo& printInfo();
    void setPrintInfo(const ZPrintInfo& info);
    // The document takes the settings and they become the shared ones.
    bool shouldChangePrintInfo(const ZPrintInfo& info);

    // ---- typesetting: the document as its job sees it, and its menu commands
    QWidget* windowForSheet() const override { return ZDocument::windowForSheet(); }
    ZStyledText getTextDataForTeX() const override;
    void showParagraphAtIndex(int64_t line) override;
    // Go to Line: the sheet asks for a line of this text or a TeX line of its book.
    void openGotoLineDialog();
    void receiveDocumentLine_charOffset(int64_t line, int64_t offset);
    void scrollToRange_display(ZRange range) override;
    void performClose() override;
    void flashAfterTimeInterval(double seconds) override;
    void showCharRange_selectedRange_ordersFront(ZRange range, bool ordersFront) override;
    void makeKeyDocument() override;
    void typesetDidStart() override;
    bool validateItem(QAction* item) override;
    // The document's own menu commands (copy the path, the kind, the switches, jumps).
    void registerDocumentCommands();
    // The script commands: run at drop, the drop panel, dropped arguments, script button.
    void registerScriptCommands();
    bool validateScriptItem(QAction* item, bool* handled);
    bool validateDocumentItem(QAction* item, bool* handled);
    void openSelectedPath(int tag);
    void jumpToTarget(int tag);
    ZBFlashTask* flashTask() const { return mFlashTask.get(); }

    // ---- the previewer: forward and inverse search
    bool resetTeXFindSpec_srcPath_forTeXJob(ZBTeXFindSpec* spec, QString* srcPath, ZBTeXJob* job) override;
    // The previewer shows the place of the selection; false when it could not be asked.
    bool jumpToPreviewerAndBringFront(bool bringFront);
    uint32_t jumpHelperSign() const override;
    // Ctrl-click in the text: the jump to the previewer, a beep when it cannot be made.
    void jumpToViewer() override;
    bool findRoughAE_inMainDoc(ZBTeXFindSpec& spec, ZBJobDocument* mainDocument) override;
    // The rough find within lines top to end (from 0; a negative end: 20 lines) of the target's
    // text, else in the whole of this document's text.
    bool resume_findRoughAE_spec_prevStr_mainStr_top_end(ZBDocument* target, const ZBTeXFindSpec& spec,
                                                         const QString& previous, const QString& main, int64_t top,
                                                         int64_t end);

    // What the save of the last call ended with (tests and callers that wait for a save).
    ZSaveResult lastSaveResult() const { return mLastSaveResult; }

signals:
    void textLoaded();

protected:
    void revertDocumentToSaved(QObject* sender) override;

private:
    void setFlag(DocumentFlag flag, bool on)
    {
        mDocumentFlags = on ? (mDocumentFlags | flag) : (mDocumentFlags & ~flag);
    }
    bool hasFlag(DocumentFlag flag) const { return mDocumentFlags & flag; }
    void undoIndexChanged(int index);
    void removeBadCharactersOfText();
    void placeWindow(const std::optional<PlistDict>& state, uint8_t openFlags);
    void applySelection(const std::optional<PlistDict>& state);

    std::unique_ptr<ZBDocTextView> mTextView;
    QUrl mInitialFileURL;
    bool mHasInitialFileURL = false;
    int64_t mChangeCount = 0;
    uint8_t mDocumentFlags = 0;
    long mWindowLocIndex = -1;
    std::unique_ptr<ZMorvFile> mMorvFile;
    std::unique_ptr<ZBTeXJob> mTeXJob;
    std::unique_ptr<ZBFlashTask> mFlashTask;
    QPointer<ZBSavePanelAccessory> mSavePanelAccessory;
    std::unique_ptr<ZPrintInfo> mPrintInfo;
    std::unique_ptr<ZBMorvToolbarController> mToolbarController;
    std::unique_ptr<ZBScriptJob> mScriptJob;
    ZBDocParams mDocParams;
    uint64_t mRemovedChars = 0;
    bool mReadByLatin1Fallback = false;
    std::optional<PlistArray> mStoredMarkList;

    int mLastUndoIndex = 0;
    int mLastUndoCount = 0;
    bool mExpectPush = false;
    bool mRedoing = false;
    bool mUndoing = false;
    ZSaveResult mLastSaveResult = ZSaveResult::Cancelled;
};
