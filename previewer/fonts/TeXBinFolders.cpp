/*
 * Keeps one process-wide record of the chosen TeX folder and finds others that could take its
 * place. A request passes isTeXBinFolder, then useTeXBinFolder, which makes the ls-R list stale
 * and stores the folder; selectTeXBinPath adds the PATH edit. If a request fails while no folder
 * is current, the candidates are tried in order. The candidate list is built once and kept, but
 * texBinPathChoices tests its entries again on each call.
 */
#include "TeXBinFolders.h"

#include "ZBLSR_Reader.h"
#include "ZBPaths.h"
#include "ZBTaskController.h"
#include "ZError.h"
#include "ZProcessEnv.h"

#include <QDir>
#include <QFileInfo>

#include <map>
#include <set>

namespace {

struct BinState {
    QString current;
    QString addedToPath;
    QString ghostscript;
    // Unset until a list has been built; a built list may be empty and still counts.
    std::optional<QStringList> candidates;
};

BinState& state()
{
    static BinState s;
    return s;
}

QStringList sortedEntries(const QString& folder, QDir::Filters filters)
{
    return QDir(folder).entryList(filters | QDir::NoDotAndDotDot, QDir::Name);
}

}  // namespace

bool isTeXBinFolder(const QString& path)
{
    if (path.isEmpty())
        return false;
    // The current folder passes without a look at the disk. Empty paths are refused above because
    // `current` starts empty and would otherwise match.
    return path == state().current || isExecutableTool(path + QStringLiteral("/kpsewhich"));
}

bool useTeXBinFolder(const QString& path)
{
    if (!isTeXBinFolder(path))
        return false;
    BinState& s = state();
    // Choosing the same folder again changes nothing while the ls-R list is valid; once that is
    // stale, the steps below run again.
    if (lsRListIsValid() && path == s.current)
        return true;
    invalidateLSRList();
    s.current = path;
    const QString gs = path + QStringLiteral("/gs");
    if (isExecutableTool(gs))
        s.ghostscript = gs;
    return true;
}

bool selectTeXBinPath(const QString& path)
{
    if (path.isEmpty())
        return false;
    BinState& s = state();
    if (useTeXBinFolder(path)) {
        // The result of the last edit is handed back in, so the edit can tell which entry came
        // from here.
        s.addedToPath = editPathVariable(s.addedToPath, path, true);
        return true;
    }
    // A refused request leaves an earlier choice alone; candidates are tried only when there is
    // none.
    if (!s.current.isEmpty())
        return false;
    if (const std::optional<QStringList> candidates = candidateTeXBinFolders()) {
        for (const QString& c : *candidates)
            if (useTeXBinFolder(c))
                break;
    }
    // The result speaks of the requested path, so it is false even when a candidate was taken.
    return false;
}

void chooseDefaultTeXBinPath()
{
    const QString usrTeXBin = QStringLiteral("/usr/texbin");
    selectTeXBinPath(QFileInfo::exists(usrTeXBin) ? usrTeXBin : QStringLiteral("/Library/TeX/texbin"));
}

std::optional<QStringList> candidateTeXBinFoldersIn(const QStringList* resourceList, const QString& applications,
                                                    const QString& texLive)
{
    QStringList out = resourceList ? *resourceList : QStringList();

    // TeX applications, directly in the applications folder or one level down.
    const QString appNames[] = {QStringLiteral("pTeX.app"), QStringLiteral("UpTeX.app")};
    // Keyed by application, so a later hit replaces an earlier one: a qualifying pTeX.app in a
    // subfolder wins over one directly in the applications folder.
    std::map<QString, QString> found;
    auto tryFolder = [&](const QString& folder) {
        for (const QString& app : appNames) {
            const QString bin = folder + u'/' + app + QStringLiteral("/teTeX/bin");
            if (QFileInfo::exists(folder + u'/' + app) && isTeXBinFolder(bin))
                found[app] = bin;
        }
    };
    tryFolder(applications);
    for (const QString& sub : sortedEntries(applications, QDir::Dirs))
        tryFolder(applications + u'/' + sub);
    // Follows the order of appNames; the map would put "UpTeX.app" before "pTeX.app".
    for (const QString& app : appNames)
        if (found.count(app))
            out.append(found[app]);

    for (const QString& year : sortedEntries(texLive, QDir::Dirs | QDir::Files)) {
        const QString bin = texLive + u'/' + year + QStringLiteral("/bin");
        if (!QFileInfo(bin).isDir())
            continue;
        for (const QString& arch : sortedEntries(bin, QDir::Dirs)) {
            const QString folder = bin + u'/' + arch;
            if (isTeXBinFolder(folder) && !out.contains(folder))
                out.append(folder);
        }
    }
    return out;
}

std::optional<QStringList> candidateTeXBinFolders()
{
    BinState& s = state();
    if (s.candidates)
        return s.candidates;
    QStringList listed;
    const PlistValue resource = resourceValue(QStringLiteral("TeXBinList"));
    if (const PlistArray* items = resource.array()) {
        for (const PlistValue& v : *items) {
            // Returns before the list is stored, so a failure is not kept and the next call reads
            // the resource again.
            if (!v.string())
                return std::nullopt;
            listed.append(*v.string());
        }
    }
    s.candidates =
        candidateTeXBinFoldersIn(&listed, QStringLiteral("/Applications"), QStringLiteral("/usr/local/texlive"));
    return s.candidates;
}

QStringList texBinPathChoices()
{
    QStringList out;
    const std::optional<QStringList> candidates = candidateTeXBinFolders();
    if (!candidates)
        return out;
    std::set<QString> seen;
    for (const QString& c : *candidates) {
        // Two spellings that lead to one folder through links share an identity, and the first one
        // listed is kept. The cleaned path stands in when nothing was resolved, so that such
        // entries do not all count as one.
        QString identity = resolveLinkPath(QDir::cleanPath(c));
        if (identity.isEmpty())
            identity = QDir::cleanPath(c);
        if (!seen.insert(identity).second)
            continue;
        if (isTeXBinFolder(c))
            out.append(c);
    }
    return out;
}

bool isUsableTeXBinPath(const QString& path)
{
    return !path.isNull() && isTeXBinFolder(path);
}

QString texBinPath()
{
    return state().current;
}

QString currentTeXBinPath()
{
    return state().current;
}

QString ghostscriptToolPath()
{
    return state().ghostscript;
}

void setCurrentTeXBinPathString(const QString& path)
{
    // Leaves the ls-R list, PATH and the Ghostscript path as they are; useTeXBinFolder is the call
    // that renews them.
    state().current = path;
}
