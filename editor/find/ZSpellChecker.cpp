/*
 * Walks the front edit view's text and judges it with Hunspell, one checked word per call.
 * nextCandidate picks the words, findNextMisspelledWord passes over those on the skip list, and
 * the virtual isCorrectWord and guessesForWord decide about the rest, so the search does not
 * depend on Hunspell. A correct word also ends a call, so the caller hands the returned position
 * in again until a word comes back or the position is -1. The sources and the two flags are shared
 * by every checker in the process; the dictionary is loaded by the first call that needs it.
 */
#include "ZSpellChecker.h"

#include "ZBEditView.h"
#include "ZBExcaliburPanel.h"
#include "ZBText.h"
#include "ZError.h"
#include "ZStrSearch.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QWidget>

#include <hunspell.hxx>

#include <algorithm>

namespace {

// Built on first use, so setSpellSources may be called from static initializers in any order. Each
// function in it may be empty and is tested before it is called.
ZSpellSources& spellSources()
{
    static ZSpellSources s;
    return s;
}

struct SpellFlags {
    bool skipsMath = false;
    bool skipsCSNames = true;
};

SpellFlags& flags()
{
    static SpellFlags f;
    return f;
}

constexpr qsizetype kLongestAskedWord = 255;

// Without an installed lookup no word is skipped. "Theorem" is looked up as it stands, then as
// "theorem"; the reverse is not tried, so a listed "Euler" does not excuse "euler".
bool isSkipWord(const QString& word)
{
    if (!spellSources().isSkipSpellWord)
        return false;
    if (spellSources().isSkipSpellWord(word))
        return true;
    // A capital first letter is also covered by the same word in lower case.
    if (!word.isEmpty() && word.at(0).isUpper()) {
        QString lower = word;
        lower[0] = word.at(0).toLower();
        return spellSources().isSkipSpellWord(lower);
    }
    return false;
}

}  // namespace

void setSpellSources(ZSpellSources s)
{
    spellSources() = std::move(s);
}
bool spellSkipsMath()
{
    return flags().skipsMath;
}
void setSpellSkipsMath(bool on)
{
    flags().skipsMath = on;
}
bool spellSkipsCSNames()
{
    return flags().skipsCSNames;
}
void setSpellSkipsCSNames(bool on)
{
    flags().skipsCSNames = on;
}

// ---- ZSpellChecker

ZSpellChecker::ZSpellChecker() = default;
ZSpellChecker::~ZSpellChecker() = default;

void ZSpellChecker::panelDidClose()
{
    mPanel.reset();
}

void ZSpellChecker::openPanel()
{
    if (!mPanel)
        mPanel = std::make_unique<ZBExcaliburPanel>(this);
    mPanel->openPanel();
    if (spellSources().refreshSkipWords)
        spellSources().refreshSkipWords();
}

void ZSpellChecker::hidePanel()
{
    if (mPanel && mPanel->window())
        mPanel->window()->hide();
}

// The base class accepts every word, so without an override the search can report only words
// longer than kLongestAskedWord.
bool ZSpellChecker::isCorrectWord(const QString&)
{
    return true;
}
QStringList ZSpellChecker::guessesForWord(const QString&)
{
    return {};
}

