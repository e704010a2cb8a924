/*
 * Turns a folder pair, level flags and a name into a file reference. One flag bit picks the root,
 * prefFolderItem finds or makes a folder below it, and the file look-ups hand that folder, or the
 * root itself, to prefFileInFolder. Failures in prefFolderItem are shown as alerts and come back
 * as null, while ensureUserPrefSubfolder throws ZError and leaves showing it to the caller.
 */
#include "ZPrefFolders.h"

#include "ZBCachePrefsDict.h"
#include "ZBPaths.h"
#include "ZError.h"

namespace {

ZBFileRefPtr levelRoot(const ZPrefFolderPair* pair, int flags)
{
    if (!pair)
        return nullptr;
    // Only the user bit is tested, so flags of 0 or of kPrefLevelCreate alone select the default
    // folder.
    return (flags & kPrefLevelUser) ? pair->userFolder : pair->defaultFolder;
}

}  // namespace

void alertPrefFolderError(const QString& key, const ZBFileRefPtr& folder, const QString& name)
{
    const QString folderPath = folder ? folder->filePath() : QString();
    QString path;
    if (folderPath.isEmpty())
        path = name;
    else if (name.isEmpty())
        path = folderPath;
    else
        path = appendPathComponents(folderPath, QString(), name);
    ZError(key, path).alert();
}

ZBFileRefPtr prefFolderItem(const ZPrefFolderPair* pair, int flags, const QString& name)
{
    const ZBFileRefPtr root = levelRoot(pair, flags);
    if (!root)
        return nullptr;
    // Either name gives the root of the level in the flags: "DefaultPrefs" with kPrefLevelUser
    // yields the user folder. The root is returned here without a check that it exists on disk.
    if (name == QLatin1String(kDefaultPrefsFolderName) ||
        (!pair->userFolderName.isEmpty() && name == pair->userFolderName))
        return root;
    if (name.isEmpty())
        return nullptr;
    ZBFileRefPtr found = resolvePathFromFileRef(root, name, 0);
    if (found && found->fileExists()) {
        if (!found->isDirectory()) {
            alertPrefFolderError(QStringLiteral("Preferences.IsNotDir"), root, name);
            return nullptr;
        }
        return found;
    }
    if (!(flags & kPrefLevelCreate))
        return nullptr;
    // Reached only when nothing exists at that name, so a file in the way has already been
    // reported as "Preferences.IsNotDir".
    found = resolvePathFromFileRef(root, name, 1);
    if (!found || !found->isDirectory()) {
        alertPrefFolderError(QStringLiteral("Preferences.CantMakeUserPref"), root, name);
        return nullptr;
    }
    return found;
}

ZBFileRefPtr prefFileItem(const ZPrefFolderPair* pair, int flags, const QString& folder, const QString& name)
{
    const ZBFileRefPtr dir = prefFolderItem(pair, flags, folder);
    return dir ? prefFileInFolder(flags, dir, name) : nullptr;
}

ZBFileRefPtr prefFileAtLevelOf(const ZPrefFolderPair* pair, int flags, const QString& name)
{
    const ZBFileRefPtr root = levelRoot(pair, flags);
    // The root must be a folder on disk here, which the root short cut in prefFolderItem does not
    // check.
    if (!root || !root->isDirectory())
        return nullptr;
    return prefFileInFolder(flags, root, name);
}

QString prefFilePath(const ZPrefFolderPair* pair, int flags, const QString& folder, const QString& name)
{
    const ZBFileRefPtr file = prefFileItem(pair, flags, folder, name);
    return file ? file->filePath() : QString();
}

ZBFileRefPtr ensureUserPrefSubfolder(const ZBFileRefPtr& parent, const QString& name)
{
    const QString parentPath = parent ? parent->filePath() : QString();
    // Joined before the checks because the errors below, even the one for a null parent, name this
    // path.
    const QString path = appendPathComponents(parentPath, QString(), name);
    if (!parent || parentPath.isEmpty() || name.isEmpty())
        throw ZError(QStringLiteral("Preferences.CantMakeUserPref"), path);
    ZBFileRefPtr found = parent->findChildWithName(name);
    if (found && found->fileExists()) {
        if (!found->isDirectory())
            throw ZError(QStringLiteral("Preferences.IsNotDir"), path);
        return found;
    }
    found = parent->createChildDirWithName(name);
    if (!found || !found->isDirectory())
        throw ZError(QStringLiteral("Preferences.CantMakeUserPref"), path);
    return found;
}
