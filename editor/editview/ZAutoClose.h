// Closing of typed symbols in TeX mode: a closing brace after an opening one, an environment's
// end after its begin, a second dollar after the first; where the caret goes in what was
// inserted; and the delay code the document's automatic re-typeset takes from what was typed.
#pragma once

#include <QString>

#include <cstdint>
#include <map>

// Where the pairs come from: the "CloseSymbols" text preference and its switch.
class ZCloseSymbolSource {
public:
    virtual ~ZCloseSymbolSource();
    virtual bool closeSymbolsEnabled() = 0;
    virtual bool isOpeningSymbol(char16_t c) = 0;
    // The closing text after `previous` (0 for none) for the typed character; the matched key's
    // length (2 or 1) goes to `matchLength`. Null when there is none.
    virtual QString closingTextFor(char16_t previous, char16_t typed, int* matchLength) = 0;
};

// A list of pairs held in memory: keys of one or two characters (the typed character last).
class ZCloseSymbolTable : public ZCloseSymbolSource {
public:
    void setEnabled(bool flag) { mEnabled = flag; }
    void setPair(const QString& key, const QString& closing) { mPairs[key] = closing; }
    void clear() { mPairs.clear(); }
    bool closeSymbolsEnabled() override { return mEnabled; }
    bool isOpeningSymbol(char16_t c) override;
    QString closingTextFor(char16_t previous, char16_t typed, int* matchLength) override;

private:
    bool mEnabled = true;
    std::map<QString, QString> mPairs;
};

// The program's source (the application installs the preference's); a table until then.
ZCloseSymbolSource& closeSymbolSource();
void setCloseSymbolSource(ZCloseSymbolSource* source);  // not owned; null: the built-in table

struct ZCloseContext {
    char16_t before2 = 0;
    char16_t before1 = 0;
    char16_t typed = 0;
    char16_t after1 = 0;
    char16_t after2 = 0;
};
ZCloseContext closeContextAt(const QString& text, uint64_t caret, char16_t typed);

struct ZAutoCloseResult {
    QString closing;  // null: nothing closes
    int delay = 0;
    int64_t deleteLength = 0;
    int64_t caretOffset = 0;
};
// The closing of a typed ASCII character at the caret (the selection's start; typing over a
// selection never closes).
ZAutoCloseResult autoCloseSymbol(const QString& text, uint64_t caret, uint64_t selectionLength, char16_t typed);
