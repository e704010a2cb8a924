/*
 * Carries the previewer's settings between the preference plist and the objects that hold them
 * while the program runs. readPreviewerPrefFile() spreads the groups of the plist over
 * previewPrefs(), the shared records kept here and the setters of other modules;
 * writePreviewerPrefFile() collects the same values into a new dictionary. Reading is tolerant:
 * for most settings a missing key leaves the current value, so built-in defaults have to be in
 * place beforehand. Keys and text formats are shared by both directions, and a change on one side
 * needs its counterpart on the other. The antialiasing threshold lives apart, in a settings file
 * of its own.
 */
#include "ZPreviewPrefFile.h"

#include "ZBBackground.h"

#include "TeXBinFolders.h"
#include "ZBAlias.h"
#include "ZBConsole.h"
#include "ZBFileTypes.h"
#include "ZBGeometry.h"
#include "ZBLSR_Reader.h"
#include "ZBPaths.h"
#include "ZBPrintTextView.h"
#include "ZBTypesetter.h"
#include "ZDVISourceSync.h"
#include "ZError.h"
#include "ZMainPrefFile.h"
#include "ZPlistHelpers.h"
#include "ZPreviewPrefValues.h"
#include "ZPreviewerEachPrefs.h"
#include "ZPrintUtils.h"
#include "ZViewPref.h"

#include <QCoreApplication>
#include <QLocale>
#include <QRegularExpression>
#include <QSettings>

#include <cmath>

namespace {

const QString kAntiAliasingKey = QStringLiteral("AppleAntiAliasingThreshold");

// Created at first use and kept for the whole run. The INI format is asked for explicitly, so the
// store does not depend on the platform's native settings.
QSettings& userDefaults()
{
    static QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Galvora"),
                              QStringLiteral("UserDefaults"));
    return settings;
}

// Tells whether the key holds a number, and leaves *out alone if not. Callers rely on this: they
// load *out with the current value or a default first and often ignore the result. A number
// without a boolean value counts as false.
bool boolForKey(const PlistDict& dict, const QString& key, bool* out)
{
    const PlistValue* v = dict.number_ForKey(key);
    if (!v)
        return false;
    *out = v->boolean().value_or(false);
    return true;
}

// Follows the same rule as boolForKey(): an absent key keeps the caller's value, while a number
// that does not convert gives 0.
bool doubleForKey(const PlistDict& dict, const QString& key, double* out)
{
    const PlistValue* v = dict.number_ForKey(key);
    if (!v)
        return false;
    *out = v->real().value_or(0);
    return true;
}

// The alias stored in the dictionary's alias keys, resolved; null when there is none.
ZBFileRefPtr resolvedAliasInPlist(const PlistDict& dict, bool mountAllowed)
{
    if (!ZBAlias::dictionaryContainsAlias(dict))
        return nullptr;
    ZBAliasPtr alias = ZBAlias::aliasWithPlist(dict);
    return alias ? alias->targetFRefResolvingWithMountFlag(mountAllowed) : nullptr;
}

// Merges the alias keys into a dictionary that may already have others, such as "uses" beside the
// Textures alias. With no file, or when no alias can be made, nothing is added.
void addAliasEntries(PlistDict& dict, const ZBFileRefPtr& file)
{
    ZBAliasPtr alias = file ? ZBAlias::aliasWithFRef(file) : nullptr;
    if (!alias)
        return;
    for (const auto& [key, value] : alias->plistForSave())
        dict.set(key, value);
}

// The position in this table is the type value handed to setSelectionColor2(), so the order must
// not change. The names must also match what selectionColorTypeName() gives, since that is what
// gets written.
const char* const kSelectionColorTypes[] = {"SystemBack", "SystemFront", "ReverseRedBlue", "Other"};

// Uses as few digits as still read back to the same double: 0.1 becomes "0.1", and saving and
// loading again does not make it drift.
QString numberText(double v)
{
    return QString::number(v, 'g', QLocale::FloatingPointShortest);
}

