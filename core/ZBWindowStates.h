// Window states: per file, how its window looked, and which documents were open at quit. Kept
// in the cache preferences under "WindowStates" (items naming their file by alias, with the
// date they were last written and the document's "state" dictionary) and "LastFiles" (the
// stored aliases of the documents open at quit, front-most first).
//
// After launch a background check resolves copies of the items' aliases on the shared thread
// pool and hands the result back to the main thread, which updates or drops the items. Each
// application subclasses `ZBWindowStates` to name its documents and reopen its windows.
#pragma once

#include "PlistValue.h"
#include "ZBAlias.h"
#include "ZBCachePrefsDict.h"
#include "ZBFileRef.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

// What the applications' documents supply.
class ZBWindowStateDocument {
public:
    virtual ~ZBWindowStateDocument();
    // The reference the state is kept under; null when the document has none.
    virtual ZBFileRefPtr fileRefForWindowState() const = 0;
    virtual bool preservesWindowState() const = 0;
    // Stores the document's state with `ZBWindowStates::saveStatePlist_forFRef`; `full` asks
    // for the full state whatever the document's own setting.
    virtual void saveWindowStatePlist(bool full) = 0;
};

// The background check's answer, keyed by the identity of each item's alias: a copy to take
// over, or null to drop the item. `retains` keeps the items' aliases (and so their
// identities) alive until the answer was applied.
struct ZBWindowStatesValidation {
    std::map<uintptr_t, ZBAliasPtr> addr2alias;
    std::vector<ZBAliasPtr> retains;
};

class ZBWindowStatesValidateOp {
public:
    // Copies the items' aliases (on the calling, main thread) and runs the check on the shared
    // operation queue; `finish` is then called on the main thread.
    static void startValidation_WithStateList(const std::vector<PlistDict>& list,
                                              std::function<void(const ZBWindowStatesValidation&)> finish);
    explicit ZBWindowStatesValidateOp(const std::vector<PlistDict>& list);  // initWithStateList

    // The check itself, on the copies only: a copy whose file was found elsewhere or whose
    // volume is unavailable is reported; an item whose file is missing or in the Trash is
    // reported for removal; resolved and unchanged items are not reported.
    ZBWindowStatesValidation main();

private:
    std::map<uintptr_t, ZBAliasPtr> mAddr2Alias;
    std::vector<ZBAliasPtr> mRetains;
};

class ZBWindowStates : public ZBCachePref {
public:
    // Registers with the cache preferences for good (so it must outlive their last write) and
    // loads "WindowStates" from them.
    explicit ZBWindowStates(ZBCachePrefsDict& caches);
    ~ZBWindowStates() override;
    ZBWindowStates(const ZBWindowStates&) = delete;
    ZBWindowStates& operator=(const ZBWindowStates&) = delete;

    // The shared instance, made on first use as T over the shared cache preferences, so that
    // an application's subclass becomes the shared one when it asks first. Null when the
    // shared instance is of another class.
    template <class T = ZBWindowStates>
    static T* sharedStates()
    {
        ZBWindowStates*& slot = sharedSlot();
        if (!slot)
            slot = new T(ZBCachePrefsDict::sharedCachePrefsDict());  // kept until the process ends
        return dynamic_cast<T*>(slot);
    }

    void setRestoresLastWindows(bool restores) { mRestoresLastWindows = restores; }
    bool restoresLastWindows() const { return mRestoresLastWindows; }
    void setDefaultPreservesWindowState(bool preserves) { mDefaultPreservesWindowState = preserves; }
    bool defaultPreservesWindowState() const { return mDefaultPreservesWindowState; }

    // Replaces the list with the items of the stored array: unreadable and missing ones left
    // out, each path once (the last), a missing date set to now.
    void setStateList(const PlistArray& stored);
    const std::vector<PlistDict>& stateList() const { return mStateList; }

    std::optional<PlistDict> statePlistForFRef(const ZBFileRefPtr& fref);
    // Pointers into the list, valid until it changes; null when there is no such item.
    const PlistDict* item_OfWindowStatePlistForFRef(const ZBFileRefPtr& fref);
    const PlistDict* search_ByFRef(const ZBFileRefPtr& fref) const;
    const PlistDict* search_ByPath(const QString& path) const;
    const PlistDict* search_ByName_forFRef(const QString& name, const ZBFileRefPtr& fref);
    // Stores the state as the reference's item (none: removes the item). Nothing happens for a
    // reference whose item does not exist.
    void saveStatePlist_forFRef(const std::optional<PlistDict>& state, const ZBFileRefPtr& fref);

    void saveCurrentPref() override;
    std::optional<PlistArray> lastWindows_ForSave();
    PlistArray windowStates_ForSave();
    // The alias items of "LastFiles", front-most last; none when the windows are not restored.
    std::optional<std::vector<PlistDict>> lastWindowAliasItems() const;
    PlistDict path2StateDictionary() const;
    void synchronizeAliasItems_withP2SDictionary(std::vector<PlistDict>& items, const PlistDict* p2s) const;

    void startValidation();
    // Applies the background check's answer (main thread).
    virtual void finish_Validation(const ZBWindowStatesValidation& result);

protected:
    // The application's documents in front-to-back window order; the shared code has none.
    virtual std::vector<ZBWindowStateDocument*> windowStateDocuments() const;
    ZBCachePrefsDict& cachePrefs() const { return mCaches; }

private:
    static ZBWindowStates*& sharedSlot();
    int64_t indexOfItemForFRef(const ZBFileRefPtr& fref);
    int64_t indexByFRef(const ZBFileRefPtr& fref) const;
    int64_t indexByPath(const QString& path) const;
    int64_t indexByName(const QString& name, const ZBFileRefPtr& fref);

    bool mRestoresLastWindows = true;
    bool mDefaultPreservesWindowState = false;
    std::vector<PlistDict> mStateList;
    ZBCachePrefsDict& mCaches;
    // Answers of the background check reach this object only while it lives.
    std::shared_ptr<int> mAlive = std::make_shared<int>(0);
};
