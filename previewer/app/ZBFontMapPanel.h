// The font map panel: one row per row of a Japanese font map (a JFM name, or a Textures source
// in its plain and its bold variant) with a popup of fonts and a popup of faces; OK hands the
// edited specs to the map's owner, which saves and applies them, Cancel drops them.
#pragma once

#include "ZBFontStyle.h"
#include "ZUnixTeXJFMMap.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <vector>

class QAbstractTableModel;
class QTableView;
class QWidget;
class ZBFont;
class ZBFontMapPanel;

class ZBFontScanPanel;
// The window of a long font-file scan: a window-modal progress bar.
std::unique_ptr<ZBFontScanPanel> makeFontScanPanel();

class ZBFontMapItem {
public:
    ZBFontMapItem(ZBFontMapPanel* dlog, const QString& title, ZBFontSpecPtr spec);
    static std::shared_ptr<ZBFontMapItem> initForDlog_withTitle_map(ZBFontMapPanel* dlog, const QString& title,
                                                                    ZBFontSpecPtr spec);

    const ZBFontSpecPtr& fontSpec() const { return mFontSpec; }
    const QString& title() const { return mTitle; }
    // "TITL" the title, "Font" the popup index of the font, "Face" always 0.
    QVariant objectValueForColumnIdentifier(const QString& identifier) const;
    // A popup choice of the column: the index of the chosen item.
    void setObjectValue_forColumnIdentifier(const QVariant& value, const QString& identifier);

    // How the row's cells draw: which font items are enabled, which face items are checked,
    // and the title of face item 0.
    struct CellLook {
        bool specialFontItemsEnabled = true;
        std::vector<bool> faceItemChecked;  // by face menu item
        QString faceTitle;
    };
    CellLook willDisplayCell() const;

private:
    ZBFontMapPanel* mMapDlog;  // not retained
    QString mTitle;
    ZBFontSpecPtr mFontSpec;
};

class ZBFontMapPanel : public QObject, public ZBFontMapPanelHandle {
public:
    // What an item of the font popup stands for: a marker ("min", "goth"), a font, or nothing
    // (a separator).
    struct MenuFont {
        QString marker;
        ZBFont* font = nullptr;
    };

    static ZBFontMapPanel* initWithOwner_forTextures(ZFontMapDlogOwner* owner, bool forTextures);
    // The one that opens the panels of the program's maps, and the refresher and scan panel
    // that go with them.
    static void installPanels();
    ~ZBFontMapPanel() override;

    QWidget* window() const { return mWindow.get(); }
    QTableView* tableView() const { return mTableView; }
    bool isForTextures() const { return mForTextures; }
    ZFontMapDlogOwner* owner() const { return mOwner; }

    // Closes the window; the panel goes once the current event is done.
    void closeWindow();
    // 10 OK, 20 Cancel.
    void myAction(long tag);
    void setMapTitles_maps(const QStringList& titles, const std::vector<ZBFontSpecPtr>& specs);
    void setupForUnixTeXJFMMaps_tfmNames_comments(const std::vector<ZBFontSpecPtr>& maps, const QStringList& names,
                                                  const std::map<QString, QString>& comments) override;
    void setupForTexturesSourceNames_plainMaps_boldMaps(const QStringList& sources,
                                                        const std::vector<ZBFontSpecPtr>& plainMaps,
                                                        const std::vector<ZBFontSpecPtr>& boldMaps) override;
    void bringToFront() override;
    void ownerWillGo() override;

    const std::vector<MenuFont>& menuFonts() const { return mMenuFonts; }
    const QStringList& fontMenuTitles() const { return mFontMenuTitles; }
    QStringList faceMenuTitles() const;
    int numDefaultCells() const { return mNumDefaultCells; }
    int numSpclItems() const { return mNumSpclItems; }
    int rowIndexForFontMapItem(const ZBFontMapItem* item) const;
    const std::vector<std::shared_ptr<ZBFontMapItem>>& items() const { return mItems; }

    // The table's delegate operations, by column identifier.
    void tableView_setObjectValue_forTableColumn_row(const QVariant& value, const QString& column, int row);
    ZBFontMapItem::CellLook tableView_willDisplayCell_forTableColumn_row(const QString& column, int row) const;
    bool tableView_shouldEditTableColumn_row(const QString& column, int row) const;
    void windowDidResize();

private:
    ZBFontMapPanel(ZFontMapDlogOwner* owner, bool forTextures);
    void makeFontMenu();

    std::unique_ptr<QWidget> mWindow;
    QTableView* mTableView = nullptr;
    QAbstractTableModel* mModel = nullptr;
    ZFontMapDlogOwner* mOwner;  // not owned
    bool mForTextures;
    std::vector<MenuFont> mMenuFonts;
    QStringList mFontMenuTitles;
    int mNumDefaultCells;
    int mNumSpclItems;
    std::vector<std::shared_ptr<ZBFontMapItem>> mItems;
    bool mClosing = false;
};
