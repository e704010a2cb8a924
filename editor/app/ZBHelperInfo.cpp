/*
 * Keeps the records of the applications the editor works with and finds usable files for them. The
 * registered records sit in one list made on first use and are changed in place, so the launch
 * scan, the previewer link and the lookup by name see the same state. The scan first moves
 * matching entries of the user's list into the records, then looks for missing files and leaves
 * its verdict in two globals. The user's list is held in a cache in front of the preference store,
 * and setting it updates both.
 */
#include "ZBHelperInfo.h"

#include "ZBPathListPanel.h"

#include "LaunchServices.h"
#include "PlistCodec.h"
#include "ZBAEHelpers.h"
#include "ZBPaths.h"
#include "ZMainPrefFile.h"
#include "ZMainPrefs.h"
#include "ZPrefEnvironment.h"
#include "ZPreviewerLink.h"
#include "ZSpellChecker.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFileInfo>

#include <optional>

namespace {

// Verdict of the last scan. The scan resets this and the name below at its start, so before a
// first scan nothing counts as missing.
bool gHelperMissing = false;
QString gMissingHelperName;
// No value means the list has not been read yet, which an empty list could not express.
std::optional<PlistArray> gOtherHelperList;

// A null reference counts as unusable, so the result of a failed lookup can be passed straight in.
bool helperFileUsable(const ZBFileRefPtr& file)
{
    return file && file->fileExists() && !file->isInTrashFolder();
}

const char* const kOtherHelperKey = "OtherHelperFiles";

}  // namespace

// ---- records

ZBHelperInfo::ZBHelperInfo(uint32_t sign, const QString& name) : mSign(sign), mName(name) {}

ZBHelperInfoPtr ZBHelperInfo::initWithSign_name(uint32_t sign, const QString& name)
{
    return std::make_shared<ZBHelperInfo>(sign, name);
}

// File and alias change together: the alias is made anew from the file, and a null file clears
// both. validateFile falls back on this alias when the file is no longer usable.
void ZBHelperInfo::setFRef(const ZBFileRefPtr& file)
{
    mFRef = file;
    mAlias = file ? ZBAlias::aliasWithFRef(file) : nullptr;
}

void ZBHelperInfo::setUsesFRef(const ZBFileRefPtr& file)
{
    setFRef(file);
    mUses = true;
}

void ZBHelperInfo::clearFile()
{
    setFRef(nullptr);
    mUses = false;
}

// More than a test: when the alias or its stored path leads to a usable file, the record takes
// that file and a new alias. Callers must therefore read fileRef() after this call, not before.
// For the spelling sign, true says nothing about fileRef(), which may be null.
bool ZBHelperInfo::validateFile()
{
    if (mSign == kHelperSignSpelling)
        // The editor's own checker: usable once a dictionary is installed.
        return !ZHunspellChecker::dictionaryPath().isEmpty();
    if (helperFileUsable(mFRef))
        return true;
    if (mAlias) {
        if (const ZBFileRefPtr target = mAlias->targetFRefResolvingWithMountFlag(false); helperFileUsable(target)) {
            setFRef(target);
            return true;
        }
        const QString path = mAlias->infoPath();
        if (!path.isEmpty())
            if (const ZBFileRefPtr stored = ZBFileRef::fileRefWithPath(path); helperFileUsable(stored)) {
                setFRef(stored);
                return true;
            }
    }
    return false;
}

// Sign and name stay as they are. The alias is made from the copied file, not shared with the
// other record.
void ZBHelperInfo::setHelperInfo(const ZBHelperInfo& other)
{
    setFRef(other.mFRef);
    mUses = other.mUses;
}

ZBHelperInfoPtr ZBHelperInfo::duplicate() const
{
    ZBHelperInfoPtr copy = initWithSign_name(mSign, mName);
    copy->setHelperInfo(*this);
    return copy;
}

// The list is const but its records are not: callers share them through the pointers. Only the
// previewer starts in use, so the scan passes over the spelling record until its use is switched
// on.
const std::vector<ZBHelperInfoPtr>& registeredHelpers()
{
    static const std::vector<ZBHelperInfoPtr> list = [] {
        std::vector<ZBHelperInfoPtr> l;
        l.push_back(ZBHelperInfo::initWithSign_name(kHelperSignPreviewer, QStringLiteral("Galvora")));
        l.back()->setUses(true);
        l.push_back(ZBHelperInfo::initWithSign_name(kHelperSignSpelling, QStringLiteral("Excalibur")));
        return l;
    }();
    return list;
}

