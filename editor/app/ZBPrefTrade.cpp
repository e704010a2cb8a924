/*
 * Carries the user's preference lists to and from a property-list file, and shows the start-up
 * advice. One class serves as both export and import window: a dictionary given to the constructor
 * makes it an import, and a slot for each kind holds the open window. Box tags, the key table and
 * the index switch share one order, which ties a check box to its list. The check marks decide
 * what exportToPath writes and what importReadPlist merges after the backup. The advice works
 * apart from this: flags for settings that are off choose its lines, and the answer may turn them
 * on.
 */
#include "ZBPrefTrade.h"

#include "ZHierMenu.h"

#include "PlistCodec.h"
#include "ZBDocDefaults.h"
#include "ZBFileRef.h"
#include "ZBGlobalDeleter.h"
#include "ZBMorvWindowStates.h"
#include "ZBSafeSave.h"
#include "ZError.h"
#include "ZMainPrefs.h"
#include "ZTag.h"
#include "ZTextPrefLists.h"
#include "ZTextPrefs.h"

#include "ui_PrefAdvice.h"
#include "ui_PrefTrade.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>

#include <map>

namespace {

// The position links the form to the lists: entry i belongs to the check box with tag i + 1 and to
// case i of tradePrefAtIndex. "MathRange" is entry 9, so box 10 and case 9. A new key needs its
// case there, its box and a higher kTradeCount.
const char* const kTradeKeys[] = {"TemplateMenu",  "MacroMenu",       "ConversionMenu", "ScriptMenu",   "IndexMenu",
                                  "VarietyMenu",   "ContextEditMenu", "MenuKey",        "CloseSymbols", "MathRange",
                                  "UnixTeXViewer", "TeXErrorMark",    "TeXAutoDelete",  "TeXNoAutoOpen"};
constexpr int kTradeCount = 14;

// The open windows: released when they close, and at quit by the global deleter (never by
// the end of the process, after the application object is gone).
ZBPrefTradeWindow*& importSlot()
{
    static ZBPrefTradeWindow* slot = nullptr;
    return slot;
}
ZBPrefTradeWindow*& exportSlot()
{
    static ZBPrefTradeWindow* slot = nullptr;
    return slot;
}
void releaseTradeWindows(void*)
{
    delete importSlot();
    importSlot() = nullptr;
    delete exportSlot();
    exportSlot() = nullptr;
}
void fillSlot(ZBPrefTradeWindow*& slot, ZBPrefTradeWindow* window)
{
    static bool registered = false;
    if (!registered) {
        registerGlobalDeleter(releaseTradeWindows, nullptr);
        registered = true;
    }
    // An older window in the slot is destroyed, so a slot owns at most one. The new window is an
    // argument and therefore already built when the old one goes.
    delete slot;
    slot = window;
}

// Null when the control is no check box. The callers use the result unchecked, so the form must
// have a check box for each tag from 1 to 14 and for 200.
QCheckBox* box(const ZBCtrlOwner& owner, long tag)
{
    return qobject_cast<QCheckBox*>(owner.ctrlWithTag(tag));
}

void bringToFront(QDialog* window)
{
    window->show();
    window->raise();
    window->activateWindow();
}

}  // namespace

ZPListPref& outlineMenuPref(const QString& key)
{
    if (ZHierMenuPref* menuPref = hierMenuPrefForKey(key))
        return *menuPref;
    // The map keeps what it makes, so a returned reference stays valid and a key gets the same
    // object again at the next call.
    static std::map<QString, std::unique_ptr<ZPListPref>> prefs;
    std::unique_ptr<ZPListPref>& pref = prefs[key];
    if (!pref)
        pref = std::make_unique<ZPListPref>(key, kPrefEditorOutline);
    return *pref;
}

