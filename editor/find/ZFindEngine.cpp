/*
 * Runs find, replace and replace all over editing views, QTextEdit views and the subfiles of a
 * book. A command's tag enters at performFindAction; findInTextView then picks a view search, a
 * replace all or a book search, and these go down through findWithWrap, findBackwards and
 * findInMath to findByMode, where one search per mode narrows the range to its match. The outcome
 * travels in shared members: mFound, mMathNote, mConversionFailed and mReplacement. A single
 * replacement works only while mFoundInfo still sees the found selection in its view.
 */
#include "ZFindEngine.h"

#include "EncodingConversion.h"
#include "StringUtils.h"
#include "ZAttrString.h"
#include "ZBEditView.h"
#include "ZBEditViewDelegate.h"
#include "ZBFindHistory.h"
#include "ZBFindPanelLink.h"
#include "ZBText.h"
#include "ZBTextConversion.h"
#include "ZBTextView.h"
#include "ZError.h"
#include "ZStrSearch.h"

#include <QApplication>
#include <QEvent>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextEdit>

#include <unicode/translit.h>
#include <unicode/normalizer2.h>

namespace {

// Holds the callbacks that supply the perl script and the parallel strings and replacements. Each
// may be unset, so callers test one before calling it.
ZFindPrefSources& prefSources()
{
    static ZFindPrefSources sources;
    return sources;
}

struct FindSettings {
    QString opening = QStringLiteral("([`{~");
    QString closing = QStringLiteral("'),.:;]}");
    bool wraps = true;
    bool entersSelection = true;
    bool autoCloses = false;
    int historyMax = 50;
};

FindSettings& settings()
{
    static FindSettings s;
    return s;
}

// ---- the text views the engine works on: editing views and other text views

ZBEditView* asEditView(QWidget* view)
{
    return dynamic_cast<ZBEditView*>(view);
}
QTextEdit* asTextEdit(QWidget* view)
{
    return qobject_cast<QTextEdit*>(view);
}

// Like the helpers below, this tries the editing view first and QTextEdit second. Another widget,
// or null, gives an empty text, in which the searches find nothing to select.
QString viewText(QWidget* view)
{
    if (ZBEditView* e = asEditView(view))
        return e->plainString();
    if (QTextEdit* t = asTextEdit(view))
        return t->toPlainText();
    return QString();
}

// Locations count UTF-16 units, as QString and QTextCursor both do, so a range found in the view's
// text can be used as a selection without conversion.
ZRange viewSelection(QWidget* view)
{
    if (ZBEditView* e = asEditView(view))
        return e->selectedRange();
    if (QTextEdit* t = asTextEdit(view)) {
        const QTextCursor c = t->textCursor();
        return {uint64_t(c.selectionStart()), uint64_t(c.selectionEnd() - c.selectionStart())};
    }
    return {0, 0};
}

void setViewSelection(QWidget* view, ZRange range)
{
    if (ZBEditView* e = asEditView(view)) {
        e->setSelectedRange(range);
    } else if (QTextEdit* t = asTextEdit(view)) {
        QTextCursor c = t->textCursor();
        c.setPosition(int(range.location));
        c.setPosition(int(range.end()), QTextCursor::KeepAnchor);
        t->setTextCursor(c);
    }
}

bool viewIsEditable(QWidget* view)
{
    if (ZBEditView* e = asEditView(view))
        return !e->isReadOnly();
    if (QTextEdit* t = asTextEdit(view))
        return !t->isReadOnly();
    return false;
}

int64_t viewScrollIndex(QWidget* view)
{
    if (ZBEditView* e = asEditView(view))
        return e->currentScrollCharIndex();
    if (QTextEdit* t = asTextEdit(view))
        return charIndexForScrollPoint(t);
    return 0;
}

void viewScrollToIndex(QWidget* view, int64_t index)
{
    // A negative index is raised to 0 before the cast, since it would otherwise become a huge
    // unsigned position.
    if (ZBEditView* e = asEditView(view))
        e->scrollToCharIndex(uint64_t(std::max<int64_t>(index, 0)));
    else if (QTextEdit* t = asTextEdit(view))
        scrollToCharIndex(t, index);
}

void beep()
{
    ZBEditView::beep();
}

QWidget* windowOf(QWidget* view)
{
    return view ? view->window() : nullptr;
}

// ---- mode 7's sets

const std::vector<char16_t>& hankakuChars()
{
    // The order matters: zenkakuChars is built by walking this list, and the two are read index
    // for index.
    static const std::vector<char16_t> chars = [] {
        std::vector<char16_t> v;
        for (char16_t c = 0xFF61; c <= 0xFF9F; ++c)
            v.push_back(c);
        return v;
    }();
    return chars;
}

const std::vector<char16_t>& zenkakuChars()
{
    // The full-width form of each half-width character, from ICU's Halfwidth-Fullwidth transform.
    static const std::vector<char16_t> chars = [] {
        std::vector<char16_t> v;
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Transliterator> t(
            icu::Transliterator::createInstance("Halfwidth-Fullwidth", UTRANS_FORWARD, status));
        for (char16_t c : hankakuChars()) {
            icu::UnicodeString s(c);
            if (t && U_SUCCESS(status))
                t->transliterate(s);
            // A character whose full-width form is not exactly one unit is stored as 0 and not
            // left out, which keeps the two lists in step. zenkakuFormOf passes that 0 on as "no
            // form".
            char16_t z = s.length() == 1 ? char16_t(s.charAt(0)) : 0;
            // The sound marks in their spacing forms, which DOS Japanese holds.
            if (z == 0x3099)
                z = 0x309B;
            else if (z == 0x309A)
                z = 0x309C;
            v.push_back(z);
        }
        return v;
    }();
    return chars;
}

bool isJapanese(char16_t c)
{
    return shiftJISDoubleByteCharacterSet().contains(c);
}

}  // namespace

ZFindBook::~ZFindBook() = default;

void setFindPrefSources(ZFindPrefSources sources)
{
    prefSources() = std::move(sources);
}

QString japaneseSpacingPunctuation(int kind)
{
    if (kind == 2)
        return settings().opening;
    if (kind == 4)
        return settings().closing;
    return QString();
}

void setJapaneseSpacingPunctuation(int kind, const QString& text)
{
    // A null or non-ASCII text is ignored and the old setting stays. The class table built from
    // these settings takes only characters below 128.
    if (text.isNull() || !isASCIIOnly(text))
        return;
    if (kind == 2)
        settings().opening = text;
    else if (kind == 4)
        settings().closing = text;
}

