/*
 * Turns the raw bytes of a TeX log into decoded text with wrapped lines rejoined, then picks out
 * errors and warnings and works out which input file each belongs to. readLogData fills mLogText
 * and drops earlier results; parseErrors later splits that text once and keeps both lists until
 * the next read. scanErrors first follows the log's parentheses to learn which files were open on
 * which lines, then matches the lines against the installed marks. Error positions count
 * characters of mLogText, so joining with one line feed and counting one per line must stay in
 * step. The closing function shows a job's errors as a submenu.
 */
#include "ZLogParser.h"

#include "ZBTeXJob.h"

#include "EncodingConversion.h"
#include "StringUtils.h"
#include "ZEncodingSniffer.h"
#include "ZError.h"
#include "ZResponder.h"

#include <QAction>
#include <QMenu>

#include <cctype>

namespace {

const QString kFileLineBanner = QStringLiteral(" file:line:error style messages enabled.");

// The static lives inside the function, so it is built on first use and can be set during start-up
// in any order. The reference lets the setter and the reader share one object.
std::function<PlistArray()>& markSource()
{
    static std::function<PlistArray()> source;
    return source;
}

// A missing entry gives a null QString, so callers can test for absence with isEmpty().
QString stringIn(const PlistDict& d, const char* key)
{
    const QString* s = d.string_ForKey(key);
    return s ? *s : QString();
}

bool isHighByte(char c)
{
    // The cast matters where char is signed: there a byte such as 0xE3 is negative and would fail
    // the comparison.
    return uchar(c) >= 0x80;
}

// Unlike isHighByte, this also counts the zero byte, so a line holding one goes through the
// decoder instead of the Latin-1 shortcut.
bool outsideASCII(char c)
{
    return uchar(c) < 1 || uchar(c) > 127;
}

bool hasByteOutside(const QByteArray& b, qsizetype from = 0)
{
    for (qsizetype i = from; i < b.size(); ++i)
        if (outsideASCII(b[i]))
            return true;
    return false;
}

bool isHex(char c)
{
    // isxdigit is undefined for negative arguments, hence the cast to uchar.
    return std::isxdigit(uchar(c)) != 0;
}

// Whether a wrapped line's last word shows that TeX cut it inside a character.
bool lastWordIsCut(const QByteArray& line)
{
    // With no blank in the line this is -1, and the word below is then the whole line.
    const qsizetype blank = line.lastIndexOf(' ');
    const QByteArray word = line.mid(blank + 1);
    // A line ending in a blank has no last word that could have been cut.
    if (word.isEmpty())
        return false;
    for (char c : word)
        if (isHighByte(c))
            return true;
    if (word.endsWith('^'))
        return true;  // also "^^" at the end
    // TeX prints a byte it treats as unprintable in the form "^^e3". A word holding such a group
    // spells its characters byte by byte, so the rest of a character may stand on the next line.
    for (qsizetype i = 0; i + 3 < word.size(); ++i)
        if (word[i] == '^' && word[i + 1] == '^' && isHex(word[i + 2]) && isHex(word[i + 3]))
            return true;
    return false;
}

// Decides whether the next physical line belongs to this one. TeX breaks its output at 79
// characters by default, so a shorter line normally ended by itself. A line of 78 bytes or more
// that is not exactly 79 counts only if its end suggests a split multi-byte character.
bool continuesWrappedLine(const QByteArray& physical, const QByteArray* next)
{
    if (!next || physical.size() < 78)
        return false;
    const char last = physical.back();
    if (!(physical.size() == 79 || isHighByte(last) || lastWordIsCut(physical)))
        return false;
    // A closing parenthesis at the edge is taken as the real end of a line, so that a file's
    // closing is not glued to unrelated text.
    if (last == ')')
        return false;
    // These openings start a file, an error or an error's source line. Joining them to the line
    // before would hide them from the scans, which look for errors at line starts.
    return !(next->startsWith('(') || next->startsWith("! ") || next->startsWith("l."));
}

// The trailing run of letters and digits of the "**" line.
QByteArray extensionOfStarLine(QByteArray line)
{
    // A quoted name such as **"my file.tex" loses its closing quote first, because otherwise the
    // run of letters at the end would be empty. The result here is "tex", without the dot.
    if (line.size() > 2 && line[2] == '"' && line.endsWith('"'))
        line.chop(1);
    qsizetype i = line.size();
    while (i > 0 && std::isalnum(uchar(line[i - 1])))
        --i;
    return line.mid(i);
}

// A line as pieces: raw bytes, or text that stands in for them.
struct Piece {
    QByteArray bytes;
    QString text;
    bool isText = false;
};

// Decodes with the given encoding and falls back to the Mac Japanese sniffer when that fails. Pure
// ASCII returns early, whatever the encoding.
QString decodePiece(const QByteArray& bytes, CFStringEncoding encoding)
{
    if (!hasByteOutside(bytes))
        return QString::fromLatin1(bytes);
    std::optional<QString> decoded;
    // The EUC conversion works in place and can stop halfway, so it gets a copy; the sniffer below
    // needs the original bytes.
    QByteArray work = bytes;
    // EUC-JP goes through Shift-JIS. If the last lead byte has no trail byte, nothing is decoded
    // here and the sniffer takes over.
    if (encoding == kCFStringEncodingEUC_JP) {
        if (zlog::eucToShiftJIS(work))
            decoded = stringFromData(work, kCFStringEncodingDOSJapanese);
    } else {
        decoded = stringFromData(work, encoding);
    }
    if (decoded)
        return *decoded;
    std::unique_ptr<ZEncodingSniffer> sniffer;
    newMacJapaneseSniffer(&sniffer);
    const QString sniffed = decodeWithSniffer(sniffer.get(), bytes.constData(), uint64_t(bytes.size()), nullptr);
    deleteEncodingSniffer(&sniffer);
    return sniffed;
}

bool startsWithNoCase(const QString& s, const QString& prefix)
{
    return s.startsWith(prefix, Qt::CaseInsensitive);
}

// The integer at the start of the text (after blanks); 0 when none.
int64_t leadingInteger(const QString& s, qsizetype from, bool* ok = nullptr)
{
    qsizetype i = from;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
        ++i;
    qsizetype j = i;
    if (j < s.size() && (s[j] == '-' || s[j] == '+'))
        ++j;
    while (j < s.size() && s[j].isDigit())
        ++j;
    bool good = false;
    // The conversion fails for no digits, a lone sign or a number beyond 64 bits, and each of
    // these gives 0 with *ok false. Text after the digits is ignored, so " 25." gives 25.
    const int64_t v = s.mid(i, j - i).toLongLong(&good);
    if (ok)
        *ok = good;
    return good ? v : 0;
}

// ---- input files

struct InputEntry {
    QString path;
    // Stays -1 for a parenthesis that opened no file; otherwise the index of the log line where
    // the file was opened.
    int64_t location = -1;
    int64_t length = 0;
    bool recorded = false;
};

struct InputScan {
    std::vector<InputEntry> recorded;  // in order of opening
    // Indexes rather than pointers, because `all` may move its entries as it grows.
    std::vector<size_t> stack;         // indexes into `all`
    std::vector<InputEntry> all;
    // Closings without an opening, plus entries still open at the end of a log that did not stop
    // early. scanErrors uses it to choose between the two ways of scanning.
    int64_t unbalanced = 0;
    uint32_t flags = 0;  // 1 xypic loaded, 2 amstex loaded
};

// A file name after "(" at `start`; the position after it in *next.
std::optional<QString> fileNameAfter(const QString& line, qsizetype start, qsizetype* next)
{
    // Accepts names that begin with "/" or "./" and run to the next blank or the line's end. Other
    // text after a parenthesis gives no name and leaves *next untouched.
    if (line.size() - start < 3)
        return std::nullopt;
    if (!(line.mid(start).startsWith('/') || line.mid(start).startsWith(QLatin1String("./"))))
        return std::nullopt;
    qsizetype end = line.indexOf(' ', start);
    const bool atBlank = end >= 0;
    if (!atBlank)
        end = line.size();
    QString name = line.mid(start, end - start);
    bool trimmed = false;
    // Parentheses at the end of the word close files and are handed back to the caller. For
    // "(./a.aux)" the name is "./a.aux" and *next is 8, the index of ")".
    while (name.endsWith(')')) {
        name.chop(1);
        trimmed = true;
    }
    if (name.size() < 3)
        return std::nullopt;
    *next = start + name.size();
    static const QString ignored = QStringLiteral(" File ignored");
    // The notice is skipped with the name, because its words would make the strict scan give up on
    // the rest of the line.
    if (atBlank && !trimmed && line.mid(end, ignored.size()).compare(ignored, Qt::CaseInsensitive) == 0)
        *next = end + ignored.size();
    return name;
}

// Applies one event to the stack of open files: an empty token closes the latest entry, "<" opens
// a parenthesis that is no file, and other tokens open a file of that name.
void applyToken(InputScan& scan, const QString& token, int64_t lineIndex)
{
    if (token.startsWith('/') && token.contains(QLatin1String("/xypic/xy")))
        scan.flags |= 1;
    if (token.startsWith('/') && token.endsWith(QLatin1String("/amstex.tex")))
        scan.flags |= 2;
    if (token.isEmpty()) {
        // Any closing ends the amstex state, which lasts from the opening of amstex.tex to the
        // next closing parenthesis.
        scan.flags &= ~2u;
        if (scan.stack.empty()) {
            ++scan.unbalanced;
            return;
        }
        InputEntry& e = scan.all[scan.stack.back()];
        scan.stack.pop_back();
        if (e.recorded)
            e.length = lineIndex - e.location;
        return;
    }
    InputEntry e;
    e.path = token;
    // The placeholder still goes on the stack, so that its own ")" does not close the file around
    // it. It is never recorded as an input.
    if (token != QLatin1String("<")) {
        e.location = lineIndex;
        e.recorded = true;
    }
    scan.all.push_back(e);
    scan.stack.push_back(scan.all.size() - 1);
}

bool isPageChar(QChar c)
{
    return c == '[' || c == ']' || c.isDigit() || c == ' ' || c == '\t';
}

// Reads a line only while it consists of things TeX prints around file names: openings, closings,
// page numbers and blanks. At the first other text it drops the rest, so parentheses inside
// messages are not taken for files. What was applied before that point stays applied.
void strictScanLine(const QString& line, InputScan& scan, int64_t lineIndex)
{
    const qsizetype n = line.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = line[i];
        if (c == ')') {
            qsizetype j = i;
            while (j < n && line[j] == ')')
                ++j;
            // A run of ")" followed directly by other text is taken as prose, and none of the run
            // is counted.
            if (j < n && line[j] != ' ' && line[j] != '\t')
                return;
            for (qsizetype k = i; k < j; ++k)
                applyToken(scan, QString(""), lineIndex);
            i = j;
            continue;
        }
        if (c == '(') {
            qsizetype next = 0;
            const std::optional<QString> name = fileNameAfter(line, i + 1, &next);
            if (!name)
                return;
            applyToken(scan, *name, lineIndex);
            i = next;
            continue;
        }
        if ((scan.flags & 1) && line.mid(i).startsWith(QLatin1String("<xymatrix "))) {
            const qsizetype close = line.indexOf('>', i + 11);
            if (close >= 0) {
                i = close + 1;
                continue;
            }
        }
        // Walks a run of page marks such as "[12] [13]" and checks each character against the one
        // before. Digits must follow "[" or a digit, "]" a digit, "[" a blank or "]", and a blank
        // another blank or "]". So "[12] [13]" passes, while "[ 1]" fails at the blank.
        bool invalidRun = false;
        if (c == '[' || c == ']' || c.isDigit()) {
            // 0 any, 1 blank, 2 ']', 3 digit, 4 '['
            int prev = i == 0 ? 0 : 1;
            qsizetype j = i;
            while (j < n && isPageChar(line[j])) {
                const QChar ch = line[j];
                int kind = ch == ']' ? 2 : ch == '[' ? 4 : ch.isDigit() ? 3 : 1;
                // At the line's first column any page character is accepted, so a number wrapped
                // from the line before, as in "2] [13]", still passes.
                bool allowed = prev == 0;
                if (!allowed) {
                    switch (kind) {
                    case 2: allowed = prev == 3; break;
                    case 4: allowed = prev == 1 || prev == 2; break;
                    case 3: allowed = prev == 3 || prev == 4; break;
                    default: allowed = prev == 2 || prev == 1; break;
                    }
                }
                if (!allowed) {
                    invalidRun = true;
                    break;
                }
                prev = kind;
                ++j;
            }
            if (!invalidRun) {
                i = j;
                continue;
            }
        }
        // With xypic or amstex loading, their chatter is skipped up to the ")" that ends it. The
        // offsets 6 and 8 are the lengths of "loaded" and "finished", so the scan resumes on the
        // parenthesis and it still counts as a closing.
        qsizetype found = -1;
        if (scan.flags & 1) {
            found = line.indexOf(QLatin1String("loaded)"), i);
            if (found >= 0)
                found += 6;
        }
        if (found < 0 && (scan.flags & 2)) {
            found = line.indexOf(QLatin1String("finished)"), i);
            if (found >= 0)
                found += 8;
        }
        if (found >= 0) {
            i = found;
            continue;
        }
        if (c == ' ' || c == '\t') {
            ++i;
            continue;
        }
        return;
    }
}

