/*
 * Learns which completions were chosen and puts candidate lists in order with that knowledge and
 * the words of the document. One store per kind (word, control sequence, environment) is read from
 * a plist file on first demand, changed in memory by learning, and goes back to the file only
 * through writeCompletionStores. Environment templates are a separate cache, built from the
 * environment files on first use. The stores and the cache both read through the shared sources,
 * which therefore have to be set before either is first asked for.
 */
#include "ZCompletion.h"

#include "PlistCodec.h"
#include "StringUtils.h"
#include "ZAttrString.h"
#include "ZBFileRef.h"
#include "ZBSafeSave.h"
#include "ZBText.h"
#include "ZError.h"
#include "ZStrSearch.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>

#include <algorithm>
#include <array>
#include <memory>

namespace {

// The most strings a store's list keeps after trimming; the oldest go first.
constexpr qsizetype kMaxLearned = 2000;
const QString kStoreFile = QStringLiteral("CompletedWords.plist");
const QString kBeginEnvironment = QStringLiteral("\\begin{");

ZCompletionSources& sources()
{
    static ZCompletionSources s;
    return s;
}

// The place in the array is the kind's number. While made is false the array holds nothing from
// the file.
struct Stores {
    bool made = false;
    std::array<SCompletionStore, 3> kinds;
};

Stores& stores()
{
    static Stores s;
    return s;
}

std::unique_ptr<ZEnvTemplates>& envTemplates()
{
    static std::unique_ptr<ZEnvTemplates> t;
    return t;
}

// These strings are the top-level keys of the store file, used for both reading and writing; a
// changed one would leave the entries already saved under it unread.
const char* kindKey(uint8_t kind)
{
    switch (kind) {
    case kCompleteCS: return "cs";
    case kCompleteEnv: return "env";
    default: return "word";
    }
}

QString oldLineFileName(uint8_t kind)
{
    return kind == kCompleteCS ? QStringLiteral("CompletedWords.utf8") : QStringLiteral("CompletedLaTeXEnvs.utf8");
}

// The lines of an old line file, carriage returns read as line feeds; none when unreadable.
std::optional<QStringList> readOldLines(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    QString text = QString::fromUtf8(f.readAll());
    // The pair has to go first: in the other order one CRLF would become two line feeds and add an
    // empty line.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text.split(QLatin1Char('\n'));
}

// Returns false when the entry gives no usable list, and then leaves the store as it was, without
// looking at the match part. Strings under a match key are kept only if they start with that key,
// because orderCompletions uses them without testing the prefix again.
bool loadCompletionStore(SCompletionStore* store, const PlistValue& entry)
{
    const PlistDict* d = entry.dict();
    if (!d)
        return false;
    QStringList list;
    if (const PlistArray* a = d->value(QStringLiteral("list")).array())
        for (const PlistValue& v : *a)
            if (const QString* s = v.string(); s && !s->isEmpty())
                list.append(*s);
    if (list.isEmpty())
        return false;
    store->list = list;
    if (const PlistDict* m = d->value(QStringLiteral("match")).dict())
        for (const PlistKey& k : m->keys()) {
            const QString key = k.string();
            QStringList arr;
            if (const PlistArray* a = m->value(key).array())
                for (const PlistValue& v : *a)
                    if (const QString* s = v.string(); s && !s->isEmpty() && s->startsWith(key))
                        arr.append(*s);
            if (!arr.isEmpty())
                store->match.insert(key, arr);
        }
    return true;
}

// Makes the stores from the store file; the control-sequence and environment kinds take the
// old line files over when the file has nothing for them. True when old files were read.
bool makeStores()
{
    Stores& st = stores();
    // Set before the stores are filled because writeCompletionStores, called below, writes nothing
    // and still returns true while this is false; the old files would then be trashed with their
    // words unsaved.
    st.made = true;
    const QString folder = sources().userTextPrefsFolder ? sources().userTextPrefsFolder(false) : QString();
    PlistDict file;
    if (!folder.isEmpty()) {
        const PlistReadResult r = readPlistFile(QDir(folder).filePath(kStoreFile));
        if (r.ok() && r.value.dict())
            file = *r.value.dict();
    }
    bool migrated = false;
    for (uint8_t kind = 0; kind < 3; ++kind) {
        SCompletionStore& store = st.kinds[kind];
        store = SCompletionStore{};
        // writeCompletionStores takes the file key from this field and not from the array place,
        // so it is set even when nothing gets loaded.
        store.kind = kind;
        const bool loaded = loadCompletionStore(&store, file.value(QString::fromLatin1(kindKey(kind))));
        if (kind == kCompleteWord || folder.isEmpty())
            continue;
        const QString oldPath = QDir(folder).filePath(oldLineFileName(kind));
        if (!loaded)
            if (const std::optional<QStringList> lines = readOldLines(oldPath)) {
                QStringList list;
                for (const QString& l : *lines)
                    if (!l.isEmpty())
                        list.append(l);
                if (!list.isEmpty()) {
                    store.list = list;
                    migrated = true;
                }
            }
        // An old line file may hold more strings than the limit.
        trimCompletionStore(&store);
        if (QFileInfo::exists(oldPath)) {
            // The old file goes only once what it held is safely in the new file.
            migrated = true;
        }
    }
    // The write comes before the trashing. If it fails, the old files stay in place and can be
    // read again the next time the stores are made.
    if (migrated && !folder.isEmpty() && writeCompletionStores()) {
        for (uint8_t kind : {kCompleteCS, kCompleteEnv}) {
            const QString oldPath = QDir(folder).filePath(oldLineFileName(kind));
            if (QFileInfo::exists(oldPath)) {
                // Falls back to Qt's trash when no trash function is set or when it reports
                // failure.
                if (!sources().trashFile || !sources().trashFile(oldPath))
                    QFile::moveToTrash(oldPath);
            }
        }
    }
    return migrated;
}

bool isWordChar(QChar c)
{
    return wordCharacterSet().contains(c.unicode());
}

}  // namespace

