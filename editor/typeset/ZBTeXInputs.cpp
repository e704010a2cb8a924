/*
 * Keeps the TeX input files that come with the application installed in the trees of the TeX
 * installations found by the format scan. texInputsTargets compares the application's copy with
 * what each bin folder finds and names the folders that lack files or hold different ones.
 * installTeXInputsViaHelper then copies straight into the user's own trees and sends one request
 * for all the others. Requests are property lists that go to a sender set from outside or, without
 * one, to the helper client. The sender and the override of the preference folder are shared
 * state.
 */
#include "ZBTeXInputs.h"
#include "ZSysLog.h"

#include "ZBSMJob.h"

#include "Bundle.h"
#include "ZBFileRef.h"
#include "ZBTeXBinPath.h"
#include "ZBTeXFormatScan.h"
#include "ZError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

struct InputsState {
    QString prefsOverride;
    // Kept apart from the path so that an override with an empty path still counts:
    // defaultPrefsFolderPath then gives null instead of going back to the bundle.
    bool overridden = false;
    ZSMJobSender sender;
};

InputsState& inputsState()
{
    static InputsState s;
    return s;
}

QStringList listItems(const QString& folder)
{
    QDir dir(folder);
    if (!dir.exists()) {
        logSystemLine(QStringLiteral("Couldn't list the folder ") + folder);
        return {};
    }
    // Hidden entries are included, and the order by name lets contentsEqualAtPath compare two
    // folders list against list. A folder that cannot be listed looks the same as an empty one.
    return dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

QString parentOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    // A path with no slash, or with its sole slash in front, gives "/".
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

// Merges a folder into an existing one: files of the same name are replaced, and entries found
// just in the target stay.
bool copyItem(const QString& from, const QString& to)
{
    const QFileInfo info(from);
    if (info.isDir()) {
        if (!QFileInfo(to).isDir() && !QDir().mkdir(to)) {
            logSystemLine(QStringLiteral("Couldn't create directory: ") + to);
            return false;
        }
        bool ok = true;
        for (const QString& name : listItems(from))
            ok = copyItem(from + QLatin1Char('/') + name, to + QLatin1Char('/') + name) && ok;
        return ok;
    }
    // A replaced file is written beside and renamed over, so a failed copy leaves the old one.
    const QString temp = to + QStringLiteral(".zbcopy");
    // QFile::copy refuses to overwrite, so a temporary file left by an interrupted run would block
    // every later copy.
    QFile::remove(temp);
    if (!QFile::copy(from, temp)) {
        logSystemLine(QStringLiteral("Couldn't copy ") + from + QStringLiteral(" to ") + to);
        return false;
    }
    // The owner gets read and write rights even when the source is read-only.
    QFile::setPermissions(temp, QFile::permissions(from) | QFile::WriteOwner | QFile::ReadOwner);
    // The system's rename replaces an existing file in one step, whereas QFile::rename would fail
    // if the target exists.
    if (::rename(QFile::encodeName(temp).constData(), QFile::encodeName(to).constData()) != 0) {
        QFile::remove(temp);
        logSystemLine(QStringLiteral("Couldn't replace ") + to);
        return false;
    }
    return true;
}

QString texmfHomeOf(const QString& bin)
{
    // An option takes the place of the file name, so the answer is the value of a variable.
    // Cleaning removes doubled and trailing slashes before the path is compared with others.
    const QString home = kpsewhichFind(bin, QStringLiteral("-var-value=TEXMFHOME"));
    return home.isNull() ? QString() : QDir::cleanPath(home);
}

QString panelTitle(const char* key)
{
    return localizedString(QString::fromLatin1(key));
}

QStringList stringsOf(const PlistArray* array)
{
    // A null array gives an empty list, and values that are not strings are skipped, so callers
    // can pass the result of a lookup directly.
    QStringList out;
    if (array)
        for (const PlistValue& v : *array)
            if (const QString* s = v.string())
                out << *s;
    return out;
}

// The helper client of the editor, with its running panel.
bool sendThroughHelperClient(const PlistDict& request, const QString& title)
{
    // Turns the request back into a call of the job object. The keys read here must match those
    // written by copyZTeXInputsRequest and mktexlsrRequest.
    const QString* command = request.string_ForKey("command");
    const QStringList bins = stringsOf(request.array_ForKey("texbin"));
    const std::unique_ptr<ZBSMJob> job = ZBSMJob::smJob();
    if (command && *command == QLatin1String("mktexlsr"))
        return job->mktexlsrAtBins_panelTitle(bins, title);
    if (command && *command == QLatin1String("ztexinputs")) {
        const QString* source = request.string_ForKey("copysrc");
        return job->copyZTeXInputs_to_bins_panelTitle(source ? *source : QString(),
                                                      stringsOf(request.array_ForKey("copytrgs")), bins, title);
    }
    logSystemLine(QStringLiteral("Not a request of the TeX input files: ") + PlistValue(request).description());
    return false;
}

void sendToHelper(const PlistDict& request, const QString& title)
{
    InputsState& s = inputsState();
    if (s.sender)
        s.sender(request, title);
    else
        sendThroughHelperClient(request, title);
}

}  // namespace