// Counts each parenthesis wherever it stands, except those taken in as part of a file name. An
// opening without a file name becomes a "<" entry, which keeps ordinary bracketed prose balanced.
void looseScanLine(const QString& line, InputScan& scan, int64_t lineIndex)
{
    qsizetype i = 0;
    while (i < line.size()) {
        if (line[i] == ')') {
            applyToken(scan, QString(""), lineIndex);
            ++i;
        } else if (line[i] == '(') {
            qsizetype next = 0;
            if (const std::optional<QString> name = fileNameAfter(line, i + 1, &next)) {
                applyToken(scan, *name, lineIndex);
                i = next;
            } else {
                applyToken(scan, QStringLiteral("<"), lineIndex);
                ++i;
            }
        } else {
            ++i;
        }
    }
}

// Runs one of the two line scans over the whole log, then settles files that were never closed.
// The stack carries over from line to line, so the lines must come in order.
InputScan scanInputs(const QStringList& lines, bool strict)
{
    InputScan scan;
    for (qsizetype k = 0; k < lines.size(); ++k) {
        if (strict)
            strictScanLine(lines[k], scan, k);
        else
            looseScanLine(lines[k], scan, k);
    }
    if (!scan.stack.empty()) {
        bool stopped = false;
        for (const QString& l : lines) {
            // After a fatal stop TeX may leave files open, so the remaining entries are not held
            // against the scan. Case is ignored because TeX itself prints "Emergency stop." with a
            // small s.
            if (startsWithNoCase(l, QStringLiteral("(That makes 100 errors; please try again.)")) ||
                startsWithNoCase(l, QStringLiteral("! TeX capacity exceeded, sorry ")) ||
                startsWithNoCase(l, QStringLiteral("! Emergency Stop."))) {
                stopped = true;
                break;
            }
        }
        if (!stopped)
            scan.unbalanced += int64_t(scan.stack.size());
        for (size_t idx : scan.stack) {
            InputEntry& e = scan.all[idx];
            // A file never closed is taken to reach the log's last line.
            if (e.recorded)
                e.length = int64_t(lines.size()) - e.location;
        }
        scan.stack.clear();
    }
    for (const InputEntry& e : scan.all)
        if (e.recorded)
            scan.recorded.push_back(e);
    return scan;
}

