/*
 * Turns the editor's stored preference lists into the tables its features ask at run time: closing
 * symbols, find pairs, math ranges, menu items, spelling words, viewers and error marks. A
 * preference is one shared object whose load() reads the defaults (level 1), the user's data
 * (level 2) or both, and refills the members; query methods such as isOpeningSymbol() call
 * ensureLoaded() first. The menu key applier and the viewer test come from outside through
 * setters, and have to be installed before the lists that need them are used. The last functions
 * convert colours to and from "r,g,b" texts.
 */
#include "ZTextPrefLists.h"

#include "StringUtils.h"
#include "ZAttrString.h"
#include "ZBDirScanner.h"
#include "ZBQDStyle.h"
#include "ZError.h"
#include "ZPrefEnvironment.h"

#include <QCollator>
#include <QDir>
#include <QRegularExpression>
#include <QFileInfo>

#include <algorithm>
#include <clocale>
#include <cstdlib>

#include <locale.h>

namespace {

// Neither isOpeningSymbol() nor closingTextFor() looks at this switch, so a caller has to ask
// closeSymbolsEnabled() itself.
bool gCloseSymbolsEnabled = false;
// Decides whether listAtLevel() puts a "$" pair in front when it converts a list in the old form.
// A list already in the new form is returned without regard to it.
bool gCloseSymbolDollar = true;

// The function object lives inside the accessor so that it is constructed on first use, which lets
// setApplier() run even during static initialization of another source file.
std::function<void(const PlistArray&)>& menuKeyApplier()
{
    static std::function<void(const PlistArray&)> apply;
    return apply;
}

std::function<bool(const QString&)>& viewerTest()
{
    static std::function<bool(const QString&)> test;
    return test;
}

// A missing key and a value that is not a string both give a null QString, so callers need only
// test for empty text.
QString stringIn(const PlistDict& d, const char* key)
{
    const QString* s = d.string_ForKey(key);
    return s ? *s : QString();
}

// Takes off one dot at most: ".aux" becomes "aux", "..aux" becomes ".aux". Values that are not
// strings are dropped.
QStringList stringsWithoutLeadingDot(const PlistArray& list)
{
    QStringList out;
    for (const PlistValue& v : list)
        if (const QString* s = v.string())
            out.append(s->startsWith(QLatin1Char('.')) ? s->mid(1) : *s);
    return out;
}

PlistArray toArray(const QStringList& list)
{
    PlistArray out;
    for (const QString& s : list)
        out.append(s);
    return out;
}

bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}
bool isCROrLF(QChar c)
{
    return c == QLatin1Char('\n') || c == QLatin1Char('\r');
}

// A number as the C library's "%lf" reads it in the C locale; advances the pointer.
bool scanDouble(const char*& p, double* out)
{
    // Created once and kept for the life of the process. With an explicit C locale the decimal
    // sign stays a point even if the user's locale has a comma, which would otherwise end "0.5"
    // after the 0.
    static locale_t cLocale = newlocale(LC_ALL_MASK, "C", nullptr);
    char* end = nullptr;
    const double v = strtod_l(p, &end, cLocale);
    // strtod_l leaves end at the start when it finds no number; the caller's pointer and output
    // are then untouched.
    if (end == p)
        return false;
    *out = v;
    p = end;
    return true;
}

}  // namespace

// ---- CloseSymbols

ZCloseSymbolPref& ZCloseSymbolPref::shared()
{
    // Allocated and never deleted, like the other shared preferences here, so it can still be used
    // while static objects are being destroyed at exit.
    static ZCloseSymbolPref* pref = new ZCloseSymbolPref;
    return *pref;
}

ZCloseSymbolPref::ZCloseSymbolPref() : ZPListPref(QStringLiteral("CloseSymbols"), kPrefEditorTable) {}

bool ZCloseSymbolPref::closeSymbolsEnabled()
{
    return gCloseSymbolsEnabled;
}
void ZCloseSymbolPref::setCloseSymbolsEnabled(bool on)
{
    gCloseSymbolsEnabled = on;
}
bool ZCloseSymbolPref::closeSymbolDollar()
{
    return gCloseSymbolDollar;
}
void ZCloseSymbolPref::setCloseSymbolDollar(bool on)
{
    gCloseSymbolDollar = on;
}

