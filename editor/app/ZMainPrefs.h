// The main preference file "Morvane.pref.plist": every program-wide setting that is neither
// stored with a file nor a text preference. Read once at launch into the components that use
// the values, rebuilt from them once at quit and written only when its bytes change.
//
// One key table lists every key of every group with its kind, its default, its setter and its
// getter. A key whose component is not part of the program yet keeps the value read and is
// written back unchanged, so no setting is lost.
#pragma once

#include "PlistValue.h"

#include <QMarginsF>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class ZMainPrefFile;
class ZBEncoding;

enum class ZPrefKind { Boolean, Integer, Number, Text, Keyword, Rect, Point, Color, Dict, Array, Any };

enum : uint32_t {
    kPrefKeyWrittenOnly = 1,   // written for information, never read back
    kPrefKeyVersionGated = 2,  // read only from a file of a version with the current meaning
    kPrefKeyHeld = 4,          // its component is not in the program yet: kept as read
};

struct ZPrefKeyRow {
    QString group;
    QString key;
    ZPrefKind kind;
    PlistValue defaultValue;  // the stored form of the built-in default (null: none)
    // The value as the file holds it, of the row's kind; the group is given for keys read
    // together. Null for written-only and held keys.
    std::function<void(const PlistValue& value, const PlistDict& group)> set;
    // The current value in its stored form; null leaves the key out.
    std::function<PlistValue()> get;
    uint32_t flags = 0;
};

// The rows in reading order: groups in the file's order, keys in the order of the tables.
const std::vector<ZPrefKeyRow>& mainPrefKeyTable();
// The groups in the order they are read and written.
const std::vector<QString>& mainPrefGroups();

void readMainPrefFile(ZMainPrefFile& holder);
// False when the file could not be written (after the "File.Write" alert).
bool writeMainPrefFile(ZMainPrefFile& holder);
// The root dictionary the current values give.
PlistDict buildMainPrefDict();
// Applies a root dictionary as `readMainPrefFile` does; the version decides the gated keys.
void applyMainPrefDict(const PlistDict& root);

// This program's version ("CFBundleShortVersionString"): the project version.
QString appShortVersion();
// Whether a file of that version stores the gated keys with their current meaning: files from
// version 6.1c01 on, and every file this suite wrote (its versions run from 0.1 up to the
// running one).
bool versionHasCurrentFontSizes(const QString& version);

// A held key (its component is not in the program yet): the value as read, else the row's
// default; setting it makes the file written at quit hold the new value.
PlistValue heldPrefValue(const QString& group, const QString& key);
void setHeldPrefValue(const QString& group, const QString& key, const PlistValue& value);
// The held key's whole number (a real number is cut to its whole part); fallback when it holds
// no number.
int64_t heldPrefInteger(const QString& group, const QString& key, int64_t fallback);

// The free values of single components ("Each"); none until the file was read.
PlistValue eachPrefObjectForKey(const QString& key);
void setEachPrefObject(const PlistValue& value, const QString& key);
bool eachPrefStoreExists();
void resetMainPrefState();  // tests: the held values, the store and the settings of this file

// Helpers of the stored forms.
const ZBEncoding* readEncodingPref(const PlistDict& group, const QString& nameKey, const QString& numberKey);
void writeEncodingPref(PlistDict& dict, const QString& nameKey, const QString& numberKey, const ZBEncoding* encoding);
const ZBEncoding* readFileEncodingPrefs(const PlistDict& group, int32_t* outEOLType);
PlistDict fileEncodingPrefsPlist(const ZBEncoding* encoding, int32_t eolType);
// Left, top, right, bottom from {left, top, right, bottom} or a rectangle text (x, y, width,
// height); the numbers found before a missing one are set; true when all four were.
bool marginsFromPlist(const PlistValue& value, double out[4]);
PlistDict plistFromMargins(double left, double top, double right, double bottom);
bool readFlagBitPref(const PlistDict& group, const QString& key, uint32_t mask, uint32_t* flags);
// Rectangles and points in the platform's notation: "{{x, y}, {w, h}}", "{x, y}".
QString stringFromRect(const QRectF& r);
QRectF rectFromString(const QString& s);
QString stringFromPoint(const QPointF& p);
QPointF pointFromString(const QString& s);
int keywordIndex(const QStringList& list, const QString& word);  // -1 when unknown
const QStringList& eolKeywords();
const QStringList& texColorKeywords();
const QStringList& fontSizeAdjustKeywords();
const QStringList& lengthUnitKeywords();

// ---- program-wide settings whose owners read them from here

struct ZAppSettings {
    bool newAtStartup = true;
    bool newAtReopen = true;
    // The TeX job's auto-save mode: 0 none, 1 before typesetting, 2 also before flash typesetting.
    int autoSaveMode = 2;
    int64_t multiCompileCount = 2;
    uint8_t embedMask = 0x7E;
    bool newJobFollowsFocus = true;
    bool newJobFlashMode = true;
    double flashInputTiming = 0.2;
    double flashInterval = 0.2;
    bool scriptPrefersUTF8 = true;
    bool usesPerlRegEx = true;
    QString texSpecialCharacters = QStringLiteral("${}");
    static ZAppSettings& shared();
};

// Perl for child processes.
void setPerlUnicodeEnvironment();
QStringList installedPerlVersions();
void setPerlVersionEnvironment(const QString& version);
QString perlVersionEnvironment();
