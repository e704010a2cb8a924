/*
 * Keeps a document's settings in a property list inside the file's resource fork and reads older
 * binary resources when that list has no preferences. ZResPlist parses the list into mPlist on
 * open; its setters change that copy through mutableDictForKey, and nothing reaches the file
 * before stampSavedTimeAndWrite. readDocFileSettings and writeDocFileSettings wrap the whole round
 * for one document and throw when the fork cannot be opened or written. The remaining functions
 * translate groups of keys, such as job flags, TeX format and scales, between a settings
 * dictionary and the program's own values.
 */
#include "ZResPlist.h"

#include "PlistCodec.h"
#include "ZBDocDefaults.h"
#include "ZBDocParams.h"
#include "ZBEncoding.h"
#include "ZBGeometry.h"
#include "ZBTeXFormat.h"
#include "ZBTeXJob.h"
#include "ZBViewerMenu.h"
#include "ZError.h"
#include "ZMorvFile.h"
#include "ZResourceFork.h"

#include <QtEndian>

namespace {

const QString kPreferences = QStringLiteral("Preferences");
const QString kStyles = QStringLiteral("ZNSQDAttributes");
const QString kSavedTime = QStringLiteral("SavedTime");

// The array type takes a literal of exactly four characters plus its end mark, so a code of
// another length does not compile.
constexpr uint32_t resType(const char (&c)[5])
{
    return fourCharCode(c);
}

// The resource when it exists with exactly that length.
std::optional<QByteArray> resourceOfLength(uint32_t type, int16_t id, std::initializer_list<int> lengths)
{
    // Readers below take numbers from fixed offsets, so a resource of unexpected length is treated
    // as absent instead of being read past its end.
    std::optional<QByteArray> d = getResourceData(type, id);
    if (!d)
        return std::nullopt;
    for (int l : lengths)
        if (d->size() == l)
            return d;
    return std::nullopt;
}

}  // namespace

// Accepts a real boolean or a number, where anything but 0 is true. An absent key or another type
// gives none, which lets callers tell "not stored" from "false" and keep their default.
std::optional<bool> settingsBool(const PlistDict& settings, const char* key)
{
    const PlistValue* v = settings.number_ForKey(QString::fromLatin1(key));
    if (!v)
        return std::nullopt;
    if (const std::optional<bool> b = v->boolean())
        return b;
    if (const std::optional<double> r = v->real())
        return *r != 0;
    return std::nullopt;
}

std::optional<double> settingsNumber(const PlistDict& settings, const char* key)
{
    const PlistValue* v = settings.number_ForKey(QString::fromLatin1(key));
    if (!v)
        return std::nullopt;
    return v->real();
}

// ---- ZResPlist

ZResPlist::ZResPlist() = default;

ZResPlist::~ZResPlist()
{
    close();
}

// Closes what was open before, then opens the fork and parses its list at once. Permission 0
// reports success with nothing opened, so success alone does not mean isOpen is true.
void ZResPlist::open(const ZBFileRefPtr& file, int8_t permission, bool* outOpened)
{
    close();
    if (permission == 0) {
        if (outOpened)
            *outOpened = true;
        return;
    }
    bool ok = false;
    mResFile = std::make_unique<StResourceFile>(file, permission, &ok);
    if (!ok || !mResFile->isOpen()) {
        // Dropped on failure so that isOpen and preferences do not take the object for an open
        // file.
        mResFile.reset();
        if (outOpened)
            *outOpened = false;
        return;
    }
    readPlist();
    if (outOpened)
        *outOpened = true;
}

void ZResPlist::readPlist()
{
    mPlist.reset();
    mChanged = false;
    const std::optional<QByteArray> data = getResourceData(kPlstResType, kPlstResID);
    if (!data)
        return;
    // A list that cannot be parsed, or whose top is no dictionary, leaves mPlist empty without an
    // error; preferences then turns to the older resources.
    const PlistReadResult r = ::readPlist(*data);
    if (r.ok() && r.value.dict())
        mPlist = *r.value.dict();
}

// Changes not yet written by stampSavedTimeAndWrite are lost here, and the destructor comes this
// way too.
void ZResPlist::close()
{
    mPlist.reset();
    mChanged = false;
    mResFile.reset();
}

