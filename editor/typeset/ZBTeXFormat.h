// TeX formats: an engine program of an installed TeX, with or without "-fmt=", what it accepts
// for "-kanji" and whether it writes PDF. Formats are grouped by installation; one program-wide
// group list holds them all, built from the format scan on first use and rebuilt on request.
//
// Elsewhere a format is named by its format text: "group:title", or "title" without a group;
// documents put "Shell:" in front.
#pragma once

#include "PlistValue.h"
#include "TextEncoding.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class ZBTeXFormat;
// Formats never change once made, so holders share one object.
using ZBTeXFormatRef = std::shared_ptr<const ZBTeXFormat>;

class ZBTeXFormat {
public:
    ZBTeXFormat(const QString& title, const QString& groupName, const QString& command, const QString& web2cSubdir,
                const QString& kanjiOptions, const QString& runName, bool isPdftex);
    static ZBTeXFormatRef make(const QString& title, const QString& groupName, const QString& command,
                               const QString& web2cSubdir = QString(), const QString& kanjiOptions = QString(),
                               const QString& runName = QString(), bool isPdftex = false);
    // A stand-in for a format nobody offers: the title ("INVALID" when empty), no command.
    static ZBTeXFormatRef invalidFormatWithTitle(const QString& title);

    const QString& title() const { return mTitle; }
    const QString& groupName() const { return mGroupName; }
    const QString& command() const { return mCommand; }
    // Null when the format file lies in the web2c folder itself.
    const QString& web2cSubdir() const { return mWeb2cSubdir; }
    // The engine's "-kanji" values joined by "|"; empty without such an option.
    const QString& kanjiOptions() const { return mKanjiOptions; }
    const QString& runName() const { return mRunName; }
    bool isPdftex() const { return mIsPdftex; }

    bool isValid() const { return !mCommand.isEmpty(); }
    // Titles ignoring case, commands exactly.
    bool isEqual(const ZBTeXFormat* other) const;
    // "sjis", "euc", "utf8", "" (no -kanji option to pass) or null (the engine cannot read it).
    QString kanjiOptForCFEnc(CFStringEncoding encoding) const;
    QString description() const;

private:
    QString mTitle;
    QString mGroupName;
    QString mCommand;
    QString mWeb2cSubdir;
    QString mKanjiOptions;
    QString mRunName;
    bool mIsPdftex;
};

// One TeX installation.
class ZBTeXGroup {
public:
    ZBTeXGroup(const QString& groupName, const QString& binPath);
    void addTeXFormat(const ZBTeXFormatRef& format) { mFormats.push_back(format); }
    const QString& groupName() const { return mGroupName; }
    const QString& binPath() const { return mBinPath; }
    size_t numberOfFormats() const { return mFormats.size(); }
    const ZBTeXFormatRef& texFormatAtIndex(size_t index) const { return mFormats[index]; }
    const std::vector<ZBTeXFormatRef>& formats() const { return mFormats; }
    QString description() const;

private:
    QString mGroupName;
    QString mBinPath;
    std::vector<ZBTeXFormatRef> mFormats;
};

class ZBTeXGroupList {
public:
    ZBTeXGroup* addGroupWithName_binPath(const QString& name, const QString& binPath);
    size_t numberOfGroups() const { return mList.size(); }
    ZBTeXGroup* groupAtIndex(size_t index) const { return mList[index].get(); }
    QString description() const;

private:
    std::vector<std::unique_ptr<ZBTeXGroup>> mList;
};

// The program-wide owner of the current group list.
class ZBTeXGroupListHolder {
public:
    // Builds the list on first use; null while the list has no group.
    ZBTeXGroupList* shellTeXGroupList();
    // Forgets the stored scan result and builds anew, then tells the observers (the main
    // format menu, the preferences window).
    void rescanShellTeXGroups();
    ZBTeXFormatRef texFormatByTitle(const QString& title, const QString& groupName);
    ZBTeXFormatRef texFormatByCommand(const QString& command);
    // Called after every rescan.
    void addRescanObserver(std::function<void()> observer);
    // Replaces the list (tests and the rescan).
    void setList(std::unique_ptr<ZBTeXGroupList> list) { mList = std::move(list); }

private:
    std::unique_ptr<ZBTeXGroupList> mList;
    std::vector<std::function<void()>> mObservers;
};

ZBTeXGroupListHolder& shellTeXGroupListHolder();

ZBTeXFormatRef texFormatInGroupByTitle(const ZBTeXGroup& group, const QString& title);
// Always a format: the one found, else a stand-in.
ZBTeXFormatRef texFormatFromTitle(const QString& command, const QString& formatText);
QString titleOfTeXFormat(const ZBTeXFormat& format, bool withKind);
QString shellGroupName();
// The engine, and "-fmt=name" when the command has one.
QStringList splitFormatCommand(const QString& command);
QString formatTitleFromCommand(const QString& command);
// The groups of the scan result; none when the result is unusable.
std::unique_ptr<ZBTeXGroupList> buildShellTeXGroupList();
std::unique_ptr<ZBTeXGroupList> buildShellTeXGroupListFromScan(const PlistValue& scanResult);

// While set (the default), a format is known by its title alone; the preference "TeX" /
// "IgnoresTeXDuplications".
bool ignoresTeXDuplications();
void setIgnoresTeXDuplications(bool ignores);

// The groups as the format menus show them: one array per group, its name and then its formats,
// each run of formats of one web2c sub-folder gathered in an inner array headed by the
// sub-folder's name. Elements are strings, formats or arrays.
struct ZFormatMenuNode {
    QString name;                        // a group or sub-folder head
    ZBTeXFormatRef format;               // or a format
    std::vector<ZFormatMenuNode> items;  // or an inner array (name first, as `name`)
    bool isArray() const { return !format; }
};
std::optional<std::vector<ZFormatMenuNode>> formatMenuTree();
