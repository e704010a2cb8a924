// Uniform type identifiers: a table from file-name extensions, four-character file types and
// MIME types (which serve as pasteboard types) to the identifiers the suite names. Linux files
// carry no type codes, so the kind of a file comes from its extension, else from the MIME
// type its contents suggest.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

struct ZTypeIdentifier {
    const char* uti;
    const char* extensions;  // space-separated, preferred first; "" for none
    uint32_t osType;         // 0 for none
    const char* mimeType;    // preferred first, space-separated; "" for none
};

// The known identifiers; an identifier has at most one row.
const QList<ZTypeIdentifier>& typeIdentifierTable();

// Null when unknown. Extensions compare case-insensitively.
QString utiForExtensionInTable(const QString& extension);
QString utiForOSTypeInTable(uint32_t osType);
QString utiForMimeType(const QString& mimeType);
uint32_t osTypeForUTIInTable(const QString& uti);
QString extensionForUTIInTable(const QString& uti);
QString mimeTypeForUTI(const QString& uti);
// The identifier of a file: by its extension, else by the MIME type of its contents.
QString utiForFilePath(const QString& path);
