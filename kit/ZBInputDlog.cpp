/*
 * Builds and runs a small prompt for one value, and turns zoom menu items into scaling factors. A
 * dialog gets its texts first, then precision and limits, and last its value, which also decides
 * between text and number mode. Both the modal and the sheet route pass through myAction, which
 * checks the limits and closes with 1 for OK or 0 for Cancel; readInput then fetches the answer.
 * The zoom functions use the dialog for the free-value item and feed a sheet's late answer back as
 * an action whose tag is the percentage.
 */
#include "ZBInputDlog.h"

#include "ZError.h"
#include "ZResponder.h"
#include "ZSheet.h"
#include "ZTag.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

namespace {

constexpr long kOK = 10;
constexpr long kCancel = 20;
constexpr long kLabel = 90;
constexpr long kSuffix = 91;
constexpr long kField = 100;
// Two steps multiply the zoom by 1.2: from 100 % the rounded stops are 110 % and then 120 %.
constexpr double kZoomStep = 1.0954451150103321;  // the square root of 1.2
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The interface of the dialog: label, field and unit in a row, OK and Cancel below.
std::unique_ptr<QDialog> makeInputWindow()
{
    auto window = std::make_unique<QDialog>();
    auto* column = new QVBoxLayout(window.get());
    auto* row = new QHBoxLayout;
    auto* label = new QLabel(window.get());
    // Later code finds the controls by these tags and casts them without a check, so each tag must
    // stay on its type of widget.
    setTag(label, kLabel);
    auto* field = new QLineEdit(window.get());
    setTag(field, kField);
    field->setMinimumWidth(80);
    auto* suffix = new QLabel(window.get());
    setTag(suffix, kSuffix);
    row->addWidget(label);
    row->addWidget(field, 1);
    row->addWidget(suffix);
    column->addLayout(row);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), window.get());
    setTag(cancel, kCancel);
    auto* ok = new QPushButton(QStringLiteral("OK"), window.get());
    setTag(ok, kOK);
    ok->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    column->addLayout(buttons);
    return window;
}

// Holds the last reference to an object until the event loop deletes the holder; a holder
// the loop never reaches is left to the end of the process.
class ReleaseLater : public QObject {
public:
    explicit ReleaseLater(std::shared_ptr<void> kept) : mKept(std::move(kept)) {}

private:
    std::shared_ptr<void> mKept;
};

long roundedPercent(double scaling)
{
    return long(std::round(scaling * 100.0));
}

}  // namespace

ZBInputDlog::ZBInputDlog() : mWindow(makeInputWindow()), mMinValue(kNaN), mMaxValue(kNaN)
{
    setupCtrlOwnerWithWindow(mWindow.get());
    for (long tag : {kOK, kCancel}) {
        auto* b = static_cast<QPushButton*>(ctrlWithTag(tag));
        QObject::connect(b, &QPushButton::clicked, mWindow.get(), [this, b] { myAction(b); });
    }
}

ZBInputDlog::~ZBInputDlog() = default;

std::shared_ptr<ZBInputDlog> ZBInputDlog::inputDialogWithKey(const QString& key)
{
    // The sheet route needs shared ownership: shared_from_this would throw on a dialog that no
    // shared_ptr holds.
    auto dialog = std::make_shared<ZBInputDlog>();
    dialog->applyTitleKey(key);
    return dialog;
}

void ZBInputDlog::applyTitleKey(const QString& key)
{
    const PlistValue v = localizedObject(key);
    applyFormatDictionary(v.dict() ? *v.dict() : PlistDict());
}

// Missing entries become blank texts, and the field's formatter and both limits are dropped.
// Precision and limits therefore have to be set after this call, as askViewScaling does.
void ZBInputDlog::applyFormatDictionary(const PlistDict& format)
{
    const QString* title = format.string_ForKey(QStringLiteral("title"));
    const QString* label = format.string_ForKey(QStringLiteral("label"));
    const QString* suffix = format.string_ForKey(QStringLiteral("suffix"));
    mWindow->setWindowTitle(title ? *title : QString());
    setText_forTag(label ? *label : QString(), kLabel);
    setText_forTag(suffix ? *suffix : QStringLiteral(""), kSuffix);
    QWidget* field = ctrlWithTag(kField);
    ZBFloatFormatter::removeFormatterOfControl(field);
    static_cast<QLineEdit*>(field)->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The window follows the label's text.
    mWindow->adjustSize();
    mMinValue = kNaN;
    mMaxValue = kNaN;
}