// Falls back to the older storage form when the level has no list of its own: a dictionary
// "CloseSymbol" with an array "list". The converted list is passed to setValue() as well as
// returned, so a call to this getter can change the stored preference.
std::optional<PlistArray> ZCloseSymbolPref::listAtLevel(int level)
{
    if (std::optional<PlistArray> list = ZPListPref::listAtLevel(level))
        return list;
    const ZTextPrefStore& store = ZTextPrefStore::shared();
    // Bit 2 selects the user's store, which may be absent; any level without that bit reads the
    // defaults.
    const PlistDict* dict = (level & 2) ? (store.user ? &*store.user : nullptr) : &store.defaults;
    const PlistDict* old = dict ? dict->dictionary_ForKey("CloseSymbol") : nullptr;
    const PlistArray* oldList = old ? old->array_ForKey("list") : nullptr;
    if (!oldList)
        return std::nullopt;
    PlistArray list;
    if (gCloseSymbolDollar)
        list.append(PlistDict{{"key", "$"}, {"close", "$"}});
    for (const PlistValue& v : *oldList)
        list.append(v);
    setValue(QStringLiteral("list"), PlistValue(list));
    return list;
}

// Builds the map from typed symbol to closing text, and the set of characters that can complete a
// symbol. When there is no list the earlier tables stay in force. Both are filled as locals and
// moved in at the end, so they always describe the same list.
void ZCloseSymbolPref::load()
{
    mLoaded = true;
    const std::optional<PlistArray> list = effectiveList();
    if (!list)
        return;
    PlistDict map;
    QSet<char16_t> opening;
    for (const PlistValue& item : *list) {
        const PlistDict* d = item.dict();
        const QString* key = d ? d->string_ForKey("key") : nullptr;
        const QString* close = d ? d->string_ForKey("close") : nullptr;
        if (!key || !close)
            continue;
        // The "$" entry ignores its stored "close" text and yields two fixed entries, one for "$"
        // and one for "$$". Other keys containing a dollar sign are rejected below, so they cannot
        // override these.
        if (*key == QLatin1String("$")) {
            map.set("$", "$");
            map.set("$$", QStringLiteral("\n/|\n$$\n"));
            opening.insert(u'$');
        } else if ((key->size() == 1 || key->size() == 2) && !key->contains(QLatin1Char('$'))) {
            map.set(*key, normalizedPastedString(*close));
            // Only the last character is recorded because that is the one being typed when the
            // symbol becomes complete: for the key "\{" the set receives "{".
            opening.insert(key->back().unicode());
        }
    }
    mMap = std::move(map);
    mOpening = std::move(opening);
}

// A cheap first test, not a promise of a match. With "\{" as the only key, "{" passes here, yet
// closingTextFor() finds nothing unless a backslash precedes it.
bool ZCloseSymbolPref::isOpeningSymbol(char16_t c)
{
    ensureLoaded();
    return mOpening.contains(c);
}

// Returns the text to insert after the typed character, or a null QString with a match length of
// 0. The match length tells how many characters, counting the typed one, formed the key.
QString ZCloseSymbolPref::closingTextFor(char16_t previous, char16_t typed, int* matchLength)
{
    ensureLoaded();
    if (matchLength)
        *matchLength = 0;
    // The longer key has to be tried first: with "$" before a typed "$", the entry for "$$" must
    // win over the one for "$". A previous value of 0 means there is no preceding character.
    if (previous) {
        const char16_t two[2] = {previous, typed};
        if (const QString* s = mMap.string_ForKey(QString(reinterpret_cast<const QChar*>(two), 2))) {
            if (matchLength)
                *matchLength = 2;
            return *s;
        }
    }
    if (const QString* s = mMap.string_ForKey(QString(QChar(typed)))) {
        if (matchLength)
            *matchLength = 1;
        return *s;
    }
    return {};
}

// ---- ParallelFind

ZParallelFindPref& ZParallelFindPref::shared()
{
    static ZParallelFindPref* pref = new ZParallelFindPref;
    return *pref;
}

ZParallelFindPref::ZParallelFindPref() : ZPListPref(QStringLiteral("ParallelFind"), kPrefEditorTable) {}

