/*
 * Asks whether documents written for another default font size should be adjusted, and runs a
 * separate sheet that yields a factor for scaling font sizes. Documents register with a shared
 * controller, which waits for the event loop and then asks once: a sheet for a single document, an
 * application dialog for several. That dialog can pass the question on to one sheet per document.
 * Documents are kept as raw pointers, so they are looked up in the document controller's list
 * before an answer is applied to them. The sheets and the controller are created with new and
 * delete themselves once their answer has been handled.
 */
#include "ZBFontSizeAlert.h"

#include "ZBDocDefaults.h"
#include "ZBDocument.h"
#include "ZDocumentController.h"
#include "ZError.h"
#include "ZMatrix.h"
#include "ZSheet.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// Looks the key up in the FontSizeAlert string table; an empty result gives the built-in English
// text.
QString alertText(const QString& key, const QString& fallback)
{
    const QString text = localizedString(QStringLiteral("FontSizeAlert"), key);
    return text.isEmpty() ? fallback : text;
}

// The tag does double duty: myAction tells the buttons of the font-size alert apart by it, and it
// becomes part of the object name, so tag 10 gives "Button10".
QPushButton* taggedButton(const QString& title, long tag, QWidget* parent)
{
    auto* button = new QPushButton(title, parent);
    button->setProperty("tag", int(tag));
    button->setObjectName(QStringLiteral("Button%1").arg(tag));
    // Push buttons in a dialog are auto-default in Qt and take over the Return key when focused.
    // Turning that off leaves Return to the one button marked with setDefault.
    button->setAutoDefault(false);
    return button;
}

// Returns a reference to the static pointer, so callers can assign through it as well as read it.
// It is null while no controller is collecting documents.
ZBFontSizeAlertController*& sharedController()
{
    static ZBFontSizeAlertController* controller = nullptr;
    return controller;
}

// Compares addresses and does not call into the document, so a pointer to a document that has
// since been closed can be passed. Without a document controller the answer is false.
bool documentIsOpen(const ZBDocument* document)
{
    ZDocumentController* controller = ZDocumentController::sharedDocumentController();
    if (!controller)
        return false;
    const auto& list = controller->documents();
    return std::find(list.begin(), list.end(), static_cast<const ZDocument*>(document)) != list.end();
}

}  // namespace

// ---- the scale sheet

ZBFontsScaleSheet::ZBFontsScaleSheet()
{
    mWindow = new QDialog;
    mWindow->setObjectName(QStringLiteral("FontsScale"));
    mWindow->setWindowTitle(alertText(QStringLiteral("ScaleTitle"), QStringLiteral("Scale Font Sizes")));
    auto* grid = new QGridLayout;
    mMatrix = new ZMatrix(2, 1, ZMatrix::Kind::Radio, mWindow);
    mMatrix->setProperty("tag", 100);
    mMatrix->cellAtRow_column(0, 0)->setText(alertText(QStringLiteral("ScaleBy"), QStringLiteral("Scale by")));
    mMatrix->cellAtRow_column(0, 0)->setProperty("tag", 110);
    mMatrix->cellAtRow_column(1, 0)->setText(alertText(QStringLiteral("ScaleFrom"), QStringLiteral("Change from")));
    mMatrix->cellAtRow_column(1, 0)->setProperty("tag", 120);
    // The matrix spans both grid rows, so that each radio cell sits beside the fields it governs:
    // the factor in row 0, the old and new sizes in row 1.
    grid->addWidget(mMatrix, 0, 0, 2, 1);
    mFactor = new QLineEdit(mWindow);
    mFactor->setObjectName(QStringLiteral("ScaleFactor"));
    mOldSize = new QLineEdit(mWindow);
    mOldSize->setObjectName(QStringLiteral("ScaleOldSize"));
    mNewSize = new QLineEdit(mWindow);
    mNewSize->setObjectName(QStringLiteral("ScaleNewSize"));
    auto* factorRow = new QHBoxLayout;
    factorRow->addWidget(mFactor);
    factorRow->addStretch();
    auto* sizeRow = new QHBoxLayout;
    sizeRow->addWidget(mOldSize);
    sizeRow->addWidget(new QLabel(alertText(QStringLiteral("ScaleTo"), QStringLiteral("pt to")), mWindow));
    sizeRow->addWidget(mNewSize);
    sizeRow->addWidget(new QLabel(QStringLiteral("pt"), mWindow));
    grid->addLayout(factorRow, 0, 1);
    grid->addLayout(sizeRow, 1, 1);
    for (QLineEdit* field : {mFactor, mOldSize, mNewSize})
        field->setMaximumWidth(80);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    mCancel = taggedButton(alertText(QStringLiteral("Cancel"), QStringLiteral("Cancel")), 20, mWindow);
    mOK = taggedButton(alertText(QStringLiteral("OK"), QStringLiteral("OK")), 10, mWindow);
    mOK->setDefault(true);
    buttons->addWidget(mCancel);
    buttons->addWidget(mOK);
    auto* layout = new QVBoxLayout(mWindow);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    setupCtrlOwnerWithWindow(mWindow);
    QObject::connect(mOK, &QPushButton::clicked, this, [this] { myAction(mOK); });
    QObject::connect(mCancel, &QPushButton::clicked, this, [this] { myAction(mCancel); });
    QObject::connect(mMatrix, &ZMatrix::cellClicked, this, [this] { myAction(mMatrix); });
    // textEdited is emitted for the user's typing and not when a program sets the text, so filling
    // in the fields does not change the radio choice.
    for (QLineEdit* field : {mFactor, mOldSize, mNewSize})
        QObject::connect(field, &QLineEdit::textEdited, this, [this, field] { controlTextDidBeginEditing(field); });
}