// Moves *s over what is passed over, but not over the word it returns: the caller must go on from
// the candidate's end or it gets the same word again.
bool ZSpellChecker::nextCandidate(ZBEditView* view, const QString& text, uint64_t* s, ZRange* candidate)
{
    const uint64_t T = uint64_t(text.size());
    const ZCharSet& letters = letterCharacterSet();
    const ZCharSet& ascii = asciiLetterCharacterSet();
    const ZCharSet& doubleByte = shiftJISDoubleByteCharacterSet();
    while (*s < T) {
        const ZRange w = view->wordRangeAtCharIndex(*s);
        uint64_t start = w.location;
        if (w.location < *s) {
            if (w.end() <= *s)
                return false;
            start = *s;
        }
        // At least one character long, so that an empty word range still moves the scan on.
        const uint64_t wordEnd = std::max(w.end(), start + 1);
        // A Japanese word (no ASCII letter, some double-byte character) is passed over.
        bool anyAscii = false, anyDouble = false;
        for (uint64_t i = start; i < wordEnd && i < T; ++i) {
            const char16_t c = text.at(qsizetype(i)).unicode();
            anyAscii = anyAscii || ascii.contains(c);
            anyDouble = anyDouble || doubleByte.contains(c);
        }
        if (!anyAscii && anyDouble) {
            *s = wordEnd;
            continue;
        }
        const char16_t first = text.at(qsizetype(start)).unicode();
        // The word may begin in the middle of a name, so its ASCII letters are followed back to
        // the first before the backslash is looked for. In "\section{A}" with start at 4, the run
        // begins at 1, behind the backslash, and the scan goes on at 8, the brace.
        if (spellSkipsCSNames() && ascii.contains(first)) {
            uint64_t runStart = start;
            while (runStart > 0 && ascii.contains(text.at(qsizetype(runStart - 1)).unicode()))
                --runStart;
            if (isEscapedByBackslash(text, runStart)) {
                uint64_t next = wordEnd;
                while (next < T && ascii.contains(text.at(qsizetype(next)).unicode()))
                    ++next;
                *s = next;
                continue;
            }
        }
        if (!letters.contains(first)) {
            *s = wordEnd;
            continue;
        }
        uint64_t end = start;
        while (end < wordEnd && end < T && letters.contains(text.at(qsizetype(end)).unicode()))
            ++end;
        *candidate = {start, end - start};
        return true;
    }
    return false;
}

std::optional<QString> ZSpellChecker::findNextMisspelledWord(int64_t* position, QStringList* guesses)
{
    if (guesses)
        guesses->clear();
    ZBEditView* view = spellSources().frontEditView ? spellSources().frontEditView() : nullptr;
    if (!view) {
        *position = -1;
        return std::nullopt;
    }
    const QString text = view->string();
    const uint64_t L = uint64_t(text.size());
    uint64_t s = 0;
    if (*position < 0) {
        s = view->selectedRange().end();
        // A selection ending inside a word would leave the word's tail to be checked alone. With a
        // word from 10 to 15 and s at 12, the search starts at 15; with s at 10 the word is still
        // checked.
        if (s < L) {
            const ZRange w = view->wordRangeAtCharIndex(s);
            if (w.location < s && w.end() > s)
                s = w.end();
        }
    } else {
        s = uint64_t(*position);
    }
    *position = -1;
    // *position is now -1 and stays so on every way out that has not settled on a word, a thrown
    // ZError included.
    while (s < L) {
        uint64_t end = L;
        if (spellSkipsMath()) {
            ZRange free{s, 0};
            if (nextNonMathRange(text, &free)) {
                const uint64_t from = std::max(s, free.location);
                end = std::max(from, std::min<uint64_t>(free.end(), L));
                if (end <= from) {
                    // A formula follows at once (or ends the text): only the start moves.
                    if (from <= s)
                        break;
                    s = from;
                    continue;
                }
                s = from;
            }
        }
        uint64_t scan = s;
        bool nextStretch = false;
        for (;;) {
            ZRange candidate;
            if (!nextCandidate(view, text, &scan, &candidate))
                break;
            // Only the start decides: a word that begins inside the stretch is asked about whole.
            // For one at or behind the end, the outer loop looks for the next stretch outside
            // formulas.
            if (candidate.location >= end) {
                s = end;
                nextStretch = true;
                break;
            }
            const QString word = text.mid(qsizetype(candidate.location), qsizetype(candidate.length));
            if (word.size() > kLongestAskedWord) {
                view->selectAndShowRange(candidate);
                *position = int64_t(candidate.end());
                return word;
            }
            if (isSkipWord(word)) {
                scan = candidate.end();
                continue;
            }
            // An accepted word ends the step too. The caret and *position both land behind it, so
            // a later call with a negative position also goes on from there.
            if (isCorrectWord(word)) {
                *position = int64_t(candidate.end());
                view->setSelectedRange({candidate.end(), 0});
                view->scrollToRange_display({candidate.end(), 0}, false);
                return std::nullopt;
            }
            // Asked for before the selection moves, so a ZError from the checker leaves the view
            // as it was.
            const QStringList g = guessesForWord(word);
            if (guesses)
                *guesses = g;
            view->selectAndShowRange(candidate);
            *position = int64_t(candidate.end());
            return word;
        }
        if (!nextStretch)
            break;
    }
    view->selectAndShowRange({L, 0});
    return std::nullopt;
}

