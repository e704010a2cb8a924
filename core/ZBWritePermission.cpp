/*
 * Asks the user, then adds write permission to a file and its parent folder, throwing on refusal
 * or failure. Each repair adds the narrowest write bits that fit the process's user or group and
 * reads the mode back to confirm them.
 */
#include "ZBWritePermission.h"

#include "ZBSMJob.h"
#include "ZError.h"

#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

void ensureWritePermission(const ZBFileRefPtr& file)
{
    ZBSMJobInterface* ui = smJobInterface();
    // Without an interface the answer is 0, which counts as a refusal.
    const int answer = ui ? ui->runAlertTemplate(QStringLiteral("Alert_WritePermission"), file->fileName()) : 0;
    if (answer != 1000)
        throw ZFileErr(file, QStringLiteral("File.UserCanceled.DontAlert"));
    if (repairWritePermission(file)) {
        const ZBFileRefPtr folder = file->parent();
        if (folder && repairWritePermission(folder))
            return;
    }
    throwFileError(QStringLiteral("File.Write"), file);
}

bool repairWritePermission(const ZBFileRefPtr& item)
{
    uint16_t mode = 0;
    if (!item || !item->getPermissionMode(&mode))
        return false;
    const std::optional<QByteArray> path = item->fileSystemPath();
    struct stat st;
    // The owner needs 0200 and a group member 0220, so an own file at 0444 becomes 0644. If lstat
    // fails, 0222 stays and only a mode with all three bits passes.
    uint16_t bits = 0222;
    if (path && ::lstat(path->constData(), &st) == 0) {
        if (st.st_uid == ::getuid() || st.st_uid == ::geteuid())
            bits = 0200;
        else if (st.st_gid == ::getgid() || st.st_gid == ::getegid())
            bits = 0220;
    }
    if ((mode & bits) == bits)
        return true;
    // Write for everyone is never given: a file of another user and group stays as it is.
    if (bits & 0002)
        return false;
    const uint16_t wanted = uint16_t(mode | bits);
    if (item->setPermissionMode(wanted)) {
        uint16_t now = 0;
        return item->getPermissionMode(&now) && now == wanted;
    }
    if (!ZBSMJob::smJob()->setPermissionOfFile_mode(item->filePath(), wanted))
        return false;
    uint16_t now = 0;
    return item->getPermissionMode(&now) && now == wanted;
}
