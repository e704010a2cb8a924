/*
 * Shows text in a console window and keeps one console shared by the whole application. ZBConsole
 * owns the window, scrolls, prints and brings it to the front; its ZBConsoleView turns text values
 * into formatted document text, and a ZBConsoleFont holds the face, size and scale of that view.
 * Inserted and appended text alike goes through the view's insertText_atIndex. The view is
 * read-only until setEditable, and from then on a filter accepts the user's input only at the end
 * of the text, while text inserted by the program does not pass the filter.
 */
#include "ZBConsole.h"

#include "StringUtils.h"
#include "ZBGlobalDeleter.h"
#include "ZBInputDlog.h"
#include "ZBText.h"
#include "ZBTypesetter.h"
#include "ZFontTable.h"

#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QApplication>
#include <QFontMetricsF>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Process-wide starting values. Each ZBConsoleFont copies them when it is made, so a later change
// reaches new consoles and leaves existing ones alone.
struct ConsoleDefaults {
    QString font = QStringLiteral("Courier");
    double size = 12.0;
    double scale = 1.0;
};

ConsoleDefaults& defaults()
{
    static ConsoleDefaults d;
    return d;
}

// Held in a function so that the hook can be set before any view exists; awakeFromNib calls it.
std::function<void(ZBConsoleView*)>& awakeHook()
{
    static std::function<void(ZBConsoleView*)> hook;
    return hook;
}

std::function<bool(ZBConsoleView*, QAction*)>& validateHook()
{
    static std::function<bool(ZBConsoleView*, QAction*)> hook;
    return hook;
}

// A value that is missing or not a colour gives an invalid QColor, which the caller takes as
// leaving the colour alone.
QColor qColor(const PlistValue& v)
{
    const ZColor* c = v.objectAs<ZColor>();
    return c ? QColor::fromRgbF(float(c->red), float(c->green), float(c->blue), float(c->alpha)) : QColor();
}

// The console window answers the print command for its console.
class ConsoleWindow : public QWidget, public ZResponder {
public:
    explicit ConsoleWindow(ZBConsole* console) : mConsole(console)
    {
        addResponderAction(QStringLiteral("printDocument:"), [this](QObject* s) { mConsole->printDocument(s); });
    }

protected:
    void changeEvent(QEvent* event) override
    {
        if (event->type() == QEvent::ScreenChangeInternal)
            mConsole->windowDidChangeBackingProperties();
        // The event goes on to QWidget in every case, so its own handling of changes still takes
        // place.
        QWidget::changeEvent(event);
    }

private:
    // Not owned. The console owns this window, so the pointer holds for as long as the window
    // lives.
    ZBConsole* mConsole;
};

}  // namespace

// ---- ZBConsoleFont

ZBConsoleFont::ZBConsoleFont() : mZBFont(defaults().font), mBaseSize(defaults().size), mSizingScale(defaults().scale) {}

QString ZBConsoleFont::console_zbFont()
{
    return defaults().font;
}

// The three values are judged one by one, and an unusable one leaves its default unchanged. A
// scale of 1.256 becomes 1.26 and 0.004 becomes 0.01; a size of 11.6 becomes 12, while 0.4 rounds
// to 0 and is ignored.
void ZBConsoleFont::set_FontName_fontSize_sizingScale(const QString& name, double size, double scale)
{
    ConsoleDefaults& d = defaults();
    if (scale > 0)
        d.scale = std::max(std::round(scale * 100.0) / 100.0, 0.01);
    if (!name.isEmpty() && installedFontForName(name))
        d.font = name;
    const double rounded = std::round(size);
    if (rounded > 0)
        d.size = rounded;
}

void ZBConsoleFont::setDefaultFontName_fontSize_sizingScale(const QString& name, double size, double scale)
{
    set_FontName_fontSize_sizingScale(name, size, scale);
}

// Expresses an older setting that had only a size as a scale on the fixed size 12: 18 becomes size
// 12 at scale 1.5.
void ZBConsoleFont::setOldDefaultFontName_fontSize(const QString& name, double size)
{
    set_FontName_fontSize_sizingScale(name, 12.0, size / 12.0);
}

void ZBConsoleFont::getDefaultFontName_fontSize_sizingScale(QString* name, double* size, double* scale)
{
    if (name)
        *name = defaults().font;
    if (size)
        *size = defaults().size;
    if (scale)
        *scale = defaults().scale;
}

void ZBConsoleFont::saveFontName(const QString& name)
{
    if (installedFontForName(name))
        mZBFont = name;
}