// Guards replacing and saving against a changed document: the view is handed out only while its
// selection still reads exactly the word, so after an edit or a click elsewhere both do nothing
// and return false.
ZBEditView* ZSpellChecker::editViewSelectingWord(const QString& word)
{
    ZBEditView* view = spellSources().frontEditView ? spellSources().frontEditView() : nullptr;
    if (!view)
        return nullptr;
    const ZRange sel = view->selectedRange();
    if (view->string().mid(qsizetype(sel.location), qsizetype(sel.length)) != word)
        return nullptr;
    return view;
}

bool ZSpellChecker::replaceSelectedWord(const QString& fixedWord, const QString& replacement)
{
    ZBEditView* view = editViewSelectingWord(fixedWord);
    if (!view)
        return false;
    const ZRange sel = view->selectedRange();
    view->insertString_atRange_smartFlag_undoKey(replacement, sel, false, QStringLiteral("Replace"));
    view->setSelectedRange({sel.location, uint64_t(replacement.size())});
    return true;
}

bool ZSpellChecker::saveWord(const QString& word, bool learned)
{
    if (!editViewSelectingWord(word))
        return false;
    if (spellSources().addSkipWord)
        spellSources().addSkipWord(word, learned);
    return true;
}

void ZSpellChecker::showPosition(int64_t position)
{
    ZBEditView* view = spellSources().frontEditView ? spellSources().frontEditView() : nullptr;
    if (!view)
        return;
    const uint64_t at =
        position < 0 ? view->selectedRange().end() : std::min<uint64_t>(uint64_t(position), view->textLength());
    view->selectAndShowRange({at, 0});
}

// ---- Hunspell

namespace {

QStringList& dictionaryFolders()
{
    static QStringList folders{QStringLiteral("/usr/share/hunspell"), QStringLiteral("/usr/share/myspell")};
    return folders;
}

}  // namespace

struct ZHunspellChecker::Impl {
    std::unique_ptr<Hunspell> speller;
    QString dicPath;
    QString encoding;
    std::optional<QStringList> words;  // the stems of the ".dic" file, sorted

    // Hunspell takes and gives bytes in the dictionary's own encoding; "über" sent as UTF-8 to a
    // Latin-1 dictionary would be a different word. An encoding name Qt does not know falls back
    // to UTF-8 both here and in decode.
    std::string encode(const QString& s) const
    {
        if (encoding.compare(QLatin1String("UTF-8"), Qt::CaseInsensitive) == 0)
            return s.toStdString();
        QStringEncoder e(encoding.toLatin1().constData());
        if (!e.isValid())
            return s.toStdString();
        const QByteArray b = e.encode(s);
        return std::string(b.constData(), size_t(b.size()));
    }
    QString decode(const std::string& s) const
    {
        if (encoding.compare(QLatin1String("UTF-8"), Qt::CaseInsensitive) == 0)
            return QString::fromStdString(s);
        QStringDecoder dec(encoding.toLatin1().constData());
        if (!dec.isValid())
            return QString::fromStdString(s);
        return dec.decode(QByteArray(s.data(), qsizetype(s.size())));
    }
};

// Affects later lookups only: a speller already loaded keeps its dictionary.
void ZHunspellChecker::setDictionaryFolders(const QStringList& folders)
{
    dictionaryFolders() = folders;
}

// The language counts before the folder: en_US in the second folder wins over en_GB in the first.
// A ".dic" without its ".aff" is passed over, since Hunspell is given both. Failing these names,
// the first complete pair by folder, then by file name, is taken.
QString ZHunspellChecker::dictionaryPath()
{
    QStringList preferred;
    const QString locale = QLocale().name();  // "en_US", "de_DE", ...
    preferred << locale << QStringLiteral("en_US") << QStringLiteral("en_GB");
    for (const QString& name : preferred)
        for (const QString& folder : dictionaryFolders()) {
            const QString dic = QDir(folder).filePath(name + QStringLiteral(".dic"));
            if (QFileInfo::exists(dic) && QFileInfo::exists(QDir(folder).filePath(name + QStringLiteral(".aff"))))
                return dic;
        }
    for (const QString& folder : dictionaryFolders()) {
        const QStringList dics = QDir(folder).entryList(QStringList{QStringLiteral("*.dic")}, QDir::Files, QDir::Name);
        for (const QString& d : dics) {
            const QString dic = QDir(folder).filePath(d);
            QString aff = dic;
            aff.chop(4);
            if (QFileInfo::exists(aff + QStringLiteral(".aff")))
                return dic;
        }
    }
    return QString();
}

