#include "ZMenuKeyText.h"

#include "ZApplication.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>

namespace {

struct NamedKey {
    const char* name;
    char16_t glyph;  // 0: shown by its name
    int qtKey;
};

// The function keys first: they are menu keys without modifiers.
const NamedKey kNamedKeys[] = {
    {"F1", 0, Qt::Key_F1},   {"F2", 0, Qt::Key_F2},   {"F3", 0, Qt::Key_F3},   {"F4", 0, Qt::Key_F4},
    {"F5", 0, Qt::Key_F5},   {"F6", 0, Qt::Key_F6},   {"F7", 0, Qt::Key_F7},   {"F8", 0, Qt::Key_F8},
    {"F9", 0, Qt::Key_F9},   {"F10", 0, Qt::Key_F10}, {"F11", 0, Qt::Key_F11}, {"F12", 0, Qt::Key_F12},
    {"F13", 0, Qt::Key_F13}, {"F14", 0, Qt::Key_F14}, {"F15", 0, Qt::Key_F15},
    {"Escape", u'\u238B', Qt::Key_Escape},       {"Delete", u'\u232B', Qt::Key_Backspace},
    {"Tab", u'\u21E5', Qt::Key_Tab},             {"BackTab", u'\u21E4', Qt::Key_Backtab},
    {"Return", u'\u21A9', Qt::Key_Return},       {"Enter", u'\u2324', Qt::Key_Enter},
    {"UpArrow", u'\u2191', Qt::Key_Up},          {"DownArrow", u'\u2193', Qt::Key_Down},
    {"LeftArrow", u'\u2190', Qt::Key_Left},      {"RightArrow", u'\u2192', Qt::Key_Right},
    {"Help", u'\u24D8', Qt::Key_Help},           {"PageUp", u'\u21DE', Qt::Key_PageUp},
    {"PageDown", u'\u21DF', Qt::Key_PageDown},   {"ForwardDelete", u'\u2326', Qt::Key_Delete},
    {"Clear", u'\u2327', Qt::Key_Clear},         {"Home", u'\u2196', Qt::Key_Home},
    {"End", u'\u2198', Qt::Key_End},             {"Newline", u'\u21B5', 0},
    {"FormFeed", u'\u21CA', 0},
};

struct ModifierSymbol {
    uint32_t mask;
    char16_t symbol;
    char letter;
};
const ModifierSymbol kModifiers[] = {{kMenuKeyControl, u'\u2303', 'C'},
                                     {kMenuKeyOption, u'\u2325', 'O'},
                                     {kMenuKeyShift, u'\u21E7', 'S'},
                                     {kMenuKeyCommand, u'\u2318', 0}};

const NamedKey* namedKey(const QString& name)
{
    for (const NamedKey& k : kNamedKeys)
        if (name == QLatin1String(k.name))
            return &k;
    return nullptr;
}

bool isFunctionKey(const QString& key)
{
    for (int i = 0; i < 15; ++i)
        if (key == QLatin1String(kNamedKeys[i].name))
            return true;
    return false;
}

}  // namespace

bool normalizeMenuKey(ZMenuKeyRecord* record)
{
    if (isFunctionKey(record->key))
        return true;
    if (!record->key.isEmpty() && (record->modifiers & (kMenuKeyControl | kMenuKeyOption | kMenuKeyCommand)))
        return true;
    *record = ZMenuKeyRecord();
    return false;
}

bool parseMenuKeyText(ZMenuKeyRecord* record, const QString& text)
{
    *record = ZMenuKeyRecord();
    record->modifiers = kMenuKeyCommand;
    if (text.isNull())
        return false;
    if (text.isEmpty())
        return true;
    const qsizetype dash = text.lastIndexOf(QLatin1Char('-'));
    const QString keyPart = dash <= 0 ? text : text.left(dash);
    if (keyPart.size() == 1) {
        const QChar c = keyPart[0];
        if (c.unicode() > 0x7F || (c >= u'a' && c <= u'z'))
            return false;
        record->key = keyPart;
    } else if (namedKey(keyPart)) {
        record->key = keyPart;
    } else {
        return false;
    }
    if (dash > 0) {
        for (QChar c : text.mid(dash + 1)) {
            switch (c.toUpper().unicode()) {
            case u'C': record->modifiers |= kMenuKeyControl; break;
            case u'O': record->modifiers |= kMenuKeyOption; break;
            case u'S': record->modifiers |= kMenuKeyShift; break;
            case u'M': record->modifiers &= ~kMenuKeyCommand; break;
            case 0:
            case u'\t':
            case u'\n':
            case u'\r':
            case u' ': break;
            default: *record = ZMenuKeyRecord(); return false;
            }
        }
    }
    return normalizeMenuKey(record);
}