bool findWraps()
{
    return settings().wraps;
}
void setFindWraps(bool on)
{
    settings().wraps = on;
}
bool findEntersSelection()
{
    return settings().entersSelection;
}
void setFindEntersSelection(bool on)
{
    settings().entersSelection = on;
}
bool findAutoClosesWindow()
{
    return settings().autoCloses;
}
void setFindAutoClosesWindow(bool on)
{
    settings().autoCloses = on;
}
int findHistoryMaxCount()
{
    return settings().historyMax;
}
void setFindHistoryMaxCount(int count)
{
    // The count is kept from 1 to 1000: 0 becomes 1 and 5000 becomes 1000.
    settings().historyMax = std::clamp(count, 1, 1000);
}

// Besides the half-width characters U+FF61 to U+FF9F, the set holds the control characters below
// 0x20 and 0x7F. Tab, line feed and carriage return are left out, as ordinary text has them.
bool isHankakuKanaSetChar(char16_t c)
{
    if (c < 0x20)
        return c != 0x9 && c != 0xA && c != 0xD;
    if (c == 0x7F)
        return true;
    const auto& h = hankakuChars();
    return std::find(h.begin(), h.end(), c) != h.end();
}

// Gives 0 both for a character that is not half-width and for one without a single-unit full-width
// form, so a caller must test for 0 before using the result.
char16_t zenkakuFormOf(char16_t c)
{
    const auto& h = hankakuChars();
    const auto it = std::find(h.begin(), h.end(), c);
    if (it == h.end())
        return 0;
    return zenkakuChars()[size_t(it - h.begin())];
}

// Each unit is replaced by exactly one unit, so the folded text is as long as the original and a
// range found in it fits the original unchanged. A combining mark that stands as a unit of its
// own, such as U+0301, stays in place. The table for all 65536 units is built on the first call.
QString foldDiacritics(const QString& text)
{
    static const std::vector<char16_t> table = [] {
        std::vector<char16_t> t(0x10000);
        UErrorCode status = U_ZERO_ERROR;
        const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
        for (uint32_t c = 0; c < 0x10000; ++c) {
            t[c] = char16_t(c);
            // A lone surrogate is no character to decompose, so it maps to itself, and pairs come
            // through the folding whole.
            if (c >= 0xD800 && c < 0xE000)
                continue;
            icu::UnicodeString d;
            if (!nfd || !nfd->getDecomposition(UChar32(c), d) || d.length() < 2)
                continue;
            bool marks = true;
            // All units after the first must be combining marks. A Hangul syllable breaks into
            // jamo of combining class 0, fails this test and keeps its own entry instead of
            // shrinking to its first consonant.
            for (int32_t k = 1; k < d.length(); ++k)
                marks = marks && u_getCombiningClass(d.charAt(k)) != 0;
            // A base and its marks: the base alone (が becomes か, é becomes e).
            if (marks && !U16_IS_SURROGATE(d.charAt(0)))
                t[c] = char16_t(d.charAt(0));
        }
        return t;
    }();
    QString out = text;
    for (QChar& c : out)
        c = QChar(table[c.unicode()]);
    return out;
}

// ---- found info

void ZBMorvFindFoundInfo::set_Found(QWidget* view)
{
    // The event filter moves from the old window to the new one, so only the window of the
    // remembered view is watched. A null view leaves none watched.
    if (mWindow)
        mWindow->removeEventFilter(this);
    mView = view;
    mWindow = windowOf(view);
    if (mWindow)
        mWindow->installEventFilter(this);
    // With a null view the old range stays behind, which does no harm because was_Found compares
    // the view before the range.
    if (view)
        mRange = viewSelection(view);
}

QWidget* ZBMorvFindFoundInfo::view() const
{
    return mView;
}

// The selection is read afresh and must equal the one remembered, so moving the caret or selecting
// something else is enough to end the match.
bool ZBMorvFindFoundInfo::was_Found(QWidget* view) const
{
    return view && view == mView && viewSelection(view) == mRange;
}

void ZBMorvFindFoundInfo::windowDidClose(QWidget* window)
{
    if (window && window == mWindow) {
        mWindow = nullptr;
        mView = nullptr;
    }
}

bool ZBMorvFindFoundInfo::eventFilter(QObject* watched, QEvent* event)
{
    // The closing window's view is forgotten, so a later replace cannot take it for the current
    // match. The filter returns false for every event, since it only watches.
    if (event->type() == QEvent::Close && watched == mWindow)
        windowDidClose(mWindow);
    return false;
}

// ---- the engine

ZFindEngine& ZFindEngine::sharedFindEngine()
{
    // The engine is created on first use and not deleted here, so its destructor does not run
    // among the other statics at exit.
    static ZFindEngine* engine = new ZFindEngine;
    return *engine;
}

ZFindEngine::ZFindEngine() : mFoundInfo(std::make_unique<ZBMorvFindFoundInfo>())
{
    // The wrap setting decides only the starting options; setFindParameters later replaces the
    // whole set.
    mOptions = findWraps() ? 0x210 : 0x10;
}

ZFindEngine::~ZFindEngine() = default;

// Takes 0 for finding by grep, 1 for building a grep replacement and 2 for perl, each made on
// first use. With separate converters, the replacement command does not overwrite the find command
// between two matches.
ZBTextConversion& ZFindEngine::conversion(int which)
{
    static const char* names[3] = {"GrepFind", "GrepReplace", "PerlFind"};
    if (!mConversions[which])
        mConversions[which] = std::make_unique<ZBTextConversion>(QString::fromLatin1(names[which]));
    return *mConversions[which];
}

void ZFindEngine::setFindParameters(uint8_t mode, uint16_t options, const QString& find, const QString& replace)
{
    // A changed parameter drops the remembered match, so that a match of the old pattern cannot be
    // replaced with the new text. A null text does not count as a change but is stored all the
    // same, and in plain mode a null replace text means that nothing can be replaced.
    if (mode != mMode || options != mOptions || (!find.isNull() && find != mFindText) ||
        (!replace.isNull() && replace != mReplaceText)) {
        mFoundInfo->set_Found(nullptr);
        mFound = false;
    }
    mMode = mode;
    mOptions = options;
    mFindText = find;
    mReplaceText = replace;
}

void ZFindEngine::setBook(ZFindBook* book)
{
    mBook = book && book->isOnShelf() ? book : nullptr;
}

void ZFindEngine::forgetFoundBook(ZFindBook* book)
{
    if (mBook == book)
        mBook = nullptr;
}

void ZFindEngine::addHistory(const QString& find, const QString* replace, bool regex)
{
    ZBFindHistory::findHistory().addSearchText_replaceText_withRegExFlag(find, replace, regex);
}

