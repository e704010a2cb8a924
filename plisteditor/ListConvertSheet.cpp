/*
 * Runs one reusable sheet that asks for a conversion mode and passes the answer to the document.
 * Opening it stores the document and direction, closeSheet turns the pressed button or chosen row
 * into a mode, and the sheet's end callback delivers it.
 */
#include "ListConvertSheet.h"

#include "MyDocument.h"
#include "ZSheet.h"
#include "ZTag.h"
#include "ui_ADConverterSheet.h"

#include <QAbstractButton>
#include <QDialog>
#include <QListWidget>
#include <QTabWidget>

namespace {

// Shared by both directions: confirming row 3 in one tab preselects row 3 in the other as well.
int64_t gLastMode = 1;

}  // namespace

ListConvertSheet::ListConvertSheet()
{
    mSheet = new QDialog;
    Ui::ADConverterSheet ui;
    ui.setupUi(mSheet);
    mTabView = ui.tabView;
    for (QAbstractButton* b : mSheet->findChildren<QAbstractButton*>()) {
        const long tag = tagOf(b);
        QObject::connect(b, &QAbstractButton::clicked, mSheet, [this, tag] { closeSheet(tag); });
    }
    for (QListWidget* list : mSheet->findChildren<QListWidget*>()) {
        // A double click or Return on a choice confirms it.
        QObject::connect(list, &QListWidget::itemDoubleClicked, mSheet, [this] { closeSheet(100); });
        QObject::connect(list, &QListWidget::itemActivated, mSheet, [this] { closeSheet(100); });
    }
}

ListConvertSheet& ListConvertSheet::shared()
{
    static ListConvertSheet* s = new ListConvertSheet;
    return *s;
}

int64_t ListConvertSheet::lastConfirmedMode()
{
    return gLastMode;
}

void ListConvertSheet::askConvertTypeForDocument_toTargetType(MyDocument* document, PlistType target)
{
    shared().showSheetForDocument_toTargetType(document, target);
}

void ListConvertSheet::showSheetForDocument_toTargetType(MyDocument* document, PlistType target)
{
    mDocument = document;
    mTargetType = target;
    // Reset on each opening, so an end that bypasses closeSheet counts as cancelled and not as the
    // previous answer.
    mConversion = -1;
    const bool toDictionary = target == PlistType::Dictionary;
    mTabView->setCurrentWidget(
        mTabView->findChild<QWidget*>(toDictionary ? QStringLiteral("AtoD") : QStringLiteral("DtoA")));
    if (auto* list = qobject_cast<QListWidget*>(viewWithTag(mSheet, toDictionary ? 200 : 201)))
        list->setCurrentRow(int(gLastMode));
    beginSheet(mSheet, document ? document->windowForSheet() : nullptr, [this](int) { didEndSheet(); });
}

// Tag 100 confirms and any other tag cancels. Confirming without a selected row also gives -1, and
// neither case changes the remembered mode.
void ListConvertSheet::closeSheet(long senderTag)
{
    if (senderTag == 100) {
        const bool toDictionary = mTargetType == PlistType::Dictionary;
        auto* list = qobject_cast<QListWidget*>(viewWithTag(mSheet, toDictionary ? 200 : 201));
        mConversion = list && list->currentRow() >= 0 ? list->currentRow() : -1;
        if (mConversion >= 0)
            gLastMode = mConversion;
    } else {
        mConversion = -1;
    }
    // The mode must be set before this call, as didEndSheet reads the member and ignores the code.
    endSheet(mSheet, int(mConversion));
}

void ListConvertSheet::didEndSheet()
{
    mSheet->hide();
    // The guarded pointer is null if the document was destroyed while the sheet was open.
    if (mDocument)
        mDocument->convertListType(mConversion);
}
