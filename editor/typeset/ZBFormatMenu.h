// The menus of TeX formats: the main menu's format menu, the menus that follow it and the
// format popup button of the TeX preferences. Items carry their format and send
// "applyFormatMenu:" through the responder chain; a popup's items go to its controller.
#pragma once

#include "ZBTeXFormat.h"

#include <QMenu>
#include <QString>

#include <cstdint>
#include <functional>

class QAction;
class QPushButton;

class ZBFormatMenuController {
public:
    ZBFormatMenuController(QMenu* menu, bool popUp);
    virtual ~ZBFormatMenuController();
    ZBFormatMenuController(const ZBFormatMenuController&) = delete;
    ZBFormatMenuController& operator=(const ZBFormatMenuController&) = delete;

    void buildFormatMenu();
    uint32_t formatVersion() const { return mFormatVersion; }
    // Builds when the main format menu was built since this one.
    void rebuildFormatMenu();
    void markTeXFormat(const ZBTeXFormatRef& format);
    // What a popup's item does when chosen.
    virtual void applyFormatMenu(QAction* item);

    QMenu* menu() const { return mNSMenu; }
    QAction* selectedMenuItem() const { return mSelectedMenuItem; }
    QAction* extraMenuItem() const { return mExtraMenuItem; }

    // The controller of the main menu's format menu, one per program; null before.
    static ZBFormatMenuController* mainFormatMenuController();

private:
    friend class ZBFormatMenu;
    QAction* newFormatMenuItem(const ZBTeXFormatRef& format, bool targeted, QObject* parent);
    bool addFormatMenuItems(QMenu* menu, const std::vector<ZFormatMenuNode>& elements, size_t from,
                            const std::map<QString, ZBTeXFormatRef>& exclusions, bool byIdentity);
    void setFormatItemMark(QAction* item, bool on);

    QMenu* mNSMenu;
    QAction* mSelectedMenuItem = nullptr;
    QAction* mExtraMenuItem = nullptr;
    bool mIsPopUp;
    uint32_t mFormatVersion = 0;
};

// The main menu's format menu: it makes the main controller on itself and keeps it while it
// lives; every rescan of the TeX installations builds it again.
class ZBFormatMenu : public QMenu {
public:
    explicit ZBFormatMenu(const QString& title, QWidget* parent = nullptr);
    ~ZBFormatMenu() override;
    ZBFormatMenuController* controller() const { return mController.get(); }

private:
    std::unique_ptr<ZBFormatMenuController> mController;
};

// The popup of the TeX preferences that chooses the default format. Its menu's first item is
// the title item the button shows.
class ZBFormatButton : public ZBFormatMenuController {
public:
    // The button's menu is replaced by the format menu; the format is the one shown first (the
    // typeset jobs' default format).
    ZBFormatButton(QPushButton* button, const ZBTeXFormatRef& current);
    ~ZBFormatButton() override;

    ZBTeXFormatRef currentTeXFormat() const { return mCurrentTeXFormat; }
    void resetButtonTitle();
    void willPopUp();
    void applyFormatMenu(QAction* item) override;
    // The owner learns of a choice here; a button with an action name also sends it.
    void setChoiceHandler(std::function<void(const ZBTeXFormatRef&)> handler) { mOnChoice = std::move(handler); }

private:
    QPushButton* mNSButton;
    ZBTeXFormatRef mCurrentTeXFormat;
    std::function<void(const ZBTeXFormatRef&)> mOnChoice;
    QMetaObject::Connection mPopUpConnection;
};

// The item's format, null when it carries none.
ZBTeXFormatRef formatOfMenuItem(const QAction* item);
QString formatDisplayTitle(const QString& text);
