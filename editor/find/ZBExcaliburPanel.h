// The spelling panel: the misspelled word, its guesses, and the buttons to start from the top,
// go on, skip, learn and replace; while a search runs only its stop button acts.
#pragma once

#include "ZBCtrlOwner.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

class QListWidget;
class QWidget;
class ZSpellChecker;

class ZBExcaliburPanel : public QObject {
public:
    explicit ZBExcaliburPanel(ZSpellChecker* checker);
    ~ZBExcaliburPanel() override;

    QWidget* window() const { return mWindow; }
    QListWidget* guessTable() const { return mTable; }
    ZBCtrlOwner& ctrlOwner() { return *mCtrlOwner; }
    bool inProcess() const { return mInProcess; }
    const QString& fixedWord() const { return mFixedWord; }

    void openPanel();
    void clearAllStrings();
    void assignFixedWord(const std::optional<QString>& word);
    void findMisspell(long tag);
    void fixMisspell();
    bool saveSkipWord(long tag);
    void setSaveAndFixButtonsEnabled(bool flag);
    void myAction(long tag);
    void tableViewSelectionDidChange();
    void tableViewDoubleClicked();

private:
    std::unique_ptr<ZBCtrlOwner> mCtrlOwner;
    ZSpellChecker* mSpellChecker;
    bool mInProcess = false;
    QString mFixedWord;
    QPointer<QWidget> mWindow;
    QListWidget* mTable = nullptr;
    bool mStopRequested = false;
};
