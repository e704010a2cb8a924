/*
 * Builds the find window from a form, fills it from the selection, the books and the preferences,
 * and turns clicks into engine actions. Posting makes the one panel when there is none and sets it
 * up; from then on most controls report to myAction by tag. A find action first runs readOptions,
 * which gathers the controls into mFindOption, then gives mode, options and texts to the shared
 * engine and performs the action on the target view. mFindMode decides which controls are enabled.
 * mPrevFindStr holds the text that isn't in the find field, so that the two can be swapped.
 */
#include "ZBFindPanel.h"

#include "StringUtils.h"
#include "ZBEditView.h"
#include "ZBFindHistory.h"
#include "ZBFindPanelLink.h"
#include "ZBTextConversion.h"
#include "ZBYenToBSEditor.h"
#include "ZError.h"
#include "ZFindEngine.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>

#include "ui_Find.h"

namespace {

ZFindPanelSources& sources()
{
    static ZFindPanelSources s;
    return s;
}

// The destructor sets this back to null, so the next post makes a new panel.
ZBFindPanel*& panelPointer()
{
    static ZBFindPanel* panel = nullptr;
    return panel;
}

// The checkbox options: (tag, bit).
constexpr std::pair<long, int> kOptionTable[] = {{8, 0x100}, {7, 0x200}, {9, 0x20}, {53, 0x4}, {54, 0x8}, {61, 0x10}};

ZRange selectionOf(QWidget* view)
{
    if (auto* e = dynamic_cast<ZBEditView*>(view))
        return e->selectedRange();
    if (auto* t = qobject_cast<QTextEdit*>(view)) {
        const QTextCursor c = t->textCursor();
        return {uint64_t(c.selectionStart()), uint64_t(c.selectionEnd() - c.selectionStart())};
    }
    return {0, 0};
}

QString selectedTextOf(QWidget* view)
{
    const ZRange r = selectionOf(view);
    if (auto* e = dynamic_cast<ZBEditView*>(view))
        return e->textStorage(r).string();
    // QTextCursor marks paragraph ends with U+2029, while the find text uses newlines.
    if (auto* t = qobject_cast<QTextEdit*>(view))
        return t->textCursor().selectedText().replace(QChar(0x2029), u'\n');
    return QString();
}

}  // namespace

void setFindPanelSources(ZFindPanelSources s)
{
    sources() = std::move(s);
}

void postFindPanel(QWidget* view, ZFindBook* book, uint8_t mode, uint16_t options)
{
    ZBFindPanel::postPanelForTextView_book_findMode_findOption(view, book, mode, options);
}

void saveLastFoundTextView(QWidget* view)
{
    ZBFindPanel::saveLastFoundTextView(view);
}

ZBFindPanel* ZBFindPanel::sharedPanel()
{
    return panelPointer();
}

ZBFindPanel* ZBFindPanel::postPanelForTextView_book_findMode_findOption(QWidget* view, ZFindBook* book, int mode,
                                                                        int options)
{
    if (!panelPointer())
        panelPointer() = new ZBFindPanel;
    ZBFindPanel* panel = panelPointer();
    // Comes first: it stores the mode and options that setupValuesForSelBook reads, and fills the
    // find field before its text is selected below.
    panel->setupWindowForTextView_findMode_findOption(view, mode, options);
    panel->setupValuesForSelBook(book);
    panel->setupBookPopup(book);
    if (panel->mFindMode <= 2)
        if (QComboBox* c = panel->combo(11))
            c->lineEdit()->selectAll();
    panel->mWindow->show();
    panel->mWindow->raise();
    panel->mWindow->activateWindow();
    if (QComboBox* c = panel->combo(11))
        c->setFocus();
    return panel;
}

// Remembers the selection, so that the next post for the same view and range doesn't take it as a
// new find text. Without a panel nothing is kept.
void ZBFindPanel::saveLastFoundTextView(QWidget* view)
{
    if (ZBFindPanel* p = panelPointer()) {
        p->mLastFoundView = view;
        p->mLastFoundSelRange = selectionOf(view);
    }
}

void ZBFindPanel::deleteFindHistory()
{
    ZBFindHistory::findHistory().clearHistory();
}

