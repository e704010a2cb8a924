// Files and texts dropped on a script: the collector every script job owns, the panel that
// gathers arguments for repeated (counted) runs, the drop zone of a script button, and the
// watcher of the program in front that a counted run gives the front back to.
//
// A drop carries the existing local files of its "text/uri-list" and its "text/plain" text;
// the operation asked for is copy. Names and texts reach the script only as arguments (a text
// through a file of its own), never as shell text.
#pragma once

#include "ZBCtrlOwner.h"
#include "ZBFileDropView.h"
#include "ZBFileRef.h"
#include "ZBShellScriptInfo.h"
#include "ZBTableView.h"

#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QStringList>

#include <memory>
#include <optional>

class QTimer;
class ZBArgDropPanel;
class ZBScriptJob;

class ZBArgDrop {
public:
    ZBArgDrop();
    ~ZBArgDrop();
    ZBArgDrop(const ZBArgDrop&) = delete;
    ZBArgDrop& operator=(const ZBArgDrop&) = delete;

    ZBDropArgList& dropArgList() { return mDropList; }
    // 0 when the panel is open (the arguments became its rows), -1 when the drag gave no
    // argument, else the number of arguments added to the list.
    long receiveItemsFromDragSender(const ZFileDrag& drag);
    bool resolveArgAliases() { return mDropList.resolve_Aliases(); }
    // Runs the job from a timer of 0.1 s, so that the drop or the click returns first. A run
    // number above 0 goes in as the first argument; a number other than 0 is a counted run,
    // which keeps the panel and gives the front back; 0 closes the panel after the run.
    void processWithIndex_ownerJob(long index, ZBScriptJob* job);
    void process_Now(QTimer* timer, ZBScriptJob* job, long index);
    bool hasPendingRun() const;

    // Opens the panel for the job, or brings it to the front.
    void openArgDropPanelForJob(ZBScriptJob* job);
    bool isArgDropPanelOpen() const { return mPanel != nullptr; }
    ZBArgDropPanel* argDropPanel() const { return mPanel.get(); }
    void closeArgDropPanel();

    static QStringList allowableArgDropTypes();
    // The drag allows the copy operation and offers files or a text.
    static bool isValidSender(const ZFileDrag& drag);
    // None when copy is not allowed; else a file argument for every existing file, followed by
    // one text argument (through a file) when the drag offers a text.
    static std::optional<ZBDropArgList> dropArgsInSender(const ZFileDrag& drag);
    // The existing files' paths; none when there are none or copy is not allowed.
    static std::optional<QStringList> pathsInSender(const ZFileDrag& drag);

private:
    ZBDropArgList mDropList;
    std::unique_ptr<QObject> mTimers;  // parent of the pending run timers
    std::unique_ptr<ZBArgDropPanel> mPanel;
};

// One row of the panel: a dropped file (with its icon) or text.
class ZBDropArgCellItem : public ZBTableViewItem {
public:
    explicit ZBDropArgCellItem(const ZBDropArg& arg);
    static std::shared_ptr<ZBDropArgCellItem> itemWithDropArg(const ZBDropArg& arg);
    // "Image": the file's icon; "Text": the file's path or the text.
    QVariant objectValueForColumnIdentifier(const QString& identifier) override;
    PlistValue valueForCopy() override;
    const ZBDropArg& dropArg() const { return mDropArg; }

private:
    ZBDropArg mDropArg;
    QImage mImage;
};

// The panel "ArgDrop". Controls by tag: 1 run, 2 close (its title becomes the text of 3 after
// the first counted run), 10 the script's title, 11 keep alias files, 12 counted runs, 13 the
// run number as first argument, 14 empty the rows after each run.
class ZBArgDropPanel : public ZBTableViewController, public ZBCtrlOwner {
    Q_OBJECT
public:
    explicit ZBArgDropPanel(ZBScriptJob* job);
    static std::unique_ptr<ZBArgDropPanel> initWithScriptJob(ZBScriptJob* job);
    ~ZBArgDropPanel() override;

    QWidget* window() const { return mWindow.get(); }
    void myAction(long tag);
    long repeatCount() const { return mRepeatCount; }

    bool allowsEdit() const override { return true; }
    QStringList typesForPaste() const override { return ZBArgDrop::allowableArgDropTypes(); }
    Qt::DropAction tableView_validateDrop_proposedRow(const ZDraggingInfo& info, int* row) const override;
    bool tableView_acceptDrop_row(const ZDraggingInfo& info, int row) override;
    void appendDropArgCellItem(const std::shared_ptr<ZBDropArgCellItem>& item);
    void appendDropArg(const std::optional<ZBDropArg>& arg);

    static bool restorePreviousFrontProcess();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::unique_ptr<QWidget> mWindow;
    ZBScriptJob* mScriptJob;  // not owned: the job owns the collector that owns the panel
    long mRepeatCount = 0;
};

// What a drop zone asks of the window it sits in (the script button).
class ZBArgDropViewDelegate {
public:
    virtual ~ZBArgDropViewDelegate();
    virtual ZBArgDrop* argDropOfView() = 0;
    virtual void acceptDrop() = 0;
};

// The drop zone of a script button: shows the multiple-documents image while it holds files
// or a drag is over it, and a focus ring while a usable drag hovers.
class ZBArgDropView : public QLabel {
    Q_OBJECT
public:
    explicit ZBArgDropView(QWidget* parent = nullptr);
    void setDelegate(ZBArgDropViewDelegate* delegate) { mDelegate = delegate; }
    void setHasFiles(bool flag);
    bool hasFiles() const { return mHasFiles; }
    void show_Image(bool on);
    bool showsImage() const { return mShowsImage; }
    void attachFocusRing(bool flag);
    bool isFocused() const { return mFocused; }

    // The steps of a drag as the window system reports them; true when it is taken.
    bool draggingEntered(const ZFileDrag& drag);
    void draggingExited();
    bool performDragOperation(const ZFileDrag& drag);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    ZBArgDropViewDelegate* mDelegate = nullptr;
    bool mFocused = false;
    bool mHasFiles = false;
    bool mShowsImage = false;
};

// While counted runs are on, the program of the suite last seen in front (other than this
// one) is remembered, and each counted run gives the front back to it. Only the suite's own
// programs are seen and raised: the desktop lets no program see or raise another's windows.
class ZBFrontProcessWatcher {
public:
    static void watchProcess(bool on);
    static bool isWatching();
    static bool restorePreviousFrontProcess();
    // The program file of a running program of the suite (its bundle, the install folder, is
    // shared by all of them); null when unknown.
    static ZBFileRefPtr bundleFileRefOfProcess(int64_t process);
    static ZBFileRefPtr previousFrontApplication();
    // One tick of the watcher (its timer's action).
    static void watchFrontProcess();
};
