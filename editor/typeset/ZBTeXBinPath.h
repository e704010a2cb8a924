// The TeX bin folder the editor runs TeX from, the TeX installations of the machine (the
// candidates of the format scan) and the questions asked of an installation through its
// kpsewhich. Main thread only: kpsewhich runs synchronously.
#pragma once

#include "PlistValue.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

// Where nothing else is chosen: Debian's TeX Live puts its programs here.
inline constexpr const char* kDefaultTeXBinPath = "/usr/bin";

// Makes the folder the shell TeX bin folder when it holds an executable kpsewhich; false, with
// nothing changed, otherwise. Also sets PATH, Ghostscript and "MorvaneTeXBinPath".
bool setShellTeXBinPath(const QString& folder);
// Null when none could be set; the default folder is tried on first use.
QString shellTeXBinPath();
bool hasKpsewhich(const QString& folder);
// folder/name when that is an executable file; null otherwise and for a null folder.
QString executableInFolder(const QString& folder, const QString& name);

struct ZTeXCandidate {
    QString name;
    QString bin;
};
// The candidate installations, computed once per run; none when the resource list is missing.
std::optional<std::vector<ZTeXCandidate>> shellTeXCandidates();
// The candidates' bin folders that hold kpsewhich, the shell TeX bin folder first.
std::optional<QStringList> orderedTeXBinPaths();
QString binPathForGroupName(const QString& name);

// The folders kpsewhich lists for a kind of file ("web2c files"); none on failure.
std::optional<QStringList> kpsewhichShowPath(const QString& binFolder, const QString& kind);
// The first line kpsewhich prints for the argument; null on failure or an empty answer.
QString kpsewhichFind(const QString& binFolder, const QString& argument);
// The texmf trees of the installation, the user's own tree (TEXMFHOME, made when missing)
// first.
QStringList texmfRootsForBinPath(const QString& binFolder);
// parent/name, made when missing; null when a file is in the way or it cannot be made.
QString ensureSubfolder(const QString& name, const QString& parent);
// A value of the resource dictionary "ShellTeXGroups"; null when there is none.
PlistValue shellTeXGroupsResource(const QString& key);

// The Ghostscript the last bin-folder change chose (null before). The graphics loader installs
// its setter here; it is called with every new choice.
QString shellGhostscriptPath();
void setGhostscriptPathSetter(std::function<void(const QString&)> setter);

// The folder of the editor's own TeX input files becomes the head of TEXINPUTS for child
// processes, so that TeX finds them without any install. A null folder changes nothing.
bool setTeXInputsSearchFolder(const QString& folder);

// The standardized path with links resolved; the path itself when it cannot be resolved.
QString resolvedFolderPath(const QString& path);

// What tests set in place of the machine's own places; each call forgets the candidates.
namespace ZTeXBinTesting {
void setSearchRoots(const QString& texliveRoot, const QString& applicationsRoot);
// A null value goes back to the application's resource.
void setShellTeXGroupsResource(const PlistValue& dict);
void setDefaultBinPath(const QString& folder);
void forgetCandidates();
void forgetBinPath();
}  // namespace ZTeXBinTesting
