/*
 * Steps through the misspelled words of a ZSpellChecker from a floating window. Clicks reach
 * myAction by tag: 10 and 13 start findMisspell, 11 and 12 store the word and then search on, 14
 * replaces it. findMisspell handles events while it works, so myAction can be entered again from
 * inside it; mInProcess and mStopRequested carry the stop back to the loop. mFixedWord holds the
 * word that Replace acts on and is empty when there is none.
 */
#include "ZBExcaliburPanel.h"

#include "ZBEditView.h"
#include "ZError.h"
#include "ZSpellChecker.h"
#include "ZTag.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

ZBExcaliburPanel::ZBExcaliburPanel(ZSpellChecker* checker) : mSpellChecker(checker)
{
    auto* window = new QWidget(nullptr, Qt::Tool);
    window->setObjectName(QStringLiteral("Excalibur"));
    window->setWindowTitle(QObject::tr("Spelling"));
    mWindow = window;
    auto* layout = new QVBoxLayout(window);
    auto* word = new QLabel(window);
    setTag(word, 20);
    word->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont bold = word->font();
    bold.setBold(true);
    word->setFont(bold);
    layout->addWidget(word);
    mTable = new QListWidget(window);
    mTable->setObjectName(QStringLiteral("Text"));
    mTable->setSelectionMode(QAbstractItemView::SingleSelection);
    mTable->setMinimumHeight(140);
    layout->addWidget(mTable);
    auto* row1 = new QHBoxLayout;
    auto* row2 = new QHBoxLayout;
    auto button = [&](QBoxLayout* row, const QString& title, long tag) {
        auto* b = new QPushButton(title, window);
        setTag(b, tag);
        b->setAutoDefault(false);
        row->addWidget(b);
        QObject::connect(b, &QPushButton::clicked, this, [this, tag] { myAction(tag); });
        return b;
    };
    button(row1, QObject::tr("Start"), 10);
    button(row1, QObject::tr("Find Next"), 13);
    button(row1, QObject::tr("Stop"), 40)->setVisible(false);
    button(row2, QObject::tr("Skip"), 11);
    button(row2, QObject::tr("Learn"), 12);
    button(row2, QObject::tr("Replace"), 14);
    layout->addLayout(row2);
    layout->addLayout(row1);
    mCtrlOwner = ZBCtrlOwner::ctrlOwnerWithWindow(window);
    QObject::connect(mTable, &QListWidget::itemSelectionChanged, this, [this] { tableViewSelectionDidChange(); });
    QObject::connect(mTable, &QListWidget::itemDoubleClicked, this, [this] { tableViewDoubleClicked(); });
    window->resize(320, 300);
}

ZBExcaliburPanel::~ZBExcaliburPanel()
{
    // The window has no parent that would delete it. The QPointer is null if something else
    // already did.
    if (mWindow)
        delete mWindow.data();
}

void ZBExcaliburPanel::clearAllStrings()
{
    mCtrlOwner->setText_forTag(QString(), 20);
    mTable->clear();
    mFixedWord.clear();
}

void ZBExcaliburPanel::assignFixedWord(const std::optional<QString>& word)
{
    mFixedWord = word.value_or(QString());
}

void ZBExcaliburPanel::setSaveAndFixButtonsEnabled(bool flag)
{
    mCtrlOwner->setEnabled_forTag(flag, 11);
    mCtrlOwner->setEnabled_forTag(flag, 12);
    mCtrlOwner->setEnabled_forTag(flag && !mTable->selectedItems().isEmpty(), 14);
}

void ZBExcaliburPanel::openPanel()
{
    clearAllStrings();
    assignFixedWord(std::nullopt);
    setSaveAndFixButtonsEnabled(false);
    mCtrlOwner->setEnabled_forTag(true, 10);
    mCtrlOwner->setEnabled_forTag(true, 13);
    mWindow->show();
    mWindow->raise();
}

