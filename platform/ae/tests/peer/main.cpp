// The tests' second program: serves events under a signature and tells on standard output what
// it did, so that the tests wait for lines instead of time.
//   ae_test_peer serve SIGN [active]
// Events of class 'zbTS': 'echo' answers the parameters as a record (and the sender's process
// as 'spid'), 'fail' answers -10000 with a text, 'hang' answers after a line on standard
// input, 'quit' answers and ends the program; 'core'/'getd' answers the property 'sTeX'.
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
    if (args.size() < 3 || args[1] != u"serve" || args[2].size() != 4) {
        std::fprintf(stderr, "usage: ae_test_peer serve SIGN [active]\n");
        return 64;
    }
    const QByteArray s = args[2].toLatin1();
    const FourCharCode sig = fourCC({s[0], s[1], s[2], s[3], 0});
    const bool active = args.size() > 3 && args[3] == u"active";
    const AEEventClass cls = fourCC("zbTS");

    ZAEBus& bus = ZAEBus::shared();
    bus.setFrontHooks([active] { return active; },
                      [](bool all) {
                          std::printf("activated all=%d\n", all ? 1 : 0);
                          std::fflush(stdout);
                          return true;
                      });
    bus.installHandler(aetype::Wildcard, aetype::Wildcard, [](const AEDesc& e, AEDesc&) -> OSErr {
        std::printf("event %s %s\n", qPrintable(fourCCString(e.eventClass())), qPrintable(fourCCString(e.eventID())));
        std::fflush(stdout);
        return aeerr::EventNotHandled;
    });
    bus.installHandler(cls, fourCC("echo"), [](const AEDesc& e, AEDesc& reply) -> OSErr {
        std::printf("event zbTS echo\n");
        std::fflush(stdout);
        AEDesc params = AEDesc::record();
        for (int64_t i = 1; i <= e.count(); ++i)
            params.putParam(e.keyAt(i), *e.itemAt(i));
        if (const AEDesc* from = e.attribute(aekey::Address))
            params.putParam(aekey::SenderPID, *from);
        reply.putParam(aekey::DirectObject, params);
        return 0;
    });
    bus.installHandler(cls, fourCC("fail"), [](const AEDesc&, AEDesc& reply) -> OSErr {
        reply.putParam(aekey::ErrorString, AEDesc::fromUnicodeText(QStringLiteral("失敗しました")));
        return aeerr::EventFailed;
    });
    bus.installHandler(cls, fourCC("hang"), [](const AEDesc&, AEDesc&) -> OSErr {
        std::printf("hanging\n");
        std::fflush(stdout);
        std::string line;
        std::getline(std::cin, line);
        return 0;
    });
    bus.installHandler(cls, fourCC("quit"), [](const AEDesc&, AEDesc&) -> OSErr {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
        return 0;
    });

    // An application property, as a scripting client asks for it.
    bus.installHandler(fourCC("core"), fourCC("getd"), [](const AEDesc& e, AEDesc& reply) -> OSErr {
        const AEDesc* spec = e.param(aekey::DirectObject);
        const AEDesc* seld = spec ? spec->param(aekey::Selector) : nullptr;
        if (!seld || seld->toCode() != fourCC("sTeX"))
            return aeerr::ParamMissed;
        reply.putParam(aekey::DirectObject, AEDesc::fromUnicodeText(QStringLiteral("/opt/テフ/bin")));
        return 0;
    });

    QString error;
    if (!bus.registerProgram(sig, QString(), &error)) {
        std::printf("failed %s\n", qPrintable(error));
        std::fflush(stdout);
        return 3;
    }
    std::printf("ready %lld\n", static_cast<long long>(QCoreApplication::applicationPid()));
    std::fflush(stdout);
    return app.exec();
}
