#include "ZBTeXFormat.h"

#include "ZBTeXBinPath.h"
#include "ZBTeXFormatScan.h"
#include "ZFormat.h"

#include <QStringList>

namespace {

bool gIgnoresTeXDuplications = true;

QString joinDescriptions(const QStringList& parts)
{
    return QLatin1Char('(') + parts.join(QStringLiteral(", ")) + QLatin1Char(')');
}

}  // namespace

ZBTeXFormat::ZBTeXFormat(const QString& title, const QString& groupName, const QString& command,
                         const QString& web2cSubdir, const QString& kanjiOptions, const QString& runName, bool isPdftex)
    : mTitle(title),
      mGroupName(groupName),
      mCommand(command),
      mWeb2cSubdir(web2cSubdir),
      mKanjiOptions(kanjiOptions),
      mRunName(runName),
      mIsPdftex(isPdftex)
{
}

ZBTeXFormatRef ZBTeXFormat::make(const QString& title, const QString& groupName, const QString& command,
                                 const QString& web2cSubdir, const QString& kanjiOptions, const QString& runName,
                                 bool isPdftex)
{
    return std::make_shared<const ZBTeXFormat>(title, groupName, command, web2cSubdir, kanjiOptions, runName, isPdftex);
}

// The empty command is what makes isValid() false, and the missing group keeps titleOfTeXFormat
// from putting a group name before the title.
ZBTeXFormatRef ZBTeXFormat::invalidFormatWithTitle(const QString& title)
{
    return make(title.isEmpty() ? QStringLiteral("INVALID") : title, QString(), QStringLiteral(""));
}

bool ZBTeXFormat::isEqual(const ZBTeXFormat* other) const
{
    return other && mTitle.compare(other->mTitle, Qt::CaseInsensitive) == 0 && mCommand == other->mCommand;
}

// Null and the empty string differ here, so test the result with isNull(). A valid format without
// kanji options gives "" for every encoding, even one missing from the switch, because that test
// comes first. With options "euc|sjis", EUC-JP gives "euc" and UTF-8 gives null.
QString ZBTeXFormat::kanjiOptForCFEnc(CFStringEncoding encoding) const
{
    if (!isValid())
        return {};
    if (mKanjiOptions.isEmpty())
        return QStringLiteral("");
    QString asked;
    switch (encoding) {
    case kCFStringEncodingDOSJapanese: asked = QStringLiteral("sjis"); break;
    case kCFStringEncodingUTF8: asked = QStringLiteral("utf8"); break;
    case kCFStringEncodingEUC_JP: asked = QStringLiteral("euc"); break;
    default: return {};
    }
    return mKanjiOptions.contains(asked) ? asked : QString();
}

QString ZBTeXFormat::description() const
{
    return zformat(QStringLiteral("ZBTeXFormat %@: %@"), mTitle, mCommand);
}

ZBTeXGroup::ZBTeXGroup(const QString& groupName, const QString& binPath) : mGroupName(groupName), mBinPath(binPath) {}

QString ZBTeXGroup::description() const
{
    QStringList items;
    for (const ZBTeXFormatRef& f : mFormats)
        items.append(f->description());
    return zformat(QStringLiteral("ZBTeXGroup %@: items = %@"), mGroupName, joinDescriptions(items));
}

// The returned pointer stays good while more groups are added, since the vector moves only the
// unique_ptrs, and dies with the list.
ZBTeXGroup* ZBTeXGroupList::addGroupWithName_binPath(const QString& name, const QString& binPath)
{
    mList.push_back(std::make_unique<ZBTeXGroup>(name, binPath));
    return mList.back().get();
}

QString ZBTeXGroupList::description() const
{
    QStringList items;
    for (const auto& g : mList)
        items.append(g->description());
    return zformat(QStringLiteral("ZBTeXGroupList: items = %@"), joinDescriptions(items));
}

ZBTeXGroupListHolder& shellTeXGroupListHolder()
{
    static ZBTeXGroupListHolder holder;
    return holder;
}

ZBTeXGroupList* ZBTeXGroupListHolder::shellTeXGroupList()
{
    if (!mList) {
        mList = buildShellTeXGroupList();
        // An empty list is kept so that no scan happens again until a rescan.
        if (!mList)
            mList = std::make_unique<ZBTeXGroupList>();
    }
    // A non-null result has at least one group, so callers may use groupAtIndex(0) untested. The
    // pointer ends with the next rescan or setList.
    return mList->numberOfGroups() ? mList.get() : nullptr;
}

void ZBTeXGroupListHolder::rescanShellTeXGroups()
{
    clearShellTeXScanCache();
    mList.reset();
    mList = buildShellTeXGroupList();
    // The new list is in place by now, so an observer can look formats up in it. It must not add
    // another observer from here: growing the vector would invalidate this loop's iterators.
    for (const auto& observer : mObservers)
        observer();
}

void ZBTeXGroupListHolder::addRescanObserver(std::function<void()> observer)
{
    mObservers.push_back(std::move(observer));
}

