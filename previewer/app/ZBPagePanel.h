// The sheet that asks for a page to go to: a page of the document (from 1) or a TeX page
// number (\count0), which the page view then looks up. Its answer goes to the page view.
//
// Tags: 101 document page, 102 TeX page (disabled when the page has none), 103 the text that
// receives the page count, 10 OK, 20 Cancel.
#pragma once

#include "ZBCtrlOwner.h"

#include <QPointer>

#include <cstdint>
#include <optional>

class QDialog;
class QWidget;
class ZBDrawView;

// The page asked for: a document page (TeX page INT64_MAX), or a TeX page (document page
// INT64_MAX). None when nothing changed that can be followed.
struct SPagePanelResult {
    int64_t docPage;
    int64_t texPage;
};
std::optional<SPagePanelResult> pagePanelResult(int64_t givenDocPage, int64_t givenTeXPage, int64_t numPages,
                                                int64_t typedDocPage, int64_t typedTeXPage);

class ZBPagePanel : public ZBCtrlOwner {
public:
    enum : long { kDocPage = 101, kTeXPage = 102, kCountText = 103, kOK = 10, kCancel = 20 };

    // Shows the sheet on the window; the panel lives until it ends. Null without a window.
    static ZBPagePanel* beginSheetForPageReceiver_window_docPage_texPage_numPages(ZBDrawView* receiver, QWidget* window,
                                                                                  int64_t docPage, int64_t texPage,
                                                                                  int64_t numPages);
    ~ZBPagePanel() override;
    QDialog* window() const { return mWindow; }
    void myAction(QWidget* sender);

private:
    ZBPagePanel();
    void sheetDidEnd_returnCode_contextInfo(int returnCode);
    // A number typed in the field; INT64_MAX when it holds none.
    int64_t typedNumber(long tag) const;

    QPointer<QDialog> mWindow;
    QPointer<ZBDrawView> mReceiver;
    int64_t mGivenDocPage = 0;
    int64_t mGivenTeXPage = INT64_MAX;
    int64_t mGivenNumPages = 0;
};
