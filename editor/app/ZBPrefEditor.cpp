/*
 * Opens and runs the windows in which a preference's value is edited. installPrefEditors registers
 * the opener, which looks for an open editor under the preference's key and otherwise has
 * makeEditorForPref build one and load the value. The table and text constructors set up their
 * form in the base's window and then call connectButtons, after which a button's tag arrives at
 * the virtual myAction. Saving runs confirmSaving, then hands contentObject to the preference
 * through editorDidEnd. Closing stores the window's frame, reports the end without a value and
 * deletes the editor afterwards. The table kind keeps its rows in a model that shares the editor's
 * undo stack.
 */
#include "PrefItemView.h"
#include "ZBPrefEditor.h"

#include "PlistCodec.h"
#include "ZAttrString.h"
#include "ZBCachePrefsDict.h"
#include "ZBConsole.h"
#include "ZBInputDlog.h"
#include "ZBTypesetter.h"
#include "ZBOverlayWindow.h"
#include "ZBStyleManager.h"
#include "ZBTablePrefModel.h"
#include "ZBTableView.h"
#include "ZError.h"
#include "ZFormat.h"
#include "ZMenuKeyText.h"
#include "ZTag.h"
#include "ZTextPrefLists.h"
#include "ZTextPrefs.h"

#include "ui_Pref-Help.h"
#include "ui_Pref-Table.h"
#include "ui_Pref-Text.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDrag>
#include <QDropEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTextCursor>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QUndoStack>

#include <map>

namespace {

// Registry of live editors by preference key. The pointers are not owned: the ZBPrefEditor
// constructor enters itself and the destructor takes itself out.
std::map<QString, ZBPrefEditor*>& openEditors()
{
    static std::map<QString, ZBPrefEditor*> editors;
    return editors;
}

// Falls back to the key when the lookup gives nothing, so a window title is not left blank.
QString prefTitle(const ZPListPref& pref)
{
    const QString title = localizedString(pref.key(), QStringLiteral("title"));
    return title.isEmpty() || title == pref.key() ? pref.key() : title;
}

// Anything but an array gives an empty list. Items that are not strings are skipped, so later
// strings move up: a string, a number and a string give two entries.
QStringList stringsOf(const PlistValue& v)
{
    QStringList out;
    if (const PlistArray* a = v.array())
        for (const PlistValue& item : *a)
            if (const QString* s = item.string())
                out << *s;
    return out;
}

}  // namespace

// ---- ZBPrefEditorHelp

ZBPrefEditorHelp::ZBPrefEditorHelp(ZPListPref& pref, QWidget* ownerWindow)
    : mWindow(std::make_unique<QWidget>(nullptr, Qt::Tool))
{
    // The form object is only needed here. Its widgets become children of mWindow, so mTextView
    // lives and dies with that window.
    Ui::PrefHelp form;
    form.setupUi(mWindow.get());
    mTextView = form.text;
    mTextView->document()->setDocumentMargin(4);
    const QString help = localizedString(pref.key(), QStringLiteral("help"));
    // A lookup that returns the key itself counts as having no help text, and the panel then stays
    // empty.
    mTextView->setPlainText(help == pref.key() ? QString() : help);
    // The owner's title must already be final here, so the panel has to be made after
    // connectButtons has filled in the title. myAction makes it on the first request for help.
    mWindow->setWindowTitle(ownerWindow->windowTitle() + QStringLiteral(" ?"));
    adjustFrameToOwnerWindow(ownerWindow);
}

ZBPrefEditorHelp::~ZBPrefEditorHelp() = default;

// Keeps the panel's own height and takes the owner's left edge and width. With a screen bottom of
// 767, an owner bottom of 500 and a panel height of 200, the 267 free pixels are enough and the
// panel starts at 501. With an owner bottom of 700 only 67 are free, so the space above the owner
// is tried next.
void ZBPrefEditorHelp::adjustFrameToOwnerWindow(QWidget* window)
{
    const QRect owner = window->frameGeometry();
    const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    const QRect visible = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    const int height = mWindow->height();
    QRect frame(owner.left(), 0, owner.width(), height);
    if (visible.bottom() - owner.bottom() >= height)
        frame.moveTop(owner.bottom() + 1);
    else if (owner.top() - visible.top() >= height)
        frame.moveTop(owner.top() - height);
    else
        frame.moveTop(owner.top());
    mWindow->setGeometry(frame);
}

