/*
 * Keeps one list of memo files for the menu and the panel, cached in memory and written to the
 * preferences on each change made through setSharedAliasItemList(). The menu builds an item for
 * each entry that yields a path, and offers to delete an entry when opening it fails with an alias
 * error. The panel edits the same list and makes the start-up mark undoable. That mark is a key
 * inside the entry's dictionary, so it travels with the entry.
 */
#include "ZBMemoMenu.h"

#include "ZBAlert.h"
#include "ZBDocumentController.h"
#include "ZBFileTypes.h"
#include "ZBHelperInfo.h"
#include "ZError.h"

#include <QDialog>
#include <QUndoCommand>
#include <QUndoStack>

#include <optional>

namespace {

constexpr const char* kMemoFilesKey = "MemoFiles";
constexpr const char* kOpensAtStartUpKey = "opensAtStartUp";

std::optional<PlistArray>& memoListSlot()
{
    // Empty means not read yet, which differs from a list that was read and has no entries.
    static std::optional<PlistArray> list;
    return list;
}

ZBPathListPanel*& memoPanelSlot()
{
    static ZBPathListPanel* panel = nullptr;
    return panel;
}

QString memoItemTitle(const QAction* item)
{
    QString text = item->text();
    // Menu text doubles an ampersand to show it: "R&&D" becomes "R&D" for the alert.
    return text.replace(QLatin1String("&&"), QLatin1String("&"));
}

// One change of a row's start-up mark, undone and redone in place.
class ZMemoOpenEdit : public QUndoCommand {
public:
    ZMemoOpenEdit(ZBTableViewController* table, std::shared_ptr<ZBPathListItem> row, PlistDict before, PlistDict after)
        : mTable(table), mRow(std::move(row)), mBefore(std::move(before)), mAfter(std::move(after))
    {
    }
    // QUndoStack::push() calls this at once, so pushing the command also makes the first change.
    void redo() override { apply(mAfter); }
    void undo() override { apply(mBefore); }

private:
    void apply(const PlistDict& info)
    {
        // Done before the table check, so the row changes even when the table no longer exists.
        mRow->changeItemInfo(info);
        if (!mTable)
            return;
        const ZBTableViewItems& rows = mTable->tableViewItems();
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i] == mRow)
                mTable->refreshRow(int(i));
        mTable->checkModification();
    }

    QPointer<ZBTableViewController> mTable;
    // Shared ownership keeps the row alive for undo and redo even after the table has dropped it.
    std::shared_ptr<ZBPathListItem> mRow;
    PlistDict mBefore;
    PlistDict mAfter;
};

}  // namespace

bool isMemoOpenedAtStartUp(const PlistDict& entry)
{
    const PlistValue* flag = entry.find(QString::fromLatin1(kOpensAtStartUpKey));
    return flag && flag->boolean().value_or(false);
}

PlistDict memoItemWithOpensAtStartUp(const PlistDict& entry, bool flag)
{
    // An entry already in the wanted state comes back unchanged, so callers can compare the two to
    // see whether anything happened.
    if (isMemoOpenedAtStartUp(entry) == flag)
        return entry;
    PlistDict copy = entry;
    if (flag)
        copy.set(QString::fromLatin1(kOpensAtStartUpKey), PlistValue(true));
    else
        copy.remove(QString::fromLatin1(kOpensAtStartUpKey));
    return copy;
}

// ---- alias-list menus

ZBAliasFolderMenu::ZBAliasFolderMenu(const QString& title, QWidget* parent) : ZBFolderMenu(title, parent)
{
    setDefaultOpenFlags(kOpenNoRecent | kOpenAsText);
}

void ZBAliasFolderMenu::removeAlias(const ZBAliasPtr& alias)
{
    if (!alias || alias->infoPath().isEmpty())
        return;
    const QString path = alias->infoPath();
    PlistArray kept;
    bool removed = false;
    for (const PlistValue& v : aliasItemList()) {
        const PlistDict* entry = v.dict();
        const ZBAliasPtr other = entry ? ZBAlias::aliasOfItem(*entry) : nullptr;
        // Compares paths, so duplicates of the same path go together. Entries that give no alias
        // are kept.
        if (other && other->infoPath() == path) {
            removed = true;
            continue;
        }
        kept.append(v);
    }
    if (removed)
        setAliasItemList(kept);
}

void ZBAliasFolderMenu::appendAliasItemList(const PlistArray& list)
{
    std::vector<ZBAliasPtr> aliases;
    QStringList paths;
    for (const PlistValue& v : list) {
        const PlistDict* entry = v.dict();
        const ZBAliasPtr alias = entry ? ZBAlias::aliasOfItem(*entry) : nullptr;
        // A null alias is added too: aliases, paths and titles are matched by index, and leaving
        // one out would shift the titles after it.
        aliases.push_back(alias);
        paths.append(alias ? alias->infoPath() : QString());
    }
    const QStringList titles = uniqueDisplayTitlesForPaths(paths);
    for (size_t i = 0; i < aliases.size(); ++i) {
        const ZBAliasPtr& alias = aliases[i];
        if (!alias)
            continue;
        alias->resolveWithMountFlag(false);
        // An alias without a path even after resolving gets no item, but its entry stays in the
        // list.
        if (!alias->infoPath().isEmpty())
            addRootItemAlias_title(alias, titles.value(qsizetype(i)));
    }
}

