// The editor's own font panel: the font collections of the system, the families of the chosen
// collection and the fonts of the chosen family, side by side. A family lists only base fonts
// (plain members); the face belongs to the text's style, so a font chosen here replaces the
// family of the receiver's font and keeps its face (`convertFont`). The members of every
// collection and the families without a plain member are prepared once on the shared
// background queue and handed to the main thread.
#pragma once

#include "ZBPlatformFont.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class QListWidget;
class ZBFont;
class ZBFontCollection;
class ZFontManager;
class ZBFC_Collection;

// Where the panel reads fonts: the system's font manager and the font registry.
struct ZBFontPanelSources {
    ZFontManager* manager = nullptr;
    ZBFontCollection* registry = nullptr;
};

// The plain member of the font's family; the font itself when it has none.
ZBFont* baseFontOf(ZBFont* font);

class ZBFC_Family {
public:
    ZBFC_Family(const QString& name, ZBFC_Collection* owner);
    const QString& name() const { return mName; }
    const QString& displayName();
    const std::vector<ZBFont*>& fonts();
    int64_t indexOfFont(ZBFont* font);

private:
    QString mName;
    std::optional<QString> mDisplayName;
    ZBFC_Collection* mOwnerCollection;
    std::optional<std::vector<ZBFont*>> mFonts;
};

class ZBFC_Collection {
public:
    ZBFC_Collection(const QString& name, const ZBFontPanelSources& sources);
    const QString& name() const { return mName; }
    bool isAllFonts() const { return mIsAllFonts; }
    const QString& displayName();
    const std::vector<ZBFont*>& base_fonts();
    const std::vector<std::unique_ptr<ZBFC_Family>>& families();
    // The font list from the PostScript names, unless the collection has one already.
    void use_FontNameSet(const std::set<QString>& names);
    void remove_Families(const std::set<QString>& names);
    bool hasFontList() const { return mFontList.has_value(); }
    bool hasFamilies() const { return mFamilies.has_value(); }
    const ZBFontPanelSources& sources() const { return mSources; }

private:
    std::vector<ZBFont*> baseFontsOfNames(const QStringList& names) const;

    QString mName;
    std::optional<QString> mDisplayName;
    std::optional<std::vector<std::unique_ptr<ZBFC_Family>>> mFamilies;
    std::optional<std::vector<ZBFont*>> mFontList;
    bool mIsAllFonts;
    ZBFontPanelSources mSources;
};

// What the background operation finds.
struct ZBFCResult {
    std::set<QString> removeEmptyFamilies;                      // "RemoveEmptyFamilies"
    std::map<QString, std::set<QString>> setupCollectionFonts;  // "SetupCollectionFonts"
};

class ZBFontPanel;

class ZBFC_Operation {
public:
    // Puts the operation for the panel on the shared background queue.
    static void start_operation(ZBFontPanel* panel);
    // The work itself, on data of the manager only; none when it was cancelled.
    static std::optional<ZBFCResult> main(const ZFontManager& manager, const QStringList& collections,
                                          const std::atomic<bool>& cancelled);
};

class ZBFontPanel : public QWidget, public ZBFontConverter {
public:
    // A panel over the sources; `myFontPanel` makes the program's one over the system's fonts.
    explicit ZBFontPanel(const ZBFontPanelSources& sources);
    ~ZBFontPanel() override;

    // The panel, made on the first call, brought to the front on every call.
    static ZBFontPanel* myFontPanel();
    static ZBFontPanel* existingPanel();
    // A target's font: remembered before the panel exists, selected in it afterwards.
    static void setSelectedZBFont(ZBFont* font);
    // The font last reported or chosen.
    static ZBFont* currentFont();
    static void setCurrentFont(ZBFont* font);

    QFont convertFont(const QFont& font) const override;

    void selectFont_sendAction(ZBFont* font, bool send);
    ZBFC_Family* selectFamily_WithFont_inCollection_sendAction(ZBFont* font, ZBFC_Collection* collection, bool send);
    void set_SelectedCollection(ZBFC_Collection* collection);
    void set_SelectedFamily_sendAction(ZBFC_Family* family, bool send);
    bool set_SelectedFont(ZBFont* font);
    ZBFC_Collection* collection_WithName(const QString& name) const;
    void receive_Operation(const ZBFCResult& result);
    // A click in one of the tables.
    void myAction(QListWidget* table);

    const std::vector<std::unique_ptr<ZBFC_Collection>>& collections() const { return mCollections; }
    ZBFC_Collection* selectedCollection() const { return mSelectedCollection; }
    ZBFC_Family* selectedFamily() const { return mSelectedFamily; }
    QListWidget* collectionsView() const { return mCollectionsView; }
    QListWidget* familiesView() const { return mFamiliesView; }
    QListWidget* fontsView() const { return mFontsView; }
    // Whether the background result has been applied.
    bool hasOperationResult() const { return mOperationApplied; }
    std::shared_ptr<std::atomic<bool>> cancelFlag() const { return mCancelled; }
    const ZBFontPanelSources& sources() const { return mSources; }

private:
    void init_Panel();
    void reloadFamilies();
    void reloadFonts();
    void sendChangeFont();

    QListWidget* mCollectionsView = nullptr;
    QListWidget* mFamiliesView = nullptr;
    QListWidget* mFontsView = nullptr;
    std::vector<std::unique_ptr<ZBFC_Collection>> mCollections;
    ZBFC_Collection* mSelectedCollection = nullptr;
    ZBFC_Family* mSelectedFamily = nullptr;
    ZBFontPanelSources mSources;
    std::shared_ptr<std::atomic<bool>> mCancelled;
    bool mOperationApplied = false;
};
