// A document: one file (or none, while untitled) shown in one or more windows, with its
// edited state and its undo. Programs derive their documents from it; the document
// controller makes, finds and closes them.
//
// Reading: readFromURL_ofType_error (default: reads the file's bytes and hands them to
// readFromData_ofType_error). Writing: writeSafelyToURL_ofType_forSaveOperation_error
// (default: dataOfType_error, then the safe save of the file layer: a new file renamed over
// the old one, so a failure leaves the old file whole).
//
// Edited state: the document is edited while its undo stack is not at its clean index or its
// own change count is not 0 (changes made outside the undo stack, updateChangeCount). A save
// (not Save To) makes the current state the clean one. Windows show the state as their
// modified mark ("[*]" in the title).
//
// Saving ends with a completion that tells what happened: Saved, Failed (the error was shown
// as a sheet, unless the document showed its own and left the message empty) or Cancelled
// (the user ended the save panel or a question of the document).
#pragma once

#include "ZResponder.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>
#include <vector>

class QAction;
class QFileDialog;
class QPrinter;
class QUndoStack;
class QWidget;

enum class ZSaveResult { Saved, Failed, Cancelled };
using ZSaveCompletion = std::function<void(ZSaveResult result)>;
// Whether the document may close (the user saved it or let its changes go).
using ZCloseCompletion = std::function<void(bool shouldClose)>;

// The platform's save operations, by number.
enum class ZSaveOperation : int { Save = 0, SaveAs = 1, SaveTo = 2, AutosaveElsewhere = 3, AutosaveInPlace = 4 };

// The platform's change types of updateChangeCount.
enum class ZChangeType : int { Done = 0, Undone = 1, Cleared = 2, ReadOtherContents = 3, Autosaved = 4, Redone = 5 };

// Return codes of the save-changes sheet.
inline constexpr int kSaveChangesSave = 1000;
inline constexpr int kSaveChangesDontSave = 1001;
inline constexpr int kSaveChangesCancel = 1002;

class ZDocument : public QObject, public ZResponder {
    Q_OBJECT
public:
    ZDocument();
    ~ZDocument() override;

    // ---- the file
    QUrl fileURL() const { return mFileURL; }
    virtual void setFileURL(const QUrl& url);
    QString filePath() const { return mFileURL.toLocalFile(); }
    QString fileType() const { return mFileType; }
    void setFileType(const QString& type) { mFileType = type; }
    // The modification date of the file when it was last read or written by the document.
    QDateTime fileModificationDate() const { return mFileModificationDate; }
    void setFileModificationDate(const QDateTime& date) { mFileModificationDate = date; }
    // The file's name; for an untitled document "Untitled", "Untitled 2", ... in the order the
    // untitled documents were named.
    virtual QString displayName() const;

    // ---- reading and writing (overridden by the program's documents)
    virtual bool readFromURL_ofType_error(const QUrl& url, const QString& type, QString* error);
    virtual bool readFromData_ofType_error(const QByteArray& data, const QString& type, QString* error);
    // The bytes to write; none (with the error) when the contents cannot be written.
    virtual std::optional<QByteArray> dataOfType_error(const QString& type, QString* error);
    // False with an empty error: the document already told the user (no alert follows, and
    // the save counts as cancelled).
    virtual bool writeSafelyToURL_ofType_forSaveOperation_error(const QUrl& url, const QString& type, ZSaveOperation op,
                                                                QString* error);
    // The types the save panel offers (default: the document's own type).
    virtual QStringList writableTypesForSaveOperation(ZSaveOperation op) const;
    // A last look at the save panel before it shows; false stops the save (cancelled).
    virtual bool prepareSavePanel(QFileDialog* panel);

