/*
 * Runs scripts from small panels that can also collect dropped files as arguments, and keeps the
 * panels' settings. openButtons owns the open panels; makeButtonWithFRef_info reuses the open one
 * of a file, and a closing panel leaves the list after the current event. Settings travel as
 * dictionaries, written by infoDictionary and read back by setStateWithPlist. ZBScriptButtonPref
 * keeps the saved entries in memory until writePref, while ZBScriptButtonStates stores the panels
 * open at quit and reopens them. The menu is rebuilt from the saved entries, followed by open
 * panels that have none.
 */
#include "ZBScriptButton.h"

#include "ZBAlias.h"
#include "ZBDocumentController.h"
#include "ZBGlobalDeleter.h"
#include "ZBHelperInfo.h"
#include "ZBScriptJob.h"
#include "ZMainMenu.h"
#include "ZTag.h"
#include "ui_ScriptButton.h"

#include <QAbstractButton>
#include <QAction>
#include <QCloseEvent>
#include <QDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QTimer>
#include <QWidget>

#include <algorithm>

namespace {

constexpr const char* kScriptButtonFilesKey = "ScriptButtonFiles";
constexpr const char* kLastScriptButtonsKey = "LastScriptButtons";
constexpr const char* kInfoKey = "zbScriptButtonInfo";  // an item's entry, as a property

// The open buttons; this list is their only owner.
std::vector<std::unique_ptr<ZBScriptButton>>& openButtons()
{
    static std::vector<std::unique_ptr<ZBScriptButton>> buttons;
    // A static initialiser runs once, so the release is registered a single time, at the first use
    // of the list.
    static const bool registered = [] {
        // The windows go before the application does.
        registerGlobalDeleter([](void*) { ZBScriptButton::releaseAllButtons(); }, nullptr);
        return true;
    }();
    (void)registered;
    return buttons;
}

bool boolOf(const PlistDict& dict, const char* key, bool* value)
{
    // A missing or non-boolean entry leaves the value untouched and returns false, so callers can
    // set their default beforehand.
    const PlistValue* v = dict.number_ForKey(key);
    const std::optional<bool> b = v ? v->boolean() : std::nullopt;
    if (!b)
        return false;
    *value = *b;
    return true;
}

bool sameFile(const ZBFileRefPtr& a, const ZBFileRefPtr& b)
{
    // Two null files do not count as the same, so an entry that cannot be resolved matches
    // nothing.
    return a && b && a->isEqual(b.get());
}

// The file an alias item names, resolved with or without mounting; null when it is gone.
ZBFileRefPtr fileOfItem(const PlistDict& item, bool mountAllowed)
{
    // Callers that walk the whole list pass false, so that a lookup or an opening menu does not
    // mount volumes; those that want one particular file pass true.
    const ZBAliasPtr alias = ZBAlias::aliasOfItem(item);
    return alias ? alias->targetFRefResolvingWithMountFlag(mountAllowed) : nullptr;
}

}  // namespace

// ---- frames as text

QString frameStringFromRect(const QRect& rect)
{
    // A rectangle at 10, 20 of size 200 by 60 becomes "{{10, 20}, {200, 60}}", which
    // rectFromFrameString reads back.
    return QStringLiteral("{{%1, %2}, {%3, %4}}").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
}

std::optional<QRect> rectFromFrameString(const QString& text)
{
    // Only the first four numbers count; braces and commas are passed over. Negative positions are
    // valid, for screens left of or above the main one, and fractions are accepted and rounded.
    static const QRegularExpression number(QStringLiteral("-?\\d+(?:\\.\\d+)?"));
    std::vector<double> values;
    for (auto it = number.globalMatch(text); it.hasNext() && values.size() < 4;)
        values.push_back(it.next().captured().toDouble());
    // A frame with fewer than four numbers or without a positive width and height is refused, so
    // the caller keeps the window's present frame.
    if (values.size() < 4 || values[2] <= 0 || values[3] <= 0)
        return std::nullopt;
    return QRect(int(std::lround(values[0])), int(std::lround(values[1])), int(std::lround(values[2])),
                 int(std::lround(values[3])));
}

