// The editor: the application object with its delegate, then the event loop.
#include "ZBAppDelegate.h"
#include "ZBApplication.h"
#include "ZBEditDocTextView.h"

int main(int argc, char** argv)
{
    installEditView();
    ZBApplication app(argc, argv);
    ZBAppDelegate delegate;
    app.setDelegate(&delegate);
    return app.run();
}
