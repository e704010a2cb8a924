/*
 * Finds the TeX installations on the machine, keeps one bin folder as the chosen one and asks its
 * kpsewhich about search paths. The choice, the Ghostscript program and the list of candidates
 * live in one shared BinState. setShellTeXBinPath makes a choice and carries it into the
 * environment; shellTeXBinPath falls back on the default folder when there is none yet. The
 * candidates are computed at the first successful request and kept until they are forgotten. The
 * functions for texmf trees and TEXINPUTS build on kpsewhich and the process environment.
 */
#include "ZBTeXBinPath.h"
#include "ZSysLog.h"

#include "ZBFileRef.h"
#include "ZBTaskController.h"
#include "ZBTeXFormatScan.h"
#include "ZError.h"
#include "ZNSTask.h"
#include "ZProcessEnv.h"

#include <QDir>
#include <QFileInfo>
#include <QMap>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace {

// kpsewhich answers at once; the limit only keeps a hung program from holding the editor.
constexpr double kKpsewhichTimeout = 60.0;

struct BinState {
    QString binPath;
    // What editPathVariable last added to the search path. It is handed back at the next change,
    // to tell the entry made here from the user's own.
    QString addedToPath;
    QString ghostscript;
    std::function<void(const QString&)> ghostscriptSetter;
    // Set once a list was computed. A request that finds no list in the resource leaves it false,
    // so the next one tries again.
    bool candidatesDone = false;
    std::optional<std::vector<ZTeXCandidate>> candidates;
    // Test settings.
    QString texliveRoot = QStringLiteral("/usr/local/texlive");
    QString applicationsRoot;  // null: the platform's Applications folder
    PlistValue groupsOverride;
    QString defaultBin = QString::fromLatin1(kDefaultTeXBinPath);
};

// Built at the first call, so it does not depend on the order in which static objects are
// initialised.
BinState& state()
{
    static BinState s;
    return s;
}

