/*
 * Shows the fonts in three linked lists, collection, family and typeface, and announces a choice
 * as `changeFont:`. Collections, families and their fonts are built on first use and cached, so
 * raw pointers to them serve as the selection. Opening the panel fills the collections, selects
 * the current font and starts a background scan, whose result comes back on the main thread to
 * drop families without a plain face and prefill font lists. The current font is kept outside the
 * panel, so it can be set before a panel exists. convertFont then applies that font to a font the
 * caller holds.
 */
#include "ZBFontPanel.h"

#include "PlistValue.h"
#include "ZBColorPalette.h"
#include "ZBFont.h"
#include "ZError.h"
#include "ZFontManager.h"
#include "ZOperationQueue.h"
#include "ZResponder.h"

#include <QCollator>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <map>

void setPaletteFrameAutosaveName(QWidget* window, const QString& name);

namespace {

// Function-local storage, returned by reference so that callers can assign it; it outlives any
// panel.
ZBFont*& classCurrentFont()
{
    static ZBFont* font = nullptr;
    return font;
}

ZBFontPanel*& sharedPanel()
{
    static ZBFontPanel* panel = nullptr;
    return panel;
}

// Names differing only in case compare equal, which is why the sorts below are stable ones.
const QCollator& nameCollator()
{
    static const QCollator collator = [] {
        QCollator c;
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    return collator;
}

// The first family name is the key that ties a font to a ZBFC_Family; empty for a null font or one
// without family names.
QString familyOfFont(const ZBFont* font)
{
    return font && !font->info().familyNames.isEmpty() ? font->info().familyNames.first() : QString();
}

// The one row selection rule of the three tables.
void selectRow(QListWidget* table, int row)
{
    // A row already current and selected is left alone, so the list does not scroll under the
    // user.
    if (row >= 0 && table->currentRow() == row && table->item(row) && table->item(row)->isSelected())
        return;
    // Any row out of range, -1 included, means no selection. The current row is reset too, because
    // myAction reads currentRow.
    if (row < 0 || row >= table->count()) {
        table->clearSelection();
        table->setCurrentRow(-1, QItemSelectionModel::Clear);
        return;
    }
    table->setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
    table->scrollToItem(table->item(row));
}

void sortByName(std::vector<ZBFont*>& fonts)
{
    // The display names are fetched once per font rather than at every comparison.
    std::vector<std::pair<QString, ZBFont*>> named;
    named.reserve(fonts.size());
    for (ZBFont* f : fonts)
        named.emplace_back(f->displayName(), f);
    std::stable_sort(named.begin(), named.end(),
                     [](const auto& a, const auto& b) { return nameCollator().compare(a.first, b.first) < 0; });
    for (size_t i = 0; i < fonts.size(); ++i)
        fonts[i] = named[i].second;
}

void appendDistinct(std::vector<ZBFont*>& fonts, ZBFont* font)
{
    if (font && std::find(fonts.begin(), fonts.end(), font) == fonts.end())
        fonts.push_back(font);
}

}  // namespace

// The lists hold base fonts only: the variant with face 0, or the font itself when it has none.
// Pointers are compared later, so a font must pass through here before it is looked up.
ZBFont* baseFontOf(ZBFont* font)
{
    if (!font)
        return nullptr;
    ZBFont* plain = font->fontWithQDFace(0);
    return plain ? plain : font;
}

// ---- families

ZBFC_Family::ZBFC_Family(const QString& name, ZBFC_Collection* owner) : mName(name), mOwnerCollection(owner) {}

const QString& ZBFC_Family::displayName()
{
    // Asking for the name also builds the font list, since the first font is used to correct the
    // manager's name. An empty correction keeps the name as it was.
    if (!mDisplayName) {
        QString name = mOwnerCollection->sources().manager->localizedNameForFamily(mName);
        const std::vector<ZBFont*>& list = fonts();
        if (!list.empty()) {
            const QString repaired = list.front()->correctNameEnc(name);
            if (!repaired.isEmpty())
                name = repaired;
        }
        mDisplayName = name;
    }
    return *mDisplayName;
}

const std::vector<ZBFont*>& ZBFC_Family::fonts()
{
    // The all-fonts collection asks the manager for the family's members, the others filter their
    // own base fonts. Members sharing a base font make one row: four members with the same face 0
    // font give a list of one.
    if (!mFonts) {
        std::vector<ZBFont*> list;
        const ZBFontPanelSources& sources = mOwnerCollection->sources();
        if (mOwnerCollection->isAllFonts()) {
            for (const ZFontMember& member : sources.manager->availableMembersOfFontFamily(mName)) {
                ZBFont* font = sources.registry->findFontFromAnyName(member.psName);
                if (font && font->isValid())
                    appendDistinct(list, baseFontOf(font));
            }
        } else {
            for (ZBFont* font : mOwnerCollection->base_fonts())
                if (familyOfFont(font) == mName)
                    appendDistinct(list, font);
        }
        sortByName(list);
        mFonts = std::move(list);
    }
    return *mFonts;
}

int64_t ZBFC_Family::indexOfFont(ZBFont* font)
{
    // The family name is tested first, so a search through a collection builds no font list for
    // families that cannot match. The font must be a base font; the third in the list gives 2, one
    // not listed gives -1.
    if (!font || familyOfFont(font) != mName)
        return -1;
    const std::vector<ZBFont*>& list = fonts();
    const auto it = std::find(list.begin(), list.end(), font);
    return it == list.end() ? -1 : int64_t(it - list.begin());
}

// ---- collections

ZBFC_Collection::ZBFC_Collection(const QString& name, const ZBFontPanelSources& sources)
    : mName(name), mIsAllFonts(name == kZAllFontsCollection), mSources(sources)
{
}

const QString& ZBFC_Collection::displayName()
{
    if (!mDisplayName) {
        // A missing or empty localized text falls back to the collection's own name.
        const PlistValue shown = localizedObject(QStringLiteral("FontPanel-Collections"), mName);
        const QString* text = shown.string();
        mDisplayName = text && !text->isEmpty() ? *text : mName;
    }
    return *mDisplayName;
}

std::vector<ZBFont*> ZBFC_Collection::baseFontsOfNames(const QStringList& names) const
{
    std::vector<ZBFont*> list;
    for (const QString& name : names) {
        ZBFont* font = mSources.registry->findFontFromAnyName(name);
        // Names the registry does not know, or whose font is invalid, are dropped; two names with
        // one base font give one entry.
        if (font && font->isValid())
            appendDistinct(list, baseFontOf(font));
    }
    return list;
}

void ZBFC_Collection::use_FontNameSet(const std::set<QString>& names)
{
    // A list already built by base_fonts stays, so a late background result never changes what the
    // families were made from.
    if (mFontList)
        return;
    QStringList list;
    for (const QString& n : names)
        list.append(n);
    mFontList = baseFontsOfNames(list);
}

const std::vector<ZBFont*>& ZBFC_Collection::base_fonts()
{
    // Reached when the collection is used before the background result arrives; the manager is
    // then asked directly.
    if (!mFontList)
        mFontList = baseFontsOfNames(mSources.manager->postscriptNamesOfCollection(mName));
    return *mFontList;
}

// Built once, and costly the first time: each family's shown name needs its font list. The objects
// stay at their addresses until remove_Families, which lets the panel hold a raw pointer to one.
const std::vector<std::unique_ptr<ZBFC_Family>>& ZBFC_Collection::families()
{
    if (!mFamilies) {
        QStringList names;
        if (mIsAllFonts) {
            names = mSources.manager->availableFontFamilies();
        } else {
            for (ZBFont* font : base_fonts()) {
                const QString family = familyOfFont(font);
                if (!family.isEmpty() && !names.contains(family))
                    names.append(family);
            }
        }
        // Filed under the shown name: a later family of the same shown name takes the place.
        std::map<QString, std::unique_ptr<ZBFC_Family>> byName;
        for (const QString& name : names) {
            auto family = std::make_unique<ZBFC_Family>(name, this);
            // Read before the move, as `family` is empty afterwards. Map keys respect case, so
            // names differing only in case both stay.
            const QString shown = family->displayName();
            byName[shown] = std::move(family);
        }
        std::vector<std::unique_ptr<ZBFC_Family>> list;
        for (auto& entry : byName)
            list.push_back(std::move(entry.second));
        // The map's order is by plain string comparison; this puts the families in the collator's
        // order for display.
        std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
            return nameCollator().compare(a->displayName(), b->displayName()) < 0;
        });
        mFamilies = std::move(list);
    }
    return *mFamilies;
}

