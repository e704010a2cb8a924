/*
 * Turns script text into a ZBMorvScript, line by line, with one command to a line except where an
 * embedded script body follows. compileMorvScript takes the first word of a line as the command,
 * and parseMorvCommand pulls the operands through the same scanner and adds the action to the
 * script. Both share the scanner's position and line end: words are read only up to the line end,
 * so it must be found again after a move to another line. The first error is reported and ends the
 * compile with a null result; empty lines and % comments add nothing.
 */
#include "ZMorvScriptCompiler.h"

#include "ZError.h"

#include <QStringList>

namespace {

// Given as the keyword of a quoted word. It is not in the keyword table, so a bare word cannot
// yield it, and quoting a word such as "window" takes away its keyword meaning.
const QString kQuoted = QStringLiteral("_quoted");
constexpr qsizetype kMaxWord = 255;

// The sink is built on first use, so one set during static initialisation is not overwritten later
// by its own constructor.
std::function<void(const QString&, const QString&)>& reportSink()
{
    static std::function<void(const QString&, const QString&)> sink;
    return sink;
}

template <class A>
void reportCompileError(const char* key, const A& argument)
{
    if (reportSink()) {
        // Must be decided at compile time: QString::number does not accept a QString, so a plain
        // if would not compile for text arguments.
        if constexpr (std::is_same_v<A, QString>)
            reportSink()(QString::fromLatin1(key), argument);
        else
            reportSink()(QString::fromLatin1(key), QString::number(argument));
        return;
    }
    logErrorMessage(true, QString::fromLatin1(key), argument);
}

}  // namespace

// Each of these characters ends a line by itself, so a CR LF pair gives an extra empty line
// between the two.
bool isMorvLineEnd(QChar c)
{
    const char16_t u = c.unicode();
    return u == 0x0A || u == 0x0B || u == 0x0C || u == 0x0D || u == 0x85 || u == 0x2028 || u == 0x2029;
}

// Line ends count as blanks too. The space category also takes in the no-break space and the other
// Unicode spaces.
bool isMorvBlank(QChar c)
{
    if (isMorvLineEnd(c))
        return true;
    return c == u' ' || c == u'\t' || c.category() == QChar::Separator_Space;
}

// The order matters: nextWord refers to "minishell" by its index, 18, so a word inserted before it
// shifts that test.
const QStringList& morvScriptKeywords()
{
    static const QStringList words = {
        "open",      "xfer",    "send",    "rename", "delete", "erase",  "quit",   "save",   "wait",
        "skip",      "created", "deleted", "free",   "format", "domenu", "timing", "perl",   "applescript",
        "minishell", "shell",   "reopen",  "select", "file",   "target", "helper", "window", "all",
        "selection", "output",  "using",   "to",     "as",     "on",     "log",    "idle",   "error",
    };
    return words;
}

ZMorvScriptScanner::ZMorvScriptScanner(const QString& text) : mText(text), mLength(text.size()) {}

ZMorvScriptScanner::~ZMorvScriptScanner() = default;

// Leaves the line end on the terminating character itself, or at the text length on the last line.
// It searches from the current position, so set the position first.
void ZMorvScriptScanner::findLineEnd()
{
    qsizetype i = mPosition;
    while (i < mLength && !isMorvLineEnd(mText.at(i)))
        ++i;
    mLineEnd = i;
}

