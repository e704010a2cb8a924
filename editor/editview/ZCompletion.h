// Completion of words, control sequences and LaTeX environments in the editing view: the
// learned completions ("CompletedWords.plist", most recent first, one store per kind), the
// environment templates of the ".envs.plist" files and the ordering of the candidates by what
// the document uses and what the user chose before.
#pragma once

#include "ZRange.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>

// Kinds: 0 word, 1 control sequence, 2 environment.
enum : uint8_t { kCompleteWord = 0, kCompleteCS = 1, kCompleteEnv = 2 };

struct SCompletionStore {
    uint8_t kind = 0;
    QStringList list;                   // every chosen completion, most recent first (2000 at most)
    QHash<QString, QStringList> match;  // typed prefix -> completions chosen after it
};

// Where the completion reads and writes its files; the application installs it.
struct ZCompletionSources {
    // The user's "TextPrefs" folder (made when `create`), empty when there is none.
    std::function<QString(bool create)> userTextPrefsFolder;
    // The "TextPrefs/TeXCSName" folder of level 1 (default) or 2 (user), empty when none.
    std::function<QString(int level)> csNameFolder;
    // The words of the spelling dictionary that begin with the partial word.
    std::function<QStringList(const QString& partial)> dictionaryWords;
    // Moves a file to the trash.
    std::function<bool(const QString& path)> trashFile;
};
void setCompletionSources(ZCompletionSources sources);
const ZCompletionSources& completionSources();

// The store of a kind; made (all three, from the store file) on the first call with `make`.
SCompletionStore* completionStoreOfKind(uint8_t kind, bool make);
void learnCompletion(SCompletionStore* store, const QString& completion, qsizetype typedLength);
void trimCompletionStore(SCompletionStore* store);
// Writes the store file when the stores were made; false when it could not be written (the
// failure is reported on the application console).
bool writeCompletionStores();
// Forgets the stores (tests).
void resetCompletionStores();
QStringList nonEmptyStrings(const QVariantList& value);
void moveToFront(QStringList& list, const QString& s);

// The environment names (sorted case-insensitively) and their templates.
struct ZEnvTemplates {
    QStringList names;
    QHash<QString, QString> templates;
};
const ZEnvTemplates& sharedEnvTemplates();
void resetEnvTemplates();
void sortNamesCaseInsensitively(QStringList& names);
QString envTemplateForName(const QString& name);

// The document's words that begin with the partial, most frequent first.
QStringList documentCompletionWords(const QString& text, const QString& partial, bool all);
// Nil without an index to fill; else the candidates ordered (see the view's completion list).
std::optional<QStringList> orderCompletions(const QString& text, const QString& partial, const QString& key, int* index,
                                            uint8_t kind, QStringList candidates);
void promoteCompletions(uint8_t kind, const QString* prefix, const QStringList& source, QStringList& candidates,
                        QStringList& chosen);
// The environment templates offered for a partial "\begin{..."; test mode without an index.
std::optional<QStringList> envCompletions(const QString& text, const QString& partial, int* index);
// The first occurrence of s not escaped by a backslash, -1 when none.
qsizetype firstUnescapedOccurrence(const QString& text, const QString& s);
// Kind by the string alone: 2 for "\begin{", 1 for "\", else 0.
uint8_t completionKindOfString(const QString& s);