// The candidate of an error line: true with the path, line and title it gives.
bool errorCandidate(const QString& line, bool fileLineMode, QString* path, int64_t* texLine, QString* title)
{
    // Without file:line:error messages, an error is a line starting with "! ". The path is left
    // alone and the line number is 0 until the "l." line supplies it.
    if (!fileLineMode) {
        if (!line.startsWith(QLatin1String("! ")))
            return false;
        *title = line;
        *texLine = 0;
        return true;
    }
    if (!(line.startsWith(QLatin1String("./")) || line.startsWith('/')))
        return false;
    const qsizetype colon = line.indexOf(':');
    if (colon < 0)
        return false;
    qsizetype sep = line.indexOf(QLatin1String(": "), colon + 1);
    while (sep >= 0) {
        bool ok = false;
        const QString between = line.mid(colon + 1, sep - colon - 1);
        const int64_t n = between.toLongLong(&ok);
        // toLongLong accepts surrounding blanks, so they are ruled out separately.
        if (ok && n != 0 && !between.contains(' ')) {
            *path = line.left(colon);
            *texLine = n;
            *title = line.mid(sep + 2);
            return true;
        }
        // Only the first ": " after the first colon counts.
        break;
    }
    return false;
}

// With several entries for one key, the first in the list wins.
std::optional<PlistDict> markWithKey(const PlistArray& marks, const QString& key)
{
    for (const PlistValue& v : marks)
        if (const PlistDict* d = v.dict(); d && stringIn(*d, "key") == key)
            return *d;
    return std::nullopt;
}

}  // namespace

