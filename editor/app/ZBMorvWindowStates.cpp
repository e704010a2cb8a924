/*
 * Brings older window records into the state list and reopens files at launch. The import joins
 * two sources by file path, the SupplementStatus preference and the old list handed in, and writes
 * one alias item per path through setStateList. The restore gathers paths from the last quit and
 * the memo hook, filters out files that no longer qualify, opens the rest and then starts
 * validation. Because the restore ends by emptying SupplementStatus, which the import reads, the
 * import has to run before it.
 */
#include "ZBMorvWindowStates.h"

#include "ZBAlias.h"
#include "ZBDocument.h"
#include "ZBDocumentController.h"
#include "ZMainPrefs.h"

#include <algorithm>
#include <map>

ZBMorvWindowStates::ZBMorvWindowStates(ZBCachePrefsDict& caches) : ZBWindowStates(caches) {}

ZBMorvWindowStates* ZBMorvWindowStates::shared()
{
    return ZBWindowStates::sharedStates<ZBMorvWindowStates>();
}

std::vector<ZBWindowStateDocument*> ZBMorvWindowStates::windowStateDocuments() const
{
    std::vector<ZBWindowStateDocument*> out;
    for (ZBDocument* d : ZBDocumentList::allDocuments(true))
        out.push_back(d);
    return out;
}

void ZBMorvWindowStates::useWindowLastInfosPlist_Old(const std::optional<PlistArray>& oldInfos)
{
    // States already in the list win outright: the import fills an empty list and does not merge
    // into a used one.
    if (!oldInfos || !stateList().empty())
        return;
    // Both sources by the last known path of their aliases, in the order met.
    const auto index = [](const PlistArray& items, std::vector<QString>* order, std::map<QString, PlistDict>* byPath) {
        for (const PlistValue& v : items) {
            const PlistDict* d = v.dict();
            if (!d)
                continue;
            const std::optional<PlistDict> item = ZBAlias::aliasItemFromPlist(*d);
            if (!item)
                continue;
            const ZBAliasPtr alias = ZBAlias::aliasOfItem(*item);
            if (!alias || alias->infoPath().isEmpty())
                continue;
            // A path met twice keeps its first place in the order, but the later item replaces the
            // earlier one in the map.
            if (!byPath->count(alias->infoPath()))
                order->push_back(alias->infoPath());
            (*byPath)[alias->infoPath()] = *item;
        }
    };
    std::vector<QString> supOrder, oldOrder;
    std::map<QString, PlistDict> supplement, old;
    PlistArray supValues;
    // The dictionary's keys are dropped; each value is filed again under the path of its own
    // alias.
    if (const PlistValue s = eachPrefObjectForKey(QStringLiteral("SupplementStatus")); s.dict())
        for (const auto& [k, v] : *s.dict())
            supValues.append(v);
    index(supValues, &supOrder, &supplement);
    index(*oldInfos, &oldOrder, &old);

    PlistArray items;
    std::map<QString, bool> seen;
    // Supplement paths lead. With A, B there and B, C in the old list, the result is A, B, C, as
    // seen skips the second B.
    std::vector<QString> paths = supOrder;
    paths.insert(paths.end(), oldOrder.begin(), oldOrder.end());
    for (const QString& path : paths) {
        if (seen[path])
            continue;
        seen[path] = true;
        const auto s = supplement.find(path);
        const auto o = old.find(path);
        PlistDict state;
        if (s != supplement.end())
            if (const PlistDict* st = s->second.dictionary_ForKey(QStringLiteral("state")))
                state = *st;
        // The old list overrides frameRatio and SizingScale, while its selection and splitting
        // only fill gaps. The selection is also renamed, from selRange to SelectedRanges.
        if (o != old.end()) {
            const PlistDict& od = o->second;
            for (const char* key : {"frameRatio", "SizingScale"})
                if (const PlistValue* v = od.find(QString::fromLatin1(key)))
                    state.set(QString::fromLatin1(key), *v);
            if (!state.contains(QStringLiteral("SelectedRanges")))
                if (const PlistValue* v = od.find(QStringLiteral("selRange")))
                    state.set(QStringLiteral("SelectedRanges"), *v);
            if (!state.contains(QStringLiteral("Splitting")))
                if (const PlistValue* v = od.find(QStringLiteral("Splitting")))
                    state.set(QStringLiteral("Splitting"), *v);
        }
        ZBAliasPtr alias = s != supplement.end() ? ZBAlias::aliasOfItem(s->second) : nullptr;
        if (!alias && o != old.end())
            alias = ZBAlias::aliasOfItem(o->second);
        if (!alias)
            continue;
        // An entry known only from the old list has no date to carry over here, so it counts as
        // dated now.
        PlistValue date = PlistDate::now();
        if (s != supplement.end())
            if (const PlistDate* d = s->second.date_ForKey(QStringLiteral("@date")))
                date = *d;
        PlistDict item{{QStringLiteral("@alias"), PlistValue(std::static_pointer_cast<const PlistObject>(alias))},
                       {QStringLiteral("@date"), date},
                       {QStringLiteral("state"), state}};
        // The item holds a live alias object, so it is converted to its stored form first; one
        // that cannot be converted is left out.
        if (const std::optional<PlistDict> stored = ZBAlias::plistFromAliasItem(item))
            items.append(*stored);
    }
    if (!items.isEmpty())
        setStateList(items);
}

void ZBMorvWindowStates::restoreLastWindows()
{
    const PlistDict p2s = path2StateDictionary();
    std::vector<QString> paths;
    std::map<QString, bool> atQuit, autoOpen;
    if (std::optional<std::vector<PlistDict>> last = lastWindowAliasItems()) {
        synchronizeAliasItems_withP2SDictionary(*last, &p2s);
        for (const PlistDict& item : *last) {
            const ZBAliasPtr alias = ZBAlias::aliasOfItem(item);
            if (!alias || !alias->resolveWithMountFlag(false) || !alias->targetFRef())
                continue;
            const QString path = alias->targetFRef()->filePath();
            // Looking up a new path yields false, so a file listed twice at quit is queued once.
            if (!atQuit[path])
                paths.push_back(path);
            atQuit[path] = true;
        }
    }
    // Memo files marked to open at start-up come first; they are hooks of the memo menu.
    if (ZBDocumentHooks::shared().autoOpenMemoPaths)
        for (const QString& path : ZBDocumentHooks::shared().autoOpenMemoPaths()) {
            autoOpen[path] = true;
            // Each new memo goes to the very front, so memos M1, M2 before window A end up as M2,
            // M1, A. A memo that was also open at quit keeps its place and later gets both flags.
            if (std::find(paths.begin(), paths.end(), path) == paths.end())
                paths.insert(paths.begin(), path);
        }
    for (const QString& path : paths) {
        const ZBFileRefPtr file = ZBFileRef::fileRefWithPath(path);
        // Files deleted or moved to the trash since the last quit are passed over silently.
        if (!file || !file->fileExists() || file->isInTrashFolder())
            continue;
        uint8_t flags = kOpenAsText;
        if (autoOpen[path])
            flags |= kOpenNoRecent;
        if (atQuit[path])
            flags |= kOpenIgnoreStoredPreserve;
        ZBDocumentController::openDocumentWithFRef_openFlags_completionHandler(file, flags, nullptr);
    }
    startValidation();
    setEachPrefObject(PlistValue(), QStringLiteral("SupplementStatus"));
}
