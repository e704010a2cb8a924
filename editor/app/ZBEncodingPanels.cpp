/*
 * Backs two places where a user picks an encoding and line ending: a row added to the save dialog
 * and a sheet for a document's settings. In the save row, a change of encoding adjusts the
 * dialog's name filters and suffix, and the choice is copied into members that answer once the
 * controls are gone. The sheet is loaded from the document and writes back only when it ends with
 * code 1. While it is open, picking a kind fills in the other fields, and editing those fields
 * works the kind out again from the comment mark. Controls in the sheet are reached by numeric
 * tag, so the tags here must match the form.
 */
#include "ZBEncodingPanels.h"

#include "DocKinds.h"
#include "TypeIdentifiers.h"
#include "ZBDocument.h"
#include "ZBEncoding.h"
#include "ZBEncodingSelector.h"
#include "ZMorvFile.h"
#include "ZSheet.h"
#include "ZTag.h"

#include "ui_DocType.h"
#include "ui_SavePanelAccessory.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QGridLayout>
#include <QLineEdit>
#include <QToolButton>

// Each item carries its line-ending constant under kTagRole, so selection goes by tag and the
// order of the items can change freely. A null pop-up is ignored, which covers a failed cast at
// the call in the sheet's constructor.
void fillEOLPopUp(QComboBox* popUp)
{
    if (!popUp)
        return;
    popUp->clear();
    const std::pair<int, const char*> items[] = {
        {kEOLTypeCR, "CR (classic Mac)"}, {kEOLTypeLF, "LF (Unix, macOS)"}, {kEOLTypeCRLF, "CR LF (Windows)"}};
    for (const auto& [tag, title] : items) {
        popUp->addItem(QObject::tr(title));
        popUp->setItemData(popUp->count() - 1, tag, kTagRole);
    }
}

// ---- the save panel's row

ZBSavePanelAccessory::ZBSavePanelAccessory(QFileDialog* savePanel, const ZBEncoding* encoding, uint8_t eolType,
                                           const QString& sampleText)
    : QObject(savePanel), mSavePanel(savePanel), mKeptEncoding(encoding), mKeptEOLType(eolType)
{
    auto* view = new QWidget(savePanel);
    Ui::SavePanelAccessory form;
    form.setupUi(view);
    mView = view;
    mEncodingsPopUp = form.encodings;
    mEOLsPopUp = form.eols;
    fillEOLPopUp(mEOLsPopUp);
    mSelector = new ZBEncodingSelector(mEncodingsPopUp);
    mSelector->selectEncoding(encoding);
    mSelector->setFilterSample(sampleText);
    select_Tag(mEOLsPopUp, eolType);
    if (savePanel) {
        // The dialog's own filters must be saved before resetFileTypeForEncoding first runs,
        // because that call may replace them.
        mPanelFilters = savePanel->nameFilters();
        // A grid layout gets a new bottom row across its full width: with 4 rows and 3 columns,
        // the view goes to row 4, column 0, spanning 3 columns.
        if (auto* grid = qobject_cast<QGridLayout*>(savePanel->layout()))
            grid->addWidget(view, grid->rowCount(), 0, 1, grid->columnCount());
        else if (savePanel->layout())
            savePanel->layout()->addWidget(view);
        // The panel may go before the save runs: the choice is kept when it ends.
        connect(savePanel, &QDialog::finished, this, [this] { keepChoice(); });
    }
    // Connected after the initial selections, so filling the controls cannot reach myAction; the
    // file type is therefore set once by hand below.
    connect(mSelector, &ZBEncodingSelector::encodingChanged, this, [this] { myAction(mEncodingsPopUp); });
    connect(mEOLsPopUp, &QComboBox::activated, this, [this] { myAction(mEOLsPopUp); });
    resetFileTypeForEncoding(encoding);
}

ZBSavePanelAccessory::~ZBSavePanelAccessory() = default;

QWidget* ZBSavePanelAccessory::accessoryView() const
{
    return mView;
}

ZBEncodingSelector* ZBSavePanelAccessory::selector() const
{
    return mSelector;
}

QToolButton* ZBSavePanelAccessory::encodingsPopUp() const
{
    return mEncodingsPopUp;
}

QComboBox* ZBSavePanelAccessory::eolsPopUp() const
{
    return mEOLsPopUp;
}

// A missing selection or control leaves the earlier value standing, so the kept pair starts as the
// constructor's arguments and is only ever overwritten by a real choice.
void ZBSavePanelAccessory::keepChoice()
{
    if (mSelector && mSelector->selectedEncoding())
        mKeptEncoding = mSelector->selectedEncoding();
    if (mEOLsPopUp)
        mKeptEOLType = uint8_t(eolTypeFromPopupTag(int(selected_Tag(mEOLsPopUp))));
}

