/*
 * Builds a dialog with an icon, two texts and a row of buttons, from a named template or from the
 * caller's values, and runs it modally or as a sheet. A pressed button ends it with
 * kZBAlertFirstButtonReturn plus the button's place in mButtons; Return, Escape and closing the
 * window go through the same click. mDefaultIndex and mEscapeIndex are places in that list too, so
 * buttons have to be added before an index is set.
 */
#include "ZBAlert.h"

#include "ZError.h"
#include "ZSheet.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <array>

namespace {

struct NamedValue {
    const char* name;
    int value;
};

// Looked up in this order.
constexpr std::array<NamedValue, 4> kAlertTypes{{
    {"stop", kZBAlertCriticalStyle},
    {"note", kZBAlertInformationalStyle},
    {"caution", kZBAlertWarningStyle},
    {"plain", kZBAlertWarningStyle},
}};

// The values are places in mButtons, matching the order in which initWithTemplateName adds its
// buttons; -1 stands for no button.
constexpr std::array<NamedValue, 4> kButtonItems{{
    {"ok", 0},
    {"cancel", 1},
    {"other", 2},
    {"none", -1},
}};

template <size_t N>
const NamedValue* lookUp(const std::array<NamedValue, N>& table, const QString* name)
{
    if (!name)
        return nullptr;
    for (const NamedValue& row : table)
        if (*name == QLatin1String(row.name))
            return &row;
    return nullptr;
}

}  // namespace

ZBAlert::ZBAlert(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QApplication::applicationDisplayName());
    auto* outer = new QHBoxLayout(this);
    mIcon = new QLabel(this);
    mIcon->setAlignment(Qt::AlignTop);
    outer->addWidget(mIcon);
    auto* column = new QVBoxLayout;
    outer->addLayout(column, 1);
    mMessage = new QLabel(this);
    QFont bold = mMessage->font();
    bold.setBold(true);
    mMessage->setFont(bold);
    mMessage->setWordWrap(true);
    mMessage->setTextFormat(Qt::PlainText);
    mMessage->hide();
    mInformation = new QLabel(this);
    mInformation->setWordWrap(true);
    mInformation->setTextFormat(Qt::PlainText);
    mInformation->setTextInteractionFlags(Qt::TextSelectableByMouse);
    mInformation->hide();
    column->addWidget(mMessage);
    column->addWidget(mInformation);
    mButtonRow = new QWidget(this);
    auto* row = new QHBoxLayout(mButtonRow);
    row->setContentsMargins(0, 8, 0, 0);
    // The stretch keeps place 0 of the row and pushes the buttons to the right; addButtonWithTitle
    // relies on it when it inserts at 1.
    row->addStretch(1);
    column->addWidget(mButtonRow);
    setAlertStyle(kZBAlertWarningStyle);
}

ZBAlert::~ZBAlert() = default;

void ZBAlert::setShowsSuppressionButton(bool flag, const QString& title)
{
    if (!mSuppression) {
        if (!flag)
            return;
        // The column is found as item 1 of the outer layout, after the icon, so the order in which
        // the constructor fills that layout matters here.
        mSuppression = new QCheckBox(this);
        // Above the buttons, below the texts.
        if (auto* column = qobject_cast<QBoxLayout*>(mButtonRow->parentWidget()->layout()->itemAt(1)->layout()))
            column->insertWidget(column->indexOf(mButtonRow), mSuppression);
    }
    mSuppression->setText(title.isEmpty() ? QObject::tr("Do not show this message again") : title);
    mSuppression->setVisible(flag);
}

std::unique_ptr<ZBAlert> ZBAlert::alertWithTemplateName(const QString& templateName)
{
    auto alert = std::make_unique<ZBAlert>();
    alert->initWithTemplateName(templateName);
    return alert;
}