bool ZFindEngine::canFind() const
{
    // The modes under default search for fixed kinds of characters and need no pattern, so they
    // can always run. The perl and parallel modes need their callback set and an answer that is
    // not empty.
    switch (mMode) {
    case kFindPlain:
    case kFindGrep: return !mFindText.isEmpty();
    case kFindPerl: return prefSources().perlFindText && !prefSources().perlFindText().isEmpty();
    case kFindParallel: return prefSources().parallelFindStrings && !prefSources().parallelFindStrings().isEmpty();
    default: return true;
    }
}

bool ZFindEngine::canReplace(QWidget* view)
{
    if (!view || !viewIsEditable(view))
        return false;
    // For an ordinary grep pattern it is enough that the match is still current; the full test
    // below would build and run the replacement conversion just to enable a command.
    if (mMode == kFindGrep && !mFindText.isEmpty() && conversionKindOfCommand(mFindText, kConvOneLineOnly) == kConvNone)
        return mFound && mFoundInfo->was_Found(view);
    return replacementForMatch(view, false).has_value();
}

ZBEditView* ZFindEngine::currentBookSubfileView()
{
    if (!(mOptions & kFindWholeBook) || !canFind() || !mFound || !mBook)
        return nullptr;
    // An index outside the book's present count is reset to -1, which stands for no current
    // subfile.
    if (mBookIndex >= 0 && mBookIndex < mBook->numSubfiles())
        return mBook->subfileView(mBookIndex);
    mBookIndex = -1;
    return nullptr;
}

bool ZFindEngine::validateFindAction(QWidget* view, int tag)
{
    switch (tag) {
    case 2: return canFind();
    case 5: return canReplace(view);
    case 6: return canFind() && canReplace(view);
    // An editing view can go on to the next subfile only if it shows the current one. Any other
    // view, or none, needs just something to search for.
    case 100:
        if (ZBEditView* e = asEditView(view))
            return currentBookSubfileView() == e;
        return canFind();
    default: return true;
    }
}

void ZFindEngine::performFindAction(QWidget* view, int tag)
{
    // Tag 1 shows the panel, 2 finds, 4 replaces all, 5 replaces, 6 replaces and finds again, and
    // 100 goes on in the next subfile of the book. Other tags do nothing.
    switch (tag) {
    case 1: postFindPanel(view, mBook, mMode, mOptions); return;
    case 2:
        // Only the plain pattern is recorded here. findGrep records its own once the converter has
        // accepted and run it.
        if (mMode == kFindPlain)
            addHistory(mFindText, nullptr, false);
        if (canFind())
            findInTextView(view);
        return;
    case 4:
    case 5:
    case 6: {
        // A pattern that carries its own replacement, such as a substitution, goes into the
        // history without the replace text. If no replacement is ready yet, grepReplacement does
        // the recording when it builds one.
        if (mMode == kFindGrep && !mReplaceText.isNull() && mReplacement) {
            if (conversionKindOfCommand(mFindText, kConvOneLineOnly) > kConvMatch)
                addHistory(mFindText, nullptr, true);
            else
                addHistory(mFindText, &mReplaceText, true);
        } else if (mMode == kFindPlain && !mReplaceText.isNull()) {
            addHistory(mFindText, &mReplaceText, false);
        }
        if (tag == 4) {
            const bool was = mReplacingAll;
            // The flag reaches findInTextView and grepReplacement through the member. The guard
            // puts the old value back on every way out, even after findInTextView has cleared the
            // flag for an empty pattern.
            mReplacingAll = true;
            struct Restore {
                bool& flag;
                bool old;
                ~Restore() { flag = old; }
            } restore{mReplacingAll, was};
            findInTextView(view);
        } else if (tag == 5) {
            replaceSelection(view);
        } else {
            if (ZBEditView* e = asEditView(view))
                e->scrollToRange_display(e->selectedRange(), false);
            else if (QTextEdit* t = asTextEdit(view))
                t->ensureCursorVisible();
            // The next search runs only if the replacement went in, so a stale or missing match
            // stops the command with the selection in view.
            if (replaceSelection(view))
                findInTextView(view);
        }
        return;
    }
    case 100:
        if (mBook) {
            // The search below gets no view, so bookSearch takes the whole text of the subfile
            // stepped to instead of starting at a selection. If the step fails the index is -1,
            // and the search ends in a beep.
            if (!stepBookSubfile(mOptions & 0x100))
                mFound = false;
            findInTextView(nullptr);
        }
        return;
    default: return;
    }
}

void ZFindEngine::findInTextView(QWidget* view)
{
    // Both flags are sticky during a search and make the lower levels stop early, so they have to
    // be cleared before a new one.
    mMathNote = false;
    mConversionFailed = false;
    // The whole-book and wrap bits may be switched off for this one search. The guard restores the
    // user's options when it returns.
    const uint16_t saved = mOptions;
    struct Restore {
        uint16_t& options;
        uint16_t old;
        ~Restore() { options = old; }
    } restore{mOptions, saved};
    // Replace all of an empty pattern is a single find (the checks of modes 3 to 7 have none).
    if (mFindText.isEmpty() && (mMode == kFindPlain || mMode == kFindGrep))
        mReplacingAll = false;
    // A book with fewer than two subfiles is searched like a single view, which also lets wrapping
    // work inside the text.
    if ((mOptions & kFindWholeBook) && (!mBook || mBook->numSubfiles() < 2))
        mOptions &= ~kFindWholeBook;
    if (mOptions & kFindWholeBook)
        bookSearch(view);
    else if (mReplacingAll && view)
        replaceAllInView(view);
    else
        viewSearch(view);
}

// Gives the range to search and the boundary where a wrapped search has to stop. With 10
// characters and the selection {3, 2}, a first search forwards gets {5, 5} and boundary 3, and
// backwards {0, 3} and boundary 3. A repeated search starts from the match passed in range and
// ignores the selection: from {3, 0} it gets {4, 6} forwards and {0, 2} backwards. Backwards from
// location 0 it takes the whole text.
void ZFindEngine::searchRangeFromSelection(ZRange selection, uint64_t textLength, ZRange* range, uint64_t* boundary,
                                           bool firstTime) const
{
    if (firstTime)
        *range = selection;
    const uint64_t n = textLength;
    const uint64_t location = std::min(range->location, n);
    if (!(mOptions & kFindBackwards)) {
        if (firstTime) {
            *boundary = location;
            const uint64_t from = std::min(range->end(), n);
            *range = {from, n - from};
        } else {
            // Past the match, so that a match of no length is not found again at once.
            *boundary = location < n ? location + 1 : n;
            *range = {*boundary, n - *boundary};
        }
    } else {
        if (firstTime)
            *boundary = location;
        else
            *boundary = location == 0 ? n : location - 1;
        *range = {0, *boundary};
    }
}