// Picks out the numbers and ignores everything between them, so braces, commas and spaces need not
// be well formed. "{{0.1, 20}, {300, 4e2}}" gives 0.1, 20, 300 and 400; text without digits gives
// an empty list.
std::vector<double> numbersIn(const QString& text)
{
    static const QRegularExpression number(QStringLiteral("[-+]?(?:[0-9]+\\.?[0-9]*|\\.[0-9]+)(?:[eE][-+]?[0-9]+)?"));
    std::vector<double> out;
    for (auto it = number.globalMatch(text); it.hasNext();)
        out.push_back(it.next().captured().toDouble());
    return out;
}

// Reads the "tex" group that texGroup() writes. Each subgroup is optional, and a missing one
// leaves its settings as they are.
void readTexGroup(const PlistDict& tex)
{
    ZPreviewPrefValues& prefs = previewPrefs();
    if (const PlistDict* helper = tex.dictionary_ForKey("helper")) {
        if (const QString* bin = helper->string_ForKey("shell tex.bin"))
            selectTeXBinPath(*bin);
        // Called even without the key, in which case the setter receives null.
        setLSRListPref(helper->array_ForKey("ls-R list"));
        ZHelperStatus& textures = sharedTexturesStatus();
        // "textures" comes in two forms: a dictionary with "uses" and an alias, or a bare number
        // that stands for "uses" alone and names no application.
        if (const PlistDict* t = helper->dictionary_ForKey("textures")) {
            bool uses = textures.mUses;
            boolForKey(*t, "uses", &uses);
            textures.mUses = uses;
            // The uses flag doubles as the mount flag, so mounting for the alias is allowed only
            // if Textures is wanted.
            if (ZBFileRefPtr app = resolvedAliasInPlist(*t, uses)) {
                uint32_t creator = 0, type = 0;
                // An alias can lead to some other application by now, so the target is taken only
                // if its creator is one of Textures.
                if (app->getHFSSign_hfsType(&creator, &type) && isTexturesCreator(creator))
                    textures.set(app, uses);
            }
        } else if (const PlistValue* flag = helper->number_ForKey("textures")) {
            textures.mUses = flag->boolean().value_or(false);
        }
    }
    // Colour and hyperTeX share the two flag bytes: bit 1 is colour, bit 2 is hyperTeX. A
    // linkShowFlags of 3 shows both, and 1 shows colour only.
    if (const PlistDict* color = tex.dictionary_ForKey("color")) {
        readFlagBitPref(*color, "show", 1, &prefs.linkShowFlags);
        readFlagBitPref(*color, "print", 1, &prefs.linkPrintFlags);
    }
    if (const PlistDict* hyper = tex.dictionary_ForKey("hyperTeX")) {
        readFlagBitPref(*hyper, "show", 2, &prefs.linkShowFlags);
        readFlagBitPref(*hyper, "print", 2, &prefs.linkPrintFlags);
        if (const PlistDict* c = hyper->dictionary_ForKey("char")) {
            boolForKey(*c, "use color", &prefs.hyperLinkCharUsesColor);
            if (auto color = colorFromPlist(c->value("color")))
                setHyperLinkCharColor(*color);
        }
        if (const PlistDict* l = hyper->dictionary_ForKey("line")) {
            boolForKey(*l, "use color", &prefs.hyperLinkLineUsesColor);
            if (auto color = colorFromPlist(l->value("color")))
                setHyperLinkLineColor(*color);
        }
    }
    if (const PlistDict* font = tex.dictionary_ForKey("font"))
        boolForKey(*font, "bold in full screen", &prefs.prefBoldInFullScreen);
    if (const PlistDict* rule = tex.dictionary_ForKey("rule")) {
        doubleForKey(*rule, "minWidth", &prefs.prefRuleMinWidth);
        boolForKey(*rule, "print", &prefs.prefRuleMinWidthPrints);
    }
}