void ZBPrefEditorHelp::openPanel()
{
    mWindow->show();
    mWindow->raise();
    mWindow->activateWindow();
}

// ---- ZBPrefEditor

ZBPrefEditor::ZBPrefEditor(const QString& formTitle, ZPListPref& pref)
    : mWindow(new QWidget(nullptr, Qt::Window)), mOwnerPref(pref), mUndo(new QUndoStack(this))
{
    (void)formTitle;
    // The filter is how the editor learns that its window is closing; saving the frame and
    // deleting the editor both hang on it.
    mWindow->installEventFilter(this);
    setUndoStackOfWindow(mWindow, mUndo);
    setWindowNextResponder(mWindow, this);
    auto add = [this](QKeySequence key, std::function<void()> run) {
        auto* action = new QAction(mWindow);
        action->setShortcut(key);
        action->setShortcutContext(Qt::WindowShortcut);
        QObject::connect(action, &QAction::triggered, this, std::move(run));
        mWindow->addAction(action);
    };
    add(QKeySequence::Undo, [this] { mUndo->undo(); });
    add(QKeySequence::Redo, [this] { mUndo->redo(); });
    // myAction is virtual and runs only when the shortcut fires, long after construction, so the
    // override of the editor's kind is reached.
    add(QKeySequence::Save, [this] { myAction(2); });
    mConsoleFont = std::make_unique<ZBConsoleFont>();
    addResponderAction(QStringLiteral("changeViewScaling:"),
                       [this](QObject* s) { changeViewScaling(qobject_cast<QAction*>(s)); });
    addResponderAction(QStringLiteral("toggleThinScrollers:"), [this](QObject*) { toggleThinScrollers(); });
    // Replaces any entry under the same key, which is why the destructor compares the pointer
    // before erasing.
    openEditors()[pref.key()] = this;
}

QFont ZBPrefEditor::editorFont() const
{
    QFont font = mConsoleFont->consoleNSFont();
    const double scale = sizingScale();
    // A font sized in pixels reports a point size of -1 and is left unscaled. A 12 point font at
    // scale 1.5 becomes 18 points.
    if (font.pointSizeF() > 0 && scale > 0)
        font.setPointSizeF(font.pointSizeF() * scale);
    return font;
}

double ZBPrefEditor::sizingScale() const
{
    const double scale = mConsoleFont->consoleSizingScale();
    // A stored scale of zero or less counts as 1, so callers get a positive factor.
    return scale > 0 ? scale : 1.0;
}

void ZBPrefEditor::resetBaseFont()
{
    const QFont font = editorFont();
    if (QPlainTextEdit* text = textView()) {
        // The first visible line stays at the top.
        const int first = text->cursorForPosition(QPoint(0, 0)).position();
        text->setFont(font);
        QTextCursor c(text->document());
        c.setPosition(first);
        text->setTextCursor(c);
        text->ensureCursorVisible();
    }
    // Table and outline editors may have a list as well as a text view, so this is a separate test
    // and not an alternative to the one above.
    if (QAbstractItemView* list = listView())
        list->setFont(font);
    if (mHelpPanel)
        mHelpPanel->textView()->setFont(font);
}

void ZBPrefEditor::changeViewScaling(QAction* item)
{
    if (!item)
        return;
    // A result of zero or less means no new scale was chosen, and nothing is stored or redrawn.
    const double scale = askViewScaling(item, mWindow, sizingScale());
    if (scale > 0) {
        // Stored before resetBaseFont, which reads the scale back through mConsoleFont; in the
        // other order the views would keep the old size.
        mConsoleFont->saveSizingScale(scale);
        resetBaseFont();
    }
}

void ZBPrefEditor::toggleThinScrollers()
{
    // The list wins when an editor has both a list and a text view, and validateItem picks the
    // same area for the menu's check mark. With neither, the cast gives null and nothing happens.
    if (auto* area = qobject_cast<QAbstractScrollArea*>(listView() ? static_cast<QWidget*>(listView()) : textView()))
        toggleSmallScrollers(area, 3);
}

bool ZBPrefEditor::validateItem(QAction* item)
{
    const QString action = actionName(item);
    if (action == QLatin1String("changeViewScaling:"))
        return updateViewScalingMenuItem(item, sizingScale());
    if (action == QLatin1String("toggleThinScrollers:")) {
        QAbstractScrollArea* area = listView() ? static_cast<QAbstractScrollArea*>(listView()) : textView();
        if (!area)
            return false;
        setItemState(item, smallScrollers(area) != 0 ? 1 : 0);
        return true;
    }
    return true;
}

