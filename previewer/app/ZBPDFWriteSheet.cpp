/*
 * Runs the dialogs around writing a PDF: the options sheet, the save panel it may lead to, and the
 * progress sheet with its Cancel button. The options sheet fills its controls from the settings,
 * turns them back into a settings dictionary and a page string on OK, and hands both to
 * pdfWrite_toPath_pages() on a later turn of the event loop. Controls are found by tag, and
 * myAction() receives the actions of the buttons and options. The options sheet holds a reference
 * to itself while it is open, so it outlives a caller that drops it. The progress sheet is driven
 * by the page loop, which must call it after each page to notice a cancel.
 */
#include "ZBPDFWriteSheet.h"

#include "ZBAlert.h"
#include "ZBDocument.h"
#include "ZBDrawManager.h"
#include "ZBFileRef.h"
#include "ZBPDFKanjiEmbed.h"
#include "ZBPDFWrite.h"
#include "ZBPaths.h"
#include "ZDVIBook.h"
#include "ZError.h"
#include "ZMatrix.h"
#include "ZSheet.h"
#include "ZTag.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <unistd.h>

namespace {

// Stands for "no embedding" both as the popup's item data and as the type given to
// ZBPDFKanjiEmbed, so the two can be compared directly.
QString kNoEmbedType()
{
    return QStringLiteral("noEmbed");
}

// Two radio buttons in a column. The matrix carries the tag and its cells the sub-tags 1 and 2,
// which the sheet uses to select, read and disable them.
ZMatrix* pdfSheetChoice(QWidget* parent, long tag, const char* first, const char* second)
{
    auto* matrix = new ZMatrix(2, 1, ZMatrix::Kind::Radio, parent);
    setTag(matrix, tag);
    matrix->cellAtRow_column(0, 0)->setText(QObject::tr(first));
    matrix->cellAtRow_column(1, 0)->setText(QObject::tr(second));
    setTag(matrix->cellAtRow_column(0, 0), 1);
    setTag(matrix->cellAtRow_column(1, 0), 2);
    return matrix;
}

// A path that does not exist counts as locked too. The system is asked with access(), so the
// answer takes the user's rights into account.
bool pdfSheetIsLocked(const QString& path)
{
    return !QFileInfo(path).exists() || ::access(QFile::encodeName(path).constData(), W_OK) != 0;
}

// The save panel, which refuses names that the sheet does not accept before it closes.
class ZBPDFSavePanel : public QFileDialog {
public:
    // The panel holds its owner weakly, as the sheet keeps a pointer to the panel and deletes it.
    // If the sheet is gone, names are accepted without its check.
    ZBPDFSavePanel(QWidget* parent, std::weak_ptr<ZBPDFWriteSheet> owner)
        : QFileDialog(parent), mOwner(std::move(owner))
    {
        // Qt's own dialog is needed because its Save button ends in accept(), where a refused name
        // can keep the panel open.
        setOption(QFileDialog::DontUseNativeDialog);
        setAcceptMode(QFileDialog::AcceptSave);
        setFileMode(QFileDialog::AnyFile);
        setOption(QFileDialog::DontConfirmOverwrite, false);
    }
    void accept() override
    {
        const QStringList files = selectedFiles();
        // The sheet's check comes before QFileDialog::accept(), so a refused name is turned down
        // before the question about overwriting is put.
        if (std::shared_ptr<ZBPDFWriteSheet> owner = mOwner.lock(); owner && !files.isEmpty())
            if (!owner->panel_userEnteredFilename_confirmed(this, files.first(), true))
                return;
        QFileDialog::accept();
    }

private:
    std::weak_ptr<ZBPDFWriteSheet> mOwner;
};

}  // namespace

// ---- progress

ZBPDFProgressSheet::ZBPDFProgressSheet() = default;

ZBPDFProgressSheet::~ZBPDFProgressSheet()
{
    // Covers a writer that is left early; after an explicit end the call finds null pointers and
    // does nothing more.
    endProgressSheet();
}

