/*
 * Builds the one preferences window and passes what happens in it to its panels. The constructor
 * loads the form, makes a panel for each known page, fills the index and connects the tagged
 * controls, so that nearly all of them end in myAction, which offers the control to the panels in
 * turn. A choice in the index shows the page, refreshes its panel and remembers its identifier.
 * Activating the window refreshes the panel again, and deactivating it applies the text field
 * being edited. Static functions reach the window through a shared pointer that constructor and
 * destructor maintain.
 */
#include "ZBPrefWindow.h"

#include "ZBColorWell.h"
#include "ZBPlatformFont.h"
#include "ZBPrefPanels.h"
#include "ZBPrefEditor.h"
#include "ZBToolbarControls.h"
#include "ZMainPrefs.h"
#include "ZResponder.h"
#include "ZTag.h"

#include "ui_Preferences.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QSpinBox>
#include <QStackedWidget>
#include <QToolButton>

#include <algorithm>

namespace {

ZBPrefWindow*& sharedWindow()
{
    static ZBPrefWindow* window = nullptr;
    return window;
}

// The font buttons send their action through a responder: this one hands it to the window.
// It also follows the window in the responder chain, where the font panel's choice arrives
// (`changeFont:`) while a font button has the keyboard: that button takes the font.
class PrefActionTarget : public ZResponder {
public:
    explicit PrefActionTarget(ZBPrefWindow* window) : mWindow(window) {}
    bool respondsToAction(const QString& action) const override
    {
        return action == QLatin1String("myAction:") || action == QLatin1String("changeFont:");
    }
    bool performAction(const QString& action, QObject* sender) override
    {
        // The font is taken by the button that has the keyboard, provided it lies in this window
        // and the sender is a font converter. The converter works on the button's own current
        // font, so it changes that one rather than replacing it with a fixed choice. The action
        // counts as handled even when no button takes it.
        if (action == QLatin1String("changeFont:")) {
            auto* button = dynamic_cast<ZBFontButton*>(QApplication::focusWidget());
            const auto* converter = dynamic_cast<const ZBFontConverter*>(sender);
            if (button && converter && button->window() == mWindow->window())
                if (const std::optional<QFont> now = button->currentNSFont())
                    button->changeFont(converter->convertFont(*now));
            return true;
        }
        if (action != QLatin1String("myAction:"))
            return false;
        if (auto* w = qobject_cast<QWidget*>(sender))
            mWindow->myAction(w);
        return true;
    }
    ZBPrefWindow* prefWindow() const { return mWindow; }

private:
    ZBPrefWindow* mWindow;
};

// One target for the window, which every control keeps.
PrefActionTarget& actionTarget(ZBPrefWindow* window)
{
    static std::unique_ptr<PrefActionTarget> target;
    // The font buttons and the responder chain keep the target's address, so the same window must
    // get the same object at each call. A new one is made when another window asks, and the former
    // is destroyed then.
    if (!target || target->prefWindow() != window)
        target = std::make_unique<PrefActionTarget>(window);
    return *target;
}

// Pop-up items carry their tags in the form as the list "itemTags" of the pop-up.
void applyItemTags(QComboBox* popUp)
{
    // Tags are matched to items by position: "1, 2, 5" gives the first three items 1, 2 and 5.
    // Empty parts are skipped before counting, so "1,,5" gives the second item 5. Items beyond the
    // list get no tag here, and surplus tags are ignored.
    const QStringList tags = popUp->property("itemTags").toString().split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (int i = 0; i < popUp->count() && i < tags.size(); ++i)
        popUp->setItemData(i, tags[i].trimmed().toLongLong(), kTagRole);
}

// A page's identifier ("tex-detail" is no widget name).
QString pageIdentifier(const QWidget* page)
{
    return page->property("identifier").toString();
}

// Controls whose panels connect them themselves (the encoding and format pop-ups).
bool connectsItself(long tag)
{
    return tag == 140 || tag == 815;
}

}  // namespace

// ---- ZBPrefPanel

ZBPrefPanel::ZBPrefPanel(ZBPrefWindow* owner, QWidget* view) : mOwner(owner)
{
    setupCtrlOwnerWithSuperView(view);
}

ZBPrefPanel::~ZBPrefPanel() = default;

void ZBPrefPanel::updatePanel() {}

bool ZBPrefPanel::panelAction(QWidget*)
{
    return false;
}

double ZBPrefPanel::verifiedValueForItem_min_max(QWidget* control, double minimum, double maximum)
{
    // In a range from 1 to 10, a 12 becomes 10 and is written back, while a 5 leaves the control
    // untouched. Not-a-number passes both comparisons unchanged, so it is tested separately and
    // becomes the minimum.
    const double value = read_Double(control);
    double result = value;
    if (result < minimum)
        result = minimum;
    if (result > maximum)
        result = maximum;
    if (result != value || std::isnan(value))
        write_Double(control, std::isnan(value) ? minimum : result);
    return std::isnan(value) ? minimum : result;
}

void ZBPrefPanel::setShowsProgressIndicator_showsFlag(int kind, bool show)
{
    if (mOwner)
        mOwner->setShowsProgressIndicator_showsFlag(kind, show);
}

