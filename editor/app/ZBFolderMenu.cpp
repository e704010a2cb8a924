#include "ZBFolderMenu.h"

#include "ZBCachePrefsDict.h"
#include "ZBDocumentController.h"
#include "ZBFileOpenerPanel.h"
#include "ZBRecentItems.h"
#include "ZBTeXBinPath.h"
#include "ZError.h"
#include "ZMainPrefs.h"
#include "ZPrefEnvironment.h"
#include "ZPrefFolders.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QTimer>
#include <QUrl>
#include <QVariantMap>

#include <unicode/ucol.h>
#include <unicode/uloc.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>

namespace {

constexpr const char* kFSItemInfoKey = "FSItemInfo";
constexpr const char* kFSItemAliasKey = "FSItemAlias";
constexpr const char* kParentItemProperty = "zbFolderParentItem";
constexpr const char* kScannedProperty = "zbFolderScanned";
constexpr const char* kRecentTeXDocKey = "RecentTeXDocFiles";

Qt::KeyboardModifiers (*gModifierSource)() = nullptr;

QVariant folderItemInfo(const QAction* item, const char* key)
{
    return item->data().toMap().value(QString::fromLatin1(key));
}

void setFolderItemInfo(QAction* item, const char* key, const QVariant& value)
{
    QVariantMap info;
    info.insert(QString::fromLatin1(key), value);
    item->setData(info);
}

// Menu titles take "&" as a mnemonic mark; file names show as they are.
QString menuTitleText(const QString& title)
{
    QString text = title;
    return text.replace(QLatin1Char('&'), QLatin1String("&&"));
}

QString menuItemTitle(const QAction* item)
{
    QString text = item->text();
    return text.replace(QLatin1String("&&"), QLatin1String("&"));
}

// One collator of the user's locale with numeric ordering, made on first use.
UCollator* folderCollator()
{
    static UCollator* collator = [] {
        UErrorCode status = U_ZERO_ERROR;
        // The C locale's collation puts every capital before every small letter: people read
        // names by the root collation there.
        const char* locale = uloc_getDefault();
        const bool posix = !locale || std::strncmp(locale, "en_US_POSIX", 11) == 0;
        UCollator* c = ucol_open(posix ? "" : locale, &status);
        if (U_FAILURE(status)) {
            status = U_ZERO_ERROR;
            c = ucol_open("", &status);
        }
        if (c) {
            status = U_ZERO_ERROR;
            ucol_setAttribute(c, UCOL_NUMERIC_COLLATION, UCOL_ON, &status);
        }
        return c;
    }();
    return collator;
}

// The kind of the entry at the path; `target` becomes the file the item stands for (a link's
// target, empty for a dangling link).
int itemKindForPath(const QString& name, const QByteArray& path, QString* target)
{
    if (name.isEmpty() || name.startsWith(QLatin1Char('.')))
        return ZBFolderMenu::kItemSkipped;
    struct stat st;
    if (::lstat(path.constData(), &st) != 0)
        return ZBFolderMenu::kItemSkipped;
    if (S_ISLNK(st.st_mode)) {
        struct stat to;
        if (::stat(path.constData(), &to) != 0) {
            target->clear();
            return ZBFolderMenu::kItemFile;
        }
        *target = QFileInfo(QFile::decodeName(path)).canonicalFilePath();
        return S_ISDIR(to.st_mode) ? ZBFolderMenu::kItemFolder : ZBFolderMenu::kItemFile;
    }
    *target = QFile::decodeName(path);
    return S_ISDIR(st.st_mode) ? ZBFolderMenu::kItemFolder : ZBFolderMenu::kItemFile;
}

}  // namespace

