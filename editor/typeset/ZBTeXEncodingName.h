// The names TeX engines and packages give the simple encodings of a transfer file.
#pragma once

#include "TextEncoding.h"

#include <QString>

class ZBEncoding;

// A listed simple encoding gives its own number and name; anything else Shift-JIS and no name.
CFStringEncoding texEncodingName(const ZBEncoding* encoding, QString* outName);
