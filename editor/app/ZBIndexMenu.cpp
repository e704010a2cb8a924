// The index menu: the lines of the text that begin with the keys of the IndexMenu preference,
// in text order, styled and coloured as the preference says; choosing one shows its line.
#include "ZBButtonMenu.h"

#include "ZAttrString.h"
#include "ZBEditView.h"
#include "ZMainPrefs.h"
#include "ZMenuUtils.h"
#include "ZTextPrefLists.h"

#include <QAction>
#include <QFont>
#include <QMenu>
#include <QPixmap>

#include <algorithm>
#include <cmath>
#include <map>

namespace {

// Empty means that the preference decides. Being an optional, it lets an override of 0 count as a
// real limit.
std::optional<int64_t>& indexMaxOverride()
{
    static std::optional<int64_t> count;
    return count;
}

}  // namespace

ZBIndexMenu::ZBIndexMenu(QWidget* parent) : ZBButtonMenu(parent)
{
    // The name must match the one setupItems gives its entries, or choosing an entry would not
    // arrive here.
    addResponderAction(QStringLiteral("processIndexMenuItem:"),
                       [this](QObject* sender) { processIndexMenuItem(qobject_cast<QAction*>(sender)); });
}

int64_t ZBIndexMenu::maxNumberOfItems()
{
    if (indexMaxOverride())
        return *indexMaxOverride();
    return heldPrefInteger(QStringLiteral("Edit.Menu"), QStringLiteral("index menu max count"), 50);
}

// Negative counts are ignored. An accepted count takes precedence over the preference from then
// on.
void ZBIndexMenu::setMaxNumberOfItems(int64_t count)
{
    if (count >= 0)
        indexMaxOverride() = count;
}

// Must run before entries are added: the count taken here tells setupItems where the fixed items
// end.
void ZBIndexMenu::awakeFromNib()
{
    mStaticItemCount = menu() ? menu()->actions().size() : 0;
}

// Collects the places where the key occurs, case-sensitively and without overlap: "aa" in "aaaa"
// gives 0 and 2. It stops at max + 1 matches and returns their number less one, so -1 means none;
// with max 2 and five occurrences the list holds three and the result is 2. On bad arguments the
// list is left as it was, so callers must check the result first.
int64_t ZBIndexMenu::calcAddIndex_withKey_maxNum(const QString& text, std::vector<ZRange>* list, const QString& key,
                                                 int64_t max)
{
    if (max < 0 || text.isEmpty() || key.isEmpty())
        return -1;
    list->clear();
    qsizetype from = 0;
    while (int64_t(list->size()) < max + 1) {
        const qsizetype at = text.indexOf(key, from, Qt::CaseSensitive);
        if (at < 0)
            break;
        list->push_back({uint64_t(at), uint64_t(key.size())});
        from = at + key.size();
        if (from >= text.size())
            break;
    }
    return int64_t(list->size()) - 1;
}

// Merges each key's matches into entries kept in order of location. Keys earlier in the preference
// have first claim on the room: once max entries exist, later keys are not searched. Entries point
// into items, which must outlive them and stay unmoved.
void ZBIndexMenu::calcIndexItems(const QString& text, const std::vector<ZBIndexMenuPrefItem>& items, int64_t max,
                                 std::vector<Entry>* entries)
{
    entries->clear();
    std::vector<ZRange> matches;
    for (const ZBIndexMenuPrefItem& item : items) {
        if (int64_t(entries->size()) >= max)
            break;
        if (calcAddIndex_withKey_maxNum(text, &matches, item.key, max - int64_t(entries->size())) < 0)
            continue;
        size_t e = 0, n = 0;
        bool stopped = false;
        while (e < entries->size() && n < matches.size()) {
            const Entry& entry = (*entries)[e];
            const ZRange& match = matches[n];
            const uint64_t entryEnd = entry.location + entry.length;
            const uint64_t matchEnd = match.location + match.length;
            if (entryEnd <= match.location) {
                ++e;  // the entry lies before the match
            } else if (match.location >= entry.location && matchEnd <= entryEnd) {
                // With an entry at 10 to 15, a match at 11 to 13 is dropped. So is one at exactly
                // 10 to 15, hence of two equal ranges the earlier key wins.
                ++n;  // within the entry: the longer key named this place already
            } else if (match.location > entry.location) {
                // With an entry at 10 to 15, a match at 12 to 18 is kept as well, so entries may
                // overlap.
                ++e;  // overlapping the entry's end: the match comes after it
            } else if (entryEnd > matchEnd) {
                // Starting before the entry and ending within it: it goes before.
                entries->insert(entries->begin() + std::ptrdiff_t(e), Entry{match.location, match.length, &item});
                // The insertion moved the compared entry up by one, so this step returns to it for
                // the next match.
                ++e;
                ++n;
                if (n >= matches.size() || int64_t(entries->size()) >= max) {
                    stopped = true;
                    break;
                }
            } else {
                // The match covers the entry: it takes its place (and may cover the next one).
                entries->erase(entries->begin() + std::ptrdiff_t(e));
            }
        }
        if (stopped)
            continue;
        // The remaining matches come after the last entry, so appending them keeps the order.
        for (; n < matches.size() && int64_t(entries->size()) < max; ++n)
            entries->push_back(Entry{matches[n].location, matches[n].length, &item});
    }
}