ZPListPref* tradePrefAtIndex(int index)
{
    switch (index) {
    case 0:
    case 1:
    case 2:
    case 3: return &outlineMenuPref(QString::fromLatin1(kTradeKeys[index]));
    case 4: return &ZIndexMenuPref::shared();
    case 5: return &varietyMenuPref();
    case 6: return &contextEditMenuPref();
    case 7: return &ZMenuKeyPref::shared();
    case 8: return &ZCloseSymbolPref::shared();
    case 9: return &ZMathRangePref::shared();
    case 10: return &ZUnixViewerPref::shared();
    case 11: return &ZTeXErrorMarkPref::shared();
    case 12: return &ZTeXAutoDeletePref::shared();
    case 13: return &ZAutoOpenDVIPref::shared();
    default: return nullptr;
    }
}

// ---- ZBPrefTradeWindow

void ZBPrefTradeWindow::openPrefTradeWindowForType_windowForSheet(bool import, QWidget* window)
{
    if (!import) {
        if (!exportSlot())
            fillSlot(exportSlot(), new ZBPrefTradeWindow(std::nullopt));
        bringToFront(exportSlot()->window());
        return;
    }
    if (importSlot()) {
        bringToFront(importSlot()->window());
        return;
    }
    auto* panel = new QFileDialog(window);
    panel->setOption(QFileDialog::DontUseNativeDialog);
    panel->setFileMode(QFileDialog::ExistingFile);
    panel->setNameFilter(QStringLiteral("*.plist"));
    panel->setWindowModality(Qt::WindowModal);
    // open() returns at once, so the import window is made later, from this handler. The panel
    // goes whatever the result; a cancelled choice opens nothing.
    QObject::connect(panel, &QFileDialog::finished, panel, [panel](int result) {
        const QStringList files = panel->selectedFiles();
        panel->deleteLater();
        if (result == QDialog::Accepted && !files.isEmpty())
            openImportWindowForFile(files.first());
    });
    panel->open();
}

// Does not ask whether an import window is open: if there is one, fillSlot destroys it and puts
// the new one in its place.
bool ZBPrefTradeWindow::openImportWindowForFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const PlistReadResult read = readPlist(file.readAll());
    if (!read.ok() || !read.value.dict())
        return false;  // an import file that is no dictionary is ignored
    fillSlot(importSlot(), new ZBPrefTradeWindow(*read.value.dict()));
    bringToFront(importSlot()->window());
    return true;
}

ZBPrefTradeWindow* ZBPrefTradeWindow::importWindow()
{
    return importSlot();
}
ZBPrefTradeWindow* ZBPrefTradeWindow::exportWindow()
{
    return exportSlot();
}

ZBPrefTradeWindow::ZBPrefTradeWindow(std::optional<PlistDict> readPlist)
    : mWindow(std::make_unique<QDialog>()), mReadPlist(std::move(readPlist))
{
    Ui::PrefTrade form;
    form.setupUi(mWindow.get());
    setupCtrlOwnerWithWindow(mWindow.get());
    // The merge pop-up's items get the tags 0, 1 and 2, which importReadPlist tells apart: 0 puts
    // the imported entries first, 1 puts them last, 2 replaces the list.
    for (int i = 0; i < 3; ++i)
        form.merge->setItemData(i, i, kTagRole);
    const QString kind = isImport() ? QStringLiteral("import") : QStringLiteral("export");
    const PlistValue texts = localizedObject(QStringLiteral("PrefTrade"), kind);
    if (const PlistDict* d = texts.dict()) {
        if (const QString* title = d->string_ForKey("window"))
            mWindow->setWindowTitle(*title);
        if (const QString* button = d->string_ForKey("button"))
            form.action->setText(*button);
    }
    // A box is usable when there is something to trade: for import an array "list" under its key,
    // for export a list of the user's own. The others are unchecked and disabled, and export and
    // import rely on that, because they look at the check mark alone.
    for (long tag = 1; tag <= kTradeCount; ++tag) {
        QCheckBox* b = box(*this, tag);
        b->setChecked(true);
        const QString key = QString::fromLatin1(kTradeKeys[tag - 1]);
        bool enabled = false;
        if (isImport()) {
            const PlistDict* entry = mReadPlist->dictionary_ForKey(key);
            enabled = entry && entry->array_ForKey("list");
        } else {
            enabled = tradePrefAtIndex(int(tag - 1))->userList().has_value();
        }
        if (!enabled) {
            b->setChecked(false);
            b->setEnabled(false);
        }
        QObject::connect(b, &QAbstractButton::clicked, mWindow.get(), [this, b] { myAction(b); });
    }
    QObject::connect(form.all, &QAbstractButton::clicked, mWindow.get(), [this, all = form.all] { myAction(all); });
    QObject::connect(form.action, &QAbstractButton::clicked, mWindow.get(), [this, a = form.action] { myAction(a); });
    QObject::connect(form.close, &QAbstractButton::clicked, mWindow.get(), [this, c = form.close] { myAction(c); });
    if (isImport()) {
        select_Tag(form.merge, 1);
        form.action->setDefault(false);
        form.action->setAutoDefault(false);
    } else {
        form.merge->hide();
    }
    sychronizeButtons();
}

