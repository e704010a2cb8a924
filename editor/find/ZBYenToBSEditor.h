// The text field of the find panel's find and replace boxes: text typed or pasted into it has
// every yen sign turned into a backslash and every line end into a line feed.
#pragma once

#include <QLineEdit>

class ZBYenToBSEditor : public QLineEdit {
public:
    explicit ZBYenToBSEditor(QWidget* parent = nullptr);
    // Inserts the text normalised, replacing the selection.
    void insertText(const QString& text);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
};
