/*
 * Carries the main preferences between a property-list dictionary and the live settings of the
 * program. A table built once gives each key its group, kind and default, with functions that set
 * and get it; reading walks groups and rows and calls the setters with values of the right kind,
 * and writing walks the same rows and calls the getters. Held rows have no functions and keep
 * their values in a store of their own; the "Each" dictionary has another, which opens with the
 * first read. Row order matters, because some setters use what earlier ones have set.
 */
#include "ZMainPrefs.h"

#include "PrefShared.h"
#include "PlistCodec.h"
#include "ZAttrString.h"
#include "ZBAlias.h"
#include "ZBBiFont.h"
#include "ZBConsole.h"
#include "ZBDocDefaults.h"
#include "ZBDocParams.h"
#include "ZBEncoding.h"
#include "ZBGeometry.h"
#include "ZBEditPaletteSettings.h"
#include "ZBEditView.h"
#include "ZBLineNumView.h"
#include "ZBMorvWindowStates.h"
#include "ZBPrintEditView.h"
#include "ZBPrintTextView.h"
#include "ZBTeXBinPath.h"
#include "ZBTeXFormat.h"
#include "ZBTeXFormatScan.h"
#include "ZBTeXJob.h"
#include "ZBTypesetter.h"
#include "ZError.h"
#include "ZFontTable.h"
#include "ZFindEngine.h"
#include "ZMainPrefFile.h"
#include "ZPlistHelpers.h"
#include "ZPrintUtils.h"
#include "ZProcessEnv.h"
#include "ZSpellChecker.h"
#include "ZTextPrefLists.h"

#include <QDir>
#include <QRegularExpression>

#include <cmath>

#ifndef ZB_APP_VERSION
// Stands in when the build defines no version. The value is written as "Version" and is also the
// upper bound in versionHasCurrentFontSizes, so changing it changes which files have their font
// sizes read.
#define ZB_APP_VERSION "0.1"
#endif

