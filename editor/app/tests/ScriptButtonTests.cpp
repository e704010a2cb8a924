// Script buttons: the layout of their controls, their state and its frame text, the saved
// states of "ScriptButtonFiles" and their merge, the Script Buttons menu, the buttons of the
// last quit, and a drop on the drop zone that runs the script with the real perl.
#include "DocTestSupport.h"

#include "ZBArgDrop.h"
#include "ZBCachePrefsDict.h"
#include "ZBScriptButton.h"
#include "ZBScriptJob.h"
#include "ZBTextConsole.h"
#include "ZMainPrefs.h"
#include "ZResponder.h"

#include <QAction>
#include <QDialog>
#include <QElapsedTimer>
#include <QMenu>
#include <QMimeData>
#include <QTextEdit>
#include <QUrl>

namespace {

// Exercises script buttons, small windows bound to a script file, through their public calls, and
// checks geometry, stored state and script output. A button is made from a file reference and an
// optional state dictionary. Its state can then go to the saved list, to the cache of the last
// session, or back into a new button. The open buttons, the saved list and the output window are
// shared by the whole process, so the fixture clears them around a test. Within a test, open
// buttons are released before the same file is opened again, because a second make returns the
// button already open.
class ScriptButtonTest : public DocTest {
protected:
    void SetUp() override
    {
        DocTest::SetUp();
        launch();
        installScriptHost();
        ZBScriptButtonPref::sharedPref().forget();
        ZBOutputWindow::sharedStdOut()->clearAllText(nullptr);
        // Prints one bracketed line per argument, so a dropped path can be found whole in the
        // output, spaces and non-ASCII characters included.
        script = tree.write("show.pl", "#!/usr/bin/perl\nprint \"got[$_]\\n\" for @ARGV;\n");
        other = tree.write("other.sh", "#!/bin/sh\necho other\n");
    }
    // Buttons go first, while the base fixture's environment still exists. The saved list is then
    // forgotten so that its entries don't reach the next test.
    void TearDown() override
    {
        ZBScriptButton::releaseAllButtons();
        ZBScriptButtonPref::sharedPref().forget();
        DocTest::TearDown();
    }
    static ZBFileRefPtr ref(const QString& path) { return ZBFileRef::fileRefWithPath(path); }
    // Builds a state holding just the given keys. Which keys are absent matters, since a button
    // reads a missing visibility key as hidden.
    static PlistDict state(std::initializer_list<std::pair<const char*, PlistValue>> keys)
    {
        PlistDict d;
        for (const auto& [k, v] : keys)
            d.set(k, v);
        return d;
    }
    // Gives an empty string while the output window has no view, so it can be polled before
    // anything has been printed.
    static QString out()
    {
        QTextEdit* view = ZBOutputWindow::sharedStdOut()->consoleView();
        return view ? view->toPlainText() : QString();
    }
    QString script;
    QString other;
};

// Goes through the four visibility combinations with a frame 30 wide, too narrow for any of them,
// then switches the controls from the tool menu. Expected positions are computed from the real
// control widths, so they don't depend on the font or style.
TEST_F(ScriptButtonTest, ControlsAreLaidOutForEachVisibilityWithTheirMinimumWidths)
{
    struct Case {
        const char* name;
        bool run;
        bool drop;
    };
    for (const Case& c : {Case{"both", true, true}, Case{"no drop zone", true, false},
                          Case{"no run button", false, true}, Case{"neither", false, false}}) {
        SCOPED_TRACE(c.name);
        // A frame narrower than the controls need is widened to the minimum.
        ZBScriptButton* button = ZBScriptButton::makeButtonWithFRef_info(
            ref(script), state({{"ShowsActButton", PlistValue(c.run)},
                                {"ShowsDropView", PlistValue(c.drop)},
                                {"WindowFrame", PlistValue(QStringLiteral("{{40, 50}, {30, 60}}"))}}));
        ASSERT_NE(button, nullptr);
        QWidget* w = button->window();
        QWidget* run = button->ctrlWithTag(1);
        QWidget* zone = button->ctrlWithTag(2);
        QWidget* tool = button->ctrlWithTag(3);
        EXPECT_EQ(run->isHidden(), !c.run);
        EXPECT_EQ(zone->isHidden(), !c.drop);
        const int w1 = run->width(), w3 = tool->width();
        // Margins and gaps are 3 pixels. With w1 = 70 and w3 = 30 one control needs 70 + 30 + 9 =
        // 109, and both need 73 more, 182. The width of one control stays reserved even when
        // neither is shown.
        const int minWidth = w1 + w3 + 9 + (c.run && c.drop ? w1 + 3 : 0);
        EXPECT_EQ(w->minimumWidth(), minWidth);
        EXPECT_EQ(w->width(), minWidth);
        EXPECT_EQ(w->height(), 60);
        EXPECT_EQ(w->pos(), QPoint(40, 50));
        const int W = w->width(), H = w->height();
        EXPECT_EQ(tool->pos(), QPoint(W - w3 - 3, 3)) << "top right";
        const int x3 = tool->x();
        if (c.run && c.drop) {
            EXPECT_EQ(run->pos(), QPoint(x3 - w1 - 3, (H - run->height()) / 2));
            // The zone takes what is left of the run button, less a margin and a gap. In the 182
            // wide example the tool is at 149 and the run button at 76, so the zone is 70 wide,
            // the same as the run button.
            EXPECT_EQ(zone->geometry(), QRect(3, 3, run->x() - 6, H - 6));
        } else if (c.run) {
            EXPECT_EQ(run->pos(), QPoint((x3 - w1) / 2, (H - run->height()) / 2)) << "centred left of the tool";
        } else if (c.drop) {
            EXPECT_EQ(zone->geometry(), QRect(3, 3, x3 - 6, H - 6));
        }
        // Wider, the controls keep their places against the right edge.
        w->resize(W + 100, H);
        QCoreApplication::processEvents();
        EXPECT_EQ(tool->x(), W + 100 - w3 - 3);
        if (c.run && c.drop) {
            EXPECT_EQ(zone->width(), run->x() - 6);
        }
        // Without this the next case would get the open button of the same file back, with the
        // previous case's controls.
        ZBScriptButton::releaseAllButtons();
    }
    // The tool menu switches the controls and lays them out again.
    ZBScriptButton* fresh = ZBScriptButton::makeButtonWithFRef_info(ref(script), std::nullopt);
    EXPECT_FALSE(fresh->ctrlWithTag(1)->isHidden() || fresh->ctrlWithTag(2)->isHidden()) << "a new button shows both";
    ZBScriptButton::releaseAllButtons();
    // An empty dictionary is not the same as none: nullopt gives the defaults of a new button,
    // while a given dictionary is taken literally and its missing keys count as off.
    ZBScriptButton* button = ZBScriptButton::makeButtonWithFRef_info(ref(script), PlistDict());
    EXPECT_TRUE(button->ctrlWithTag(1)->isHidden() && button->ctrlWithTag(2)->isHidden()) << "no keys hide both";
    // Tags 10 and 11 switch one control each. With both back, the minimum has to grow to the
    // two-control width, whose margins and gaps add up to 12.
    button->myAction(10);
    button->myAction(11);
    EXPECT_FALSE(button->ctrlWithTag(1)->isHidden());
    EXPECT_EQ(button->window()->minimumWidth(),
              2 * button->ctrlWithTag(1)->width() + button->ctrlWithTag(3)->width() + 12);
}

// Follows one state from the button to its dictionary, its stored form and the saved list. A file
// enters the list through the save command; closing the window or merging without add updates an
// existing entry at most.
TEST_F(ScriptButtonTest, StatesRoundTripMergeAndOnlyTheSaveCommandAddsAFile)
{
    EXPECT_EQ(frameStringFromRect(QRect(10, -20, 300, 44)), QStringLiteral("{{10, -20}, {300, 44}}"));
    EXPECT_EQ(rectFromFrameString(QStringLiteral("{{10, -20}, {300, 44}}")), QRect(10, -20, 300, 44));
    // Fractions round to the nearest integer: 1.6 becomes 2 and 4.4 becomes 4.
    EXPECT_EQ(rectFromFrameString(QStringLiteral("{{1.6, 2}, {3, 4.4}}")), QRect(2, 2, 3, 4));
    // A malformed string or an empty size gives no rectangle, so callers have to test the result
    // before using it.
    EXPECT_FALSE(rectFromFrameString(QStringLiteral("{{1, 2}, {3}}")));
    EXPECT_FALSE(rectFromFrameString(QStringLiteral("{{1, 2}, {0, 4}}")));

    // The frame is wide enough for both controls. A narrower one would be widened on opening and
    // would not come back equal.
    const PlistDict given = state({{"WindowFrame", PlistValue(QStringLiteral("{{120, 80}, {240, 52}}"))},
                                   {"ShowsActButton", PlistValue(true)},
                                   {"ShowsDropView", PlistValue(true)},
                                   {"MultiInputsScript", PlistValue(true)},
                                   {"ResolvesAlias", PlistValue(false)},
                                   {"FloatsWindow", PlistValue(true)}});
    ZBScriptButton* button = ZBScriptButton::makeButtonWithFRef_info(ref(script), given);
    EXPECT_EQ(button->window()->windowTitle(), QStringLiteral("show"));
    EXPECT_TRUE(button->is_Floating());
    // MultiInputsScript is the opposite of running at drop: when it is true, dropped files wait
    // for the run button.
    EXPECT_FALSE(button->performsAtDrop());
    EXPECT_FALSE(button->resolvesAlias());
    PlistDict info = button->infoDictionary();
    for (const char* key :
         {"WindowFrame", "ShowsActButton", "ShowsDropView", "MultiInputsScript", "ResolvesAlias", "FloatsWindow"})
        EXPECT_EQ(info.value(key), given.value(key)) << key;
    // The live dictionary holds an alias object under kAliasItemKey. The form for saving must not
    // contain that key and carries the alias in a form the preferences can store.
    EXPECT_EQ(ZBAlias::aliasOfItem(info)->targetFRef()->filePath(), script);
    const PlistDict stored = button->plistForSave();
    EXPECT_FALSE(stored.contains(kAliasItemKey));
    EXPECT_TRUE(ZBAlias::dictionaryContainsAlias(stored));
    // A second make of the same file gives the same button, brought front.
    EXPECT_EQ(ZBScriptButton::makeButtonWithFRef_info(ref(script), std::nullopt), button);
    EXPECT_EQ(ZBScriptButton::allButtons().size(), 1u);

    // Closing a button of a file not in the list adds nothing.
    ZBScriptButtonPref& pref = ZBScriptButtonPref::sharedPref();
    button->window()->close();
    QCoreApplication::processEvents();
    EXPECT_TRUE(ZBScriptButton::allButtons().empty());
    EXPECT_TRUE(pref.prefButtons().isEmpty());
    EXPECT_TRUE(eachPrefObjectForKey(QStringLiteral("ScriptButtonFiles")).isNull());

    // Tag 22 saves the state in "ScriptButtonFiles", with the alias in its stored form.
    button = ZBScriptButton::makeButtonWithFRef_info(ref(script), given);
    button->myAction(22);
    const PlistValue written = eachPrefObjectForKey(QStringLiteral("ScriptButtonFiles"));
    ASSERT_TRUE(written.array());
    ASSERT_EQ(written.array()->size(), 1u);
    const PlistDict* entry = (*written.array())[0].dict();
    ASSERT_TRUE(entry);
    EXPECT_TRUE(ZBAlias::dictionaryContainsAlias(*entry));
    EXPECT_EQ(entry->value("FloatsWindow"), PlistValue(true));
    // The save command writes through to the preferences at once, so no change is left pending.
    EXPECT_FALSE(pref.isChanged());

    // A merge keeps the entry's other keys and replaces those of the state.
    PlistDict extra = pref.infoForFRef(ref(script)).value();
    extra.set("SomethingElse", PlistValue(QStringLiteral("kept")));
    pref.setAliasItemList(PlistArray{PlistValue(extra)});
    PlistDict moved = state({{"WindowFrame", PlistValue(QStringLiteral("{{7, 8}, {200, 50}}"))}});
    // The alias tells the merge which entry the state belongs to; without it the new frame could
    // not be matched to the script.
    moved.set(kAliasItemKey, info.value(kAliasItemKey));
    pref.updateButtonInfo_add(moved, false);
    // A merge changes the list in memory and marks it as changed; writing is a separate step.
    EXPECT_TRUE(pref.isChanged());
    const PlistDict merged = pref.infoForFRef(ref(script)).value();
    EXPECT_EQ(merged.value("WindowFrame"), PlistValue(QStringLiteral("{{7, 8}, {200, 50}}")));
    EXPECT_EQ(merged.value("SomethingElse"), PlistValue(QStringLiteral("kept")));
    EXPECT_EQ(merged.value("FloatsWindow"), PlistValue(true));
    // Without an entry and without add, nothing changes.
    pref.writePref();
    PlistDict stranger = state({});
    stranger.set(kAliasItemKey,
                 PlistValue(std::static_pointer_cast<const PlistObject>(ZBAlias::aliasWithFRef(ref(other)))));
    pref.updateButtonInfo_add(stranger, false);
    EXPECT_FALSE(pref.isChanged());
    // The result is an index into the list, and -1 means the file has no entry.
    EXPECT_EQ(pref.findInfo_ForFref(ref(other)), -1);
    EXPECT_EQ(pref.findInfo_ForFref(ref(script)), 0);

    // Closing a saved button keeps its last frame in the list.
    button->window()->move(33, 44);
    button->window()->close();
    QCoreApplication::processEvents();
    EXPECT_TRUE(rectFromFrameString(*pref.infoForFRef(ref(script))->string_ForKey("WindowFrame"))->topLeft() ==
                QPoint(33, 44));
}

// Checks the order of the filled menu and what its items do. Saved entries come first, then a
// separator and the open buttons that are not saved; a button both saved and open is listed once.
TEST_F(ScriptButtonTest, TheMenuListsSavedButtonsThenTheOpenOnes)
{
    QMenu menu;
    menu.addAction(QStringLiteral("Script Buttons…"));
    menu.addSeparator();
    ZBScriptButtonsMenu::installOnMenu(&menu);
    // Updates the menu as if it were about to open, then collects the titles after the two fixed
    // items, with "--" for a separator.
    const auto titles = [&menu] {
        ZBScriptButtonsMenu::menuNeedsUpdate(&menu);
        QStringList t;
        const QList<QAction*> items = menu.actions();
        for (qsizetype i = 2; i < items.size(); ++i)
            t.append(items[i]->isSeparator() ? QStringLiteral("--") : items[i]->text());
        return t;
    };
    EXPECT_TRUE(titles().isEmpty());
    ZBScriptButton* saved = ZBScriptButton::makeButtonWithFRef_info(ref(script), std::nullopt);
    saved->myAction(22);
    ZBScriptButton::makeButtonWithFRef_info(ref(other), std::nullopt);
    EXPECT_EQ(titles(), (QStringList{"show.pl", "--", "other.sh"}));
    EXPECT_EQ(titles(), (QStringList{"show.pl", "--", "other.sh"})) << "filled anew each time";
    // All saved: no separator.
    ZBScriptButton::findButtonWithFRef(ref(other))->myAction(22);
    EXPECT_EQ(titles(), (QStringList{"show.pl", "other.sh"}));
    // An entry whose file is gone still shows; choosing it opens nothing.
    ZBScriptButton::releaseAllButtons();
    ASSERT_TRUE(QFile::remove(other));
    const QStringList left = titles();
    EXPECT_EQ(left, (QStringList{"show.pl", "other.sh"}));
    // Indexes count the two fixed items, so 3 is the second script, whose file was removed, and 2
    // is the first.
    menu.actions()[3]->trigger();
    EXPECT_TRUE(ZBScriptButton::allButtons().empty());
    // Choosing a saved entry opens its button with its state.
    menu.actions()[2]->trigger();
    ASSERT_EQ(ZBScriptButton::allButtons().size(), 1u);
    EXPECT_EQ(ZBScriptButton::allButtons()[0]->scriptFile()->filePath(), script);
}

// Neither button is in the saved list, so what comes back can come from the session cache alone.
// One file is deleted in between to show that a single missing script doesn't stop the others.
TEST_F(ScriptButtonTest, ButtonsOpenAtQuitComeBackAtTheirFrameFloating)
{
    ZBScriptButton* a = ZBScriptButton::makeButtonWithFRef_info(
        ref(script), state({{"ShowsDropView", PlistValue(true)},
                            {"FloatsWindow", PlistValue(true)},
                            {"WindowFrame", PlistValue(QStringLiteral("{{300, 200}, {220, 48}}"))}}));
    ASSERT_NE(a, nullptr);
    const QString gone = tree.write("gone.pl", "#!/usr/bin/perl\n");
    ZBScriptButton::makeButtonWithFRef_info(ref(gone), std::nullopt);
    ZBScriptButtonStates::sharedStates().saveCurrentPref();
    const PlistValue last =
        ZBCachePrefsDict::sharedCachePrefsDict().cachePlistForKey(QStringLiteral("LastScriptButtons"));
    ASSERT_TRUE(last.array());
    // Both buttons are recorded because both files still exist at this moment; the missing one is
    // dropped on restoring, not on saving.
    EXPECT_EQ(last.array()->size(), 2u);
    // Closes the buttons as a quit would, so that the ones found after the restore are newly made.
    ZBScriptButton::releaseAllButtons();
    ASSERT_TRUE(QFile::remove(gone));

    ZBScriptButtonStates::sharedStates().restoreLastButtons();
    const std::vector<ZBScriptButton*> back = ZBScriptButton::allButtons();
    ASSERT_EQ(back.size(), 1u) << "the missing file is skipped";
    EXPECT_EQ(back[0]->scriptFile()->filePath(), script);
    EXPECT_EQ(QRect(back[0]->window()->pos(), back[0]->window()->size()), QRect(300, 200, 220, 48));
    EXPECT_TRUE(back[0]->is_Floating());
    EXPECT_FALSE(back[0]->ctrlWithTag(2)->isHidden());
    // The state had no ShowsActButton key, and the run button stays hidden after the round trip
    // instead of falling back to the default of a new button.
    EXPECT_TRUE(back[0]->ctrlWithTag(1)->isHidden());
}

// Drives the drop zone with hand-made drags, first with dropped files waiting for the run button,
// then with running at drop switched on. The zone's picture, the job's argument count and the
// clear command have to agree at every stage.
TEST_F(ScriptButtonTest, DropsOnTheZoneRunTheScriptOrWaitForTheRunButton)
{
    ZBScriptButton* button =
        ZBScriptButton::makeButtonWithFRef_info(ref(script), state({{"ShowsActButton", PlistValue(true)},
                                                                    {"ShowsDropView", PlistValue(true)},
                                                                    {"MultiInputsScript", PlistValue(true)}}));
    auto* zone = qobject_cast<ZBArgDropView*>(button->ctrlWithTag(2));
    ASSERT_NE(zone, nullptr);
    // The non-ASCII name checks that the path keeps its encoding all the way to the script's
    // arguments and back through the output window.
    const QString file = tree.write("日本語.tex", "x");
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(file)});
    // The drag holds a pointer to the data, so the data has to outlive it.
    const ZFileDrag drag{Qt::CopyAction, &data};
    EXPECT_FALSE(zone->draggingEntered({Qt::MoveAction, &data})) << "copy is the operation asked for";
    EXPECT_FALSE(zone->showsImage());

    // Waiting for the run button: the zone shows it holds files, also through a later drag.
    EXPECT_TRUE(zone->draggingEntered(drag));
    // The focus mark lasts only while the drag is over the zone; the files held are tracked
    // separately and outlast it.
    EXPECT_TRUE(zone->isFocused());
    EXPECT_TRUE(zone->performDragOperation(drag));
    EXPECT_FALSE(zone->isFocused());
    EXPECT_TRUE(zone->hasFiles() && zone->showsImage());
    EXPECT_EQ(button->scriptJob()->argCount(), 1u);
    EXPECT_TRUE(zone->draggingEntered(drag));
    EXPECT_TRUE(zone->showsImage());
    zone->draggingExited();
    EXPECT_TRUE(zone->showsImage()) << "still holding files";
    // The clear command is enabled only while arguments wait.
    QAction clear;
    setActionName(&clear, QStringLiteral("clearDropArgList:"));
    EXPECT_TRUE(button->validateItem(&clear));

    // Switching run-at-drop on discards what waits.
    button->togglePerformsAtDrop();
    EXPECT_EQ(button->scriptJob()->argCount(), 0u);
    EXPECT_FALSE(zone->hasFiles() || zone->showsImage());
    EXPECT_FALSE(button->validateItem(&clear));

    // Run at drop: the dropped file reaches the script, whose output shows in the output window.
    EXPECT_TRUE(zone->performDragOperation(drag));
    EXPECT_FALSE(zone->hasFiles());
    // The script runs in its own process, so the output arrives some time after the drop returns.
    // The wait ends at the first printed bracket or at the time limit.
    ASSERT_TRUE(ztest::waitUntil([] { return out().contains(u"got["); }, 20000));
    EXPECT_TRUE(out().contains("got[" + file + "]")) << out().toStdString();
    EXPECT_EQ(button->scriptJob()->argCount(), 0u);

    // The tool menu's checks follow the button.
    QAction floating;
    setActionName(&floating, QStringLiteral("myAction:"));
    floating.setProperty("tag", 14);
    // Validation also sets the item's check mark from the button, so it must be called again after
    // the state changes. Tag 14 is the floating switch.
    button->validateItem(&floating);
    EXPECT_EQ(itemState(&floating), 0);
    button->myAction(14);
    button->validateItem(&floating);
    EXPECT_EQ(itemState(&floating), 1);
}

