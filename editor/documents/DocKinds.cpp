/*
 * Answers what kind a document is and what follows from it: name, default encoding, comment mark
 * and script kind. Two tables hold the facts: one row per document kind, and one row per file
 * extension that points into the first by kind. Lookups by number, name, mark or extension read
 * these tables, and a value they do not know leads to a neutral answer instead of an error. For
 * scripts, the first line of the text is asked before the file's extension, and a plain shebang
 * line comes last.
 */
#include "DocKinds.h"

#include "ZBEncoding.h"

#include <QFileInfo>

namespace {

// One row of facts about a document kind. The kind's number is the row's position, so the row does
// not store it.
struct KindDef {
    const char* name;
    CFStringEncoding encoding;
    const char* commentMark;  // null: none
};

// Indexed directly by the kDocKind constants, so the order of rows must match their values. The
// names and marks are also search keys, for docKindNamed and docKindFromName.
const KindDef kKinds[] = {
    // clang-format off
    {"other", kCFStringEncodingUTF8, nullptr},
    {"TeX", kCFStringEncodingDOSJapanese, "%"},
    {"AppleScript", kCFStringEncodingUTF8, "--"},
    {"Shell", kCFStringEncodingUTF8, "#"},
    {"C", kCFStringEncodingUTF8, "//"},
    // clang-format on
};
constexpr int kKindCount = int(std::size(kKinds));

// Ties an extension to a document kind, which supplies the comment mark, and to a script kind,
// which tells how the file is run.
struct ExtensionDef {
    const char* extension;
    int kind;
    int scriptKind;
};

// Extensions are compared without regard to case. The order matters where several rows share a
// script kind, because commentMarkOfScriptKind takes the first.
const ExtensionDef kExtensions[] = {
    {"tex", kDocKindTeX, kScriptKindNone},
    {"pl", kDocKindShell, kScriptKindPerl},
    {"scpt", kDocKindAppleScript, kScriptKindAppleScript},
    {"applescript", kDocKindAppleScript, kScriptKindAppleScript},
    {"sh", kDocKindShell, kScriptKindShell},
    {"py", kDocKindShell, kScriptKindShell},
    {"rb", kDocKindShell, kScriptKindShell},
    {"c", kDocKindC, kScriptKindNone},
    {"cp", kDocKindC, kScriptKindNone},
    {"h", kDocKindC, kScriptKindNone},
};

// Only A to Z in either case count as part of a word. Digits, underscores and Japanese characters
// are boundaries, so "perl5" contains the word "perl".
bool isASCIILetter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
}

}  // namespace

// The simple encodings that typesetting has a TeX name for; any other is typeset as Shift-JIS.
bool hasTeXEncodingName(const ZBEncoding* e)
{
    static const CFStringEncoding kNamed[] = {
        0x08000100, 0x420, 0x920, 0x600, 0x201, 0x202, 0x203, 0x204, 0x209, 0x20F,
        0x210,      0x412, 0x400, 0x41A, 0x0,   0x1D,  0xB01, 0x501, 0x500, 0x507,
    };
    // A null encoding, or one that is not simple, has no name here.
    return e && e->isSimple() && std::find(std::begin(kNamed), std::end(kNamed), e->cfEnc()) != std::end(kNamed);
}

// Returns false and leaves both outputs alone for the "other" kind and for numbers outside the
// table. Either output pointer may be null when the caller does not want that part.
bool getDocKindDefaults(int kind, DocKindDefaults* outDefaults, const ZBEncoding** inOutEncoding)
{
    if (kind <= kDocKindOther || kind >= kKindCount) {
        return false;
    }
    if (outDefaults) {
        outDefaults->isScript = kind == kDocKindAppleScript || kind == kDocKindShell;
        outDefaults->eolType = 2;
        outDefaults->commentMark = QString::fromUtf8(kKinds[kind].commentMark);
    }
    if (inOutEncoding) {
        const ZBEncoding* given = *inOutEncoding;
        // Only TeX respects the encoding handed in, and only if typesetting has a name for it.
        // Without a given encoding TeX takes its table row, which is the same Shift-JIS; the other
        // kinds replace whatever was given.
        if (kind == kDocKindTeX && given) {
            *inOutEncoding =
                hasTeXEncodingName(given) ? given : ZBEncoding::encodingWithCFEnc(kCFStringEncodingDOSJapanese);
        } else {
            *inOutEncoding = ZBEncoding::encodingWithCFEnc(kKinds[kind].encoding);
        }
    }
    return true;
}

// The argument is compared with the comment marks, not with the kind names: "%" gives TeX and "#"
// gives Shell. The match is exact, so "%%" gives the "other" kind.
int docKindFromName(const QString& mark)
{
    if (mark.isEmpty()) {
        return kDocKindOther;
    }
    // Starts at 1 because row 0 has no mark to compare with.
    for (int k = 1; k < kKindCount; ++k) {
        if (mark == QLatin1String(kKinds[k].commentMark)) {
            return k;
        }
    }
    return kDocKindOther;
}

QString docKindName(int kind)
{
    if (kind < 0 || kind >= kKindCount) {
        return QString();
    }
    return QString::fromUtf8(kKinds[kind].name);
}

// An unknown name and the name "other" give the same result, so a caller cannot tell them apart
// from the return value.
int docKindNamed(const QString& name)
{
    for (int k = 0; k < kKindCount; ++k) {
        if (name.compare(QLatin1String(kKinds[k].name), Qt::CaseInsensitive) == 0) {
            return k;
        }
    }
    return kDocKindOther;
}

