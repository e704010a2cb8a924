// Parcelor: .tgz archives (a gzip-compressed tar holding one inner tar) that keep each item's
// creation date in an info file "::Info::" beside the items. All tar work is done by the
// system's bsdtar.
#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

namespace parcelor {

// The archiver as a program: the arguments without the program name; gives 0 or -1.
int parcelorMain(const QStringList& arguments);

// The path itself when nothing is there, else the first free "%@-%d" form (n = 2, 3, ...),
// the number before the extension when keepExtension is set.
QString uniqueArchivePath(const QString& path, bool keepExtension);

// Runs the tar program; collects and decodes its standard output when output is given.
// Gives tar's exit status, -1 when it could not run or was killed.
int runTarTool(const QStringList& arguments, QString* output = nullptr);

bool removeItemReporting(const QString& path);
bool moveItemReporting(const QString& from, const QString& to);

// Info lines ("%@=%ld\n") of the path relative to the base (when it is longer) and of
// everything inside it: mode 'c' creation dates (birth times, else modification times),
// mode 'm' modification dates; seconds since 1970.
QString appendInfoLines(char mode, const QString& base, const QString& path);

// Relative path to seconds since 1970; malformed lines are reported and skipped.
QMap<QString, int64_t> parseInfoFile(const QString& text);

// On-disk forms of the non-ASCII name components of the paths, each to its recorded form.
QMap<QString, QString> makeMangledNameMap(const QStringList& relativePaths);

void renameTreeWithMap(const QString& folder, const QMap<QString, QString>& map);

// Reverse string order: children sort before their folders.
bool compareDescending(const QString& a, const QString& b);

bool isArchiveNameOrNumberedVariant(const QString& itemName, const QString& archiveBaseName);

QString absolutePathOfArgument(const QString& argument);

// tar's listing escapes undone, then decoded as UTF-8 (the listed text when that fails).
QString unescapeListedName(const QString& listed);

// Where the tool reports (standard error normally); tests may collect the lines.
void setMessageSink(std::function<void(const QString&)> sink);

}  // namespace parcelor
