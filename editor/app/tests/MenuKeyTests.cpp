// Menu keys: the stored and shown forms and their round trips (a function key alone is shown
// without symbols and read back), key presses, the search of the main menu for an item that
// already has a key, the MenuKey list applied to main-menu items, and the capturing button.
#include "MenuTestSupport.h"

#include "ZBMenuKeyButton.h"
#include "ZMenuKeyText.h"
#include "ZMenuUtils.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

// Takes each stored key text to a key, to its shown form and back again. The stored form is a key
// name, then optionally a hyphen and modifier letters. Command is implied unless M is given, so
// "A" is Command-A and "F5-M" is F5 alone.
TEST(MenuKey, StoredFormsRoundTripThroughTheDisplayForm)
{
    // Letters and spacing after the hyphen are free: "Tab-c o" gives the same modifiers as
    // "Return-OC". In "--C" the first hyphen is the key and the second the separator. "A-M" is
    // refused because a letter needs Command, while "F12-SM" passes because a function key does
    // not.
    struct Case {
        const char* text;
        bool valid;
        const char* display;  // null: no key
        uint64_t modifiers;
    } cases[] = {
        {"a", false, nullptr, 0},
        {"A", true, "\u2318A", kMenuKeyCommand},
        {"F5-M", true, "F5", 0},
        {"A-M", false, nullptr, 0},
        {"A-S", true, "\u21E7\u2318A", kMenuKeyCommand | kMenuKeyShift},
        {"-", true, "\u2318-", kMenuKeyCommand},
        {"--C", true, "\u2303\u2318-", kMenuKeyCommand | kMenuKeyControl},
        {"", true, nullptr, kMenuKeyCommand},
        {"Return-OC", true, "\u2303\u2325\u2318\u21A9", kMenuKeyCommand | kMenuKeyOption | kMenuKeyControl},
        {"F12-SM", true, "\u21E7F12", kMenuKeyShift},
        {"A-X", false, nullptr, 0},
        {"Tab-c o", true, "\u2303\u2325\u2318\u21E5", kMenuKeyCommand | kMenuKeyOption | kMenuKeyControl},
        {"Nokey-C", false, nullptr, 0},
        {"\xC3\xA9", false, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ZMenuKey key;
        EXPECT_EQ(parseMenuKeyText(&key, QString::fromUtf8(c.text)), c.valid);
        if (!c.valid) {
            // A refused text must leave no half-read key behind.
            EXPECT_FALSE(key.hasKey());
            continue;
        }
        EXPECT_EQ(key.modifiers, c.modifiers);
        const QString display = menuKeyDisplayOf(key);
        // The empty text is valid but means that there is no key. It has no shown form, so there
        // is nothing to take back and the round trip is skipped.
        if (!c.display) {
            EXPECT_TRUE(display.isNull());
            continue;
        }
        EXPECT_EQ(display, QString::fromUtf8(c.display));
        ZMenuKey back;
        ASSERT_TRUE(parseMenuKeyDisplay(&back, display));
        const QString stored = menuKeyTextOf(back);
        ZMenuKey again;
        ASSERT_TRUE(parseMenuKeyText(&again, stored));
        // The shown forms are compared and not the stored texts, since several stored texts stand
        // for one key. "Tab-c o" need not come back in that spelling, but it must still show the
        // same symbols.
        EXPECT_EQ(menuKeyDisplayOf(again), display) << stored.toStdString();
    }
    // The forms the preference editors and the marker sheet convert.
    EXPECT_EQ(menuKeyTextFromDisplay(QStringLiteral("F5")), QStringLiteral("F5-M"));
    EXPECT_EQ(menuKeyDisplayFromKeyText(QStringLiteral("F5-M")), QStringLiteral("F5"));
    // None of these is a shown form: a letter without modifiers, a modifier without a key, a key
    // sign without modifiers, a key's name in place of its sign, a letter outside ASCII, two
    // letters, and nothing at all.
    for (const char* invalid : {"A", "\u2318", "\u21A9", "Return", "\u2318\u00E9", "\u2318AB", ""})
        EXPECT_TRUE(menuKeyTextFromDisplay(QString::fromUtf8(invalid)).isNull()) << invalid;
}

// A press has three outcomes. A null string lets the press go on as usual, an empty one means that
// it gives no menu key, and other text is the key to show. Return and Escape pass through only
// without modifiers; Shift-Return gives the empty result.
TEST(MenuKey, KeyPressesGiveDisplayForms)
{
    // In this table Qt's Control stands for Command, Meta for Control and Alt for Option.
    // Backspace and Delete have different signs.
    struct Case {
        int key;
        Qt::KeyboardModifiers mods;
        const char* display;  // null: the press goes on as usual
    } cases[] = {
        {Qt::Key_Return, Qt::NoModifier, nullptr},
        {Qt::Key_Escape, Qt::NoModifier, nullptr},
        {Qt::Key_A, Qt::NoModifier, ""},
        {Qt::Key_A, Qt::ShiftModifier, ""},
        {Qt::Key_Return, Qt::ShiftModifier, ""},
        {Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier, "\u21E7\u2318A"},
        {Qt::Key_F5, Qt::NoModifier, "F5"},
        {Qt::Key_Backspace, Qt::ControlModifier, "\u2318\u232B"},
        {Qt::Key_Delete, Qt::AltModifier, "\u2325\u2326"},
        {Qt::Key_Minus, Qt::ControlModifier | Qt::MetaModifier, "\u2303\u2318-"},
        {0x3042, Qt::ControlModifier, ""},
    };
    for (const Case& c : cases) {
        QKeyEvent press(QEvent::KeyPress, c.key, c.mods);
        const QString display = menuKeyDisplayForEvent(&press);
        // A null QString compares equal to an empty one, so the rows that expect null need
        // isNull() to be told from the rows that expect an empty string.
        if (c.display)
            EXPECT_EQ(display, QString::fromUtf8(c.display)) << c.key;
        else
            EXPECT_TRUE(display.isNull()) << c.key;
    }
    // The same key and modifier would give Command-A as a press; as a release it is ignored.
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::ControlModifier);
    EXPECT_TRUE(menuKeyDisplayForEvent(&release).isNull());
}

