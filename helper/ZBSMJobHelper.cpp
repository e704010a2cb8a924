/*
 * Reads framed requests from standard input, does the file and TeX work they ask for as root, and
 * writes one framed reply for each. runHelperService prepares the process and loops over the
 * frames; handleHelperMessage gives each message its own ZBSMJobHelper, whose
 * replyToRequestCommand picks a handler and packs response, error and log together. Handlers share
 * one convention: an empty dictionary means done, nullopt means failed, with the reason left by
 * setError. A request may name the TeX bin folder or the input files, but the ones used are those
 * of the config.
 */
#include "ZBSMJobHelper.h"

#include "ZBHelperFiles.h"
#include "ZBSMJobWire.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <fontconfig/fontconfig.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

namespace {

// Has to give the same result as resolvedFolder on the config's side, because isSystemTeXBin
// compares the two as strings.
QString resolved(const QString& path)
{
    const QString c = QFileInfo(path).canonicalFilePath();
    return c.isEmpty() ? path : c;
}

// Standard output is left out because it belongs to the reply frames. The text is an argument and
// not the format, so a percent sign in it is printed as it stands.
void systemLog(int level, const char* text)
{
    ::syslog(level, "%s", text);
    std::fprintf(stderr, "%s\n", text);
}

}  // namespace

ZBSMJobHelper::ZBSMJobHelper(const ZBHelperConfig& config, std::optional<PlistDict> request)
    : mConfig(config), mRequest(std::move(request))
{
    // The log is opt-in. An empty string here means that a log is wanted; while mHelperLog is
    // unset, appendLog does nothing and the reply has no "log". Only the presence of the key
    // counts, not its value.
    if (mRequest && mRequest->contains("log"))
        mHelperLog = QString();
}

void ZBSMJobHelper::appendLog(const QString& text)
{
    if (!mHelperLog || text.isEmpty())
        return;
    // A newline is put between entries only where the last one lacks it: "a" and "b" give two
    // lines, and an entry that already ends its line is not followed by a blank one.
    if (!mHelperLog->isEmpty() && !mHelperLog->endsWith(QLatin1Char('\n')))
        mHelperLog->append(QLatin1Char('\n'));
    mHelperLog->append(text);
}

// The three parts are independent of each other. processPDFKanjiEmbed can succeed and still leave
// an error text, and the client then gets both.
PlistDict ZBSMJobHelper::replyWithResponse(const std::optional<PlistDict>& response) const
{
    PlistDict reply;
    if (response)
        reply.set("response", *response);
    if (mHelperError)
        reply.set("error", *mHelperError);
    if (mHelperLog)
        reply.set("log", *mHelperLog);
    return reply;
}

PlistDict ZBSMJobHelper::replyToRequestCommand()
{
    std::optional<PlistDict> response;
    // The handlers use mRequest without testing it, so this check has to stay ahead of the
    // dispatch.
    if (!mRequest) {
        if (!mHelperError)
            setError(QStringLiteral("Request not found."));
        return replyWithResponse(response);
    }
    const QString* command = mRequest->string_ForKey("command");
    if (!command) {
        setError(QStringLiteral("Command not found."));
        return replyWithResponse(response);
    }
    if (*command == QLatin1String("removeolds")) {
        response = removeOldHelper();
    } else if (*command == QLatin1String("permission")) {
        response = processFilePermission();
    } else {
        // A separate flag is needed because nullopt alone may also come from a known command that
        // failed.
        bool handled = false;
        response = processCommand(*command, &handled);
        if (!handled) {
            setError(QStringLiteral("Invalid command."));
            response.reset();
        }
    }
    return replyWithResponse(response);
}