// Replaces the sources but leaves stores and templates already made from the former ones; these
// follow only after resetCompletionStores and resetEnvTemplates.
void setCompletionSources(ZCompletionSources s)
{
    sources() = std::move(s);
}
const ZCompletionSources& completionSources()
{
    return sources();
}

// With make false this never touches the disk: it returns null until some other call has made the
// stores. The pointer leads into the shared stores, so a reset empties what it points to.
SCompletionStore* completionStoreOfKind(uint8_t kind, bool make)
{
    if (kind > 2)
        return nullptr;
    if (!stores().made) {
        if (!make)
            return nullptr;
        makeStores();
    }
    return &stores().kinds[kind];
}

// Drops what was learned since the last write; the next call that makes the stores reads the file
// again.
void resetCompletionStores()
{
    stores() = Stores{};
}

// Values of other types are left out, not converted: a number 5 does not become "5".
QStringList nonEmptyStrings(const QVariantList& value)
{
    QStringList out;
    for (const QVariant& v : value)
        if (v.typeId() == QMetaType::QString && !v.toString().isEmpty())
            out.append(v.toString());
    return out;
}

void moveToFront(QStringList& list, const QString& s)
{
    if (!list.isEmpty() && list.first() == s)
        return;
    const qsizetype old = list.indexOf(s);
    list.insert(0, s);
    // The insertion has shifted the old entry by one: for c in [a, b, c] old is 2, the list
    // becomes [c, a, b, c], and removing at 3 leaves [c, a, b].
    if (old >= 0)
        list.removeAt(old + 1);
}

