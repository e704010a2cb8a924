// The find engine: one program-wide object that carries out every find and replace of the
// editor, in an editing view, in a console's text view and across the sub-files of a book. It
// holds the find parameters (mode, option word, find and replace texts), remembers the match it
// showed last, and answers the find actions by their tags (1 show the panel, 2 find, 4 replace
// all, 5 replace, 6 replace and find, 100 find in the next book file).
#pragma once

#include "ZRange.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QWidget;
class ZAttrString;
class ZBEditView;
class ZBTextConversion;

// Find modes.
enum : uint8_t {
    kFindPlain = 1,
    kFindGrep = 2,
    kFindPerl = 3,
    kFindParallel = 4,
    kFindMissingJapaneseSpace = 5,
    kFindJapaneseSpace = 6,
    kFindNonShiftJIS = 7,
};

// The option word.
enum : uint16_t {
    kFindWordStart = 0x1,
    kFindWordEnd = 0x2,
    kFindIgnoreCase = 0x4,
    kFindIgnoreDiacritics = 0x8,
    kFindPunctuationExempt = 0x10,
    kFindInMath = 0x20,
    kFindWholeBook = 0x80,
    kFindBackwards = 0x100,
    kFindWraps = 0x200,
};

// A book as the engine walks it: its sub-files, their open documents' views and their texts.
class ZFindBook {
public:
    virtual ~ZFindBook();
    virtual int64_t numSubfiles() const = 0;
    // The editing view of the sub-file's open document, null when it is not open.
    virtual ZBEditView* subfileView(int64_t index) const = 0;
    // The open document's text, else the file read from disk.
    virtual QString subfileText(int64_t index) const = 0;
    // Opens the sub-file's document; the handler gets its view, or null.
    virtual void openSubfile(int64_t index, std::function<void(ZBEditView*)> handler) = 0;
    // Whether the shelf of books still holds it.
    virtual bool isOnShelf() const { return true; }
};

// What the engine reads of the text preferences; the application installs them.
struct ZFindPrefSources {
    std::function<QString()> perlFindText;
    std::function<QStringList()> parallelFindStrings;
    std::function<std::optional<QString>(const QString&)> parallelReplacement;
};
void setFindPrefSources(ZFindPrefSources sources);

// The last match shown to the user: the view (its window) and the selection at the time.
class ZBMorvFindFoundInfo : public QObject {
public:
    void set_Found(QWidget* view);
    bool was_Found(QWidget* view) const;
    // The window of the stored view closed.
    void windowDidClose(QWidget* window);
    ZRange range() const { return mRange; }
    QWidget* view() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> mWindow;
    QPointer<QWidget> mView;
    ZRange mRange{0, 0};
};

class ZFindEngine {
public:
    static ZFindEngine& sharedFindEngine();
    ZFindEngine();
    ~ZFindEngine();

    void performFindAction(QWidget* view, int tag);
    bool validateFindAction(QWidget* view, int tag);
    void forgetFoundBook(ZFindBook* book);

    const QString& findText() const { return mFindText; }
    const QString& replaceText() const { return mReplaceText; }
    uint8_t mode() const { return mMode; }
    uint16_t options() const { return mOptions; }
    void setFindParameters(uint8_t mode, uint16_t options, const QString& find, const QString& replace);
    void setBook(ZFindBook* book);
    ZFindBook* book() const { return mBook; }
    int64_t bookIndex() const { return mBookIndex; }
    bool found() const { return mFound; }
    bool mathNote() const { return mMathNote; }
    ZBMorvFindFoundInfo& foundInfo() { return *mFoundInfo; }

    bool canFind() const;
    bool canReplace(QWidget* view);
    ZBEditView* currentBookSubfileView();

    // One mode search in the range of the text: on a match the found flag is set and the
    // range becomes the match.
    bool findByMode(const QString& text, ZRange* range);
    bool findInMath(const QString& text, ZRange* range);
    bool findBackwards(const QString& text, ZRange* range);
    bool findWithWrap(const QString& text, uint64_t boundary, ZRange* range);
    // The replacement of the match that the view has selected, none when there is none.
    std::optional<QString> replacementForMatch(QWidget* view, bool reportErrors);

private:
    void findInTextView(QWidget* view);
    void viewSearch(QWidget* view);
    void replaceAllInView(QWidget* view);
    void bookSearch(QWidget* view);
    bool replaceSelection(QWidget* view);
    std::optional<QString> replacementForRange(const QString& text, ZRange match, bool reportErrors);
    std::optional<QString> grepReplacement(const QString& text, ZRange selection, bool reportErrors);
    void searchRangeFromSelection(ZRange selection, uint64_t textLength, ZRange* range, uint64_t* boundary,
                                  bool firstTime) const;
    void showFound(QWidget* view, ZRange range);
    void showFoundOrBeep(QWidget* view, ZRange range);
    bool findBookSubfile(ZBEditView* view);
    bool stepBookSubfile(uint16_t options);
    void addHistory(const QString& find, const QString* replace, bool regex);

    bool findPlain(const QString& text, ZRange* range);
    bool findGrep(const QString& text, ZRange* range);
    bool findPerl(const QString& text, ZRange* range);
    bool findParallel(const QString& text, ZRange* range);
    bool findMissingJapaneseSpace(const QString& text, ZRange* range);
    bool findJapaneseSpace(const QString& text, ZRange* range);
    bool findNonShiftJIS(const QString& text, ZRange* range);

    ZBTextConversion& conversion(int which);

    std::unique_ptr<ZBMorvFindFoundInfo> mFoundInfo;
    ZFindBook* mBook = nullptr;
    int64_t mBookIndex = 0;
    QString mFindText;
    QString mReplaceText;
    std::optional<QString> mReplacement;
    uint8_t mMode = kFindPlain;
    uint16_t mOptions = 0x10;
    bool mFound = false;
    bool mMathNote = false;
    bool mConversionFailed = false;
    bool mReplacingAll = false;
    std::unique_ptr<ZBTextConversion> mConversions[3];
};

inline ZFindEngine& sharedFindEngine()
{
    return ZFindEngine::sharedFindEngine();
}
inline void performFindAction(ZFindEngine& engine, QWidget* view, int tag)
{
    engine.performFindAction(view, tag);
}
inline bool validateFindAction(ZFindEngine& engine, QWidget* view, int tag)
{
    return engine.validateFindAction(view, tag);
}

// Program-wide settings of the "Edit.Find" group.
QString japaneseSpacingPunctuation(int kind);
void setJapaneseSpacingPunctuation(int kind, const QString& text);
bool findWraps();
void setFindWraps(bool on);
bool findEntersSelection();
void setFindEntersSelection(bool on);
bool findAutoClosesWindow();
void setFindAutoClosesWindow(bool on);
int findHistoryMaxCount();
void setFindHistoryMaxCount(int count);

// The half-width kana set of mode 7 and the full-width form of one of its characters (0 when none).
bool isHankakuKanaSetChar(char16_t c);
char16_t zenkakuFormOf(char16_t c);
// Text folded so that it compares without diacritics; one unit for each unit.
QString foldDiacritics(const QString& text);
