#include "TextDocApp.h"

#include "../TextDocument.h"
#include "Bundle.h"
#include "PlistCodec.h"
#include "ZApplication.h"
#include "ZBCachePrefsDict.h"
#include "ZMainMenu.h"

#include <cstdio>

namespace {

class TextDocDelegate : public ZAppDelegate {
public:
    void applicationWillFinishLaunching() override
    {
        TextDocument::registerType(ZDocumentController::sharedDocumentController());
    }
    void applicationWillTerminate() override { ZBCachePrefsDict::sharedCachePrefsDict().writeCachePrefPlists(); }
};

}  // namespace

int textDocLaunch(ZApplication& app)
{
    static TextDocDelegate delegate;
    setMainBundleResourcePath(QStringLiteral(ZB_TEXTDOC_RESOURCES));
    QString error;
    const PlistReadResult menu = readPlistFile(QStringLiteral(ZB_TEXTDOC_MENU));
    QMenu* mainMenu = menu.ok() ? buildMainMenu(menu.value, &error) : nullptr;
    if (!mainMenu) {
        std::fprintf(stderr, "TextDoc: no main menu: %s\n", qPrintable(menu.ok() ? error : menu.error));
        return 70;
    }
    app.setMainMenu(mainMenu);
    app.setDelegate(&delegate);
    return app.launch();
}