ZBHelperInfoPtr registeredHelperWithSign(const std::vector<ZBHelperInfoPtr>& list, uint32_t sign)
{
    for (const ZBHelperInfoPtr& h : list)
        if (h->sign() == sign)
            return h;
    return nullptr;
}

// ---- versions and the previewer next to the editor

QString bundleShortVersionOfFile(const ZBFileRefPtr& file)
{
    if (!file || file->filePath().isEmpty())
        return {};
    const QFileInfo info(file->filePath());
    QString plistPath;
    // A folder holds its own Info.plist. For a plain file the path goes by way of the parent
    // folder: /opt/suite/bin/Galvora leads to /opt/suite/share/galvora/Info.plist once cleanPath
    // has removed the "..".
    if (info.isDir())
        plistPath = QDir(info.filePath()).filePath(QStringLiteral("Info.plist"));
    else
        plistPath =
            QDir(info.absolutePath()).filePath(QStringLiteral("../share/%1/Info.plist").arg(info.fileName().toLower()));
    const PlistReadResult r = readPlistFile(QDir::cleanPath(plistPath));
    const PlistDict* dict = r.value.dict();
    const PlistValue v = dict ? dict->value("CFBundleShortVersionString") : PlistValue();
    return v.isString() ? *v.string() : QString();
}

// Gives the record the previewer in this folder if it bears the previewer's sign and passes the
// version test. When the result is false the record is unchanged.
bool adoptPreviewerAt(const QString& folder, ZBHelperInfo& record, const QString& version)
{
    const QString path = QDir(folder).filePath(QStringLiteral("Galvora"));
    const ZBFileRefPtr candidate = ZBFileRef::fileRefWithPath(path);
    uint32_t creator = 0;
    if (!candidate || !candidate->fileExists() || candidate->isDirectory() ||
        !candidate->isApplicationWithSign(&creator) || creator != kHelperSignPreviewer)
        return false;
    // The file already in use succeeds before the version test, which it would fail, being no
    // greater than itself.
    if (record.uses() && record.fileRef() && record.fileRef()->filePath() == candidate->filePath())
        return true;
    // Equal versions are refused: with 2.1 given, a 2.0 or 2.1 candidate is turned down and 2.2 is
    // taken. A candidate without a readable version is turned down too.
    if (!version.isEmpty()) {
        const QString candidateVersion = bundleShortVersionOfFile(candidate);
        if (candidateVersion.isEmpty() || compareVersionNumbers(candidateVersion, version) <= 0)
            return false;
    }
    record.setUsesFRef(candidate);
    return true;
}

bool findPreviewerNear(const QString& folder, ZBHelperInfo& record, const QString& version)
{
    if (adoptPreviewerAt(folder, record, version))
        return true;
    // Subfolders are tried in name order and the first one accepted ends the search, even if a
    // later one holds a greater version.
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& entry : entries) {
        const QString name = entry.fileName();
        if (name.startsWith(u'.') || !name.startsWith(QLatin1String("Galvora")))
            continue;
        if (adoptPreviewerAt(entry.absoluteFilePath(), record, version))
            return true;
    }
    return false;
}

// ---- the launch scan

