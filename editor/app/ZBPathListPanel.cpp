/*
 * Shows a list of file aliases as table rows in a dialog and returns the edited list through
 * callbacks. readListItems fills the rows from the reader; later edits live in the rows alone
 * until the OK action has writeListItems pass them to the writer. OK and Cancel both finish in
 * endPanel, which stores the window frame, clears the owner's pointer and schedules deletion. The
 * panel therefore owns its own end, and an owner should reach it only through that pointer.
 */
#include "ZBPathListPanel.h"

#include "ZBAlias.h"
#include "ZBCachePrefsDict.h"
#include "ZBFileRef.h"
#include "ZError.h"
#include "ZTag.h"
#include "ui_PathListPanel.h"

#include <QAbstractButton>
#include <QDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QMimeData>
#include <QShortcut>
#include <QUndoStack>
#include <QUrl>

namespace {

// The local paths a drop carries.
QStringList droppedPaths(const QMimeData* pasteboard)
{
    QStringList paths;
    if (!pasteboard || !pasteboard->hasUrls())
        return paths;
    // URLs that do not name a local file, such as web links, are left out.
    for (const QUrl& url : pasteboard->urls())
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    return paths;
}

}  // namespace

// ---- rows

ZBPathListItem::ZBPathListItem(const PlistDict& aliasItem) : mItemInfo(aliasItem) {}

std::shared_ptr<ZBPathListItem> ZBPathListItem::initWithAliasItem(const PlistDict& aliasItem)
{
    return std::make_shared<ZBPathListItem>(aliasItem);
}

void ZBPathListItem::changeItemInfo(const PlistDict& info)
{
    mItemInfo = info;
    // The icon belongs to the old path, so it is dropped and fetched again on the next request.
    mImageInited = false;
    mImage = QImage();
}

QString ZBPathListItem::storedPath() const
{
    const ZBAliasPtr alias = ZBAlias::aliasOfItem(mItemInfo);
    return alias ? alias->infoPath() : QString();
}

QVariant ZBPathListItem::objectValueForColumnIdentifier(const QString& identifier)
{
    if (identifier == QLatin1String("Image")) {
        if (!mImageInited) {
            // Set before the lookup, so an item without a path or icon is not looked up again at
            // every repaint.
            mImageInited = true;
            const QString path = storedPath();
            if (!path.isEmpty()) {
                // Shared by all rows and created at the first request for an icon.
                static QFileIconProvider provider;
                mImage = provider.icon(QFileInfo(path)).pixmap(32, 32).toImage();
            }
        }
        return mImage.isNull() ? QVariant() : QVariant(mImage);
    }
    if (identifier == QLatin1String("Text"))
        return storedPath();
    return {};
}

PlistValue ZBPathListItem::valueForCopy()
{
    return PlistValue(storedPath());
}

// ---- the panel

ZBPathListPanel::ZBPathListPanel(const QString& nibName, ZPathListIO listIO, ZBPathListPanel** ownerPtr)
    : mWindow(std::make_unique<QDialog>()), mListIO(std::move(listIO)), mOwnerPtr(ownerPtr)
{
    // The form only holds pointers; the widgets belong to the dialog and outlive it.
    Ui::PathListPanel form;
    form.setupUi(mWindow.get());
    mWindow->setObjectName(nibName.isEmpty() ? QStringLiteral("PathListPanel") : nibName);
    // The panel stays on screen while another program is in front.
    mWindow->setAttribute(Qt::WA_MacAlwaysShowToolWindow, true);
    setupCtrlOwnerWithWindow(mWindow.get());
    setupTableView(form.table);
    // The window has been handed to the control owner above, before its controls are asked for by
    // tag. A tag without a button is passed over.
    for (long tag : {1, 2})
        if (auto* button = qobject_cast<QAbstractButton*>(ctrlWithTag(tag)))
            QObject::connect(button, &QAbstractButton::clicked, this, [this, tag] { myAction(tag); });
    // Escape and the window's close button reject a QDialog, so both count as Cancel.
    QObject::connect(mWindow.get(), &QDialog::rejected, this, [this] { myAction(2); });
    auto* undo = new QShortcut(QKeySequence::Undo, mWindow.get());
    QObject::connect(undo, &QShortcut::activated, this, [this] { undoManager()->undo(); });
    auto* redo = new QShortcut(QKeySequence::Redo, mWindow.get());
    QObject::connect(redo, &QShortcut::activated, this, [this] { undoManager()->redo(); });
}

ZBPathListPanel::~ZBPathListPanel()
{
    // The slot is cleared only if it still names this panel, so that a newer panel stored there is
    // kept. This also covers deletion that did not go through endPanel.
    if (mOwnerPtr && *mOwnerPtr == this)
        *mOwnerPtr = nullptr;
    if (mWindow)
        mWindow->hide();
}