namespace {

// The first version of this suite: every version from it up to the running one is ours.
const QString kFirstSuiteVersion = QStringLiteral("0.1");
// Files from this version on store font sizes with the present meaning; older ones have their
// sizes skipped on reading.
const QString kFontSizeVersion = QStringLiteral("6.1c01");

// Unset until the first applyMainPrefDict, and a dictionary from then on, even when the file had
// no "Each". While it is unset, setEachPrefObject drops what it is given and eachPrefObjectForKey
// answers null.
std::optional<PlistDict>& eachStore()
{
    static std::optional<PlistDict> store;
    return store;
}

// Values of keys whose component is not in the program yet, by "group\nkey".
PlistDict& heldValues()
{
    static PlistDict held;
    return held;
}

// Neither the groups nor the keys of the table contain a line feed, so two different pairs cannot
// give the same joined key, although both parts may contain dots and spaces.
QString heldKey(const QString& group, const QString& key)
{
    return group + QLatin1Char('\n') + key;
}

// An unset result lets the caller tell a missing key from a stored false, and so keep the present
// setting when the file says nothing about it.
std::optional<bool> boolIn(const PlistDict& d, const char* key)
{
    const PlistValue* v = d.number_ForKey(key);
    return v ? v->boolean() : std::nullopt;
}
// Unset for a missing key, as in boolIn, so that a caller can choose between its own fallback and
// leaving the setting alone.
std::optional<double> numberIn(const PlistDict& d, const char* key)
{
    const PlistValue* v = d.number_ForKey(key);
    return v ? v->real() : std::nullopt;
}

// The value of the row's kind, else null (a value of another kind counts as missing).
PlistValue typedValue(const PlistValue& v, ZPrefKind kind)
{
    // The setters rely on this check: they dereference v.string(), v.dict() or v.array() without a
    // test of their own. A row whose kind does not fit its setter would therefore dereference
    // null. Only the outer type is checked; whether a keyword is known or a text holds four
    // numbers is left to the setter.
    switch (kind) {
    case ZPrefKind::Boolean:
    case ZPrefKind::Integer:
    case ZPrefKind::Number: return v.isNumber() ? v : PlistValue();
    case ZPrefKind::Text:
    case ZPrefKind::Keyword:
    case ZPrefKind::Rect:
    case ZPrefKind::Point: return v.isString() ? v : PlistValue();
    case ZPrefKind::Color: return (v.isDict() || v.isString()) ? v : PlistValue();
    case ZPrefKind::Dict: return v.isDict() ? v : PlistValue();
    case ZPrefKind::Array: return v.isArray() ? v : PlistValue();
    // Rows of this kind sort out the form themselves; "margin", for one, takes a dictionary or a
    // text.
    case ZPrefKind::Any: return v;
    }
    return {};
}

// A missing color is written as black, so the entry is there for every keyword that the "tex
// colors" getter walks through.
PlistValue colorValue(const std::shared_ptr<const ZColor>& c)
{
    return PlistValue(c ? dictionaryFromColor(*c) : PlistDict{{"red", 0.0}, {"green", 0.0}, {"blue", 0.0}});
}

// Takes the numbers out of a text in their order and skips whatever lies between, so braces and
// commas need no parsing: "{{0, 0}, {0.5, 0.8}}" gives 0, 0, 0.5, 0.8. A text without numbers
// gives an empty list, which the callers must allow for.
std::vector<double> numbersIn(const QString& s)
{
    // Accepts "5", "5.", ".5" and "1e-3". A sign belongs to the number after it, so "1-2" is read
    // as 1 and -2.
    static const QRegularExpression number(QStringLiteral("[-+]?(?:\\d+\\.?\\d*|\\.\\d+)(?:[eE][-+]?\\d+)?"));
    std::vector<double> out;
    for (auto it = number.globalMatch(s); it.hasNext();)
        out.push_back(it.next().captured().toDouble());
    return out;
}

QString numberText(double v)
{
    // Fifteen significant digits hide binary rounding (0.1 + 0.2 gives "0.3") and drop a needless
    // fraction (12.0 gives "12"). Very large or small values come out with an exponent, which
    // numbersIn reads back.
    QString s = QString::number(v, 'g', 15);
    return s;
}

// "FormatCommand" and "format" as the preference file gave them.
std::pair<QString, QString>& readFormatTexts()
{
    static std::pair<QString, QString> texts;
    return texts;
}

using Row = ZPrefKeyRow;
using Setter = std::function<void(const PlistValue&, const PlistDict&)>;
using Getter = std::function<PlistValue()>;

// Without a setter or getter, the value lives in heldValues: applyMainPrefDict stores it there and
// buildMainPrefDict writes it back, or the default when nothing was stored. A default left null
// keeps the key out of the written file until a value arrives.
Row held(const char* group, const char* key, ZPrefKind kind, PlistValue def = PlistValue())
{
    return Row{
        QString::fromLatin1(group), QString::fromUtf8(key), kind, std::move(def), nullptr, nullptr, kPrefKeyHeld};
}

// The setter sees a plain bool; a number that cannot be read as a boolean arrives as false. A
// missing key does not get this far, so it leaves the setting as it is and does not bring in the
// default.
Row boolRow(const char* group, const char* key, bool def, std::function<void(bool)> set, std::function<bool()> get)
{
    return Row{QString::fromLatin1(group),
               QString::fromUtf8(key),
               ZPrefKind::Boolean,
               PlistValue(def),
               [set](const PlistValue& v, const PlistDict&) { set(v.boolean().value_or(false)); },
               [get] { return PlistValue(get()); },
               0};
}

// The setter gets the whole group beside its own value, for keys that must be read together with a
// neighbour, as "SplitLinesNumChars" is with "SplitLinesCountsJapanese2".
Row row(const char* group, const char* key, ZPrefKind kind, PlistValue def, Setter set, Getter get, uint32_t flags = 0)
{
    return Row{QString::fromLatin1(group),
               QString::fromUtf8(key),
               kind,
               std::move(def),
               std::move(set),
               std::move(get),
               flags};
}

// For values worked out from other settings: the getter writes them for whoever reads the file,
// but applyMainPrefDict skips the row, so editing such a key in the file changes nothing here.
Row writtenOnly(const char* group, const char* key, ZPrefKind kind, Getter get)
{
    return Row{QString::fromLatin1(group), QString::fromUtf8(key), kind, PlistValue(), nullptr, std::move(get),
               kPrefKeyWrittenOnly};
}

// A row for one bit of the default job flags. The default is that bit of 0x2B: the mask 0x08 gives
// 0x2B & 0x08 = 0x08, so true, while 0x10 gives 0, so false.
Row jobFlagRow(const char* group, const char* key, uint32_t mask)
{
    return Row{QString::fromLatin1(group),
               QString::fromUtf8(key),
               ZPrefKind::Boolean,
               PlistValue((0x2Bu & mask) != 0),
               [mask, name = QString::fromUtf8(key)](const PlistValue&, const PlistDict& g) {
                   // The flags are widened to 32 bits for readFlagBitPref and narrowed again; the
                   // largest mask in the table, 0x100, still fits into 16 bits. Since just the
                   // masked bit changes, the flag rows may be applied in any order.
                   uint32_t flags = ZBDocParamsStart::shared().defaultJobFlags;
                   if (readFlagBitPref(g, name, mask, &flags))
                       ZBDocParamsStart::shared().defaultJobFlags = uint16_t(flags);
               },
               [mask] { return PlistValue((ZBDocParamsStart::shared().defaultJobFlags & mask) != 0); },
               0};
}

// The keys of the "File" group.
void addFileRows(std::vector<Row>& t)
{
    t.push_back(boolRow(
        "File", "EditIsScript", false, [](bool v) { dd().setIsScriptDoc(v); }, [] { return dd().isScriptDoc(); }));
    // The setter ignores its own value and goes through readEncodingPref, which tries the name
    // first and the number of "FileCFEncoding" after it. When neither gives an encoding, the
    // present one stays.
    t.push_back(row(
        "File", "FileEncodingType", ZPrefKind::Text, QStringLiteral("Shift_JIS"),
        [](const PlistValue&, const PlistDict& g) {
            if (const ZBEncoding* e =
                    readEncodingPref(g, QStringLiteral("FileEncodingType"), QStringLiteral("FileCFEncoding")))
                dd().setEncoding(e);
        },
        [] { return dd().encoding() ? PlistValue(dd().encoding()->name()) : PlistValue(); }));
    t.push_back(row(
        "File", "FileCFEncoding", ZPrefKind::Number, PlistValue(0x420),
        [](const PlistValue&, const PlistDict& g) {
            if (!g.contains("FileEncodingType"))  // read with its name when both are there
                if (const ZBEncoding* e =
                        readEncodingPref(g, QStringLiteral("FileEncodingType"), QStringLiteral("FileCFEncoding")))
                    dd().setEncoding(e);
        },
        [] {
            // Only a simple encoding has its number written; for any other the key is left out and
            // the name alone carries the choice.
            return dd().encoding() && dd().encoding()->isSimple() ? PlistValue(uint64_t(dd().encoding()->cfEnc()))
                                                                  : PlistValue();
        }));
    t.push_back(row(
        "File", "FileEOLType", ZPrefKind::Keyword, QStringLiteral("EOLu"),
        [](const PlistValue& v, const PlistDict&) {
            // Keywords count from 0 and line-end types from 1: "EOLu" has index 1 and becomes type
            // 2. An unknown word gives -1 and changes nothing.
            if (const int i = keywordIndex(eolKeywords(), *v.string()); i >= 0)
                dd().setEolType(i + 1);
        },
        [] {
            const int32_t type = dd().eolType();
            // The check keeps the index inside the three keywords; a type outside 1 to 3 leaves
            // the key out.
            return type >= 1 && type <= 3 ? PlistValue(eolKeywords()[type - 1]) : PlistValue();
        }));
    t.push_back(boolRow(
        "File", "WarnsForOldEncoding", true, [](bool v) { dd().setWarnsForOldEncoding(v); },
        [] { return dd().warnsForOldEncoding(); }));
    // Works as the pair "FileEncodingType" and "FileCFEncoding" does: this row reads name and
    // number together, and the number's row acts only when the name is missing.
    t.push_back(row(
        "File", "FileEncodingTypeForOldEncoding", ZPrefKind::Text, QStringLiteral("Shift_JIS"),
        [](const PlistValue&, const PlistDict& g) {
            if (const ZBEncoding* e = readEncodingPref(g, QStringLiteral("FileEncodingTypeForOldEncoding"),
                                                       QStringLiteral("FileCFEncodingForOldEncoding")))
                dd().setEncodingForOldEncoding(e);
        },
        [] {
            const ZBEncoding* e = dd().encodingForOldEncoding();
            return e ? PlistValue(e->name()) : PlistValue();
        }));
    t.push_back(row(
        "File", "FileCFEncodingForOldEncoding", ZPrefKind::Number, PlistValue(0x420),
        [](const PlistValue&, const PlistDict& g) {
            if (!g.contains("FileEncodingTypeForOldEncoding"))
                if (const ZBEncoding* e = readEncodingPref(g, QStringLiteral("FileEncodingTypeForOldEncoding"),
                                                           QStringLiteral("FileCFEncodingForOldEncoding")))
                    dd().setEncodingForOldEncoding(e);
        },
        [] {
            const ZBEncoding* e = dd().encodingForOldEncoding();
            return e && e->isSimple() ? PlistValue(uint64_t(e->cfEnc())) : PlistValue();
        }));
    t.push_back(row(
        "File", "CommentMark", ZPrefKind::Text, QStringLiteral("%"),
        [](const PlistValue& v, const PlistDict&) { dd().setCommentMark(*v.string()); },
        [] { return dd().commentMark().isNull() ? PlistValue() : PlistValue(dd().commentMark()); }));
    t.push_back(boolRow(
        "File", "BackupsGraphicsLocs", true, [](bool v) { dd().setBackupsGraphicsLocs(v); },
        [] { return dd().backupsGraphicsLocs(); }));
    t.push_back(row(
        "File", "GraphicsLocsBackupCount", ZPrefKind::Integer, PlistValue(10),
        [](const PlistValue& v, const PlistDict&) {
            // The count is stored unsigned, so a negative one must be turned away here: -1 would
            // become an enormous number of backups.
            if (const std::optional<int64_t> n = v.integer(); n && *n >= 0)
                dd().setGraphicsLocsBackupCount(uint64_t(*n));
        },
        [] { return PlistValue(uint64_t(dd().graphicsLocsBackupCount())); }));
    t.push_back(boolRow(
        "File", "AliasPrefersFileID", false, [](bool v) { setAliasPrefersFileID(v); },
        [] { return aliasPrefersFileID(); }));
}

void addEditRows(std::vector<Row>& t)
{
    t.push_back(boolRow(
        "Edit", "wrap line", true, [](bool v) { dd().setWrapsLine(v); }, [] { return dd().wrapsLine(); }));
    t.push_back(boolRow(
        "Edit", "auto indent", true, [](bool v) { dd().setAutoIndents(v); }, [] { return dd().autoIndents(); }));
    t.push_back(row(
        "Edit", "tab width", ZPrefKind::Number, PlistValue(4.0),
        [](const PlistValue& v, const PlistDict&) { dd().setTabNumChars(v.real().value_or(0)); },
        [] { return PlistValue(dd().tabNumChars()); }));
    t.push_back(boolRow(
        "Edit", "smart cut & paste script", false, [](bool v) { dd().setSmartInsertsDeletesAll(v); },
        [] { return dd().smartInsertsDeletesAll(); }));
    t.push_back(boolRow(
        "Edit", "smart cut & paste text", false, [](bool v) { dd().setSmartInsertsDeletes(v); },
        [] { return dd().smartInsertsDeletes(); }));
    t.push_back(boolRow(
        "Edit", "check brackets", true, [](bool v) { dd().setChecksBracket(v); }, [] { return dd().checksBracket(); }));
    t.push_back(row(
        "Edit", "check brackets list", ZPrefKind::Text, QStringLiteral("(){}[]"),
        [](const PlistValue& v, const PlistDict&) { dd().setBalanceChars(*v.string()); },
        [] { return PlistValue(dd().balanceChars()); }));
    t.push_back(row(
        "Edit", "check brackets time", ZPrefKind::Number, PlistValue(0.3),
        [](const PlistValue& v, const PlistDict&) { dd().setBracketTiming(v.real().value_or(0)); },
        [] { return PlistValue(dd().bracketTiming()); }));
    t.push_back(boolRow(
        "Edit", "close symbols", false, [](bool v) { ZCloseSymbolPref::setCloseSymbolsEnabled(v); },
        [] { return ZCloseSymbolPref::closeSymbolsEnabled(); }));
    t.push_back(boolRow(
        "Edit", "close symbol dollar", true, [](bool v) { ZCloseSymbolPref::setCloseSymbolDollar(v); },
        [] { return ZCloseSymbolPref::closeSymbolDollar(); }));
    // Number and counting mode are set by one call, so this row reads both keys and does nothing
    // when "SplitLinesCountsJapanese2" is missing. A fraction is cut off: 80.9 gives 80.
    t.push_back(row(
        "Edit", "SplitLinesNumChars", ZPrefKind::Integer, PlistValue(80),
        [](const PlistValue& v, const PlistDict& g) {
            const std::optional<bool> japanese2 = boolIn(g, "SplitLinesCountsJapanese2");
            if (japanese2)
                dd().setSplitLinesNumChars_countsJapanese2(int32_t(std::trunc(v.real().value_or(0))), *japanese2);
        },
        [] {
            int32_t n = 0;
            bool j = false;
            dd().getSplitLinesNumChars_countsJapanese2(&n, &j);
            return PlistValue(n);
        }));
    // The setter is empty on purpose, because the row above has already taken this value from the
    // group. The row is needed for writing, where its getter fetches both values and keeps the
    // mode.
    t.push_back(row(
        "Edit", "SplitLinesCountsJapanese2", ZPrefKind::Boolean, PlistValue(true),
        [](const PlistValue&, const PlistDict&) {},
        [] {
            int32_t n = 0;
            bool j = false;
            dd().getSplitLinesNumChars_countsJapanese2(&n, &j);
            return PlistValue(j);
        }));
}

void addStyleRows(std::vector<Row>& t)
{
    const char* g = "Edit.Style";
    t.push_back(boolRow(
        g, "mono styled", true, [](bool v) { dd().setIsMonoStyled(v); }, [] { return dd().isMonoStyled(); }));
    // Must stay before "roman font", whose setter passes the current size on to the fixed-pitch
    // font. Being gated by version, the size of an older file is skipped, and the size already set
    // goes on being used.
    t.push_back(row(
        g, "font size", ZPrefKind::Number, PlistValue(12.0),
        [](const PlistValue& v, const PlistDict&) { dd().setFontSize(v.real().value_or(0)); },
        [] { return PlistValue(dd().biFont().size); }, kPrefKeyVersionGated));
    t.push_back(row(
        g, "roman font", ZPrefKind::Text, QStringLiteral("Courier"),
        [](const PlistValue& v, const PlistDict&) {
            // A name that findSuiteFont does not find, such as that of a font missing from this
            // machine, leaves both the roman font and the fixed-pitch font as they were.
            if (findSuiteFont(*v.string())) {
                dd().setBiFontNameBase_kanji(*v.string(), QString());
                // The roman half is also the program's fixed-pitch font, at the current size.
                setDefaultFixedPitchFontNameSize(*v.string(), dd().biFont().size);
            }
        },
        [] { return PlistValue(dd().biFont().romanName); }));
    t.push_back(row(
        g, "kanji font", ZPrefKind::Text, QStringLiteral("HiraMinPro-W3"),
        [](const PlistValue& v, const PlistDict&) {
            if (findSuiteFont(*v.string()))
                dd().setBiFontNameBase_kanji(QString(), *v.string());
        },
        [] { return PlistValue(dd().biFont().kanjiName); }));
    t.push_back(row(
        g, "SizingScale", ZPrefKind::Number, PlistValue(1.0),
        [](const PlistValue& v, const PlistDict&) { dd().setSizingScale(v.real().value_or(0)); },
        [] { return PlistValue(dd().sizingScale()); }));
    // Worked out from the sizing scale at each writing, so reading "SizingScale" is enough to
    // restore both.
    t.push_back(writtenOnly(g, "ViewScaling", ZPrefKind::Number,
                            [] { return PlistValue(viewScalingForUnitScale(dd().sizingScale())); }));
    t.push_back(boolRow(
        g, "tex color show", true, [](bool v) { dd().setShowsTeXColor(v); }, [] { return dd().showsTeXColor(); }));
    t.push_back(boolRow(
        g, "tex color print", false, [](bool v) { dd().setPrintsTeXColor(v); }, [] { return dd().printsTeXColor(); }));
    t.push_back(row(
        g, "tex colors", ZPrefKind::Dict, PlistValue(),
        [](const PlistValue& v, const PlistDict&) {
            const PlistDict& colors = *v.dict();
            // The TeX colors are numbered from 1 in the order of texColorKeywords: "csname" is 1,
            // "directive" is 5. A color that is missing or cannot be read keeps its present value.
            for (int i = 0; i < texColorKeywords().size(); ++i)
                if (const std::shared_ptr<const ZColor> c = colorFromPlist(colors.value(texColorKeywords()[i])))
                    dd().setColor_forTeX(c, i + 1);
            if (const QString* symbols = colors.string_ForKey("symbol list")) {
                // The backslash is taken out of the list before it is stored: a text of \, { and }
                // leaves { and }.
                QString set = *symbols;
                set.remove(QLatin1Char('\\'));
                app().texSpecialCharacters = set;
            }
        },
        [] {
            PlistDict colors;
            for (int i = 0; i < texColorKeywords().size(); ++i)
                colors.set(texColorKeywords()[i], colorValue(dd().colorForTeX(i + 1)));
            colors.set("symbol list", app().texSpecialCharacters);
            return PlistValue(colors);
        }));
    // One function serves three rows: 0 asks for the name, 1 for the size, any other number for
    // the scale. The rows copy it, since their getters outlive this call. These keys are not read
    // back; applyMainPrefDict sets the console font from the "Edit.Style" values.
    auto consoleDefaults = [](int which) -> PlistValue {
        QString name;
        double size = 0;
        double scale = 0;
        ZBConsoleFont::getDefaultFontName_fontSize_sizingScale(&name, &size, &scale);
        if (which == 0)
            return name.isEmpty() ? PlistValue() : PlistValue(name);
        return PlistValue(which == 1 ? size : scale);
    };
    t.push_back(writtenOnly(g, "ConsoleFontName", ZPrefKind::Text, [consoleDefaults] { return consoleDefaults(0); }));
    t.push_back(writtenOnly(g, "ConsoleFontSize", ZPrefKind::Number, [consoleDefaults] { return consoleDefaults(1); }));
    t.push_back(
        writtenOnly(g, "ConsoleSizingScale", ZPrefKind::Number, [consoleDefaults] { return consoleDefaults(2); }));
}

void addFindRows(std::vector<Row>& t)
{
    const char* g = "Edit.Find";
    t.push_back(boolRow(g, "wraps", true, setFindWraps, findWraps));
    t.push_back(boolRow(g, "enter selection", true, setFindEntersSelection, findEntersSelection));
    t.push_back(boolRow(g, "AutoClosesFindWindow", false, setFindAutoClosesWindow, findAutoClosesWindow));
    // A number that does not convert to an integer counts as 50, the same as the row's default.
    t.push_back(row(
        g, "history max count", ZPrefKind::Integer, PlistValue(50),
        [](const PlistValue& v, const PlistDict&) { setFindHistoryMaxCount(int(v.integer().value_or(50))); },
        [] { return PlistValue(int64_t(findHistoryMaxCount())); }));
    t.push_back(row(
        g, "ascii before Japanese", ZPrefKind::Text, QStringLiteral("([`{~"),
        [](const PlistValue& v, const PlistDict&) { setJapaneseSpacingPunctuation(2, *v.string()); },
        [] { return PlistValue(japaneseSpacingPunctuation(2)); }));
    t.push_back(row(
        g, "ascii after Japanese", ZPrefKind::Text, QStringLiteral("'),.:;]}"),
        [](const PlistValue& v, const PlistDict&) { setJapaneseSpacingPunctuation(4, *v.string()); },
        [] { return PlistValue(japaneseSpacingPunctuation(4)); }));
    // Stored as the negations of the spelling flags.
    t.push_back(boolRow(
        g, "spell check in math", true, [](bool v) { setSpellSkipsMath(!v); }, [] { return !spellSkipsMath(); }));
    t.push_back(boolRow(
        g, "spell check csname", false, [](bool v) { setSpellSkipsCSNames(!v); }, [] { return !spellSkipsCSNames(); }));
}

// The file's version allows the line numbers' font size (set while "Edit.Style" is read).
bool& lineNumFontSizeFlag()
{
    // Starts as true for the time before any file is read. applyMainPrefDict sets it ahead of the
    // first group, so the "line number settings" row finds the answer for the file being read.
    static bool current = true;
    return current;
}
bool lineNumFontSizeIsCurrent()
{
    return lineNumFontSizeFlag();
}

void addWindowRows(std::vector<Row>& t)
{
    const char* g = "Edit.Window";
    // The default goes through stringFromRect and so has the very form that the getter writes:
    // "{{0, 0}, {0.5, 0.8}}".
    t.push_back(row(
        g, "frameRatio", ZPrefKind::Rect, stringFromRect(QRectF(0, 0, 0.5, 0.8)),
        [](const PlistValue& v, const PlistDict&) { dd().setWindowFrameRatio(rectFromString(*v.string())); },
        [] { return PlistValue(stringFromRect(dd().windowFrameRatio())); }));
    t.push_back(row(
        g, "cascade", ZPrefKind::Point, stringFromPoint(QPointF(6, 15)),
        [](const PlistValue& v, const PlistDict&) { dd().setWindowOffset(pointFromString(*v.string())); },
        [] { return PlistValue(stringFromPoint(dd().windowOffset())); }));
    t.push_back(boolRow(
        g, "new at startup", true, [](bool v) { app().newAtStartup = v; }, [] { return app().newAtStartup; }));
    t.push_back(boolRow(
        g, "new at reopen", true, [](bool v) { app().newAtReopen = v; }, [] { return app().newAtReopen; }));
    t.push_back(boolRow(
        g, "restore", true, [](bool v) { ZBMorvWindowStates::shared()->setRestoresLastWindows(v); },
        [] { return ZBMorvWindowStates::shared()->restoresLastWindows(); }));
    t.push_back(boolRow(
        g, "SavesWindowState", false, [](bool v) { ZBMorvWindowStates::shared()->setDefaultPreservesWindowState(v); },
        [] { return ZBMorvWindowStates::shared()->defaultPreservesWindowState(); }));
    t.push_back(boolRow(
        g, "header", true, [](bool v) { dd().setShowsToolbar(v); }, [] { return dd().showsToolbar(); }));
    t.push_back(boolRow(
        g, "line number", true, [](bool v) { dd().setShowsLineNum(v); }, [] { return dd().showsLineNum(); }));
    t.push_back(row(
        g, "line number settings", ZPrefKind::Dict, PlistValue(),
        [](const PlistValue& v, const PlistDict&) {
            const PlistDict& d = *v.dict();
            const QString* name = d.string_ForKey("font");
            // The size needs a file of the current meaning, as "font size" of "Edit.Style".
            const double size = lineNumFontSizeIsCurrent() ? numberIn(d, "font size").value_or(0) : 0;
            // Font name and size go out in one call. A size of 0 and a null name stand for "not
            // given", and with neither given the call is left out. In an older file the size
            // counts as not given, even when the key is there.
            if (name || size != 0)
                ZBLineNumView::setLineNumFontName_size(name ? *name : QString(), size);
            if (const std::optional<double> width = numberIn(d, "width"))
                ZBLineNumView::setDefaultDigits(*width);
        },
        [] {
            PlistDict d;
            const QFont font = ZBLineNumView::lineNumFont();
            // When the font has no suite name, both name and size are left out, while the width is
            // still written.
            if (const QString name = suiteNameOfFont(font); !name.isEmpty()) {
                d.set("font", name);
                d.set("font size", font.pointSizeF());
            }
            d.set("width", ZBLineNumView::defaultDigits());
            return PlistValue(d);
        }));
    t.push_back(row(
        g, "screen", ZPrefKind::Dict, PlistValue(),
        [](const PlistValue& v, const PlistDict&) {
            const std::optional<bool> manual = boolIn(*v.dict(), "manual");
            const std::optional<double> dpi = numberIn(*v.dict(), "dpi");
            // Both keys are needed; with one of them missing the resolution stays as it is.
            if (!manual || !dpi)
                return;
            bool oldFlag = false;
            double oldDpi = 0;
            getManualScreenResolution(&oldFlag, &oldDpi);
            // A resolution of 0 or less is replaced by the present one: {manual: true, dpi: 0}
            // with 96 in force switches to manual and keeps 96.
            setManualScreenResolution(*manual, *dpi > 0 ? *dpi : oldDpi);
        },
        [] {
            bool manual = false;
            double dpi = 0;
            getManualScreenResolution(&manual, &dpi);
            return PlistValue(PlistDict{{"manual", manual}, {"dpi", dpi}});
        }));
    t.push_back(boolRow(
        g, "ThinScroller", false, [](bool v) { setThinScrollersPreference(v); },
        [] { return thinScrollersPreference(); }));
}

void addDialogAndMenuRows(std::vector<Row>& t)
{
    const char* g = "Edit.Dialog";
    // Nothing in this group acts on the held values. Other code asks for them with heldPrefValue
    // or heldPrefInteger, which fall back to the default given here.
    t.push_back(held(g, "pref dialog panel identifier", ZPrefKind::Text, QStringLiteral("edit")));
    t.push_back(held(g, "pref dialog window panel unit", ZPrefKind::Keyword, QStringLiteral("pt")));
    // The functions of the table keep this reference for as long as the program runs. That works
    // with resetMainPrefState because it assigns new contents to the shared object and does not
    // replace the object.
    ZBEditPaletteSettings& ep = ZBEditPaletteSettings::shared();
    t.push_back(row(
        g, "edit palette pane name", ZPrefKind::Text, PlistValue(),
        [&ep](const PlistValue& v, const PlistDict&) { ep.paneName = *v.string(); },
        [&ep] { return ep.paneName.isEmpty() ? PlistValue() : PlistValue(ep.paneName); }));
    // An empty list is not written, so the key is missing from the file and reading it back leaves
    // the list as it stands; the pane name above follows the same rule.
    t.push_back(row(
        g, "edit palette list", ZPrefKind::Array, PlistValue(),
        [&ep](const PlistValue& v, const PlistDict&) { ep.list = *v.array(); },
        [&ep] { return ep.list.isEmpty() ? PlistValue() : PlistValue(ep.list); }));
    t.push_back(boolRow(
        g, "edit palette multiple", false, [&ep](bool v) { ep.multiple = v; }, [&ep] { return ep.multiple; }));
    t.push_back(boolRow(
        g, "edit palette restores", false, [&ep](bool v) { ep.restores = v; }, [&ep] { return ep.restores; }));
    t.push_back(boolRow(
        g, "edit palette small toolbar", false, [&ep](bool v) { ep.smallToolbar = v; },
        [&ep] { return ep.smallToolbar; }));
    const char* m = "Edit.Menu";
    // The defaults of this group count even when no file was read, because heldOrDefault hands
    // them out for any held key without a stored value.
    t.push_back(held(m, "index menu max count", ZPrefKind::Integer, PlistValue(50)));
    t.push_back(held(m, "reference menu max count", ZPrefKind::Integer, PlistValue(100)));
    t.push_back(held(m, "reference menu left width", ZPrefKind::Integer, PlistValue(6)));
    t.push_back(held(m, "auto menus width", ZPrefKind::Integer, PlistValue(50)));
    t.push_back(held(m, "contextual menu timing", ZPrefKind::Number, PlistValue(0.8)));
    t.push_back(held(m, "color palette accuracy", ZPrefKind::Integer, PlistValue(2)));
    t.push_back(held(m, "mark menu open dialog", ZPrefKind::Boolean, PlistValue(false)));
    t.push_back(held(m, "prefers morvane menukeys", ZPrefKind::Boolean, PlistValue(false)));
}

// The height of each note area and its unit: kept and written back, used by nothing else.
struct NoteArea {
    // Both members refer into the shared ZBNoteHeights. Assigning through a temporary, as
    // noteArea(true).height = 20 does, therefore changes the shared header height.
    double& height;
    QString& unit;
};
NoteArea noteArea(bool header)
{
    ZBNoteHeights& h = ZBNoteHeights::shared();
    return header ? NoteArea{h.headerHeight, h.headerUnit} : NoteArea{h.footerHeight, h.footerUnit};
}

// Header and footer have the same form, so one function builds both rows and the flag picks the
// format object and the heights they work on. Each key of the dictionary is optional, and a
// missing one leaves its part of the format alone.
Row noteFormatRow(const char* group, const char* key, bool header)
{
    return row(
        group, key, ZPrefKind::Dict, PlistValue(),
        [header](const PlistValue& v, const PlistDict&) {
            const PlistDict& d = *v.dict();
            ZBPrintNoteFormat& format = header ? ZBPrintNoteFormat::headerFormat() : ZBPrintNoteFormat::footerFormat();
            // The array of "formats" wins; the single text "format" is looked at only when there
            // is no such array.
            if (const PlistValue* formats = d.find("formats"); formats && formats->array())
                format.setFormatSpecs(*formats);
            else if (const QString* old = d.string_ForKey("format"))
                format.setFormatString_old(old);
            if (const std::optional<double> sep = numberIn(d, "separation"))
                format.setNoteSeparation(*sep);
            if (const std::optional<double> height = numberIn(d, "height"))
                noteArea(header).height = *height;
            // A unit outside "pt", "mm" and "in" is ignored, while the height read just before it
            // has already been taken.
            if (const QString* unit = d.string_ForKey("height unit");
                unit && keywordIndex(lengthUnitKeywords(), *unit) >= 0)
                noteArea(header).unit = *unit;
            const QString* name = d.string_ForKey("font");
            // The size falls back to 12 when it is missing, but the font changes only when a name
            // is given: a size on its own has no effect. A size of 0 or less, or a font that is
            // not found, also keeps the old font.
            const double size = numberIn(d, "font size").value_or(12);
            if (name && size > 0)
                if (const std::optional<QFont> font = fontForName(*name, size))
                    format.setNoteFont(*font);
        },
        [header] {
            const ZBPrintNoteFormat& format =
                header ? ZBPrintNoteFormat::headerFormat() : ZBPrintNoteFormat::footerFormat();
            PlistDict d;
            const PlistArray specs = format.formatSpecs();
            d.set("formats", specs);
            // The older text form is written beside the array when there is one; on reading back,
            // the array is preferred.
            const QString old = format.formatString_old();
            if (!old.isNull())
                d.set("format", old);
            d.set("separation", format.noteSeparation());
            d.set("height", noteArea(header).height);
            d.set("height unit", noteArea(header).unit);
            const QFont font = format.noteFont();
            if (const QString name = suiteNameOfFont(font); !name.isEmpty()) {
                d.set("font", name);
                d.set("font size", font.pointSizeF());
            }
            return PlistValue(d);
        });
}

void addPrintRows(std::vector<Row>& t)
{
    const char* g = "Edit.Print";
    // Kind Any lets both stored forms through to marginsFromPlist. The array is filled as left,
    // top, right, bottom, which is also the argument order of QMarginsF. When the function fails,
    // the array may be half filled, so it is used only on success.
    t.push_back(row(
        g, "margin", ZPrefKind::Any, PlistValue(),
        [](const PlistValue& v, const PlistDict&) {
            double m[4];
            if (marginsFromPlist(v, m))
                dd().setPrintMargin(QMarginsF(m[0], m[1], m[2], m[3]));
        },
        [] {
            const QMarginsF& m = dd().printMargin();
            return PlistValue(plistFromMargins(m.left(), m.top(), m.right(), m.bottom()));
        }));
    t.push_back(held(g, "margin unit", ZPrefKind::Keyword, QStringLiteral("pt")));
    t.push_back(boolRow(
        g, "header", true, [](bool v) { dd().setPrintsHeader(v); }, [] { return dd().printsHeader(); }));
    t.push_back(noteFormatRow(g, "header settings", true));
    t.push_back(boolRow(
        g, "footer", false, [](bool v) { dd().setPrintsFooter(v); }, [] { return dd().printsFooter(); }));
    t.push_back(noteFormatRow(g, "footer settings", false));
    t.push_back(boolRow(
        g, "PrintPanelShowsPreview", false, [](bool v) { ZBPrintTextView::setPrintPanelShowsPreview(v); },
        [] { return ZBPrintTextView::printPanelShowsPreview(); }));
    t.push_back(row(
        g, "ConsolePrintInfo", ZPrefKind::Any, PlistValue(),
        [](const PlistValue& v, const PlistDict&) { setSavedConsolePrintSettings(v); },
        [] { return savedConsolePrintSettings(); }));
    t.push_back(row(
        g, "printInfo", ZPrefKind::Any, PlistValue(),
        [](const PlistValue& v, const PlistDict& group) {
            setSavedPrintSettings(v);
            // The print scaling goes to 1.0 when the group lacks "ConsolePrintInfo". The whole
            // group is passed to the setter for this test, so the two keys may stand in either
            // order in the table.
            if (!group.contains("ConsolePrintInfo"))
                sharedPrintInfoWithSettings().setPrintScalingFactor(1.0);
        },
        [] { return savedPrintSettings(); }));
    t.push_back(boolRow(
        g, "FixesOSX107PrintBug", true, [](bool v) { setMarginSwapFlag(v); }, [] { return marginSwapFlag(); }));
}

void addTeXRows(std::vector<Row>& t)
{
    const char* g = "TeX";
    // The TeX job's default format is resolved from these two texts when first needed; they are
    // written from the default format when it is valid, else as they were read (a TeX that is
    // missing for a while does not lose the user's choice).
    t.push_back(row(
        g, "FormatCommand", ZPrefKind::Text, PlistValue(),
        [](const PlistValue& v, const PlistDict&) {
            // The text is kept beside the call, because the getter needs it again when no valid
            // format comes out of it.
            readFormatTexts().first = *v.string();
            ZBTeXJob::setDefaultFormatInfo_formatStr(*v.string(), QString());
        },
        [] {
            const ZBTeXFormatRef format = ZBTeXJob::defaultTeXFormat();
            if (format && format->isValid())
                return PlistValue(format->command());
            const QString& read = readFormatTexts().first;
            return read.isEmpty() ? PlistValue() : PlistValue(read);
        }));
    t.push_back(row(
        g, "format", ZPrefKind::Text, PlistValue(QStringLiteral("platex")),
        [](const PlistValue& v, const PlistDict&) {
            readFormatTexts().second = *v.string();
            ZBTeXJob::setDefaultFormatInfo_formatStr(QString(), *v.string());
        },
        [] {
            const ZBTeXFormatRef format = ZBTeXJob::defaultTeXFormat();
            // As with "FormatCommand", the title of a valid format is written and otherwise the
            // text as it was read. With neither, the key is left out.
            if (format && format->isValid())
                return PlistValue(titleOfTeXFormat(*format, false));
            const QString& read = readFormatTexts().second;
            return read.isEmpty() ? PlistValue() : PlistValue(read);
        }));
    t.push_back(writtenOnly(g, "compiler", ZPrefKind::Text, [] { return PlistValue(shellGroupName()); }));
    // Two stored booleans share one mode: 0 saves before neither, 1 before typesetting, 2 before
    // flash, which counts as typesetting too. Flash true gives 2 whatever the other key says;
    // flash false with typeset true gives 1; both false give 0. With flash false, typeset missing
    // and a present mode of 2, the mode becomes 1.
    t.push_back(row(
        g, "save before flash", ZPrefKind::Boolean, PlistValue(true),
        [](const PlistValue&, const PlistDict& group) {
            int& mode = app().autoSaveMode;
            bool flash = mode == 2;
            if (const std::optional<bool> f = boolIn(group, "save before flash"))
                flash = *f;
            if (flash) {
                mode = 2;
                return;
            }
            bool typeset = mode != 0;
            if (const std::optional<bool> s = boolIn(group, "save before typeset"))
                typeset = *s;
            mode = typeset ? 1 : 0;
        },
        [] { return PlistValue(app().autoSaveMode == 2); }));
    // Acts only for a file without "save before flash", since that row has otherwise dealt with
    // both keys. A present mode of 2 then stays, because the file says nothing that would end it.
    t.push_back(row(
        g, "save before typeset", ZPrefKind::Boolean, PlistValue(true),
        [](const PlistValue&, const PlistDict& group) {
            if (group.number_ForKey("save before flash"))
                return;  // read with "save before flash"
            int& mode = app().autoSaveMode;
            if (mode == 2)
                return;
            // The lookup needs no null test: typedValue let this row through only because the
            // group has a number under this very key.
            mode = group.number_ForKey("save before typeset")->boolean().value_or(false) ? 1 : 0;
        },
        [] { return PlistValue(app().autoSaveMode != 0); }));
    t.push_back(boolRow(
        g, "open DVI", true, [](bool v) { dd().setAutoOpensDVI(v); }, [] { return dd().autoOpensDVI(); }));
    t.push_back(boolRow(
        g, "close DVI", true, [](bool v) { dd().setAutoClosesDVI(v); }, [] { return dd().autoClosesDVI(); }));
    t.push_back(boolRow(
        g, "close TeX viewer", false, [](bool v) { dd().setAutoClosesTeXViewer(v); },
        [] { return dd().autoClosesTeXViewer(); }));
    t.push_back(jobFlagRow(g, "retain DVI file", 0x08));
    t.push_back(jobFlagRow(g, "retain temp files", 0x10));
    t.push_back(jobFlagRow(g, "embed style & graph", 0x02));
    struct EmbedBit {
        const char* key;
        uint8_t bits;
    };
    // "back color" covers two bits, 0x30, which are set and cleared together; on writing, the key
    // is true when at least one of them is set.
    static const EmbedBit embedBits[] = {{"color", 0x08},     {"back color", 0x30}, {"font size", 0x04},
                                         {"font face", 0x02}, {"char code", 0x01},  {"graphics", 0x40}};
    t.push_back(row(
        g, "embed style & graph list", ZPrefKind::Dict, PlistValue(),
        [](const PlistValue& v, const PlistDict&) {
            // Starts from the present mask, so a key missing from the dictionary keeps its bit.
            // With a mask of 0x0C and just "color" false in the file, 0x08 is cleared and 0x04
            // remains.
            uint32_t mask = app().embedMask;
            for (const EmbedBit& b : embedBits)
                readFlagBitPref(*v.dict(), QString::fromLatin1(b.key), b.bits, &mask);
            app().embedMask = uint8_t(mask);
        },
        [] {
            PlistDict d;
            for (const EmbedBit& b : embedBits)
                d.set(b.key, (app().embedMask & b.bits) != 0);
            return PlistValue(d);
        }));
    t.push_back(jobFlagRow(g, "multiple typeset", 0x04));
    t.push_back(row(
        g, "multiple typeset count", ZPrefKind::Integer, PlistValue(2),
        [](const PlistValue& v, const PlistDict&) {
            // A number that does not convert to an integer keeps the present count.
            app().multiCompileCount = v.integer().value_or(app().multiCompileCount);
        },
        [] { return PlistValue(app().multiCompileCount); }));
    t.push_back(jobFlagRow(g, "include initialization", 0x01));
    // Not a boolRow, because the value is written as the number 0 or 1, and a number that cannot
    // be read as a boolean counts as true here instead of false.
    t.push_back(row(
        g, "IgnoresTeXDuplications", ZPrefKind::Boolean, PlistValue(1),
        [](const PlistValue& v, const PlistDict&) { setIgnoresTeXDuplications(v.boolean().value_or(true)); },
        [] { return PlistValue(ignoresTeXDuplications() ? 1 : 0); }));

    const char* u = "TeX.Unix TeX";
    t.push_back(row(
        u, "viewer", ZPrefKind::Text, QStringLiteral("Galvora"),
        [](const PlistValue& v, const PlistDict&) { ZBDocParamsStart::shared().defaultViewerName = *v.string(); },
        [] { return PlistValue(ZBDocParamsStart::shared().defaultViewerName); }));
    // Written as true at each saving and skipped on reading, as no setting stands behind it.
    t.push_back(writtenOnly(u, "prefer shell tex", ZPrefKind::Boolean, [] { return PlistValue(true); }));
    t.push_back(row(
        u, "shell tex path", ZPrefKind::Text, QString::fromLatin1(kDefaultTeXBinPath),
        [](const PlistValue& v, const PlistDict&) { setShellTeXBinPath(*v.string()); },
        [] {
            const QString path = shellTeXBinPath();
            return path.isNull() ? PlistValue() : PlistValue(path);
        }));
    // The stored list is handed over as the scan's cache. On writing, the answer of
    // scanShellTeXFormats goes into the file, and the key is left out when the scan gives nothing.
    t.push_back(row(
        u, "shell tex list", ZPrefKind::Dict, PlistValue(),
        [](const PlistValue& v, const PlistDict&) { setShellTeXScanCache(v); },
        [] {
            const std::optional<PlistDict> scan = scanShellTeXFormats();
            return scan ? PlistValue(*scan) : PlistValue();
        }));
    t.push_back(boolRow(
        u, "follow focus", true, [](bool v) { app().newJobFollowsFocus = v; },
        [] { return app().newJobFollowsFocus; }));
    t.push_back(boolRow(
        u, "flash mode", true, [](bool v) { app().newJobFlashMode = v; }, [] { return app().newJobFlashMode; }));
    t.push_back(row(
        u, "flash mode settings", ZPrefKind::Dict, PlistValue(),
        [](const PlistValue& v, const PlistDict&) {
            // The two timings are independent of each other; a missing one keeps its value.
            if (const std::optional<double> d = numberIn(*v.dict(), "input timing"))
                app().flashInputTiming = *d;
            if (const std::optional<double> d = numberIn(*v.dict(), "interval"))
                app().flashInterval = *d;
        },
        [] {
            return PlistValue(PlistDict{{"input timing", app().flashInputTiming}, {"interval", app().flashInterval}});
        }));
    // The flag with the mask 0x100 does not fit into a byte, so the job flags must stay at least
    // 16 bits wide.
    t.push_back(jobFlagRow(u, "xfers to SJIS", 0x100));
}

void addOtherRows(std::vector<Row>& t)
{
    const char* s = "Script";
    t.push_back(boolRow(
        s, "PerlPrefersUTF8", true, [](bool v) { app().scriptPrefersUTF8 = v; },
        [] { return app().scriptPrefersUTF8; }));
    t.push_back(boolRow(
        s, "UsesPerlRegEx", true, [](bool v) { app().usesPerlRegEx = v; }, [] { return app().usesPerlRegEx; }));
    // Always applied: a missing version removes the variable (see applyMainPrefDict).
    t.push_back(row(
        s, "PerlVersion", ZPrefKind::Text, QStringLiteral(""),
        [](const PlistValue& v, const PlistDict&) { setPerlVersionEnvironment(*v.string()); },
        [] {
            const QString version = perlVersionEnvironment();
            // An unset variable is written as an empty text, so the key is present in the file
            // either way. Reading that text back leads to the same result as a missing key: the
            // variable is not set.
            return PlistValue(version.isNull() ? QStringLiteral("") : version);
        }));
    // The helper applications keep their entries as read until their registry is built.
    t.push_back(held("Environment", "Helper", ZPrefKind::Dict));
    // An old window list; the window states take it over once they are part of the program.
    t.push_back(held("TextPref", "MorvWindows", ZPrefKind::Array));
    t.push_back(row(
        "Other", "FontSizeAdjustMode", ZPrefKind::Keyword, QStringLiteral("alert"),
        [](const PlistValue& v, const PlistDict&) {
            // Here the index is the mode itself, without the shift by one that the line ends have:
            // "alert" is mode 2.
            if (const int i = keywordIndex(fontSizeAdjustKeywords(), *v.string()); i >= 0)
                dd().setFontSizeAdjustMode(i);
        },
        [] {
            const int m = dd().fontSizeAdjustMode();
            return m >= 0 && m < fontSizeAdjustKeywords().size() ? PlistValue(fontSizeAdjustKeywords()[m])
                                                                 : PlistValue();
        }));
}

PlistValue heldOrDefault(const ZPrefKeyRow& r)
{
    const PlistValue* v = heldValues().find(heldKey(r.group, r.key));
    return v ? *v : r.defaultValue;
}

}  // namespace

