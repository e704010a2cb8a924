// Length fields shown in a unit chosen in a pop-up while their values stay in points, and the
// text field whose whole text carries one QuickDraw face (the header and footer texts).
#pragma once

#include "ZBCtrlOwner.h"
#include "ZBStyleTarget.h"
#include "ZResponder.h"

#include <QLineEdit>

#include <cstdint>
#include <vector>

class QComboBox;

// Units: 0 points, 1 millimetres, 2 inches (an inch is 72.27 points here).
class ZBLengthIO : public ZBCtrlOwner {
public:
    ZBLengthIO(QWidget* view, long popupTag, int initialUnit, long itemTag0, long numItems);

    void setItemFormatsWithUnit(int unit);
    // The unit becomes the pop-up's selected one; the fields show their points in it.
    void swapValues();
    int currentUnit() const { return mLengthUnit; }
    void writePts(const std::vector<double>& points);
    std::vector<double> readPts() const;
    void writePt_atIndex(double point, long index);
    double readPt_atIndex(long index) const;
    // The tag of the first field outside the range (its text selected, a beep), 0 when none.
    long errorTagForMin_max(double minimum, double maximum);

    static double multiplierForUnit(int unit);
    static int decimalsForUnit(int unit);

private:
    QComboBox* mPopupButton = nullptr;
    int32_t mLengthUnit = 0;
    int64_t mItemTag0 = 0;
    int64_t mNumItems = 0;
};

class ZBStyledTextField : public QLineEdit, public ZResponder, public ZBStyleTarget {
public:
    explicit ZBStyledTextField(QWidget* parent = nullptr);

    uint16_t fontFace() const { return mFontFace; }
    void setFontFace(uint16_t face);
    void updateStyleMenus();
    // A style with a face toggles those bits on the field; a style without one clears it.
    void applyZBQDStyle_forStyleMode(const ZBQDStyle& style, uint32_t flags) override;
    std::optional<uint32_t> supportedStyleMode() const override { return 2u; }
    bool reportStyle(ZBStyleReport* report) const override;
    QWidget* styleTargetWindow() const override { return window(); }
    // The field of the window being edited refreshes the style menus.
    static void checkUpdateForWindow(QWidget* window);
    // Called after the face changed by a style command (the panel applies it).
    void setOnFaceChange(std::function<void(ZBStyledTextField*)> handler) { mOnFaceChange = std::move(handler); }

protected:
    void focusInEvent(QFocusEvent* event) override;

private:
    uint16_t mFontFace = 0;
    std::function<void(ZBStyledTextField*)> mOnFaceChange;
};
