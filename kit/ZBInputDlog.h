// The small dialog that asks for one number or one short text, modally or as a sheet; its
// title, label and unit come from an "Input_" dictionary of "Language.plist". Also the logic
// of the view-scaling (zoom) menus and the open-panel helpers.
//
// Tags: 10 OK, 20 Cancel, 90 label, 91 suffix, 100 the field.
#pragma once

#include "PlistValue.h"
#include "ZBCtrlOwner.h"

#include <QVariant>

#include <functional>
#include <memory>

class QAction;
class QDialog;
class QFileDialog;
class QWidget;

class ZBInputDlog : public ZBCtrlOwner, public std::enable_shared_from_this<ZBInputDlog> {
public:
    // The result: a double in number mode, a QString in text mode, invalid for Cancel.
    using Receiver = std::function<void(const QVariant& result)>;

    ZBInputDlog();
    ~ZBInputDlog() override;

    static std::shared_ptr<ZBInputDlog> inputDialogWithKey(const QString& key);
    void applyTitleKey(const QString& key);
    void applyFormatDictionary(const PlistDict& format);
    void setPrecision_withPercent(int decimals, bool percent);
    void setMinValue(double value) { mMinValue = value; }
    void setMaxValue(double value) { mMaxValue = value; }
    void setMinValue_maxValue(double minValue, double maxValue);
    // A QString selects text mode; anything else (a number, invalid) number mode.
    void setupForValue(const QVariant& value);
    QVariant readInput() const;

    QVariant runModalForValue(const QVariant& value);
    // Returns at once; the dialog keeps itself alive until the receiver has been told.
    void beginSheetForReceiver_window_value(Receiver receiver, QWidget* window, const QVariant& value);
    void sheetDidEnd_returnCode(int returnCode);
    void myAction(QWidget* sender);

    QDialog* window() const { return mWindow.get(); }
    bool isStringMode() const { return mIsStringMode; }

private:
    std::unique_ptr<QDialog> mWindow;
    bool mIsStringMode = false;
    Receiver mReceiver;
    bool mInSheet = false;
    double mMinValue;
    double mMaxValue;
    std::shared_ptr<ZBInputDlog> mSelfWhileSheet;
};

// View-scaling menu items: tag -1 zoom in, -2 zoom out, -3 ask for a value, any other tag a
// fixed percentage; the free-value item keeps its base title in its data.
bool updateViewScalingMenuItem(QAction* item, double scaling);
// The new scaling; 0.0 when there is none yet (cancelled, or asked through a sheet whose
// answer comes later as a "changeViewScaling:" action).
double askViewScaling(QAction* item, QWidget* window, double scaling);

class ZBViewScaling_Receiver {
public:
    static void beginForInput_scaling_window(const std::shared_ptr<ZBInputDlog>& input, double scaling,
                                             QWidget* window);
    // Sends "changeViewScaling:" from a transient item of tag value x 100 to the window's
    // focused widget; nothing for an invalid value.
    static void receive_ViewScaling(const QVariant& value, QWidget* window);
};

// Points the panel at the folder of the path, with its last component as the name; nothing
// for an empty path.
void setPanelDirectoryFromPath(QFileDialog* panel, const QString& path);
