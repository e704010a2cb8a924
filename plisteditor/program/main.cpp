// Nodewell, the property-list editor: the application object, then the event loop.
#include "MyAppDelegate.h"
#include "NodewellScripting.h"
#include "ZApplication.h"

int main(int argc, char** argv)
{
    ZApplication app(argc, argv, QStringLiteral("Nodewell"), kNodewellSignature);
    const int launched = nodewellLaunch(app);
    if (launched >= 0)
        return launched;
    return ZApplication::exec();
}