bool scanHelperApplications(bool newVersion, const QString& editorFolder)
{
    const std::vector<ZBHelperInfoPtr>& helpers = registeredHelpers();
    gHelperMissing = false;
    gMissingHelperName.clear();

    // Other helpers that are registered helpers move into the registry.
    PlistArray others = ZBOtherHelperListPref::aliasItemList();
    PlistArray kept;
    for (const PlistValue& item : others) {
        const PlistDict* dict = item.dict();
        const ZBAliasPtr alias = dict ? ZBAlias::aliasOfItem(*dict) : nullptr;
        const ZBFileRefPtr target = alias ? alias->targetFRefResolvingWithMountFlag(true) : nullptr;
        uint32_t creator = 0;
        ZBHelperInfoPtr helper;
        if (target && target->isApplicationWithSign(&creator))
            helper = registeredHelperWithSign(helpers, creator);
        // An entry with the previewer's sign leaves the user's list even when its file does not
        // exist. If it does exist it becomes the record's file, a later entry replacing an earlier
        // one. Entries with the spelling sign stay, since validateFile looks at no file for that
        // helper.
        if (helper && helper->sign() != kHelperSignSpelling) {
            if (target->fileExists())
                helper->setUsesFRef(target);
            continue;
        }
        kept.append(item);
    }
    ZBOtherHelperListPref::setAliasItemList(kept);

    bool previewerMissing = false;
    bool otherMissing = false;
    ZBHelperInfoPtr previewer = registeredHelperWithSign(helpers, kHelperSignPreviewer);
    for (const ZBHelperInfoPtr& helper : helpers) {
        // validateFile may repair the record from its alias, which makes the search below
        // unnecessary.
        if (!helper->uses() || helper->validateFile())
            continue;
        // A running copy is preferred; findApplication is asked only when there is none or its
        // file is unusable.
        ZBFileRefPtr found = findProcessBySignature(helper->sign(), nullptr);
        if (!helperFileUsable(found))
            found = findApplication(QString(), helper->sign());
        if (helperFileUsable(found)) {
            helper->setUsesFRef(found);
            continue;
        }
        // The previewer gets another chance in the folders near the editor, so its absence is only
        // noted here.
        if (helper == previewer)
            previewerMissing = true;
        else {
            otherMissing = true;
            if (gMissingHelperName.isEmpty())
                gMissingHelperName = helper->name();
        }
    }
    bool previewerFound = !previewerMissing;
    // A new version searches even when the previewer has a file, so that a newer one beside the
    // editor can replace it.
    if (previewer && (previewerMissing || newVersion)) {
        // Only a usable previewer that is in use sets a version to beat. Otherwise the string is
        // null and a candidate of any version will do.
        const QString version =
            previewer->uses() && previewer->validateFile() ? bundleShortVersionOfFile(previewer->fileRef()) : QString();
        const QString folder = editorFolder.isEmpty() ? QCoreApplication::applicationDirPath() : editorFolder;
        bool near = findPreviewerNear(folder, *previewer, version);
        // With the editor in /opt/suite/bin, the search goes on to /opt/suite and its Galvora
        // subfolders.
        if (!near)
            near = findPreviewerNear(QFileInfo(folder).absolutePath(), *previewer, version);
        // Finding nothing newer is no failure when the previewer already had a file.
        previewerFound = !previewerMissing || near;
    }
    // Another missing helper's name takes precedence. previewer cannot be null here, because
    // previewerMissing is set only when a listed helper equals it.
    if (!previewerFound && gMissingHelperName.isEmpty())
        gMissingHelperName = previewer->name();
    gHelperMissing = otherMissing || !previewerFound;
    return !gHelperMissing;
}

bool helperApplicationMissing()
{
    return gHelperMissing;
}

QString missingHelperName()
{
    return gMissingHelperName;
}

void connectHelperApplications()
{
    for (const ZBHelperInfoPtr& helper : registeredHelpers()) {
        if (helper->sign() == kHelperSignPreviewer) {
            // An existing link is kept. validateFile must come before fileRef(), as it may replace
            // the file.
            if (!sharedPreviewerLink() && helper->validateFile())
                makePreviewerLink(helper->fileRef());
        } else if (helper->sign() == kHelperSignSpelling) {
            // The in-process checker is made on its first use.
        }
    }
}

// ---- by name

bool sameApplicationName(const QString& a, const QString& b)
{
    auto bare = [](QString s) {
        if (s.endsWith(QLatin1String(".app"), Qt::CaseInsensitive))
            s.chop(4);
        return s;
    };
    return bare(a).compare(bare(b), Qt::CaseInsensitive) == 0;
}

ZBFileRefPtr findRegisteredHelperFile(const QString& name)
{
    // The first matching name decides, so an unusable file gives null without a look at further
    // records.
    for (const ZBHelperInfoPtr& helper : registeredHelpers())
        if (sameApplicationName(helper->name(), name))
            return helper->validateFile() ? helper->fileRef() : nullptr;
    return nullptr;
}

