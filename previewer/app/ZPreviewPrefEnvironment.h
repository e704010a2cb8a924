// The previewer's preference environment: the default folder "DefaultPrefs" of the
// application's resources and the user folder "Galvora Preferences", found and prepared at
// launch (subfolders, glyph maps of a new version, environment variables for child
// processes, the preference file, the type map of graphics files, the font finders), and the
// writing of the preferences and removal of obsolete items at quit.
#pragma once

#include "ZBFileRef.h"
#include "ZPrefFolders.h"

#include <QString>

#include <memory>

class ZMainPrefFile;

class ZPreviewPrefEnvironment {
public:
    // The launch's outcome: an error key stops the program.
    struct SetupResult {
        bool ok = true;
        QString errorKey;      // "Preferences.CantMakeUserPref", "Preferences.IsNotDir"
        QString errorMessage;  // the message shown (the last error message)
        bool broken = false;   // "DefaultPrefs" is missing
    };

    ZPreviewPrefEnvironment();
    ~ZPreviewPrefEnvironment();
    ZPreviewPrefEnvironment(const ZPreviewPrefEnvironment&) = delete;
    ZPreviewPrefEnvironment& operator=(const ZPreviewPrefEnvironment&) = delete;

    // The program-wide environment; null until the launch made one.
    static ZPreviewPrefEnvironment* shared();
    static void setShared(ZPreviewPrefEnvironment* environment);

    SetupResult setup();
    void savePreferences();
    // Moves the obsolete items of the user folder to the Trash, stopping at the first that
    // cannot be moved; the number moved.
    int trashObsoleteItems();

    const ZPrefFolderPair& folders() const { return mFolders; }
    const ZBFileRefPtr& defaultFolder() const { return mFolders.defaultFolder; }
    const ZBFileRefPtr& userFolder() const { return mFolders.userFolder; }
    const QString& prefFileVersion() const { return mVersion; }
    bool helperMissing() const { return mHelperMissing; }
    bool takeHelperMissing()
    {
        const bool missing = mHelperMissing;
        mHelperMissing = false;
        return missing;
    }
    ZMainPrefFile* prefFile() const { return mPrefFile.get(); }

    // The subfolder (a path of names joined by "/") of the level's root; flag 8 makes it.
    // Failures are shown in an alert and give null.
    ZBFileRefPtr prefFolderItem(int flags, const QString& name) const;
    // The file of that name in the level's subfolder; null when missing.
    ZBFileRefPtr prefItem(int flags, const QString& folder, const QString& name) const;
    ZBFileRefPtr userResourcesFolder() const { return prefFolderItem(kPrefLevelUser | kPrefLevelCreate, "resources"); }
    // The Japanese font map file of the kind at the level; null when the level's folder is missing.
    ZBFileRefPtr jfmMapPrefFile(int flags, int kind, bool plist) const;

private:
    void refreshGlyphMaps();
    void setTextPrefDirVariable();
    void loadUTIMap();
    bool locateTexturesApp();
    void installLookups();

    ZPrefFolderPair mFolders;
    bool mHelperMissing = false;
    QString mVersion;
    std::unique_ptr<ZMainPrefFile> mPrefFile;
};