bool ZResPlist::isOpen() const
{
    return mResFile && mResFile->isOpen();
}

double ZResPlist::savedTime() const
{
    if (!mPlist)
        return 0;
    const PlistDate* d = mPlist->date_ForKey(kSavedTime);
    return d ? d->seconds : 0;
}

const PlistDict* ZResPlist::styleAttributes() const
{
    return mPlist ? mPlist->dictionary_ForKey(kStyles) : nullptr;
}

void ZResPlist::setStyleAttributes(const PlistDict* attributes)
{
    PlistDict& d = mutableDictForKey(kStyles);
    // Replaces the stored dictionary as a whole; keys missing from the new one do not survive.
    if (attributes)
        d = *attributes;
}

// Tries three keys in turn: UTI, name, then the old number. A UTI or name that ZBEncoding does not
// know falls through to the next key.
const ZBEncoding* ZResPlist::storedEncoding() const
{
    if (!mPlist)
        return nullptr;
    const PlistDict* prefs = mPlist->dictionary_ForKey(kPreferences);
    if (!prefs)
        return nullptr;
    if (const QString* uti = prefs->string_ForKey(QStringLiteral("FileEncodingUTI")))
        if (const ZBEncoding* e = ZBEncoding::encodingWithUTI(*uti))
            return e;
    if (const QString* name = prefs->string_ForKey(QStringLiteral("FileEncodingType")))
        if (const ZBEncoding* e = ZBEncoding::encodingWithName(*name))
            return e;
    if (const PlistValue* n = prefs->number_ForKey(QStringLiteral("FileCFEncoding")))
        if (const std::optional<int64_t> code = n->integer())
            return ZBEncoding::encodingWithOldXEnc(uint32_t(*code));
    return nullptr;
}

// Keeps the three keys in step. A value the new encoding lacks is removed, since storedEncoding
// would otherwise find the one left by the previous encoding. A null encoding removes all three.
void ZResPlist::setStoredEncoding(const ZBEncoding* encoding)
{
    PlistDict& prefs = mutableDictForKey(kPreferences);
    const QString uti = encoding ? encoding->uti() : QString();
    const QString name = encoding ? encoding->name() : QString();
    if (uti.isEmpty())
        prefs.remove(QStringLiteral("FileEncodingUTI"));
    else
        prefs.set(QStringLiteral("FileEncodingUTI"), uti);
    if (name.isEmpty())
        prefs.remove(QStringLiteral("FileEncodingType"));
    else
        prefs.set(QStringLiteral("FileEncodingType"), name);
    if (encoding && encoding->isSimple())
        prefs.set(QStringLiteral("FileCFEncoding"), PlistValue(uint64_t(encoding->cfEnc())));
    else
        prefs.remove(QStringLiteral("FileCFEncoding"));
}

// Gives the dictionary under the key for changing, making the list and the entry when needed; a
// value of another type is replaced by an empty dictionary. The reference points into mPlist, so
// it must not be used after close or a new open.
PlistDict& ZResPlist::mutableDictForKey(const QString& key)
{
    if (!mPlist)
        mPlist = PlistDict();
    // Marked before the caller has changed anything, so merely asking for the dictionary makes the
    // next stampSavedTimeAndWrite write.
    mChanged = true;
    PlistValue* v = mPlist->find(key);
    if (!v || !v->dict()) {
        mPlist->set(key, PlistDict());
        v = mPlist->find(key);
    }
    return *v->mutableDict();
}

void ZResPlist::mergePreferences(const PlistDict& settings, const QStringList& keysToRemove)
{
    // Removal comes first, so a key named in both arguments ends up set. Stored keys that neither
    // argument names are kept.
    PlistDict& prefs = mutableDictForKey(kPreferences);
    for (const QString& k : keysToRemove)
        prefs.remove(k);
    for (const auto& [k, v] : settings)
        prefs.set(k, v);
}

