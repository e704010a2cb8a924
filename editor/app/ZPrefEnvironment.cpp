/*
 * Settles the preference folders at launch, loads and saves what lies in them and tidies the user
 * folder at quit. setup first fills mFolders, the pair of default and user folder that the later
 * steps and the free look-up functions work from. It then compares versions, and the outcome in
 * mNewVersion steers the refresh of default files, the helper scan and the update offer in
 * checkHelperTool. The constructor registers the object in gEnvironment and the destructor takes
 * it out again, so outside that span the free look-ups give null or an empty path. Saving is a
 * separate call, savePreferences, which the destructor does not make.
 */
#include "ZPrefEnvironment.h"

#include "Bundle.h"
#include "ZBCachePrefsDict.h"
#include "ZBPaths.h"
#include "ZBSafeSave.h"
#include "ZError.h"
#include "ZMainPrefFile.h"
#include "ZMainPrefs.h"
#include "ZProcessEnv.h"
#include "ZTextPrefLists.h"
#include "ZTextPrefs.h"

#include <QDir>

#include <memory>

namespace {

// Not owned. The constructor stores its own address here, so the object made last is the one the
// free look-ups use.
ZPrefEnvironment* gEnvironment = nullptr;

// Parents stand before their children: setup makes the folders in this order and expects
// "TextPrefs" to be there when it comes to "TextPrefs/Dictionary".
const char* const kUserSubfolders[] = {"EditPalettes", "TextPrefs", "TextPrefs/Dictionary",
                                       "TextPrefs/ScriptCollection", "TextPrefs/TeXCSName"};

struct ObsoleteItem {
    const char* name;
    bool folder;
    // With this set, the folder goes to the trash only when holdsOnlyAliases finds nothing else in
    // it.
    bool onlyWhenAliases;
};
// Names are relative to the user folder. The order matters a little, because trashObsoleteItems
// stops at the first item it cannot move.
const ObsoleteItem kObsoleteItems[] = {
    {"Morvane prefs", false, false},
    {"MorvWindows", true, false},
    {"TextPrefs/MacroMenus Folder", true, false},
    {"TextPrefs/TemplateMenus Folder", true, false},
    {"TextPrefs/ScriptMenus Folder", true, false},
    {"TextPrefs/ShellTeXPath", false, false},
    {"TextPrefs/ShellTeXPath.plist", false, false},
    {"PrintInfo.plist", false, false},
    {"PrintFormat.plist", false, false},
    {"Helper", true, true},
    {"Memo", true, true},
};

// The sizes are compared first, so files of different length are told apart without reading them.
bool sameContents(const ZBFileRefPtr& a, const ZBFileRefPtr& b)
{
    return a->fileSize() == b->fileSize() && a->readData() == b->readData();
}

// Whether every entry of the folder is ".DS_Store" or an alias file (a symbolic link here).
bool holdsOnlyAliases(const QString& path)
{
    const QDir dir(path);
    // Hidden and system entries are listed too, so an invisible real file is enough to keep the
    // folder. An empty folder has no entry to object and counts as holding only aliases.
    for (const QFileInfo& info :
         dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        if (info.fileName() == QLatin1String(".DS_Store"))
            continue;
        // QFileInfo::exists follows the link, so a link whose target is gone fails this test and
        // the folder is kept.
        if (info.isSymLink() && info.exists())
            continue;
        return false;
    }
    return true;
}

}  // namespace

ZPrefEnvironmentHooks& ZPrefEnvironmentHooks::shared()
{
    static ZPrefEnvironmentHooks hooks;
    return hooks;
}

ZPrefEnvironment::ZPrefEnvironment()
{
    mFolders.userFolderName = QString::fromLatin1(kUserPrefsFolderName);
    gEnvironment = this;
}

ZPrefEnvironment* ZPrefEnvironment::shared()
{
    return gEnvironment;
}

// Returns false so that callers can write "return fatal(...)". With the plain exit that return is
// not reached, but a replaced exitProcess hook may come back, and then setup must still stop.
bool ZPrefEnvironment::fatal(const QString& message, const QString& informative)
{
    ZPrefEnvironmentHooks& hooks = ZPrefEnvironmentHooks::shared();
    if (hooks.criticalAlert)
        hooks.criticalAlert(message, informative);
    else
        fprintf(stderr, "%s\n", qPrintable(message.isEmpty() ? informative : message));
    if (hooks.exitProcess)
        hooks.exitProcess(1);
    else
        ::exit(1);
    return false;
}