void ZParallelFindPref::load()
{
    mLoaded = true;
    const std::optional<PlistArray> list = effectiveList();
    if (!list)
        return;
    mFind.clear();
    mReplace.clear();
    // The two lists run in parallel, so an entry is taken only when both strings exist; adding one
    // without the other would shift each later replacement to the wrong search text.
    for (const PlistValue& item : *list) {
        const PlistDict* d = item.dict();
        const QString* find = d ? d->string_ForKey("find") : nullptr;
        const QString* replace = d ? d->string_ForKey("replace") : nullptr;
        if (find && replace) {
            mFind.append(*find);
            mReplace.append(*replace);
        }
    }
}

bool ZParallelFindPref::hasPairs()
{
    ensureLoaded();
    return !mFind.isEmpty();
}

QString ZParallelFindPref::replacementFor(const QString& find)
{
    ensureLoaded();
    // With duplicate search texts the first pair wins.
    const qsizetype i = mFind.indexOf(find);
    return i < 0 ? QString() : mReplace[i];
}

// ---- PerlFind

ZPerlFindPref& ZPerlFindPref::shared()
{
    static ZPerlFindPref* pref = new ZPerlFindPref;
    return *pref;
}

ZPerlFindPref::ZPerlFindPref() : ZPListPref(QStringLiteral("PerlFind"), kPrefEditorText) {}

void ZPerlFindPref::load()
{
    mLoaded = true;
    // The test is for null, not for empty: a user text that is empty but not null still counts and
    // keeps the default from being used.
    QString text = textAtLevel(2);
    if (text.isNull())
        text = textAtLevel(1);
    if (!text.isNull())
        mText = text;
}

PlistValue ZPerlFindPref::value()
{
    // Reads the stored texts afresh instead of returning mText, so the result does not depend on
    // load() having run.
    QString text = textAtLevel(2);
    if (text.isNull())
        text = textAtLevel(1);
    return text.isNull() ? PlistValue() : PlistValue(text);
}

// ---- MathRange

ZMathRangePref& ZMathRangePref::shared()
{
    static ZMathRangePref* pref = new ZMathRangePref;
    return *pref;
}

ZMathRangePref::ZMathRangePref() : ZPListPref(QStringLiteral("MathRange"), kPrefEditorTable) {}

void ZMathRangePref::load()
{
    mLoaded = true;
    // Cleared before the list is fetched, so with no list the ranges end up empty, whereas several
    // other preferences here keep their old content.
    mRanges.clear();
    const std::optional<PlistArray> list = effectiveList();
    if (!list)
        return;
    for (const PlistValue& item : *list) {
        const PlistDict* d = item.dict();
        if (!d)
            continue;
        const QString begin = stringIn(*d, "begin");
        const QString end = stringIn(*d, "end");
        // Both ends must be a backslash plus at least one more character: "\(" with "\)" is
        // accepted, while "$" or a lone backslash is not. Accepted pairs lie flat in mRanges,
        // begin at even indexes and end at odd ones.
        if (begin.size() >= 2 && end.size() >= 2 && begin.startsWith(QLatin1Char('\\')) &&
            end.startsWith(QLatin1Char('\\')))
            mRanges << begin << end;
    }
}

// ---- IndexMenu

ZIndexMenuPref& ZIndexMenuPref::shared()
{
    // Loaded as part of creation, unlike the other shared preferences. load() must therefore not
    // call shared(), since re-entering the initialization of a static is undefined.
    static ZIndexMenuPref* pref = [] {
        auto* p = new ZIndexMenuPref;
        p->load();
        return p;
    }();
    return *pref;
}

ZIndexMenuPref::ZIndexMenuPref() : ZPListPref(QStringLiteral("IndexMenu"), kPrefEditorTable) {}

void ZIndexMenuPref::load()
{
    mLoaded = true;
    const std::optional<PlistArray> list = effectiveList();
    if (!list)
        return;
    // Counts the times mItems was really refilled; a load that finds no list leaves both the count
    // and the items alone.
    ++mLoadCount;
    mItems.clear();
    for (const PlistValue& item : *list) {
        const PlistDict* d = item.dict();
        const QString text = d ? stringIn(*d, "text") : QString();
        if (text.isEmpty())
            continue;
        ZBIndexMenuPrefItem entry;
        entry.key = text;
        // The dictionary pointer cannot be null here, because a null one gives an empty text and
        // the item was skipped above.
        entry.face = faceFlagsFromLetters(d->string_ForKey("face"), true);
        if (const QString* rgb = d->string_ForKey("rgb")) {
            // Text that cannot be parsed and black are treated alike: the entry keeps no colour of
            // its own.
            std::shared_ptr<const ZColor> color = colorFromRGBText(*rgb);
            if (color && !colorIsBlack(color))
                entry.color = std::move(color);
        }
        mItems.push_back(std::move(entry));
    }
}

