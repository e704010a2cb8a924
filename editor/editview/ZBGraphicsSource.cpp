/*
 * Finds, creates and reads the graphics files that belong to a document. The free functions locate
 * the folder beside the document, search it by file name, decide which types can be read and make
 * new files in it. A ZGraphicsSource holds one file with its aliases followed, together with the
 * type it is drawn as; its bounds, data and loader each come from a fresh ZGraphicsFileLoader on
 * that pair. resolveDataFile replaces both members of the pair, so what the other methods answer
 * depends on whether it was called before.
 */
#include "ZBGraphicsSource.h"

#include "GraphicsUTIs.h"
#include "ZBAlias.h"
#include "ZBCGLoader.h"
#include "ZBFileTypes.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QMimeData>

#include <cstring>
#include <deque>
#include <set>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The budget counts directory entries over a whole search, not per folder. The start folder has
// depth 0; folders at depth 8 are still read, but theirs are not.
constexpr int kFindBudget = 10000;
constexpr int kFindDepth = 8;

QString firstExtension(const QString& uti)
{
    // The extensions come as one string separated by spaces, and the first is the one used for new
    // file names.
    return extensionForUTI(uti).section(QLatin1Char(' '), 0, 0);
}

// A folder, or a link whose target is a folder (then the target).
ZBFileRefPtr folderOrLinkedFolder(const ZBFileRefPtr& item)
{
    if (!item)
        return nullptr;
    const ZBFileRefPtr target = ZBAlias::resolveAliasFRef_withMountFlag(item, true);
    if (target && target->isDirectory())
        return target;
    return nullptr;
}

bool conformsToPDFOrPS(const QString& uti)
{
    const int kind = graphicsKindOfUTI(uti);
    return kind == 1 || kind == 2;
}

}  // namespace

ZBFileRefPtr graphicsFolderOfDocument(const ZBFileRefPtr& doc, bool create)
{
    if (!doc)
        return nullptr;
    // An item of that name that is neither a folder nor leads to one does not end the lookup; the
    // second form, the full file name with ".pics" behind it, is tried next.
    if (const ZBFileRefPtr f = folderOrLinkedFolder(doc->findBrotherWithExtension(QStringLiteral("pics"))))
        return f;
    if (const ZBFileRefPtr f =
            folderOrLinkedFolder(doc->findBrotherWithName(doc->fileName() + QStringLiteral(".pics"))))
        return f;
    if (!create)
        return nullptr;
    return doc->createBrotherDirWithExtension(QStringLiteral("pics"));
}

// Searches breadth first, so a match nearer to the start folder wins over a deeper one. Null means
// not found or budget spent; the two cannot be told apart.
ZBFileRefPtr findFileByNameInTree(const QString& name, const QString& folder)
{
    if (name.isEmpty() || folder.isEmpty() || name.contains(QLatin1Char('/')))
        return nullptr;
    const QByteArray wanted = QFile::encodeName(name);
    std::deque<std::pair<QString, int>> queue{{folder, 0}};
    std::set<std::pair<uint64_t, uint64_t>> visited;
    int budget = kFindBudget;
    while (!queue.empty() && budget > 0) {
        const auto [path, depth] = queue.front();
        queue.pop_front();
        // O_NOFOLLOW makes the open fail when the last part of the path is a link, which keeps the
        // walk inside the tree.
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat self;
        // Device and inode identify a folder whatever its path, so one reached twice, for example
        // through a mount, is read only once.
        if (::fstat(fd, &self) != 0 || !visited.emplace(uint64_t(self.st_dev), uint64_t(self.st_ino)).second) {
            ::close(fd);
            continue;
        }
        // From here on the stream owns the descriptor and closedir closes it; only when fdopendir
        // fails must it be closed by hand.
        DIR* dir = ::fdopendir(fd);
        if (!dir) {
            ::close(fd);
            continue;
        }
        QString found;
        std::vector<QString> folders;
        while (budget > 0) {
            const struct dirent* e = ::readdir(dir);
            if (!e)
                break;
            if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, ".."))
                continue;
            // Charged before the stat, so entries that cannot be examined use up the budget too.
            --budget;
            struct stat st;
            if (::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            const QString child = path + (path.endsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/")) +
                                  QFile::decodeName(QByteArray(e->d_name));
            if (S_ISDIR(st.st_mode)) {
                // Subfolders are only collected here and queued after the whole folder was read,
                // so a file in this folder is found before any below it. A folder never matches by
                // its name.
                if (depth + 1 <= kFindDepth)
                    folders.push_back(child);
                continue;
            }
            // A link to a file matches by its own name; a link is never entered.
            if (wanted == e->d_name) {
                if (S_ISLNK(st.st_mode)) {
                    struct stat target;
                    // Flags of 0 follow the link: a dangling link or one to a folder is no match,
                    // and the search goes on.
                    if (::fstatat(::dirfd(dir), e->d_name, &target, 0) != 0 || S_ISDIR(target.st_mode))
                        continue;
                }
                found = child;
                break;
            }
        }
        ::closedir(dir);
        if (!found.isNull())
            return ZBFileRef::fileRefWithPath(found);
        for (QString& f : folders)
            queue.emplace_back(std::move(f), depth + 1);
    }
    return nullptr;
}