bool ZPrefEnvironment::setup()
{
    // 1. The default folder, which must hold the default text preferences: without them the
    // application is incomplete, and nothing is made in the user's folders.
    if (!findDefaultFolder())
        return false;

    // 2. The user folder and its subfolders.
    if (!mFolders.userFolder) {
        // A user folder handed in through setFolders skips this whole block, so its subfolders are
        // not made here.
        try {
            const ZBFileRefPtr prefs = ZBFileRef::preferencesFolder();
            const QString prefsPath = prefs ? prefs->filePath() : QString();
            // No preferences folder at all is raised as the same error as a failed mkpath, so the
            // handler below covers both.
            if (prefsPath.isEmpty() || !QDir().mkpath(prefsPath))
                throw ZError(QStringLiteral("Preferences.CantMakeUserPref"),
                             appendPathComponents(prefsPath, QString(), QString::fromLatin1(kUserPrefsFolderName)));
            const ZBFileRefPtr user = ensureUserPrefSubfolder(ZBFileRef::fileRefWithPath(prefsPath),
                                                              QString::fromLatin1(kUserPrefsFolderName));
            for (const char* sub : kUserSubfolders) {
                const QString name = QString::fromLatin1(sub);
                // "EditPalettes" has no slash, so cut is -1 and the parent is the user folder. For
                // "TextPrefs/Dictionary" cut is 9: the parent is "TextPrefs" and the folder made
                // in it "Dictionary".
                const qsizetype cut = name.lastIndexOf(QLatin1Char('/'));
                const ZBFileRefPtr parent = cut < 0 ? user : resolvePathFromFileRef(user, name.left(cut), 0);
                ensureUserPrefSubfolder(parent, cut < 0 ? name : name.mid(cut + 1));
            }
            // Stored only after the loop has come through, so a throw on the way leaves userFolder
            // unset and the destructor then skips the tidying.
            mFolders.userFolder = user;
        } catch (const ZError& e) {
            if (e.shouldAlert())
                return fatal(QString(), lastErrorMessage());
            return fatal(QString(), QString());
        }
    }
    // Stands outside the block above so that a folder given by setFolders reaches the preference
    // cache as well.
    setCachePrefsFolderPath(mFolders.userFolder->filePath());

    // 3. The version check against the main preference file, made empty when missing.
    std::unique_ptr<ZMainPrefFile> holder;
    // Starts as true, so a launch that gets no main preference file counts as a new version.
    mNewVersion = true;
    if (const ZBFileRefPtr file = prefFileInFolder(10, mFolders.userFolder, QString::fromLatin1(kMainPrefFileName))) {
        holder = std::make_unique<ZMainPrefFile>(file);
        mPrefFileVersion = mainPrefFileVersion(*holder);
        // Any difference counts, not just a higher number: a file written by 2.1 and opened by 2.0
        // is a new version too.
        mNewVersion = mPrefFileVersion.isNull() || mPrefFileVersion != appShortVersion();
    }

    // 4. Default files refreshed on a new version.
    if (mNewVersion)
        refreshDefaultFiles();

    // 5. Text preferences.
    if (!loadTextPrefFiles())
        return fatal(QString::fromLatin1(kBrokenMessage), QString());

    // 6, 7. The environment of child processes.
    readEnvironmentFile();
    // Runs after the environment file, so if a line there names one of these variables, the
    // program's own value is set later.
    exportFolderVariables();

    // 8, 9. The main preference file into the components, then the components built on it.
    if (holder)
        readMainPrefFile(*holder);
    // Must follow readMainPrefFile, because the hooks called here build on components that already
    // hold their stored values.
    initComponents();
    return true;
}