void ZBInputDlog::setPrecision_withPercent(int decimals, bool percent)
{
    setFloatDecimals_percent_forTag(decimals, percent, kField);
}

void ZBInputDlog::setMinValue_maxValue(double minValue, double maxValue)
{
    mMinValue = minValue;
    mMaxValue = maxValue;
}

// The type decides the mode, so the string "5" opens as text. An invalid value starts the field at
// 0, while a NaN leaves it empty.
void ZBInputDlog::setupForValue(const QVariant& value)
{
    auto* field = static_cast<QLineEdit*>(ctrlWithTag(kField));
    if (value.typeId() == QMetaType::QString) {
        mIsStringMode = true;
        field->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        field->setText(value.toString());
        return;
    }
    mIsStringMode = false;
    const double d = value.isValid() ? value.toDouble() : 0.0;
    if (std::isnan(d))
        field->setText(QString());
    else
        setDouble_forTag(d, kField);
    field->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
}

QVariant ZBInputDlog::readInput() const
{
    if (mIsStringMode)
        return textForTag(kField);
    return doubleForTag(kField);
}

QVariant ZBInputDlog::runModalForValue(const QVariant& value)
{
    // Clears the sheet state, so that myAction closes through done() and thereby ends the nested
    // event loop in exec().
    mReceiver = nullptr;
    mInSheet = false;
    setupForValue(value);
    mWindow->setWindowModality(Qt::ApplicationModal);
    const int code = mWindow->exec();
    mWindow->hide();
    return code == 1 ? readInput() : QVariant();
}

void ZBInputDlog::beginSheetForReceiver_window_value(Receiver receiver, QWidget* window, const QVariant& value)
{
    mReceiver = std::move(receiver);
    mInSheet = true;
    setupForValue(value);
    // The callback below captures a bare this pointer; this reference keeps it valid even if the
    // caller drops its own.
    mSelfWhileSheet = shared_from_this();
    beginSheet(mWindow.get(), window, [this](int code) { sheetDidEnd_returnCode(code); });
}

void ZBInputDlog::sheetDidEnd_returnCode(int returnCode)
{
    const QVariant result = returnCode != 0 ? readInput() : QVariant();
    mWindow->hide();
    mInSheet = false;
    Receiver receiver = std::move(mReceiver);
    mReceiver = nullptr;
    if (receiver)
        receiver(result);
    // Released once the sheet's own signal has returned.
    if (mSelfWhileSheet)
        (new ReleaseLater(std::move(mSelfWhileSheet)))->deleteLater();
}

void ZBInputDlog::myAction(QWidget* sender)
{
    const long tag = tagOf(sender);
    if (tag != kOK && tag != kCancel)
        return;
    // Neither text nor Cancel is checked against the limits. A number out of range keeps the
    // dialog open with the field selected for retyping: with a minimum of 0.01, an entry of 0 is
    // refused.
    if (tag == kOK && !mIsStringMode) {
        const double v = doubleForTag(kField);
        if (mMinValue > v || v > mMaxValue) {  // NaN bounds compare false
            QApplication::beep();
            static_cast<QLineEdit*>(ctrlWithTag(kField))->selectAll();
            return;
        }
    }
    const int code = tag == kOK ? 1 : 0;
    if (mInSheet)
        endSheet(mWindow.get(), code);
    else
        mWindow->done(code);
}

// ---- view scaling