ZBPrefEditor::~ZBPrefEditor()
{
    auto& editors = openEditors();
    // Erases the entry only if it still points here, so an editor registered later under the same
    // key stays findable.
    if (auto it = editors.find(mOwnerPref.key()); it != editors.end() && it->second == this)
        editors.erase(it);
    mHelpPanel.reset();
    // The window has no parent, so the editor must delete it. mWindow is a QPointer and reads as
    // null if the window has already gone, which makes the delete harmless.
    delete mWindow.data();
}

// Must run after the form is set up, since before that there are no buttons to find, and only
// once: the window title is used as a format here and then replaced by the result. Buttons with
// tag 0 are not connected.
void ZBPrefEditor::connectButtons()
{
    for (QAbstractButton* button : mWindow->findChildren<QAbstractButton*>())
        if (const long tag = tagOf(button))
            QObject::connect(button, &QAbstractButton::clicked, this, [this, tag] { myAction(tag); });
    // The form's title is a format of the preference's title.
    mWindow->setWindowTitle(zformat(mWindow->windowTitle(), prefTitle(mOwnerPref)));
}

ZBPrefEditor* ZBPrefEditor::openEditorForKey(const QString& key)
{
    auto it = openEditors().find(key);
    return it == openEditors().end() ? nullptr : it->second;
}

void ZBPrefEditor::restoreFrame()
{
    // Set before the early returns, so a missing or unusable stored frame is not looked up again
    // at the next opening.
    mFrameRestored = true;
    const PlistValue kept =
        ZBCachePrefsDict::sharedCachePrefsDict().cachePlistForKey(QStringLiteral("PrefEditor: ") + mOwnerPref.key());
    const PlistArray* frame = kept.array();
    if (!frame || frame->count() != 4)
        return;
    // Entries are x, y, width and height, in the order saveFrame writes them. One that is not an
    // integer counts as 0.
    const QRect r(int(frame->at(0).integer().value_or(0)), int(frame->at(1).integer().value_or(0)),
                  int(frame->at(2).integer().value_or(0)), int(frame->at(3).integer().value_or(0)));
    // Refuses frames too small to work in, and with them any whose width or height was unreadable:
    // a stored width of 0 fails the test and the window keeps the size its form gave it.
    if (r.width() >= 200 && r.height() >= 120)
        mWindow->setGeometry(r);
}

void ZBPrefEditor::saveFrame()
{
    // A window that is not on screen has no position worth keeping, so the stored frame is left as
    // it was.
    if (!mWindow || !mWindow->isVisible())
        return;
    const QRect r = mWindow->geometry();
    ZBCachePrefsDict::sharedCachePrefsDict().storeCachePlist_forKey(
        PlistValue(PlistArray{PlistValue(int64_t(r.x())), PlistValue(int64_t(r.y())), PlistValue(int64_t(r.width())),
                              PlistValue(int64_t(r.height()))}),
        QStringLiteral("PrefEditor: ") + mOwnerPref.key());
}

void ZBPrefEditor::openEditor()
{
    // Done at the first opening and not in the constructor, because listView() and textView() are
    // virtual and would still be the base versions, giving null, while the base is being built.
    // Later openings leave the window where the user put it.
    if (!mFrameRestored) {
        restoreFrame();
        if (thinScrollersPreference()) {
            if (auto* list = listView())
                setSmallScrollers(list, 3, 3);
            if (auto* text = textView())
                setSmallScrollers(text, 3, 3);
        }
    }
    mWindow->show();
    mWindow->raise();
    mWindow->activateWindow();
}

void ZBPrefEditor::myAction(long tag)
{
    if (tag == 4) {
        // The panel is made at the first request and then kept. It is placed anew each time, since
        // the owner may have moved or been resized meanwhile.
        if (!mHelpPanel) {
            mHelpPanel = std::make_unique<ZBPrefEditorHelp>(mOwnerPref, mWindow);
            mHelpPanel->textView()->setFont(editorFont());
        }
        mHelpPanel->adjustFrameToOwnerWindow(mWindow);
        mHelpPanel->openPanel();
    } else if (tag == 2) {
        // confirmSaving comes first because it may still write into the content: in the table it
        // ends the cell being edited. Reading contentObject() earlier would miss that text.
        if (confirmSaving())
            mOwnerPref.editorDidEnd(1, contentObject());
    }
}

