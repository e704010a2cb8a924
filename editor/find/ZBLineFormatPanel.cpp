/*
 * Builds a sheet with a wrap checkbox and two number fields, each control found again by its tag:
 * 100 for wrapping, 110 for the tab width, 120 for the line height. The begin function fills the
 * fields and opens the sheet; OK passes a range check before the sheet ends, Cancel ends it at
 * once. Both ways lead to sheetDidEnd, which reads the fields, schedules the panel's deletion and
 * calls the receiver only after OK.
 */
#include "ZBLineFormatPanel.h"

#include "ZSheet.h"
#include "ZTag.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QLineEdit* numberField(QWidget* parent, long tag)
{
    auto* f = new QLineEdit(parent);
    setTag(f, tag);
    f->setAlignment(Qt::AlignRight);
    f->setMaximumWidth(120);
    return f;
}

}  // namespace

ZBLineFormatPanel::ZBLineFormatPanel(Receiver receiver) : mReceiver(std::move(receiver))
{
    mWindow = new QDialog;
    mWindow->setObjectName(QStringLiteral("LineFormat"));
    mWindow->setWindowTitle(QObject::tr("Line Format"));
    auto* layout = new QVBoxLayout(mWindow);
    auto* wraps = new QCheckBox(QObject::tr("Wrap lines"), mWindow);
    setTag(wraps, 100);
    layout->addWidget(wraps);
    auto* form = new QFormLayout;
    form->addRow(QObject::tr("Tab width (characters):"), numberField(mWindow, 110));
    form->addRow(QObject::tr("Line height:"), numberField(mWindow, 120));
    layout->addLayout(form);
    auto* buttons = new QDialogButtonBox(mWindow);
    QPushButton* ok = buttons->addButton(QDialogButtonBox::Ok);
    QPushButton* cancelButton = buttons->addButton(QDialogButtonBox::Cancel);
    setTag(ok, 10);
    setTag(cancelButton, 20);
    ok->setDefault(true);
    layout->addWidget(buttons);
    QObject::connect(ok, &QPushButton::clicked, this, [this] { acceptIfValid(); });
    QObject::connect(cancelButton, &QPushButton::clicked, this, [this] { cancel(); });
    setupCtrlOwnerWithWindow(mWindow);
    setFloatDecimals_forTag(1, 110);
    setFloatDecimals_percent_forTag(2, true, 120);
    // A window closed under its sheet takes the sheet along.
    QObject::connect(mWindow, &QObject::destroyed, this, [this] { deleteLater(); });
}

ZBLineFormatPanel::~ZBLineFormatPanel()
{
    delete mWindow;
}

ZBLineFormatPanel* ZBLineFormatPanel::beginSheetForLineFormatReceiver_window_wrapsLines_tabChars_lineHeight(
    Receiver receiver, QWidget* window, bool wrapsLines, double tabChars, double lineHeight)
{
    auto* panel = new ZBLineFormatPanel(std::move(receiver));
    panel->setBool_forTag(wrapsLines, 100);
    panel->setDouble_forTag(tabChars, 110);
    // The field holds the whole factor while callers deal in the extra height: an extra of 0.5
    // goes in as 1.5, and sheetDidEnd hands back 1.5 - 1.0 = 0.5.
    panel->setDouble_forTag(1.0 + lineHeight, 120);
    if (auto* f = qobject_cast<QLineEdit*>(panel->ctrlWithTag(110))) {
        f->setFocus();
        f->selectAll();
    }
    beginSheet(panel->mWindow, window, [panel](int code) { panel->sheetDidEnd(code); });
    return panel;
}

bool ZBLineFormatPanel::acceptIfValid()
{
    const double tab = doubleForTag(110);
    const double height = doubleForTag(120);
    long bad = 0;
    // Both tests are negated ranges, so that a NaN, which fails every comparison, is refused too.
    // The height has a slack of 1e-9, so that rounding does not refuse 0.1 or 10 themselves.
    if (!(tab >= 1.0 && tab <= 32.0))
        bad = 110;
    else if (!(height >= 0.1 - 1e-9 && height <= 10.0 + 1e-9))
        bad = 120;
    if (bad) {
        if (auto* f = qobject_cast<QLineEdit*>(ctrlWithTag(bad))) {
            f->setFocus();
            f->selectAll();
        }
        return false;
    }
    endSheet(mWindow, 1);
    return true;
}

void ZBLineFormatPanel::cancel()
{
    endSheet(mWindow, 0);
}

void ZBLineFormatPanel::sheetDidEnd(int code)
{
    const bool wraps = boolForTag(100);
    const double tab = doubleForTag(110);
    const double height = doubleForTag(120);
    mWindow->hide();
    // The receiver is moved to a local and called last, when the fields have been read and the
    // sheet is hidden; deleteLater frees the panel only once control is back in the event loop.
    Receiver receiver = std::move(mReceiver);
    deleteLater();
    if (code != 0 && receiver)
        receiver(wraps, tab, height - 1.0);
}