bool ZPrefEnvironment::findDefaultFolder()
{
    // A folder set beforehand is kept, so setup can call this again after an earlier call without
    // searching the bundle twice.
    if (!mFolders.defaultFolder) {
        const ZBFileRefPtr folder = ZBFileRef::fileRefWithPath(
            appendPathComponents(mainBundleResourcePath(), QString(), QString::fromLatin1(kDefaultPrefsFolderName)));
        if (folder->isDirectory())
            mFolders.defaultFolder = folder;
    }
    if (!mFolders.defaultFolder || !mFolders.defaultFolder->isDirectory())
        return fatal(QString::fromLatin1(kBrokenMessage), QString());
    const ZBFileRefPtr textPrefs =
        resolvePathFromFileRef(mFolders.defaultFolder, QStringLiteral("TextPrefs/TextPref.plist"), 0);
    if (!textPrefs || !textPrefs->fileExists() || textPrefs->isDirectory())
        return fatal(QString::fromLatin1(kBrokenMessage), QString());
    return true;
}

void ZPrefEnvironment::refreshDefaultFiles()
{
    struct Row {
        const char* folder;
        const char* source;
        const char* target;
        // Leaves a target that is already there untouched, whatever it contains. Without it the
        // target is replaced whenever it differs from the source.
        bool keepExisting;
    };
    // words.pl follows the application's copy on each new version. UniCharToTeX.plist is only
    // supplied when absent, so the user's changes to it survive, and its source carries another
    // name.
    const Row rows[] = {{"TextPrefs/TeXCSName", "words.pl", "words.pl", false},
                        {"TextPrefs", "UniCharToTeX_Copy.plist", "UniCharToTeX.plist", true}};
    for (size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        const ZBFileRefPtr targetFolder = prefFolderItem(2, QString::fromLatin1(row.folder));
        if (!targetFolder)
            continue;
        ZBFileRefPtr target = targetFolder->findChildWithName(QString::fromLatin1(row.target));
        // fileExists may not see a link whose target is gone, so the link itself is asked for as
        // well; with keepExisting it also counts as the user's file.
        const bool targetExists = target && (target->fileExists() || QFileInfo(target->filePath()).isSymLink());
        if (targetExists && row.keepExisting)
            continue;
        if (targetExists && i == 0 && target->isDirectory()) {
            QDir(target->filePath()).removeRecursively();
        }
        const ZBFileRefPtr sourceFolder = prefFolderItem(1, QString::fromLatin1(row.folder));
        const ZBFileRefPtr source =
            sourceFolder ? sourceFolder->findChildWithName(QString::fromLatin1(row.source)) : nullptr;
        if (!source || !source->fileExists() || source->isDirectory())
            continue;
        // Looked up afresh, because the step above may have removed what the first look-up found.
        target = targetFolder->findChildWithName(QString::fromLatin1(row.target));
        if (target && target->fileExists()) {
            // An identical file is left alone, which spares a delete and a copy.
            if (sameContents(source, target))
                continue;
            target->deleteFile();
        }
        source->copyIntoDirectory_rename(*targetFolder, QString::fromLatin1(row.target));
    }
}

// Splits at the first equals sign, so "A=b=c" sets A to "b=c". Nothing is trimmed: spaces around
// the sign become part of the name or the value.
bool applyEnvironmentLine(const QString& rawLine)
{
    QString line = rawLine;
    // Lines are split at LF, so a file with CRLF ends leaves a CR here that would otherwise end up
    // in the value.
    if (line.endsWith(QLatin1Char('\r')))
        line.chop(1);
    if (line.startsWith(QLatin1Char('#')))
        return false;
    // -1 means there is no equals sign and 0 an empty name; neither line sets anything.
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (eq <= 0)
        return false;
    return setEnvironmentString(line.left(eq), line.mid(eq + 1));
}

void ZPrefEnvironment::readEnvironmentFile()
{
    // A missing or unreadable file is no error: the launch goes on with the environment as it is.
    const ZBFileRefPtr folder = prefFolderItem(2, QStringLiteral("TextPrefs"));
    const ZBFileRefPtr file = folder ? folder->findChildWithName(QStringLiteral("environments")) : nullptr;
    if (!file || !file->fileExists() || file->isDirectory())
        return;
    const std::optional<QByteArray> data = file->readData();
    if (!data)
        return;
    for (const QString& line : QString::fromUtf8(*data).split(QLatin1Char('\n')))
        applyEnvironmentLine(line);
}