std::optional<PlistDict> ZBSMJobHelper::removeOldHelper()
{
    const QString* name = mRequest->string_ForKey("helpername");
    // Without a name there is nothing to remove, which counts as success.
    if (!name)
        return PlistDict();
    // Only the named older helpers of this suite: a name from the request never becomes a path.
    if (!ZBHelperConfig::oldHelperLabels(mConfig.kind).contains(*name)) {
        setError(QStringLiteral("Not an old helper of this suite: %1").arg(*name));
        return std::nullopt;
    }
    // For a helper N these are "N.policy" in the policy folder and "N" in the helper folder.
    const QStringList paths = {QStringLiteral("%1/%2.policy").arg(mConfig.policyFolder, *name),
                               QStringLiteral("%1/%2").arg(mConfig.helperFolder, *name)};
    bool failed = false;
    for (const QString& path : paths) {
        const QByteArray p = QFile::encodeName(path);
        struct stat st;
        // lstat looks at a link itself, and unlink then removes the link and not its target. A
        // file that is already gone is skipped, so repeating the request succeeds.
        if (::lstat(p.constData(), &st) != 0)
            continue;
        // No launch daemon stands behind a helper here: removing its files is all there is.
        if (S_ISDIR(st.st_mode) ? ::rmdir(p.constData()) != 0 : ::unlink(p.constData()) != 0) {
            setError(posixErrorDescription(path, errno));
            // Only noted, so that the other path is still tried.
            failed = true;
        }
    }
    if (failed)
        return std::nullopt;
    return PlistDict();
}

// Sets the permission bits of one existing file or folder. The requested mode is checked in full
// before the path is touched, then the item is opened, examined and changed through a single
// descriptor.
std::optional<PlistDict> ZBSMJobHelper::processFilePermission()
{
    const QString* path = mRequest->string_ForKey("path");
    // A mode is an integer of permission bits: a boolean, a fraction or a number beyond the
    // bits is no mode at all.
    const PlistValue* modeValue = mRequest->number_ForKey("mode");
    const std::optional<int64_t> requested =
        modeValue && modeValue->isIntegerType() ? modeValue->integer() : std::nullopt;
    // The limit 07777 is 4095 in decimal: 420, which is 0644, passes, and 4096 is turned down.
    if (!path || !requested || *requested < 0 || *requested > 07777) {
        setError(QStringLiteral("path or mode is not specified."));
        return std::nullopt;
    }
    const int64_t mode = *requested;
    // Such modes lie within the range above, 04755 being 2541, and are refused here with a message
    // of their own.
    if (mode & 07000) {
        setError(QStringLiteral("Set-user-id, set-group-id and sticky bits are refused."));
        return std::nullopt;
    }
    // 0666 is refused and 0664 is accepted: writing by the group is allowed here, unlike in
    // copyItemAt.
    if (mode & S_IWOTH) {
        setError(QStringLiteral("Write permission for everyone is refused."));
        return std::nullopt;
    }
    // The root folder has no component to walk to: it is never the item of a request.
    if (const std::optional<QStringList> parts = plainPathComponents(*path); parts && parts->isEmpty()) {
        setError(QStringLiteral("\u201C%1\u201D is the root folder, whose permissions are not changed.").arg(*path));
        return std::nullopt;
    }
    QString why;
    const int fd = openPathNoFollow(*path, &why);
    if (fd < 0) {
        setError(why);
        return std::nullopt;
    }
    struct stat st;
    // Stays unset unless the item ends up with the requested mode. The branches below do not
    // return, so the descriptor is closed in one place.
    std::optional<PlistDict> response;
    if (::fstat(fd, &st) != 0) {
        setError(posixErrorDescription(*path, errno));
    } else if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
        setError(QStringLiteral("\u201C%1\u201D is not a file or folder.").arg(*path));
    } else if (st.st_mode & 07000) {
        // This is about the item and not the request. Going from 04750 to 04755, for example,
        // would let everyone run a program with its owner's rights.
        setError(QStringLiteral("Set-user-id, set-group-id and sticky bits are refused."));
    } else if ((st.st_mode & 0777) == (mode & 0777)) {
        // The item already has the requested bits, so the request succeeds without a change.
        response = PlistDict();
    } else {
        // Changed through the descriptor already opened, so the item checked is the item changed.
        const QByteArray self = QByteArray("/proc/self/fd/") + QByteArray::number(fd);
        // fchmod does not accept an O_PATH descriptor, so the change goes through the descriptor's
        // entry in /proc, which leads to the very same item.
        if (::chmod(self.constData(), mode_t((mode & 0777) | (st.st_mode & 07000))) != 0)
            setError(posixErrorDescription(*path, errno));
        else
            response = PlistDict();
    }
    ::close(fd);
    return response;
}

