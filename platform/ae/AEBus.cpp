/*
 * Carries flattened event descriptors between programs of one user over the D-Bus session bus. A
 * program registers one object and owns bus names made from its process ID and, if it has one, its
 * signature. An incoming call is queued to the main thread, checked against the user the bus
 * reports for the sender, and dispatched to the handler table, whose reply goes back as bytes.
 * Sending resolves an address to the current owner of a name, checks that owner's user, then calls
 * it or, for the program itself, dispatches directly. Finding programs relies on the process names
 * and a second bus method that describes one program.
 */
#include "AEBus.h"

#include "AEErrors.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusVirtualObject>
#include <QEventLoop>
#include <QHash>
#include <QMetaObject>
#include <QPointer>

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <map>

namespace {

const QString kPath = QStringLiteral("/org/zb/AppleEvent");
const QString kInterface = QStringLiteral("org.zb.AppleEvent");
const QString kErrAccessDenied = QStringLiteral("org.zb.AppleEvent.Error.AccessDenied");
const QString kErrMalformed = QStringLiteral("org.zb.AppleEvent.Error.Malformed");
// The final p keeps the last element from starting with a digit, which D-Bus forbids. What follows
// it is the decimal process ID, which runningPrograms parses back.
const QString kProcPrefix = QStringLiteral("org.zb.proc.p");

constexpr AEEventClass kClassMisc = fourCC("misc");
constexpr AEEventID kIDActivate = fourCC("actv");
constexpr AEKeyword kKeyAllWindows = fourCC("alwn");
constexpr AEKeyword kInfoPID = fourCC("pid ");
constexpr AEKeyword kInfoSignature = fourCC("sign");
constexpr AEKeyword kInfoBundle = fourCC("bndl");
constexpr AEKeyword kInfoExecutable = fourCC("exec");
constexpr AEKeyword kInfoActive = fourCC("actv");
// Applies to each program asked, so a listing of several silent programs can take this long for
// each of them.
constexpr int kInfoTimeoutMs = 5000;

bool isBusNameChar(uint8_t c, bool first)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || (!first && c >= '0' && c <= '9');
}

// The class fills the high 32 bits and the ID the low ones, so different pairs never share a key.
// The widening must come before the shift, or the class would be shifted out of its own type.
uint64_t handlerKey(AEEventClass c, AEEventID i)
{
    return uint64_t(c) << 32 | i;
}

}  // namespace

// Uses the four characters themselves when they can stand in a bus name, otherwise x and eight hex
// digits. For example misc gives org.zb.app.misc, while the code for "a b1" contains a space and
// gives org.zb.app.x61206231. The two forms differ in length, so they cannot collide, and the x
// keeps a digit from coming first.
QString aeBusNameForSignature(FourCharCode signature)
{
    bool plain = true;
    for (int shift = 24, n = 0; shift >= 0; shift -= 8, ++n)
        plain = plain && isBusNameChar(uint8_t(signature >> shift), n == 0);
    if (plain)
        return QStringLiteral("org.zb.app.") + fourCCString(signature);
    return QStringLiteral("org.zb.app.x%1").arg(signature, 8, 16, QLatin1Char('0'));
}

QString aeBusNameForProcess(int64_t pid)
{
    return kProcPrefix + QString::number(pid);
}

// An unknown user is refused just like a different one, so a failed lookup never lets a peer
// through.
bool aePeerAllowed(std::optional<uint32_t> peerUid, uint32_t ownUid)
{
    return peerUid.has_value() && *peerUid == ownUid;
}

// A reply without an error number means success. One whose number cannot be read as an integer
// counts as EventFailed rather than as success.
OSErr aeReplyError(const AEDesc& reply)
{
    const AEDesc* e = reply.param(aekey::ErrorNumber);
    return e ? e->toInt32().value_or(aeerr::EventFailed) : 0;
}

AEDesc aeMakeReply()
{
    return AEDesc::event(fourCC("aevt"), fourCC("ansr"), AEDesc());
}

// ---------------------------------------------------------------- the served object

class AEObject;