void ZIndexMenuPref::prepareEditor() {}

// ---- MenuKey

ZMenuKeyPref& ZMenuKeyPref::shared()
{
    static ZMenuKeyPref* pref = new ZMenuKeyPref;
    return *pref;
}

ZMenuKeyPref::ZMenuKeyPref() : ZPListPref(QStringLiteral("MenuKey"), kPrefEditorTable) {}

// Keeps nothing itself but hands the list to the installed function. setApplier() does not replay
// a list, so an applier installed after this has run receives nothing until the next load().
void ZMenuKeyPref::load()
{
    mLoaded = true;
    const std::optional<PlistArray> list = effectiveList();
    if (list && menuKeyApplier())
        menuKeyApplier()(*list);
}

void ZMenuKeyPref::setApplier(std::function<void(const PlistArray&)> apply)
{
    menuKeyApplier() = std::move(apply);
}

// ---- SkipSpell

void ZSpellWords::addSkipSpellWord(const QString& word)
{
    if (!word.isEmpty())
        mWords.insert(word);
}

// Adds to the words already in the hash. False means there was no file or it could not be read; a
// readable file without words still gives true.
bool readWordsFile(ZSpellWords& hash, const ZBFileRefPtr& file)
{
    const std::optional<QByteArray> data = file ? file->readData() : std::nullopt;
    if (!data)
        return false;
    const QStringList words =
        QString::fromUtf8(*data).split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    for (const QString& w : words)
        hash.addSkipSpellWord(w);
    return true;
}

ZSkipSpellPref& ZSkipSpellPref::shared()
{
    static ZSkipSpellPref* pref = new ZSkipSpellPref;
    return *pref;
}

ZSkipSpellPref::ZSkipSpellPref() : ZPListPref(QStringLiteral("SkipSpell"), kPrefEditorText) {}

// Fills mIgnored from words separated by blanks or line ends, with "%" opening a comment that runs
// to the end of the line. The sign is tested only where a scan step starts, so "foo%bar" stays one
// word. Repeated words are stored once.
void ZSkipSpellPref::parseSkipSpellText(const QString& text)
{
    mParsed = true;
    mIgnored.clear();
    const qsizetype n = text.size();
    qsizetype pos = 0;
    while (pos < n) {
        if (text[pos] == QLatin1Char('%')) {
            while (pos < n && !isCROrLF(text[pos]))
                ++pos;
            // Steps onto the second half of a CR LF pair, so that the increment below passes the
            // line end as a whole.
            if (pos < n && text[pos] == QLatin1Char('\r') && pos + 1 < n && text[pos + 1] == QLatin1Char('\n'))
                ++pos;
            ++pos;
            continue;
        }
        while (pos < n && isBlank(text[pos]))
            ++pos;
        if (pos >= n)
            break;
        qsizetype end = pos;
        while (end < n && !isBlank(text[end]) && !isCROrLF(text[end]))
            ++end;
        const qsizetype length = end - pos;
        // A length of 0 occurs when the scan stands on a line end, as on an empty line; nothing is
        // stored, and the step below still moves on. Words of 256 characters or more are dropped.
        if (length > 0 && length < 256) {
            const QString word = text.mid(pos, length);
            if (!mIgnored.contains(word))
                mIgnored.append(word);
        }
        // Skips the separator that ended the word. At the end of the text this gives n + 1, which
        // the loop condition handles.
        pos = end + 1;
    }
}

// Reads the user's text only, with no default behind it. Ignored words are replaced, while the
// learned words of the file are merged into mLearned, so words learned since the last save survive
// a reload.
void ZSkipSpellPref::load()
{
    mLoaded = true;
    const QString text = textAtLevel(2);
    if (!text.isNull())
        parseSkipSpellText(text);
    else
        mParsed = true, mIgnored.clear();
    if (const std::optional<QStringList> lines =
            readPrefLineList(QStringLiteral("TextPrefs"), QStringLiteral("LearnedWords.utf8")))
        for (const QString& line : *lines)
            if (!line.isEmpty() && !mLearned.contains(line))
                mLearned.append(line);
    // The hash is made again from its parts, so a word taken out of the text leaves it.
    mWordFiles = PlistArray();
    mRebuild = true;
}