// Records s as the latest choice in the whole list and under its first n characters: "\alpha" with
// n = 3 goes under the key "\al". When the same three characters are typed again, orderCompletions
// finds it there before it turns to the general list.
void learnCompletion(SCompletionStore* store, const QString& s, qsizetype n)
{
    if (!store || s.isEmpty())
        return;
    moveToFront(store->list, s);
    // left() returns the whole string for a negative count, so such an n is raised to 0 first.
    const QString key = s.left(std::max<qsizetype>(n, 0));
    auto it = store->match.find(key);
    if (it == store->match.end())
        store->match.insert(key, QStringList{s});
    else
        moveToFront(*it, s);
    trimCompletionStore(store);
}

// Takes strings off the end of the list, where the least recently learned stand, and removes each
// from the match lists whose key it starts with, so that match does not keep growing with
// forgotten strings.
void trimCompletionStore(SCompletionStore* store)
{
    QStringList emptied;
    while (store->list.size() > kMaxLearned) {
        const QString last = store->list.takeLast();
        // Another copy is still in the list, so the string is not forgotten and its match entries
        // stay.
        if (store->list.contains(last))
            continue;
        for (auto it = store->match.begin(); it != store->match.end(); ++it)
            if (last.startsWith(it.key())) {
                it->removeAll(last);
                if (it->isEmpty() && !emptied.contains(it.key()))
                    emptied.append(it.key());
            }
    }
    // Emptied keys are removed only here, since removing them inside the loop would disturb the
    // iterator walking the same map.
    for (const QString& k : emptied)
        store->match.remove(k);
}

bool writeCompletionStores()
{
    // Stores that were never made hold nothing, and writing them would replace the saved words
    // with empty lists.
    if (!stores().made)
        return true;
    const QString folder = sources().userTextPrefsFolder ? sources().userTextPrefsFolder(true) : QString();
    if (folder.isEmpty())
        return false;
    PlistDict root;
    for (const SCompletionStore& store : stores().kinds) {
        PlistArray list;
        for (const QString& s : store.list)
            list.append(PlistValue(s));
        PlistDict match;
        for (auto it = store.match.cbegin(); it != store.match.cend(); ++it) {
            PlistArray arr;
            for (const QString& s : *it)
                arr.append(PlistValue(s));
            match.set(it.key(), PlistValue(arr));
        }
        root.set(QString::fromLatin1(kindKey(store.kind)),
                 PlistValue(PlistDict{{QStringLiteral("list"), PlistValue(list)},
                                      {QStringLiteral("match"), PlistValue(match)}}));
    }
    QString error;
    const QByteArray data = writePlist(PlistValue(root), PlistFormat::XML, &error);
    const QString path = QDir(folder).filePath(kStoreFile);
    if (data.isEmpty() || !safeSaveData(ZBFileRef::fileRefWithPath(path), data)) {
        logErrorMessage(false, QStringLiteral("Text.CompletionsFile"), path);
        return false;
    }
    return true;
}

// ---- environment templates

void sortNamesCaseInsensitively(QStringList& names)
{
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        const int c = a.compare(b, Qt::CaseInsensitive);
        // Names that differ only in case are ordered by their exact characters, so the result does
        // not depend on the order they came in.
        return c != 0 ? c < 0 : a < b;
    });
}

namespace {

void readEnvsFiles(const QString& folder, QHash<QString, QString>& templates)
{
    if (folder.isEmpty())
        return;
    QStringList files = QDir(folder).entryList(QStringList{QStringLiteral("*.envs.plist")}, QDir::Files);
    // A later file replaces an earlier one's template of the same name, so the file order decides
    // which one counts.
    sortNamesCaseInsensitively(files);
    for (const QString& name : files) {
        const PlistReadResult r = readPlistFile(QDir(folder).filePath(name));
        const PlistDict* d = r.ok() ? r.value.dict() : nullptr;
        const PlistDict* envs = d ? d->dictionary_ForKey(QStringLiteral("environments")) : nullptr;
        if (!envs)
            continue;
        for (const PlistKey& k : envs->keys()) {
            const QString env = k.string();
            if (const QString* body = envs->string_ForKey(env); body && !env.isEmpty())
                templates.insert(env, QStringLiteral("\\begin{%1}%2\\end{%1}").arg(env, *body));
        }
    }
}

}  // namespace

