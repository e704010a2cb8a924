/*
 * Runs the one preferences window: it shows the stored settings in tagged controls and writes
 * changes back as the controls report them, by way of myAction and the control's tag. A tab is
 * filled the first time it is shown, and a bit in the inited flags keeps later visits from filling
 * it again. Changes that open documents must show go through refreshDocuments. The question to the
 * editor and the fonts diagnosis run as child processes; their member pointers are set while one
 * is under way and keep a second from starting.
 */
#include "ZBPrintPrefWindow.h"

#include "ZAttrString.h"
#include "ZBAlias.h"
#include "ZBHugeCursor.h"
#include "ZBHugeCursorPanel.h"
#include "ZBAppDelegate.h"
#include "ZBAppFilter.h"
#include "ZBColorWell.h"
#include "ZBConsole.h"
#include "ZBDocument.h"
#include "ZBExportFormats.h"
#include "ZBFileDropView.h"
#include "ZBFont.h"
#include "ZBFontScanProgress.h"
#include "ZBFrameAutosave.h"
#include "ZBGeometry.h"
#include "ZBInputDlog.h"
#include "ZBPrintTextView.h"
#include "ZBReportWindow.h"
#include "ZBTeXBinPathPanel.h"
#include "ZBToolbarControls.h"
#include "ZBTypesetter.h"
#include "ZDVISourceSync.h"
#include "ZError.h"
#include "ZFontTable.h"
#include "ZFormat.h"
#include "ZMatrix.h"
#include "ZPreviewPrefEnvironment.h"
#include "ZPreviewPrefValues.h"
#include "ZPreviewerEachPrefs.h"
#include "ZResponder.h"
#include "ZSelection.h"
#include "ZTFMFinders.h"
#include "ZTag.h"
#include "ZUnixTeXJFMMap.h"
#include "ZViewPref.h"
#include "TeXBinFolders.h"

#include "ui_Preferences.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QProcess>
#include <QShortcut>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <map>

namespace {

// Returns the pointer itself by reference, so that opening, releasing and the destructor all
// change the same slot. Null means there is no window.
ZBPrintPrefWindow*& sharedSlot()
{
    static ZBPrintPrefWindow* window = nullptr;
    return window;
}

// What the static setters can change; times are in milliseconds. An empty event sender means the
// program is looked for, and an empty refresher means the documents are refreshed through
// ZBDocument.
struct ChildSettings {
    int editorQueryMs = 10 * 1000;
    int diagnosisMs = 60 * 1000;
    QString eventSender;
    QString interpreter = QStringLiteral("/usr/bin/perl");
    std::function<void(uint32_t)> refresher;
};

ChildSettings& settings()
{
    static ChildSettings s;
    return s;
}

// Report windows by title key. They belong to this map and not to the preferences window, so a
// report can stay up after the preferences are released.
std::map<QString, std::unique_ptr<ZBReportWindow>>& reportWindows()
{
    static std::map<QString, std::unique_ptr<ZBReportWindow>> windows;
    return windows;
}

// The editor's application property that holds its TeX bin folder.
constexpr const char* kEditorTeXBinProperty = "sTeX";

// The window of the preferences: its controls' actions come to the owner by name too (the
// font button sends its action this way), and it tells the owner when it becomes active or
// stops being so.
class PrefWindowWidget : public QWidget, public ZResponder {
public:
    explicit PrefWindowWidget(ZBPrintPrefWindow* owner) : mOwner(owner)
    {
        // The sender's tag is passed on, so the font button, which sends its action by name, ends
        // in the same switch as the controls that are connected by signal.
        addResponderAction(QStringLiteral("myAction:"), [this](QObject* sender) { mOwner->myAction(tagOf(sender)); });
        addResponderAction(QStringLiteral("performClose:"), [this](QObject*) { close(); });
        // The window has no menu bar of its own: Ctrl+W and Escape close it.
        for (const QKeySequence& key : {QKeySequence(QKeySequence::Close), QKeySequence(Qt::Key_Escape)})
            QObject::connect(new QShortcut(key, this), &QShortcut::activated, this, &QWidget::close);
    }

protected:
    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::WindowActivate)
            mOwner->windowDidBecomeKey();
        else if (event->type() == QEvent::WindowDeactivate)
            mOwner->windowDidResignMain();
        return QWidget::event(event);
    }

private:
    ZBPrintPrefWindow* mOwner;
};

QColor qColor(const ZColor& c)
{
    return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue), float(c.alpha));
}

// The alpha is dropped: colours taken from the wells are stored opaque.
ZColor zColor(const QColor& c)
{
    return ZColor(c.redF(), c.greenF(), c.blueF(), 1.0);
}

// The matrix and its cells carry separate tags: the matrix tag names the control to myAction, the
// cell tag is the value of the choice. Four cells make 4 rows by 1 column, or 1 row by 4 columns
// when horizontal.
ZMatrix* radioMatrix(QWidget* slot, long tag, const std::vector<std::pair<long, QString>>& cells, bool horizontal)
{
    auto* layout = new QHBoxLayout(slot);
    layout->setContentsMargins(0, 0, 0, 0);
    const int n = int(cells.size());
    auto* matrix = new ZMatrix(horizontal ? 1 : n, horizontal ? n : 1, ZMatrix::Kind::Radio, slot);
    setTag(matrix, tag);
    for (int i = 0; i < n; ++i) {
        QAbstractButton* cell = horizontal ? matrix->cellAtRow_column(0, i) : matrix->cellAtRow_column(i, 0);
        cell->setText(cells[size_t(i)].second);
        setTag(cell, cells[size_t(i)].first);
    }
    layout->addWidget(matrix);
    return matrix;
}

void addTaggedItem(QComboBox* popup, const QString& title, long tag)
{
    popup->addItem(title);
    popup->setItemData(popup->count() - 1, qlonglong(tag), kTagRole);
}

// A program that was set comes first, then one beside the application, then the search path. The
// result is empty when none is found, which askEditorForTeXBinPath treats as a failed question.
QString aeSenderProgram()
{
    if (!settings().eventSender.isEmpty())
        return settings().eventSender;
    const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/aesend");
    if (QFileInfo(beside).isExecutable())
        return beside;
    return QStandardPaths::findExecutable(QStringLiteral("aesend"));
}

// Takes the bytes from the highest down, so 0x54455854 gives "TEXT".
QString fourCharText(FourCharCode code)
{
    QString out;
    for (int shift = 24; shift >= 0; shift -= 8)
        out += QChar(ushort((code >> shift) & 0xFF));
    return out;
}

// The display name of an application: its file name without the extension.
QString applicationDisplayName(const ZBFileRefPtr& app)
{
    if (!app)
        return QString();
    const QString name = app->displayName();
    // A null display name is replaced by the file name, Sample.app giving Sample; an empty name
    // that is not null is kept.
    return name.isNull() ? QFileInfo(app->filePath()).completeBaseName() : name;
}

// Gives the path back unchanged when an existing application lies there and an empty string
// otherwise. The drop view and takeEditorChoice share this test, so both ways of choosing an
// editor accept the same files.
QString applicationPathFilter(const QString& path)
{
    if (path.isEmpty())
        return QString();
    const ZBFileRefPtr ref = ZBFileRef::fileRefWithPath(path);
    return ref && ref->fileExists() && ref->isApplicationWithSign(nullptr) ? path : QString();
}

// The fallback is used when the stored value is no number or cannot be read as a boolean.
bool eachBoolPref(const QString& key, bool fallback)
{
    const PlistValue v = previewerEachPrefObject(key);
    return v.isNumber() ? v.boolean().value_or(fallback) : fallback;
}

}  // namespace

