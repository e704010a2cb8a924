// Galvora, the previewer: opens DVI, PDF, PostScript, EPS and image files in windows.
#include "ZBAppDelegate.h"
#include "ZBKit.h"

#include <QApplication>
#include <QStringList>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Galvora"));
    QApplication::setOrganizationName(QStringLiteral("Galvora"));
    initInterfaceKit();
    ZBAppDelegate delegate;
    if (!delegate.applicationWillFinishLaunching())
        return 1;
    const QStringList args = QApplication::arguments().mid(1);
    for (const QString& path : args)
        if (!path.startsWith('-'))
            delegate.application_openFile(path);
    delegate.applicationDidFinishLaunching();
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate, [&delegate] { delegate.applicationWillTerminate(); });
    return app.exec();
}
