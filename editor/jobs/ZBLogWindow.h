// The log window of a typeset job: the TeX log as scanned, its error and warning lines
// coloured, the errors in a context submenu, and after a pass the decision to come to the
// front and send the editor to the first error's source line.
#pragma once

#include "ZBTextConsole.h"

#include <QColor>

class QMenu;
class ZBLogView;
class ZBTeXJob;
class ZLogParser;

class ZBLogWindow : public ZBTextConsole {
public:
    ZBLogWindow(ZBTeXJob* job, ZLogParser* parser);
    ~ZBLogWindow() override;

    void setWindowTitle();
    void close();
    ZBTeXJob* texJob() const { return mJob; }
    void loadLog();
    void reopen();
    void makeFront() override;
    void gotoTeXErrorLine(QAction* item);
    void clearAllText(QObject* sender);
    // Selects and shows the whole line of the log text that holds the position.
    void selectLineAt(int64_t position);
    ZBLogView* logView() const { return mLogView.get(); }

    static QColor colorForType(const QString& type);

private:
    ZBTeXJob* mJob;
    ZLogParser* mLogParser;
    std::unique_ptr<ZBLogView> mLogView;
};

class ZBLogView : public QObject {
public:
    ZBLogView(ZBLogWindow* owner, ZBConsoleView* view);
    ~ZBLogView() override;

    ZBTeXJob* texJob() const;
    QMenu* menuForEvent();
    void setup_Color();
    void scroll_ToLineIndex(int64_t index);
    void loadLog_FromLogParser(ZLogParser* parser);
    void scroll_ToLogPos(int64_t position);
    // The error whose block holds the position (a negative position: the selection's start);
    // false when there is none.
    bool jumpToEditorForClickLocation(int64_t position);
    void receiveDocumentLine_charOffset(int64_t line, int64_t offset);
    // The line colours now shown, by line index (tests).
    QColor lineColor(int64_t lineIndex) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ZBLogWindow* mOwner;
    ZBConsoleView* mView;
};