// ---- ZBTeXError

std::shared_ptr<ZBTeXError> ZBTeXError::texErrorWithPrefInfo_texLine_logPos_title_inputPath(
    const PlistDict& prefInfo, int64_t texLine, int64_t logPos, const QString& title, const QString& inputPath)
{
    auto e = std::make_shared<ZBTeXError>();
    e->mPrefInfo = prefInfo;
    e->mErrTeXLine = texLine;
    e->mLogTextPos = logPos;
    e->mMenuTitle = title;
    e->mInputPath = inputPath;
    return e;
}

void ZBTeXError::replaceInputPath(const QString& path)
{
    // An empty path is ignored, so a known path cannot be lost this way.
    if (!path.isEmpty())
        mInputPath = path;
}

QString ZBTeXError::type() const
{
    return stringIn(mPrefInfo, "type");
}

QString ZBTeXError::description() const
{
    return QStringLiteral("title = %1, log_line = %2, tex: line = %3 in %4, info = %5")
        .arg(mMenuTitle)
        .arg(mLogTextPos)
        .arg(mErrTeXLine)
        .arg(mInputPath, PlistValue(mPrefInfo).description());
}

void setTeXErrorMarkSource(std::function<PlistArray()> source)
{
    markSource() = std::move(source);
}

PlistArray texErrorMarks()
{
    // Calling an empty std::function would throw, so no source means no marks.
    return markSource() ? markSource()() : PlistArray();
}