ZBFindPanel::ZBFindPanel()
{
    mWindow = new QWidget(nullptr, Qt::Tool);
    Ui::Find form;
    form.setupUi(mWindow);
    mWindow->setObjectName(QStringLiteral("FindPanel"));
    // The find and replace texts are edited by the yen-to-backslash field editor.
    for (const char* name : {"find", "replace"})
        if (auto* box = mWindow->findChild<QComboBox*>(QLatin1String(name))) {
            auto* editor = new ZBYenToBSEditor(box);
            box->setLineEdit(editor);
            // The combo's default completer would extend typed text from the history lines, which
            // can hold a replace text and a regex mark too.
            box->setCompleter(nullptr);
        }
    setupCtrlOwnerWithWindow(mWindow);
    ZBFindHistory::findHistory().setupHistory();
    ZFindEngine& engine = sharedFindEngine();
    write_Text(combo(11)->lineEdit(), engine.findText());
    write_Text(combo(13)->lineEdit(), engine.replaceText());
    setBool_forTag(findAutoClosesWindow(), 100);
    setHidden_forTag(findAutoClosesWindow(), 2);
    setHidden_forTag(findAutoClosesWindow(), 3);

    for (long t : {1L, 2L, 3L, 4L, 21L, 31L, 32L, 51L, 61L, 7L, 8L, 9L, 53L, 54L, 100L})
        if (auto* b = qobject_cast<QAbstractButton*>(ctrlWithTag(t)))
            QObject::connect(b, &QAbstractButton::clicked, this, [this, t] { myAction(int(t)); });
    // activated is sent for user choices alone, so the setCurrentIndex in switchFindMode doesn't
    // lead back to myAction.
    QObject::connect(combo(41), &QComboBox::activated, this, [this] { myAction(41); });
    QObject::connect(combo(52), &QComboBox::activated, this, [this] { setup_FindButtons(); });
    QObject::connect(combo(22), &QComboBox::activated, this, [this] { setup_FindButtons(); });
    for (long t : {11L, 13L}) {
        QComboBox* c = combo(t);
        c->installEventFilter(this);
        QObject::connect(c->lineEdit(), &QLineEdit::textEdited, this, [this, t] { controlTextDidChange(t); });
        QObject::connect(c, &QComboBox::activated, this, [this, t](int index) {
            if (t == 11)
                comboBoxSelectionDidChange(index);
        });
    }
    // Return finishes a pending history choice before action 1 reads the fields. That clears the
    // flag, so editingFinished, which Qt sends next, does nothing.
    QObject::connect(combo(11)->lineEdit(), &QLineEdit::returnPressed, this, [this] {
        if (mFindComboWasSelected)
            findComboBox_DidFinish();
        myAction(1);
    });
    QObject::connect(combo(11)->lineEdit(), &QLineEdit::editingFinished, this, [this] {
        if (mFindComboWasSelected)
            myAction(11);
    });
    for (long t : {62L, 63L}) {
        auto* f = qobject_cast<QLineEdit*>(ctrlWithTag(t));
        QObject::connect(f, &QLineEdit::textEdited, this, [this, t] { myAction(int(t)); });
    }
    // Every window that becomes key refreshes the book controls; a closing document window
    // refreshes them once it is gone.
    qApp->installEventFilter(this);
    // With an interval of 0 it fires once control is back in the event loop; windows closed before
    // then share one refresh.
    mBookTimer = new QTimer(this);
    mBookTimer->setSingleShot(true);
    mBookTimer->setInterval(0);
    QObject::connect(mBookTimer, &QTimer::timeout, this, [this] { setup_AllButtons(); });
    switchFindMode(1);
}

ZBFindPanel::~ZBFindPanel()
{
    // Removed first, so that events sent while the window is being deleted don't reach this panel.
    qApp->removeEventFilter(this);
    delete mWindow;
    if (panelPointer() == this)
        panelPointer() = nullptr;
}

QComboBox* ZBFindPanel::combo(long tag) const
{
    return qobject_cast<QComboBox*>(ctrlWithTag(tag));
}

// Watches without taking anything: it returns false in all cases, so events still reach their
// targets. A press on the find combo refills the history list before it opens.
bool ZBFindPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::WindowActivate && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->isWindow()) {
        setup_AllButtons();
    } else if (event->type() == QEvent::Close && watched->isWidgetType() &&
               static_cast<QWidget*>(watched)->isWindow() && watched != mWindow) {
        if (!mBookTimer->isActive())
            mBookTimer->start();
    } else if (event->type() == QEvent::MouseButtonPress && (watched == combo(11) || watched == combo(13))) {
        if (watched == combo(11))
            setupHistoryComboBox();
    }
    return false;
}