void exportPrefFolderVariable(const QString& variable, int level, const QString& folder, int fallbackLevel,
                              const QString& fallbackFolder)
{
    ZBFileRefPtr found = prefFolderItem(level, folder);
    if (!found && fallbackLevel)
        found = prefFolderItem(fallbackLevel, fallbackFolder);
    if (found)
        setEnvironmentString(variable, found->filePath());
}

void ZPrefEnvironment::exportFolderVariables()
{
    exportPrefFolderVariable(QStringLiteral("MorvaneDefaultPrefDir"), 1, QString::fromLatin1(kDefaultPrefsFolderName),
                             0, {});
    exportPrefFolderVariable(QStringLiteral("MorvaneUserPrefDir"), 2, QString::fromLatin1(kUserPrefsFolderName), 0, {});
    exportPrefFolderVariable(QStringLiteral("MorvaneShellCommands"), 1, QStringLiteral("ShellCommands"), 0, {});
    // The default level is tried first, and the user's folder is used only when that gives none.
    exportPrefFolderVariable(QStringLiteral("MorvaneScriptCollection"), 1, QStringLiteral("TextPrefs/ScriptCollection"),
                             2, QStringLiteral("TextPrefs/ScriptCollection"));
    // An empty text leaves UserLanguage as it was instead of setting it to nothing.
    // isJapaneseLanguage tests the same text.
    const QString language = localizedString(QStringLiteral("Language"));
    if (!language.isEmpty())
        setEnvironmentString(QStringLiteral("UserLanguage"), language);
    setPerlUnicodeEnvironment();
}

void ZPrefEnvironment::initComponents()
{
    ZPrefEnvironmentHooks& hooks = ZPrefEnvironmentHooks::shared();
    if (hooks.scanHelperApplications) {
        hooks.scanHelperApplications(mNewVersion);
        // Asked after the scan, whose result it reports. The answer is kept until checkHelperTool,
        // which shows the alert.
        mHelperMissing = hooks.helperApplicationMissing && hooks.helperApplicationMissing();
    }
    if (hooks.connectHelperApplications)
        hooks.connectHelperApplications();
    if (hooks.rebuildTeXCSNameHash)
        hooks.rebuildTeXCSNameHash();
    if (hooks.setupMainMenusAtLaunch)
        hooks.setupMainMenusAtLaunch();
    ZMenuKeyPref::shared().load();
}

// Tries to install the helper and offers the environment update on a new version or after a failed
// installation. A failure is remembered in the preference RedoVersionUp, so a later launch offers
// the update again even when its version is no longer new.
void ZPrefEnvironment::checkHelperTool()
{
    ZPrefEnvironmentHooks& hooks = ZPrefEnvironmentHooks::shared();
    if (hooks.installSMJobHelper) {
        const bool installed = hooks.installSMJobHelper();
        if (!installed)
            setEachPrefObject(PlistValue(true), QStringLiteral("RedoVersionUp"));
        // Must be read before the success branch clears the key: after an earlier failure and a
        // success now, redoFlag is still true and the offer is made one last time.
        const PlistValue redo = eachPrefObjectForKey(QStringLiteral("RedoVersionUp"));
        const bool redoFlag = redo.boolean().value_or(false);
        if (installed) {
            setEachPrefObject(PlistValue(), QStringLiteral("RedoVersionUp"));
            if (hooks.removeOldHelper)
                hooks.removeOldHelper();
        }
        // mHelperChecked limits the new-version offer to the first call on this object; the redo
        // flag is not limited that way.
        if ((redoFlag || (!mHelperChecked && mNewVersion)) && hooks.offerEnvironmentUpdate)
            hooks.offerEnvironmentUpdate();
    }
    mHelperChecked = true;
    if (mHelperMissing) {
        // Cleared before the alert, so a second call does not show it again.
        mHelperMissing = false;
        if (hooks.alertHelperMissing)
            hooks.alertHelperMissing();
    }
}