// ---- the button

ZBScriptButton::ZBScriptButton(const ZBFileRefPtr& file)
    : mWindow(std::make_unique<QWidget>()), mScriptJob(std::make_unique<ZBScriptJob>(file))
{
    Ui::ScriptButton form;
    form.setupUi(mWindow.get());
    // A small panel of its own: it does not take the front from the program in front when it
    // shows, and stays on screen while other programs are in front.
    mWindow->setWindowFlag(Qt::Tool, true);
    mWindow->setAttribute(Qt::WA_ShowWithoutActivating, true);
    mWindow->setAttribute(Qt::WA_MacAlwaysShowToolWindow, true);
    mWindow->setObjectName(QStringLiteral("ScriptButton"));
    // The window is a plain QWidget, so its resize and close events reach this class through the
    // filter.
    mWindow->installEventFilter(this);
    setupCtrlOwnerWithWindow(mWindow.get());
    // Only the last suffix is dropped: "build.final.sh" gives the title "build.final".
    mWindow->setWindowTitle(QFileInfo(file ? file->fileName() : QString()).completeBaseName());
    form.dropZone->setDelegate(this);
    if (auto* run = qobject_cast<QAbstractButton*>(ctrlWithTag(1)))
        QObject::connect(run, &QAbstractButton::clicked, this, [this] { myAction(1); });
    // The menu must exist before the tool button receives it, and the layout comes last, when all
    // controls are in place.
    buildToolMenu();
    form.tool->setOwner(this);
    form.tool->setToolMenu(mToolMenu.get());
    adjust_Views();
}

ZBScriptButton::~ZBScriptButton()
{
    if (mWindow) {
        // The filter goes first, so that hiding and destroying the window sends no events into an
        // object being torn down.
        mWindow->removeEventFilter(this);
        mWindow->hide();
    }
    // The job's drop panel and pending runs go before the window.
    mScriptJob.reset();
}

void ZBScriptButton::buildToolMenu()
{
    mToolMenu = std::make_unique<QMenu>();
    // Items made here name their action by text and are told apart by tag; the responders added at
    // the end of this method must use the same texts.
    const auto add = [this](const QString& title, const QString& action, long tag) {
        QAction* item = newActionItem(title, action, tag, mToolMenu.get());
        setActionTarget(item, this);
        mToolMenu->addAction(item);
        return item;
    };
    add(tr("&Run Script"), QStringLiteral("myAction:"), 30);
    mToolMenu->addSeparator();
    add(tr("Show Run &Button"), QStringLiteral("myAction:"), 10)->setCheckable(true);
    add(tr("Show &Drop Zone"), QStringLiteral("myAction:"), 11)->setCheckable(true);
    add(tr("Run at Dro&p"), QStringLiteral("togglePerformsAtDrop:"), 0)->setCheckable(true);
    add(tr("&Clear Dropped Arguments"), QStringLiteral("clearDropArgList:"), 0);
    add(tr("Keep &Alias Files"), QStringLiteral("myAction:"), 13)->setCheckable(true);
    add(tr("&Float Above Other Windows"), QStringLiteral("myAction:"), 14)->setCheckable(true);
    mToolMenu->addSeparator();
    add(tr("&Open Script"), QStringLiteral("myAction:"), 21);
    add(tr("&Save Button Settings"), QStringLiteral("myAction:"), 22);
    // A missing sender gives tag 0, which myAction ignores.
    addResponderAction(QStringLiteral("myAction:"), [this](QObject* sender) { myAction(sender ? tagOf(sender) : 0); });
    addResponderAction(QStringLiteral("togglePerformsAtDrop:"), [this](QObject*) { togglePerformsAtDrop(); });
    addResponderAction(QStringLiteral("clearDropArgList:"), [this](QObject*) { clearDropArgList(); });
}