bool ZBPrefEditor::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == mWindow && event->type() == QEvent::Close) {
        // Unsaved edits are dropped without a question; the editor goes after this event.
        saveFrame();
        mOwnerPref.editorDidEnd(0);
        // Deletion waits for the event loop because the destructor deletes the window, which is
        // still delivering this event, and because this very function belongs to the object being
        // deleted.
        QMetaObject::invokeMethod(
            qApp, [this] { delete this; }, Qt::QueuedConnection);
        event->accept();
        // Returning false lets the window handle the close event itself and go away; returning
        // true would stop it here.
        return false;
    }
    return QObject::eventFilter(watched, event);
}

// ---- ZBCellEditor

ZBCellEditor::ZBCellEditor(QWidget* parent) : QLineEdit(parent)
{
    setFrame(false);
}

bool ZBCellEditor::event(QEvent* event)
{
    // Qt sends ShortcutOverride before it looks for a matching shortcut. Accepting it makes
    // Alt+Return arrive as an ordinary key press in the cell instead of triggering an action.
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && (key->modifiers() & Qt::AltModifier)) {
            event->accept();
            return true;
        }
    }
    return QLineEdit::event(event);
}

void ZBCellEditor::keyPressEvent(QKeyEvent* event)
{
    // A line edit holds a single line, so a visible sign stands in for the line break, and below
    // likewise for the tab. insert() replaces whatever text is selected.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && (event->modifiers() & Qt::AltModifier)) {
        insert(QString(QChar(0x23CE)));
        return;
    }
    if (event->key() == Qt::Key_Tab && (event->modifiers() & Qt::ControlModifier)) {
        insert(QString(QChar(0x21E5)));
        return;
    }
    QLineEdit::keyPressEvent(event);
}

// ---- ZBMenuKeyEditor

ZBMenuKeyEditor::ZBMenuKeyEditor(QWidget* parent, std::function<QString()> editedTitle, QAbstractItemView* list)
    : QLineEdit(parent), mEditedTitle(std::move(editedTitle)), mList(list)
{
    setFrame(false);
    setAlignment(Qt::AlignCenter);
}

// The cell editor can be destroyed without a focus-out event, so the observer is taken back and
// the warning hidden here too; otherwise a dangling observer could be called.
ZBMenuKeyEditor::~ZBMenuKeyEditor()
{
    ZBApplication::registerKeyEventObserver_flag(this, false);
    ZBWarningView::hideWarningIfShown();
}

bool ZBMenuKeyEditor::event(QEvent* event)
{
    // A key combination of the menus lands in the cell, not in its menu item.
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        // The modifier test also claims combinations that have no menu key display. Shift alone is
        // not enough, so a shifted key without a display follows the normal path.
        if (!menuKeyDisplayForEvent(key).isNull() ||
            (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
            event->accept();
            return true;
        }
    }
    return QLineEdit::event(event);
}

void ZBMenuKeyEditor::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event);
    // Registered only while the cell has the focus, so that key presses meant for other widgets do
    // not end up in it. focusOutEvent is the counterpart.
    ZBApplication::registerKeyEventObserver_flag(this, true);
}

void ZBMenuKeyEditor::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    ZBApplication::registerKeyEventObserver_flag(this, false);
    // A null title means the key is not in use, so this call only hides the warning.
    menukey_isUsedWithMenuTitle(QString(), QString());
}

// A null display empties the cell and, in the same pass, looks up whether a menu item uses the
// key. The result is true in either case.
bool ZBMenuKeyEditor::acceptMenuKeyRep(const QString& display)
{
    setText(display.isNull() ? QString() : display);
    menukey_isUsedWithMenuTitle(display, menuItemTitleForMenuKeyDisplay(display));
    return true;
}

void ZBMenuKeyEditor::menukey_isUsedWithMenuTitle(const QString& display, const QString& title)
{
    // The edited item's title is fetched at the moment of the check and not when the editor was
    // made, so it follows changes to the row's title.
    if (title.isNull() || (mEditedTitle && title == mEditedTitle())) {
        ZBWarningView::hideWarningIfShown();
        return;
    }
    const QString message = zformat(localizedString(QStringLiteral("MenuKey-Warning-InUse")), display, title);
    ZBWarningView* warning = ZBWarningView::warningView();
    warning->setMessage_withFont(&message, font());
    const QRect cell = geometry();
    // geometry() is relative to the editor's parent, which for a cell editor is the list's
    // viewport, the view passed below. A cell at left 40 with width 80 and bottom 59 gives a
    // rectangle at 40, 65 that is 300 wide, as narrow columns are widened to 300.
    const QRectF location(cell.left(), cell.bottom() + 6, std::max(cell.width(), 300), 1000);
    warning->showWarningForView_locationRect(mList ? mList->viewport() : parentWidget(), location);
}