void sortFolderMenuNames(QStringList& names)
{
    UCollator* collator = folderCollator();
    if (!collator) {
        std::sort(names.begin(), names.end());
        return;
    }
    std::vector<std::pair<QByteArray, qsizetype>> keys;
    keys.reserve(size_t(names.size()));
    QByteArray buffer(256, Qt::Uninitialized);
    for (qsizetype i = 0; i < names.size(); ++i) {
        const QString& name = names[i];
        const auto* chars = reinterpret_cast<const UChar*>(name.utf16());
        int32_t length = ucol_getSortKey(collator, chars, int32_t(name.size()),
                                         reinterpret_cast<uint8_t*>(buffer.data()), int32_t(buffer.size()));
        if (length > buffer.size()) {
            buffer.resize(length);
            length = ucol_getSortKey(collator, chars, int32_t(name.size()), reinterpret_cast<uint8_t*>(buffer.data()),
                                     int32_t(buffer.size()));
        }
        keys.emplace_back(QByteArray(buffer.constData(), length), i);
    }
    std::sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
        const int c =
            std::memcmp(a.first.constData(), b.first.constData(), size_t(std::min(a.first.size(), b.first.size())));
        if (c != 0)
            return c < 0;
        if (a.first.size() != b.first.size())
            return a.first.size() < b.first.size();
        return names[a.second] < names[b.second];
    });
    QStringList sorted;
    sorted.reserve(names.size());
    for (const auto& key : keys)
        sorted.append(names[key.second]);
    names = std::move(sorted);
}

// ---- the folder menu

ZBFolderMenu::ZBFolderMenu(const QString& title, QWidget* parent) : QMenu(title, parent) {}

ZBFolderMenu::~ZBFolderMenu()
{
    invalidate();
}

void ZBFolderMenu::setModifierSource(Qt::KeyboardModifiers (*source)())
{
    gModifierSource = source;
}

Qt::KeyboardModifiers ZBFolderMenu::currentModifiers()
{
    return gModifierSource ? gModifierSource() : QGuiApplication::keyboardModifiers();
}

void ZBFolderMenu::setupFolderMenu()
{
    mFixedItems = uint32_t(actions().size());
    if (mSetUp)
        return;
    mSetUp = true;
    connectMenu(this);
    // The menu event ends when the folder menu itself hides; its submenus come and go inside it.
    connect(this, &QMenu::aboutToHide, this, [this] { menuDidEndTracking(); });
}

void ZBFolderMenu::connectMenu(QMenu* menu)
{
    connect(menu, &QMenu::aboutToShow, this, [this, menu] { menuNeedsUpdate(menu); });
}

void ZBFolderMenu::invalidate()
{
    delete mEndTimer;
    mEndTimer = nullptr;
}

void ZBFolderMenu::deleteAllMenus()
{
    const QList<QAction*> items = actions();
    for (qsizetype i = mFixedItems; i < items.size(); ++i) {
        QAction* item = items[i];
        removeAction(item);
        QMenu* sub = item->menu();
        if (item->parent() == this)
            delete item;
        if (sub && sub->parent() == this)
            delete sub;
    }
    mItemsThisEvent = 0;
    mFoldersThisEvent = 0;
}

QMenu* ZBFolderMenu::supermenuOf(const QMenu* menu) const
{
    return qobject_cast<QMenu*>(menu->parent());
}

void ZBFolderMenu::menuNeedsUpdate(QMenu* menu)
{
    if (menu == this) {
        invalidate();
        scanRootFolder();
        return;
    }
    if (menu->property(kScannedProperty).toBool())
        return;
    if (mOpenOnlyOnTracking) {
        QMenu* super = supermenuOf(this);
        if (super && !super->activeAction())
            return;
    }
    if (mFoldersThisEvent >= kMaxFoldersPerEvent || mItemsThisEvent >= kMaxItemsPerEvent)
        return;
    auto* item = menu->property(kParentItemProperty).value<QAction*>();
    const ZBFileRefPtr folder = item ? fileRefForMenuItem_forOpen(item, false) : nullptr;
    if (!folder)
        return;
    menu->setProperty(kScannedProperty, true);
    if (scanFolderFRef_forMenu(folder, menu))
        ++mFoldersThisEvent;
}

void ZBFolderMenu::menuDidEndTracking()
{
    if (mEndTimer)
        return;
    mEndTimer = new QTimer(this);
    mEndTimer->setSingleShot(true);
    connect(mEndTimer, &QTimer::timeout, this, [this] { finishMenuEvent(); });
    mEndTimer->start(0);
}