// The folder for 2 is read after the one for 1, so its templates win for names found in both. The
// result is kept even when it is empty, and the returned reference is valid until
// resetEnvTemplates.
const ZEnvTemplates& sharedEnvTemplates()
{
    if (!envTemplates()) {
        auto t = std::make_unique<ZEnvTemplates>();
        if (sources().csNameFolder) {
            readEnvsFiles(sources().csNameFolder(1), t->templates);
            readEnvsFiles(sources().csNameFolder(2), t->templates);
        }
        t->names = t->templates.keys();
        sortNamesCaseInsensitively(t->names);
        envTemplates() = std::move(t);
    }
    return *envTemplates();
}

void resetEnvTemplates()
{
    envTemplates().reset();
}

QString envTemplateForName(const QString& name)
{
    const ZEnvTemplates& t = sharedEnvTemplates();
    const auto it = t.templates.constFind(name);
    if (it != t.templates.cend())
        return *it;
    return QStringLiteral("\\begin{%1}\n\n\\end{%1}\n").arg(name);
}

// ---- candidates

uint8_t completionKindOfString(const QString& s)
{
    // Tested before the lone backslash, which "\begin{" also starts with; a shorter "\beg" is
    // still a control sequence.
    if (s.startsWith(kBeginEnvironment))
        return kCompleteEnv;
    if (s.startsWith(QLatin1Char('\\')))
        return kCompleteCS;
    return kCompleteWord;
}

