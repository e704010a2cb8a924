/*
 * Collects files and text dropped for a script job and runs the job with them as arguments. The
 * drop zone checks a drag and passes it to the collector, which adds the items to its pending list
 * or, while the panel is open, to the panel's rows. A run starts from a short timer, reads the
 * pending list and empties it afterwards; the panel refills that list from its rows before it asks
 * for a run. The watcher at the end remembers the program last in front, so that a counted run can
 * bring it back.
 */
#include "ZBArgDrop.h"

#include "ZBAEHelpers.h"
#include "ZBFileTypes.h"
#include "ZBScriptJob.h"
#include "ZBTextConsole.h"
#include "AEBus.h"
#include "ui_ArgDrop.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QShortcut>
#include <QStyle>
#include <QTimer>
#include <QUndoStack>
#include <QUrl>

namespace {

constexpr int kArgDropDelayMs = 100;
constexpr int kFrontWatchIntervalMs = 100;

QString mimeFileNames()
{
    return QStringLiteral("text/uri-list");
}
QString mimeString()
{
    return QStringLiteral("text/plain");
}

bool allowsCopy(const ZFileDrag& drag)
{
    return drag.sourceActions & Qt::CopyAction;
}

// Whether every line of the text names one of the drag's URLs: drags of files between
// programs here carry the URL list as "text/plain" too, which is no text of its own.
bool textRestatesURLs(const QString& text, const QList<QUrl>& urls)
{
    if (urls.isEmpty())
        return false;
    QStringList names;
    for (const QUrl& url : urls)
        names << url.toString() << QString::fromUtf8(url.toEncoded()) << url.toLocalFile();
    bool any = false;
    for (const QString& raw : text.split(QRegularExpression(QStringLiteral("[\r\n]+")))) {
        const QString line = raw.trimmed();
        if (line.isEmpty())
            continue;
        // One line that names none of the URLs makes the whole text count as text of its own.
        if (!names.contains(line))
            return false;
        any = true;
    }
    // Text of blank lines alone restates nothing, so the result is false.
    return any;
}

// A text of its own: Qt also answers the text of a drag of URLs, which are no text here.
bool offersString(const QMimeData* pasteboard)
{
    // The formats are compared by name because asking for the text would succeed for a pure URL
    // drag too. A format with parameters counts as well, such as text/plain;charset=utf-8.
    for (const QString& format : pasteboard->formats())
        if (format == mimeString() || format.startsWith(mimeString() + u';'))
            return !textRestatesURLs(pasteboard->text(), pasteboard->urls());
    return false;
}

// The image of several documents, which the drop zone shows while it holds files.
QPixmap multipleDocumentsImage(int size)
{
    QIcon icon = QIcon::fromTheme(QStringLiteral("document-multiple"));
    if (icon.isNull())
        icon = QApplication::style()->standardIcon(QStyle::SP_FileIcon);
    return icon.pixmap(size, size);
}

}  // namespace

// ---- the collector

ZBArgDrop::ZBArgDrop() : mTimers(std::make_unique<QObject>()) {}

ZBArgDrop::~ZBArgDrop()
{
    // The pending runs go with their timers; the panel with its window.
    mTimers.reset();
    mPanel.reset();
}

QStringList ZBArgDrop::allowableArgDropTypes()
{
    // The file names and URLs both travel as "text/uri-list" here.
    return {mimeFileNames(), mimeString()};
}

bool ZBArgDrop::isValidSender(const ZFileDrag& drag)
{
    if (!allowsCopy(drag) || !drag.pasteboard)
        return false;
    return drag.pasteboard->hasFormat(mimeFileNames()) || offersString(drag.pasteboard);
}

