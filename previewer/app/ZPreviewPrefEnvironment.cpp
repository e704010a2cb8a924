/*
 * Prepares the two preference roots at launch and gives the rest of the program access to them.
 * setup() settles the default and user folders in mFolders, then installs lookup functions through
 * which other modules reach those folders, and only then reads the preference file and looks for
 * the Textures application, because later steps use what earlier ones stored. At quit,
 * savePreferences() and trashObsoleteItems() work on the same user folder and do not touch it when
 * setup() could not establish it.
 */
#include "ZPreviewPrefEnvironment.h"

#include "Bundle.h"
#include "TeXBinFolders.h"
#include "ZBAlias.h"
#include "ZBCGLoader.h"
#include "ZBCachePrefsDict.h"
#include "ZBDirScanner.h"
#include "ZBPaths.h"
#include "ZBTeXCharMap.h"
#include "ZBTeXFontCollection.h"
#include "ZError.h"
#include "ZMainPrefFile.h"
#include "ZPlistHelpers.h"
#include "ZPreviewPrefFile.h"
#include "ZTFMFinders.h"
#include "ZUnixTeXJFMMap.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Hands out a reference to the pointer itself, so that shared() and setShared() work on one
// variable. The pointer is not owned: nothing here deletes the environment, so whoever destroys it
// has to clear the slot.
ZPreviewPrefEnvironment*& sharedEnvironmentSlot()
{
    static ZPreviewPrefEnvironment* environment = nullptr;
    return environment;
}

// setup() makes each path component by component, so a parent need not stand before its child in
// this table.
const char* const kUserSubfolders[] = {"resources", "texts", "texts/font maps", "texts/font maps/glyph_maps"};
const char* const kGlyphMapFolder = "texts/font maps/glyph_maps";
const char* const kGlyphMapItems[] = {"_IdentityMap_", "_SwapMap_"};
const QString kPrefFileName = QStringLiteral("Galvora.pref.plist");

// False also when either file cannot be read; refreshGlyphMaps() then replaces the user's copy
// instead of keeping it.
bool sameBytes(const ZBFileRefPtr& a, const ZBFileRefPtr& b)
{
    const std::optional<QByteArray> x = a->readData();
    const std::optional<QByteArray> y = b->readData();
    return x && y && *x == *y;
}

}  // namespace

ZPreviewPrefEnvironment::ZPreviewPrefEnvironment() = default;
ZPreviewPrefEnvironment::~ZPreviewPrefEnvironment() = default;

ZPreviewPrefEnvironment* ZPreviewPrefEnvironment::shared()
{
    return sharedEnvironmentSlot();
}

void ZPreviewPrefEnvironment::setShared(ZPreviewPrefEnvironment* environment)
{
    sharedEnvironmentSlot() = environment;
}

ZBFileRefPtr ZPreviewPrefEnvironment::prefFolderItem(int flags, const QString& name) const
{
    // The leading :: is needed: inside the class the plain name finds this member, whose
    // parameters do not fit the call.
    return ::prefFolderItem(&mFolders, flags, name);
}

ZBFileRefPtr ZPreviewPrefEnvironment::prefItem(int flags, const QString& folder, const QString& name) const
{
    // The create flag is masked out, so that asking for a file never makes its folder as a side
    // effect.
    ZBFileRefPtr item = prefFileItem(&mFolders, flags & ~kPrefLevelCreate, folder, name);
    return item && item->fileExists() ? item : nullptr;
}

// Kind 0 is the ptex map and kind 1 the textures map; any other kind gives null. Unlike
// prefItem(), this does not test whether the file exists, so a caller has to do that itself.
ZBFileRefPtr ZPreviewPrefEnvironment::jfmMapPrefFile(int flags, int kind, bool plist) const
{
    const char* name = nullptr;
    switch (kind) {
    case 0: name = plist ? "ptex map.plist" : "ptex map"; break;
    case 1: name = plist ? "textures map.plist" : "textures map"; break;
    default: return nullptr;
    }
    ZBFileRefPtr dir = prefFolderItem(flags & ~kPrefLevelCreate, "texts");
    return dir ? dir->findChildWithName(QString::fromUtf8(name)) : nullptr;
}