// The caller doesn't own the returned sheet: sheetDidEnd_returnCode schedules its deletion after
// either button.
ZBFontsScaleSheet* ZBFontsScaleSheet::beginSheetForScaleReceiver_window_commonFontSize(Receiver receiver,
                                                                                       QWidget* window,
                                                                                       double commonSize)
{
    auto* sheet = new ZBFontsScaleSheet;
    sheet->beginSheet(std::move(receiver), window, commonSize);
    return sheet;
}

void ZBFontsScaleSheet::beginSheet(Receiver receiver, QWidget* window, double commonSize)
{
    mReceiver = std::move(receiver);
    mMatrix->selectCellAtRow_column(0, 0);
    ZBFloatFormatter::setFormatForControl_withDecimals(mFactor, 2);
    ZBFloatFormatter::setFormatForControl_withDecimals(mNewSize, 1);
    ZBFloatFormatter::setFormatForControl_withDecimals(mOldSize, 1);
    // The starting values mean "no change": a factor of 1, and the common size as both old and new
    // size. Confirming them untouched gives a factor of 0, and the receiver is not called.
    write_Double(mFactor, 1.0);
    write_Double(mNewSize, commonSize);
    write_Double(mOldSize, commonSize);
    mFactor->setFocus();
    mFactor->selectAll();
    ::beginSheet(mWindow, window, [this](int code) { sheetDidEnd_returnCode(code); });
}

// Typing in a field picks the way of scaling it belongs to, so the factor is computed from what
// the user edited last unless a radio cell is clicked afterwards.
void ZBFontsScaleSheet::controlTextDidBeginEditing(QLineEdit* field)
{
    mMatrix->selectCellAtRow_column(field == mFactor ? 0 : 1, 0);
}

void ZBFontsScaleSheet::myAction(QWidget* control)
{
    if (control == mMatrix) {
        // Choosing the second way puts the cursor in the new size, because the old size is already
        // filled with the common size.
        QLineEdit* field = mMatrix->selectedRow() == 0 ? mFactor : mNewSize;
        field->setFocus();
        field->selectAll();
    } else if (control == mOK) {
        endSheet(mWindow, 1);
    } else if (control == mCancel) {
        endSheet(mWindow, 0);
    }
}

// Returns the factor to multiply sizes by, or 0 for "do nothing". Changing 12 pt to 18 pt gives 18
// / 12 = 1.5. Any code other than 1 gives 0.
double ZBFontsScaleSheet::factorForReturnCode(int code) const
{
    if (code != 1)
        return 0;
    double factor = 0;
    if (mMatrix->selectedRow() == 0) {
        factor = read_Double(mFactor);
    } else {
        const double from = read_Double(mOldSize);
        // An old size of zero or below can't be divided by and counts as no scaling.
        factor = from > 0 ? read_Double(mNewSize) / from : 0;
    }
    // Factors within about one percent of 1 are treated as no change: 12 pt to 12.1 pt gives 1.008
    // and so returns 0.
    return std::abs(factor - 1.0) <= 0.01 ? 0 : factor;
}