void ZFindEngine::viewSearch(QWidget* view)
{
    if (!view) {
        mFound = false;
        showFoundOrBeep(nullptr, {0, 0});
        return;
    }
    const QString text = viewText(view);
    const uint64_t n = uint64_t(text.size());
    const ZRange startSel = viewSelection(view);
    // True when the caret still stands on an empty match shown by the last search.
    const bool zeroLength = mFoundInfo->was_Found(view) && startSel.length == 0;
    ZRange range;
    uint64_t boundary = 0;
    searchRangeFromSelection(startSel, n, &range, &boundary, true);
    bool found = findWithWrap(text, boundary, &range);
    // A pattern that can match nothing would give the same empty match at the caret each time. The
    // second search starts one character further in the direction of the search, so repeated finds
    // move on.
    if (found && !mMathNote && !mConversionFailed && zeroLength && range == startSel) {
        searchRangeFromSelection(startSel, n, &range, &boundary, false);
        found = findWithWrap(text, boundary, &range);
    }
    // Coming round to the selection the search started from means there is no other match, so it
    // ends in a beep. An empty selection in the grep and perl modes is let through, since an empty
    // match there is a real hit.
    if (found && (mOptions & kFindWraps) && range == startSel &&
        (startSel.length > 0 || (mMode != kFindGrep && mMode != kFindPerl)))
        mFound = false;
    showFoundOrBeep(view, range);
}

void ZFindEngine::replaceAllInView(QWidget* view)
{
    // Every match is found in the text as it was before the command (as perl's s///g does) and
    // the replacements go in as one change.
    const QString text = viewText(view);
    const uint64_t n = uint64_t(text.size());
    const ZRange startSel = viewSelection(view);
    ZRange remembered = startSel;
    int64_t scrollIndex = viewScrollIndex(view);
    ZRange cursor = startSel;
    // With wrapping on, a forward pass starts at 0 and covers the whole text once. The wrap bit
    // has to go, or the search would come round to the first match again and the loop would not
    // end. Without wrapping, only the text after the selection is replaced.
    if (mOptions & kFindWraps) {
        mOptions &= ~kFindWraps;
        cursor = {0, 0};
    }
    std::vector<ZRange> ranges;
    QStringList strings;
    bool lastWasEmpty = false;
    uint64_t lastEnd = 0;
    bool first = true;
    const bool backwards = mOptions & kFindBackwards;
    for (;;) {
        ZRange range;
        uint64_t boundary = 0;
        if (backwards) {
            range = {0, cursor.location};
            boundary = cursor.location;
        } else {
            // The first search starts after the selection; later ones start where the cursor was
            // left by the last match.
            const uint64_t from = first ? std::min(cursor.end(), n) : cursor.location;
            range = {from, n - from};
            boundary = from;
        }
        bool found = findWithWrap(text, boundary, &range);
        // An empty match where the last empty one ended is passed over.
        while (found && !mMathNote && !mConversionFailed && range.length == 0 && lastWasEmpty && !first &&
               range.location == lastEnd) {
            if (backwards) {
                if (range.location == 0) {
                    found = false;
                    break;
                }
                range = {0, range.location - 1 + 1};
                range.length = lastEnd > 0 ? lastEnd - 1 : 0;
            } else {
                if (range.location >= n) {
                    found = false;
                    break;
                }
                // Forwards the search resumes one character on: with 5 characters and an empty
                // match at 2 the next range is {3, 2}.
                range = {range.location + 1, n - range.location - 1};
            }
            found = findWithWrap(text, range.location, &range);
        }
        // The loop stops here, but the matches gathered so far are still replaced below.
        if (!found || mMathNote || mConversionFailed)
            break;
        const std::optional<QString> replacement = replacementForRange(text, range, true);
        if (!replacement)
            break;
        // The two lists grow together: the string at an index belongs to the range at the same
        // index.
        ranges.push_back(range);
        strings.push_back(*replacement);
        lastWasEmpty = range.length == 0;
        lastEnd = backwards ? range.location : range.end();
        cursor = backwards ? ZRange{range.location, 0} : ZRange{range.end(), 0};
        first = false;
    }
    // A backward pass gathers matches from the end of the text. Both lists are turned round
    // because the steps below rely on ascending ranges.
    if (backwards) {
        std::reverse(ranges.begin(), ranges.end());
        std::reverse(strings.begin(), strings.end());
    }
    // The selection and the scroll place move with the replacements before them.
    int64_t growth = 0;
    // Each match is moved into the coordinates of the text already changed before it. With a
    // selection at 20 and two characters replaced by three at 2 and at 10, the first match moves
    // the selection to 21; the second now lies at 11, and the selection ends at 22. A match
    // reaching into the selection changes its length, which does not go below 0.
    for (size_t i = 0; i < ranges.size(); ++i) {
        const ZRange match{uint64_t(int64_t(ranges[i].location) + growth), ranges[i].length};
        const int64_t delta = int64_t(strings[qsizetype(i)].size()) - int64_t(match.length);
        if (match.end() <= remembered.location)
            remembered.location = uint64_t(int64_t(remembered.location) + delta);
        else if (match.location < remembered.end())
            remembered.length = uint64_t(std::max<int64_t>(0, int64_t(remembered.length) + delta));
        // A match that begins before the first visible character shifts the scroll place by its
        // growth, so the same text stays in view.
        if (int64_t(match.location) < scrollIndex)
            scrollIndex += delta;
        growth += delta;
    }
    mFound = false;
    bool replaced = false;
    if (!ranges.empty()) {
        if (ZBEditView* e = asEditView(view)) {
            replaced = e->replaceRanges_withStrings_undoKey(ranges, strings, remembered, QStringLiteral("Replace"));
        } else if (QTextEdit* t = asTextEdit(view); t && !t->isReadOnly()) {
            QTextCursor c(t->document());
            c.beginEditBlock();
            // Working from the last match to the first keeps the earlier ranges valid, as an
            // insertion moves only the text after it. The edit block makes one undo step of them
            // all.
            for (size_t i = ranges.size(); i-- > 0;) {
                c.setPosition(int(ranges[i].location));
                c.setPosition(int(ranges[i].end()), QTextCursor::KeepAnchor);
                c.insertText(strings[qsizetype(i)]);
            }
            c.endEditBlock();
            replaced = true;
        }
    }
    if (replaced) {
        // After a replace all no match is selected, so the record is cleared and a following
        // replace does nothing.
        mFoundInfo->set_Found(nullptr);
        saveLastFoundTextView(view);
        setViewSelection(view, remembered);
        viewScrollToIndex(view, scrollIndex);
        return;
    }
    // Nothing was replaced, so the selection goes back to where it was. The call below then beeps,
    // or shows the alert if a math note was set.
    setViewSelection(view, startSel);
    showFoundOrBeep(view, startSel);
}