// Stored without the rounding that the defaults get, and only for this console.
void ZBConsoleFont::saveSizingScale(double scale)
{
    if (scale > 0)
        mSizingScale = scale;
}

// Gives the base size without the scale, which the view applies as its own zoom. When the face
// cannot be found, the default fixed pitch font stands in at the same size.
QFont ZBConsoleFont::consoleNSFont() const
{
    if (std::optional<QFont> f = fontForName(mZBFont, mBaseSize))
        return *f;
    QFont fixed = defaultFixedPitchFont();
    fixed.setPointSizeF(mBaseSize);
    return fixed;
}

// Puts the scale into the point size itself, in whole points and never below 1. If
// screenPixelsForPoints returns 2 for the scale, a base size of 12 gives 24.
QFont ZBConsoleFont::tableFontForWindow() const
{
    QFont f = consoleNSFont();
    f.setPointSizeF(std::max(1.0, std::round(screenPixelsForPoints(mSizingScale) * mBaseSize)));
    return f;
}

// ---- ZBConsoleView

ZBConsoleView::ZBConsoleView(QWidget* parent) : ZBTextView(parent)
{
    addResponderAction(QStringLiteral("changeViewScaling:"),
                       [this](QObject* s) { changeViewScaling(qobject_cast<QAction*>(s)); });
    addResponderAction(QStringLiteral("toggleThinScrollers:"), [this](QObject*) { toggleThinScrollers(); });
    for (const char* name : {"scrollLineUp:", "scrollLineDown:", "scrollPageUp:", "scrollPageDown:"}) {
        const QString action = QString::fromLatin1(name);
        // The action name is captured by value because the handler runs long after the loop
        // variable is gone.
        addResponderAction(action, [this, action](QObject*) {
            if (action == QLatin1String("scrollLineUp:"))
                scrollLineUp();
            else if (action == QLatin1String("scrollLineDown:"))
                scrollLineDown();
            else if (action == QLatin1String("scrollPageUp:"))
                scrollPageUp();
            else
                scrollPageDown();
        });
    }
}

ZBConsoleView::~ZBConsoleView() = default;

void ZBConsoleView::setAwakeFromNibExtension(std::function<void(ZBConsoleView*)> hook)
{
    awakeHook() = std::move(hook);
}

void ZBConsoleView::setValidateMenuItemExtension(std::function<bool(ZBConsoleView*, QAction*)> hook)
{
    validateHook() = std::move(hook);
}

// Must run once before the view is used, since it makes the font object and the text attributes
// that the other methods rely on. The font object has to exist before apply_ConsoleFont, and the
// hook comes last so that it finds a finished view and can change any of it.
void ZBConsoleView::awakeFromNib()
{
    // Without this the document would record each inserted text for undo, and a long-running
    // console would keep growing by it.
    document()->setUndoRedoEnabled(false);
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setAcceptRichText(false);
    setArrowCursorInSelection(this);
    mConsoleFont = std::make_unique<ZBConsoleFont>();
    setTextContainerInset(4.0);
    apply_ConsoleFont();
    setSizingScale(this, mConsoleFont->consoleSizingScale());
    if (thinScrollersPreference())
        setSmallScrollers(this, 3, 3);
    if (awakeHook())
        awakeHook()(this);
}

void ZBConsoleView::apply_ConsoleFont()
{
    const QFont f = mConsoleFont->consoleNSFont();
    setBaseFont(f);
    setBaseTabInterval(paragraphStyleWithTabWidth(f, defaultTabWidthChars()).tabStopDistance());
    setTabMarginForFont(this, f);
    // The console's text has no attributes of its own beyond colours of the text values and
    // the arrow cursor over it.
    mTextAttributes = QTextCharFormat();
    setCursorAttribute(mTextAttributes, Qt::ArrowCursor);
    if (!document()->isEmpty()) {
        QTextCursor c(document());
        c.beginEditBlock();
        c.select(QTextCursor::Document);
        // This replaces the formats instead of merging them, so text already shown takes on the
        // plain attributes throughout.
        c.setCharFormat(mTextAttributes);
        c.endEditBlock();
    }
    setCurrentCharFormat(mTextAttributes);
    // One scroll step is one line at the zoomed size, and at least one pixel.
    verticalScrollBar()->setSingleStep(std::max(1, int(std::lround(QFontMetricsF(zoomedFont(f)).lineSpacing()))));
}

// Changes the text passed in. One character replaces one, so positions do not shift and the runs
// of an attributed text still fit the returned string.
QString ZBConsoleView::newAttributedString_FromText(ZBText& text) const
{
    text.replaceString_withString(QStringLiteral("\r"), QStringLiteral("\n"));
    return text.string();
}

