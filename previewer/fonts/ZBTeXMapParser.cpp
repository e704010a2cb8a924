/*
 * Looks up TeX font names in the dvips map and splits the line found into its fields. The file is
 * read on demand, normalized once by prepareMapText and cached; findLineInText and the line parser
 * rely on that normal form. A lookup runs from the name check through the line search to the
 * parser, which copies the fields into strings. The line views point into the cached text, so they
 * are valid only until my_Release_Obj drops it.
 */
#include "ZBTeXMapParser.h"

#include "ZBFontFiles.h"

#include <algorithm>
#include <charconv>

namespace {

const char kMapRelativePath[] = "texmf-var/fonts/map/dvips/updmap/psfonts_t1.map";

bool isDigitByte(char c)
{
    return c >= '0' && c <= '9';
}

// Tabs and carriage returns need no test here, because prepareMapText has replaced them.
bool isWhite(char c)
{
    return c == ' ' || c == '\n';
}

// A keyword matches a word that equals it or is a leading part of it.
bool matchesKeyword(QByteArrayView word, QByteArrayView keyword)
{
    return !word.isEmpty() && keyword.startsWith(word);
}

// The decimal number at the start of the word; 0 when there is none.
double leadingNumber(QByteArrayView word)
{
    const char* first = word.data();
    const char* last = word.data() + word.size();
    // std::from_chars does not accept a leading plus sign, so it is skipped first. With the fixed
    // format an exponent is not read: "1e3" gives 1.
    if (first < last && *first == '+')
        ++first;
    double value = 0;
    const auto result = std::from_chars(first, last, value, std::chars_format::fixed);
    return result.ec == std::errc() ? value : 0.0;
}

// The words of a part of a line: runs of characters other than space, double quote and line feed.
template <class F>
void forEachWord(QByteArrayView part, F&& f)
{
    qsizetype i = 0;
    while (i < part.size()) {
        while (i < part.size() && (part[i] == ' ' || part[i] == '"' || part[i] == '\n'))
            ++i;
        const qsizetype start = i;
        while (i < part.size() && part[i] != ' ' && part[i] != '"' && part[i] != '\n')
            ++i;
        if (i > start && !f(part.sliced(start, i - start)))
            return;
    }
}

bool isASCIIBytes(const QByteArray& bytes)
{
    for (char c : bytes)
        if (uchar(c) >= 0x80 || c == 0)
            return false;
    return true;
}

}  // namespace

ZBTeXMapParser::ZBTeXMapParser(ZTeXFileLookup lookup) : mLookup(std::move(lookup)) {}

ZBTeXMapParser::~ZBTeXMapParser()
{
    my_Release_Obj();
}

void ZBTeXMapParser::my_Release_Obj()
{
    mTeXMapData.reset();
}

QByteArray ZBTeXMapParser::prepareMapText(QByteArray bytes)
{
    if (!bytes.endsWith('\0'))
        bytes.append('\0');
    bytes.replace('\r', '\n');
    // Tabs must become spaces before the loop below, or a tab after "<" would survive it.
    bytes.replace('\t', ' ');
    for (const char* pair : {"< ", "[ "}) {
        const char opener[2] = {pair[0], 0};
        // Repeated because one pass removes one space per opener: "<  8r.enc" with two spaces
        // becomes "< 8r.enc" and then "<8r.enc".
        while (bytes.contains(pair))
            bytes.replace(pair, opener);
    }
    return bytes;
}

const QByteArray* ZBTeXMapParser::texMap_text()
{
    // Restarted before the cache is tested, so a lookup served from the cache also prolongs its
    // life.
    reset_Timer();
    if (mTeXMapData)
        return &*mTeXMapData;
    const ZBFileRefPtr file =
        mLookup.findRelativePath ? mLookup.findRelativePath(QString::fromLatin1(kMapRelativePath)) : nullptr;
    // A failure is not cached: the next call searches for the file and reports again.
    if (!file) {
        fontConsoleMessage(QStringLiteral("psfonts_t1.map not found"), true);
        return nullptr;
    }
    const std::optional<QByteArray> bytes = file->readData();
    if (!bytes) {
        fontConsoleMessage(QStringLiteral("can't read psfonts_t1.map"), true);
        return nullptr;
    }
    ++mReadCount;
    mTeXMapData = prepareMapText(*bytes);
    return &*mTeXMapData;
}

QByteArrayView ZBTeXMapParser::findLineInText(const QByteArray& prepared, QByteArrayView texName, bool exact)
{
    if (texName.isEmpty())
        return {};
    QByteArray name = texName.toByteArray();
    // The loose search ignores the digits at the end of the name and looks for its lower-case
    // form. "Cmr10" becomes "cmr", which finds the first line named "cmr" plus optional digits,
    // such as "cmr7". The text itself is not lowered, so a map name in capitals does not match. A
    // name made of digits alone leaves nothing to search for.
    if (!exact) {
        while (!name.isEmpty() && isDigitByte(name.back()))
            name.chop(1);
        name = name.toLower();
        if (name.isEmpty())
            return {};
    }
    QByteArray pattern = '\n' + name;
    // The space keeps "cmr1" from matching the line of "cmr10".
    if (exact)
        pattern += ' ';
    // The text's NUL ends the search; the first line counts as following a line feed.
    QByteArrayView text(prepared);
    if (const qsizetype nul = text.indexOf('\0'); nul >= 0)
        text = text.first(nul);
    const QByteArrayView head = QByteArrayView(pattern).sliced(1);
    qsizetype from = 0;  // where the next line start may be
    for (;;) {
        qsizetype lineStart = -1;
        if (from == 0 && text.startsWith(head)) {
            lineStart = 0;
        } else {
            // Starting one position back lets the search see the line feed just before a possible
            // line start; the pattern begins with that line feed, so matches are confined to line
            // starts.
            const qsizetype at = text.indexOf(pattern, std::max<qsizetype>(from - 1, 0));
            if (at < 0)
                return {};
            lineStart = at + 1;
        }
        qsizetype after = lineStart + head.size();
        if (!exact) {
            while (after < text.size() && isDigitByte(text[after]))
                ++after;
            // Something other than digits follows the stem, so this is another font: for "cmr" the
            // line of "cmrx10" is passed over. Moving past its start guarantees that the loop
            // advances.
            if (after >= text.size() || !isWhite(text[after])) {
                from = lineStart + 1;
                continue;
            }
        }
        qsizetype lineEnd = text.indexOf('\n', lineStart);
        if (lineEnd < 0)
            lineEnd = text.size();
        return text.sliced(lineStart, lineEnd - lineStart);
    }
}