void ZBFontsScaleSheet::sheetDidEnd_returnCode(int code)
{
    // The factor is read first, while the fields still exist. The test below also drops negative
    // factors, which factorForReturnCode lets through.
    const double factor = factorForReturnCode(code);
    mWindow->hide();
    if (factor > 0 && mReceiver)
        mReceiver(factor);
    // The dialog has no parent that would delete it, so it is released here together with the
    // sheet object. Both deletions are deferred because this method runs inside the callback that
    // the sheet's end triggers.
    mWindow->deleteLater();
    deleteLater();
}

// ---- the font-size alert

ZBFontSizeAlert::ZBFontSizeAlert()
{
    mWindow = new QDialog;
    mWindow->setObjectName(QStringLiteral("FontSizeAlert"));
    mWindow->setWindowTitle(alertText(QStringLiteral("Title"), QStringLiteral("Font Size")));
    // Kept with its %d placeholder as a template, from which setupForDocumentCount builds the
    // visible message.
    mManyText = alertText(QStringLiteral("Many"),
                          QStringLiteral("%d documents were written for another default font size. Adjust their "
                                         "font sizes to the current default?"));
    mMessage = new QLabel(mManyText, mWindow);
    mMessage->setProperty("tag", 100);
    mMessage->setObjectName(QStringLiteral("FontSizeMessage"));
    mMessage->setWordWrap(true);
    mOneMessage = new QLabel(alertText(QStringLiteral("One"), QStringLiteral("This document was written for another "
                                                                             "default font size. Adjust its font "
                                                                             "sizes to the current default?")),
                             mWindow);
    mOneMessage->setProperty("tag", 101);
    // This label is never displayed itself; it holds the wording for one document until
    // setupForDocumentCount copies it into the main message.
    mOneMessage->hide();
    mModeLabel = new QLabel(
        alertText(QStringLiteral("ModeLabel"), QStringLiteral("When a document’s font size differs from the default:")),
        mWindow);
    mModeLabel->setProperty("tag", 201);
    mModeMatrix = new ZMatrix(3, 1, ZMatrix::Kind::Radio, mWindow);
    mModeMatrix->setProperty("tag", 200);
    mModeMatrix->setObjectName(QStringLiteral("FontSizeMode"));
    const QString modes[3] = {alertText(QStringLiteral("Never"), QStringLiteral("Never adjust")),
                              alertText(QStringLiteral("Always"), QStringLiteral("Adjust automatically")),
                              alertText(QStringLiteral("Ask"), QStringLiteral("Ask"))};
    for (int row = 0; row < 3; ++row) {
        mModeMatrix->cellAtRow_column(row, 0)->setText(modes[row]);
        // The row number is the tag, and myAction stores that tag as the adjust mode: 0 never
        // adjusts, 1 adjusts automatically, 2 asks. Reordering the rows would change the meaning
        // of the stored setting.
        mModeMatrix->cellAtRow_column(row, 0)->setProperty("tag", row);
    }
    auto* buttons = new QHBoxLayout;
    QPushButton* oneByOne =
        taggedButton(alertText(QStringLiteral("OneByOne"), QStringLiteral("Decide One by One…")), 30, mWindow);
    buttons->addWidget(oneByOne);
    buttons->addStretch();
    QPushButton* leave = taggedButton(alertText(QStringLiteral("Leave"), QStringLiteral("Leave Sizes")), 20, mWindow);
    QPushButton* adjust =
        taggedButton(alertText(QStringLiteral("Adjust"), QStringLiteral("Adjust Sizes")), 10, mWindow);
    adjust->setDefault(true);
    buttons->addWidget(leave);
    buttons->addWidget(adjust);
    auto* layout = new QVBoxLayout(mWindow);
    layout->addWidget(mMessage);
    layout->addWidget(mOneMessage);
    layout->addSpacing(8);
    layout->addWidget(mModeLabel);
    layout->addWidget(mModeMatrix);
    layout->addLayout(buttons);
    mWindow->setMinimumWidth(420);
    setupCtrlOwnerWithWindow(mWindow);
    for (QPushButton* b : {oneByOne, leave, adjust})
        QObject::connect(b, &QPushButton::clicked, this, [this, b] { myAction(b); });
    QObject::connect(mModeMatrix, &ZMatrix::cellClicked, this, [this] { myAction(mModeMatrix); });
}

ZBFontSizeAlert::~ZBFontSizeAlert()
{
    delete mWindow;
}

