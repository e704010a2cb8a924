/*
 * Keeps one font dialog, the font it stands for and the window the user last worked in. A pick is
 * stored first and then sent to that window, because the object that answers calls back into
 * convertFont, which reads the stored font. The dialog is made when first shown; a font set before
 * that waits in mFont.
 */
#include "FontPanel.h"

#include "ZResponder.h"

#include <QApplication>
#include <QFontDialog>

namespace {

bool sMade = false;

}  // namespace

FontPanel& FontPanel::shared()
{
    static FontPanel* panel = new FontPanel;  // lives as long as the program
    return *panel;
}

bool FontPanel::exists()
{
    return sMade;
}

FontPanel::FontPanel()
{
    sMade = true;
    mFont = QApplication::font();
    // The main window is the last window other than the panel that took the focus.
    auto track = [this](QWidget* w) {
        // The new focus widget is null when the focus leaves the program; the last window is kept
        // then.
        if (!w)
            return;
        QWidget* top = w->window();
        if (top && top != mDialog)
            mMainWindow = top;
    };
    // Focus changes from before the panel was made were not seen, so the active window is the
    // first value.
    track(QApplication::activeWindow());
    QObject::connect(qApp, &QApplication::focusChanged, qApp, [track](QWidget*, QWidget* now) { track(now); });
}

void FontPanel::makeDialog()
{
    if (mDialog)
        return;
    mDialog = new QFontDialog;
    mDialog->setObjectName(QStringLiteral("FontPanel"));
    mDialog->setWindowTitle(QStringLiteral("Fonts"));
    mDialog->setWindowFlag(Qt::Tool, true);
    mDialog->setOption(QFontDialog::NoButtons);
    mDialog->setAttribute(Qt::WA_DeleteOnClose, false);
    mSetting = true;
    mDialog->setCurrentFont(mFont);
    mSetting = false;
    QObject::connect(mDialog, &QFontDialog::currentFontChanged, mDialog, [this](const QFont& f) {
        // setCurrentFont can raise this signal too; the flag tells that from a pick.
        if (mSetting)
            return;
        mFont = f;
        fontPicked();
    });
}

void FontPanel::orderFront()
{
    makeDialog();
    mDialog->show();
    mDialog->raise();
}

void FontPanel::hide()
{
    if (mDialog)
        mDialog->hide();
}

bool FontPanel::isVisible() const
{
    return mDialog && mDialog->isVisible();
}

void FontPanel::setPanelFont(const QFont& font)
{
    mFont = font;
    if (!mDialog)
        return;
    mSetting = true;
    mDialog->setCurrentFont(font);
    mSetting = false;
}

QFont FontPanel::panelFont() const
{
    return mFont;
}

QFont FontPanel::convertFont(const QFont& font) const
{
    QFont out = font;
    out.setFamily(mFont.family());
    if (!mFont.styleName().isEmpty())
        out.setStyleName(mFont.styleName());
    out.setWeight(mFont.weight());
    out.setItalic(mFont.italic());
    // A font sized in pixels has a point size of -1; the caller's size is kept then.
    if (mFont.pointSizeF() > 0)
        out.setPointSizeF(mFont.pointSizeF());
    return out;
}

QFontDialog* FontPanel::dialog() const
{
    return mDialog;
}

QWidget* FontPanel::mainWindow() const
{
    return mMainWindow;
}

void FontPanel::fontPicked()
{
    QWidget* window = mMainWindow;
    if (!window)
        return;
    // focusWidget still names the window's last focused child while the panel itself is active.
    QWidget* start = window->focusWidget() ? window->focusWidget() : window;
    sendAction(QStringLiteral("changeFont:"), mDialog, start);
}
