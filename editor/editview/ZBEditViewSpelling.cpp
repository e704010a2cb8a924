// Spelling as you type: the words of Latin script that the program's checker does not know are
// underlined while the text is drawn, in the same pass as the TeX colouring; nothing of it is
// stored in the text. Control-sequence names and skip words are never underlined.
#include "ZBEditView.h"

#include <QAction>
#include <QHash>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

namespace {

// One set of callbacks serves every view in the program; the setters below fill it. known keeps
// the checker's verdict for words already asked about, so it has to be emptied when the checker is
// replaced.
struct ZEditSpellHooks {
    std::function<bool(const QString&)> misspelled;
    std::function<bool(const QString&)> skipWord;
    std::function<QStringList(const QString&)> guesses;
    std::function<void(const QString&)> addSkipWord;
    QHash<QString, bool> known;
};

ZEditSpellHooks& editSpellHooks()
{
    static ZEditSpellHooks hooks;
    return hooks;
}

// Below U+0250 lie the Latin blocks up to Extended-B, so accented letters count, while Greek,
// Cyrillic and Japanese do not.
bool isSpellLetter(QChar c)
{
    return c.isLetter() && c.unicode() < 0x0250;
}

// The words of Latin letters of the string (an apostrophe between letters stays inside).
std::vector<ZRange> spellWordsOfString(const QString& s)
{
    std::vector<ZRange> words;
    qsizetype i = 0;
    while (i < s.size()) {
        if (!isSpellLetter(s[i])) {
            ++i;
            continue;
        }
        const qsizetype start = i;
        while (i < s.size() &&
               (isSpellLetter(s[i]) || (s[i] == u'\'' && i + 1 < s.size() && isSpellLetter(s[i + 1]) && i > start)))
            ++i;
        // A word that runs on into other letters (Greek, Japanese) is not one to check.
        if (i < s.size() && s[i].isLetter()) {
            // Passes over the rest of the mixed run, digits included, so that no later part of it
            // is taken for a word of its own.
            while (i < s.size() && s[i].isLetterOrNumber())
                ++i;
            continue;
        }
        // A piece that follows a digit is no word: in "3rd" the digit is stepped over, rd starts
        // at 1, and the test of s[0] drops it.
        if (start > 0 && s[start - 1].isLetterOrNumber())
            continue;
        words.push_back({uint64_t(start), uint64_t(i - start)});
    }
    return words;
}

// Drawing asks about the same words at each paint, so the verdict comes from known when it is
// there. Without a checker no word is wrong, and nothing is stored.
bool wordIsMisspelled(const QString& word)
{
    ZEditSpellHooks& hooks = editSpellHooks();
    if (!hooks.misspelled)
        return false;
    const auto it = hooks.known.constFind(word);
    if (it != hooks.known.constEnd())
        return it.value();
    const bool wrong = hooks.misspelled(word);
    // Keeps the cache bounded: at 20001 entries it is emptied whole and then starts again with
    // this word.
    if (hooks.known.size() > 20000)
        hooks.known.clear();
    hooks.known.insert(word, wrong);
    return wrong;
}

}  // namespace

void ZBEditView::setSpellingChecker(std::function<bool(const QString& word)> isMisspelled)
{
    editSpellHooks().misspelled = std::move(isMisspelled);
    editSpellHooks().known.clear();
}

void ZBEditView::setSkipWordTest(std::function<bool(const QString& word)> isSkipWord)
{
    editSpellHooks().skipWord = std::move(isSkipWord);
}

void ZBEditView::setContinuousSpellCheckingEnabled(bool flag)
{
    if (mContinuousSpelling == flag)
        return;
    mContinuousSpelling = flag;
    editSpellHooks().known.clear();
    viewport()->update();
}

bool ZBEditView::isSpellingSkipped(ZRange word) const
{
    if (word.length == 0)
        return true;
    // A control-sequence name: an odd number of backslashes before it.
    int backslashes = 0;
    // In \alpha one backslash stands before the word, so it is a name; in \\alpha the two make a
    // line break and alpha is checked. The loop stops at position 0.
    for (uint64_t i = word.location; i > 0 && characterAt(i - 1) == u'\\'; --i)
        ++backslashes;
    if (backslashes % 2 == 1)
        return true;
    QString w;
    for (uint64_t i = word.location; i < word.location + word.length; ++i)
        w += QChar(characterAt(i));
    if (mIgnoredWords.contains(w))
        return true;
    const auto& skip = editSpellHooks().skipWord;
    if (!skip)
        return false;
    if (skip(w))
        return true;
    // The other case of the first letter is tried too, so Lemma at the start of a sentence matches
    // a listed lemma. Only ASCII letters are switched; w is not empty because length 0 returned
    // above.
    const QChar first = w.front();
    if (first.unicode() < 0x80 && first.isLetter()) {
        QString swapped = w;
        swapped[0] = first.isUpper() ? first.toLower() : first.toUpper();
        return skip(swapped);
    }
    return false;
}

