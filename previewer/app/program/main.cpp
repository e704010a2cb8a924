// Galvora, the previewer: the application object with its delegate, then the event loop.
#include "ZApplication.h"
#include "ZBAppDelegate.h"
#include "ZBFont.h"
#include "ZBStartWarmup.h"

int main(int argc, char** argv)
{
    // The fonts are needed by the first page; their configuration loads while Qt starts.
    loadFontRegistryInBackground();
    ZApplication app(argc, argv, QStringLiteral("Galvora"), 0x67566C76 /* 'gVlv' */);
    // The first window's image plugins and font database load while the document is read.
    ZBStartWarmup warmup;
    ZBAppDelegate delegate;
    app.setDelegate(&delegate);
    return app.run();
}