void ZBFolderMenu::finishMenuEvent()
{
    if (mEndTimer) {
        mEndTimer->deleteLater();
        mEndTimer = nullptr;
    }
    // A chosen item may still be at work in a modal question (the opener panel, an alert):
    // its item and menu go once it has returned.
    if (mOpeningItem) {
        mEndAfterOpening = true;
        return;
    }
    deleteAllMenus();
}

void ZBFolderMenu::scanRootFolder() {}

QAction* ZBFolderMenu::addRootItemFRef_title(const ZBFileRefPtr& file, const QString& title)
{
    auto* item = new QAction(menuTitleText(title), this);
    addAction(item);
    connect(item, &QAction::triggered, this, [this, item] { openFolderMenuItemFile(item); });
    setFRef_forMenuItem(file, item);
    if (file && file->isDirectory())
        attachChildMenu_ToItem(item);
    formatMenuItem(item);
    return item;
}

QAction* ZBFolderMenu::addRootItemAlias_title(const ZBAliasPtr& alias, const QString& title)
{
    auto* item = new QAction(menuTitleText(title), this);
    addAction(item);
    connect(item, &QAction::triggered, this, [this, item] { openFolderMenuItemFile(item); });
    setAlias_forMenuItem(alias, item);
    if (alias && alias->infoIsDir())
        attachChildMenu_ToItem(item);
    formatMenuItem(item);
    return item;
}

QMenu* ZBFolderMenu::attachChildMenu_ToItem(QAction* item)
{
    auto* holder = qobject_cast<QMenu*>(item->parent());
    auto* sub = new QMenu(item->text(), holder ? static_cast<QWidget*>(holder) : static_cast<QWidget*>(this));
    sub->setProperty(kParentItemProperty, QVariant::fromValue(item));
    item->setMenu(sub);
    connectMenu(sub);
    return sub;
}

int ZBFolderMenu::itemKind_ForFile(ZBFileRefPtr* file)
{
    if (!file || !*file)
        return kItemSkipped;
    const QString path = (*file)->filePath();
    QString target;
    const int kind = itemKindForPath((*file)->fileName(), QFile::encodeName(path), &target);
    if (kind == kItemSkipped)
        return kind;
    if (target.isEmpty())
        file->reset();
    else if (target != path)
        *file = ZBFileRef::fileRefWithPath(target);
    return kind;
}

QAction* ZBFolderMenu::add_File_withTitle_toMenu(const ZBFileRefPtr& file, const QString& title, QMenu* menu)
{
    auto* item = new QAction(menuTitleText(title), menu);
    menu->addAction(item);
    connect(item, &QAction::triggered, this, [this, item] { openFolderMenuItemFile(item); });
    setFRef_forMenuItem(file, item);
    return item;
}

bool ZBFolderMenu::scanFolderFRef_forMenu(const ZBFileRefPtr& folder, QMenu* menu)
{
    if (!folder)
        return false;
    int depth = 0;
    for (QMenu* m = menu; m && m != this; m = supermenuOf(m))
        ++depth;
    for (QMenu* m = supermenuOf(this); m; m = supermenuOf(m))
        ++depth;
    const uint32_t before = mItemsThisEvent;
    const QByteArray folderPath = QFile::encodeName(folder->filePath());
    DIR* dir = ::opendir(folderPath.constData());
    if (!dir)
        return false;
    QStringList names;
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        names.append(QFile::decodeName(entry->d_name));
    }
    ::closedir(dir);
    sortFolderMenuNames(names);

    const bool altHeld = currentModifiers() & Qt::AltModifier;
    QByteArray prefix = folderPath;
    if (!prefix.endsWith('/'))
        prefix.append('/');
    const qsizetype count = std::min<qsizetype>(names.size(), kMaxEntriesPerFolder);
    for (qsizetype i = 0; i < count && mItemsThisEvent < kMaxItemsPerEvent; ++i) {
        const QString& name = names[i];
        QString target;
        const int kind = itemKindForPath(name, prefix + QFile::encodeName(name), &target);
        if (kind == kItemSkipped)
            continue;
        ++mItemsThisEvent;
        const ZBFileRefPtr file = target.isEmpty() ? nullptr : ZBFileRef::fileRefWithPath(target);
        QAction* item = add_File_withTitle_toMenu(file, name, menu);
        if (kind == kItemFile) {
            // Files the editor does not open as text are offered only with Alt held.
            if (!mEnablesAllTypes && file && !(openKindOfFileRef(file) & kOpenerText))
                item->setEnabled(altHeld);
        } else if (depth <= kMaxMenuDepth) {
            attachChildMenu_ToItem(item);
        }
        formatMenuItem(item);
    }
    return mItemsThisEvent > before;
}