// Each kind of helper knows only its own commands: "kanjiembed" sent to the Editor's helper ends
// as "Invalid command.", and so does "mktexlsr" sent to the Previewer's. "removeolds" and
// "permission" are dealt with earlier, for both kinds.
std::optional<PlistDict> ZBSMJobHelper::processCommand(const QString& command, bool* handled)
{
    *handled = true;
    if (mConfig.kind == ZBHelperKind::Editor) {
        if (command == QLatin1String("mktexlsr"))
            return processMktexlsr();
        if (command == QLatin1String("ztexinputs"))
            return processCopyZTeXInputs();
    } else if (command == QLatin1String("kanjiembed")) {
        return processPDFKanjiEmbed();
    }
    *handled = false;
    return std::nullopt;
}

bool ZBSMJobHelper::isSystemTeXBin(const QString& bin)
{
    // Has to come first: with no TeX found, an empty folder name in the request would equal the
    // empty config value.
    if (mConfig.texBin.isEmpty()) {
        setError(QStringLiteral("TeX is not installed."));
        return false;
    }
    // Another spelling of the folder, such as a link to it, resolves to the same path and passes.
    // Callers go on with mConfig.texBin and not with the request's spelling.
    if (resolved(bin) != mConfig.texBin) {
        setError(QStringLiteral("TeX bin folder is not the system's: %1").arg(bin));
        return false;
    }
    return true;
}

// True means that the tool ran to its end, whatever its exit status, so a caller that cares about
// success has to pass status and look at it. False means that it was refused, could not start or
// ran out of time, and the error is then set.
bool ZBSMJobHelper::call_Tool_args_env_PATH_std_out_std_err(const QString& tool, const QStringList& args,
                                                            const QString& bin, QString* stdOut, QString* stdErr,
                                                            int* status)
{
    (void)bin;  // the fixed environment already leads with the system's TeX bin folder
    if (!isTrustedTool(tool)) {
        setError(QStringLiteral("Could not start %1: not a program of the system.").arg(tool));
        return false;
    }
    const ZBToolResult r = runHelperTool(tool, args, mConfig.toolEnvironment(), mConfig.toolTimeoutSeconds);
    // Handed over before the error is looked at, so after a timeout the caller still has what the
    // tool printed until then.
    if (stdOut)
        *stdOut = QString::fromLatin1(r.out);
    if (stdErr)
        *stdErr = QString::fromLatin1(r.err);
    if (status)
        *status = r.status;
    if (!r.error.isEmpty()) {
        setError(r.error);
        return false;
    }
    return r.started;
}

// The log gets the tool's path on each run, but its error output only when it failed. With an
// empty mktexlsrTrees the tool runs without arguments.
bool ZBSMJobHelper::mktexlsrAtBinPath(const QString& bin)
{
    const QString tool = bin + QStringLiteral("/mktexlsr");
    appendLog(tool);
    QString out;
    QString err;
    int status = -1;
    if (!call_Tool_args_env_PATH_std_out_std_err(tool, mConfig.mktexlsrTrees, bin, &out, &err, &status))
        return false;
    if (status != 0) {
        appendLog(err.trimmed());
        setError(QStringLiteral("mktexlsr failed."));
        return false;
    }
    return true;
}

std::optional<PlistDict> ZBSMJobHelper::processMktexlsr()
{
    // processCopyZTeXInputs ends by calling this too, so its request needs "texbin" as well as its
    // own keys.
    const PlistArray* bins = mRequest->array_ForKey("texbin");
    if (!bins || bins->isEmpty()) {
        setError(QStringLiteral("mktexlsr targets are not specified."));
        return std::nullopt;
    }
    QStringList done;
    for (const PlistValue& v : *bins) {
        const QString* bin = v.string();
        if (!bin) {
            setError(QStringLiteral("mktexlsr targets are not specified."));
            return std::nullopt;
        }
        if (!isSystemTeXBin(*bin))
            return std::nullopt;
        // The same system folder named twice is one run.
        if (done.contains(mConfig.texBin))
            continue;
        // Since each accepted entry equals the system's folder, the tool runs once per request at
        // most. A bad entry later in the list still fails the request, although the run has been
        // made.
        if (!mktexlsrAtBinPath(mConfig.texBin))
            return std::nullopt;
        done.append(mConfig.texBin);
    }
    return PlistDict();
}

