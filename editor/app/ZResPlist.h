// The settings stored with a text file: the property list 'Plst' 1000 of its resource fork
// ("SavedTime", the styles under "ZNSQDAttributes", the document settings under "Preferences"),
// the binary resources older versions kept the same settings in, and the key groups the
// document reads and writes.
#pragma once

#include "PlistValue.h"
#include "ZBFileRef.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>

class StResourceFile;
class ZBEncoding;
class ZBTeXFormat;
struct ZMorvFile;

inline constexpr uint32_t kPlstResType = 0x506C7374;  // 'Plst'
inline constexpr int16_t kPlstResID = 1000;

// The job-flag keys with their bits, in table order.
struct ZJobFlagKey {
    const char* key;
    uint16_t bit;
};
inline constexpr ZJobFlagKey kJobFlagKeys[] = {
    // clang-format off
    {"TeXAutoIncludes", 0x0001},     {"TeXUsesStyleDirective", 0x0002}, {"TeXMultiCompiles", 0x0004},
    {"TeXRetainsDVIFile", 0x0008},   {"TeXRetainsTempFiles", 0x0010},   {"TeXSourceSpecial", 0x0020},
    {"TeXShellEscape", 0x0040},      {"TeXNoShellEscape", 0x0080},      {"TeXXfersToSJIS", 0x0100},
    // clang-format on
};
inline constexpr uint16_t kJobFlagShellEscape = 0x0040;
inline constexpr uint16_t kJobFlagNoShellEscape = 0x0080;

// One read or write of a file's stored settings; the fork is closed when the object goes.
class ZResPlist {
public:
    ZResPlist();
    ~ZResPlist();
    ZResPlist(const ZResPlist&) = delete;
    ZResPlist& operator=(const ZResPlist&) = delete;

    // Permission 0 opens nothing and succeeds; 1 read, 3 read and write.
    void open(const ZBFileRefPtr& file, int8_t permission, bool* outOpened);
    void close();
    bool isOpen() const;

    double savedTime() const;
    const PlistDict* styleAttributes() const;
    void setStyleAttributes(const PlistDict* attributes);
    const ZBEncoding* storedEncoding() const;
    void setStoredEncoding(const ZBEncoding* encoding);
    PlistDict& mutableDictForKey(const QString& key);
    void mergePreferences(const PlistDict& settings, const QStringList& keysToRemove);
    // "Preferences", else the settings built from the legacy resources; none when neither.
    std::optional<PlistDict> preferences() const;
    // Writes the list (with a new "SavedTime") when it changed; false when the write failed.
    bool stampSavedTimeAndWrite();
    const std::optional<PlistDict>& plist() const { return mPlist; }

private:
    void readPlist();

    std::unique_ptr<StResourceFile> mResFile;
    std::optional<PlistDict> mPlist;
    bool mChanged = false;
};

// The settings of the file ("Preferences" or the legacy resources); none when the record has
// no resource fork. Throws "File.Read" when the fork cannot be opened.
std::optional<PlistDict> readDocFileSettings(ZMorvFile* record);
// Merges the settings into the file's stored ones (making a fork when there is none). Throws
// "File.Write" when the fork cannot be opened or written.
void writeDocFileSettings(ZMorvFile* record, const PlistDict& settings, const QStringList& keysToRemove);

// Inside an open resource file: the settings the older binary resources give, none when none.
std::optional<PlistDict> docSettingsFromLegacyResources();
// Deletes the resources of older versions from the innermost open resource file.
void removeLegacyDocResources();

void readJobFlagPrefs(const PlistDict& settings, uint16_t* inOutFlags);
void writeJobFlagPrefs(PlistDict& settings, uint16_t flags);
std::shared_ptr<const ZBTeXFormat> texFormatFromSettings(const PlistDict& settings);
void setTeXFormatSettings(PlistDict& settings, const std::shared_ptr<const ZBTeXFormat>& format,
                          QStringList& keysToRemove);
double sizingScaleFromSettings(const PlistDict& settings);
void setScalingSettings(PlistDict& settings, double scale);
void defaultFontsFromSettings(const PlistDict& settings, double* outSize, double* outScale);
void setDefaultFontSettings(PlistDict& settings);
void addWindowKeysToRemove(QStringList& keysToRemove);

// A stored number or boolean of the settings; none for another type.
std::optional<bool> settingsBool(const PlistDict& settings, const char* key);
std::optional<double> settingsNumber(const PlistDict& settings, const char* key);