// ---- the table

const std::vector<QString>& mainPrefGroups()
{
    // Groups are read and written in this order. A row whose group is not in the list is neither
    // read nor written, so a new group has to be entered here as well as in the table.
    static const std::vector<QString> groups = {"File",        "Edit",        "Edit.Style", "Edit.Find", "Edit.Window",
                                                "Edit.Dialog", "Edit.Menu",   "Edit.Print", "TeX",       "TeX.Unix TeX",
                                                "Script",      "Environment", "TextPref",   "Other"};
    return groups;
}

const std::vector<ZPrefKeyRow>& mainPrefKeyTable()
{
    // Built on the first call and unchanged afterwards, so references to rows stay good. Within a
    // group the order of the calls to push_back is the order in which the setters run, and a row
    // must stand behind those whose settings it uses.
    static const std::vector<ZPrefKeyRow> table = [] {
        std::vector<ZPrefKeyRow> t;
        addFileRows(t);
        addEditRows(t);
        addStyleRows(t);
        addFindRows(t);
        addWindowRows(t);
        addDialogAndMenuRows(t);
        addPrintRows(t);
        addTeXRows(t);
        addOtherRows(t);
        return t;
    }();
    return table;
}

ZAppSettings& ZAppSettings::shared()
{
    static ZAppSettings settings;
    return settings;
}

