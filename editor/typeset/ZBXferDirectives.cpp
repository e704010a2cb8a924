/*
 * Walks a source text piece by piece and writes what TeX should see. PieceReader cuts the text
 * into runs of whole lines: plain text, dropped comments, directives and the contents of blocks.
 * transferText registers a count record for each piece with the book, then acts on it by writing,
 * changing the style mask, noting a result or calling itself for an included section. The style
 * writer, buffer and book are shared by the nested walks, while block state belongs to one walk.
 * Pieces must be read in order, since a directive can decide how the following lines are read.
 */
#include "ZBXferDirectives.h"

#include "ZFileBuff.h"
#include "ZStyleXfer.h"

#include "EncodingConversion.h"

#include <QDateTime>

#include <array>
#include <map>

namespace {

// A piece that is dropped without any effect (comment lines, end lines of blocks).
constexpr int kXferDropped = 100;
// Kept outside the range of ZXferDirective, as are the values from 100 up, so one keyword field
// can hold a directive or a kind of piece.
constexpr int kXferText = -1;
// The lines of a literal or unix-file-name block, written as they stand.
constexpr int kXferLiteralLines = 101;
constexpr int kXferUnixNameLines = 102;

bool isLineBreak(char16_t c)
{
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// Takes in LF through CR as well, so a word scan stops at an ordinary line end even when its limit
// is the length of the whole text.
bool isBlank(char16_t c)
{
    return c <= 0x20 || c == 0x7F;
}

// The index past the line that starts at `start`, its line end included (CR LF is one).
uint64_t lineEndAt(const QString& s, uint64_t length, uint64_t start)
{
    uint64_t i = start;
    while (i < length && !isLineBreak(s[qsizetype(i)].unicode()))
        ++i;
    if (i >= length)
        return length;
    if (s[qsizetype(i)] == u'\r' && i + 1 < length && s[qsizetype(i + 1)] == u'\n')
        return i + 2;
    return i + 1;
}

// The index of the line's line end, or the length.
uint64_t lineContentEnd(const QString& s, uint64_t length, uint64_t start)
{
    uint64_t i = start;
    while (i < length && !isLineBreak(s[qsizetype(i)].unicode()))
        ++i;
    return i;
}

uint64_t wordLengthAt(const QString& s, uint64_t length, uint64_t start)
{
    uint64_t i = start;
    while (i < length && !isBlank(s[qsizetype(i)].unicode()))
        ++i;
    return i - start;
}

uint64_t skipBlanks(const QString& s, uint64_t i, uint64_t end)
{
    while (i < end && isBlank(s[qsizetype(i)].unicode()))
        ++i;
    return i;
}

// Built once from transferDirectiveKeyword(), so looking up a word gives the same index that the
// enum uses.
const std::map<QString, int>& keywordTable()
{
    static const std::map<QString, int> table = [] {
        std::map<QString, int> t;
        for (int i = 0; i < kXferDirectiveCount; ++i)
            t.emplace(transferDirectiveKeyword(i), i);
        return t;
    }();
    return table;
}

// The name of an include directive: the first word of the argument, or a quoted name, which
// ends at the matching quote that a blank or the line end follows.
QString includeNameAt(const QString& s, uint64_t from, uint64_t end)
{
    const uint64_t i = skipBlanks(s, from, end);
    if (i >= end)
        return QString();
    const char16_t q = s[qsizetype(i)].unicode();
    // An inner quote with no blank after it belongs to the name: "a"b" gives a"b. Without a
    // closing quote the code below takes the first word, its opening quote included.
    if (q == u'"' || q == u'\'') {
        for (uint64_t j = i + 1; j < end; ++j) {
            if (s[qsizetype(j)].unicode() == q && (j + 1 == end || isBlank(s[qsizetype(j + 1)].unicode())))
                return s.mid(qsizetype(i + 1), qsizetype(j - i - 1));
        }
    }
    uint64_t j = i;
    while (j < end && !isBlank(s[qsizetype(j)].unicode()))
        ++j;
    return s.mid(qsizetype(i), qsizetype(j - i));
}

// One run of whole lines, the unit in which the source is written and counted. `start` and `end`
// are offsets into the text, `end` exclusive.
struct Piece {
    int keyword = kXferText;
    uint64_t start = 0;
    uint64_t end = 0;
    // Positive for source lines that have matching output lines, negative for lines that are
    // consumed without any. Two text lines give 2, two comment lines give -2.
    int64_t lines = 0;
    QString argument;  // the include's name, the format directive's text
};

struct PieceError {
    QString key;
    uint64_t offset = 0;
};

// Splits a text into pieces on successive next() calls, each of which must start where the last
// piece ended, so that `pos` is at a line start. `block` is the memory between calls: the opening
// keyword whose contents come next, an end keyword whose line is still to be dropped, or -1. It
// refers to the string without copying it, so the string must outlive the reader.
class PieceReader {
public:
    PieceReader(const QString& s, uint64_t length) : s(s), length(length) {}

    bool next(uint64_t pos, Piece& p, PieceError& e)
    {
        p = Piece();
        p.start = pos;
        e.offset = pos;
        const uint64_t le = lineEndAt(s, length, pos);
        // Cleared before the block is handled, so the one-line forms end by themselves; the longer
        // forms set it again to stay open.
        if (block >= 0) {
            const int b = block;
            block = -1;
            return inBlock(b, pos, le, p, e);
        }
        // Plain text runs on until a line that begins with "%"; a percent sign further along a
        // line does not end it. For "a\nb\n%x\n" the piece is 0 to 4 with 2 lines.
        if (s[qsizetype(pos)] != u'%') {
            uint64_t q = pos;
            while (q < length && s[qsizetype(q)] != u'%') {
                q = lineEndAt(s, length, q);
                ++p.lines;
            }
            p.end = q;
            return true;
        }
        if (isTransferDirectiveLine(s, pos))
            return directive(pos, le, p, e);
        p.keyword = kXferDropped;
        uint64_t q = pos;
        // Neighbouring comment lines become one piece, but a directive line ends the run so that
        // it is still obeyed.
        while (q < length && s[qsizetype(q)] == u'%' && !isTransferDirectiveLine(s, q)) {
            q = lineEndAt(s, length, q);
            --p.lines;
        }
        p.end = q;
        return true;
    }

private:
    int keywordAt(uint64_t pos) const { return transferDirectiveAtLine(s, pos, wordLengthAt(s, length, pos)); }

    bool fail(PieceError& e, const char* key, uint64_t offset)
    {
        e.key = QString::fromLatin1(key);
        e.offset = offset;
        return false;
    }

    bool directive(uint64_t pos, uint64_t le, Piece& p, PieceError& e)
    {
        const uint64_t wordLength = wordLengthAt(s, length, pos);
        // The line already looks like a directive, so a word missing from the table is reported as
        // an error and not passed over as a comment.
        const int kw = transferDirectiveAtLine(s, pos, wordLength);
        if (kw < 0)
            return fail(e, "Xfer.CommandForm", pos);
        p.keyword = kw;
        p.end = le;
        // The directive line itself yields no output; the cases below change the count where more
        // lines are consumed or one is written.
        p.lines = -1;
        const uint64_t argStart = pos + wordLength;
        const uint64_t argEnd = lineContentEnd(s, length, pos);
        switch (kw) {
        case kXferInclude:
            p.argument = includeNameAt(s, argStart, argEnd);
            if (p.argument.isEmpty())
                return fail(e, "Xfer.InclName", pos);
            break;
        case kXferFormat: {
            uint64_t a = skipBlanks(s, argStart, argEnd);
            uint64_t z = argEnd;
            // Trims the end as well, so blanks inside the format text are kept and those around it
            // are not.
            while (z > a && isBlank(s[qsizetype(z - 1)].unicode()))
                --z;
            p.argument = s.mid(qsizetype(a), qsizetype(z - a));
            break;
        }
        // Takes the following line along with the directive, hence -2. That line must exist and
        // must not be empty.
        case kXferComment:
            if (le >= length || lineContentEnd(s, length, le) == le)
                return fail(e, "Xfer.OneLine", pos);
            p.end = lineEndAt(s, length, le);
            p.lines = -2;
            break;
        case kXferBeginComment: {
            // Counts the opening line too: begin, one line and end make 3, stored as -3. Comment
            // blocks do not nest, as the first end line closes the block, and an unknown directive
            // inside is still an error.
            int64_t n = 1;
            for (uint64_t q = le; q < length; q = lineEndAt(s, length, q)) {
                ++n;
                if (!isTransferDirectiveLine(s, q))
                    continue;
                const int k = keywordAt(q);
                if (k < 0)
                    return fail(e, "Xfer.CommandForm", q);
                if (k == kXferEndComment) {
                    p.end = lineEndAt(s, length, q);
                    p.lines = -n;
                    return true;
                }
            }
            return fail(e, "Xfer.BegComment", pos);
        }
        // End lines that belong to a block are consumed by the comment scan above or by inBlock(),
        // so one that arrives here has no opening line.
        case kXferEndComment: return fail(e, "Xfer.EndComment", pos);
        case kXferEndLiteral: return fail(e, "Xfer.EndLiteral", pos);
        case kXferEndUnixFileName: return fail(e, "Xfer.EndUnixName", pos);
        case kXferEndCommand: return fail(e, "Xfer.EndCommand", pos);
        case kXferLiteral:
        case kXferBeginLiteral:
        case kXferCommand:
        case kXferBeginCommand:
        case kXferUnixFileName:
        case kXferBeginUnixFileName:
            // A directive on the last line has nothing after it to read, so no block is armed.
            if (le < length)
                block = kw;
            break;
        // Counted as one output line, since writeFileDateLine() puts a line in its place.
        case kXferFileDate: p.lines = 1; break;
        default: break;
        }
        return true;
    }

    // Reads what follows a block directive; `b` is the value `block` had before next() cleared it.
    // Literal and unix-name contents are returned as lines to write, command contents as includes.
    bool inBlock(int b, uint64_t pos, uint64_t le, Piece& p, PieceError& e)
    {
        switch (b) {
        case kXferLiteral:
        case kXferUnixFileName:
            p.keyword = b == kXferLiteral ? kXferLiteralLines : kXferUnixNameLines;
            p.end = le;
            p.lines = 1;
            return true;
        case kXferBeginLiteral:
        case kXferBeginUnixFileName: {
            const bool literal = b == kXferBeginLiteral;
            const char* key = literal ? "Xfer.BegLiteral" : "Xfer.BegUnixName";
            uint64_t q = pos;
            // Ordinary comment lines are part of the contents here; just a directive line stops
            // the run, and it has to be the matching end. With the end line directly below the
            // opening one, the piece is empty and has 0 lines.
            while (q < length && !isTransferDirectiveLine(s, q)) {
                q = lineEndAt(s, length, q);
                ++p.lines;
            }
            if (q >= length)
                return fail(e, key, length);
            const int endKeyword = literal ? kXferEndLiteral : kXferEndUnixFileName;
            if (keywordAt(q) != endKeyword)
                return fail(e, key, q);
            p.keyword = literal ? kXferLiteralLines : kXferUnixNameLines;
            p.end = q;
            // The end line is left for the next call, which drops it with a count of -1, apart
            // from the lines that were written.
            block = endKeyword;
            return true;
        }
        case kXferEndLiteral:
        case kXferEndUnixFileName:
            p.keyword = kXferDropped;
            p.end = le;
            p.lines = -1;
            return true;
        case kXferCommand:
        case kXferBeginCommand: break;
        default: return true;
        }
        p.end = le;
        p.lines = -1;
        if (b == kXferBeginCommand) {
            // An end line closes the block, as `block` is already cleared. Another directive falls
            // through to the "\input" test, which it fails.
            if (isTransferDirectiveLine(s, pos)) {
                if (keywordAt(pos) == kXferEndCommand) {
                    p.keyword = kXferDropped;
                    return true;
                }
            } else if (s[qsizetype(pos)] == u'%') {
                p.keyword = kXferDropped;
                // A comment line inside the block is dropped and the block stays open for the next
                // line.
                block = b;
                return true;
            }
        }
        // An input line: its first word is "\input", the name the word after it.
        const uint64_t contentEnd = lineContentEnd(s, length, pos);
        uint64_t w = pos;
        while (w < contentEnd && (s[qsizetype(w)] == u' ' || s[qsizetype(w)] == u'\t'))
            ++w;
        const uint64_t wl = wordLengthAt(s, contentEnd, w);
        // The word must be exactly "\input", so a blank has to separate it from the name. "\input
        // foo.tex % x" gives foo.tex; "\input{foo}" is refused.
        if (s.mid(qsizetype(w), qsizetype(wl)) != QLatin1String("\\input"))
            return fail(e, "Xfer.Command", pos);
        const uint64_t n = skipBlanks(s, w + wl, contentEnd);
        p.argument = s.mid(qsizetype(n), qsizetype(wordLengthAt(s, contentEnd, n)));
        if (p.argument.isEmpty())
            return fail(e, "Xfer.InclName", pos);
        // From here on the line is handled like an include directive, with the same record and the
        // same section walk.
        p.keyword = kXferInclude;
        if (b == kXferBeginCommand)
            block = b;
        return true;
    }

    const QString& s;
    uint64_t length;
    int block = -1;
};

// Changes the writer's current style mask. The writer is shared by the nested walks, so a change
// made in an included section is still in force after it returns. Keywords that are not mask
// directives leave the mask alone.
void applyMaskDirective(ZXferState& state, int keyword)
{
    if (!(state.rec.jobFlags & kJobTransfersStyles))
        return;
    uint8_t bits = 0;
    int op = 0;  // 0 set, 1 clear, 2 reset
    // clang-format off
    switch (keyword) {
    case kXferUseFontDirective: bits = 0x01; op = 0; break;
    case kXferStopFontDirective: bits = 0x01; op = 1; break;
    case kXferResetFontDirective: bits = 0x01; op = 2; break;
    case kXferUseSizeDirective: bits = 0x04; op = 0; break;
    case kXferStopSizeDirective: bits = 0x04; op = 1; break;
    case kXferResetSizeDirective: bits = 0x04; op = 2; break;
    case kXferUseStylePictDirective: bits = 0x7F; op = 0; break;
    case kXferStopStylePictDirective: bits = 0x7F; op = 1; break;
    case kXferResetStylePictDirective: bits = 0x7F; op = 2; break;
    default: return;
    }
    // clang-format on
    const uint8_t mask = state.writer.styleMask();
    // With a mask of 0x7F, stopping the font bit gives 0x7E. A reset takes the affected bits back
    // from the job record's mask and keeps the others as they are.
    if (op == 0)
        state.writer.setStyleMask(mask | bits);
    else if (op == 1)
        state.writer.setStyleMask(mask & ~bits);
    else
        state.writer.setStyleMask(uint8_t((mask & ~bits) | (state.rec.styleMask & bits)));
}

}  // namespace

const QString& transferDirectiveKeyword(int index)
{
    // The order must match ZXferDirective, because the index is the enum value; a name added in
    // one place needs its counterpart at the same position in the other.
    static const std::array<QString, kXferDirectiveCount> names = {
        QStringLiteral("include"),
        QStringLiteral("noautoinclude"),
        QStringLiteral("format"),
        QStringLiteral("viadisk"),
        QStringLiteral("comment"),
        QStringLiteral("begincomment"),
        QStringLiteral("endcomment"),
        QStringLiteral("literal"),
        QStringLiteral("beginliteral"),
        QStringLiteral("endliteral"),
        QStringLiteral("command"),
        QStringLiteral("begincommand"),
        QStringLiteral("endcommand"),
        QStringLiteral("unixfilename"),
        QStringLiteral("beginunixfilename"),
        QStringLiteral("endunixfilename"),
        QStringLiteral("usefontdirective"),
        QStringLiteral("stopfontdirective"),
        QStringLiteral("resetfontdirective"),
        QStringLiteral("usesizedirective"),
        QStringLiteral("stopsizedirective"),
        QStringLiteral("resetsizedirective"),
        QStringLiteral("usestylepictdirective"),
        QStringLiteral("stopstylepictdirective"),
        QStringLiteral("resetstylepictdirective"),
        QStringLiteral("filedate"),
    };
    static const QString none;
    return index >= 0 && index < kXferDirectiveCount ? names[size_t(index)] : none;
}

int transferDirectiveAtLine(const QString& text, uint64_t lineStart, uint64_t wordLength)
{
    // The length counts the "%#", so three characters are the shortest word that can carry a
    // keyword.
    if (wordLength < 3 || lineStart + wordLength > uint64_t(text.size()))
        return -1;
    if (text[qsizetype(lineStart)] != u'%' || text[qsizetype(lineStart + 1)] != u'#')
        return -1;
    const auto it = keywordTable().find(text.mid(qsizetype(lineStart + 2), qsizetype(wordLength - 2)));
    return it == keywordTable().end() ? -1 : it->second;
}

// Tests the shape of the line without looking up the word: "%#", a lowercase letter and at least
// one more character, which may be the line end. "%#A" is thus an ordinary comment, whereas an
// unknown lowercase word is still a directive and leads to an error in the reader.
bool isTransferDirectiveLine(const QString& text, uint64_t lineStart)
{
    const uint64_t length = uint64_t(text.size());
    if (lineStart + 3 > length || text[qsizetype(lineStart)] != u'%' || text[qsizetype(lineStart + 1)] != u'#')
        return false;
    const char16_t c = text[qsizetype(lineStart + 2)].unicode();
    if (c < u'a' || c > u'z')
        return false;
    // The line's last character: its line end, or the text's last character.
    const uint64_t contentEnd = lineContentEnd(text, length, lineStart);
    const uint64_t last = contentEnd < length ? contentEnd : length - 1;
    // "%#a" followed by a line end passes, as the line end is at offset 3. At the very end of the
    // text the last character is at offset 2, so the same three characters do not.
    return last - lineStart >= 3;
}

void writeFileDateLine(ZXferState& state)
{
    if (!state.rec.book)
        return;
    // The book's file date is shown in local time. \time gets minutes since midnight, so 14:05
    // becomes 845.
    const QDateTime date =
        QDateTime::fromSecsSinceEpoch(qint64(state.rec.book->fileDate().toUnixSeconds())).toLocalTime();
    const QByteArray line = QStringLiteral("\\time%1 \\day%2 \\month%3 \\year%4\n")
                                .arg(date.time().hour() * 60 + date.time().minute())
                                .arg(date.date().day())
                                .arg(date.date().month())
                                .arg(date.date().year())
                                .toLatin1();
    // The directive line counts as one output line, so the date line ends with its own line
    // end; without it the next source line would join it (and its digits extend \year).
    state.buffer.write(line);
}

// Handles one section and calls itself for each include, so an included section's output lands
// exactly where its directive stood. A false result ends the outer walks as well.
bool transferText(ZXferState& state, ZXferText& text, int64_t section, uint64_t length, ZBXferResult& result)
{
    // An empty section writes nothing, not even a line end, and the test at the bottom can rely on
    // there being a last character.
    if (length == 0)
        return true;
    const QString& s = text.text();
    ZBBookErr& err = result.bookErr();
    ZBBook* book = state.rec.book;
    PieceReader reader(s, length);
    bool endedLine = false;
    uint64_t pos = 0;
    while (pos < length) {
        Piece p;
        PieceError pe;
        if (!reader.next(pos, p, pe)) {
            err.key = pe.key;
            err.text = section;
            err.offs = int64_t(pe.offset);
            err.file = 0;
            return false;
        }
        state.lineLast = p.end > 0 ? p.end - 1 : 0;
        SXferCount record;
        // Masks matter just for styled text, so other pieces record 0. The output position is
        // taken before anything is written and marks where the piece's output begins.
        record.styleMask = p.keyword == kXferText ? state.writer.styleMask() : 0;
        record.lines = p.lines;
        record.outputPos = state.buffer.total();
        int64_t added = -1;
        if (p.keyword == kXferInclude && book) {
            // Registered before the count record is added, because the record carries the new
            // section's index. If the book returns a negative index without an error, the include
            // is dropped and the walk goes on.
            added = book->addSectionFile_filePath_bookErr(section, p.argument, &err);
            if (added < 0)
                p.keyword = kXferDropped;
            else
                record.section = added;
        }
        // The file index is given just for "Xfer.InclFile"; other errors refer to the text being
        // walked, at the start of this piece.
        if (!err.key.isNull()) {
            err.file = err.key == QLatin1String("Xfer.InclFile") ? added : 0;
            err.text = section;
            err.offs = int64_t(p.start);
            return false;
        }
        // Added before the piece is acted on, so an include's record precedes those of the section
        // it brings in.
        if (book)
            book->addXferCount_forSectionFile(record, section);

        endedLine = false;
        switch (p.keyword) {
        case kXferText: {
            bool graphics = false;
            uint64_t bad = 0;
            // On failure the offset of the offending character is kept but no key is set;
            // transferDocument() fills that in.
            if (!state.writer.writeStyledText(text, p.start, p.end - p.start, state.buffer, &graphics, &bad)) {
                err.offs = int64_t(bad);
                err.text = section;
                return false;
            }
            break;
        }
        case kXferNoAutoInclude: result.setNoAutoIncludeDirective(true); break;
        case kXferFormat:
            // The first format directive with text wins; later ones, those in included sections
            // too, are ignored.
            if (result.formatDirective().isNull() && !p.argument.isEmpty())
                result.setFormatDirective(p.argument);
            break;
        case kXferInclude: {
            if (!book)
                return false;
            // Reads the section by the index that addSectionFile returned. The text object lives
            // on this frame, so it stays valid for the whole nested walk.
            ZStyledText source;
            if (!book->getSectionText_inSectionFile(&source, added))
                return false;
            ZXferText included(source, state.rec.jobFlags & kJobTransfersStyles);
            if (!transferText(state, included, added, uint64_t(included.text().size()), result))
                return false;
            break;
        }
        case kXferLiteralLines:
        case kXferUnixNameLines: {
            // Unix file names are written as UTF-8 whatever the job's encoding; literal lines use
            // that encoding, or DOS Japanese when none is set.
            CFStringEncoding enc = kCFStringEncodingUTF8;
            if (p.keyword == kXferLiteralLines)
                enc = state.rec.encoding == kNoEncoding ? kCFStringEncodingDOSJapanese : state.rec.encoding;
            uint64_t bad = NSNotFound;
            const std::optional<QByteArray> bytes = dataForStringRange(&s, p.start, p.end - p.start, enc, &bad);
            if (bytes) {
                state.buffer.write(*bytes);
            } else {
                // The line is left out; the place is kept in case a later error names it.
                err.file = 0;
                err.text = section;
                err.offs = int64_t(bad);
            }
            break;
        }
        case kXferFileDate:
            writeFileDateLine(state);
            // With a book a complete date line was written, so the closing step need not add a
            // line end.
            endedLine = book != nullptr;
            break;
        // Also reached by dropped pieces and by directives that just open a block; they match no
        // mask keyword and have no effect here.
        default: applyMaskDirective(state, p.keyword); break;
        }
        pos = p.end;
    }
    // A text without a final line end gets one, so that whatever follows starts on a new line: an
    // included "abc" is written as "abc\n".
    if (!isLineBreak(s[qsizetype(length - 1)].unicode()) && !endedLine)
        state.buffer.write("\n", 1);
    return true;
}
