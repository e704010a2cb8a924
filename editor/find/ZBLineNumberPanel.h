// The go-to-line sheet: asks for a line of the document (1-based, with an optional character
// offset in it) or for a line of a TeX job's book, and hands the answer to its receiver (a
// 0-based line and offset) or asks the book to show the TeX line.
#pragma once

#include "ZBCtrlOwner.h"

#include <QDialog>
#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>

class QWidget;
class ZBBook;
class ZBBookSelPopup;
class ZBTeXDocumentHost;

class ZBLineNumberPanel : public QObject, public ZBCtrlOwner {
public:
    using Receiver = std::function<void(int64_t line, int64_t charOffset)>;

    // Lines and offsets are 0-based, -1 for none. The sheet keeps itself alive while shown.
    static ZBLineNumberPanel* beginSheetForLineReceiver_window_documentLine_charOffset_totalChars_book_texLine(
        Receiver receiver, QWidget* window, int64_t documentLine, int64_t charOffset, int64_t totalChars, ZBBook* book,
        int64_t texLine, ZBTeXDocumentHost* host);

    QDialog* window() const { return mWindow; }
    // Ends the sheet as its buttons do: 1 OK, 0 Cancel.
    void endWithCode(int code);
    bool isTeXLineMode() const;

    // The values kept between uses of the sheet (tests reset them).
    static void resetRememberedValues();

private:
    ZBLineNumberPanel(Receiver receiver, QWidget* window, ZBTeXDocumentHost* host);
    ~ZBLineNumberPanel() override;
    void begin(int64_t documentLine, int64_t charOffset, int64_t totalChars, ZBBook* book, int64_t texLine);
    void setTeXLineMode(bool texMode);
    void sheetDidEnd(int code);

    QPointer<QDialog> mWindow;
    QWidget* mParentWindow = nullptr;
    Receiver mReceiver;
    std::unique_ptr<ZBBookSelPopup> mBookSelPopup;
    int64_t mInitialBook = 0;
    int64_t mInitialTeXLine = 0;
    bool mSetting = false;
};
