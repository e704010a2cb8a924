// The cache preferences: state kept between launches that is no user setting (window states,
// the files open at quit, find history, script buttons, recent documentation files). One
// dictionary, "Caches.plist" in the user preference folder, read on first use and written at
// quit after every registered component stored its value; beside it the "Caches" folder holds
// property-list and text files of free names. Main thread only.
#pragma once

#include "PlistValue.h"
#include "ZBFileRef.h"

#include <QString>
#include <QUrl>

#include <vector>

// The user preference folder of the running application. Until the preference environment
// sets it, it is "$XDG_CONFIG_HOME/<application name> Preferences" ("Morvane" without a name).
QString cachePrefsFolderPath();
// A null path means there is no user preference folder: nothing is read or written.
void setCachePrefsFolderPath(const QString& path);
void resetCachePrefsFolderPath();

// A preference file in a folder. Flag 8 makes a missing file (given a resource fork); a folder
// in its place shows the alert "Preferences.IsNotFile", a file that cannot be made
// "Preferences.CantMakeUserPref"; both give null, as a missing file does without flag 8.
ZBFileRefPtr prefFileInFolder(int flags, const ZBFileRefPtr& folder, const QString& name);

// A component that keeps its state in the cache preferences.
class ZBCachePref {
public:
    virtual ~ZBCachePref();
    // Stores the current value with `ZBCachePrefsDict::storeCachePlist_forKey`.
    virtual void saveCurrentPref() = 0;
};

class ZBCachePrefsDict {
public:
    // Reads "Caches.plist" of the user preference folder; empty when there is none or it
    // cannot be read.
    ZBCachePrefsDict();
    ZBCachePrefsDict(const ZBCachePrefsDict&) = delete;
    ZBCachePrefsDict& operator=(const ZBCachePrefsDict&) = delete;

    // Made on first use, kept until the process ends.
    static ZBCachePrefsDict& sharedCachePrefsDict();

    // The component is not owned; components are program-wide and outlive the dictionary's
    // last write. They are never removed.
    void registerCachePref(ZBCachePref* pref);
    PlistValue cachePlistForKey(const QString& key) const;
    // A null value removes the key.
    void storeCachePlist_forKey(const PlistValue& value, const QString& key);
    // Asks every component, in registration order, to store its value, then replaces
    // "Caches.plist" atomically with the XML form. False when nothing could be written.
    bool writeCachePrefPlists();

    static QUrl URLForCachePrefsDictToWrite(bool create);
    // The "Caches" folder, made when missing; empty when it cannot be had.
    static QUrl URLForCachesDirectory();
    static QUrl url_ForCacheFileWithName(const QString& name);
    // Null when the file is missing, a folder, or no property list.
    static PlistValue cachePlistWithFileName(const QString& name);
    static bool storeCachePlist_withFileName(const PlistValue& plist, const QString& name)
    {
        return storeCachePlist_withFileName_binary(plist, name, false);
    }
    static bool storeCachePlist_withFileName_binary(const PlistValue& plist, const QString& name, bool binary);
    // Null when the file is missing, a folder, or not UTF-8.
    static QString cacheTextWithFileName(const QString& name);
    static bool storeCacheText_withFileName(const QString& text, const QString& name);

private:
    PlistDict mCachesDict;
    std::vector<ZBCachePref*> mCachePrefs;
};