QString menuKeyTextOf(const ZMenuKeyRecord& record)
{
    if (record.key.isEmpty())
        return {};
    QString text = record.key;
    if (record.modifiers == kMenuKeyCommand)
        return text;
    text += QLatin1Char('-');
    for (const ModifierSymbol& m : kModifiers)
        if (m.letter && (record.modifiers & m.mask))
            text += QLatin1Char(m.letter);
    if (!(record.modifiers & kMenuKeyCommand))
        text += QLatin1Char('M');
    return text;
}

QString menuKeyDisplayOf(const ZMenuKeyRecord& record)
{
    if (record.key.isEmpty())
        return {};
    QString display;
    for (const ModifierSymbol& m : kModifiers)
        if (record.modifiers & m.mask)
            display += QChar(m.symbol);
    if (const NamedKey* k = namedKey(record.key); k && record.key.size() > 1)
        display += k->glyph ? QString(QChar(k->glyph)) : record.key;
    else
        display += record.key;
    return display;
}

bool parseMenuKeyDisplay(ZMenuKeyRecord* record, const QString& display)
{
    *record = ZMenuKeyRecord();
    qsizetype i = 0;
    for (; i < display.size(); ++i) {
        bool found = false;
        for (const ModifierSymbol& m : kModifiers)
            if (display[i] == QChar(m.symbol)) {
                record->modifiers |= m.mask;
                found = true;
            }
        if (!found)
            break;
    }
    if (i >= display.size()) {
        *record = ZMenuKeyRecord();
        return false;
    }
    const QString rest = display.mid(i);
    for (const NamedKey& k : kNamedKeys)
        if ((rest.size() == 1 && k.glyph && rest[0] == QChar(k.glyph)) || rest == QLatin1String(k.name)) {
            record->key = QString::fromLatin1(k.name);
            // Only a function key stands without modifiers.
            if (i == 0 && !isFunctionKey(record->key)) {
                *record = ZMenuKeyRecord();
                return false;
            }
            return true;
        }
    if (i == 0) {
        *record = ZMenuKeyRecord();
        return false;
    }
    if (rest.size() == 1 && rest[0].unicode() >= 0x20 && rest[0].unicode() <= 0x7E) {
        record->key = rest;
        return true;
    }
    if (rest == QLatin1String("Space")) {
        record->key = QStringLiteral(" ");
        return true;
    }
    *record = ZMenuKeyRecord();
    return false;
}

QString menuKeyDisplayFromKeyText(const QString& text)
{
    ZMenuKeyRecord r;
    if (text.isEmpty() || !parseMenuKeyText(&r, text))
        return {};
    return menuKeyDisplayOf(r);
}

QString menuKeyTextFromDisplay(const QString& display)
{
    ZMenuKeyRecord r;
    if (!parseMenuKeyDisplay(&r, display))
        return {};
    return menuKeyTextOf(r);
}

namespace {

// The record of an item's key equivalent (Command is Ctrl here, Option Alt, Control Meta).
bool recordOfShortcut(const QKeySequence& sequence, ZMenuKeyRecord* out)
{
    if (sequence.isEmpty())
        return false;
    const QKeyCombination combination = sequence[0];
    const Qt::KeyboardModifiers mods = combination.keyboardModifiers();
    const int key = int(combination.key());
    out->modifiers = 0;
    if (mods & Qt::MetaModifier)
        out->modifiers |= kMenuKeyControl;
    if (mods & Qt::AltModifier)
        out->modifiers |= kMenuKeyOption;
    if (mods & Qt::ShiftModifier)
        out->modifiers |= kMenuKeyShift;
    if (mods & Qt::ControlModifier)
        out->modifiers |= kMenuKeyCommand;
    out->key.clear();
    for (const NamedKey& k : kNamedKeys)
        if (k.qtKey && k.qtKey == key)
            out->key = QString::fromLatin1(k.name);
    if (out->key.isEmpty() && key >= 0x20 && key <= 0x7E)
        out->key = QString(QChar(key)).toUpper();
    return !out->key.isEmpty();
}

QString findTitle(const QMenu* menu, const ZMenuKeyRecord& wanted)
{
    for (QAction* item : menu->actions()) {
        if (item->menu()) {
            const QString t = findTitle(item->menu(), wanted);
            if (!t.isNull())
                return t;
            continue;
        }
        ZMenuKeyRecord r;
        if (!recordOfShortcut(item->shortcut(), &r))
            continue;
        QString key = wanted.key;
        if (key.size() == 1)
            key = key.toUpper();
        if (r.key == key && r.modifiers == wanted.modifiers)
            return item->text().remove(QLatin1Char('&'));
    }
    return {};
}

}  // namespace

QString menuItemTitleForMenuKeyDisplay(const QString& display)
{
    ZMenuKeyRecord r;
    if (!parseMenuKeyDisplay(&r, display))
        return {};
    ZApplication* app = ZApplication::shared();
    if (!app || !app->mainMenu())
        return {};
    return findTitle(app->mainMenu(), r);
}