// Destroys the family objects, so a caller must first let go of any pointer to a family named
// here. The cast reaches the cache that families() has just made sure exists.
void ZBFC_Collection::remove_Families(const std::set<QString>& names)
{
    auto& list = const_cast<std::vector<std::unique_ptr<ZBFC_Family>>&>(families());
    list.erase(std::remove_if(list.begin(), list.end(), [&](const auto& f) { return names.count(f->name()) != 0; }),
               list.end());
}

// ---- the background operation

std::optional<ZBFCResult> ZBFC_Operation::main(const ZFontManager& manager, const QStringList& collections,
                                               const std::atomic<bool>& cancelled)
{
    // Runs on the operation queue and handles names and traits only, no ZBFont. The flag is polled
    // between families and collections, and a cancelled run gives no partial result.
    if (cancelled)
        return std::nullopt;
    ZBFCResult result;
    // The bits add up to 0x63. A member with traits 0x10 has none of them and counts as plain;
    // 0x12 leaves 2 and does not.
    constexpr uint32_t kFaceTraits = 1 | 2 | 0x20 | 0x40;
    for (const QString& family : manager.availableFontFamilies()) {
        bool plain = false;
        for (const ZFontMember& member : manager.availableMembersOfFontFamily(family))
            if (!(member.traits & kFaceTraits))
                plain = true;
        // A family without any members is dropped as well, since `plain` then stays false.
        if (!plain)
            result.removeEmptyFamilies.insert(family);
        if (cancelled)
            return std::nullopt;
    }
    for (const QString& name : collections) {
        if (cancelled)
            return std::nullopt;
        // Its families come straight from the manager, so a set of names would serve no purpose.
        if (name == kZAllFontsCollection)
            continue;
        // The entry is made before the loop, so an empty collection still delivers an empty set
        // and need not be asked for again.
        std::set<QString>& names = result.setupCollectionFonts[name];
        for (const QString& ps : manager.postscriptNamesOfCollection(name))
            names.insert(ps);
    }
    if (cancelled)
        return std::nullopt;
    return result;
}

