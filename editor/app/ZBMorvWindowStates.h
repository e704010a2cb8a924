// The editor's window states: the shared memory of how each file's window looked, the window
// information older versions kept in the main preference file, and the reopening at launch of
// the memo files marked to open and of the windows open at the last quit.
#pragma once

#include "ZBWindowStates.h"

#include <optional>

class ZBMorvWindowStates : public ZBWindowStates {
public:
    explicit ZBMorvWindowStates(ZBCachePrefsDict& caches);
    // The editor's shared states (made on first use).
    static ZBMorvWindowStates* shared();

    // Takes the old window information when the state list is still empty.
    void useWindowLastInfosPlist_Old(const std::optional<PlistArray>& oldInfos);
    void restoreLastWindows();

protected:
    std::vector<ZBWindowStateDocument*> windowStateDocuments() const override;
};
