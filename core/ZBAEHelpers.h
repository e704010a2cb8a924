// Plain helpers over the event link (platform/ae) that the previewer link, inverse search,
// scripts and scripting share: events addressed by signature or by application file, file and
// text parameters, sending, the running programs of the suite and readable descriptor text.
// Failures are results (false, null); nothing is logged. Main thread only.
#pragma once

#include "AEDesc.h"
#include "ZBFileRef.h"

#include <QString>
#include <QUrl>

#include <cstddef>
#include <cstdint>
#include <optional>

// A process of the suite: its process id (the platform's process serial number).
using ZProcessSerial = int64_t;

void initNullDesc(AEDesc* desc);
void disposeDesc(AEDesc* desc);

bool createAppleEventToSignature(FourCharCode signature, AEEventClass eventClass, AEEventID eventID, AEDesc* outEvent);
// False, and nothing made, when the application is not running.
bool createAppleEventToApplication(const ZBFileRef& application, AEEventClass eventClass, AEEventID eventID,
                                   AEDesc* outEvent);
bool findProcessOfApplication(const ZBFileRef& application, ZProcessSerial* outProcess);
// With a reply it waits for it (the default time-out); both let the receiver interact and
// come to the front. True when sent (the reply may still carry an error number).
bool sendAppleEvent(const AEDesc& event, AEDesc* reply);
bool quitApplication(ZProcessSerial process);

bool putParamPtr(AEDesc* event, AEKeyword key, DescType type, const void* data, size_t size);
// The parameter coerced to the wanted type, copied into the buffer; false when it is missing,
// does not coerce or does not fit. `actualSize`, when given, gets the size of its data.
bool getParamPtr(const AEDesc& event, AEKeyword key, DescType wanted, void* buffer, size_t bufferSize,
                 size_t* actualSize = nullptr);
bool getAttributePtr(const AEDesc& event, AEKeyword key, DescType wanted, void* buffer, size_t bufferSize,
                     size_t* actualSize = nullptr);
bool putFileParam(AEDesc* event, AEKeyword key, const ZBFileRef& file);
// 'utxt'; false for a null string.
bool putTextParam(AEDesc* event, AEKeyword key, const QString& text);

// Source lines travel between the editor and the previewer as 8-byte numbers in the host's
// order: the editor's forward find writes them as 'comp', the previewer's inverse search as
// 'long' with 8 bytes of data. These two are the one place that writes and reads them; the
// reader takes both forms, and any other number.
inline constexpr DescType kEditorSourceLineType = aetype::SInt64;
inline constexpr DescType kPreviewerSourceLineType = aetype::SInt32;
bool putSourceLineParam(AEDesc& event, AEKeyword key, int64_t line, DescType type);
std::optional<int64_t> sourceLineFromParam(const AEDesc& event, AEKeyword key);

// The alias descriptor of the file: 'alis' made from its file URL.
bool aliasDescForFileRef(const ZBFileRef& file, AEDesc* outDesc);
std::optional<AEDesc> aliasDescriptorForFileRef(const ZBFileRef& file);
bool appendFileToList(AEDesc* list, const ZBFileRef& file);
// The file URL the descriptor names; empty when none.
std::optional<QUrl> fileURLFromDesc(const AEDesc& desc);
ZBFileRefPtr fileRefFromListItem(const AEDesc& list, int64_t index);
// The text of the item, a null string when it has none.
QString stringFromListItem(const AEDesc& list, int64_t index);
// A copy of the data, coerced first unless the type is '****' or the descriptor's own.
std::optional<QByteArray> descDataAsType(const AEDesc& desc, DescType type);

ZBFileRefPtr findProcessBySignature(FourCharCode signature, ZProcessSerial* outProcess);
ZBFileRefPtr processBundleFileRef(ZProcessSerial process, FourCharCode* outCreator);
bool bringProcessToFront(ZProcessSerial process, bool allWindows);
bool isFrontProcessCurrent();

// "" for the null descriptor, a null string for none, else describeDescriptor.
QString descriptorDisplayText(const AEDesc* desc);
QString describeDescriptor(const AEDesc& desc);
// "<TEXT>"; bytes outside 32 to 126 and "<", ">", "\" as a backslash and two hex digits.
QString fourCharCodeText(FourCharCode code);