// The two sources are never mixed: a "Preferences" dictionary in the list wins as a whole, even an
// empty one, and the binary resources are read only without it.
std::optional<PlistDict> ZResPlist::preferences() const
{
    if (mPlist)
        if (const PlistDict* prefs = mPlist->dictionary_ForKey(kPreferences))
            return *prefs;
    if (!isOpen())
        return std::nullopt;
    return docSettingsFromLegacyResources();
}

bool ZResPlist::stampSavedTimeAndWrite()
{
    // Nothing to write counts as success, and the saved time then stays as it was.
    if (!mChanged || !mPlist)
        return true;
    mPlist->set(kSavedTime, PlistDate::now());
    const QByteArray data = writePlist(PlistValue(*mPlist), PlistFormat::XML);
    if (data.isEmpty() || !replaceResource(data, kPlstResType, kPlstResID))
        return false;
    // Cleared only after the resource was replaced, so after a failure the changes still count as
    // unsaved and the call can be repeated.
    mChanged = false;
    return true;
}

// ---- reading and writing a document's settings

std::optional<PlistDict> readDocFileSettings(ZMorvFile* record)
{
    // Trusts the flag in the record instead of asking the file. None means no fork or no settings
    // in it, while a fork that is there but does not open throws.
    if (!record || !record->hasResFork)
        return std::nullopt;
    ZResPlist res;
    bool opened = false;
    res.open(record->fileRef, 1, &opened);
    if (!opened)
        throw ZFileErr(record->fileRef, QStringLiteral("File.Read"));
    return res.preferences();
}

void writeDocFileSettings(ZMorvFile* record, const PlistDict& settings, const QStringList& keysToRemove)
{
    if (!record->hasResFork) {
        // The record's flag may be behind the disk, so the file is asked first and a fork is added
        // only when it has none.
        if (!record->fileRef->hasResFork() && !record->fileRef->addResFork())
            throw ZFileErr(record->fileRef, QStringLiteral("File.Write"));
        record->hasResFork = true;
    }
    ZResPlist res;
    bool opened = false;
    res.open(record->fileRef, 3, &opened);
    if (!opened)
        throw ZFileErr(record->fileRef, QStringLiteral("File.Write"));
    // Merges into what open has read, so styles, the encoding and other keys in the list are
    // carried over. On a later throw, res closes the file in its destructor.
    res.mergePreferences(settings, keysToRemove);
    if (!res.stampSavedTimeAndWrite())
        throw ZFileErr(record->fileRef, QStringLiteral("File.Write"));
}

// ---- the older binary resources