// Searches the subfile shown in the view from its selection, then steps through the others, whose
// text comes from subfileText. Only the subfile holding the match is opened. A view that is not
// part of the book gives no start selection, and the search begins with the whole text at the
// current index.
void ZFindEngine::bookSearch(QWidget* view)
{
    ZBEditView* startView = nullptr;
    // As a side effect findBookSubfile sets mBookIndex to this view's subfile, which the loop
    // below starts from.
    if (ZBEditView* e = asEditView(view); e && findBookSubfile(e))
        startView = e;
    const int64_t count = mBook->numSubfiles();
    if (mBookIndex < 0 || mBookIndex >= count)
        mBookIndex = -1;
    const int64_t startIndex = mBookIndex;
    bool backAtStart = false;
    bool found = false;
    ZRange match;
    ZRange startSel{0, 0};
    bool inSubfileText = false;
    for (bool firstPass = true;; firstPass = false) {
        if (mBookIndex < 0 || mBookIndex >= count) {
            mBookIndex = -1;
            found = false;
            break;
        }
        if (startView && firstPass) {
            const QString text = viewText(startView);
            startSel = viewSelection(startView);
            const bool zeroLength = mFoundInfo->was_Found(startView) && startSel.length == 0;
            uint64_t boundary = 0;
            searchRangeFromSelection(startSel, uint64_t(text.size()), &match, &boundary, true);
            found = findWithWrap(text, boundary, &match);
            // As in a single view, an empty match still under the caret is passed by searching
            // once more from the next place.
            if (found && zeroLength && match == startSel) {
                searchRangeFromSelection(startSel, uint64_t(text.size()), &match, &boundary, false);
                found = findWithWrap(text, boundary, &match);
            }
            inSubfileText = false;
        } else {
            // Each further subfile is searched over its full length. While the whole-book bit is
            // set, findWithWrap does not wrap inside a text; wrapping goes from subfile to subfile
            // instead.
            const QString text = mBook->subfileText(mBookIndex);
            match = {0, uint64_t(text.size())};
            found = findWithWrap(text, (mOptions & kFindBackwards) ? uint64_t(text.size()) : 0, &match);
            inSubfileText = true;
        }
        if (found || mMathNote) {
            // Finding the start selection again after going all the way round counts as finding
            // nothing.
            if ((mOptions & kFindWraps) && mBookIndex == startIndex && match == startSel && startView)
                mFound = found = false;
            break;
        }
        if (backAtStart)
            break;
        if (!stepBookSubfile(mOptions & 0x300)) {
            found = false;
            break;
        }
        // The start subfile gets a second visit, because its first one covered only the text on
        // one side of the selection. With three subfiles and a start in 1, the order is 1, 2, 0,
        // 1, and then the search stops.
        if ((mOptions & kFindWraps) && mBookIndex == startIndex)
            backAtStart = true;
    }
    if ((found || mMathNote) && inSubfileText && mBookIndex >= 0) {
        const ZRange shown = match;
        const bool note = mMathNote;
        // The match and the note are captured by value, so the callback does not lean on locals of
        // this call. It sets the note again for showFoundOrBeep to read.
        mBook->openSubfile(mBookIndex, [this, shown, note](ZBEditView* opened) {
            mMathNote = note;
            showFoundOrBeep(opened, shown);
        });
        return;
    }
    if (!found && !mMathNote)
        mFound = false;
    showFoundOrBeep(startView ? static_cast<QWidget*>(startView) : view, match);
}

// Sets mBookIndex to the subfile shown in the view. The current index is tried first; otherwise
// the subfiles are tried in the direction of the search. If none matches, an index that is in
// range stays as it was.
bool ZFindEngine::findBookSubfile(ZBEditView* view)
{
    if (!view || !mBook)
        return false;
    const int64_t count = mBook->numSubfiles();
    if (mBookIndex >= 0 && mBookIndex < count && mBook->subfileView(mBookIndex) == view)
        return true;
    if (mBookIndex >= count)
        mBookIndex = -1;
    const bool back = mOptions & kFindBackwards;
    for (int64_t k = 0; k < count; ++k) {
        const int64_t i = back ? count - 1 - k : k;
        if (mBook->subfileView(i) == view) {
            mBookIndex = i;
            return true;
        }
    }
    return false;
}

// Moves the index by one in the given direction. With wrapping and three subfiles, going on from 2
// gives (3 + 3) % 3 = 0 and going back from 0 gives (-1 + 3) % 3 = 2. Without it, leaving the book
// sets the index to -1 and returns false. The bits are those passed in, not mOptions.
bool ZFindEngine::stepBookSubfile(uint16_t options)
{
    if (!mBook)
        return false;
    const int64_t count = mBook->numSubfiles();
    mBookIndex += (options & kFindBackwards) ? -1 : 1;
    if ((options & kFindWraps) && count > 0)
        mBookIndex = (mBookIndex + count) % count;
    if (mBookIndex >= 0 && mBookIndex < count)
        return true;
    mBookIndex = -1;
    return false;
}

bool ZFindEngine::findWithWrap(const QString& text, uint64_t boundary, ZRange* range)
{
    const ZRange asked = *range;
    bool found = findBackwards(text, range);
    // The second search covers the text on the other side of the boundary. With 10 characters and
    // boundary 3 that is {0, 3} forwards, where the match must start before 3, or {3, 7}
    // backwards, where it must end after 3. A failed conversion is not retried, as it would fail
    // there too, and a math note is already an answer.
    if (!found && !mMathNote && !mConversionFailed && (mOptions & kFindWraps) && !(mOptions & kFindWholeBook)) {
        const uint64_t n = uint64_t(text.size());
        const uint64_t b = std::min(boundary, n);
        if (mOptions & kFindBackwards) {
            *range = {b, n - b};
            found = findBackwards(text, range) && range->end() > b;
        } else {
            *range = {0, b};
            found = findBackwards(text, range) && range->location < b;
        }
        // The boundary test may turn down a match that the search below had already reported in
        // mFound, so the flag is set to the final answer.
        mFound = found;
    }
    (void)asked;
    return found;
}

// The mode searches run only forwards, so a backward search repeats them through the range and
// keeps the last match. If matches lie at 0 and 4 in a range of 7, the answer is the one at 4.
bool ZFindEngine::findBackwards(const QString& text, ZRange* range)
{
    if (!(mOptions & kFindBackwards))
        return findInMath(text, range);
    if (mMathNote)
        return mFound;
    const uint64_t end = range->end();
    std::optional<ZRange> last;
    ZRange r = *range;
    bool found = false;
    while (!mConversionFailed) {
        ZRange probe = r;
        found = findInMath(text, &probe);
        // A match that runs past the end of the range is not taken, and the one before it stands.
        if (!found || probe.end() > end)
            break;
        // An empty match would be found again at the same place, so the next probe starts one
        // character on, until the range is used up.
        if (probe.length == 0) {
            last = probe;
            if (probe.location + 1 > end)
                break;
            r = {probe.location + 1, end - probe.location - 1};
        } else {
            last = probe;
            r = {probe.end(), end - probe.end()};
        }
        if (mMathNote)
            break;
    }
    if (last) {
        // The probe that ended the loop may have cleared mFound, so it is set again for the match
        // that was kept.
        mFound = true;
        *range = *last;
        return true;
    }
    mFound = found && range->end() <= end;
    return false;
}