QWidget* ZBPrefPanel::window() const
{
    return ctrlOwnerView() ? ctrlOwnerView()->window() : nullptr;
}

// ---- ZBPrefWindow

QString rememberedPrefPanelIdentifier()
{
    const PlistValue v = heldPrefValue(QStringLiteral("Edit.Dialog"), QStringLiteral("pref dialog panel identifier"));
    const QString* s = v.string();
    return s && !s->isEmpty() ? *s : QStringLiteral("edit");
}

void setRememberedPrefPanelIdentifier(const QString& identifier)
{
    setHeldPrefValue(QStringLiteral("Edit.Dialog"), QStringLiteral("pref dialog panel identifier"),
                     PlistValue(identifier));
}

ZBPrefWindow::ZBPrefWindow()
{
    // Set before the panels are made, so that code running during their construction already finds
    // the window through shared().
    sharedWindow() = this;
    auto* window = new QWidget(nullptr, Qt::Window);
    mWindow = window;
    Ui::Preferences form;
    form.setupUi(window);
    // Closing just hides the window; it keeps its panels and is shown again by the next
    // openWithItemIdentifier.
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    mTabView = form.tabView;
    mIndexView = form.indexView;
    mEnvironProgress = form.environProgress;
    mShellTeXProgress = form.shellTeXProgress;
    for (QProgressBar* bar : {mEnvironProgress, mShellTeXProgress}) {
        bar->setRange(0, 0);
        bar->hide();
    }
    for (QComboBox* popUp : window->findChildren<QComboBox*>())
        applyItemTags(popUp);
    window->installEventFilter(this);
    setupAllTabViewItems();
    setWindowNextResponder(window, &actionTarget(this));
}

ZBPrefWindow::~ZBPrefWindow()
{
    // The panels work on views inside the window, so they go first. Left to the member
    // destructors, they would go after the window had been deleted below.
    mPrefPanelList.clear();
    if (sharedWindow() == this)
        sharedWindow() = nullptr;
    delete mWindow.data();
}

ZBPrefWindow* ZBPrefWindow::shared()
{
    return sharedWindow();
}

void ZBPrefWindow::closeShared()
{
    delete sharedWindow();
}

void ZBPrefWindow::setupAllTabViewItems()
{
    std::vector<std::unique_ptr<ZBPrefPanel>> list;
    for (const QString& identifier : prefPanelIdentifiers()) {
        QWidget* view = itemView_WithIdentifier(identifier);
        if (!view)
            continue;
        if (std::unique_ptr<ZBPrefPanel> panel = makePrefPanel(identifier, this, view))
            list.push_back(std::move(panel));
    }
    // Must be in place before the index is filled, because panelWithIdentifier searches this list.
    // Its order is that of prefPanelIdentifiers(), and myAction offers controls in the same order.
    mPrefPanelList = std::move(list);
    // The index lists the pages in the form's order; a page without a panel is left out.
    mIndexView->clear();
    for (int i = 0; i < mTabView->count(); ++i) {
        QWidget* page = mTabView->widget(i);
        if (!panelWithIdentifier(pageIdentifier(page)))
            continue;
        auto* item = new QListWidgetItem(page->property("label").toString(), mIndexView);
        item->setData(Qt::UserRole, pageIdentifier(page));
        connectControls(page);
    }
    mPanelsMade = true;
    // Connected last, so that filling the index selects no page and refreshes no panel.
    QObject::connect(mIndexView, &QListWidget::currentRowChanged, this, [this] { tableViewSelectionDidChange(); });
}

void ZBPrefWindow::connectControls(QWidget* view)
{
    for (QWidget* control : view->findChildren<QWidget*>()) {
        const long tag = tagOf(control);
        // The search also finds labels, containers and the inner parts of compound controls. Those
        // without a tag are passed over, as a panel tells its controls apart by tag.
        if (tag == 0 || connectsItself(tag))
            continue;
        // Has to come before the general button case, which would match a font button too. Its
        // click goes to buttonClicked(), and the change arrives separately as "myAction:" through
        // the target.
        if (auto* font = dynamic_cast<ZBFontButton*>(control)) {
            font->setExternalAction_target(QStringLiteral("myAction:"), &actionTarget(this));
            QObject::connect(font, &QPushButton::clicked, font, [font] { font->buttonClicked(); });
        } else if (auto* well = dynamic_cast<ZBColorWell*>(control)) {
            well->setOnChange([this](ZBColorWell* w) { myAction(w); });
        } else if (auto* button = qobject_cast<QAbstractButton*>(control)) {
            QObject::connect(button, &QAbstractButton::clicked, this, [this, button] { myAction(button); });
        } else if (auto* popUp = qobject_cast<QComboBox*>(control)) {
            // activated reports the user's choices but not changes made from code, so a panel can
            // set the pop-up while refreshing without causing an action.
            QObject::connect(popUp, &QComboBox::activated, this, [this, popUp] { myAction(popUp); });
        } else if (auto* field = qobject_cast<QLineEdit*>(control)) {
            if (!field->isReadOnly())
                QObject::connect(field, &QLineEdit::editingFinished, this, [this, field] { myAction(field); });
        } else if (auto* spin = qobject_cast<QAbstractSpinBox*>(control)) {
            QObject::connect(spin, &QAbstractSpinBox::editingFinished, this, [this, spin] { myAction(spin); });
        }
    }
}