// Builds the group from the current state. The TeX path and the ls-R list are left out when empty.
PlistDict texGroup()
{
    const ZPreviewPrefValues& prefs = previewPrefs();
    PlistDict helper;
    const QString bin = texBinPath();
    if (!bin.isEmpty())
        helper.set("shell tex.bin", bin);
    const PlistArray lsR = lsRListPref();
    if (!lsR.isEmpty())
        helper.set("ls-R list", lsR);
    // "uses" is stored in any case; the alias joins it only while Textures is in use and its
    // application is known.
    PlistDict textures{{"uses", sharedTexturesStatus().mUses}};
    if (sharedTexturesStatus().mUses && sharedTexturesStatus().exists())
        addAliasEntries(textures, sharedTexturesStatus().fileRef());
    helper.set("textures", textures);

    PlistDict tex;
    tex.set("helper", helper);
    // The bool() conversions make these entries true or false in the plist; the plain masks would
    // be integers, and the hyperTeX one would be 2.
    tex.set("color", PlistDict{{"show", bool(prefs.linkShowFlags & 1)}, {"print", bool(prefs.linkPrintFlags & 1)}});
    // clang-format off
    tex.set("hyperTeX",
            PlistDict{{"show", bool(prefs.linkShowFlags & 2)},
                      {"print", bool(prefs.linkPrintFlags & 2)},
                      {"char", PlistDict{{"use color", prefs.hyperLinkCharUsesColor},
                                         {"color", dictionaryFromColor(hyperLinkCharColor())}}},
                      {"line", PlistDict{{"use color", prefs.hyperLinkLineUsesColor},
                                         {"color", dictionaryFromColor(hyperLinkLineColor())}}}});
    // clang-format on
    tex.set("font", PlistDict{{"bold in full screen", prefs.prefBoldInFullScreen}});
    tex.set("rule", PlistDict{{"minWidth", prefs.prefRuleMinWidth}, {"print", prefs.prefRuleMinWidthPrints}});
    return tex;
}

}  // namespace

// ---- the holder

std::unique_ptr<ZMainPrefFile> newPreviewerPrefFile(const ZBFileRefPtr& file)
{
    // Done with each new holder, thus both at launch and before each saving.
    limitAntiAliasingThreshold();
    return std::make_unique<ZMainPrefFile>(file, QStringLiteral("version"));
}

void limitAntiAliasingThreshold()
{
    // A threshold of 5 becomes 2, while 1.5 stays. An absent one reads as 0 and is therefore not
    // created here. The int64_t picks the integer branch of the setter.
    if (antiAliasingThresholdDefault() > 2.0)
        setAntiAliasingThresholdDefault(int64_t(2));
}

double antiAliasingThresholdDefault()
{
    // sync() takes in changes another process made to the settings file, so the value is not a
    // stale one from memory.
    userDefaults().sync();
    return userDefaults().value(kAntiAliasingKey).toDouble();
}

// A null value removes the key, which makes later reads give 0. Integers and reals are stored as
// what they are, and the closing sync() writes the change out at once.
void setAntiAliasingThresholdDefault(const PlistValue& value)
{
    if (value.isNull())
        userDefaults().remove(kAntiAliasingKey);
    else if (value.isIntegerType())
        userDefaults().setValue(kAntiAliasingKey, qlonglong(value.integer().value_or(0)));
    else
        userDefaults().setValue(kAntiAliasingKey, value.real().value_or(0));
    userDefaults().sync();
}

// This string is stored as "version" and compared with the stored one at the next launch. Both
// uses have to get the same text, or the glyph maps would be refreshed at every launch.
QString previewerVersionString()
{
    const QString version = QCoreApplication::applicationVersion();
    return version.isEmpty() ? QStringLiteral("4.2a08") : version;
}

// ---- small records

ZBGraphicsFormat& copyGraphicsFormat()
{
    static ZBGraphicsFormat format;
    return format;
}

ZBGraphicsFormat& exportGraphicsFormat()
{
    static ZBGraphicsFormat format;
    return format;
}

