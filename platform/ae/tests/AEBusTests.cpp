// Events between real processes on the private session bus of the test run.
#include "AEBus.h"
#include "AEErrors.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace {

constexpr int kDeadlineMs = 60000;  // generous: we wait for events, not for time

// Turns the event loop until the condition holds or the deadline passes.
bool waitFor(const std::function<bool()>& done)
{
    QDeadlineTimer deadline(kDeadlineMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        // Each turn lasts about 20 ms, since the timer ends the loop even when no event comes. The
        // condition is tested before the deadline, so one that already holds returns true without
        // a turn.
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// An exit code of -1 stands for a child that crashed or had to be killed at the deadline, so it
// never looks like a status the program chose.
struct RunResult {
    int exitCode = -1;
    QString out, err;
};

// Runs a program to its end and collects both outputs. The modifier, when given, runs in the child
// before the program is executed, which lets a test change the child's user without touching its
// own process.
RunResult run(const QString& program, const QStringList& args,
              const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(),
              std::function<void()> childModifier = {})
{
    QProcess p;
    p.setProcessEnvironment(env);
    if (childModifier)
        p.setChildProcessModifier(childModifier);
    p.start(program, args);
    RunResult r;
    // The test process may be the receiver, so the loop must turn while the child runs.
    if (!waitFor([&] { return p.state() == QProcess::NotRunning; })) {
        // Waits for the killed child so that it does not outlive the call; the result keeps -1 and
        // the text replaces the child's error output.
        p.kill();
        p.waitForFinished();
        r.err = QStringLiteral("did not end");
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// A child process in its serving mode, held for the life of the object. Its standard output
// gathers in mOut while the event loop turns, and tests read it as a log of what the receiver saw.
// Tests wait for its ready line before they send to it.
class Peer {
public:
    explicit Peer(const QString& sig, const QStringList& extra = {},
                  const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
    {
        mProc.setProcessEnvironment(env);
        mProc.setProcessChannelMode(QProcess::SeparateChannels);
        QObject::connect(&mProc, &QProcess::readyReadStandardOutput, [this] { mOut += mProc.readAllStandardOutput(); });
        mProc.start(QStringLiteral(ZB_AE_PEER), QStringList{QStringLiteral("serve"), sig} + extra);
    }
    ~Peer()
    {
        // Ends the child while both members still exist. mOut is destroyed before mProc, and the
        // output handler writes into mOut.
        if (mProc.state() != QProcess::NotRunning) {
            mProc.kill();
            mProc.waitForFinished();
        }
    }
    // Waits for a line that begins with the text; the whole line.
    QString waitLine(const QString& start)
    {
        QString found;
        waitFor([&] {
            // Searches everything received so far, so a line printed before the call is found too,
            // and a repeated start gives its first line. The last piece of the split has no
            // newline yet and is passed over; otherwise "ready 12" could be taken for the
            // beginning of "ready 1234".
            const QStringList lines = QString::fromUtf8(mOut).split(u'\n');
            for (qsizetype i = 0; i + 1 < lines.size(); ++i)  // only finished lines
                if (lines[i].startsWith(start)) {
                    found = lines[i];
                    return true;
                }
            // A peer that has ended and left nothing unread cannot print the line any more, so the
            // wait stops early and the result is empty.
            return mProc.state() == QProcess::NotRunning && !mProc.bytesAvailable();
        });
        return found;
    }
    // Gives the process id behind the six characters "ready ", or 0 when the line never came, so
    // callers check for a value above 0.
    int64_t waitReady()
    {
        QString l = waitLine(QStringLiteral("ready "));
        return l.isEmpty() ? 0 : l.mid(6).toLongLong();
    }
    QString output() const { return QString::fromUtf8(mOut); }
    QProcess& process() { return mProc; }

private:
    QProcess mProc;
    QByteArray mOut;
};

AEDesc toSignature(const char (&sig)[5])
{
    return AEDesc::fromCode(aetype::Signature, fourCC(sig));
}

// The previewer's find request, sent by aesend from another process to this one.
TEST(AEBus, FindRequestFromAnotherProcessArrivesTyped)
{
    ZAEBus& bus = ZAEBus::shared();
    QString error;
    ASSERT_TRUE(bus.registerProgram(fourCC("gVlv"), QString(), &error)) << error.toStdString();
    std::optional<AEDesc> got;
    bus.installHandler(fourCC("gVlv"), fourCC("FndR"), [&](const AEDesc& e, AEDesc& reply) -> OSErr {
        // Copies the whole event, because the checks run after the handler has returned and been
        // removed.
        got = e;
        reply.putParam(aekey::DirectObject, AEDesc::fromInt32(0));
        return 0;
    });
    // This process is the receiver here. The handler is called while run() turns the event loop,
    // as aesend waits in the other process for the reply.
    RunResult r =
        run(QStringLiteral(ZB_AESEND),
            {QStringLiteral("gVlv"), QStringLiteral("gVlv"), QStringLiteral("FndR"),
             QStringLiteral("iDvi=file:/tmp/論文 第1章.dvi"), QStringLiteral("Prev=utxt:前の文、"),
             QStringLiteral("Text=utxt:「本文」です"), QStringLiteral("SlLn=long:3"), QStringLiteral("Selc=bool:true"),
             QStringLiteral("At  =utf8:/tmp/ch1.tex"), QStringLiteral("FndB=long:12"), QStringLiteral("FndE=long:14")});
    // Taken down before the first check that can leave the test, since the handler refers to the
    // local `got` and the bus object is shared with the tests that follow.
    bus.removeHandler(fourCC("gVlv"), fourCC("FndR"));
    bus.unregisterProgram();
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->eventClass(), fourCC("gVlv"));
    EXPECT_EQ(got->param(fourCC("iDvi"))->type(), aetype::FileURL);
    EXPECT_EQ(got->param(fourCC("iDvi"))->toFilePath(), QStringLiteral("/tmp/論文 第1章.dvi"));
    EXPECT_EQ(got->param(fourCC("Prev"))->type(), aetype::UnicodeText);
    EXPECT_EQ(got->param(fourCC("Prev"))->toString(), QStringLiteral("前の文、"));
    EXPECT_EQ(got->param(fourCC("Text"))->toString(), QStringLiteral("「本文」です"));
    EXPECT_EQ(got->param(fourCC("SlLn"))->type(), aetype::SInt32);
    EXPECT_EQ(got->param(fourCC("SlLn"))->toInt32(), 3);
    EXPECT_EQ(got->param(fourCC("Selc"))->toBool(), true);
    // The key is four characters with two trailing blanks, which must come through the command
    // line and the bus unchanged.
    EXPECT_EQ(got->param(fourCC("At  "))->toString(), QStringLiteral("/tmp/ch1.tex"));
    EXPECT_EQ(got->param(fourCC("FndE"))->toInt32(), 14);
    // The sender's address is the one the bus knows: aesend's process, as 'psn '.
    const AEDesc* from = got->attribute(aekey::Address);
    ASSERT_TRUE(from);
    EXPECT_EQ(from->type(), aetype::ProcessSerial);
    EXPECT_GT(from->toInt64().value_or(0), 0);
    EXPECT_NE(from->toInt64(), QCoreApplication::applicationPid());
    // Without -r aesend prints the whole reply, and it ends with the direct object 0 that the
    // handler put there.
    EXPECT_TRUE(r.out.trimmed().endsWith(u"{'----': 0}")) << r.out.toStdString();
}

TEST(AEBus, RepliesComeBackTypedFromAnotherProcess)
{
    Peer peer(QStringLiteral("zbP1"));
    const int64_t pid = peer.waitReady();
    ASSERT_GT(pid, 0) << peer.output().toStdString();

    AEDesc e = AEDesc::event(fourCC("zbTS"), fourCC("echo"), toSignature("zbP1"));
    e.putParam(fourCC("iDvi"), AEDesc::fromFilePath(QStringLiteral("/home/u/文書.dvi")));
    // The first character is U+20BB7, in UTF-16 the pair D842 DFB7, so it travels as the bytes 42
    // D8 B7 DF. A step that treats units as characters would damage it.
    e.putParam(fourCC("Prev"), AEDesc::fromUnicodeText(QStringLiteral("𠮷野家の")));  // outside the BMP
    e.putParam(fourCC("Text"), AEDesc::fromUTF8(QStringLiteral("牛丼")));
    e.putParam(fourCC("SlLn"), AEDesc::fromInt32(2));
    AEDesc reply;
    QString why;
    ASSERT_EQ(ZAEBus::shared().send(e, &reply, aesendmode::WaitReply, kAEDefaultTimeout, &why), 0) << why.toStdString();
    EXPECT_EQ(aeReplyError(reply), 0);
    const AEDesc* r = reply.param(aekey::DirectObject);
    // The echoed parameters come back as one record under the direct object, which lets the test
    // check types as well as values after both directions of the trip.
    ASSERT_TRUE(r && r->isRecord());
    EXPECT_EQ(r->param(fourCC("iDvi"))->toFilePath(), QStringLiteral("/home/u/文書.dvi"));
    EXPECT_EQ(r->param(fourCC("Prev"))->toString(), QStringLiteral("𠮷野家の"));
    EXPECT_EQ(r->param(fourCC("Text"))->type(), aetype::UTF8);
    EXPECT_EQ(r->param(fourCC("Text"))->toString(), QStringLiteral("牛丼"));
    EXPECT_EQ(r->param(fourCC("SlLn"))->toInt32(), 2);
    // Not registered ourselves, the sender is still known by its process.
    EXPECT_EQ(r->param(aekey::SenderPID)->toInt64(), QCoreApplication::applicationPid());

    // By process id too.
    AEDesc byPid = AEDesc::event(fourCC("zbTS"), fourCC("echo"), AEDesc::fromProcess(pid));
    // Same peer, now addressed by the id it reported; the reply of the first send is overwritten.
    ASSERT_EQ(ZAEBus::shared().send(byPid, &reply, aesendmode::WaitReply, kAEDefaultTimeout, &why), 0);
}

TEST(AEBus, FailuresAndTheirNumbers)
{
    Peer peer(QStringLiteral("zbP2"));
    ASSERT_GT(peer.waitReady(), 0) << peer.output().toStdString();
    ZAEBus& bus = ZAEBus::shared();
    AEDesc reply;
    QString why;

    // A handler's error comes back in the reply; the send itself succeeded.
    ASSERT_EQ(bus.send(AEDesc::event(fourCC("zbTS"), fourCC("fail"), toSignature("zbP2")), &reply,
                       aesendmode::WaitReply, kAEDefaultTimeout),
              0);
    // Two results must be told apart: send gives 0 because the event was delivered and answered,
    // and the handler's own number is read out of the reply.
    EXPECT_EQ(aeReplyError(reply), aeerr::EventFailed);
    EXPECT_EQ(reply.param(aekey::ErrorString)->toString(), QStringLiteral("失敗しました"));

    // No handler at all.
    ASSERT_EQ(bus.send(AEDesc::event(fourCC("none"), fourCC("none"), toSignature("zbP2")), &reply,
                       aesendmode::WaitReply, kAEDefaultTimeout),
              0);
    EXPECT_EQ(aeReplyError(reply), aeerr::EventNotHandled);

    // Nobody at the address.
    EXPECT_EQ(bus.send(AEDesc::event(fourCC("zbTS"), fourCC("echo"), toSignature("zbNo")), &reply,
                       aesendmode::WaitReply, kAEDefaultTimeout, &why),
              aeerr::ProcessNotFound);
    EXPECT_TRUE(why.contains(u"org.zb.app.zbNo")) << why.toStdString();
    // A null target names nobody and gives the same number as a signature that no program holds.
    EXPECT_EQ(bus.send(AEDesc::event(fourCC("zbTS"), fourCC("echo"), AEDesc()), &reply, aesendmode::WaitReply,
                       kAEDefaultTimeout),
              aeerr::ProcessNotFound);

    // A receiver that does not answer in time; it goes on once told to.
    EXPECT_EQ(bus.send(AEDesc::event(fourCC("zbTS"), fourCC("hang"), toSignature("zbP2")), &reply,
                       aesendmode::WaitReply, 300, &why),
              aeerr::Timeout);
    // The peer must have reached its wait before the line "go" is written to its standard input.
    // The echo after it then shows that a receiver whose sender gave up goes on serving.
    EXPECT_FALSE(peer.waitLine(QStringLiteral("hanging")).isEmpty());
    peer.process().write("go\n");
    EXPECT_EQ(bus.send(AEDesc::event(fourCC("zbTS"), fourCC("echo"), toSignature("zbP2")), &reply,
                       aesendmode::WaitReply, kAEDefaultTimeout),
              0);

    // Without a reply the event still arrives.
    EXPECT_EQ(bus.send(AEDesc::event(fourCC("zbTS"), fourCC("nore"), toSignature("zbP2")), nullptr, aesendmode::NoReply,
                       kAEDefaultTimeout),
              0);
    // With no reply to look at, the line in the peer's own output is the proof of delivery.
    EXPECT_FALSE(peer.waitLine(QStringLiteral("event zbTS nore")).isEmpty());

    // A second program cannot take a signature that is held.
    Peer twin(QStringLiteral("zbP2"));
    QString failed = twin.waitLine(QStringLiteral("failed "));
    EXPECT_TRUE(failed.contains(u"another running program holds the bus name org.zb.app.zbP2")) << failed.toStdString();
}

// The client as scripts and the previewer use it: the result alone, as plain text.
TEST(AEBus, ClientPrintsAPropertyAsPlainText)
{
    Peer peer(QStringLiteral("zbP4"));
    ASSERT_GT(peer.waitReady(), 0);
    const QString aesend = QStringLiteral(ZB_AESEND);
    RunResult r = run(aesend, {QStringLiteral("-r"), QStringLiteral("zbP4"), QStringLiteral("core"),
                               QStringLiteral("getd"), QStringLiteral("----=prop:sTeX")});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    // With -r the output is the plain text and one newline, without quotes or type, so a script
    // can use it directly.
    EXPECT_EQ(r.out, QStringLiteral("/opt/テフ/bin\n"));

    RunResult missing = run(aesend, {QStringLiteral("zbP4"), QStringLiteral("core"), QStringLiteral("getd")});
    // The missing parameter is reported by the handler, inside a reply, so the status is 1 and not
    // the 2 of a failed delivery.
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(missing.err.contains(u"error -1715")) << missing.err.toStdString();

    RunResult failed = run(aesend, {QStringLiteral("zbP4"), QStringLiteral("zbTS"), QStringLiteral("fail")});
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_TRUE(failed.err.contains(u"error -10000: 失敗しました")) << failed.err.toStdString();

    // Lists are built by appending under one key.
    RunResult list = run(aesend, {QStringLiteral("zbP4"), QStringLiteral("zbTS"), QStringLiteral("echo"),
                                  QStringLiteral("----+=file:/a.dvi"), QStringLiteral("----+=file:/b c.dvi")});
    EXPECT_EQ(list.exitCode, 0) << list.err.toStdString();
    EXPECT_TRUE(list.out.contains(u"'----': ['furl':\"/a.dvi\", 'furl':\"/b c.dvi\"]")) << list.out.toStdString();

    // One case for each kind of bad command line: no ID, text that is no number, a path that is
    // not absolute, and a target of seven characters. aesend gives up on each while reading its
    // arguments, before it sends anything.
    for (const QStringList& bad :
         {QStringList{QStringLiteral("zbP4"), QStringLiteral("zbTS")},
          QStringList{QStringLiteral("zbP4"), QStringLiteral("zbTS"), QStringLiteral("echo"),
                      QStringLiteral("SlLn=long:x")},
          QStringList{QStringLiteral("zbP4"), QStringLiteral("zbTS"), QStringLiteral("echo"),
                      QStringLiteral("iDvi=file:relative.dvi")},
          QStringList{QStringLiteral("toolong"), QStringLiteral("zbTS"), QStringLiteral("echo")}})
        EXPECT_EQ(run(aesend, bad).exitCode, 64) << bad.join(u' ').toStdString();
}

TEST(AEBus, MalformedEventsAreRefusedAndTheReceiverGoesOn)
{
    Peer peer(QStringLiteral("zbP3"));
    ASSERT_GT(peer.waitReady(), 0);
    QDBusConnection c = QDBusConnection::sessionBus();
    // Three ways to be wrong. The first has the mark and version but two of the four type bytes;
    // its length of 7 is given because the text holds zero bytes. The second is empty. The third
    // is a well-formed descriptor, but a number and not an event.
    for (const QByteArray& junk :
         {QByteArray("zbAE\x01\x00\x00", 7), QByteArray(), flattenDesc(AEDesc::fromInt32(1))}) {
        // Built by hand as a raw method call, because send() takes a descriptor and could not
        // carry such bytes.
        QDBusMessage m =
            QDBusMessage::createMethodCall(aeBusNameForSignature(fourCC("zbP3")), QStringLiteral("/org/zb/AppleEvent"),
                                           QStringLiteral("org.zb.AppleEvent"), QStringLiteral("Send"));
        m << junk;
        QDBusMessage answer = c.call(m, QDBus::Block, kDeadlineMs);
        EXPECT_EQ(answer.type(), QDBusMessage::ErrorMessage);
        EXPECT_EQ(answer.errorName(), QStringLiteral("org.zb.AppleEvent.Error.Malformed"));
    }
    AEDesc reply;
    EXPECT_EQ(ZAEBus::shared().send(AEDesc::event(fourCC("zbTS"), fourCC("echo"), toSignature("zbP3")), &reply,
                                    aesendmode::WaitReply, kAEDefaultTimeout),
              0);
    // Of the four calls just the last, valid one may leave an "event" line; a second line would
    // mean that junk had reached a handler.
    EXPECT_EQ(peer.output().count(u"event "), 1);
}

TEST(AEBus, SendingToItself)
{
    // Sender and receiver are the same process, so the send must get its own handler run while it
    // waits for the reply.
    ZAEBus& bus = ZAEBus::shared();
    ASSERT_TRUE(bus.registerProgram(fourCC("zbMe"), QString(), nullptr));
    bus.installHandler(fourCC("zbTS"), fourCC("self"), [](const AEDesc& e, AEDesc& reply) -> OSErr {
        reply.putParam(aekey::DirectObject, *e.param(aekey::DirectObject));
        return 0;
    });
    AEDesc e = AEDesc::event(fourCC("zbTS"), fourCC("self"), toSignature("zbMe"));
    e.putParam(aekey::DirectObject, AEDesc::fromUnicodeText(QStringLiteral("自分")));
    AEDesc reply;
    EXPECT_EQ(bus.send(e, &reply, aesendmode::WaitReply, kAEDefaultTimeout), 0);
    EXPECT_EQ(reply.param(aekey::DirectObject)->toString(), QStringLiteral("自分"));
    bus.removeHandler(fourCC("zbTS"), fourCC("self"));
    bus.unregisterProgram();
}

TEST(AEBus, RegistryOfRunningPrograms)
{
    Peer back(QStringLiteral("zbB1"));
    Peer front(QStringLiteral("zbF1"), {QStringLiteral("active")});
    // Both must be up before the registry is asked, or one could be missing from it.
    const int64_t backPid = back.waitReady(), frontPid = front.waitReady();
    ASSERT_GT(backPid, 0);
    ASSERT_GT(frontPid, 0);
    ZAEBus& bus = ZAEBus::shared();
    std::vector<AEProcessInfo> all = bus.runningPrograms();
    std::vector<int64_t> pids;
    for (const AEProcessInfo& p : all) {
        pids.push_back(p.pid);
        if (p.pid == frontPid) {
            EXPECT_EQ(p.signature, fourCC("zbF1"));
            EXPECT_TRUE(p.active);
            EXPECT_TRUE(p.bundlePath.isEmpty());
            EXPECT_TRUE(p.executablePath.endsWith(u"/ae_test_peer")) << p.executablePath.toStdString();
        }
    }
    // The ids are kept in the order the registry gave them, so this checks that the list itself is
    // sorted. Other programs may be running on the same bus, hence no check of its length.
    EXPECT_TRUE(std::is_sorted(pids.begin(), pids.end()));
    EXPECT_NE(std::find(pids.begin(), pids.end(), backPid), pids.end());
    // Needed for the checks in the loop to mean something: they run only when the front peer is
    // listed, and would pass unnoticed if it were not.
    ASSERT_NE(std::find(pids.begin(), pids.end(), frontPid), pids.end());
    auto f = bus.frontProgram();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->pid, frontPid);
    EXPECT_FALSE(bus.processInfo(backPid)->active);
    // Linux process ids stay at or below 4194304, so no process can have this one.
    EXPECT_FALSE(bus.processInfo(999999999));

    // The false given here must reach the other process, which prints it as all=0.
    EXPECT_TRUE(bus.activateProcess(backPid, false));
    EXPECT_FALSE(back.waitLine(QStringLiteral("activated all=0")).isEmpty());
}

TEST(AEBusPeerCheck, OnlyTheSameKnownUser)
{
    // The first argument is the peer's user and may be unknown, the second is our own. Equal ids
    // pass; an unknown user is refused like a different one.
    EXPECT_TRUE(aePeerAllowed(1000u, 1000));
    EXPECT_FALSE(aePeerAllowed(1001u, 1000));
    EXPECT_FALSE(aePeerAllowed(0u, 1000));  // root is another user too
    EXPECT_FALSE(aePeerAllowed(std::nullopt, 1000));
}

TEST(AEBusPeerCheck, BusNames)
{
    EXPECT_EQ(aeBusNameForSignature(fourCC("mRvn")), QStringLiteral("org.zb.app.mRvn"));
    EXPECT_EQ(aeBusNameForSignature(fourCC("gVlv")), QStringLiteral("org.zb.app.gVlv"));
    // An element of a well-known bus name may not begin with a digit, nor hold a blank. Such a
    // signature is written as "x" and the hex of its bytes: "1abc" is 31 61 62 63, and in "ab c"
    // the blank is 20. The "x" keeps the hex itself from starting with a digit.
    EXPECT_EQ(aeBusNameForSignature(fourCC("1abc")), QStringLiteral("org.zb.app.x31616263"));
    EXPECT_EQ(aeBusNameForSignature(fourCC("ab c")), QStringLiteral("org.zb.app.x61622063"));
    EXPECT_EQ(aeBusNameForProcess(42), QStringLiteral("org.zb.proc.p42"));
}

// A bus that lets every user connect, so that the programs' own check is what refuses.
class OpenBus {
public:
    OpenBus()
    {
        // QTemporaryDir makes the directory for its owner alone; another user must be able to pass
        // through it to reach the socket inside.
        chmod(mDir.path().toLocal8Bit().constData(), 0755);
        QFile conf(mDir.filePath(QStringLiteral("bus.conf")));
        conf.open(QIODevice::WriteOnly);
        conf.write(
            QStringLiteral("<busconfig><type>session</type><listen>unix:path=%1/bus</listen><auth>EXTERNAL</auth>"
                           "<policy context=\"default\"><allow user=\"*\"/><allow send_destination=\"*\"/>"
                           "<allow receive_sender=\"*\"/><allow own=\"*\"/></policy></busconfig>")
                .arg(mDir.path())
                .toUtf8());
        conf.close();
        // Connecting to a Unix socket needs write permission on it, so the daemon must create it
        // without a mask. Set in the child, this leaves the mask of the test process as it was.
        mDaemon.setChildProcessModifier([] { umask(0); });
        // Staying in the foreground keeps the daemon our direct child, which the destructor can
        // end. It prints its address on standard output, where the next step reads it.
        mDaemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--nofork"), QStringLiteral("--print-address=1"),
                                                      QStringLiteral("--config-file=") + conf.fileName()});
        // Also ends when the daemon quits at once; the address is then empty, and the test checks
        // for that.
        waitFor([&] { return mDaemon.canReadLine() || mDaemon.state() == QProcess::NotRunning; });
        mAddress = QString::fromUtf8(mDaemon.readLine()).trimmed();
    }
    ~OpenBus()
    {
        // The daemon is stopped before the members go. mDir is declared first and so removed last,
        // after the process that uses its socket has ended.
        mDaemon.terminate();
        mDaemon.waitForFinished();
    }
    QString address() const { return mAddress; }
    // The address goes to the children through their environment; the test process itself stays on
    // its own session bus.
    QProcessEnvironment env() const
    {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), mAddress);
        return e;
    }

