/*
 * Puts the style manager on the main menu and gives ZBEditView its program-wide services as
 * callbacks: the style mark of the preferences, the skip words and the registered spelling
 * checker, which is looked up anew at each call.
 */
#include "ZBEditGlue.h"

#include "ZBEditView.h"
#include "ZBStyleManager.h"
#include "ZBStylePanelsGlue.h"
#include "ZError.h"
#include "ZMainPrefs.h"
#include "ZSpellChecker.h"
#include "ZTextPrefLists.h"

void installEditGlue(QMenu* mainMenu)
{
    ZBStyleManager::styleManager().attachToMainMenu(mainMenu);
    installStylePanels();
    ZBEditView::setStyleMarkAccess(
        [] {
            const PlistValue v = eachPrefObjectForKey(QStringLiteral("StyleMark"));
            return v.string() ? *v.string() : QString();
        },
        [](const QString& mark) { setEachPrefObject(PlistValue(mark), QStringLiteral("StyleMark")); });
    ZBEditView::setSkipWordTest(
        [](const QString& word) { return ZSkipSpellPref::shared().spellWords().contains(word); });
    ZBEditView::setSkipWordAdder([](const QString& word) { ZSkipSpellPref::shared().addWord(word, false); });
    ZBEditView::setSpellingGuesser([](const QString& word) {
        ZHunspellChecker* checker = registeredSpellChecker();
        return checker ? checker->guessesForWord(word) : QStringList();
    });
    ZBEditView::setSpellingChecker([](const QString& word) {
        ZHunspellChecker* checker = registeredSpellChecker();
        // True means misspelt, the reverse of isCorrectWord. With no checker, or one that fails to
        // start, the answer is false, so no word gets marked.
        if (!checker)
            return false;
        try {
            checker->ensureRunning();
        } catch (const ZError&) {
            return false;
        }
        return !checker->isCorrectWord(word);
    });
}
