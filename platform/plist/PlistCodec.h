// Reading and writing property lists in the XML and binary forms of the platform.
#pragma once

#include "PlistValue.h"

enum class PlistFormat { XML, Binary };

struct PlistReadResult {
    PlistValue value;      // null on failure
    QString error;         // empty on success: what was wrong with the input
    PlistFormat format = PlistFormat::XML;
    bool ok() const { return error.isEmpty(); }
};

// Reads either form (the binary form is told by its "bplist00" header). Malformed input,
// empty input and input of another kind give an error, never a crash.
PlistReadResult readPlist(const QByteArray& bytes);

// Writes the value; dictionaries list their keys sorted. Gives an empty array and sets the
// error when the value cannot be written (null, live objects, integer dictionary keys).
QByteArray writePlist(const PlistValue& value, PlistFormat format, QString* error = nullptr);

// File forms of the two above; a file that cannot be read or written is an error too.
PlistReadResult readPlistFile(const QString& path);
bool writePlistFile(const PlistValue& value, const QString& path, PlistFormat format,
                    QString* error = nullptr);