// ---- reading

namespace zlog {

// Rewrites each two-byte pair by arithmetic on its row and cell. For A4 A2 the row bits are 36,
// giving 1 and the lead 130 (82); A4 is even, so the trail is 34 + 126 = 160 (A0). Bytes below
// 0x80 stay as they are, and the length does not change.
bool eucToShiftJIS(QByteArray& bytes)
{
    bool complete = true;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const uchar c1 = uchar(bytes[i]);
        if (c1 < 0x80)
            continue;
        if (i + 1 >= bytes.size()) {
            complete = false;
            break;
        }
        const uchar c2 = uchar(bytes[i + 1]);
        const int j1 = c1 & 0x7F;
        const int j2 = c2 & 0x7F;
        const int row = (j1 - 33) >> 1;
        // The jump from 129 to 193 skips the values A0 to DF, which Shift-JIS uses for single-byte
        // katakana: row 30 gives 9F and row 31 gives E0.
        const int lead = row < 31 ? 129 + row : 193 + row;
        int trail;
        if (c1 & 1)
            trail = j2 < 96 ? j2 + 31 : j2 + 32;
        else
            trail = j2 + 126;
        bytes[i] = char(lead);
        bytes[i + 1] = char(trail);
        ++i;
    }
    return complete;
}

std::vector<QByteArray> joinLogLines(const QByteArray& bytes, bool* outFileLineError, QByteArray* outExtension)
{
    std::vector<QByteArray> physical;
    // The scan stops before the file's last byte, the line end that closes a log.
    const QByteArray body = bytes.isEmpty() ? QByteArray() : bytes.left(bytes.size() - 1);
    if (!bytes.isEmpty()) {
        qsizetype start = 0;
        while (true) {
            const qsizetype lf = body.indexOf('\n', start);
            if (lf < 0) {
                physical.push_back(body.mid(start));
                break;
            }
            physical.push_back(body.mid(start, lf - start));
            start = lf + 1;
        }
    }
    bool fileLine = false;
    bool starSeen = false;
    QByteArray extension;
    std::vector<QByteArray> logical;
    QByteArray current;
    bool open = false;
    // Closes a logical line. The first one starting with "**" supplies the extension, and from
    // then on the banner is no longer looked for.
    auto push = [&] {
        if (!starSeen && current.startsWith("**")) {
            starSeen = true;
            extension = extensionOfStarLine(current);
        }
        logical.push_back(current);
        current.clear();
        open = false;
    };
    for (size_t i = 0; i < physical.size(); ++i) {
        current += physical[i];
        open = true;
        if (!starSeen && !fileLine && current == kFileLineBanner.toLatin1())
            fileLine = true;
        const QByteArray* next = i + 1 < physical.size() ? &physical[i + 1] : nullptr;
        // The test looks at the latest physical line, not the text joined so far, so a message
        // wrapped over several lines keeps joining while each piece is long enough.
        if (!continuesWrappedLine(physical[i], next))
            push();
    }
    if (open)
        push();
    if (outFileLineError)
        *outFileLineError = fileLine;
    if (outExtension)
        *outExtension = extension;
    return logical;
}

}  // namespace zlog

ZLogParser::ZLogParser() : mLogText(QStringLiteral("")) {}

QString ZLogParser::logBaseName() const
{
    if (!mLogFile)
        return QString();
    const QString name = mLogFile->fileName();
    const qsizetype dot = name.lastIndexOf('.');
    // A name whose one dot comes first, such as ".log", is kept whole. Otherwise the last
    // extension goes: "paper.v2.log" gives "paper.v2".
    return dot > 0 ? name.left(dot) : name;
}

void ZLogParser::readLog(const ZBFileRefPtr& logFile, CFStringEncoding encoding)
{
    const std::optional<QByteArray> data = logFile ? logFile->readData() : std::nullopt;
    if (!data)
        throw ZFileErr(logFile, QStringLiteral("File.Read"));
    readLogData(*data, logFile, encoding);
}

