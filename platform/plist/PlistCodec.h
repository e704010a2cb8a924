// Reading and writing property lists in the XML and binary forms of the platform, and
// reading the old-style text form.
#pragma once

#include "PlistValue.h"

// The forms; their numbers in files and on the event link are 1 (old-style text), 100 (XML)
// and 200 (binary): plistFormatCode.
enum class PlistFormat { XML, Binary, OpenStep };
int plistFormatCode(PlistFormat format);

struct PlistReadResult {
    PlistValue value;  // null on failure
    QString error;     // empty on success: what was wrong with the input
    PlistFormat format = PlistFormat::XML;
    bool ok() const { return error.isEmpty(); }
};

// Reads either form (the binary form is told by its "bplist00" header). Malformed input,
// empty input and input of another kind give an error, never a crash.
PlistReadResult readPlist(const QByteArray& bytes);

// Reads any of the three forms: binary by its header, XML by its declaration or its first
// element, anything else as old-style text (strings, "<hex>" data, "( )" arrays, "{ = ; }"
// dictionaries). The old-style reader keeps the others' limits: the same nesting depth,
// valid UTF-8 only, no NUL in a string.
PlistReadResult readPlistAnyFormat(const QByteArray& bytes);
// The old-style text form alone.
PlistReadResult readOpenStepPlist(const QString& text);

// Writes the value (XML or binary: the old-style form is not written); dictionaries list their keys sorted. Gives an empty array and sets the
// error when the value cannot be written (null, live objects, integer dictionary keys).
QByteArray writePlist(const PlistValue& value, PlistFormat format, QString* error = nullptr);

// File forms of the two above; a file that cannot be read or written is an error too.
PlistReadResult readPlistFile(const QString& path);
bool writePlistFile(const PlistValue& value, const QString& path, PlistFormat format, QString* error = nullptr);