// Follows symbolic links, so a link to a folder counts as a folder.
bool isDirectoryPath(const QString& path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Unreadable folders count as empty.
QStringList listFolder(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

QString applicationsRoot()
{
    const BinState& s = state();
    return s.applicationsRoot.isNull() ? ZBFileRef::applicationsFolderPath() : s.applicationsRoot;
}

void findTeXApplications(const QString& folder, const QStringList& listing, QMap<QString, QString>* found)
{
    for (const char* app : {"pTeX.app", "UpTeX.app"}) {
        const QString name = QString::fromLatin1(app);
        if (!listing.contains(name))
            continue;
        const QString bin = folder + QLatin1Char('/') + name + QStringLiteral("/teTeX/bin");
        // The map is keyed by the application's name, so a copy found later replaces an earlier
        // one: one in a sub-folder wins over one directly in the Applications folder.
        if (hasKpsewhich(bin))
            found->insert(name, bin);
    }
}

// Entries of the resource come first, then what the disk holds, and of entries that share a folder
// the first is kept. A configured name therefore wins over a discovered one. Configured folders
// are not tested for kpsewhich here; orderedTeXBinPaths does that.
std::vector<ZTeXCandidate> computeCandidates(const PlistArray& list)
{
    std::vector<ZTeXCandidate> out;
    for (const PlistValue& v : list) {
        const PlistDict* d = v.dict();
        const QString* name = d ? d->string_ForKey(QStringLiteral("name")) : nullptr;
        const QString* bin = d ? d->string_ForKey(QStringLiteral("bin")) : nullptr;
        if (name && bin)
            out.push_back({*name, *bin});
    }
    QMap<QString, QString> found;
    const QString root = state().texliveRoot;
    for (const QString& year : listFolder(root)) {
        const QString binRoot = root + QLatin1Char('/') + year + QStringLiteral("/bin");
        if (!isDirectoryPath(binRoot))
            continue;
        for (const QString& arch : listFolder(binRoot)) {
            const QString bin = binRoot + QLatin1Char('/') + arch;
            // The name joins the year and platform folders, as in "texlive2024/x86_64-linux" for
            // /usr/local/texlive/2024/bin/x86_64-linux.
            if (isDirectoryPath(bin) && hasKpsewhich(bin))
                found.insert(zformat(QStringLiteral("texlive%@/%@"), year, arch), bin);
        }
    }
    const QString apps = applicationsRoot();
    const QStringList appListing = listFolder(apps);
    findTeXApplications(apps, appListing, &found);
    for (const QString& entry : appListing) {
        const QString sub = apps + QLatin1Char('/') + entry;
        if (isDirectoryPath(sub))
            findTeXApplications(sub, listFolder(sub), &found);
    }
    // Newest TeX Live first (the names sort by year), then the applications.
    for (auto it = found.constEnd(); it != found.constBegin();) {
        // The end position holds no entry, so the step back comes before the read. Capitals sort
        // below small letters, which puts pTeX.app ahead of UpTeX.app in this reversed order.
        --it;
        out.push_back({it.key(), it.value()});
    }
    std::vector<ZTeXCandidate> unique;
    QStringList seen;
    for (const ZTeXCandidate& c : out) {
        // Compares folders with links resolved, so two paths to one installation count once, while
        // the kept entry retains its path as written.
        const QString resolved = resolvedFolderPath(c.bin);
        if (seen.contains(resolved))
            continue;
        seen.append(resolved);
        unique.push_back(c);
    }
    return unique;
}

// On success the list holds exactly one string, the whole output, and callers may take its first
// element. On failure it is empty, so "ok" has to be tested before that.
QStringList runKpsewhich(const QString& binFolder, const QString& argument, bool* ok)
{
    *ok = false;
    const QString tool = executableInFolder(binFolder, QStringLiteral("kpsewhich"));
    if (tool.isNull())
        return {};
    ZSyncNSTask task(tool);
    task.addArg(argument);
    QByteArray out;
    QByteArray err;
    if (!task.run(&out, &err, false, kKpsewhichTimeout))
        return {};
    *ok = true;
    return {QString::fromUtf8(out)};
}

}  // namespace

QString resolvedFolderPath(const QString& path)
{
    // The canonical path is empty when the folder does not exist; the cleaned path then stands in,
    // so missing folders can still be compared.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(path) : canonical;
}

QString executableInFolder(const QString& folder, const QString& name)
{
    if (folder.isNull())
        return {};
    const QString path = zformat(QStringLiteral("%@/%@"), folder, name);
    return isExecutableTool(path) ? path : QString();
}

bool hasKpsewhich(const QString& folder)
{
    return !executableInFolder(folder, QStringLiteral("kpsewhich")).isNull();
}

// A folder without kpsewhich is refused before anything changes, so the former choice stays in
// force.
bool setShellTeXBinPath(const QString& folder)
{
    if (executableInFolder(folder, QStringLiteral("kpsewhich")).isNull())
        return false;
    BinState& s = state();
    s.binPath = folder;
    s.addedToPath = editPathVariable(s.addedToPath, folder, true);
    // The folder's own Ghostscript is preferred, then the one in /usr/local/bin, then whatever
    // whichTool finds.
    QString gs = executableInFolder(folder, QStringLiteral("gs"));
    if (gs.isNull() && isExecutableTool(QStringLiteral("/usr/local/bin/gs")))
        gs = QStringLiteral("/usr/local/bin/gs");
    if (gs.isNull())
        gs = whichTool(QStringLiteral("gs"), QString(), QString());
    // When none is found, the path from an earlier choice is kept and the setter is not called.
    if (!gs.isNull()) {
        s.ghostscript = gs;
        if (s.ghostscriptSetter)
            s.ghostscriptSetter(gs);
    }
    setEnvironmentString(QStringLiteral("MorvaneTeXBinPath"), folder);
    forgetShellTeXScanValidation();
    return true;
}

// Can change the environment as a side effect, since the first call may choose the default folder.
// The result is null while that folder has no kpsewhich, and each further call tries it again.
QString shellTeXBinPath()
{
    BinState& s = state();
    if (s.binPath.isNull())
        setShellTeXBinPath(s.defaultBin);
    return s.binPath;
}

// Does not trigger the default choice, so it is null until a setShellTeXBinPath call has found a
// program.
QString shellGhostscriptPath()
{
    return state().ghostscript;
}

// The setter is not told of a path that is already known; it hears of the next one found. Install
// it before the folder is chosen, or read shellGhostscriptPath as well.
void setGhostscriptPathSetter(std::function<void(const QString&)> setter)
{
    state().ghostscriptSetter = std::move(setter);
}

PlistValue shellTeXGroupsResource(const QString& key)
{
    // An override replaces the whole resource, not single keys. The local value must outlive the
    // dictionary pointer taken from it.
    const BinState& s = state();
    const PlistValue groups =
        s.groupsOverride.isNull() ? resourceValue(QStringLiteral("ShellTeXGroups")) : s.groupsOverride;
    const PlistDict* d = groups.dict();
    return d ? d->value(key) : PlistValue();
}

// Installations added after the first successful call do not show up until forgetCandidates.
// Without a list array in the resource there is no result, and the disk is not searched.
std::optional<std::vector<ZTeXCandidate>> shellTeXCandidates()
{
    BinState& s = state();
    if (s.candidatesDone)
        return s.candidates;
    const PlistValue list = shellTeXGroupsResource(QStringLiteral("list"));
    if (!list.array())
        return std::nullopt;
    s.candidates = computeCandidates(*list.array());
    s.candidatesDone = true;
    forgetShellTeXScanValidation();
    return s.candidates;
}

std::optional<QStringList> orderedTeXBinPaths()
{
    const auto candidates = shellTeXCandidates();
    if (!candidates)
        return std::nullopt;
    QStringList bins;
    for (const ZTeXCandidate& c : *candidates) {
        if (hasKpsewhich(c.bin))
            bins.append(c.bin);
    }
    const QString chosen = shellTeXBinPath();
    if (chosen.isNull())
        return bins;
    // The chosen folder leads the list: with A, B, C and C chosen the result is C, A, B. A choice
    // that is not among the candidates is put in front of them.
    const qsizetype at = bins.indexOf(chosen);
    if (at > 0)
        bins.move(at, 0);
    else if (at < 0)
        bins.prepend(chosen);
    return bins;
}

QString binPathForGroupName(const QString& name)
{
    if (name.isNull())
        return {};
    const auto candidates = shellTeXCandidates();
    if (!candidates)
        return {};
    // The first match wins, so the candidates' order decides between names that differ just in
    // case.
    for (const ZTeXCandidate& c : *candidates) {
        if (c.name.compare(name, Qt::CaseInsensitive) == 0)
            return c.bin;
    }
    return {};
}

std::optional<QStringList> kpsewhichShowPath(const QString& binFolder, const QString& kind)
{
    bool ok = false;
    const QStringList out = runKpsewhich(binFolder, zformat(QStringLiteral("-show-path=%@"), kind), &ok);
    if (!ok)
        return std::nullopt;
    QStringList parts;
    QString part;
    // kpsewhich separates folders with colons and marks some with a leading "!!". Splitting at
    // both and dropping empty parts turns "!!/a/web2c:/b//" and its line end into "/a/web2c" and
    // "/b//".
    for (QChar c : out.first()) {
        if (c == QLatin1Char('\n') || c == QLatin1Char(':') || c == QLatin1Char('!')) {
            if (!part.isEmpty())
                parts.append(part);
            part.clear();
        } else {
            part.append(c);
        }
    }
    if (!part.isEmpty())
        parts.append(part);
    return parts;
}

// Keeps the first line of the answer. A failed run and an empty answer both give null, so one null
// test covers both.
QString kpsewhichFind(const QString& binFolder, const QString& argument)
{
    bool ok = false;
    const QStringList out = runKpsewhich(binFolder, argument, &ok);
    if (!ok)
        return {};
    QString line = out.first();
    const qsizetype lf = line.indexOf(QLatin1Char('\n'));
    if (lf >= 0)
        line.truncate(lf);
    return line.isEmpty() ? QString() : line;
}

// Makes one level, so the parent must exist already. Returns the path when the folder is there or
// was made, and null after logging the reason otherwise.
QString ensureSubfolder(const QString& name, const QString& parent)
{
    const QString path = parent.endsWith(QLatin1Char('/')) ? parent + name : parent + QLatin1Char('/') + name;
    struct stat st;
    const QByteArray native = QFile::encodeName(path);
    // A link whose target is missing fails stat but passes lstat; it is then reported as a file in
    // the way instead of being handed to mkdir.
    if (::stat(native.constData(), &st) == 0 || ::lstat(native.constData(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return path;
        logSystemLine(zformat(QStringLiteral("File found instead directory: %@"), path));
        return {};
    }
    if (::mkdir(native.constData(), 0777) == 0)
        return path;
    logSystemLine(zformat(QStringLiteral("Couldn't create directory: %@"), path) + QStringLiteral(" (") +
                  QString::fromLocal8Bit(std::strerror(errno)) + QLatin1Char(')'));
    return {};
}

// A tree's root is the parent of a "web2c" folder on the search path: "/opt/texmf/web2c//" is
// cleaned and gives "/opt/texmf". Other trees must already exist, but the user's own is created
// when needed and goes to the front, whatever its place on the path.
QStringList texmfRootsForBinPath(const QString& binFolder)
{
    const auto folders = kpsewhichShowPath(binFolder, QStringLiteral("web2c files"));
    if (!folders)
        return {};
    // The user's own tree is the one kpsewhich names TEXMFHOME, wherever the system puts it.
    QString home = kpsewhichFind(binFolder, QStringLiteral("-var-value=TEXMFHOME"));
    if (!home.isNull())
        home = QDir::cleanPath(home);
    QString head;
    QStringList roots;
    for (const QString& folder : *folders) {
        const QString web2c = QDir::cleanPath(folder);
        const qsizetype slash = web2c.lastIndexOf(QLatin1Char('/'));
        if (slash < 0 || web2c.mid(slash + 1) != QLatin1String("web2c"))
            continue;
        const QString parent = slash == 0 ? QStringLiteral("/") : web2c.left(slash);
        // Applies until a home tree has been accepted. A path with a component that starts with a
        // dot is not created; it takes the ordinary route below and counts if it exists.
        if (head.isNull() && !home.isEmpty() && parent == home && !web2c.contains(QLatin1String("/."))) {
            QString tree = parent;
            // Without the web2c folder the tree itself may be missing too, so it is made first,
            // inside its own parent. For "/home/u/texmf" that is "texmf" in "/home/u".
            if (!isDirectoryPath(web2c)) {
                const qsizetype up = parent.lastIndexOf(QLatin1Char('/'));
                if (up < 0)
                    continue;
                tree = ensureSubfolder(parent.mid(up + 1), up == 0 ? QStringLiteral("/") : parent.left(up));
                if (tree.isNull())
                    continue;
            }
            if (ensureSubfolder(QStringLiteral("web2c"), tree).isNull())
                continue;
            if (!ensureSubfolder(QStringLiteral("tex"), tree).isNull())
                head = tree;
            // The home tree skips the ordinary route, which would add it a second time behind the
            // entry put in front after the loop.
            continue;
        }
        if (!isDirectoryPath(web2c))
            continue;
        roots.append(parent);
    }
    if (!head.isNull())
        roots.prepend(head);
    return roots;
}

bool setTeXInputsSearchFolder(const QString& folder)
{
    if (folder.isEmpty())
        return false;
    // "//" searches the sub-folders too; the empty entry at the end keeps TeX's own path.
    const QString head = QDir::cleanPath(folder) + QStringLiteral("//");
    QString current = environmentString(QStringLiteral("TEXINPUTS"));
    QStringList parts = current.isNull() ? QStringList() : current.split(QLatin1Char(':'));
    // Taking out an earlier copy first lets the function be called repeatedly without the variable
    // growing; the folder just moves back to the front.
    parts.removeAll(head);
    // With the variable unset, "/a/b" gives "/a/b//:". An empty entry that is already there keeps
    // its position, and no second one is added.
    if (parts.isEmpty() || !parts.contains(QString()))
        parts.append(QString());
    parts.prepend(head);
    return setEnvironmentString(QStringLiteral("TEXINPUTS"), parts.join(QLatin1Char(':')));
}

namespace ZTeXBinTesting {

void setSearchRoots(const QString& texliveRoot, const QString& applicationsRoot)
{
    state().texliveRoot = texliveRoot;
    state().applicationsRoot = applicationsRoot;
    forgetCandidates();
}

// A null value brings the program's own resource back into use.
void setShellTeXGroupsResource(const PlistValue& dict)
{
    state().groupsOverride = dict;
    forgetCandidates();
}

// Takes effect when no folder is chosen, so a choice already made has to be dropped with
// forgetBinPath first.
void setDefaultBinPath(const QString& folder)
{
    state().defaultBin = folder;
}

void forgetCandidates()
{
    state().candidatesDone = false;
    state().candidates.reset();
}

// The recorded entry is passed to editPathVariable before the record is cleared, since afterwards
// nothing would identify it. The Ghostscript path and the MorvaneTeXBinPath variable stay as they
// are, and the next shellTeXBinPath call chooses the default again.
void forgetBinPath()
{
    BinState& s = state();
    editPathVariable(s.addedToPath, QString(), false);
    s.addedToPath.clear();
    s.binPath = QString();
}

}  // namespace ZTeXBinTesting