void ZBAlert::initWithTemplateName(const QString& templateName)
{
    const PlistValue found = localizedObject(templateName);
    const PlistDict empty;
    const PlistDict& t = found.dict() ? *found.dict() : empty;
    const QString* errorText = t.string_ForKey(QStringLiteral("errorText"));
    const QString* explanation = t.string_ForKey(QStringLiteral("explanation"));
    const QString* defaultButton = t.string_ForKey(QStringLiteral("defaultButton"));
    const QString* cancelButton = t.string_ForKey(QStringLiteral("cancelButton"));
    const QString* otherButton = t.string_ForKey(QStringLiteral("otherButton"));
    if (const QString* suppression = t.string_ForKey(QStringLiteral("suppressionButton")))
        setShowsSuppressionButton(true, *suppression);

    if (errorText)
        setMessageText(*errorText);
    // Missing titles are filled in so that each button keeps its fixed place: a template with only
    // otherButton "Delete" yields OK at 0, Cancel at 1 and Delete at 2. With none of the three, no
    // button exists until prepareToRun adds one.
    QString cancelTitle = cancelButton ? *cancelButton : QString();
    if (cancelTitle.isNull() && otherButton)
        cancelTitle = QStringLiteral("Cancel");
    QString defaultTitle = defaultButton ? *defaultButton : QString();
    if (defaultTitle.isNull() && !cancelTitle.isNull())
        defaultTitle = QStringLiteral("OK");
    if (!defaultTitle.isNull())
        addButtonWithTitle(defaultTitle);
    if (!cancelTitle.isNull())
        addButtonWithTitle(cancelTitle);
    if (otherButton)
        addButtonWithTitle(*otherButton);
    if (explanation)
        setInformativeText(*explanation);

    const NamedValue* style = lookUp(kAlertTypes, t.string_ForKey(QStringLiteral("alertType")));
    // A missing or unknown alertType ends up critical, although a new alert starts with the
    // warning style.
    setAlertStyle(style ? long(style->value) : long(kZBAlertCriticalStyle));

    const int count = int(mButtons.size());
    // An item beyond the last button leaves the default as it was: with two buttons "cancel" gives
    // 1, while "other" fails 2 <= 1. "ok" matches neither branch and keeps the 0 a new alert
    // starts with.
    if (const NamedValue* item = lookUp(kButtonItems, t.string_ForKey(QStringLiteral("defaultItem")))) {
        if (item->value == -1)
            mDefaultIndex = -1;
        else if (item->value >= 1 && item->value <= count - 1)
            mDefaultIndex = item->value;
    }
    // Here a place past the end means no Escape button: "other" with two buttons gives -1, even if
    // a button titled "Cancel" had already claimed Escape in addButtonWithTitle.
    if (const NamedValue* item = lookUp(kButtonItems, t.string_ForKey(QStringLiteral("cancelItem")))) {
        if (count > 0)
            mEscapeIndex = item->value < count ? item->value : -1;
    }
}

std::unique_ptr<ZBAlert> ZBAlert::alertWithStyle_message_information(long style, const QString& message,
                                                                     const QString& information)
{
    auto alert = std::make_unique<ZBAlert>();
    alert->setAlertStyle(style);
    if (!message.isNull())
        alert->setMessageText(message);
    if (!information.isNull())
        alert->setInformativeText(information);
    return alert;
}

void ZBAlert::putMessageParam(const ZFormatArg& param)
{
    // The result overwrites the format, so a second call formats the outcome of the first.
    setMessageText(zformat(messageText(), param));
}

void ZBAlert::putInformationParam(const ZFormatArg& param)
{
    setInformativeText(zformat(informativeText(), param));
}

void ZBAlert::setMessageText(const QString& text)
{
    mMessage->setText(text);
    mMessage->setVisible(!text.isEmpty());
}

QString ZBAlert::messageText() const
{
    return mMessage->text();
}

void ZBAlert::setInformativeText(const QString& text)
{
    mInformation->setText(text);
    mInformation->setVisible(!text.isEmpty());
}

QString ZBAlert::informativeText() const
{
    return mInformation->text();
}

