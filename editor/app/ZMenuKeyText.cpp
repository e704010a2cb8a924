/*
 * Converts a menu key between its stored text, its symbol display, a Qt key event and the shortcut
 * of a QAction, with ZMenuKey as the common form in the middle. Each parser first clears the
 * record, fills in modifiers and a key, and reports by its result whether the record is usable;
 * the text and event parsers end in normalizeMenuKey, which refuses keys that would collide with
 * plain typing. The static table of named keys serves every direction, and records point into it
 * instead of copying rows. The menu search compares key codes and modifier masks, and the list
 * function at the end applies stored texts to menu items.
 */
#include "ZMenuKeyText.h"

#include "PlistValue.h"
#include "ZApplication.h"
#include "ZMainPrefs.h"
#include "ZMenuUtils.h"

#include <QAction>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>

namespace {

// The function keys first: they are menu keys without modifiers.
const ZNamedKey kNamedKeys[] = {
    {"F1", 0xF704, 0, Qt::Key_F1},
    {"F2", 0xF705, 0, Qt::Key_F2},
    {"F3", 0xF706, 0, Qt::Key_F3},
    {"F4", 0xF707, 0, Qt::Key_F4},
    {"F5", 0xF708, 0, Qt::Key_F5},
    {"F6", 0xF709, 0, Qt::Key_F6},
    {"F7", 0xF70A, 0, Qt::Key_F7},
    {"F8", 0xF70B, 0, Qt::Key_F8},
    {"F9", 0xF70C, 0, Qt::Key_F9},
    {"F10", 0xF70D, 0, Qt::Key_F10},
    {"F11", 0xF70E, 0, Qt::Key_F11},
    {"F12", 0xF70F, 0, Qt::Key_F12},
    {"F13", 0xF710, 0, Qt::Key_F13},
    {"F14", 0xF711, 0, Qt::Key_F14},
    {"F15", 0xF712, 0, Qt::Key_F15},
    {"Escape", 0x1B, u'\u238B', Qt::Key_Escape},
    {"Delete", 0x08, u'\u232B', Qt::Key_Backspace},
    {"Tab", 0x09, u'\u21E5', Qt::Key_Tab},
    {"BackTab", 0x19, u'\u21E4', Qt::Key_Backtab},
    {"Return", 0x0D, u'\u21A9', Qt::Key_Return},
    {"Enter", 0x03, u'\u2324', Qt::Key_Enter},
    {"UpArrow", 0xF700, u'\u2191', Qt::Key_Up},
    {"DownArrow", 0xF701, u'\u2193', Qt::Key_Down},
    {"LeftArrow", 0xF702, u'\u2190', Qt::Key_Left},
    {"RightArrow", 0xF703, u'\u2192', Qt::Key_Right},
    {"Help", 0xF746, u'\u24D8', Qt::Key_Help},
    {"PageUp", 0xF72C, u'\u21DE', Qt::Key_PageUp},
    {"PageDown", 0xF72D, u'\u21DF', Qt::Key_PageDown},
    {"ForwardDelete", 0xF728, u'\u2326', Qt::Key_Delete},
    {"Clear", 0xF739, u'\u2327', Qt::Key_Clear},
    {"Home", 0xF729, u'\u2196', Qt::Key_Home},
    {"End", 0xF72B, u'\u2198', Qt::Key_End},
    {"Newline", 0x0A, u'\u21B5', 0},
    {"FormFeed", 0x0C, u'\u21CA', 0},
};
// Must equal the number of F rows at the head of kNamedKeys, because isFunctionKey goes by
// position: indexes 0 to 14 are function keys. A row inserted before or among them would change
// which keys may stand without a modifier.
constexpr int kFunctionKeyCount = 15;

// One modifier in its three notations. The letter of the Command row has the opposite sense of the
// others: it is written when the modifier is absent.
struct ModifierSymbol {
    uint64_t mask;
    char16_t symbol;
    char letter;
};
// Display order, also the order of the letters of the text form.
const ModifierSymbol kModifiers[] = {{kMenuKeyControl, u'\u2303', 'C'},
                                     {kMenuKeyOption, u'\u2325', 'O'},
                                     {kMenuKeyShift, u'\u21E7', 'S'},
                                     {kMenuKeyCommand, u'\u2318', 'M'}};

// The match is exact and case-sensitive, so "F5" is found and "f5" is not. The result points into
// the static table and stays valid as long as the program runs.
const ZNamedKey* namedKeyOfName(QStringView name)
{
    for (const ZNamedKey& k : kNamedKeys)
        if (name == QLatin1String(k.name))
            return &k;
    return nullptr;
}

// Compares addresses, so the key must point into kNamedKeys itself; a copied row would not count
// as a function key.
bool isFunctionKey(const ZNamedKey* key)
{
    return key && key >= kNamedKeys && key < kNamedKeys + kFunctionKeyCount;
}

// Command is Ctrl here, Control Meta, Option Alt.
uint64_t menuKeyModifiersOf(Qt::KeyboardModifiers mods)
{
    // Other Qt flags, such as the keypad one, are dropped, so they cannot spoil the exact
    // comparison of masks in findMenuItemWithKey.
    uint64_t m = 0;
    if (mods & Qt::ShiftModifier)
        m |= kMenuKeyShift;
    if (mods & Qt::MetaModifier)
        m |= kMenuKeyControl;
    if (mods & Qt::AltModifier)
        m |= kMenuKeyOption;
    if (mods & Qt::ControlModifier)
        m |= kMenuKeyCommand;
    return m;
}

// The inverse of menuKeyModifiersOf; both must keep the same pairing, or a recorded key would be
// applied with other modifiers than the user pressed.
Qt::KeyboardModifiers qtModifiersOf(uint64_t m)
{
    Qt::KeyboardModifiers mods;
    if (m & kMenuKeyShift)
        mods |= Qt::ShiftModifier;
    if (m & kMenuKeyControl)
        mods |= Qt::MetaModifier;
    if (m & kMenuKeyOption)
        mods |= Qt::AltModifier;
    if (m & kMenuKeyCommand)
        mods |= Qt::ControlModifier;
    return mods;
}

char16_t lowerAscii(char16_t c)
{
    return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
}

// An item's key equivalent as the key code it answers (letters in lower case; an upper-case
// letter is its lower-case key with Shift in the mask) and its mask; false without one.
bool keyEquivalentOf(const QAction* item, char16_t* code, uint64_t* mask)
{
    const QKeySequence sequence = item->shortcut();
    if (sequence.isEmpty())
        return false;
    // Only the first chord counts when a shortcut consists of several.
    const QKeyCombination combination = sequence[0];
    const int key = int(combination.key());
    *mask = menuKeyModifiersOf(combination.keyboardModifiers());
    // Named keys are looked up first because their Qt values lie outside ASCII and would fail the
    // range test below. Rows with a Qt key of 0 have no counterpart and are passed over.
    for (const ZNamedKey& k : kNamedKeys)
        if (k.qtKey && k.qtKey == key) {
            *code = k.code;
            return true;
        }
    if (key < 0x20 || key > 0x7E)
        return false;
    *code = lowerAscii(char16_t(key));
    return true;
}

}  // namespace

