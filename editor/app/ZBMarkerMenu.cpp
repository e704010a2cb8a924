// The marker menu of the edit window, the marking command and the marker sheet.
#include "ZBButtonMenu.h"
#include "ZBMarkerPanel.h"

#include "ZBApplication.h"
#include "ZBEditView.h"
#include "ZMenuUtils.h"
#include "ZBOverlayWindow.h"
#include "ZBParagraphMarks.h"
#include "ZError.h"
#include "ZMainPrefs.h"
#include "ZMenuKeyText.h"
#include "ZSheet.h"
#include "ZTag.h"

#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QString kMarkOpensSheetKey = QStringLiteral("mark menu open dialog");

bool markOpensSheet()
{
    // A preference that is missing or isn't a boolean reads as off, so new marks are then made
    // without the sheet.
    return heldPrefValue(QStringLiteral("Edit.Menu"), kMarkOpensSheetKey).boolean().value_or(false);
}

QKeySequence pressedSequence(const QKeyEvent* event)
{
    // The keypad modifier is dropped so that a digit on the keypad matches a mark key set with the
    // same digit on the main keys.
    return QKeySequence(QKeyCombination(event->modifiers() & ~Qt::KeypadModifier, Qt::Key(event->key())));
}

// The marker sheet's key button: while it is on and has the focus, the next key press that can
// be a menu key becomes its title.
class ZBMarkerKeyButton : public QPushButton, public ZBKeyEventObserver {
public:
    ZBMarkerKeyButton(ZBMarkerPanel* owner, QWidget* parent) : QPushButton(parent), mOwner(owner)
    {
        // The checked state is the capturing state: event() and focusInEvent() both test it.
        setCheckable(true);
        setMinimumWidth(120);
    }
    // The application must not keep a pointer to a destroyed button, so the observer is taken off
    // here even if focusOutEvent() did it before.
    ~ZBMarkerKeyButton() override { ZBApplication::registerKeyEventObserver_flag(this, false); }
    // Implements the observer's virtual function; the window() inherited from QWidget is not
    // virtual.
    QWidget* window() const override { return QPushButton::window(); }
    bool acceptMenuKeyRep(const QString& display) override
    {
        // The title is more than display: myAction() reads the key back from it on OK.
        setText(display.isNull() ? QString() : display);
        if (mOwner)
            mOwner->menukey_isUsedWithMenuTitle(display, menuItemTitleForMenuKeyDisplay(display));
        return true;
    }

protected:
    bool event(QEvent* event) override
    {
        // While capturing, a combination of the menus is the key wanted, not a command.
        if (event->type() == QEvent::ShortcutOverride && isChecked()) {
            auto* key = static_cast<QKeyEvent*>(event);
            // Function keys count without a modifier. Others need Ctrl, Alt or Meta, so a plain M,
            // or Shift+M, goes on to QPushButton.
            const bool function = key->key() >= Qt::Key_F1 && key->key() <= Qt::Key_F35;
            if (function || (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
                event->accept();
                return true;
            }
        }
        return QPushButton::event(event);
    }
    void focusInEvent(QFocusEvent* event) override
    {
        QPushButton::focusInEvent(event);
        // Focus reached with the Tab key while the button is off must not start a capture.
        if (isChecked())
            ZBApplication::registerKeyEventObserver_flag(this, true);
    }
    void focusOutEvent(QFocusEvent* event) override
    {
        QPushButton::focusOutEvent(event);
        ZBApplication::registerKeyEventObserver_flag(this, false);
        // Switching off with the loss of focus keeps a later return of the focus from resuming the
        // capture.
        setChecked(false);
    }

private:
    ZBMarkerPanel* mOwner;
};

}  // namespace

// ---- marking

void editParagraphMarkAt(ZBEditView* view, int64_t index)
{
    if (!view)
        return;
    // A negative index stands for the selection; another index becomes an empty range there, which
    // leads to the default title below.
    const ZRange selection = index < 0 ? view->selectedRange() : ZRange{uint64_t(index), 0};
    const ZRange paragraph = view->paragraphRangeAtCharIndex(selection.location);
    QString title;
    QString key;
    bool existing = false;
    if (const std::optional<PlistDict> mark = view->findParagraphMarkInRange_foundRange(paragraph, nullptr)) {
        existing = true;
        if (const QString* t = mark->string_ForKey(QStringLiteral("title")))
            title = *t;
        const QString* k = mark->string_ForKey(QStringLiteral("key"));
        // Empty but not null: begin() takes a null key as a new mark, so an existing mark without
        // a key must differ from it for Remove to be enabled.
        key = k ? *k : QStringLiteral("");
    } else {
        // Selected text becomes the title, cut to 255 characters; with no selection the default
        // title range supplies it.
        const ZRange range = selection.length == 0 ? defaultMarkTitleRange(view, selection.location) : selection;
        title = view->textStorage(range).string().left(255);
    }
    if (!existing && !markOpensSheet()) {
        // The mark goes to the start of the paragraph, not to the selection: with the caret at 57
        // in a paragraph from 40, it is set at 40.
        view->receiveMarkName_menukey_atCharIndex(title, QString(), paragraph.location);
        return;
    }
    ZBMarkerPanel::beginSheetForMarkReceiver_window_markName_menuKey_atCharIndex(view, view->window(), title, key,
                                                                                 int64_t(paragraph.location));
}