// Reads one word of the current line. True with an empty word means that nothing is left, which is
// how callers detect the end of a line. False means a quote without a proper close or a word over
// 255 characters; the position then stays at that word and its start is recorded for the error
// report. The keyword stays null for a bare word outside the table.
bool ZMorvScriptScanner::nextWord(QString* word, QString* keyword)
{
    word->clear();
    if (keyword)
        *keyword = QString();
    qsizetype start = mPosition;
    while (start < mLineEnd && isMorvBlank(mText.at(start)))
        ++start;
    if (start >= mLineEnd) {
        mPosition = std::max(mPosition, std::min(start, mLineEnd));
        return true;
    }
    const QChar first = mText.at(start);
    // A % starts a comment only at the start of a word: in a%b it is an ordinary character.
    if (first == u'%') {
        mPosition = mLineEnd;
        return true;
    }
    if (first == u'"') {
        if (keyword)
            *keyword = kQuoted;
        qsizetype close = start + 1;
        for (;;) {
            close = mText.indexOf(u'"', close);
            if (close < 0 || close >= mLineEnd) {
                mPosition = start;
                mFailedWordStart = start;
                return false;
            }
            // A quote closes the word only before a blank or the line end, so inner quotes need no
            // escape: "a"b" followed by a space gives a"b, because the second quote is followed by
            // b.
            if (close + 1 == mLineEnd || isMorvBlank(mText.at(close + 1)))
                break;
            ++close;
        }
        const qsizetype length = close - start - 1;
        if (length > kMaxWord) {
            mPosition = start;
            mFailedWordStart = start;
            return false;
        }
        *word = mText.mid(start + 1, length);
        mPosition = close + 1;
        return true;
    }
    qsizetype end = start;
    while (end < mLineEnd && !isMorvBlank(mText.at(end)))
        ++end;
    if (end - start > kMaxWord) {
        mPosition = start;
        mFailedWordStart = start;
        return false;
    }
    *word = mText.mid(start, end - start);
    mPosition = end;
    if (keyword) {
        // The match is exact and case-sensitive: "Open" is no keyword. "minishell" is reported as
        // "shell", so the parser needs to know only one of them.
        const qsizetype index = morvScriptKeywords().indexOf(*word);
        if (index == 18)
            *keyword = QStringLiteral("shell");
        else if (index >= 0)
            *keyword = morvScriptKeywords().at(index);
    }
    return true;
}

// Reads an operand and checks it against the allowed kind bits. A bare word that is no operand
// keyword, or the end of the line with an empty name, takes the default kind. The kind becomes -1
// only when the first word cannot be read; a refused kind returns false and leaves it untouched, a
// difference the save command relies on.
bool ZMorvScriptScanner::parseObject(int allowed, int defaultKind, int* kind, QString* name)
{
    QString keyword;
    if (!nextWord(name, &keyword)) {
        *kind = -1;
        return false;
    }
    if (keyword == kQuoted) {
        // A quoted word can only be a name, so it is refused where just window, all and the like
        // may stand.
        if (!(allowed & (kMSObjFile | kMSObjApp | kMSObjName)))
            return false;
        *kind = defaultKind;
        return true;
    }
    if (keyword == u"file" || keyword == u"target" || keyword == u"helper") {
        const int bit = keyword == u"file" ? kMSObjFile : kMSObjApp;
        if (!(allowed & bit))
            return false;
        *kind = bit;
        // The name is the word after the marker, read without a keyword, so "file window" means a
        // file called window.
        return nextWord(name);
    }
    static const std::pair<const char*, int> bits[] = {
        {"window", kMSObjWindow}, {"all", kMSObjAll},     {"selection", kMSObjSelection},
        {"output", kMSObjOutput}, {"shell", kMSObjShell},
    };
    for (const auto& [word, bit] : bits)
        if (keyword == QLatin1String(word)) {
            if (!(allowed & bit))
                return false;
            *kind = bit;
            return true;
        }
    *kind = defaultKind;
    return true;
}

// Takes a whole decimal number and nothing else; toLongLong fails on stray characters and on
// values beyond 64 bits, and the output is then left unchanged.
bool ZMorvScriptScanner::parseNumber(int64_t* number)
{
    QString word;
    if (!nextWord(&word) || word.isEmpty() || word.size() > 254)
        return false;
    bool ok = false;
    const qlonglong value = word.toLongLong(&ok, 10);
    if (!ok)
        return false;
    *number = value;
    return true;
}