// ---- the default scripts

QString defaultScriptFile(const QString& name)
{
    // Any missing step, be it the environment, the defaults folder, the name or the file, gives an
    // empty string, so a caller needs to test only the result.
    ZPreviewPrefEnvironment* env = ZPreviewPrefEnvironment::shared();
    const ZBFileRefPtr defaults = env ? env->defaultFolder() : nullptr;
    if (!defaults || name.isEmpty())
        return QString();
    const QFileInfo file(defaults->filePath() + QStringLiteral("/texts/scripts/") + name);
    return file.isFile() ? file.filePath() : QString();
}

// ---- class operations

ZBPrintPrefWindow* ZBPrintPrefWindow::shared()
{
    return sharedSlot();
}

// The window is made at the first call and kept; later calls bring the same one to the front, with
// its tabs as they were left.
ZBPrintPrefWindow* ZBPrintPrefWindow::openPrefDialog()
{
    if (!sharedSlot())
        sharedSlot() = new ZBPrintPrefWindow();
    QWidget* w = sharedSlot()->window();
    w->show();
    w->raise();
    w->activateWindow();
    return sharedSlot();
}

void ZBPrintPrefWindow::releaseShared()
{
    // The destructor empties the slot, so the next openPrefDialog makes a new window. Without a
    // window this deletes null and does nothing.
    delete sharedSlot();
}

void ZBPrintPrefWindow::setDocumentRefresher(std::function<void(uint32_t)> refresher)
{
    settings().refresher = std::move(refresher);
}

// The callers here pass 1 after a change to the links, 3 after one to the screen resolution and 4
// after the font finders were rebuilt. A refresher that was set takes the place of the document
// call altogether.
void ZBPrintPrefWindow::refreshDocuments(uint32_t flags)
{
    if (settings().refresher)
        settings().refresher(flags);
    else
        ZBDocument::refreshAllDocumentsWithFlags(flags);
}

void ZBPrintPrefWindow::setChildTimeouts(int editorQueryMs, int diagnosisMs)
{
    settings().editorQueryMs = editorQueryMs;
    settings().diagnosisMs = diagnosisMs;
}

void ZBPrintPrefWindow::setEventSenderProgram(const QString& path)
{
    settings().eventSender = path;
}

void ZBPrintPrefWindow::setDiagnosisInterpreter(const QString& path)
{
    settings().interpreter = path.isEmpty() ? QStringLiteral("/usr/bin/perl") : path;
}

ZBReportWindow* ZBPrintPrefWindow::reportWindow(const QString& titleKey)
{
    // The windows go while the application object still exists.
    static const bool cleanup = [] {
        qAddPostRoutine([] { reportWindows().clear(); });
        return true;
    }();
    (void)cleanup;
    // The lookup makes an empty slot for a new key, so each title key gets one window, which is
    // used again for later reports.
    std::unique_ptr<ZBReportWindow>& slot = reportWindows()[titleKey];
    if (!slot)
        slot.reset(ZBReportWindow::initWithTitleKey(titleKey));
    return slot.get();
}

bool ZBPrintPrefWindow::receiveShellTeXPath(const QString& path)
{
    if (path.isEmpty())
        return false;
    // Bit 1 says the first tab has been filled. The path then goes through receiveResultPath so
    // that the popup follows it; before that it is enough to change the setting, since the tab
    // reads it when it is first shown.
    if (ZBPrintPrefWindow* w = sharedSlot(); w && (w->mInitedFlags & 1))
        return w->receiveResultPath(path);
    if (isUsableTeXBinPath(path))
        return applyTeXBinPath(path);
    return false;
}

// Reads the shared Textures status, so that status must be up to date before this is called. The
// finders must exist before they are set up.
void ZBPrintPrefWindow::setupFontFinders()
{
    createTFMFinders();
    const ZHelperStatus& textures = sharedTexturesStatus();
    setupTFMFinders(textures.exists() ? textures.fileRef() : nullptr);
}

bool ZBPrintPrefWindow::applyTeXBinPath(const QString& path)
{
    if (path.isEmpty())
        return false;
    // The folder already in use counts as success but skips the rebuilding of the finders and the
    // refresh of the documents.
    if (path == texBinPath())
        return true;
    const bool ok = selectTeXBinPath(path);
    if (ok) {
        // The fonts are looked up anew in the new installation.
        releaseTFMFinders();
        setupFontFinders();
        // The refresh comes last, so the documents find the new finders in place when they are
        // drawn again.
        refreshDocuments(4);
    }
    return ok;
}

// The status is taken by value, since it may be cleared here without touching the caller's copy.
// The finders are rebuilt only when the use was switched or, with both in use, when the file
// differs.
void ZBPrintPrefWindow::applyTexturesStatus(ZHelperStatus status)
{
    // A status that is not in use, or whose file is gone, is reduced to the cleared state, so the
    // shared status does not claim a missing application.
    if (!status.mUses || !status.exists())
        status.clear();
    ZHelperStatus& shared = sharedTexturesStatus();
    bool rebuild = false;
    if (status.mUses != shared.mUses) {
        rebuild = true;
    } else if (status.mUses) {
        rebuild = !shared.mFRef || !status.mFRef || !status.mFRef->isEqualToFileRef(*shared.mFRef);
    }
    // Stored before the rebuild, because setupFontFinders reads the shared status and would
    // otherwise use the former application.
    shared = status;
    if (rebuild) {
        releaseTFMFinders();
        setupFontFinders();
        refreshDocuments(4);
    }
}

// ---- the window

ZBPrintPrefWindow::ZBPrintPrefWindow()
{
    mWindow = std::make_unique<PrefWindowWidget>(this);
    mWindow->setObjectName(QStringLiteral("Preferences"));
    Ui::Preferences form;
    form.setupUi(mWindow.get());
    mTabView = form.tabView;
    mWindow->setWindowFlag(Qt::Window, true);

    // The controls the form cannot make: matrices, the two-choice control and the drop view.
    radioMatrix(form.slot661, 661,
                {{0, QObject::tr("System (inactive)")},
                 {1, QObject::tr("System")},
                 {2, QObject::tr("Red and blue exchanged")},
                 {3, QObject::tr("This colour:")}},
                false);
    radioMatrix(form.slot350, 350, {{1, QObject::tr("Show the preview")}, {2, QObject::tr("No preview")}}, true);
    // The cell tags 0 and 1 are the answers tested later: any tag but 0 means that file identity
    // is preferred.
    radioMatrix(form.slot540, 540, {{0, QObject::tr("By path first")}, {1, QObject::tr("By file identity first")}},
                false);
    {
        auto* layout = new QHBoxLayout(form.slot720);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* segments = new ZSegmentedControl(ZSegmentedControl::Tracking::SelectOne, form.slot720);
        setTag(segments, 720);
        segments->addSegment(QObject::tr("A page"), 0);
        segments->addSegment(QObject::tr("A line"), 1);
        layout->addWidget(segments);
        layout->addStretch();
        auto* slotLayout = new QHBoxLayout(form.slot511);
        slotLayout->setContentsMargins(0, 0, 0, 0);
        auto* drop = new ZBFileDropView(form.slot511);
        setTag(drop, 511);
        drop->setObjectName(QStringLiteral("editorDrop"));
        slotLayout->addWidget(drop);
        drop->awakeFromNib();
        drop->setPathFilter(applicationPathFilter);
    }
    if (auto* fontButton = dynamic_cast<ZBFontButton*>(viewWithTag(mWindow.get(), 640))) {
        fontButton->awakeFromNib();
        fontButton->setShowsFontSize(true);
        fontButton->setExternalAction_target(QStringLiteral("myAction:"),
                                             static_cast<PrefWindowWidget*>(mWindow.get()));
    }
    // The font button's click opens the font dialog on the button's font.
    ZBFontButton::setButtonClickedHook([](ZBFontButton* button) {
        // The hook belongs to the button class and not to this window, so it captures nothing and
        // works from the button it is given.
        button->setFocus(Qt::MouseFocusReason);
        bool ok = false;
        const QFont chosen = QFontDialog::getFont(&ok, button->currentNSFont().value_or(QFont()), button->window(),
                                                  QString(), QFontDialog::DontUseNativeDialog);
        // A cancelled dialog leaves the button as it was. A chosen font goes through changeFont,
        // after which the button sends the action that stores the default.
        if (ok)
            button->changeFont(chosen);
    });

    // The controls are registered first, because the fixed items and formats are then set by
    // looking the controls up by tag.
    setupCtrlOwnerWithTabView(mTabView);
    fillFixedItems();
    connectControls();
    setFrameAutosaveName(mWindow.get(), QStringLiteral("Preferences"));

    // A stored index below zero or past the last tab opens the first one, and the corrected index
    // is stored again below.
    int64_t index = previewPrefs().prefPanelIndex;
    if (index < 0 || index >= mTabView->count())
        index = 0;
    mTabView->setCurrentIndex(int(index));
    writeInitialValuesInTabItem(int(index));
    previewPrefs().prefPanelIndex = index;
    // Connected after the starting tab was set, so the constructor fills that tab itself and the
    // signal serves only later changes.
    QObject::connect(mTabView, &QTabWidget::currentChanged, this, [this](int i) { tabView_didSelectTabViewItem(i); });
}