// Collects the word files of both levels with their dates, then refills the hash from those files,
// the learned words and the ignored words.
void ZSkipSpellPref::rebuildHash()
{
    mRebuild = false;
    PlistArray files;
    for (int level : {1, 2}) {
        const ZBFileRefPtr folder = prefFolderItem(level, QStringLiteral("TextPrefs/Dictionary"));
        if (!folder)
            continue;
        QStringList names = QDir(folder->filePath()).entryList(QDir::Files, QDir::Name);
        for (const QString& name : names) {
            // The ending may stand anywhere in the name, so "a.words.txt" is read too.
            if (!name.contains(QLatin1String(".words")))
                continue;
            const ZBFileRefPtr file = folder->findChildWithName(name);
            const std::optional<PlistDate> date = file ? file->modificationDate() : std::nullopt;
            if (date)
                files.append(PlistDict{{"path", file->filePath()}, {"date", *date}});
        }
    }
    // The same paths and dates mean the files need not be read again. load() empties mWordFiles to
    // defeat this shortcut: a list with files then differs from it, and an empty list fails the
    // second condition, so changed learned or ignored words always reach the hash.
    if (files == mWordFiles && !files.isEmpty())
        return;
    mWordFiles = files;
    mHash.clear();
    for (const PlistValue& f : mWordFiles) {
        const ZBFileRefPtr file = ZBFileRef::fileRefWithPath(*f.dict()->string_ForKey("path"));
        if (file->fileExists())
            readWordsFile(mHash, file);
    }
    for (const QString& w : mLearned)
        mHash.addSkipSpellWord(w);
    for (const QString& w : mIgnored)
        mHash.addSkipSpellWord(w);
    mHash.compact();
}

// Does the loading and hashing on demand. The reference is to the member itself, which a later
// rebuild clears and refills in place.
const ZSpellWords& ZSkipSpellPref::spellWords()
{
    if (!mParsed)
        load();
    if (mRebuild)
        rebuildHash();
    return mHash;
}

PlistValue ZSkipSpellPref::value()
{
    const QString text = textAtLevel(2);
    return text.isNull() ? PlistValue() : PlistValue(text);
}

void ZSkipSpellPref::addWord(const QString& word, bool learned)
{
    if (learned) {
        addLearnedWord(word);
        return;
    }
    // An ignored word goes into the hash at once, without a rebuild, but lasts only until the next
    // load() clears mIgnored.
    if (word.isEmpty() || mIgnored.contains(word))
        return;
    mIgnored.append(word);
    mHash.addSkipSpellWord(word);
}

// True only when the word is new. Nothing is written to disk here; that is left to
// saveLearnedWords().
bool ZSkipSpellPref::addLearnedWord(const QString& word)
{
    if (word.isEmpty() || mLearned.contains(word))
        return false;
    mLearned.append(word);
    mHash.addSkipSpellWord(word);
    return true;
}

void ZSkipSpellPref::saveLearnedWords()
{
    // Avoids creating a file just to hold no words. If the file already exists, an empty list is
    // still written, so that words removed from the list do not come back.
    if (mLearned.isEmpty() && !prefFileItem(2, QStringLiteral("TextPrefs"), QStringLiteral("LearnedWords.utf8")))
        return;
    writePrefLineList(QStringLiteral("TextPrefs"), QStringLiteral("LearnedWords.utf8"), mLearned);
}

// ---- simple lists

ZSimpleListPref& varietyMenuPref()
{
    static ZSimpleListPref* pref = new ZSimpleListPref(QStringLiteral("VarietyMenu"), kPrefEditorTable);
    return *pref;
}

ZSimpleListPref& contextEditMenuPref()
{
    static ZSimpleListPref* pref = new ZSimpleListPref(QStringLiteral("ContextEditMenu"), kPrefEditorTable);
    return *pref;
}

void ZExtensionListPref::load()
{
    ZSimpleListPref::load();
    // Runs after the base class has filled mList, so extensions compare without a dot however they
    // were typed.
    mList = toArray(stringsWithoutLeadingDot(mList));
}

ZAutoOpenDVIPref& ZAutoOpenDVIPref::shared()
{
    static ZAutoOpenDVIPref* pref = new ZAutoOpenDVIPref;
    return *pref;
}

