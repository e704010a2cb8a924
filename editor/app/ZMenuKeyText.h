// Menu keys: the key equivalents that the user gives to main-menu items (the MenuKey list), to the
// items of the menus built from preference lists and to paragraph marks.
//
// The stored text form is a key (one ASCII character that is no lower-case letter, or a key name
// such as "F5") with an optional "-" and modifier letters (C Control, O Option, S Shift; M removes
// the Command a menu key otherwise has): "A" is Command-A, "A-S" Command-Shift-A, "F5-M" F5 alone,
// "--C" Control-Command-minus. The display form is the modifier symbols (⌃ ⌥ ⇧ ⌘) then the key's
// glyph, name or character. Here Command is Ctrl, Control Meta and Option Alt.
#pragma once

#include <QString>

#include <cstdint>

class PlistArray;
class QAction;
class QKeyEvent;
class QMenu;

struct ZNamedKey {
    const char* name;
    char16_t code;   // the character the key reports
    char16_t glyph;  // 0: shown by its name
    int qtKey;       // 0: none on this platform
};

// Modifier masks of a menu key.
enum : uint64_t {
    kMenuKeyShift = 0x20000,
    kMenuKeyControl = 0x40000,
    kMenuKeyOption = 0x80000,
    kMenuKeyCommand = 0x100000,
};

struct ZMenuKey {
    const ZNamedKey* namedKey = nullptr;
    uint8_t character = 0;  // letters in upper case
    uint64_t modifiers = 0;
    bool hasKey() const { return namedKey || character; }
};

// The 34 named keys, the function keys F1 to F15 first.
const ZNamedKey* namedKeyTable();
int namedKeyCount();

void clearMenuKey(ZMenuKey* key);
// True for a function key with any modifiers, and for another key with Control, Option or
// Command; else the key is cleared.
bool normalizeMenuKey(ZMenuKey* key);

// The empty text is valid and names no key (it removes an item's key equivalent).
bool parseMenuKeyText(ZMenuKey* key, const QString& text);
QString menuKeyTextOf(const ZMenuKey& key);  // null without a key
// A display form needs a modifier symbol, unless it names a function key.
bool parseMenuKeyDisplay(ZMenuKey* key, const QString& display);
QString menuKeyDisplayOf(const ZMenuKey& key);  // null without a key
bool menuKeyFromEvent(ZMenuKey* key, const QKeyEvent* event);

// Sets the item's key equivalent (none for a key record without a key).
void applyMenuKeyToItem(const ZMenuKey& key, QAction* item);

// Null when invalid (the empty text gives null too).
QString menuKeyDisplayFromKeyText(const QString& text);
QString menuKeyTextFromDisplay(const QString& display);
// The title of the main-menu item that already has the key, null when none or invalid.
QString menuItemTitleForMenuKeyDisplay(const QString& display);
// The first item, depth first, whose key equivalent is the key code (lower-cased below 128) with
// exactly the modifiers; an item given an upper-case letter counts with Shift. Null when none.
QAction* findMenuItemWithKey(QMenu* menu, char16_t code, uint64_t modifiers);
QAction* mainMenuItemWithKey(char16_t code, uint64_t modifiers);

// Sets the key equivalents of main-menu items: every entry with a "title" (an item title or a
// menu path) and a valid "menukey"; entries that fail are skipped.
void applyMenuKeyList(const PlistArray& list);

// "prefers morvane menukeys": kept with the main preferences. The desktop here has no user key
// equivalents of its own, so the editor's keys always apply.
void setPrefersOwnMenuKeys(bool flag);
bool prefersOwnMenuKeys();
