/*
 * Shows and edits the properties of the graphics selected in a document, in one tool window shared
 * by the documents. A refresh collects the selected cells, merges their values and fills the
 * controls, where an empty field or a half-checked box stands for values that differ. Apply reads
 * the controls back into a record plus a mask and hands both to the document, so what was left
 * mixed stays untouched in the cells. Files are replaced through a drop on the image or a chooser,
 * and both end in replaceFilesWithItem. Controls are found by their tags, and mCells is collected
 * anew before an action uses it.
 */
#include "ZBGraphicsInfoPanel.h"

#include "ZBDirScanner.h"
#include "ZBDocument.h"
#include "ZBEditView.h"
#include "ZBFileTypes.h"
#include "ZBFindGlue.h"
#include "ZBGraphicsCell.h"
#include "ZError.h"
#include "ZFormat.h"
#include "ZTag.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeDatabase>
#include <QPushButton>

#include <cmath>

namespace {

// Null until the panel is first opened, so calls that update or close it must cope with no panel.
ZBGraphicsInfoPanel* gPanel = nullptr;
// When set, it takes the place of the file dialog in reset_Files.
ZBGraphicsInfoPanel::FolderChooser gChooser;

QString infoText(const char* key)
{
    return localizedString(QStringLiteral("GraphicsInfo"), QString::fromLatin1(key));
}

// The window of the panel: its close button detaches the document.
class ZGraphicsInfoWindow : public QWidget {
public:
    // A tool window without a parent belongs to no single document window, so it can serve one
    // document after another.
    explicit ZGraphicsInfoWindow(ZBGraphicsInfoPanel* owner) : QWidget(nullptr, Qt::Tool), mOwner(owner) {}

protected:
    void closeEvent(QCloseEvent* event) override
    {
        event->accept();
        // Closing goes through the owner, because hiding alone would leave the document attached
        // and the panel would return when its window is activated.
        mOwner->closeButtonPressed();
    }

private:
    ZBGraphicsInfoPanel* mOwner;
};

// Gives the widget back, so that it can be created, tagged and placed in one expression.
template <class W>
W* tagged(W* widget, long tag)
{
    setTag(widget, tag);
    return widget;
}

// Merges one value into a running result: -1 means no value yet, -2 means the values differ, and
// -2 stays once reached. The values 0.5, 0.5003 and 0.51 give 0.5, then still 0.5 (within 0.0005),
// then -2.
void setAggregate(double* aggregate, double value)
{
    if (*aggregate == -1)
        *aggregate = value;
    else if (*aggregate != -2 && std::abs(*aggregate - value) > 0.0005)
        *aggregate = -2;
}

QImage folderIcon()
{
    // Built on the first call and then kept; a pixmap needs the running application, so it can't
    // be made at program start.
    static const QImage icon = QFileIconProvider().icon(QFileIconProvider::Folder).pixmap(64, 64).toImage();
    return icon;
}

}  // namespace

// ---- the image view

ZBGraphicsInfoImageView::ZBGraphicsInfoImageView(ZBGraphicsInfoPanel* owner, QWidget* parent)
    : ZBFileDropView(parent), mOwner(owner)
{
    awakeFromNib();
}

QImage ZBGraphicsInfoImageView::imageForPath(const QString& path) const
{
    // With no cell or with several there is no single file to picture, so a folder stands for
    // them.
    if (!mOwner->acceptsFile())
        return folderIcon();
    return ZBFileDropView::imageForPath(path);
}

QString ZBGraphicsInfoImageView::draggingPathForDraggingInfo(const ZFileDrag& drag) const
{
    const QString path = ZBFileDropView::draggingPathForDraggingInfo(drag);
    if (path.isNull() || !QFileInfo::exists(path))
        return QString();
    const bool folder = QFileInfo(path).isDir();
    // What may be dropped depends on the selection: a file needs exactly one cell, a folder needs
    // several cells or one whose file is missing. The null string stands for an item that doesn't
    // fit.
    if ((folder && mOwner->acceptsFolder()) || (!folder && mOwner->acceptsFile()))
        return path;
    return QString();
}