void ZPrefEnvironment::savePreferences()
{
    ZBCachePrefsDict::sharedCachePrefsDict().writeCachePrefPlists();
    // 10 asks for the user-level file and makes it when missing, where 2 would only find it.
    if (const ZBFileRefPtr file = prefFileInFolder(10, mFolders.userFolder, QString::fromLatin1(kMainPrefFileName))) {
        ZMainPrefFile holder(file);
        writeMainPrefFile(holder);
    }
    saveUserTextPrefs();
    if (ZPrefEnvironmentHooks::shared().writeTeXCompletionsToDisk)
        ZPrefEnvironmentHooks::shared().writeTeXCompletionsToDisk();
    ZSkipSpellPref::shared().saveLearnedWords();
}

// The previewer is told to quit before the tidying, and gEnvironment stays set until both are
// done, so look-ups made meanwhile still work.
ZPrefEnvironment::~ZPrefEnvironment()
{
    if (ZPrefEnvironmentHooks::shared().quitPreviewerAtQuit)
        ZPrefEnvironmentHooks::shared().quitPreviewerAtQuit();
    if (mFolders.userFolder)
        trashObsoleteItems();
    // If another environment was made since, it has taken over the pointer and must stay
    // registered.
    if (gEnvironment == this)
        gEnvironment = nullptr;
}

void ZPrefEnvironment::trashObsoleteItems()
{
    for (const ObsoleteItem& item : kObsoleteItems) {
        const QString name = QString::fromLatin1(item.name);
        ZBFileRefPtr found;
        if (item.folder) {
            // Resolving the plain path first lets an absent folder be skipped before the level
            // look-up is asked for it.
            const ZBFileRefPtr candidate = resolvePathFromFileRef(mFolders.userFolder, name, 0);
            if (!candidate || !candidate->fileExists())
                continue;
            found = prefFolderItem(&mFolders, 2, name);
        } else {
            found = prefFileInFolder(2, mFolders.userFolder, name);
        }
        if (!found || !found->fileExists())
            continue;
        if (item.onlyWhenAliases && !holdsOnlyAliases(found->filePath()))
            continue;
        // A failed move ends the whole pass; the remaining items stay and are tried at the next
        // quit.
        if (!found->moveToTrashFolder())
            return;
    }
}

// ---- look-ups of the program-wide environment

ZBFileRefPtr prefFolderItem(int flags, const QString& name)
{
    ZPrefEnvironment* env = ZPrefEnvironment::shared();
    return env ? prefFolderItem(&env->folders(), flags, name) : nullptr;
}

ZBFileRefPtr prefFileItem(int flags, const QString& folder, const QString& name)
{
    ZPrefEnvironment* env = ZPrefEnvironment::shared();
    return env ? prefFileItem(&env->folders(), flags, folder, name) : nullptr;
}

QString prefFilePath(int flags, const QString& folder, const QString& name)
{
    ZPrefEnvironment* env = ZPrefEnvironment::shared();
    return env ? prefFilePath(&env->folders(), flags, folder, name) : QString();
}

// A file that ends in a line break gives a last empty string, and an empty file gives one empty
// string, so callers must expect empty lines.
std::optional<QStringList> readPrefLineList(const QString& folder, const QString& name)
{
    const ZBFileRefPtr file = prefFileItem(2, folder, name);
    const std::optional<QByteArray> data = file ? file->readData() : std::nullopt;
    if (!data)
        return std::nullopt;
    QString text = QString::fromUtf8(*data);
    // CRLF has to go first: replacing lone CRs first would turn each CRLF into two line ends.
    // "a\r\nb\rc" becomes three lines.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text.split(QLatin1Char('\n'));
}

bool writePrefLineList(const QString& folder, const QString& name, const QStringList& lines)
{
    const ZBFileRefPtr file = prefFileItem(10, folder, name);
    if (!file)
        return false;
    // Set before the comparison, so a file whose contents are current still gets its type and
    // creator.
    file->setHFSSign_hfsType(0x6D52766E /* 'mRvn' */, 0x75746638 /* 'utf8' */);
    const QByteArray data = lines.join(QLatin1Char('\n')).toUtf8();
    // Unchanged contents count as success without a save, so the file is not rewritten.
    if (file->fileSize() == uint64_t(data.size()) && file->readData() == data)
        return true;
    return safeSaveData(file, data);
}

bool isJapaneseLanguage()
{
    return localizedString(QStringLiteral("Language")) == QLatin1String("Japanese");
}