// Takes the mark from the first extension row with this script kind: "#" for Shell, "--" for
// AppleScript. A kind without a row, such as kScriptKindMorv, gives a null string.
QString commentMarkOfScriptKind(int scriptKind)
{
    for (const ExtensionDef& e : kExtensions) {
        if (e.scriptKind == scriptKind) {
            return QString::fromUtf8(kKinds[e.kind].commentMark);
        }
    }
    return QString();
}

// The return value is kScriptKindNone both for an unknown extension and for a known one that is no
// script; the mark tells them apart. "paper.TEX" gives no script kind but the mark "%", while
// "notes.xyz" gives neither.
int scriptKindOfExtension(const QString& filePath, QString* outCommentMark)
{
    const QString extension = QFileInfo(filePath).suffix();
    if (outCommentMark) {
        *outCommentMark = QString();
    }
    if (extension.isEmpty()) {
        return kScriptKindNone;
    }
    for (const ExtensionDef& e : kExtensions) {
        if (extension.compare(QLatin1String(e.extension), Qt::CaseInsensitive) == 0) {
            if (outCommentMark) {
                *outCommentMark = QString::fromUtf8(kKinds[e.kind].commentMark);
            }
            return e.scriptKind;
        }
    }
    return kScriptKindNone;
}

namespace {

// The end of the first line's contents.
qsizetype firstLineEnd(const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        // Besides LF and CR, the Unicode line separator, paragraph separator and next-line
        // characters end a line.
        if (c == '\n' || c == '\r' || c == 0x2028 || c == 0x2029 || c == 0x85) {
            return i;
        }
    }
    return text.size();
}

}  // namespace

// Splits "#! /bin/sh -e" into the rest "/bin/sh -e" and the interpreter "/bin/sh". Blanks after
// "#!" are skipped, and a line with nothing else on it is refused. The outputs are written only on
// success, and either may be null.
bool parseShebangLine(const QString& text, QString* outRest, QString* outInterpreter)
{
    if (!text.startsWith(QLatin1String("#!"))) {
        return false;
    }
    const qsizetype end = firstLineEnd(text);
    if (end <= 2) {
        return false;
    }
    qsizetype start = 2;
    while (start < end && text.at(start).isSpace()) {
        ++start;
    }
    if (start == end) {
        return false;
    }
    qsizetype stop = start;
    while (stop < end && !text.at(stop).isSpace()) {
        ++stop;
    }
    if (outRest) {
        *outRest = text.mid(start, end - start);
    }
    if (outInterpreter) {
        *outInterpreter = text.mid(start, stop - start);
    }
    return true;
}

bool containsWordInRange(const QString& text, qsizetype limit, const QString& word)
{
    limit = std::min(limit, text.size());
    // An empty word would be found without moving the search forward, and the loop below might not
    // end.
    if (word.isEmpty()) {
        return false;
    }
    const QStringView scope = QStringView(text).left(limit);
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = scope.indexOf(word, from, Qt::CaseInsensitive);
        if (at < 0) {
            return false;
        }
        const qsizetype after = at + word.size();
        const bool startOK = at == 0 || !isASCIILetter(text.at(at - 1));
        // The limit counts as the end of the word, whatever character follows it in the full text.
        const bool endOK = after >= limit || !isASCIILetter(text.at(after));
        if (startOK && endOK) {
            return true;
        }
        // Goes on behind a hit that was only part of a longer word: for "sh" in "bash sh" the
        // first hit fails on the "a" before it, and the second succeeds.
        from = after;
    }
}

// Tries the evidence from the most to the least specific: a known word in the first line, the
// extension, then any shebang. "#!/bin/bash" holds no separate word "sh", so it passes the first
// step; in a file "x.pl" it gives Perl, and without a known script extension it gives Shell. Text
// and path may each be null.
int scriptKindOfText(const QString* text, const QString* filePath)
{
    if (text) {
        const qsizetype limit = firstLineEnd(*text);
        if (text->startsWith(QLatin1String("#!"))) {
            // Perl is asked first, so a line that holds both words counts as Perl.
            if (containsWordInRange(*text, limit, QStringLiteral("perl")))
                return kScriptKindPerl;
            if (containsWordInRange(*text, limit, QStringLiteral("sh")))
                return kScriptKindShell;
        } else if (text->startsWith(QLatin1String("--"))) {
            if (containsWordInRange(*text, limit, QStringLiteral("applescript")))
                return kScriptKindAppleScript;
        } else if (text->startsWith(QLatin1String("%"))) {
            if (containsWordInRange(*text, limit, QStringLiteral("morv")))
                return kScriptKindMorv;
        }
    }
    if (filePath) {
        if (const int kind = scriptKindOfExtension(*filePath, nullptr)) {
            return kind;
        }
    }
    if (text && parseShebangLine(*text, nullptr, nullptr)) {
        return kScriptKindShell;
    }
    return kScriptKindNone;
}

int eolTypeFromPopupTag(int tag)
{
    // Line-end types run from 1 to 3; any other tag becomes 2, the same type that
    // getDocKindDefaults gives.
    return tag >= 1 && tag <= 3 ? tag : 2;
}

int docKindFromPopupTag(int tag)
{
    // The 5 is the number of rows in kKinds and has to change together with that table.
    return tag >= 0 && tag < 5 ? tag : kDocKindOther;
}