void ZLogParser::readLogData(const QByteArray& bytes, const ZBFileRefPtr& logFile, CFStringEncoding encoding)
{
    mLogFile = logFile;
    // Clearing both lists makes the next query parse the new text instead of returning the old
    // log's results.
    mErrorList.reset();
    mInputPathList.reset();
    bool fileLine = false;
    QByteArray extension;
    const std::vector<QByteArray> lines = zlog::joinLogLines(bytes, &fileLine, &extension);
    const QString base = logBaseName();

    // A main file whose name is not ASCII: its printed form stands for the log's own name.
    QByteArray key;
    for (const QByteArray& l : lines) {
        if (!l.startsWith("**"))
            continue;
        if (l.size() >= 3 && hasByteOutside(l, 2)) {
            qsizetype i = l.size();
            // Steps back over the extension, so the key is the printed name up to and including
            // the dot before it. Each occurrence in the log is then replaced by the log's base
            // name and a dot.
            while (i > 2 && std::isalnum(uchar(l[i - 1])))
                --i;
            if (i > 2)
                key = l.mid(2, i - 2);
        }
        break;
    }
    const QString keyValue = base + QLatin1Char('.');

    QStringList out;
    out.reserve(qsizetype(lines.size()));
    for (const QByteArray& line : lines) {
        std::vector<Piece> pieces;
        if (!hasByteOutside(line)) {
            out.append(normalizedPastedString(QString::fromLatin1(line)));
            continue;
        }
        // Cuts the line at each occurrence of the key. The text between is decoded as usual, while
        // the name itself is replaced without being decoded.
        if (!key.isEmpty()) {
            qsizetype start = 0;
            while (true) {
                const qsizetype at = line.indexOf(key, start);
                if (at < 0) {
                    pieces.push_back({line.mid(start), QString(), false});
                    break;
                }
                if (at > start)
                    pieces.push_back({line.mid(start, at - start), QString(), false});
                pieces.push_back({QByteArray(), keyValue, true});
                start = at + key.size();
            }
        } else {
            pieces.push_back({line, QString(), false});
        }
        // file:line:error names printed in another encoding
        if (fileLine && !pieces.empty() && !pieces[0].isText && hasByteOutside(pieces[0].bytes) &&
            pieces[0].bytes.startsWith("./")) {
            const QByteArray& b = pieces[0].bytes;
            // Looks for a number between two colons, as in "./name.tex:12: message". With the
            // log's base name "paper" and the extension "tex", the head becomes "./paper." and the
            // rest "tex:12: message".
            qsizetype sep = b.indexOf(": ");
            while (sep >= 0) {
                qsizetype d = sep;
                while (d > 0 && std::isdigit(uchar(b[d - 1])))
                    --d;
                if (d > 0 && b[d - 1] == ':') {
                    const qsizetype colon = d - 1;
                    const QByteArray name = b.mid(2, colon - 2);
                    // A file with another extension than the main one keeps its printed name.
                    if (!extension.isEmpty() && !name.endsWith(extension))
                        break;
                    Piece head{QByteArray(), QStringLiteral("./") + base + (extension.isEmpty() ? "" : "."), true};
                    // Both pieces are built before the erase below, because b refers to the bytes
                    // of the piece being removed.
                    Piece rest{extension.isEmpty() ? b.mid(colon) : b.mid(colon - extension.size()), QString(), false};
                    pieces.erase(pieces.begin());
                    pieces.insert(pieces.begin(), rest);
                    pieces.insert(pieces.begin(), head);
                    break;
                }
                sep = b.indexOf(": ", sep + 1);
            }
        }
        QString text;
        for (const Piece& p : pieces)
            text += p.isText ? p.text : decodePiece(p.bytes, encoding);
        out.append(normalizedPastedString(text));
    }
    mLogText = out.join(QLatin1Char('\n'));
}

// ---- scanning

const ZBTeXErrorList& ZLogParser::texErrorList()
{
    parseErrors();
    return *mErrorList;
}

void ZLogParser::parseErrors()
{
    // The error list marks a finished parse, even when it is empty, so a log without errors is not
    // scanned again.
    if (mErrorList)
        return;
    const QStringList lines = mLogText.split(QLatin1Char('\n'));
    QStringList inputs;
    ZBTeXErrorList errors;
    scanErrors(&lines, &inputs, &errors, -1);
    mErrorList = errors;
    mInputPathList = inputs;
}