void ZBFolderMenu::formatMenuItem(QAction*) {}

bool ZBFolderMenu::isFixedItem(const QAction* item) const
{
    const qsizetype index = actions().indexOf(const_cast<QAction*>(item));
    return index >= 0 && index < qsizetype(mFixedItems);
}

void ZBFolderMenu::openFolderMenuItemFile(QAction* item)
{
    const bool outer = !mOpeningItem;
    mOpeningItem = true;
    try {
        openFileForMenuItem(item);
    } catch (const ZError& e) {
        e.alert();
    }
    if (!outer)
        return;
    mOpeningItem = false;
    if (mEndAfterOpening) {
        mEndAfterOpening = false;
        menuDidEndTracking();
    }
}

ZBFileRefPtr ZBFolderMenu::targetForMenuItem(QAction* item)
{
    const QString title = menuItemTitle(item);
    if (folderItemInfo(item, kFSItemInfoKey).isValid()) {
        const ZBFileRefPtr file = fileRefForMenuItem_forOpen(item, true);
        const ZBFileRefPtr target = file ? ZBAlias::resolveAliasFRef_withMountFlag(file, true) : nullptr;
        if (!target || !target->fileExists())
            throwErrorWithOption(QStringLiteral("File.Alias"), title);
        return target;
    }
    const ZBAliasPtr alias = aliasForMenuItem(item);
    if (alias) {
        if (const ZBFileRefPtr target = fileRefForMenuItem_forOpen(item, true); target && target->fileExists())
            return target;
        // An alias that names its file well but finds it no more is a lost file; one whose
        // stored data leads nowhere is damaged.
        const uint32_t state = alias->aliasState();
        if (state == ZBAlias::kStateMissing || state == ZBAlias::kStateVolumeUnavailable)
            throwErrorWithOption(QStringLiteral("File.Alias"), title);
    }
    // A dangling link has neither a file nor an alias.
    throwErrorWithOption(QStringLiteral("File.AliasData"), title);
    return nullptr;
}

bool ZBFolderMenu::openFileForMenuItem(QAction* item)
{
    if (!item || isFixedItem(item))
        return false;
    const ZBFileRefPtr target = targetForMenuItem(item);
    openTargetFRef(target);
    return true;
}

void ZBFolderMenu::openTargetFRef(const ZBFileRefPtr& file)
{
    int opener = kOpenerByKind;
    if (currentModifiers() & Qt::ControlModifier) {
        opener = ZBFileOpenerPanel::runModalForFRef(file);
        if (opener == kOpenerByKind)
            return;
    }
    open1TargetFRef_withOpenFlags_opener(file, mDefaultOpenFlags, opener);
}

bool ZBFolderMenu::open1TargetFRef_withOpenFlags_opener(const ZBFileRefPtr& file, uint8_t flags, int opener)
{
    return ZBDocumentController::openFRef_withOpenFlags_opener(file, flags, opener);
}

bool ZBFolderMenu::menuHasKeyEquivalent_forEvent_target_action(QMenu* menu, const QKeyEvent* event,
                                                               QAction** found) const
{
    if (menu != this || !event)
        return false;
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    const QKeySequence pressed(QKeyCombination(mods, Qt::Key(event->key())));
    for (QAction* item : actions()) {
        if (item->shortcut().isEmpty() || item->shortcut() != pressed)
            continue;
        if (found)
            *found = item;
        return true;
    }
    return false;
}