// "graph uti" wins; the four-character code under olderKey is consulted only without it. If
// neither can be used, the format keeps its value.
void readGraphicsFormatPref(ZBGraphicsFormat& format, const PlistDict& group, const QString& olderKey)
{
    if (const QString* uti = group.string_ForKey("graph uti")) {
        format.uti = *uti;
        // Reset first, so that a file without the bitmap key does not inherit the flag from the
        // previous format.
        format.bitmapPDF = false;
        boolForKey(group, "graph bitmap pspdf", &format.bitmapPDF);
        return;
    }
    const QString* older = group.string_ForKey(olderKey);
    uint32_t code = 0;
    if (!older || !fourCharCodeFromString(*older, &code))
        return;
    // Both codes mean the PDF type and differ only in the bitmap flag: 'PDFb' sets it, 'PDF ' does
    // not.
    if (code == 0x50444620) {  // 'PDF '
        format = ZBGraphicsFormat{kUTTypePDF, false};
    } else if (code == 0x50444662) {  // 'PDFb'
        format = ZBGraphicsFormat{kUTTypePDF, true};
    } else {
        const QString uti = utiForOSType(code);
        if (!uti.isEmpty())
            format = ZBGraphicsFormat{uti, false};
    }
}

// Writes the format both ways, as UTI with a bitmap flag and as a four-character code, matching
// the two branches of readGraphicsFormatPref().
void writeGraphicsFormatPref(const ZBGraphicsFormat& format, PlistDict& group, const QString& olderKey)
{
    group.set("graph uti", format.uti);
    group.set("graph bitmap pspdf", format.pdfKind() == 2);
    uint32_t code = 0;
    switch (format.pdfKind()) {
    case 1: code = 0x50444620; break;
    case 2: code = 0x50444662; break;
    default: code = osTypeForUTI(format.uti); break;
    }
    // A type without a four-character code is stored by its UTI alone.
    if (!code)
        return;
    QString text;
    // Takes the bytes from the highest down: 0x50444662 gives 0x50, 0x44, 0x46, 0x62, that is
    // "PDFb".
    for (int shift = 24; shift >= 0; shift -= 8)
        text.append(QChar(char16_t((code >> shift) & 0xFF)));
    group.set(olderKey, text);
}

// Changes only the bits of the mask, and none if the key is missing. With flags at 3 and mask 2, a
// stored false leaves 1.
void readFlagBitPref(const PlistDict& group, const QString& key, uint8_t mask, uint8_t* flags)
{
    bool on = false;
    if (!boolForKey(group, key, &on))
        return;
    *flags = on ? (*flags | mask) : (*flags & ~mask);
}

// One record for the whole program: reading the preferences fills it, the launch's search for the
// application may replace its file, and texGroup() saves it.
ZHelperStatus& sharedTexturesStatus()
{
    static ZHelperStatus status;
    return status;
}

// Setting bit 0x2000 turns the 'E' (0x45) of the third byte into 'e' (0x65), so '*TEX' and '*TeX'
// both match with one comparison.
bool isTexturesCreator(uint32_t creator)
{
    return (creator | 0x2000) == 0x2A546558;  // '*TeX'
}

PlistDict& defaultPDFWritePlist()
{
    static PlistDict dict;
    return dict;
}

QString stringFromRect(const QRectF& r)
{
    return QStringLiteral("{{%1, %2}, {%3, %4}}")
        .arg(numberText(r.x()), numberText(r.y()), numberText(r.width()), numberText(r.height()));
}

// Missing numbers become 0 and extra ones are dropped. Garbled text thus gives an empty rectangle
// rather than an error, and the caller has to check for it.
QRectF rectFromString(const QString& text)
{
    std::vector<double> n = numbersIn(text);
    n.resize(4, 0.0);
    return QRectF(n[0], n[1], n[2], n[3]);
}

QString stringFromPoint(const QPointF& p)
{
    return QStringLiteral("{%1, %2}").arg(numberText(p.x()), numberText(p.y()));
}

QPointF pointFromString(const QString& text)
{
    std::vector<double> n = numbersIn(text);
    n.resize(2, 0.0);
    return QPointF(n[0], n[1]);
}

// ---- reading

