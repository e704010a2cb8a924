// The recent pairs of find and replace texts, newest first, kept between launches in the cache
// preferences under "FindHistory".
#pragma once

#include "PlistValue.h"
#include "ZBCachePrefsDict.h"

#include <QString>

class ZBFindHistory : public ZBCachePref {
public:
    // Made on first use and registered with the cache preferences.
    static ZBFindHistory& findHistory();

    void setupHistory();
    PlistValue historyPref() const;
    void saveCurrentPref() override;
    void addSearchText_replaceText_withRegExFlag(const QString& find, const QString* replace, bool regex);
    void didSelectItemInfo(int index);
    void cuttoff_History();
    void clearHistory() { mInfoList.clear(); }
    const PlistArray& itemInfoList() const { return mInfoList; }

private:
    PlistArray mInfoList;
};

// 1 regex, 0 text, -1 neither; the find text and the replace text (null when absent).
int parseFindHistoryItem(const PlistValue& item, QString* find, QString* replace);