const ZNamedKey* namedKeyTable()
{
    return kNamedKeys;
}
int namedKeyCount()
{
    return int(std::size(kNamedKeys));
}

void clearMenuKey(ZMenuKey* key)
{
    *key = ZMenuKey();
}

bool normalizeMenuKey(ZMenuKey* key)
{
    if (isFunctionKey(key->namedKey))
        return true;
    // Shift alone is not enough, as Shift with a letter is ordinary typing. "A-MS" loses Command,
    // keeps only Shift and is therefore refused.
    if (key->hasKey() && (key->modifiers & (kMenuKeyControl | kMenuKeyOption | kMenuKeyCommand)))
        return true;
    clearMenuKey(key);
    return false;
}

bool parseMenuKeyText(ZMenuKey* key, const QString& text)
{
    clearMenuKey(key);
    // Command is the starting state that M takes away. The early returns below leave this mask in
    // a record without a key, so callers must go by the result or hasKey(), not by the modifiers.
    key->modifiers = kMenuKeyCommand;
    // A null QString is also empty, so this test has to come before the next one to keep "no text"
    // apart from the valid empty text.
    if (text.isNull())
        return false;
    if (text.isEmpty())
        return true;
    // Splitting at the last dash lets minus itself be a key: in "--C" the dash at index 1 splits,
    // leaving "-" as the key and "C" as the letters. A dash at index 0 does not split, so "-"
    // alone is Command-minus.
    const qsizetype dash = text.lastIndexOf(QLatin1Char('-'));
    const QStringView keyPart = dash <= 0 ? QStringView(text) : QStringView(text).left(dash);
    if (keyPart.size() == 1) {
        const char16_t c = keyPart[0].unicode();
        if (c > 0x7F || (c >= u'a' && c <= u'z'))
            return false;
        key->character = uint8_t(c);
    } else if (const ZNamedKey* named = namedKeyOfName(keyPart)) {
        key->namedKey = named;
    } else {
        return false;
    }
    if (dash > 0) {
        // Letters count in either case and in any order, and blanks are skipped; any other
        // character voids the whole text. "A-S" gives 0x100000 | 0x20000 = 0x120000.
        for (QChar c : QStringView(text).mid(dash + 1)) {
            switch (c.toUpper().unicode()) {
            case u'C': key->modifiers |= kMenuKeyControl; break;
            case u'O': key->modifiers |= kMenuKeyOption; break;
            case u'S': key->modifiers |= kMenuKeyShift; break;
            case u'M': key->modifiers &= ~uint64_t(kMenuKeyCommand); break;
            case 0:
            case u'\t':
            case u'\n':
            case u'\r':
            case u' ': break;
            default: clearMenuKey(key); return false;
            }
        }
    }
    // Checked last, when the letters have settled the mask: "A-M" ends with no modifier and fails,
    // while "F5-M" passes as a function key.
    return normalizeMenuKey(key);
}