QString appShortVersion()
{
    return QStringLiteral(ZB_APP_VERSION);
}

bool versionHasCurrentFontSizes(const QString& version)
{
    if (version.isEmpty())
        return false;
    if (compareVersionNumbers(version, kFontSizeVersion) >= 0)
        return true;
    return compareVersionNumbers(version, kFirstSuiteVersion) >= 0 &&
           compareVersionNumbers(version, appShortVersion()) <= 0;
}

// Applies what the dictionary holds. A key that is missing or of the wrong type leaves its setting
// alone, and the table's defaults are not filled in. Two things happen even with an empty
// dictionary: the Perl version variable is cleared and the "Each" store is opened.
void applyMainPrefDict(const PlistDict& root)
{
    const QString* version = root.string_ForKey("Version");
    // A file without a version is treated as an old one, so its font sizes are skipped.
    const bool gated = version && versionHasCurrentFontSizes(*version);
    lineNumFontSizeFlag() = gated;
    for (const QString& groupName : mainPrefGroups()) {
        const PlistDict* group = root.dictionary_ForKey(groupName);
        if (!group) {
            // A missing group must have the same effect as a group without "PerlVersion";
            // otherwise a version set earlier would live on.
            if (groupName == QLatin1String("Script"))
                setPerlVersionEnvironment(QString());
            continue;
        }
        // The rows come in table order, whatever the order of the keys in the file.
        for (const ZPrefKeyRow& r : mainPrefKeyTable()) {
            if (r.group != groupName || (r.flags & kPrefKeyWrittenOnly))
                continue;
            if ((r.flags & kPrefKeyVersionGated) && !gated)
                continue;
            const PlistValue value = typedValue(group->value(r.key), r.kind);
            // The one key whose absence has an effect, so it has to be caught before the general
            // skip of null values below.
            if (r.key == QLatin1String("PerlVersion") && value.isNull()) {
                setPerlVersionEnvironment(QString());
                continue;
            }
            if (value.isNull())
                continue;
            // Held values are stored under their joined key and wait there until they are asked
            // for or written back.
            if (r.flags & kPrefKeyHeld)
                heldValues().set(heldKey(r.group, r.key), value);
            else if (r.set)
                r.set(value, *group);
        }
        // Done after the rows of the group, so that dd() already has the size and the scale just
        // read. The console font has no readable keys of its own and follows these.
        if (groupName == QLatin1String("Edit.Style")) {
            const QString* roman = group->string_ForKey("roman font");
            ZBConsoleFont::setDefaultFontName_fontSize_sizingScale(roman ? *roman : QString(), dd().biFont().size,
                                                                   dd().sizingScale());
        }
    }
    // The store opens on any reading, with or without "Each" in the file. This is what makes later
    // calls of setEachPrefObject take effect.
    if (!eachStore())
        eachStore() = PlistDict();
    // Entries are merged: those of the file replace entries of the same key, and others already in
    // the store remain.
    if (const PlistDict* each = root.dictionary_ForKey("Each"))
        for (const auto& [key, value] : *each)
            eachStore()->set(key, value);
}

