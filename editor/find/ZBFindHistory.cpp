/*
 * Keeps the history as an array of dictionaries, each with a find text, perhaps a replace text,
 * and a flag for its type. setupHistory loads it from the cache preferences and saveCurrentPref
 * writes it back. A new search or a picked entry goes to the front, and cuttoff_History then drops
 * the oldest ones.
 */
#include "ZBFindHistory.h"

#include "ZFindEngine.h"

namespace {

const QString kFind = QStringLiteral("find");
const QString kReplace = QStringLiteral("replace");
const QString kRegex = QStringLiteral("type-regex");
const QString kText = QStringLiteral("type-text");

}  // namespace

// An item that isn't a dictionary leaves both texts untouched; one with both flags set counts as
// regex.
int parseFindHistoryItem(const PlistValue& item, QString* find, QString* replace)
{
    const PlistDict* d = item.dict();
    if (!d)
        return -1;
    if (find)
        *find = d->string_ForKey(kFind) ? *d->string_ForKey(kFind) : QString();
    if (replace)
        *replace = d->string_ForKey(kReplace) ? *d->string_ForKey(kReplace) : QString();
    if (d->value(kRegex).boolean().value_or(false))
        return 1;
    if (d->value(kText).boolean().value_or(false))
        return 0;
    return -1;
}

ZBFindHistory& ZBFindHistory::findHistory()
{
    // The object is never deleted, so the pointer registered here stays valid.
    static ZBFindHistory* history = [] {
        auto* h = new ZBFindHistory;
        ZBCachePrefsDict::sharedCachePrefsDict().registerCachePref(h);
        return h;
    }();
    return *history;
}

void ZBFindHistory::setupHistory()
{
    const PlistValue pref = ZBCachePrefsDict::sharedCachePrefsDict().cachePlistForKey(QStringLiteral("FindHistory"));
    const PlistDict* d = pref.dict();
    // A missing or empty preference leaves the list as it is.
    if (!d || d->isEmpty())
        return;
    mInfoList = PlistArray();
    if (const PlistArray* info = d->array_ForKey(QStringLiteral("info"))) {
        for (size_t i = 0; i < info->size(); ++i) {
            const PlistDict* item = (*info)[i].dict();
            const QString* find = item ? item->string_ForKey(kFind) : nullptr;
            if (find && !find->isEmpty())
                mInfoList.append((*info)[i]);
        }
    }
}

PlistValue ZBFindHistory::historyPref() const
{
    PlistDict d;
    d.set(QStringLiteral("info"), PlistValue(mInfoList));
    return PlistValue(d);
}

void ZBFindHistory::saveCurrentPref()
{
    ZBCachePrefsDict::sharedCachePrefsDict().storeCachePlist_forKey(historyPref(), QStringLiteral("FindHistory"));
}

void ZBFindHistory::addSearchText_replaceText_withRegExFlag(const QString& find, const QString* replace, bool regex)
{
    if (find.isEmpty())
        return;
    for (size_t i = 0; i < mInfoList.size(); ++i) {
        QString f, r;
        parseFindHistoryItem(mInfoList[i], &f, &r);
        if (f != find)
            continue;
        const PlistDict* d = mInfoList[i].dict();
        // The old entry goes unless both have replace texts and these differ: adding (a, b) keeps
        // (a, c), while adding a without a replace text removes the first entry for a. As f equals
        // the non-empty find, the entry is a dictionary and d isn't null.
        if (replace && d->string_ForKey(kReplace) && r != *replace)
            continue;
        mInfoList.removeAt(i);
        break;
    }
    PlistDict item;
    item.set(kFind, PlistValue(find));
    if (replace)
        item.set(kReplace, PlistValue(*replace));
    item.set(regex ? kRegex : kText, PlistValue(true));
    mInfoList.insert(0, PlistValue(item));
    cuttoff_History();
}

void ZBFindHistory::didSelectItemInfo(int index)
{
    if (index < 0 || size_t(index) >= mInfoList.size())
        return;
    // Copied before removeAt takes the entry out.
    const PlistValue item = mInfoList[size_t(index)];
    mInfoList.removeAt(size_t(index));
    mInfoList.insert(0, item);
    cuttoff_History();
}

void ZBFindHistory::cuttoff_History()
{
    // A limit of 0 or less counts as 1, so the newest entry stays.
    const size_t max = size_t(std::max(findHistoryMaxCount(), 1));
    while (mInfoList.size() > max)
        mInfoList.removeAt(mInfoList.size() - 1);
}
