/*
 * Works out, for one typed character, the closing text to add, the caret offset and a delay value.
 * autoCloseSymbol gathers up to two characters on either side of the caret and asks the current
 * symbol source for a closing text; if it uses none, it may still set a delay from the typed
 * character and its surroundings. The source is shared by all callers: a built-in table unless
 * another has been installed. The text itself is not edited here.
 */
#include "ZAutoClose.h"

#include "ZStrSearch.h"

ZCloseSymbolSource::~ZCloseSymbolSource() = default;

bool ZCloseSymbolTable::isOpeningSymbol(char16_t c)
{
    // Only the last character of a key counts, since that is the one being typed when a
    // two-character key completes.
    for (const auto& [key, closing] : mPairs) {
        if (!key.isEmpty() && key.back() == QChar(c))
            return true;
    }
    return false;
}

QString ZCloseSymbolTable::closingTextFor(char16_t previous, char16_t typed, int* matchLength)
{
    if (matchLength)
        *matchLength = 0;
    // The two-character key goes first, so it wins over a one-character key for the same typed
    // character. A previous of 0 skips it.
    if (previous) {
        const auto it = mPairs.find(QString(QChar(previous)) + QChar(typed));
        if (it != mPairs.end()) {
            if (matchLength)
                *matchLength = 2;
            return it->second;
        }
    }
    const auto it = mPairs.find(QString(QChar(typed)));
    if (it == mPairs.end())
        return QString();
    if (matchLength)
        *matchLength = 1;
    return it->second;
}

namespace {

ZCloseSymbolSource*& installedSource()
{
    static ZCloseSymbolSource* source = nullptr;
    return source;
}

}  // namespace

ZCloseSymbolSource& closeSymbolSource()
{
    static ZCloseSymbolTable builtIn;
    return installedSource() ? *installedSource() : builtIn;
}

// Only the pointer is kept, so the source must outlive its use here. Passing null brings the
// built-in table back.
void setCloseSymbolSource(ZCloseSymbolSource* source)
{
    installedSource() = source;
}

ZCloseContext closeContextAt(const QString& text, uint64_t caret, char16_t typed)
{
    ZCloseContext c;
    const uint64_t n = uint64_t(text.size());
    c.typed = typed;
    if (caret < n)
        c.after1 = text.at(qsizetype(caret)).unicode();
    if (caret + 1 < n)
        c.after2 = text.at(qsizetype(caret + 1)).unicode();
    if (caret == 0 || typed == 0 || caret > n)
        return c;
    c.before1 = text.at(qsizetype(caret - 1)).unicode();
    // An escaped character must not start a pair, so both characters before the caret are left at
    // 0.
    if (isEscapedByBackslash(text, caret - 1)) {
        c.before1 = 0;
        return c;
    }
    if (caret >= 2)
        c.before2 = text.at(qsizetype(caret - 2)).unicode();
    return c;
}

namespace {

bool isASCIILetter(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

}  // namespace

ZAutoCloseResult autoCloseSymbol(const QString& text, uint64_t caret, uint64_t selectionLength, char16_t typed)
{
    ZAutoCloseResult r;
    if (selectionLength > 0)
        return r;
    const ZCloseContext c = closeContextAt(text, caret, typed);
    ZCloseSymbolSource& source = closeSymbolSource();
    if (source.closeSymbolsEnabled() && source.isOpeningSymbol(typed)) {
        const char16_t previous = c.before2 == u'\\' ? 0 : c.before1;
        int keyLength = 0;
        QString closing = source.closingTextFor(previous, typed, &keyLength);
        // A null closing means no key matched. After a backslash only a two-character key may
        // count, so the closing of a plain "(" is not used for "\(".
        if (!closing.isNull() && !(previous == u'\\' && keyLength == 1)) {
            // "/|" marks the caret, "//" stands for one slash.
            int64_t caretPlace = 0;
            qsizetype at = 0;
            // For example "a/|b//c" becomes "ab/c" with caretPlace 1. If there are several caret
            // marks, the last one wins.
            while (at + 1 < closing.size()) {
                if (closing.at(at) != u'/') {
                    ++at;
                    continue;
                }
                const QChar next = closing.at(at + 1);
                if (next == u'|') {
                    closing.remove(at, 2);
                    caretPlace = at;
                } else if (next == u'/') {
                    closing.remove(at, 1);
                    ++at;
                } else {
                    ++at;
                }
            }
            bool use = true;
            if (closing.contains(QLatin1String("\n\n"))) {
                r.delay = 2;
                const char16_t beforeKey = keyLength == 2 ? c.before2 : c.before1;
                use = beforeKey == u'\n';
            }
            if (use) {
                if (keyLength == 2) {
                    // Typing the second "$" in front of an existing "$" takes that one away, as
                    // the closing text of the pair replaces it.
                    if (typed == u'$' && previous == u'$' && c.after1 == u'$')
                        r.deleteLength = 1;
                } else if (typed == u'$') {
                    r.delay = 2;
                }
                r.caretOffset = caretPlace + 1;
                const char16_t afterTaken = r.deleteLength == 0 ? c.after1 : c.after2;
                // The line break already after the caret serves as the last one of the closing
                // text, so no extra empty line appears.
                if (closing.endsWith(u'\n') && afterTaken == u'\n')
                    closing.chop(1);
                r.closing = closing;
                return r;
            }
        }
    }
    if (r.closing.isNull() && r.delay == 0) {
        if (typed == u'\n' && c.after1 == u'\n' && c.before1 != 0 && c.before1 != u'\n' && c.after2 != 0 &&
            c.after2 != u'\n') {
            r.delay = isInsideMath(text, caret) ? 2 : 0;
        } else if (typed == u'\\' || typed == u'^' || typed == u'_') {
            r.delay = c.before1 == u'\\' ? 0 : 2;
        }
    }
    if (r.delay == 0 && isASCIILetter(typed)) {
        // The clamp keeps the index inside the text when the caret lies past its end. With "\al"
        // before the caret, j goes from 3 back to 1, just after the backslash.
        uint64_t j = std::min<uint64_t>(caret, uint64_t(text.size()));
        while (j > 0 && isASCIILetter(text.at(qsizetype(j - 1)).unicode()))
            --j;
        if (j > 0 && text.at(qsizetype(j - 1)) == u'\\' && isEscapedByBackslash(text, j))
            r.delay = 1;
    }
    return r;
}