QString menuKeyTextOf(const ZMenuKey& key)
{
    QString text;
    if (key.namedKey)
        text = QString::fromLatin1(key.namedKey->name);
    else if (key.character)
        text = QChar(key.character);
    else
        return {};
    // Command alone is what a text without letters means, so no suffix is needed.
    if (key.modifiers == kMenuKeyCommand)
        return text;
    text += QLatin1Char('-');
    // The letters follow table order with M last. Control without Command on the key A gives
    // "A-CM", and F5 without modifiers gives "F5-M", which the parser reads back to the same
    // record.
    for (const ModifierSymbol& m : kModifiers) {
        if (m.mask == kMenuKeyCommand) {
            if (!(key.modifiers & kMenuKeyCommand))
                text += QLatin1Char(m.letter);
        } else if (key.modifiers & m.mask) {
            text += QLatin1Char(m.letter);
        }
    }
    return text;
}

QString menuKeyDisplayOf(const ZMenuKey& key)
{
    if (!key.hasKey())
        return {};
    QString display;
    for (const ModifierSymbol& m : kModifiers)
        if (key.modifiers & m.mask)
            display += QChar(m.symbol);
    // Function keys have glyph 0 and appear by name, as in "⌘F5".
    if (key.namedKey)
        display += key.namedKey->glyph ? QString(QChar(key.namedKey->glyph)) : QString::fromLatin1(key.namedKey->name);
    else
        display += QChar(key.character);
    return display;
}

bool parseMenuKeyDisplay(ZMenuKey* key, const QString& display)
{
    clearMenuKey(key);
    qsizetype i = 0;
    // Takes symbols in whatever order they come, up to the first character that is none; i then
    // tells whether there was at least one.
    for (; i < display.size(); ++i) {
        const ModifierSymbol* found = nullptr;
        for (const ModifierSymbol& m : kModifiers)
            if (display[i] == QChar(m.symbol))
                found = &m;
        if (!found)
            break;
        key->modifiers |= found->mask;
    }
    const QStringView rest = QStringView(display).mid(i);
    // Symbols without a key after them are no menu key, so the modifiers gathered so far are
    // dropped too.
    if (rest.isEmpty()) {
        clearMenuKey(key);
        return false;
    }
    // The rest may be a glyph or a full name. A name such as "Tab" without a symbol leaves the
    // loop and also misses the next test, which needs i > 0, so it ends in the failure at the
    // bottom.
    for (const ZNamedKey& k : kNamedKeys)
        if ((rest.size() == 1 && k.glyph && rest[0] == QChar(k.glyph)) || rest == QLatin1String(k.name)) {
            // Without a modifier symbol only a function key is a display form ("F5" of "F5-M").
            if (i == 0 && !isFunctionKey(&k))
                break;
            key->namedKey = &k;
            return true;
        }
    if (i > 0 && rest.size() == 1 && rest[0].unicode() >= 0x20 && rest[0].unicode() <= 0x7E) {
        key->character = uint8_t(rest[0].unicode());
        return true;
    }
    clearMenuKey(key);
    return false;
}

bool menuKeyFromEvent(ZMenuKey* key, const QKeyEvent* event)
{
    clearMenuKey(key);
    if (!event)
        return false;
    const int qtKey = event->key();
    // Set before the key is looked up, because normalizeMenuKey judges key and modifiers together:
    // a plain A has mask 0 and is refused, but F5 is accepted.
    key->modifiers = menuKeyModifiersOf(event->modifiers());
    for (const ZNamedKey& k : kNamedKeys)
        if (k.qtKey && k.qtKey == qtKey) {
            key->namedKey = &k;
            return normalizeMenuKey(key);
        }
    // Qt reports a letter key as its upper-case letter, with Shift among the modifiers when held.
    if (qtKey < 0x20 || qtKey > 0x7E) {
        clearMenuKey(key);
        return false;
    }
    key->character = uint8_t(qtKey);
    return normalizeMenuKey(key);
}