namespace {

// The next word must be empty (the end of the line).
bool atLineEnd(ZMorvScriptScanner& scanner)
{
    QString word;
    return scanner.nextWord(&word) && word.isEmpty();
}

// Moves the scanner to the next line; false at the end of the text.
bool nextLine(ZMorvScriptScanner& scanner)
{
    if (scanner.lineEnd() >= scanner.length())
        return false;
    scanner.setPosition(scanner.lineEnd() + 1);
    scanner.findLineEnd();
    return true;
}

// Reads the operands, a terminator word on the next line, and the body up to a line holding that
// word alone. On success the scanner's line end is that of the closing line, so the main loop
// resumes after the body instead of compiling it.
bool parseEmbeddedScript(ZMorvScriptScanner& scanner, const QString& keyword, ZBMorvScript& script)
{
    const int8_t code = keyword == u"perl" ? kMSPerl : keyword == u"shell" ? kMSShell : kMSAppleScript;
    int source = kMSObjNone, output = kMSObjNone;
    if (code != kMSAppleScript) {
        QString word, key;
        const qsizetype before = scanner.position();
        if (!scanner.nextWord(&word, &key))
            return false;
        if (word.isEmpty()) {
            // With no operands perl works from the window, while shell gets no source; both send
            // their result to the output.
            source = code == kMSPerl ? kMSObjWindow : kMSObjNone;
            output = kMSObjOutput;
        } else {
            scanner.setPosition(before);
            source = kMSObjWindow;
            const std::pair<const char*, int> order[] = {
                {"window", kMSObjWindow}, {"selection", kMSObjSelection}, {"file", kMSObjFile}};
            // The step only moves forward, so source words must follow the table's order and the
            // last one wins: "window selection" gives selection, but "selection window" fails, as
            // the window entry has already been passed.
            size_t step = 0;
            for (;;) {
                const qsizetype at = scanner.position();
                if (!scanner.nextWord(&word, &key))
                    return false;
                bool taken = false;
                while (step < std::size(order) && !taken) {
                    if (key == QLatin1String(order[step].first)) {
                        source = order[step].second;
                        taken = true;
                    }
                    ++step;
                }
                if (!taken) {
                    // Hands the unmatched word back, as it may be "to" or the end of the line.
                    scanner.setPosition(at);
                    break;
                }
            }
            if (!scanner.nextWord(&word, &key))
                return false;
            if (word.isEmpty()) {
                // Without "to output" a window or selection is its own target; a file source goes
                // to the output instead.
                output = source == kMSObjFile ? kMSObjOutput : source;
            } else if (key == u"to") {
                if (!scanner.nextWord(&word, &key) || key != u"output")
                    return false;
                output = kMSObjOutput;
            } else {
                return false;
            }
        }
    }
    if (!atLineEnd(scanner))
        return false;
    // The terminator: the one word of the next line.
    if (!nextLine(scanner))
        return false;
    QString terminator;
    if (!scanner.nextWord(&terminator) || !atLineEnd(scanner))
        return false;
    // In "perl", "END", "print 1;", "END" on lines split by single line feeds, the body starts at
    // 9 and the closing line at 18, so the stored text is the 9 characters from 9 on, including
    // its last line feed.
    const qsizetype bodyStart = scanner.lineEnd() >= scanner.length() ? scanner.length() : scanner.lineEnd() + 1;
    // The body ends before the first later line that holds the terminator alone.
    while (nextLine(scanner)) {
        const qsizetype lineStart = scanner.position();
        QString first;
        const bool read = scanner.nextWord(&first);
        // Words are compared, not raw lines, so the closing terminator may be indented or followed
        // by a % comment.
        if (read && first == terminator && atLineEnd(scanner)) {
            script.addScriptCode_fileKind_targKind_text(code, source, output,
                                                        scanner.text().mid(bodyStart, lineStart - bodyStart));
            return true;
        }
        scanner.setPosition(lineStart);
    }
    scanner.setPosition(bodyStart);
    return false;
}

}  // namespace