// Null means that the drag cannot be used at all; an empty list means that it was readable but
// held nothing. Files come before text: two files and a text of their own give three arguments,
// the text last.
std::optional<ZBDropArgList> ZBArgDrop::dropArgsInSender(const ZFileDrag& drag)
{
    if (!allowsCopy(drag) || !drag.pasteboard)
        return std::nullopt;
    ZBDropArgList args;
    if (const std::optional<QStringList> paths = filePathsFromPasteboard(drag.pasteboard, true))
        for (const QString& path : *paths)
            args.appendDropArg(ZBDropArg::dropArgWithFRef(ZBFileRef::fileRefWithPath(path)));
    if (offersString(drag.pasteboard))
        args.appendDropArg(ZBDropArg::dropArgWithStr(drag.pasteboard->text()));
    return args;
}

// In contrast to dropArgsInSender, text is left out and a drag without files gives null, so a
// returned list has at least one path.
std::optional<QStringList> ZBArgDrop::pathsInSender(const ZFileDrag& drag)
{
    if (!allowsCopy(drag))
        return std::nullopt;
    std::optional<QStringList> paths = filePathsFromPasteboard(drag.pasteboard, true);
    if (!paths || paths->isEmpty())
        return std::nullopt;
    return paths;
}

// The result is -1 when nothing was taken, 0 when the open panel took the items, and otherwise the
// number added to the pending list. Three files give 3 without a panel and 0 with one, so a caller
// must test for a negative value, not for zero.
long ZBArgDrop::receiveItemsFromDragSender(const ZFileDrag& drag)
{
    const std::optional<ZBDropArgList> args = dropArgsInSender(drag);
    if (!args || args->empty())
        return -1;
    if (mPanel) {
        for (const ZBDropArg& arg : *args)
            mPanel->appendDropArg(arg);
        return 0;
    }
    for (const ZBDropArg& arg : *args)
        mDropList.appendDropArg(arg);
    return long(args->size());
}

void ZBArgDrop::processWithIndex_ownerJob(long index, ZBScriptJob* job)
{
    // The timer is a child of mTimers: destroying the collector cancels the run, and hasPendingRun
    // just looks for children. The job is held as a plain pointer and must still exist when the
    // timer fires. The arguments are read at that moment, not now.
    auto* timer = new QTimer(mTimers.get());
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, timer, [this, timer, job, index] { process_Now(timer, job, index); });
    timer->start(kArgDropDelayMs);
}

bool ZBArgDrop::hasPendingRun() const
{
    return !mTimers->children().isEmpty();
}

void ZBArgDrop::process_Now(QTimer* timer, ZBScriptJob* job, long index)
{
    // The timer is done with; it goes once this run returns.
    timer->setParent(nullptr);
    // Without a parent the timer no longer counts in hasPendingRun, even while the job is being
    // started. Deletion is deferred because the timer's own signal is still calling this code.
    timer->deleteLater();
    if (!job)
        return;
    // The sign carries the kind of run: 0 is a single run, a positive index is a counted run whose
    // number goes into the list, and a negative one is counted without passing its number.
    if (index > 0)
        mDropList.putIndex(index);
    bool autoFront = false;
    // A counted run keeps the output window from coming to the front while the job starts; the
    // former setting is kept and put back on both ways out.
    if (index != 0)
        autoFront = setStdOutAutoFront(false);
    const bool started = job->processWithKind_act(0, true);
    // After a counted run that started, the previous program returns to the front and the panel
    // stays open for the next run. A single run, or one that did not start, ends below by closing
    // the panel.
    if (index != 0 && started) {
        ZBArgDropPanel::restorePreviousFrontProcess();
        setStdOutAutoFront(autoFront);
        mDropList.clearArgs();
        return;
    }
    if (index != 0)
        setStdOutAutoFront(autoFront);
    mDropList.clearArgs();
    job->closeArgDropPanel();
}

void ZBArgDrop::openArgDropPanelForJob(ZBScriptJob* job)
{
    // An open panel is reused with its rows and count; a new one is made just when there is none.
    if (!mPanel)
        mPanel = ZBArgDropPanel::initWithScriptJob(job);
    QWidget* window = mPanel->window();
    window->show();
    window->raise();
}