void readPreviewerPrefFile(ZMainPrefFile& holder)
{
    const PlistDict* parsed = holder.contents();
    if (!parsed)
        return;
    const PlistDict& root = *parsed;
    ZPreviewPrefValues& prefs = previewPrefs();

    // Keys are merged one by one: a stored value replaces the one of the same key, and other
    // entries of the store stay.
    if (const PlistDict* each = root.dictionary_ForKey("Each"))
        for (const auto& [key, value] : *each)
            previewerEachPrefs().set(key, value);

    if (const PlistDict* doc = root.dictionary_ForKey("doc view")) {
        // Both records start from the current defaults, so the readers need to change only what
        // the group contains.
        SViewOption option = defaultViewOption();
        SSizingRec sizing = defaultSizingRec(false);
        readViewOptionPlist(*doc, &option);
        readSizingPlist(*doc, &sizing);
        setDefaultViewOption(option);
        setDefaultSizingRec(false, sizing.sizing, sizing.sizingScale);
    }
    if (const PlistDict* tex = root.dictionary_ForKey("tex view")) {
        SSizingRec sizing = defaultSizingRec(true);
        readSizingPlist(*tex, &sizing);
        setDefaultSizingRec(true, sizing.sizing, sizing.sizingScale);
    }

    // The default background never keeps a figure, and starts off whatever was stored.
    ZBBackground& defaults = ZBBackground::defaultBackground();
    defaults.readBackgroundPlist_withAliasOrigin(root.dictionary_ForKey("background"), nullptr);
    const ZBBackgroundRec stored = defaults.backgroundRec();
    defaults.setBackgroundRec(stored);

    if (const PlistDict* window = root.dictionary_ForKey("window")) {
        QRectF ratio;
        QPointF step;
        getDefaultWindowFrameRatio(&ratio, &step);
        if (const QString* frame = window->string_ForKey("frameRatio")) {
            const QRectF r = rectFromString(*frame);
            // A height of 0 is what rectFromString() gives for incomplete text; the present ratio
            // is then kept.
            if (r.height() != 0)
                ratio = r;
        }
        fitFrameOnBestScreen(&ratio);
        if (const QString* cascade = window->string_ForKey("cascade"))
            step = pointFromString(*cascade);
        setDefaultWindowFrameRatio(ratio, step);
    }

    if (const PlistDict* tex = root.dictionary_ForKey("tex"))
        readTexGroup(*tex);

    if (const PlistDict* copy = root.dictionary_ForKey("copy")) {
        doubleForKey(*copy, "text scale", &prefs.prefCopyTextScale);
        readGraphicsFormatPref(copyGraphicsFormat(), *copy, "graph format");
        doubleForKey(*copy, "graph dpi", &prefs.prefCopyGraphDPI);
        doubleForKey(*copy, "graph scale", &prefs.prefCopyGraphScale);
    }
    if (const PlistDict* exp = root.dictionary_ForKey("export")) {
        readGraphicsFormatPref(exportGraphicsFormat(), *exp, "format");
        doubleForKey(*exp, "dpi", &prefs.prefExportDPI);
        doubleForKey(*exp, "scale", &prefs.prefExportScale);
    }

    // Without "manual", the sign of the resolution decides: 96 means a manual 96, while -96 means
    // not manual, with 96 kept as the number. A 0 becomes 72, so the setter never receives 0 for
    // an absent value.
    if (const PlistDict* screen = root.dictionary_ForKey("screen")) {
        double dpi = 0;
        doubleForKey(*screen, "dpi", &dpi);
        bool manual = dpi > 0;
        boolForKey(*screen, "manual", &manual);
        if (dpi == 0)
            dpi = 72;
        setManualScreenResolution(manual, std::fabs(dpi));
    }

    if (const PlistDict* scroll = root.dictionary_ForKey("scroll")) {
        doubleForKey(*scroll, "scroll height", &prefs.prefScrollHeight);
        boolForKey(*scroll, "upDownArrowKeyScrollsPage", &prefs.prefUpDownArrowKeyScrollsPage);
    }

    if (const PlistDict* dialogs = root.dictionary_ForKey("dialogs")) {
        if (const PlistValue* index = dialogs->number_ForKey("pref panel index"))
            prefs.prefPanelIndex = index->integer().value_or(0);
        const QString* name = dialogs->string_ForKey("console fontName");
        double size = 0, scale = 0;
        // Name and size are only useful together; if either is missing, neither the console font
        // nor the fixed-pitch font is touched. The sizing scale is optional and chooses between
        // the two setters.
        if (name && doubleForKey(*dialogs, "ConsoleFontSize", &size)) {
            if (doubleForKey(*dialogs, "ConsoleSizingScale", &scale))
                ZBConsoleFont::setDefaultFontName_fontSize_sizingScale(*name, size, scale);
            else
                ZBConsoleFont::setOldDefaultFontName_fontSize(*name, size);
            setDefaultFixedPitchFontNameSize(*name, size);
        }
    }

    if (const PlistDict* other = root.dictionary_ForKey("other")) {
        boolForKey(*other, "orients paper", &prefs.prefOrientsPaper);
        // The editor is taken over only if its alias resolves and the application still exists;
        // otherwise the present choice stays.
        if (const PlistDict* editor = other->dictionary_ForKey("editor"))
            if (ZBFileRefPtr app = resolvedAliasInPlist(*editor, true); app && app->fileExists())
                setEditorApplication(app);
        doubleForKey(*other, "contextual menu timing", &prefs.prefContextualMenuTiming);
        bool prefersFileID = aliasPrefersFileID();
        if (boolForKey(*other, "AliasPrefersFileID", &prefersFileID))
            setAliasPrefersFileID(prefersFileID);
    }

    if (const PlistDict* pdf = root.dictionary_ForKey("PDFPrint"))
        defaultPDFWritePlist() = *pdf;

    // An absent or unknown name counts as "Other".
    uint8_t type = kSelColorOther;
    if (const QString* name = root.string_ForKey("SelectionColor2Type"))
        for (uint8_t i = 0; i < 4; ++i)
            if (*name == QLatin1String(kSelectionColorTypes[i]))
                type = i;
    // A stored colour is set together with its type. Without one, the three system types can still
    // be set by passing no colour, but "Other" has nothing to show and leaves the current
    // selection colour alone.
    if (auto color = colorFromPlist(root.value("SelectionColor2")))
        setSelectionColor2(type, *color);
    else if (type != kSelColorOther)
        setSelectionColor2(type, std::nullopt);

    // Shared by the checks below; it is used only after boolForKey() succeeded, so a value from an
    // earlier key cannot slip through.
    bool flag = false;
    if (boolForKey(root, "PrintPanelShowsPreview", &flag))
        ZBPrintTextView::setPrintPanelShowsPreview(flag);
    if (boolForKey(root, "ThinScroller", &flag))
        setThinScrollersPreference(flag);
    if (const PlistDict* printInfo = root.dictionary_ForKey("printInfo"))
        setSavedPrintSettings(*printInfo);
    if (const PlistDict* consolePrintInfo = root.dictionary_ForKey("ConsolePrintInfo"))
        setSavedConsolePrintSettings(*consolePrintInfo);
    if (boolForKey(root, "FixesOSX107PrintBug", &flag))
        setMarginSwapFlag(flag);
    doubleForKey(root, "GlassMag", &prefs.prefGlassMag);
}