// The order of the steps matters. A missing "DefaultPrefs" ends the setup as broken before
// anything is written, and a failure in the user folder ends it with the key of the error. The
// preference file is read only after the folders, lookups and default TeX path are in place.
ZPreviewPrefEnvironment::SetupResult ZPreviewPrefEnvironment::setup()
{
    SetupResult result;
    const QString defaultPath = mainBundleResourcePath() + QStringLiteral("/DefaultPrefs");
    ZBFileRefPtr defaults = ZBFileRef::fileRefWithPath(defaultPath);
    if (!defaults->fileExists() || !defaults->isDirectory()) {
        result.ok = false;
        result.broken = true;
        result.errorMessage = QStringLiteral("I am broken. Please reinstall me.");
        return result;
    }
    mFolders.defaultFolder = defaults;
    mFolders.userFolderName = QStringLiteral("Galvora Preferences");

    try {
        ZBFileRefPtr preferences = ZBFileRef::preferencesFolder();
        if (!preferences || !preferences->fileExists())
            throw ZError(QStringLiteral("Preferences.CantMakeUserPref"), QStringLiteral("DefaultPrefs"));
        mFolders.userFolder = ensureUserPrefSubfolder(preferences, mFolders.userFolderName);
        for (const char* sub : kUserSubfolders) {
            // Each component of the path in turn: the last one is the folder of the table.
            ZBFileRefPtr folder = mFolders.userFolder;
            for (const QString& name : QString::fromUtf8(sub).split('/'))
                folder = ensureUserPrefSubfolder(folder, name);
        }
    } catch (const ZError& e) {
        // Without a user folder, a later savePreferences() or trashObsoleteItems() returns before
        // touching any item there.
        mFolders.userFolder.reset();
        result.ok = false;
        result.errorKey = e.key();
        result.errorMessage = lastErrorMessage();
        return result;
    }
    setCachePrefsFolderPath(mFolders.userFolder->filePath());
    installLookups();

    // Has to come before the preference file is read: a stored "shell tex.bin" is selected during
    // that reading and must win over this default.
    chooseDefaultTeXBinPath();

    // Flag 0 does not ask for creation, so the holder may stand for a file that is not on disk
    // yet. That is why existence is tested here and again before the reading.
    if (ZBFileRefPtr file = prefFileInFolder(0, mFolders.userFolder, kPrefFileName)) {
        mPrefFile = newPreviewerPrefFile(file);
        if (file->fileExists())
            mVersion = mainPrefFileVersion(*mPrefFile);
    }
    // Any difference counts, not just a newer version: a file saved by "4.1" and a program at
    // "4.2a08" lead to a refresh, and so does the reverse. A first launch has no stored version
    // and refreshes too.
    if (mVersion.isEmpty() || mVersion != previewerVersionString())
        refreshGlyphMaps();

    setTextPrefDirVariable();
    const PlistValue language = localizedObject(QStringLiteral("Language"));
    if (const QString* text = language.string())
        qputenv("UserLanguage", text->toUtf8());

    if (mPrefFile && mPrefFile->fileRef()->fileExists())
        readPreviewerPrefFile(*mPrefFile);
    loadUTIMap();
    // Needs the preference file read first, since that sets whether Textures is wanted and which
    // application was stored.
    mHelperMissing = !locateTexturesApp();

    createTFMFinders();
    installTeXFontCollectionLookup();
    const ZHelperStatus& textures = sharedTexturesStatus();
    // Comes after the search for Textures because it takes the application found there, or null
    // when there is none.
    setupTFMFinders(textures.exists() ? textures.fileRef() : nullptr);
    return result;
}

