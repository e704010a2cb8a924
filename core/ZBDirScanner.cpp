/*
 * Walks a folder tree with a queue instead of recursion: listFolder() reads one folder, sorts its
 * entries into folders and files and offers them to the virtual parseDirPath() and
 * parseFilePath(), and accepted folders wait in the queue until their turn. mStopFlag, set from a
 * callback, ends both the listing and the walk. The history of accepted folders and the queue
 * outlive a scan, so a scanner used again passes over folders it accepted earlier. ZBFileFinder
 * needs the folder callback alone and tests for its names as soon as a folder is discovered;
 * ZBPrefDirScanner runs one scan for each preference level.
 */
#include "ZBDirScanner.h"

#include "FileSystem.h"
#include "ZBPaths.h"

#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <sys/stat.h>

ZBDirScanner::ZBDirScanner() = default;
ZBDirScanner::~ZBDirScanner() = default;

bool ZBDirScanner::parseDirPath(const QString&)
{
    return true;
}
void ZBDirScanner::parseFilePath(const QString&) {}

void ZBDirScanner::scanDirFRef(const ZBFileRefPtr& folder)
{
    scanDirectory(folder ? folder->filePath() : QString());
}

// The start folder is listed without being offered to parseDirPath(); a caller that must test it
// does so beforehand, as the finder does.
void ZBDirScanner::scanDirectory(const QString& folderPath)
{
    mStopFlag = false;
    if (folderPath.isNull())
        return;
    QString folder = folderPath;
    for (;;) {
        listFolder(folder);
        if (mStopFlag || mDirPathQueue.empty())
            return;
        folder = std::move(mDirPathQueue.front());
        mDirPathQueue.pop_front();
    }
}

void ZBDirScanner::listFolder(const QString& folder)
{
    QByteArray base = zfiles::encodePath(folder);
    DIR* d = ::opendir(base.constData());
    if (!d) {
        logFileError(QStringLiteral("Cannot list"), folder, errno);
        return;
    }
    if (!base.endsWith('/'))
        base.append('/');
    const qsizetype baseLength = base.size();
    while (!mStopFlag) {
        const dirent* e = ::readdir(d);
        if (!e)
            break;
        const char* n = e->d_name;
        if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)))
            continue;
        // One buffer serves the whole folder: for "/a" it holds "/a/", length 3, and is cut back
        // to 3 before each name is appended.
        base.truncate(baseLength);
        base.append(n);
        bool isDir = e->d_type == DT_DIR;
        // Links and entries of unknown type need stat(), which follows the link. A link to a
        // folder is then queued under the link's own path.
        if (e->d_type != DT_DIR && e->d_type != DT_REG) {
            struct stat st;
            if (::stat(base.constData(), &st) != 0)
                continue;  // a broken link
            isDir = S_ISDIR(st.st_mode);
        }
        const QString path = zfiles::decodePath(base);
        if (isDir)
            prepare_DirPath(path);
        else if (e->d_type == DT_REG)
            parseFilePath(path);  // a plain file is no link: nothing to resolve
        else
            prepare_FilePath(path);
    }
    ::closedir(d);
}

void ZBDirScanner::prepare_DirPath(const QString& path)
{
    int err = 0;
    const auto st = zfiles::statPath(path, true, &err);
    if (!st) {
        logFileError(QStringLiteral("Cannot examine"), path, err);
        return;
    }
    const std::pair<uint64_t, uint64_t> id{st->device, st->inode};
    if (mVolNodeHistory.count(id))
        return;
    // Only accepted folders are recorded, so a refused one is offered again when another path
    // leads to it.
    if (parseDirPath(path)) {
        mVolNodeHistory.insert(id);
        mDirPathQueue.push_back(path);
    }
}

void ZBDirScanner::prepare_FilePath(const QString& path)
{
    const auto own = zfiles::statPath(path, false);
    if (!own)
        return;
    if (!own->isSymLink) {
        parseFilePath(path);
        return;
    }
    // A linked file is reported under its target's path, not the link's.
    const QString target = resolveLinkPath(path);
    const auto st = target.isNull() ? std::nullopt : zfiles::statPath(target);
    if (!st)
        return;
    if (st->isDirectory)
        prepare_DirPath(target);
    else
        parseFilePath(target);
}

