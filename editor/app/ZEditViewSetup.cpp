/*
 * Connects the editing view with the preferences by registering callbacks. They query the shared
 * preference objects at each call, so a changed preference needs no new registration. The hook for
 * the control-sequence names first hands over the TeX special characters, then rebuilds the hash.
 */
#include "ZEditViewSetup.h"

#include "ZAutoClose.h"
#include "ZBDirScanner.h"
#include "ZBLayoutManager.h"
#include "ZMainPrefs.h"
#include "ZPrefEnvironment.h"
#include "ZStrSearch.h"
#include "ZTeXCSHash.h"
#include "ZTextPrefLists.h"

namespace {

class ZPrefCloseSymbols : public ZCloseSymbolSource {
public:
    bool closeSymbolsEnabled() override { return ZCloseSymbolPref::closeSymbolsEnabled(); }
    bool isOpeningSymbol(char16_t c) override { return ZCloseSymbolPref::shared().isOpeningSymbol(c); }
    QString closingTextFor(char16_t previous, char16_t typed, int* matchLength) override
    {
        return ZCloseSymbolPref::shared().closingTextFor(previous, typed, matchLength);
    }
};

}  // namespace

void installEditViewPreferences()
{
    // Only its address is handed over, so the object is static and outlives this call.
    static ZPrefCloseSymbols closeSymbols;
    setCloseSymbolSource(&closeSymbols);
    setMathRangeListSource([] { return ZMathRangePref::shared().rangeList(); });
    ZBPrefDirScanner::setPrefFolderLookup([](const QString& name, int level) {
        // Level 1 means the default folder; any other level falls to the user's.
        return prefFolderItem(level == 1 ? kPrefLevelDefault : kPrefLevelUser, name);
    });
    ZPrefEnvironmentHooks& hooks = ZPrefEnvironmentHooks::shared();
    // A hook that is already set is kept.
    if (!hooks.rebuildTeXCSNameHash)
        hooks.rebuildTeXCSNameHash = [] {
            // The main preference file has been read: its special characters hold now.
            const QString specials = ZAppSettings::shared().texSpecialCharacters;
            ZBLayoutManager::setTeXSpecialCharacters(&specials);
            rebuildTeXCSNameHash(sharedTeXCSHash());
        };
}
