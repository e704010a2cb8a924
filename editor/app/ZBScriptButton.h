// Script buttons: a small window for one script file with a run button, a drop zone for file
// and text arguments and a tool button with the button's settings. A button can float above
// the other windows; its state (frame, shown controls, options) is kept per script file in
// "ScriptButtonFiles" of the main preferences when the user saves it, and the buttons open at
// quit come back at the next launch from the cache preference "LastScriptButtons".
//
// "WindowFrame" is the text "{{x, y}, {w, h}}": the window's top-left corner in the screen's
// top-left coordinates and the size of its content.
#pragma once

#include "PlistValue.h"
#include "ZBArgDrop.h"
#include "ZBCachePrefsDict.h"
#include "ZBCtrlOwner.h"
#include "ZBFileRef.h"
#include "ZBPathListPanel.h"
#include "ZResponder.h"

#include <QObject>
#include <QRect>
#include <QToolButton>

#include <memory>
#include <optional>
#include <vector>

class QMenu;
class ZBScriptJob;

// The text form of a frame, and back; none when the text holds no four numbers.
QString frameStringFromRect(const QRect& rect);
std::optional<QRect> rectFromFrameString(const QString& text);

class ZBScriptButton : public QObject, public ZResponder, public ZBCtrlOwner, public ZBArgDropViewDelegate {
    Q_OBJECT
public:
    explicit ZBScriptButton(const ZBFileRefPtr& file);
    ~ZBScriptButton() override;

    // The open button of the file brought to the front, else a new one with the state (else
    // the file's saved state).
    static ZBScriptButton* makeButtonWithFRef_info(const ZBFileRefPtr& file, const std::optional<PlistDict>& info);
    static std::vector<ZBScriptButton*> allButtons();
    static PlistArray allButtonInfos();
    static ZBScriptButton* findButtonWithFRef(const ZBFileRefPtr& file);
    // Closes every button without saving anything (the end of the program, tests).
    static void releaseAllButtons();

    QWidget* window() const { return mWindow.get(); }
    QMenu* toolMenu() const { return mToolMenu.get(); }
    ZBScriptJob* scriptJob() const { return mScriptJob.get(); }
    ZBFileRefPtr scriptFile() const;
    bool is_Floating() const;
    void set_Floating(bool on);
    bool performsAtDrop() const { return mPerformsAtDrop; }
    bool resolvesAlias() const { return mResolvesAlias; }

    // The state with the live alias under "@alias"; the stored form has its saved keys.
    PlistDict infoDictionary() const;
    PlistDict plistForSave() const;
    void setStateWithPlist(const PlistDict& state);

    void myAction(long tag);
    void togglePerformsAtDrop();
    void clearDropArgList();
    bool validateItem(QAction* item) override;
    void perform_Script();
    void adjust_Views();
    bool windowShouldClose();

    // ZBArgDropViewDelegate
    ZBArgDrop* argDropOfView() override;
    void acceptDrop() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildToolMenu();
    void close();

    std::unique_ptr<QWidget> mWindow;
    std::unique_ptr<QMenu> mToolMenu;
    std::unique_ptr<ZBScriptJob> mScriptJob;
    bool mPerformsAtDrop = true;
    bool mResolvesAlias = true;
    bool mClosing = false;
};

// The tool button: a press validates its menu's items through the button and pops it up.
class ZBScriptToolButton : public QToolButton {
    Q_OBJECT
public:
    explicit ZBScriptToolButton(QWidget* parent = nullptr);
    void setOwner(ZBScriptButton* owner) { mOwner = owner; }
    void setToolMenu(QMenu* menu) { mToolMenu = menu; }
    // Enables the items the button answers and validates; the others are disabled.
    void validateToolMenu();

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    ZBScriptButton* mOwner = nullptr;
    QMenu* mToolMenu = nullptr;
};

// The saved states, "ScriptButtonFiles" of the main preferences' "Each" group.
class ZBScriptButtonPref {
public:
    static ZBScriptButtonPref& sharedPref();
    const PlistArray& prefButtons();
    // The first entry whose alias resolves (without mounting) to the file; -1 when none.
    long findInfo_ForFref(const ZBFileRefPtr& file);
    std::optional<PlistDict> infoForFRef(const ZBFileRefPtr& file);
    // The entry of the state's file takes the state's keys; without an entry the state is
    // added when `add` is on.
    void updateButtonInfo_add(const PlistDict& state, bool add);
    void writePref();
    bool isChanged() const { return mChanged; }
    // The list read again on next use (tests, a new preference folder).
    void forget();

    static PlistArray aliasItemList();
    static void setAliasItemList(const PlistArray& list);

private:
    std::optional<PlistArray> mList;
    bool mChanged = false;
};

// The buttons open at quit, reopened at the next launch.
class ZBScriptButtonStates : public ZBCachePref {
public:
    static ZBScriptButtonStates& sharedStates();
    void saveCurrentPref() override;
    void restoreLastButtons();

private:
    ZBScriptButtonStates();
};

// The Script Buttons menu: after its fixed items, the saved buttons, then (after a separator)
// the open buttons that are not saved. Filled each time it opens.
class ZBScriptButtonsMenu {
public:
    static void installOnMenu(QMenu* menu);
    static void menuNeedsUpdate(QMenu* menu);
    static QAction* add_Info(QMenu* menu, const PlistDict& info);
    static void openScriptButton(const QAction* item);
};

// The editor of "ScriptButtonFiles": a list of existing files, not folders.
class ZBScriptButtonFilesPanel : public ZBPathListPanel {
    Q_OBJECT
public:
    explicit ZBScriptButtonFilesPanel(ZBPathListPanel** ownerPtr);
    static ZBScriptButtonFilesPanel* openScriptButtonFilesPanel();
    bool isAcceptablePath(const QString& path) const override;
};

// The program's part: the menu, the files panel command and the buttons of the last quit.
void installScriptButtons(QMenu* mainMenu);
std::vector<std::pair<QString, std::function<void(QObject*)>>> scriptButtonAppActions();
