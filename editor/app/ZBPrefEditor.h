// The editor windows of the text preferences: one window per preference, titled after it, with
// a help panel of its explanation, Save (which hands the value to the preference and keeps the
// window open) and undo of every change. The kinds: the text editor (kind 0), the table editor
// (kind 1) and the outline editor (kind 2).
#pragma once

#include "PlistValue.h"
#include "ZBApplication.h"
#include "ZBStyleTarget.h"
#include "ZResponder.h"

#include <QLineEdit>
#include <QObject>
#include <QPointer>

#include <memory>
#include <vector>

class QAbstractItemView;
class QModelIndex;
class QPlainTextEdit;
class QTableView;
class QUndoStack;
class ZPListPref;
class ZBConsoleFont;
class QFont;
class ZBTablePrefModel;

class ZBPrefEditorHelp {
public:
    ZBPrefEditorHelp(ZPListPref& pref, QWidget* ownerWindow);
    ~ZBPrefEditorHelp();
    // Below the window when there is room, else above, else over its top part.
    void adjustFrameToOwnerWindow(QWidget* window);
    void openPanel();
    QWidget* window() const { return mWindow.get(); }
    QPlainTextEdit* textView() const { return mTextView; }

private:
    std::unique_ptr<QWidget> mWindow;
    QPlainTextEdit* mTextView = nullptr;
};

class ZBPrefEditor : public QObject, public ZResponder {
public:
    ZBPrefEditor(const QString& formTitle, ZPListPref& pref);
    ~ZBPrefEditor() override;

    virtual void setContentObject(const PlistValue& value) = 0;
    virtual PlistValue contentObject() const = 0;
    virtual bool confirmSaving() { return true; }
    virtual QAbstractItemView* listView() const { return nullptr; }
    virtual QPlainTextEdit* textView() const { return nullptr; }

    void openEditor();
    // 2 Save, 4 help; the kinds add theirs.
    virtual void myAction(long tag);
    QWidget* window() const { return mWindow; }
    QUndoStack* undoStack() const { return mUndo; }
    ZPListPref& ownerPref() const { return mOwnerPref; }
    ZBPrefEditorHelp* helpPanel() const { return mHelpPanel.get(); }
    // The editors open now, by preference key.
    static ZBPrefEditor* openEditorForKey(const QString& key);
    // The editor of the preference's kind with its value.
    static ZBPrefEditor* makeEditorForPref(ZPListPref& pref);

    bool validateItem(QAction* item) override;
    // The editor's own font: the console font at its sizing scale, kept apart from documents.
    QFont editorFont() const;
    double sizingScale() const;
    // Applies the editor's font to its views; the list editors add their list.
    virtual void resetBaseFont();
    void changeViewScaling(QAction* item);
    void toggleThinScrollers();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Buttons of the form by tag go to myAction.
    void connectButtons();

protected:
    // The window's frame is kept in the cache preferences under "PrefEditor: <key>".
    void restoreFrame();
    void saveFrame();

    QPointer<QWidget> mWindow;
    bool mFrameRestored = false;
    std::unique_ptr<ZBConsoleFont> mConsoleFont;
    ZPListPref& mOwnerPref;
    QUndoStack* mUndo;
    std::unique_ptr<ZBPrefEditorHelp> mHelpPanel;
};

// The field editor of table cells: Alt+Return gives "⏎", Ctrl+Tab "⇥" (Alt+Tab belongs to the
// window manager); Return and Tab still end the edit.
class ZBCellEditor : public QLineEdit {
public:
    explicit ZBCellEditor(QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;
};

// The field editor of the "menukey" column: the next key press becomes the cell's menu key, and
// a key the main menus already use for another item is warned about below the cell.
class ZBMenuKeyEditor : public QLineEdit, public ZBKeyEventObserver {
public:
    ZBMenuKeyEditor(QWidget* parent, std::function<QString()> editedTitle, QAbstractItemView* list);
    ~ZBMenuKeyEditor() override;
    QWidget* window() const override { return QLineEdit::window(); }
    bool acceptMenuKeyRep(const QString& display) override;
    // The warning for the key, hidden when the title is null or the edited item's own.
    void menukey_isUsedWithMenuTitle(const QString& display, const QString& title);

protected:
    bool event(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    std::function<QString()> mEditedTitle;
    QAbstractItemView* mList;
};

class ZBTablePrefEditor : public ZBPrefEditor, public ZBStyleTarget {
public:
    explicit ZBTablePrefEditor(ZPListPref& pref);
    ~ZBTablePrefEditor() override;

