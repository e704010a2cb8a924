// The line-format sheet: line wrapping, the tab width in characters (1 to 32) and the line
// height (10 % to 1000 % of the normal height); OK takes only valid values.
#pragma once

#include "ZBCtrlOwner.h"

#include <QDialog>
#include <QObject>
#include <QPointer>

#include <functional>

class QWidget;

class ZBLineFormatPanel : public QObject, public ZBCtrlOwner {
public:
    // Gets the wrap flag, the tab width in characters and the extra line height (0 normal).
    using Receiver = std::function<void(bool wrapsLines, double tabChars, double lineHeight)>;

    static ZBLineFormatPanel* beginSheetForLineFormatReceiver_window_wrapsLines_tabChars_lineHeight(
        Receiver receiver, QWidget* window, bool wrapsLines, double tabChars, double lineHeight);

    QDialog* window() const { return mWindow; }
    // The OK button: ends the sheet when the values are valid, else selects the first bad field.
    bool acceptIfValid();
    void cancel();

private:
    explicit ZBLineFormatPanel(Receiver receiver);
    ~ZBLineFormatPanel() override;
    void sheetDidEnd(int code);

    QPointer<QDialog> mWindow;
    Receiver mReceiver;
};