// State behind the one shared bus object. AEObject and the ZAEBus methods both work on it, and the
// handlers and front hooks outlast a registration.
struct ZAEBus::Impl {
    std::optional<QDBusConnection> conn;
    // Must be unregistered from its path before it is destroyed, because the connection refers to
    // it.
    std::unique_ptr<AEObject> object;
    FourCharCode signature = 0;
    QString bundlePath;
    // Set only once the object and all the names are in place; until then serve ignores calls.
    bool registered = false;
    std::map<uint64_t, AEEventHandler> handlers;
    // Both hooks may be empty: the program then reports itself as not active, and requests to
    // activate it fail.
    std::function<bool()> isActive;
    std::function<bool(bool)> activate;
    int32_t nextReturnID = 1;
    // Unique names are never given twice on one bus, so what the bus said of one stays true.
    QHash<QString, std::pair<std::optional<uint32_t>, int64_t>> peers;

    QDBusConnection* connection(QString* error);
    std::optional<uint32_t> peerUid(const QString& uniqueName);
    int64_t peerPid(const QString& uniqueName);
    void serve(const QDBusMessage& msg);
    AEDesc localInfo() const;
};

// Receives the calls made to the served path and hands them to Impl, which owns this object; the
// pointer back is not owning.
class AEObject final : public QDBusVirtualObject {
public:
    explicit AEObject(ZAEBus::Impl* impl) : mImpl(impl) {}

    QString introspect(const QString&) const override
    {
        return QStringLiteral("<interface name=\"org.zb.AppleEvent\">"
                              "<method name=\"Send\"><arg name=\"event\" type=\"ay\" direction=\"in\"/>"
                              "<arg name=\"reply\" type=\"ay\" direction=\"out\"/></method>"
                              "<method name=\"Info\"><arg name=\"info\" type=\"ay\" direction=\"out\"/></method>"
                              "</interface>");
    }

    // Returning false leaves a foreign message to QtDBus. Returning true claims the call before it
    // has been processed, so every answer to it has to be sent from serve.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override
    {
        if (message.interface() != kInterface || (message.member() != u"Send" && message.member() != u"Info"))
            return false;
        // Handlers live on the main thread; the bus may call from its own.
        QPointer<QObject> guard(this);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, impl = mImpl, message] {
                // unregisterProgram may destroy this object while the call waits in the queue. The
                // guard is then null and the call is dropped.
                if (guard)
                    impl->serve(message);
            },
            Qt::QueuedConnection);
        return true;
    }

private:
    ZAEBus::Impl* mImpl;
};

// Connects on first use and keeps the connection only if it succeeded, so a later call tries again
// after a failure. The pointer returned stays owned by Impl.
QDBusConnection* ZAEBus::Impl::connection(QString* error)
{
    if (!conn) {
        QDBusConnection c = QDBusConnection::sessionBus();
        if (!c.isConnected()) {
            if (error)
                *error = QStringLiteral("no session bus: %1").arg(c.lastError().message());
            return nullptr;
        }
        conn = c;
    }
    return &*conn;
}

// Asks the bus for user and process ID together and caches both under the unique name, which is
// what peerPid relies on. The connection must already exist, since it is used without a check.
std::optional<uint32_t> ZAEBus::Impl::peerUid(const QString& uniqueName)
{
    auto it = peers.find(uniqueName);
    if (it != peers.end())
        return it->first;
    QDBusReply<uint> uid = conn->interface()->serviceUid(uniqueName);
    QDBusReply<uint> pid = conn->interface()->servicePid(uniqueName);
    std::optional<uint32_t> u;
    if (uid.isValid())
        u = uid.value();
    // Bounds the cache. Dropping it all costs only new questions to the bus, and it happens before
    // the insert so that the entry just fetched survives for peerPid.
    if (peers.size() > 1024)
        peers.clear();
    peers.insert(uniqueName, {u, pid.isValid() ? int64_t(pid.value()) : -1});
    return u;
}

// The call to peerUid is made for its side effect of filling the cache. The result is -1 when the
// bus could not name the process.
int64_t ZAEBus::Impl::peerPid(const QString& uniqueName)
{
    peerUid(uniqueName);
    return peers.value(uniqueName, {std::nullopt, -1}).second;
}