// With the math option on, only text between a pair of math delimiters is searched. The scanner
// walks from pair to pair, and each inside is cut to the asked range and searched by mode. A
// delimiter it cannot take is reported as a match with mMathNote set, so that the callers stop and
// showFound can point to it.
bool ZFindEngine::findInMath(const QString& text, ZRange* range)
{
    if (!(mOptions & kFindInMath))
        return findByMode(text, range);
    const ZRange asked = *range;
    ZMathScanner scanner(text, asked.end());
    // Scanning starts at the paragraph's beginning and not at the asked place, so a formula opened
    // before the selection is seen as open.
    uint64_t position = mathScannerParagraphStart(&scanner, asked.location);
    mFound = false;
    if (position >= scanner.limit)
        return false;
    const ZCharSet& word = wordCharacterSet();
    auto skipped = [&](ZRange m) {
        // In a control-sequence name.
        int64_t k = int64_t(m.location) - 1;
        // Walks back over word characters to see whether a backslash starts the name the match
        // lies in.
        while (k >= 0 && word.contains(text[qsizetype(k)].unicode()))
            --k;
        if (k >= 0 && text[qsizetype(k)] == u'\\') {
            uint64_t e = m.location;
            while (e < uint64_t(text.size()) && word.contains(text[qsizetype(e)].unicode()))
                ++e;
            // The match may take in one character after the name and is still passed over: in
            // \alpha x, a match of alpha and its space ends at 7, which is just the limit.
            const uint64_t limit = e < uint64_t(text.size()) ? e + 1 : e;
            if (m.end() <= limit)
                return true;
        }
        // In the argument of \begin, \end or \label.
        if (m.location == 0)
            return false;
        const qsizetype brace = text.lastIndexOf(u'{', qsizetype(m.location) - 1);
        if (brace < 0)
            return false;
        for (const char* name : {"\\begin", "\\end", "\\label"}) {
            if (QStringView(text).left(brace).endsWith(QLatin1String(name))) {
                // The match must end no later than just past the closing brace. Without a closing
                // brace it is not passed over.
                const qsizetype close = text.indexOf(u'}', brace);
                return close >= 0 && m.end() <= uint64_t(close + 1);
            }
        }
        return false;
    };
    while (position < scanner.limit) {
        ZRange opener;
        if (!nextMathDelimiter(&scanner, &position, &opener)) {
            mFound = mMathNote = true;
            *range = opener;
            return true;
        }
        if (opener.end() >= scanner.limit)
            return false;
        uint64_t closePos = opener.end();
        ZRange closer;
        if (!nextMathDelimiter(&scanner, &closePos, &closer)) {
            // A closer that cannot be read is worth a note only if it lies before the limit. At
            // the limit the formula is merely cut off by the end of the range, and nothing is
            // found.
            if (closer.end() < scanner.limit) {
                mFound = mMathNote = true;
                *range = closer;
                return true;
            }
            return false;
        }
        // A formula that closes before the asked place is stepped over without a search.
        if (closer.location > asked.location) {
            // If the opener ends at 5, the closer stands at 12 and the search begins at 8, the
            // part searched is {8, 4}, further cut to the asked range.
            const uint64_t from = std::max(opener.end(), asked.location);
            const ZRange inside = intersectionRange(asked, {from, closer.location > from ? closer.location - from : 0});
            ZRange r = inside;
            for (;;) {
                ZRange m = r;
                if (!findByMode(text, &m))
                    break;
                if (!skipped(m)) {
                    mFound = true;
                    *range = m;
                    return true;
                }
                // The mode search set mFound for a match that is now passed over, so the flag must
                // not stay on.
                mFound = false;
                // Goes on after the passed match, and by at least one character if it was empty,
                // so the loop always advances.
                const uint64_t next = std::max(m.end(), m.location + (m.length == 0 ? 1 : 0));
                if (next >= inside.end())
                    break;
                r = {next, inside.end() - next};
            }
        }
        position = closer.end();
    }
    mFound = false;
    return false;
}

// Every search called here keeps the same contract: on success it sets mFound, narrows the range
// to the match and returns true; on failure mFound is false and the range is left as it was.
bool ZFindEngine::findByMode(const QString& text, ZRange* range)
{
    switch (mMode) {
    case kFindPlain: return findPlain(text, range);
    case kFindGrep: return findGrep(text, range);
    case kFindPerl: return findPerl(text, range);
    case kFindParallel: return findParallel(text, range);
    case kFindMissingJapaneseSpace: return findMissingJapaneseSpace(text, range);
    case kFindJapaneseSpace: return findJapaneseSpace(text, range);
    case kFindNonShiftJIS: return findNonShiftJIS(text, range);
    default: mFound = false; return false;
    }
}

namespace {

uint32_t compareOptions(uint16_t options)
{
    return (options & kFindIgnoreCase) ? uint32_t(kCompareCaseInsensitive) : 0u;
}

}  // namespace

namespace {

// The folded text of the last search: replace all and find next search one text many times.
const QString& foldedText(const QString& text)
{
    static QString source;
    static QString folded;
    // Comparing the buffer address and the length is enough, without reading the text: the cached
    // copy shares the buffer and keeps it alive, so the address cannot be used again for another
    // string. The result is a reference to static data, valid until a call with a different text,
    // and the cache has no lock, so calls must stay on one thread.
    if (text.constData() != source.constData() || text.size() != source.size()) {
        source = text;
        folded = foldDiacritics(text);
    }
    return folded;
}

}  // namespace

bool ZFindEngine::findPlain(const QString& text, ZRange* range)
{

    mFound = false;
    if (mFindText.isEmpty())
        return false;
    // The pattern is folded along with the text, or an accented letter in it would match nothing.
    // Folding keeps every position, so the match fits the original text.
    const bool fold = mOptions & kFindIgnoreDiacritics;
    const ZAttrString object(fold ? foldedText(text) : text);
    const QString pattern = fold ? foldDiacritics(mFindText) : mFindText;
    const ZRange m = findStringWithWordBoundaries(object, pattern, range->location, range->length,
                                                  compareOptions(mOptions), uint8_t(mOptions & 0x3));
    // A length of 0 means not found, so a plain search does not give empty matches.
    if (m.length == 0)
        return false;
    *range = m;
    return mFound = true;
}