ZBPrintPrefWindow::~ZBPrintPrefWindow()
{
    if (mEditorQuery)
        mEditorQuery->kill();
    if (mDiagnosis)
        mDiagnosis->kill();
    // Leaves no dangling pointer in the slot, whether the window goes through releaseShared or is
    // deleted in another way.
    if (sharedSlot() == this)
        sharedSlot() = nullptr;
}

bool ZBPrintPrefWindow::isAskingEditor() const
{
    return !mEditorQuery.isNull();
}

bool ZBPrintPrefWindow::isDiagnosing() const
{
    return !mDiagnosis.isNull();
}

void ZBPrintPrefWindow::fillFixedItems()
{
    if (auto* popup = qobject_cast<QComboBox*>(ctrlWithTag(110))) {
        // The separator and the two commands are the three entries that fillTeXBinPopup keeps at
        // the end of the list. Adding another one here means changing the 3 in that method too.
        popup->insertSeparator(0);
        // The negative tags mark commands. Folder items are inserted without a tag and read as 0
        // in myAction, which then takes their text as the path.
        addTaggedItem(popup, QObject::tr("Choose a Folder…"), -1);
        addTaggedItem(popup, QObject::tr("Ask Morvane"), -2);
    }
    for (long tag : {610L, 620L}) {
        auto* popup = qobject_cast<QComboBox*>(ctrlWithTag(tag));
        if (!popup)
            continue;
        addTaggedItem(popup, QObject::tr("Fit to Window"), kTagFitToWindow);
        addTaggedItem(popup, QObject::tr("Fit to Width"), kTagFitToWidth);
        addTaggedItem(popup, QObject::tr("Fit to Image"), kTagFitToImage);
        popup->insertSeparator(popup->count());
        for (int percent : {25, 50, 75, 100, 125, 150, 200, 300, 400})
            addTaggedItem(popup, QStringLiteral("%1 %").arg(percent), percent);
        popup->insertSeparator(popup->count());
        addTaggedItem(popup, QObject::tr("Other Scale"), -3);
    }
    // Fields and their formats.
    struct Format {
        // One row for each number field. The percent flag concerns how the number is shown; the
        // value behind it stays a plain factor, which is why the scale of field 331 falls back to
        // 1.0 and not to 100.
        long tag;
        int decimals;
        bool percent;
    };
    // clang-format off
    const Format formats[] = {{240, 2, false}, {611, 2, true},  {621, 2, true},  {665, 2, false}, {730, 1, false},
                              {330, 2, false}, {331, 2, true},  {340, 2, true},  {410, 2, true},  {411, 2, true},
                              {412, 2, true},  {413, 2, true},  {414, 2, false}, {415, 2, false}, {431, 0, false},
                              {433, 2, false}, {530, 2, false}};
    // clang-format on
    for (const Format& f : formats)
        setFloatDecimals_percent_forTag(f.decimals, f.percent, f.tag);
}

void ZBPrintPrefWindow::connectControls()
{
    // Each connection captures the tag by value. Untagged widgets are skipped, and so are the
    // cells of a matrix: their small tags are choices, not controls, and would reach myAction as
    // if they named one.
    const QList<QWidget*> all = mWindow->findChildren<QWidget*>();
    for (QWidget* w : all) {
        if (!w->property(kTagProperty).isValid())
            continue;
        // The tests go from the particular classes to the general button, and the first match ends
        // the chain. The empty branch for the font button thus keeps it from being connected a
        // second time.
        const long tag = tagOf(w);
        if (auto* well = qobject_cast<ZBColorWell*>(w)) {
            QObject::connect(well, &ZBColorWell::colorChosen, this, [this, tag] { myAction(tag); });
        } else if (dynamic_cast<ZBFontButton*>(w)) {
            // It sends its action by name after each font change.
        } else if (auto* matrix = qobject_cast<ZMatrix*>(w)) {
            QObject::connect(matrix, &ZMatrix::cellClicked, this, [this, tag] { myAction(tag); });
        } else if (auto* segments = qobject_cast<ZSegmentedControl*>(w)) {
            QObject::connect(segments, &ZSegmentedControl::segmentClicked, this, [this, tag] { myAction(tag); });
        } else if (auto* drop = qobject_cast<ZBFileDropView*>(w)) {
            QObject::connect(drop, &ZBFileDropView::fileAccepted, this, [this, tag] { myAction(tag); });
        } else if (auto* popup = qobject_cast<QComboBox*>(w)) {
            // This signal comes from the user's choice and not from setCurrentIndex, so filling a
            // popup in code does not run its action. The same holds for clicked on buttons and
            // editingFinished on fields.
            QObject::connect(popup, &QComboBox::activated, this, [this, tag] { myAction(tag); });
        } else if (auto* field = qobject_cast<QLineEdit*>(w)) {
            if (!field->isReadOnly())
                QObject::connect(field, &QLineEdit::editingFinished, this, [this, tag] { myAction(tag); });
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            // Matrix cells belong to their matrix.
            if (!qobject_cast<ZMatrix*>(button->parentWidget()))
                QObject::connect(button, &QAbstractButton::clicked, this, [this, tag] { myAction(tag); });
        }
    }
}

void ZBPrintPrefWindow::tabView_didSelectTabViewItem(int index)
{
    // The values are filled in once, but the scan of tab 5 runs at each visit, because the front
    // document may have changed since.
    writeInitialValuesInTabItem(index);
    if (index == 5)
        scan();
    previewPrefs().prefPanelIndex = index;
}

// Button 416 copies the frame of the front document's window, so it is enabled only while there is
// such a document.
void ZBPrintPrefWindow::scan()
{
    setEnabled_forTag(ZBDocument::frontDocument() != nullptr, 416);
}

// Another document may have come to the front, or the last one been closed, while this window was
// inactive.
void ZBPrintPrefWindow::windowDidBecomeKey()
{
    if (mTabView && mTabView->currentIndex() == 5)
        scan();
}