QWidget* ZBPrefWindow::itemView_WithIdentifier(const QString& identifier) const
{
    for (int i = 0; i < mTabView->count(); ++i)
        if (pageIdentifier(mTabView->widget(i)) == identifier)
            return mTabView->widget(i);
    return nullptr;
}

ZBPrefPanel* ZBPrefWindow::panelWithIdentifier(const QString& identifier) const
{
    const QWidget* view = itemView_WithIdentifier(identifier);
    for (const auto& panel : mPrefPanelList)
        if (panel->isContentView(view))
            return panel.get();
    return nullptr;
}

void ZBPrefWindow::selectViewWithIdentifier(const QString& identifier)
{
    // An identifier that is not in the index leaves row 0, so the first page is shown.
    int row = 0;
    for (int i = 0; i < mIndexView->count(); ++i)
        if (mIndexView->item(i)->data(Qt::UserRole).toString() == identifier)
            row = i;
    // Selecting the current row again emits no signal, so the page would not be refreshed; the
    // handler is called directly for that case.
    if (mIndexView->currentRow() == row)
        tableViewSelectionDidChange();
    else
        mIndexView->setCurrentRow(row);
}

QString ZBPrefWindow::selectedIdentifier() const
{
    QWidget* page = mTabView->currentWidget();
    return page ? pageIdentifier(page) : QString();
}

ZBPrefPanel* ZBPrefWindow::selectedPanel() const
{
    QWidget* page = mTabView->currentWidget();
    for (const auto& panel : mPrefPanelList)
        if (panel->isContentView(page))
            return panel.get();
    return nullptr;
}

void ZBPrefWindow::tableViewSelectionDidChange()
{
    if (!mPanelsMade)
        return;
    const QListWidgetItem* item = mIndexView->currentItem();
    if (!item)
        return;
    if (QWidget* page = itemView_WithIdentifier(item->data(Qt::UserRole).toString()))
        mTabView->setCurrentWidget(page);
    // selectedPanel() goes by the page that is showing, so the page has to be switched before
    // this.
    if (ZBPrefPanel* panel = selectedPanel())
        panel->updatePanel();
    setRememberedPrefPanelIdentifier(selectedIdentifier());
}

void ZBPrefWindow::windowDidBecomeKey()
{
    if (ZBPrefPanel* panel = selectedPanel())
        panel->updatePanel();
}

void ZBPrefWindow::windowDidResignMain()
{
    auto* field = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    // Only an editable, tagged field of this window is applied; the keyboard may be in another
    // window or in another kind of control.
    if (!field || field->window() != mWindow || field->isReadOnly() || tagOf(field) == 0)
        return;
    myAction(field);
}

bool ZBPrefWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == mWindow) {
        if (event->type() == QEvent::WindowDeactivate)
            windowDidResignMain();
        else if (event->type() == QEvent::WindowActivate)
            windowDidBecomeKey();
    }
    // The events are watched but not consumed, so the window still handles them itself.
    return QObject::eventFilter(watched, event);
}

void ZBPrefWindow::myAction(QWidget* sender)
{
    if (!sender)
        return;
    for (const auto& panel : mPrefPanelList)
        if (panel->panelAction(sender))
            return;
}

QProgressBar* ZBPrefWindow::progressIndicator(int kind) const
{
    return kind == 1 ? mEnvironProgress : kind == 2 ? mShellTeXProgress : nullptr;
}

void ZBPrefWindow::setShowsProgressIndicator_showsFlag(int kind, bool show)
{
    QProgressBar* bar = progressIndicator(kind);
    if (!bar)
        return;
    bar->setVisible(show);
    // Paints the bar at once: a long scan that follows directly would keep the event loop from
    // drawing it.
    if (show)
        bar->repaint();
}

ZBPrefWindow* ZBPrefWindow::openWithItemIdentifier(const QString& identifier)
{
    ZBPrefWindow* window = sharedWindow();
    if (!window)
        window = new ZBPrefWindow();
    // A null identifier means the panel shown last, or "edit" if none is stored. An empty but
    // non-null string is taken as an identifier and looked up.
    window->selectViewWithIdentifier(identifier.isNull() ? rememberedPrefPanelIdentifier() : identifier);
    window->mWindow->show();
    window->mWindow->raise();
    window->mWindow->activateWindow();
    return window;
}

void ZBPrefWindow::openHelperPanel()
{
    openWithItemIdentifier(QStringLiteral("environ"));
}

void ZBPrefWindow::updatePanel()
{
    ZBPrefWindow* window = sharedWindow();
    if (window && window->mWindow && window->mWindow->isVisible())
        if (ZBPrefPanel* panel = window->selectedPanel())
            panel->updatePanel();
}

void installPreferences()
{
    installPrefEditors();
}