ZBFileRefPtr findOtherHelperFile(const QString& name)
{
    for (const PlistValue& item : ZBOtherHelperListPref::aliasItemList()) {
        const PlistDict* dict = item.dict();
        const ZBAliasPtr alias = dict ? ZBAlias::aliasOfItem(*dict) : nullptr;
        // The alias's stored name is compared first, so only matching entries are resolved. A
        // match whose target is gone does not end the search.
        if (!alias || !sameApplicationName(alias->infoName(), name))
            continue;
        if (const ZBFileRefPtr target = alias->targetFRefResolvingWithMountFlag(true); target && target->fileExists())
            return target;
    }
    return nullptr;
}

ZBFileRefPtr findHelperApplicationByName(const QString& name)
{
    // The user's list comes first, so an entry there overrides a registered helper of the same
    // name.
    if (ZBFileRefPtr file = findOtherHelperFile(name))
        return file;
    return findRegisteredHelperFile(name);
}

// ---- alias item lists

void writeAliasItemList(const QString& key, const PlistArray& items)
{
    // Entries without a plist form are left out of the store.
    PlistArray saved;
    for (const PlistValue& item : items)
        if (const PlistDict* dict = item.dict())
            if (const std::optional<PlistDict> plist = ZBAlias::plistFromAliasItem(*dict))
                saved.append(PlistValue(*plist));
    setEachPrefObject(PlistValue(saved), key);
}

PlistArray readAliasItemList(const QString& key, const QString& oldFolderName)
{
    PlistArray items;
    const PlistValue stored = eachPrefObjectForKey(key);
    if (const PlistArray* list = stored.array()) {
        for (const PlistValue& v : *list)
            if (const PlistDict* dict = v.dict())
                if (const std::optional<PlistDict> item = ZBAlias::aliasItemFromPlist(*dict))
                    items.append(PlistValue(*item));
        // A stored array, even an empty one, settles the matter, and the old folder is not
        // consulted.
        return items;
    }
    if (oldFolderName.isEmpty())
        return items;
    const ZBFileRefPtr folder = prefFolderItem(2, oldFolderName);
    if (!folder || !folder->isDirectory())
        return items;
    const QFileInfoList entries =
        QDir(folder->filePath()).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
    for (const QFileInfo& entry : entries) {
        // A dangling symbolic link reports exists() as false, so isSymLink() lets it through for
        // resolveAliasFRef to judge.
        if (entry.fileName().startsWith(u'.') || (!entry.exists() && !entry.isSymLink()))
            continue;
        const ZBFileRefPtr target = ZBAlias::resolveAliasFRef(ZBFileRef::fileRefWithPath(entry.absoluteFilePath()));
        if (!target || !target->fileExists())
            continue;
        const ZBAliasPtr alias = ZBAlias::aliasWithFRef(target);
        if (!alias)
            continue;
        PlistDict item;
        item.set(kAliasItemKey, PlistValue(std::static_pointer_cast<const PlistObject>(alias)));
        items.append(PlistValue(item));
    }
    // Saved even when empty, since the stored array is what prevents a second import.
    writeAliasItemList(key, items);
    return items;
}

PlistArray ZBOtherHelperListPref::aliasItemList()
{
    if (!gOtherHelperList)
        gOtherHelperList = readAliasItemList(QString::fromLatin1(kOtherHelperKey), QStringLiteral("Helper"));
    return *gOtherHelperList;
}

void ZBOtherHelperListPref::setAliasItemList(const PlistArray& list)
{
    // The cache keeps the list as given, including entries that writeAliasItemList leaves out,
    // until it is forgotten.
    gOtherHelperList = list;
    writeAliasItemList(QString::fromLatin1(kOtherHelperKey), list);
}

void ZBOtherHelperListPref::forgetCachedList()
{
    gOtherHelperList.reset();
}

ZBPathListPanel* ZBOtherHelperListPref::openOtherHelperListPanel()
{
    static ZBPathListPanel* panel = nullptr;
    // Titles and items are set up only when the panel is made; later calls just bring its window
    // forward. The panel reads and writes through the functions in io, so its edits pass through
    // the cache as well.
    if (!panel) {
        ZPathListIO io{[] { return ZBOtherHelperListPref::aliasItemList(); },
                       [](const PlistArray& list) { ZBOtherHelperListPref::setAliasItemList(list); }};
        panel = new ZBPathListPanel(QString(), std::move(io), &panel);
        panel->setTitlesWithKey(QString::fromLatin1(kOtherHelperKey));
        panel->readListItems();
    }
    panel->window()->show();
    panel->window()->raise();
    panel->window()->activateWindow();
    return panel;
}
