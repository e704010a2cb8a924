/*
 * Starts the program and answers its application-wide actions. nodewellLaunch loads the menu,
 * installs it with the delegate and then launches; the delegate's launch hook registers the
 * document types and, where there is an event link, scripting.
 */
#include "MyAppDelegate.h"

#include "FindPanel.h"
#include "FontPanel.h"
#include "MyDocument.h"
#include "NodewellScripting.h"
#include "Preferences.h"
#include "ZDocumentController.h"
#include "ZMainMenu.h"

#include <cstdio>

// Two action names lead to the same preferences panel. The find and font panels are built only
// when their action first arrives.
MyAppDelegate::MyAppDelegate()
{
    addResponderAction(QStringLiteral("showPreferencesPanel:"), [this](QObject*) { showPreferencesPanel(); });
    addResponderAction(QStringLiteral("showPreferences:"), [this](QObject*) { showPreferencesPanel(); });
    addResponderAction(QStringLiteral("orderFrontFindPanel:"), [](QObject*) { FindPanel::showPanel(); });
    addResponderAction(QStringLiteral("orderFrontFontPanel:"), [](QObject*) { FontPanel::shared().orderFront(); });
}

void registerNodewellDocumentTypes()
{
    ZDocumentController* dc = ZDocumentController::sharedDocumentController();
    // The XML type marks the whole registration as done, so a second call adds nothing twice.
    if (dc->documentTypeNamed(QString::fromLatin1(kXMLPlistType)))
        return;
    const QStringList extensions = {QStringLiteral("plist"), QStringLiteral("strings"), QStringLiteral("xml")};
    const QStringList mimeTypes = {QStringLiteral("application/x-plist"), QStringLiteral("application/x-bplist"),
                                   QStringLiteral("application/xml"), QStringLiteral("text/plain"),
                                   QStringLiteral("application/octet-stream")};
    dc->addDocumentType(
        {QString::fromLatin1(kXMLPlistType), extensions, mimeTypes, [] { return new MyDocument; }, true});
    // The binary type lists no extensions or MIME types of its own; those are all given to the XML
    // type.
    dc->addDocumentType({QString::fromLatin1(kBinaryPlistType), {}, {}, [] { return new MyDocument; }, true});
}

void MyAppDelegate::applicationWillFinishLaunching()
{
    registerNodewellDocumentTypes();
    if (ZApplication::shared() && ZApplication::shared()->hasEventLink())
        installNodewellScripting();
}

void MyAppDelegate::showPreferencesPanel()
{
    Preferences::ShowPanel();
}

int nodewellLaunch(ZApplication& app)
{
    // Static because the application is given its address and its handlers capture it.
    static MyAppDelegate delegate;
    QString error;
    QMenu* menu = loadMainMenuFromResources(QStringLiteral("MainMenu.plist"), &error);
    // Without a menu the function returns before the delegate is set or anything is launched.
    if (!menu) {
        std::fprintf(stderr, "Nodewell: no main menu: %s\n", qPrintable(error));
        return 70;
    }
    app.setMainMenu(menu);
    app.setDelegate(&delegate);
    return app.launch();
}