void ZBFC_Operation::start_operation(ZBFontPanel* panel)
{
    // The names are copied here because the worker must not touch the panel. The shared flag
    // outlives the panel; the manager is a plain pointer and has to outlive the operation.
    QStringList names;
    for (const auto& collection : panel->collections())
        names.append(collection->name());
    const ZFontManager* manager = panel->sources().manager;
    std::shared_ptr<std::atomic<bool>> cancelled = panel->cancelFlag();
    QPointer<ZBFontPanel> target(panel);
    sharedOperationQueue().addOperation([manager, names, cancelled, target] {
        std::optional<ZBFCResult> result = main(*manager, names, *cancelled);
        if (!result)
            return;
        // The panel may have gone while the result waited, so the pointer and the flag are checked
        // again on the main thread.
        performOnMainThread([target, cancelled, result = std::move(*result)] {
            if (target && !*cancelled)
                target->receive_Operation(result);
        });
    });
}

// ---- the panel

ZBFontPanel::ZBFontPanel(const ZBFontPanelSources& sources)
    : QWidget(nullptr, Qt::Tool | Qt::WindowDoesNotAcceptFocus),
      mSources(sources),
      mCancelled(std::make_shared<std::atomic<bool>>(false))
{
    setObjectName(QStringLiteral("FontPanel"));
    // Together with the window flag and the lists' NoFocus this leaves the focus where it was,
    // which sendChangeFont depends on.
    setAttribute(Qt::WA_ShowWithoutActivating);
    const QString title = localizedString(QStringLiteral("FontPanel"));
    setWindowTitle(title.isEmpty() ? QStringLiteral("Fonts") : title);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    const auto column = [&](const QString& key, const QString& fallback, const QString& name) {
        auto* box = new QVBoxLayout;
        const QString label = localizedString(QStringLiteral("FontPanel-Columns"), key);
        box->addWidget(new QLabel(label.isEmpty() ? fallback : label, this));
        auto* table = new QListWidget(this);
        table->setObjectName(name);
        table->setFocusPolicy(Qt::NoFocus);
        table->setSelectionMode(QAbstractItemView::SingleSelection);
        table->setUniformItemSizes(true);
        box->addWidget(table);
        // Stretches of 2, 3 and 3 give the collections a quarter of the shared width.
        layout->addLayout(box, name == QLatin1String("FontPanelCollections") ? 2 : 3);
        // itemClicked comes from the mouse only, so rows selected by code do not run myAction
        // again.
        QObject::connect(table, &QListWidget::itemClicked, this, [this, table] { myAction(table); });
        return table;
    };
    mCollectionsView =
        column(QStringLiteral("Collection"), QStringLiteral("Collection"), QStringLiteral("FontPanelCollections"));
    mFamiliesView = column(QStringLiteral("Family"), QStringLiteral("Family"), QStringLiteral("FontPanelFamilies"));
    mFontsView = column(QStringLiteral("Typeface"), QStringLiteral("Typeface"), QStringLiteral("FontPanelFonts"));
    resize(560, 300);
    // Last, because it fills the three tables made above.
    init_Panel();
}