// ---- the panel

void ZBGraphicsInfoPanel::setChooser(FolderChooser chooser)
{
    gChooser = std::move(chooser);
}

ZBGraphicsInfoPanel* ZBGraphicsInfoPanel::existingPanel()
{
    return gPanel;
}

void ZBGraphicsInfoPanel::openPanelForDocument(ZBDocument* document)
{
    if (!gPanel)
        gPanel = new ZBGraphicsInfoPanel;  // kept until the program ends
    gPanel->refreshForDocument(document);
}

// For the panel's own document it refreshes, but a hidden panel comes back just with makeVisible.
// For another document it hides the panel with makeVisible and otherwise does nothing, so a
// selection change in one document can't disturb a panel that shows another.
void ZBGraphicsInfoPanel::updatePanelForDocument_makeVisible(ZBDocument* document, bool makeVisible)
{
    if (!gPanel)
        return;
    if (gPanel->document() == document && document) {
        if (makeVisible || gPanel->window()->isVisible())
            gPanel->refreshForDocument(document);
    } else if (makeVisible) {
        gPanel->window()->hide();
    }
}

void ZBGraphicsInfoPanel::closePanelForDocument(ZBDocument* document)
{
    if (gPanel && gPanel->document() == document)
        gPanel->refreshForDocument(nullptr);
}