ZBTeXFormatRef texFormatInGroupByTitle(const ZBTeXGroup& group, const QString& title)
{
    for (const ZBTeXFormatRef& f : group.formats()) {
        if (f->title().compare(title, Qt::CaseInsensitive) == 0)
            return f;
    }
    return nullptr;
}

// The group name only decides where the search starts. Without one, or with one that no group
// bears, the first group is tried first; the others follow in list order.
ZBTeXFormatRef ZBTeXGroupListHolder::texFormatByTitle(const QString& title, const QString& groupName)
{
    ZBTeXGroupList* list = shellTeXGroupList();
    if (!list)
        return nullptr;
    ZBTeXGroup* preferred = list->groupAtIndex(0);
    if (!groupName.isEmpty()) {
        for (size_t i = 0; i < list->numberOfGroups(); ++i) {
            if (list->groupAtIndex(i)->groupName().compare(groupName, Qt::CaseInsensitive) == 0) {
                preferred = list->groupAtIndex(i);
                break;
            }
        }
    }
    if (ZBTeXFormatRef f = texFormatInGroupByTitle(*preferred, title))
        return f;
    for (size_t i = 0; i < list->numberOfGroups(); ++i) {
        ZBTeXGroup* g = list->groupAtIndex(i);
        if (g == preferred)
            continue;
        if (ZBTeXFormatRef f = texFormatInGroupByTitle(*g, title))
            return f;
    }
    return nullptr;
}

ZBTeXFormatRef ZBTeXGroupListHolder::texFormatByCommand(const QString& command)
{
    if (command.isNull())
        return nullptr;
    ZBTeXGroupList* list = shellTeXGroupList();
    if (!list)
        return nullptr;
    for (size_t i = 0; i < list->numberOfGroups(); ++i) {
        for (const ZBTeXFormatRef& f : list->groupAtIndex(i)->formats()) {
            if (f->command() == command)
                return f;
        }
    }
    return nullptr;
}

// The duplication flag sets the order of the attempts. While it is set, the format text comes
// first, then the title cut from the command, and the exact command last, so a command from
// another installation can still resolve by its title. Otherwise the exact command wins over both.
ZBTeXFormatRef texFormatFromTitle(const QString& command, const QString& formatText)
{
    ZBTeXGroupListHolder& holder = shellTeXGroupListHolder();
    const bool ignores = ignoresTeXDuplications();
    if (!ignores && !command.isEmpty()) {
        if (ZBTeXFormatRef f = holder.texFormatByCommand(command))
            return f;
    }
    QString title;
    if (!formatText.isEmpty()) {
        const QStringList parts = formatText.split(QLatin1Char(':'));
        QString group;
        if (parts.size() == 1) {
            title = parts[0];
        } else if (parts.size() == 2) {
            // The head may be the kind, as in "Shell:platex", or a group, as in "TeX Live:platex",
            // since titleOfTeXFormat writes both shapes. It is dropped, and the search starts at
            // the first group.
            title = parts[1];
        } else {
            // Counted from the end, "Shell:TeX Live:platex" gives the group "TeX Live" and the
            // title "platex".
            group = parts[parts.size() - 2];
            title = parts.last();
        }
        if (ignores)
            group.clear();
        if (ZBTeXFormatRef f = holder.texFormatByTitle(title, group))
            return f;
    }
    const QString commandTitle = formatTitleFromCommand(command);
    // An equal title was already looked for in every group, so asking again could not find it.
    if (!commandTitle.isEmpty() && commandTitle != title) {
        if (ZBTeXFormatRef f = holder.texFormatByTitle(commandTitle, QString()))
            return f;
    }
    if (ignores && !command.isEmpty()) {
        if (ZBTeXFormatRef f = holder.texFormatByCommand(command))
            return f;
    }
    return ZBTeXFormat::invalidFormatWithTitle(title.isEmpty() ? commandTitle : title);
}

QString titleOfTeXFormat(const ZBTeXFormat& format, bool withKind)
{
    QString text = format.title();
    if (!format.groupName().isEmpty())
        text = zformat(QStringLiteral("%@:%@"), format.groupName(), text);
    if (withKind)
        text = zformat(QStringLiteral("%@:%@"), shellGroupName(), text);
    return text;
}

QString shellGroupName()
{
    return QStringLiteral("Shell");
}

// For "'/usr/bin/eptex' -fmt=platex" the result is "/usr/bin/eptex" and "-fmt=platex": at + 1
// skips the blank. The quotes come off after the cut, when the closing one is the engine's last
// character.
QStringList splitFormatCommand(const QString& command)
{
    QString engine = command;
    QString option;
    const qsizetype at = command.lastIndexOf(QLatin1String(" -fmt="));
    if (at >= 0) {
        engine = command.left(at);
        option = command.mid(at + 1);
    }
    if (engine.startsWith(QLatin1Char('\''))) {
        // A lone quote has nothing between its first and last characters.
        engine = engine.size() >= 2 ? engine.mid(1, engine.size() - 2) : QString(QLatin1String(""));
    }
    return option.isNull() ? QStringList{engine} : QStringList{engine, option};
}

