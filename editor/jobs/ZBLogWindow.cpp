/*
 * Shows a typeset job's TeX log and links its errors to the source text. The window decides what a
 * finished pass leads to, while the view holds the text, colours the error lines and turns clicks
 * into jumps. After a pass, loadLog fills the view from the parser, scrolls to the first marked
 * error, sets the document's status and may send the editor to the error. Positions are character
 * offsets in the parser's log text and serve unchanged as positions in the view's document, so the
 * view must hold exactly that text. The job and the parser are plain pointers that have to outlive
 * the window.
 */
#include "ZBLogWindow.h"

#include "ZBTeXJob.h"
#include "ZJobHandler.h"
#include "ZLogParser.h"
#include "ZBJobDocument.h"

#include "ZBFileRef.h"
#include "ZResponder.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPalette>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>

ZBLogWindow::ZBLogWindow(ZBTeXJob* job, ZLogParser* parser)
    : ZBTextConsole(QStringLiteral("LogWindow")), mJob(job), mLogParser(parser)
{
    setAutoScrollsToLast(false);
    mLogView = std::make_unique<ZBLogView>(this, consoleView());
    setWindowTitle();
    mLogView->setup_Color();
}

ZBLogWindow::~ZBLogWindow() = default;

// Any other type gives an invalid colour, which loadLog_FromLogParser takes as the sign to leave
// the line uncoloured.
QColor ZBLogWindow::colorForType(const QString& type)
{
    if (type == QLatin1String("hilite"))
        return QColor(255, 0, 0);
    if (type == QLatin1String("menu"))
        return QColor::fromRgbF(1.0f, 0.0f, 2.0f / 3.0f, 1.0f);
    return QColor();
}

// Runs again on each load, because the log file may not exist yet when the window is built; until
// it does, the job's name stands in.
void ZBLogWindow::setWindowTitle()
{
    const ZBFileRefPtr log = mLogParser->logFile();
    if (log && log->fileExists() && !log->filePath().isEmpty()) {
        window()->setWindowFilePath(log->filePath());
        window()->setWindowTitle(log->fileName());
    } else {
        window()->setWindowTitle(QStringLiteral("%1 - Log").arg(mJob->jobName()));
    }
}

void ZBLogWindow::close()
{
    closeWindow();
}

// Takes over the result of a pass. A "hilite" error with a TeX line above 0 brings a hidden window
// to the front, unless the handler has a flash request; a window already in view scrolls to it
// even then. An empty log changes nothing, not even the document's status.
void ZBLogWindow::loadLog()
{
    if (mLogParser->logText().isEmpty())
        return;
    setWindowTitle();
    const ZBTeXErrorPtr first = mLogParser->firstMarkedError();
    const bool hilite = first && first->type() == QLatin1String("hilite");
    ZJobHandler* handler = mJob->jobHandler();
    const bool flash = handler && handler->flashRequest();
    bool scroll = isVisible() && hilite && first->errTeXLine() > 0;
    if (hilite && !flash && first->errTeXLine() > 0) {
        if (!isVisible())
            makeFront();
        scroll = true;
    }
    mLogView->loadLog_FromLogParser(mLogParser);
    if (first && scroll)
        mLogView->scroll_ToLogPos(first->logTextPos());
    if (handler && jobHost() && handler->requestFile()) {
        ZBTeXDocument* d = jobHost()->documentWithFRef(handler->requestFile());
        // No marked error gives 0, a "hilite" one 2 (error), any other first error 3 (warning).
        if (auto* doc = dynamic_cast<ZBJobDocument*>(d))
            doc->setTeXStatus(!first ? 0 : hilite ? 2 : 3);
    }
    // The editor is sent along just for an input path that begins with a dot, and not during a
    // flash request.
    if (handler && hilite && first->inputPath().startsWith('.') && !flash)
        mJob->gotoTeXError(first);
}

// Shows the log again on request: unlike loadLog it leaves the document's status, the scrolling to
// an error and the editor alone.
void ZBLogWindow::reopen()
{
    if (mLogParser->logText().isEmpty())
        return;
    setWindowTitle();
    mLogView->loadLog_FromLogParser(mLogParser);
    if (!isVisible())
        makeFront();
}

void ZBLogWindow::makeFront()
{
    ZBTextConsole::makeFront();
}

void ZBLogWindow::gotoTeXErrorLine(QAction* item)
{
    // The stored address is compared with the errors of the current list and not dereferenced, so
    // an item whose error has gone does not lead to freed memory.
    const quintptr wanted = item->property("zbTeXError").value<quintptr>();
    for (const ZBTeXErrorPtr& e : mJob->texErrorList())
        if (quintptr(e.get()) == wanted) {
            mLogView->scroll_ToLogPos(e->logTextPos());
            mJob->gotoTeXError(e);
            return;
        }
}

void ZBLogWindow::clearAllText(QObject*)
{
    clearText();
}

void ZBLogWindow::selectLineAt(int64_t position)
{
    QTextCursor c(consoleView()->document());
    const int length = int(consoleView()->currentTextLength());
    // Clamped because a text cursor refuses a position outside the document and would stay where
    // it was.
    c.setPosition(std::clamp(int(position), 0, length));
    c.movePosition(QTextCursor::StartOfBlock);
    c.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    consoleView()->setTextCursor(c);
    consoleView()->ensureCursorVisible();
}

// ---- the view