// Fills the saved list through the panel's table instead of a button, then opens a button to show
// that it takes its state from that list.
TEST_F(ScriptButtonTest, TheFilesPanelTakesFilesNotFoldersAndWritesTheListAtOnce)
{
    ZBScriptButtonFilesPanel* panel = ZBScriptButtonFilesPanel::openScriptButtonFilesPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(ZBScriptButtonFilesPanel::openScriptButtonFilesPanel(), panel) << "one panel";
    EXPECT_TRUE(panel->window()->windowTitle().startsWith(QStringLiteral("Script Buttons")));
    EXPECT_EQ(panel->numberOfRowsInTableView(), 0);
    EXPECT_FALSE(panel->isAcceptablePath(tree.root())) << "a folder";
    EXPECT_FALSE(panel->isAcceptablePath(tree.path("missing.pl")));
    EXPECT_TRUE(panel->isAcceptablePath(script));
    QMimeData data;
    // The folder is mixed in on purpose: it is left out while the two files beside it are still
    // accepted, hence two rows from three items.
    data.setUrls({QUrl::fromLocalFile(tree.root()), QUrl::fromLocalFile(script), QUrl::fromLocalFile(other)});
    int row = 0;
    // Validation may move the proposed row, so the same variable is passed on to the accepting
    // call.
    ASSERT_NE(panel->tableView_validateDrop_proposedRow({nullptr, &data}, &row), Qt::IgnoreAction);
    ASSERT_TRUE(panel->tableView_acceptDrop_row({nullptr, &data}, row));
    EXPECT_EQ(panel->numberOfRowsInTableView(), 2);
    panel->myAction(1);
    QCoreApplication::processEvents();
    const PlistValue written = eachPrefObjectForKey(QStringLiteral("ScriptButtonFiles"));
    ASSERT_TRUE(written.array());
    EXPECT_EQ(written.array()->size(), 2u);
    // The list keeps the order of the drop: show.pl is at 0 and other.sh at 1.
    EXPECT_EQ(ZBScriptButtonPref::sharedPref().findInfo_ForFref(ref(other)), 1);
    // A button of a listed file opens with the listed state.
    ZBScriptButtonPref::sharedPref().updateButtonInfo_add(
        [&] {
            PlistDict s = ZBScriptButtonPref::sharedPref().infoForFRef(ref(other)).value();
            s.set("ShowsActButton", PlistValue(true));
            return s;
        }(),
        false);
    // With nullopt a listed file takes its listed state, not the defaults. ShowsActButton was set
    // and ShowsDropView was not, so the drop zone is hidden here although a new unlisted button
    // would show it.
    ZBScriptButton* button = ZBScriptButton::makeButtonWithFRef_info(ref(other), std::nullopt);
    EXPECT_FALSE(button->ctrlWithTag(1)->isHidden());
    EXPECT_TRUE(button->ctrlWithTag(2)->isHidden());
}

}  // namespace