QString defaultPrefsFolderPath()
{
    const InputsState& s = inputsState();
    const QString path = s.overridden ? s.prefsOverride : mainBundleResourcePath() + QStringLiteral("/DefaultPrefs");
    return !path.isEmpty() && QFileInfo(path).isDir() ? path : QString();
}

void setDefaultPrefsFolderPath(const QString& path)
{
    // A null path ends the override and brings the bundle's folder back.
    inputsState().overridden = !path.isNull();
    inputsState().prefsOverride = path;
}

QString texInputsSourceFolder()
{
    const QString prefs = defaultPrefsFolderPath();
    return prefs.isNull() ? QString() : prefs + QStringLiteral("/Install/ZTeXInputs");
}

bool contentsEqualAtPath(const QString& a, const QString& b)
{
    const QFileInfo ia(a);
    const QFileInfo ib(b);
    // A missing item counts as different, which is how files not yet installed get picked for
    // copying.
    if (!ia.exists() || !ib.exists() || ia.isDir() != ib.isDir())
        return false;
    if (ia.isDir()) {
        const QStringList na = listItems(a);
        if (na != listItems(b))
            return false;
        for (const QString& name : na) {
            if (!contentsEqualAtPath(a + QLatin1Char('/') + name, b + QLatin1Char('/') + name))
                return false;
        }
        return true;
    }
    if (ia.size() != ib.size())
        return false;
    QFile fa(a);
    QFile fb(b);
    if (!fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly))
        return false;
    // Sizes are equal at this point, so the blocks line up: 150000 bytes are compared as 65536,
    // 65536 and 18928.
    while (!fa.atEnd()) {
        if (fa.read(65536) != fb.read(65536))
            return false;
    }
    return fb.atEnd();
}

// Gives nothing when the source folder is missing, when there is no usable scan result, and when
// all copies are equal. The source folder is handed out before these checks.
std::optional<QStringList> texInputsTargets(QString* outSourceFolder)
{
    const QString source = texInputsSourceFolder();
    if (outSourceFolder)
        *outSourceFolder = source;
    if (source.isNull())
        return std::nullopt;
    const QStringList items = listItems(source);
    const std::optional<QStringList> bins = engineBinFolders();
    if (!bins)
        return std::nullopt;
    const QString ownCopy = resolvedFolderPath(source);
    QStringList targets;
    for (const QString& bin : *bins) {
        const QString found = kpsewhichFind(bin, QStringLiteral("ZShellTeX.tex"));
        QString installed = found.isNull() ? QString() : parentOf(found);
        // Children of the editor find the application's own copy through TEXINPUTS: that one is
        // not installed in a tree.
        if (!installed.isNull() && resolvedFolderPath(installed) == ownCopy)
            installed = QString();
        QString target;
        if (!installed.isNull()) {
            // Just the items of the source are looked at, so other files beside them in the
            // installed folder do not matter. The first difference settles it.
            for (const QString& item : items) {
                if (!contentsEqualAtPath(source + QLatin1Char('/') + item, installed + QLatin1Char('/') + item)) {
                    target = installed;
                    break;
                }
            }
        } else {
            // Nothing is installed for this bin folder, so the first tree with a "tex" folder is
            // taken. The slash at the end of the target tells copyTeXInputsInto that the folder
            // may have to be created.
            for (const QString& tree : texmfRootsForBinPath(bin)) {
                if (QFileInfo(tree + QStringLiteral("/tex")).isDir()) {
                    target = tree + QStringLiteral("/tex") + QStringLiteral("/ZTeXInputs/");
                    break;
                }
            }
        }
        // Several bin folders can share a tree, which should be written once.
        if (!target.isNull() && !targets.contains(target))
            targets.append(target);
    }
    if (targets.isEmpty())
        return std::nullopt;
    return targets;
}

