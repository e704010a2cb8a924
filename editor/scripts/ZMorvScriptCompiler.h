// The compiler of the editor's own command language: line based, one command a line, words
// separated by blanks, "%" starting a comment, double quotes around a word with blanks, and
// embedded perl, shell and AppleScript bodies between terminator lines.
#pragma once

#include "ZMorvScript.h"

#include <QString>

#include <functional>

class ZMorvScriptScanner {
public:
    explicit ZMorvScriptScanner(const QString& text);
    ~ZMorvScriptScanner();

    // Sets the end of the current line from the position.
    void findLineEnd();
    // The next word of the line (empty at its end) and its keyword ("_quoted" for a quoted
    // word, null for a plain word that is no keyword); false for an unterminated quote or a
    // word of 256 characters or more, the position then back at the word's start.
    bool nextWord(QString* word, QString* keyword = nullptr);
    // A word read as an operand of one of the allowed kinds; the default kind for plain and
    // quoted words.
    bool parseObject(int allowed, int defaultKind, int* kind, QString* name);
    bool parseNumber(int64_t* number);

    const QString& text() const { return mText; }
    qsizetype position() const { return mPosition; }
    void setPosition(qsizetype position) { mPosition = position; }
    qsizetype length() const { return mLength; }
    qsizetype lineEnd() const { return mLineEnd; }
    void setLineEnd(qsizetype end) { mLineEnd = end; }
    // Where the last word that could not be read begins, -1 when none failed.
    qsizetype failedWordStart() const { return mFailedWordStart; }

private:
    QString mText;
    qsizetype mPosition = 0;
    qsizetype mLength = 0;
    qsizetype mLineEnd = 0;
    qsizetype mFailedWordStart = -1;
};

bool isMorvLineEnd(QChar c);
bool isMorvBlank(QChar c);
// The 36 keywords of the language, in table order.
const QStringList& morvScriptKeywords();

// The whole text as a script, or null after the first error, which goes to the application
// console ("MorvScript.format", "MorvScript.word" or "MorvScript.command").
ZBMorvScriptPtr compileMorvScript(ZMorvScriptScanner& scanner);
ZBMorvScriptPtr compileMorvScriptText(const QString& text);
// Where the compiler's reports go instead of the console while set (tests): the key and its
// argument as text.
void setMorvScriptReportSink(std::function<void(const QString& key, const QString& argument)> sink);
// Parses the rest of a command line (and an embedded body) and adds its action; false when
// the keyword is no command or its arguments do not fit.
bool parseMorvCommand(ZMorvScriptScanner& scanner, const QString& keyword, ZBMorvScript& script);