// The live selection wins; the kept encoding answers only when there is none. The result is null
// if the constructor got null and nothing was chosen since.
const ZBEncoding* ZBSavePanelAccessory::selectedEncoding() const
{
    if (mSelector && mSelector->selectedEncoding())
        return mSelector->selectedEncoding();
    return mKeptEncoding;
}

uint8_t ZBSavePanelAccessory::selectedEOLType() const
{
    if (mEOLsPopUp)
        return uint8_t(eolTypeFromPopupTag(int(selected_Tag(mEOLsPopUp))));
    return mKeptEOLType;
}

void ZBSavePanelAccessory::myAction(QObject* sender)
{
    if (sender == mEncodingsPopUp && mSelector)
        resetFileTypeForEncoding(mSelector->selectedEncoding());
    keepChoice();
}

void ZBSavePanelAccessory::resetFileTypeForEncoding(const ZBEncoding* encoding)
{
    if (!mSavePanel)
        return;
    // Only a complex encoding with a known extension narrows the dialog. With "rtf", the single
    // filter ends in "(*.rtf)" and the default suffix becomes "rtf". A null encoding gives an
    // empty extension, so encoding->name() is reached only with a real one.
    const QString ext = encoding && encoding->isNSComplex() ? extensionForUTIInTable(encoding->uti()) : QString();
    if (!ext.isEmpty()) {
        mSavePanel->setNameFilters({QStringLiteral("%1 (*.%2)").arg(encoding->name(), ext)});
        mSavePanel->setDefaultSuffix(ext);
        return;
    }
    // Back to a plain encoding: without clearing the suffix, the dialog would go on adding the
    // rich-text extension to names typed without one.
    mSavePanel->setDefaultSuffix(QString());
    if (!mPanelFilters.isEmpty() && mSavePanel->nameFilters() != mPanelFilters)
        mSavePanel->setNameFilters(mPanelFilters);
}

// ---- the document-type sheet

ZBDocTypePanel::ZBDocTypePanel() : mWindow(new QDialog)
{
    Ui::DocType form;
    form.setupUi(mWindow);
    setupCtrlOwnerWithWindow(mWindow);
    auto* kinds = qobject_cast<QComboBox*>(ctrlWithTag(100));
    // Relies on the kind constants being consecutive from kDocKindOther to kDocKindC; the tag, not
    // the row, identifies the kind.
    for (int k = kDocKindOther; k <= kDocKindC; ++k) {
        kinds->addItem(docKindName(k));
        kinds->setItemData(kinds->count() - 1, k, kTagRole);
    }
    fillEOLPopUp(qobject_cast<QComboBox*>(ctrlWithTag(230)));
    mEncodingSelector = new ZBEncodingSelector(qobject_cast<QToolButton*>(ctrlWithTag(220)));

    // activated, textEdited and clicked fire on user input, not when code sets a value. That lets
    // myAction fill the other fields without these controls calling it again in a loop.
    connect(kinds, &QComboBox::activated, this, [this] { myAction(100); });
    connect(qobject_cast<QLineEdit*>(ctrlWithTag(200)), &QLineEdit::textEdited, this, [this] { myAction(200); });
    connect(qobject_cast<QAbstractButton*>(ctrlWithTag(210)), &QAbstractButton::clicked, this,
            [this] { myAction(210); });
    connect(mEncodingSelector, &ZBEncodingSelector::encodingChanged, this, [this] { myAction(220); });
    connect(qobject_cast<QComboBox*>(ctrlWithTag(230)), &QComboBox::activated, this, [this] { myAction(230); });
    for (long tag : {10L, 20L})
        if (auto* b = qobject_cast<QAbstractButton*>(ctrlWithTag(tag)))
            connect(b, &QAbstractButton::clicked, this, [this, tag] { myAction(tag); });
}

// The dialog was created without a parent, so nothing else in this class's care would delete it.
ZBDocTypePanel::~ZBDocTypePanel()
{
    delete mWindow;
}

ZBEncodingSelector* ZBDocTypePanel::encodingSelector() const
{
    return mEncodingSelector;
}

// Returns null when there is no document or window, or when the window already has a sheet.
// Otherwise the panel deletes itself after the sheet ends, so the caller must not delete it or
// rely on the pointer afterwards.
ZBDocTypePanel* ZBDocTypePanel::beginSheetForDocTypeDocument(ZBDocument* document)
{
    if (!document || !document->window() || attachedSheet(document->window()))
        return nullptr;
    auto* panel = new ZBDocTypePanel;
    panel->beginSheet(document);
    return panel;
}