// Finds a button by its tag among the dialog's children, or returns null when no button carries
// it.
QPushButton* ZBFontSizeAlert::button(int tag) const
{
    for (QPushButton* b : mWindow->findChildren<QPushButton*>())
        if (b->property("tag").toInt() == tag)
            return b;
    return nullptr;
}

void ZBFontSizeAlert::registerFontSizeSheetDocument(ZBDocument* document)
{
    ZBFontSizeAlertController::registerFontSizeSheetDocument(document);
}

// Shapes the same dialog for three uses. A count above 1 is the joint question, with the number in
// the text. A count of 1 is a single document's sheet, which still offers the mode. A count of 0
// is a sheet opened from the joint question, where the mode was already offered.
void ZBFontSizeAlert::setupForDocumentCount(int count)
{
    if (count >= 1) {
        mModeMatrix->selectCellAtRow_column(2, 0);
        if (count > 1)
            mMessage->setText(QString(mManyText).replace(QStringLiteral("%d"), QString::number(count)));
    }
    if (count <= 1) {
        // Deciding one by one makes sense only for several documents.
        button(30)->hide();
        mMessage->setText(mOneMessage->text());
    }
    if (count == 0) {
        // The mode is not offered again: the dialog loses the room of the choice.
        mModeMatrix->hide();
        mModeLabel->hide();
        mWindow->adjustSize();
    }
    QFont bold = QApplication::font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() + 1);
    mMessage->setFont(bold);
}

void ZBFontSizeAlert::myAction(QWidget* control)
{
    if (control == mModeMatrix) {
        // The mode is saved at the click, whichever button later closes the dialog.
        if (QAbstractButton* cell = mModeMatrix->selectedCell())
            ZBDocDefaults::sharedDocDefaults().setFontSizeAdjustMode(cell->property("tag").toInt());
        return;
    }
    const int tag = control ? control->property("tag").toInt() : 0;
    // The tag becomes the dialog's result, which run_Modal gets back from exec: 10 adjusts, 20
    // leaves the sizes, 30 asks for each document.
    if (tag == 10 || tag == 20 || tag == 30)
        mWindow->done(tag);
}

// ---- one document's sheet

ZBFontSizeAlertSheet::ZBFontSizeAlertSheet(bool multiDocuments)
{
    (void)multiDocuments;
}

void ZBFontSizeAlertSheet::runFontSizeSheetForDocument(ZBDocument* document)
{
    // Both the document and its window are remembered; sheetDidEnd_returnCode needs both before it
    // applies the answer.
    mDocumentPtr = document;
    QWidget* window = document ? document->window() : nullptr;
    mDocument = window;
    // Marks the dialog so that another sheet, when it ends, can recognise it as a pending
    // font-size question among the sheets attached to document windows.
    mWindow->setProperty("zbFontSizeSheet", true);
    ::beginSheet(mWindow, window, [this](int code) { sheetDidEnd_returnCode(code); });
}

void ZBFontSizeAlertSheet::myAction(QWidget* control)
{
    const int tag = control ? control->property("tag").toInt() : 0;
    // The two answers must end the sheet through endSheet, with the tag as the code. Everything
    // else, including a click on the mode, goes to the base class.
    if (control != mModeMatrix && (tag == 10 || tag == 20)) {
        endSheet(mWindow, tag);
        return;
    }
    ZBFontSizeAlert::myAction(control);
}

void ZBFontSizeAlertSheet::sheetDidEnd_returnCode(int code)
{
    mWindow->hide();
    // The document may have been closed while the sheet was up, so the raw pointer is used only
    // after it has been found in the list of open documents.
    if (code == 10 && mDocument && documentIsOpen(mDocumentPtr))
        mDocumentPtr->receiveFontSizeAdjust();
    // The next pending question comes to the front.
    if (ZDocumentController* controller = ZDocumentController::sharedDocumentController()) {
        for (ZDocument* doc : controller->documents()) {
            auto* editorDoc = dynamic_cast<ZBDocument*>(doc);
            QWidget* w = editorDoc ? editorDoc->window() : nullptr;
            QDialog* sheet = w ? attachedSheet(w) : nullptr;
            // This sheet may still count as attached to its window, so it is skipped. Only the
            // first other pending sheet, in the order of the document list, is raised.
            if (sheet && sheet != mWindow && sheet->property("zbFontSizeSheet").toBool()) {
                w->raise();
                w->activateWindow();
                break;
            }
        }
    }
    // Deferred, since this runs in a callback that captured the object. The base destructor then
    // deletes the dialog.
    deleteLater();
}

