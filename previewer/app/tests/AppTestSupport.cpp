/*
 * Stands up what the application tests need around the program: a temporary configuration folder,
 * DVI files, a launched delegate and pdfinfo's text. The variable set by TestConfigHome holds only
 * for its life, so it has to be made before a LaunchedApp and outlive it.
 */
#include "AppTestSupport.h"

#include "Bundle.h"
#include "ZBAppDelegate.h"

#include "TestFiles.h"

TestConfigHome::TestConfigHome() : mOld(qgetenv("XDG_CONFIG_HOME"))
{
    qputenv("XDG_CONFIG_HOME", mDir.path().toUtf8());
}

TestConfigHome::~TestConfigHome()
{
    // An empty saved value stands for both an unset and an empty variable, so either one ends up
    // unset.
    if (mOld.isEmpty())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", mOld);
}

std::optional<QString> typesetWithPlatex(const QString& folder, const QString& name, const QString& source)
{
    const QString dvi = ztest::typesetSource(folder, "platex", name.toUtf8().constData(), source.toUtf8());
    return dvi.isEmpty() ? std::nullopt : std::optional<QString>(dvi);
}

QString galvoraResourceDir()
{
    return QStringLiteral(ZB_GALVORA_RESOURCE_DIR);
}

LaunchedApp::LaunchedApp()
{
    setMainBundleResourcePath(galvoraResourceDir());
    mDelegate = std::make_unique<ZBAppDelegate>();
    mLaunched = mDelegate->setUpLaunch(false);
}

LaunchedApp::~LaunchedApp() = default;

QString pdfReport(const QString& pdf, const QStringList& options)
{
    return QString::fromUtf8(ztest::runProgram(QStringLiteral("pdfinfo"), options + QStringList{pdf}).output);
}

QString pdfField(const QString& report, const QString& field)
{
    for (const QString& line : report.split(u'\n'))
        if (line.startsWith(field + u':'))
            return line.mid(field.size() + 1).trimmed();
    return {};
}
