/*
 * Creates the application and enters its event loop only when launching returns a negative code.
 */
#include "TextDocApp.h"

#include "ZApplication.h"

int main(int argc, char** argv)
{
    ZApplication app(argc, argv, QStringLiteral("TextDoc"), kTextDocSignature);
    const int code = textDocLaunch(app);
    return code >= 0 ? code : app.exec();
}