void ZBPathListPanel::setTitlesWithKey(const QString& key)
{
    const QString title = localizedString(QStringLiteral("PathListPanel_Titles"), key);
    // Qt replaces "[*]" with the mark for a modified window.
    if (!title.isEmpty())
        mWindow->setWindowTitle(title + QStringLiteral("[*]"));
    // saveFrame stores nothing until this key is set.
    mFrameKey = QStringLiteral("PathListPanel Frame ") + key;
    const PlistArray* frame = ZBCachePrefsDict::sharedCachePrefsDict().cachePlistForKey(mFrameKey).array();
    if (frame && frame->size() == 4) {
        const QRect r(int((*frame)[0].integer().value_or(0)), int((*frame)[1].integer().value_or(0)),
                      int((*frame)[2].integer().value_or(0)), int((*frame)[3].integer().value_or(0)));
        // A stored frame that is too small is ignored, so 150 by 300 leaves the form's own
        // geometry. A width or height that is not an integer reads as 0 and is refused the same
        // way.
        if (r.width() >= 200 && r.height() >= 120)
            mWindow->setGeometry(r);
    }
}

void ZBPathListPanel::saveFrame()
{
    if (mFrameKey.isEmpty() || !mWindow)
        return;
    // geometry() leaves out the window's border, as setGeometry does, so the window does not creep
    // between launches.
    const QRect r = mWindow->geometry();
    ZBCachePrefsDict::sharedCachePrefsDict().storeCachePlist_forKey(
        PlistValue(PlistArray{PlistValue(int64_t(r.x())), PlistValue(int64_t(r.y())), PlistValue(int64_t(r.width())),
                              PlistValue(int64_t(r.height()))}),
        mFrameKey);
}

void ZBPathListPanel::readListItems()
{
    removeAllTableViewItems();
    if (mListIO.aliasItemList)
        for (const PlistValue& item : mListIO.aliasItemList())
            if (const PlistDict* dict = item.dict())
                appendTableViewItem(newListItem(*dict));
    // The steps on the stack concern the rows just removed, so the freshly read list starts with
    // no history.
    if (QUndoStack* stack = undoManager())
        stack->clear();
    refreshItems();
    checkModification();
}

void ZBPathListPanel::writeListItems()
{
    PlistArray items;
    // Rows go out in table order. The cast relies on every row being a ZBPathListItem, which
    // newListItem guarantees for the rows made here.
    for (const ZBTableViewItemPtr& row : tableViewItems())
        items.append(PlistValue(static_cast<const ZBPathListItem&>(*row).itemInfo()));
    if (mListIO.setAliasItemList)
        mListIO.setAliasItemList(items);
}

std::shared_ptr<ZBPathListItem> ZBPathListPanel::newListItem(const PlistDict& aliasItem) const
{
    return ZBPathListItem::initWithAliasItem(aliasItem);
}

bool ZBPathListPanel::isAcceptablePath(const QString& path) const
{
    return !path.isEmpty();
}

QString ZBPathListPanel::typeForCopy() const
{
    return QStringLiteral("text/uri-list");
}

QStringList ZBPathListPanel::typesForPaste() const
{
    return {QStringLiteral("text/uri-list"), QStringLiteral("text/plain")};
}

Qt::DropAction ZBPathListPanel::tableView_validateDrop_proposedRow(const ZDraggingInfo& info, int* row) const
{
    const QStringList paths = droppedPaths(info.pasteboard);
    // One acceptable path is enough to allow the drop; tableView_acceptDrop_row tests each path
    // again. Drags within the table are left to the base class, which handles reordering.
    if (info.source != tableView())
        for (const QString& path : paths)
            if (isAcceptablePath(path)) {
                *row = std::clamp(*row, 0, numberOfRowsInTableView());
                return Qt::CopyAction;
            }
    return ZBTableViewController::tableView_validateDrop_proposedRow(info, row);
}

bool ZBPathListPanel::tableView_acceptDrop_row(const ZDraggingInfo& info, int row)
{
    if (info.source == tableView())
        return ZBTableViewController::tableView_acceptDrop_row(info, row);
    const QStringList paths = droppedPaths(info.pasteboard);
    ZBTableViewItems rows;
    for (const QString& path : paths) {
        if (!isAcceptablePath(path))
            continue;
        const ZBFileRefPtr file = ZBFileRef::fileRefWithPath(path);
        // Paths without an existing file, or for which no alias can be made, are skipped, while
        // the others keep their order.
        if (!file || !file->fileExists())
            continue;
        const ZBAliasPtr alias = ZBAlias::aliasWithFRef(file);
        if (!alias)
            continue;
        PlistDict item;
        // The row holds the alias object itself, under the same key as items read from the list.
        item.set(QString::fromLatin1(kAliasItemKey), PlistValue(std::static_pointer_cast<const PlistObject>(alias)));
        rows.push_back(newListItem(item));
    }
    if (!rows.empty()) {
        insertTableViewItems_atRow(rows, std::clamp(row, 0, numberOfRowsInTableView()));
        checkModification();
    }
    return true;
}

void ZBPathListPanel::myAction(long tag)
{
    // The rows are written before endPanel begins to take the panel down. Tags other than 1 and 2
    // do nothing.
    if (tag == 1)
        writeListItems();
    if (tag == 1 || tag == 2)
        endPanel();
}

void ZBPathListPanel::endPanel()
{
    // Lets the ending run once, even if hiding the window or a second click leads back here.
    if (mEnding)
        return;
    mEnding = true;
    saveFrame();
    if (mOwnerPtr && *mOwnerPtr == this)
        *mOwnerPtr = nullptr;
    mWindow->hide();
    // The call can come from a signal of a button inside the window, so deletion waits for the
    // event loop rather than destroying the sender in mid-signal.
    deleteLater();
}