// ---- the sheet

ZBMarkerPanel::ZBMarkerPanel(ZBEditView* receiver, QWidget* window) : mParentWindow(window), mReceiver(receiver)
{
    mWindow = new QDialog(window);
    mWindow->setObjectName(QStringLiteral("Marker"));
    mWindow->setWindowTitle(QObject::tr("Paragraph Mark"));
    // The way back from dialog to panel for shownPanelForWindow(). It is stored as QObject*, and
    // must be read back as that same type.
    mWindow->setProperty("zbMarkerPanel", QVariant::fromValue(static_cast<QObject*>(this)));
    auto* layout = new QVBoxLayout(mWindow);
    auto* form = new QFormLayout;
    auto* title = new QLineEdit(mWindow);
    setTag(title, 100);
    title->setMinimumWidth(280);
    form->addRow(QObject::tr("Title:"), title);
    auto* keyButton = new ZBMarkerKeyButton(this, mWindow);
    setTag(keyButton, 120);
    keyButton->setToolTip(QObject::tr("Press the button, then the key combination"));
    form->addRow(QObject::tr("Menu key:"), keyButton);
    layout->addLayout(form);
    auto* opens = new QCheckBox(QObject::tr("New marks open this sheet"), mWindow);
    setTag(opens, 420);
    layout->addWidget(opens);
    auto* buttons = new QHBoxLayout;
    auto* remove = new QPushButton(QObject::tr("Remove"), mWindow);
    setTag(remove, 30);
    // Stays off until begin() is given an existing mark.
    remove->setEnabled(false);
    // A QPushButton in a dialog is auto-default, so Return would press this one while it has the
    // focus. Switching that off here and for Cancel leaves Return to OK.
    remove->setAutoDefault(false);
    buttons->addWidget(remove);
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QObject::tr("Cancel"), mWindow);
    setTag(cancel, 20);
    cancel->setAutoDefault(false);
    auto* ok = new QPushButton(QObject::tr("OK"), mWindow);
    setTag(ok, 10);
    ok->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    layout->addLayout(buttons);
    // The cast gives the list one element type. The tags must be set by now, since each connection
    // captures its button's tag as a number.
    for (QPushButton* b : {ok, cancel, remove, static_cast<QPushButton*>(keyButton)}) {
        const long tag = tagOf(b);
        QObject::connect(b, &QPushButton::clicked, this, [this, tag] { myAction(tag); });
    }
    setupCtrlOwnerWithWindow(mWindow);
}

ZBMarkerPanel::~ZBMarkerPanel()
{
    if (!mShownWarning.isNull())
        ZBWarningView::hideWarningIfShown();
    // The pointer is null if the parent window has already destroyed the dialog. Otherwise
    // deletion waits for the event loop, as the dialog's own code may still be running.
    if (mWindow)
        mWindow->deleteLater();
}

ZBMarkerPanel* ZBMarkerPanel::beginSheetForMarkReceiver_window_markName_menuKey_atCharIndex(
    ZBEditView* receiver, QWidget* window, const QString& title, const QString& key, int64_t index)
{
    // The panel has no parent and deletes itself after the sheet ends, so callers must not keep
    // the returned pointer beyond that.
    auto* panel = new ZBMarkerPanel(receiver, window);
    panel->begin(title, key, index);
    return panel;
}

QDialog* ZBMarkerPanel::window() const
{
    return mWindow;
}

ZBMarkerPanel* ZBMarkerPanel::shownPanelForWindow(const QWidget* window)
{
    QDialog* sheet = attachedSheet(window);
    // A sheet of another kind lacks the property, which gives a null object and so a null result.
    return sheet ? dynamic_cast<ZBMarkerPanel*>(qvariant_cast<QObject*>(sheet->property("zbMarkerPanel"))) : nullptr;
}