// Covers the search for an item by its key and then the list that assigns new keys. The search is
// tried again at the end to show that it follows the change.
TEST(MenuKey, TheMainMenuIsSearchedForAKey)
{
    installTestMainMenu();
    QAction* selectAll = menuItemForPath(QStringLiteral("Edit : Select All"));
    QAction* shout = menuItemForPath(QStringLiteral("Edit : Shout"));
    ASSERT_TRUE(selectAll && shout);
    EXPECT_EQ(mainMenuItemWithKey(u'A', kMenuKeyCommand), selectAll);
    // The case of the letter does not matter to the search; Shift has to be given as a modifier.
    // Select All is described with the key "a" and Shout with "A", so only the Shift bit separates
    // the two.
    EXPECT_EQ(mainMenuItemWithKey(u'a', kMenuKeyCommand), selectAll);
    EXPECT_EQ(mainMenuItemWithKey(u'A', kMenuKeyCommand | kMenuKeyShift), shout) << "an item \"A\" with Command";
    EXPECT_EQ(mainMenuItemWithKey(u'A', kMenuKeyOption), nullptr);
    EXPECT_EQ(menuItemTitleForMenuKeyDisplay(QStringLiteral("\u21E7\u2318A")), QStringLiteral("Shout"));
    EXPECT_TRUE(menuItemTitleForMenuKeyDisplay(QStringLiteral("\u2318J")).isNull());

    PlistArray list;
    // A null key leaves the entry without "menukey", which differs from an empty one: Undo gets ""
    // and loses its key, while Select All gets no entry and keeps Ctrl+A.
    auto add = [&](const char* title, const char* key) {
        PlistDict d;
        d.set(QStringLiteral("title"), PlistValue(QString::fromUtf8(title)));
        if (key)
            d.set(QStringLiteral("menukey"), PlistValue(QString::fromUtf8(key)));
        list.append(PlistValue(d));
    };
    add("Edit : Copy", "K-O");
    add("Bigger", "F5-M");
    add("Nowhere : Item", "J");
    add("Edit : Cut", "a");
    add("Edit : Undo", "");
    add("Select All", nullptr);
    // An element that is no dictionary, like the path above that names no item, must not keep the
    // usable entries from being applied.
    list.append(PlistValue(QStringLiteral("no entry")));
    applyMenuKeyList(list);
    // "K-O" implies Command and adds Option, which Qt writes as Ctrl+Alt+K.
    EXPECT_EQ(menuItemForPath(QStringLiteral("Edit : Copy"))->shortcut(), QKeySequence(QStringLiteral("Ctrl+Alt+K")));
    EXPECT_EQ(menuItemForPath(QStringLiteral("Bigger"))->shortcut(), QKeySequence(Qt::Key_F5));
    // A lower-case "a" is no valid key text, so this entry is passed over and Cut keeps the key it
    // was built with.
    EXPECT_EQ(menuItemForPath(QStringLiteral("Edit : Cut"))->shortcut(), QKeySequence(QStringLiteral("Ctrl+X")));
    EXPECT_TRUE(menuItemForPath(QStringLiteral("Edit : Undo"))->shortcut().isEmpty()) << "an empty key removes it";
    EXPECT_EQ(selectAll->shortcut(), QKeySequence(QStringLiteral("Ctrl+A")));
    EXPECT_EQ(menuItemTitleForMenuKeyDisplay(QStringLiteral("\u2325\u2318K")), QStringLiteral("Copy"));
}