void ZBFolderMenu::setFRef_forMenuItem(const ZBFileRefPtr& file, QAction* item)
{
    if (!item)
        return;
    if (file)
        setFolderItemInfo(item, kFSItemInfoKey, QUrl::fromLocalFile(file->filePath()));
    else
        item->setData(QVariant());
}

ZBFileRefPtr ZBFolderMenu::fileRefForMenuItem_forOpen(QAction* item, bool forOpen)
{
    if (!item)
        return nullptr;
    const QVariant url = folderItemInfo(item, kFSItemInfoKey);
    if (url.isValid())
        return ZBFileRef::fileRefWithURL(url.toUrl());
    const ZBAliasPtr alias = aliasForMenuItem(item);
    if (!alias)
        return nullptr;
    if (forOpen && !aliasPrefersFileID())
        alias->invalidateResolved();
    alias->resolveWithMountFlag(forOpen);
    return alias->targetFRef();
}

void ZBFolderMenu::setAlias_forMenuItem(const ZBAliasPtr& alias, QAction* item)
{
    if (item)
        setFolderItemInfo(item, kFSItemAliasKey, QVariant::fromValue(alias));
}

ZBAliasPtr ZBFolderMenu::aliasForMenuItem(const QAction* item)
{
    return item ? folderItemInfo(item, kFSItemAliasKey).value<ZBAliasPtr>() : nullptr;
}

// ---- the script collection

ZBScriptCollectionMenu::ZBScriptCollectionMenu(const QString& title, QWidget* parent) : ZBFolderMenu(title, parent) {}

void ZBScriptCollectionMenu::awakeFromNib()
{
    setupFolderMenu();
    setDefaultOpenFlags(kOpenNoRecent | kOpenAsText);
}

void ZBScriptCollectionMenu::scanRootFolder()
{
    deleteAllMenus();
    for (int level : {kPrefLevelUser, kPrefLevelDefault}) {
        const ZBFileRefPtr folder = prefFolderItem(level, QStringLiteral("TextPrefs/ScriptCollection"));
        if (folder && folder->isDirectory())
            scanFolderFRef(folder);
    }
}

void ZBScriptCollectionMenu::openScriptCollectionFolder()
{
    if (const ZBFileRefPtr folder =
            prefFolderItem(kPrefLevelUser | kPrefLevelCreate, QStringLiteral("TextPrefs/ScriptCollection")))
        folder->openAsFolder();
}

// ---- the TeX documentation

ZBTeXDocFileMenu::ZBTeXDocFileMenu(const QString& title, QWidget* parent) : ZBFolderMenu(title, parent) {}

void ZBTeXDocFileMenu::awakeFromNib()
{
    const QList<QAction*> designed = actions();
    for (QAction* item : designed) {
        removeAction(item);
        if (item->parent() == this)
            delete item;
    }
    setupFolderMenu();
    setDefaultOpenFlags(kOpenShiftKey | kOpenNoRecent);
    setEnablesAllTypes(true);
}

QStringList ZBTeXDocFileMenu::texDocFoldersForBinPath(const QString& binFolder)
{
    QStringList folders;
    if (binFolder.isEmpty())
        return folders;
    const std::optional<QStringList> listed = kpsewhichShowPath(binFolder, QStringLiteral("TeX system documentation"));
    if (!listed)
        return folders;
    for (QString entry : *listed) {
        // "//" asks kpathsea to search below the folder: the folder itself is what is shown.
        while (entry.size() > 1 && entry.endsWith(QLatin1Char('/')))
            entry.chop(1);
        if (entry.isEmpty() || entry.startsWith(QLatin1Char('.')))
            continue;
        const QFileInfo info(entry);
        if (!info.isDir())
            continue;
        const QString resolved = info.canonicalFilePath();
        if (!resolved.isEmpty())
            folders.append(resolved);
    }
    return folders;
}