// The results are positions in the whole text, and the range is cut to the text's length. A word
// split by an edge of the range would be judged by the part inside, so pass whole paragraphs, as
// both callers here do.
std::vector<ZRange> ZBEditView::misspelledRangesIn(ZRange range) const
{
    std::vector<ZRange> out;
    const uint64_t n = textLength();
    const uint64_t start = std::min(range.location, n);
    const uint64_t end = std::min(range.location + range.length, n);
    QString s;
    for (uint64_t i = start; i < end; ++i)
        s += QChar(characterAt(i));
    for (const ZRange& w : spellWordsOfString(s)) {
        const ZRange word{start + w.location, w.length};
        // Skipping comes before the checker, so a word just ignored loses its underline although
        // known may still call it wrong.
        if (isSpellingSkipped(word))
            continue;
        if (wordIsMisspelled(s.mid(qsizetype(w.location), qsizetype(w.length))))
            out.push_back(word);
    }
    return out;
}

void ZBEditView::drawSpellingUnderlines(QPainter* painter, const ZVisibleBlock& shown, double x) const
{
    if (!editSpellHooks().misspelled)
        return;
    const QTextBlock& block = shown.block;
    QTextLayout* layout = block.layout();
    // A block's length counts its separator, so 1 means an empty paragraph, and length - 1 below
    // leaves the separator out.
    if (!layout || block.length() <= 1)
        return;
    const uint64_t blockStart = uint64_t(block.position());
    const std::vector<ZRange> wrong = misspelledRangesIn({blockStart, uint64_t(block.length() - 1)});
    if (wrong.empty())
        return;
    const QPointF origin = QPointF(x, shown.top) + layout->position();
    painter->save();
    QPen pen(QColor(220, 30, 30));
    pen.setWidthF(1.2);
    pen.setCosmetic(true);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    for (const ZRange& w : wrong) {
        const int s0 = int(w.location - blockStart), e0 = int(w.location - blockStart + w.length);
        for (int l = 0; l < layout->lineCount(); ++l) {
            const QTextLine line = layout->lineAt(l);
            const int ls = line.textStart(), le = ls + line.textLength();
            const int a = std::max(s0, ls), b = std::min(e0, le);
            if (a >= b)
                continue;
            const double x0 = origin.x() + line.cursorToX(a), x1 = origin.x() + line.cursorToX(b);
            const double y = origin.y() + line.y() + line.ascent() + 2;
            // A wavy line of small arcs.
            QPainterPath path(QPointF(x0, y));
            bool upward = true;
            for (double px = x0; px < x1; px += 2) {
                path.lineTo(QPointF(std::min(px + 2, x1), upward ? y - 1.5 : y));
                upward = !upward;
            }
            painter->drawPath(path);
        }
    }
    painter->restore();
}

void ZBEditView::setSpellingGuesser(std::function<QStringList(const QString& word)> guesses)
{
    editSpellHooks().guesses = std::move(guesses);
}

void ZBEditView::setSkipWordAdder(std::function<void(const QString& word)> add)
{
    editSpellHooks().addSkipWord = std::move(add);
}

void ZBEditView::ignoreSpelling(const QString& word)
{
    if (word.isEmpty())
        return;
    mIgnoredWords.insert(word);
    if (editSpellHooks().addSkipWord)
        editSpellHooks().addSkipWord(word);
    viewport()->update();
}

void ZBEditView::addSpellingItemsToMenu(QMenu* menu, uint64_t index)
{
    if (!mContinuousSpelling || !menu)
        return;
    const ZRange paragraph = paragraphRangeAtCharIndex(index);
    for (const ZRange& w : misspelledRangesIn(paragraph)) {
        // The index may stand right behind the word: one at 5 with length 4 answers to 5 through
        // 9. Words have a gap between them, so at most one matches.
        if (index < w.location || index > w.location + w.length)
            continue;
        QString word;
        for (uint64_t i = w.location; i < w.location + w.length; ++i)
            word += QChar(characterAt(i));
        // New items go before the action that was first, which keeps them in the order of
        // insertion; in an empty menu the null makes them append.
        QAction* first = menu->actions().isEmpty() ? nullptr : menu->actions().front();
        QPointer<ZBEditView> self(this);
        const QStringList guesses = editSpellHooks().guesses ? editSpellHooks().guesses(word) : QStringList();
        for (const QString& guess : guesses.mid(0, 8)) {
            auto* item = new QAction(guess, menu);
            connect(item, &QAction::triggered, this, [self, w, guess] {
                if (self)
                    self->insertString_atRange_smartFlag_undoKey(guess, w, false, QStringLiteral("Replace"));
            });
            menu->insertAction(first, item);
        }
        auto* ignore = new QAction(tr("Ignore Spelling"), menu);
        connect(ignore, &QAction::triggered, this, [self, word] {
            if (self)
                self->ignoreSpelling(word);
        });
        menu->insertAction(first, ignore);
        menu->insertSeparator(first);
        return;
    }
}