    // ---- saving
    // Save: Save As when the document has no file yet.
    void saveDocumentWithCompletion(ZSaveCompletion completion);
    // The save panel for Save As or Save To (as a sheet on the document's window).
    void runModalSavePanelForSaveOperation(ZSaveOperation op, ZSaveCompletion completion);
    void saveToURL_ofType_forSaveOperation_completion(const QUrl& url, const QString& type, ZSaveOperation op,
                                                      ZSaveCompletion completion);
    // Reads the file again; the undo stack is emptied and the document is clean.
    virtual bool revertToContentsOfURL_ofType_error(const QUrl& url, const QString& type, QString* error);

    // ---- edited state and undo
    QUndoStack* undoStack() const { return mUndoStack; }
    virtual bool isDocumentEdited() const;
    virtual void updateChangeCount(ZChangeType change);
    // Tells the windows and listeners after a change of the edited state; subclasses that keep
    // their own state call it.
    void editedStateMayHaveChanged();

    // ---- windows
    // Makes the document's windows; the default adds the one of makeWindow, if any, and calls
    // windowControllerDidLoadNib for it.
    virtual void makeWindowControllers();
    virtual QWidget* makeWindow() { return nullptr; }
    virtual void windowControllerDidLoadNib(QWidget* /*window*/) {}
    // The window is the document's from now on (it is deleted when the document closes).
    void addWindow(QWidget* window);
    void removeWindow(QWidget* window);
    const std::vector<QPointer<QWidget>>& windows() const { return mWindows; }
    // The window that shows the document's sheets (the first one), or null.
    QWidget* windowForSheet() const;
    void showWindows();
    // Titles of the windows from the display name, with the modified mark.
    virtual void synchronizeWindowTitleWithDocumentName();
    // Asked before a window of the document closes by its close button or the close command.
    virtual bool windowShouldClose(QWidget* /*window*/) { return true; }

    // ---- closing
    // Asks with the save-changes sheet when the document is edited; the completion gets
    // whether the document may close (Save that saved, or Don't Save).
    virtual void canCloseDocumentWithCompletion(ZCloseCompletion completion);
    // Closes the windows and leaves the controller; the object is deleted afterwards.
    virtual void close();
    bool isClosed() const { return mClosed; }

    // ---- printing
    // The print panel as a sheet (without it, the default printer), then printToPrinter. The
    // Print command, an open-and-print request and a print event all come here; a document with
    // a print panel of its own overrides it.
    virtual void printDocumentWithPanel(bool showPrintPanel);
    // Draws the document on the printer; false when it has nothing to print. Documents that
    // print override it together with canPrint.
    virtual bool printToPrinter(QPrinter& printer);
    virtual bool canPrint() const { return false; }

    // ---- errors
    // Shows the message as a sheet on the document's window (modal without one).
    void presentError(const QString& message, const QString& informative = QString());

    // Actions: saveDocument:, saveDocumentAs:, saveDocumentTo:, revertDocumentToSaved:,
    // printDocument:, undo:, redo:, performClose:.
    bool validateItem(QAction* item) override;

signals:
    void editedChanged(bool edited);
    void fileURLChanged(const QUrl& url);
    // Before the windows go; the document is deleted later.
    void documentWillClose(ZDocument* document);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The question of "revertDocumentToSaved:" before the revert runs.
    virtual void revertDocumentToSaved(QObject* sender);

private:
    void performCloseFromWindow(QWidget* window);
    void finishSave(const QUrl& url, const QString& type, ZSaveOperation op, bool ok, const QString& error,
                    ZSaveCompletion completion);

    QUrl mFileURL;
    QString mFileType;
    QDateTime mFileModificationDate;
    QUndoStack* mUndoStack;
    long long mChangeCount = 0;
    bool mLastEdited = false;
    bool mClosed = false;
    bool mClosingWindows = false;
    bool mAskingToClose = false;
    mutable int mUntitledNumber = 0;
    std::vector<QPointer<QWidget>> mWindows;
};

// The document a window belongs to, or null.
ZDocument* documentForWindow(const QWidget* window);