// ---- writing

bool writePreviewerPrefFile(ZMainPrefFile& holder)
{
    const ZPreviewPrefValues& prefs = previewPrefs();
    PlistDict root;
    root.set("version", previewerVersionString());
    root.set("MacOS Version", int64_t(osVersion()));

    PlistDict doc;
    writeSizingPlist(doc, defaultSizingRec(false));
    writeViewOptionPlist(doc, defaultViewOption());
    root.set("doc view", doc);
    PlistDict tex;
    writeSizingPlist(tex, defaultSizingRec(true));
    root.set("tex view", tex);

    root.set("background", ZBBackground::defaultBackground().backgroundPlistWithAliasOrigin_forFull(nullptr, true));

    QRectF ratio;
    QPointF step;
    getDefaultWindowFrameRatio(&ratio, &step);
    root.set("window", PlistDict{{"frameRatio", stringFromRect(ratio)}, {"cascade", stringFromPoint(step)}});

    root.set("tex", texGroup());

    PlistDict copy{{"text scale", prefs.prefCopyTextScale},
                   {"graph dpi", prefs.prefCopyGraphDPI},
                   {"graph scale", prefs.prefCopyGraphScale}};
    writeGraphicsFormatPref(copyGraphicsFormat(), copy, "graph format");
    root.set("copy", copy);
    PlistDict exp{{"dpi", prefs.prefExportDPI}, {"scale", prefs.prefExportScale}};
    writeGraphicsFormatPref(exportGraphicsFormat(), exp, "format");
    root.set("export", exp);

    bool manual = false;
    double dpi = 0;
    getManualScreenResolution(&manual, &dpi);
    // "manual" is written explicitly, so the reader does not have to fall back on the sign of the
    // resolution.
    root.set("screen", PlistDict{{"dpi", dpi}, {"manual", manual}});
    root.set("scroll", PlistDict{{"scroll height", prefs.prefScrollHeight},
                                 {"upDownArrowKeyScrollsPage", int64_t(prefs.prefUpDownArrowKeyScrollsPage ? 1 : 0)}});
    QString fontName;
    double fontSize = 0, sizingScale = 0;
    ZBConsoleFont::getDefaultFontName_fontSize_sizingScale(&fontName, &fontSize, &sizingScale);
    PlistDict dialogs{
        {"pref panel index", prefs.prefPanelIndex}, {"ConsoleFontSize", fontSize}, {"ConsoleSizingScale", sizingScale}};
    // Without a name the reader ignores the stored size and scale as well, so the present console
    // font stays in force.
    if (!fontName.isEmpty())
        dialogs.set("console fontName", fontName);
    root.set("dialogs", dialogs);
    PlistDict other{{"orients paper", prefs.prefOrientsPaper},
                    {"contextual menu timing", prefs.prefContextualMenuTiming},
                    {"AliasPrefersFileID", aliasPrefersFileID()}};
    if (ZBFileRefPtr editor = editorApplicationFRef()) {
        PlistDict alias;
        addAliasEntries(alias, editor);
        // An editor for which no alias could be made is left out rather than stored as an empty
        // group.
        if (!alias.isEmpty())
            other.set("editor", alias);
    }
    root.set("other", other);

    // Empty print settings are not stored, here and for the two null checks below; at the next
    // launch the missing key leaves the defaults in place.
    if (!defaultPDFWritePlist().isEmpty())
        root.set("PDFPrint", defaultPDFWritePlist());

    uint8_t type = 0;
    // The call fills in the type as well, so colour and type come from the same moment. Both are
    // stored, even for the system types.
    const ZColor color = selectionColor2(&type);
    root.set("SelectionColor2Type", QString::fromLatin1(selectionColorTypeName(type)));
    root.set("SelectionColor2", dictionaryFromColor(color));
    root.set("PrintPanelShowsPreview", ZBPrintTextView::printPanelShowsPreview());
    root.set("ThinScroller", thinScrollersPreference());
    if (const PlistValue saved = savedPrintSettings(); !saved.isNull())
        root.set("printInfo", saved);
    if (const PlistValue saved = savedConsolePrintSettings(); !saved.isNull())
        root.set("ConsolePrintInfo", saved);
    root.set("FixesOSX107PrintBug", marginSwapFlag());
    root.set("GlassMag", prefs.prefGlassMag);
    // The store always exists here, so values set during a run without a file are kept.
    if (!previewerEachPrefs().isEmpty())
        root.set("Each", previewerEachPrefs());

    // On failure the user sees an alert from here, and the caller only gets false;
    // savePreferences() relies on that and ignores the result.
    if (holder.writeContents(root))
        return true;
    ZFileErr(holder.fileRef(), QStringLiteral("File.Write")).alert();
    return false;
}
