// The editor as the previewer's preferences window asks it: serves the editor's signature on
// the session bus and answers the query of its TeX bin folder with the path it was given, or
// never ("hang"). It prints "ready" once it serves.
//   galvora_editor_stub answer PATH | hang
#include "AEBus.h"
#include "AEErrors.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>
#include <iostream>
#include <string>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2 || (args[1] == u"answer" && args.size() < 3)) {
        std::fprintf(stderr, "usage: galvora_editor_stub answer PATH | hang\n");
        return 64;
    }
    const bool hang = args[1] == u"hang";
    const QString answer = hang ? QString() : args[2];
    ZAEBus& bus = ZAEBus::shared();
    bus.installHandler(fourCC("core"), fourCC("getd"), [hang, answer](const AEDesc& e, AEDesc& reply) -> OSErr {
        const AEDesc* spec = e.param(aekey::DirectObject);
        const AEDesc* seld = spec ? spec->param(aekey::Selector) : nullptr;
        if (!seld || seld->toCode() != fourCC("sTeX"))
            return aeerr::ParamMissed;
        std::printf("asked\n");
        std::fflush(stdout);
        if (hang) {
            std::string line;
            std::getline(std::cin, line);
        }
        reply.putParam(aekey::DirectObject, AEDesc::fromUnicodeText(answer));
        return 0;
    });
    QString error;
    if (!bus.registerProgram(fourCC("mRvn"), QString(), &error)) {
        std::printf("failed %s\n", qPrintable(error));
        std::fflush(stdout);
        return 3;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}