    void setContentObject(const PlistValue& value) override;
    PlistValue contentObject() const override;
    bool confirmSaving() override;
    QAbstractItemView* listView() const override;
    void myAction(long tag) override;

    void setupPopupCellForKey_items(const QString& key, const QStringList& pairs);
    void setupStyledCellsWithTextKey_faceKey_colorKey(const QString& text, const QString& face, const QString& color);
    std::vector<int> selectedRows() const;
    QString titleForRow(int row) const;
    void copy();
    void cut();
    void paste();
    void duplicateItems();

    void applyZBQDStyle_forStyleMode(const ZBQDStyle& style, uint32_t flags) override;
    std::optional<uint32_t> supportedStyleMode() const override;
    QWidget* styleTargetWindow() const override { return mWindow; }

    ZBTablePrefModel* model() const { return mModel; }
    QTableView* tableView() const { return mTableView; }
    QString privateTypeForCopy() const;
    QString privateTypeForDrag() const;

private:
    QTableView* mTableView = nullptr;
    ZBTablePrefModel* mModel = nullptr;
};

class ZBTextPrefEditor : public ZBPrefEditor {
public:
    explicit ZBTextPrefEditor(ZPListPref& pref);
    void setContentObject(const PlistValue& value) override;
    PlistValue contentObject() const override;
    QPlainTextEdit* textView() const override { return mTextView; }

private:
    QPlainTextEdit* mTextView = nullptr;
    bool mObjectIsArray = false;
};

class ZBOutlineNode;
class ZBOutlinePrefModel;
class QTreeView;
class QSplitter;

// The outline editor: menus and items above the text of the selected item.
class ZBOutlinePrefEditor : public ZBPrefEditor {
public:
    explicit ZBOutlinePrefEditor(ZPListPref& pref);
    ~ZBOutlinePrefEditor() override;

    void setContentObject(const PlistValue& value) override;
    PlistValue contentObject() const override;
    bool confirmSaving() override;
    QAbstractItemView* listView() const override;
    QPlainTextEdit* textView() const override { return mTextView; }
    // 10 new item, 12 new menu, 11 delete.
    void myAction(long tag) override;

    QString titleForRow(const QModelIndex& index) const;
    // The selected nodes in the order they are shown.
    std::vector<ZBOutlineNode*> selectedNodes() const;
    void selectNodes(const std::vector<ZBOutlineNode*>& nodes);
    void setEditingNode(ZBOutlineNode* node);
    ZBOutlineNode* editingNode() const { return mEditingNode; }
    void confirmEditText();
    void newItemForList(bool menu);
    void copy();
    void paste();
    // A drop onto the node (null: the top level) or at the index inside it; false when refused.
    bool dropDraggedNodes(const std::vector<ZBOutlineNode*>& nodes, ZBOutlineNode* onto, int index, bool copy);

    ZBOutlinePrefModel* model() const { return mModel; }
    QTreeView* outlineView() const { return mOutlineView; }
    QString privateTypeForCopy() const;
    QString privateTypeForDrag() const;

private:
    QTreeView* mOutlineView = nullptr;
    QPlainTextEdit* mTextView = nullptr;
    QSplitter* mSplitView = nullptr;
    ZBOutlinePrefModel* mModel = nullptr;
    std::vector<std::shared_ptr<ZBOutlineNode>> mCopiedItems;
    ZBOutlineNode* mEditingNode = nullptr;
};

// Registers the editors as the way the text preferences open.
void installPrefEditors();