QString ZBTeXDocFileMenu::titleForRootFolder(const QString& path)
{
    const qsizetype last = path.lastIndexOf(QLatin1Char('/'));
    const qsizetype before = last > 0 ? path.lastIndexOf(QLatin1Char('/'), last - 1) : -1;
    if (path.count(QLatin1Char('/')) < 2 || before < 0)
        return path;
    return path.mid(before + 1);
}

const QStringList& ZBTeXDocFileMenu::rootFolders()
{
    if (!mRootsMade) {
        mRootsMade = true;
        mRootFolders = texDocFoldersForBinPath(shellTeXBinPath());
    }
    return mRootFolders;
}

QStringList ZBTeXDocFileMenu::read_Pref()
{
    const QString key = QString::fromLatin1(kRecentTeXDocKey);
    ZBCachePrefsDict& caches = ZBCachePrefsDict::sharedCachePrefsDict();
    PlistValue stored = caches.cachePlistForKey(key);
    const PlistValue older = eachPrefObjectForKey(key);
    if (!older.isNull())
        setEachPrefObject(PlistValue(), key);
    if (!stored.array() && older.array()) {
        stored = older;
        caches.storeCachePlist_forKey(stored, key);
    }
    QStringList paths;
    if (const PlistArray* list = stored.array())
        for (const PlistValue& v : *list)
            if (const QString* path = v.string(); path && !path->isEmpty())
                paths.append(*path);
    return paths;
}

void ZBTeXDocFileMenu::write_Pref(const QStringList& paths)
{
    PlistArray list;
    for (const QString& path : paths)
        list.append(PlistValue(path));
    ZBCachePrefsDict::sharedCachePrefsDict().storeCachePlist_forKey(PlistValue(list),
                                                                    QString::fromLatin1(kRecentTeXDocKey));
}

void ZBTeXDocFileMenu::scanRootFolder()
{
    deleteAllMenus();
    for (const QString& root : rootFolders()) {
        const ZBFileRefPtr folder = ZBFileRef::fileRefWithPath(root);
        if (folder->isDirectory())
            addRootItemFRef_title(folder, titleForRootFolder(root));
    }
    const QStringList recent = read_Pref();
    if (recent.isEmpty())
        return;
    QStringList kept;
    bool separated = false;
    for (const QString& path : recent) {
        const ZBFileRefPtr file = ZBFileRef::fileRefWithPath(path);
        if (!file->fileExists())
            continue;
        kept.append(path);
        if (!separated) {
            addSeparator();
            separated = true;
        }
        addRootItemFRef_title(file, file->fileName());
    }
    if (kept.size() != recent.size())
        write_Pref(kept);
}

void ZBTeXDocFileMenu::formatMenuItem(QAction* item)
{
    static const QFont font = [] {
        QFont f = QApplication::font("QMenu");
        const double size = f.pointSizeF() > 0 ? f.pointSizeF() : 13.0;
        f.setPointSize(int(size * 1.1));
        return f;
    }();
    item->setFont(font);
}

void ZBTeXDocFileMenu::openTargetFRef(const ZBFileRefPtr& file)
{
    QStringList opened;
    mOpenedPaths = &opened;
    try {
        ZBFolderMenu::openTargetFRef(file);
    } catch (...) {
        mOpenedPaths = nullptr;
        throw;
    }
    mOpenedPaths = nullptr;
    if (opened.isEmpty())
        return;
    QStringList recent = read_Pref();
    for (const QString& path : opened) {
        recent.removeAll(path);
        recent.prepend(path);
    }
    const int limit = recentDocumentsLimit();
    while (recent.size() > limit)
        recent.removeLast();
    write_Pref(recent);
}

bool ZBTeXDocFileMenu::open1TargetFRef_withOpenFlags_opener(const ZBFileRefPtr& file, uint8_t flags, int opener)
{
    const bool opened = ZBFolderMenu::open1TargetFRef_withOpenFlags_opener(file, flags, opener);
    if (opened && mOpenedPaths && file && !file->isDirectory() && !file->filePath().isEmpty())
        mOpenedPaths->append(file->filePath());
    return opened;
}