bool updateViewScalingMenuItem(QAction* item, double scaling)
{
    const long tag = tagOf(item);
    if (tag == -1 || tag == -2)
        return true;
    long p = long(int32_t(roundedPercent(scaling)));
    if (tag != -3) {
        setItemState(item, tag == p ? 1 : 0);
        return true;
    }
    if (p > 0) {
        // If a fixed item in the same menu already stands for this percentage, p becomes 0 and the
        // title goes without its number. At 150 % with an item of tag 150 the base title is shown;
        // at 137 % without such an item it gains " (137%)".
        for (QObject* o : item->associatedObjects()) {
            auto* menu = qobject_cast<QMenu*>(o);
            if (!menu)
                continue;
            for (QAction* other : menu->actions())
                if (tagOf(other) >= 10 && tagOf(other) == p)
                    p = 0;
        }
    }
    QString base;
    // The first call saves the bare title in the item's data and later calls build on that, so
    // percentages do not pile up in the text.
    if (item->data().typeId() == QMetaType::QString) {
        base = item->data().toString();
    } else {
        base = item->text();
        item->setData(base);
    }
    const QString title = p == 0 ? base : zformat(QStringLiteral("%@ (%d%%)"), base, int(p));
    if (title != item->text())
        item->setText(title);
    return true;
}

double askViewScaling(QAction* item, QWidget* window, double scaling)
{
    const long tag = tagOf(item);
    const long c = roundedPercent(scaling);
    switch (tag) {
    case -1: {
        // At small scalings the step can round back to the same percentage: 5 % becomes 5.48,
        // which rounds to 5, so 6 is used instead.
        long n = long(std::round(scaling * kZoomStep * 100.0));
        if (n == c)
            n = c + 1;
        return double(n) * 0.01;
    }
    case -2: {
        // Mirrors the zoom in: 5 % becomes 4.56, which rounds to 5, so 4 is used. At 1 % the value
        // stays at 1.
        long n = long(std::round(scaling / kZoomStep * 100.0));
        if (n == c && n > 1)
            n = n - 1;
        return double(n) * 0.01;
    }
    case -3: {
        std::shared_ptr<ZBInputDlog> input = ZBInputDlog::inputDialogWithKey(QStringLiteral("Input_ViewScaling"));
        input->setPrecision_withPercent(2, true);
        // The limit is a factor, so this is 1 %. It turns into tag 1 in receive_ViewScaling, clear
        // of the negative command tags.
        input->setMinValue(0.01);
        if (window) {
            ZBViewScaling_Receiver::beginForInput_scaling_window(input, scaling, window);
            return 0.0;
        }
        const QVariant r = input->runModalForValue(scaling);
        return r.isValid() ? r.toDouble() : 0.0;
    }
    default: return double(tag) * 0.01;
    }
}

void ZBViewScaling_Receiver::beginForInput_scaling_window(const std::shared_ptr<ZBInputDlog>& input, double scaling,
                                                          QWidget* window)
{
    // The window may be destroyed while the sheet is up; the weak pointer then makes the answer go
    // nowhere.
    QPointer<QWidget> target(window);
    input->beginSheetForReceiver_window_value(
        [target](const QVariant& value) {
            if (target)
                receive_ViewScaling(value, target);
        },
        window, scaling);
}

void ZBViewScaling_Receiver::receive_ViewScaling(const QVariant& value, QWidget* window)
{
    if (!value.isValid())
        return;
    // The item lives on the stack and is gone when this returns, so a handler must not keep it.
    // Its tag is a whole percentage: a factor of 1.375 is sent as 138.
    QAction item(QString(), nullptr);
    setActionName(&item, QStringLiteral("changeViewScaling:"));
    setTag(&item, long(std::round(value.toDouble() * 100.0)));
    QWidget* start = window ? window->window()->focusWidget() : nullptr;
    sendAction(QStringLiteral("changeViewScaling:"), &item, start ? start : window);
}

void setPanelDirectoryFromPath(QFileDialog* panel, const QString& path)
{
    if (!panel || path.isEmpty())
        return;
    const QFileInfo info(path);
    // The directory goes first, because the bare file name is then looked up in it.
    panel->setDirectory(info.absolutePath());
    panel->selectFile(info.fileName());
}
