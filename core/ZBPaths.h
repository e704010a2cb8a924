// The file-name side of the references: relative paths, joined paths and extensions, unique
// names, the brother of a file, Launch Services (through platform/launch) and two small
// property-list file helpers.
#pragma once

#include "ZBFileRef.h"

#include <QString>
#include <QUrl>

#include <optional>

// Flags: 0 a plain lookup; 1 a folder, made when missing; 2 (or 6) a file given a resource
// fork, made when missing. Only the last item may be missing. Links met on the way are followed.
ZBFileRefPtr resolvePathFromFileRef(const ZBFileRefPtr& base, const QString& path, int flags);
// The non-null parts joined as path components; null when all are null.
QString appendPathComponents(const QString& base, const QString& sub, const QString& name);
QString replacePathExtension(const QString& path, const QString& extension);
// A name not used in the folder, or null. Lengths count UTF-8 bytes (255 at most), numbers go
// from the start (1 when 0 is given) to 99999.
QString uniqueFileName(const ZBFileRefPtr& folder, const QString& body, const QString& extension, int start = 0);

bool lsItemInfo(const ZBFileRef& file, uint32_t which, ZLSItemInfo* info);
uint32_t lsItemInfoFlagsOfURL(const QUrl& url);
bool isApplicationURL(const QUrl& url, uint32_t* creator = nullptr);
ZBFileRefPtr findApplication(const QString& name, uint32_t creator);
ZBFileRefPtr findApplicationForInfo(const QString& name, uint32_t creator);

// A dictionary parsed from the data, else none.
std::optional<PlistDict> plistFromData(const QByteArray& data);
// Writes the XML form unless the file already holds exactly those bytes; null writes nothing.
bool writePlistIfChanged(const PlistValue& plist, const ZBFileRefPtr& file);

// A link's final target, the path itself for anything else; null when the link is broken.
QString resolveLinkPath(const QString& path);

// Launch flags.
enum : uint32_t { kLSLaunchDefaults = 1, kLSLaunchDontSwitch = 0x200, kLSLaunchAndWait = 0x20800 };