void ZBPDFProgressSheet::startProgressForWindow_pages(QWidget* window, int64_t total)
{
    mWindow = new QDialog(window);
    mWindow->setWindowTitle(QObject::tr("Writing PDF"));
    // With a window only that window is blocked; without one the whole application is, so the
    // document cannot be changed from elsewhere during the writing.
    mWindow->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    auto* layout = new QVBoxLayout(mWindow);
    layout->addWidget(new QLabel(QObject::tr("Writing the pages as PDF…"), mWindow));
    mIndicator = new QProgressBar(mWindow);
    // The bar counts in int, so larger totals are cut to INT32_MAX; the progress values are cut
    // the same way.
    mIndicator->setRange(0, int(std::min<int64_t>(total, INT32_MAX)));
    mIndicator->setValue(0);
    layout->addWidget(mIndicator);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cancel = new QPushButton(QObject::tr("Cancel"), mWindow);
    setTag(cancel, 20);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    QObject::connect(cancel, &QPushButton::clicked, mWindow, [this, cancel] { myAction(cancel); });
    mCancelled = false;
    mRunning = true;
    // An invalid timer lets the first page through, whatever time has passed since the start.
    mLastPass.invalidate();
    mWindow->show();
    // The page loop does not return to the event loop, so the sheet needs this pass to appear
    // before the first page is drawn.
    QCoreApplication::processEvents();
}

void ZBPDFProgressSheet::showProgressForPage_canceled(int64_t done, bool* cancelled)
{
    // A page takes a few milliseconds: the sheet is shown again, and the Cancel button heard,
    // some thirty times a second, and at the last page.
    const bool last = mIndicator && done >= mIndicator->maximum();
    // At 5 ms a page, six pages take 30 ms, which is not yet past the limit, so about every
    // seventh call updates the sheet. The others return early.
    if (mLastPass.isValid() && !mLastPass.hasExpired(30) && !last) {
        // The flag is handed over on the short way as well, so a caller never reads a stale value.
        if (cancelled)
            *cancelled = mCancelled;
        return;
    }
    mLastPass.start();
    if (mIndicator) {
        mIndicator->setValue(int(std::min<int64_t>(done, INT32_MAX)));
        mIndicator->repaint();
    }
    // One pass of the interface: the Cancel button is heard.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (cancelled)
        *cancelled = mCancelled;
}

void ZBPDFProgressSheet::endProgressSheet()
{
    mRunning = false;
    if (mWindow) {
        mWindow->hide();
        // The deletion waits for the event loop, so a click still being handled does not lose its
        // dialog. Clearing the pointers makes a second call harmless.
        mWindow->deleteLater();
    }
    mWindow = nullptr;
    mIndicator = nullptr;
}

void ZBPDFProgressSheet::myAction(QWidget* sender)
{
    // Only a flag is set. The page being drawn is finished, and the loop stops when it next reads
    // the flag.
    if (tagOf(sender) == 20 && mRunning)
        mCancelled = true;
}

// ---- the sheet