void ZBAlert::setAlertStyle(long style)
{
    mStyle = style;
    const QStyle::StandardPixmap pixmap = style == kZBAlertCriticalStyle        ? QStyle::SP_MessageBoxCritical
                                          : style == kZBAlertInformationalStyle ? QStyle::SP_MessageBoxInformation
                                                                                : QStyle::SP_MessageBoxWarning;
    mIcon->setPixmap(this->style()->standardIcon(pixmap).pixmap(48, 48));
}

QPushButton* ZBAlert::addButtonWithTitle(const QString& title)
{
    auto* b = new QPushButton(title, mButtonRow);
    // With autoDefault on, a focused button would become the dialog's default and compete with
    // mDefaultIndex.
    b->setAutoDefault(false);
    // Taken before the push_back, this is the new button's own place; the lambda copies it, so the
    // third button ends the dialog with 1000 + 2 = 1002.
    const int index = int(mButtons.size());
    // Shown right to left: the first button stands rightmost.
    static_cast<QHBoxLayout*>(mButtonRow->layout())->insertWidget(1, b);
    connect(b, &QPushButton::clicked, this, [this, index] { done(kZBAlertFirstButtonReturn + index); });
    mButtons.push_back(b);
    // A button titled "Cancel" answers Escape, as the platform's alerts do.
    if (mEscapeIndex < 0 && title == QLatin1String("Cancel"))
        mEscapeIndex = index;
    return b;
}

void ZBAlert::setDefaultButtonIndex(int index)
{
    // Too large an index keeps the old default, whereas setEscapeButtonIndex falls back to -1; a
    // negative index passes and means none.
    mDefaultIndex = index < int(mButtons.size()) ? index : mDefaultIndex;
}

void ZBAlert::setEscapeButtonIndex(int index)
{
    mEscapeIndex = index < int(mButtons.size()) ? index : -1;
}

// Runs before exec() or the sheet and again from showEvent; the repeat adds nothing, because OK
// goes only into an empty list.
void ZBAlert::prepareToRun()
{
    if (mButtons.empty()) {
        addButtonWithTitle(QStringLiteral("OK"));
        if (mDefaultIndex != -1)
            mDefaultIndex = 0;
    }
    for (size_t i = 0; i < mButtons.size(); ++i)
        mButtons[i]->setDefault(int(i) == mDefaultIndex);
}

void ZBAlert::press(int index)
{
    if (index >= 0 && index < int(mButtons.size()))
        mButtons[size_t(index)]->click();
}

int ZBAlert::runModal()
{
    prepareToRun();
    return exec();
}

void ZBAlert::beginSheetModalForWindow(QWidget* window, std::function<void(int)> onEnd)
{
    prepareToRun();
    // The alert was handed over: it goes once its callback has run (a sheet has no owner
    // after it ends).
    beginSheet(this, window, [this, onEnd = std::move(onEnd)](int code) {
        if (onEnd)
            onEnd(code);
        // Deferred deletion keeps the alert usable inside the callback, for instance to read the
        // suppression box.
        deleteLater();
    });
}

void ZBAlert::showEvent(QShowEvent* event)
{
    prepareToRun();
    QDialog::showEvent(event);
}

void ZBAlert::keyPressEvent(QKeyEvent* event)
{
    // The keypad modifier is let through because the Enter key of the number pad carries it.
    if (event->modifiers() & ~(Qt::KeypadModifier)) {
        QDialog::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        press(mDefaultIndex);
        event->accept();
        return;
    // Accepted even when there is no Escape button, since passing it on would let QDialog reject
    // the alert with code 0.
    case Qt::Key_Escape:
        press(mEscapeIndex);
        event->accept();
        return;
    default: QDialog::keyPressEvent(event);
    }
}

void ZBAlert::closeEvent(QCloseEvent* event)
{
    // Closing the window counts as Escape; without an Escape button the alert stays.
    if (mEscapeIndex >= 0 && result() == 0 && isVisible()) {
        // The click ends the dialog with the button's code instead of a plain close. Once done()
        // has run, the dialog is hidden or its result is set, so a close then reaches QDialog.
        event->ignore();
        press(mEscapeIndex);
        return;
    }
    if (mEscapeIndex < 0 && isVisible() && result() == 0) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}