void ZBArgDrop::closeArgDropPanel()
{
    if (!mPanel)
        return;
    // The panel may be closing from its own window's event: it goes once that returns.
    ZBArgDropPanel* panel = mPanel.release();
    // The window is hidden at once because the deletion waits for the event loop. mPanel is
    // already empty here, so items dropped from now on go to the pending list.
    panel->window()->hide();
    panel->deleteLater();
}

// ---- rows

ZBDropArgCellItem::ZBDropArgCellItem(const ZBDropArg& arg) : mDropArg(arg)
{
    // A text argument gets no picture, and its Image column then yields an empty value.
    if (arg.file) {
        static QFileIconProvider provider;
        QIcon icon = provider.icon(QFileInfo(arg.file->filePath()));
        // Without an icon theme the desktop gives none: the plain file picture stands in.
        if (icon.isNull() || icon.availableSizes().isEmpty())
            icon = QApplication::style()->standardIcon(QStyle::SP_FileIcon);
        mImage = icon.pixmap(16, 16).toImage();
    }
}

std::shared_ptr<ZBDropArgCellItem> ZBDropArgCellItem::itemWithDropArg(const ZBDropArg& arg)
{
    return std::make_shared<ZBDropArgCellItem>(arg);
}

QVariant ZBDropArgCellItem::objectValueForColumnIdentifier(const QString& identifier)
{
    if (identifier == QLatin1String("Image"))
        return mImage.isNull() ? QVariant() : QVariant(mImage);
    if (identifier == QLatin1String("Text"))
        return mDropArg.file ? mDropArg.file->filePath() : mDropArg.text;
    return {};
}

PlistValue ZBDropArgCellItem::valueForCopy()
{
    // Copying gives the same string as the Text column: the path for a file, the text itself
    // otherwise.
    return PlistValue(mDropArg.file ? mDropArg.file->filePath() : mDropArg.text);
}

// ---- the panel

ZBArgDropPanel::ZBArgDropPanel(ZBScriptJob* job) : mWindow(std::make_unique<QWidget>()), mScriptJob(job)
{
    // The form object may go at the end of the constructor: the widgets belong to the window and
    // are later reached by their tags.
    Ui::ArgDrop form;
    form.setupUi(mWindow.get());
    // A panel of its own that stays while other programs are in front and does not take the
    // front from them when it shows.
    mWindow->setWindowFlag(Qt::Tool, true);
    mWindow->setAttribute(Qt::WA_ShowWithoutActivating, true);
    mWindow->setAttribute(Qt::WA_MacAlwaysShowToolWindow, true);
    mWindow->installEventFilter(this);
    setupCtrlOwnerWithWindow(mWindow.get());
    setupTableView(form.table);
    // These buttons act when clicked. The boxes 11 and 14 are not connected; their state is read
    // when a run is requested.
    for (long tag : {1L, 2L, 12L, 13L})
        if (auto* button = qobject_cast<QAbstractButton*>(ctrlWithTag(tag)))
            QObject::connect(button, &QAbstractButton::clicked, this, [this, tag] { myAction(tag); });
    if (QWidget* replacement = ctrlWithTag(3))
        replacement->hide();
    setText_forTag(job ? job->title() : QString(), 10);
    auto* undo = new QShortcut(QKeySequence::Undo, mWindow.get());
    QObject::connect(undo, &QShortcut::activated, this, [this] { undoManager()->undo(); });
    auto* redo = new QShortcut(QKeySequence::Redo, mWindow.get());
    QObject::connect(redo, &QShortcut::activated, this, [this] { undoManager()->redo(); });
    // What was dropped before the panel opened becomes its first rows.
    if (job) {
        // The pending items move into the rows and the list is emptied, so they are held in one
        // place. A run from the panel builds the list again from the rows.
        ZBDropArgList& pending = job->argDrop()->dropArgList();
        for (const ZBDropArg& arg : pending)
            appendDropArgCellItem(ZBDropArgCellItem::itemWithDropArg(arg));
        pending.clearArgs();
    }
    refreshItems();
}