ZBScriptButton* ZBScriptButton::makeButtonWithFRef_info(const ZBFileRefPtr& file, const std::optional<PlistDict>& info)
{
    if (!file)
        return nullptr;
    // One panel for each script: an open one is only brought forward, and the passed state is not
    // applied to it.
    if (ZBScriptButton* open = findButtonWithFRef(file)) {
        open->window()->show();
        open->window()->raise();
        return open;
    }
    auto button = std::make_unique<ZBScriptButton>(file);
    // A state given by the caller wins over the saved one; with neither, the panel keeps the state
    // of its form.
    if (info)
        button->setStateWithPlist(*info);
    else if (const std::optional<PlistDict> saved = ZBScriptButtonPref::sharedPref().infoForFRef(file))
        button->setStateWithPlist(*saved);
    // The plain pointer stays valid after the move, because the list owns the object through a
    // unique_ptr and only moves that pointer when it grows.
    ZBScriptButton* made = button.get();
    openButtons().push_back(std::move(button));
    made->window()->show();
    made->window()->raise();
    return made;
}

std::vector<ZBScriptButton*> ZBScriptButton::allButtons()
{
    std::vector<ZBScriptButton*> all;
    // A closing panel is still in the list until its timer fires. Leaving it out here lets the
    // same script be opened again at once and keeps it out of the stored state.
    for (const auto& b : openButtons())
        if (!b->mClosing)
            all.push_back(b.get());
    return all;
}

PlistArray ZBScriptButton::allButtonInfos()
{
    PlistArray infos;
    for (ZBScriptButton* b : allButtons())
        infos.append(PlistValue(b->infoDictionary()));
    return infos;
}

ZBScriptButton* ZBScriptButton::findButtonWithFRef(const ZBFileRefPtr& file)
{
    for (ZBScriptButton* b : allButtons())
        if (sameFile(b->scriptFile(), file))
            return b;
    return nullptr;
}

void ZBScriptButton::releaseAllButtons()
{
    // The list is emptied before the panels are destroyed, so code reached from their destructors
    // finds no half-destroyed panel in it.
    std::vector<std::unique_ptr<ZBScriptButton>> gone;
    gone.swap(openButtons());
    gone.clear();
}

ZBFileRefPtr ZBScriptButton::scriptFile() const
{
    return mScriptJob ? mScriptJob->scriptFile() : nullptr;
}

bool ZBScriptButton::is_Floating() const
{
    return mWindow->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
}

void ZBScriptButton::set_Floating(bool on)
{
    if (on == is_Floating())
        return;
    // A window takes new flags only when it is shown again.
    const bool visible = mWindow->isVisible();
    const QPoint where = mWindow->pos();
    mWindow->setWindowFlag(Qt::WindowStaysOnTopHint, on);
    if (visible) {
        mWindow->move(where);
        mWindow->show();
    }
}

PlistDict ZBScriptButton::infoDictionary() const
{
    PlistDict info;
    // Without a file or alias the dictionary has no alias item, and updateButtonInfo_add then
    // finds no file and stores nothing.
    if (const ZBFileRefPtr file = scriptFile())
        if (const ZBAliasPtr alias = ZBAlias::aliasWithFRef(file))
            info.set(kAliasItemKey, PlistValue(std::static_pointer_cast<const PlistObject>(alias)));
    // Position and size are taken separately to match the move and resize in setStateWithPlist:
    // pos includes the window's frame, size does not.
    info.set("WindowFrame", PlistValue(frameStringFromRect(QRect(mWindow->pos(), mWindow->size()))));
    // isHidden tells whether the control itself was hidden; isVisible would also be false whenever
    // the window is not shown.
    info.set("ShowsActButton", PlistValue(!mWindow->findChild<QWidget*>(QStringLiteral("run"))->isHidden()));
    info.set("ShowsDropView", PlistValue(!mWindow->findChild<QWidget*>(QStringLiteral("dropZone"))->isHidden()));
    // Stored the other way round: a panel that runs at each drop has false here, and
    // setStateWithPlist turns it back.
    info.set("MultiInputsScript", PlistValue(!mPerformsAtDrop));
    info.set("ResolvesAlias", PlistValue(mResolvesAlias));
    info.set("FloatsWindow", PlistValue(is_Floating()));
    return info;
}

PlistDict ZBScriptButton::plistForSave() const
{
    // A failed conversion gives an empty dictionary, which restoreLastButtons skips for want of an
    // alias.
    return ZBAlias::plistFromAliasItem(infoDictionary()).value_or(PlistDict());
}