bool ZFindEngine::findGrep(const QString& text, ZRange* range)
{
    mFound = false;
    // Failure is assumed until the converter has answered. An early return thus marks the
    // conversion as failed, which stops wrapping and repeated searches, while an answer without
    // matches is an ordinary miss.
    mConversionFailed = true;
    mReplacement.reset();
    const int kind = conversionKindOfCommand(mFindText, kConvOneLineOnly);
    QString command;
    // A pattern that is already a match, substitution or transliteration command is used as it
    // stands. Other text is first made into a command together with the options.
    if (kind >= kConvMatch && kind <= kConvTransliterate)
        command = mFindText;
    else
        command = makeGrepCommand(mFindText, nullptr, mOptions, true);
    if (command.isNull())
        return false;
    ZBTextConversion& c = conversion(0);
    if (c.setConversionCommand_opts(command, kConvOneLineOnly) == kConvNone)
        return false;
    const std::optional<ZConversionResult> answer = c.convertText_range_viaTop(text, *range, false);
    if (!answer)
        return false;
    // The pattern is recorded as soon as it has run, even if it matched nothing. The replace text
    // goes along only if the pattern brings no replacement of its own.
    addHistory(mFindText, kind < kConvSubstitute ? &mReplaceText : nullptr, true);
    mConversionFailed = false;
    if (answer->empty())
        return false;
    *range = answer->front().range;
    // Only these two kinds carry their own replacement. For others mReplacement stays empty, and
    // grepReplacement works it out when it is needed.
    if (kind == kConvSubstitute || kind == kConvTransliterate)
        mReplacement = answer->front().replacement;
    return mFound = true;
}

bool ZFindEngine::findPerl(const QString& text, ZRange* range)
{
    mFound = false;
    mConversionFailed = true;
    const QString script = prefSources().perlFindText ? prefSources().perlFindText() : QString();
    if (script.isEmpty())
        return false;
    mReplacement.reset();
    ZBTextConversion& c = conversion(2);
    const int kind = c.setConversionCommand_opts(script, kConvPlainPerl);
    if (kind == kConvNone)
        return false;
    const std::optional<ZConversionResult> answer =
        c.convertText_range_viaTop(text, *range, kind == kConvPerlScript || kind == kConvShebang);
    if (!answer)
        return false;
    mConversionFailed = false;
    if (answer->empty())
        return false;
    *range = answer->front().range;
    // The replacement comes with the match and is handed out later as it stands, so it belongs to
    // the last match found and to no other.
    mReplacement = answer->front().replacement;
    return mFound = true;
}

// Finds the next hit of any string in the list. The list is fetched on each call, so a change to
// it takes effect at the next search. With folding on, the strings and the text are folded alike,
// and positions still fit the original.
bool ZFindEngine::findParallel(const QString& text, ZRange* range)
{
    mFound = false;
    const QStringList strings = prefSources().parallelFindStrings ? prefSources().parallelFindStrings() : QStringList();
    if (strings.isEmpty())
        return false;
    const bool fold = mOptions & kFindIgnoreDiacritics;
    ZStrSearch search;
    for (const QString& s : strings)
        search.addString(fold ? foldDiacritics(s) : s);
    search.setText(ZAttrString(fold ? foldedText(text) : text), range->location, range->length,
                   compareOptions(mOptions), uint8_t(mOptions & 0x3));
    const ZRange hit = search.nextHit();
    if (hit.length == 0)
        return false;
    *range = hit;
    return mFound = true;
}

namespace {

// Bit 1 printable ASCII, 2 opening punctuation, 4 closing punctuation.
std::array<uint8_t, 256> buildAsciiClassTable(bool exemptions)
{
    // Bits are combined: with the default settings and exemptions on, an opening parenthesis has 1
    // | 2 = 3 and a closing one 1 | 4 = 5. The space is below 33 and stays 0, so it never counts
    // as printable.
    std::array<uint8_t, 256> table{};
    for (int c = 33; c <= 126; ++c)
        table[size_t(c)] = 1;
    if (exemptions) {
        for (QChar c : japaneseSpacingPunctuation(2))
            if (c.unicode() < 128)
                table[c.unicode()] |= 2;
        for (QChar c : japaneseSpacingPunctuation(4))
            if (c.unicode() < 128)
                table[c.unicode()] |= 4;
    }
    return table;
}

}  // namespace

bool ZFindEngine::findMissingJapaneseSpace(const QString& text, ZRange* range)
{
    mFound = false;
    // An empty range has no last character, and the subtraction below would run under 0.
    if (range->length == 0)
        return false;
    const auto table = buildAsciiClassTable(mOptions & kFindPunctuationExempt);
    // Both characters of a pair must lie in the range, so the first of them stops one short of its
    // last character.
    const uint64_t last = range->location + range->length - 1;
    for (uint64_t i = range->location; i < last && i + 1 < uint64_t(text.size()); ++i) {
        const char16_t c = text[qsizetype(i)].unicode();
        const char16_t d = text[qsizetype(i + 1)].unicode();
        const bool match = (isJapanese(c) && d < 256 && (table[d] & 1) && !(table[d] & 4)) ||
                           (c < 256 && (table[c] & 1) && !(table[c] & 2) && isJapanese(d));
        // The match is the empty place between the two characters: in 漢A it is {1, 0}, where the
        // space has to go. Closing punctuation after a Japanese character and opening punctuation
        // before one are let pass when the exemption is on.
        if (match) {
            *range = {i + 1, 0};
            return mFound = true;
        }
    }
    return false;
}

bool ZFindEngine::findJapaneseSpace(const QString& text, ZRange* range)
{
    mFound = false;
    const auto table = buildAsciiClassTable(false);
    if (range->length < 3)
        return false;
    // A space needs a neighbour on each side within the range, so the range must hold three
    // characters and the loop leaves out its first and last. In 漢 A with the range {0, 3} only
    // position 1 is tested, and the match is {1, 1}.
    const uint64_t end = std::min<uint64_t>(range->location + range->length - 1, uint64_t(text.size()));
    for (uint64_t i = range->location + 1; i < end; ++i) {
        if (text[qsizetype(i)] != u' ')
            continue;
        const char16_t a = text[qsizetype(i - 1)].unicode();
        const char16_t b = text[qsizetype(i + 1)].unicode();
        const bool asciiA = a < 256 && (table[a] & 1);
        const bool asciiB = b < 256 && (table[b] & 1);
        if ((isJapanese(a) && asciiB) || (asciiA && isJapanese(b))) {
            *range = {i, 1};
            return mFound = true;
        }
    }
    return false;
}