QString ZBFindPanel::stringWithItemTag(long tag) const
{
    QWidget* c = ctrlWithTag(tag);
    QString s;
    if (auto* box = qobject_cast<QComboBox*>(c))
        s = box->lineEdit() ? box->lineEdit()->text() : box->currentText();
    else
        s = read_Text(c);
    return normalizedPastedString(s);
}

void ZBFindPanel::controlTextDidChange(long tag)
{
    if (QComboBox* c = combo(tag)) {
        QLineEdit* edit = c->lineEdit();
        const QString normal = normalizedPastedString(edit->text());
        if (normal != edit->text()) {
            // setText moves the cursor to the end, so the old place is put back, cut to the new
            // length: 5 becomes 4 when the text shrinks to 4 characters.
            const int cursor = edit->cursorPosition();
            edit->setText(normal);
            edit->setCursorPosition(std::min(cursor, int(normal.size())));
        }
    }
    setup_FindButtons();
    setup_GrepButtons();
}

// Puts one text in the find field and keeps the other in mPrevFindStr. With findEntersSelection
// on, the old find text is kept and the selection goes in, unless saveLastFoundTextView recorded
// that same selection; with it off, the field stays and the selection is kept. Selections that are
// empty or longer than 255 are ignored.
void ZBFindPanel::setupWindowForTextView_findMode_findOption(QWidget* view, int mode, int options)
{
    if (findEntersSelection()) {
        mPrevFindStr = stringWithItemTag(11);
        if (view && !(view == mLastFoundView && selectionOf(view) == mLastFoundSelRange)) {
            const ZRange sel = selectionOf(view);
            if (sel.length >= 1 && sel.length <= 255) {
                write_Text(combo(11)->lineEdit(), normalizedPastedString(selectedTextOf(view)));
                combo(11)->lineEdit()->selectAll();
            }
        }
    } else if (view) {
        const ZRange sel = selectionOf(view);
        if (sel.length >= 1 && sel.length <= 255)
            mPrevFindStr = normalizedPastedString(selectedTextOf(view));
    }
    mFindMode = mode;
    // Bit 0x200 belongs to tag 7, whose state myAction stores with setFindWraps, so a stored wrap
    // turns it on whatever the caller passed.
    mFindOption = options | (findWraps() ? 0x200 : 0);
}

void ZBFindPanel::setupValuesForSelBook(ZFindBook* book)
{
    const bool anyBooks = sources().booksWithSubFiles && !sources().booksWithSubFiles().empty();
    setEnabled_forTag(anyBooks, 21);
    if (!anyBooks)
        setBool_forTag(false, 21);
    setBool_forTag(book && (mFindOption & 0x80), 21);
    for (const auto& [t, bit] : kOptionTable)
        setBool_forTag(mFindOption & bit, t);
    // The two low bits are the index in this combo, 0 to 3.
    combo(52)->setCurrentIndex(mFindOption & 0x3);
    write_Text(ctrlWithTag(62), japaneseSpacingPunctuation(2));
    write_Text(ctrlWithTag(63), japaneseSpacingPunctuation(4));
    switchFindMode(mFindMode);
    setBool_forTag(findEntersSelection(), 31);
    setEnabled_forTag(mFindOption & 0x80, 22);
    setup_FindButtons();
}

void ZBFindPanel::setupBookPopup(ZFindBook* book)
{
    QComboBox* popup = combo(22);
    popup->clear();
    if (!sources().booksWithSubFiles)
        return;
    int selected = -1;
    for (const auto& [name, b] : sources().booksWithSubFiles()) {
        popup->addItem(name, QVariant::fromValue(static_cast<void*>(b)));
        if (b == book)
            selected = popup->count() - 1;
    }
    if (selected >= 0)
        popup->setCurrentIndex(selected);
}

// The pointer kept in the popup may be stale, so it is just compared with the present books and
// returned when one matches.
ZFindBook* ZBFindPanel::selectedBook() const
{
    QComboBox* popup = combo(22);
    if (popup->currentIndex() < 0)
        return nullptr;
    auto* book = static_cast<ZFindBook*>(popup->currentData().value<void*>());
    if (!book || !sources().booksWithSubFiles)
        return nullptr;
    for (const auto& entry : sources().booksWithSubFiles())
        if (entry.second == book)
            return book;
    return nullptr;
}