void ZBScriptButton::setStateWithPlist(const PlistDict& state)
{
    // Never narrower than high.
    const int minHeight = mWindow->minimumHeight();
    // This lets a narrow saved frame be applied; adjust_Views sets the real minimum width for the
    // controls shown.
    mWindow->setMinimumSize(minHeight, minHeight);
    if (const QString* frame = state.string_ForKey("WindowFrame"))
        if (const std::optional<QRect> rect = rectFromFrameString(*frame)) {
            mWindow->resize(rect->size());
            mWindow->move(rect->topLeft());
        }
    // Missing entries hide the run button and the drop zone, whereas the three settings below keep
    // their present values when missing.
    bool showsRun = false, showsDrop = false;
    boolOf(state, "ShowsActButton", &showsRun);
    boolOf(state, "ShowsDropView", &showsDrop);
    setHidden_forTag(!showsRun, 1);
    setHidden_forTag(!showsDrop, 2);
    if (bool multi = false; boolOf(state, "MultiInputsScript", &multi))
        mPerformsAtDrop = !multi;
    if (bool resolves = false; boolOf(state, "ResolvesAlias", &resolves))
        mResolvesAlias = resolves;
    if (bool floats = false; boolOf(state, "FloatsWindow", &floats))
        set_Floating(floats);
    adjust_Views();
}

void ZBScriptButton::adjust_Views()
{
    QWidget* run = ctrlWithTag(1);
    auto* zone = qobject_cast<ZBArgDropView*>(ctrlWithTag(2));
    QWidget* tool = ctrlWithTag(3);
    if (!run || !zone || !tool)
        return;
    const bool showsRun = !run->isHidden();
    const bool showsDrop = !zone->isHidden();
    const int w1 = run->width(), h1 = run->height(), w3 = tool->width();
    // The 9 is three gaps of 3. With a run button 60 wide and a tool button 20 wide, one control
    // needs 60 + 20 + 9 = 89; both need 89 + 63 = 152. At 152 the tool button is at 129, the run
    // button at 66, and the drop zone spans 3 to 63, as wide as the run button.
    int minWidth = w1 + w3 + 9;
    if (showsRun && showsDrop)
        minWidth += w1 + 3;
    const int minHeight = mWindow->minimumHeight();
    // The window grows before its size is read below, so the controls are placed by the final
    // width and height.
    if (mWindow->width() < minWidth || mWindow->height() < minHeight)
        mWindow->resize(std::max(mWindow->width(), minWidth), std::max(mWindow->height(), minHeight));
    mWindow->setMinimumSize(minWidth, minHeight);
    const int W = mWindow->width(), H = mWindow->height();
    // The tool button in the top right corner.
    tool->move(W - w3 - 3, 3);
    const int x3 = tool->x();
    // This also covers both controls being hidden, where the zone's geometry has no visible
    // effect.
    if (!showsRun) {
        zone->setGeometry(3, 3, x3 - 6, H - 6);
    } else if (showsDrop) {
        run->move(x3 - w1 - 3, (H - h1) / 2);
        zone->setGeometry(3, 3, run->x() - 6, H - 6);
    } else {
        // The run button alone is centred in the space left of the tool button.
        run->move((x3 - w1) / 2, (H - h1) / 2);
    }
}