std::optional<PlistDict> ZBSMJobHelper::processCopyZTeXInputs()
{
    const QString* copySrc = mRequest->string_ForKey("copysrc");
    if (!copySrc || copySrc->isEmpty()) {
        setError(QStringLiteral("ztexinputs is not specified."));
        return std::nullopt;
    }
    const PlistArray* targets = mRequest->array_ForKey("copytrgs");
    if (!targets || targets->isEmpty()) {
        setError(QStringLiteral("ztexinputs target is not specified."));
        return std::nullopt;
    }
    // The files copied are always the ones installed with the application.
    const QString source = mConfig.ztexInputs;
    // A different source is no error: the client's path only goes into the log.
    if (resolved(*copySrc) != source)
        appendLog(QStringLiteral("copysrc %1 is replaced by %2").arg(*copySrc, source));
    const QFileInfo sourceInfo(source);
    QString why;
    // Both folders are needed: copyItemAt takes a parent folder and a name, while mergeFolderInto
    // works from the source folder itself.
    ZBDirFd sourceParent(::open(QFile::encodeName(sourceInfo.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ZBDirFd sourceDir(::open(QFile::encodeName(source).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!sourceParent.isOpen() || !sourceDir.isOpen()) {
        setError(posixErrorDescription(source, errno));
        return std::nullopt;
    }
    // The ending of a target decides what happens. With "/t" as a tree, "/t/tex/new/" copies the
    // whole source folder to "new", which must not exist yet, while "/t/tex/old" merges the
    // source's items into an "old" that must exist. Targets are handled in turn, and those already
    // done stay when a later one fails.
    for (const PlistValue& v : *targets) {
        const QString* target = v.string();
        // An entry that is not a string becomes an empty path, which is not absolute and so ends
        // in the error about the TeX tree.
        QString path = target ? *target : QString();
        const bool whole = path.endsWith(QLatin1Char('/'));
        if (whole)
            path.chop(1);
        const std::optional<QStringList> parts = plainPathComponents(path);
        QString tree;
        if (parts) {
            for (const QString& t : mConfig.texTrees) {
                if (pathIsInside(path, t) && path.size() > t.size() - (t.endsWith(QLatin1Char('/')) ? 1 : 0)) {
                    tree = t;
                    break;
                }
            }
        }
        if (tree.isEmpty()) {
            setError(QStringLiteral("ztexinputs target is not in a TeX tree: %1").arg(target ? *target : QString()));
            return std::nullopt;
        }
        // The components that follow the tree's own: for the tree "/t" and the path "/t/tex/new"
        // these are "tex" and "new".
        const QStringList below = parts->mid(plainPathComponents(tree)->size());
        if (whole) {
            // Opens everything but the last component, which is the name the copy will create.
            // Folders in between have to exist; they are not made here.
            ZBDirFd parent = openFolderBelow(tree, below.mid(0, below.size() - 1), &why);
            if (!parent.isOpen() ||
                !copyItemAt(sourceParent.fd(), sourceInfo.fileName(), parent.fd(), below.last(), source, path, &why)) {
                setError(
                    QStringLiteral("Failed [NSFileManager copyItemAtPath:'%1' toPath:'%2' error:]\nDescription = %3")
                        .arg(source, path, why));
                return std::nullopt;
            }
        } else {
            ZBDirFd dest = openFolderBelow(tree, below, &why);
            if (!dest.isOpen() || !mergeFolderInto(sourceDir.fd(), dest.fd(), source, path, &why)) {
                setError(why);
                return std::nullopt;
            }
        }
    }
    // TeX looks files up in the ls-R databases, so these are rebuilt after the last copy. If that
    // fails, the request fails, but the copied files stay.
    return processMktexlsr();
}

QStringList postScriptNamesOfFontFile(const QString& path)
{
    QStringList names;
    FcFontSet* set = FcFontSetCreate();
    if (!set)
        return names;
    int count = 0;
    const QByteArray file = QFile::encodeName(path);
    // The index -1 asks for all faces of the file, since a font collection holds several. They are
    // added to the set as patterns.
    FcFreeTypeQueryAll(reinterpret_cast<const FcChar8*>(file.constData()), unsigned(-1), nullptr, &count, set);
    for (int i = 0; i < set->nfont; ++i) {
        FcChar8* name = nullptr;
        if (FcPatternGetString(set->fonts[i], FC_POSTSCRIPT_NAME, 0, &name) == FcResultMatch && name) {
            // The string belongs to the pattern, so it is copied before the set is destroyed.
            const QString n = QString::fromUtf8(reinterpret_cast<const char*>(name));
            if (!names.contains(n))
                names.append(n);
        }
    }
    FcFontSetDestroy(set);
    return names;
}

// Puts a link named after each PostScript name into the "opentype" folder of the local tree,
// pointing at the system font that carries this name. updated tells the caller that a link was new
// and the databases need another run of mktexlsr. A false result comes with an error set.
bool ZBSMJobHelper::linkFontsToBin_updated(const QString& bin, bool* updated)
{
    (void)bin;  // the local tree is the system TeX's own, found from kpsewhich
    *updated = false;
    const QString fonts = mConfig.localFonts;
    struct stat st;
    // Without a local fonts folder there is nothing to link: the option is still set.
    if (fonts.isEmpty() || ::lstat(QFile::encodeName(fonts).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return true;

    // File names may hold either Unicode form. U+30AE is one code point when composed, but U+30AD
    // followed by U+3099 when decomposed, so comparing with one form alone would miss names
    // written in the other.
    const QString prefixD = QStringLiteral("\u30D2\u30E9\u30AE\u30CE").normalized(QString::NormalizationForm_D);
    const QString prefixC = prefixD.normalized(QString::NormalizationForm_C);
    // table leads from a PostScript name to its file; order keeps the names as they were first
    // met, which the map, sorted by key, does not.
    std::map<QString, QString> table;
    QStringList order;
    for (const QString& folder : mConfig.fontFolders) {
        QDirIterator it(folder, QDir::Files | QDir::NoSymLinks, QDirIterator::Subdirectories);
        QStringList found;
        while (it.hasNext()) {
            it.next();
            const QString name = it.fileName();
            if ((name.startsWith(prefixD) || name.startsWith(prefixC)) &&
                name.endsWith(QLatin1String(".otf"), Qt::CaseInsensitive))
                found.append(it.filePath());
        }
        // The iterator promises no order, so sorting makes it repeatable which of two files with
        // the same PostScript name is used.
        found.sort();
        for (const QString& file : found) {
            for (const QString& ps : postScriptNamesOfFontFile(file)) {
                // The first file keeps the name, so earlier folders win: by default
                // /usr/local/share/fonts comes before /usr/share/fonts.
                if (!table.count(ps)) {
                    table[ps] = file;
                    order.append(ps);
                }
            }
        }
    }

    const QString linkFolder = fonts + QStringLiteral("/opentype");
    ZBDirFd fontsDir(::open(QFile::encodeName(fonts).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fontsDir.isOpen()) {
        setError(posixErrorDescription(fonts, errno));
        return false;
    }
    if (::fstatat(fontsDir.fd(), "opentype", &st, AT_SYMLINK_NOFOLLOW) != 0) {
        appendLog(QStringLiteral("mkdir \"%1\"").arg(linkFolder));
        if (::mkdirat(fontsDir.fd(), "opentype", 0755) != 0) {
            setError(posixErrorDescription(linkFolder, errno));
            return false;
        }
    }
    // An "opentype" that is itself a link or a plain file ends here with an error, and nothing is
    // linked through it.
    ZBDirFd links(::openat(fontsDir.fd(), "opentype", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!links.isOpen()) {
        setError(posixErrorDescription(linkFolder, errno));
        return false;
    }
    for (const QString& ps : order) {
        // This name comes from inside a font file. A slash would make it a path to some other
        // folder, and a leading dot a hidden file, so such names get no link.
        if (ps.contains(QLatin1Char('/')) || ps.startsWith(QLatin1Char('.')))
            continue;
        const QString linkName = ps + QStringLiteral(".otf");
        const QByteArray n = QFile::encodeName(linkName);
        // Whatever already has this name stays, be it a file or a link whose target is gone; it
        // does not count as an update.
        if (::fstatat(links.fd(), n.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0)
            continue;
        *updated = true;
        const QString linkPath = linkFolder + QLatin1Char('/') + linkName;
        appendLog(QStringLiteral("ln -s \"%1\" \"%2\"").arg(table[ps], linkPath));
        if (::symlinkat(QFile::encodeName(table[ps]).constData(), links.fd(), n.constData()) != 0) {
            setError(posixErrorDescription(linkPath, errno));
            return false;
        }
    }
    return true;
}

// All checks of the request come before the first change. Then the fonts are linked, mktexlsr runs
// if a link was added, and updmap-sys sets the option last.
std::optional<PlistDict> ZBSMJobHelper::processPDFKanjiEmbed()
{
    const QString* bin = mRequest->string_ForKey("texbin");
    if (!bin || bin->isEmpty()) {
        setError(QStringLiteral("texbin is not specified."));
        return std::nullopt;
    }
    const QString* embed = mRequest->string_ForKey("embedtype");
    if (!embed || embed->isEmpty()) {
        setError(QStringLiteral("embed type is not specified."));
        return std::nullopt;
    }
    if (!isSystemTeXBin(*bin))
        return std::nullopt;
    // Only an embedding this TeX has maps for; the value also becomes a tool argument.
    static const QRegularExpression kName(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9._-]*$"));
    bool available = false;
    // The pattern has no slash and no leading dot or dash, so "../x" cannot reach outside the map
    // folders and "--x" cannot pass as an option of updmap-sys.
    if (kName.match(*embed).hasMatch()) {
        for (const QString& folder : mConfig.fontMapFolders) {
            struct stat st;
            const QByteArray p = QFile::encodeName(folder + QLatin1Char('/') + *embed);
            // A sub-folder of that name in one of the folders is enough; lstat makes sure that it
            // is a real folder and not a link.
            if (::lstat(p.constData(), &st) == 0 && S_ISDIR(st.st_mode))
                available = true;
        }
    }
    if (!available) {
        setError(QStringLiteral("embed type is not available: %1").arg(*embed));
        return std::nullopt;
    }
    const QString texBin = mConfig.texBin;
    bool updated = false;
    if (!linkFontsToBin_updated(texBin, &updated))
        return std::nullopt;
    if (updated) {
        appendLog(QStringLiteral("mktexlsr \"%1\"").arg(texBin));
        if (!mktexlsrAtBinPath(texBin))
            return std::nullopt;
    }
    QString out;
    QString err;
    // Only records in the log the environment that the tools get; its outcome has no influence on
    // the request.
    if (call_Tool_args_env_PATH_std_out_std_err(QStringLiteral("/usr/bin/env"), {}, texBin, &out, &err)) {
        if (!out.isEmpty())
            appendLog(QStringLiteral("env =\n%1").arg(out));
        if (!err.isEmpty())
            appendLog(QStringLiteral("env_err =\n%1").arg(err));
    }
    // Drops an error left by the run of env, which would otherwise reach the client although it
    // concerns the log alone.
    mHelperError.reset();

    const QString updmap = texBin + QStringLiteral("/updmap-sys");
    // The option's name differs between TeX distributions: use the one this one knows.
    QString option = QStringLiteral("kanjiEmbed");
    int status = -1;
    // The answer has to contain "jaEmbed=" and come with status 0. Otherwise the option stays
    // "kanjiEmbed", so a failed query is no failure of the request, and its error is cleared
    // below.
    if (call_Tool_args_env_PATH_std_out_std_err(updmap, {QStringLiteral("--showoption"), QStringLiteral("jaEmbed")},
                                                texBin, &out, &err, &status) &&
        status == 0 && out.contains(QLatin1String("jaEmbed="))) {
        option = QStringLiteral("jaEmbed");
    }
    mHelperError.reset();
    if (!call_Tool_args_env_PATH_std_out_std_err(updmap, {QStringLiteral("--setoption"), option, *embed}, texBin, &out,
                                                 &err, &status))
        return std::nullopt;
    // updmap-sys may write to standard error and still exit with 0. Its text is then sent as
    // "error" beside a successful response.
    if (!err.trimmed().isEmpty())
        setError(err);
    if (status != 0) {
        // The general message is used only when the tool gave no text of its own, which has been
        // set just above.
        if (err.trimmed().isEmpty())
            setError(QStringLiteral("updmap-sys failed."));
        return std::nullopt;
    }
    return PlistDict();
}

PlistDict handleHelperMessage(const ZBHelperConfig& config, const PlistDict& message)
{
    std::optional<PlistDict> request;
    if (message.contains("request"))
        request = plistFromXPCData(message, QStringLiteral("request"));
    // The object lives for one message, so neither an error nor log text carries over to the next.
    // A message without "request" is answered with "Request not found."
    ZBSMJobHelper helper(config, request);
    const PlistDict reply = helper.replyToRequestCommand();
    PlistDict answer;
    setPlistAsXPCData(answer, QStringLiteral("reply"), reply);
    return answer;
}

namespace {

// A pipe or socket may take only part of a frame. Stopping there would leave the client in the
// middle of a frame, so the loop goes on until all bytes are out; after a real error the service
// ends.
bool writeAllTo(int fd, const QByteArray& bytes)
{
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t w = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += w;
    }
    return true;
}

}  // namespace

// Returns the exit status of the process: 0 when the client closes the connection or reading
// fails, 1 when the setup fails, a frame is too long or a reply cannot be sent.
int runHelperService(ZBHelperKind kind)
{
    ::openlog(QFile::encodeName(ZBHelperConfig::label(kind)).constData(), LOG_PID, LOG_DAEMON);
    if (::geteuid() != 0) {
        systemLog(LOG_NOTICE, "Failed to create service.");
        return 1;
    }
    // The connection moves off the standard streams, so no tool a command runs can read a
    // request or write into a reply.
    const int in = ::fcntl(0, F_DUPFD_CLOEXEC, 3);
    // The duplicates get numbers from 3 upwards, clear of the standard streams, and close-on-exec
    // keeps them out of the tools.
    const int out = ::fcntl(1, F_DUPFD_CLOEXEC, 3);
    const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    // From here on standard input is /dev/null and standard output goes where standard error goes,
    // so a stray print cannot land among the reply frames.
    if (in < 0 || out < 0 || null < 0 || ::dup2(null, 0) < 0 || ::dup2(2, 1) < 0) {
        systemLog(LOG_NOTICE, "Failed to create service.");
        return 1;
    }
    ::close(null);
    ::umask(022);
    // Leaves the folder the helper was started in, so it neither keeps that folder in use nor
    // depends on it.
    if (::chdir("/") != 0)
        return 1;
    // Has to come before clearenv, because forProcess reads the test setting and PKEXEC_UID from
    // the environment. The config is made once and serves all messages of the connection.
    const ZBHelperConfig config = ZBHelperConfig::forProcess(kind);
    ::clearenv();
    ::setenv("PATH", "/usr/sbin:/usr/bin:/sbin:/bin", 1);

    // Keeps bytes from one read to the next, as a read may bring part of a frame or several at
    // once. The loop therefore asks it first and reads more only when no whole frame is waiting.
    ZBHelperFrameReader reader;
    char buffer[65536];
    for (;;) {
        PlistDict message;
        const ZBHelperFrameReader::Status status = reader.next(&message);
        if (status == ZBHelperFrameReader::Status::TooLong)
            return 1;
        if (status == ZBHelperFrameReader::Status::NeedMore) {
            const ssize_t n = ::read(in, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return 0;
            reader.append(QByteArray(buffer, n));
            continue;
        }
        // A malformed frame is still answered: the empty message has no "request", so the client
        // gets the error for that instead of waiting for a reply.
        if (status == ZBHelperFrameReader::Status::Malformed)
            message = PlistDict();
        const QByteArray frame = encodeHelperFrame(handleHelperMessage(config, message));
        if (frame.isEmpty() || !writeAllTo(out, frame))
            return 1;
    }
}
