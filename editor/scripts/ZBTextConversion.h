// Text conversions: a short command that finds or rewrites parts of a text. One-line commands
// (m//, s///, tr///, y///) run natively (ICU regular expressions, a transliteration table of
// our own) or through a fixed perl program that reads their parts as data; "#!! sub Perl_Sub" functions, plain perl
// scripts and "#!" scripts run as child processes. Results alternate a range (UTF-16 units of
// the text) and its replacement. Failures go to the script error window, never thrown.
#pragma once

#include "ZRange.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <vector>

class ZRegularExpression;

// Kinds of a command.
enum : int {
    kConvNone = 0,
    kConvMatch = 1,
    kConvSubstitute = 2,
    kConvTransliterate = 3,
    kConvFunction = 4,
    kConvPerlScript = 5,
    kConvShebang = 6,
    kConvBadFunction = -1,
};

// Option bits of a command.
enum : uint32_t {
    kConvRepeat = 1,
    kConvOneLineOnly = 2,
    kConvPlainPerl = 4,
    kConvThreeArgFunction = 8,
    kConvOutputFunction = 16,
};

// One match or rewrite: the range and its replacement.
struct ZConversionHit {
    ZRange range;
    QString replacement;
    bool operator==(const ZConversionHit&) const = default;
};
using ZConversionResult = std::vector<ZConversionHit>;
// For test reports.
void PrintTo(const ZConversionHit& hit, std::ostream* os);

// Writes the report of a failed conversion to the script error window (while reporting is on):
// the "Title" of "Conversion_Error", the key's text, the detail and, with a program, its
// numbered listing.
void reportConversionError(const QString& key, const QString& detail = QString(), const QString& program = QString());
// Whether reports are written; the previous value.
bool setConversionErrorReporting(bool on);
bool conversionErrorReporting();
// Where reports go (the script error window unless a test installs its own).
void setConversionErrorSink(std::function<void(const QString&)> sink);

int conversionKindOfCommand(const QString& text, uint32_t options);
bool grepPatternIsValid(const QString& text);
// The first occurrence of the string at or after the start that no odd run of backslashes
// precedes; -1 when none.
int64_t findUnescaped(const QString& text, int64_t start, const QString& string);
QString escapeUnescaped(const QString& text, const QString& string);
// "m/%@/%@" or "s/%@/%@/%@" from the find panel's fields; null on a bad pattern.
QString makeGrepCommand(const QString& find, const QString* replace, uint32_t options, bool reportErrors);
// The text as perl sees it under PERL_UNICODE: offsets in code points against UTF-16 units.
int64_t utf16ToCodePointOffset(const QString& text, int64_t utf16);
int64_t codePointToUtf16Offset(const QString& text, int64_t codePoints);

// The perl program that runs one-line commands, reading their parts as data.
const QString& oneLinePerlProgram();

class ZBMacConversion {
public:
    virtual ~ZBMacConversion();
    void setRepeats(bool flag) { mRepeats = flag; }
    bool repeats() const { return mRepeats; }
    virtual std::optional<ZConversionResult> applyToText_range(const QString& text, ZRange range) const = 0;

protected:
    bool mRepeats = false;
};

class ZBRegExConversion : public ZBMacConversion {
public:
    ~ZBRegExConversion() override;
    // Null when written flags are given or the pattern does not compile (its error in *error).
    static std::unique_ptr<ZBRegExConversion> initWithPattern_replaceStr_option_error(const QString& pattern,
                                                                                      const QString& replacement,
                                                                                      const QString& flags,
                                                                                      QString* error);
    std::optional<ZConversionResult> applyToText_range(const QString& text, ZRange range) const override;
    // The ICU template of a replacement written in perl's form.
    static QString rewriteTemplate(const QString& templ);

private:
    ZBRegExConversion() = default;
    std::unique_ptr<ZRegularExpression> mRegEx;
    QString mReplaceStr;
    bool mHasTemplate = false;
};

