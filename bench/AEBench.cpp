// The round trip of one event through the session bus: this program sends, a second copy of it
// serves. Without a session bus it runs itself again inside a private one (dbus-run-session).
// The anchor is the same exchange in plain QtDBus, in the same run and with the same server
// process: a method call carrying the event's parameters as D-Bus arguments, which the server
// reads typed and answers with the same number. The closing lines give both round trips and
// the event's time as a multiple of the plain call.
#include "AEBus.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QProcess>

#include "BenchReporter.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr FourCharCode kSig = fourCC("zbBn");

const QString kPlainPath = QStringLiteral("/bench");
const QString kPlainInterface = QStringLiteral("org.zb.Bench");

// The plain D-Bus side of the server: reads the find request's arguments and answers.
class PlainFindServer : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        const QList<QVariant> args = message.arguments();
        if (message.member() != QLatin1String("Find") || args.size() != 5)
            return false;
        const int32_t len = args.at(3).toInt();
        const QString text = args.at(2).toString();
        connection.send(message.createReply(QVariant::fromValue(len + int32_t(text.size()))));
        return true;
    }
};

int serve(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    PlainFindServer plain;
    if (!QDBusConnection::sessionBus().registerVirtualObject(kPlainPath, &plain)) {
        std::fprintf(stderr, "AEBench server: cannot serve the plain calls\n");
        return 1;
    }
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
    std::printf("ready %s\n", qPrintable(QDBusConnection::sessionBus().baseService()));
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

QString gServer;  // the serving copy's unique bus name

void roundTrip(benchmark::State& state)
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

void plainRoundTrip(benchmark::State& state)
{
    QDBusMessage call = QDBusMessage::createMethodCall(gServer, kPlainPath, kPlainInterface, QStringLiteral("Find"));
    call << QStringLiteral("/home/user/論文/main.dvi") << QStringLiteral("これは前の文です。")
         << QStringLiteral("本文の位置") << int32_t(5) << true;
    for (auto _ : state) {
        const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 60000);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().value(0).toInt() != 5 + 5) {
            state.SkipWithError(qPrintable(reply.errorMessage()));
            break;
        }
        benchmark::DoNotOptimize(reply);
    }
}

// The share of the round trip that is not the bus: flattening and reading both ways.
void flattenBothWays(benchmark::State& state)
{
    const AEDesc e = findEvent();
    for (auto _ : state) {
        auto back = unflattenDesc(flattenDesc(e), nullptr);
        benchmark::DoNotOptimize(back);
    }
}

class RoundTripReporter : public ZBenchReporter {
public:
    RoundTripReporter() : ZBenchReporter("qtdbus") {}

protected:
    void summary() override
    {
        const auto& s = seconds();
        if (!s.count("roundtrip/qtdbus") || !s.count("roundtrip/event"))
            return;
        std::printf("\nround trip: event %.1f us, plain QtDBus call %.1f us, ratio %.2f\n",
                    s.at("roundtrip/event") * 1e6, s.at("roundtrip/qtdbus") * 1e6, ratio("roundtrip/event"));
    }
};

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
    const QByteArray ready = server.waitForReadyRead(30000) ? server.readLine() : QByteArray();
    if (!ready.startsWith("ready ")) {
        std::fprintf(stderr, "AEBench: the server did not start: %s\n", server.readAllStandardError().constData());
        return 1;
    }
    gServer = QString::fromUtf8(ready.mid(6).trimmed());
    benchmark::RegisterBenchmark("roundtrip/qtdbus", plainRoundTrip)->UseRealTime();
    benchmark::RegisterBenchmark("roundtrip/event", roundTrip)->UseRealTime();
    benchmark::RegisterBenchmark("flatten/both-ways", flattenBothWays);
    RoundTripReporter reporter;
    const int status = runBenchmarks(argc, argv, reporter);
    server.kill();
    server.waitForFinished();
    return status;
}
