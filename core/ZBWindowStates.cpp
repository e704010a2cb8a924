/*
 * Keeps a list of window-state items in memory, reads it from the cache preferences when built and
 * writes it back in saveCurrentPref. A file reference finds its item by reference, then by path,
 * then by name. The background check works on copies of the items' aliases and reports by the
 * address of each original alias object, so the main thread can match the answers to a list that
 * may have changed meanwhile. Saving the open documents' states alters the list, so it has to come
 * before the list is written out.
 */
#include "ZBWindowStates.h"

#include "ZOperationQueue.h"

#include <QFileInfo>

#include <algorithm>
#include <functional>
#include <set>

namespace {

const QString kWindowStatesKey = QStringLiteral("WindowStates");
const QString kLastFilesKey = QStringLiteral("LastFiles");
const char* const kDateKey = "@date";
const char* const kStateKey = "state";

// Items not written for 30 days are dropped at save; at most the newest 1000 are kept.
constexpr double kKeepSeconds = 2592000.0;
constexpr size_t kMaxItems = 1000;

// An item without a date counts as written just now, so age does not drop it.
double itemDate(const PlistDict& item)
{
    const PlistDate* d = item.date_ForKey(kDateKey);
    return d ? d->seconds : PlistDate::now().seconds;
}

// A path ending in a slash gives an empty name, for which indexByName finds nothing.
QString lastPathComponent(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? path : path.mid(slash + 1);
}

}  // namespace

ZBWindowStateDocument::~ZBWindowStateDocument() = default;

// ---- the background check

ZBWindowStatesValidateOp::ZBWindowStatesValidateOp(const std::vector<PlistDict>& list)
{
    for (const PlistDict& item : list) {
        const ZBAliasPtr alias = ZBAlias::aliasOfItem(item);
        if (!alias)
            continue;
        // The address of the alias object is the key; items sharing one alias object are copied
        // and checked once.
        const auto identity = reinterpret_cast<uintptr_t>(alias.get());
        if (mAddr2Alias.count(identity))
            continue;
        // Holding the original keeps its address from being reused by a new alias, which would
        // then match the wrong answer.
        mRetains.push_back(alias);
        mAddr2Alias.emplace(identity, alias->copyWithZone());
    }
}

void ZBWindowStatesValidateOp::startValidation_WithStateList(
    const std::vector<PlistDict>& list, std::function<void(const ZBWindowStatesValidation&)> finish)
{
    auto op = std::make_shared<ZBWindowStatesValidateOp>(list);
    sharedOperationQueue().addOperation([op = std::move(op), finish = std::move(finish)]() mutable {
        auto result = std::make_shared<ZBWindowStatesValidation>(op->main());
        // Lets go of the operation on the pool thread; the copies that were reported live on in
        // the result.
        op.reset();
        performOnMainThread([finish = std::move(finish), result]() { finish(*result); });
    });
}

ZBWindowStatesValidation ZBWindowStatesValidateOp::main()
{
    ZBWindowStatesValidation result;
    for (const auto& [identity, copy] : mAddr2Alias) {
        // A copy that is already resolved gets no entry, and finish_Validation leaves items
        // without an entry alone.
        if (copy->aliasState() == ZBAlias::kStateResolved)
            continue;
        copy->resolveWithMountFlag(false);
        const ZBFileRefPtr target = copy->targetFRef();
        if (target && !target->isInTrashFolder()) {
            result.addr2alias.emplace(identity, copy);
        } else if (!target && copy->aliasState() != ZBAlias::kStateMissing) {
            result.addr2alias.emplace(identity, copy);  // the volume is unavailable: keep, and wait
        } else {
            // Missing, or in the Trash: the item has no file to come back to.
            result.addr2alias.emplace(identity, nullptr);
        }
    }
    // Moved into the result so that the addresses stay valid until the answer is applied; a second
    // run would have none left to hand over.
    result.retains = std::move(mRetains);
    return result;
}

// ---- the states

ZBWindowStates*& ZBWindowStates::sharedSlot()
{
    // Returned by reference so that sharedStates, a template in the header, can fill one slot
    // common to all its instantiations.
    static ZBWindowStates* slot = nullptr;
    return slot;
}