ZBPrefTradeWindow::~ZBPrefTradeWindow() = default;

// Folds the enabled boxes into one value: -2 for none seen, 0 for off, 1 for on, -1 for mixed. On,
// on, off, on gives 1, 1, -1, -1, since -1 equals no box state. Setting the states from code emits
// no clicked signal, so this does not come back through myAction.
void ZBPrefTradeWindow::sychronizeButtons()
{
    int combined = -2;  // none yet
    for (long tag = 1; tag <= kTradeCount; ++tag) {
        QCheckBox* b = box(*this, tag);
        if (!b->isEnabled())
            continue;
        const int state = b->isChecked() ? 1 : 0;
        combined = combined == -2 ? state : (combined == state ? state : -1);
    }
    if (combined == -2)
        combined = 0;
    QCheckBox* all = box(*this, 200);
    all->setTristate(combined == -1);
    all->setCheckState(combined == -1 ? Qt::PartiallyChecked : combined == 1 ? Qt::Checked : Qt::Unchecked);
    setEnabled_forTag(combined != 0, 1000);
}

void ZBPrefTradeWindow::myAction(QWidget* sender)
{
    const long tag = tagOf(sender);
    if (tag == 200) {
        QCheckBox* all = box(*this, 200);
        if (all->checkState() == Qt::PartiallyChecked)  // the mixed state is no choice: go on to on
            all->setCheckState(Qt::Checked);
        const bool on = all->checkState() == Qt::Checked;
        for (long t = 1; t <= kTradeCount; ++t)
            if (QCheckBox* b = box(*this, t); b->isEnabled())
                b->setChecked(on);
        sychronizeButtons();
    } else if (tag >= 1 && tag <= kTradeCount) {
        sychronizeButtons();
    } else if (tag == 1000) {
        if (isImport())
            importReadPlist();
        else
            start_SavePanel();
    } else if (tag == 1001) {
        close();
    }
}

void ZBPrefTradeWindow::close()
{
    mWindow->hide();
    ZBPrefTradeWindow*& slot = isImport() ? importSlot() : exportSlot();
    if (slot == this) {
        // The window goes after the event that closed it.
        slot = nullptr;
        // The call may come from a click on one of the window's own buttons, so the object has to
        // live until that handler has returned; the event loop then deletes it. The slot is
        // emptied first: the next opening makes a new window, and the release at quit does not
        // delete this one again.
        QMetaObject::invokeMethod(
            qApp, [this] { delete this; }, Qt::QueuedConnection);
    }
}

void ZBPrefTradeWindow::start_SavePanel()
{
    auto* panel = new QFileDialog(mWindow.get());
    panel->setOption(QFileDialog::DontUseNativeDialog);
    panel->setAcceptMode(QFileDialog::AcceptSave);
    panel->setNameFilter(QStringLiteral("*.plist"));
    panel->setDefaultSuffix(QStringLiteral("plist"));
    panel->selectFile(QStringLiteral("UserPrefs.plist"));
    panel->setWindowModality(Qt::WindowModal);
    QObject::connect(panel, &QFileDialog::finished, panel, [this, panel](int result) {
        const QStringList files = panel->selectedFiles();
        panel->deleteLater();
        if (result == QDialog::Accepted && !files.isEmpty())
            exportToPath(files.first());
    });
    panel->open();
}