// The flag stops a running scan at its next check and keeps a finished one from being delivered.
// The shared pointer is cleared only if it is this panel, so the next myFontPanel call makes a new
// one.
ZBFontPanel::~ZBFontPanel()
{
    *mCancelled = true;
    if (sharedPanel() == this)
        sharedPanel() = nullptr;
}

// Made on the first call and only shown and raised after that. The constructor already selects
// whatever font setSelectedZBFont or setCurrentFont stored earlier.
ZBFontPanel* ZBFontPanel::myFontPanel()
{
    if (!sharedPanel()) {
        ZBFontCollection* registry = ZBFontCollection::sharedFontCollection();
        // Every installed face known at once: the lists look fonts up by PostScript name.
        registry->allFonts();
        sharedPanel() = new ZBFontPanel({&ZFontManager::sharedFontManager(), registry});
        setPaletteFrameAutosaveName(sharedPanel(), QStringLiteral("FontPanel"));
    }
    sharedPanel()->show();
    sharedPanel()->raise();
    return sharedPanel();
}

ZBFontPanel* ZBFontPanel::existingPanel()
{
    return sharedPanel();
}

void ZBFontPanel::setSelectedZBFont(ZBFont* font)
{
    // Without a panel the font is just remembered for init_Panel. With one the lists follow, but
    // no `changeFont:` goes out.
    if (!sharedPanel()) {
        classCurrentFont() = font;
        return;
    }
    sharedPanel()->selectFont_sendAction(font, false);
}

ZBFont* ZBFontPanel::currentFont()
{
    return classCurrentFont();
}

// Stores the font only; an open panel's lists do not move.
void ZBFontPanel::setCurrentFont(ZBFont* font)
{
    classCurrentFont() = font;
}