ZBWindowStates::ZBWindowStates(ZBCachePrefsDict& caches) : mCaches(caches)
{
    mCaches.registerCachePref(this);
    const PlistValue stored = mCaches.cachePlistForKey(kWindowStatesKey);
    // A stored value that is not an array starts an empty list.
    setStateList(stored.array() ? *stored.array() : PlistArray());
}

ZBWindowStates::~ZBWindowStates() = default;

std::vector<ZBWindowStateDocument*> ZBWindowStates::windowStateDocuments() const
{
    return {};
}

void ZBWindowStates::setStateList(const PlistArray& stored)
{
    mStateList.clear();
    std::set<QString> paths;
    for (const PlistValue& value : stored) {
        const PlistDict* dict = value.dict();
        if (!dict)
            continue;
        std::optional<PlistDict> item = ZBAlias::aliasItemFromPlist(*dict);
        if (!item)
            continue;
        const QString path = ZBAlias::aliasOfItem(*item)->infoPath();
        if (path.isEmpty())
            continue;
        if (!item->date_ForKey(kDateKey))
            item->set(kDateKey, PlistDate::now());
        // The later of two items with one path wins and takes its place at the end: paths a, b, a
        // give b, a.
        if (!paths.insert(path).second) {
            auto earlier = std::find_if(mStateList.begin(), mStateList.end(), [&](const PlistDict& d) {
                return ZBAlias::aliasOfItem(d)->infoPath() == path;
            });
            if (earlier != mStateList.end())
                mStateList.erase(earlier);
        }
        mStateList.push_back(std::move(*item));
    }
}

// Compares with the target each alias gives through targetFRef, unlike indexByName, which asks the
// alias to resolve.
int64_t ZBWindowStates::indexByFRef(const ZBFileRefPtr& fref) const
{
    if (!fref)
        return -1;
    for (size_t i = 0; i < mStateList.size(); ++i) {
        const ZBAliasPtr alias = ZBAlias::aliasOfItem(mStateList[i]);
        const ZBFileRefPtr target = alias ? alias->targetFRef() : nullptr;
        if (target && target->isEqualToFileRef(*fref))
            return int64_t(i);
    }
    return -1;
}

// Matches the recorded path text exactly, so it can also find an item whose alias has no target
// yet.
int64_t ZBWindowStates::indexByPath(const QString& path) const
{
    if (path.isEmpty())
        return -1;
    for (size_t i = 0; i < mStateList.size(); ++i) {
        const ZBAliasPtr alias = ZBAlias::aliasOfItem(mStateList[i]);
        if (alias && alias->infoPath() == path)
            return int64_t(i);
    }
    return -1;
}

int64_t ZBWindowStates::indexByName(const QString& name, const ZBFileRefPtr& fref)
{
    if (name.isEmpty() || !fref)
        return -1;
    // The leading slash makes the whole last component match: "/a.txt" fits "/x/a.txt" but not
    // "/x/ba.txt".
    const QString tail = QLatin1Char('/') + name;
    for (size_t i = 0; i < mStateList.size(); ++i) {
        const ZBAliasPtr alias = ZBAlias::aliasOfItem(mStateList[i]);
        // Resolved aliases are left to indexByFRef; the rest are filtered by name first, so that
        // few need resolving.
        if (!alias || alias->aliasState() == ZBAlias::kStateResolved || !alias->infoPath().endsWith(tail))
            continue;
        const ZBFileRefPtr target = alias->targetFRefResolvingWithMountFlag(false);
        // An equal name is not enough; the resolved target must be the same file.
        if (target && target->isEqualToFileRef(*fref))
            return int64_t(i);
    }
    return -1;
}

// Tries the lookups in order of effort, with resolving last. A path match is accepted without
// comparing references, so a file replaced by another at the same path finds the earlier one's
// item.
int64_t ZBWindowStates::indexOfItemForFRef(const ZBFileRefPtr& fref)
{
    if (!fref)
        return -1;
    if (const int64_t i = indexByFRef(fref); i >= 0)
        return i;
    const QString path = fref->filePath();
    if (path.isNull())
        return -1;
    if (const int64_t i = indexByPath(path); i >= 0)
        return i;
    return indexByName(lastPathComponent(path), fref);
}

