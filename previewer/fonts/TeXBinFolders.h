// The folder the previewer runs TeX's tools from: a folder qualifies when it holds an
// executable kpsewhich. Choosing one keeps PATH and the Ghostscript tool in step and makes the
// stored list of ls-R files stale.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

bool isTeXBinFolder(const QString& path);
bool useTeXBinFolder(const QString& path);
bool selectTeXBinPath(const QString& path);
void chooseDefaultTeXBinPath();
// "TeXBinList" of Resources.plist, then the TeX applications, then the TeX Live bin folders;
// none when that list holds something that is not a text.
std::optional<QStringList> candidateTeXBinFolders();
// The same from the given places (made anew each call; for tests).
std::optional<QStringList> candidateTeXBinFoldersIn(const QStringList* resourceList, const QString& applications,
                                                    const QString& texLive);
QStringList texBinPathChoices();
bool isUsableTeXBinPath(const QString& path);
QString texBinPath();
QString currentTeXBinPath();
// The Ghostscript tool of the current folder, null when it has none.
QString ghostscriptToolPath();
// Only the string: the ls-R reader takes the folder of a kpsewhich found on PATH.
void setCurrentTeXBinPathString(const QString& path);