QByteArrayView ZBTeXMapParser::findLine_ForTeXName_exact(QByteArrayView texName, bool exact)
{
    const QByteArray* text = texMap_text();
    if (!text)
        return {};
    return findLineInText(*text, texName, exact);
}

// The words outside the quotes give the names, the quoted PostScript code the numbers. For
// example, ptmro8r Times-Roman " .167 SlantFont " <8r.enc <utmr8a.pfb gives the PostScript name
// "Times-Roman", slant 0.167, encoding "8r" and file "utmr8a.pfb".
bool ZBTeXMapParser::parse_PSFontMapLine_psName_encName_file_slant_extension(QByteArrayView line, QString* psName,
                                                                             QString* encName, QString* file,
                                                                             double* slant, double* extension)
{
    if (psName)
        psName->clear();
    if (encName)
        encName->clear();
    if (file)
        file->clear();
    if (slant)
        *slant = 0;
    if (extension)
        *extension = 0;
    if (const qsizetype end = line.indexOf('\n'); end >= 0)
        line = line.first(end);

    QByteArrayView before = line;
    QByteArrayView after;
    const qsizetype q1 = line.indexOf('"');
    if (q1 >= 0) {
        const qsizetype q2 = line.indexOf('"', q1 + 1);
        if (q2 < 0)
            return false;
        before = line.first(q1);
        after = line.sliced(q2 + 1);
        if (slant || extension) {
            // PostScript puts an operand before its operator, so the last plain word is kept until
            // a keyword uses it. The reset afterwards keeps one number from serving two operators.
            std::optional<QByteArrayView> previous;
            forEachWord(line.sliced(q1 + 1, q2 - q1 - 1), [&](QByteArrayView w) {
                if (matchesKeyword(w, "SlantFont")) {
                    if (previous && slant)
                        *slant = leadingNumber(*previous);
                    previous.reset();
                } else if (matchesKeyword(w, "ExtendFont")) {
                    if (previous && extension)
                        *extension = leadingNumber(*previous);
                    previous.reset();
                } else if (matchesKeyword(w, "ReEncodeFont")) {
                    previous.reset();
                } else {
                    previous = w;
                }
                return true;
            });
        }
        if (q1 == 0)
            return true;
    }

    // The count runs on from the part before the quotes to the part after them, so the PostScript
    // name may stand on either side.
    int wordIndex = 0;
    bool ok = true;
    const auto readWord = [&](QByteArrayView w) {
        const int index = wordIndex++;
        if (index == 0)
            return true;
        if (w.startsWith('<')) {
            qsizetype i = 0;
            while (i < w.size() && (w[i] == '<' || w[i] == '['))
                ++i;
            const QByteArrayView name = w.sliced(i);
            // Tested apart from encName, so that an encoding vector is not taken for the font file
            // when the caller passes no encName.
            if (name.endsWith(".enc")) {
                if (encName)
                    *encName = QString::fromLatin1(name.chopped(4));
            } else if (file) {
                *file = QString::fromLatin1(name);
            }
            return true;
        }
        if (index == 1) {
            if (psName)
                *psName = QString::fromLatin1(w);
            return true;
        }
        // A plain word beyond the second place makes the line unreadable. Fields read before it
        // stay filled, so callers must go by the return value.
        ok = false;
        return false;
    };
    forEachWord(before, readWord);
    if (ok)
        forEachWord(after, readWord);
    return ok;
}

bool ZBTeXMapParser::getInfoViaMapForTeXName_ps_enc_file_slant_extension_exact(const QString& texName, QString* psName,
                                                                               QString* encName, QString* file,
                                                                               double* slant, double* extension,
                                                                               bool exact)
{
    // Cleared here as well as in the line parser, because the returns below come before that
    // parser runs.
    if (psName)
        psName->clear();
    if (encName)
        encName->clear();
    if (file)
        file->clear();
    if (slant)
        *slant = 0;
    if (extension)
        *extension = 0;
    const QByteArray name = texName.toLatin1();
    // toLatin1 puts a substitute for characters it can't represent, which could turn the name into
    // that of another font; the comparison with the original catches this.
    if (name.isEmpty() || !isASCIIBytes(name) || QString::fromLatin1(name) != texName)
        return false;
    const QByteArrayView line = findLine_ForTeXName_exact(name, exact);
    if (line.isEmpty())
        return false;
    return parse_PSFontMapLine_psName_encName_file_slant_extension(line, psName, encName, file, slant, extension);
}

std::optional<ZTeXMapEntry> ZBTeXMapParser::entryForTeXName(const QString& texName, bool exact)
{
    ZTeXMapEntry e;
    if (!getInfoViaMapForTeXName_ps_enc_file_slant_extension_exact(texName, &e.psName, &e.encName, &e.file, &e.slant,
                                                                   &e.extension, exact))
        return std::nullopt;
    return e;
}
