/*
 * Turns a plist of single characters into a lookup from UTF-16 units to TeX text, and keeps one
 * table for the whole program in a function-local static. The shared accessors go through
 * sharedUniCharToTeXTable(), which fills that slot on first use. Resetting the slot destroys the
 * table, so a reference or character set obtained earlier must not be used afterwards.
 */
#include "ZUniCharToTeX.h"

#include "PlistCodec.h"
#include "ZBTeXInputs.h"
#include "ZError.h"

#include <QFileInfo>

#include <optional>

namespace {

std::optional<ZUniCharToTeXTable>& sharedSlot()
{
    static std::optional<ZUniCharToTeXTable> table;
    return table;
}

}  // namespace

ZUniCharToTeXTable ZUniCharToTeXTable::loadFromFile(const QString& path)
{
    ZUniCharToTeXTable table;
    if (path.isEmpty() || !QFileInfo::exists(path))
        return table;
    const PlistReadResult read = readPlistFile(path);
    const PlistArray* items = read.ok() ? read.value.array() : nullptr;
    if (!items) {
        ZFileErr(QFileInfo(path).fileName(), QStringLiteral("File.Open")).logToConsole(false);
        return table;
    }
    for (const PlistValue& item : *items) {
        const PlistDict* d = item.dict();
        if (!d)
            continue;
        const QString* c = d->string_ForKey("char");
        // Size counts UTF-16 units, so a character that needs a surrogate pair has size 2 and is
        // skipped.
        if (!c || c->size() != 1)
            continue;
        const char16_t ch = c->at(0).unicode();
        if (const QString* cs = d->string_ForKey("cs")) {
            table.mMap[ch] = *cs;
            table.mSet.insert(ch);
        } else if (d->contains("remove")) {
            // Takes back only what earlier items added; a later "cs" item can add the character
            // again.
            table.mMap.erase(ch);
            table.mSet.erase(ch);
        }
    }
    return table;
}

QString ZUniCharToTeXTable::controlSequence(char16_t c) const
{
    const auto it = mMap.find(c);
    return it == mMap.end() ? QString() : it->second;
}

const ZUniCharToTeXTable& sharedUniCharToTeXTable()
{
    std::optional<ZUniCharToTeXTable>& slot = sharedSlot();
    if (!slot) {
        const QString folder = defaultPrefsFolderPath();
        // Without a folder the empty path gives an empty table. That result is kept too, so a
        // plist that appears later is read only after the slot is reset.
        slot = ZUniCharToTeXTable::loadFromFile(
            folder.isNull() ? QString() : folder + QStringLiteral("/TextPrefs/UniCharToTeX.plist"));
    }
    return *slot;
}

const std::set<char16_t>& uniCharToTeXSet()
{
    return sharedUniCharToTeXTable().characterSet();
}

QString uniCharToTeX(char16_t c)
{
    return sharedUniCharToTeXTable().controlSequence(c);
}

void forgetUniCharToTeXTable()
{
    sharedSlot().reset();
}