// The order matters: selecting searches the collections, and the scan copies their names, so both
// need mCollections filled.
void ZBFontPanel::init_Panel()
{
    for (const QString& name : mSources.manager->collectionNames())
        mCollections.push_back(std::make_unique<ZBFC_Collection>(name, mSources));
    mCollectionsView->clear();
    for (const auto& collection : mCollections)
        mCollectionsView->addItem(collection->displayName());
    selectFont_sendAction(classCurrentFont(), false);
    ZBFC_Operation::start_operation(this);
}

// Row n must stay families()[n], because myAction turns a clicked row straight into an index.
// Whatever changes that list has to reload the table.
void ZBFontPanel::reloadFamilies()
{
    mFamiliesView->clear();
    if (!mSelectedCollection)
        return;
    QStringList names;
    for (const auto& family : mSelectedCollection->families())
        names.append(family->displayName());
    mFamiliesView->addItems(names);
}

void ZBFontPanel::reloadFonts()
{
    mFontsView->clear();
    if (!mSelectedFamily)
        return;
    QStringList names;
    for (ZBFont* font : mSelectedFamily->fonts())
        names.append(font->displayName());
    mFontsView->addItems(names);
}

ZBFC_Collection* ZBFontPanel::collection_WithName(const QString& name) const
{
    for (const auto& collection : mCollections)
        if (collection->name() == name)
            return collection.get();
    return nullptr;
}

void ZBFontPanel::set_SelectedCollection(ZBFC_Collection* collection)
{
    int row = -1;
    for (size_t i = 0; i < mCollections.size(); ++i)
        if (mCollections[i].get() == collection)
            row = int(i);
    selectRow(mCollectionsView, row);
    // The selected family belongs to the old collection, so it is cleared before the tables are
    // refilled. Choosing the same collection again keeps the family and typeface.
    if (collection != mSelectedCollection) {
        mSelectedCollection = collection;
        mSelectedFamily = nullptr;
        reloadFamilies();
        reloadFonts();
    }
}

void ZBFontPanel::set_SelectedFamily_sendAction(ZBFC_Family* family, bool send)
{
    int row = -1;
    if (family && mSelectedCollection) {
        const auto& list = mSelectedCollection->families();
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i].get() == family)
                row = int(i);
    }
    // The row is set even when the family is unchanged; receive_Operation relies on this to
    // restore the row after a reload.
    selectRow(mFamiliesView, row);
    if (family == mSelectedFamily)
        return;
    mSelectedFamily = family;
    reloadFonts();
    // A family with a single font needs no further click: the font becomes current at once and is
    // sent if asked. With several fonts the current font stays until a typeface is chosen.
    if (family && family->fonts().size() == 1) {
        set_SelectedFont(family->fonts().front());
        if (send && classCurrentFont())
            sendChangeFont();
    }
}

// With no family selected nothing changes and the result is false. Otherwise the font's base
// becomes current even if the family lacks it; the row is then cleared and false tells
// selectFont_sendAction to look elsewhere. Null clears both the current font and the row.
bool ZBFontPanel::set_SelectedFont(ZBFont* font)
{
    if (!mSelectedFamily)
        return false;
    ZBFont* base = font ? baseFontOf(font) : nullptr;
    classCurrentFont() = base;
    const int64_t index = base ? mSelectedFamily->indexOfFont(base) : -1;
    selectRow(mFontsView, int(index));
    return index >= 0;
}

ZBFC_Family* ZBFontPanel::selectFamily_WithFont_inCollection_sendAction(ZBFont* font, ZBFC_Collection* collection,
                                                                        bool send)
{
    if (!font || !collection)
        return nullptr;
    ZBFont* base = baseFontOf(font);
    for (const auto& family : collection->families()) {
        if (family->indexOfFont(base) < 0)
            continue;
        // From the outside in: a new collection clears the family, and a new family refills the
        // typefaces, so any other order would lose the selection just made.
        set_SelectedCollection(collection);
        set_SelectedFamily_sendAction(family.get(), send);
        set_SelectedFont(base);
        return family.get();
    }
    return nullptr;
}

