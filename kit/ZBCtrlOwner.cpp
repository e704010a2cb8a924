/*
 * Reads and writes controls of many kinds through one set of functions, and finds the controls by
 * a number tag. Each ZBCtrlOwner accessor looks its control up anew under the owner's view, then
 * hands it to a free function, which sorts it into a Kind by widget class and casts it
 * accordingly. A tag without a control is no error: setters do nothing, getters return 0, false or
 * a null string. A sub-tag picks one item, cell or segment inside a control. A field may carry a
 * ZBFloatFormatter, held as a dynamic property; once attached, its numbers are written and read
 * through it, so attach it before writing the number.
 */
#include "ZBCtrlOwner.h"

#include "ZMatrix.h"
#include "ZTag.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QSpinBox>
#include <QStandardItemModel>

#include <cmath>

namespace {

// Holds the control's formatter as a QObject pointer; the property does not own it, the parent
// relation does.
constexpr const char* kFormatterProperty = "zbFloatFormatter";
// Keeps the state of buttons that are not checkable, since Qt stores none for them.
constexpr const char* kButtonStateProperty = "zbState";

enum class Kind { Base, TextField, PopUp, Button, Matrix, Segmented };

// The casts in the functions below are static and rely on this answer, so a new Kind needs its
// test here first. A widget that matches no test, such as a slider or a spin box, is Base: the
// functions for long values and for sub-tags pass it over, while those for text and double values
// try further casts.
Kind kindOf(const QWidget* w)
{
    if (qobject_cast<const QLineEdit*>(w) || qobject_cast<const QLabel*>(w))
        return Kind::TextField;
    if (qobject_cast<const QComboBox*>(w))
        return Kind::PopUp;
    if (qobject_cast<const QAbstractButton*>(w))
        return Kind::Button;
    if (qobject_cast<const ZMatrix*>(w))
        return Kind::Matrix;
    if (qobject_cast<const ZSegmentedControl*>(w))
        return Kind::Segmented;
    return Kind::Base;
}

QString fieldText(const QWidget* w)
{
    if (auto* e = qobject_cast<const QLineEdit*>(w))
        return e->text();
    if (auto* l = qobject_cast<const QLabel*>(w))
        return l->text();
    return {};
}

void setFieldText(QWidget* w, const QString& text)
{
    if (auto* e = qobject_cast<QLineEdit*>(w))
        e->setText(text);
    else if (auto* l = qobject_cast<QLabel*>(w))
        l->setText(text);
}

void rightAlign(QWidget* w)
{
    if (auto* e = qobject_cast<QLineEdit*>(w)) {
        // A field that is already right-aligned is left alone, which keeps its vertical alignment;
        // otherwise that is replaced by vertical centring.
        if (!(e->alignment() & Qt::AlignRight))
            e->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    } else if (auto* l = qobject_cast<QLabel*>(w)) {
        if (!(l->alignment() & Qt::AlignRight))
            l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
}

// A field's number: through its formatter when it has one, else as the field's own reading
// (a leading number in the C form or the user's).
double fieldDouble(const QWidget* w)
{
    const QString text = fieldText(w).trimmed();
    if (const ZBFloatFormatter* f = ZBFloatFormatter::formatterOfControl(w)) {
        double v = 0.0;
        // With a formatter there is no second attempt in another number form: text it refuses
        // counts as 0.
        return f->getObjectValue_forString_error(&v, text, nullptr) ? v : 0.0;
    }
    bool ok = false;
    // The user's locale goes first and the C form is the fallback, so where both could read a
    // text, the user's reading wins.
    double v = QLocale().toDouble(text, &ok);
    if (!ok)
        v = QLocale::c().toDouble(text, &ok);
    return ok ? v : 0.0;
}

// With a formatter the text is rounded to its decimals, and a later read gives the rounded number:
// at 2 decimals and a multiplier of 1, 1.239 is shown as 1.24 and read as 1.24. Without one, 17
// significant digits are written, enough to tell any two doubles apart, so 0.1 appears as
// 0.10000000000000001.
void setFieldDouble(QWidget* w, double value)
{
    if (const ZBFloatFormatter* f = ZBFloatFormatter::formatterOfControl(w))
        setFieldText(w, f->stringForValue(value));
    else
        setFieldText(w, QLocale::c().toString(value, 'g', 17));
}

// Gives 1 for on, 0 for off and -1 for mixed. The test for a check box must come before the one
// for checkable buttons, because a check box is checkable too and isChecked() alone cannot report
// the mixed state.
int buttonState(const QAbstractButton* b)
{
    if (auto* c = qobject_cast<const QCheckBox*>(b))
        return c->checkState() == Qt::PartiallyChecked ? -1 : (c->isChecked() ? 1 : 0);
    if (b->isCheckable())
        return b->isChecked() ? 1 : 0;
    // A property that was never set converts to 0, so such a button starts as off.
    return b->property(kButtonStateProperty).toInt();
}

void setButtonState(QAbstractButton* b, long value)
{
    // Only the sign counts: 5 becomes 1 and -3 becomes -1.
    const int state = value < 0 ? -1 : (value > 0 ? 1 : 0);
    if (auto* c = qobject_cast<QCheckBox*>(b)) {
        // The box stays tristate afterwards, also when it is later set to on or off, so the user's
        // clicks can then reach the mixed state.
        if (state == -1)
            c->setTristate(true);
        c->setCheckState(state == -1 ? Qt::PartiallyChecked : (state ? Qt::Checked : Qt::Unchecked));
    } else if (b->isCheckable()) {
        // A checkable button that is no check box has no mixed state; -1 leaves it unchecked.
        b->setChecked(state == 1);
    } else {
        b->setProperty(kButtonStateProperty, state);
    }
}

// Gives null for a negative index, so the -1 of menuItemWithTag can be passed in directly, and
// also for a combo box whose model is not a QStandardItemModel. Callers must test the result.
QStandardItem* popUpItem(const QComboBox* p, int index)
{
    auto* model = qobject_cast<QStandardItemModel*>(p->model());
    return model && index >= 0 ? model->item(index) : nullptr;
}

// A segment's index for a sub-tag; segment 0 when no segment carries it.
int segmentIndexForTag(const ZSegmentedControl* s, long subTag)
{
    // When several segments share a tag, the first one counts.
    for (int i = 0; i < s->segmentCount(); ++i)
        if (s->segmentTag(i) == subTag)
            return i;
    return 0;
}

}  // namespace

// The meaning of the value depends on the kind: a number for a field, an index for a pop-up or
// segmented control, a state for a button, and a cell index counted row by row for a matrix.
void write_Long(QWidget* c, long value)
{
    switch (kindOf(c)) {
    case Kind::Base: break;
    case Kind::TextField:
        rightAlign(c);
        // The formatter decides the text for whole numbers as well: with percent and a multiplier
        // of 1, the value 1 is shown as 100%.
        if (const ZBFloatFormatter* f = ZBFloatFormatter::formatterOfControl(c))
            setFieldText(c, f->stringForValue(double(value)));
        else
            setFieldText(c, QString::number(value));
        break;
    case Kind::PopUp: {
        auto* p = static_cast<QComboBox*>(c);
        // An index outside the list clears the selection: with 3 items, 0 to 2 select and 3 gives
        // -1. The range is tested on the long, before it is narrowed to int.
        p->setCurrentIndex(value >= 0 && value < p->count() ? int(value) : -1);
        break;
    }
    case Kind::Button: setButtonState(static_cast<QAbstractButton*>(c), value); break;
    case Kind::Matrix: {
        auto* m = static_cast<ZMatrix*>(c);
        const int columns = m->numberOfColumns();
        // With 3 columns, value 7 selects row 2, column 1; read_Long turns this back into 2 * 3 +
        // 1 = 7. The test also keeps the division from having a zero divisor.
        if (columns > 0)  // a matrix without columns has no cell index
            m->selectCellAtRow_column(int(value / columns), int(value % columns));
        break;
    }
    case Kind::Segmented: static_cast<ZSegmentedControl*>(c)->setSelectedSegment(int(value)); break;
    }
}

long read_Long(QWidget* c)
{
    switch (kindOf(c)) {
    case Kind::Base: return 0;
    // The fraction is dropped toward zero, not rounded: 2.9 gives 2 and -2.9 gives -2.
    case Kind::TextField: return long(std::trunc(fieldDouble(c)));
    // This is -1 when nothing is selected.
    case Kind::PopUp: return static_cast<QComboBox*>(c)->currentIndex();
    case Kind::Button: return buttonState(static_cast<QAbstractButton*>(c));
    case Kind::Matrix: {
        auto* m = static_cast<ZMatrix*>(c);
        return long(m->selectedRow()) * m->numberOfColumns() + m->selectedColumn();
    }
    case Kind::Segmented: return static_cast<ZSegmentedControl*>(c)->selectedSegment();
    }
    return 0;
}

void write_Bool(QWidget* c, bool flag)
{
    write_Long(c, flag ? 1 : 0);
}

bool read_Bool(QWidget* c)
{
    // Each value other than 0 is true, so a check box in the mixed state (-1) reads as true.
    return read_Long(c) != 0;
}

void write_Text(QWidget* c, const QString& text)
{
    const QString t = text.isNull() ? QStringLiteral("") : text;
    switch (kindOf(c)) {
    case Kind::TextField: setFieldText(c, t); break;
    case Kind::PopUp: {
        auto* p = static_cast<QComboBox*>(c);
        int index = p->findText(t);
        // Text that the pop-up lacks is appended and then selected, so the list grows by such
        // writes. The new item gets no tag: menuItemWithTag does not find it and selected_Tag
        // gives 0 for it. Empty text is not appended; unless an empty item exists, the index stays
        // -1 and the selection is cleared.
        if (index < 0 && !t.isEmpty()) {
            p->addItem(t);
            index = p->count() - 1;
        }
        p->setCurrentIndex(index);
        break;
    }
    case Kind::Button: static_cast<QAbstractButton*>(c)->setText(t); break;
    case Kind::Matrix:
        // The text goes to the selected cell, so the cell must be selected first; without a
        // selection nothing is written.
        if (QAbstractButton* cell = static_cast<ZMatrix*>(c)->selectedCell())
            cell->setText(t);
        break;
    case Kind::Segmented:
    case Kind::Base:
        // Numbers in the text are read in the C form whatever the user's locale, and unreadable
        // text counts as 0. Sliders and integer spin boxes take the nearest whole number, with
        // halves rounded away from zero: "2.5" gives 3.
        if (auto* s = qobject_cast<QAbstractSlider*>(c))
            s->setValue(int(std::lround(QLocale::c().toDouble(t))));
        else if (auto* d = qobject_cast<QDoubleSpinBox*>(c))
            d->setValue(QLocale::c().toDouble(t));
        else if (auto* i = qobject_cast<QSpinBox*>(c))
            i->setValue(int(std::lround(QLocale::c().toDouble(t))));
        break;
    }
}

QString read_Text(QWidget* c)
{
    switch (kindOf(c)) {
    case Kind::TextField: return fieldText(c);
    case Kind::PopUp: return static_cast<QComboBox*>(c)->currentText();
    case Kind::Button: return static_cast<QAbstractButton*>(c)->text();
    case Kind::Matrix: {
        const QAbstractButton* cell = static_cast<ZMatrix*>(c)->selectedCell();
        return cell ? cell->text() : QStringLiteral("");
    }
    case Kind::Segmented: {
        auto* s = static_cast<ZSegmentedControl*>(c);
        return s->segmentLabel(s->selectedSegment());
    }
    case Kind::Base:
        if (auto* s = qobject_cast<QAbstractSlider*>(c))
            return QString::number(s->value());
        // This is the text as displayed, with the spin box's prefix and suffix, so it need not be
        // a bare number that write_Text can read back.
        if (auto* d = qobject_cast<QAbstractSpinBox*>(c))
            return d->text();
        return QStringLiteral("");
    }
    return QStringLiteral("");
}

void write_Double(QWidget* c, double value)
{
    switch (kindOf(c)) {
    case Kind::TextField: setFieldDouble(c, value); break;
    case Kind::Base:
        // Rounds for controls that hold whole numbers, so 1.9 becomes 2; the default branch below
        // truncates instead, and 1.9 selects index 1 in a pop-up.
        if (auto* s = qobject_cast<QAbstractSlider*>(c))
            s->setValue(int(std::lround(value)));
        else if (auto* d = qobject_cast<QDoubleSpinBox*>(c))
            d->setValue(value);
        else if (auto* i = qobject_cast<QSpinBox*>(c))
            i->setValue(int(std::lround(value)));
        break;
    default: write_Long(c, long(value)); break;
    }
}

double read_Double(QWidget* c)
{
    switch (kindOf(c)) {
    case Kind::TextField: return fieldDouble(c);
    case Kind::Base:
        if (auto* s = qobject_cast<QAbstractSlider*>(c))
            return s->value();
        if (auto* d = qobject_cast<QDoubleSpinBox*>(c))
            return d->value();
        if (auto* i = qobject_cast<QSpinBox*>(c))
            return i->value();
        return 0.0;
    default: return double(read_Long(c));
    }
}

// Returns the index of the first item with the tag, or -1.
int menuItemWithTag(const QComboBox* p, long subTag)
{
    for (int i = 0; i < p->count(); ++i) {
        const QVariant v = p->itemData(i, kTagRole);
        // An item without a tag must be ruled out by isValid(), because its empty QVariant would
        // convert to 0 and match a search for tag 0.
        if (v.isValid() && long(v.toLongLong()) == subTag)
            return i;
    }
    return -1;
}

// Moves the selection to the item, cell or segment with the tag. When none has it, the present
// selection stays. To mark entries independently of the current one in a pop-up, use
// set_Selected_forTag.
void select_Tag(QWidget* c, long subTag)
{
    switch (kindOf(c)) {
    case Kind::PopUp: {
        auto* p = static_cast<QComboBox*>(c);
        const int i = menuItemWithTag(p, subTag);
        if (i >= 0)
            p->setCurrentIndex(i);
        break;
    }
    case Kind::Matrix: {
        auto* m = static_cast<ZMatrix*>(c);
        int r = -1, col = -1;
        if (QAbstractButton* cell = m->cellWithTag(subTag); cell && m->getRow_column_ofCell(cell, &r, &col))
            m->selectCellAtRow_column(r, col);
        break;
    }
    case Kind::Segmented: {
        auto* s = static_cast<ZSegmentedControl*>(c);
        for (int i = 0; i < s->segmentCount(); ++i)
            if (s->segmentTag(i) == subTag) {
                s->setSelectedSegment(i);
                break;
            }
        break;
    }
    default: break;
    }
}

long selected_Tag(QWidget* c)
{
    switch (kindOf(c)) {
    case Kind::PopUp: {
        auto* p = static_cast<QComboBox*>(c);
        // 0 stands for no selection and for an item without a tag as well as for a real tag 0, so
        // a caller that must tell them apart should not use 0 as a tag.
        return p->currentIndex() >= 0 ? long(p->itemData(p->currentIndex(), kTagRole).toLongLong()) : 0;
    }
    case Kind::Matrix: return tagOf(static_cast<ZMatrix*>(c)->selectedCell());
    case Kind::Segmented: {
        auto* s = static_cast<ZSegmentedControl*>(c);
        return s->selectedSegment() >= 0 ? s->segmentTag(s->selectedSegment()) : 0;
    }
    default: return 0;
    }
}

// For a tag that is not found the result differs by kind: -1 for a pop-up, but 0 for a matrix or a
// segmented control, which is also the index of their first entry.
long index_ForTag(QWidget* c, long subTag)
{
    switch (kindOf(c)) {
    case Kind::PopUp: return menuItemWithTag(static_cast<QComboBox*>(c), subTag);
    case Kind::Matrix: {
        auto* m = static_cast<ZMatrix*>(c);
        int r = -1, col = -1;
        if (QAbstractButton* cell = m->cellWithTag(subTag); cell && m->getRow_column_ofCell(cell, &r, &col))
            return long(r) * m->numberOfColumns() + col;
        return 0;
    }
    case Kind::Segmented: return segmentIndexForTag(static_cast<ZSegmentedControl*>(c), subTag);
    default: return 0;
    }
}

void set_Selected_forTag(QWidget* c, bool flag, long subTag)
{
    switch (kindOf(c)) {
    case Kind::PopUp: {
        auto* p = static_cast<QComboBox*>(c);
        // Sets the check mark of the item and leaves the current index alone, so several items can
        // be marked at once.
        if (QStandardItem* item = popUpItem(p, menuItemWithTag(p, subTag)))
            item->setData(flag ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
        break;
    }
    case Kind::Matrix:
        if (QAbstractButton* cell = static_cast<ZMatrix*>(c)->cellWithTag(subTag))
            setButtonState(cell, flag ? 1 : 0);
        break;
    case Kind::Segmented: {
        auto* s = static_cast<ZSegmentedControl*>(c);
        s->setSelected_forSegment(flag, segmentIndexForTag(s, subTag));
        break;
    }
    default: break;
    }
}

bool isSelected_ForTag(QWidget* c, long subTag)
{
    switch (kindOf(c)) {
    case Kind::PopUp: {
        auto* p = static_cast<QComboBox*>(c);
        const QStandardItem* item = popUpItem(p, menuItemWithTag(p, subTag));
        // An item that never had a check state gives 0, which is Qt::Unchecked, and counts as not
        // selected.
        return item && item->data(Qt::CheckStateRole).toInt() != Qt::Unchecked;
    }
    case Kind::Matrix: {
        const QAbstractButton* cell = static_cast<ZMatrix*>(c)->cellWithTag(subTag);
        // A cell in the mixed state (-1) counts as selected.
        return cell && buttonState(cell) != 0;
    }
    case Kind::Segmented: {
        auto* s = static_cast<ZSegmentedControl*>(c);
        return s->isSelectedForSegment(segmentIndexForTag(s, subTag));
    }
    default: return false;
    }
}

void set_Enabled_forTag(QWidget* c, bool flag, long subTag)
{
    switch (kindOf(c)) {
    case Kind::PopUp: {
        auto* p = static_cast<QComboBox*>(c);
        // Disables the single entry in the list; the pop-up itself stays enabled.
        // ZBCtrlOwner::setEnabled_forTag switches the whole control.
        if (QStandardItem* item = popUpItem(p, menuItemWithTag(p, subTag)))
            item->setEnabled(flag);
        break;
    }
    case Kind::Matrix:
        if (QAbstractButton* cell = static_cast<ZMatrix*>(c)->cellWithTag(subTag))
            cell->setEnabled(flag);
        break;
    case Kind::Segmented: {
        auto* s = static_cast<ZSegmentedControl*>(c);
        s->setEnabled_forSegment(flag, segmentIndexForTag(s, subTag));
        break;
    }
    default: break;
    }
}

bool isEnabled_ForTag(QWidget* c, long subTag)
{
    switch (kindOf(c)) {
    case Kind::PopUp: {
        auto* p = static_cast<QComboBox*>(c);
        const QStandardItem* item = popUpItem(p, menuItemWithTag(p, subTag));
        return item && item->isEnabled();
    }
    case Kind::Matrix: {
        const QAbstractButton* cell = static_cast<ZMatrix*>(c)->cellWithTag(subTag);
        return cell && cell->isEnabled();
    }
    case Kind::Segmented: {
        auto* s = static_cast<ZSegmentedControl*>(c);
        return s->isEnabledForSegment(segmentIndexForTag(s, subTag));
    }
    default: return false;
    }
}

void setFloatDecimals_percent(QWidget* c, int decimals, bool percent)
{
    ZBFloatFormatter::setFormatForControl_withDecimals_percent(c, decimals, percent);
}

// ---- ZBCtrlOwner

ZBCtrlOwner::~ZBCtrlOwner() = default;

// The caller owns the result. The owner refers to the window and does not take it over.
std::unique_ptr<ZBCtrlOwner> ZBCtrlOwner::ctrlOwnerWithWindow(QWidget* window)
{
    auto owner = std::make_unique<ZBCtrlOwner>();
    owner->setupCtrlOwnerWithWindow(window);
    return owner;
}

std::unique_ptr<ZBCtrlOwner> ZBCtrlOwner::ctrlOwnerWithSuperView(QWidget* view)
{
    auto owner = std::make_unique<ZBCtrlOwner>();
    owner->setupCtrlOwnerWithSuperView(view);
    return owner;
}

void ZBCtrlOwner::setupCtrlOwnerWithWindow(QWidget* window)
{
    // Any widget of the window will do: the search starts at its top-level window, not at the
    // widget passed in. setupCtrlOwnerWithSuperView instead limits the search to the view given.
    mCtrlOwnerView = window ? window->window() : nullptr;
}

void ZBCtrlOwner::setupCtrlOwnerWithSuperView(QWidget* view)
{
    mCtrlOwnerView = view;
}

// Nothing is cached, so a control that gets its tag after the set-up is found too.
QWidget* ZBCtrlOwner::ctrlWithTag(long tag) const
{
    return viewWithTag(mCtrlOwnerView, tag);
}

void ZBCtrlOwner::setLong_forTag(long value, long tag)
{
    if (QWidget* c = ctrlWithTag(tag))
        write_Long(c, value);
}

long ZBCtrlOwner::longForTag(long tag) const
{
    QWidget* c = ctrlWithTag(tag);
    // A result of 0 can also mean that no control has the tag; the same holds for the other
    // getters.
    return c ? read_Long(c) : 0;
}

void ZBCtrlOwner::setBool_forTag(bool flag, long tag)
{
    // Goes through write_Long, so a bool has the meaning of 1 or 0 there: in a pop-up it selects
    // the second or first item, and in a field it writes a number.
    setLong_forTag(flag ? 1 : 0, tag);
}

bool ZBCtrlOwner::boolForTag(long tag) const
{
    return longForTag(tag) != 0;
}

void ZBCtrlOwner::setDouble_forTag(double value, long tag)
{
    if (QWidget* c = ctrlWithTag(tag))
        write_Double(c, value);
}

double ZBCtrlOwner::doubleForTag(long tag) const
{
    QWidget* c = ctrlWithTag(tag);
    return c ? read_Double(c) : 0.0;
}

void ZBCtrlOwner::setText_forTag(const QString& text, long tag)
{
    if (QWidget* c = ctrlWithTag(tag))
        write_Text(c, text);
}

QString ZBCtrlOwner::textForTag(long tag) const
{
    QWidget* c = ctrlWithTag(tag);
    return c ? read_Text(c) : QString();
}

void ZBCtrlOwner::setFloatDecimals_percent_forTag(int decimals, bool percent, long tag)
{
    if (QWidget* c = ctrlWithTag(tag))
        setFloatDecimals_percent(c, decimals, percent);
}

void ZBCtrlOwner::setFloatDecimals_forTag(int decimals, long tag)
{
    setFloatDecimals_percent_forTag(decimals, false, tag);
}

void ZBCtrlOwner::setFloatDecimalsForTag(long tag)
{
    setFloatDecimals_percent_forTag(2, false, tag);
}

void ZBCtrlOwner::selectSubTag_forTag(long subTag, long tag)
{
    if (QWidget* c = ctrlWithTag(tag))
        select_Tag(c, subTag);
}

long ZBCtrlOwner::selectedSubTagForTag(long tag) const
{
    QWidget* c = ctrlWithTag(tag);
    return c ? selected_Tag(c) : 0;
}

void ZBCtrlOwner::setSelected_forSubTag_tag(bool flag, long subTag, long tag)
{
    if (QWidget* c = ctrlWithTag(tag))
        set_Selected_forTag(c, flag, subTag);
}

bool ZBCtrlOwner::isSelectedSubTag_forTag(long subTag, long tag) const
{
    QWidget* c = ctrlWithTag(tag);
    return c && isSelected_ForTag(c, subTag);
}

void ZBCtrlOwner::setEnabled_forSubTag_tag(bool flag, long subTag, long tag)
{
    if (QWidget* c = ctrlWithTag(tag))
        set_Enabled_forTag(c, flag, subTag);
}

bool ZBCtrlOwner::isEnabledSubTag_forTag(long subTag, long tag) const
{
    QWidget* c = ctrlWithTag(tag);
    return c && isEnabled_ForTag(c, subTag);
}

void ZBCtrlOwner::setEnabled_forTag(bool flag, long tag)
{
    if (QWidget* c = ctrlWithTag(tag))
        c->setEnabled(flag);
}

void ZBCtrlOwner::setHidden_forTag(bool flag, long tag)
{
    if (QWidget* c = ctrlWithTag(tag))
        c->setHidden(flag);
}

// ---- ZBFloatFormatter

ZBFloatFormatter::ZBFloatFormatter(int decimals, bool percent, QObject* parent)
    : QObject(parent), mDecimals(std::max(decimals, 0)), mPercent(percent)
{
}

// The formatter is not attached to a control and the caller owns it.
// setFormatForControl_withDecimals_percent creates its own instead, owned by the control.
std::unique_ptr<ZBFloatFormatter> ZBFloatFormatter::floatFormatterWithDecimals_percent(int decimals, bool percent)
{
    return std::make_unique<ZBFloatFormatter>(decimals, percent);
}

std::unique_ptr<ZBFloatFormatter> ZBFloatFormatter::floatFormatterWithDecimals(int decimals)
{
    return floatFormatterWithDecimals_percent(decimals, false);
}

void ZBFloatFormatter::setFormatForControl_withDecimals_percent(QWidget* control, int decimals, bool percent)
{
    if (!control)
        return;
    // The old formatter goes first; otherwise it would live on as a child of the control, with
    // nothing pointing to it.
    removeFormatterOfControl(control);
    // The control is the parent, so the formatter is deleted along with it.
    auto* f = new ZBFloatFormatter(decimals, percent, control);
    // Stored as a QObject pointer because formatterOfControl asks the QVariant for exactly that
    // type. The text already in the field is not reformatted; the format shows at the next number
    // written.
    control->setProperty(kFormatterProperty, QVariant::fromValue(static_cast<QObject*>(f)));
    rightAlign(control);
}

void ZBFloatFormatter::setFormatForControl_withDecimals(QWidget* control, int decimals)
{
    setFormatForControl_withDecimals_percent(control, decimals, false);
}

ZBFloatFormatter* ZBFloatFormatter::formatterOfControl(const QWidget* control)
{
    if (!control)
        return nullptr;
    // Without the property the cast gives a null pointer, which callers take as "no formatter".
    return dynamic_cast<ZBFloatFormatter*>(qvariant_cast<QObject*>(control->property(kFormatterProperty)));
}

// The control must not be null. Pointers obtained earlier from formatterOfControl are invalid
// after this call.
void ZBFloatFormatter::removeFormatterOfControl(QWidget* control)
{
    if (ZBFloatFormatter* old = formatterOfControl(control))
        delete old;
    // The QVariant does not notice the deletion, so the property has to be cleared; otherwise
    // formatterOfControl would follow a dangling pointer. Setting an invalid QVariant removes a
    // dynamic property.
    control->setProperty(kFormatterProperty, QVariant());
}

double ZBFloatFormatter::editingValueForControle(const QWidget* control)
{
    const ZBFloatFormatter* f = formatterOfControl(control);
    if (!f)
        return 0.0;
    double v = 0.0;
    return f->getObjectValue_forString_error(&v, fieldText(control).trimmed(), nullptr) ? v : 0.0;
}

QString ZBFloatFormatter::stringForValue(double value) const
{
    // Percent values use the US English form whatever the user's locale; parse makes the same
    // choice, so both directions agree on the decimal point and the percent sign.
    QLocale locale = mPercent ? QLocale(QLocale::English, QLocale::UnitedStates) : QLocale();
    // Grouping must stay off because parse refuses text with group separators.
    locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);  // no grouping
    const double shown = (mPercent ? value * 100.0 : value) * mMultiplier;
    QString s = locale.toString(shown, 'f', mDecimals);
    // No trailing fraction zeros: the minimum fraction digits are 0.
    const QString point = locale.decimalPoint();
    // The test for a decimal point protects the zeros of whole numbers. With 2 decimals, 12.50
    // becomes 12.5, while 100.00 loses its zeros up to the point and then the point itself,
    // leaving 100.
    if (mDecimals > 0 && s.contains(point)) {
        while (s.endsWith(QLatin1Char('0')))
            s.chop(1);
        if (s.endsWith(point))
            s.chop(point.size());
    }
    // Small negative values can round to zero: -0.001 at 2 decimals gives -0.00, is cut to -0
    // above, and is shown as 0.
    if (s == QLatin1String("-0"))
        s = QStringLiteral("0");
    return mPercent ? s + locale.percent() : s;
}

// Strict reading of one text, the reverse of stringForValue. With percent and a multiplier of 1,
// "12.5%" gives 0.125; the sign is required here. The value is written only on success and its
// pointer must not be null, while error may be null.
bool ZBFloatFormatter::parse(const QString& string, double* value, QString* error) const
{
    const QLocale locale = mPercent ? QLocale(QLocale::English, QLocale::UnitedStates) : QLocale();
    QString s = string.trimmed();
    if (mPercent) {
        if (!s.endsWith(locale.percent())) {
            if (error)
                *error = QStringLiteral("Invalid number");
            return false;
        }
        s.chop(locale.percent().size());
        s = s.trimmed();
    }
    bool ok = false;
    const double v = locale.toDouble(s, &ok);
    // QLocale accepts group separators by default, so "1,234" in US English would convert to 1234;
    // this test turns it down.
    if (!ok || s.contains(locale.groupSeparator())) {
        if (error)
            *error = QStringLiteral("Invalid number");
        return false;
    }
    *value = (mPercent ? v / 100.0 : v) / mMultiplier;
    return true;
}

bool ZBFloatFormatter::getObjectValue_forString_error(double* value, const QString& string, QString* error) const
{
    // Keeps the error of the text as it was entered, since the second attempt below reports none.
    QString firstError;
    if (parse(string, value, &firstError))
        return true;
    // Lets the user leave out the percent sign: "12.5" fails at first, is tried again as "12.5%"
    // and gives 0.125. Text that already ends with the sign is not tried again, as a second sign
    // could not make it valid.
    if (mPercent && !string.trimmed().endsWith(QLatin1Char('%')) && parse(string + QLatin1Char('%'), value, nullptr))
        return true;
    if (error)
        *error = firstError;
    return false;
}