void ZBPrintPrefWindow::windowDidResignMain()
{
    // Takes the text of the field being edited as if it were finished, so a number typed just
    // before switching windows is stored. The window still knows its focus widget when it is no
    // longer active, and the test for fields matches the one in connectControls.
    QWidget* focus = mWindow->focusWidget();
    if (!focus)
        return;
    auto* field = qobject_cast<QLineEdit*>(focus);
    if (field && !field->isReadOnly() && field->property(kTagProperty).isValid())
        myAction(tagOf(field));
}

// ---- showing the values

void ZBPrintPrefWindow::fillTeXBinPopup()
{
    auto* popup = qobject_cast<QComboBox*>(ctrlWithTag(110));
    if (!popup)
        return;
    // The folder in use goes to the front and is listed once: choices a and b with b in use give
    // b, a.
    QStringList list = texBinPathChoices();
    QString current = texBinPath();
    // Debian's TeX lives in /usr/bin.
    if (current.isEmpty())
        current = QStringLiteral("/usr/bin");
    list.removeAll(current);
    list.prepend(current);
    // Removes the folders of an earlier filling from the top until the three fixed entries are
    // left.
    while (popup->count() > 3)
        popup->removeItem(0);
    for (int i = 0; i < list.size(); ++i)
        popup->insertItem(i, list[i]);
    popup->setCurrentIndex(0);
}

// Puts the popup back on the folder in use after a command item was chosen or a path was refused;
// otherwise it would go on showing the command. If the folder is not listed, the selection stays.
void ZBPrintPrefWindow::selectCurrentTeXBinPath()
{
    auto* popup = qobject_cast<QComboBox*>(ctrlWithTag(110));
    if (!popup)
        return;
    const QString current = texBinPath().isEmpty() ? QStringLiteral("/usr/bin") : texBinPath();
    const int at = popup->findText(current);
    if (at >= 0)
        popup->setCurrentIndex(at);
}

void ZBPrintPrefWindow::showSizing(bool isDVI)
{
    const long popupTag = isDVI ? 610 : 620;
    const SSizingRec sizing = defaultSizingRec(isDVI);
    const int64_t tag = sizingMenuTag(sizing.sizing, sizing.sizingScale);
    auto* popup = qobject_cast<QComboBox*>(ctrlWithTag(popupTag));
    // A tag of 150 is among the items and hides the field. One of 137 is not, so Other Scale is
    // selected and the field shows the stored scale.
    const bool inPopup = popup && menuItemWithTag(popup, long(tag)) >= 0;
    if (tag == 0 || !inPopup) {
        selectSubTag_forTag(-3, popupTag);
        setDouble_forTag(sizing.sizingScale, popupTag + 1);
        setHidden_forTag(false, popupTag + 1);
    } else {
        selectSubTag_forTag(long(tag), popupTag);
        // The hidden field is set to 1.0, the scale that Other Scale starts from when it is chosen
        // later.
        setDouble_forTag(1.0, popupTag + 1);
        setHidden_forTag(true, popupTag + 1);
    }
}

void ZBPrintPrefWindow::writeInitialValuesInTabItem(int index)
{
    // Each tab has one bit, so index 5 tests and sets 32. Filling a tab twice would overwrite text
    // the user is still editing.
    if (index < 0 || index > 6 || (mInitedFlags & (1u << index)))
        return;
    mInitedFlags |= 1u << index;
    ZPreviewPrefValues& prefs = previewPrefs();
    switch (index) {
    case 0: {
        fillTeXBinPopup();
        // This is a reference, so an application that has vanished is cleared in the shared status
        // itself and not just in the window.
        ZHelperStatus& textures = sharedTexturesStatus();
        if (!textures.exists())
            textures.clear();
        // The window keeps a copy of its own that the Textures action can change while a file is
        // being chosen; applyTexturesStatus makes it the shared one.
        mTexturesStatus = textures;
        setBool_forTag(textures.mUses, 115);
        // The two map buttons need their finders, so each is enabled only when its finder exists.
        setEnabled_forTag(unixTFMFinder() != nullptr, 130);
        setEnabled_forTag(texturesTFMFinder() != nullptr, 135);
        break;
    }
    case 1:
        // Bit 1 belongs to 210 and 211, bit 2 to 212 and 213. Showing and printing are kept in
        // separate flags, so either can be on without the other.
        setBool_forTag(prefs.linkShowFlags & 1, 210);
        setBool_forTag(prefs.linkPrintFlags & 1, 211);
        setBool_forTag(prefs.linkShowFlags & 2, 212);
        setBool_forTag(prefs.linkPrintFlags & 2, 213);
        setBool_forTag(prefs.hyperLinkCharUsesColor, 214);
        if (auto* well = qobject_cast<ZBColorWell*>(ctrlWithTag(215)))
            well->setColor(qColor(hyperLinkCharColor()));
        setBool_forTag(prefs.hyperLinkLineUsesColor, 216);
        if (auto* well = qobject_cast<ZBColorWell*>(ctrlWithTag(217)))
            well->setColor(qColor(hyperLinkLineColor()));
        setBool_forTag(prefs.prefBoldInFullScreen, 230);
        setDouble_forTag(prefs.prefRuleMinWidth, 240);
        setBool_forTag(prefs.prefRuleMinWidthPrints, 241);
        break;
    case 2: {
        showSizing(true);
        showSizing(false);
        if (auto* button = dynamic_cast<ZBFontButton*>(ctrlWithTag(640))) {
            QString name;
            ZBConsoleFont::getDefaultFontName_fontSize_sizingScale(&name, nullptr, nullptr);
            // The size comes from the application font. Qt reports -1 in points for a font set in
            // pixels, and 12 is used then.
            const double size = QApplication::font().pointSizeF() > 0 ? QApplication::font().pointSizeF() : 12.0;
            // A default that is not installed here shows the fixed-pitch font that stands in.
            ZBFont* font = ZBFont::findFontFromName(name);
            // Each try is made only if the one before gave no valid font. When all fail, the
            // button is given null.
            if (!font || !font->isValid())
                font = ZBFont::findFontFromName(suiteNameOfFont(defaultFixedPitchFont()));
            if (!font || !font->isValid())
                font = ZBFont::findFontFromName(QStringLiteral("DejaVuSansMono"));
            button->setCurrentFont_size(font && font->isValid() ? font : nullptr, size);
        }
        setBool_forTag(prefs.prefOrientsPaper, 645);
        const SViewOption option = defaultViewOption();
        setBool_forTag(option.separatePaper, 650);
        setBool_forTag(option.showsPrintFrame, 651);
        setBool_forTag(option.overwritesSelectionColor, 655);
        uint8_t type = 0;
        // The type selects the cell of matrix 661, while the well shows the colour that type gives
        // at present.
        const ZColor color = selectionColor2(&type);
        if (auto* well = qobject_cast<ZBColorWell*>(ctrlWithTag(660)))
            well->setColor(qColor(color));
        selectSubTag_forTag(type, 661);
        setDouble_forTag(prefs.prefGlassMag, 665);
        setBool_forTag(hugeCursorUses(), 670);
        setBool_forTag(fullScreenSelModeIsGraphics(), 680);
        break;
    }
    case 3:
        setBool_forTag(thinScrollersPreference(), 710);
        // The segments are numbered the other way round from the flag: 0 scrolls a page and 1 a
        // line.
        setLong_forTag(prefs.prefUpDownArrowKeyScrollsPage ? 0 : 1, 720);
        setDouble_forTag(prefs.prefScrollHeight, 730);
        break;
    case 4: {
        if (auto* popup = qobject_cast<QComboBox*>(ctrlWithTag(320))) {
            fillGraphicsFormatPopup(popup);
            const std::vector<ZBGraphicsFormat>& formats = allGraphicsFormats();
            for (int i = 0; i < popup->count(); ++i) {
                const QVariant v = popup->itemData(i);
                // The item's data is an index into the formats. Items without data, or with an
                // index outside the list, are passed over.
                if (v.isValid() && v.toInt() >= 0 && size_t(v.toInt()) < formats.size() &&
                    formats[size_t(v.toInt())] == copyGraphicsFormat())
                    popup->setCurrentIndex(i);
            }
        }
        setDouble_forTag(prefs.prefCopyGraphDPI, 330);
        setDouble_forTag(prefs.prefCopyGraphScale, 331);
        setDouble_forTag(prefs.prefCopyTextScale, 340);
        // The cells are tagged 1 and 2, so the boolean is turned into one of these; myAction
        // compares with 1 on the way back.
        selectSubTag_forTag(ZBPrintTextView::printPanelShowsPreview() ? 1 : 2, 350);
        break;
    }
    case 5: {
        QRectF ratio;
        QPointF step;
        getDefaultWindowFrameRatio(&ratio, &step);
        write_WindowFrameRatio(ratio);
        setDouble_forTag(step.x(), 414);
        setDouble_forTag(step.y(), 415);
        bool manual = false;
        double dpi = 0;
        getManualScreenResolution(&manual, &dpi);
        // The buttons 430 and 432 are set as opposites. Field 431 shows the display's own
        // resolution and 433 the manual one, which is filled in even while it is not in use.
        setBool_forTag(!manual, 430);
        setBool_forTag(manual, 432);
        setDouble_forTag(mainDisplayDotsPerInch(), 431);
        setDouble_forTag(dpi, 433);
        // Without a shared states object the same two settings are read from the stored
        // preferences and count as on when nothing usable is stored.
        if (ZBDrawWindowStates* states = ZBWindowStates::sharedStates<ZBDrawWindowStates>()) {
            setBool_forTag(states->restoresLastWindows(), 450);
            setBool_forTag(states->defaultPreservesWindowState(), 451);
        } else {
            setBool_forTag(eachBoolPref(QStringLiteral("RestoresLastWindows"), true), 450);
            setBool_forTag(eachBoolPref(QStringLiteral("SavesWindowState"), true), 451);
        }
        break;
    }
    case 6:
        show_DefaultEditor();
        setDouble_forTag(prefs.prefContextualMenuTiming, 530);
        selectSubTag_forTag(aliasPrefersFileID() ? 1 : 0, 540);
        break;
    default: break;
    }
}

