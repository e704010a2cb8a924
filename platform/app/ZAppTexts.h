// The layer's own texts (the "Application" table of "Language.plist"), with English ones for a
// program whose table lacks them.
#pragma once

#include <QString>

QString appText(const QString& key, const QString& fallback);
// The text with its "%@" filled with the argument.
QString appFormat(const QString& key, const QString& fallback, const QString& argument);
QString appFormat(const QString& key, const QString& fallback, long long argument);