ZBPDFWriteSheet::ZBPDFWriteSheet()
{
    mWindow = new QDialog;
    mWindow->setWindowTitle(QObject::tr("Write PDF"));
    auto* layout = new QVBoxLayout(mWindow);

    auto* writerBox = new QGroupBox(QObject::tr("Writer"), mWindow);
    auto* writerLayout = new QFormLayout(writerBox);
    ZMatrix* writer = pdfSheetChoice(writerBox, kWriter, "Draw the pages as shown", "dvipdfmx");
    writerLayout->addRow(writer);
    auto* bitmapRow = new QHBoxLayout;
    auto* bitmap = new QCheckBox(QObject::tr("As bitmaps at"), writerBox);
    setTag(bitmap, kBitmap);
    auto* dpi = new QLineEdit(writerBox);
    setTag(dpi, kResolution);
    dpi->setMaximumWidth(90);
    dpi->setAlignment(Qt::AlignRight);
    bitmapRow->addWidget(bitmap);
    bitmapRow->addWidget(dpi);
    bitmapRow->addWidget(new QLabel(QObject::tr("dpi"), writerBox));
    bitmapRow->addStretch();
    writerLayout->addRow(bitmapRow);
    auto* embed = new QComboBox(writerBox);
    setTag(embed, kKanjiEmbed);
    // Item 0 stays for the life of the popup; update_PDFKanjiEmbedPopup() replaces only the items
    // after it.
    embed->addItem(QObject::tr("No Embedding"), kNoEmbedType());
    writerLayout->addRow(QObject::tr("Japanese fonts of dvipdfmx:"), embed);
    layout->addWidget(writerBox);

    auto* pagesBox = new QGroupBox(QObject::tr("Pages"), mWindow);
    auto* pagesLayout = new QHBoxLayout(pagesBox);
    ZMatrix* pages = pdfSheetChoice(pagesBox, kPages, "All", "Pages:");
    auto* range = new QLineEdit(pagesBox);
    setTag(range, kRange);
    range->setPlaceholderText(QStringLiteral("1-3,5"));
    pagesLayout->addWidget(pages);
    pagesLayout->addWidget(range, 0, Qt::AlignBottom);
    layout->addWidget(pagesBox);

    auto* whereBox = new QGroupBox(QObject::tr("Location"), mWindow);
    auto* whereLayout = new QVBoxLayout(whereBox);
    whereLayout->addWidget(pdfSheetChoice(whereBox, kLocation, "Beside the document", "Choose…"));
    auto* opens = new QCheckBox(QObject::tr("Open the PDF when written"), mWindow);
    setTag(opens, kOpens);
    layout->addWidget(whereBox);
    layout->addWidget(opens);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cancel = new QPushButton(QObject::tr("Cancel"), mWindow);
    setTag(cancel, kCancel);
    // Keeps Cancel from becoming the default button when it gets the focus, so Return goes on
    // meaning OK.
    cancel->setAutoDefault(false);
    auto* ok = new QPushButton(QObject::tr("OK"), mWindow);
    setTag(ok, kOK);
    ok->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    layout->addLayout(buttons);
    // Comes before the first call that names a control by its tag; the setup and the actions
    // depend on it.
    setupCtrlOwnerWithWindow(mWindow);
    setFloatDecimals_forTag(2, kResolution);

    // The window is the context of these connections, so they end with it. The destructor deletes
    // the window, and no handler runs on a sheet that is gone.
    QObject::connect(ok, &QPushButton::clicked, mWindow, [this, ok] { myAction(ok); });
    QObject::connect(cancel, &QPushButton::clicked, mWindow, [this, cancel] { myAction(cancel); });
    QObject::connect(writer, &ZMatrix::cellClicked, mWindow, [this, writer](QAbstractButton*) { myAction(writer); });
    QObject::connect(bitmap, &QCheckBox::clicked, mWindow, [this, bitmap] { myAction(bitmap); });
    QObject::connect(embed, &QComboBox::activated, mWindow, [this, embed](int) { myAction(embed); });
    QObject::connect(range, &QLineEdit::editingFinished, mWindow, [this, range] {
        // editingFinished also comes when the field merely loses the focus. Without this test,
        // tabbing through it would switch the choice to "Pages:". The mark is cleared first
        // because a bad range moves the focus again.
        if (range->isModified()) {
            range->setModified(false);
            myAction(range);
        }
    });
    // textEdited comes from typing only, not from setText(), so filling in the range during the
    // setup leaves "All" selected.
    QObject::connect(range, &QLineEdit::textEdited, mWindow,
                     [this](const QString&) { selectSubTag_forTag(2, kPages); });
    update_PDFKanjiEmbedPopup();
}

ZBPDFWriteSheet::~ZBPDFWriteSheet()
{
    // The window has no parent when it is made, so the sheet deletes it. A pointer may be null by
    // now, which delete accepts.
    delete mWindow.data();
    delete mSavePanel.data();
}

std::shared_ptr<ZBPDFWriteSheet> ZBPDFWriteSheet::startSheetForPDFWrite_document(const PlistValue& settings,
                                                                                 ZBDocument* document)
{
    // The sheet must be owned by a shared_ptr before startSheet(), which calls shared_from_this().
    auto sheet = std::make_shared<ZBPDFWriteSheet>();
    sheet->startSheet(settings, document);
    return sheet;
}

void ZBPDFWriteSheet::startSheet(const PlistValue& settings, ZBDocument* document)
{
    // The setup reads the document's pages and paths, so the pointer is set first.
    mDocument = document;
    setup_ForPDFWrite(settings);
    // A deliberate cycle: the sheet keeps itself alive until pdfWriteDidEndSheet_confirmed() takes
    // this reference away.
    mSelfWhileSheet = shared_from_this();
    ::beginSheet(mWindow, document ? document->window() : nullptr,
                 [this](int code) { pdfWriteDidEndSheet_confirmed(code == 1); });
}

QString ZBPDFWriteSheet::allPages_String() const
{
    ZBDrawManager* manager = mDocument ? mDocument->drawManager() : nullptr;
    return allPagesString(manager ? manager->numberOfPages() : 0);
}