// Collects the words of the text that go on from partial, most frequent first; partial itself is
// not one of them. With all false it stops at the first word, enough for a caller that only asks
// whether there is one.
QStringList documentCompletionWords(const QString& text, const QString& partial, bool all)
{
    QStringList result;
    if (partial.isEmpty() || text.isEmpty())
        return result;
    const uint8_t kind = completionKindOfString(partial);
    QMap<QString, int> counts;
    QStringList order;
    const qsizetype n = text.size();
    const ZAttrString attributed(text);
    for (qsizetype at = text.indexOf(partial, 0); at >= 0; at = text.indexOf(partial, at + 1)) {
        const qsizetype occEnd = at + partial.size();
        QString word;
        if (kind != kCompleteWord) {
            qsizetype end = occEnd;
            while (end < n && isWordChar(text.at(end)))
                ++end;
            if (kind == kCompleteCS) {
                word = text.mid(at, end - at);
                if (end <= occEnd)
                    word.clear();
            } else {
                if (end < n && text.at(end) == u'*')
                    ++end;
                // The word is the bare name: for partial "\begin{al" in "\begin{align*}" occEnd is
                // 9, end reaches 13 with the star, and the 6 characters from 7 give "align*".
                if (end > occEnd)
                    word = text.mid(at + kBeginEnvironment.size(), end - at - kBeginEnvironment.size());
            }
        } else {
            const ZRange w = wordRangeAtIndex(attributed, uint64_t(occEnd - 1));
            // The occurrence must open a word and end before it does: "the" counts in "there" but
            // not in "other", whose word starts one character earlier.
            if (qsizetype(w.location) == at && qsizetype(w.end()) > occEnd)
                word = text.mid(at, qsizetype(w.length));
        }
        if (!word.isEmpty()) {
            if (!counts.contains(word))
                order.append(word);
            counts[word] += 1;
            if (!all)
                break;
        }
        if (at >= n - 1)
            break;
    }
    result = order;
    std::stable_sort(result.begin(), result.end(), [&](const QString& a, const QString& b) {
        if (counts[a] != counts[b])
            return counts[a] > counts[b];
        const int c = a.compare(b, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a < b;
    });
    return result;
}

// Moves strings from candidates to the end of chosen, in the order of source, at most 20 a call.
// It stops when one candidate is left. A string that is not a candidate is passed over, except for
// environments, where a learned name is added although no template file has it.
void promoteCompletions(uint8_t kind, const QString* prefix, const QStringList& source, QStringList& candidates,
                        QStringList& chosen)
{
    if (source.isEmpty() || candidates.size() < 2)
        return;
    const qsizetype limit = chosen.size() + 20;
    for (const QString& s : source) {
        if (prefix && !s.startsWith(*prefix))
            continue;
        const qsizetype at = candidates.indexOf(s);
        if (at < 0 && kind != kCompleteEnv)
            continue;
        if (chosen.contains(s))
            continue;
        chosen.append(s);
        if (at >= 0)
            candidates.removeAt(at);
        if (candidates.size() < 2 || chosen.size() >= limit)
            break;
    }
}

// Earlier calls to promoteCompletions win: first strings learned for exactly this key, then others
// from the learned list that start with it, then the remaining candidates. The kind must be one of
// the three stored ones. On return index holds 0, or -1 when the list is empty.
std::optional<QStringList> orderCompletions(const QString& text, const QString& partial, const QString& key, int* index,
                                            uint8_t kind, QStringList candidates)
{
    if (!index)
        return std::nullopt;
    SCompletionStore* store = completionStoreOfKind(kind, true);
    QStringList chosen;
    const QStringList docWords = documentCompletionWords(text, partial, true);
    // For control sequences and environments the document's words become candidates themselves,
    // ahead of the given ones and without duplicates.
    if (kind != kCompleteWord && !docWords.isEmpty()) {
        for (const QString& w : docWords)
            candidates.removeAll(w);
        candidates = docWords + candidates;
    }
    promoteCompletions(kind, nullptr, store->match.value(key), candidates, chosen);
    promoteCompletions(kind, &key, store->list, candidates, chosen);
    // For plain words the document only moves existing candidates forward; a word found there but
    // not among the candidates is not added.
    if (kind == kCompleteWord)
        promoteCompletions(kCompleteWord, &partial, docWords, candidates, chosen);
    if (!chosen.isEmpty()) {
        *index = 0;
        return chosen + candidates;
    }
    *index = candidates.isEmpty() ? -1 : 0;
    return candidates;
}

// A null index only asks whether there is a completion: an empty list means yes, nullopt no.
// Otherwise the result holds whole templates, in the order of the names, so the index set by
// orderCompletions fits it too.
std::optional<QStringList> envCompletions(const QString& text, const QString& partial, int* index)
{
    if (!partial.startsWith(kBeginEnvironment))
        return std::nullopt;
    QString bare = partial;
    // A closing brace already typed is ignored: "\begin{al}" gives bare "\begin{al" and typed
    // "al".
    if (bare.endsWith(u'}'))
        bare.chop(1);
    const QString typed = bare.mid(kBeginEnvironment.size());
    QStringList candidates;
    for (const QString& name : sharedEnvTemplates().names)
        if (name.startsWith(typed)) {
            if (!index)
                return QStringList{};
            candidates.append(name);
        }
    if (!index) {
        if (documentCompletionWords(text, bare, false).isEmpty())
            return std::nullopt;
        return QStringList{};
    }
    const std::optional<QStringList> names = orderCompletions(text, bare, typed, index, kCompleteEnv, candidates);
    QStringList out;
    for (const QString& name : names.value_or(QStringList{})) {
        QString t = envTemplateForName(name);
        // Line feeds and tabs are swapped for the visible symbols U+23CE and U+21E5, so each entry
        // fits on one line.
        t.replace(QLatin1Char('\n'), QChar(0x23CE));
        t.replace(QLatin1Char('\t'), QChar(0x21E5));
        out.append(t);
    }
    return out;
}

// Returns -1 when there is none. In "\% 5%" a search for "%" skips the escaped one at 1 and
// returns 4.
qsizetype firstUnescapedOccurrence(const QString& text, const QString& s)
{
    for (qsizetype at = text.indexOf(s); at >= 0; at = text.indexOf(s, at + 1)) {
        if (!isEscapedByBackslash(text, uint64_t(at)))
            return at;
        if (at + 1 >= text.size())
            break;
    }
    return -1;
}