ZAutoOpenDVIPref::ZAutoOpenDVIPref() : ZExtensionListPref(QStringLiteral("TeXNoAutoOpen"), kPrefEditorTable) {}

ZTeXAutoDeletePref& ZTeXAutoDeletePref::shared()
{
    static ZTeXAutoDeletePref* pref = new ZTeXAutoDeletePref;
    return *pref;
}

ZTeXAutoDeletePref::ZTeXAutoDeletePref() : ZExtensionListPref(QStringLiteral("TeXAutoDelete"), kPrefEditorTable) {}

// ---- UnixTeXViewer

ZUnixViewerPref& ZUnixViewerPref::shared()
{
    static ZUnixViewerPref* pref = new ZUnixViewerPref;
    return *pref;
}

ZUnixViewerPref::ZUnixViewerPref() : ZSimpleListPref(QStringLiteral("UnixTeXViewer"), kPrefEditorTable) {}

// The user's viewers come first in their own order, followed by the default ones not yet listed:
// user [B] with defaults [A, B] gives [B, A]. With neither list, mList is left as it was.
void ZUnixViewerPref::load()
{
    mLoaded = true;
    const std::optional<PlistArray> user = listAtLevel(2);
    const std::optional<PlistArray> defaults = listAtLevel(1);
    if (!user && !defaults)
        return;
    PlistArray list = user ? *user : PlistArray();
    if (defaults)
        for (const PlistValue& v : *defaults)
            if (v.isString() && list.indexOf(v) < 0)
                list.append(v);
    mList = std::move(list);
}

std::optional<QStringList> ZUnixViewerPref::validViewers()
{
    // The result is reused until changeCount() moves. Installing another viewer test does not drop
    // it, so setViewerTest() belongs before the first call.
    if (mValid && mValidAt == changeCount())
        return mValid;
    ensureLoaded();
    if (!mLoaded)
        return std::nullopt;
    QStringList valid;
    // Without an installed test every string counts as valid.
    for (const PlistValue& v : mList)
        if (const QString* s = v.string())
            if (!viewerTest() || viewerTest()(*s))
                valid.append(*s);
    mValid = valid;
    mValidAt = changeCount();
    return mValid;
}

void ZUnixViewerPref::setViewerTest(std::function<bool(const QString&)> isValid)
{
    viewerTest() = std::move(isValid);
}

// ---- TeXErrorMark

void mergeErrorMarks(PlistArray& target, const PlistArray& items, bool keepIgnored)
{
    for (const PlistValue& item : items) {
        const PlistDict* d = item.dict();
        const QString key = d ? stringIn(*d, "key") : QString();
        if (key.isEmpty())
            continue;
        // A missing line equals an empty one, so a mark without "line" can replace one stored with
        // "".
        const PlistValue line = d->contains("line") ? d->value("line") : PlistValue(QStringLiteral(""));
        for (size_t i = 0; i < target.size(); ++i) {
            const PlistDict* t = target[i].dict();
            if (!t || stringIn(*t, "key") != key)
                continue;
            const PlistValue tline = t->contains("line") ? t->value("line") : PlistValue(QStringLiteral(""));
            if (tline == line) {
                // Stopping at the first match is enough for a target built by this function alone,
                // as it never holds two marks with the same key and line.
                target.removeAt(i);
                break;
            }
        }
        // An "ignore" item has already removed its counterpart by now. If a default has the key
        // "X" and the user has "X" with type "ignore", neither remains when keepIgnored is false;
        // when it is true, the ignore item takes the default's place.
        if (keepIgnored || stringIn(*d, "type") != QLatin1String("ignore"))
            target.append(item);
    }
}

bool compareErrorMarks(const PlistDict& a, const PlistDict& b)
{
    static const QCollator collator = [] {
        QCollator c(QLocale::c());
        c.setCaseSensitivity(Qt::CaseInsensitive);
        c.setNumericMode(true);
        return c;
    }();
    // Line values may be stored as strings or integers; both become text so they can be ordered
    // together.
    auto text = [](const PlistDict& d, const char* k) {
        const PlistValue v = d.value(k);
        if (const QString* s = v.string())
            return *s;
        if (const std::optional<int64_t> i = v.integer())
            return QString::number(*i);
        return QString();
    };
    const int byKey = collator.compare(text(a, "key"), text(b, "key"));
    if (byKey != 0)
        return byKey < 0;
    return collator.compare(text(a, "line"), text(b, "line")) < 0;
}

