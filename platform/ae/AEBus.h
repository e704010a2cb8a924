// The event link over the D-Bus session bus. Each running program of the suite owns the bus
// name of its process ("org.zb.proc.p<pid>") and, when it has a signature, the name of the
// signature ("org.zb.app.mRvn"; a signature that is not four letters, digits or underscores
// becoming "org.zb.app.x" and its eight hexadecimal digits). An event is the call
// org.zb.AppleEvent.Send on the object /org/zb/AppleEvent with the flattened event; the
// answer carries the flattened reply. Peers of another user are refused on both sides: a
// receiver answers them with the error org.zb.AppleEvent.Error.AccessDenied, a sender does
// not send to a name that another user owns.
//
// Main thread only: received events are handled on the main thread, and a send that waits for
// its reply turns the event loop (without user input) until the reply or the time-out.
#pragma once

#include "AEDesc.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// How a send waits, and what the receiver may do meanwhile (attribute 'inte').
namespace aesendmode {
inline constexpr uint32_t NoReply = 0x1;
inline constexpr uint32_t WaitReply = 0x2;
inline constexpr uint32_t CanInteract = 0x10;
inline constexpr uint32_t CanSwitchLayer = 0x20;
}  // namespace aesendmode

// Time-outs of a send in milliseconds, or one of these.
inline constexpr int kAEDefaultTimeout = -1;  // one minute
inline constexpr int kAENoTimeout = -2;
inline constexpr int kAEDefaultTimeoutMs = 60 * 1000;

// A handler fills the reply (an 'aevt'/'ansr' event whose direct parameter is the result) and
// answers 0 or an error number, which the link puts into the reply as 'errn' unless the
// handler put one itself.
using AEEventHandler = std::function<OSErr(const AEDesc& event, AEDesc& reply)>;

struct AEProcessInfo {
    int64_t pid = 0;
    FourCharCode signature = 0;  // 0 for a program without one
    QString bundlePath;          // empty: the program has no bundle
    QString executablePath;
    bool active = false;  // whether it is the program the user works in
};

QString aeBusNameForSignature(FourCharCode signature);
QString aeBusNameForProcess(int64_t pid);

// The peer check: only a peer whose user is known and is ours is served.
bool aePeerAllowed(std::optional<uint32_t> peerUid, uint32_t ownUid);

// The error number a reply carries ('errn'), 0 without one.
OSErr aeReplyError(const AEDesc& reply);
// An empty reply: 'aevt'/'ansr'.
AEDesc aeMakeReply();

class ZAEBus {
public:
    static ZAEBus& shared();
    ~ZAEBus();
    ZAEBus(const ZAEBus&) = delete;
    ZAEBus& operator=(const ZAEBus&) = delete;

    // Connects to the session bus and serves events under the process's name and, when the
    // signature is not 0, the signature's (false with the reason when the bus cannot be
    // reached or another running program holds the signature).
    bool registerProgram(FourCharCode signature, const QString& bundlePath, QString* error);
    void unregisterProgram();
    bool isRegistered() const;
    FourCharCode signature() const;

    // The handler registry, by event class and id; '****' in either matches any.
    void installHandler(AEEventClass eventClass, AEEventID eventID, AEEventHandler handler);
    void removeHandler(AEEventClass eventClass, AEEventID eventID);
    // Runs the handler of the event here: -1708 when there is none.
    OSErr dispatch(const AEDesc& event, AEDesc& reply);

    // Sends the event to its address attribute ('sign' signature, 'psn ' or 'kpid' process).
    // With WaitReply the reply is filled from the receiver's answer. The result is the link's:
    // 0 when sent (and answered), -600 no such program, -1743 a program of another user,
    // -1712 time-out, -609 no bus or a broken link, -1704 a malformed answer. `errorText` gets
    // the reason of a failure.
    OSErr send(const AEDesc& event, AEDesc* reply, uint32_t mode, int timeoutMs, QString* errorText = nullptr);

    // ---- the registry of the suite's running programs
    // The programs of this user that serve events, in the order of their process ids.
    std::vector<AEProcessInfo> runningPrograms();
    std::optional<AEProcessInfo> processInfo(int64_t pid);
    // The running program that is in front, empty when none of the suite's is.
    std::optional<AEProcessInfo> frontProgram();
    // Brings the program to the front (event 'misc'/'actv', parameter 'alwn' all windows).
    bool activateProcess(int64_t pid, bool allWindows);
    // What the application supplies: whether it is in front, and raising its windows.
    void setFrontHooks(std::function<bool()> isActive, std::function<bool(bool allWindows)> activate);
    bool isCurrentProcessFront() const;

    struct Impl;

private:
    ZAEBus();
    std::unique_ptr<Impl> d;
};
