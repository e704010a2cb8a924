/*
 * Plain-text pane where a property-list value is edited. The constructor registers handlers under
 * action names, so commands sent to the pane reach its text, while undo and redo try the text's
 * own history first and then the document's undo stack. Keyboard and input-method text pass
 * through separate overrides that can substitute yen signs before the base class inserts anything.
 * Edits stay in the pane until Shift or Control with Return hands them to the document.
 */
#include "MyEditorView.h"

#include "FindPanel.h"
#include "FontPanel.h"
#include "MyDocument.h"
#include "Preferences.h"

#include <QAction>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextCursor>
#include <QTextDocument>
#include <QUndoStack>

MyEditorView::MyEditorView(QWidget* parent) : ZBTextView(parent)
{
    setObjectName(QStringLiteral("EditorView"));
    setAcceptRichText(false);
    setLineWrapMode(QTextEdit::WidgetWidth);
    if (const std::optional<QFont> f = preferredEditorFont())
        setBaseFont(*f);
    addResponderAction(QStringLiteral("undo:"), [this](QObject*) {
        // With two typing steps pending, the first two undos revert text and the third steps the
        // document's stack.
        if (canUndoTyping())
            undo();
        else if (mDocument)
            mDocument->undoStack()->undo();
    });
    addResponderAction(QStringLiteral("redo:"), [this](QObject*) {
        if (canRedoTyping())
            redo();
        else if (mDocument)
            mDocument->undoStack()->redo();
    });
    addResponderAction(QStringLiteral("performFindPanelAction:"), [this](QObject* sender) {
        const QVariant tag = sender ? sender->property("tag") : QVariant();
        // A sender without a tag, or no sender at all, counts as tag 1 and shows the find panel.
        performFindPanelAction(tag.isValid() ? tag.toInt() : 1);
    });
    // The standard edit commands act on the pane's text while it has the focus.
    addResponderAction(QStringLiteral("copy:"), [this](QObject*) { QTextEdit::copy(); });
    addResponderAction(QStringLiteral("cut:"), [this](QObject*) { QTextEdit::cut(); });
    addResponderAction(QStringLiteral("paste:"), [this](QObject*) { QTextEdit::paste(); });
    addResponderAction(QStringLiteral("selectAll:"), [this](QObject*) { QTextEdit::selectAll(); });
    addResponderAction(QStringLiteral("centerSelectionInVisibleArea:"), [this](QObject*) { ensureCursorVisible(); });
    addResponderAction(QStringLiteral("changeFont:"), [this](QObject*) { changeFont(); });
}

void MyEditorView::changeFont()
{
    const QFont now = baseFont();
    const QFont chosen = FontPanel::shared().convertFont(now);
    if (chosen != now)
        setBaseFont(chosen);
}

QFont MyEditorView::baseFontOrDefault() const
{
    return baseFont();
}

void MyEditorView::setString(const QString& text)
{
    setPlainText(text.isNull() ? QString() : text);
    // The history must be empty after a load: otherwise undo could bring back the previous text,
    // and leftover steps would keep the command from reaching the document's stack.
    document()->clearUndoRedoStacks();
    moveCursor(QTextCursor::End);
}

bool MyEditorView::canUndoTyping() const
{
    return document()->isUndoAvailable();
}

bool MyEditorView::canRedoTyping() const
{
    return document()->isRedoAvailable();
}

// Tag 1 shows the panel, 2 searches forward, 3 backward, and 7 makes the selection the search
// string; other tags do nothing.
void MyEditorView::performFindPanelAction(int tag)
{
    const QString needle = FindPanel::findString();
    switch (tag) {
    case 1: FindPanel::showPanel(); break;
    case 2:
    case 3: {
        if (needle.isEmpty())
            return;
        QTextDocument::FindFlags flags;
        if (!(FindPanel::findOptions() & FindPanel::kIgnoreCase))
            flags |= QTextDocument::FindCaseSensitively;
        if (tag == 3)
            flags |= QTextDocument::FindBackward;
        // The search starts beyond the current selection, so repeating it moves to the next match.
        // It does not wrap, and a miss leaves the cursor where it was.
        const QTextCursor found = document()->find(needle, textCursor(), flags);
        if (!found.isNull())
            setTextCursor(found);
        break;
    }
    case 7:
        if (textCursor().hasSelection())
            FindPanel::setFindString(textCursor().selectedText());
        break;
    default: break;
    }
}

// Mirrors the undo and redo handlers: the item is enabled if either the text or the document can
// act. Change both together.
bool MyEditorView::validateItem(QAction* item)
{
    const QString action = actionName(item);
    if (action == u"undo:")
        return canUndoTyping() || (mDocument && mDocument->validateItem(item));
    if (action == u"redo:")
        return canRedoTyping() || (mDocument && mDocument->validateItem(item));
    return true;
}

void MyEditorView::keyPressEvent(QKeyEvent* event)
{
    const bool newline = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Tested before the base class sees the key, which would insert a line break. Return without
    // these modifiers still does.
    if (newline && (event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier))) {
        if (mDocument)
            mDocument->enterEditorValue();
        event->accept();
        return;
    }
    if (prefReplacesInputYenByBS() && event->text().contains(QChar(0xA5))) {
        insertPlainText(replaceYenSignWithBackslash(event->text()));
        event->accept();
        return;
    }
    ZBTextView::keyPressEvent(event);
}

void MyEditorView::inputMethodEvent(QInputMethodEvent* event)
{
    if (prefReplacesInputYenByBS() && event->commitString().contains(QChar(0xA5))) {
        // Only committed text is substituted. The copy must carry over the preedit, attributes and
        // replacement range, or the composition would lose its state.
        QInputMethodEvent replaced(event->preeditString(), event->attributes());
        replaced.setCommitString(replaceYenSignWithBackslash(event->commitString()), event->replacementStart(),
                                 event->replacementLength());
        ZBTextView::inputMethodEvent(&replaced);
        return;
    }
    ZBTextView::inputMethodEvent(event);
}

// Paste and drop both arrive here, bypassing the yen substitution. A null source or one without
// text inserts nothing.
void MyEditorView::insertFromMimeData(const QMimeData* source)
{
    // Pasted text takes the pane's font, never the source's look.
    if (source && source->hasText())
        insertPlainText(source->text());
}