// ---- preference folders

namespace {
ZBPrefDirScanner::PrefFolderLookup& prefLookup()
{
    static ZBPrefDirScanner::PrefFolderLookup lookup;
    return lookup;
}
}  // namespace

void ZBPrefDirScanner::setPrefFolderLookup(PrefFolderLookup lookup)
{
    prefLookup() = std::move(lookup);
}

void ZBPrefDirScanner::scanBothPrefWithName(const QString& name)
{
    if (!prefLookup())
        return;
    // Both scans share the history: a sub-folder accepted at level 1 is not entered again when
    // level 2 leads to it.
    for (int level : {1, 2})
        if (const ZBFileRefPtr folder = prefLookup()(name, level); folder && folder->isDirectory())
            scanDirFRef(folder);
}

// ---- finding a file

std::unique_ptr<ZBFileFinder> ZBFileFinder::finder()
{
    return std::make_unique<ZBFileFinder>();
}

QString ZBFileFinder::findFileWithName1_name2_inDirectory(const QString& name1, const QString& name2,
                                                          const QString& folder)
{
    mFoundPath.clear();
    if (name1.isEmpty() || folder.isEmpty())
        return {};
    mName1 = name1;
    // Equal names would cost a second look at the same path in each folder.
    mName2 = name2 == name1 ? QString() : name2;
    // A nearer folder counts for more than the order of the names: with "a" and "b", /x/b is found
    // before /x/sub/a. Within one folder name1 is tried first.
    if (!find_InDir(folder))
        scanDirectory(folder);
    return mFoundPath.isEmpty() ? QString() : mFoundPath;
}

ZBFileRefPtr ZBFileFinder::findFileWithName1_name2_inDirFRef(const QString& name1, const QString& name2,
                                                             const ZBFileRefPtr& folder)
{
    const QString found = findFileWithName1_name2_inDirectory(name1, name2, folder ? folder->filePath() : QString());
    return found.isNull() ? nullptr : ZBFileRef::fileRefWithPath(found);
}

QString ZBFileFinder::findFileWithName_inDirectory(const QString& name, const QString& folder)
{
    return finder()->findFileWithName1_name2_inDirectory(name, QString(), folder);
}

ZBFileRefPtr ZBFileFinder::findFileWithName_inDirFRef(const QString& name, const ZBFileRefPtr& folder)
{
    return finder()->findFileWithName1_name2_inDirFRef(name, QString(), folder);
}

// Call this before the same finder searches a tree again; otherwise folders accepted in the
// earlier search are passed over.
void ZBFileFinder::clearHistory()
{
    mVolNodeHistory.clear();
    mDirPathQueue.clear();
    mFoundPath.clear();
}

// False after a hit keeps the folder out of the queue, while the stop flag set by find_InDir()
// ends the scan.
bool ZBFileFinder::parseDirPath(const QString& path)
{
    return !find_InDir(path);
}

bool ZBFileFinder::find_InDir(const QString& folder)
{
    QString path = find1_InDir_name(folder, mName1);
    if (path.isNull())
        path = find1_InDir_name(folder, mName2);
    if (path.isNull())
        return false;
    // A link to a file is a match (Debian's TeX programs are links); a folder is not.
    const uint32_t flags = ZBFileRef::fileRefWithPath(path)->lsItemInfoFlags();
    if (flags & (kLSItemInfoIsContainer | kLSItemInfoIsPackage))
        return false;
    mFoundPath = path;
    mStopFlag = true;
    return true;
}

QString ZBFileFinder::find1_InDir_name(const QString& folder, const QString& name) const
{
    // An absent second name arrives here empty; without this test the folder path itself would be
    // examined.
    if (name.isEmpty())
        return {};
    const QString path = folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
    const auto st = zfiles::statPath(path);
    return st && !st->isDirectory ? path : QString();
}