std::optional<PlistDict> docSettingsFromLegacyResources()
{
    PlistDict d;
    // The older resources store numbers big-endian, so they are converted instead of copied.
    if (const auto tab = resourceOfLength(resType("TabC"), 1000, {2}))
        d.set(QStringLiteral("TabNumChars"), int64_t(qFromBigEndian<int16_t>(tab->constData())));
    // A fixed-point number with 16 bits of fraction: 0x00018000 is 98304, and divided by 65536
    // gives 1.5.
    if (const auto ledg = resourceOfLength(resType("ledg"), 1000, {4}))
        d.set(QStringLiteral("LineMultiple"), double(qFromBigEndian<int32_t>(ledg->constData())) / 65536.0);

    // The program's defaults are the starting point, so bits that the resource says nothing about
    // keep them. They are stored only when a "Flag" resource was found.
    uint16_t flags = ZBDocParamsStart::shared().defaultJobFlags;
    bool mono = ZBDocDefaults::sharedDocDefaults().isMonoStyled();
    bool script = ZBDocDefaults::sharedDocDefaults().isScriptDoc();
    bool applied = false;
    const auto setBit = [&flags](uint16_t bit, bool on) { flags = on ? (flags | bit) : (flags & ~bit); };
    if (const auto f1001 = resourceOfLength(resType("Flag"), 1001, {8})) {
        // The flags are the second of two 32-bit words. For 0x009, job bits 0x0001 and 0x0004 go
        // on, and 0x0020 as well, because its source bit 0x200 is inverted.
        const uint32_t f = qFromBigEndian<uint32_t>(f1001->constData() + 4);
        setBit(0x0001, f & 0x001);
        setBit(0x0002, f & 0x002);
        setBit(0x0004, f & 0x008);
        setBit(0x0008, f & 0x010);
        setBit(0x0010, f & 0x020);
        setBit(0x0020, !(f & 0x200));
        mono = f & 0x080;
        script = f & 0x100;
        applied = true;
    } else if (const auto f1000 = resourceOfLength(resType("Flag"), 1000, {1, 2, 4})) {
        // The last byte is the low one whatever the length. Several bits are inverted: 0x12 clears
        // job bit 0x0001 and sets 0x0002, 0x0004 and 0x0008. This layout has no source for mono
        // and script, which keep the defaults.
        const uint8_t g = uint8_t(f1000->at(f1000->size() - 1));
        setBit(0x0001, !(g & 0x02));
        setBit(0x0002, !(g & 0x04));
        setBit(0x0004, g & 0x10);
        setBit(0x0008, !(g & 0x20));
        if (g & 0x40) {
            setBit(0x0010, true);
        } else {
            setBit(0x0010, false);
            setBit(0x0020, false);
        }
        setBit(0x0020, true);
        applied = true;
    }
    if (applied) {
        writeJobFlagPrefs(d, flags);
        d.set(QStringLiteral("EditIsMonoStyled"), mono);
        d.set(QStringLiteral("EditIsScript"), script);
    }
    // A single space stands for no format. A title that leads to no valid format is dropped, so
    // the document falls back to having none stored.
    if (const auto fmt = getResourceData(resType("*FMT"), 128); fmt && *fmt != " ") {
        const ZBTeXFormatRef format = texFormatFromTitle(QString(), QString::fromUtf8(*fmt));
        if (format && format->isValid())
            d.set(QStringLiteral("TeXFormat"), titleOfTeXFormat(*format, false));
    }
    if (const auto viewer = getResourceData(resType("TEXT"), 1700))
        d.set(QStringLiteral("TeXViewer"), normalizeViewerName(QString::fromUtf8(*viewer)));
    if (const auto mark = getResourceData(resType("TEXT"), 1710); mark && !mark->isEmpty())
        d.set(QStringLiteral("CommentMark"), QString::fromUtf8(*mark));
    // None instead of an empty dictionary, so callers can tell a file without older settings from
    // one that has some.
    if (d.isEmpty())
        return std::nullopt;
    return d;
}

// Deletes from the resource file that is open at the time. Several of these types are what
// docSettingsFromLegacyResources reads, so the settings must have been taken over before this
// runs.
void removeLegacyDocResources()
{
    static const struct {
        char type[5];
        int16_t id;
    } kLegacy[] = {
        // clang-format off
        {"*FMT", 128},  {"Rang", 1000}, {"Flag", 1001}, {"Flag", 1000}, {"kStB", 1000},
        {"TSty", 1000}, {"Mark", 1000}, {"STR#", 1000}, {"Long", 1000}, {"TabC", 1000},
        {"ledg", 1000}, {"TxEc", 128},  {"TEXT", 1700}, {"TEXT", 1710}, {"SOUP", 128},
        {"WEcf", 128},  {"WEst", 128},  {"FISH", 128},  {"TEXT", 1090}, {"utf8", 1091},
        // clang-format on
    };
    for (const auto& r : kLegacy)
        if (getResourceData(resType(r.type), r.id))
            replaceResource(std::nullopt, resType(r.type), r.id);
}

// ---- key groups

void readJobFlagPrefs(const PlistDict& settings, uint16_t* inOutFlags)
{
    // Works on a copy of the caller's flags, and a key that is absent leaves its bit as the caller
    // had it.
    uint16_t flags = *inOutFlags;
    for (const ZJobFlagKey& k : kJobFlagKeys) {
        if (const std::optional<bool> b = settingsBool(settings, k.key))
            flags = *b ? (flags | k.bit) : (flags & ~k.bit);
    }
    // The two shell escape bits exclude each other. If the settings have both as true, the one
    // that allows it wins; writeJobFlagPrefs applies the same rule, so it does not store both.
    if (flags & kJobFlagShellEscape)
        flags &= ~kJobFlagNoShellEscape;
    *inOutFlags = flags;
}