bool ZBPrefTradeWindow::exportToPath(const QString& path)
{
    // Each list becomes an entry such as "MenuKey" with {"list": [...]}, the shape that the import
    // looks for. The lists are read now, not when the window opened, so a checked list that has
    // gone since is left out.
    PlistDict out;
    for (long tag = 1; tag <= kTradeCount; ++tag) {
        if (!box(*this, tag)->isChecked())
            continue;
        ZPListPref* pref = tradePrefAtIndex(int(tag - 1));
        if (const std::optional<PlistArray> list = pref->userList())
            out.set(pref->key(), PlistDict{{"list", *list}});
    }
    const ZBFileRefPtr file = ZBFileRef::fileRefWithPath(path);
    const QByteArray data = writePlist(PlistValue(out), PlistFormat::XML);
    if (data.isEmpty() || !safeSaveData(file, data)) {
        // Reported, and the window stays so that another place can be chosen.
        ZFileErr(file, QStringLiteral("File.Write")).alert();
        return false;
    }
    close();
    return true;
}

bool backupUserTextPrefs()
{
    const ZBFileRefPtr user = userTextPrefFile();
    if (!user || !user->fileExists())
        return true;  // nothing of the user's to lose
    const QFileInfo info(user->filePath());
    const QString backup = info.absolutePath() + QLatin1Char('/') + info.completeBaseName() +
                           QStringLiteral("_backup") +
                           (info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix());
    const QFileInfo backupInfo(backup);
    // The limit is a day in seconds. Within it the older backup is kept, so a second import does
    // not overwrite the state saved before the first. A time stamp in the future gives a negative
    // difference and counts as recent too.
    if (backupInfo.exists() && backupInfo.lastModified().secsTo(QDateTime::currentDateTime()) < 86400)
        return true;
    const ZBFileRefPtr backupFile = ZBFileRef::fileRefWithPath(backup);
    const std::optional<QByteArray> data = user->readData();
    if (!data || !safeSaveData(backupFile, *data)) {
        ZFileErr(backupFile, QStringLiteral("File.Write")).alert();
        return false;
    }
    return true;
}

bool ZBPrefTradeWindow::importReadPlist()
{
    if (!mReadPlist)
        return false;
    // Without its backup nothing is imported.
    if (!backupUserTextPrefs())
        return false;
    const long merge = selectedSubTagForTag(201);
    for (long tag = 1; tag <= kTradeCount; ++tag) {
        if (!box(*this, tag)->isChecked())
            continue;
        ZPListPref* pref = tradePrefAtIndex(int(tag - 1));
        // Looked up by the preference's own key, while the constructor enabled the box by
        // kTradeKeys. The two must agree, or a checked list would be passed over here without a
        // message.
        const PlistDict* entry = mReadPlist->dictionary_ForKey(pref->key());
        const PlistArray* imported = entry ? entry->array_ForKey("list") : nullptr;
        if (!imported)
            continue;
        const std::optional<PlistArray> mine = pref->userList();
        PlistArray list;
        // With A, B of the user's and B, C imported, merge 0 sets B, C, A, B, merge 1 sets A, B,
        // B, C and merge 2 sets B, C. This code drops no duplicates. If the user has no entries,
        // the imported list is taken whatever the choice.
        if (merge == 0 && mine && !mine->isEmpty()) {
            list = *imported;
            for (const PlistValue& v : *mine)
                list.append(v);
        } else if (merge == 1 && mine && !mine->isEmpty()) {
            list = *mine;
            for (const PlistValue& v : *imported)
                list.append(v);
        } else {
            list = *imported;
        }
        pref->setList(list);
    }
    close();
    return true;
}

// ---- start-up advice

bool showsPrefAdvice()
{
    const PlistValue v = eachPrefObjectForKey(QStringLiteral("Don'tShowPrefAdvice"));
    // Only a number counts: a string there still shows the advice.
    if (v.string() || v.isNull())
        return true;
    const std::optional<bool> b = v.boolean();
    return !(b && *b);
}

void setShowsPrefAdvice(bool flag)
{
    setEachPrefObject(flag ? PlistValue() : PlistValue(true), QStringLiteral("Don'tShowPrefAdvice"));
}

