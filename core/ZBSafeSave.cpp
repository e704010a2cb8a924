/*
 * Saves bytes over a file through an atomic write and then checks what the new file has kept. The
 * resource fork, the type and creator and the creation date are read before the write, since the
 * old file is gone afterwards. If the write reports lost attributes, the codes and the fork are
 * restored from those copies where they differ; what still fails goes into the warning without
 * failing the save.
 */
#include "ZBSafeSave.h"

#include "FileSystem.h"
#include "ForkStore.h"

#include <cmath>

#include <syslog.h>

bool safeSaveData(const ZBFileRefPtr& file, const QByteArray& data, bool* accessDenied, QString* warning)
{
    if (accessDenied)
        *accessDenied = false;
    // A null reference or another kind of file reference makes the cast null and the result false.
    auto* url = dynamic_cast<ZBURLFileRef*>(file.get());
    return url && url->safeSave_Data_accessDenied(data, accessDenied, warning);
}

bool ZBURLFileRef::safeSave_Data_accessDenied(const QByteArray& data, bool* accessDenied, QString* warning)
{
    bool localDenied = false;
    bool& denied = accessDenied ? *accessDenied : localDenied;
    denied = false;
    if (warning)
        warning->clear();
    const QString path = filePath();
    if (path.isNull())
        return false;
    const bool existed = fileExists();
    // A fork that is there but cannot be read would be lost: stop before writing anything.
    std::optional<QByteArray> fork;
    if (hasResFork()) {
        fork = readResFork();
        if (!fork)
            return false;
    }
    uint32_t creator = 0, type = 0;
    const bool haveCodes = existed && getHFSSign_hfsType(&creator, &type);
    const double created = existed ? zfiles::birthTime(path) : std::nan("");

    const zfiles::AtomicWriteResult r = zfiles::writeFileAtomically(path, data, created);
    if (!r.ok) {
        denied = isAccessDeniedError(r.err);
        logFileError(QStringLiteral("Cannot save"), path, r.err);
        return false;
    }
    // The path now leads to the newly written file, so the reference is tied to it before
    // attributes are read through it.
    rebindToPath(path);

    // The attributes travel with the new file; where one could not, put it back the other way.
    QStringList lost = r.lostAttributes;
    if (!lost.isEmpty()) {
        if (haveCodes && (creator || type)) {
            uint32_t c = 0, t = 0;
            if (getHFSSign_hfsType(&c, &t) && (c != creator || t != type) && !setHFSSign_hfsType(creator, type))
                lost.append(QStringLiteral("type and creator"));
        }
        if (fork && readResFork() != fork) {
            bool ignored = false;
            if (!writeResFork_accessDenied(fork, &ignored))
                lost.append(QStringLiteral("resource fork"));
        }
    }
    // The raw attribute names go; a restore that failed above has added its readable name instead.
    lost.removeAll(QString::fromLatin1(zfiles::kFinderInfoXattr));
    lost.removeAll(QString::fromLatin1(zfiles::kResourceForkXattr));
    if (!lost.isEmpty()) {
        // Both values go in by one arg() call, so a "%2" inside the path is not replaced.
        const QString text =
            QStringLiteral("Saved \"%1\", but could not keep: %2").arg(path, lost.join(QStringLiteral(", ")));
        syslog(LOG_WARNING, "%s", text.toUtf8().constData());
        if (warning)
            *warning = text;
    }
    return true;
}