// The four fields are x, y, width and height in this order; write_WindowFrameRatio must keep to
// the same tags.
QRectF ZBPrintPrefWindow::read_WindowFrameRatio() const
{
    return QRectF(doubleForTag(410), doubleForTag(411), doubleForTag(412), doubleForTag(413));
}

void ZBPrintPrefWindow::write_WindowFrameRatio(const QRectF& rect)
{
    setDouble_forTag(rect.x(), 410);
    setDouble_forTag(rect.y(), 411);
    setDouble_forTag(rect.width(), 412);
    setDouble_forTag(rect.height(), 413);
}

// Without an editor both the name and the drop view are emptied, so no former choice stays on
// show.
void ZBPrintPrefWindow::show_DefaultEditor()
{
    const ZBFileRefPtr editor = editorApplicationFRef();
    setText_forTag(applicationDisplayName(editor), 510);
    if (auto* drop = qobject_cast<ZBFileDropView*>(ctrlWithTag(511)))
        drop->setPathValue(editor ? editor->filePath() : QString());
}

// ---- actions

double ZBPrintPrefWindow::checkedField(long tag, double low, double high, double fallback)
{
    double v = doubleForTag(tag);
    // Written as a negation so that a value that is not a number fails as well. A value out of
    // range is replaced by the fallback and not moved to the nearest limit: 5 in field 240, which
    // allows 0 to 4, becomes 0.
    if (!(v >= low && v <= high)) {
        v = fallback;
        setDouble_forTag(v, tag);
    }
    return v;
}

// The result tells whether a component moved by more than 0.001. One step of an 8-bit component is
// about 0.004 and counts, while the rounding of float conversions does not. Without a well the
// result is false and the colour is not written.
bool ZBPrintPrefWindow::takeWellColor(long tag, const QColor& old, QColor* color)
{
    auto* well = qobject_cast<ZBColorWell*>(ctrlWithTag(tag));
    if (!well)
        return false;
    const QColor c = well->color().toRgb();
    *color = QColor::fromRgbF(c.redF(), c.greenF(), c.blueF(), 1.0f);
    const QColor o = old.toRgb();
    return std::fabs(c.redF() - o.redF()) > 0.001 || std::fabs(c.greenF() - o.greenF()) > 0.001 ||
           std::fabs(c.blueF() - o.blueF()) > 0.001;
}

// Changes one bit and leaves the others: flags 3 with bit 2 switched off give 1. The documents are
// refreshed only if the flags really changed and the caller asks for it; the print flags do not,
// since they leave the screen alone.
void ZBPrintPrefWindow::setLinkFlag(uint8_t* flags, uint8_t bit, long tag, bool redraw)
{
    const uint8_t old = *flags;
    if (boolForTag(tag))
        *flags = uint8_t(*flags | bit);
    else
        *flags = uint8_t(*flags & ~bit);
    if (redraw && old != *flags)
        refreshDocuments(1);
}