ZBFileRefPtr findGraphicsFileByName(const ZBFileRefPtr& doc, const QString& name)
{
    if (!doc || name.isEmpty())
        return nullptr;
    // The graphics folder is searched first, so its file wins over one of the same name elsewhere
    // near the document. The second search starts with a budget of its own.
    if (const ZBFileRefPtr folder = graphicsFolderOfDocument(doc, false))
        if (ZBFileRefPtr f = findFileByNameInTree(name, folder->filePath()))
            return f;
    const ZBFileRefPtr parent = doc->parent();
    return parent ? findFileByNameInTree(name, parent->filePath()) : nullptr;
}

const QStringList& readableGraphicsUTIs()
{
    static const QStringList list = [] {
        // PDF, and pictures, which the kit decodes itself.
        QStringList l{QString::fromLatin1(kPDFUTI), QStringLiteral("com.apple.pict")};
        // The list is built at the first call and then kept, so image formats that become
        // available later are not seen.
        for (const QByteArray& mime : QImageReader::supportedMimeTypes()) {
            const QString uti = utiForPboardType(QString::fromLatin1(mime));
            // A name without a dot is not taken for a type identifier, and several MIME types may
            // lead to the same identifier, which is listed once.
            if (!uti.isEmpty() && !l.contains(uti) && uti.contains(QLatin1Char('.')))
                l.append(uti);
        }
        return l;
    }();
    return list;
}

const QStringList& readableGraphicsTypes()
{
    static const QStringList list = [] {
        QStringList l;
        for (const QString& uti : readableGraphicsUTIs()) {
            // A type with neither a file type code nor an extension is not offered.
            if (!osTypeForUTI(uti) && extensionForUTI(uti).isEmpty())
                continue;
            const QString type = pboardTypeForUTI(uti);
            if (!type.isEmpty() && !l.contains(type))
                l.append(type);
        }
        return l;
    }();
    return list;
}

// Takes either an identifier or a pasteboard type and answers with the identifier, empty when the
// type cannot be read.
QString readableGraphicsType(const QString& type)
{
    if (type.isEmpty())
        return QString();
    if (readableGraphicsUTIs().contains(type))
        return type;
    const QString uti = utiForPboardType(type);
    return readableGraphicsUTIs().contains(uti) ? uti : QString();
}

bool hasReadableGraphicsData(const QMimeData* pasteboard)
{
    if (!pasteboard)
        return false;
    // Looks at the offered formats only, without fetching data, so a true does not promise that
    // the data will decode.
    for (const QString& format : pasteboard->formats())
        if (!readableGraphicsType(format).isEmpty())
            return true;
    return false;
}