// Resolves the input files, then walks the lines and appends one entry for each error or marked
// line. Either output may be null. An error and the lines explaining it are consumed as one unit.
bool ZLogParser::scanErrors(const QStringList* lines, QStringList* inputList, ZBTeXErrorList* errorList,
                            int64_t stopPos) const
{
    if (!lines)
        return false;
    // the input files
    InputScan scan = scanInputs(*lines, true);
    // The loose scan is tried only if the strict one does not balance, and replaces it only with a
    // strictly smaller imbalance; on a tie the strict result stays.
    if (scan.unbalanced > 0) {
        InputScan loose = scanInputs(*lines, false);
        if (loose.unbalanced < scan.unbalanced)
            scan = std::move(loose);
    }
    if (inputList) {
        for (const InputEntry& e : scan.recorded)
            if (!inputList->contains(e.path))
                inputList->append(e.path);
    }
    auto pathOfLine = [&](int64_t k) {
        const InputEntry* best = nullptr;
        // Entries are in order of opening, so the last match is the innermost file. If a package
        // opens within the main file, lines inside the package go to the package.
        for (const InputEntry& e : scan.recorded)
            if (k >= e.location && k < e.location + e.length)
                best = &e;  // the latest opened among those holding the line
        return best ? best->path : QString();
    };

    const PlistArray marks = texErrorMarks();
    const std::optional<PlistDict> bangMark = markWithKey(marks, QStringLiteral("! "));
    const std::optional<PlistDict> missingMark = markWithKey(marks, QStringLiteral("Missing character:"));

    bool fileLineMode = false;
    for (qsizetype k = 0; k < lines->size() && k < 10; ++k)
        if ((*lines)[k] == kFileLineBanner)
            fileLineMode = true;

    // The caller's list may already hold errors, so the result is judged by growth, not by size.
    const ZBTeXErrorList::size_type before = errorList ? errorList->size() : 0;
    ZBTeXErrorList local;
    ZBTeXErrorList& errors = errorList ? *errorList : local;
    int64_t pos = 0;
    const qsizetype n = lines->size();
    qsizetype k = 0;
    bool stoppedAtPos = false;
    auto isErrorStart = [&](const QString& l) {
        QString p, t;
        int64_t tl = 0;
        return startsWithNoCase(l, QStringLiteral("! Emergency Stop.")) || errorCandidate(l, fileLineMode, &p, &tl, &t);
    };
    while (k < n) {
        const QString& line = (*lines)[k];
        // Everything from the emergency stop on is ignored, and the scan still counts as
        // successful.
        if (startsWithNoCase(line, QStringLiteral("! Emergency Stop.")))
            break;
        const int64_t linePos = pos;
        qsizetype consumedTo = k + 1;  // the next line to examine
        std::optional<PlistDict> entry;
        QString path, title;
        int64_t texLine = 0;
        bool isError = false;
        // Without a mark for "! " this branch is off even for real errors, and the line is left to
        // the general marks below.
        if (errorCandidate(line, fileLineMode, &path, &texLine, &title) && bangMark) {
            isError = true;
            entry = bangMark;
            qsizetype lLine = -1;
            QString context;
            // Searches for the "l.12 \foo" line that gives the source line, 12, and the context,
            // "\foo". The search crosses blank lines, since help text may come first, but stops at
            // the next error.
            for (qsizetype j = k + 1; j < n; ++j) {
                const QString& l = (*lines)[j];
                if (l.startsWith(QLatin1String("l."))) {
                    lLine = j;
                    texLine = leadingInteger(l, 2);
                    const qsizetype blank = l.indexOf(' ');
                    context = blank >= 0 ? l.mid(blank + 1) : QString();
                    break;
                }
                if (isErrorStart(l))
                    break;  // the next error's "l." line is its own
            }
            const qsizetype from = lLine >= 0 ? lLine + 1 : k + 1;
            qsizetype end = from;
            while (end < n && !(*lines)[end].isEmpty()) {
                // When an "l." line was found, the block runs to the next blank line. Without one,
                // it must also stop at a new error, or that error would be swallowed.
                if (lLine < 0 && isErrorStart((*lines)[end]))
                    break;
                ++end;
            }
            consumedTo = end < n && (*lines)[end].isEmpty() ? end + 1 : end;
            const qsizetype dot = title.indexOf('.');
            // A full stop is removed only if it is the title's first dot and its last character.
            // "! Undefined control sequence." then becomes "! Undefined control sequence: \foo",
            // while a title naming "a.sty" keeps its final dot.
            if (dot >= 0 && dot == title.size() - 1)
                title.chop(1);
            if (!context.isEmpty())
                title = QStringLiteral("%1: %2").arg(title, context);
        } else if (startsWithNoCase(line, QStringLiteral("Missing character:")) && missingMark) {
            isError = true;
            entry = missingMark;
            texLine = -1;
            path.clear();
            title.clear();
        } else {
            // errorCandidate may have filled these when the "! " mark is absent, so they are reset
            // before the general match.
            path.clear();
            title.clear();
            std::optional<PlistDict> firstPrefix;
            for (const PlistValue& v : marks) {
                const PlistDict* d = v.dict();
                if (!d)
                    continue;
                const QString key = stringIn(*d, "key");
                if (key.isEmpty() || !line.startsWith(key))
                    continue;
                const QString lineMark = stringIn(*d, "line");
                if (!lineMark.isEmpty()) {
                    const qsizetype at = line.indexOf(lineMark);
                    if (at >= 0) {
                        entry = *d;
                        texLine = leadingInteger(line, at + lineMark.size());
                        break;
                    }
                }
                if (!firstPrefix)
                    firstPrefix = *d;
            }
            if (!entry && firstPrefix) {
                entry = firstPrefix;
                texLine = -1;
            }
            isError = bool(entry);
        }
        if (isError) {
            if (path.isNull() || path.isEmpty())
                path = pathOfLine(k);
            if (title.isEmpty())
                title = line;
            errors.push_back(
                ZBTeXError::texErrorWithPrefInfo_texLine_logPos_title_inputPath(*entry, texLine, linePos, title, path));
        }
        // The extra 1 is the line feed that join put between lines; this keeps linePos an offset
        // into the log text.
        for (qsizetype j = k; j < consumedTo; ++j)
            pos += (*lines)[j].size() + 1;
        k = consumedTo;
        // Checked after a whole unit, so an error that begins before the stop position is still
        // recorded complete.
        if (stopPos >= 0 && pos >= stopPos) {
            stoppedAtPos = true;
            break;
        }
    }
    if (stoppedAtPos && errors.size() == before)
        return false;
    return true;
}