private:
    QTemporaryDir mDir;
    QProcess mDaemon;
    QString mAddress;
};

// The order matters: groups and group id go first, because after setuid the process has no right
// left to change them. _exit ends the child at once, without running exit handlers copied from the
// test process.
void becomeNobody()
{
    // Runs in the child between fork and exec; a failure must not leave it root.
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)
        _exit(120);
}

TEST(AEBusPeerCheck, AnotherUserIsRefused)
{
    // Only root can switch a child to another user id.
    if (getuid() != 0)
        GTEST_SKIP() << "needs root to start a peer as another user; the check's own test covers it";
    OpenBus openBus;
    ASSERT_FALSE(openBus.address().isEmpty());
    Peer peer(QStringLiteral("zbU1"), {}, openBus.env());
    ASSERT_GT(peer.waitReady(), 0) << peer.output().toStdString();

    // A valid event, sent by a plain bus client so that only the receiver's check stands.
    AEDesc e = AEDesc::event(fourCC("zbTS"), fourCC("echo"), toSignature("zbU1"));
    QStringList bytes;
    // dbus-send wants the bytes as decimal numbers, so the event begins with 122,98,65,69 for
    // "zbAE". The cast keeps bytes from 0x80 up from turning negative where char is signed.
    for (char b : flattenDesc(e))
        bytes << QString::number(uint8_t(b));
    const QStringList sendArgs = {
        QStringLiteral("--bus=") + openBus.address(), QStringLiteral("--print-reply"),
        QStringLiteral("--dest=org.zb.app.zbU1"),     QStringLiteral("/org/zb/AppleEvent"),
        QStringLiteral("org.zb.AppleEvent.Send"),     QStringLiteral("array:byte:") + bytes.join(u',')};
    RunResult refused = run(QStringLiteral("dbus-send"), sendArgs, openBus.env(), becomeNobody);
    EXPECT_NE(refused.exitCode, 0);
    // The bus itself lets this user through, so the error name shows that the refusal came from
    // the receiving program.
    EXPECT_TRUE(refused.err.contains(u"org.zb.AppleEvent.Error.AccessDenied")) << refused.err.toStdString();
    EXPECT_TRUE(refused.err.contains(u"events from user 65534 are not served")) << refused.err.toStdString();

    // The suite's own client, as that user, does not even send to a program of root.
    RunResult client =
        run(QStringLiteral(ZB_AESEND), {QStringLiteral("zbU1"), QStringLiteral("zbTS"), QStringLiteral("echo")},
            openBus.env(), becomeNobody);
    // Status 2 and not 1: the client's send fails by itself, with no reply to read an error from.
    EXPECT_EQ(client.exitCode, 2);
    EXPECT_TRUE(client.err.contains(u"error -1743")) << client.err.toStdString();

    // The same call as the peer's own user is served: only then does the handler run.
    RunResult served = run(QStringLiteral("dbus-send"), sendArgs, openBus.env());
    EXPECT_EQ(served.exitCode, 0) << served.err.toStdString();
    EXPECT_FALSE(peer.waitLine(QStringLiteral("event zbTS echo")).isEmpty());
    // Counted after the served event has shown up in the output: one line in all means that
    // neither of the earlier attempts reached the handler.
    EXPECT_EQ(peer.output().count(u"event "), 1);
}

}  // namespace