// ---- the documents waiting to be asked

ZBFontSizeAlertController::ZBFontSizeAlertController()
{
    // A zero timer fires when control returns to the event loop, so documents registered in the
    // same pass are gathered into one question instead of each raising its own.
    QTimer::singleShot(0, this, [this] { run_Modal(); });
}

ZBFontSizeAlertController::~ZBFontSizeAlertController()
{
    // Windows destroyed in the meantime have become null in their QPointer and are skipped.
    for (const QPointer<QWidget>& w : mWindows)
        if (w)
            w->removeEventFilter(this);
    // By now a newer controller may hold the shared place; it must not be cleared by the old one
    // going away.
    if (sharedController() == this)
        sharedController() = nullptr;
}

ZBFontSizeAlertController* ZBFontSizeAlertController::shared()
{
    return sharedController();
}

void ZBFontSizeAlertController::registerFontSizeSheetDocument(ZBDocument* document)
{
    if (!sharedController())
        sharedController() = new ZBFontSizeAlertController;
    sharedController()->addDocument(document);
}

// Null and already registered documents are ignored. A document without a window is still asked
// about, but there is no window whose closing could be watched.
void ZBFontSizeAlertController::addDocument(ZBDocument* document)
{
    if (!document || std::find(mDocuments.begin(), mDocuments.end(), document) != mDocuments.end())
        return;
    mDocuments.push_back(document);
    if (QWidget* w = document->window()) {
        w->installEventFilter(this);
        mWindows.emplace_back(w);
    }
}

bool ZBFontSizeAlertController::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Close)
        if (auto* w = qobject_cast<QWidget*>(watched))
            documentWindow_WillClose(w);
    // Returning false lets the close event go on to the window; the filter only observes it.
    return false;
}

void ZBFontSizeAlertController::documentWindow_WillClose(QWidget* window)
{
    // The open test comes first on purpose: it short-circuits, so window() is not called on a
    // document that has left the list.
    mDocuments.erase(std::remove_if(mDocuments.begin(), mDocuments.end(),
                                    [window](ZBDocument* d) { return !documentIsOpen(d) || d->window() == window; }),
                     mDocuments.end());
}

void ZBFontSizeAlertController::run_Modal()
{
    mDocuments.erase(
        std::remove_if(mDocuments.begin(), mDocuments.end(), [](ZBDocument* d) { return !documentIsOpen(d); }),
        mDocuments.end());
    // Later registrations make a controller of their own.
    if (sharedController() == this)
        sharedController() = nullptr;
    // A copy, because exec below runs an event loop in which a closing window can make
    // documentWindow_WillClose shorten mDocuments.
    const std::vector<ZBDocument*> waiting = mDocuments;
    if (waiting.size() == 1) {
        auto* sheet = new ZBFontSizeAlertSheet(false);
        sheet->setupForDocumentCount(1);
        sheet->runFontSizeSheetForDocument(waiting.front());
    } else if (waiting.size() > 1) {
        setupForDocumentCount(int(waiting.size()));
        const int code = mWindow->exec();
        // Documents can be closed while the dialog is up, so the list is filtered again before any
        // of them is touched.
        const std::vector<ZBDocument*> still = [&] {
            std::vector<ZBDocument*> out;
            for (ZBDocument* d : waiting)
                if (documentIsOpen(d))
                    out.push_back(d);
            return out;
        }();
        // 30 opens a sheet on each remaining document without waiting for one to finish before the
        // next. 10 adjusts them all at once. Any other result, such as 20 or the 0 from Escape,
        // leaves the sizes alone.
        if (code == 30) {
            for (ZBDocument* d : still) {
                auto* sheet = new ZBFontSizeAlertSheet(true);
                sheet->setupForDocumentCount(0);
                sheet->runFontSizeSheetForDocument(d);
            }
        } else if (code == 10) {
            for (ZBDocument* d : still)
                d->receiveFontSizeAdjust();
        }
        mWindow->hide();
    }
    // Reached in all cases, even when no document was left to ask about. Sheets opened above are
    // objects of their own and outlive the controller.
    endController();
}

void ZBFontSizeAlertController::myAction(QWidget* control)
{
    ZBFontSizeAlert::myAction(control);
}

void ZBFontSizeAlertController::endController()
{
    // Deferred deletion lets run_Modal return first; the destructors then remove the event filters
    // and delete the dialog.
    deleteLater();
}
