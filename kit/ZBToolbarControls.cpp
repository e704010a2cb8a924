/*
 * Implements three widgets for toolbar items: a segmented control that asks its action's target
 * how each segment should look, a read-only path field, and a button that holds a current font.
 * What depends on the application comes in through hooks, one per purpose and shared by all
 * instances, with a fallback where none is set. The segmented control and the font button do
 * nothing with their action until awakeFromNib has read its name, except that a segment click
 * looks the name up afresh.
 */
#include "ZBToolbarControls.h"

#include "ZBPlatformFont.h"

#include "ZBFont.h"
#include "ZBTypesetter.h"
#include "ZFontTable.h"
#include "ZFormat.h"
#include "ZResponder.h"
#include "ZTag.h"

#include <QAction>
#include <QEvent>
#include <QMenu>
#include <QMouseEvent>

namespace {

// The function-local static is built on first use, so a hook can be set during static
// initialisation too. An empty function means no hook.
std::function<QString(const ZBFilePathToolView*)>& filePathHook()
{
    static std::function<QString(const ZBFilePathToolView*)> hook;
    return hook;
}

std::function<QString(const ZBFilePathToolView*)>& identifierHook()
{
    static std::function<QString(const ZBFilePathToolView*)> hook;
    return hook;
}

std::function<void(ZBFontButton*)>& updateMenusHook()
{
    static std::function<void(ZBFontButton*)> hook;
    return hook;
}

std::function<void(ZBFontButton*)>& clickedHook()
{
    static std::function<void(ZBFontButton*)> hook;
    return hook;
}

}  // namespace

// ---- ZBValidatableSegmentedControl

ZBValidatableSegmentedControl::ZBValidatableSegmentedControl(Tracking tracking, QWidget* parent)
    : ZSegmentedControl(tracking, parent)
{
    connect(this, &ZSegmentedControl::segmentClicked, this, &ZBValidatableSegmentedControl::sendActionForSegment);
}

ZBValidatableSegmentedControl::~ZBValidatableSegmentedControl() = default;

void ZBValidatableSegmentedControl::awakeFromNib()
{
    for (QAction* item : mValidationMenuItems)
        delete item;
    mValidationMenuItems.clear();
    for (int i = 0; i < segmentCount(); ++i) {
        auto* item = new QAction(QString(), this);
        setActionName(item, actionName(this));
        setTag(item, segmentTag(i));
        mValidationMenuItems.push_back(item);
    }
}

void ZBValidatableSegmentedControl::validateItemView()
{
    const QString action = actionName(this);
    ZResponder* target = action.isEmpty() ? nullptr : targetForAction(action, this);
    if (!target)
        return;
    // Stops at the shorter of the two lists, so segments added since awakeFromNib keep their look.
    for (int i = 0; i < segmentCount() && i < int(mValidationMenuItems.size()); ++i) {
        QAction* item = mValidationMenuItems[size_t(i)];
        // The target may set the action's state while validating, so the state is read after this
        // call.
        const bool enabled = target->validateItem(item);
        setSelected_forSegment(itemState(item) != 0, i);
        setEnabled_forSegment(enabled, i);
    }
}

long ZBValidatableSegmentedControl::tag() const
{
    // With no selection the tag is 0, the same as for a segment tagged 0.
    const int selected = selectedSegment();
    return selected < 0 ? 0 : segmentTag(selected);
}

void ZBValidatableSegmentedControl::sendActionForSegment(int)
{
    const QString action = actionName(this);
    if (!action.isEmpty())
        sendAction(action, this, this);
}

// ---- ZBFilePathToolView

ZBFilePathToolView::ZBFilePathToolView(QWidget* parent) : QLineEdit(parent)
{
    setReadOnly(true);
    setFocusPolicy(Qt::NoFocus);
    setFrame(false);
    resetCursorRects();
}

void ZBFilePathToolView::setFilePathForDisplayHook(std::function<QString(const ZBFilePathToolView*)> hook)
{
    filePathHook() = std::move(hook);
}

void ZBFilePathToolView::setItemIdentifierHook(std::function<QString(const ZBFilePathToolView*)> hook)
{
    identifierHook() = std::move(hook);
}

QString ZBFilePathToolView::filePathForDisplay() const
{
    return filePathHook() ? filePathHook()(this) : QString();
}

QString ZBFilePathToolView::itemIdentifier() const
{
    return identifierHook() ? identifierHook()(this) : QString();
}

void ZBFilePathToolView::refreshFilePath()
{
    // With no hook or an empty path the window title stands in, less Qt's "[*]" modified marker.
    QString path = filePathForDisplay();
    if (path.isEmpty())
        path = window() ? window()->windowTitle().remove(QStringLiteral("[*]")) : QString();
    setText(path);
    // Shows a long path from its start.
    setCursorPosition(0);
    resetCursorRects();
}

