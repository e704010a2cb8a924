// The members of the text preferences that are not menus: each is one key of "TextPref.plist",
// one program-wide object made on first use, and the parsed form its consumer asks for.
#pragma once

#include "ZTextPrefs.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

class ZColor;

// "CloseSymbols": the closing text of typed opening symbols.
class ZCloseSymbolPref : public ZPListPref {
public:
    static ZCloseSymbolPref& shared();
    ZCloseSymbolPref();
    void load() override;
    // Carries the older "CloseSymbol" list over when the level has no "CloseSymbols".
    std::optional<PlistArray> listAtLevel(int level) override;

    bool isOpeningSymbol(char16_t c);
    // Closing text of the typed character, after `previous` (0 for none); the length of the
    // matched key (2 or 1, else 0).
    QString closingTextFor(char16_t previous, char16_t typed, int* matchLength);
    const PlistDict& closingMap()
    {
        ensureLoaded();
        return mMap;
    }

    // Flags of the main preference file.
    static bool closeSymbolsEnabled();
    static void setCloseSymbolsEnabled(bool on);
    static bool closeSymbolDollar();
    static void setCloseSymbolDollar(bool on);

private:
    PlistDict mMap;
    QSet<char16_t> mOpening;
};

// "ParallelFind": pairs of find and replace strings.
class ZParallelFindPref : public ZPListPref {
public:
    static ZParallelFindPref& shared();
    ZParallelFindPref();
    void load() override;
    bool hasPairs();
    QString replacementFor(const QString& find);
    const QStringList& findStrings()
    {
        ensureLoaded();
        return mFind;
    }
    const QStringList& replaceStrings()
    {
        ensureLoaded();
        return mReplace;
    }

private:
    QStringList mFind;
    QStringList mReplace;
};

// "PerlFind": a text.
class ZPerlFindPref : public ZPListPref {
public:
    static ZPerlFindPref& shared();
    ZPerlFindPref();
    void load() override;
    PlistValue value() override;
    QString valueKey() const override { return QStringLiteral("text"); }
    const QString& text()
    {
        ensureLoaded();
        return mText;
    }

private:
    QString mText = QStringLiteral("");
};

// "MathRange": begin and end commands of math ranges, as one flat list begin, end, begin, ...
// over which the find engine's matcher is made.
class ZMathRangePref : public ZPListPref {
public:
    static ZMathRangePref& shared();
    ZMathRangePref();
    void load() override;
    const QStringList& rangeList()
    {
        ensureLoaded();
        return mRanges;
    }

private:
    QStringList mRanges;
};

struct ZBIndexMenuPrefItem {
    QString key;
    std::shared_ptr<const ZColor> color;  // null: the default colour
    uint8_t face = 0;
};

// "IndexMenu": styled items of the index menu.
class ZIndexMenuPref : public ZPListPref {
public:
    static ZIndexMenuPref& shared();
    ZIndexMenuPref();
    void load() override;
    void prepareEditor() override;
    uint32_t loadCount() const { return mLoadCount; }
    const std::vector<ZBIndexMenuPrefItem>& items() const { return mItems; }

private:
    uint32_t mLoadCount = 0;
    std::vector<ZBIndexMenuPrefItem> mItems;
};

// "MenuKey": key equivalents of the main menu, applied by the menus.
class ZMenuKeyPref : public ZPListPref {
public:
    static ZMenuKeyPref& shared();
    ZMenuKeyPref();
    void load() override;
    // The menus install how a list is applied; without one the list is only kept.
    static void setApplier(std::function<void(const PlistArray&)> apply);
};

// The words the spelling check skips: the words of the dictionary files of both levels, the
// learned words and the words of the user's text (which are ignored words: never written).
class ZSpellWords {
public:
    void addSkipSpellWord(const QString& word);
    bool contains(const QString& word) const { return mWords.contains(word); }
    void clear() { mWords.clear(); }
    void compact() { mWords.squeeze(); }
    qsizetype count() const { return mWords.size(); }

private:
    QSet<QString> mWords;
};
// Adds the whitespace-separated words of a "*.words" file; false when it cannot be read.
bool readWordsFile(ZSpellWords& hash, const ZBFileRefPtr& file);

// "SkipSpell": a text of words, "%" starting a comment.
class ZSkipSpellPref : public ZPListPref {
public:
    static ZSkipSpellPref& shared();
    ZSkipSpellPref();
    void load() override;
    PlistValue value() override;
    QString valueKey() const override { return QStringLiteral("text"); }

    const ZSpellWords& spellWords();
    void addWord(const QString& word, bool learned);
    bool addLearnedWord(const QString& word);
    void saveLearnedWords();
    // Set by the TeX environment update: the dictionary files are looked at again.
    void setNeedsRebuild() { mRebuild = true; }
    const QStringList& ignoredWords() const { return mIgnored; }
    const QStringList& learnedWords() const { return mLearned; }

private:
    void parseSkipSpellText(const QString& text);
    void rebuildHash();

    bool mParsed = false;
    bool mRebuild = true;
    QStringList mIgnored;
    QStringList mLearned;
    ZSpellWords mHash;
    PlistArray mWordFiles;
};

ZSimpleListPref& varietyMenuPref();
ZSimpleListPref& contextEditMenuPref();

// Extension lists: strings without one leading ".".
class ZExtensionListPref : public ZSimpleListPref {
public:
    using ZSimpleListPref::ZSimpleListPref;
    void load() override;
};
class ZAutoOpenDVIPref : public ZExtensionListPref {
public:
    static ZAutoOpenDVIPref& shared();
    ZAutoOpenDVIPref();
};
class ZTeXAutoDeletePref : public ZExtensionListPref {
public:
    static ZTeXAutoDeletePref& shared();
    ZTeXAutoDeletePref();
};

// "UnixTeXViewer": the user's viewers, then the default ones not among them.
class ZUnixViewerPref : public ZSimpleListPref {
public:
    static ZUnixViewerPref& shared();
    ZUnixViewerPref();
    void load() override;
    // The viewers the viewer menus accept; none without a list.
    std::optional<QStringList> validViewers();
    // The viewer menus install the test; without one every viewer is valid.
    static void setViewerTest(std::function<bool(const QString&)> isValid);

private:
    std::optional<QStringList> mValid;
    uint32_t mValidAt = 0;
};

// "TeXErrorMark": marks of the TeX log, the user's items merged over the defaults.
class ZTeXErrorMarkPref : public ZPListPref {
public:
    static ZTeXErrorMarkPref& shared();
    ZTeXErrorMarkPref();
    void load() override;
    void setValue(const QString& valueKey, const PlistValue& value) override;
    void prepareEditor() override;
    PlistValue value() override;
    const PlistArray& marks()
    {
        ensureLoaded();
        return mMarks;
    }
    std::optional<PlistDict> markForKey(const QString& text);
    // What the open table editor is given for its pop-up column, set by `prepareEditor`.
    const PlistValue& editorPopup() const { return mPopup; }

private:
    PlistArray mMarks;
    PlistValue mPopup;
};
void mergeErrorMarks(PlistArray& target, const PlistArray& items, bool keepIgnored);
// Orders marks by "key", then "line", case-insensitively and by the numbers in them.
bool compareErrorMarks(const PlistDict& a, const PlistDict& b);

std::shared_ptr<const ZColor> colorFromRGBText(const QString& text);
QString rgbTextOfColor(const std::shared_ptr<const ZColor>& color);
