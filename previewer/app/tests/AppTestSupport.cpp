#include "AppTestSupport.h"

#include "Bundle.h"
#include "ZBAppDelegate.h"

#include <QDir>
#include <QFile>
#include <QProcess>

TestConfigHome::TestConfigHome() : mOld(qgetenv("XDG_CONFIG_HOME"))
{
    qputenv("XDG_CONFIG_HOME", mDir.path().toUtf8());
}

TestConfigHome::~TestConfigHome()
{
    if (mOld.isEmpty())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", mOld);
}

std::optional<QString> typesetWithPlatex(const QString& folder, const QString& name, const QString& source)
{
    QDir().mkpath(folder);
    QFile file(folder + '/' + name + QStringLiteral(".tex"));
    if (!file.open(QIODevice::WriteOnly))
        return std::nullopt;
    file.write(source.toUtf8());
    file.close();
    QProcess platex;
    platex.setWorkingDirectory(folder);
    platex.start(QStringLiteral("platex"), {QStringLiteral("-interaction=batchmode"), name + QStringLiteral(".tex")});
    if (!platex.waitForFinished(60000) || platex.exitCode() != 0)
        return std::nullopt;
    const QString dvi = folder + '/' + name + QStringLiteral(".dvi");
    return QFile::exists(dvi) ? std::optional<QString>(dvi) : std::nullopt;
}

QString galvoraResourceDir()
{
    return QStringLiteral(ZB_GALVORA_RESOURCE_DIR);
}

LaunchedApp::LaunchedApp()
{
    setMainBundleResourcePath(galvoraResourceDir());
    mDelegate = std::make_unique<ZBAppDelegate>();
    mLaunched = mDelegate->applicationWillFinishLaunching(false);
}

LaunchedApp::~LaunchedApp() = default;
