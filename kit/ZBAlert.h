// Alerts from the "Alert_" templates of "Language.plist", or from texts the caller has. The
// buttons come first (default), second (cancel), third (other), so a run ends with 1000,
// 1001 or 1002.
#pragma once

#include "ZFormat.h"

#include <QDialog>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QCheckBox;
class QLabel;
class QPushButton;

enum ZBAlertStyle : long {
    kZBAlertWarningStyle = 0,
    kZBAlertInformationalStyle = 1,
    kZBAlertCriticalStyle = 2,
};

constexpr int kZBAlertFirstButtonReturn = 1000;

class ZBAlert : public QDialog {
public:
    explicit ZBAlert(QWidget* parent = nullptr);
    ~ZBAlert() override;

    // Built from the template of that name; an unknown name gives an empty critical alert.
    static std::unique_ptr<ZBAlert> alertWithTemplateName(const QString& templateName);
    void initWithTemplateName(const QString& templateName);
    // No buttons; each text that is not null is set.
    static std::unique_ptr<ZBAlert> alertWithStyle_message_information(long style, const QString& message,
                                                                       const QString& information);

    // The message (informative) text as a format with one argument, replaced by the result.
    void putMessageParam(const ZFormatArg& param);
    void putInformationParam(const ZFormatArg& param);

    void setMessageText(const QString& text);
    QString messageText() const;
    void setInformativeText(const QString& text);
    QString informativeText() const;
    void setAlertStyle(long style);
    long alertStyle() const { return mStyle; }
    QPushButton* addButtonWithTitle(const QString& title);
    const std::vector<QPushButton*>& buttons() const { return mButtons; }
    // The button Return presses, -1 for none.
    int defaultButtonIndex() const { return mDefaultIndex; }
    void setDefaultButtonIndex(int index);
    // The button Escape presses, -1 for none.
    int escapeButtonIndex() const { return mEscapeIndex; }
    void setEscapeButtonIndex(int index);

    // The "do not show again" box, shown with the text of the template's "suppressionButton"
    // (or set here); null until it shows.
    void setShowsSuppressionButton(bool flag, const QString& title = QString());
    QCheckBox* suppressionButton() const { return mSuppression; }

    // Runs to its end; the code of the pressed button. An alert without buttons shows "OK".
    int runModal();
    // A sheet on the window (modal without one); the callback gets the code. The alert
    // deletes itself after the callback when it was handed over with release().
    void beginSheetModalForWindow(QWidget* window, std::function<void(int)> onEnd);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void prepareToRun();
    void press(int index);

    QLabel* mIcon;
    QLabel* mMessage;
    QLabel* mInformation;
    QWidget* mButtonRow;
    QCheckBox* mSuppression = nullptr;
    std::vector<QPushButton*> mButtons;
    long mStyle = kZBAlertWarningStyle;
    int mDefaultIndex = 0;
    int mEscapeIndex = -1;
};