// Builds the record that infoFromDesc reads back, for remote callers and for processInfo asking
// about this program. An empty bundle path is left out instead of being sent as an empty string.
AEDesc ZAEBus::Impl::localInfo() const
{
    AEDesc info = AEDesc::record();
    info.putParam(kInfoPID, AEDesc::fromInt64(getpid()));
    info.putParam(kInfoSignature, AEDesc::fromCode(aetype::Type, signature));
    if (!bundlePath.isEmpty())
        info.putParam(kInfoBundle, AEDesc::fromUTF8(bundlePath));
    info.putParam(kInfoExecutable, AEDesc::fromUTF8(QCoreApplication::applicationFilePath()));
    info.putParam(kInfoActive, AEDesc::fromBool(isActive && isActive()));
    return info;
}

// Answers one bus call on the main thread. Refusals and malformed input become D-Bus errors, while
// a handler's failure travels inside a normal reply as its error number; errorFromBus and
// aeReplyError read the two kinds on the other side.
void ZAEBus::Impl::serve(const QDBusMessage& msg)
{
    if (!registered || !conn)
        return;
    const QString sender = msg.service();
    std::optional<uint32_t> uid = peerUid(sender);
    // Comes before the arguments are looked at, so both Info and Send are limited to the same
    // user.
    if (!aePeerAllowed(uid, uint32_t(getuid()))) {
        conn->send(msg.createErrorReply(
            kErrAccessDenied,
            uid ? QStringLiteral("events from user %1 are not served: this program belongs to user %2")
                      .arg(*uid)
                      .arg(getuid())
                : QStringLiteral("the user of the sender %1 is unknown").arg(sender)));
        return;
    }
    if (msg.member() == u"Info") {
        conn->send(msg.createReply(QVariant(flattenDesc(localInfo()))));
        return;
    }
    const QList<QVariant> args = msg.arguments();
    if (args.size() != 1 || args[0].metaType() != QMetaType::fromType<QByteArray>()) {
        conn->send(msg.createErrorReply(kErrMalformed, QStringLiteral("Send takes one byte array")));
        return;
    }
    QString why;
    std::optional<AEDesc> event = unflattenDesc(args[0].toByteArray(), &why);
    // Bytes that parse but do not hold an event join the path of bytes that do not parse, each
    // with its own text.
    if (event && !event->isEvent()) {
        why = QStringLiteral("the descriptor is not an event");
        event.reset();
    }
    if (!event) {
        conn->send(msg.createErrorReply(kErrMalformed, why));
        return;
    }
    // The sender as the bus knows it, not as it says.
    int64_t pid = peerPid(sender);
    // On the way out this attribute named the receiver; for the handler it names the sender.
    // Without a known process it becomes an empty descriptor, while the sender's process ID is
    // still recorded as -1.
    event->putAttribute(aekey::Address, pid > 0 ? AEDesc::fromProcess(pid) : AEDesc());
    event->putAttribute(aekey::SenderPID, AEDesc::fromInt64(pid));

    AEDesc reply = aeMakeReply();
    // Lets the caller match the reply to the number that send gave the event.
    if (const AEDesc* rtid = event->attribute(aekey::ReturnID))
        reply.putAttribute(aekey::ReturnID, *rtid);
    OSErr err = ZAEBus::shared().dispatch(*event, reply);
    // An error number the handler put in the reply itself wins over its return code. Otherwise the
    // code is copied in, so that an event without a handler also reports EventNotHandled to the
    // sender.
    if (err != 0 && !reply.param(aekey::ErrorNumber))
        reply.putParam(aekey::ErrorNumber, AEDesc::fromInt32(err));
    if (msg.isReplyRequired())
        conn->send(msg.createReply(QVariant(flattenDesc(reply))));
}

// ---------------------------------------------------------------- ZAEBus

ZAEBus& ZAEBus::shared()
{
    static ZAEBus bus;
    return bus;
}