// Holds the mode to 1 to 7 and sets the controls that go with it; mode 3 is index 2 in the combo.
// The table must be applied before setup_GrepButtons, which may turn 52 and 53 off again in mode
// 2.
void ZBFindPanel::switchFindMode(int mode)
{
    mode = std::clamp(mode, 1, 7);
    combo(41)->setCurrentIndex(mode - 1);
    // Rows are modes 1 to 4, columns are tags 51 to 54: mode 2 enables 52 and 53, mode 3 just 51.
    static const bool enabled[4][4] = {
        {false, true, true, true}, {false, true, true, false}, {true, false, false, false}, {true, true, true, true}};
    if (mode <= 4)
        for (int k = 0; k < 4; ++k)
            setEnabled_forTag(enabled[mode - 1][k], 51 + k);
    mWindow->findChild<QGroupBox*>(QStringLiteral("optionBox"))->setVisible(mode <= 4);
    mWindow->findChild<QGroupBox*>(QStringLiteral("punctuationBox"))->setVisible(mode == 5);
    setEnabled_forTag(mode <= 2, 11);
    setEnabled_forTag(mode <= 2, 13);
    mFindMode = mode;
    setup_FindButtons();
    setup_GrepButtons();
}

void ZBFindPanel::setup_FindButtons()
{
    QWidget* view = sources().targetView ? sources().targetView() : nullptr;
    // Modes above 2 don't need a find text, so an empty field doesn't disable button 1.
    const bool find = mFindMode > 2 || !stringWithItemTag(11).isEmpty();
    setEnabled_forTag(find, 1);
    ZFindEngine& engine = sharedFindEngine();
    setEnabled_forTag(validateFindAction(engine, view, 5), 2);
    setEnabled_forTag(validateFindAction(engine, view, 6), 3);
    setEnabled_forTag(find && !boolForTag(21), 4);
}

void ZBFindPanel::setup_GrepButtons()
{
    if (mFindMode != 2)
        return;
    // A pattern that passes this test is treated as a command and turns 52 and 53 off; any other
    // text turns them on, as the table does for mode 2.
    const bool command = grepPatternIsValid(stringWithItemTag(11));
    setEnabled_forTag(!command, 52);
    setEnabled_forTag(!command, 53);
}

void ZBFindPanel::setup_AllButtons()
{
    setupBookPopup(nullptr);
    const bool anyBooks = combo(22)->count() > 0;
    setEnabled_forTag(anyBooks, 21);
    if (!anyBooks)
        setBool_forTag(false, 21);
    // Read after the box may have been cleared above, so the popup isn't enabled without books.
    setEnabled_forTag(boolForTag(21), 22);
    setup_FindButtons();
}

// Rebuilds mFindOption from the controls, starting from the old value so that bits without a
// control stay. The book and bit 0x80 go together: when selectedBook gives null, the bit is
// dropped and the engine gets no book.
void ZBFindPanel::readOptions()
{
    ZFindEngine& engine = sharedFindEngine();
    int options = mFindOption;
    ZFindBook* book = nullptr;
    if (boolForTag(21)) {
        options |= 0x80;
        book = selectedBook();
        if (!book)
            options &= ~0x80;
    } else {
        options &= ~0x80;
    }
    engine.setBook(book);
    for (const auto& [t, bit] : kOptionTable) {
        if (boolForTag(t))
            options |= bit;
        else
            options &= ~bit;
    }
    // The combo index replaces the two low bits: 0x203 with index 1 gives 0x201.
    options = (options & ~0x3) | (combo(52)->currentIndex() & 0x3);
    setJapaneseSpacingPunctuation(2, read_Text(ctrlWithTag(62)));
    setJapaneseSpacingPunctuation(4, read_Text(ctrlWithTag(63)));
    mFindOption = options;
}