// Takes the text by value because the line ends are converted in place. A negative index or one
// past the end means the end: with 10 characters, both -1 and 25 insert at 10.
void ZBConsoleView::insertText_atIndex(ZBText text, int64_t index)
{
    if (text.length() == 0)
        return;
    // Read before inserting, as the test at the end asks about the earlier state.
    const bool wasEmpty = document()->isEmpty();
    const QString plain = newAttributedString_FromText(text);
    QTextCursor c(document());
    const int64_t length = currentTextLength();
    c.setPosition(int(index < 0 || index > length ? length : index));
    if (text.isAttributed()) {
        const ZAttrString& attr = text.attributedString();
        attr.enumerateRuns(ZRange{0, uint64_t(attr.length())}, [&](const PlistDict& attrs, ZRange run) {
            // Each run starts from the console's own attributes and takes over only the two
            // colours; fonts and other attributes of the text are dropped.
            QTextCharFormat format = mTextAttributes;
            const QColor fg = qColor(attrs.value(ZAttr::ForegroundColor));
            const QColor bg = qColor(attrs.value(ZAttr::BackgroundColor));
            if (fg.isValid())
                format.setForeground(fg);
            if (bg.isValid())
                format.setBackground(bg);
            // The cursor stands behind what it has just inserted, so the runs follow one another
            // without the position being set again.
            c.insertText(plain.mid(qsizetype(run.location), qsizetype(run.length)), format);
        });
    } else {
        c.insertText(plain, mTextAttributes);
    }
    if (wasEmpty)
        setSizingScale(this, mConsoleFont->consoleSizingScale());
}

void ZBConsoleView::appendText(const ZBText& text)
{
    insertText_atIndex(text, -1);
}

void ZBConsoleView::appendString(const QString& string)
{
    appendText(ZBText::textWithStr_isMutable(string, false));
}

void ZBConsoleView::clearText()
{
    clear();
    // Clearing the document can reset the current format, so the console's attributes are put back
    // for the text that follows.
    setCurrentCharFormat(mTextAttributes);
}

int64_t ZBConsoleView::currentTextLength() const
{
    // Qt counts the closing paragraph mark as a character: an empty document has 1 and "abc" has
    // 4, which give 0 and 3 here.
    return std::max(0, document()->characterCount() - 1);
}

void ZBConsoleView::changeFont(const QFont& chosen)
{
    // Only the face is taken; the console keeps its size.
    mConsoleFont->saveFontName(suiteNameOfFont(chosen));
    apply_ConsoleFont();
}

void ZBConsoleView::changeViewScaling(QAction* item)
{
    if (!item)
        return;
    const double scale = askViewScaling(item, window(), sizingScale(this));
    if (scale > 0) {
        // Saved as well as applied, because displayDidChange and the first insertion into an empty
        // console set the view back to the saved scale.
        mConsoleFont->saveSizingScale(scale);
        setSizingScale(this, scale);
    }
}

void ZBConsoleView::toggleThinScrollers()
{
    toggleSmallScrollers(this, 3);
}

void ZBConsoleView::displayDidChange()
{
    setSizingScale(this, mConsoleFont->consoleSizingScale());
}

// Scrolling and scaling items are decided here and never reach the hook. The thin scrollers item
// only gets its check mark here, and then the hook decides on it as on all the rest; without a
// hook they are enabled.
bool ZBConsoleView::validateItem(QAction* item)
{
    bool enabled = false;
    if (validateScrollMenuItem_enabled(this, item, &enabled))
        return enabled;
    const QString action = actionName(item);
    if (action == QLatin1String("changeViewScaling:"))
        return updateViewScalingMenuItem(item, sizingScale(this));
    if (action == QLatin1String("toggleThinScrollers:"))
        setItemState(item, smallScrollers(this) != 0 ? 1 : 0);
    return validateHook() ? validateHook()(this, item) : true;
}

// A read-only view refuses silently, a refusal by the filter beeps. Without a filter an editable
// view accepts every range.
bool ZBConsoleView::mayEdit(ZRange range)
{
    if (isReadOnly())
        return false;
    if (mEditFilter && !mEditFilter(range)) {
        QApplication::beep();
        return false;
    }
    return true;
}

