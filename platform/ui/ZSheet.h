// Sheets: a dialog that is window-modal on one window and tells its end by a callback with
// the code it ended with. A window holds at most one sheet at a time.
#pragma once

#include <functional>

class QDialog;
class QWidget;

using ZSheetEnd = std::function<void(int returnCode)>;

// Shows the dialog as a sheet on the window (application-modal when the window is null) and
// returns at once; the callback runs once, when the dialog is done.
void beginSheet(QDialog* sheet, QWidget* window, ZSheetEnd onEnd);
// Ends the sheet with the code (QDialog::done).
void endSheet(QDialog* sheet, int returnCode);
// The sheet now shown on the window, or null.
QDialog* attachedSheet(const QWidget* window);
bool isSheet(const QWidget* window);
