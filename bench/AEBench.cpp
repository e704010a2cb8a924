// The round trip of one event through the session bus: this program sends, a second copy of it
// serves. Without a session bus it runs itself again inside a private one (dbus-run-session).
#include "AEBus.h"

#include <QCoreApplication>
#include <QProcess>

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr FourCharCode kSig = fourCC("zbBn");

int serve(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ZAEBus& bus = ZAEBus::shared();
    bus.installHandler(fourCC("gVlv"), fourCC("FndR"), [](const AEDesc& e, AEDesc& reply) -> OSErr {
        // What a receiver does with a find request: read the parameters typed.
        int32_t len = e.param(fourCC("SlLn"))->toInt32().value_or(0);
        QString text = e.param(fourCC("Text"))->toString().value_or(QString());
        reply.putParam(aekey::DirectObject, AEDesc::fromInt32(len + int32_t(text.size())));
        return 0;
    });
    QString error;
    if (!bus.registerProgram(kSig, QString(), &error)) {
        std::fprintf(stderr, "AEBench server: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}

AEDesc findEvent()
{
    AEDesc e = AEDesc::event(fourCC("gVlv"), fourCC("FndR"), AEDesc::fromCode(aetype::Signature, kSig));
    e.putParam(fourCC("iDvi"), AEDesc::fromFilePath(QStringLiteral("/home/user/論文/main.dvi")));
    e.putParam(fourCC("Prev"), AEDesc::fromUnicodeText(QStringLiteral("これは前の文です。")));
    e.putParam(fourCC("Text"), AEDesc::fromUnicodeText(QStringLiteral("本文の位置")));
    e.putParam(fourCC("SlLn"), AEDesc::fromInt32(5));
    e.putParam(fourCC("Selc"), AEDesc::fromBool(true));
    return e;
}

void BM_RoundTrip(benchmark::State& state)
{
    const AEDesc e = findEvent();
    for (auto _ : state) {
        AEDesc reply;
        QString why;
        if (ZAEBus::shared().send(e, &reply, aesendmode::WaitReply, kAEDefaultTimeout, &why) != 0) {
            state.SkipWithError(qPrintable(why));
            break;
        }
        benchmark::DoNotOptimize(reply);
    }
}
BENCHMARK(BM_RoundTrip)->UseRealTime();

// The share of the round trip that is not the bus: flattening and reading both ways.
void BM_FlattenBothWays(benchmark::State& state)
{
    const AEDesc e = findEvent();
    for (auto _ : state) {
        auto back = unflattenDesc(flattenDesc(e), nullptr);
        benchmark::DoNotOptimize(back);
    }
}
BENCHMARK(BM_FlattenBothWays);

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--serve") == 0)
        return serve(argc, argv);
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
        std::vector<char*> args = {const_cast<char*>("dbus-run-session"), const_cast<char*>("--")};
        args.insert(args.end(), argv, argv + argc);
        args.push_back(nullptr);
        execvp("dbus-run-session", args.data());
        std::perror("AEBench: dbus-run-session");
        return 1;
    }
    QCoreApplication app(argc, argv);
    QProcess server;
    server.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--serve")});
    if (!server.waitForReadyRead(30000) || !server.readLine().startsWith("ready")) {
        std::fprintf(stderr, "AEBench: the server did not start: %s\n", server.readAllStandardError().constData());
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    server.kill();
    server.waitForFinished();
    return 0;
}
