/*
 * Fills the three look-up functions of ZTeXFileLookup in two ways: texDatabase forwards each
 * question to the ls-R reader, and folderTree answers it from a sorted listing of one folder. The
 * folder version keeps no state but the folder's path; its functions go through the listing and
 * turn a match back into a full path.
 */
#include "ZTeXFileLookup.h"

#include "ZBLSR_Reader.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <memory>
#include <vector>

namespace {

struct TreeFile {
    QString dir;   // relative to the folder, "" for the folder itself
    QString name;  // as on disk
};

// Gives the key of a loose match: one leading "%" and all trailing digits go, and case is folded,
// so "%CMR10" and "cmr12" both become "cmr".
QString stemWithoutSize(const QString& name)
{
    QString s = name.startsWith(u'%') ? name.mid(1) : name;
    while (!s.isEmpty() && s.back() >= u'0' && s.back() <= u'9')
        s.chop(1);
    return s.toLower();
}

QString joined(const QString& folder, const TreeFile& f)
{
    return f.dir.isEmpty() ? folder + u'/' + f.name : folder + u'/' + f.dir + u'/' + f.name;
}

}  // namespace

ZTeXFileLookup ZTeXFileLookup::texDatabase()
{
    ZTeXFileLookup l;
    l.findFile = [](const QString& name, const QString& extension, bool exact) {
        return lsRFindFile(name, extension, exact);
    };
    l.findRelativePath = [](const QString& path) { return lsRFindRelativePath(path); };
    l.allFilesWithType = [](const QString& extension) { return lsRAllFilesWithType(extension); };
    return l;
}

ZTeXFileLookup ZTeXFileLookup::folderTree(const QString& folder)
{
    // Listed at each call, so that tests may change the tree between look-ups.
    const auto list = [folder] {
        std::vector<TreeFile> files;
        QDirIterator it(folder, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            const QFileInfo info = it.fileInfo();
            QString dir = QDir(folder).relativeFilePath(info.path());
            // relativeFilePath gives "." for the folder itself, while TreeFile and joined expect
            // an empty dir there.
            if (dir == QLatin1String("."))
                dir.clear();
            files.push_back({dir, info.fileName()});
        }
        // QDirIterator promises no order. Sorting makes the first match the same on each run, with
        // files of the folder itself (empty dir) ahead of those below it.
        std::sort(files.begin(), files.end(), [](const TreeFile& a, const TreeFile& b) {
            return a.dir != b.dir ? a.dir < b.dir : a.name < b.name;
        });
        return files;
    };
    ZTeXFileLookup l;
    l.findFile = [folder, list](const QString& name, const QString& extension, bool exact) -> ZBFileRefPtr {
        if (name.isEmpty())
            return nullptr;
        const QString wanted = (extension.isEmpty() ? name : name + u'.' + extension).toLower();
        const QString wantedStem = stemWithoutSize(name);
        for (const TreeFile& f : list()) {
            const QString lower = f.name.toLower();
            // Without an extension the match is on the whole name even when exact is false.
            if (exact || extension.isEmpty()) {
                if (lower == wanted)
                    return ZBFileRef::fileRefWithPath(joined(folder, f));
                continue;
            }
            const QString suffix = u'.' + extension.toLower();
            if (lower.endsWith(suffix) && stemWithoutSize(lower.chopped(suffix.size())) == wantedStem)
                return ZBFileRef::fileRefWithPath(joined(folder, f));
        }
        return nullptr;
    };
    // The capture copies l as it is now, so findFile must be assigned before this line.
    l.findRelativePath = [folder, l](const QString& path) -> ZBFileRefPtr {
        const qsizetype slash = path.indexOf(u'/');
        if (slash <= 0)
            return nullptr;
        const QString inside = folder + u'/' + path.mid(slash + 1);
        // For a folder ".../texmf", "texmf/fonts/a.tfm" is tried as "fonts/a.tfm" inside it. If
        // that fails, only the last component, "a.tfm", is searched for in the whole tree.
        if (QFileInfo(folder).fileName() == path.left(slash) && QFileInfo::exists(inside))
            return ZBFileRef::fileRefWithPath(inside);
        return l.findFile(path.section(u'/', -1), QString(), true);
    };
    l.allFilesWithType = [folder, list](const QString& extension) {
        std::map<QString, std::map<QString, QStringList>> out;
        const QString suffix = u'.' + extension.toLower();
        for (const TreeFile& f : list())
            if (f.name.toLower().endsWith(suffix))
                out[folder][f.dir].append(f.name.chopped(suffix.size()));
        return out;
    };
    return l;
}