bool ZBPDFWriteSheet::isGood_PDFWriteSavePath(const QString& path) const
{
    const QFileInfo target(path);
    // A name not in use is accepted at once. A dangling link does not count as existing, so it is
    // tested separately and goes on to the checks below.
    if (!target.exists() && !target.isSymLink())
        return true;
    ZBDrawManager* manager = mDocument ? mDocument->drawManager() : nullptr;
    ZBook* book = manager ? manager->book() : nullptr;
    if (!book)
        return false;
    // Canonical paths make a link to the DVI count as the DVI itself. A dangling link has an empty
    // one and matches neither file.
    const QString real = target.canonicalFilePath();
    const auto same = [&real](const ZBFileRefPtr& file) {
        return file && !real.isEmpty() && QFileInfo(file->filePath()).canonicalFilePath() == real;
    };
    // Neither the document's file nor the book's data file may be overwritten, as the pages are
    // read from them. The two are compared separately because they need not be the same file.
    return !same(mDocument->fileRef()) && !same(book->dataFileRef());
}

bool ZBPDFWriteSheet::needsSelect_PDFLocation() const
{
    const ZBFileRefPtr file = mDocument ? mDocument->fileRef() : nullptr;
    // A document without a file has no folder to write beside, so the place must be chosen.
    if (!file)
        return true;
    const QString document = file->filePath();
    const QString folder = QFileInfo(document).absolutePath();
    const QString brother = replacePathExtension(document, QStringLiteral("pdf"));
    const QFileInfo beside(brother);
    if (beside.exists())
        return beside.isDir() || pdfSheetIsLocked(document) || !isGood_PDFWriteSavePath(brother);
    // With no PDF there yet, a new file has to be created, so the folder itself must exist and be
    // writable.
    return !QFileInfo(folder).isDir() || pdfSheetIsLocked(folder);
}

void ZBPDFWriteSheet::setup_ForPDFWrite(const PlistValue& settings)
{
    ZBDrawManager* manager = mDocument ? mDocument->drawManager() : nullptr;
    ZDVIBook* dvi = manager ? manager->dviBook() : nullptr;
    // The dvipdfmx choice needs a DVI book that is not a Textures one, and a tool that can be run.
    // Otherwise its radio button is disabled.
    const bool canCallDvipdfmx = dvi && !dvi->isTexturesBook() && !dvipdfmxToolPath().isEmpty();
    // Settings that are not a dictionary, as for a document that has none yet, give way to the
    // program's defaults.
    const PlistValue effective = settings.dict() ? settings : PlistValue(programPDFWriteSettings());
    uint32_t flags = pdfWriteFlags(effective);
    const double dpi = pdfWriteBitmapDPI(effective);
    // The bit is dropped before the controls are set: for a document that is not DVI, flags 5
    // become 4 and the drawing writer is selected.
    if (!canCallDvipdfmx)
        flags &= ~kPDFCallDvipdfmx;
    const bool own = !(flags & kPDFCallDvipdfmx);
    selectSubTag_forTag(own ? 1 : 2, kWriter);
    setEnabled_forSubTag_tag(canCallDvipdfmx, 2, kWriter);
    setBool_forTag(own && (flags & kPDFBitmap), kBitmap);
    setEnabled_forTag(own, kBitmap);
    setDouble_forTag(dpi > 0 ? dpi : defaultPDFWriteBitmapDPI(), kResolution);
    // Reads the checkbox set just above, so the resolution can be edited only when bitmaps are
    // both possible and chosen.
    setEnabled_forTag(boolForTag(kBitmap), kResolution);
    // The page choice is not part of the settings, so each sheet starts with all pages.
    selectSubTag_forTag(1, kPages);
    setText_forTag(allPages_String(), kRange);
    // When the place beside the document cannot be used, "Choose…" is selected and the other
    // button disabled.
    const bool choose = needsSelect_PDFLocation();
    selectSubTag_forTag(choose ? 2 : 1, kLocation);
    setEnabled_forSubTag_tag(!choose, 1, kLocation);
    setBool_forTag(flags & kPDFOpensPDF, kOpens);
    // With dvipdfmx selected the popup stays as update_PDFKanjiEmbedPopup() left it, which may be
    // disabled.
    if (own)
        setEnabled_forTag(false, kKanjiEmbed);
}

QDialog* ZBPDFWriteSheet::window() const
{
    return mWindow;
}
QDialog* ZBPDFWriteSheet::savePanel() const
{
    return mSavePanel;
}