void ZBPrintPrefWindow::myAction(long tag)
{
    // A reference to the shared values, so an assignment to a field below is already the change. A
    // tag without a case does nothing.
    ZPreviewPrefValues& prefs = previewPrefs();
    switch (tag) {
    // Tab 0
    case 110: {
        auto* popup = qobject_cast<QComboBox*>(ctrlWithTag(110));
        if (!popup || popup->currentIndex() < 0)
            return;
        const QVariant itemTag = popup->itemData(popup->currentIndex(), kTagRole);
        const long t = itemTag.isValid() ? long(itemTag.toLongLong()) : 0;
        if (t == -1) {
            ZBTeXBinPathConfig config;
            config.isTeXBinFolder = isUsableTeXBinPath;
            // The panel gets the test that receiveResultPath applies again, so a folder it accepts
            // is not refused here by another rule.
            config.folderOfPath = [](const QString& path) {
                return ZBTeXBinPathPanel::texBinPathFilter(path, isUsableTeXBinPath);
            };
            config.currentPath = texBinPath();
            QPointer<ZBPrintPrefWindow> self(this);
            ZBTeXBinPathPanel::startTeXBinPathSheetForPrefWindow_receiver(
                mWindow.get(),
                [self](const QString& path) {
                    // The two ways to refuse differ: receiveResultPath puts the popup back itself
                    // for an unusable path, but returns at once for an empty one, so that case is
                    // handled here. The guarded pointer covers a window that has gone before the
                    // panel answers.
                    if (self && !self->receiveResultPath(path) && path.isEmpty())
                        self->selectCurrentTeXBinPath();
                },
                std::move(config));
        } else if (t == -2) {
            askEditorForTeXBinPath();
        } else {
            receiveResultPath(popup->currentText());
        }
        return;
    }
    case 115: process_Action_Textures(); return;
    case 125: runFontsDiagnosis(); return;
    case 130: openUnixJFMMapDialog(); return;
    case 131: showKanjiFontList(); return;
    case 135: openTexturesKanjiMapDialog(); return;
    // Tab 1
    case 210: setLinkFlag(&prefs.linkShowFlags, 1, 210, true); return;
    case 211: setLinkFlag(&prefs.linkPrintFlags, 1, 211, false); return;
    case 212: setLinkFlag(&prefs.linkShowFlags, 2, 212, true); return;
    case 213: setLinkFlag(&prefs.linkPrintFlags, 2, 213, false); return;
    case 214:
    case 216: {
        // Both switches share one body through a reference to the flag the tag stands for, and the
        // documents are refreshed only when it really changed.
        bool& flag = tag == 214 ? prefs.hyperLinkCharUsesColor : prefs.hyperLinkLineUsesColor;
        const bool old = flag;
        flag = boolForTag(tag);
        if (old != flag)
            refreshDocuments(1);
        return;
    }
    case 215:
    case 217: {
        const ZColor old = tag == 215 ? hyperLinkCharColor() : hyperLinkLineColor();
        QColor color;
        // The colour is compared with the old one before it is stored, and the refresh follows the
        // storing so that the documents draw with the new colour.
        const bool changed = takeWellColor(tag, qColor(old), &color);
        if (tag == 215)
            setHyperLinkCharColor(zColor(color));
        else
            setHyperLinkLineColor(zColor(color));
        if (changed)
            refreshDocuments(1);
        return;
    }
    case 230: prefs.prefBoldInFullScreen = boolForTag(230); return;
    case 240: prefs.prefRuleMinWidth = checkedField(240, 0.0, 4.0, 0.0); return;
    case 241: prefs.prefRuleMinWidthPrints = boolForTag(241); return;
    // Tab 2
    case 610:
    case 611:
    case 620:
    case 621: read_ViewPref(tag); return;
    case 640:
        if (auto* button = dynamic_cast<ZBFontButton*>(ctrlWithTag(640)); button && button->currentFont())
            ZBConsoleFont::setDefaultFontName_fontSize_sizingScale(button->currentFont()->postscriptName(),
                                                                   button->currentFontSize(), 0);
        return;
    case 645: prefs.prefOrientsPaper = boolForTag(645); return;
    case 650:
    case 651:
    case 655: {
        // The option is stored as a whole, so the present one is read, one field is changed and
        // the rest goes back as it was.
        SViewOption option = defaultViewOption();
        const bool on = boolForTag(tag);
        if (tag == 650)
            option.separatePaper = on;
        else if (tag == 651)
            option.showsPrintFrame = on;
        else
            option.overwritesSelectionColor = on;
        setDefaultViewOption(option);
        return;
    }
    case 660:
        if (auto* well = qobject_cast<ZBColorWell*>(ctrlWithTag(660))) {
            // Choosing a colour implies the choice of a colour of one's own, so the matrix is
            // moved to that cell along with it.
            setSelectionColor2(kSelColorOther, zColor(well->color()));
            selectSubTag_forTag(kSelColorOther, 661);
        }
        return;
    case 661: {
        const long sub = selectedSubTagForTag(661);
        auto* well = qobject_cast<ZBColorWell*>(ctrlWithTag(660));
        if (sub == kSelColorOther) {
            if (well)
                setSelectionColor2(kSelColorOther, zColor(well->color()));
        } else if (sub >= 0) {
            // A fixed choice is stored without a colour, and the well then shows what this choice
            // yields. A negative tag falls outside both branches and changes nothing.
            setSelectionColor2(uint8_t(sub), std::nullopt);
            if (well)
                well->setColor(qColor(selectionColor2()));
        }
        return;
    }
    case 665: prefs.prefGlassMag = checkedField(665, 1.0, 100.0, 4.0); return;
    case 670: setHugeCursorUses(boolForTag(670)); return;
    case 671: ZBHugeCursorPanel::beginHugeCursorSheetForWindow(mWindow.get()); return;
    case 680: setFullScreenSelModeIsGraphics(boolForTag(680)); return;
    // Tab 3
    case 710: setThinScrollersPreference(boolForTag(710)); return;
    case 720: prefs.prefUpDownArrowKeyScrollsPage = longForTag(720) == 0; return;
    case 730: prefs.prefScrollHeight = checkedField(730, 1.0, 100.0, 16.0); return;
    // Tab 4
    case 320: {
        auto* popup = qobject_cast<QComboBox*>(ctrlWithTag(320));
        const std::vector<ZBGraphicsFormat>& formats = allGraphicsFormats();
        if (!popup || popup->currentIndex() < 0)
            return;
        const QVariant v = popup->itemData(popup->currentIndex());
        // The same index test as when the tab is filled, so an item that stands for no format
        // leaves the stored one alone.
        if (v.isValid() && v.toInt() >= 0 && size_t(v.toInt()) < formats.size())
            copyGraphicsFormat() = formats[size_t(v.toInt())];
        return;
    }
    case 330: prefs.prefCopyGraphDPI = checkedField(330, 1.0, 10000.0, 300.0); return;
    case 331: prefs.prefCopyGraphScale = checkedField(331, 0.001, 1000.0, 1.0); return;
    case 340: prefs.prefCopyTextScale = checkedField(340, 0.001, 1000.0, 1.0); return;
    case 350: ZBPrintTextView::setPrintPanelShowsPreview(selectedSubTagForTag(350) == 1); return;
    // Tab 5
    case 410:
    case 411:
    case 412:
    case 413: {
        // A change in one field takes all four, since the rectangle is fitted as a whole. The
        // fitted values are written back because they may differ from what was typed. The step
        // between windows is passed as nullopt and stays as it is.
        QRectF rect = read_WindowFrameRatio();
        fitFrameOnBestScreen(&rect);
        setDefaultWindowFrameRatio(rect, std::nullopt);
        write_WindowFrameRatio(rect);
        return;
    }
    case 414:
    case 415: {
        // The two steps are stored as one point, so both fields are checked whichever was edited;
        // the frame ratio is left alone.
        const double x = checkedField(414, -1000.0, 1000.0, 0.0);
        const double y = checkedField(415, -1000.0, 1000.0, 0.0);
        setDefaultWindowFrameRatio(std::nullopt, QPointF(x, y));
        return;
    }
    case 416: {
        ZBDocument* front = ZBDocument::frontDocument();
        // Looked up again rather than trusting the button's state, as the document may have closed
        // since the last scan.
        if (!front || !front->window())
            return;
        QRectF rect = relativeWindowFrame(front->window());
        fitFrameOnBestScreen(&rect);
        setDefaultWindowFrameRatio(rect, std::nullopt);
        write_WindowFrameRatio(rect);
        return;
    }
    case 430:
    case 432: {
        // The two buttons are set by hand as a pair, so one of them is on after a click, even when
        // the one already on was clicked.
        setBool_forTag(tag == 430, 430);
        setBool_forTag(tag == 432, 432);
        bool manual = false;
        double dpi = 0;
        getManualScreenResolution(&manual, &dpi);
        // The manual figure is read first and stored again with the new switch, so going to the
        // automatic resolution and back keeps it.
        setManualScreenResolution(tag == 432, dpi);
        refreshDocuments(3);
        return;
    }
    case 433: {
        bool manual = false;
        double old = 0;
        getManualScreenResolution(&manual, &old);
        const double dpi = checkedField(433, 10.0, 1000.0, 100.0);
        // Typing a number does not switch manual resolution on, since the flag is handed back as
        // it was read.
        setManualScreenResolution(manual, dpi);
        if (std::fabs(dpi - old) >= 0.001)
            refreshDocuments(3);
        return;
    }
    case 450:
    case 451: {
        const bool on = boolForTag(tag);
        if (ZBDrawWindowStates* states = ZBWindowStates::sharedStates<ZBDrawWindowStates>()) {
            if (tag == 450)
                states->setRestoresLastWindows(on);
            else
                states->setDefaultPreservesWindowState(on);
        }
        // Stored in any case, since tab 5 reads this value when there is no states object; an
        // existing one was told just above.
        setPreviewerEachPrefObject(PlistValue(on), tag == 450 ? QStringLiteral("RestoresLastWindows")
                                                              : QStringLiteral("SavesWindowState"));
        return;
    }
    // Tab 6
    case 510: process_Action_Editor(); return;
    case 511: {
        auto* drop = qobject_cast<ZBFileDropView*>(ctrlWithTag(511));
        const QString path = drop ? drop->pathValue() : QString();
        // An empty or vanished path leaves the editor as it is.
        if (!path.isEmpty() && QFileInfo::exists(path)) {
            setEditorApplication(ZBFileRef::fileRefWithPath(path));
            show_DefaultEditor();
        }
        return;
    }
    case 530: prefs.prefContextualMenuTiming = checkedField(530, 0.1, 10.0, 1.0); return;
    case 540: setAliasPrefersFileID(selectedSubTagForTag(540) != 0); return;
    default: return;
    }
}