bool texInputsAreUpToDate()
{
    const auto targets = texInputsTargets();
    // True means that there is nothing to install, which includes having no source folder or no
    // scan result.
    return !targets || targets->isEmpty();
}

bool copyTeXInputsInto(const QString& source, const QString& target)
{
    QString folder = target;
    if (target.endsWith(QLatin1Char('/'))) {
        // mkdir makes one level and no parents, which suffices because texInputsTargets has seen
        // the "tex" folder above it.
        folder.chop(1);
        if (!QFileInfo(folder).isDir() && !QDir().mkdir(folder)) {
            logSystemLine(QStringLiteral("Couldn't create directory: ") + folder);
            return false;
        }
    }
    bool ok = true;
    for (const QString& item : listItems(source)) {
        const QString from = source + QLatin1Char('/') + item;
        const QString to = folder + QLatin1Char('/') + item;
        // Equal items are left alone, so their dates do not change and a repeated call writes
        // nothing.
        if (contentsEqualAtPath(from, to))
            continue;
        ok = copyItem(from, to) && ok;
    }
    return ok;
}

void installTeXInputsViaHelper()
{
    QString source;
    const auto targets = texInputsTargets(&source);
    if (!targets || targets->isEmpty())
        return;
    const QStringList bins = engineBinFolders().value_or(QStringList());
    QStringList homes;
    for (const QString& bin : bins) {
        const QString home = texmfHomeOf(bin);
        // An installation without a home tree gives an empty string, which must not enter the list
        // as a folder.
        if (!home.isEmpty() && !homes.contains(home))
            homes.append(home);
    }
    // The user's own tree needs no rights, and kpathsea reads it from the disk: no database.
    QStringList system;
    for (const QString& target : *targets) {
        const bool inHome =
            std::any_of(homes.begin(), homes.end(), [&](const QString& home) { return isPathInFolder(home, target); });
        if (inHome)
            copyTeXInputsInto(source, target);
        else
            system.append(target);
    }
    // If all targets lay in home trees, the work is done and the helper is not called.
    if (system.isEmpty())
        return;
    sendToHelper(copyZTeXInputsRequest(source, system, bins), panelTitle("SMJob_CopyZTeXInputs"));
}

void mktexlsrViaHelper()
{
    const auto bins = engineBinFolders();
    if (!bins || bins->isEmpty())
        return;
    sendToHelper(mktexlsrRequest(*bins), panelTitle("SMJob_MakeTeXLSR"));
}

PlistDict copyZTeXInputsRequest(const QString& source, const QStringList& targets, const QStringList& bins)
{
    // The arrays are filled string by string, the form that stringsOf unpacks on the receiving
    // side.
    PlistArray trgs;
    for (const QString& t : targets)
        trgs.append(t);
    PlistArray texbin;
    for (const QString& b : bins)
        texbin.append(b);
    return PlistDict{{QStringLiteral("command"), QStringLiteral("ztexinputs")},
                     {QStringLiteral("copysrc"), source},
                     {QStringLiteral("copytrgs"), trgs},
                     {QStringLiteral("texbin"), texbin}};
}

PlistDict mktexlsrRequest(const QStringList& bins)
{
    PlistArray texbin;
    for (const QString& b : bins)
        texbin.append(b);
    return PlistDict{{QStringLiteral("command"), QStringLiteral("mktexlsr")}, {QStringLiteral("texbin"), texbin}};
}

void setSMJobSender(ZSMJobSender sender)
{
    // An empty sender restores the way through the helper client, since sendToHelper tests it
    // before each use.
    inputsState().sender = std::move(sender);
}