// Works out beforehand which range the key would change and drops the event if that range may not
// be edited. With the caret at 10 and no selection, Backspace asks for one character at 9, Delete
// for one at 10, and a typed letter for an empty range at 10. Cursor movement and copying are not
// checked.
void ZBConsoleView::keyPressEvent(QKeyEvent* event)
{
    if (!isReadOnly()) {
        const QTextCursor c = textCursor();
        uint64_t start = uint64_t(c.selectionStart());
        uint64_t length = uint64_t(c.selectionEnd() - c.selectionStart());
        const bool erases =
            event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete || event->matches(QKeySequence::Cut);
        const bool types = !event->text().isEmpty() && event->text().at(0).isPrint();
        if (erases && length == 0) {
            if (event->key() == Qt::Key_Backspace && start > 0)
                start -= 1;
            length = 1;
        }
        if ((erases || types || event->matches(QKeySequence::Paste)) && !mayEdit(ZRange{start, length}))
            return;
    }
    ZBTextView::keyPressEvent(event);
}

void ZBConsoleView::inputMethodEvent(QInputMethodEvent* event)
{
    // Only committed text changes the document, so the composing stage passes unchecked.
    if (!isReadOnly() && !event->commitString().isEmpty()) {
        const QTextCursor c = textCursor();
        if (!mayEdit(ZRange{uint64_t(c.selectionStart()), uint64_t(c.selectionEnd() - c.selectionStart())}))
            return;
    }
    ZBTextView::inputMethodEvent(event);
}

// Catches pasting that does not come from a key press, such as from a menu. A refused paste key
// stops in keyPressEvent and does not get here, so it beeps once.
void ZBConsoleView::insertFromMimeData(const QMimeData* source)
{
    const QTextCursor c = textCursor();
    if (!mayEdit(ZRange{uint64_t(c.selectionStart()), uint64_t(c.selectionEnd() - c.selectionStart())}))
        return;
    ZBTextView::insertFromMimeData(source);
}

// ---- ZBConsole

ZBConsole::ZBConsole(const QString& nibName)
{
    auto window = std::make_unique<ConsoleWindow>(this);
    window->setObjectName(nibName);
    window->setWindowTitle(nibName);
    window->resize(560, 380);
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    // The view belongs to the window as its Qt child; mTextView only points to it and is valid as
    // long as mWindow.
    mTextView = new ZBConsoleView(window.get());
    layout->addWidget(mTextView);
    mWindow = std::move(window);
    mTextView->awakeFromNib();
    // Has to follow awakeFromNib, which sets up the attributes that clearText restores.
    mTextView->clearText();
    mAutoScrollsToLast = true;
}

ZBConsole::~ZBConsole()
{
    mAutoScrollsToLast = false;
    // Deleting the timer stops a pending delayedMakeFront, which would otherwise be able to reach
    // for a window that is going away.
    delete mFrontMaker;
    mFrontMaker = nullptr;
}

// Opens the view for typing but limits the user to the end of the text, so output already shown
// cannot be altered by hand. The filter refers to this console, which owns the window and with it
// the view.
void ZBConsole::setEditable()
{
    mTextView->setReadOnly(false);
    mTextView->setTextInteractionFlags(Qt::TextEditorInteraction);
    mTextView->setEditFilter([this](ZRange r) { return textView_shouldChangeTextInRange(r); });
}

int64_t ZBConsole::currentTextLength() const
{
    return mTextView->currentTextLength();
}

void ZBConsole::inputConfirmed(QObject*) {}

// Unlike appending, this does not scroll, even while automatic scrolling is on.
void ZBConsole::insertText_atIndex(const ZBText& text, int64_t index)
{
    mTextView->insertText_atIndex(text, index);
}

void ZBConsole::appendText_withEOL(const ZBText& text, bool withEOL)
{
    // Empty text adds nothing, not even a line end. Otherwise "done" becomes "done" with a line
    // break, and text that already ends in one gets no second.
    if (text.string().isEmpty())
        return;
    mTextView->appendText(text);
    if (withEOL && !endsWithLineBreak(text.string()))
        mTextView->appendString(QStringLiteral("\n"));
    if (mAutoScrollsToLast)
        scrollToLast();
}

void ZBConsole::appendText(const ZBText& text)
{
    appendText_withEOL(text, false);
}

void ZBConsole::appendString(const QString& string)
{
    appendText(ZBText::textWithStr_isMutable(string, false));
}

void ZBConsole::clearText()
{
    mTextView->clearText();
}

// Moves the view's own cursor, so a selection made by the user is lost. In an editable console the
// caret ends where typing is accepted.
void ZBConsole::scrollToLast()
{
    QTextCursor c(mTextView->document());
    c.movePosition(QTextCursor::End);
    mTextView->setTextCursor(c);
    mTextView->ensureCursorVisible();
}

void ZBConsole::scrollToFirst()
{
    // A new cursor stands at the start of the document, so it needs no moving.
    QTextCursor c(mTextView->document());
    mTextView->setTextCursor(c);
    mTextView->ensureCursorVisible();
}

