// Menu keys as the text preferences store them and as tables show them. The stored form is a
// key (one ASCII character that is no lower-case letter, or a key name such as "F5") with an
// optional "-" and modifier letters (C Control, O Option, S Shift; M removes the Command a menu
// key otherwise has). The display form is the modifier symbols (⌃ ⌥ ⇧ ⌘) then the key's glyph,
// name or character.
#pragma once

#include <QString>

#include <cstdint>

struct ZMenuKeyRecord {
    QString key;  // a key name, or one character
    uint32_t modifiers = 0;
};

enum : uint32_t { kMenuKeyControl = 1, kMenuKeyOption = 2, kMenuKeyShift = 4, kMenuKeyCommand = 8 };

bool parseMenuKeyText(ZMenuKeyRecord* record, const QString& text);
QString menuKeyTextOf(const ZMenuKeyRecord& record);  // null without a key
bool parseMenuKeyDisplay(ZMenuKeyRecord* record, const QString& display);
QString menuKeyDisplayOf(const ZMenuKeyRecord& record);  // null without a key
// A function key with any modifiers, or another key with Control, Option or Command.
bool normalizeMenuKey(ZMenuKeyRecord* record);

// Null when invalid (the empty text gives null too).
QString menuKeyDisplayFromKeyText(const QString& text);
QString menuKeyTextFromDisplay(const QString& display);
// The title of the main-menu item that already has the key, null when none or invalid.
QString menuItemTitleForMenuKeyDisplay(const QString& display);
