// The editor's preference environment: the one program-wide object that knows where the
// preferences live. Made in the first half of the launch, it finds the default folder inside
// the application and makes the user folder with its subfolders, decides whether this is a new
// version, refreshes two default files, loads the text preferences, sets the environment that
// every child process inherits and reads the main preference file into the components. At
// quit it writes the preferences and tidies the user folder. Main thread only.
#pragma once

#include "ZPrefFolders.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class ZMainPrefFile;

inline constexpr const char* kUserPrefsFolderName = "Morvane Preferences";
inline constexpr const char* kMainPrefFileName = "Morvane.pref.plist";
inline constexpr const char* kBrokenMessage = "I am broken. Please reinstall me.";

// What the launch set-up needs of the world around it; the program fills it in, tests replace
// parts. The fatal alert shows its message (or, without one, the informative text) and the
// process ends with `exitProcess`.
struct ZPrefEnvironmentHooks {
    std::function<void(const QString& message, const QString& informative)> criticalAlert;
    std::function<void(int status)> exitProcess;
    // The components that need the main preference file, after it was read (helper
    // applications, TeX words, main menus and menu keys); each hook may be empty.
    std::function<void(bool newVersion)> scanHelperApplications;  // gives nothing: flag below
    std::function<bool()> helperApplicationMissing;
    std::function<void()> connectHelperApplications;
    std::function<void()> rebuildTeXCSNameHash;
    std::function<void()> setupMainMenusAtLaunch;
    // After launch and at quit.
    std::function<bool()> installSMJobHelper;  // true when installed or current
    std::function<void()> removeOldHelper;
    std::function<void()> offerEnvironmentUpdate;
    std::function<void()> alertHelperMissing;
    std::function<void()> writeTeXCompletionsToDisk;
    std::function<void()> quitPreviewerAtQuit;
    static ZPrefEnvironmentHooks& shared();
};

class ZPrefEnvironment {
public:
    ZPrefEnvironment();
    ~ZPrefEnvironment();
    ZPrefEnvironment(const ZPrefEnvironment&) = delete;
    ZPrefEnvironment& operator=(const ZPrefEnvironment&) = delete;

    // The program-wide environment, null before the launch and after the quit.
    static ZPrefEnvironment* shared();

    // The launch set-up; a fatal condition shows its alert and ends the process (through the
    // hooks). False when it ended.
    bool setup();
    // The first step of the set-up alone: the default folder with its text preferences, found
    // before anything else of the program is made; false (after the fatal alert) when missing.
    bool findDefaultFolder();
    void initComponents();
    void checkHelperTool();
    void savePreferences();
    void trashObsoleteItems();

    const ZPrefFolderPair& folders() const { return mFolders; }
    const ZBFileRefPtr& defaultFolder() const { return mFolders.defaultFolder; }
    const ZBFileRefPtr& userFolder() const { return mFolders.userFolder; }
    bool isNewVersion() const { return mNewVersion; }
    const QString& prefFileVersion() const { return mPrefFileVersion; }
    bool helperMissing() const { return mHelperMissing; }

    // Only for the launch set-up and tests.
    void setFolders(const ZPrefFolderPair& folders) { mFolders = folders; }

private:
    bool fatal(const QString& message, const QString& informative);
    void refreshDefaultFiles();
    void readEnvironmentFile();
    void exportFolderVariables();

    ZPrefFolderPair mFolders;
    bool mHelperMissing = false;
    QString mPrefFileVersion;
    bool mNewVersion = false;
    bool mHelperChecked = false;
};

// The level lookups of the program-wide environment (null without one).
ZBFileRefPtr prefFolderItem(int flags, const QString& name);
ZBFileRefPtr prefFileItem(int flags, const QString& folder, const QString& name);
QString prefFilePath(int flags, const QString& folder, const QString& name);

// Lines of a user-level UTF-8 text file (CR and CRLF ends become LF, split at LF); none when
// the file is missing or unreadable.
std::optional<QStringList> readPrefLineList(const QString& folder, const QString& name);
// Writes the lines joined by LF as UTF-8 into a user-level file, made when missing, through the
// safe save, with the creator 'mRvn' and type 'utf8'. False for no file or a failed write.
bool writePrefLineList(const QString& folder, const QString& name, const QStringList& lines);

// Sets the variable to the path of the level's folder, else the fallback's; nothing when
// neither exists. Level 0 as fallback means none.
void exportPrefFolderVariable(const QString& variable, int level, const QString& folder, int fallbackLevel,
                              const QString& fallbackFolder);

// Applies one line of "TextPrefs/environments"; false when it sets nothing.
bool applyEnvironmentLine(const QString& line);

bool isJapaneseLanguage();