// Parses the operands of one command whose keyword has been read and adds its action. False means
// the line does not fit the command; the caller discards the script then, so there is nothing to
// undo here.
bool parseMorvCommand(ZMorvScriptScanner& scanner, const QString& keyword, ZBMorvScript& script)
{
    int kind = 0, targKind = 0;
    QString name, targName, word, key;
    if (keyword == u"open") {
        if (!scanner.parseObject(kMSObjFile | kMSObjApp, kMSObjFile, &kind, &name))
            return false;
        if (!scanner.nextWord(&word, &key))
            return false;
        if (word.isEmpty()) {
            script.addObjectCode_fileKind_fileName_targKind_targName(kMSOpen, kind, name, 0, QString());
            return true;
        }
        if (key == u"using") {
            if (!scanner.parseObject(kMSObjFile | kMSObjApp, kMSObjApp, &targKind, &targName))
                return false;
            script.addObjectCode_fileKind_fileName_targKind_targName(kMSOpen, kind, name, targKind, targName);
            return true;
        }
        if (key == u"as") {
            if (!scanner.nextWord(&word, &key) || key != u"log")
                return false;
            script.addObjectCode_fileKind_fileName(kMSOpenLog, kind, name);
            return true;
        }
        return false;
    }
    if (keyword == u"reopen") {
        if (!atLineEnd(scanner))
            return false;
        script.addActionSEL(QStringLiteral("reopenDocument:"));
        return true;
    }
    if (keyword == u"xfer") {
        if (!scanner.nextWord(&word, &key))
            return false;
        // The word "window" is optional: "xfer window to x" and "xfer to x" give the same action.
        if (key == u"window" && !scanner.nextWord(&word, &key))
            return false;
        if (word.isEmpty()) {
            script.addObjectCode_fileKind_fileName_targKind_targName(kMSXfer, -1, QString(), -1, QString());
            return true;
        }
        if (key != u"to" || !scanner.parseObject(kMSObjName, kMSObjName, &targKind, &targName))
            return false;
        script.addObjectCode_fileKind_fileName_targKind_targName(kMSXfer, -1, QString(), targKind, targName);
        return true;
    }
    if (keyword == u"send" || keyword == u"rename") {
        const bool send = keyword == u"send";
        // A bare source in send falls to the window kind, so a file has to be marked with "file";
        // in rename a bare source is a file.
        if (!scanner.parseObject(send ? (kMSObjFile | kMSObjApp | kMSObjWindow) : (kMSObjFile | kMSObjApp),
                                 send ? kMSObjWindow : kMSObjFile, &kind, &name))
            return false;
        if (!scanner.nextWord(&word, &key) || key != u"to")
            return false;
        if (!scanner.parseObject(send ? (kMSObjFile | kMSObjApp) : kMSObjName, send ? kMSObjApp : kMSObjName, &targKind,
                                 &targName))
            return false;
        script.addObjectCode_fileKind_fileName_targKind_targName(send ? kMSSend : kMSRename, kind, name, targKind,
                                                                 targName);
        return true;
    }
    if (keyword == u"delete" || keyword == u"erase" || keyword == u"quit") {
        const bool quit = keyword == u"quit";
        if (!scanner.parseObject(kMSObjFile | kMSObjApp, quit ? kMSObjApp : kMSObjFile, &kind, &name))
            return false;
        script.addObjectCode_fileKind_fileName(keyword == u"delete"  ? kMSDelete
                                               : keyword == u"erase" ? kMSErase
                                                                     : kMSQuit,
                                               kind, name);
        return true;
    }
    if (keyword == u"wait") {
        if (!scanner.parseObject(kMSObjFile | kMSObjApp | kMSObjShell, kMSObjApp, &kind, &name))
            return false;
        if (!scanner.nextWord(&word, &key))
            return false;
        if (kind == kMSObjShell) {
            if (key != u"free")
                return false;
            script.addWait_fileName_idle(kind, name, kMSWaitShellFree);
            return true;
        }
        if (key == u"quit") {
            // Waiting for quit is stored as an idle share of 60, the same as "idle 60".
            script.addWait_fileName_idle(kind, name, 60);
            return true;
        }
        if (key == u"idle") {
            int64_t share = 0;
            // The range check also keeps typed numbers apart from the negative codes for created,
            // deleted and free, which share this parameter.
            if (!scanner.parseNumber(&share) || share < 0 || share > 60)
                return false;
            script.addWait_fileName_idle(kind, name, share);
            return true;
        }
        if (key == u"created" || key == u"deleted") {
            // The kind is forced to file, because a bare name was read with the application
            // default.
            script.addWait_fileName_idle(kMSObjFile, name, key == u"created" ? kMSWaitCreated : kMSWaitDeleted);
            return true;
        }
        return false;
    }
    if (keyword == u"save") {
        // Only an unreadable word fails. Any other operand, even a refused one such as "file",
        // leaves a kind other than all and so saves the single document.
        if (!scanner.parseObject(kMSObjWindow | kMSObjAll, kMSObjWindow, &kind, &name) && kind == -1)
            return false;
        script.addActionSEL(kind == kMSObjAll ? QStringLiteral("saveAllDocuments:") : QStringLiteral("saveDocument:"));
        return true;
    }
    if (keyword == u"skip") {
        if (!scanner.nextWord(&word, &key) || key != u"on" || !scanner.nextWord(&word, &key) || key != u"error")
            return false;
        script.addObjectCode_fileKind_fileName(kMSSkipOnError, -1, QString());
        return true;
    }
    if (keyword == u"format" || keyword == u"domenu" || keyword == u"select") {
        // Takes one word, so a menu path with blanks must be quoted, as in domenu "Menu : Item".
        if (!scanner.nextWord(&word))
            return false;
        script.addObjectCode_fileKind_fileName(keyword == u"format"   ? kMSFormat
                                               : keyword == u"domenu" ? kMSMenu
                                                                      : kMSSelect,
                                               kMSObjName, word);
        return true;
    }
    if (keyword == u"timing") {
        int64_t sixtieths = 0;
        if (!scanner.parseNumber(&sixtieths))
            return false;
        script.addTiming(sixtieths);
        return true;
    }
    if (keyword == u"perl" || keyword == u"shell" || keyword == u"applescript")
        return parseEmbeddedScript(scanner, keyword, script);
    return false;
}