std::optional<QStringList> ZLogParser::inputPathList()
{
    parseErrors();
    if (!mInputPathList || mInputPathList->isEmpty())
        return std::nullopt;
    const QString own = QStringLiteral("./") + logBaseName() + QLatin1Char('.');
    QStringList kept;
    // Starts at 1 because the first path is the first file opened, taken as the main file. The
    // result may be an empty list, which differs from the "none" returned when no input was found.
    for (qsizetype i = 1; i < mInputPathList->size(); ++i) {
        const QString& p = (*mInputPathList)[i];
        if (p.startsWith('/'))
            continue;
        // Leaves out "./paper.aux" for the log "paper.log", but keeps "./paper.v2.tex", whose
        // remainder has a further dot.
        if (p.startsWith(own) && p.size() > own.size() && !p.mid(own.size()).contains('.'))
            continue;
        kept.append(p);
    }
    return kept;
}

void ZLogParser::setInputPathList(const QStringList& list)
{
    // An empty list changes nothing. parseErrors assigns the same member, so a list set here lasts
    // only if the log has already been parsed.
    if (!list.isEmpty())
        mInputPathList = list;
}

// Works on titles, which for marked warnings are the full log line. It therefore depends on marks
// that classify these warnings; without them the answer is false.
bool ZLogParser::hasRerunWarnings()
{
    for (const ZBTeXErrorPtr& e : texErrorList())
        if (e->menuTitle().startsWith(QLatin1String("LaTeX Warning: Reference ")) ||
            e->menuTitle().startsWith(QLatin1String("LaTeX Warning: Label(s) ")))
            return true;
    return false;
}

// Prefers a "hilite" entry whose mark can name a source line, then any "hilite" entry, then the
// first error of any type. Within each step log order decides, and an empty list gives null.
ZBTeXErrorPtr ZLogParser::firstMarkedError()
{
    const ZBTeXErrorList& list = texErrorList();
    for (const ZBTeXErrorPtr& e : list)
        if (e->type() == QLatin1String("hilite") && !stringIn(e->prefInfo(), "line").isEmpty())
            return e;
    for (const ZBTeXErrorPtr& e : list)
        if (e->type() == QLatin1String("hilite"))
            return e;
    return list.empty() ? nullptr : list.front();
}

// ---- the error submenu

bool updateTeXErrorSubmenu(QAction* item, ZBTeXJob* job)
{
    QMenu* menu = item->menu();
    if (!menu) {
        menu = new QMenu(item->text());
        item->setMenu(menu);
    }
    if (!job) {
        menu->clear();
        item->setEnabled(false);
        return false;
    }
    const ZBTeXErrorList& errors = job->texErrorList();
    const QList<QAction*> existing = menu->actions();
    if (!errors.empty() && !existing.isEmpty()) {
        // The menu is kept when its first action still carries the address of the first error. The
        // address is only compared here, and the other entries are not checked.
        if (existing.first()->property("zbTeXError").value<quintptr>() == quintptr(errors.front().get())) {
            item->setEnabled(true);
            return true;
        }
    }
    menu->clear();
    for (const ZBTeXErrorPtr& e : errors) {
        QAction* a = newActionItem(e->menuTitle(), QStringLiteral("gotoTeXErrorLine:"), 0, menu);
        // Stores a plain address, which does not keep the error alive; the job's list owns it.
        a->setProperty("zbTeXError", QVariant::fromValue(quintptr(e.get())));
        menu->addAction(a);
    }
    const bool enabled = !errors.empty();
    item->setEnabled(enabled);
    return enabled;
}