void applyMenuKeyToItem(const ZMenuKey& key, QAction* item)
{
    if (!item)
        return;
    // Stays 0 for a record without a key, for named keys that have no Qt key (Newline, FormFeed)
    // and for characters outside printable ASCII; the item then loses its shortcut. Qt key codes
    // of letters are the upper-case ones, so 'a' (97) becomes 65.
    int qtKey = 0;
    if (key.namedKey)
        qtKey = key.namedKey->qtKey;
    else if (key.character >= 0x20 && key.character <= 0x7E)
        qtKey = key.character >= 'a' && key.character <= 'z' ? key.character - 32 : key.character;
    if (!qtKey) {
        item->setShortcut(QKeySequence());
        return;
    }
    item->setShortcut(QKeySequence(QKeyCombination(qtModifiersOf(key.modifiers), Qt::Key(qtKey))));
}

QString menuKeyDisplayFromKeyText(const QString& text)
{
    ZMenuKey key;
    // The empty text parses successfully but names no key, so it is turned away before parsing.
    if (text.isEmpty() || !parseMenuKeyText(&key, text))
        return {};
    return menuKeyDisplayOf(key);
}

QString menuKeyTextFromDisplay(const QString& display)
{
    ZMenuKey key;
    if (!parseMenuKeyDisplay(&key, display))
        return {};
    return menuKeyTextOf(key);
}

QAction* findMenuItemWithKey(QMenu* menu, char16_t code, uint64_t modifiers)
{
    if (!menu)
        return nullptr;
    const char16_t wanted = code < 128 ? lowerAscii(code) : code;
    for (QAction* item : menu->actions()) {
        // An item that opens a submenu is only descended into; its own shortcut is not compared.
        if (QMenu* sub = item->menu()) {
            if (QAction* found = findMenuItemWithKey(sub, code, modifiers))
                return found;
            continue;
        }
        char16_t c = 0;
        uint64_t mask = 0;
        if (!keyEquivalentOf(item, &c, &mask))
            continue;
        // Item codes arrive in lower case, so a wanted 'S' (0x53) matches an item on S through its
        // lower-case form 0x73.
        if (c != code && c != wanted)
            continue;
        if (c == code && code < 128 && lowerAscii(code) != code)
            mask |= kMenuKeyShift;
        // The masks must be equal, not merely overlap: a search for Command-S passes over an item
        // on Command-Shift-S.
        if (mask == modifiers)
            return item;
    }
    return nullptr;
}

QAction* mainMenuItemWithKey(char16_t code, uint64_t modifiers)
{
    return findMenuItemWithKey(applicationMainMenu(), code, modifiers);
}

QString menuItemTitleForMenuKeyDisplay(const QString& display)
{
    ZMenuKey key;
    if (!parseMenuKeyDisplay(&key, display))
        return {};
    const char16_t code = key.namedKey ? key.namedKey->code : char16_t(key.character);
    QAction* item = mainMenuItemWithKey(code, key.modifiers);
    // Strips Qt's mnemonic marker from a copy of the title, so "&Save" is reported as "Save"; the
    // item keeps its own text.
    return item ? item->text().remove(QLatin1Char('&')) : QString();
}

void applyMenuKeyList(const PlistArray& list)
{
    for (const PlistValue& value : list) {
        const PlistDict* entry = value.dict();
        const QString* title = entry ? entry->string_ForKey(QStringLiteral("title")) : nullptr;
        if (!title)
            continue;
        const QString* text = entry->string_ForKey(QStringLiteral("menukey"));
        ZMenuKey key;
        // An entry without a "menukey" leaves the item's shortcut alone, whereas an empty one
        // parses to a record without a key and removes it.
        if (!text || !parseMenuKeyText(&key, *text))
            continue;
        if (QAction* item = menuItemForPath(*title))
            applyMenuKeyToItem(key, item);
    }
}

// Kept with the main preferences, as read and as the preferences panel sets it.
void setPrefersOwnMenuKeys(bool flag)
{
    setHeldPrefValue(QStringLiteral("Edit.Menu"), QStringLiteral("prefers morvane menukeys"), PlistValue(flag));
}

bool prefersOwnMenuKeys()
{
    // A stored value that yields no boolean counts as false.
    return heldPrefValue(QStringLiteral("Edit.Menu"), QStringLiteral("prefers morvane menukeys"))
        .boolean()
        .value_or(false);
}