void ZBFilePathToolView::resetCursorRects()
{
    // The arrow over the whole field, not the text cursor.
    setCursor(Qt::ArrowCursor);
}

void ZBFilePathToolView::adjustMinSize_maxSize_forSizeMode(QSizeF* minSize, QSizeF* maxSize, int)
{
    minSize->setWidth(40);
    maxSize->setWidth(40000);
}

void ZBFilePathToolView::mousePressEvent(QMouseEvent* event)
{
    // With a menu set, the press opens it and never reaches the line edit.
    if (mMenu) {
        mMenu->popup(event->globalPosition().toPoint());
        event->accept();
        return;
    }
    QLineEdit::mousePressEvent(event);
}

void ZBFilePathToolItem::getMinSize_maxSize_forSizeMode(QSizeF* minSize, QSizeF* maxSize, int sizeMode)
{
    // The base goes first because it fills in both sizes; the view then replaces just the widths.
    // A base result of 200 by 18 for both becomes 40 by 18 and 40000 by 18.
    ZBToolbarItem::getMinSize_maxSize_forSizeMode(minSize, maxSize, sizeMode);
    ZBFilePathToolView::adjustMinSize_maxSize_forSizeMode(minSize, maxSize, sizeMode);
}

// ---- ZBFontButton

ZBFontButton::ZBFontButton(QWidget* parent) : QPushButton(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    if (ZBFont* font = ZBFont::findFontFromName(suiteNameOfFont(defaultFixedPitchFont())); font && font->isValid())
        mZBFont = font;
    resetTitle();
}

void ZBFontButton::setUpdateMenusHook(std::function<void(ZBFontButton*)> hook)
{
    updateMenusHook() = std::move(hook);
}

void ZBFontButton::setButtonClickedHook(std::function<void(ZBFontButton*)> hook)
{
    clickedHook() = std::move(hook);
}

void ZBFontButton::awakeFromNib()
{
    // Moves the action from the click to changeFont, so a click opens the font choice instead of
    // sending it. Run this once: a second call would store the emptied name and connect the click
    // twice.
    mExternalAction = actionName(this);
    setActionName(this, QString());
    connect(this, &QPushButton::clicked, this, [this] { buttonClicked(); });
}

void ZBFontButton::setExternalAction_target(const QString& action, ZResponder* target)
{
    mExternalAction = action;
    mExternalTarget = target;
}

void ZBFontButton::resetTitle()
{
    QString name = mZBFont ? mZBFont->displayName() : QString();
    if (name.isNull())
        name = QString();
    // Bit 0 of the options shows the size, rounded for display: 12.4 reads "12pt" while the stored
    // size stays 12.4.
    if (mOptions & 1)
        setText(zformat(QStringLiteral("%@ %.0fpt"), name, mFontSize));
    else
        setText(name);
}

void ZBFontButton::setShowsFontSize(bool flag)
{
    mOptions = flag ? (mOptions | 1) : (mOptions & ~1u);
    resetTitle();
}

// A null font or a size of 0 or less leaves that part unchanged.
void ZBFontButton::setCurrentFont_size(ZBFont* font, double size)
{
    if (font)
        mZBFont = font;
    if (size > 0)
        mFontSize = size;
    resetTitle();
}

void ZBFontButton::setCurrentNSFont(const QFont& font)
{
    ZBFont* found = registryFontOfPlatformFont(font);
    // A font set in pixels reports a point size of -1, which becomes 0 here and so keeps the
    // current size.
    setCurrentFont_size(found && found->isValid() ? found : nullptr, font.pointSizeF() > 0 ? font.pointSizeF() : 0);
}

std::optional<QFont> ZBFontButton::currentNSFont() const
{
    if (!mZBFont)
        return std::nullopt;
    return platformFontOfRegistryFont(mZBFont, mFontSize);
}

void ZBFontButton::changeFont(const QFont& chosen)
{
    if (!mZBFont)
        return;
    // Comes before the action, so the receiver reads the new font from the button.
    setCurrentNSFont(chosen);
    if (mExternalAction.isEmpty())
        return;
    if (mExternalTarget)
        mExternalTarget->performAction(mExternalAction, this);
    else
        sendAction(mExternalAction, this, this);
}

void ZBFontButton::updateMenus()
{
    if (updateMenusHook())
        updateMenusHook()(this);
}

void ZBFontButton::buttonClicked()
{
    // Without a hook the click takes the focus, and gaining it runs updateMenus through
    // focusInEvent.
    if (clickedHook())
        clickedHook()(this);
    else
        setFocus(Qt::MouseFocusReason);
}

void ZBFontButton::focusInEvent(QFocusEvent* event)
{
    QPushButton::focusInEvent(event);
    updateMenus();
}

void ZBFontButton::changeEvent(QEvent* event)
{
    QPushButton::changeEvent(event);
    // Qt sends this event on deactivation too, hence the isActiveWindow test.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && hasFocus()) {
        update();  // the focus ring
        updateMenus();
    }
}