const PlistDict* ZBWindowStates::search_ByFRef(const ZBFileRefPtr& fref) const
{
    const int64_t i = indexByFRef(fref);
    return i < 0 ? nullptr : &mStateList[size_t(i)];
}

const PlistDict* ZBWindowStates::search_ByPath(const QString& path) const
{
    const int64_t i = indexByPath(path);
    return i < 0 ? nullptr : &mStateList[size_t(i)];
}

const PlistDict* ZBWindowStates::search_ByName_forFRef(const QString& name, const ZBFileRefPtr& fref)
{
    const int64_t i = indexByName(name, fref);
    return i < 0 ? nullptr : &mStateList[size_t(i)];
}

const PlistDict* ZBWindowStates::item_OfWindowStatePlistForFRef(const ZBFileRefPtr& fref)
{
    const int64_t i = indexOfItemForFRef(fref);
    return i < 0 ? nullptr : &mStateList[size_t(i)];
}

// Gives a copy, which stays valid when the list changes; an item without a state dictionary gives
// the same answer as no item.
std::optional<PlistDict> ZBWindowStates::statePlistForFRef(const ZBFileRefPtr& fref)
{
    const PlistDict* item = item_OfWindowStatePlistForFRef(fref);
    if (!item)
        return std::nullopt;
    if (const PlistDict* state = item->dictionary_ForKey(kStateKey))
        return *state;
    return std::nullopt;
}

void ZBWindowStates::saveStatePlist_forFRef(const std::optional<PlistDict>& state, const ZBFileRefPtr& fref)
{
    if (!fref || !fref->fileExists())
        return;
    const int64_t old = indexOfItemForFRef(fref);
    if (state) {
        // Starting from the old item carries over any other keys it holds.
        PlistDict item = old >= 0 ? mStateList[size_t(old)] : PlistDict();
        const ZBAliasPtr alias = ZBAlias::aliasWithFRef(fref);
        const ZBFileRefPtr target = alias ? alias->targetFRef() : nullptr;
        // Checked before the list is touched, so a failure here loses nothing.
        if (!target || !target->fileExists())
            return;  // the old item stays
        item.set(kAliasItemKey, PlistValue(std::shared_ptr<const PlistObject>(alias)));
        item.set(kDateKey, PlistDate::now());
        item.set(kStateKey, *state);
        // Appending leaves the old index valid for the erase below: saving B in A, B, C gives A,
        // B, C, B and then A, C, B. Without a state the erase alone runs and removes the item.
        mStateList.push_back(std::move(item));
    }
    if (old >= 0)
        mStateList.erase(mStateList.begin() + old);
}

void ZBWindowStates::saveCurrentPref()
{
    // Must run before windowStates_ForSave, because the documents store their current states into
    // the list here.
    const std::optional<PlistArray> last = lastWindows_ForSave();
    mCaches.storeCachePlist_forKey(last ? PlistValue(*last) : PlistValue(), kLastFilesKey);
    mCaches.storeCachePlist_forKey(windowStates_ForSave(), kWindowStatesKey);
}

std::optional<PlistArray> ZBWindowStates::lastWindows_ForSave()
{
    std::optional<PlistArray> out;
    // An empty array means that no windows were open, while no array means that restoring is off.
    if (mRestoresLastWindows)
        out = PlistArray();
    for (ZBWindowStateDocument* doc : windowStateDocuments()) {
        if (!doc)
            continue;
        const ZBFileRefPtr fref = doc->fileRefForWindowState();
        if (!fref || !fref->fileExists())
            continue;
        // Every reopened window gets its full state; the states are kept even without the list.
        doc->saveWindowStatePlist(mRestoresLastWindows);
        if (out)
            if (const ZBAliasPtr alias = ZBAlias::aliasWithFRef(fref))
                out->append(alias->plistForSave());
    }
    return out;
}

