/*
 * Asks for a page in a sheet and sends the answer to the page view. The static begin method makes
 * the panel, remembers the page it started from and fills the fields; the end of the sheet turns
 * the typed text into a result, deletes the panel and only then calls the view. INT64_MAX stands
 * for no number throughout.
 */
#include "ZBPagePanel.h"

#include "ZBDrawView.h"
#include "ZFormat.h"
#include "ZSheet.h"
#include "ZTag.h"
#include "ui_Page.h"

#include <QDialog>
#include <QIntValidator>
#include <QLineEdit>
#include <QPushButton>

// A changed document page wins over the TeX page. Document pages are typed from 1 and returned
// from 0: with 10 pages and given page 2, typing 3 changes nothing and lets the TeX number count,
// 12 gives 9 and 0 gives 0.
std::optional<SPagePanelResult> pagePanelResult(int64_t givenDocPage, int64_t givenTeXPage, int64_t numPages, int64_t d,
                                                int64_t t)
{
    if (d != INT64_MAX && d - 1 != givenDocPage) {
        int64_t page = d - 1;
        if (d <= 0)
            page = 0;
        else if (d > numPages)
            page = numPages - 1;
        // With no pages at all the upper limit would be -1, so the result is held at 0.
        return SPagePanelResult{std::max<int64_t>(0, page), INT64_MAX};
    }
    if (givenTeXPage != INT64_MAX && t != INT64_MAX)
        return SPagePanelResult{INT64_MAX, t};
    return std::nullopt;
}

ZBPagePanel::ZBPagePanel() : mWindow(new QDialog)
{
    Ui::Page form;
    form.setupUi(mWindow);
    for (QLineEdit* field : {form.docPage, form.texPage}) {
        auto* digits = new QIntValidator(field);
        digits->setLocale(QLocale::c());
        field->setValidator(digits);
    }
    setupCtrlOwnerWithWindow(mWindow);
    QObject::connect(form.ok, &QPushButton::clicked, mWindow, [this, b = form.ok] { myAction(b); });
    QObject::connect(form.cancel, &QPushButton::clicked, mWindow, [this, b = form.cancel] { myAction(b); });
}

ZBPagePanel::~ZBPagePanel()
{
    // The sheet may still be telling its end.
    if (mWindow)
        mWindow->deleteLater();
}

ZBPagePanel* ZBPagePanel::beginSheetForPageReceiver_window_docPage_texPage_numPages(ZBDrawView* receiver,
                                                                                    QWidget* window, int64_t docPage,
                                                                                    int64_t texPage, int64_t numPages)
{
    if (!window)
        return nullptr;
    auto* panel = new ZBPagePanel;
    panel->mReceiver = receiver;
    panel->mGivenDocPage = docPage;
    panel->mGivenTeXPage = texPage;
    panel->mGivenNumPages = numPages;
    // The label's own text serves as the format that receives the count, so it can be filled in
    // only once per panel.
    panel->setText_forTag(zformat(panel->textForTag(kCountText), int64_t(numPages)), kCountText);
    panel->setText_forTag(QString::number(docPage + 1), kDocPage);
    // A page without a TeX number gets an empty, disabled field, which the end of the sheet then
    // leaves unread.
    if (texPage == INT64_MAX) {
        panel->setText_forTag(QString(), kTeXPage);
        panel->ctrlWithTag(kTeXPage)->setEnabled(false);
    } else {
        panel->setText_forTag(QString::number(texPage), kTeXPage);
    }
    if (auto* field = qobject_cast<QLineEdit*>(panel->ctrlWithTag(kDocPage))) {
        field->setFocus();
        field->selectAll();
    }
    beginSheet(panel->mWindow, window, [panel](int code) { panel->sheetDidEnd_returnCode_contextInfo(code); });
    return panel;
}

void ZBPagePanel::myAction(QWidget* sender)
{
    const long tag = tagOf(sender);
    if (tag == kOK || tag == kCancel)
        endSheet(mWindow, tag == kOK ? 1 : 0);
}

int64_t ZBPagePanel::typedNumber(long tag) const
{
    bool ok = false;
    const int64_t n = textForTag(tag).trimmed().toLongLong(&ok);
    return ok ? n : INT64_MAX;
}

void ZBPagePanel::sheetDidEnd_returnCode_contextInfo(int returnCode)
{
    std::optional<SPagePanelResult> result;
    if (returnCode == 1) {
        // An empty document field reads as 0, as a number field does.
        int64_t d = typedNumber(kDocPage);
        if (d == INT64_MAX)
            d = 0;
        const bool texEnabled = ctrlWithTag(kTeXPage) && ctrlWithTag(kTeXPage)->isEnabled();
        result = pagePanelResult(mGivenDocPage, mGivenTeXPage, mGivenNumPages, d,
                                 texEnabled ? typedNumber(kTeXPage) : INT64_MAX);
    }
    // The receiver is copied out because the panel is gone after the delete; nothing below that
    // may touch a member. The weak pointer is null if the view has gone meanwhile.
    const QPointer<ZBDrawView> receiver = mReceiver;
    if (mWindow)
        mWindow->close();
    delete this;
    if (result && receiver)
        receiver->receiveDocPage_texPage(result->docPage, result->texPage);
}