std::unique_ptr<ZBArgDropPanel> ZBArgDropPanel::initWithScriptJob(ZBScriptJob* job)
{
    return std::make_unique<ZBArgDropPanel>(job);
}

ZBArgDropPanel::~ZBArgDropPanel()
{
    ZBFrontProcessWatcher::watchProcess(false);
    if (mWindow) {
        // The filter is removed first, so that hiding the window sends no events back into a panel
        // that is being destroyed.
        mWindow->removeEventFilter(this);
        mWindow->hide();
    }
}

bool ZBArgDropPanel::eventFilter(QObject* watched, QEvent* event)
{
    // The window's close box closes the panel as its close button does.
    if (watched == mWindow.get() && event->type() == QEvent::Close) {
        // The close event is ignored and swallowed, so Qt does not close the window itself; the
        // job closes the panel through the collector, which also gives up its pointer.
        event->ignore();
        myAction(2);
        return true;
    }
    return ZBTableViewController::eventFilter(watched, event);
}

void ZBArgDropPanel::appendDropArgCellItem(const std::shared_ptr<ZBDropArgCellItem>& item)
{
    appendTableViewItem(item);
}

void ZBArgDropPanel::appendDropArg(const std::optional<ZBDropArg>& arg)
{
    if (!arg)
        return;
    appendDropArgCellItem(ZBDropArgCellItem::itemWithDropArg(*arg));
    refreshItems();
}

void ZBArgDropPanel::myAction(long tag)
{
    switch (tag) {
    case 1: {
        if (!mScriptJob)
            return;
        const bool keepsAliases = boolForTag(11);
        const bool counted = boolForTag(12);
        const bool numbered = boolForTag(13);
        const bool empties = boolForTag(14);
        ZBArgDrop* drop = mScriptJob->argDrop();
        ZBDropArgList& list = drop->dropArgList();
        // The rows are the source for each run, so leftovers in the list are dropped first. The
        // rows themselves stay, and the same arguments can be run again.
        list.clearArgs();
        for (const ZBTableViewItemPtr& row : tableViewItems())
            list.appendDropArg(static_cast<const ZBDropArgCellItem&>(*row).dropArg());
        if (counted) {
            // The count goes up before it is used, so the first counted run is number 1. Button 2
            // takes the text of the hidden control 3 from then on.
            ++mRepeatCount;
            setText_forTag(textForTag(3), 2);
        } else {
            mRepeatCount = 0;
        }
        if (!keepsAliases)
            drop->resolveArgAliases();
        // The third counted run passes 3 when numbered and -3 when not; an uncounted run passes 0,
        // because the count was just reset.
        drop->processWithIndex_ownerJob(numbered ? mRepeatCount : -mRepeatCount, mScriptJob);
        // The rows can go although the job has not started yet: the arguments are already in the
        // collector's list.
        if (empties) {
            removeAllTableViewItems();
            refreshItems();
        }
        return;
    }
    case 2:
        if (mScriptJob)
            mScriptJob->closeArgDropPanel();
        return;
    case 12: ZBFrontProcessWatcher::watchProcess(boolForTag(12)); return;
    case 13:
        // Numbering depends on counting, so box 12 is switched on along with it and the watcher is
        // started directly. Either way the count restarts, and the next counted run is number 1.
        if (boolForTag(13)) {
            setBool_forTag(true, 12);
            ZBFrontProcessWatcher::watchProcess(true);
        }
        mRepeatCount = 0;
        return;
    default: return;
    }
}

Qt::DropAction ZBArgDropPanel::tableView_validateDrop_proposedRow(const ZDraggingInfo& info, int* row) const
{
    // Drags from the table itself are left to the base class. For others the copy action is filled
    // in here, so the check depends on the contents alone. The proposed row is held within the
    // table: with five rows, -1 becomes 0 and 9 becomes 5.
    if (info.source != tableView() && ZBArgDrop::isValidSender(ZFileDrag{Qt::CopyAction, info.pasteboard})) {
        *row = std::clamp(*row, 0, numberOfRowsInTableView());
        return Qt::CopyAction;
    }
    return ZBTableViewController::tableView_validateDrop_proposedRow(info, row);
}

