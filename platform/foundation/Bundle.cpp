/*
 * Finds the resource folder from the running program's own path, unless one was set, and keeps it
 * in one static string that the getter, the setter and the file lookup share.
 */
#include "Bundle.h"

#include <QDir>
#include <QFileInfo>

namespace {

QString& chosenPath()
{
    static QString path;
    return path;
}

QString defaultResourcePath()
{
    const QFileInfo exe(QStringLiteral("/proc/self/exe"));
    const QFileInfo program(exe.symLinkTarget());
    // For example, /opt/x/bin/Draw gives /opt/x/share/draw.
    return QDir::cleanPath(program.absolutePath() + QStringLiteral("/../share/") + program.fileName().toLower());
}

}  // namespace

QString mainBundleResourcePath()
{
    // Empty means not chosen, so setting an empty path brings the default back at the next call.
    if (chosenPath().isEmpty())
        chosenPath() = defaultResourcePath();
    return chosenPath();
}

void setMainBundleResourcePath(const QString& path)
{
    chosenPath() = path;
}

QString mainBundleResourceFile(const QString& nameWithExtension)
{
    if (nameWithExtension.isEmpty() || nameWithExtension.contains(QLatin1Char('/')))
        return {};
    const QString path = mainBundleResourcePath() + QLatin1Char('/') + nameWithExtension;
    return QFileInfo(path).isFile() ? path : QString();
}
