/*
 * Sends text from the keyboard, the clipboard, input methods, drops and the context menu through
 * normalizedPastedString before it enters the field. Where normalising would change nothing, typed
 * and composed text goes on to QLineEdit untouched.
 */
#include "ZBYenToBSEditor.h"

#include "StringUtils.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>

ZBYenToBSEditor::ZBYenToBSEditor(QWidget* parent) : QLineEdit(parent) {}

void ZBYenToBSEditor::insertText(const QString& text)
{
    insert(normalizedPastedString(text));
}

void ZBYenToBSEditor::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Paste)) {
        if (!isReadOnly())
            insertText(QGuiApplication::clipboard()->text());
        event->accept();
        return;
    }
    const QString typed = event->text();
    // Text typed with Control or Meta held is left to QLineEdit, which needs it for its shortcuts,
    // and so are unprintable keys such as Return.
    if (!typed.isEmpty() && !(event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) && typed.at(0).isPrint()) {
        const QString normal = normalizedPastedString(typed);
        if (normal != typed) {
            if (!isReadOnly())
                insertText(typed);
            event->accept();
            return;
        }
    }
    QLineEdit::keyPressEvent(event);
}

void ZBYenToBSEditor::inputMethodEvent(QInputMethodEvent* event)
{
    const QString commit = event->commitString();
    const QString normal = normalizedPastedString(commit);
    if (normal == commit) {
        QLineEdit::inputMethodEvent(event);
        return;
    }
    // The commit string is replaced in a copy of the event that keeps the preedit text, its
    // attributes and the replacement span, so a composition still in progress is not disturbed.
    QInputMethodEvent changed(event->preeditString(), event->attributes());
    changed.setCommitString(normal, event->replacementStart(), event->replacementLength());
    QLineEdit::inputMethodEvent(&changed);
    event->accept();
}

void ZBYenToBSEditor::dropEvent(QDropEvent* event)
{
    if (event->mimeData() && event->mimeData()->hasText() && !isReadOnly()) {
        // The text goes in under the pointer. Setting the cursor position also drops the
        // selection, so a drop does not replace selected text.
        setCursorPosition(cursorPositionAt(event->position().toPoint()));
        insertText(event->mimeData()->text());
        event->acceptProposedAction();
        return;
    }
    QLineEdit::dropEvent(event);
}

void ZBYenToBSEditor::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = createStandardContextMenu();
    // The menu's Paste goes through the normalisation too.
    for (QAction* a : menu->actions())
        if (a->objectName() == QLatin1String("edit-paste")) {
            // The standard paste connection has to go first, or one click would paste twice, once
            // without normalising.
            QObject::disconnect(a, &QAction::triggered, nullptr, nullptr);
            QObject::connect(a, &QAction::triggered, this,
                             [this] { insertText(QGuiApplication::clipboard()->text()); });
        }
    menu->exec(event->globalPos());
    delete menu;
}
