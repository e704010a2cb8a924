// Nodewell's four settings in its user defaults ($XDG_CONFIG_HOME/Nodewell.plist): the
// outline's font, the editor pane's font, whether rows expand under a drag and whether a
// typed YEN SIGN becomes a backslash; and the panel that edits them.
#pragma once

#include "ZResponder.h"

#include <QFont>
#include <QString>

#include <optional>

class QDialog;
class QFontDialog;
class QWidget;

// The accessors load the defaults on first use. A font that cannot be made here is none.
std::optional<QFont> preferredTableFont();
std::optional<QFont> preferredEditorFont();
bool prefExpandsDragTarget();
bool prefReplacesInputYenByBS();
QString replaceYenSignWithBackslash(const QString& text);

// The file of the user defaults.
QString nodewellDefaultsPath();
// Reads the defaults again at the next access (tests, and a changed file).
void reloadNodewellPreferences();
// The font of a "DefaultTableFont" dictionary: "NSFontNameAttribute" (default "Courier"),
// "NSFontSizeAttribute" (default 14.0).
std::optional<QFont> fontFromDictionary(const class PlistDict* dictionary);

class Preferences : public ZResponder {
public:
    static Preferences& shared();
    static void ShowPanel();

    QDialog* window() const { return mWindow; }
    QWidget* control_WithTag(long tag) const;
    void show_Contents();
    void ButtonPressed(long tag);
    void fontButton_Selected(long tag);
    // A font chosen in the font panel for the chosen record.
    void changeFont(const QFont& font);
    QString describedFont(long textFieldTag) const;
    // The program's font panel, once it was shown.
    QFontDialog* fontPanel() const;
    // The panel became the main window: the font panel shows the chosen record's font.
    void mainWindow_Changed();

private:
    Preferences();
    void describe_Font(int record);
    void show_SelectedFont();
    QDialog* mWindow = nullptr;
};