ZBLogView::ZBLogView(ZBLogWindow* owner, ZBConsoleView* view) : mOwner(owner), mView(view)
{
    mView->viewport()->installEventFilter(this);
    mView->installEventFilter(this);
}

ZBLogView::~ZBLogView() = default;

ZBTeXJob* ZBLogView::texJob() const
{
    return mOwner->texJob();
}

void ZBLogView::setup_Color()
{
    QPalette p = mView->palette();
    QColor c = p.color(QPalette::Highlight).toRgb();
    // Lifts each dark component of the selection colour to one half so that coloured log text
    // stays readable on it: (0, 0, 1) becomes (0.5, 0.5, 1), with black as the selected text's
    // colour.
    if (c.redF() < 0.5 || c.greenF() < 0.5 || c.blueF() < 0.5) {
        c.setRgbF(std::max(c.redF(), 0.5f), std::max(c.greenF(), 0.5f), std::max(c.blueF(), 0.5f), c.alphaF());
        p.setColor(QPalette::Highlight, c);
        p.setColor(QPalette::HighlightedText, Qt::black);
        mView->setPalette(p);
    }
}

void ZBLogView::scroll_ToLineIndex(int64_t index)
{
    const QTextBlock block = mView->document()->findBlockByNumber(int(std::max<int64_t>(0, index)));
    if (!block.isValid())
        return;
    QTextCursor c(block);
    mView->setTextCursor(c);
    // the line at the top
    mView->verticalScrollBar()->setValue(mView->verticalScrollBar()->maximum());
    mView->ensureCursorVisible();
}

void ZBLogView::loadLog_FromLogParser(ZLogParser* parser)
{
    // Only a window in view has a first visible line to keep; laying out a long log for one
    // out of view would only cost time.
    const bool shown = mView->isVisible();
    const int firstVisibleLine = shown ? mView->cursorForPosition(QPoint(0, 0)).blockNumber() : 0;
    mView->clearText();
    mView->appendString(parser->logText());
    if (shown)
        scroll_ToLineIndex(firstVisibleLine);
    QTextDocument* doc = mView->document();
    for (const ZBTeXErrorPtr& e : parser->texErrorList()) {
        if (e->logTextPos() < 0)
            continue;
        const QColor colour = ZBLogWindow::colorForType(e->type());
        if (!colour.isValid())
            continue;
        // The offset fits the document because the view was cleared before the parser's text went
        // in.
        const QTextBlock block = doc->findBlock(int(e->logTextPos()));
        if (!block.isValid())
            continue;
        QTextCursor c(block);
        c.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        QTextCharFormat f;
        f.setForeground(colour);
        c.mergeCharFormat(f);
    }
}

QColor ZBLogView::lineColor(int64_t lineIndex) const
{
    const QTextBlock block = mView->document()->findBlockByNumber(int(lineIndex));
    // A block's length counts its separator, so an empty line has length 1 and no character to ask
    // for a colour.
    if (!block.isValid() || block.length() <= 1)
        return QColor();
    QTextCursor c(block);
    // A cursor reports the format of the character before it, so it must stand behind the line's
    // first character.
    c.movePosition(QTextCursor::NextCharacter);
    const QBrush b = c.charFormat().foreground();
    return b.style() == Qt::NoBrush ? QColor() : b.color();
}

void ZBLogView::scroll_ToLogPos(int64_t position)
{
    if (position < 1)
        return;
    mOwner->selectLineAt(position);
}

bool ZBLogView::jumpToEditorForClickLocation(int64_t position)
{
    if (position < 0)
        position = mView->textCursor().selectionStart();
    // Scans the text now shown instead of using the parser's stored list, and takes the last error
    // found for the position.
    const QStringList lines = mView->toPlainText().split(QLatin1Char('\n'));
    ZBTeXErrorList found;
    ZBTeXJob* job = texJob();
    if (!job || !job->logParser().scanErrors(&lines, nullptr, &found, position) || found.empty())
        return false;
    job->gotoTeXError(found.back());
    return true;
}

void ZBLogView::receiveDocumentLine_charOffset(int64_t line, int64_t)
{
    const QTextBlock block = mView->document()->findBlockByNumber(int(std::max<int64_t>(0, line - 1)));
    if (block.isValid())
        mOwner->selectLineAt(block.position());
}

QMenu* ZBLogView::menuForEvent()
{
    QMenu* menu = mView->createStandardContextMenu();
    menu->addSeparator();
    QAction* errors = menu->addAction(QStringLiteral("TeX Errors"));
    errors->setProperty("tag", 2);
    updateTeXErrorSubmenu(errors, texJob());
    if (QMenu* sub = errors->menu()) {
        for (QAction* a : sub->actions())
            QObject::connect(a, &QAction::triggered, mView, [this, a] { mOwner->gotoTeXErrorLine(a); });
    }
    return menu;
}

bool ZBLogView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == mView->viewport() && event->type() == QEvent::MouseButtonPress) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton && (mouse->modifiers() & Qt::ControlModifier)) {
            const int pos = mView->cursorForPosition(mouse->position().toPoint()).position();
            jumpToEditorForClickLocation(pos);
            // Consuming the press keeps the view from moving its cursor or selection on a
            // Control-click.
            return true;
        }
    }
    if (event->type() == QEvent::ContextMenu) {
        auto* e = static_cast<QContextMenuEvent*>(event);
        QMenu* menu = menuForEvent();
        // popup returns at once, so the menu has to outlive this call and delete itself when it
        // closes.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(e->globalPos());
        return true;
    }
    return false;
}