// The functions capture this, so the environment has to live as long as any module may call them.
// Each translates its module's own level number into a level flag, and the numbers differ: the
// user level is 2 for the font maps and the folder scanner, but 1 for the glyph maps.
void ZPreviewPrefEnvironment::installLookups()
{
    setJFMMapPrefFileLookup([this](int where, int kind, bool plist) {
        return jfmMapPrefFile(where == 2 ? kPrefLevelUser : kPrefLevelDefault, kind, plist);
    });
    setJFMMapWriteFileLookup([this](int kind) -> ZBFileRefPtr {
        const ZBFileRefPtr dir = prefFolderItem(kPrefLevelUser | kPrefLevelCreate, "texts");
        if (!dir)
            return nullptr;
        return ZBFileRef::fileRefWithPath(
            dir->filePath() + (kind == 0 ? QStringLiteral("/ptex map.plist") : QStringLiteral("/textures map.plist")));
    });
    setGlyphMapsFolderLookup([this](int level) {
        return prefFolderItem(level == 1 ? kPrefLevelUser : kPrefLevelDefault, QString::fromUtf8(kGlyphMapFolder));
    });
    setUserResourcesFolderLookup([this] { return userResourcesFolder(); });
    ZBPrefDirScanner::setPrefFolderLookup([this](const QString& name, int level) {
        return prefFolderItem(level == 2 ? kPrefLevelUser : kPrefLevelDefault, name);
    });
}

// Brings the user's glyph maps in line with the defaults. A folder of that name is removed, an
// identical file stays, and a differing file is deleted and replaced, so changes made by the user
// to these two files do not survive a version change. When the default item is missing, an
// existing user file is kept.
void ZPreviewPrefEnvironment::refreshGlyphMaps()
{
    const QString folder = QString::fromUtf8(kGlyphMapFolder);
    for (const char* itemName : kGlyphMapItems) {
        const QString name = QString::fromUtf8(itemName);
        ZBFileRefPtr userDir = prefFolderItem(kPrefLevelUser, folder);
        if (!userDir)
            continue;
        ZBFileRefPtr userItem = userDir->findChildWithName(name);
        bool userFile = false;
        if (userItem && userItem->fileExists()) {
            if (userItem->isDirectory())
                QDir(userItem->filePath()).removeRecursively();
            else
                userFile = true;
        }
        ZBFileRefPtr defaultDir = prefFolderItem(kPrefLevelDefault, folder);
        ZBFileRefPtr defaultItem = defaultDir ? defaultDir->findChildWithName(name) : nullptr;
        if (!defaultItem || !defaultItem->fileExists())
            continue;
        if (userFile) {
            if (sameBytes(userItem, defaultItem))
                continue;
            userItem->deleteFile();
        }
        defaultItem->copyIntoDirectory_rename(*userDir, name);
    }
}

// Child processes get both folders in one variable, default first, then a newline and the user
// folder. If either path is unavailable the variable is left as it was, so a reader never gets
// only one half from here.
void ZPreviewPrefEnvironment::setTextPrefDirVariable()
{
    ZBFileRefPtr defaultTexts = prefFolderItem(kPrefLevelDefault, "texts");
    ZBFileRefPtr userTexts = prefFolderItem(kPrefLevelUser, "texts");
    if (!defaultTexts || !userTexts)
        return;
    const QString a = defaultTexts->filePath(), b = userTexts->filePath();
    if (a.isEmpty() || b.isEmpty())
        return;
    qputenv("GalvoraTextPrefDir", (a + '\n' + b).toUtf8());
}

// Each entry maps sources of three kinds to one "TargetUTI"; an entry without a target is skipped,
// and a missing or unreadable file registers nothing. The source lists are separated by commas:
// "eps, ps" under "SourceExtension" registers "eps" and "ps" separately.
void ZPreviewPrefEnvironment::loadUTIMap()
{
    ZBFileRefPtr file = prefItem(kPrefLevelDefault, "texts", "UTIMap.plist");
    const std::optional<QByteArray> data = file ? file->readData() : std::nullopt;
    const std::optional<PlistDict> dict = data ? plistFromData(*data) : std::nullopt;
    const PlistArray* list = dict ? dict->array_ForKey("UTIMap") : nullptr;
    if (!list)
        return;
    for (int64_t i = 0; i < list->count(); ++i) {
        const PlistDict* entry = list->dictionary_AtIndex(i);
        const QString* target = entry ? entry->string_ForKey("TargetUTI") : nullptr;
        if (!target || target->isEmpty())
            continue;
        const auto items = [entry](const char* key) {
            const QString* s = entry->string_ForKey(key);
            return s ? s->split(',', Qt::SkipEmptyParts) : QStringList();
        };
        // Codes are not trimmed, unlike the extensions and UTIs below, since a space can be one of
        // the four characters, as in 'PDF '.
        for (const QString& code : items("SourceOSType")) {
            uint32_t type = 0;
            if (fourCharCodeFromString(code, &type))
                registerGraphicTypeUTI(type, QString(), QString(), *target);
        }
        for (const QString& extension : items("SourceExtension"))
            registerGraphicTypeUTI(0, extension.trimmed(), QString(), *target);
        for (const QString& source : items("SourceUTI"))
            registerGraphicTypeUTI(0, QString(), source.trimmed(), *target);
    }
}