// ---- the table editor

namespace {

class PrefTableView : public PrefItemView<QTableView> {
public:
    using PrefItemView::PrefItemView;

protected:
    // A table's drag carries every selected cell.
    QModelIndexList draggedIndexes(const QModelIndexList&) const override { return selectedIndexes(); }
};

class PrefTableDelegate : public QStyledItemDelegate {
public:
    // Takes the table view as its parent, because setItemDelegate does not take ownership. The
    // editor's mTableView must therefore be set before this is constructed.
    PrefTableDelegate(ZBTablePrefEditor* editor) : QStyledItemDelegate(editor->tableView()), mEditor(editor) {}
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        ZBTablePrefModel* model = mEditor->model();
        const QString key = model->columnIdentifiers().value(index.column());
        // Chooses the cell's editor by column: the key recorder for "menukey", a combo box for the
        // popup column and a plain field otherwise. A simple table gets no key recorder even if
        // its column has that name.
        if (key == QLatin1String("menukey") && !model->isSimple()) {
            const int row = index.row();
            return new ZBMenuKeyEditor(
                parent, [this, row] { return mEditor->titleForRow(row); }, mEditor->tableView());
        }
        if (!model->popupKey().isEmpty() && key == model->popupKey()) {
            auto* popUp = new QComboBox(parent);
            popUp->addItems(model->popupTitles());
            return popUp;
        }
        (void)option;
        return new ZBCellEditor(parent);
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        // Popup cells hold the index of the chosen entry under the edit role, not its title, and
        // setModelData writes the index back. Both line editors are matched through their
        // QLineEdit base.
        if (auto* popUp = qobject_cast<QComboBox*>(editor))
            popUp->setCurrentIndex(index.data(Qt::EditRole).toInt());
        else if (auto* line = qobject_cast<QLineEdit*>(editor))
            line->setText(index.data(Qt::EditRole).toString());
    }
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override
    {
        if (auto* popUp = qobject_cast<QComboBox*>(editor))
            model->setData(index, popUp->currentIndex(), Qt::EditRole);
        else if (auto* line = qobject_cast<QLineEdit*>(editor))
            model->setData(index, line->text(), Qt::EditRole);
    }

private:
    ZBTablePrefEditor* mEditor;
};

// The model of the window: drags carry row numbers under the private type.
class DraggingTableModel : public ZBTablePrefModel {
public:
    using ZBTablePrefModel::ZBTablePrefModel;
    // Assigned by the editor right after construction. It must be set before any drag begins,
    // since offering and accepting drops both compare against it.
    QString dragType;
    QStringList mimeTypes() const override { return {dragType}; }
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction | Qt::CopyAction; }
    QMimeData* mimeData(const QModelIndexList& indexes) const override
    {
        // The view passes one index per cell, so the set reduces them to rows and sorts them.
        // Cells from three columns in rows 4 and 2 give 2, 4.
        std::set<int> rows;
        for (const QModelIndex& i : indexes)
            rows.insert(i.row());
        PlistArray numbers;
        for (int r : rows)
            numbers.append(PlistValue(int64_t(r)));
        auto* data = new QMimeData;
        data->setData(dragType, writePlist(PlistValue(numbers), PlistFormat::XML));
        data->setText(stringFromRows(std::vector<int>(rows.begin(), rows.end())));
        return data;
    }
    bool canDropMimeData(const QMimeData* data, Qt::DropAction, int, int, const QModelIndex&) const override
    {
        return data->hasFormat(dragType);
    }
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int, const QModelIndex& parent) override
    {
        if (!data->hasFormat(dragType))
            return false;
        // The payload is the row list written by mimeData. One entry that is not an integer
        // refuses the whole drop, so rows are not moved in part.
        const PlistValue v = readPlist(data->data(dragType)).value;
        const PlistArray* numbers = v.array();
        if (!numbers || numbers->isEmpty())
            return false;
        std::vector<int> rows;
        for (const PlistValue& n : *numbers) {
            const std::optional<int64_t> i = n.integer();
            if (!i)
                return false;
            rows.push_back(int(*i));
        }
        // Qt gives a row of 0 or more for a drop between rows and -1 for one on an item or on
        // empty space. In a table of 5 rows, a drop on row 2 yields 2 and one below the last row
        // yields 5, the end.
        int dropRow = row >= 0 ? row : (parent.isValid() ? parent.row() : rowCount());
        // Alt is read directly from the keyboard, so holding it makes a copy even when the
        // proposed action is a move.
        const bool copy = action == Qt::CopyAction || (QGuiApplication::keyboardModifiers() & Qt::AltModifier);
        return dropRows(rows, dropRow, copy);
    }
};

}  // namespace