void ZBAliasFolderMenu::scanRootFolder()
{
    deleteAllMenus();
    appendAliasItemList(aliasItemList());
}

bool ZBAliasFolderMenu::openFileForMenuItem(QAction* item)
{
    try {
        return ZBFolderMenu::openFileForMenuItem(item);
    } catch (const ZError& e) {
        const bool alias = e.key() == QLatin1String("File.Alias");
        const bool data = e.key() == QLatin1String("File.AliasData");
        // Fetched before the question because removeAlias() needs it. Other errors, and items that
        // aren't directly in this menu, such as files in a subfolder, are thrown on.
        const ZBAliasPtr entry = aliasForMenuItem(item);
        if ((!alias && !data) || !entry || item->parent() != this)
            throw;
        const std::unique_ptr<ZBAlert> question = ZBAlert::alertWithTemplateName(
            alias ? QStringLiteral("Alert_DeleteAlias") : QStringLiteral("Alert_DeleteAliasData"));
        question->putMessageParam(memoItemTitle(item));
        if (question->runModal() == kZBAlertFirstButtonReturn)
            removeAlias(entry);
        // Counts as handled even if the user keeps the entry, since the alert has already reported
        // the failure.
        return true;
    }
}

// ---- the memo menu

ZBMemoMenu::ZBMemoMenu(const QString& title, QWidget* parent) : ZBAliasFolderMenu(title, parent) {}

void ZBMemoMenu::awakeFromNib()
{
    setupFolderMenu();
    setDefaultOpenFlags(kOpenNoRecent | kOpenAsText);
    setOpensOnlyOnTracking(true);
}

PlistArray ZBMemoMenu::sharedAliasItemList()
{
    // Reads the preferences on first use; later calls get a copy of the cached list, so a change
    // takes effect through setSharedAliasItemList().
    if (!memoListSlot())
        memoListSlot() = readAliasItemList(QString::fromLatin1(kMemoFilesKey), QStringLiteral("Memo"));
    return *memoListSlot();
}

void ZBMemoMenu::setSharedAliasItemList(const PlistArray& list)
{
    memoListSlot() = list;
    writeAliasItemList(QString::fromLatin1(kMemoFilesKey), list);
}

void ZBMemoMenu::forgetCachedList()
{
    // The next sharedAliasItemList() reads the preferences again.
    memoListSlot().reset();
}

PlistArray ZBMemoMenu::memoAliasesWithAutoOpen()
{
    const PlistArray list = sharedAliasItemList();
    PlistArray resolved;
    // Takes over every entry in its old order, while resolved gets those to open. With an unmarked
    // entry, a marked one that is found and a marked one that is gone, resolved has one entry and
    // updated three, the last without its mark.
    PlistArray updated;
    bool lost = false;
    for (const PlistValue& v : list) {
        const PlistDict* entry = v.dict();
        if (!entry || !isMemoOpenedAtStartUp(*entry)) {
            updated.append(v);
            continue;
        }
        const ZBAliasPtr alias = ZBAlias::aliasOfItem(*entry);
        if (alias && alias->resolveWithMountFlag(true)) {
            resolved.append(v);
            updated.append(v);
            continue;
        }
        // Only a file that is gone stops opening at start-up; a volume that is not there
        // keeps its mark for a later launch (nothing is mounted here).
        if (!alias || alias->aliasState() != ZBAlias::kStateVolumeUnavailable) {
            lost = true;
            updated.append(PlistValue(memoItemWithOpensAtStartUp(*entry, false)));
        } else {
            updated.append(v);
        }
    }
    // The preferences are written just when a mark was cleared.
    if (lost)
        setSharedAliasItemList(updated);
    return resolved;
}

void ZBMemoMenu::addMemoFRef(const ZBFileRefPtr& file)
{
    if (!file || !file->fileExists())
        return;
    PlistArray list = sharedAliasItemList();
    for (const PlistValue& v : list) {
        const PlistDict* entry = v.dict();
        const ZBAliasPtr alias = entry ? ZBAlias::aliasOfItem(*entry) : nullptr;
        // An entry that can't be resolved has no target to compare, so it can't stop the file from
        // being added.
        if (!alias || !alias->resolveWithMountFlag(false))
            continue;
        // Compares the files the aliases lead to, not the stored paths, so a memo that was moved
        // is still recognised.
        if (const ZBFileRefPtr target = alias->targetFRef(); target && target->isEqualToFileRef(*file))
            return;
    }
    const ZBAliasPtr alias = ZBAlias::aliasWithFRef(file);
    if (!alias)
        return;
    PlistDict entry;
    // The alias object itself is the entry's value. No start-up mark is set, so a new memo isn't
    // opened at launch.
    entry.set(QString::fromLatin1(kAliasItemKey), PlistValue(std::static_pointer_cast<const PlistObject>(alias)));
    list.append(PlistValue(entry));
    setSharedAliasItemList(list);
}