// False means that the helper is to be reported missing, which also happens when the resources
// folder cannot be had.
bool ZPreviewPrefEnvironment::locateTexturesApp()
{
    ZBFileRefPtr resources = userResourcesFolder();
    if (!resources)
        return false;
    ZHelperStatus& status = sharedTexturesStatus();
    const QFileInfoList entries = QDir(resources->filePath()).entryInfoList(QDir::Files | QDir::System | QDir::Hidden);
    for (const QFileInfo& info : entries) {
        if (info.fileName().startsWith('.'))
            continue;
        ZBFileRefPtr file = ZBFileRef::fileRefWithPath(info.filePath());
        if (info.isSymLink() ? false : info.isDir())
            continue;
        ZBFileRefPtr target = ZBAlias::resolveAliasFRef_withMountFlag(file, false);
        if (!target) {
            file->moveToTrashFolder();
            continue;
        }
        uint32_t creator = 0;
        if (target->isApplicationWithSign(&creator) && isTexturesCreator(creator)) {
            file->moveToTrashFolder();
            if (status.exists())
                status.set(target, true);
        }
    }
    // A helper that is not wanted, or one already known, is no reason for a report.
    if (!status.mUses || status.exists())
        return true;
    // Both spellings of the creator are tried in turn, and the first application found is kept.
    for (uint32_t creator : {0x2A544558u, 0x2A546558u}) {  // '*TEX', '*TeX'
        if (ZBFileRefPtr app = findApplication(QString(), creator)) {
            status.set(app, true);
            return true;
        }
    }
    return false;
}

// The cache preferences are written even without a user folder. The file gets a fresh holder, so
// mPrefFile keeps referring to what was loaded at launch. The result of the writing is not needed
// here, because writePreviewerPrefFile() shows its own alert.
void ZPreviewPrefEnvironment::savePreferences()
{
    ZBCachePrefsDict::sharedCachePrefsDict().writeCachePrefPlists();
    if (!mFolders.userFolder)
        return;
    ZBFileRefPtr file = prefFileInFolder(kPrefLevelUser | kPrefLevelCreate, mFolders.userFolder, kPrefFileName);
    if (!file)
        return;
    writePreviewerPrefFile(*newPreviewerPrefFile(file));
}

int ZPreviewPrefEnvironment::trashObsoleteItems()
{
    if (!mFolders.userFolder)
        return 0;
    struct Item {
        const char* folder;
        const char* name;
        bool isFolder;
    };
    // A null folder means the root of the user folder. Folders are looked up without the create
    // flag, so the cleanup does not make what it is about to remove.
    const Item items[] = {{nullptr, "Galvora Pref", false},
                          {nullptr, "RecentFile", true},
                          {"texts", "RecentFiles.plist", false},
                          {"texts", "PrintFormat.plist", false},
                          {"texts", "PrintInfo.plist", false}};
    int moved = 0;
    for (const Item& item : items) {
        ZBFileRefPtr file;
        if (item.isFolder) {
            file = prefFolderItem(kPrefLevelUser, QString::fromUtf8(item.name));
        } else {
            ZBFileRefPtr dir =
                item.folder ? prefFolderItem(kPrefLevelUser, QString::fromUtf8(item.folder)) : mFolders.userFolder;
            file = dir ? prefFileInFolder(0, dir, QString::fromUtf8(item.name)) : nullptr;
        }
        // A missing item is passed over without ending the loop: if only "RecentFile" and
        // "PrintInfo.plist" exist and both can be moved, the result is 2.
        if (!file || !file->fileExists())
            continue;
        if (!file->moveToTrashFolder())
            break;
        ++moved;
    }
    return moved;
}
