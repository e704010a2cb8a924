// A plain-text document of the layer's tests: UTF-8 text in a text edit, each typed change an
// undo step of the document.
#pragma once

#include "ZDocument.h"
#include "ZDocumentController.h"
#include "ZDocumentWindow.h"

#include <QTextEdit>
#include <QPrinter>
#include <QTextDocument>
#include <QUndoStack>

// Keeps the text twice, in text and in the editor once a window exists, and ties both to the undo
// stack. Typing reaches recordEdit through contentsChange and pushes a TextEditCommand whose first
// redo does nothing. Undo, redo and setTextUndoably go the other way, through
// TextEditCommand::apply, with mApplying set so that the editor's signal records no second step.
class TextDocument : public ZDocument {
public:
    QString text;
    QTextEdit* editor = nullptr;

    bool readFromData_ofType_error(const QByteArray& data, const QString&, QString*) override
    {
        text = QString::fromUtf8(data);
        mShown = text;
        // setPlainText emits contentsChange before it returns; without the flag, loading into an
        // open window would be pushed as a typed edit.
        mApplying = true;
        if (editor)
            editor->setPlainText(text);
        mApplying = false;
        return true;
    }
    std::optional<QByteArray> dataOfType_error(const QString&, QString*) override
    {
        // The editor wins over text when there is one; a document without a window writes what it
        // last read or was given.
        return (editor ? editor->toPlainText() : text).toUtf8();
    }
    // The text view of a new window (a program may give it one of its own kind).
    virtual QTextEdit* makeEditor(QWidget* parent) { return new QTextEdit(parent); }
    // Puts the text view into the window.
    virtual void installEditor(ZDocumentWindow* window) { window->setCentralWidget(editor); }
    QWidget* makeWindow() override
    {
        auto* w = new ZDocumentWindow;
        editor = makeEditor(w);
        editor->setAcceptRichText(false);
        editor->setObjectName(QStringLiteral("TextView"));
        mApplying = true;
        editor->setPlainText(text);
        mApplying = false;
        mShown = text;
        installEditor(w);
        w->resize(480, 320);
        // The view's own undo steps become the document's.
        editor->setUndoRedoEnabled(false);
        connect(editor->document(), &QTextDocument::contentsChange, this, [this](int, int removed, int added) {
            if (!mApplying && (removed || added))
                recordEdit();
        });
        return w;
    }
    // Replaces the whole text as one undo step.
    void setTextUndoably(const QString& t);
    bool canPrint() const override { return true; }
    bool printToPrinter(QPrinter& printer) override
    {
        QTextDocument doc(editor ? editor->toPlainText() : text);
        doc.print(&printer);
        return true;
    }

    static void registerType(ZDocumentController* dc)
    {
        dc->addDocumentType({QStringLiteral("Plain Text"),
                             {QStringLiteral("txt"), QStringLiteral("text")},
                             {QStringLiteral("text/plain")},
                             [] { return new TextDocument; },
                             true});
    }

private:
    void recordEdit();
    QString mShown;
    bool mApplying = false;
    friend class TextEditCommand;
};

class TextEditCommand : public QUndoCommand {
public:
    TextEditCommand(TextDocument* doc, QString before, QString after, bool applied)
        : QUndoCommand(QStringLiteral("Typing")),
          mDoc(doc),
          mBefore(std::move(before)),
          mAfter(std::move(after)),
          mSkipFirstRedo(applied)
    {
    }
    void undo() override { apply(mBefore); }
    void redo() override
    {
        // QUndoStack::push calls redo at once. A typed change is already in the editor, and
        // setting it again would move the cursor to the start, so that one call is used up here.
        if (mSkipFirstRedo) {
            mSkipFirstRedo = false;
            return;
        }
        apply(mAfter);
    }

private:
    void apply(const QString& t)
    {
        mDoc->mApplying = true;
        if (mDoc->editor)
            mDoc->editor->setPlainText(t);
        mDoc->text = t;
        mDoc->mShown = t;
        mDoc->mApplying = false;
    }
    // Not owned; the document has to outlive the commands on its stack.
    TextDocument* mDoc;
    QString mBefore, mAfter;
    bool mSkipFirstRedo;
};

inline void TextDocument::recordEdit()
{
    const QString now = editor ? editor->toPlainText() : text;
    // Taken before mShown and text are overwritten, since the signal comes after the change: with
    // "ab" shown and c typed, before is "ab" and now is "abc".
    const QString before = mShown.isNull() ? text : mShown;
    mShown = now;
    text = now;
    undoStack()->push(new TextEditCommand(this, before, now, true));
}

inline void TextDocument::setTextUndoably(const QString& t)
{
    const QString before = editor ? editor->toPlainText() : text;
    mShown = before;
    // With applied false the push itself runs apply(t), which fills the editor, text and mShown. A
    // t equal to the old text still adds a step.
    undoStack()->push(new TextEditCommand(this, before, t, false));
}