// ---- the memo-files panel

QVariant ZBMemoFileItem::objectValueForColumnIdentifier(const QString& identifier)
{
    if (identifier == QLatin1String("Open"))
        return QVariant(isMemoOpenedAtStartUp(itemInfo()));
    return ZBPathListItem::objectValueForColumnIdentifier(identifier);
}

ZBMemoFilesPanel::ZBMemoFilesPanel()
    : ZBPathListPanel(QStringLiteral("MemoFiles"),
                      ZPathListIO{[] { return ZBMemoMenu::sharedAliasItemList(); },
                                  [](const PlistArray& list) { ZBMemoMenu::setSharedAliasItemList(list); }},
                      &memoPanelSlot())
{
    if (ZBTableView* table = tableView()) {
        table->setColumnIdentifiers({QStringLiteral("Image"), QStringLiteral("Text"), QStringLiteral("Open")});
        table->setColumnTitles({QString(), QStringLiteral("File"), QStringLiteral("Open")});
    }
    setTitlesWithKey(QString::fromLatin1(kMemoFilesKey));
}

ZBMemoFilesPanel* ZBMemoFilesPanel::sharedPanel()
{
    // The cast holds because openMemoFilesPanel() puts a ZBMemoFilesPanel in the slot. The result
    // is null while no panel exists.
    return static_cast<ZBMemoFilesPanel*>(memoPanelSlot());
}

ZBMemoFilesPanel* ZBMemoFilesPanel::openMemoFilesPanel()
{
    if (!memoPanelSlot()) {
        memoPanelSlot() = new ZBMemoFilesPanel;
        // Read on creation alone; calling again for an open panel brings it to the front without
        // replacing its rows.
        memoPanelSlot()->readListItems();
    }
    ZBMemoFilesPanel* panel = sharedPanel();
    panel->window()->show();
    panel->window()->raise();
    panel->window()->activateWindow();
    return panel;
}

std::shared_ptr<ZBPathListItem> ZBMemoFilesPanel::newListItem(const PlistDict& aliasItem) const
{
    // Rows must be of this type for the Open column to show the start-up mark.
    return std::make_shared<ZBMemoFileItem>(aliasItem);
}

bool ZBMemoFilesPanel::tableView_isCellEnabled(const QString& identifier, int row) const
{
    // The other columns are enabled, and so is a row outside the table; the range test also
    // protects the index below.
    if (identifier != QLatin1String("Open") || row < 0 || row >= numberOfRowsInTableView())
        return true;
    const auto& item = static_cast<const ZBPathListItem&>(*tableViewItems()[size_t(row)]);
    const ZBAliasPtr alias = ZBAlias::aliasOfItem(item.itemInfo());
    if (!alias)
        return false;
    alias->resolveWithMountFlag(false);
    // The start-up mark is for files, so a folder's cell is disabled.
    return !alias->infoIsDir();
}

bool ZBMemoFilesPanel::tableView_shouldEditTableColumn_row(const QString& identifier, int row) const
{
    if (identifier != QLatin1String("Open") || row < 0 || row >= numberOfRowsInTableView())
        return false;
    const auto& item = static_cast<const ZBPathListItem&>(*tableViewItems()[size_t(row)]);
    const QString path = item.storedPath();
    if (path.isEmpty())
        return false;
    const ZBFileRefPtr file = ZBFileRef::fileRefWithPath(path);
    // Checks the disk at the time of the click, so the mark can't be changed while the file is
    // missing.
    return file->fileExists() && !file->isDirectory();
}

void ZBMemoFilesPanel::tableView_setObjectValue_forTableColumn_row(const QVariant& value, const QString& identifier,
                                                                   int row)
{
    // Also ensures that the row is in range for the access below.
    if (!tableView_shouldEditTableColumn_row(identifier, row))
        return;
    const auto item = std::static_pointer_cast<ZBPathListItem>(tableViewItems()[size_t(row)]);
    const PlistDict before = item->itemInfo();
    const PlistDict after = memoItemWithOpensAtStartUp(before, value.toBool());
    // Setting the value the row already has must not leave an empty step in the undo history.
    if (after == before)
        return;
    // With an undo stack the push applies the change, so the row is changed directly only when
    // there is none.
    if (QUndoStack* stack = undoManager())
        stack->push(new ZMemoOpenEdit(this, item, before, after));
    else
        item->changeItemInfo(after);
}