bool ZBScriptButton::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != mWindow.get())
        return QObject::eventFilter(watched, event);
    // The layout waits for the event loop because adjust_Views may resize the window itself. The
    // resize this causes settles at once, since the window is then large enough. The timer is
    // bound to this object and lapses with it.
    if (event->type() == QEvent::Resize) {
        // The controls keep their places in the new size.
        QTimer::singleShot(0, this, [this] { adjust_Views(); });
    } else if (event->type() == QEvent::Close) {
        // A further close event while the deletion is pending goes through without storing the
        // state a second time.
        if (mClosing)
            return false;
        if (!windowShouldClose()) {
            event->ignore();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

void ZBScriptButton::myAction(long tag)
{
    switch (tag) {
    // Tag 1 is the panel's run control, 30 the menu item for the same thing.
    case 1:
    case 30: perform_Script(); return;
    case 10:
    case 11: {
        // Menu tag 10 switches control 1, the run button, and tag 11 control 2, the drop zone. The
        // room they need changes with them, hence the new layout.
        const long control = tag == 10 ? 1 : 2;
        if (QWidget* c = ctrlWithTag(control))
            c->setHidden(!c->isHidden());
        adjust_Views();
        return;
    }
    case 13: mResolvesAlias = !mResolvesAlias; return;
    case 14: set_Floating(!is_Floating()); return;
    case 21:
        if (const ZBFileRefPtr file = scriptFile())
            ZBDocumentController::openDocumentWithFRef_openFlags(file, 8);
        return;
    case 22: {
        ZBScriptButtonPref& pref = ZBScriptButtonPref::sharedPref();
        // Saving from the menu is the one place in this class that may add a new entry; closing
        // only updates an existing one.
        pref.updateButtonInfo_add(infoDictionary(), true);
        pref.writePref();
        return;
    }
    default: return;
    }
}

void ZBScriptButton::togglePerformsAtDrop()
{
    mPerformsAtDrop = !mPerformsAtDrop;
    // Files collected so far are discarded, so that the next drop runs with its own files alone.
    if (mPerformsAtDrop)
        clearDropArgList();
}

void ZBScriptButton::clearDropArgList()
{
    mScriptJob->clearDropArgList();
    if (auto* zone = qobject_cast<ZBArgDropView*>(ctrlWithTag(2)))
        zone->setHasFiles(false);
}

bool ZBScriptButton::validateItem(QAction* item)
{
    const QString action = actionName(item);
    if (action == QLatin1String("togglePerformsAtDrop:")) {
        setItemState(item, mPerformsAtDrop ? 1 : 0);
        return true;
    }
    // There is something to clear only while arguments are collected.
    if (action == QLatin1String("clearDropArgList:"))
        return mScriptJob->argCount() > 0;
    if (action == QLatin1String("myAction:")) {
        switch (tagOf(item)) {
        case 10: setItemState(item, ctrlWithTag(1)->isHidden() ? 0 : 1); break;
        case 11: setItemState(item, ctrlWithTag(2)->isHidden() ? 0 : 1); break;
        // The item says that alias files are kept, the opposite of mResolvesAlias, so its check
        // mark is reversed.
        case 13: setItemState(item, mResolvesAlias ? 0 : 1); break;
        case 14: setItemState(item, is_Floating() ? 1 : 0); break;
        default: break;
        }
    }
    return true;
}

void ZBScriptButton::perform_Script()
{
    ZBArgDrop* drop = mScriptJob->argDrop();
    // Aliases have to be replaced by their targets before the arguments are handed to the job.
    if (mResolvesAlias)
        drop->resolveArgAliases();
    drop->processWithIndex_ownerJob(0, mScriptJob.get());
    if (auto* zone = qobject_cast<ZBArgDropView*>(ctrlWithTag(2)))
        zone->setHasFiles(false);
}

ZBArgDrop* ZBScriptButton::argDropOfView()
{
    return mScriptJob->argDrop();
}

void ZBScriptButton::acceptDrop()
{
    auto* zone = qobject_cast<ZBArgDropView*>(ctrlWithTag(2));
    // In this mode a drop is a run; otherwise the files stay in the job's list until the script is
    // run or the list cleared, and the zone shows whether there are some.
    if (mPerformsAtDrop) {
        perform_Script();
        if (zone)
            zone->setHasFiles(false);
    } else if (zone) {
        zone->setHasFiles(mScriptJob->argCount() > 0);
    }
}

bool ZBScriptButton::windowShouldClose()
{
    ZBScriptButtonPref& pref = ZBScriptButtonPref::sharedPref();
    // The false keeps a panel that was never saved from gaining an entry just by being closed.
    pref.updateButtonInfo_add(infoDictionary(), false);
    pref.writePref();
    close();
    return true;
}

void ZBScriptButton::close()
{
    if (mClosing)
        return;
    // Set at once, before the deletion: allButtons leaves the panel out from here on, and a second
    // close does nothing.
    mClosing = true;
    // The button goes once the current event is over.
    QTimer::singleShot(0, [this] {
        auto& buttons = openButtons();
        // The address is looked up in the list before anything is done with the object; when
        // releaseAllButtons has emptied the list meanwhile, nothing is found and nothing happens.
        auto it = std::find_if(buttons.begin(), buttons.end(), [this](const auto& b) { return b.get() == this; });
        if (it != buttons.end()) {
            // Moved out first, so the list is already consistent when the destructor runs at the
            // end of this block.
            std::unique_ptr<ZBScriptButton> gone = std::move(*it);
            buttons.erase(it);
        }
    });
}

// ---- the tool button

ZBScriptToolButton::ZBScriptToolButton(QWidget* parent) : QToolButton(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setAutoRaise(true);
}

void ZBScriptToolButton::validateToolMenu()
{
    if (!mToolMenu)
        return;
    for (QAction* item : mToolMenu->actions()) {
        if (item->isSeparator())
            continue;
        const QString action = actionName(item);
        // An item without an owner, or with an action the owner does not answer, is disabled
        // without being validated.
        const bool answers = mOwner && mOwner->respondsToAction(action);
        item->setEnabled(answers && mOwner->validateItem(item));
        // validateItem has just set the state from the panel's real settings. Copying it here also
        // corrects the toggle that Qt makes by itself when a checkable item is chosen.
        if (item->isCheckable())
            item->setChecked(itemState(item) == 1);
    }
}

void ZBScriptToolButton::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !mToolMenu) {
        QToolButton::mousePressEvent(event);
        return;
    }
    // Settings can change while the menu is closed, so items are checked just before each showing.
    validateToolMenu();
    setDown(true);
    // exec returns only when the menu has closed, which keeps the button drawn as pressed until
    // then.
    mToolMenu->exec(mapToGlobal(QPoint(0, height())));
    setDown(false);
}