void readMainPrefFile(ZMainPrefFile& holder)
{
    const PlistDict* root = holder.contents();
    // A file without contents is applied as an empty dictionary and not skipped, because the
    // "Each" store must open in that case too.
    applyMainPrefDict(root ? *root : PlistDict());
}

// Builds the whole file anew from the live settings. Keys of the old file that the table does not
// know are therefore not carried over, except those inside "Each".
PlistDict buildMainPrefDict()
{
    PlistDict root;
    root.set("Version", appShortVersion());
    for (const QString& groupName : mainPrefGroups()) {
        PlistDict group;
        for (const ZPrefKeyRow& r : mainPrefKeyTable()) {
            if (r.group != groupName)
                continue;
            // Held rows give their stored value or the default, the others ask their getter. A
            // null result means the key is left out, which on the next reading keeps the setting
            // as it stands.
            const PlistValue v = (r.flags & kPrefKeyHeld) ? heldOrDefault(r) : (r.get ? r.get() : PlistValue());
            if (!v.isNull())
                group.set(r.key, v);
        }
        // Set even when the group is empty, so each group name is present in the file.
        root.set(groupName, group);
    }
    root.set("Each", eachStore() ? *eachStore() : PlistDict());
    return root;
}

// A failed writing is reported to the user here, so the caller has the result to act on but need
// not show an alert of its own.
bool writeMainPrefFile(ZMainPrefFile& holder)
{
    if (holder.writeContents(buildMainPrefDict()))
        return true;
    ZFileErr(holder.fileRef(), QStringLiteral("File.Write")).alert();
    return false;
}