// Serves two pairs of controls: 610 and 611 for DVI, 620 and 621 for the other kind. The number
// field's tag is the popup's plus one, and a number typed in the field implies a fixed scale.
void ZBPrintPrefWindow::read_ViewPref(long tag)
{
    const bool isDVI = tag < 620;
    const long popupTag = isDVI ? 610 : 620;
    const long fieldTag = popupTag + 1;
    // Starts from the stored record, so choosing one of the fit modes changes the mode and keeps
    // the last scale.
    SSizingRec sizing = defaultSizingRec(isDVI);
    auto customScale = [&] {
        double v = doubleForTag(fieldTag);
        // The limits are factors: 0.05 is 5 per cent and 100 is 10000 per cent. Anything else
        // becomes 1.0, in the field as well.
        if (!(v >= 0.05 && v <= 100.0)) {
            v = 1.0;
            setDouble_forTag(v, fieldTag);
        }
        return v;
    };
    if (tag == popupTag) {
        const long t = selectedSubTagForTag(popupTag);
        if (t == kTagFitToWindow || t == kTagFitToWidth || t == kTagFitToImage) {
            sizing.sizing = sizingForMenuTag(t);
            setHidden_forTag(true, fieldTag);
        } else if (t == -3) {
            sizing.sizing = kSizingScale;
            sizing.sizingScale = customScale();
            // The field is shown before it takes the focus, since a hidden widget cannot receive
            // typing.
            setHidden_forTag(false, fieldTag);
            if (auto* field = qobject_cast<QLineEdit*>(ctrlWithTag(fieldTag))) {
                field->setFocus();
                field->selectAll();
            }
        } else {
            sizing.sizing = kSizingScale;
            sizing.sizingScale = double(t) * 0.01;
            setHidden_forTag(true, fieldTag);
        }
    } else {
        sizing.sizing = kSizingScale;
        sizing.sizingScale = customScale();
    }
    setDefaultSizingRec(isDVI, sizing.sizing, sizing.sizingScale);
}

// ---- TeX bin folder

bool ZBPrintPrefWindow::receiveResultPath(const QString& path)
{
    // An empty path returns before the popup is touched; the callers that can pass one put the
    // selection back themselves.
    if (path.isEmpty())
        return false;
    auto* popup = qobject_cast<QComboBox*>(ctrlWithTag(110));
    if (isUsableTeXBinPath(path)) {
        if (popup) {
            int at = popup->findText(path);
            if (at < 0) {
                // A new folder goes in at the top, which keeps the separator and the two commands
                // as the last three entries.
                popup->insertItem(0, path);
                at = 0;
            }
            popup->setCurrentIndex(at);
        }
        return applyTeXBinPath(path);
    }
    // An unusable path changes no setting; the popup goes back to the folder in use.
    selectCurrentTeXBinPath();
    return false;
}

void ZBPrintPrefWindow::askEditorForTeXBinPath()
{
    // One question at a time: a second request while the first is open is ignored.
    if (mEditorQuery)
        return;
    const FourCharCode signature = editorApplicationCreator();
    const QString program = aeSenderProgram();
    // With no known editor or no program to ask it, the question ends like a failed one, which
    // puts the popup back on the folder in use.
    if (signature == 0 || program.isEmpty()) {
        endEditorQuery(false);
        return;
    }
    auto* process = new QProcess(this);
    mEditorQuery = process;
    const int ms = settings().editorQueryMs;
    // The sender waits a little longer than we do: the time-out here is the one that counts.
    const int senderSeconds = std::max(1, (ms + 999) / 1000 + 1);
    process->setProgram(program);
    process->setArguments({QStringLiteral("-r"), QStringLiteral("-t"), QString::number(senderSeconds),
                           fourCharText(signature), QStringLiteral("core"), QStringLiteral("getd"),
                           QStringLiteral("----=prop:") + QString::fromLatin1(kEditorTeXBinProperty)});
    process->setStandardInputFile(QProcess::nullDevice());
    // The timer is a child of the process and goes when the process is deleted, so an answered
    // question leaves no time-out behind.
    auto* timer = new QTimer(process);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, this, [this, process] {
        if (mEditorQuery != process)
            return;
        // Disconnected before the kill, because waiting for the end would otherwise run the
        // finished handler too and end the question twice.
        process->disconnect(this);
        process->kill();
        process->waitForFinished(1000);
        endEditorQuery(false);
    });
    QObject::connect(process, &QProcess::finished, this, [this, process](int code, QProcess::ExitStatus status) {
        // Each handler compares its own process with the member, so a late signal from an earlier
        // question cannot end a newer one.
        if (mEditorQuery != process)
            return;
        QByteArray out = process->readAllStandardOutput();
        const bool ok = status == QProcess::NormalExit && code == 0;
        if (!ok) {
            endEditorQuery(false);
            return;
        }
        QString path = QString::fromUtf8(out);
        // One newline at the end belongs to the output and not to the path. Only that one is taken
        // off, so the rest of the answer stays as sent.
        if (path.endsWith(u'\n'))
            path.chop(1);
        process->deleteLater();
        // Cleared before the path is used, so the question counts as finished while the folder is
        // applied. The process goes later, as this runs inside its own signal.
        mEditorQuery = nullptr;
        if (!receiveResultPath(path) && path.isEmpty())
            selectCurrentTeXBinPath();
    });
    QObject::connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
        // A process that fails to start sends no finished signal, so this case needs its own end.
        // After a crash finished does come, and its exit status is tested there.
        if (error == QProcess::FailedToStart && mEditorQuery == process)
            endEditorQuery(false);
    });
    timer->start(ms);
    process->start();
}

void ZBPrintPrefWindow::endEditorQuery(bool)
{
    if (mEditorQuery) {
        // Deleted later because the callers include handlers of the process's own signals.
        mEditorQuery->deleteLater();
        mEditorQuery = nullptr;
    }
    // Nothing came: the popup shows the folder in use again.
    selectCurrentTeXBinPath();
}

// ---- Textures and the editor