// Packs a colour into 12 bits, four for each component. The clamp is needed because 1.0 gives 16:
// red 1, green 0.5, blue 0 become 15, 8 and 0, which makes 3968.
int ZBIndexMenu::colorKeyOf(double red, double green, double blue)
{
    const auto four = [](double c) { return std::clamp(int(std::floor(c * 16)), 0, 15); };
    return four(red) * 256 + four(green) * 16 + four(blue);
}

// Icons are made once for each key and kept. Dividing by 15 brings the top step back to full
// strength, while 8 becomes about 0.53.
QIcon ZBIndexMenu::swatchForColorKey(int key)
{
    static std::map<int, QIcon> cache;
    const auto it = cache.find(key);
    if (it != cache.end())
        return it->second;
    const auto component = [](int value) { return std::min(1.0, value / 15.0); };
    QPixmap swatch(8, 8);
    swatch.fill(QColor::fromRgbF(float(component((key >> 8) & 15)), float(component((key >> 4) & 15)),
                                 float(component(key & 15)), 1));
    QIcon icon(swatch);
    cache.emplace(key, icon);
    return icon;
}

void ZBIndexMenu::setupItems()
{
    putbackItems();
    validateMenu();
    QMenu* m = menu();
    ZBEditView* view = targetEditView();
    if (!m || !view)
        return;
    ZIndexMenuPref& pref = ZIndexMenuPref::shared();
    if (!pref.isLoaded())
        pref.load();
    if (pref.items().empty())
        return;
    const QString text = view->string();
    std::vector<Entry> entries;
    calcIndexItems(text, pref.items(), maxNumberOfItems(), &entries);
    const int64_t width =
        std::max<int64_t>(1, heldPrefInteger(QStringLiteral("Edit.Menu"), QStringLiteral("auto menus width"), 50));
    for (const Entry& entry : entries) {
        // The title starts at the key and is cut at the end of the text: at location 100 of 120
        // characters, a width of 50 yields 20.
        const qsizetype length = qsizetype(std::min<uint64_t>(uint64_t(width), uint64_t(text.size()) - entry.location));
        QAction* item = addOwnItem(menuTitleFromText(text.mid(qsizetype(entry.location), length)),
                                   QStringLiteral("processIndexMenuItem:"), 0);
        // The point carries location and length, not a position on screen; processIndexMenuItem
        // reads it back.
        item->setData(QVariant::fromValue(QPoint(int(entry.location), int(entry.length))));
        if (entry.item) {
            setMenuItemTitleFace(item, entry.item->face & 7, 0);
            if (const std::shared_ptr<const ZColor>& c = entry.item->color)
                item->setIcon(swatchForColorKey(colorKeyOf(c->red, c->green, c->blue)));
        }
    }
    // With three fixed items the separator goes before the action at index 3. It is needed only
    // when there is something on both sides.
    if (!entries.empty() && mStaticItemCount > 0) {
        QAction* separator = new QAction(m);
        separator->setSeparator(true);
        const QList<QAction*> items = m->actions();
        m->insertAction(items.value(qsizetype(mStaticItemCount)), separator);
    }
}

void ZBIndexMenu::processIndexMenuItem(QAction* item)
{
    ZBEditView* view = targetEditView();
    if (!item || !view || !item->data().canConvert<QPoint>())
        return;
    const QPoint range = item->data().toPoint();
    // Negative values are raised to 0 before the cast, which would otherwise turn them into huge
    // unsigned numbers.
    view->scrollToRange_display({uint64_t(std::max(0, range.x())), uint64_t(std::max(0, range.y()))}, true);
}