ZBTablePrefEditor::ZBTablePrefEditor(ZPListPref& pref) : ZBPrefEditor(QString(), pref)
{
    Ui::PrefTable form;
    form.setupUi(mWindow);
    auto* view = new PrefTableView(mWindow);
    // replaceWidget returns the layout item of the old widget, which the caller must delete. The
    // widget itself is not deleted by that, hence the second delete; form.table must not be used
    // afterwards.
    delete form.outer->replaceWidget(form.table, view);
    delete form.table;
    mTableView = view;
    const QStringList keys = stringsOf(localizedObject(pref.key(), QStringLiteral("keys")));
    // Works on the editor's own undo stack, so the window's Undo and Redo reach changes made in
    // the table. The editor is the model's parent and deletes it.
    auto* model = new DraggingTableModel(pref.key(), keys, mUndo, this);
    model->dragType = privateTypeForDrag();
    mModel = model;
    model->setTableFont(mTableView->font());
    mTableView->setModel(mModel);
    mTableView->setItemDelegate(new PrefTableDelegate(this));
    mTableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    mTableView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    mTableView->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    mTableView->setDragEnabled(true);
    mTableView->setAcceptDrops(true);
    mTableView->setDropIndicatorShown(true);
    mTableView->setDragDropMode(QAbstractItemView::DragDrop);
    mTableView->setDefaultDropAction(Qt::MoveAction);
    mTableView->horizontalHeader()->setStretchLastSection(true);
    mTableView->horizontalHeader()->setSectionsMovable(false);
    mTableView->verticalHeader()->hide();
    if (mModel->isSimple())
        mTableView->horizontalHeader()->hide();
    view->onDelete = [this] { myAction(11); };
    auto add = [this](QKeySequence key, std::function<void()> run) {
        auto* action = new QAction(mWindow);
        action->setShortcut(key);
        QObject::connect(action, &QAction::triggered, this, std::move(run));
        mWindow->addAction(action);
    };
    add(QKeySequence::Copy, [this] { copy(); });
    add(QKeySequence::Cut, [this] { cut(); });
    add(QKeySequence::Paste, [this] { paste(); });
    add(QKeySequence(Qt::CTRL | Qt::Key_D), [this] { duplicateItems(); });
    // Clicking a cell of the colour column brings up the colour panel. The 8 is the same bit that
    // supportedStyleMode reports for a table with a colour column.
    QObject::connect(mTableView, &QTableView::clicked, this, [this](const QModelIndex& index) {
        const QString key = mModel->columnIdentifiers().value(index.column());
        if (!mModel->colorKey().isEmpty() && key == mModel->colorKey())
            ZBStyleManager::styleManager().orderFrontColorPanelForStyleMode(8);
    });
    connectButtons();
    mWindow->resize(520, 400);
}

ZBTablePrefEditor::~ZBTablePrefEditor() = default;

QString ZBTablePrefEditor::privateTypeForCopy() const
{
    // The preference's key is part of the type, so rows copied from one preference are not
    // accepted by the table of another, whose columns may differ. The drag type below follows the
    // same rule.
    return QStringLiteral("ZelvanePrivateCopyPboardType-Pref-%1").arg(mOwnerPref.key());
}
QString ZBTablePrefEditor::privateTypeForDrag() const
{
    return QStringLiteral("ZelvanePrivateDragPboardType-Pref-%1").arg(mOwnerPref.key());
}

void ZBTablePrefEditor::setContentObject(const PlistValue& value)
{
    mModel->setContentObject(value);
}

PlistValue ZBTablePrefEditor::contentObject() const
{
    return PlistValue(mModel->contentObject());
}

QAbstractItemView* ZBTablePrefEditor::listView() const
{
    return mTableView;
}

bool ZBTablePrefEditor::confirmSaving()
{
    // A cell being edited ends first.
    static_cast<PrefTableView*>(mTableView)->endEditing();
    return true;
}