PlistArray ZBWindowStates::windowStates_ForSave()
{
    double cut = PlistDate::now().seconds - kKeepSeconds;
    if (mStateList.size() > kMaxItems) {
        std::vector<double> dates;
        dates.reserve(mStateList.size());
        for (const PlistDict& item : mStateList)
            dates.push_back(itemDate(item));
        // Only the element at index 999 has to be in its sorted place, newest first: with 1200
        // items it is the date of the 1000th newest. The size test above keeps that index in
        // range.
        std::nth_element(dates.begin(), dates.begin() + (kMaxItems - 1), dates.end(), std::greater<double>());
        // The later date is the stricter limit, so both the age and the number of items count.
        cut = std::max(cut, dates[kMaxItems - 1]);
    }
    PlistArray out;
    for (const PlistDict& item : mStateList) {
        // An item dated exactly at the cut stays, which keeps the 1000th newest itself. The list
        // in memory is not shortened.
        if (itemDate(item) < cut)
            continue;
        if (std::optional<PlistDict> stored = ZBAlias::plistFromAliasItem(item))
            out.append(*stored);
    }
    return out;
}

std::optional<std::vector<PlistDict>> ZBWindowStates::lastWindowAliasItems() const
{
    if (!mRestoresLastWindows)
        return std::nullopt;
    std::vector<PlistDict> out;
    const PlistValue stored = mCaches.cachePlistForKey(kLastFilesKey);
    if (const PlistArray* list = stored.array()) {
        // Stored front-most first and read backwards, so a caller going through the result reaches
        // the front-most window last.
        for (auto it = list->items().rbegin(); it != list->items().rend(); ++it) {
            const PlistDict* dict = it->dict();
            if (!dict)
                continue;
            if (std::optional<PlistDict> item = ZBAlias::aliasItemFromPlist(*dict))
                out.push_back(std::move(*item));
        }
    }
    return out;
}

// Maps each path to the whole item, not just its state; if two items share a path, the later one
// replaces the earlier.
PlistDict ZBWindowStates::path2StateDictionary() const
{
    PlistDict out;
    for (const PlistDict& item : mStateList) {
        const ZBAliasPtr alias = ZBAlias::aliasOfItem(item);
        if (alias && !alias->infoPath().isEmpty())
            out.set(alias->infoPath(), item);
    }
    return out;
}

// Gives each item the alias object of the state item with the same path. Sharing the object lets
// an update made in place by finish_Validation reach both.
void ZBWindowStates::synchronizeAliasItems_withP2SDictionary(std::vector<PlistDict>& items, const PlistDict* p2s) const
{
    for (PlistDict& item : items) {
        const ZBAliasPtr alias = ZBAlias::aliasOfItem(item);
        if (!alias || alias->infoPath().isEmpty())
            continue;
        // The given dictionary is asked first; a path it lacks is looked up in the current list.
        const PlistDict* stateItem = p2s ? p2s->dictionary_ForKey(alias->infoPath()) : nullptr;
        if (!stateItem)
            stateItem = search_ByPath(alias->infoPath());
        const ZBAliasPtr lender = stateItem ? ZBAlias::aliasOfItem(*stateItem) : nullptr;
        if (!lender)
            continue;
        PlistDict copy = item;
        // Replaces the alias alone; the item's other keys stay.
        copy.set(kAliasItemKey, PlistValue(std::shared_ptr<const PlistObject>(lender)));
        item = std::move(copy);
    }
}

void ZBWindowStates::startValidation()
{
    // The weak pointer expires with this object, so a late answer is dropped before the captured
    // this is used. The list may change during the check, since the aliases are copied before this
    // call returns.
    std::weak_ptr<int> alive = mAlive;
    ZBWindowStatesValidateOp::startValidation_WithStateList(mStateList,
                                                            [this, alive](const ZBWindowStatesValidation& result) {
                                                                if (alive.lock())
                                                                    finish_Validation(result);
                                                            });
}

void ZBWindowStates::finish_Validation(const ZBWindowStatesValidation& result)
{
    // Runs backwards so that an erase shifts just the items already visited.
    for (size_t i = mStateList.size(); i-- > 0;) {
        const ZBAliasPtr alias = ZBAlias::aliasOfItem(mStateList[i]);
        if (!alias)
            continue;
        // An item whose alias object was replaced during the check is not found here and keeps its
        // newer content.
        const auto report = result.addr2alias.find(reinterpret_cast<uintptr_t>(alias.get()));
        if (report == result.addr2alias.end())
            continue;
        // A null copy drops the item; otherwise the alias is updated in place and keeps its
        // identity.
        if (!report->second)
            mStateList.erase(mStateList.begin() + int64_t(i));
        else
            alias->synchronizeWithAlias(*report->second);
    }
}
