// Type identifiers of files and pasteboard types, the file paths a pasteboard carries, and
// titles that tell apart files of the same name in a list.
#pragma once

#include "ZBFileRef.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

class QMimeData;

uint32_t osTypeForUTI(const QString& uti);
QString extensionForUTI(const QString& uti);
QString utiForOSType(uint32_t osType);
QString utiForExtension(const QString& extension);
QString contentTypeOfFileRef(const ZBFileRefPtr& file);
// Pasteboard types are MIME types here.
QString utiForPboardType(const QString& pboardType);
QString pboardTypeForUTI(const QString& uti);
QString pboardTypeForOSType(uint32_t osType);
QString withoutDynamicUTI(const QString& uti);

// The paths of the files on the pasteboard (none when it carries no file); with
// `onlyExisting`, the existing ones (possibly none, as an empty list).
std::optional<QStringList> filePathsFromPasteboard(const QMimeData* pasteboard, bool onlyExisting);
// Each path's name, with "name ― folder" where names repeat.
QStringList uniqueDisplayTitlesForPaths(const QStringList& paths);