void ZBFindPanel::myAction(int tag)
{
    ZFindEngine& engine = sharedFindEngine();
    switch (tag) {
    case 1:
    case 2:
    case 3:
    case 4: {
        readOptions();
        // Indexed by tag: tag 1 performs action 2, tag 2 action 5, tag 3 action 6 and tag 4 action
        // 4. Entry 0 isn't used.
        static const int actions[5] = {0, 2, 5, 6, 4};
        setFindWraps(boolForTag(7));
        setFindEntersSelection(boolForTag(31));
        engine.setFindParameters(uint8_t(mFindMode), uint16_t(mFindOption), stringWithItemTag(11),
                                 stringWithItemTag(13));
        if (findAutoClosesWindow())
            mWindow->hide();
        QWidget* view = sources().targetView ? sources().targetView() : nullptr;
        performFindAction(engine, view, actions[tag]);
        setup_FindButtons();
        return;
    }
    case 11:
        findComboBox_DidFinish();
        setup_FindButtons();
        return;
    case 21:
        if (boolForTag(21))
            mFindOption |= 0x80;
        else
            mFindOption &= ~0x80;
        setEnabled_forTag(boolForTag(21), 22);
        setup_FindButtons();
        return;
    case 31:
        setFindEntersSelection(boolForTag(31));
        // Swaps the field and the kept text: "foo" with "bar" kept becomes "bar" with "foo" kept,
        // and a second click swaps them back.
        if (!mPrevFindStr.isEmpty()) {
            const QString current = stringWithItemTag(11);
            write_Text(combo(11)->lineEdit(), mPrevFindStr);
            mPrevFindStr = current;
        }
        return;
    case 32: {
        const QString t = stringWithItemTag(11);
        if (t.isEmpty())
            return;
        // With "foo" in the field and "bar" kept, find becomes "bar", replace becomes "foo", and
        // "foo" is kept. With nothing kept, the find text stays.
        if (!mPrevFindStr.isEmpty())
            write_Text(combo(11)->lineEdit(), mPrevFindStr);
        mPrevFindStr = t;
        write_Text(combo(13)->lineEdit(), t);
        return;
    }
    case 41: switchFindMode(combo(41)->currentIndex() + 1); return;
    case 51:
        if ((mFindMode == 3 || mFindMode == 4) && sources().openPrefEditor)
            sources().openPrefEditor(mFindMode);
        return;
    case 62:
    case 63: setBool_forTag(true, 61); return;
    case 100:
        setFindAutoClosesWindow(boolForTag(100));
        setHidden_forTag(findAutoClosesWindow(), 2);
        setHidden_forTag(findAutoClosesWindow(), 3);
        return;
    default: setup_FindButtons(); return;
    }
}

void ZBFindPanel::setupHistoryComboBox()
{
    QComboBox* box = combo(11);
    // clear and setCurrentIndex(-1) wipe the edit field, so the typed text is saved here and put
    // back at the end.
    const QString current = box->lineEdit()->text();
    mHistoryIsInConstructing = true;
    box->clear();
    const QString separator = localizedString(QStringLiteral("FindDlog"), QStringLiteral("text-Replace"));
    const QString regexMark = localizedString(QStringLiteral("FindDlog"), QStringLiteral("text-RegEx"));
    const PlistArray& list = ZBFindHistory::findHistory().itemInfoList();
    // Lines are added in history order, so the index of a chosen line is also its index in the
    // list.
    for (size_t i = 0; i < list.size(); ++i) {
        QString find, replace;
        const int type = parseFindHistoryItem(list[i], &find, &replace);
        QString line = find;
        // An empty replace text still shows the separator; just an absent one is left out.
        if (!replace.isNull())
            line += separator + replace;
        if (type == 1)
            line += regexMark;
        box->addItem(line);
    }
    box->setCurrentIndex(-1);
    box->lineEdit()->setText(current);
    mHistoryIsInConstructing = false;
}

// Choosing a line puts all of it in the field, with replace text and regex mark;
// findComboBox_DidFinish then puts in the find text alone. Modes other than 2 go to 1 first, where
// the field is enabled.
void ZBFindPanel::comboBoxSelectionDidChange(int index)
{
    if (mHistoryIsInConstructing)
        return;
    if (mFindMode != 2)
        switchFindMode(1);
    mFindComboWasSelected = true;
    mChosenHistoryIndex = index;
    findComboBox_DidFinish();
}

void ZBFindPanel::findComboBox_DidFinish()
{
    if (!mFindComboWasSelected)
        return;
    mFindComboWasSelected = false;
    const PlistArray& list = ZBFindHistory::findHistory().itemInfoList();
    if (mChosenHistoryIndex < 0 || size_t(mChosenHistoryIndex) >= list.size())
        return;
    QString find, replace;
    const int type = parseFindHistoryItem(list[size_t(mChosenHistoryIndex)], &find, &replace);
    write_Text(combo(11)->lineEdit(), find);
    // An entry without a replace text leaves the replace field alone.
    if (!replace.isNull())
        write_Text(combo(13)->lineEdit(), replace);
    // Moves the entry to the front, for example from index 3 to 0, so texts and type are taken out
    // before it and the index is dropped afterwards.
    ZBFindHistory::findHistory().didSelectItemInfo(mChosenHistoryIndex);
    // An entry with neither flag keeps the present mode.
    if (type == 1)
        switchFindMode(2);
    else if (type == 0)
        switchFindMode(1);
    mChosenHistoryIndex = -1;
}