void ZBMarkerPanel::begin(const QString& title, const QString& key, int64_t index)
{
    mMarkLocation = index;
    setText_forTag(title, 100);
    // Null marks a new paragraph mark, which has nothing to remove; an empty key still belongs to
    // an existing one.
    if (!key.isNull()) {
        setEnabled_forTag(true, 30);
        mMenuKey = key;
    }
    const QString display = key.isEmpty() ? QString() : menuKeyDisplayFromKeyText(key);
    setText_forTag(display.isNull() ? QStringLiteral("") : display, 120);
    setBool_forTag(markOpensSheet(), 420);
    if (QWidget* field = ctrlWithTag(100))
        field->setFocus();
    // The handler uses this panel, which stays alive until the handler itself calls deleteLater().
    beginSheet(mWindow, mParentWindow, [this](int code) { markerPanel_DidEnd_returnCode_contextInfo(code); });
}

void ZBMarkerPanel::myAction(long tag)
{
    switch (tag) {
    case 10: {
        const QString display = textForTag(120);
        // The button holds the displayed form, so it is turned back into the stored text. No title
        // on the button means no key.
        mMenuKey = display.isEmpty() ? QString() : menuKeyTextFromDisplay(display);
        // Written on OK alone: Cancel and Remove leave the setting as it was, even if the box was
        // changed.
        setHeldPrefValue(QStringLiteral("Edit.Menu"), kMarkOpensSheetKey, PlistValue(boolForTag(420)));
        endSheet(mWindow, 10);
        break;
    }
    case 20:
    // The button's tag becomes the sheet's return code, which
    // markerPanel_DidEnd_returnCode_contextInfo() tests.
    case 30: endSheet(mWindow, int(tag)); break;
    case 120:
        // The click has already toggled the button. It is given the focus if it is now on, since
        // focusInEvent() is where the capture is registered.
        if (QWidget* button = ctrlWithTag(120); button && boolForTag(120))
            button->setFocus();
        break;
    default: break;
    }
}

void ZBMarkerPanel::markerPanel_DidEnd_returnCode_contextInfo(int code)
{
    QString title;
    QString key;
    // On Remove both strings stay null, and the null title is what tells the receiver to drop the
    // mark.
    if (code == 10) {
        title = textForTag(100);
        key = mMenuKey;
    }
    if (!mShownWarning.isNull()) {
        ZBWarningView::hideWarningIfShown();
        mShownWarning = QString();
    }
    if (mWindow)
        mWindow->hide();
    // Receiver and position are copied to locals so that nothing after deleteLater() depends on
    // this panel. The QPointer also turns null if the view is gone.
    const QPointer<ZBEditView> receiver = mReceiver;
    // Clamped before the cast, as -1 would become a huge unsigned position.
    const uint64_t at = uint64_t(std::max<int64_t>(0, mMarkLocation));
    deleteLater();
    // No title removes the mark.
    if (code != 20 && receiver)
        receiver->receiveMarkName_menukey_atCharIndex(title, key, at);
}

void ZBMarkerPanel::menukey_isUsedWithMenuTitle(const QString& display, const QString& title)
{
    // The key is free, so a warning left from an earlier key is taken down.
    if (title.isNull()) {
        if (!mShownWarning.isNull())
            ZBWarningView::hideWarningIfShown();
        mShownWarning = QString();
        return;
    }
    QWidget* button = ctrlWithTag(120);
    if (!button)
        return;
    const QString message = zformat(localizedString(QStringLiteral("MenuKey-Warning-InUse")), display, title);
    ZBWarningView* warning = ZBWarningView::warningView();
    warning->setMessage_withFont(&message, QFont());
    const QRect bounds = button->rect();
    const QWidget* super = button->parentWidget();
    const double superRight = super ? super->rect().x() + super->rect().width() : bounds.width();
    // In the button's own coordinates: 2 below its bottom edge and reaching to 4 short of the
    // parent's right edge. A button 24 high at x 90 in a parent 400 wide gives y 26 and width 400
    // - 90 - 4 = 306.
    const QRectF location(bounds.x(), bounds.y() + bounds.height() + 2, superRight - button->geometry().x() - 4, 1000);
    warning->showWarningForView_locationRect(button, location);
    // A non-null message is the sign that a warning is up; the destructor and the end of the sheet
    // hide it on that.
    mShownWarning = message;
}

// ---- the marker menu

ZBMarkerMenu::ZBMarkerMenu(QWidget* parent) : ZBButtonMenu(parent)
{
    addResponderAction(QStringLiteral("processMarkerMenuItem:"),
                       [this](QObject* sender) { processMarkerMenuItem(qobject_cast<QAction*>(sender)); });
}

void ZBMarkerMenu::awakeFromNib()
{
    // Counts the menu's fixed items before marks are added. Later code uses the number as the
    // index of the first added item, so this must run before setupItems().
    mStaticItemCount = menu() ? menu()->actions().size() : 0;
}