bool ZBArgDropPanel::tableView_acceptDrop_row(const ZDraggingInfo& info, int row)
{
    if (info.source == tableView())
        return ZBTableViewController::tableView_acceptDrop_row(info, row);
    // The items are read again from the pasteboard, since validating the drop stored nothing.
    const std::optional<ZBDropArgList> args = ZBArgDrop::dropArgsInSender(ZFileDrag{Qt::CopyAction, info.pasteboard});
    if (!args)
        return false;
    ZBTableViewItems rows;
    for (const ZBDropArg& arg : *args)
        rows.push_back(ZBDropArgCellItem::itemWithDropArg(arg));
    if (!rows.empty())
        insertTableViewItems_atRow(rows, std::clamp(row, 0, numberOfRowsInTableView()));
    return true;
}

bool ZBArgDropPanel::restorePreviousFrontProcess()
{
    return ZBFrontProcessWatcher::restorePreviousFrontProcess();
}

// ---- the drop zone

ZBArgDropViewDelegate::~ZBArgDropViewDelegate() = default;

ZBArgDropView::ZBArgDropView(QWidget* parent) : QLabel(parent)
{
    setAcceptDrops(true);
    setFocusPolicy(Qt::NoFocus);
    setAlignment(Qt::AlignCenter);
    setMinimumSize(16, 16);
}

void ZBArgDropView::show_Image(bool on)
{
    // The picture is set just on a change, so repeated calls during a drag do not load the icon
    // again.
    if (on == mShowsImage)
        return;
    mShowsImage = on;
    if (on)
        setPixmap(multipleDocumentsImage(32));
    else
        setPixmap(QPixmap());
}

void ZBArgDropView::setHasFiles(bool flag)
{
    mHasFiles = flag;
    // Without files the picture still stays while a drag is over the view; attachFocusRing removes
    // it when the drag leaves.
    if (flag)
        show_Image(true);
    else if (!mFocused)
        show_Image(false);
}

void ZBArgDropView::attachFocusRing(bool flag)
{
    show_Image(flag || mHasFiles);
    // The comparison needs the old state, so mFocused is set after it. An unchanged state causes
    // no redraw.
    if (flag != mFocused)
        update();
    mFocused = flag;
}

bool ZBArgDropView::draggingEntered(const ZFileDrag& drag)
{
    if (!ZBArgDrop::isValidSender(drag))
        return false;
    attachFocusRing(true);
    return true;
}

void ZBArgDropView::draggingExited()
{
    attachFocusRing(false);
}

bool ZBArgDropView::performDragOperation(const ZFileDrag& drag)
{
    // The ring goes before the outcome is known, because a refused drop has to clear it as well.
    attachFocusRing(false);
    ZBArgDrop* collector = mDelegate ? mDelegate->argDropOfView() : nullptr;
    // Zero counts as success here, as it means that the open panel took the items. The delegate
    // hears of the drop just after something was taken.
    if (!collector || collector->receiveItemsFromDragSender(drag) < 0)
        return false;
    mDelegate->acceptDrop();
    return true;
}