// Installs the activation handler that activateProcess in other programs relies on. It looks up
// the hook at call time, so setFrontHooks may come later. A missing or unreadable all-windows
// parameter counts as true.
ZAEBus::ZAEBus() : d(std::make_unique<Impl>())
{
    installHandler(kClassMisc, kIDActivate, [this](const AEDesc& event, AEDesc&) -> OSErr {
        if (!d->activate)
            return aeerr::EventNotHandled;
        const AEDesc* all = event.param(kKeyAllWindows);
        return d->activate(all ? all->toBool().value_or(true) : true) ? 0 : aeerr::EventFailed;
    });
}

ZAEBus::~ZAEBus() = default;

// Goes in steps: object first, then the names, so that whoever finds a name can already reach the
// object. Each failure takes back the steps before it, and the fields are set only when everything
// has worked.
bool ZAEBus::registerProgram(FourCharCode signature, const QString& bundlePath, QString* error)
{
    QDBusConnection* c = d->connection(error);
    if (!c)
        return false;
    // The old registration goes first, so if the new one fails the program ends up not registered
    // at all.
    if (d->registered)
        unregisterProgram();
    d->object = std::make_unique<AEObject>(d.get());
    if (!c->registerVirtualObject(kPath, d->object.get(), QDBusConnection::SingleNode)) {
        if (error)
            *error = QStringLiteral("cannot serve %1: %2").arg(kPath, c->lastError().message());
        d->object.reset();
        return false;
    }
    // Without queueing, a name held by someone else fails at once instead of arriving later.
    // Without replacement, no other program can take the name over while this one runs.
    auto own = [&](const QString& name) {
        QDBusReply<QDBusConnectionInterface::RegisterServiceReply> r = c->interface()->registerService(
            name, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
        if (r.isValid() && r.value() == QDBusConnectionInterface::ServiceRegistered)
            return true;
        if (error)
            *error = r.isValid() ? QStringLiteral("another running program holds the bus name %1").arg(name)
                                 : QStringLiteral("cannot own the bus name %1: %2").arg(name, r.error().message());
        return false;
    };
    if (!own(aeBusNameForProcess(getpid()))) {
        c->unregisterObject(kPath);
        d->object.reset();
        return false;
    }
    // Signature 0 means the program is reachable by process ID only.
    if (signature != 0 && !own(aeBusNameForSignature(signature))) {
        c->interface()->unregisterService(aeBusNameForProcess(getpid()));
        c->unregisterObject(kPath);
        d->object.reset();
        return false;
    }
    d->signature = signature;
    d->bundlePath = bundlePath;
    d->registered = true;
    return true;
}

// Releases the names before the object, the reverse of registering. The signature is cleared last
// because it is needed to work out the name to release. Handlers and hooks stay, ready for another
// registerProgram.
void ZAEBus::unregisterProgram()
{
    if (!d->registered)
        return;
    d->conn->interface()->unregisterService(aeBusNameForProcess(getpid()));
    if (d->signature)
        d->conn->interface()->unregisterService(aeBusNameForSignature(d->signature));
    d->conn->unregisterObject(kPath);
    d->object.reset();
    d->registered = false;
    d->signature = 0;
}

bool ZAEBus::isRegistered() const
{
    return d->registered;
}
FourCharCode ZAEBus::signature() const
{
    return d->signature;
}

// A second handler for the same pair replaces the first, including the activation handler from the
// constructor.
void ZAEBus::installHandler(AEEventClass eventClass, AEEventID eventID, AEEventHandler handler)
{
    d->handlers[handlerKey(eventClass, eventID)] = std::move(handler);
}

void ZAEBus::removeHandler(AEEventClass eventClass, AEEventID eventID)
{
    d->handlers.erase(handlerKey(eventClass, eventID));
}

// Tries the exact pair, then the class with any ID, then any class with the ID, then the full
// wildcard. Only the first match runs: if it returns an error, even EventNotHandled, no broader
// handler is asked.
OSErr ZAEBus::dispatch(const AEDesc& event, AEDesc& reply)
{
    const AEEventClass c = event.eventClass();
    const AEEventID i = event.eventID();
    for (uint64_t key : {handlerKey(c, i), handlerKey(c, aetype::Wildcard), handlerKey(aetype::Wildcard, i),
                         handlerKey(aetype::Wildcard, aetype::Wildcard)}) {
        auto it = d->handlers.find(key);
        if (it != d->handlers.end()) {
            AEEventHandler h = it->second;  // the handler may change the registry
            return h(event, reply);
        }
    }
    return aeerr::EventNotHandled;
}

namespace {

// Turns a bus error into an event error code. The two names that serve uses are not standard D-Bus
// errors, so they are compared by name before the switch on the type. A missing service, object or
// method all mean that no program serves events there.
OSErr errorFromBus(const QDBusError& e, QString* text)
{
    if (text)
        *text = e.message().isEmpty() ? e.name() : e.message();
    const QString n = e.name();
    if (n == kErrAccessDenied || e.type() == QDBusError::AccessDenied)
        return aeerr::EventNotPermitted;
    if (n == kErrMalformed)
        return aeerr::NotAEDesc;
    switch (e.type()) {
    case QDBusError::NoReply:
    case QDBusError::Timeout:
    case QDBusError::TimedOut: return aeerr::Timeout;
    case QDBusError::ServiceUnknown:
    case QDBusError::UnknownObject:
    case QDBusError::UnknownInterface:
    case QDBusError::UnknownMethod: return aeerr::ProcessNotFound;
    default: return aeerr::ConnectionInvalid;
    }
}

}  // namespace

// The result tells only whether the event was delivered and, if asked for, answered. An error from
// the handler is inside the reply, so callers must also look at aeReplyError. The reply is written
// only on success and only with WaitReply.
OSErr ZAEBus::send(const AEDesc& event, AEDesc* reply, uint32_t mode, int timeoutMs, QString* errorText)
{
    auto fail = [&](OSErr err, const QString& why) {
        if (errorText)
            *errorText = why;
        return err;
    };
    if (!event.isEvent())
        return fail(aeerr::WrongDataType, QStringLiteral("not an event"));
    QDBusConnection* c = d->connection(errorText);
    if (!c)
        return aeerr::ConnectionInvalid;

    QString name;
    const AEDesc* addr = event.attribute(aekey::Address);
    if (addr && addr->type() == aetype::Signature && addr->data().size() == 4) {
        name = aeBusNameForSignature(*addr->toCode());
    } else if (addr && (addr->type() == aetype::ProcessSerial || addr->type() == aetype::ProcessID)) {
        // Both process forms are brought to one type, whose integer value is the process ID used
        // in the bus name.
        auto p = coerceDesc(*addr, aetype::ProcessSerial);
        if (!p)
            return fail(aeerr::ProcessNotFound, QStringLiteral("a malformed process address"));
        auto pid = p->toInt64();
        if (!pid)
            return fail(aeerr::ProcessNotFound, QStringLiteral("a malformed process address"));
        name = aeBusNameForProcess(*pid);
    } else {
        return fail(aeerr::ProcessNotFound, QStringLiteral("the event has no address of a program"));
    }

    // Send to the unique name that owns the address now, after checking whose it is: a
    // name of the suite owned by another user is never sent to.
    QDBusReply<QString> owner = c->interface()->serviceOwner(name);
    if (!owner.isValid())
        return fail(aeerr::ProcessNotFound, QStringLiteral("no running program at %1").arg(name));
    std::optional<uint32_t> uid = d->peerUid(owner.value());
    if (!aePeerAllowed(uid, uint32_t(getuid())))
        return fail(aeerr::EventNotPermitted, QStringLiteral("%1 belongs to another user (%2)")
                                                  .arg(name, uid ? QString::number(*uid) : QStringLiteral("unknown")));

    AEDesc out = event;
    // Numbers run from 1 and start over before INT32_MAX is reached: after 2147483646 comes 1, so
    // the increment never overflows.
    out.putAttribute(aekey::ReturnID, AEDesc::fromInt32(d->nextReturnID++));
    if (d->nextReturnID == INT32_MAX)
        d->nextReturnID = 1;
    // Only these two bits of the mode concern the receiver; whether to wait for a reply is settled
    // on this side.
    out.putAttribute(aekey::InteractLevel,
                     AEDesc::fromInt32(int32_t(mode & (aesendmode::CanInteract | aesendmode::CanSwitchLayer))));
    if (d->signature)
        out.putAttribute(aekey::SenderSignature, AEDesc::fromCode(aetype::Type, d->signature));

    // This branch repeats what serve does for address, sender, return ID and error number, so a
    // change there belongs here too. The handler runs before send returns, and its failure still
    // gives 0 here.
    if (owner.value() == c->baseService()) {
        // The bus does not carry a call back to its caller: handle it here as it would arrive.
        if (!d->registered)
            return fail(aeerr::ProcessNotFound, QStringLiteral("this program serves no events"));
        out.putAttribute(aekey::Address, AEDesc::fromProcess(getpid()));
        out.putAttribute(aekey::SenderPID, AEDesc::fromInt64(getpid()));
        AEDesc r = aeMakeReply();
        r.putAttribute(aekey::ReturnID, *out.attribute(aekey::ReturnID));
        OSErr err = dispatch(out, r);
        if (err != 0 && !r.param(aekey::ErrorNumber))
            r.putParam(aekey::ErrorNumber, AEDesc::fromInt32(err));
        if (reply && (mode & aesendmode::WaitReply))
            *reply = r;
        return 0;
    }

    QDBusMessage msg = QDBusMessage::createMethodCall(owner.value(), kPath, kInterface, QStringLiteral("Send"));
    // If the receiver has gone, the call fails instead of making the bus start a program.
    msg.setAutoStartService(false);
    msg << flattenDesc(out);

    // Without a wanted reply, 0 means only that the message was handed to the connection, not that
    // anyone handled it.
    if (!(mode & aesendmode::WaitReply) || !reply) {
        if (!c->send(msg))
            return errorFromBus(c->lastError(), errorText);
        return 0;
    }

    // No timeout is tested first, so that it cannot fall into the branch for negative values.
    // INT_MAX makes D-Bus wait without limit, other negative values take the default, and 250
    // stays 250.
    int ms = timeoutMs == kAENoTimeout                         ? INT_MAX
             : timeoutMs == kAEDefaultTimeout || timeoutMs < 0 ? kAEDefaultTimeoutMs
                                                               : timeoutMs;
    QDBusPendingCall call = c->asyncCall(msg, ms);
    // Waits in a nested event loop, so queued calls to serve still run and two programs can send
    // to each other at once. Handlers may therefore run, and change registration or the handler
    // table, before send returns. User input is held back meanwhile.
    if (!call.isFinished()) {
        QDBusPendingCallWatcher watcher(call);
        QEventLoop loop;
        QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, &loop, &QEventLoop::quit);
        // The answer may have come while the watcher was being set up, in which case there is
        // nothing to wait for.
        if (!call.isFinished())
            loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    QDBusMessage answer = call.reply();
    if (answer.type() == QDBusMessage::ErrorMessage)
        return errorFromBus(call.error(), errorText);
    const QList<QVariant> args = answer.arguments();
    if (args.size() != 1 || args[0].metaType() != QMetaType::fromType<QByteArray>())
        return fail(aeerr::NotAEDesc, QStringLiteral("the answer is not a reply"));
    QString why;
    std::optional<AEDesc> r = unflattenDesc(args[0].toByteArray(), &why);
    if (!r || !r->isEvent())
        return fail(aeerr::NotAEDesc, r ? QStringLiteral("the reply is not an event") : why);
    *reply = *r;
    return 0;
}

// ---------------------------------------------------------------- programs

namespace {

// Process ID and executable path are required, and without them there is no result. The rest fall
// back to signature 0, an empty bundle path and not active.
std::optional<AEProcessInfo> infoFromDesc(const AEDesc& info)
{
    if (!info.isRecord())
        return std::nullopt;
    AEProcessInfo p;
    const AEDesc* pid = info.param(kInfoPID);
    const AEDesc* exec = info.param(kInfoExecutable);
    if (!pid || !exec || !pid->toInt64() || !exec->toString())
        return std::nullopt;
    p.pid = *pid->toInt64();
    p.executablePath = *exec->toString();
    if (const AEDesc* s = info.param(kInfoSignature))
        p.signature = s->toCode().value_or(0);
    if (const AEDesc* b = info.param(kInfoBundle))
        p.bundlePath = b->toString().value_or(QString());
    if (const AEDesc* a = info.param(kInfoActive))
        p.active = a->toBool().value_or(false);
    return p;
}

}  // namespace

// Describes one program, or gives nothing if it is not running, belongs to another user, or does
// not answer properly. A registered program answers for itself here: a blocking call to itself
// would hold the very thread that serve needs.
std::optional<AEProcessInfo> ZAEBus::processInfo(int64_t pid)
{
    if (pid == getpid() && d->registered)
        return infoFromDesc(d->localInfo());
    QDBusConnection* c = d->connection(nullptr);
    if (!c)
        return std::nullopt;
    QDBusReply<QString> owner = c->interface()->serviceOwner(aeBusNameForProcess(pid));
    if (!owner.isValid() || !aePeerAllowed(d->peerUid(owner.value()), uint32_t(getuid())))
        return std::nullopt;
    // The name says which process it claims; the bus says which it is.
    if (d->peerPid(owner.value()) != pid)
        return std::nullopt;
    QDBusMessage msg = QDBusMessage::createMethodCall(owner.value(), kPath, kInterface, QStringLiteral("Info"));
    msg.setAutoStartService(false);
    // Unlike send, this blocks without an event loop, so calls queued for this thread wait until
    // the answer or the timeout.
    QDBusMessage answer = c->call(msg, QDBus::Block, kInfoTimeoutMs);
    if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().size() != 1)
        return std::nullopt;
    std::optional<AEDesc> info = unflattenDesc(answer.arguments()[0].toByteArray(), nullptr);
    if (!info)
        return std::nullopt;
    auto p = infoFromDesc(*info);
    // The process ID in the answer must also agree with the one asked for.
    if (p && p->pid != pid)
        return std::nullopt;
    return p;
}

