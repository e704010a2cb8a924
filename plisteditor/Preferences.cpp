/*
 * Keeps one process-wide record of the settings, fills it from the defaults plist on first access
 * and writes it back when the panel is confirmed. A font edit has two stages: a pick in the font
 * panel reaches changeFont and waits as pending, button 1 makes it current and saves, and button 2
 * or a rejected dialog drops it. The font accessors read current alone, so an unconfirmed pick
 * shows in the panel's text but is not handed out. The chosen index links the two panels: it tells
 * which record receives a pick, and at -1 picks are ignored.
 */
#include "Preferences.h"

#include "FontPanel.h"
#include "PlistCodec.h"
#include "ZBCtrlOwner.h"
#include "ZFontTable.h"
#include "ZTag.h"
#include "ui_Preferences.h"

#include <QAbstractButton>
#include <QDialog>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFontDialog>
#include <QFontInfo>
#include <QLabel>
#include <QStandardPaths>

namespace {

struct FontRecord {
    long buttonTag;
    long textTag;
    const char* key;
    std::optional<QFont> current;
    // Wherever the panel shows or compares a font, pending wins over current.
    std::optional<QFont> pending;
};

struct Prefs {
    bool loaded = false;
    // The order counts: the accessors and fontButton_Selected take index 0 as the table font and 1
    // as the editor font.
    FontRecord fonts[2] = {{101, 102, "DefaultTableFont", {}, {}}, {103, 104, "DefaultEditorFont", {}, {}}};
    bool expandsDragTarget = false;
    bool replacesYen = false;
    int chosen = -1;  // the record of the font panel, -1 none
};

Prefs& prefs()
{
    static Prefs p;
    return p;
}

PlistDict readDefaults()
{
    const PlistReadResult r = readPlistFile(nodewellDefaultsPath());
    if (r.ok() && r.value.dict())
        return *r.value.dict();
    return PlistDict{};
}

void loadPreferencesOnce()
{
    Prefs& p = prefs();
    if (p.loaded)
        return;
    // Set before the read, so a file that cannot be read is not tried again at each access.
    p.loaded = true;
    const PlistDict d = readDefaults();
    for (FontRecord& f : p.fonts) {
        f.current = fontFromDictionary(d.dictionary_ForKey(QString::fromLatin1(f.key)));
        f.pending.reset();
    }
    const PlistValue* e = d.number_ForKey(QStringLiteral("ExpandsDragTaregt"));
    // An absent key or a value of another type leaves the setting off. The key's spelling must
    // stay the same as in savePreferences, or saved settings are no longer found.
    p.expandsDragTarget = e && e->isBooleanType() && *e->boolean();
    const PlistValue* y = d.number_ForKey(QStringLiteral("ReplacesInputYenByBS"));
    p.replacesYen = y && y->isBooleanType() && *y->boolean();
}

void savePreferences()
{
    // Starts from the file's present content, so that keys not handled here survive the save.
    PlistDict d = readDefaults();
    for (const FontRecord& f : prefs().fonts) {
        if (f.current)
            d.set(QString::fromLatin1(f.key), PlistDict{{"NSFontNameAttribute", suiteNameOfFont(*f.current)},
                                                        {"NSFontSizeAttribute", f.current->pointSizeF()}});
        else
            d.remove(QString::fromLatin1(f.key));
    }
    d.set(QStringLiteral("ExpandsDragTaregt"), prefs().expandsDragTarget);
    d.set(QStringLiteral("ReplacesInputYenByBS"), prefs().replacesYen);
    const QByteArray bytes = writePlist(d, PlistFormat::XML);
    QFile old(nodewellDefaultsPath());
    if (old.open(QIODevice::ReadOnly) && old.readAll() == bytes)
        return;  // unchanged bytes are not written again
    QDir().mkpath(QFileInfo(nodewellDefaultsPath()).path());
    writePlistFile(d, nodewellDefaultsPath(), PlistFormat::XML);
}

// Tells the panel when its window becomes the main window.
class PanelActivationFilter : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The activation is only observed: the base method returns false, so the dialog still
        // handles the event.
        if (event->type() == QEvent::WindowActivate)
            Preferences::shared().mainWindow_Changed();
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace

QString nodewellDefaultsPath()
{
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/Nodewell.plist");
}

void reloadNodewellPreferences()
{
    prefs().loaded = false;
}

std::optional<QFont> fontFromDictionary(const PlistDict* d)
{
    // Name and size fall back separately: a dictionary with only a size of 12 asks for Courier at
    // 12 points.
    QString name = QStringLiteral("Courier");
    double size = 14.0;
    if (d) {
        if (const QString* n = d->string_ForKey(QStringLiteral("NSFontNameAttribute")))
            name = *n;
        if (const PlistValue* s = d->number_ForKey(QStringLiteral("NSFontSizeAttribute")); s && s->real())
            size = *s->real();
    }
    return fontForName(name, size);
}

std::optional<QFont> preferredTableFont()
{
    loadPreferencesOnce();
    return prefs().fonts[0].current;
}

std::optional<QFont> preferredEditorFont()
{
    loadPreferencesOnce();
    return prefs().fonts[1].current;
}

bool prefExpandsDragTarget()
{
    loadPreferencesOnce();
    return prefs().expandsDragTarget;
}

bool prefReplacesInputYenByBS()
{
    loadPreferencesOnce();
    return prefs().replacesYen;
}

QString replaceYenSignWithBackslash(const QString& text)
{
    QString s = text;
    return s.replace(QChar(0xA5), QLatin1Char('\\'));
}

// ---- the panel

Preferences::Preferences()
{
    mWindow = new QDialog;
    Ui::Preferences ui;
    // ui ends with the constructor, but the controls live on as children of mWindow and are found
    // by tag from then on.
    ui.setupUi(mWindow);
    for (QAbstractButton* b : mWindow->findChildren<QAbstractButton*>()) {
        const long tag = tagOf(b);
        if (tag == 1 || tag == 2 || tag == 101 || tag == 103)
            QObject::connect(b, &QAbstractButton::clicked, mWindow, [this, tag] { ButtonPressed(tag); });
    }
    // A font picked in the font panel while this panel is the main window comes here.
    addResponderAction(QStringLiteral("changeFont:"), [](QObject*) {
        Preferences& p = shared();
        const int r = prefs().chosen;
        if (r < 0)
            return;
        const FontRecord& f = prefs().fonts[r];
        const std::optional<QFont>& now = f.pending ? f.pending : f.current;
        p.changeFont(FontPanel::shared().convertFont(now ? *now : FontPanel::shared().panelFont()));
    });
    setWindowNextResponder(mWindow, this);
    mWindow->installEventFilter(new PanelActivationFilter(mWindow));
    // Escape and closing the window end here. ButtonPressed uses hide(), which does not emit
    // rejected, so it resets the same state itself.
    QObject::connect(mWindow, &QDialog::rejected, mWindow, [] {
        for (FontRecord& f : prefs().fonts)
            f.pending.reset();
        prefs().chosen = -1;
    });
}

Preferences& Preferences::shared()
{
    static Preferences* p = new Preferences;
    return *p;
}

void Preferences::ShowPanel()
{
    // Must come first, because show_Contents reads prefs() without loading it.
    loadPreferencesOnce();
    Preferences& p = shared();
    p.show_Contents();
    p.mWindow->show();
    p.mWindow->raise();
    p.mWindow->activateWindow();
}

QWidget* Preferences::control_WithTag(long tag) const
{
    return viewWithTag(mWindow, tag);
}

QString Preferences::describedFont(long textFieldTag) const
{
    auto* label = qobject_cast<QLabel*>(control_WithTag(textFieldTag));
    return label ? label->text() : QString();
}

void Preferences::describe_Font(int record)
{
    const FontRecord& f = prefs().fonts[record];
    const std::optional<QFont>& font = f.pending ? f.pending : f.current;
    QString text;
    // QFontInfo names the family really matched on this system, while the size is the requested
    // one, so 14 shows as "14.0 pt". Without a font the field is emptied.
    if (font)
        text = QString::asprintf("%s %.1f pt", QFontInfo(*font).family().toUtf8().constData(), font->pointSizeF());
    write_Text(control_WithTag(f.textTag), text);
}

void Preferences::show_Contents()
{
    describe_Font(0);
    describe_Font(1);
    write_Bool(control_WithTag(201), prefs().expandsDragTarget);
    write_Bool(control_WithTag(301), prefs().replacesYen);
}

void Preferences::fontButton_Selected(long tag)
{
    for (long t : {101L, 103L}) {
        if (t != tag)
            write_Bool(control_WithTag(t), false);
    }
    prefs().chosen = tag == 101 ? 0 : tag == 103 ? 1 : -1;
}

void Preferences::show_SelectedFont()
{
    const int r = prefs().chosen;
    if (r < 0)
        return;
    const FontRecord& f = prefs().fonts[r];
    const std::optional<QFont>& font = f.pending ? f.pending : f.current;
    if (font)
        FontPanel::shared().setPanelFont(*font);
}

QFontDialog* Preferences::fontPanel() const
{
    return FontPanel::exists() ? FontPanel::shared().dialog() : nullptr;
}

void Preferences::mainWindow_Changed()
{
    show_SelectedFont();
}

void Preferences::changeFont(const QFont& font)
{
    const int r = prefs().chosen;
    if (r < 0)
        return;
    FontRecord& f = prefs().fonts[r];
    const std::optional<QFont>& now = f.pending ? f.pending : f.current;
    if (now && *now == font)
        return;
    f.pending = font;
    describe_Font(r);
}

void Preferences::ButtonPressed(long tag)
{
    switch (tag) {
    case 1:
        for (FontRecord& f : prefs().fonts) {
            // A pick away and back, such as 14 to 16 to 14 points, leaves a pending font equal to
            // current.
            if (f.pending && f.pending != f.current)
                f.current = f.pending;
            f.pending.reset();
        }
        // savePreferences writes what prefs() holds, so the fonts and both check boxes must be
        // stored there before it runs.
        prefs().expandsDragTarget = read_Bool(control_WithTag(201));
        prefs().replacesYen = read_Bool(control_WithTag(301));
        savePreferences();
        prefs().chosen = -1;
        FontPanel::shared().hide();
        mWindow->hide();
        break;
    case 2:
        for (FontRecord& f : prefs().fonts)
            f.pending.reset();
        prefs().chosen = -1;
        FontPanel::shared().hide();
        mWindow->hide();
        break;
    case 101:
    case 103:
        // clicked arrives after a checkable button has changed, so this reads the new state: on
        // selects the record, and a second press turns it off and hides the font panel.
        if (read_Bool(control_WithTag(tag))) {
            // Sets chosen, which show_SelectedFont needs to find the font.
            fontButton_Selected(tag);
            show_SelectedFont();
            FontPanel::shared().orderFront();
        } else {
            prefs().chosen = -1;
            FontPanel::shared().hide();
        }
        break;
    default: break;
    }
}