void ZBPDFWriteSheet::myAction(QWidget* sender)
{
    switch (tagOf(sender)) {
    case kOK:
        // A bad page range keeps the sheet open and stores nothing. The choices are stored before
        // endSheet(), whose handler goes on to use them.
        if (is_pageRangesValid()) {
            store_SelectedPDFWrite();
            endSheet(mWindow, 1);
        }
        break;
    case kCancel: endSheet(mWindow, 0); break;
    case kWriter: {
        const bool own = selectedSubTagForTag(kWriter) == 1;
        setEnabled_forTag(own, kBitmap);
        setEnabled_forTag(own && boolForTag(kBitmap), kResolution);
        setEnabled_forTag(!own, kKanjiEmbed);
        break;
    }
    case kBitmap: setEnabled_forTag(boolForTag(kBitmap), kResolution); break;
    case kKanjiEmbed: {
        auto* popup = static_cast<QComboBox*>(ctrlWithTag(kKanjiEmbed));
        QString type = popup->currentData().toString();
        // An item without data is taken as "no embedding", so the setup below is never given an
        // empty type.
        if (type.isEmpty())
            type = kNoEmbedType();
        QString title = localizedString(QStringLiteral("SMJob_PDFKanjiEmbed"));
        if (title.isEmpty())
            title = QObject::tr("Changing the Japanese fonts dvipdfmx embeds…");
        ZBPDFKanjiEmbed().setupForType_title(type, title);
        // Reads the type in force again instead of trusting the selection, so the popup shows the
        // real state even if the change did not take effect.
        update_PDFKanjiEmbedPopup();
        break;
    }
    case kRange:
        selectSubTag_forTag(2, kPages);
        if (!is_pageRangesValid())
            return;
        break;
    default: break;
    }
}

bool ZBPDFWriteSheet::is_pageRangesValid()
{
    // With "All" selected the text in the range field does not matter, even if it is malformed.
    if (selectedSubTagForTag(kPages) == 1)
        return true;
    ZBDrawManager* manager = mDocument ? mDocument->drawManager() : nullptr;
    // The same parser reads the string again when the pages are drawn, so the sheet and the writer
    // agree on what is valid.
    if (manager && parsePageRanges(textForTag(kRange), manager->numberOfPages()))
        return true;
    if (auto* field = qobject_cast<QLineEdit*>(ctrlWithTag(kRange))) {
        field->setFocus();
        field->selectAll();
    }
    QApplication::beep();
    return false;
}

void ZBPDFWriteSheet::store_SelectedPDFWrite()
{
    // Keeps the resolution above 0, which the writer would take as a wish for vectors. An entry of
    // 0 becomes 1, and 250000 becomes 100000.
    const double dpi = std::clamp(doubleForTag(kResolution), 1.0, 100000.0);
    uint32_t flags = 0;
    // The checkbox may still be checked while it is disabled for dvipdfmx. Both bits are then
    // stored, and the dvipdfmx way does not look at this one.
    if (boolForTag(kBitmap))
        flags |= kPDFBitmap;
    if (selectedSubTagForTag(kWriter) == 2)
        flags |= kPDFCallDvipdfmx;
    if (boolForTag(kOpens))
        flags |= kPDFOpensPDF;
    // "All" is turned into a string as well, "1-12" for twelve pages, so the writer gets one form
    // for both choices.
    mPageString = selectedSubTagForTag(kPages) == 1 ? allPages_String() : textForTag(kRange);
    // Becomes the default for later documents; the copy below is what this sheet's own writing
    // uses.
    setDefaultPDFWriteFlags_dpi(flags, dpi);
    mSelectedPDFWrite = pdfWriteSettingsPlist(flags, dpi);
}