// An "=" counts only after the last slash, as one in a folder name is part of the path.
// "/usr/bin/eptex -fmt=platex" gives "platex", and "/opt/a=b/tex" gives "tex".
QString formatTitleFromCommand(const QString& command)
{
    const qsizetype slash = command.lastIndexOf(QLatin1Char('/'));
    const qsizetype equal = command.lastIndexOf(QLatin1Char('='));
    if (equal >= 0 && (slash < 0 || equal > slash))
        return command.mid(equal + 1);
    if (slash >= 0)
        return command.mid(slash + 1);
    return command;
}

std::unique_ptr<ZBTeXGroupList> buildShellTeXGroupList()
{
    const std::optional<PlistDict> result = scanShellTeXFormats();
    if (!result)
        return nullptr;
    return buildShellTeXGroupListFromScan(*result);
}

std::unique_ptr<ZBTeXGroupList> buildShellTeXGroupListFromScan(const PlistValue& scanResult)
{
    PlistArray dates;
    PlistArray groups;
    if (!readShellTeXScanCache(scanResult, &dates, &groups))
        return nullptr;
    auto list = std::make_unique<ZBTeXGroupList>();
    QStringList taken;
    for (const PlistValue& v : groups) {
        // Nothing from here on tests for null, so each group must be a dictionary, each command a
        // string and each info used a dictionary.
        const PlistDict& record = *v.dict();
        const QString name =
            record.string_ForKey(QStringLiteral("name")) ? *record.string_ForKey(QStringLiteral("name")) : QString();
        QString bin =
            record.string_ForKey(QStringLiteral("bin")) ? *record.string_ForKey(QStringLiteral("bin")) : QString();
        if (bin.isNull())
            bin = binPathForGroupName(name);
        // Bin folders that lead to the same place through links are one installation. The first
        // record stays, with its own name and unresolved path; later ones are left out with all
        // their formats.
        const QString installation = resolvedFolderPath(bin);
        if (taken.contains(installation))
            continue;
        taken.append(installation);
        ZBTeXGroup* group = list->addGroupWithName_binPath(name, bin);
        const PlistArray* commands = record.array_ForKey(QStringLiteral("commands"));
        const PlistArray* infos = record.array_ForKey(QStringLiteral("fmt_infos"));
        for (int64_t i = 0; commands && i < commands->count(); ++i) {
            const QString command = *commands->string_AtIndex(i);
            QString dir;
            QString kanji;
            QString runName;
            bool pdftex = false;
            // Infos belong to commands by index, so they are used only when both arrays have the
            // same length. Otherwise the group's formats keep the defaults above.
            if (infos && infos->count() == commands->count()) {
                const PlistDict* info = infos->dictionary_AtIndex(i);
                auto str = [info](const char* key) {
                    const QString* s = info->string_ForKey(QString::fromLatin1(key));
                    return s ? *s : QString();
                };
                dir = str("dir");
                if (dir.isEmpty())
                    dir = QString();
                kanji = str("-kanji");
                runName = str("RunName");
                pdftex = !str("pdftex").isEmpty();
            }
            group->addTeXFormat(
                ZBTeXFormat::make(formatTitleFromCommand(command), name, command, dir, kanji, runName, pdftex));
        }
    }
    return list;
}

bool ignoresTeXDuplications()
{
    return gIgnoresTeXDuplications;
}
// Takes effect with the next texFormatFromTitle call, which reads the flag afresh; the group list
// needs no rebuild.
void setIgnoresTeXDuplications(bool ignores)
{
    gIgnoresTeXDuplications = ignores;
}

std::optional<std::vector<ZFormatMenuNode>> formatMenuTree()
{
    ZBTeXGroupList* list = shellTeXGroupListHolder().shellTeXGroupList();
    if (!list)
        return std::nullopt;
    std::vector<ZFormatMenuNode> tree;
    for (size_t g = 0; g < list->numberOfGroups(); ++g) {
        const ZBTeXGroup* group = list->groupAtIndex(g);
        ZFormatMenuNode node;
        node.name = group->groupName().isNull() ? QStringLiteral("") : group->groupName();
        for (const ZBTeXFormatRef& f : group->formats()) {
            ZFormatMenuNode item;
            item.format = f;
            const QString& dir = f->web2cSubdir();
            if (dir.isEmpty()) {
                node.items.push_back(std::move(item));
                continue;
            }
            // Only the last entry is looked at, so formats must be neighbours to share an inner
            // array. Sub-folders a, a, none, a give an array of two, a plain format and a second
            // array of one.
            if (node.items.empty() || !node.items.back().isArray() || node.items.back().name != dir) {
                ZFormatMenuNode sub;
                sub.name = dir;
                node.items.push_back(std::move(sub));
            }
            node.items.back().items.push_back(std::move(item));
        }
        tree.push_back(std::move(node));
    }
    return tree;
}