ZBFileRefPtr graphicsDataFileOfFile(const ZBFileRefPtr& file, QString* outUTI)
{
    if (!file)
        return nullptr;
    ZGraphicsFileLoader loader(file);
    if (!loader.isValid())
        return nullptr;
    if (outUTI)
        *outUTI = loader.uti();
    // With this flag the contents to use are in the loader's data file and count as PDF, whatever
    // type the loader reported. The result can differ from the file passed in.
    if (loader.sourceFlags() & 8) {
        if (outUTI)
            *outUTI = QString::fromLatin1(kPDFUTI);
        return loader.dataFile();
    }
    return file;
}

ZBFileRefPtr graphicsFileForCell(const ZBFileRefPtr& file)
{
    if (!file)
        return nullptr;
    // An alias file is kept as it is, so the cell refers to the alias and not to its present
    // target.
    if (file->lsItemInfoFlags() & kLSItemInfoIsAliasFile)
        return file;
    const ZBFileRefPtr data = graphicsDataFileOfFile(file, nullptr);
    return data ? data : file;
}

// ---- the source record

ZGraphicsSource::ZGraphicsSource(const ZBFileRefPtr& file, const QString& uti) : mFile(file)
{
    mResolvedFile = file ? ZBAlias::resolveAliasFRef(file) : nullptr;
    // A type passed in wins over a lookup. The drawing type starts out the same and changes only
    // in resolveDataFile.
    mFileUTI = !uti.isEmpty() ? uti : graphicsUTIOfFile(file);
    mDrawingUTI = mFileUTI;
}

ZGraphicsSource::~ZGraphicsSource() = default;

bool ZGraphicsSource::isInGraphicsFolder(const ZBFileRefPtr& doc) const
{
    if (!mResolvedFile || !doc)
        return false;
    const ZBFileRefPtr folder = graphicsFolderOfDocument(doc, false);
    // The test uses the resolved file, so an alias inside the folder to a file outside it does not
    // count.
    return folder && mResolvedFile->isInDirectory(*folder);
}

// File and type are replaced together, and only on success; after a failure the source stays as it
// was.
ZBFileRefPtr ZGraphicsSource::resolveDataFile()
{
    QString uti;
    const ZBFileRefPtr data = mResolvedFile ? graphicsDataFileOfFile(mResolvedFile, &uti) : nullptr;
    if (!data)
        return nullptr;
    mDrawingUTI = uti;
    mResolvedFile = data;
    return data;
}

// The three results are reset first, so they are defined even when false is returned; none of the
// pointers may be null. `ownResolution` stays false only for a graphic at exactly 72 by 72 without
// flag 2.
bool ZGraphicsSource::getSourceBounds(QRectF* bounds, bool* ownResolution, QSizeF* resolution)
{
    *bounds = QRectF();
    *ownResolution = false;
    *resolution = QSizeF(0, 0);
    if (!mResolvedFile)
        return false;
    ZGraphicsFileLoader loader(mResolvedFile, mDrawingUTI);
    QRectF raw;
    QSizeF res;
    if (!loader.isValid() || !loader.getRawBounds(0, &raw, &res))
        return false;
    *resolution = res;
    if (loader.sourceFlags() & 2) {
        *ownResolution = true;
        *bounds = raw;
        return true;
    }
    if (res.width() == 72 && res.height() == 72) {
        *bounds = raw;
        return true;
    }
    *ownResolution = true;
    // Converts pixels to points: 600 pixels at a resolution of 300 give 600 / (300 / 72) = 144
    // points. A resolution of 0 counts as scale 1, which avoids a division by zero.
    const double sx = res.width() > 0 ? res.width() / 72.0 : 1;
    const double sy = res.height() > 0 ? res.height() / 72.0 : 1;
    *bounds = QRectF(raw.x(), raw.y(), raw.width() / sx, raw.height() / sy);
    return true;
}

QString ZGraphicsSource::pboardType() const
{
    if (mDrawingUTI.isEmpty())
        return QString();
    // PostScript is announced as PDF too, so both kinds share one pasteboard type.
    if (conformsToPDFOrPS(mDrawingUTI))
        return pboardTypeForUTI(QString::fromLatin1(kPDFUTI));
    return pboardTypeForUTI(mDrawingUTI);
}