void ZBMarkerMenu::applyMarkKeyToItem(const QString& keyText, QAction* item)
{
    ZMenuKey key;
    // Text that can't be parsed leaves the item in the menu without a key.
    if (!item || !parseMenuKeyText(&key, keyText))
        return;
    applyMenuKeyToItem(key, item);
    // The menu shows the key; the edit view's filter fires it (before the main menu's keys).
    item->setShortcutContext(Qt::WidgetShortcut);
}

void ZBMarkerMenu::setupItems()
{
    // The items of the last setup go first; the separator's index below relies on the marks
    // following the fixed items directly.
    putbackItems();
    QMenu* m = menu();
    ZBEditView* view = targetEditView();
    if (!m)
        return;
    if (QAction* first = m->actions().value(0); first && view && !first->isSeparator())
        setActionTarget(first, view);
    validateMenu();
    if (!view)
        return;
    // The key filter moves along with the target, so the former view stops firing this menu's mark
    // keys.
    if (mKeyWindow != view) {
        if (mKeyWindow)
            mKeyWindow->removeEventFilter(this);
        mKeyWindow = view;
        view->installEventFilter(this);
    }
    const uint64_t n = view->textLength();
    uint64_t from = 0;
    bool added = false;
    while (from < n) {
        ZRange found;
        const std::optional<PlistDict> mark = view->findParagraphMarkInRange_foundRange({from, n - from}, &found);
        if (!mark)
            break;
        const QString* title = mark->string_ForKey(QStringLiteral("title"));
        // The tag carries the mark's position, which processMarkerMenuItem() scrolls to.
        QAction* item = addOwnItem(menuTitleFromText(title ? *title : QString()),
                                   QStringLiteral("processMarkerMenuItem:"), long(found.location));
        if (const QString* key = mark->string_ForKey(QStringLiteral("key"))) {
            applyMarkKeyToItem(*key, item);
        }
        added = true;
        // Continues behind the mark found: 40 with length 12 gives 52. Both maxima force at least
        // one step, so an empty range, or one starting before the search position, can't loop
        // forever.
        from = std::max(from + 1, found.location + std::max<uint64_t>(found.length, 1));
    }
    if (added && mStaticItemCount > 0) {
        QAction* separator = new QAction(m);
        separator->setSeparator(true);
        // With 3 fixed items the first mark sits at index 3; the separator takes that place and
        // moves the marks to 4 and up.
        m->insertAction(m->actions().value(qsizetype(mStaticItemCount)), separator);
    }
}

void ZBMarkerMenu::processMarkerMenuItem(QAction* item)
{
    ZBEditView* view = targetEditView();
    if (!item || !view)
        return;
    const long at = tagOf(item);
    // The text may have become shorter since the menu was set up. A position equal to the length
    // is still valid, being the end of the text.
    if (at < 0 || uint64_t(at) > view->textLength())
        return;
    view->scrollToRange_display({uint64_t(at), 0}, true);
}

bool ZBMarkerMenu::performKeyEquivalent(QKeyEvent* event)
{
    QMenu* m = menu();
    if (!m || !event)
        return false;
    const QKeySequence pressed = pressedSequence(event);
    const QList<QAction*> items = m->actions();
    // Starts behind the fixed items, so their keys aren't fired from here. The first mark with the
    // key wins if two share it.
    for (qsizetype i = qsizetype(std::max<int64_t>(0, mStaticItemCount)); i < items.size(); ++i) {
        QAction* item = items[i];
        if (!item->isSeparator() && !item->shortcut().isEmpty() &&
            item->shortcut().matches(pressed) == QKeySequence::ExactMatch) {
            item->trigger();
            return true;
        }
    }
    return false;
}

bool ZBMarkerMenu::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == mKeyWindow && menu() &&
        (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress)) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (event->type() == QEvent::KeyPress) {
            // A key that belongs to no mark goes on to the view as usual.
            if (performKeyEquivalent(key))
                return true;
        } else {
            // A mark's key comes to the view as a key press instead of the main menu's shortcut.
            const QKeySequence pressed = pressedSequence(key);
            const QList<QAction*> items = menu()->actions();
            // Claims the key without triggering the item; the key press that follows does that
            // through performKeyEquivalent().
            for (qsizetype i = qsizetype(std::max<int64_t>(0, mStaticItemCount)); i < items.size(); ++i)
                if (!items[i]->shortcut().isEmpty() &&
                    items[i]->shortcut().matches(pressed) == QKeySequence::ExactMatch) {
                    event->accept();
                    return true;
                }
        }
    }
    return ZBButtonMenu::eventFilter(watched, event);
}