// ---- saved states

ZBScriptButtonPref& ZBScriptButtonPref::sharedPref()
{
    static ZBScriptButtonPref pref;
    return pref;
}

const PlistArray& ZBScriptButtonPref::prefButtons()
{
    // Read at the first use and then kept; later changes live in mList until writePref stores
    // them.
    if (!mList)
        mList = readAliasItemList(QString::fromLatin1(kScriptButtonFilesKey), QString());
    return *mList;
}

long ZBScriptButtonPref::findInfo_ForFref(const ZBFileRefPtr& file)
{
    const PlistArray& list = prefButtons();
    // Entries that are not dictionaries or whose file cannot be resolved without mounting are
    // passed over, so an index returned here always belongs to a dictionary.
    for (size_t i = 0; i < list.size(); ++i)
        if (const PlistDict* entry = list[qsizetype(i)].dict())
            if (sameFile(fileOfItem(*entry, false), file))
                return long(i);
    return -1;
}

std::optional<PlistDict> ZBScriptButtonPref::infoForFRef(const ZBFileRefPtr& file)
{
    const long index = findInfo_ForFref(file);
    if (index < 0)
        return std::nullopt;
    const PlistDict* entry = prefButtons()[qsizetype(index)].dict();
    return entry ? std::optional<PlistDict>(*entry) : std::nullopt;
}

void ZBScriptButtonPref::updateButtonInfo_add(const PlistDict& state, bool add)
{
    const ZBFileRefPtr file = fileOfItem(state, true);
    if (!file)
        return;
    // Makes sure that the list has been read, since mList is dereferenced below.
    prefButtons();
    const long index = findInfo_ForFref(file);
    if (index < 0) {
        if (!add)
            return;
        mList->append(PlistValue(state));
        mChanged = true;
        return;
    }
    // The new values are merged into a copy of the entry, which then replaces it: keys that the
    // state does not mention survive. The pointer needs no check because findInfo_ForFref returns
    // only indexes of dictionaries.
    PlistDict entry = *(*mList)[qsizetype(index)].dict();
    for (const auto& [key, value] : state)
        entry.set(key, value);
    (*mList)[qsizetype(index)] = PlistValue(entry);
    mChanged = true;
}