// Answers for held rows alone: a key with a setter and getter, or one that the table does not
// have, gives null. A held key without a stored value gives its default, which may itself be null.
PlistValue heldPrefValue(const QString& group, const QString& key)
{
    for (const ZPrefKeyRow& r : mainPrefKeyTable())
        if ((r.flags & kPrefKeyHeld) && r.group == group && r.key == key)
            return heldOrDefault(r);
    return {};
}

// The fallback is used only when neither an integer nor a real comes out; a default from the table
// goes before it. A real is cut toward zero, so 0.8 gives 0.
int64_t heldPrefInteger(const QString& group, const QString& key, int64_t fallback)
{
    const PlistValue v = heldPrefValue(group, key);
    if (const std::optional<int64_t> i = v.integer())
        return *i;
    if (const std::optional<double> d = v.real())
        return int64_t(*d);
    return fallback;
}

// Storing null removes the value, after which heldPrefValue gives the default again. The key is
// not checked against the table: a value under an unknown pair is kept, but heldPrefValue does not
// find it and it is not written.
void setHeldPrefValue(const QString& group, const QString& key, const PlistValue& value)
{
    if (value.isNull())
        heldValues().remove(heldKey(group, key));
    else
        heldValues().set(heldKey(group, key), value);
}

PlistValue eachPrefObjectForKey(const QString& key)
{
    return eachStore() ? eachStore()->value(key) : PlistValue();
}