bool ZFindEngine::findNonShiftJIS(const QString& text, ZRange* range)
{
    mFound = false;
    const uint64_t end = std::min<uint64_t>(range->end(), uint64_t(text.size()));
    // Looks first for a half-width or control character and then checks the encoding only of the
    // text before it, so the earlier of the two is reported. With one at 6 and a character that
    // cannot be encoded at 4 the match is {4, 1}; with the first alone it is {6, 1}.
    uint64_t kana = end;
    for (uint64_t i = range->location; i < end; ++i) {
        if (isHankakuKanaSetChar(text[qsizetype(i)].unicode())) {
            kana = i;
            break;
        }
    }
    uint64_t bad = NSNotFound;
    if (kana > range->location)
        canEncodeStringRange(&text, range->location, kana - range->location, 0x420, &bad);
    const uint64_t at = (bad != NSNotFound && bad < kana) ? bad : kana;
    if (at >= end)
        return false;
    *range = {at, 1};
    return mFound = true;
}

// Gives nothing unless the view still has the found match selected, so a selection the user made
// by hand is not replaced.
std::optional<QString> ZFindEngine::replacementForMatch(QWidget* view, bool reportErrors)
{
    if (!mFoundInfo->was_Found(view))
        return std::nullopt;
    return replacementForRange(viewText(view), viewSelection(view), reportErrors);
}

// An empty optional means there is nothing to put in and stops the replacement, while an empty
// string is a real answer that deletes the match.
std::optional<QString> ZFindEngine::replacementForRange(const QString& text, ZRange match, bool reportErrors)
{
    switch (mMode) {
    case kFindPlain:
        if (mReplaceText.isNull())
            return std::nullopt;
        return mReplaceText;
    case kFindGrep: return grepReplacement(text, match, reportErrors);
    case kFindPerl: return mReplacement;
    case kFindParallel:
        if (prefSources().parallelReplacement)
            return prefSources().parallelReplacement(text.mid(qsizetype(match.location), qsizetype(match.length)));
        return std::nullopt;
    default: {
        // These modes find at most one character, so a longer range cannot be one of their
        // matches.
        if (match.length > 1)
            return std::nullopt;
        const char16_t c = match.length == 1 ? text[qsizetype(match.location)].unicode() : 0;
        if (mMode == kFindNonShiftJIS && c != 0) {
            // The search also stops at characters that cannot be encoded. Those outside the
            // half-width set have no replacement here and are left to the user.
            if (!isHankakuKanaSetChar(c))
                return std::nullopt;
            // Within the set, only the control characters lie below 0x100. They are deleted, while
            // a half-width character is exchanged for its full-width form.
            if (c < 0x100)
                return QStringLiteral("");
            const char16_t z = zenkakuFormOf(c);
            if (z == 0)
                return std::nullopt;
            return QString(QChar(z));
        }
        if (mMode == kFindJapaneseSpace && c == u' ')
            return QStringLiteral("");
        if (mMode == kFindMissingJapaneseSpace && match.length == 0)
            return QStringLiteral(" ");
        return std::nullopt;
    }
    }
}

std::optional<QString> ZFindEngine::grepReplacement(const QString& text, ZRange selection, bool reportErrors)
{
    // A pattern with its own replacement had it stored by findGrep along with the match.
    if (mReplacement)
        return mReplacement;
    const int kind = conversionKindOfCommand(mFindText, kConvOneLineOnly);
    if (kind == kConvBadFunction)
        return std::nullopt;
    QString command;
    command = makeGrepCommand(mFindText, &mReplaceText, mOptions, reportErrors);
    if (command.isNull())
        return std::nullopt;
    ZBTextConversion& c = conversion(1);
    if (c.setConversionCommand_opts(command, kConvOneLineOnly) == kConvNone)
        return std::nullopt;
    // The conversion runs from the start of the match to the end of the text, not over the match
    // alone, so the pattern can see what follows. The answer counts only if its first match is
    // exactly the selection.
    const auto answer =
        c.convertText_range_viaTop(text, {selection.location, uint64_t(text.size()) - selection.location}, false);
    if (!answer || answer->empty() || answer->front().range != selection)
        return std::nullopt;
    // While replacing all this is left out, because findGrep has just recorded the same entry for
    // the match.
    if (!mReplacingAll)
        addHistory(mFindText, kind < kConvSubstitute ? &mReplaceText : nullptr, true);
    return answer->front().replacement;
}

// True only if text was put in, which the replace-and-find command relies on. It fails for a null
// or read-only view and when no current match has a replacement.
bool ZFindEngine::replaceSelection(QWidget* view)
{
    if (!view || !viewIsEditable(view))
        return false;
    const std::optional<QString> replacement = replacementForMatch(view, true);
    if (!replacement)
        return false;
    if (ZBEditView* e = asEditView(view)) {
        e->insertString_atRange_smartFlag_undoKey(*replacement, e->selectedRange(), true,
                                                  mMode == kFindPlain ? QString() : QStringLiteral("Replace"));
    } else if (QTextEdit* t = asTextEdit(view)) {
        t->textCursor().insertText(*replacement);
    }
    return true;
}

void ZFindEngine::showFound(QWidget* view, ZRange range)
{
    mFoundInfo->set_Found(nullptr);
    // The alert comes before the place is selected. Clearing mFound keeps the reported delimiter
    // from counting as a match in the checks that read the flag.
    if (mMathNote) {
        alertErrorForWindow(QStringLiteral("Find.Math"), windowOf(view));
        mFound = false;
    }
    if (!view)
        return;
    if (ZBEditView* e = asEditView(view)) {
        if (mMathNote) {
            if (QWidget* w = e->window()) {
                w->raise();
                w->activateWindow();
            }
            e->selectAndShowRange(range);
            return;
        }
        if (mConversionFailed)
            return;
        // The delegate, if there is one, brings the match into view and is also told of the
        // auto-close setting; without one the view selects and shows the range itself.
        if (ZBEditViewDelegate* d = e->delegate())
            d->showCharRange_selectedRange_ordersFront(e, range, findAutoClosesWindow());
        else
            e->selectAndShowRange(range);
        // This must come after the selection is made, because set_Found takes the view's selection
        // at that moment as the match to compare with later.
        mFoundInfo->set_Found(view);
        return;
    }
    if (mConversionFailed)
        return;
    setViewSelection(view, range);
    if (QTextEdit* t = asTextEdit(view))
        t->ensureCursorVisible();
    mFoundInfo->set_Found(view);
}

// Searches end here once they have a result to report. The old record is dropped even on a miss,
// so a replace after a failed find does nothing. The view counts as the last one searched whether
// or not something was found.
void ZFindEngine::showFoundOrBeep(QWidget* view, ZRange range)
{
    mFoundInfo->set_Found(nullptr);
    if (view && (mFound || mMathNote))
        showFound(view, range);
    else
        beep();
    if (view)
        saveLastFoundTextView(view);
}