void ZBScriptButtonPref::writePref()
{
    // Without a change nothing is written, so callers may call this after every update.
    if (!mChanged || !mList)
        return;
    writeAliasItemList(QString::fromLatin1(kScriptButtonFilesKey), *mList);
    mChanged = false;
}

void ZBScriptButtonPref::forget()
{
    // Changes not yet written are dropped, and the next prefButtons reads the stored list again.
    mList.reset();
    mChanged = false;
}

PlistArray ZBScriptButtonPref::aliasItemList()
{
    return sharedPref().prefButtons();
}

void ZBScriptButtonPref::setAliasItemList(const PlistArray& list)
{
    ZBScriptButtonPref& pref = sharedPref();
    // Replaces the whole list, including changes not yet written, and stores it at once.
    pref.mList = list;
    pref.mChanged = true;
    pref.writePref();
}

// ---- the buttons of the last quit

ZBScriptButtonStates::ZBScriptButtonStates()
{
    ZBCachePrefsDict::sharedCachePrefsDict().registerCachePref(this);
}

ZBScriptButtonStates& ZBScriptButtonStates::sharedStates()
{
    static ZBScriptButtonStates* states = new ZBScriptButtonStates;  // lives to the end of the program
    return *states;
}

void ZBScriptButtonStates::saveCurrentPref()
{
    ZBScriptButtonPref& pref = ZBScriptButtonPref::sharedPref();
    // Every open panel goes into this list, saved or not, while the false below updates only
    // entries that exist. With no panel open an empty list is stored, so an older set does not
    // come back.
    PlistArray stored;
    for (ZBScriptButton* button : ZBScriptButton::allButtons()) {
        pref.updateButtonInfo_add(button->infoDictionary(), false);
        stored.append(PlistValue(button->plistForSave()));
    }
    pref.writePref();
    ZBCachePrefsDict::sharedCachePrefsDict().storeCachePlist_forKey(PlistValue(stored),
                                                                    QString::fromLatin1(kLastScriptButtonsKey));
}

void ZBScriptButtonStates::restoreLastButtons()
{
    const PlistValue last =
        ZBCachePrefsDict::sharedCachePrefsDict().cachePlistForKey(QString::fromLatin1(kLastScriptButtonsKey));
    const PlistArray* list = last.array();
    if (!list)
        return;
    for (const PlistValue& value : *list) {
        const PlistDict* state = value.dict();
        // Skips entries without an alias, such as the empty dictionary plistForSave gives when its
        // conversion fails.
        if (!state || !ZBAlias::dictionaryContainsAlias(*state))
            continue;
        const ZBAliasPtr alias = ZBAlias::aliasWithPlist(*state);
        const ZBFileRefPtr file = alias ? alias->targetFRefResolvingWithMountFlag(true) : nullptr;
        // A script that was deleted or whose path is now a folder is left out without a message.
        if (file && file->fileExists() && !file->isDirectory())
            ZBScriptButton::makeButtonWithFRef_info(file, *state);
    }
}

// ---- the menu

void ZBScriptButtonsMenu::installOnMenu(QMenu* menu)
{
    // The property marks a menu already set up. A second installation would count the added items
    // as fixed ones and connect the update twice.
    if (!menu || menu->property("zbFixedItemCount").isValid())
        return;
    menu->setProperty("zbFixedItemCount", int(menu->actions().size()));
    QObject::connect(menu, &QMenu::aboutToShow, menu, [menu] { menuNeedsUpdate(menu); });
}

