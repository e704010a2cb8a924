/*
 * Shows lengths in a chosen unit while callers read and write points, and draws text fields in a
 * QuickDraw face. ZBLengthIO finds its fields by consecutive tags and leaves the conversion to
 * each field's formatter, whose multiplier changes with the unit. ZBStyledTextField keeps its face
 * as bits, builds its font from them on a base font shared by the fields, and reports the face to
 * the style menus when it gets the focus or a style command changes it.
 */
#include "ZBLengthIO.h"

#include "ZBFont.h"
#include "ZBStyleManager.h"

#include <QApplication>
#include <QComboBox>
#include <QFont>

namespace {

constexpr double kPointsPerMillimetre = 2.8452755905511813;  // 72.27 / 25.4
constexpr double kPointsPerInch = 72.27;

// The one font the styled fields draw in: the font of the first field whose face was set.
QFont& styledFieldFont()
{
    static QFont font;
    static bool set = false;
    if (!set) {
        // Stands in until setFontFace() puts the first styled field's own font here.
        font = QApplication::font();
        set = true;
    }
    return font;
}

}  // namespace

// ---- ZBLengthIO

double ZBLengthIO::multiplierForUnit(int unit)
{
    // Points times this give the shown number: 144.54 points in inches are 144.54 / 72.27 = 2. A
    // unit other than 1 or 2 counts as points.
    return unit == 1 ? 1.0 / kPointsPerMillimetre : unit == 2 ? 1.0 / kPointsPerInch : 1.0;
}

int ZBLengthIO::decimalsForUnit(int unit)
{
    return unit == 1 ? 1 : unit == 2 ? 2 : 0;
}

ZBLengthIO::ZBLengthIO(QWidget* view, long popupTag, int initialUnit, long itemTag0, long numItems)
    : mLengthUnit(initialUnit), mItemTag0(itemTag0), mNumItems(numItems)
{
    setupCtrlOwnerWithSuperView(view);
    mPopupButton = qobject_cast<QComboBox*>(ctrlWithTag(popupTag));
    if (mPopupButton)
        select_Tag(mPopupButton, initialUnit);
    // A starting format; setItemFormatsWithUnit() then sets the unit's own number of decimals.
    for (long i = 0; i < mNumItems; ++i)
        setFloatDecimals_forTag(2, mItemTag0 + i);
    setItemFormatsWithUnit(initialUnit);
}

void ZBLengthIO::setItemFormatsWithUnit(int unit)
{
    for (long i = 0; i < mNumItems; ++i) {
        QWidget* field = ctrlWithTag(mItemTag0 + i);
        ZBFloatFormatter* f = ZBFloatFormatter::formatterOfControl(field);
        if (!f)
            continue;
        // A running edit ends first, read in the old unit.
        const double points = read_Double(field);
        // Must follow the read above: a field showing 1 inch would otherwise be read as 1 point
        // instead of 72.27.
        f->setMultiplier(multiplierForUnit(unit));
        f->setMaximumFractionDigits(decimalsForUnit(unit));
        write_Double(field, points);
    }
    mLengthUnit = unit;
}

void ZBLengthIO::swapValues()
{
    if (!mPopupButton)
        return;
    const long unit = selected_Tag(mPopupButton);
    // A missing selection or an unknown tag falls back to points.
    setItemFormatsWithUnit(unit >= 0 && unit <= 2 ? int(unit) : 0);
}

void ZBLengthIO::writePts(const std::vector<double>& points)
{
    // Surplus values are dropped, and fields beyond the end of the vector keep what they show.
    for (size_t i = 0; i < points.size() && int64_t(i) < mNumItems; ++i)
        writePt_atIndex(points[i], long(i));
}

std::vector<double> ZBLengthIO::readPts() const
{
    std::vector<double> out;
    for (long i = 0; i < mNumItems; ++i)
        out.push_back(readPt_atIndex(i));
    return out;
}

void ZBLengthIO::writePt_atIndex(double point, long index)
{
    if (index >= 0 && index < mNumItems)
        write_Double(ctrlWithTag(mItemTag0 + index), point);
}

double ZBLengthIO::readPt_atIndex(long index) const
{
    return index >= 0 && index < mNumItems ? read_Double(ctrlWithTag(mItemTag0 + index)) : 0.0;
}

long ZBLengthIO::errorTagForMin_max(double minimum, double maximum)
{
    for (long i = 0; i < mNumItems; ++i) {
        QWidget* field = ctrlWithTag(mItemTag0 + i);
        const double v = read_Double(field);
        // The limits are in points whatever unit is shown, and a value equal to a limit passes.
        if (v < minimum || v > maximum) {
            if (auto* edit = qobject_cast<QLineEdit*>(field))
                edit->selectAll();
            QApplication::beep();
            return mItemTag0 + i;
        }
    }
    return 0;
}

// ---- ZBStyledTextField

ZBStyledTextField::ZBStyledTextField(QWidget* parent) : QLineEdit(parent) {}

void ZBStyledTextField::setFontFace(uint16_t face)
{
    static bool fontTaken = false;
    if (!fontTaken) {
        // Taken before setFont() below changes this field, so the base is free of the face being
        // set.
        styledFieldFont() = font();
        fontTaken = true;
    }
    // Keeps the low seven bits. Bits 8 and 16 stay in the stored face but don't alter the font
    // drawn here.
    mFontFace = face & 0x7F;
    QFont f = styledFieldFont();
    f.setBold(face & 1);
    f.setItalic(face & 2);
    f.setUnderline(face & 4);
    // Condensed wins when both width bits are set, as in face 96.
    if (face & 32)
        f.setStretch(QFont::Condensed);
    else if (face & 64)
        f.setStretch(QFont::Expanded);
    setFont(f);
}

void ZBStyledTextField::updateStyleMenus()
{
    ZBQDStyle style;
    style.setQdFace(uint8_t(mFontFace));
    ZBStyleManager::styleManager().showZBQDStyle_forStyleMode_enabledMode(style, 2, 2);
}

void ZBStyledTextField::applyZBQDStyle_forStyleMode(const ZBQDStyle& style, uint32_t flags)
{
    if (!(flags & 2))
        return;
    // Exclusive or switches the given bits: bold (1) on bold italic (3) leaves italic (2), and on
    // italic (2) gives 3.
    if (style.qdFace() != 0)
        setFontFace(uint16_t(mFontFace ^ style.qdFace()));
    else
        setFontFace(0);
    updateStyleMenus();
    if (mOnFaceChange)
        mOnFaceChange(this);
}

bool ZBStyledTextField::reportStyle(ZBStyleReport* report) const
{
    report->style.setQdFace(uint8_t(mFontFace));
    report->validFlags = 2;
    report->enabledFlags = 2;
    return true;
}

void ZBStyledTextField::checkUpdateForWindow(QWidget* window)
{
    if (!window)
        return;
    // Focus in another window, or in a different kind of widget, leaves the menus as they are.
    if (auto* field = dynamic_cast<ZBStyledTextField*>(QApplication::focusWidget()); field && field->window() == window)
        field->updateStyleMenus();
}

void ZBStyledTextField::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event);
    updateStyleMenus();
}
