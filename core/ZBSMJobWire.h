// What the privileged helpers and their client share: the message framing on the helper's
// standard input and output, the installed files of a helper, and the version a helper program
// carries.
//
// A message is a dictionary holding one property list as XML data under a key ("request" from
// the client, "reply" from the helper). On the stream each message is its own XML property list
// preceded by its length as four bytes, most significant first.
#pragma once

#include "PlistValue.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

// Stores the property list as XML property-list data under the key; false (the reason on
// standard error) when it cannot be written.
bool setPlistAsXPCData(PlistDict& message, const QString& key, const PlistValue& plist);
// The dictionary under the key; nil, with the reason on standard error, when the key holds no
// data or the data is no dictionary.
std::optional<PlistDict> plistFromXPCData(const PlistDict& message, const QString& key);

// The two installed files of a helper label: its polkit policy and its program, in that order.
QStringList helperFilePaths(const QString& label);
// The folders behind them.
QString installedHelperFolder();
QString installedPolicyFolder();

// The integer "CFBundleVersion" of the information list embedded in a helper program; 0 when
// the file carries none.
int64_t bundleVersionOfURL(const QString& programPath);

// A framed message: the length prefix and the message's XML bytes; empty when the message
// cannot be written.
QByteArray encodeHelperFrame(const PlistDict& message);

// Longest message either side accepts: requests and replies are small.
inline constexpr uint32_t kHelperFrameLimit = 16u * 1024u * 1024u;

// Collects stream bytes and hands out complete frames.
class ZBHelperFrameReader {
public:
    enum class Status { NeedMore, Message, Malformed, TooLong };
    void append(const QByteArray& bytes) { mBuffer += bytes; }
    // A complete frame gives Message with the decoded dictionary (Malformed when the bytes are
    // no dictionary: that frame is used up); TooLong stops the stream for good.
    Status next(PlistDict* message);
    bool isEmpty() const { return mBuffer.isEmpty(); }

private:
    QByteArray mBuffer;
};

// The marker in front of a helper program's embedded information list.
inline constexpr const char kHelperInfoMarker[] = "ZBSMJobHelperInfo:";