// Compiles from the scanner's current position. Text without commands gives an empty script, not
// null.
ZBMorvScriptPtr compileMorvScript(ZMorvScriptScanner& scanner)
{
    auto script = std::make_shared<ZBMorvScript>();
    while (scanner.position() < scanner.length()) {
        scanner.findLineEnd();
        QString word, keyword;
        // Found before reading, so that a format error can give the word's offset in the whole
        // text.
        const qsizetype wordStart = [&] {
            qsizetype i = scanner.position();
            while (i < scanner.lineEnd() && isMorvBlank(scanner.text().at(i)))
                ++i;
            return i;
        }();
        if (!scanner.nextWord(&word, &keyword)) {
            reportCompileError("MorvScript.format", int64_t(wordStart));
            return nullptr;
        }
        if (!word.isEmpty()) {
            // An unknown or quoted first word is a word error; a known keyword that is no command,
            // such as "using", passes here and becomes a command error below.
            if (keyword.isNull() || keyword == kQuoted) {
                reportCompileError("MorvScript.word", word);
                return nullptr;
            }
            // Taken afresh for each command, since a body line with an unclosed quote records a
            // failed word even when the embedded script is read successfully.
            const qsizetype failedBefore = scanner.failedWordStart();
            if (!parseMorvCommand(scanner, keyword, *script)) {
                // A word that could not be read is a format error wherever it stands.
                if (scanner.failedWordStart() != failedBefore) {
                    reportCompileError("MorvScript.format", int64_t(scanner.failedWordStart()));
                    return nullptr;
                }
                reportCompileError("MorvScript.command", keyword);
                return nullptr;
            }
        }
        // Goes on from the line end, not from where the command stopped reading, so words left
        // over are skipped. The added one guarantees progress on empty lines.
        scanner.setPosition(scanner.lineEnd() + 1);
    }
    return script;
}

ZBMorvScriptPtr compileMorvScriptText(const QString& text)
{
    ZMorvScriptScanner scanner(text);
    return compileMorvScript(scanner);
}

// An empty function removes the sink, and errors go to the log again.
void setMorvScriptReportSink(std::function<void(const QString& key, const QString& argument)> sink)
{
    reportSink() = std::move(sink);
}
