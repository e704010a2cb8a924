// The environment and current folder that child processes inherit, the search path, and the
// lookup of a tool's full path.
#pragma once

#include <QString>

// A null value removes the variable. False for a null or empty name or when refused.
bool setEnvironmentVariable(const char* name, const char* value);
bool setEnvironmentString(const QString& name, const QString& value);
// Null for an empty name or an unset variable.
QString environmentString(const QString& name);
bool changeCurrentDirectory(const QString& path);
QString currentDirectoryPath();

// PATH becomes the suite's default search path.
void setDefaultPathVariable();
// Removes and adds ":"-separated folders (only existing folders are added, at the end); the
// group flag moves the entries sharing the first added folder's top folder to the front, that
// folder itself first. Gives the entries that are new, joined by ":", or null.
QString editPathVariable(const QString& remove, const QString& add, bool group);
// The full path of a tool as /usr/bin/which finds it on PATH, else the first executable
// fallback; null when none.
QString whichTool(const QString& name, const QString& fallback1, const QString& fallback2);
