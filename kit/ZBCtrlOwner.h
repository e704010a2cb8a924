// Dialogs and panels address their controls by integer tag: the owner holds a view and finds
// controls in its tree by tag; every kind of control answers the same few verbs.
//
// Kinds: text fields (QLineEdit, QLabel), pop-up buttons (QComboBox, items tagged in kTagRole),
// buttons (QAbstractButton), matrices (ZMatrix), segmented controls (ZSegmentedControl); any
// other widget (sliders, spin boxes, ...) is a base control.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class QComboBox;
class QWidget;

// Control primitives, by the widget's most specific kind.
void write_Long(QWidget* control, long value);
long read_Long(QWidget* control);
void write_Bool(QWidget* control, bool flag);
bool read_Bool(QWidget* control);
void write_Text(QWidget* control, const QString& text);  // null is written as ""
QString read_Text(QWidget* control);
void write_Double(QWidget* control, double value);
double read_Double(QWidget* control);
void select_Tag(QWidget* control, long subTag);
long selected_Tag(QWidget* control);
long index_ForTag(QWidget* control, long subTag);
void set_Selected_forTag(QWidget* control, bool flag, long subTag);
bool isSelected_ForTag(QWidget* control, long subTag);
void set_Enabled_forTag(QWidget* control, bool flag, long subTag);
bool isEnabled_ForTag(QWidget* control, long subTag);
void setFloatDecimals_percent(QWidget* control, int decimals, bool percent);
// The pop-up's item with the sub-tag: its index, -1 when none.
int menuItemWithTag(const QComboBox* popUp, long subTag);

class ZBCtrlOwner {
public:
    ZBCtrlOwner() = default;
    virtual ~ZBCtrlOwner();
    ZBCtrlOwner(const ZBCtrlOwner&) = delete;
    ZBCtrlOwner& operator=(const ZBCtrlOwner&) = delete;

    // The window's content is the window widget itself.
    static std::unique_ptr<ZBCtrlOwner> ctrlOwnerWithWindow(QWidget* window);
    static std::unique_ptr<ZBCtrlOwner> ctrlOwnerWithSuperView(QWidget* view);
    void setupCtrlOwnerWithWindow(QWidget* window);
    void setupCtrlOwnerWithSuperView(QWidget* view);
    QWidget* ctrlOwnerView() const { return mCtrlOwnerView; }

    // Subclasses that own several views (the tabs of a tab view) search them in their order.
    virtual QWidget* ctrlWithTag(long tag) const;
    QWidget* findCtrlWithTag(long tag) const { return ctrlWithTag(tag); }

    void setLong_forTag(long value, long tag);
    long longForTag(long tag) const;
    void setBool_forTag(bool flag, long tag);
    bool boolForTag(long tag) const;
    void setDouble_forTag(double value, long tag);
    double doubleForTag(long tag) const;
    void setText_forTag(const QString& text, long tag);
    QString textForTag(long tag) const;  // null when no control has the tag
    void setFloatDecimals_percent_forTag(int decimals, bool percent, long tag);
    void setFloatDecimals_forTag(int decimals, long tag);
    void setFloatDecimalsForTag(long tag);
    void selectSubTag_forTag(long subTag, long tag);
    long selectedSubTagForTag(long tag) const;
    void setSelected_forSubTag_tag(bool flag, long subTag, long tag);
    bool isSelectedSubTag_forTag(long subTag, long tag) const;
    void setEnabled_forSubTag_tag(bool flag, long subTag, long tag);
    bool isEnabledSubTag_forTag(long subTag, long tag) const;
    void setEnabled_forTag(bool flag, long tag);
    void setHidden_forTag(bool flag, long tag);

private:
    // Not owned: the view outlives the owner's use of it; a view gone finds nothing.
    QPointer<QWidget> mCtrlOwnerView;
};

// The number format of a text field showing floating-point values: no grouping, at least one
// integer digit, up to the given decimals; percent style in the "en_US" locale, where the
// text "150%" is 1.5.
class ZBFloatFormatter : public QObject {
public:
    ZBFloatFormatter(int decimals, bool percent, QObject* parent = nullptr);

    static std::unique_ptr<ZBFloatFormatter> floatFormatterWithDecimals_percent(int decimals, bool percent);
    static std::unique_ptr<ZBFloatFormatter> floatFormatterWithDecimals(int decimals);
    // Gives the control a new formatter (owned by the control) and right-aligns it.
    static void setFormatForControl_withDecimals_percent(QWidget* control, int decimals, bool percent);
    static void setFormatForControl_withDecimals(QWidget* control, int decimals);
    // The formatter of the control, null when it has none.
    static ZBFloatFormatter* formatterOfControl(const QWidget* control);
    static void removeFormatterOfControl(QWidget* control);
    // The number the control's formatter reads from the text being edited; 0.0 when none.
    static double editingValueForControle(const QWidget* control);

    QString stringForValue(double value) const;
    // False with the error text when the string is no number of this format. In percent
    // style a number typed without "%" is read as if it had one.
    bool getObjectValue_forString_error(double* value, const QString& string, QString* error) const;

    bool isPercent() const { return mPercent; }
    int maximumFractionDigits() const { return mDecimals; }
    void setMaximumFractionDigits(int decimals) { mDecimals = decimals < 0 ? 0 : decimals; }
    // The value is shown multiplied by it and read divided by it (lengths kept in points and
    // shown in another unit); 1 by default, and a multiplier of 0 is ignored.
    double multiplier() const { return mMultiplier; }
    void setMultiplier(double multiplier)
    {
        if (multiplier != 0.0)
            mMultiplier = multiplier;
    }

private:
    bool parse(const QString& string, double* value, QString* error) const;

    int mDecimals;
    bool mPercent;
    double mMultiplier = 1.0;
};