void ZBDocTypePanel::beginSheet(ZBDocument* document)
{
    mDocument = document;
    setBool_forTag(document->isScriptDocument(), 210);
    selectSubTag_forTag(document->EOLType(), 230);
    const ZBEncoding* encoding = document->encoding();
    mEncodingSelector->selectEncoding(encoding);
    const QString text = document->editView() ? document->editView()->string() : QString();
    const ZBFileRefPtr file = document->fileRef();
    if (document->fileIsVisible() && file && file->fileExists()) {
        // A saved file keeps its kind of storage: a rich-text type cannot be changed here, and
        // a plain file cannot become one.
        QToolButton* popUp = mEncodingSelector->popUpButton();
        if (encoding && encoding->isNSComplex()) {
            mEncodingSelector->disallowEncs_comment(ZBEncodingSelector::kShowOnlySelected,
                                                    popUp->property("typeComment").toString());
        } else {
            mEncodingSelector->disallowEncs_comment(ZBEncodingSelector::kDisallowComplex,
                                                    popUp->property("encodingComment").toString());
            mEncodingSelector->setFilterSample(text);
        }
    } else {
        mEncodingSelector->setFilterSample(text);
    }
    const QString mark = document->editView() ? document->editView()->commentMark() : QStringLiteral("%");
    setText_forTag(mark, 200);
    // Must follow the filling of the comment mark, from which the kind is derived.
    syncDocTypeToValues();
    ::beginSheet(mWindow, document->window(), [this](int code) { sheetDidEnd_returnCode(code); });
}

void ZBDocTypePanel::sheetDidEnd_returnCode(int code)
{
    // The document is tested again because the sheet ends long after beginSheet returned. Any code
    // but 1 discards the edits.
    if (code == 1 && mDocument) {
        ZBDocument* doc = mDocument;
        doc->setIsScriptDocument(boolForTag(210));
        doc->setEOLType(uint8_t(eolTypeFromPopupTag(int(selectedSubTagForTag(230)))));
        // With nothing selected, the document keeps its present encoding.
        if (const ZBEncoding* e = mEncodingSelector->selectedEncoding())
            doc->setEncoding(e);
        QString mark = textForTag(200);
        if (mark.isEmpty())
            mark = QStringLiteral("%");
        if (doc->editView())
            doc->editView()->setCommentMark(mark);
        doc->showSavedStatus();
    }
    // Deferred to the event loop, since the destructor deletes the very dialog whose sheet is just
    // ending.
    deleteLater();
}

// The kind depends on the comment mark alone; script flag, encoding and line ending play no part.
// An empty mark counts as "%", matching what sheetDidEnd_returnCode stores.
void ZBDocTypePanel::syncDocTypeToValues()
{
    QString mark = textForTag(200);
    if (mark.isEmpty())
        mark = QStringLiteral("%");
    selectSubTag_forTag(docKindFromName(mark), 100);
}

void ZBDocTypePanel::syncValuesToDocType(int kind)
{
    DocKindDefaults d;
    // Starts from the current selection and is passed by address, so the lookup can replace it. If
    // the lookup fails, no field is touched.
    const ZBEncoding* e = mEncodingSelector->selectedEncoding();
    if (!getDocKindDefaults(kind, &d, &e))
        return;
    setBool_forTag(d.isScript, 210);
    selectSubTag_forTag(kEOLTypeLF, 230);
    if (e)
        mEncodingSelector->selectEncoding(e);
    // A kind without a comment mark of its own leaves the typed one in place, while the line
    // ending above is set to LF for every kind found.
    if (!d.commentMark.isEmpty())
        setText_forTag(d.commentMark, 200);
}

void ZBDocTypePanel::myAction(long tag)
{
    switch (tag) {
    case 100: {
        const int kind = docKindFromPopupTag(int(selectedSubTagForTag(100)));
        // Choosing the "other" kind changes no values, as it has no defaults to apply here.
        if (kind != kDocKindOther)
            syncValuesToDocType(kind);
        break;
    }
    case 200:
    case 210:
    case 220:
    case 230: syncDocTypeToValues(); break;
    // Code 1 makes sheetDidEnd_returnCode apply the fields; 0 drops them.
    case 10: endSheet(mWindow, 1); break;
    case 20: endSheet(mWindow, 0); break;
    default: break;
    }
}
