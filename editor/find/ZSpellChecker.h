// Spelling with a checker outside the text system: the editor walks the front document word
// by word, skips what TeX or the user's word lists make harmless (control-sequence names,
// formulas, Japanese words, skip and learned words), asks the checker about the rest and
// shows a misspelled word with its guesses in the spelling panel. The checker here is Hunspell
// with an installed dictionary, in the process.
#pragma once

#include "ZRange.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class ZBEditView;
class ZBExcaliburPanel;

// What the spelling check reads of the program; the application installs it.
struct ZSpellSources {
    // The edit view of the front document, null when there is none.
    std::function<ZBEditView*()> frontEditView;
    // Whether the skip-word lists hold the word; brings them up to date first when asked.
    std::function<bool(const QString& word)> isSkipSpellWord;
    std::function<void()> refreshSkipWords;
    // Adds the word to the skip words (learned false) or to the learned words.
    std::function<void(const QString& word, bool learned)> addSkipWord;
};
void setSpellSources(ZSpellSources sources);

// The two flags of the search (kept in the main preference file as their negations).
bool spellSkipsMath();
void setSpellSkipsMath(bool on);
bool spellSkipsCSNames();
void setSpellSkipsCSNames(bool on);

// The state of one search step.
class ZBFind_Info {
public:
    void setWord(const std::optional<QString>& word) { mWord = word; }
    const std::optional<QString>& word() const { return mWord; }
    void setGuesseList_position(const QStringList& list, int64_t position)
    {
        mGuesseList = list;
        mPosition = position;
    }
    int64_t position() const { return mPosition; }
    const QStringList& guesseList() const { return mGuesseList; }

private:
    std::optional<QString> mWord;
    int64_t mPosition = -1;
    QStringList mGuesseList;
};

class ZSpellChecker {
public:
    ZSpellChecker();
    virtual ~ZSpellChecker();
    ZSpellChecker(const ZSpellChecker&) = delete;
    ZSpellChecker& operator=(const ZSpellChecker&) = delete;

    virtual void panelDidClose();
    virtual void openPanel();
    virtual void hidePanel();
    virtual bool isCorrectWord(const QString& word);
    virtual QStringList guessesForWord(const QString& word);

    // One step of the search: at most one word asked about. The position (in and out) is
    // where the search starts (negative: from the selection) and where it goes on (-1 at the
    // end of the text); the answer is the misspelled word, none otherwise.
    std::optional<QString> findNextMisspelledWord(int64_t* position, QStringList* guesses);
    bool replaceSelectedWord(const QString& fixedWord, const QString& replacement);
    ZBEditView* editViewSelectingWord(const QString& word);
    bool saveWord(const QString& word, bool learned);
    void showPosition(int64_t position);

    ZBExcaliburPanel* panel() const { return mPanel.get(); }

private:
    // The next candidate word from s in the view's text; false when there is none.
    bool nextCandidate(ZBEditView* view, const QString& text, uint64_t* s, ZRange* candidate);

    std::unique_ptr<ZBExcaliburPanel> mPanel;
};

// The checker over Hunspell: the first dictionary found of the user's language, else of
// American English, else any installed one.
class ZHunspellChecker : public ZSpellChecker {
public:
    ZHunspellChecker();
    ~ZHunspellChecker() override;

    // Loads the dictionary; throws "Excalibur.Exist" when none is installed.
    void ensureRunning();
    void openPanel() override;
    bool isCorrectWord(const QString& word) override;
    QStringList guessesForWord(const QString& word) override;

    // The folders searched for dictionaries (tests point it elsewhere).
    static void setDictionaryFolders(const QStringList& folders);
    // The ".dic" file used, empty when none is installed.
    static QString dictionaryPath();
    QString loadedDictionary() const;
    // The dictionary's words that begin with the partial (for completion), sorted.
    QStringList wordsWithPrefix(const QString& partial);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// The program's checker: made on first use when a dictionary is installed, else null.
ZHunspellChecker* registeredSpellChecker();
