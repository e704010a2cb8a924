/*
 * Fills a table window with the shared document controller's recent documents and writes the
 * edited list back when OK is pressed. Rows are built from the controller's URLs, changed in the
 * table, then turned into URLs again. Opening goes through one process-wide dialog pointer, which
 * the constructor sets and which ending or destroying the dialog clears. The limit is read from
 * the preferences cache first and the document controller second, and each write of the list is
 * cut to it. A separate part puts a question in front of the main menu's clear command.
 */
#include "ZBRecentItems.h"

#include "ZBAlert.h"
#include "ZBCachePrefsDict.h"
#include "ZBFileTypes.h"
#include "ZDocumentController.h"
#include "ZMainMenu.h"
#include "ZTag.h"
#include "ui_RecentItems.h"

#include <QAction>
#include <QDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QUndoStack>

namespace {

// Returns a reference, so the setter assigns through it and the getter reads the same string.
QString& nibNameSetting()
{
    static QString name = QStringLiteral("RecentItems");
    return name;
}

// The slot for the one open dialog, null when there is none. It does not own the dialog, which
// deletes itself after it ends.
ZBRecentItemsDlog*& singleDialog()
{
    static ZBRecentItemsDlog* dialog = nullptr;
    return dialog;
}

const QString kLimitKey = QString::fromLatin1(kRecentDocumentsLimitKey);

}  // namespace

// ---- items

std::shared_ptr<ZBRecentItemsItem> ZBRecentItemsItem::itemWithURL_title(const QUrl& url, const QString& title)
{
    return std::make_shared<ZBRecentItemsItem>(url, title);
}

// The icon is looked up at the first request and kept. The flag is set apart from the image, so a
// file that gave a null icon is not asked for again on every redraw.
QVariant ZBRecentItemsItem::objectValueForColumnIdentifier(const QString& identifier)
{
    if (identifier == QLatin1String("Image")) {
        if (!mImageInited) {
            mImageInited = true;
            static QFileIconProvider provider;
            mImage = provider.icon(QFileInfo(mURL.toLocalFile())).pixmap(32, 32).toImage();
        }
        return mImage.isNull() ? QVariant() : QVariant(mImage);
    }
    if (identifier == QLatin1String("Text"))
        return mTitle;
    return {};
}

// A URL that is not a local file gives an empty path here.
PlistValue ZBRecentItemsItem::valueForCopy()
{
    return PlistValue(mURL.toLocalFile());
}

// ---- the controller

QString ZBRecentItemsController::typeForCopy() const
{
    return QStringLiteral("text/uri-list");
}

int ZBRecentItemsController::maxNumberOfRecentItems() const
{
    return recentDocumentsLimit();
}

// A count of 0 or less leaves the stored limit as it was.
void ZBRecentItemsController::setMaxNumberOfRecentItems(long count)
{
    if (count >= 1)
        ZBCachePrefsDict::sharedCachePrefsDict().storeCachePlist_forKey(PlistValue(count), kLimitKey);
}

QList<QUrl> ZBRecentItemsController::readRecentItemURLList() const
{
    return ZDocumentController::sharedDocumentController()->recentDocumentURLs();
}

void ZBRecentItemsController::writeRecentItemURLList(const QList<QUrl>& urls)
{
    writeRecentDocumentURLs(urls);
}

// Takes the URLs in the present row order, so a dragged row changes its place in the saved list.
// The cast relies on each row being a ZBRecentItemsItem, as refreshContents makes them.
void ZBRecentItemsController::writeItemsToRecentItemURLList()
{
    QList<QUrl> urls;
    for (const ZBTableViewItemPtr& item : tableViewItems())
        urls.append(static_cast<const ZBRecentItemsItem&>(*item).url());
    writeRecentItemURLList(urls);
}

