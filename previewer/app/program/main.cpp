// Galvora, the previewer: the application object with its delegate, then the event loop.
#include "ZApplication.h"
#include "ZBAppDelegate.h"

int main(int argc, char** argv)
{
    ZApplication app(argc, argv, QStringLiteral("Galvora"), 0x67566C76 /* 'gVlv' */);
    ZBAppDelegate delegate;
    app.setDelegate(&delegate);
    return app.run();
}
