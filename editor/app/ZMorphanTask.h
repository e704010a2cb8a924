// The editor's client of Morphan, the morpheme tool: one tool process kept running between
// requests, spoken to over its standard input and output in length-framed XML property lists
// ("<length>\n<data>" both ways), and the three reading operations the scripting commands
// call. A request waits at most 10 seconds for its reply, turning the event loop meanwhile.
// A reply that does not come in time, comes short, or a tool that ended, ends the task: the
// next request starts the tool afresh. Main thread only.
#pragma once

#include "PlistValue.h"
#include "ZNSTask.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <limits>
#include <optional>

inline constexpr int64_t kMorphanNoLength = std::numeric_limits<int64_t>::max();
inline constexpr double kMorphanReplySeconds = 10.0;

class ZMorphanTask : public ZNSTask, public ZTaskObserver {
public:
    explicit ZMorphanTask(const QString& toolPath);
    ~ZMorphanTask() override;

    // Writes one framed request and waits for its reply. True when a whole reply came in
    // time; false leaves `reply` empty and the buffer cleared.
    bool sendRequest(const QByteArray& request, QByteArray* reply);
    void handleTaskEvent(ZNSTask* process, int32_t type, const QByteArray* data) override;

    int64_t expectedLength() const { return mExpectedLength; }
    const QByteArray& replyBuffer() const { return mReplyBuffer; }
    bool launched() const { return mLaunched; }

private:
    void scanHeader();

    int64_t mExpectedLength = kMorphanNoLength;
    QByteArray mReplyBuffer;
    bool mLaunched = false;
};

// The running task: with `start`, the running one, or a new one when there is none or the
// last one ended (null when the tool file is missing). Without: the task is ended and deleted.
ZMorphanTask* morphanTask(bool start);
// The tool's path: "ShellCommands/Morphan" of the default preference folder unless a test set
// another (an empty path restores it).
QString morphanToolPath();
void setMorphanToolPath(const QString& path);

// One request: the readings of the texts in order, or none with the error text.
std::optional<QStringList> runMorphanRequest(const QString& environment, const QStringList& texts, bool lossy,
                                             QString* error);

// The operations behind the scripting commands. The arguments are the command's evaluated
// arguments: "convType" (a four-character code as a number), "lossy" (a number) and the
// direct parameter under "" (a string or an array of strings).
QString laaEnvironmentName(const PlistDict* arguments, QString* error);
bool laaIsAvailable(const PlistDict* arguments, QString* error);
// A string for a string, an array of strings for an array; null with the error text.
PlistValue laaConvert(const PlistDict* arguments, QString* error);
