// The two preference folders of an application and the look-ups in them: the default folder
// "DefaultPrefs" inside the application and the user folder ("Morvane Preferences", "Galvora
// Preferences") in the user's Preferences folder. Each application's preference environment
// holds one folder pair; every part reaches its preference items through these look-ups.
#pragma once

#include "ZBFileRef.h"

#include <QString>

// Level flags of the look-ups.
enum : int {
    kPrefLevelDefault = 1,  // the folder inside the application
    kPrefLevelUser = 2,     // set: the user folder; clear: the default folder
    kPrefLevelFork = 4,     // with kPrefLevelCreate on a file: a new file gets a resource fork
    kPrefLevelCreate = 8,   // the item is made when missing
};

inline constexpr const char* kDefaultPrefsFolderName = "DefaultPrefs";

struct ZPrefFolderPair {
    ZBFileRefPtr defaultFolder;
    ZBFileRefPtr userFolder;
    // The user folder's own name; like "DefaultPrefs", it names the level's root itself.
    QString userFolderName;
};

// A folder below the level's root ("a/b" allowed). "DefaultPrefs" and the user folder's name
// give the root. With kPrefLevelCreate a missing last component is made. Failures show their
// alert ("Preferences.CantMakeUserPref", "Preferences.IsNotDir") and give null; a missing item
// without kPrefLevelCreate gives null silently.
ZBFileRefPtr prefFolderItem(const ZPrefFolderPair* pair, int flags, const QString& name);
// `prefFileInFolder` in `prefFolderItem` with the same flags.
ZBFileRefPtr prefFileItem(const ZPrefFolderPair* pair, int flags, const QString& folder, const QString& name);
// `prefFileInFolder` in the pair's folder of the level; null when that folder is missing.
ZBFileRefPtr prefFileAtLevelOf(const ZPrefFolderPair* pair, int flags, const QString& name);
// The path of `prefFileItem`, null when there is none.
QString prefFilePath(const ZPrefFolderPair* pair, int flags, const QString& folder, const QString& name);

// The folder of that name in the parent, made when missing. Throws ZError
// "Preferences.CantMakeUserPref" when it cannot be made and "Preferences.IsNotDir" when a
// file is in its place, naming the parent's path joined with the name.
ZBFileRefPtr ensureUserPrefSubfolder(const ZBFileRefPtr& parent, const QString& name);

// Shows the alert of the key about the folder's path joined with the item name (either alone
// when the other is missing).
void alertPrefFolderError(const QString& key, const ZBFileRefPtr& folder, const QString& name);