void ZBPDFWriteSheet::update_PDFKanjiEmbedPopup()
{
    auto* popup = qobject_cast<QComboBox*>(ctrlWithTag(kKanjiEmbed));
    if (!popup)
        return;
    ZBPDFKanjiEmbed embed;
    // The list of types is read once for each sheet; later calls only select the current type
    // again.
    if (!mReadEmbedTypes) {
        mReadEmbedTypes = true;
        mAvailablePDFEmbedTypes = embed.availableTypes();
        while (popup->count() > 1)
            popup->removeItem(1);
        if (mAvailablePDFEmbedTypes)
            for (const QString& family : *mAvailablePDFEmbedTypes)
                popup->addItem(family, family);
    }
    const std::optional<QString> current = embed.currentType(false);
    const bool none = !mAvailablePDFEmbedTypes || mAvailablePDFEmbedTypes->isEmpty();
    if (none) {
        popup->setCurrentIndex(0);
        // With no types to choose from, the popup is still of use if something is embedded now:
        // the user can go back to "No Embedding". An unknown current type disables it.
        popup->setEnabled(current && *current != kNoEmbedType());
        return;
    }
    popup->setEnabled(true);
    const int at = current ? popup->findData(*current) : -1;
    // findData() gives -1 for a type that is not listed, and the first item is shown then.
    popup->setCurrentIndex(at > 0 ? at : 0);
}

void ZBPDFWriteSheet::pdfWriteDidEndSheet_confirmed(bool confirmed)
{
    const bool choose = selectedSubTagForTag(kLocation) == 2;
    mWindow->hide();
    // Ends the cycle made in startSheet(). The local reference keeps the sheet alive to the end of
    // this method, and the save panel's handler or the timer takes its own.
    std::shared_ptr<ZBPDFWriteSheet> self = std::move(mSelfWhileSheet);
    if (!confirmed || !mDocument)
        return;
    if (!choose) {
        // The empty path makes pdfWrite_toPath_pages() use the document's name with "pdf".
        savePanelDidEnd_path_returnCode(QString(), 1);
        return;
    }
    QWidget* window = mDocument->window();
    auto* panel = new ZBPDFSavePanel(window, self);
    mSavePanel = panel;
    panel->setNameFilter(QObject::tr("PDF files (*.pdf)"));
    panel->setDefaultSuffix(QStringLiteral("pdf"));
    const ZBFileRefPtr file = mDocument->fileRef();
    if (file) {
        // Offers the name that the other location would use, in the document's folder, so the user
        // can simply confirm it.
        const QFileInfo info(replacePathExtension(file->filePath(), QStringLiteral("pdf")));
        panel->setDirectory(info.absolutePath());
        panel->selectFile(info.fileName());
    }
    // The panel's end keeps the sheet until the file is written.
    ::beginSheet(panel, window, [self, panel](int code) {
        // The choice is copied out before the panel is hidden and handed over for deletion.
        const QStringList files = panel->selectedFiles();
        const QString path = code == QDialog::Accepted && !files.isEmpty() ? files.first() : QString();
        panel->hide();
        panel->deleteLater();
        self->savePanelDidEnd_path_returnCode(path, code == QDialog::Accepted ? 1 : 0);
    });
}

void ZBPDFWriteSheet::savePanelDidEnd_path_returnCode(const QString& path, int returnCode)
{
    if (returnCode != 1 || !mDocument)
        return;
    // Later: the sheets are gone before the writing shows its own.
    std::shared_ptr<ZBPDFWriteSheet> self = shared_from_this();
    QPointer<QWidget> window = mDocument->window();
    // Tells a document that never had a window, which is still written, from one whose window went
    // away before the timer fired.
    const bool hadWindow = window != nullptr;
    ZBDocument* document = mDocument;
    // The captured reference keeps the settings and the page string alive until the writing is
    // over, as nothing else may hold the sheet by then.
    QTimer::singleShot(0, qApp, [self, path, window, hadWindow, document] {
        // A document whose window closed meanwhile is gone.
        if (hadWindow && !window)
            return;
        pdfWrite_toPath_pages(*document, self->mSelectedPDFWrite, path, self->mPageString);
    });
}

bool ZBPDFWriteSheet::panel_userEnteredFilename_confirmed(QWidget* panel, const QString& path, bool confirmed)
{
    // Only a confirmed name is judged; false keeps the panel open for another one.
    if (!confirmed || isGood_PDFWriteSavePath(path))
        return true;
    std::unique_ptr<ZBAlert> alert = ZBAlert::alertWithTemplateName(QStringLiteral("Alert_PDFWrite"));
    alert->putInformationParam(QFileInfo(path).fileName());
    // The alert is shown as a sheet and outlives this call, so the unique_ptr gives it up and its
    // end handler deletes it.
    ZBAlert* shown = alert.release();
    shown->beginSheetModalForWindow(panel, [shown](int) { shown->deleteLater(); });
    return false;
}

QDialog* ZBPDFProgressSheet::window() const
{
    return mWindow;
}