// Copied from the shared console settings on first use, so that changes stay with this console
// until a print succeeds.
ZPrintInfo& ZBConsole::printInfo()
{
    if (!mPrintInfo)
        mPrintInfo = copyPrintInfo(consolePrintInfo());
    return *mPrintInfo;
}

void ZBConsole::printWindow(QObject*)
{
    ZBPrintTextView::printViewForTextView(mTextView)->printWithPrintInfo_delegate(printInfo(), this);
}

void ZBConsole::printDocument(QObject* sender)
{
    printWindow(sender);
}

// After a successful print the settings used become those of this console and the shared ones,
// which consoles without a copy of their own will start from. A failed or cancelled print changes
// neither.
void ZBConsole::didFinishPrintOperation_withSuccess(const ZPrintInfo& used, bool success)
{
    if (!success)
        return;
    mPrintInfo = copyPrintInfo(used);
    setConsolePrintInfo(used);
}

void ZBConsole::makeFront()
{
    mWindow->show();
    mWindow->raise();
    mWindow->activateWindow();
}

// Without immediately, requests within 100 ms are merged: ten messages in quick succession raise
// the window once. An immediate request leaves a pending timer running, so the window is raised
// again when it fires.
void ZBConsole::makeFrontImmediately(bool immediately)
{
    if (immediately) {
        makeFront();
        return;
    }
    if (mFrontMaker)
        return;  // merged into the pending request
    mFrontMaker = new QTimer(this);
    mFrontMaker->setSingleShot(true);
    connect(mFrontMaker, &QTimer::timeout, this, [this] { delayedMakeFront(); });
    mFrontMaker->start(100);
}

void ZBConsole::delayedMakeFront()
{
    if (mFrontMaker) {
        // This runs inside the timer's own signal, where deleting the sender directly is not
        // allowed. Clearing the pointer lets the next request start a new timer.
        mFrontMaker->deleteLater();
        mFrontMaker = nullptr;
    }
    makeFront();
}

bool ZBConsole::isVisible() const
{
    return mWindow->isVisible();
}

void ZBConsole::closeWindow()
{
    // Text can still be appended after closing, but the view no longer follows it.
    mAutoScrollsToLast = false;
    mWindow->close();
}

// The change must start at or behind the end. With 10 characters, an insertion at 10 is accepted,
// while replacing the character at 9 is refused.
bool ZBConsole::textView_shouldChangeTextInRange(ZRange range)
{
    return int64_t(range.location) >= currentTextLength();
}

void ZBConsole::windowDidChangeBackingProperties()
{
    mTextView->displayDidChange();
}

// ---- the application console

namespace {
// Null until the console is first needed and again after the global deleter has run; the length
// functions below rely on this.
ZBConsole* gAppConsole = nullptr;
}

// Creates widgets on the first call, so it needs a running QApplication and the GUI thread. The
// window is made but not shown.
ZBConsole* sharedAppConsole()
{
    if (!gAppConsole) {
        gAppConsole = new ZBConsole(QStringLiteral("Console"));
        gAppConsole->window()->setProperty("zbExcludedFromWindowsMenu", true);
        registerGlobalDeleter(
            [](void* console) {
                delete static_cast<ZBConsole*>(console);
                // Cleared so that later questions about length find no console instead of a
                // deleted one.
                gAppConsole = nullptr;
            },
            gAppConsole);
    }
    return gAppConsole;
}

// Each text ends up on a line of its own. An empty string with bringToFront only shows the
// console; an empty string without it does not even create one.
void appendAppConsoleText(const QString& string, bool bringToFront)
{
    if (!string.isEmpty() || bringToFront) {
        ZBConsole* console = sharedAppConsole();
        if (!string.isEmpty())
            console->appendText_withEOL(ZBText::textWithStr_isMutable(string, false), true);
        if (bringToFront)
            console->makeFrontImmediately(false);
    }
}

// Adds no line end and does not show the window; an index out of range inserts at the end.
void insertAppConsoleText(const QString& string, int64_t index)
{
    if (!string.isEmpty())
        sharedAppConsole()->insertText_atIndex(ZBText::textWithStr_isMutable(string, false), index);
}

void showAppConsole()
{
    sharedAppConsole()->makeFrontImmediately(false);
}

int64_t appConsoleTextLength()
{
    // Asks the pointer directly, because sharedAppConsole would build a whole window just to
    // report 0.
    return gAppConsole ? gAppConsole->currentTextLength() : 0;
}

bool appConsoleHasText()
{
    return gAppConsole && gAppConsole->currentTextLength() > 0;
}