// Does nothing before the first applyMainPrefDict has opened the store. A null value removes the
// entry.
void setEachPrefObject(const PlistValue& value, const QString& key)
{
    if (!eachStore())
        return;
    if (value.isNull())
        eachStore()->remove(key);
    else
        eachStore()->set(key, value);
}

bool eachPrefStoreExists()
{
    return eachStore().has_value();
}

// Brings the state kept here and the shared settings objects back to their start. The objects are
// assigned in place, so references to them, like those in the table's functions, stay valid.
// Settings behind dd() are not touched. Until the next applyMainPrefDict, setEachPrefObject has no
// effect.
void resetMainPrefState()
{
    eachStore().reset();
    heldValues() = PlistDict();
    ZAppSettings::shared() = ZAppSettings();
    ZBPrintNoteFormat::resetSharedFormats();
    ZBNoteHeights::shared() = ZBNoteHeights();
    ZBEditPaletteSettings::shared() = ZBEditPaletteSettings();
}

// ---- stored forms

int keywordIndex(const QStringList& list, const QString& word)
{
    // The comparison is exact, with upper and lower case kept apart, and gives -1 for an unknown
    // word. Callers test for this or, as readFileEncodingPrefs does, turn it into 0.
    return int(list.indexOf(word));
}

const QStringList& eolKeywords()
{
    // The position plus one is the line-end type, so the order must not change.
    static const QStringList list = {"EOLm", "EOLu", "EOLw"};
    return list;
}
const QStringList& texColorKeywords()
{
    // The position plus one is the color's number for setColor_forTeX, so a word put in the middle
    // would shift the colors after it.
    static const QStringList list = {"csname", "escape", "comment", "symbol", "directive"};
    return list;
}
const QStringList& fontSizeAdjustKeywords()
{
    // The position is the stored mode: "dont" 0, "auto" 1, "alert" 2.
    static const QStringList list = {"dont", "auto", "alert"};
    return list;
}
const QStringList& lengthUnitKeywords()
{
    static const QStringList list = {"pt", "mm", "in"};
    return list;
}

