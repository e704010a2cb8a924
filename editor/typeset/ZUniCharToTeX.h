// The characters that the transfer writes as TeX control sequences, from
// "TextPrefs/UniCharToTeX.plist" of the default preference folder: an array of items
// {"char": one character, "cs": its text} or {"char", "remove": anything}, applied in order.
#pragma once

#include <QString>

#include <map>
#include <set>

class ZUniCharToTeXTable {
public:
    // A missing file gives an empty table; one that is no array writes "File.Open" to the
    // application console and gives an empty table too.
    static ZUniCharToTeXTable loadFromFile(const QString& path);

    bool contains(char16_t c) const { return mSet.count(c) != 0; }
    // Null when the character has none.
    QString controlSequence(char16_t c) const;
    const std::set<char16_t>& characterSet() const { return mSet; }

private:
    std::map<char16_t, QString> mMap;
    std::set<char16_t> mSet;
};

// The program-wide table, loaded on first use.
const std::set<char16_t>& uniCharToTeXSet();
QString uniCharToTeX(char16_t c);
const ZUniCharToTeXTable& sharedUniCharToTeXTable();
// Tests: the next use loads the table again.
void forgetUniCharToTeXTable();