void ZBArgDropView::dragEnterEvent(QDragEnterEvent* event)
{
    if (draggingEntered(ZFileDrag{event->possibleActions(), event->mimeData()})) {
        // The action is set to copy whatever the source proposed; a move could lead the source to
        // remove its originals.
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void ZBArgDropView::dragMoveEvent(QDragMoveEvent* event)
{
    // The drag is checked again on each move, but the ring is left alone: draggingEntered has
    // already set it.
    if (ZBArgDrop::isValidSender(ZFileDrag{event->possibleActions(), event->mimeData()})) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void ZBArgDropView::dragLeaveEvent(QDragLeaveEvent* event)
{
    draggingExited();
    event->accept();
}

void ZBArgDropView::dropEvent(QDropEvent* event)
{
    if (performDragOperation(ZFileDrag{event->possibleActions(), event->mimeData()})) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void ZBArgDropView::paintEvent(QPaintEvent* event)
{
    // The label draws its picture first, so the translucent ring lies on top of it.
    QLabel::paintEvent(event);
    if (!mFocused)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    QColor focus = palette().color(QPalette::Highlight);
    // The inset of 3 is half the pen width of 6, which puts the outer edge of the stroke on the
    // edge of the view. At a width of 32 the ring runs from 3 to 29 and its sides cover 0 to 6 and
    // 26 to 32; a smaller inset would be clipped.
    const QRectF ring = QRectF(rect()).adjusted(3, 3, -3, -3);
    focus.setAlphaF(0.2f);
    painter.fillRect(ring, focus);
    QPainterPath path;
    path.addRoundedRect(ring, 3, 3);
    focus.setAlphaF(0.5f);
    painter.setPen(QPen(focus, 6));
    painter.drawPath(path);
}

// ---- the watcher of the front program

namespace {

std::unique_ptr<QTimer>& watcherTimer()
{
    // The timer's existence is the state of the watcher: null means that it is not watching.
    static std::unique_ptr<QTimer> timer;
    return timer;
}

ZBFileRefPtr& previousFront()
{
    // Turning the watcher off leaves this value in place, so the last program seen can still be
    // brought back.
    static ZBFileRefPtr file;
    return file;
}

}  // namespace

void ZBFrontProcessWatcher::watchProcess(bool on)
{
    std::unique_ptr<QTimer>& timer = watcherTimer();
    if (!on) {
        timer.reset();
        return;
    }
    // A second request leaves the running timer as it is, so callers need not check isWatching
    // first.
    if (timer)
        return;
    timer = std::make_unique<QTimer>();
    timer->setInterval(kFrontWatchIntervalMs);
    QObject::connect(timer.get(), &QTimer::timeout, [] { watchFrontProcess(); });
    timer->start();
}

bool ZBFrontProcessWatcher::isWatching()
{
    return watcherTimer() != nullptr;
}

ZBFileRefPtr ZBFrontProcessWatcher::bundleFileRefOfProcess(int64_t process)
{
    // The suite's programs share one install folder as their bundle: a program is told apart
    // by its program file.
    const std::optional<AEProcessInfo> info = ZAEBus::shared().processInfo(process);
    if (!info)
        return nullptr;
    // The program file comes first and the bundle path is the fallback; with both empty there is
    // nothing to tell the program by, and the result is null.
    const QString path = info->executablePath.isEmpty() ? info->bundlePath : info->executablePath;
    return path.isEmpty() ? nullptr : ZBFileRef::fileRefWithPath(path);
}

ZBFileRefPtr ZBFrontProcessWatcher::previousFrontApplication()
{
    return previousFront();
}

void ZBFrontProcessWatcher::watchFrontProcess()
{
    const std::optional<AEProcessInfo> front = ZAEBus::shared().frontProgram();
    // The editor itself is skipped, so the value stays at the last other program while the user
    // works in the panel. With a check each 100 ms, a program in front for a shorter time can be
    // missed.
    if (!front || front->pid == QCoreApplication::applicationPid())
        return;
    previousFront() = bundleFileRefOfProcess(front->pid);
}

bool ZBFrontProcessWatcher::restorePreviousFrontProcess()
{
    const ZBFileRefPtr remembered = previousFront();
    if (!remembered)
        return false;
    // The file is remembered rather than a process number, so a program that was quit and started
    // again is still found. With several running copies the first in the list is brought forward;
    // if none runs, the result is false.
    for (const AEProcessInfo& program : ZAEBus::shared().runningPrograms()) {
        if (program.pid == QCoreApplication::applicationPid())
            continue;
        const ZBFileRefPtr bundle = bundleFileRefOfProcess(program.pid);
        if (bundle && bundle->isEqual(remembered.get()))
            return bringProcessToFront(program.pid, false);
    }
    return false;
}