// Builds the controls and gives them the tags by which the other methods find them. A tag changed
// here must be changed there too, and the casts after ctrlWithTag rely on the kind of widget
// created here.
ZBGraphicsInfoPanel::ZBGraphicsInfoPanel()
{
    auto* window = new ZGraphicsInfoWindow(this);
    mWindow = window;
    window->setWindowTitle(infoText("title"));
    auto* grid = new QGridLayout(window);
    mImageView = tagged(new ZBGraphicsInfoImageView(this, window), 9);
    mImageView->setFixedSize(64, 64);
    grid->addWidget(mImageView, 0, 0, 3, 1);
    grid->addWidget(tagged(new QLabel(window), 10), 0, 1, 1, 3);
    grid->addWidget(tagged(new QLabel(window), 11), 1, 1, 1, 3);
    // The name field 12 and the path label 13 have their own rows, but a refresh shows one of the
    // two and hides the other.
    grid->addWidget(tagged(new QLineEdit(window), 12), 2, 1, 1, 3);
    auto* path = tagged(new QLabel(window), 13);
    path->setWordWrap(true);
    path->setTextInteractionFlags(Qt::TextSelectableByMouse);
    grid->addWidget(path, 3, 0, 1, 4);
    grid->addWidget(new QLabel(QStringLiteral("Width"), window), 4, 0);
    grid->addWidget(tagged(new QLineEdit(window), 21), 4, 1);
    grid->addWidget(new QLabel(QStringLiteral("Height"), window), 4, 2);
    grid->addWidget(tagged(new QLineEdit(window), 22), 4, 3);
    grid->addWidget(tagged(new QCheckBox(QStringLiteral("Same scale horizontally and vertically"), window), 20), 5, 0,
                    1, 4);
    grid->addWidget(new QLabel(QStringLiteral("Scale"), window), 6, 0);
    grid->addWidget(tagged(new QLineEdit(window), 25), 6, 1);
    grid->addWidget(tagged(new QLabel(QStringLiteral("Vertical"), window), 27), 6, 2);
    grid->addWidget(tagged(new QLineEdit(window), 26), 6, 3);
    grid->addWidget(tagged(new QLabel(QStringLiteral("(vertical scale)"), window), 28), 7, 2, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Cut off top"), window), 8, 0);
    grid->addWidget(tagged(new QLineEdit(window), 31), 8, 1);
    grid->addWidget(new QLabel(QStringLiteral("bottom"), window), 8, 2);
    grid->addWidget(tagged(new QLineEdit(window), 33), 8, 3);
    grid->addWidget(new QLabel(QStringLiteral("left"), window), 9, 0);
    grid->addWidget(tagged(new QLineEdit(window), 32), 9, 1);
    grid->addWidget(new QLabel(QStringLiteral("right"), window), 9, 2);
    grid->addWidget(tagged(new QLineEdit(window), 34), 9, 3);
    grid->addWidget(tagged(new QCheckBox(QStringLiteral("Show the graphic"), window), 41), 10, 0, 1, 2);
    grid->addWidget(tagged(new QCheckBox(QStringLiteral("Draw a box around it"), window), 42), 10, 2, 1, 2);
    grid->addWidget(tagged(new QPushButton(infoText("search"), window), 5), 11, 0, 1, 2);
    auto* apply = tagged(new QPushButton(QStringLiteral("Apply"), window), 1);
    apply->setDefault(true);
    grid->addWidget(apply, 11, 2, 1, 2);
    // Comes after the controls have been created and tagged, since the lookups by tag below depend
    // on it.
    setupCtrlOwnerWithWindow(window);

    // Width and height are for information: they can be read but not typed, and Apply does not
    // read them.
    for (long tag : {21L, 22L}) {
        setFloatDecimals_forTag(3, tag);
        static_cast<QLineEdit*>(ctrlWithTag(tag))->setReadOnly(true);
    }
    // These formatters also parse the input: read_PositiveValue_forTag refuses a text when its
    // field has no formatter.
    for (long tag : {25L, 26L, 31L, 32L, 33L, 34L})
        setFloatDecimals_percent_forTag(3, true, tag);
    for (long tag : {1L, 5L})
        QObject::connect(static_cast<QPushButton*>(ctrlWithTag(tag)), &QPushButton::clicked, window,
                         [this, tag] { myAction(ctrlWithTag(tag)); });
    // toggled also fires when code changes the box, so refreshPanel blocks the signal while it
    // sets it.
    QObject::connect(static_cast<QCheckBox*>(ctrlWithTag(20)), &QCheckBox::toggled, window,
                     [this] { myAction(ctrlWithTag(20)); });
    QObject::connect(mImageView, &ZBFileDropView::fileAccepted, window, [this] { myAction(mImageView); });
}

ZBGraphicsInfoPanel::~ZBGraphicsInfoPanel()
{
    delete mWindow;
}

void ZBGraphicsInfoPanel::refreshForDocument(ZBDocument* document)
{
    // The watch is renewed for another document, and also when the guard is empty, because a new
    // document can lie at the address of one that has gone.
    if (document != mDocument || !mDocumentGuard) {
        QObject::disconnect(mSelectionWatch);
        // The panel follows the selection of its document without coming forward.
        if (ZBEditView* view = document ? editViewOfDocument(document) : nullptr)
            mSelectionWatch = QObject::connect(view, &QPlainTextEdit::cursorPositionChanged, mWindow, [document] {
                ZBGraphicsInfoPanel::updatePanelForDocument_makeVisible(document, false);
            });
    }
    mDocument = document;
    mDocumentGuard = document;
    // Without selected graphics the window hides but keeps its document. Selection changes don't
    // bring it back then; activating the document's window or opening the panel again does, if
    // graphics are selected.
    if (!refreshPanel()) {
        mWindow->hide();
        return;
    }
    mWindow->show();
    mWindow->raise();
    mWindow->activateWindow();
}

void ZBGraphicsInfoPanel::scanSelectedGraphics()
{
    mCells.clear();
    // An empty guard means the document has gone, so the plain pointer is dropped before the view
    // is looked up through it.
    if (!mDocumentGuard)
        mDocument = nullptr;
    ZBEditView* view = mDocument ? editViewOfDocument(mDocument) : nullptr;
    if (!view)
        return;
    for (const ZRange& range : view->selectedRanges())
        for (ZBGraphicsCell* cell : view->graphicsCellsInRange(range))
            mCells.push_back(cell);
}

bool ZBGraphicsInfoPanel::acceptsFile() const
{
    return mCells.size() == 1;
}

bool ZBGraphicsInfoPanel::acceptsFolder() const
{
    if (mCells.size() > 1)
        return true;
    // One cell takes a folder when its file is missing, since the file can be searched for there.
    // With no cells the loop does nothing and the answer is false.
    for (ZBGraphicsCell* cell : mCells)
        if (!(cell->getGraphicsInfo().flags & SGraphicsInfo::kHasGraphicsFile))
            return true;
    return false;
}

// Zero is shown as a value here, as a cut of 0 is valid. A negative one, such as the -2 of
// differing cells, empties the field.
void ZBGraphicsInfoPanel::write_NonnegativeValue_forTag(double value, long tag)
{
    if (value >= 0)
        setDouble_forTag(value, tag);
    else if (auto* field = qobject_cast<QLineEdit*>(ctrlWithTag(tag)))
        field->clear();
}

// Unlike the method above, this one empties the field for 0 too, as a size or scale of 0 has no
// use.
void ZBGraphicsInfoPanel::write_PositiveValue_forTag(double value, long tag)
{
    if (value > 0)
        setDouble_forTag(value, tag);
    else if (auto* field = qobject_cast<QLineEdit*>(ctrlWithTag(tag)))
        field->clear();
}

// Reads a field back in the same terms as the writers above: an empty one gives -2, which later
// means "keep the cell's own value". Text that doesn't parse or is negative gets selected with a
// beep and returns false, with *value unchanged. Zero passes; as a scale it then changes nothing,
// as a cut it is applied.
bool ZBGraphicsInfoPanel::read_PositiveValue_forTag(double* value, long tag)
{
    auto* field = qobject_cast<QLineEdit*>(ctrlWithTag(tag));
    if (!field)
        return false;
    const QString text = field->text().trimmed();
    if (text.isEmpty()) {
        *value = -2;
        return true;
    }
    double v = 0;
    const ZBFloatFormatter* formatter = ZBFloatFormatter::formatterOfControl(field);
    const bool parsed = formatter ? formatter->getObjectValue_forString_error(&v, text, nullptr) : false;
    if (!parsed || v < 0) {
        field->selectAll();
        field->setFocus();
        ZBEditView::beep();
        return false;
    }
    *value = v;
    return true;
}

bool ZBGraphicsInfoPanel::refreshPanel()
{
    scanSelectedGraphics();
    if (mCells.empty())
        return false;
    int missing = 0;
    // The order is that of values below: width, height, scaleH, scaleV, then the cuts top, left,
    // bottom, right.
    double agg[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    // A bit that is set in the union but not in the common flags differs between cells. Flags 1
    // and 3 give union 3 and common 1, so bit 2 is mixed and bit 1 is set in both.
    uint32_t unionFlags = 0, commonFlags = 0xFFFFFFFF;
    QString uti;
    bool utiSet = false;
    for (ZBGraphicsCell* cell : mCells) {
        const SGraphicsInfo info = cell->getGraphicsInfo();
        if (!(info.flags & SGraphicsInfo::kHasGraphicsFile))
            ++missing;
        const double values[8] = {info.width,  info.height,  info.scaleH,    info.scaleV,
                                  info.cutTop, info.cutLeft, info.cutBottom, info.cutRight};
        for (int k = 0; k < 8; ++k)
            setAggregate(&agg[k], values[k]);
        unionFlags |= info.flags;
        commonFlags &= info.flags;
        const QString u = cell->graphicsUTI();
        // The extra flag tells the first cell from a cell whose type is empty. After a mismatch
        // the type stays empty, and the general format text is shown.
        if (!utiSet) {
            uti = u;
            utiSet = true;
        } else if (uti != u) {
            uti = QStringLiteral("");
        }
    }
    // The format and where the files lie.
    QString format = infoText("format");
    if (!uti.isEmpty()) {
        const QString comment = QMimeDatabase().mimeTypeForName(pboardTypeForUTI(uti)).comment();
        // Without a description the last part of the type serves: "public.png" gives "png".
        format = !comment.isEmpty() ? comment : uti.section(QLatin1Char('.'), -1);
    }
    setText_forTag(format, 11);
    // The place is named when the cells agree on it; with internal and external files mixed the
    // label stays empty.
    const bool sameFolderFlag = (unionFlags & kGraphicsInGraphicsFolder) == (commonFlags & kGraphicsInGraphicsFolder);
    setText_forTag(
        sameFolderFlag ? infoText((commonFlags & kGraphicsInGraphicsFolder) ? "internal" : "external") : QString(), 10);

    // The name can be edited just for a single graphic in the graphics folder. In the other cases
    // the label shows the path, the bare name or a count.
    const bool oneInternal = mCells.size() == 1 && (commonFlags & kGraphicsInGraphicsFolder);
    setHidden_forTag(!oneInternal, 12);
    setHidden_forTag(oneInternal, 13);
    const long textTag = oneInternal ? 12 : 13;
    QString text;
    if (mCells.size() == 1) {
        ZBGraphicsCell* cell = mCells.front();
        const ZBFileRefPtr file = cell->graphicsFRef();
        if (!cell->graphicsName().isEmpty() && file) {
            mImageView->setPathValue(file->filePath());
            text = oneInternal ? cell->graphicsName() : file->filePath();
        } else {
            mImageView->setFileImage(QImage());
            mImageView->setPathValue(QString());
            text = cell->graphicsName();
        }
        setEnabled_forTag(true, 5);
    } else {
        text = missing ? zformat(infoText("numFigsMissings"), int64_t(mCells.size()), int64_t(missing))
                       : zformat(infoText("numFigs"), int64_t(mCells.size()));
        // Several cells with their files present have nothing to search for; reset_Files returns
        // at once in the same case.
        setEnabled_forTag(missing > 0, 5);
        mImageView->setPathValue(QString());
        mImageView->setFileImage(folderIcon());
    }
    mImageView->setEnabled(acceptsFile() || acceptsFolder());
    setText_forTag(text.isEmpty() ? QStringLiteral("?") : text, textTag);
    setText_forTag(infoText(missing ? "search" : "replace"), 5);

    // Differing values (-2) leave these fields empty, so an Apply without typing keeps them
    // different.
    write_PositiveValue_forTag(agg[0], 21);
    write_PositiveValue_forTag(agg[1], 22);
    write_PositiveValue_forTag(agg[2], 25);
    write_PositiveValue_forTag(agg[3], 26);
    // Two mixed scales are equal here as well (-2 and -2). The single scale field is then empty
    // and leaves both scales alone, while a typed value sets both.
    const bool same = agg[2] == agg[3];
    {
        auto* box = static_cast<QCheckBox*>(ctrlWithTag(20));
        // Without the blocker setChecked would call myAction in the middle of the refresh; the
        // loop below sets the visibility itself.
        const QSignalBlocker quiet(box);
        box->setChecked(same);
    }
    for (long tag : {26L, 27L, 28L})
        setHidden_forTag(same, tag);
    write_NonnegativeValue_forTag(agg[4], 31);
    write_NonnegativeValue_forTag(agg[5], 32);
    write_NonnegativeValue_forTag(agg[6], 33);
    write_NonnegativeValue_forTag(agg[7], 34);

    auto* show = static_cast<QCheckBox*>(ctrlWithTag(41));
    // The flag says hide and the box says show, so the states are reversed: a set flag gives an
    // unchecked box. The third state exists just while the cells differ.
    const bool hideMixed = (unionFlags & SGraphicsInfo::kHideGraph) != (commonFlags & SGraphicsInfo::kHideGraph);
    show->setTristate(hideMixed);
    show->setCheckState(hideMixed ? Qt::PartiallyChecked
                                  : ((unionFlags & SGraphicsInfo::kHideGraph) ? Qt::Unchecked : Qt::Checked));
    auto* box = static_cast<QCheckBox*>(ctrlWithTag(42));
    const bool boxMixed = (unionFlags & SGraphicsInfo::kShowBox) != (commonFlags & SGraphicsInfo::kShowBox);
    box->setTristate(boxMixed);
    box->setCheckState(boxMixed ? Qt::PartiallyChecked
                                : ((commonFlags & SGraphicsInfo::kShowBox) ? Qt::Checked : Qt::Unchecked));
    return true;
}

// Turns the controls into a record, a new name and a mask of the flags to apply. It returns false
// at the first field it can't accept; since it changes no cell itself, bad input leaves the
// document as it was. An empty name means no rename.
bool ZBGraphicsInfoPanel::read_GraphicsInfo_name_doFlags(SGraphicsInfo* info, QString* name, uint32_t* mask)
{
    setDefaultGraphicsInfo(info);
    double h = 0, v = 0;
    if (!read_PositiveValue_forTag(&h, 25))
        return false;
    // With one scale for both directions the vertical field is hidden and may hold an old value,
    // so it is not read.
    if (boolForTag(20))
        v = h;
    else if (!read_PositiveValue_forTag(&v, 26))
        return false;
    info->scaleH = h;
    info->scaleV = v;
    if (!read_PositiveValue_forTag(&info->cutTop, 31) || !read_PositiveValue_forTag(&info->cutLeft, 32) ||
        !read_PositiveValue_forTag(&info->cutRight, 34) || !read_PositiveValue_forTag(&info->cutBottom, 33))
        return false;
    name->clear();
    *mask = SGraphicsInfo::kHideGraph | SGraphicsInfo::kShowBox;
    const Qt::CheckState show = static_cast<QCheckBox*>(ctrlWithTag(41))->checkState();
    if (show == Qt::Checked)
        info->flags &= ~uint32_t(SGraphicsInfo::kHideGraph);
    else if (show == Qt::Unchecked)
        info->flags |= SGraphicsInfo::kHideGraph;
    else
        *mask &= ~uint32_t(SGraphicsInfo::kHideGraph);
    const Qt::CheckState boxed = static_cast<QCheckBox*>(ctrlWithTag(42))->checkState();
    if (boxed == Qt::Checked)
        info->flags |= SGraphicsInfo::kShowBox;
    else if (boxed == Qt::Unchecked)
        info->flags &= ~uint32_t(SGraphicsInfo::kShowBox);
    else
        *mask &= ~uint32_t(SGraphicsInfo::kShowBox);
    if (mCells.size() == 1 && (mCells.front()->getGraphicsInfo().flags & kGraphicsInGraphicsFolder)) {
        ZBGraphicsCell* cell = mCells.front();
        const ZBFileRefPtr file = cell->graphicsFRef();
        const QString typed = textForTag(12).trimmed();
        // An unchanged name must not go further: the folder already has a child of that name, the
        // file itself, and it would be refused as a duplicate.
        if (file && !typed.isEmpty() && typed != cell->graphicsName()) {
            const ZBFileRefPtr folder = file->parent();
            // One plain file name: a path would move the graphic out of its folder.
            const bool plain = !typed.contains(QLatin1Char('/')) && typed != QLatin1String(".") &&
                               typed != QLatin1String("..") && !typed.contains(QChar(0));
            if (!plain || !folder || folder->findChildWithName(typed)) {
                auto* field = static_cast<QLineEdit*>(ctrlWithTag(12));
                field->selectAll();
                field->setFocus();
                ZBEditView::beep();
                return false;
            }
            *name = typed;
        }
    }
    return true;
}

// Takes a file or a folder. One file for one cell is used directly, whatever its name. Otherwise
// the files are looked up by the names of the cells, in the given folder or in the folder of the
// given file.
void ZBGraphicsInfoPanel::replaceFilesWithItem(const QString& path)
{
    if (!mDocument || mCells.empty() || path.isEmpty())
        return;
    const ZBFileRefPtr item = ZBFileRef::fileRefWithPath(path);
    if (!item || !item->fileExists())
        return;
    if (!item->isDirectory() && mCells.size() == 1) {
        mDocument->changeGraphicsFile_forGraphicsCell(item, mCells.front());
        return;
    }
    // Works on a copy: changing a file sets the selection again, which can fire the selection
    // watch and refill mCells during the loop.
    const std::vector<ZBGraphicsCell*> cells = mCells;
    for (ZBGraphicsCell* cell : cells) {
        // A cell without a name gives nothing to search by.
        if (cell->graphicsName().isEmpty())
            continue;
        std::unique_ptr<ZBFileFinder> finder = ZBFileFinder::finder();
        finder->clearHistory();
        const ZBFileRefPtr dir = item->isDirectory() ? item : item->parent();
        // A cell whose file isn't found keeps what it has, so a folder with some of the files
        // repairs just those.
        if (const ZBFileRefPtr found = finder->findFileWithName1_name2_inDirFRef(cell->graphicsName(), QString(), dir))
            mDocument->changeGraphicsFile_forGraphicsCell(found, cell);
    }
}

void ZBGraphicsInfoPanel::reset_Files()
{
    int missing = 0;
    for (ZBGraphicsCell* cell : mCells)
        if (!(cell->getGraphicsInfo().flags & SGraphicsInfo::kHasGraphicsFile))
            ++missing;
    if (mCells.size() >= 2 && missing == 0)
        return;
    QString start;
    // For one cell with a known file the choice starts at that file and takes files alone. A
    // single cell without one takes a file or a folder, several cells a folder.
    bool folders = true;
    if (mCells.size() == 1)
        if (const ZBFileRefPtr file = mCells.front()->graphicsFRef()) {
            start = file->filePath();
            folders = false;
        }
    const bool files = mCells.size() == 1;
    // Runs when the user has chosen, which can be long after this method returned. An empty path
    // means no choice and changes nothing.
    const auto done = [this](const QString& chosen) {
        if (chosen.isEmpty())
            return;
        replaceFilesWithItem(chosen);
        refreshPanel();
    };
    if (gChooser) {
        gChooser(mWindow, start, folders, files, done);
        return;
    }
    auto* dialog = new QFileDialog(mWindow);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    if (!start.isEmpty())
        dialog->setDirectory(QFileInfo(start).absolutePath());
    // One cell with its file gives ExistingFile, one without gives AnyFile, and several give
    // Directory.
    dialog->setFileMode(files ? (folders ? QFileDialog::AnyFile : QFileDialog::ExistingFile) : QFileDialog::Directory);
    if (!files)
        dialog->setOption(QFileDialog::ShowDirsOnly);
    QObject::connect(dialog, &QFileDialog::fileSelected, mWindow, done);
    // open returns at once and the dialog deletes itself on closing, so the result comes through
    // the signal.
    dialog->open();
}

void ZBGraphicsInfoPanel::myAction(QWidget* sender)
{
    if (!sender)
        return;
    const long tag = tagOf(sender);
    // Handled before the document is looked at, because it just shows or hides the vertical scale
    // controls and changes no cell until Apply.
    if (tag == 20) {
        const bool same = boolForTag(20);
        for (long t : {26L, 27L, 28L})
            setHidden_forTag(same, t);
        return;
    }
    if (!mDocumentGuard || !mDocument)
        return;
    scanSelectedGraphics();  // the cells of the selection as it is now
    if (mCells.empty())
        return;
    switch (tag) {
    case 1: {
        SGraphicsInfo info;
        QString name;
        uint32_t mask = 0;
        // After refused input there is no refresh, so the typed values stay in the fields to be
        // corrected.
        if (read_GraphicsInfo_name_doFlags(&info, &name, &mask)) {
            mDocument->modifyGraphicsForCells_withInfo_name_doFlags_controller(mCells, info, name, mask, mWindow);
            refreshPanel();
        }
        break;
    }
    case 5: reset_Files(); break;
    case 9: {
        const QString path = mImageView->pathValue();
        if (!path.isEmpty() && QFileInfo::exists(path))
            replaceFilesWithItem(path);
        // Refreshes even when the path was no use, so that the image shows the file of the
        // selection again and not the dropped one.
        refreshPanel();
        break;
    }
    default: break;
    }
}

// Detaches the document as well as hiding the window. Activating the document's window then no
// longer brings the panel back; openPanelForDocument must attach it again.
void ZBGraphicsInfoPanel::closeButtonPressed()
{
    QObject::disconnect(mSelectionWatch);
    mWindow->hide();
    mDocument = nullptr;
    mDocumentGuard = nullptr;
    mCells.clear();
}