void writeJobFlagPrefs(PlistDict& settings, uint16_t flags)
{
    if (flags & kJobFlagShellEscape)
        flags &= ~kJobFlagNoShellEscape;
    // False is written out as well, so a later read does not fall back to the caller's default for
    // that flag.
    for (const ZJobFlagKey& k : kJobFlagKeys)
        settings.set(QString::fromLatin1(k.key), (flags & k.bit) != 0);
}

std::shared_ptr<const ZBTeXFormat> texFormatFromSettings(const PlistDict& settings)
{
    const QString* command = settings.string_ForKey(QStringLiteral("TeXFormatCommand"));
    const QString* title = settings.string_ForKey(QStringLiteral("TeXFormat"));
    if ((!command || command->isEmpty()) && (!title || title->isEmpty()))
        return nullptr;
    // The stored command only picks an installed format with the same command line; it is
    // never run as it stands.
    return texFormatFromTitle(command ? *command : QString(), title ? *title : QString());
}

// Without a valid format the keys go on the removal list, because mergePreferences leaves a stored
// key alone when it is merely absent from the settings.
void setTeXFormatSettings(PlistDict& settings, const std::shared_ptr<const ZBTeXFormat>& format,
                          QStringList& keysToRemove)
{
    if (format && format->isValid()) {
        settings.set(QStringLiteral("TeXFormat"), titleOfTeXFormat(*format, true));
        settings.set(QStringLiteral("TeXFormatCommand"), format->command());
    } else {
        keysToRemove << QStringLiteral("TeXFormat") << QStringLiteral("TeXFormatCommand");
    }
}

// SizingScale is taken as it stands; ViewScaling is converted and used only without it. 0 means
// neither is stored.
double sizingScaleFromSettings(const PlistDict& settings)
{
    if (const std::optional<double> s = settingsNumber(settings, "SizingScale"))
        return *s;
    if (const std::optional<double> v = settingsNumber(settings, "ViewScaling"))
        return unitScaleForViewScaling(*v);
    return 0;
}

// Stores the same scale in both forms, so the pair that sizingScaleFromSettings chooses from
// cannot disagree.
void setScalingSettings(PlistDict& settings, double scale)
{
    settings.set(QStringLiteral("SizingScale"), scale);
    settings.set(QStringLiteral("ViewScaling"), viewScalingForUnitScale(scale));
}

// Either pointer may be null when the caller does not need that value. 0 stands for a value that
// is not stored.
void defaultFontsFromSettings(const PlistDict& settings, double* outSize, double* outScale)
{
    double size = 0;
    if (const PlistDict* fonts = settings.dictionary_ForKey(QStringLiteral("DefaultFonts")))
        if (const std::optional<double> s = settingsNumber(*fonts, "size"))
            size = *s;
    double scale = 0;
    if (const std::optional<double> s = settingsNumber(settings, "DefaultSizingScale"))
        scale = *s;
    else if (const std::optional<double> v = settingsNumber(settings, "DefaultViewScaling"))
        scale = unitScaleForViewScaling(*v);
    if (outSize)
        *outSize = size;
    if (outScale)
        *outScale = scale;
}

// Takes the values from the program-wide defaults, not from the document, and replaces the whole
// "DefaultFonts" entry.
void setDefaultFontSettings(PlistDict& settings)
{
    ZBDocDefaults& defaults = ZBDocDefaults::sharedDocDefaults();
    const ZBDocFontPair& pair = defaults.biFont();
    settings.set(QStringLiteral("DefaultFonts"), PlistDict{{QStringLiteral("roman"), pair.romanName},
                                                           {QStringLiteral("kanji"), pair.kanjiName},
                                                           {QStringLiteral("size"), pair.size}});
    settings.set(QStringLiteral("DefaultSizingScale"), defaults.sizingScale());
    settings.set(QStringLiteral("DefaultViewScaling"), viewScalingForUnitScale(defaults.sizingScale()));
}

// Only names the keys; they disappear when mergePreferences gets the list. A settings dictionary
// that holds one of them still stores it, since removal comes before setting.
void addWindowKeysToRemove(QStringList& keysToRemove)
{
    keysToRemove << QStringLiteral("SelectedRange") << QStringLiteral("Splitting");
}