void ZBRecentItemsController::refreshContents()
{
    removeAllTableViewItems();
    const QList<QUrl> urls = readRecentItemURLList();
    QStringList paths;
    for (const QUrl& url : urls) {
        // A URL without a local path still adds an entry, because titles are matched to URLs by
        // index. Of three URLs with the second remote, the paths are a, "?", c, and the third
        // title still belongs to the third URL.
        const QString path = url.isLocalFile() ? url.toLocalFile() : QString();
        paths.append(path.isEmpty() ? QStringLiteral("?") : path);
    }
    const QStringList titles = uniqueDisplayTitlesForPaths(paths);
    for (qsizetype i = 0; i < urls.size(); ++i)
        appendTableViewItem(ZBRecentItemsItem::itemWithURL_title(urls[i], titles.value(i)));
    // Undo steps recorded for the old rows would no longer fit the new ones.
    if (QUndoStack* stack = undoManager())
        stack->clear();
    refreshItems();
}

// ---- the dialog

void ZBRecentItemsDlog::setNibName(const QString& name)
{
    nibNameSetting() = name;
}

QString ZBRecentItemsDlog::nibName()
{
    return nibNameSetting();
}

ZBRecentItemsDlog* ZBRecentItemsDlog::sharedDialog()
{
    return singleDialog();
}

// An open dialog is only brought forward, without a refresh, so edits not yet saved stay in it.
ZBRecentItemsDlog* ZBRecentItemsDlog::openDialog()
{
    ZBRecentItemsDlog* dialog = singleDialog();
    if (!dialog) {
        dialog = new ZBRecentItemsDlog;
        dialog->refreshContents();
    }
    dialog->window()->show();
    dialog->window()->raise();
    dialog->window()->activateWindow();
    return dialog;
}

// Registers itself before anything else, which is how openDialog finds it the next time. Controls
// are reached by tag, and a tag whose control is absent or of another class is skipped when
// connecting.
ZBRecentItemsDlog::ZBRecentItemsDlog() : mWindow(std::make_unique<QDialog>())
{
    singleDialog() = this;
    // The one form of the window; another name set for it is its object name.
    Ui::RecentItems form;
    form.setupUi(mWindow.get());
    mWindow->setObjectName(nibName());
    setupCtrlOwnerWithWindow(mWindow.get());
    setupTableView(form.table);
    // OK stays disabled until checkModification finds an edit.
    setEnabled_forTag(false, 1);
    for (long tag : {1, 2, 20})
        if (auto* button = qobject_cast<QAbstractButton*>(ctrlWithTag(tag)))
            QObject::connect(button, &QAbstractButton::clicked, this, [this, button] { myAction(button); });
    if (auto* field = qobject_cast<QLineEdit*>(ctrlWithTag(10)))
        QObject::connect(field, &QLineEdit::textChanged, this, [this] { controlTextDidChange(); });
    // Closing the window is a Cancel.
    QObject::connect(mWindow.get(), &QDialog::rejected, this, [this] { endDialog(); });
    auto* undo = new QShortcut(QKeySequence::Undo, mWindow.get());
    QObject::connect(undo, &QShortcut::activated, this, [this] { undoManager()->undo(); });
    auto* redo = new QShortcut(QKeySequence::Redo, mWindow.get());
    QObject::connect(redo, &QShortcut::activated, this, [this] { undoManager()->redo(); });
}

ZBRecentItemsDlog::~ZBRecentItemsDlog()
{
    // Deletion comes later than endDialog, and by then a new dialog may hold the slot. The
    // comparison keeps this one from clearing the other's entry.
    if (singleDialog() == this)
        singleDialog() = nullptr;
    if (mWindow)
        mWindow->hide();
}

// The base class fills the rows and clears the undo stack first, so the check at the end finds no
// edit. That check is called directly because a line edit sends no textChanged when its text stays
// the same.
void ZBRecentItemsDlog::refreshContents()
{
    ZBRecentItemsController::refreshContents();
    mWindow->setWindowModified(false);
    setLong_forTag(maxNumberOfRecentItems(), 10);
    checkModification();
}

// With a limit of 10, typing "12" counts as an edit, while "10", "0" or "abc" does not. Undoing
// every row change takes the edited state back, since canUndo then gives false.
void ZBRecentItemsDlog::checkModification()
{
    if (!mWindow)
        return;
    bool edited = undoManager() && undoManager()->canUndo();
    bool isNumber = false;
    const long typed = textForTag(10).trimmed().toLong(&isNumber);
    if (isNumber && typed >= 1 && typed != maxNumberOfRecentItems())
        edited = true;
    mWindow->setWindowModified(edited);
    setEnabled_forTag(edited, 1);
    if (auto* ok = qobject_cast<QPushButton*>(ctrlWithTag(1)))
        ok->setDefault(edited);
}