void ZBFontPanel::selectFont_sendAction(ZBFont* font, bool send)
{
    // Tries the selected family, then the selected collection, then the collections in their
    // order, so the lists move no further than needed. For null the search ends here.
    if (set_SelectedFont(font) || !font)
        return;
    if (mSelectedCollection && selectFamily_WithFont_inCollection_sendAction(font, mSelectedCollection, send))
        return;
    for (const auto& collection : mCollections)
        if (selectFamily_WithFont_inCollection_sendAction(font, collection.get(), send))
            return;
}

void ZBFontPanel::receive_Operation(const ZBFCResult& result)
{
    mOperationApplied = true;
    ZBFC_Collection* all = collection_WithName(kZAllFontsCollection);
    if (!result.removeEmptyFamilies.empty() && all) {
        // The pointer is dropped before remove_Families destroys the object it points to.
        if (mSelectedFamily && result.removeEmptyFamilies.count(mSelectedFamily->name())) {
            mSelectedFamily = nullptr;
            reloadFonts();
        }
        all->remove_Families(result.removeEmptyFamilies);
        if (mSelectedCollection == all) {
            // The reload loses the selected row. The family itself is unchanged, so the next call
            // only puts its row back and sends nothing.
            reloadFamilies();
            set_SelectedFamily_sendAction(mSelectedFamily, false);
        }
    }
    for (const auto& [name, names] : result.setupCollectionFonts)
        if (ZBFC_Collection* collection = collection_WithName(name))
            collection->use_FontNameSet(names);
}

void ZBFontPanel::myAction(QListWidget* table)
{
    const int row = table ? table->currentRow() : -1;
    if (row < 0)
        return;
    if (table == mCollectionsView) {
        if (row >= int(mCollections.size()))
            return;
        ZBFC_Collection* collection = mCollections[size_t(row)].get();
        // Selected first, so the collection is shown even if the current font is not in it. If it
        // is, its family and typeface are selected again; otherwise the family is cleared.
        set_SelectedCollection(collection);
        if (!selectFamily_WithFont_inCollection_sendAction(classCurrentFont(), collection, true))
            set_SelectedFamily_sendAction(nullptr, true);
    } else if (table == mFamiliesView) {
        if (!mSelectedCollection || row >= int(mSelectedCollection->families().size()))
            return;
        set_SelectedFamily_sendAction(mSelectedCollection->families()[size_t(row)].get(), true);
        // Keeps the typeface row on the current font when the clicked family has it. If not, the
        // row is cleared, the current font stays and nothing is sent.
        set_SelectedFont(classCurrentFont());
    } else if (table == mFontsView) {
        if (!mSelectedFamily || row >= int(mSelectedFamily->fonts().size()))
            return;
        set_SelectedFont(mSelectedFamily->fonts()[size_t(row)]);
        // A typeface click sends even when the font was already current, so the same font can be
        // applied to another selection.
        if (classCurrentFont())
            sendChangeFont();
    }
}

void ZBFontPanel::sendChangeFont()
{
    // Down the responder chain from the focused widget: the panel never takes the keyboard,
    // so that is the document's text or the font button that opened the panel.
    sendAction(QStringLiteral("changeFont:"), this);
}

QFont ZBFontPanel::convertFont(const QFont& font) const
{
    ZBFont* current = classCurrentFont();
    if (!current)
        return font;
    // A font the registry cannot match, or one that is already the current font, comes back
    // unchanged.
    ZBFont* given = registryFontOfPlatformFont(font, mSources.registry);
    if (!given || given == current)
        return font;
    // Only the typeface changes; face and size come from the given font. With face 1 at 12 points
    // the result is the current font's face 1 at 12 points. If the current font has no such face,
    // the given one is used.
    ZBFont* converted = current->fontWithQDFace(given->qdFace());
    if (!converted)
        converted = given;
    return platformFontOfRegistryFont(converted, font.pointSizeF());
}