void ZBScriptButtonsMenu::menuNeedsUpdate(QMenu* menu)
{
    const int fixed = menu->property("zbFixedItemCount").toInt();
    // This list is a copy, so removing actions from the menu does not shift the indexes of the
    // loop.
    const QList<QAction*> items = menu->actions();
    for (qsizetype i = fixed; i < items.size(); ++i) {
        menu->removeAction(items[i]);
        items[i]->deleteLater();
    }
    std::vector<ZBFileRefPtr> saved;
    for (const PlistValue& value : ZBScriptButtonPref::sharedPref().prefButtons())
        if (const PlistDict* entry = value.dict()) {
            // An entry whose file cannot be resolved now is still listed below; it just cannot
            // match an open panel.
            if (ZBFileRefPtr file = fileOfItem(*entry, false))
                saved.push_back(file);
            add_Info(menu, *entry);
        }
    std::vector<PlistDict> unsaved;
    for (ZBScriptButton* button : ZBScriptButton::allButtons()) {
        const ZBFileRefPtr file = button->scriptFile();
        if (std::none_of(saved.begin(), saved.end(), [&](const ZBFileRefPtr& f) { return sameFile(f, file); }))
            unsaved.push_back(button->infoDictionary());
    }
    // The separator is added only when saved entries precede it: with 2 fixed items and none
    // saved, the menu has 2 items and gets no line.
    if (!unsaved.empty() && menu->actions().size() > fixed)
        menu->addSeparator();
    for (const PlistDict& info : unsaved)
        add_Info(menu, info);
}

QAction* ZBScriptButtonsMenu::add_Info(QMenu* menu, const PlistDict& info)
{
    const ZBAliasPtr alias = ZBAlias::aliasOfItem(info);
    auto* item = new QAction(alias ? alias->infoName() : QString(), menu);
    // The item carries its own copy of the entry, so it does not depend on the saved list staying
    // unchanged.
    item->setProperty(kInfoKey, QVariant::fromValue(info));
    QObject::connect(item, &QAction::triggered, item, [item] { openScriptButton(item); });
    menu->addAction(item);
    return item;
}

void ZBScriptButtonsMenu::openScriptButton(const QAction* item)
{
    const PlistDict info = item->property(kInfoKey).value<PlistDict>();
    // Resolved anew at the moment of choice, this time with mounting allowed. A file that is
    // missing or is a folder opens nothing.
    const ZBFileRefPtr file = fileOfItem(info, true);
    if (file && file->fileExists() && !file->isDirectory())
        ZBScriptButton::makeButtonWithFRef_info(file, info);
}

// ---- the files panel

ZBScriptButtonFilesPanel::ZBScriptButtonFilesPanel(ZBPathListPanel** ownerPtr)
    : ZBPathListPanel(QStringLiteral("ScriptButtonFiles"),
                      ZPathListIO{[] { return ZBScriptButtonPref::aliasItemList(); },
                                  [](const PlistArray& list) { ZBScriptButtonPref::setAliasItemList(list); }},
                      ownerPtr)
{
}

ZBScriptButtonFilesPanel* ZBScriptButtonFilesPanel::openScriptButtonFilesPanel()
{
    static ZBPathListPanel* panel = nullptr;
    // The panel is made when the pointer is null, and its address goes to the constructor. Titles
    // and items are read only then; later calls just bring the panel forward.
    if (!panel) {
        auto* made = new ZBScriptButtonFilesPanel(&panel);
        panel = made;
        made->setTitlesWithKey(QStringLiteral("ScriptButtonFiles"));
        made->readListItems();
    }
    panel->window()->show();
    panel->window()->raise();
    panel->window()->activateWindow();
    return static_cast<ZBScriptButtonFilesPanel*>(panel);
}

bool ZBScriptButtonFilesPanel::isAcceptablePath(const QString& path) const
{
    const QFileInfo info(path);
    // Only existing files qualify; a folder cannot be a script.
    return !path.isEmpty() && info.exists() && !info.isDir();
}

// ---- the program's part

void installScriptButtons(QMenu* mainMenu)
{
    // A missing menu item only means that no menu is set up; the last panels are restored in
    // either case.
    if (QAction* item = findMainMenuItemNamed(mainMenu, QStringLiteral("ScriptButtonsMenu")); item && item->menu())
        ZBScriptButtonsMenu::installOnMenu(item->menu());
    ZBScriptButtonStates::sharedStates().restoreLastButtons();
}

std::vector<std::pair<QString, std::function<void(QObject*)>>> scriptButtonAppActions()
{
    return {
        {QStringLiteral("openScriptButtonsPref:"),
         [](QObject*) { ZBScriptButtonFilesPanel::openScriptButtonFilesPanel(); }},
    };
}