std::optional<QByteArray> ZGraphicsSource::readData()
{
    if (!mResolvedFile)
        return std::nullopt;
    ZGraphicsFileLoader loader(mResolvedFile, mDrawingUTI);
    if (!loader.isValid())
        return std::nullopt;
    const ZBFileRefPtr data = loader.dataFile();
    // The loader's data file goes first; the resolved file is read only when the loader has none.
    return (data ? data : mResolvedFile)->readData();
}

bool ZGraphicsSource::writeData(const QByteArray& data)
{
    if (!mResolvedFile)
        return false;
    // This kind is written with 512 zero bytes in front, so 1000 bytes of data make a file of
    // 1512.
    if (graphicsKindOfUTI(mDrawingUTI) == 3)
        return mResolvedFile->writeData(QByteArray(512, '\0') + data);
    return mResolvedFile->writeData(data);
}

std::unique_ptr<ZBCGLoader> ZGraphicsSource::loader()
{
    if (!mResolvedFile)
        return nullptr;
    ZGraphicsFileLoader loader(mResolvedFile, mDrawingUTI);
    // Ownership passes to the caller, so the result outlives the local file loader.
    return loader.takeLoader();
}

// ---- new files and the copy of the folder

ZBFileRefPtr newGraphicsFileInFolder(const QString& uti, const ZBFileRefPtr& doc, const QString& baseName)
{
    // Checked before the folder is asked for, so an unreadable type does not leave a new empty
    // folder behind.
    if (uti.isEmpty() || !readableGraphicsUTIs().contains(uti))
        return nullptr;
    const ZBFileRefPtr folder = graphicsFolderOfDocument(doc, true);
    if (!folder)
        return nullptr;
    const uint32_t type = osTypeForUTI(uti);
    const QString ext = firstExtension(uti);
    const QString stem = baseName.isEmpty() ? QStringLiteral("graf") : baseName;
    QString name;
    // For the extension pdf and no base name the names tried are graf1.pdf, graf2.pdf and so on;
    // for the base name plot they are plot.pdf, then plot-2.pdf.
    for (long n = 1;; ++n) {
        if (!baseName.isEmpty()) {
            const QString dotExt = ext.isEmpty() ? QString() : QStringLiteral(".") + ext;
            name = n == 1 ? stem + dotExt : QStringLiteral("%1-%2%3").arg(stem).arg(n).arg(dotExt);
        } else {
            name = ext.isEmpty() ? QStringLiteral("%1%2").arg(stem).arg(n)
                                 : QStringLiteral("%1%2.%3").arg(stem).arg(n).arg(ext);
        }
        if (!folder->findChildWithName(name))
            break;
        if (n > 100000)
            return nullptr;
    }
    const ZBFileRefPtr file = folder->createChildWithName(name);
    if (!file)
        return nullptr;
    // When the type cannot be set the new file is deleted again, so a failed call leaves no stray
    // file.
    if (!file->setHFSSign_hfsType(0x70727677 /* 'prvw' */, type)) {
        file->deleteFile();
        return nullptr;
    }
    return file;
}

// False also means that there was nothing to copy, so it is not always an error.
bool copyGraphicsFolderForSaveAs(const ZBFileRefPtr& oldDoc, const ZBFileRefPtr& newDoc)
{
    const ZBFileRefPtr from = graphicsFolderOfDocument(oldDoc, false);
    if (!from)
        return false;
    const ZBFileRefPtr to = graphicsFolderOfDocument(newDoc, true);
    // Two documents can share one folder; it must not be copied onto itself.
    if (!to || from->isEqualToFileRef(*to))
        return false;
    const ZBFileRefPtr parent = to->parent();
    // The copy goes into the parent under the target folder's name, because the call takes a
    // directory and a name, not the target itself.
    return parent && from->copyIntoDirectory_rename(*parent, to->fileName());
}