uint32_t deactivatedAdviceFlags()
{
    // Bit n stands for line n of the advice text, counted from 0. Bracket check and last windows
    // off give 2 + 16 = 18.
    const ZBDocDefaults& dd = ZBDocDefaults::sharedDocDefaults();
    uint32_t flags = 0;
    if (!ZCloseSymbolPref::closeSymbolsEnabled())
        flags |= 1;
    if (!dd.checksBracket())
        flags |= 2;
    if (!dd.showsTeXColor())
        flags |= 4;
    // One of the two being off is enough: they share a line of the advice, and finishWithAnswer
    // turns both on.
    if (!ZAppSettings::shared().newAtStartup || !ZAppSettings::shared().newAtReopen)
        flags |= 8;
    if (!ZBMorvWindowStates::shared()->restoresLastWindows())
        flags |= 16;
    return flags;
}

namespace {
std::function<void(ZBPrefAdvice&)>& adviceRunHook()
{
    static std::function<void(ZBPrefAdvice&)> hook;
    return hook;
}
}  // namespace

void ZBPrefAdvice::setRunHook(std::function<void(ZBPrefAdvice&)> hook)
{
    adviceRunHook() = std::move(hook);
}

void ZBPrefAdvice::runModalIfRequired()
{
    if (!showsPrefAdvice())
        return;
    if (const uint32_t flags = deactivatedAdviceFlags()) {
        ZBPrefAdvice advice;
        advice.runModalForDeactivatedFlags(flags);
    }
}

ZBPrefAdvice::ZBPrefAdvice() : mWindow(std::make_unique<QDialog>())
{
    Ui::PrefAdvice form;
    form.setupUi(mWindow.get());
    setupCtrlOwnerWithWindow(mWindow.get());
    // The number becomes the dialog's result. Leaving with Escape gives 0 instead, which
    // finishWithAnswer treats like 20: the settings stay as they are.
    QObject::connect(form.turnOn, &QAbstractButton::clicked, mWindow.get(), [this] { mWindow->done(10); });
    QObject::connect(form.keep, &QAbstractButton::clicked, mWindow.get(), [this] { mWindow->done(20); });
}

ZBPrefAdvice::~ZBPrefAdvice() = default;

void ZBPrefAdvice::prepareForDeactivatedFlags(uint32_t flags)
{
    QStringList lines = textForTag(100).split(QLatin1Char('\n'));
    for (int line = 4; line >= 0; --line)
        if (!(flags & (1u << line)) && line < lines.size())
            lines.removeAt(line);
    setText_forTag(lines.join(QLatin1Char('\n')), 100);
}

void ZBPrefAdvice::finishWithAnswer(int answer)
{
    // Read before the answer is looked at, so the advice can be stopped without turning anything
    // on.
    if (boolForTag(30))
        setEachPrefObject(PlistValue(true), QStringLiteral("Don'tShowPrefAdvice"));
    mWindow->hide();
    if (answer != 10)
        return;
    ZCloseSymbolPref::setCloseSymbolsEnabled(true);
    ZBDocDefaults& dd = ZBDocDefaults::sharedDocDefaults();
    dd.setChecksBracket(true);
    dd.setShowsTeXColor(true);
    ZAppSettings::shared().newAtStartup = true;
    ZAppSettings::shared().newAtReopen = true;
    ZBMorvWindowStates::shared()->setRestoresLastWindows(true);
}

int ZBPrefAdvice::runModalForDeactivatedFlags(uint32_t flags)
{
    prepareForDeactivatedFlags(flags);
    // The window fits the lines that are left.
    mWindow->resize(mWindow->width(), mWindow->sizeHint().height());
    int answer = 0;
    // A hook takes the place of exec() and should end the dialog with done(), because the answer
    // is read from result(). If it does not, the answer is 0 and no setting changes.
    if (adviceRunHook()) {
        adviceRunHook()(*this);
        answer = mWindow->result();
    } else {
        answer = mWindow->exec();
    }
    finishWithAnswer(answer);
    return answer;
}