ZTeXErrorMarkPref& ZTeXErrorMarkPref::shared()
{
    static ZTeXErrorMarkPref* pref = new ZTeXErrorMarkPref;
    return *pref;
}

ZTeXErrorMarkPref::ZTeXErrorMarkPref() : ZPListPref(QStringLiteral("TeXErrorMark"), kPrefEditorTable) {}

void ZTeXErrorMarkPref::load()
{
    mLoaded = true;
    PlistArray marks;
    // The defaults must go in first, so that the user's marks can replace or suppress them.
    if (const std::optional<PlistArray> defaults = listAtLevel(1))
        mergeErrorMarks(marks, *defaults, false);
    if (const std::optional<PlistArray> user = listAtLevel(2))
        mergeErrorMarks(marks, *user, false);
    mMarks = std::move(marks);
}

// The list as shown for editing: unlike load() it keeps the "ignore" items, since dropping them
// would make the user's suppressions invisible and lose them on the next save.
PlistValue ZTeXErrorMarkPref::value()
{
    PlistArray marks;
    if (const std::optional<PlistArray> defaults = listAtLevel(1))
        mergeErrorMarks(marks, *defaults, true);
    if (const std::optional<PlistArray> user = listAtLevel(2))
        mergeErrorMarks(marks, *user, true);
    std::vector<PlistValue> items(marks.begin(), marks.end());
    std::stable_sort(items.begin(), items.end(), [](const PlistValue& a, const PlistValue& b) {
        return compareErrorMarks(a.dict() ? *a.dict() : PlistDict(), b.dict() ? *b.dict() : PlistDict());
    });
    return PlistValue(PlistArray(std::move(items)));
}

// Stores only what differs from the defaults. A default merely left out of the value leaves no
// trace and returns on the next load; an item of type "ignore" is what hides it. A value that is
// not an array stores an empty list.
void ZTeXErrorMarkPref::setValue(const QString& valueKey, const PlistValue& value)
{
    PlistArray defaults;
    if (const std::optional<PlistArray> list = listAtLevel(1))
        mergeErrorMarks(defaults, *list, true);
    PlistArray edited;
    if (const PlistArray* list = value.array())
        for (const PlistValue& item : *list)
            if (defaults.indexOf(item) < 0)
                edited.append(item);
    ZPListPref::setValue(valueKey, PlistValue(edited));
}

void ZTeXErrorMarkPref::prepareEditor()
{
    mPopup = localizedObject(key(), QStringLiteral("popup"));
}

// Compares the key alone, so among marks that differ only in "line" the first one in merge order
// is returned.
std::optional<PlistDict> ZTeXErrorMarkPref::markForKey(const QString& text)
{
    ensureLoaded();
    for (const PlistValue& v : mMarks)
        if (const PlistDict* d = v.dict(); d && stringIn(*d, "key") == text)
            return *d;
    return std::nullopt;
}

// ---- colours as texts

std::shared_ptr<const ZColor> colorFromRGBText(const QString& text)
{
    if (text.isEmpty() || text.size() > 255)
        return nullptr;
    // The parser works on a C string and would stop at a NUL. The limit to ASCII also makes the
    // Latin-1 conversion below lossless.
    for (QChar c : text)
        if (c.unicode() > 0x7F || c.unicode() == 0)
            return nullptr;
    const QByteArray bytes = text.toLatin1();
    const char* p = bytes.constData();
    double rgb[3];
    for (int i = 0; i < 3; ++i) {
        if (i > 0) {
            // The comma must follow the number directly, though blanks after it are skipped by the
            // number scan: "0.5, 0, 1" is accepted, "0.5 ,0,1" is not.
            if (*p != ',')
                return nullptr;
            ++p;
        }
        if (!scanDouble(p, &rgb[i]))
            return nullptr;
    }
    return colorWithRGBA(rgb[0], rgb[1], rgb[2], 1.0);
}

QString rgbTextOfColor(const std::shared_ptr<const ZColor>& color)
{
    double r = 0;
    double g = 0;
    double b = 0;
    double a = 0;
    getRGBAOfColor(color, &r, &g, &b, &a);
    // Two significant digits are kept, so 0.3333 is written as 0.33 and reading the text back may
    // give a slightly different colour. Alpha is left out, and colorFromRGBText() sets it to 1.
    return QString::asprintf("%.2g,%.2g,%.2g", r, g, b);
}
