// The editor pane of a Nodewell window: the selected leaf's value as text, with an undo of
// its own for typing. Shift- or Ctrl-Return commits the text to the node; a plain Return
// inserts a line break.
#pragma once

#include "ZBTextView.h"

class MyDocument;

class MyEditorView : public ZBTextView {
public:
    explicit MyEditorView(QWidget* parent = nullptr);

    void setDocument(MyDocument* document) { mDocument = document; }
    // Replaces the whole text (null: empty), puts the caret at the end and forgets the
    // typing steps.
    void setString(const QString& text);
    // The pane's font, from the preferences on first use.
    QFont baseFontOrDefault() const;
    // The pane's own text finding (tags of the find commands).
    void performFindPanelAction(int tag);
    bool validateItem(QAction* item) override;
    // The font panel chose a font: a different result becomes the font of the whole text.
    void changeFont();
    bool canUndoTyping() const;
    bool canRedoTyping() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    MyDocument* mDocument = nullptr;
    int mLastFindStart = 0;
};
