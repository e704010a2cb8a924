// A read-only window that shows one report at a time (the font-folder diagnosis, the list of
// kanji fonts); closing it drops the text, and the window is used again for the next report.
#pragma once

#include "ZBConsole.h"

class ZBReportWindow : public ZBConsole {
public:
    // The title is the localized "ReportWindow" entry of the key; the frame is kept under it.
    explicit ZBReportWindow(const QString& titleKey);
    ~ZBReportWindow() override;

    static ZBReportWindow* initWithTitleKey(const QString& titleKey);

    // Shows the text from its beginning and brings the window to the front.
    void reportText(const QString& text);
    QString reportedText() const;
    // The window's close: the text goes, the window may close.
    bool windowShouldClose();

    const QString& titleKey() const { return mTitleKey; }

private:
    QString mTitleKey;
};
