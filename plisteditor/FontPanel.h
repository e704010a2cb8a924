// Nodewell's font panel: one floating font chooser for the whole program. A font picked in it
// goes as "changeFont:" through the responder chain of the main window (the last active window
// other than the panel), starting at that window's focused widget; the object that answers
// asks `convertFont` what the panel makes of its own font. Showing a font in the panel
// (`setPanelFont`) sends nothing.
#pragma once

#include <QFont>
#include <QPointer>

class QFontDialog;
class QWidget;

class FontPanel {
public:
    static FontPanel& shared();
    // Whether the panel was made (tests, and callers that only update a shown panel).
    static bool exists();

    // Shows the panel in front, made on first use.
    void orderFront();
    void hide();
    bool isVisible() const;
    // The font the panel shows; no "changeFont:" is sent for it.
    void setPanelFont(const QFont& font);
    QFont panelFont() const;
    // What the panel makes of a font: its chosen family, style and size.
    QFont convertFont(const QFont& font) const;
    // The window whose first responder gets the panel's fonts.
    QWidget* mainWindow() const;
    QFontDialog* dialog() const;

private:
    FontPanel();
    void makeDialog();
    void fontPicked();
    QPointer<QFontDialog> mDialog;
    QPointer<QWidget> mMainWindow;
    QFont mFont;
    bool mSetting = false;
};
