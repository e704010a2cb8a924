/*
 * Creates files and folders under unused names and removes them again, singly or with the
 * application's whole folder. One process-wide reference holds that folder: createMainDirectory
 * fills it when needed, new files and subfolders are made inside it, and it is reset once a delete
 * call has tried to remove the folder, so that a later request makes a fresh one. A ZBTempFile
 * object owns one file and deletes it on destruction if auto-delete is on.
 */
#include "ZBTempFile.h"

#include "FileSystem.h"
#include "ZBPaths.h"
#include "ZError.h"

#include <QCoreApplication>
#include <QDir>

#include <cerrno>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Returned by reference so that callers can fill and reset the one shared value.
ZBFileRefPtr& mainFolder()
{
    static ZBFileRefPtr folder;
    return folder;
}

ZBFileRefPtr createUniqueChildWithMode(const ZBFileRefPtr& given, const QString& body, const QString& extension,
                                       bool folderWanted, mode_t mode)
{
    const ZBFileRefPtr folder = given ? given : temporaryItemsFolderRef();
    if (!folder)
        return nullptr;
    const QString b = body.isEmpty() ? QStringLiteral("x") : body;
    const QString dir = folder->filePath();
    if (dir.isNull())
        return nullptr;
    // Another process may take the proposed name before it is created. That shows as EEXIST and
    // leads to another try with a higher start; other errors end the search at once.
    for (int start = 1; start <= 99999; ++start) {
        const QString name = uniqueFileName(folder, b, extension, start);
        if (name.isNull())
            return nullptr;
        const QString path = QDir(dir).filePath(name);
        const QByteArray p = zfiles::encodePath(path);
        int result;
        if (folderWanted) {
            result = ::mkdir(p.constData(), mode);
        } else {
            // O_EXCL makes the call fail if the name exists, even as a symbolic link. The
            // descriptor is closed directly because the caller gets a reference, not an open file.
            result = ::open(p.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
            if (result >= 0)
                ::close(result);
        }
        // mkdir gives 0 on success and open a descriptor of 0 or more, so one test serves both.
        if (result >= 0)
            return ZBFileRef::fileRefWithPath(path);
        if (errno != EEXIST) {
            logFileError(QStringLiteral("Cannot create"), path, errno);
            return nullptr;
        }
    }
    return nullptr;
}

QString productWord()
{
    const QString name = QCoreApplication::applicationName();
    return name.isEmpty() ? QStringLiteral("Morvane") : name;
}

// Deletes what the folder holds, links as links; the folder itself stays.
bool deleteContentsOf(const QString& folder)
{
    const QStringList names =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    // The first item that cannot be examined or deleted ends the run with false; items deleted
    // before it stay deleted.
    for (const QString& name : names) {
        const QString path = QDir(folder).filePath(name);
        int e = 0;
        const auto st = zfiles::statPath(path, false, &e);
        if (!st) {
            logFileError(QStringLiteral("Cannot examine"), path, e);
            return false;
        }
        // A subfolder is emptied before it is deleted itself.
        if (st->isDirectory && !deleteContentsOf(path))
            return false;
        if (!ZBFileRef::fileRefWithPath(path)->deleteFile())
            return false;
    }
    return true;
}

}  // namespace

ZBFileRefPtr createUniqueChild(const ZBFileRefPtr& folder, const QString& body, const QString& extension,
                               bool folderWanted)
{
    // The process's umask still takes bits away from these modes; items of the main folder are
    // made with 0700 and 0600 instead.
    return createUniqueChildWithMode(folder, body, extension, folderWanted, folderWanted ? 0777 : 0666);
}

ZBFileRefPtr temporaryItemsFolderRef()
{
    static ZBFileRefPtr kept;
    if (!kept || !kept->fileExists())
        kept = ZBFileRef::temporaryItemsFolder();
    return kept;
}

ZBTempFile::ZBTempFile(const QString& body) : ZBTempFile(body, QString(), true) {}

ZBTempFile::ZBTempFile(const QString& body, bool autoDelete) : ZBTempFile(body, QString(), autoDelete) {}

// If making the file throws, no object comes into being and the destructor does not run.
ZBTempFile::ZBTempFile(const QString& body, const QString& extension, bool autoDelete)
    : mFRef(makeNewFileWithNameBody_extension(body, extension)), mAutoDelete(autoDelete)
{
}

ZBTempFile::~ZBTempFile()
{
    // The flag is read at this moment, so setAutoDelete counts up to the end of the object's life.
    if (mAutoDelete && mFRef)
        mFRef->deleteFile();
}

bool ZBTempFile::createMainDirectory()
{
    // A folder that has vanished meanwhile is replaced by a new one, possibly under another name.
    ZBFileRefPtr& folder = mainFolder();
    if (folder && folder->isDirectory())
        return true;
    // Private to this user: what is written there is later run.
    folder = createUniqueChildWithMode(nullptr, productWord(), QString(), true, 0700);
    return folder != nullptr;
}

ZBFileRefPtr ZBTempFile::mainDirectory()
{
    return mainFolder();
}

ZBFileRefPtr ZBTempFile::makeNewFileWithNameBody_extension(const QString& body, const QString& extension)
{
    ZBFileRefPtr file;
    if (createMainDirectory())
        file = createUniqueChildWithMode(mainFolder(), body, extension, false, 0600);
    // The reference is null whether the main folder or the file itself could not be made; both end
    // in the same error.
    if (!file)
        throwErrorWithOption(QStringLiteral("File.Make"), body);
    return file;
}

ZBFileRefPtr ZBTempFile::makeSubDirectory(const QString& name)
{
    // Unlike a file, a subfolder that cannot be made is reported by null, not by an exception.
    if (!createMainDirectory())
        return nullptr;
    return createUniqueChildWithMode(mainFolder(), name, QString(), true, 0700);
}

bool ZBTempFile::deleteAllContents()
{
    ZBFileRefPtr& folder = mainFolder();
    if (!folder)
        return true;
    const QString path = folder->filePath();
    if (path.isNull() || !folder->fileExists())
        return false;
    // On failure the reference is kept, so a later call can try the same folder again.
    if (!deleteContentsOf(path))
        return false;
    const bool deleted = folder->deleteFile();
    folder.reset();
    return deleted;
}

bool ZBTempFile::deleteMainDirectory()
{
    ZBFileRefPtr& folder = mainFolder();
    if (!folder)
        return true;
    // Meant for the whole folder: its contents go with it (links are not followed).
    const bool deleted = zfiles::removeTree(folder->filePath());
    // Reset even if the removal failed; the next request then starts with a new folder.
    folder.reset();
    return deleted;
}
