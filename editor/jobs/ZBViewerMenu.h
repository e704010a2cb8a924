// Viewer names and the two menus that offer them: the Show menu (show the current output with
// a viewer) and the viewer menu (choose a document's viewer, with a check mark).
#pragma once

#include <QMenu>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>

// Kinds of viewer names.
enum : int { kViewerApplication = 0, kViewerMenu = 1, kViewerShell = 2, kViewerScript = 3 };

inline const QString kPreviewerName = QStringLiteral("Galvora");
inline const QString kNoViewerName = QStringLiteral("None");

int viewerNameKind(const QString& name, QString* outRest);
QString defaultViewerName();
void setDefaultViewerName(const QString& name);  // null ignored
QString normalizeViewerName(const QString& name);

// The viewers of the "UnixTeXViewer" preference and the version that changes with them; the
// program installs its preference list, tests their own.
void setViewerListSource(std::function<std::optional<QStringList>()> list, std::function<uint32_t()> version);

class ZBShowMenu : public QMenu {
public:
    explicit ZBShowMenu(const QString& title = QString(), QWidget* parent = nullptr);
    ~ZBShowMenu() override;

    static ZBShowMenu* sharedShowMenu();
    static bool isValidViewer(const QString& name);

    void storeViewerName_forTag(const QString& name, int tag);
    QString viewerNameForItem(const QAction* item) const;
    virtual void awakeFromNib();
    void menuNeedsUpdate();
    virtual void setupViewerMenuItems();
    void updateIfRequired();
    int fixedItems() const { return mFixedItems; }
    const QString& itemAction() const { return mAction; }

protected:
    int mFixedItems = 0;
    uint32_t mMenuVersion = 0xFFFFFFFFu;  // built from no version yet
    QString mAction;
};

class ZBViewerMenu : public ZBShowMenu {
public:
    explicit ZBViewerMenu(const QString& title = QString(), QWidget* parent = nullptr);
    ~ZBViewerMenu() override;

    static ZBViewerMenu* sharedViewerMenu();

    void awakeFromNib() override;
    void setupViewerMenuItems() override;
    QAction* itemForViewerName(const QString& name);
    void checkViewerName(const QString& name);
    void duplicateToMenu(QMenu* menu) const;
    QAction* checkedItem() const { return mCheckedItem; }

private:
    QAction* mCheckedItem = nullptr;
};
