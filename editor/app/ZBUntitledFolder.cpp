/*
 * Keeps one temporary folder for untitled documents in a static reference and makes files in it on
 * demand. The other functions test membership against that reference or delete files and folder
 * contents.
 */
#include "ZBUntitledFolder.h"

#include "ZBTempFile.h"

#include <QDir>

namespace {

ZBFileRefPtr& untitledFolder()
{
    static ZBFileRefPtr folder;
    return folder;
}

}  // namespace

ZBFileRefPtr newUntitledTempFile(const QString& name)
{
    ZBFileRefPtr& folder = untitledFolder();
    // The folder is made anew if it has vanished from disk since its last use.
    if (!folder || !folder->fileExists())
        folder = ZBTempFile::makeSubDirectory(QStringLiteral("Untitled"));
    if (!folder)
        return nullptr;
    // A file that already has this name is reused.
    ZBFileRefPtr file = folder->findChildWithName(name);
    if (!file)
        file = folder->createChildWithName(name);
    if (!file || !file->addResFork())
        return nullptr;
    return file;
}

bool untitledTempFolderExists()
{
    return untitledFolder() != nullptr;
}

bool isInUntitledTempFolder(const ZBFileRefPtr& file)
{
    const ZBFileRefPtr& folder = untitledFolder();
    if (!folder || !file)
        return false;
    const ZBFileRefPtr parent = file->parent();
    return parent && parent->isEqualToFileRef(*folder);
}

void deleteFileOrContents(const ZBFileRefPtr& file)
{
    if (!file)
        return;
    if (!file->isDirectory()) {
        file->deleteFile();
        return;
    }
    const QString path = file->filePath();
    const QStringList names =
        QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& n : names) {
        // Success leaves the emptied folder itself in place; the first failure removes the folder
        // too.
        const ZBFileRefPtr child = file->findChildWithName(n);
        if (!child || !child->deleteFile()) {
            QDir(path).removeRecursively();
            return;
        }
    }
}
