// The scripting client link. A client sets Nodewell's property 'nwRq' (event 'core'/'setd',
// the text in 'data') to an XML property list {"event": "odoc" | "save" | "clos",
// "plistPath": path, "locked": bool, "title": string}; after a save that wrote the file, and
// when the document closes, Nodewell sets the client's property 'nwRv' to
// {"event": "save" | "clos", "plistPath": path}, addressed to the process that sent "odoc".
#pragma once

#include "AEDesc.h"
#include "PlistValue.h"

#include <QByteArray>
#include <QString>

#include <optional>

inline constexpr FourCharCode kNodewellSignature = fourCC("nWel");
inline constexpr FourCharCode kNodewellRequestProperty = fourCC("nwRq");
inline constexpr FourCharCode kNodewellReportProperty = fourCC("nwRv");

// Installs the 'core'/'setd' handler on the event link.
void installNodewellScripting();
// Handles one request; `senderPSN` is the 8 bytes of the sender's process, when known.
void setNodewellRequest(const QString& request, const std::optional<QByteArray>& senderPSN);
std::optional<PlistDict> requestDictionaryFromString(const QString& string);
std::optional<QByteArray> senderPSNOfAppleEvent(const AEDesc& event);
bool notifyNodewellClient(const QString& event, const PlistDict& clientRecord);
bool sendSetDataEventToProcess(const std::optional<QByteArray>& psn, FourCharCode property, const PlistDict& report);