namespace {

// Stands in for the dialog that owns the button and notes each report of a key in use as
// "display|title", which lets one string check both parts.
class Owner : public ZBMenuKeyOwner {
public:
    void menukey_isUsedWithMenuTitle(const QString& display, const QString& title) override
    {
        told.push_back(display + u'|' + title);
    }
    QStringList told;
};

}  // namespace

// The button captures keys only while it has the focus. Taking the focus makes it the
// application's key observer and checks it; losing the focus undoes both.
TEST(MenuKey, TheButtonTakesTheNextKeyWhileItHasTheFocus)
{
    installTestMainMenu();
    QWidget window;
    // The layout belongs to the window, and adding the two buttons gives them to the window as
    // well, so they are deleted with it.
    auto* layout = new QVBoxLayout(&window);
    auto* button = new ZBMenuKeyButton;
    auto* other = new QPushButton(QStringLiteral("other"));
    layout->addWidget(button);
    layout->addWidget(other);
    Owner owner;
    button->setOwnerDlog(&owner);
    window.show();
    window.activateWindow();
    QElapsedTimer t;
    t.start();
    // Activation is up to the window system and may come late. The request is repeated, with up to
    // 50 ms of events each time, for at most about five seconds. Without an active window the
    // focus checks below would mean nothing.
    while (!window.isActiveWindow() && t.elapsed() < 5000) {
        window.activateWindow();
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    ASSERT_TRUE(window.isActiveWindow());
    button->setFocus();
    QApplication::processEvents();
    ASSERT_EQ(ZBApplication::keyEventObserver(), button);
    EXPECT_TRUE(button->isChecked());
    // sendEvent() delivers the press to the button at once, so its text can be read on the next
    // line.
    auto press = [&](int key, Qt::KeyboardModifiers mods) {
        QKeyEvent e(QEvent::KeyPress, key, mods);
        QApplication::sendEvent(button, &e);
    };
    press(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(button->text(), QStringLiteral("\u2318C"));
    // Command-C belongs to Copy in the test menu, so the owner hears of it. value(0) gives an
    // empty string if no report came, where an index would run past the end.
    EXPECT_EQ(owner.told.value(0), QStringLiteral("\u2318C|Copy"));
    press(Qt::Key_Return, Qt::NoModifier);
    EXPECT_EQ(button->text(), QStringLiteral("\u2318C")) << "Return alone changes nothing";
    // A press that gives the empty form clears the key shown before, unlike the plain Return
    // above, which leaves it in place.
    press(Qt::Key_Q, Qt::NoModifier);
    EXPECT_EQ(button->text(), QString()) << "a letter alone is no key";
    other->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(ZBApplication::keyEventObserver(), nullptr);
    EXPECT_FALSE(button->isChecked());
}