void ZBExcaliburPanel::findMisspell(long tag)
{
    mCtrlOwner->setHidden_forTag(true, 20);
    mCtrlOwner->setText_forTag(QString(), 20);
    assignFixedWord(std::nullopt);
    for (long t : {10L, 13L, 11L, 12L, 14L})
        mCtrlOwner->setEnabled_forTag(false, t);
    mTable->clear();
    ZBFind_Info info;
    // Tag 10 searches from position 0. Other tags pass -1, as do all later steps, so a start
    // position is given just once.
    info.setGuesseList_position({}, tag == 10 ? 0 : -1);
    mInProcess = true;
    mStopRequested = false;
    QElapsedTimer clock;
    clock.start();
    // In milliseconds. The first pause for events comes at about 100, the next a second later: a
    // pause at 100 gives 1100, when a Stop button shown at 1000 can be drawn.
    qint64 turnAt = 100;
    bool stopShown = false;
    bool first = true;
    // The search runs in steps; the panel gets a turn now and then, so that Stop works.
    while (mInProcess) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        // A click on Stop is handled inside processEvents, so the flags must be read again right
        // after it.
        if (!mInProcess || mStopRequested)
            break;
        bool done = false;
        while (!done) {
            if (!stopShown && clock.elapsed() >= 1000) {
                mCtrlOwner->setHidden_forTag(false, 40);
                stopShown = true;
            }
            if (clock.elapsed() >= turnAt) {
                turnAt = clock.elapsed() + 1000;
                // Leaves just the inner loop, with done still false, so the outer loop handles
                // events and the search goes on.
                break;
            }
            int64_t position = first ? info.position() : -1;
            first = false;
            QStringList guesses;
            try {
                const std::optional<QString> word = mSpellChecker->findNextMisspelledWord(&position, &guesses);
                info.setWord(word);
                info.setGuesseList_position(guesses, position);
            } catch (const ZError& error) {
                error.alert();
                // No word and -1 make the code below treat a failure like a search that found
                // nothing, so it beeps.
                info.setWord(std::nullopt);
                info.setGuesseList_position({}, -1);
                done = true;
                break;
            }
            // A step that gives a position but no word isn't the end; the loop asks again.
            if (info.word() || info.position() == -1)
                done = true;
        }
        if (done)
            break;
    }
    // Read before mInProcess is cleared, or each search would count as stopped.
    const bool stopped = mStopRequested || !mInProcess;
    mInProcess = false;
    mCtrlOwner->setHidden_forTag(true, 40);
    mCtrlOwner->setHidden_forTag(false, 20);
    mCtrlOwner->setEnabled_forTag(true, 10);
    mCtrlOwner->setEnabled_forTag(true, 13);
    if (info.position() == -1 && !stopped) {
        ZBEditView::beep();
        return;
    }
    if (!info.word()) {
        // Reached after a stop: shows how far the search had come.
        mSpellChecker->showPosition(info.position());
        return;
    }
    mCtrlOwner->setText_forTag(*info.word(), 20);
    assignFixedWord(info.word());
    mTable->addItems(info.guesseList());
    // A single guess is selected at once, so Replace can be pressed directly. The selection
    // handler needs mFixedWord, which is already set here.
    if (info.guesseList().size() == 1)
        mTable->setCurrentRow(0);
    else
        mTable->clearSelection();
    setSaveAndFixButtonsEnabled(true);
}

// Stores the shown word, with true for tag 12 and false for tag 11. The buttons go off first, so a
// second click can't store it again. False tells myAction not to search on.
bool ZBExcaliburPanel::saveSkipWord(long tag)
{
    const QString word = mCtrlOwner->textForTag(20);
    for (long t : {11L, 12L, 14L})
        mCtrlOwner->setEnabled_forTag(false, t);
    if (word.isEmpty() || !mSpellChecker->saveWord(word, tag == 12)) {
        ZBEditView::beep();
        return false;
    }
    return true;
}

void ZBExcaliburPanel::fixMisspell()
{
    QListWidgetItem* guess = mTable->currentItem();
    // A table can have a current item that isn't selected, so both are tested.
    if (!guess || mTable->selectedItems().isEmpty()) {
        ZBEditView::beep();
        return;
    }
    mCtrlOwner->setEnabled_forTag(false, 11);
    mCtrlOwner->setEnabled_forTag(false, 12);
    if (mSpellChecker->replaceSelectedWord(mFixedWord, guess->text())) {
        // The replacement is now the word to replace, and Replace stays enabled, so another guess
        // can be tried: after "teh" became "the", choosing "ten" replaces "the".
        mFixedWord = guess->text();
    } else {
        for (long t : {11L, 12L, 14L})
            mCtrlOwner->setEnabled_forTag(false, t);
        ZBEditView::beep();
    }
}

void ZBExcaliburPanel::myAction(long tag)
{
    if (mInProcess) {
        if (tag == 40) {
            mStopRequested = true;
            mInProcess = false;
        } else {
            ZBEditView::beep();
        }
        return;
    }
    switch (tag) {
    case 10:
    case 13: findMisspell(tag); break;
    case 11:
    case 12:
        if (saveSkipWord(tag))
            findMisspell(tag);
        break;
    case 14: fixMisspell(); break;
    default: break;
    }
}

void ZBExcaliburPanel::tableViewSelectionDidChange()
{
    // mFixedWord is empty while a search runs, which keeps Replace off.
    mCtrlOwner->setEnabled_forTag(!mTable->selectedItems().isEmpty() && !mFixedWord.isEmpty(), 14);
}

void ZBExcaliburPanel::tableViewDoubleClicked()
{
    fixMisspell();
}