void ZBTablePrefEditor::setupPopupCellForKey_items(const QString& key, const QStringList& pairs)
{
    mModel->setupPopupForKey_items(key, pairs);
}

void ZBTablePrefEditor::setupStyledCellsWithTextKey_faceKey_colorKey(const QString& text, const QString& face,
                                                                     const QString& color)
{
    mModel->setupStyledCellsWithTextKey_faceKey_colorKey(text, face, color);
}

std::vector<int> ZBTablePrefEditor::selectedRows() const
{
    // The selection model need not list rows from top to bottom. Sorting lets callers rely on
    // front() being the topmost row, as the new item and paste actions do.
    std::vector<int> rows;
    for (const QModelIndex& i : mTableView->selectionModel()->selectedRows())
        rows.push_back(i.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

QString ZBTablePrefEditor::titleForRow(int row) const
{
    return mModel->stringAt(row, QStringLiteral("title"));
}

void ZBTablePrefEditor::myAction(long tag)
{
    if (tag == 10) {
        const std::vector<int> rows = selectedRows();
        // The model may decline to add a row; the unchanged count shows that, and the selection
        // then stays as it is.
        const int before = mModel->rowCount();
        mModel->newItem(rows);
        if (mModel->rowCount() == before)
            return;
        // The new row is selected, shown and ready for typing in its first cell.
        const int row = rows.empty() ? mModel->rowCount() - 1 : rows.front() + 1;
        // With rows 1 and 3 selected the new row is taken to be 2, just below the topmost one.
        // With no selection in a table that has grown from 5 to 6 rows it is 5, the last.
        const QModelIndex cell = mModel->index(row, 0);
        mTableView->selectionModel()->setCurrentIndex(cell,
                                                      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        mTableView->scrollTo(cell);
        if (mWindow->isVisible()) {
            mTableView->setFocus();
            mTableView->edit(cell);
        }
    } else if (tag == 11) {
        mModel->deleteItems(selectedRows());
    } else {
        ZBPrefEditor::myAction(tag);
    }
}

void ZBTablePrefEditor::copy()
{
    const std::vector<int> rows = selectedRows();
    if (rows.empty())
        return;
    auto* data = new QMimeData;
    // Two forms go on the clipboard: the full row values under the private type, which paste()
    // reads, and plain text for other programs. The clipboard takes ownership of the data object.
    data->setData(privateTypeForCopy(), writePlist(PlistValue(mModel->valuesOfRows(rows)), PlistFormat::XML));
    data->setText(mModel->stringFromRows(rows));
    QApplication::clipboard()->setMimeData(data);
}

void ZBTablePrefEditor::cut()
{
    const std::vector<int> rows = selectedRows();
    if (rows.empty())
        return;
    // Must come before the removal, since it reads the values of the rows that are about to go.
    copy();
    mUndo->beginMacro(localizedUndoActionName(QStringLiteral("Item-Cut")));
    // An empty item list against the selected rows removes them; the surrounding macro gives the
    // step its own name in the undo stack.
    mModel->undo_insertItems_atRows({}, rows);
    mUndo->endMacro();
}

void ZBTablePrefEditor::paste()
{
    const QMimeData* data = QApplication::clipboard()->mimeData();
    // Only the private type is accepted, so plain text from another program is ignored.
    if (!data || !data->hasFormat(privateTypeForCopy()))
        return;
    const PlistValue v = readPlist(data->data(privateTypeForCopy())).value;
    const PlistArray* values = v.array();
    if (!values || values->isEmpty())
        return;
    const std::vector<int> rows = selectedRows();
    // The topmost selected row is the reference position; -1 tells the model that nothing is
    // selected.
    mModel->paste(*values, rows.empty() ? -1 : rows.front());
}

void ZBTablePrefEditor::duplicateItems()
{
    if (selectedRows().empty())
        return;
    // Goes through the clipboard, so duplicating replaces what was there. The check above keeps an
    // empty selection from pasting older clipboard contents.
    copy();
    paste();
}

std::optional<uint32_t> ZBTablePrefEditor::supportedStyleMode() const
{
    if (selectedRows().empty())
        return 1u;
    // Bit 1 is reported in every case, 2 needs a face column and 8 a colour column. A table with
    // both gives 1 + 2 + 8 = 11; with no row selected the answer is just 1.
    return 1u | (mModel->faceKey().isEmpty() ? 0u : 2u) | (mModel->colorKey().isEmpty() ? 0u : 8u);
}

void ZBTablePrefEditor::applyZBQDStyle_forStyleMode(const ZBQDStyle& style, uint32_t flags)
{
    const std::vector<int> rows = selectedRows();
    QString rgb;
    const bool colour = (flags & 8) && !mModel->colorKey().isEmpty();
    if (colour) {
        const std::shared_ptr<const ZColor> c = style.charColor();
        // A missing colour, or one whose three parts are all under 0.001 and so practically black,
        // is not written out as an rgb value.
        rgb = c && !(c->red < 0.001 && c->green < 0.001 && c->blue < 0.001) ? rgbTextOfColor(c) : QStringLiteral("");
    }
    // The colour goes by pointer and is null when the style carries no colour bit or the table has
    // no colour column, which keeps "no colour given" apart from a colour value.
    mModel->applyStyle(rows, style.qdFace(), (flags & 2) != 0, colour ? &rgb : nullptr);
}

// ---- the text editor

ZBTextPrefEditor::ZBTextPrefEditor(ZPListPref& pref) : ZBPrefEditor(QString(), pref)
{
    Ui::PrefText form;
    form.setupUi(mWindow);
    mTextView = form.text;
    mTextView->setFont(editorFont());
    connectButtons();
}

void ZBTextPrefEditor::setContentObject(const PlistValue& value)
{
    if (value.isNull())
        return;
    if (const PlistArray* lines = value.array()) {
        // Remembers the value's form, so that contentObject gives back an array for an array and a
        // string for a string.
        mObjectIsArray = true;
        QStringList texts;
        for (const PlistValue& v : *lines)
            texts << (v.string() ? *v.string() : QString());
        mTextView->setPlainText(texts.join(QLatin1Char('\n')) + QLatin1Char('\n'));
    } else if (const QString* text = value.string()) {
        mObjectIsArray = false;
        mTextView->setPlainText(*text);
    } else {
        mTextView->clear();
    }
}

PlistValue ZBTextPrefEditor::contentObject() const
{
    const QString text = mTextView->toPlainText();
    if (!mObjectIsArray)
        return PlistValue(text);
    QStringList lines = text.split(QLatin1Char('\n'));
    // Drops the one empty piece left by the newline that setContentObject appends. Items a and b
    // are shown as "a\nb\n", split into a, b and an empty piece, and saved as a and b again. Only
    // one is dropped, so a blank line typed at the end is kept as an empty item.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    PlistArray out;
    for (const QString& l : lines)
        out.append(PlistValue(l));
    return PlistValue(out);
}

// ---- opening

ZBPrefEditor* ZBPrefEditor::makeEditorForPref(ZPListPref& pref)
{
    ZBPrefEditor* editor = nullptr;
    if (pref.editorKind() == kPrefEditorTable) {
        auto* table = new ZBTablePrefEditor(pref);
        if (pref.key() == QLatin1String("TeXErrorMark")) {
            const PlistValue popup = ZTeXErrorMarkPref::shared().editorPopup();
            if (const PlistDict* d = popup.dict())
                if (const QString* key = d->string_ForKey("key"))
                    table->setupPopupCellForKey_items(*key, stringsOf(d->value("items")));
        } else if (pref.key() == QLatin1String("IndexMenu")) {
            table->setupStyledCellsWithTextKey_faceKey_colorKey(QStringLiteral("text"), QStringLiteral("face"),
                                                                QStringLiteral("rgb"));
        }
        editor = table;
    } else if (pref.editorKind() == kPrefEditorText) {
        editor = new ZBTextPrefEditor(pref);
    } else {
        editor = new ZBOutlinePrefEditor(pref);
    }
    // Comes after the popup and styled columns are set up, so the model already knows its special
    // columns when the rows arrive.
    editor->setContentObject(pref.value());
    return editor;
}

void installPrefEditors()
{
    ZPListPref::setEditorOpener([](ZPListPref& pref, bool alreadyOpen) {
        // An editor already open is brought to the front and not reloaded, so unsaved edits in it
        // survive. The registry decides this, not the alreadyOpen argument.
        if (ZBPrefEditor* open = ZBPrefEditor::openEditorForKey(pref.key())) {
            open->openEditor();
            return true;
        }
        (void)alreadyOpen;
        ZBPrefEditor* editor = ZBPrefEditor::makeEditorForPref(pref);
        if (!editor)
            return false;
        editor->openEditor();
        return true;
    });
}