ZHunspellChecker::ZHunspellChecker() : d(std::make_unique<Impl>()) {}
ZHunspellChecker::~ZHunspellChecker() = default;

QString ZHunspellChecker::loadedDictionary() const
{
    return d->dicPath;
}

// Loads once; later calls return at the first test. A missing dictionary throws on each call and
// leaves speller null, so one installed later is still picked up.
void ZHunspellChecker::ensureRunning()
{
    if (d->speller)
        return;
    const QString dic = dictionaryPath();
    if (dic.isEmpty())
        throw ZError(QStringLiteral("Excalibur.Exist"));
    QString aff = dic;
    aff.chop(4);
    aff += QStringLiteral(".aff");
    d->speller = std::make_unique<Hunspell>(QFile::encodeName(aff).constData(), QFile::encodeName(dic).constData());
    d->dicPath = dic;
    d->encoding = QString::fromStdString(d->speller->get_dict_encoding());
}

// The panel opens even when no dictionary can be loaded. The error becomes an alert here, while
// isCorrectWord and guessesForWord let it pass to their caller.
void ZHunspellChecker::openPanel()
{
    ZSpellChecker::openPanel();
    try {
        ensureRunning();
    } catch (const ZError& error) {
        error.alert();
    }
}

bool ZHunspellChecker::isCorrectWord(const QString& word)
{
    ensureRunning();
    return d->speller->spell(d->encode(word));
}

QStringList ZHunspellChecker::guessesForWord(const QString& word)
{
    ensureRunning();
    QStringList out;
    for (const std::string& g : d->speller->suggest(d->encode(word))) {
        const QString s = d->decode(g);
        if (s.isEmpty())
            throw ZError(QStringLiteral("Excalibur.Mean"));
        out.append(s);
        if (out.size() == 10)
            break;
    }
    return out;
}

QStringList ZHunspellChecker::wordsWithPrefix(const QString& partial)
{
    if (partial.isEmpty())
        return {};
    if (!d->words) {
        QStringList words;
        try {
            ensureRunning();
            QFile f(d->dicPath);
            if (f.open(QIODevice::ReadOnly)) {
                f.readLine();  // the count
                while (!f.atEnd()) {
                    const QByteArray line = f.readLine();
                    // An entry is a stem with optional flags behind a slash: "walk/DG" gives
                    // "walk". Without a slash the whole line is taken, and trimming removes its
                    // line end.
                    qsizetype end = line.indexOf('/');
                    if (end < 0)
                        end = line.size();
                    QString w = d->decode(line.left(end).trimmed().toStdString());
                    if (!w.isEmpty())
                        words.append(w);
                }
            }
        } catch (const ZError&) {
        }
        // Sorting comes first because unique drops only neighbouring duplicates and lower_bound
        // below needs this order. With aa, ab, abc, b and the partial "ab", the lookup lands on ab
        // and stops at b.
        std::sort(words.begin(), words.end());
        words.erase(std::unique(words.begin(), words.end()), words.end());
        d->words = words;
    }
    QStringList out;
    const QStringList& w = *d->words;
    auto it = std::lower_bound(w.begin(), w.end(), partial);
    for (; it != w.end() && it->startsWith(partial); ++it)
        out.append(*it);
    return out;
}

// While no dictionary is installed, each call looks again and returns null, so one added later is
// found. The static owns the checker; callers must not delete it.
ZHunspellChecker* registeredSpellChecker()
{
    static std::unique_ptr<ZHunspellChecker> checker;
    if (!checker && !ZHunspellChecker::dictionaryPath().isEmpty())
        checker = std::make_unique<ZHunspellChecker>();
    return checker.get();
}
