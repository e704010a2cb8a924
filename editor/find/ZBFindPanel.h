// The find panel: the editor's one floating window for find and replace. It shows the find
// and replace texts with their history, the mode, the options and the scope (the front text or
// a whole book), and sends the find engine's actions to the text view of the front document or
// console.
#pragma once

#include "ZBCtrlOwner.h"
#include "ZRange.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

class QComboBox;
class QTimer;
class QWidget;
class ZFindBook;

// What the application tells the panel.
struct ZFindPanelSources {
    // The text view of the frontmost window that is a document or a console, null when none.
    std::function<QWidget*()> targetView;
    // The books of the shelf that have sub-files, with their names.
    std::function<std::vector<std::pair<QString, ZFindBook*>>()> booksWithSubFiles;
    // Opens the editor of the "PerlFind" (mode 3) or "ParallelFind" (mode 4) preference.
    std::function<void(int mode)> openPrefEditor;
};
void setFindPanelSources(ZFindPanelSources sources);

class ZBFindPanel : public QObject, public ZBCtrlOwner {
public:
    static ZBFindPanel* postPanelForTextView_book_findMode_findOption(QWidget* view, ZFindBook* book, int mode,
                                                                      int options);
    static ZBFindPanel* sharedPanel();
    static void saveLastFoundTextView(QWidget* view);
    static void deleteFindHistory();

    ZBFindPanel();
    ~ZBFindPanel() override;

    QWidget* window() const { return mWindow; }
    int findMode() const { return mFindMode; }
    int findOption() const { return mFindOption; }
    void myAction(int tag);
    void switchFindMode(int mode);
    void setup_AllButtons();
    void setup_FindButtons();
    void setup_GrepButtons();
    void readOptions();
    void setupHistoryComboBox();
    void comboBoxSelectionDidChange(int index);
    void findComboBox_DidFinish();
    QString stringWithItemTag(long tag) const;
    const QString& prevFindStr() const { return mPrevFindStr; }
    ZFindBook* selectedBook() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setupWindowForTextView_findMode_findOption(QWidget* view, int mode, int options);
    void setupValuesForSelBook(ZFindBook* book);
    void setupBookPopup(ZFindBook* book);
    void controlTextDidChange(long tag);
    QComboBox* combo(long tag) const;

    QWidget* mWindow = nullptr;
    QTimer* mBookTimer = nullptr;
    int mFindMode = 1;
    int mFindOption = 0;
    QPointer<QWidget> mLastFoundView;
    ZRange mLastFoundSelRange{0, 0};
    QString mPrevFindStr;
    bool mHistoryIsInConstructing = false;
    bool mFindComboWasSelected = false;
    int mChosenHistoryIndex = -1;
};