void ZBRecentItemsDlog::controlTextDidChange()
{
    checkModification();
}

void ZBRecentItemsDlog::myAction(QObject* sender)
{
    switch (tagOf(sender)) {
    // The help and the normal controls take turns: whatever is hidden for one state is shown for
    // the other.
    case 20: {
        const bool on = read_Bool(static_cast<QWidget*>(sender));
        for (long tag : {1, 2, 10, 21})
            setHidden_forTag(on, tag);
        setHidden_forTag(!on, 22);
        break;
    }
    // The limit must be stored before the list, because writing the list cuts it to the stored
    // limit. With 15 rows and 5 typed, the first 5 rows are kept.
    case 1: {
        bool isNumber = false;
        const long typed = textForTag(10).trimmed().toLong(&isNumber);
        if (isNumber)
            setMaxNumberOfRecentItems(typed);
        writeItemsToRecentItemURLList();
        endDialog();
        break;
    }
    case 2: endDialog(); break;
    default: break;
    }
}

// Both the buttons and the window's rejected signal lead here, and the flag lets only the first
// call act. Deletion is put off with deleteLater because the call comes from a signal of a widget
// this object owns.
void ZBRecentItemsDlog::endDialog()
{
    if (mEnding)
        return;
    mEnding = true;
    if (singleDialog() == this)
        singleDialog() = nullptr;
    mWindow->hide();
    deleteLater();
}

// ---- clearing

void ZBAlertForClearRecentsItem::clearRecentDocuments(QObject*)
{
    const auto alert = ZBAlert::alertWithTemplateName(QStringLiteral("Alert_DeleteRecents"));
    if (alert->runModal() == kZBAlertFirstButtonReturn)
        ZDocumentController::sharedDocumentController()->clearRecentDocuments();
}

void installClearRecentsAlert(QMenu* mainMenu)
{
    // The pointer turns null when the menu deletes its child, so it also tells whether the
    // question is still installed.
    static QPointer<ZBAlertForClearRecentsItem> asker;
    if (asker || !mainMenu)
        return;
    QAction* item = findMainMenuItemWithAction(mainMenu, QStringLiteral("clearRecentDocuments:"));
    if (!item)
        return;
    // The item's earlier triggered connections are dropped below, otherwise the list could be
    // cleared without waiting for the answer.
    auto* made = new ZBAlertForClearRecentsItem;
    made->setParent(mainMenu);  // lives as long as the main menu: the process
    asker = made;
    // The item still validates through the responder chain; choosing it asks first.
    QObject::disconnect(item, &QAction::triggered, nullptr, nullptr);
    QObject::connect(item, &QAction::triggered, made, [made, item] { made->clearRecentDocuments(item); });
}

// A stored value beyond the int range is cut to INT32_MAX before the conversion. A stored 0 or a
// value that is no integer falls through to the controller's maximum.
int recentDocumentsLimit()
{
    const PlistValue stored = ZBCachePrefsDict::sharedCachePrefsDict().cachePlistForKey(kLimitKey);
    if (const auto n = stored.integer(); n && *n > 0)
        return int(std::min<int64_t>(*n, INT32_MAX));
    const int maximum = ZDocumentController::sharedDocumentController()->maximumRecentDocumentCount();
    return maximum > 0 ? maximum : 10;
}

// The URLs are noted from last to first, so the first one is noted last and ends up most recent.
// For A, B, C and a limit of 2, B is noted and then A. An empty list starts the signed index at
// -1, so the loop does not run and the list stays cleared.
void writeRecentDocumentURLs(const QList<QUrl>& urls)
{
    ZDocumentController* controller = ZDocumentController::sharedDocumentController();
    controller->clearRecentDocuments();
    const qsizetype n = std::min<qsizetype>(urls.size(), recentDocumentsLimit());
    for (qsizetype i = n - 1; i >= 0; --i)
        controller->noteNewRecentDocumentURL(urls[i]);
}