// Null when the list cannot be expanded.
std::optional<std::u16string> expandTrList(const QString& list);

class ZBTrConversion : public ZBMacConversion {
public:
    static std::unique_ptr<ZBTrConversion> initWithPattern_replaceStr_option(const QString& find,
                                                                             const QString& replace,
                                                                             const QString& flags);
    std::optional<ZConversionResult> applyToText_range(const QString& text, ZRange range) const override;

private:
    bool inFindSet(char16_t c) const;
    std::u16string mFindStr;
    std::u16string mReplaceStr;
    std::vector<bool> mInFind;          // 65536 flags, before complement
    std::vector<char16_t> mSortedFind;  // the listed characters, once each, ascending
    bool mDelete = false;
    bool mComplement = false;
};

// Runs perl or another interpreter over a temporary program file; the text goes on its
// standard input (the program reads it from the file argument "-").
class ZBShellConversion {
public:
    explicit ZBShellConversion(const QString& typeName);
    ~ZBShellConversion();

    void clearScript();
    bool isValid() const { return !mFiledScript.isNull(); }
    bool setScript_tool(const QString& program, const QString& tool);
    struct OneLineParts {
        int kind = 0;
        QString pattern;
        QString replacement;
        QString perlFlags;
        bool evaluates = false;
    };
    void setPerl1LineScript_repeat(const OneLineParts& parts, bool repeat);
    int compileCommand_type_opts(const QString& command, int kind, uint32_t options);
    // The decoded standard output, or null. Without a text the file is handed to the program.
    std::optional<QString> launchTask_file_range(const QString* text, const QString& file, ZRange range);
    std::optional<ZConversionResult> applyToText_range_viaTop(const QString& text, ZRange range, bool viaTop);
    // The three-argument and output forms: the text the program gives; with a replace range
    // asked for, the replace range and the selection range it gives first (UTF-16 units of the
    // text). A negative start gives its code in *errCode and an empty range at 0.
    std::optional<QString> processText_file_argRng_repRng_selRng_errCode(const QString* text, const QString& file,
                                                                         ZRange argRange, ZRange* repRange,
                                                                         ZRange* selRange, int64_t* errCode);
    const QString& script() const { return mFiledScript; }
    const QString& toolPath() const { return mToolPath; }

    // The generated programs' first lines.
    static QString perlHeader();
    static void setTimeoutSeconds(double seconds);

private:
    QString mFileName;
    QString mScriptPath;
    QString mFiledScript;
    QString mToolPath;
    QStringList mToolArgs;  // the header's words after the tool
    QString mTextPath;
    QString mFiledText;
    QString mPartsPath;
    QString mFiledParts;
    bool mGenerated = false;  // reads the text from its standard input
};

class ZBTextConversion {
public:
    explicit ZBTextConversion(const QString& typeName = QString());
    ~ZBTextConversion();

    static bool usesPerlRegEx();
    static void setUsesPerlRegEx(bool flag);

    int setConversionCommand_opts(const QString& command, uint32_t options);
    std::optional<ZConversionResult> convertText_range_viaTop(const QString& text, ZRange range, bool viaTop);
    // Null unless a script is prepared (native conversions have no such form).
    std::optional<QString> processText_file_argRng_repRng_selRng_errCode(const QString* text, const QString& file,
                                                                         ZRange argRange, ZRange* repRange,
                                                                         ZRange* selRange, int64_t* errCode);
    bool isNative() const { return mMacConversion != nullptr; }
    ZBShellConversion& shellConversion() { return mShellConversion; }

private:
    bool parse1LineType_command_opts(int kind, const QString& command, uint32_t options);
    ZBShellConversion mShellConversion;
    std::unique_ptr<ZBMacConversion> mMacConversion;
    // What the native conversion was made from.
    QString mMacCommand;
    uint32_t mMacOptions = 0;
    int mMacKind = 0;
};