// Finds programs by their process names, then asks each one. A name ending in p412 gives 412,
// while one ending in p12a does not parse and is skipped. Programs that quit in between or do not
// answer are left out, and the result is in ascending order of process ID.
std::vector<AEProcessInfo> ZAEBus::runningPrograms()
{
    std::vector<AEProcessInfo> out;
    QDBusConnection* c = d->connection(nullptr);
    if (!c)
        return out;
    QDBusReply<QStringList> names = c->interface()->registeredServiceNames();
    if (!names.isValid())
        return out;
    std::vector<int64_t> pids;
    for (const QString& n : names.value()) {
        if (!n.startsWith(kProcPrefix))
            continue;
        bool ok = false;
        int64_t pid = n.mid(kProcPrefix.size()).toLongLong(&ok);
        if (ok && pid > 0)
            pids.push_back(pid);
    }
    std::sort(pids.begin(), pids.end());
    for (int64_t pid : pids)
        if (auto p = processInfo(pid))
            out.push_back(*p);
    return out;
}

// Each program reports its own state, so more than one may claim to be active; the lowest process
// ID then wins. All programs are asked before the first is examined.
std::optional<AEProcessInfo> ZAEBus::frontProgram()
{
    for (const AEProcessInfo& p : runningPrograms())
        if (p.active)
            return p;
    return std::nullopt;
}

// For its own process it calls the hook directly, which works without registration. For others it
// sends the event handled in the constructor, and both the delivery and the reply must be free of
// errors.
bool ZAEBus::activateProcess(int64_t pid, bool allWindows)
{
    if (pid == getpid())
        return d->activate && d->activate(allWindows);
    AEDesc event = AEDesc::event(kClassMisc, kIDActivate, AEDesc::fromProcess(pid));
    event.putParam(kKeyAllWindows, AEDesc::fromBool(allWindows));
    AEDesc reply;
    return send(event, &reply, aesendmode::WaitReply | aesendmode::CanSwitchLayer, kAEDefaultTimeout) == 0 &&
           aeReplyError(reply) == 0;
}

void ZAEBus::setFrontHooks(std::function<bool()> isActive, std::function<bool(bool)> activate)
{
    d->isActive = std::move(isActive);
    d->activate = std::move(activate);
}

bool ZAEBus::isCurrentProcessFront() const
{
    return d->isActive && d->isActive();
}
