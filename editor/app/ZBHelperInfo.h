// The applications the editor drives: the registry of the two registered helpers (the
// previewer Galvora, 'gVlv', and the spelling checker, 'XCLB', which here is the editor's own
// checker: it has no file and is usable once a dictionary is installed), the user's list of
// other helpers, the scan at launch that finds their files (a running copy, the suite's
// launcher, the previewer next to the editor on a new version) and finding an application
// file by name.
#pragma once

#include "PlistValue.h"
#include "ZBAlias.h"
#include "ZBFileRef.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

inline constexpr uint32_t kHelperSignPreviewer = 0x67566C76;  // gVlv
inline constexpr uint32_t kHelperSignSpelling = 0x58434C42;   // XCLB

class ZBHelperInfo;
class ZBPathListPanel;
using ZBHelperInfoPtr = std::shared_ptr<ZBHelperInfo>;

class ZBHelperInfo {
public:
    ZBHelperInfo(uint32_t sign, const QString& name);
    static ZBHelperInfoPtr initWithSign_name(uint32_t sign, const QString& name);

    const ZBFileRefPtr& fileRef() const { return mFRef; }
    void setFRef(const ZBFileRefPtr& file);
    void setUsesFRef(const ZBFileRefPtr& file);
    void clearFile();
    // Whether the record has a usable file: its file, else its alias's target, else the
    // alias's stored path, each existing and not in the Trash.
    bool validateFile();
    void setHelperInfo(const ZBHelperInfo& other);
    bool uses() const { return mUses; }
    void setUses(bool uses) { mUses = uses; }
    ZBHelperInfoPtr duplicate() const;
    uint32_t sign() const { return mSign; }
    const QString& name() const { return mName; }
    const ZBAliasPtr& alias() const { return mAlias; }

private:
    ZBFileRefPtr mFRef;
    bool mUses = false;
    uint32_t mSign = 0;
    QString mName;
    ZBAliasPtr mAlias;
};

const std::vector<ZBHelperInfoPtr>& registeredHelpers();
ZBHelperInfoPtr registeredHelperWithSign(const std::vector<ZBHelperInfoPtr>& list, uint32_t sign);

// The launch scan: true when every used registered helper has a file. `editorFolder` is the
// folder of the running editor (its bin folder) unless a test gives another.
bool scanHelperApplications(bool newVersion, const QString& editorFolder = QString());
// Whether the last scan missed a used helper, and which.
bool helperApplicationMissing();
QString missingHelperName();
// The previewer link from the registered previewer.
void connectHelperApplications();

// The previewer next to a folder: "Galvora" in the folder itself, else in an entry whose name
// begins with "Galvora". With a version, only a greater version is taken.
bool findPreviewerNear(const QString& folder, ZBHelperInfo& record, const QString& version);
bool adoptPreviewerAt(const QString& folder, ZBHelperInfo& record, const QString& version);

ZBFileRefPtr findRegisteredHelperFile(const QString& name);
ZBFileRefPtr findOtherHelperFile(const QString& name);
ZBFileRefPtr findHelperApplicationByName(const QString& name);
// Equal names, case aside and one ".app" suffix on either.
bool sameApplicationName(const QString& a, const QString& b);

// The user's other helpers under "OtherHelperFiles" of the "Each" group.
class ZBOtherHelperListPref {
public:
    static PlistArray aliasItemList();
    static void setAliasItemList(const PlistArray& list);
    static void forgetCachedList();
    // The one list panel of the other helpers, made on first use and brought to the front.
    static ZBPathListPanel* openOtherHelperListPanel();
};

// Alias item lists of the "Each" group: items are dictionaries with the live alias under
// "@alias". A missing key is filled once from the old preference subfolder of alias files
// (none: an empty list).
PlistArray readAliasItemList(const QString& key, const QString& oldFolderName);
void writeAliasItemList(const QString& key, const PlistArray& items);

// CFBundleShortVersionString of a program's information file (share/<program>/Info.plist
// beside its bin folder, or Info.plist inside a bundle folder); null when there is none.
QString bundleShortVersionOfFile(const ZBFileRefPtr& file);
