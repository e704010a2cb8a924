/*
 * Translates between type identifiers, four-byte type codes, extensions and pasteboard types,
 * mostly by table lookups whose results are filtered so that a null string means no usable type.
 * Pasteboard conversions build on these: a type code becomes an identifier first, then a MIME
 * type. Separately, it extracts local file paths from a pasteboard and builds list titles,
 * splitting each path into name and folder components and comparing the folders of equal names.
 */
#include "ZBFileTypes.h"

#include "FileSystem.h"
#include "TypeIdentifiers.h"

#include <QMimeData>

#include <map>

uint32_t osTypeForUTI(const QString& uti)
{
    return uti.isEmpty() ? 0 : osTypeForUTIInTable(uti);
}

QString extensionForUTI(const QString& uti)
{
    return uti.isNull() ? QString() : extensionForUTIInTable(uti);
}

QString utiForOSType(uint32_t osType)
{
    return withoutDynamicUTI(utiForOSTypeInTable(osType));
}

QString utiForExtension(const QString& extension)
{
    return withoutDynamicUTI(utiForExtensionInTable(extension));
}

QString contentTypeOfFileRef(const ZBFileRefPtr& file)
{
    if (!file || !file->fileExists())
        return {};
    return utiForFilePath(file->filePath());
}

// The MIME lookup comes first. Failing that, a string with a dot and no slash passes through as an
// identifier, so "com.example.thing" survives while "text" gives null.
QString utiForPboardType(const QString& pboardType)
{
    if (pboardType.isNull())
        return {};
    const QString uti = utiForMimeType(pboardType);
    if (!uti.isNull())
        return uti;
    // A type named by its identifier (what pboardTypeForUTI gives for one without MIME type).
    if (!pboardType.contains(QLatin1Char('/')) && pboardType.contains(QLatin1Char('.')))
        return pboardType;
    return {};
}

QString pboardTypeForUTI(const QString& uti)
{
    if (uti.isNull())
        return {};
    const QString mime = mimeTypeForUTI(uti);
    return mime.isEmpty() ? uti : mime;
}

// Relies on `utiForOSType` turning dynamic identifiers into null, so a code known only by one
// gives no pasteboard type.
QString pboardTypeForOSType(uint32_t osType)
{
    const QString uti = utiForOSType(osType);
    return uti.isNull() ? QString() : pboardTypeForUTI(uti);
}

QString withoutDynamicUTI(const QString& uti)
{
    if (uti.isNull() || uti.startsWith(QLatin1String("dyn.")))
        return {};
    return uti;
}

std::optional<QStringList> filePathsFromPasteboard(const QMimeData* pasteboard, bool onlyExisting)
{
    if (!pasteboard || !pasteboard->hasUrls())
        return std::nullopt;
    QStringList paths;
    for (const QUrl& url : pasteboard->urls())
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    if (paths.isEmpty())
        return std::nullopt;  // URLs, but none of a file
    if (!onlyExisting)
        return paths;
    QStringList existing;
    for (const QString& p : paths)
        if (zfiles::pathExists(p))
            existing.append(p);
    return existing;
}

namespace {

using Components = std::vector<QString>;

// Past the end it gives an empty string, which callers read as "this folder path has ended".
QString componentAt(const Components& c, qsizetype level)
{
    return level < qsizetype(c.size()) ? c[size_t(level)] : QString();
}

// Skips the levels all `indexes` share, then labels each by the first differing component,
// recursing into groups that still hold several. Folders /a/x, /a/y/1 and /a/y/2 give "x", "y/1"
// and "y/2". Shared levels inside a group are skipped too, so /a/y/m/1 and /a/y/m/2 beside /a/x
// give "y/1" and "y/2".
std::optional<std::map<int, QString>> distinguishingFolderTitles(const std::vector<int>& indexes,
                                                                 const std::vector<Components>& folders,
                                                                 qsizetype level)
{
    if (indexes.size() < 2)
        return std::nullopt;
    const qsizetype start = level;
    std::map<QString, std::vector<int>> groups;
    for (;;) {
        groups.clear();
        for (int i : indexes)
            groups[componentAt(folders[size_t(i)], level)].push_back(i);
        if (groups.size() > 1)
            break;
        // One group with an empty component means every path ended together: the folders are
        // identical and nothing can tell them apart. This also ends the loop.
        if (groups.begin()->first.isEmpty())
            return std::nullopt;
        ++level;
    }
    std::map<int, QString> texts;
    for (const auto& [component, members] : groups) {
        std::optional<std::map<int, QString>> deeper;
        if (!component.isEmpty() && members.size() >= 2)
            deeper = distinguishingFolderTitles(members, folders, level + 1);
        for (int i : members) {
            QString text;
            if (!component.isEmpty()) {
                text = component;
                if (deeper && deeper->count(i) && !deeper->at(i).isEmpty())
                    text = QStringLiteral("%1/%2").arg(text, deeper->at(i));
            } else if (level > start && qsizetype(folders[size_t(i)].size()) >= level) {
                // This folder ended where others go on, so its last shared component names it: /a
                // beside /a/b gives "a" and "b". When no level was skipped the text stays empty,
                // and a recursive caller then uses its own component alone.
                text = folders[size_t(i)][size_t(level - 1)];
            }
            texts[i] = text;
        }
    }
    return texts;
}

}  // namespace

QStringList uniqueDisplayTitlesForPaths(const QStringList& paths)
{
    QStringList titles;
    std::vector<Components> folders;
    std::map<QString, std::vector<int>> byTitle;
    for (qsizetype i = 0; i < paths.size(); ++i) {
        const QString& p = paths.at(i);
        const qsizetype slash = p.lastIndexOf(QLatin1Char('/'));
        // A path ending in "/" has no name after the slash, so the whole path becomes its title.
        titles.append(slash >= 0 && slash + 1 < p.size() ? p.mid(slash + 1) : p);
        Components c;
        // The root is kept as a component of its own, so /a/f and a/f differ at level 0.
        const QString folder = slash > 0 ? p.left(slash) : (slash == 0 ? QStringLiteral("/") : QString());
        if (folder.startsWith(QLatin1Char('/')))
            c.push_back(QStringLiteral("/"));
        for (const QString& part : folder.split(QLatin1Char('/'), Qt::SkipEmptyParts))
            c.push_back(part);
        folders.push_back(std::move(c));
        byTitle[titles.last()].push_back(int(i));
    }
    for (const auto& [title, indexes] : byTitle) {
        const auto texts = distinguishingFolderTitles(indexes, folders, 0);
        if (!texts)
            continue;
        // `titles` is indexed by position in `paths`, so the input order is kept. Entries with an
        // empty text keep the bare name.
        for (const auto& [i, text] : *texts)
            if (!text.isEmpty())
                titles[i] = QStringLiteral("%1 \u2015 %2").arg(title, text);
    }
    return titles;
}