// Tries the name first and falls back to the number when the name is missing or unknown. A
// negative number is turned away before the conversion to unsigned. Null tells the caller that the
// group names no encoding, and the setters then keep the present one.
const ZBEncoding* readEncodingPref(const PlistDict& group, const QString& nameKey, const QString& numberKey)
{
    if (const QString* name = group.string_ForKey(nameKey))
        if (const ZBEncoding* e = ZBEncoding::encodingWithName(*name))
            return e;
    if (const PlistValue* n = group.number_ForKey(numberKey))
        if (const std::optional<int64_t> code = n->integer(); code && *code >= 0)
            return ZBEncoding::encodingWithOldXEnc(uint32_t(*code));
    return nullptr;
}

// Without an encoding, or with one that has no name, an old name is removed, so that
// readEncodingPref does not prefer it to the number.
void writeEncodingPref(PlistDict& dict, const QString& nameKey, const QString& numberKey, const ZBEncoding* encoding)
{
    if (encoding && !encoding->name().isNull())
        dict.set(nameKey, encoding->name());
    else
        dict.remove(nameKey);
    if (encoding && encoding->isSimple())
        dict.set(numberKey, uint64_t(encoding->cfEnc()));
}

const ZBEncoding* readFileEncodingPrefs(const PlistDict& group, int32_t* outEOLType)
{
    if (outEOLType) {
        *outEOLType = 0;
        if (const QString* eol = group.string_ForKey("FileEOLType"))
            *outEOLType = keywordIndex(eolKeywords(), *eol) + 1;
    }
    return readEncodingPref(group, QStringLiteral("FileEncodingType"), QStringLiteral("FileCFEncoding"));
}

// The counterpart of readFileEncodingPrefs. A type of 0, which that function gives for "none",
// writes no line-end key, so it comes back as 0.
PlistDict fileEncodingPrefsPlist(const ZBEncoding* encoding, int32_t eolType)
{
    PlistDict d;
    writeEncodingPref(d, QStringLiteral("FileEncodingType"), QStringLiteral("FileCFEncoding"), encoding);
    if (eolType >= 1 && eolType <= 3)
        d.set("FileEOLType", eolKeywords()[eolType - 1]);
    return d;
}

// Takes a dictionary with four named numbers, or a text with at least four numbers in the order
// left, top, right, bottom; numbers after the fourth are ignored. On false, the first elements of
// out may already be overwritten.
bool marginsFromPlist(const PlistValue& value, double out[4])
{
    if (const PlistDict* d = value.dict()) {
        const char* keys[] = {"left", "top", "right", "bottom"};
        for (int i = 0; i < 4; ++i) {
            const std::optional<double> n = numberIn(*d, keys[i]);
            if (!n)
                return false;
            out[i] = *n;
        }
        return true;
    }
    if (const QString* s = value.string()) {
        const std::vector<double> n = numbersIn(*s);
        if (n.size() < 4)
            return false;
        for (int i = 0; i < 4; ++i)
            out[i] = n[size_t(i)];
        return true;
    }
    return false;
}

// Uses the keys that marginsFromPlist looks for, all four of which it needs.
PlistDict plistFromMargins(double left, double top, double right, double bottom)
{
    return PlistDict{{"left", left}, {"top", top}, {"right", right}, {"bottom", bottom}};
}

// Changes the bits of the mask and no others: with flags of 0x2B and a mask of 0x08, a stored
// false gives 0x23. A missing key changes nothing and returns false, which jobFlagRow uses to skip
// the assignment.
bool readFlagBitPref(const PlistDict& group, const QString& key, uint32_t mask, uint32_t* flags)
{
    const PlistValue* v = group.number_ForKey(key);
    if (!v)
        return false;
    if (v->boolean().value_or(false))
        *flags |= mask;
    else
        *flags &= ~mask;
    return true;
}

QString stringFromRect(const QRectF& r)
{
    return QStringLiteral("{{%1, %2}, {%3, %4}}")
        .arg(numberText(r.x()), numberText(r.y()), numberText(r.width()), numberText(r.height()));
}

QRectF rectFromString(const QString& s)
{
    const std::vector<double> n = numbersIn(s);
    // Missing numbers count as 0, so a damaged text still gives a rectangle: "{{1, 2}}" becomes x
    // 1, y 2 with no width or height.
    auto at = [&](size_t i) { return i < n.size() ? n[i] : 0.0; };
    return QRectF(at(0), at(1), at(2), at(3));
}

QString stringFromPoint(const QPointF& p)
{
    // QPointF(6, 15) gives "{6, 15}", which pointFromString reads back.
    return QStringLiteral("{%1, %2}").arg(numberText(p.x()), numberText(p.y()));
}

QPointF pointFromString(const QString& s)
{
    const std::vector<double> n = numbersIn(s);
    // As in rectFromString, a missing coordinate is 0 and surplus numbers are ignored.
    return QPointF(n.size() > 0 ? n[0] : 0.0, n.size() > 1 ? n[1] : 0.0);
}

// ---- perl

void setPerlUnicodeEnvironment()
{
    // Only the first call sets the variable, so a value that it is given later in the run is not
    // overwritten.
    static bool done = false;
    if (done)
        return;
    done = true;
    // To Perl these letters mean UTF-8 for the standard streams (S), as the default for opened
    // files (D), and for the program's arguments (A).
    setEnvironmentString(QStringLiteral("PERL_UNICODE"), QStringLiteral("SDA"));
}

QStringList installedPerlVersions()
{
    // Worked out once: "perl" and two numbers joined by a dot, nothing left over (perl5.36.0 is
    // no such name), in the order of their texts.
    static const QStringList versions = [] {
        QStringList found;
        static const QRegularExpression name(QStringLiteral("^perl(\\d+\\.\\d+)$"));
        // Only executable files count, so a folder of a matching name is passed over. From
        // "perl5.30" the captured part "5.30" is kept, the form in which the preference stores the
        // version.
        for (const QString& entry : QDir(QStringLiteral("/usr/bin")).entryList(QDir::Files | QDir::Executable)) {
            const QRegularExpressionMatch m = name.match(entry);
            if (m.hasMatch() && !found.contains(m.captured(1)))
                found.append(m.captured(1));
        }
        // Sorted as texts, "5.10" comes before "5.8"; the last entry is thus not necessarily the
        // newest version.
        std::sort(found.begin(), found.end());
        return found;
    }();
    return versions;
}

// Sets the variable only for a version found in /usr/bin. An empty or unknown one clears it
// instead, so a preference file brought from another machine does not ask for a Perl that is not
// there.
void setPerlVersionEnvironment(const QString& version)
{
    const QString name = QStringLiteral("VERSIONER_PERL_VERSION");
    if (!version.isEmpty() && installedPerlVersions().contains(version))
        setEnvironmentString(name, version);
    else if (!environmentString(name).isNull())
        setEnvironmentString(name, QString());
}

QString perlVersionEnvironment()
{
    // Null when the variable is not set; the "PerlVersion" getter turns that into an empty text.
    return environmentString(QStringLiteral("VERSIONER_PERL_VERSION"));
}