void ZBPrintPrefWindow::process_Action_Textures()
{
    mTexturesStatus.mUses = boolForTag(115);
    // Switching off takes effect at once. Switching on needs a file first, so the rest of this
    // method only opens the panel and takeTexturesChoice does the work.
    if (!mTexturesStatus.mUses) {
        applyTexturesStatus(mTexturesStatus);
        setBool_forTag(sharedTexturesStatus().mUses, 115);
        return;
    }
    auto* panel = new QFileDialog(mWindow.get());
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setWindowModality(Qt::WindowModal);
    panel->setFileMode(QFileDialog::ExistingFile);
    const PlistValue where = localizedObject(QStringLiteral("Helper_Location"));
    if (const PlistDict* d = where.dict()) {
        if (const QString* title = d->string_ForKey(QStringLiteral("title")))
            panel->setWindowTitle(*title);
        if (const QString* select = d->string_ForKey(QStringLiteral("select")))
            panel->setLabelText(QFileDialog::Accept, *select);
        // The message depends on whether an application is already known: one asks to confirm it,
        // the other asks where it is.
        const bool found = mTexturesStatus.exists();
        if (const QString* message = d->string_ForKey(found ? QStringLiteral("isthis") : QStringLiteral("where")))
            panel->setLabelText(QFileDialog::LookIn, zformat(*message, QStringLiteral("Textures")));
    }
    ZBAppFilter filter(fourCC("*TEX"), fourCC("*TeX"));
    filter.attachToPanel(panel);
    if (mTexturesStatus.mFRef)
        setPanelDirectoryFromPath(panel, mTexturesStatus.mFRef->filePath());
    QPointer<ZBPrintPrefWindow> self(this);
    QObject::connect(panel, &QFileDialog::finished, panel, [self, panel](int result) {
        // The handler runs after a cancel too and then passes an empty path, so closing the panel
        // without a choice turns the use of Textures off.
        const QStringList files = panel->selectedFiles();
        if (self)
            self->takeTexturesChoice(result == QDialog::Accepted && !files.isEmpty() ? files.first() : QString());
    });
    panel->open();
}

void ZBPrintPrefWindow::takeTexturesChoice(const QString& path)
{
    uint32_t creator = 0;
    const ZBFileRefPtr ref = path.isEmpty() ? nullptr : ZBFileRef::fileRefWithPath(path);
    // The file must exist, be an application and have a creator code that isTexturesCreator
    // accepts. Anything else clears the status, and the check box below shows the outcome.
    if (ref && ref->fileExists() && ref->isApplicationWithSign(&creator) && isTexturesCreator(creator))
        mTexturesStatus.set(ref, true);
    else
        mTexturesStatus.clear();
    applyTexturesStatus(mTexturesStatus);
    setBool_forTag(mTexturesStatus.mUses, 115);
}

void ZBPrintPrefWindow::process_Action_Editor()
{
    auto* panel = new QFileDialog(mWindow.get());
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setWindowModality(Qt::WindowModal);
    panel->setFileMode(QFileDialog::ExistingFile);
    const PlistValue where = localizedObject(QStringLiteral("Editor_Location"));
    if (const PlistDict* d = where.dict()) {
        if (const QString* title = d->string_ForKey(QStringLiteral("title")))
            panel->setWindowTitle(*title);
        if (const QString* select = d->string_ForKey(QStringLiteral("select")))
            panel->setLabelText(QFileDialog::Accept, *select);
        if (const QString* message = d->string_ForKey(QStringLiteral("where")))
            panel->setLabelText(QFileDialog::LookIn, *message);
    }
    ZBAppFilter filter(0, 0);
    filter.attachToPanel(panel);
    // The panel opens at the present editor if there is one, otherwise in the applications folder.
    const ZBFileRefPtr editor = editorApplicationFRef();
    if (editor)
        setPanelDirectoryFromPath(panel, editor->filePath());
    else
        panel->setDirectory(ZBFileRef::applicationsFolderPath());
    QPointer<ZBPrintPrefWindow> self(this);
    QObject::connect(panel, &QFileDialog::finished, panel, [self, panel](int result) {
        const QStringList files = panel->selectedFiles();
        // A cancel changes nothing here, unlike in the Textures panel, where it switches the use
        // off.
        if (self && result == QDialog::Accepted && !files.isEmpty())
            self->takeEditorChoice(files.first());
    });
    panel->open();
}

void ZBPrintPrefWindow::takeEditorChoice(const QString& path)
{
    // The chosen file is tested once more by the rule of the drop view; a file that fails it
    // leaves the editor unchanged.
    if (applicationPathFilter(path).isEmpty())
        return;
    setEditorApplication(ZBFileRef::fileRefWithPath(path));
    show_DefaultEditor();
}

// ---- reports

QString ZBPrintPrefWindow::kanjiFontListText()
{
    QString text = QStringLiteral("kanji list (postscriptName, displayName, script)\n\n");
    const std::vector<ZBFont*> fonts = fontsGroupedByScript();
    // The outer loop sets the order of the scripts, Japanese first and Korean last, and fonts of
    // one script keep the order of the list. Fonts with another script code are left out.
    for (int script : {1, 25, 2, 3}) {
        const char* word = script == 1    ? "japanese"
                           : script == 25 ? "simplifiedChinese"
                           : script == 2  ? "traditionalChinese"
                                          : "korean";
        for (ZBFont* font : fonts) {
            if (font->xscriptCode() != script)
                continue;
            // Each font makes one line of three fields parted by tabs; a missing display name
            // becomes a question mark so that the columns stay in place.
            const QString display = font->displayName();
            text += font->postscriptName() + u'\t' + (display.isEmpty() ? QStringLiteral("?") : display) + u'\t' +
                    QLatin1String(word) + u'\n';
        }
    }
    return text;
}

void ZBPrintPrefWindow::showKanjiFontList()
{
    reportWindow(QStringLiteral("KanjiInfoList"))->reportText(kanjiFontListText());
}

void ZBPrintPrefWindow::runFontsDiagnosis()
{
    // A second click while the script runs is ignored. Without the script file nothing starts and
    // no report window opens.
    if (mDiagnosis)
        return;
    const QString script = defaultScriptFile(QStringLiteral("DiagnoseFontsFolders.pl"));
    if (script.isEmpty())
        return;
    auto* process = new QProcess(this);
    mDiagnosis = process;
    process->setProgram(settings().interpreter);
    process->setArguments({script});
    process->setStandardInputFile(QProcess::nullDevice());
    auto* timer = new QTimer(process);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, this, [this, process] {
        if (mDiagnosis != process)
            return;
        // As with the editor's question, the handlers are cut off before the kill, so that the
        // time-out alone ends the diagnosis and a report of partial output does not appear.
        process->disconnect(this);
        process->kill();
        process->waitForFinished(1000);
        endDiagnosis(false);
    });
    QObject::connect(process, &QProcess::finished, this, [this, process](int code, QProcess::ExitStatus status) {
        if (mDiagnosis != process)
            return;
        const QByteArray out = process->readAllStandardOutput();
        // The output was read above, while the process was still held. Ending first lets a new
        // diagnosis start while the report is up, and the report is shown only after a normal exit
        // with code 0.
        endDiagnosis(false);
        if (status == QProcess::NormalExit && code == 0)
            reportWindow(QStringLiteral("FontsDiagnosis"))->reportText(QString::fromUtf8(out));
    });
    QObject::connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart && mDiagnosis == process)
            endDiagnosis(false);
    });
    timer->start(settings().diagnosisMs);
    process->start();
}

void ZBPrintPrefWindow::endDiagnosis(bool)
{
    // May be called when nothing runs. Clearing the pointer makes isDiagnosing false at once,
    // though the process object itself goes later, outside its own signal.
    if (mDiagnosis) {
        mDiagnosis->deleteLater();
        mDiagnosis = nullptr;
    }
}
