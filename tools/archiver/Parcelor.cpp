/*
 * Packs files into a .tgz and unpacks them again, keeping creation dates that tar does not carry.
 * The archive holds a single inner tar, and inside that, beside the files, a text file with one
 * date per item. parcelorMain reads the arguments and calls createArchive once for all files, or
 * extractArchive for each archive; both work in a fresh folder and leave the tar format to bsdtar.
 * Unpacking lists and checks the members of each tar before it extracts that tar, then renames
 * items and sets dates from the text file. Messages go to one shared sink, or to standard error.
 */
#include "Parcelor.h"

#include "FileSystem.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace parcelor {

namespace {

const char kVersion[] = "01.05";
const char kUsage[] = "Parcelor usage:\nParcelor [-v] [-h]\nParcelor [-c] [-f file.tgz] files ...\n"
                      "Parcelor -cf file.tgz files ...\nParcelor [-x] [-f expand_directory] file.tgz\n"
                      "Parcelor -xf expand_directory file.tgz";
// The tar that speaks "--include" and keeps its safe extraction defaults (no "..", no
// absolute names, nothing written through a link).
const char kTarTool[] = "/usr/bin/bsdtar";
// createArchive writes the first name into the inner tar. The second is looked for among the outer
// contents, when the archive has no inner tar.
const QString kInfoName = QStringLiteral("::Info::");
const QString kOldInfoName = QStringLiteral("@pack_info");

// The sink lives inside the function, so it is constructed at the first use, and it is returned by
// reference so that setMessageSink can replace it.
std::function<void(const QString&)>& sink()
{
    static std::function<void(const QString&)> s;
    return s;
}

void emitText(const QString& text)
{
    if (sink())
        sink()(text);
    else
        std::fputs(text.toUtf8().constData(), stderr);
}

void printError(const QString& text)
{
    emitText(QStringLiteral("Parcelor error: ") + text);
}

void printWarning(const QString& text)
{
    emitText(QStringLiteral("Parcelor warning: ") + text);
}

void printNSError(int error)
{
    printError(QStringLiteral("NSError: %1\n").arg(QString::fromLocal8Bit(std::strerror(error))));
}

QByteArray fsPath(const QString& path)
{
    return QFile::encodeName(path);
}

// lstat looks at the link itself, so a link whose target is gone still counts as existing and its
// name is not taken for free.
bool lexists(const QString& path, struct stat* st = nullptr)
{
    struct stat s;
    return ::lstat(fsPath(path).constData(), st ? st : &s) == 0;
}

// A link to a folder gives false. The recursive walks rely on this to stay inside the tree they
// were given.
bool isRealDirectory(const QString& path)
{
    struct stat st;
    return lexists(path, &st) && S_ISDIR(st.st_mode);
}

QString lastComponent(const QString& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash < 0 ? path : path.mid(slash + 1);
}

// "a" gives "." and "/a" gives "/", so the result can be passed to tar's -C in every case.
QString folderOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return QStringLiteral(".");
    return slash == 0 ? QStringLiteral("/") : path.left(slash);
}

QString childPath(const QString& folder, const QString& name)
{
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

// A dot at the start is no extension: ".tgz" stays whole, "Foo.tgz" becomes "Foo" and "a.tar.gz"
// becomes "a.tar".
QString withoutExtension(const QString& name)
{
    const qsizetype dot = name.lastIndexOf('.');
    return dot > 0 ? name.left(dot) : name;
}

// The names in a folder in the order the file system lists them.
QStringList listFolder(const QString& folder)
{
    // A folder that cannot be opened gives an empty list, the same as an empty folder.
    QStringList names;
    DIR* dir = ::opendir(fsPath(folder).constData());
    if (!dir)
        return names;
    while (const dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
            continue;
        names << QFile::decodeName(e->d_name);
    }
    ::closedir(dir);
    return names;
}

bool isSymbolicLink(const QString& path)
{
    struct stat st;
    return ::lstat(fsPath(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

// The creation date the suite keeps for the item (one set by an unpack or a save), else the
// birth time where the file system keeps one, else the modification time.
bool itemSeconds(const QString& path, char mode, int64_t* seconds)
{
    // Mode 'c' asks for the creation date; with another mode the result is the modification date.
    // False means that the item itself could not be read, and a link is read rather than followed.
    struct statx sx;
    if (::statx(AT_FDCWD, fsPath(path).constData(), AT_SYMLINK_NOFOLLOW, STATX_MTIME | STATX_BTIME, &sx) != 0)
        return false;
    if (mode == 'c' && !S_ISLNK(sx.stx_mode)) {
        // The attribute counts only with exactly 8 bytes and a finite value. It uses another epoch
        // than Unix, so kUnixTo2001 is added here and subtracted again when extractArchive stores
        // a date.
        if (const auto kept = zfiles::getXattr(path, zfiles::kBirthTimeXattr); kept && kept->size() == 8) {
            const double created = zfiles::birthTime(path);
            if (std::isfinite(created)) {
                *seconds = int64_t(created + zfiles::kUnixTo2001);
                return true;
            }
        }
    }
    // The mask says whether the file system really supplied a birth time; asking for it is no
    // promise.
    if (mode == 'c' && (sx.stx_mask & STATX_BTIME))
        *seconds = sx.stx_btime.tv_sec;
    else
        *seconds = sx.stx_mtime.tv_sec;
    return true;
}

// The keys are paths relative to the base: with the base "/t" the item "/t/a/b" is stored as
// "a/b". A base that ends in a slash already includes the separator. Links get an entry of their
// own but are not entered.
void collectModificationDates(const QString& base, const QString& path, QMap<QString, int64_t>* dates)
{
    const QStringList names = listFolder(path);
    for (const QString& name : names) {
        const QString child = childPath(path, name);
        int64_t seconds = 0;
        if (itemSeconds(child, 'm', &seconds))
            dates->insert(child.mid(base.size() + (base.endsWith('/') ? 0 : 1)), seconds);
        if (isRealDirectory(child))
            collectModificationDates(base, child, dates);
    }
}

bool copyTree(const QString& from, const QString& to);

// A path that is already gone counts as removed. Failures of single children are not collected,
// because they leave the folder non-empty and rmdir then fails for the whole. A link is unlinked
// and its target left alone.
bool removeTree(const QByteArray& path)
{
    struct stat st;
    if (::lstat(path.constData(), &st) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(st.st_mode))
        return ::unlink(path.constData()) == 0;
    if (DIR* dir = ::opendir(path.constData())) {
        while (const dirent* e = ::readdir(dir)) {
            if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
                continue;
            removeTree(path + '/' + e->d_name);
        }
        ::closedir(dir);
    }
    return ::rmdir(path.constData()) == 0;
}

bool copyFile(const QByteArray& from, const QByteArray& to, const struct stat& st)
{
    const int in = ::open(from.constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    // O_EXCL makes the copy fail when something already has the name, so a copy never writes into
    // an existing file.
    const int out = ::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777);
    if (out < 0) {
        ::close(in);
        return false;
    }
    bool ok = true;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t r = ::read(in, buffer, sizeof buffer);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0) {
            ok = r == 0;
            break;
        }
        // write may take fewer bytes than offered, so the rest is offered again from where it
        // stopped. A call interrupted by a signal is repeated and not taken for an error.
        for (ssize_t done = 0; done < r;) {
            const ssize_t w = ::write(out, buffer + done, size_t(r - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                ok = false;
                break;
            }
            done += w;
        }
        if (!ok)
            break;
    }
    ::close(in);
    // Some file systems report a failed write only at close, so its result belongs to the success
    // of the copy.
    if (::close(out) != 0)
        ok = false;
    return ok;
}

void copyTimes(const QByteArray& to, const struct stat& st)
{
    const timespec times[2] = {st.st_atim, st.st_mtim};
    ::utimensat(AT_FDCWD, to.constData(), times, AT_SYMLINK_NOFOLLOW);
}

// A move across file systems (the work folder lives in the temporary folder): copy the
// tree with its modes, links and times, then remove the original.
bool copyTreeBytes(const QByteArray& from, const QByteArray& to)
{
    struct stat st;
    if (::lstat(from.constData(), &st) != 0)
        return false;
    bool ok = true;
    if (S_ISDIR(st.st_mode)) {
        // The owner's rights are added while the folder is being filled: a folder of mode 0555 is
        // made as 0755, since its children could not be created otherwise. The chmod after the
        // loop puts the real mode back.
        if (::mkdir(to.constData(), (st.st_mode & 07777) | S_IRWXU) != 0)
            return false;
        if (DIR* dir = ::opendir(from.constData())) {
            while (const dirent* e = ::readdir(dir)) {
                if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
                    continue;
                // The copy stands before "&& ok", so the remaining children are still copied after
                // one has failed.
                ok = copyTreeBytes(from + '/' + e->d_name, to + '/' + e->d_name) && ok;
            }
            ::closedir(dir);
        } else {
            ok = false;
        }
        ::chmod(to.constData(), st.st_mode & 07777);
    } else if (S_ISLNK(st.st_mode)) {
        QByteArray target(4096, '\0');
        const ssize_t n = ::readlink(from.constData(), target.data(), size_t(target.size()));
        // readlink adds no terminator, so the buffer is cut to the length it returned before it is
        // used as a path.
        if (n < 0 || ::symlink(target.left(n).constData(), to.constData()) != 0)
            return false;
    } else if (S_ISREG(st.st_mode)) {
        ok = copyFile(from, to, st);
    } else {
        return false;  // devices and sockets are not moved between file systems
    }
    // The times come last, because creating children changes the modification time of their
    // folder.
    copyTimes(to, st);
    return ok;
}

bool copyTree(const QString& from, const QString& to)
{
    return copyTreeBytes(fsPath(from), fsPath(to));
}

// Moves without replacing what is at the destination.
int moveItem(const QString& from, const QString& to)
{
    // The result is 0 or an errno value. A plain rename is tried first, then one with a separate
    // look at the destination where the flag is not supported, and a copy only when source and
    // destination lie on different file systems.
    const QByteArray f = fsPath(from), t = fsPath(to);
    if (::renameat2(AT_FDCWD, f.constData(), AT_FDCWD, t.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    int error = errno;
    if (error == EINVAL) {  // a file system without the flag
        // rename would replace an existing file, so the destination has to be looked at first when
        // the kernel does not do it.
        if (lexists(to))
            return EEXIST;
        if (::rename(f.constData(), t.constData()) == 0)
            return 0;
        error = errno;
    }
    if (error != EXDEV)
        return error;
    if (lexists(to))
        return EEXIST;
    if (!copyTree(from, to)) {
        // A copy can fail without a system call having set errno, and EIO then keeps the result
        // from reading as success. The value is saved before removeTree can change it; the partial
        // copy goes and the source stays.
        const int copyError = errno ? errno : EIO;
        removeTree(t);
        return copyError;
    }
    removeTree(f);
    return 0;
}

// A fresh private work folder: a fixed name in the shared temporary folder could be taken
// by another user.
QString makeWorkFolder()
{
    // TMPDIR is used only when it names a folder directly; a link to one falls back to /tmp.
    // mkdtemp fills in the six X in place and makes the folder for its owner alone. The result is
    // empty when that fails, after the error has been printed.
    QByteArray tmp = qgetenv("TMPDIR");
    if (tmp.isEmpty() || !isRealDirectory(QFile::decodeName(tmp)))
        tmp = "/tmp";
    QByteArray pattern = tmp + (tmp.endsWith('/') ? "" : "/") + "Parcelor-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        printError(QStringLiteral("Can't create directory: '%1'\n").arg(QFile::decodeName(pattern)));
        printNSError(errno);
        return QString();
    }
    return QFile::decodeName(pattern);
}

// The -1 that stands for a tar that could not run or crashed is a failure here as well.
bool tarSucceeded(int status)
{
    if (status == 0)
        return true;
    printError(QStringLiteral("tar failed with status %1\n").arg(status));
    return false;
}

QStringList listingEntries(const QString& listing)
{
    // The newline after the last name leaves an empty piece, which is dropped: "a", newline, "b",
    // newline gives two entries.
    QStringList entries = listing.split('\n');
    if (!entries.isEmpty() && entries.last().isEmpty())
        entries.removeLast();
    return entries;
}

// A member that would land outside the folder it is extracted into.
bool isUnsafeMemberName(const QString& name)
{
    // A ".." part is refused wherever it stands, even in "a/../b", which would stay inside. A name
    // such as "..a" passes, because whole parts are compared.
    if (name.startsWith('/'))
        return true;
    const QStringList parts = name.split('/');
    return std::any_of(parts.begin(), parts.end(), [](const QString& p) { return p == ".."; });
}

bool checkMemberNames(const QStringList& entries)
{
    for (const QString& entry : entries) {
        // The listing shows some bytes as escapes, so the check has to see the real name:
        // "\056\056/x" means "../x".
        const QString name = unescapeListedName(entry);
        if (isUnsafeMemberName(name)) {
            printError(QStringLiteral("Member would leave the target folder: '%1'\n").arg(name));
            return false;
        }
    }
    return true;
}

// A member tar may create but this tool never unpacks: device nodes, fifos and sockets, and
// set-user-id or set-group-id bits (which tar restores for root). `kind` is the member's line
// of a verbose listing, which begins with its type and mode as ls shows them.
bool checkMemberKind(const QString& kind, const QString& name)
{
    // A mode column is ten characters long: the type and then nine permissions. In "-rwsr-xr-x"
    // the character at 3 is the owner's execute place and the one at 6 the group's. A capital S
    // shows the special bit without the execute right.
    if (kind.size() < 10) {
        printError(QStringLiteral("Can't list member: '%1'\n").arg(name));
        return false;
    }
    if (QStringLiteral("cbps").contains(kind[0])) {
        printError(QStringLiteral("Member is a device, fifo or socket: '%1'\n").arg(name));
        return false;
    }
    if (kind[3] == 's' || kind[3] == 'S' || kind[6] == 's' || kind[6] == 'S') {
        printError(QStringLiteral("Member has a set-user-id or set-group-id bit: '%1'\n").arg(name));
        return false;
    }
    return true;
}

int64_t oldStyleDateSeconds(const QRegularExpressionMatch& m)
{
    // The date is month, day, year and is read as UTC, independent of the machine's time zone. tm
    // counts months from 0 and years from 1900, so "01/02/2001 00:00:00" is the second of January
    // and gives 978393600.
    struct tm t {};
    t.tm_mon = m.captured(1).toInt() - 1;
    t.tm_mday = m.captured(2).toInt();
    t.tm_year = m.captured(3).toInt() - 1900;
    t.tm_hour = m.captured(4).toInt();
    t.tm_min = m.captured(5).toInt();
    t.tm_sec = m.captured(6).toInt();
    return int64_t(::timegm(&t));
}

bool setModificationTime(const QString& path, int64_t seconds)
{
    timespec times[2];
    times[0].tv_sec = 0;
    // The access time is left as it is; only the second entry is written, on a link itself and not
    // on its target.
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = time_t(seconds);
    times[1].tv_nsec = 0;
    return ::utimensat(AT_FDCWD, fsPath(path).constData(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

QProcessEnvironment tarEnvironment()
{
    // Member names are UTF-8; a C locale would make tar refuse or escape them.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    return env;
}
// Starts the listing and returns at once, so that two listings can run at the same time.
// finishTarListing must follow for each, while the process object still exists.
void startTarListing(QProcess* process, const QString& archive, bool verbose = false)
{
    process->setProcessEnvironment(tarEnvironment());
    if (verbose) {
        // The plain listing beside it says what went wrong, once.
        process->setStandardErrorFile(QProcess::nullDevice());
    } else {
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    }
    process->start(QString::fromLatin1(kTarTool), {verbose ? QStringLiteral("-tvf") : QStringLiteral("-tf"), archive});
}

int finishTarListing(QProcess* process, QString* output)
{
    // Both waits have no time limit, as a large archive may take long. A tar that cannot start or
    // does not exit normally gives -1, otherwise the result is its exit code.
    if (!process->waitForStarted(-1) || !process->waitForFinished(-1) ||
        process->exitStatus() != QProcess::NormalExit) {
        if (process->error() == QProcess::FailedToStart)
            printError(QStringLiteral("Can't run %1\n").arg(QString::fromLatin1(kTarTool)));
        return -1;
    }
    if (output)
        *output = QString::fromUtf8(process->readAllStandardOutput());
    return process->exitCode();
}

int runTar(const QStringList& arguments, QString* output, bool showErrors);

// Lists a tar's members, names and kinds side by side, before anything of it is unpacked:
// a member that would leave the target or that this tool does not unpack refuses the whole.
bool listCheckedMembers(const QString& archive, QStringList* entries)
{
    QProcess names;
    QProcess kinds;
    startTarListing(&names, archive);
    startTarListing(&kinds, archive, true);
    QString nameListing;
    QString kindListing;
    // Both listings are finished before either result is judged, so no tar is still running when
    // this function returns.
    const int namesListed = finishTarListing(&names, &nameListing);
    const int kindsListed = finishTarListing(&kinds, &kindListing);
    if (!tarSucceeded(namesListed) || !tarSucceeded(kindsListed))
        return false;
    *entries = listingEntries(nameListing);
    if (!checkMemberNames(*entries))
        return false;
    const QStringList kindLines = listingEntries(kindListing);
    // The listings are matched by position. With different counts a kind would be checked against
    // the name of another member, so the archive is refused.
    if (kindLines.size() != entries->size()) {
        printError(QStringLiteral("Can't list: '%1'\n").arg(archive));
        return false;
    }
    for (qsizetype i = 0; i < entries->size(); ++i)
        if (!checkMemberKind(kindLines[i], unescapeListedName(entries->at(i))))
            return false;
    return true;
}

// The info file is a line per item: an archive whose info file is larger than this is not
// one this tool made, and reading it whole would take the memory of the machine.
constexpr qint64 kMaxInfoBytes = 16 * 1024 * 1024;

// Reads the info file inside the inner tar through a pipe, never more than the cap.
// Gives false (after the error) when it is larger; `found` tells whether there was one.
bool readInnerInfo(const QString& innerPath, QByteArray* bytes, bool* found)
{
    QProcess p;
    p.setProcessEnvironment(tarEnvironment());
    // An archive without an info file makes tar complain here; the warning after says it.
    p.setStandardErrorFile(QProcess::nullDevice());
    p.start(QString::fromLatin1(kTarTool),
            {QStringLiteral("-xOf"), innerPath, QStringLiteral("--include=") + kInfoName});
    if (!p.waitForStarted(-1)) {
        printError(QStringLiteral("Can't run %1\n").arg(QString::fromLatin1(kTarTool)));
        return false;
    }
    bytes->clear();
    // The loop goes on after tar has ended until its last bytes are read. A wait that ends without
    // data just returns to this condition.
    while (p.state() != QProcess::NotRunning || p.bytesAvailable() > 0) {
        if (p.bytesAvailable() == 0 && !p.waitForReadyRead(-1) && p.bytesAvailable() == 0)
            continue;
        // At most one byte over the cap is ever held: with 16777216 allowed, the read stops at
        // 16777217, which is enough to know that the file is too large.
        bytes->append(p.read(kMaxInfoBytes + 1 - bytes->size()));
        if (bytes->size() > kMaxInfoBytes) {
            p.kill();
            p.waitForFinished(-1);
            printError(QStringLiteral("Info file is larger than %1 bytes: '%2'\n").arg(kMaxInfoBytes).arg(kInfoName));
            return false;
        }
    }
    p.waitForFinished(-1);
    *found = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    return true;
}

// fPath is the archive when packing and the target folder when unpacking. fMissing is set beside
// fGiven when -f was the last argument.
struct Options {
    bool create = false, extract = false, version = false, help = false;
    bool fGiven = false, fMissing = false;
    QString fPath;
    QStringList files;
};

Options readArguments(const QStringList& arguments)
{
    // "-cf out.tgz a b" sets create, takes out.tgz as fPath and leaves a and b as files. An
    // argument with a letter outside c, x, f, v and h is a file name, and so is a lone "-". The
    // first file name ends the options.
    Options o;
    bool options = true;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        const bool isOption =
            options && a.size() > 1 && a.startsWith('-') &&
            std::all_of(a.begin() + 1, a.end(), [](QChar c) { return QStringLiteral("cxfvh").contains(c); });
        if (!isOption) {
            options = false;
            o.files << a;
            continue;
        }
        bool wantsF = false;
        for (QChar c : a.mid(1)) {
            switch (c.unicode()) {
            case 'c': o.create = true; break;
            case 'x': o.extract = true; break;
            case 'v': o.version = true; break;
            case 'h': o.help = true; break;
            case 'f': wantsF = true; break;
            }
        }
        if (wantsF) {
            o.fGiven = true;
            // After -f and its value everything is a file name, even when it begins with a dash.
            options = false;
            if (i + 1 < arguments.size())
                o.fPath = arguments[++i];
            else
                o.fMissing = true;
        }
    }
    return o;
}

int createArchive(const Options& o, const QStringList& files)
{
    // Without -f one file "Foo" becomes "Foo.tgz" beside it, and several become "Archive.tgz" in
    // the folder of the first; a taken name gets a number. A name given with -f is used as it
    // stands.
    QString archive;
    if (o.fGiven)
        archive = absolutePathOfArgument(o.fPath);
    else if (files.size() == 1)
        archive = uniqueArchivePath(files.first() + QStringLiteral(".tgz"), true);
    else
        archive = uniqueArchivePath(childPath(folderOf(files.first()), QStringLiteral("Archive.tgz")), true);
    if (!archive.endsWith(QStringLiteral(".tgz"))) {
        printError(QStringLiteral("Must end with .tgz: '%1'\n").arg(archive));
        return -1;
    }
    const QString work = makeWorkFolder();
    if (work.isEmpty())
        return -1;
    const QString inner =
        uniqueArchivePath(childPath(work, withoutExtension(lastComponent(archive)) + QStringLiteral(".tar")), true);
    const QString infoPath = childPath(work, kInfoName);

    QString info;
    // Each item is listed relative to its own parent folder, so the keys equal the member names
    // below without their "./".
    for (const QString& f : files)
        info += appendInfoLines('c', folderOf(f), f);
    QFile infoFile(infoPath);
    if (!infoFile.open(QIODevice::WriteOnly) || infoFile.write(info.toUtf8()) < 0 || !infoFile.flush()) {
        printError(QStringLiteral("Can't write: '%1'\n").arg(infoPath));
        removeItemReporting(work);
        return -1;
    }
    infoFile.close();

    QStringList args{QStringLiteral("-cf"), inner};
    // Each item has its own -C, so items from different folders all land at the top of the tar.
    // The "./" in front also keeps bsdtar from reading a name that begins with "-" or "@" as an
    // option or an archive.
    for (const QString& f : files)
        args << QStringLiteral("-C") << folderOf(f) << QStringLiteral("./") + lastComponent(f);
    args << QStringLiteral("-C") << work << QStringLiteral("./") + kInfoName;
    bool ok = tarSucceeded(runTarTool(args));
    if (ok) {
        ok = tarSucceeded(runTarTool({QStringLiteral("-czf"), archive, QStringLiteral("-C"), work,
                                      QStringLiteral("./") + lastComponent(inner)}));
        if (!ok)
            ::unlink(fsPath(archive).constData());  // no half-written archive left behind
    }
    removeItemReporting(inner);
    removeItemReporting(infoPath);
    removeItemReporting(work);
    return ok ? 0 : -1;
}

// The name of the inner tar in the outer listing, or empty (after the warning).
QString innerTarName(const QStringList& entries, const QString& archive, const QString& work)
{
    // Two members are accepted only as a file and its "._" companion, in either order:
    // "./._Foo.tar" beside "./Foo.tar" selects the latter.
    QString entry;
    if (entries.size() == 1) {
        entry = entries[0];
    } else if (entries.size() == 2) {
        for (int k = 0; k < 2; ++k) {
            const QString& a = entries[k];
            const QString& b = entries[1 - k];
            if (a.startsWith(QStringLiteral("./._")) && b.startsWith(QStringLiteral("./")) &&
                a == QStringLiteral("./._") + b.mid(2))
                entry = b;
        }
    }
    if (entry.isEmpty() || !entry.endsWith(QStringLiteral(".tar"))) {
        printWarning(QStringLiteral("Must contain single tar: '%1'\n").arg(archive));
        return QString();
    }
    QString name = unescapeListedName(entry.startsWith(QStringLiteral("./")) ? entry.mid(2) : entry);
    // The inner tar must lie directly in the work folder, so a name with a slash is refused after
    // its escapes are resolved.
    if (name.isEmpty() || name.contains('/') || name == QStringLiteral(".") || name == QStringLiteral("..")) {
        printWarning(QStringLiteral("Must contain single tar: '%1'\n").arg(archive));
        return QString();
    }
    if (lexists(childPath(work, name)))
        return name;
    // The name on disk may be in another Unicode form than the one listed. The map leads from
    // forms on disk to the name, so the entries with this value are tried by their keys.
    const QMap<QString, QString> forms = makeMangledNameMap({name});
    for (auto it = forms.begin(); it != forms.end(); ++it)
        if (it.value() == name && lexists(childPath(work, it.key())))
            return it.key();
    printWarning(QStringLiteral("Not found tar: '%1'\n").arg(name));
    return QString();
}

bool extractArchive(const Options& o, const QString& archive)
{
    // "/x/Foo.tgz" unpacks into "/x/Foo", or "/x/Foo-2" when that is taken. A folder given with -f
    // is used even if it exists, and the contents then join it.
    QString target = o.fGiven ? absolutePathOfArgument(o.fPath) : uniqueArchivePath(withoutExtension(archive), false);
    const QString work = makeWorkFolder();
    if (work.isEmpty())
        return false;
    if (!QFileInfo::exists(archive)) {
        printError(QStringLiteral("File not found: '%1'\n").arg(archive));
        removeItemReporting(work);
        return false;
    }
    // Remembered for fail below, which removes the target only when this run made it; a folder
    // that was there before keeps its contents.
    const bool targetExisted = lexists(target);
    if (!targetExisted && ::mkdir(fsPath(target).constData(), 0777) != 0) {
        printError(QStringLiteral("Can't create directory: '%1'\n").arg(target));
        printNSError(errno);
        removeItemReporting(work);
        return false;
    }
    auto fail = [&] {
        removeItemReporting(work);
        if (!targetExisted)
            removeItemReporting(target);
        return false;
    };

    // Nothing is unpacked before every member has been looked at.
    QStringList entries;
    if (!listCheckedMembers(archive, &entries))
        return fail();
    if (!tarSucceeded(runTarTool({QStringLiteral("-xp"), QStringLiteral("-C"), work, QStringLiteral("-f"), archive})))
        return fail();

    const QString inner = innerTarName(entries, archive, work);
    QString infoPath = childPath(work, kOldInfoName);
    QString infoText;
    bool haveInfo = false;
    if (!inner.isEmpty()) {
        const QString innerPath = childPath(work, inner);
        // Only the member itself: a link would unpack some other tar of the disk.
        struct stat innerStat;
        if (!lexists(innerPath, &innerStat) || !S_ISREG(innerStat.st_mode)) {
            printError(QStringLiteral("Inner tar is not a file: '%1'\n").arg(inner));
            return fail();
        }
        QStringList innerEntries;
        // The outer listing shows the inner tar as one member, so what is inside it needs a check
        // of its own before it is extracted.
        if (!listCheckedMembers(innerPath, &innerEntries))
            return fail();
        infoPath = childPath(work, kInfoName);
        QByteArray infoBytes;
        if (!readInnerInfo(innerPath, &infoBytes, &haveInfo))
            return fail();
        if (haveInfo)
            infoText = QString::fromUtf8(infoBytes);
    } else {
        struct stat st;
        if (lexists(infoPath, &st) && S_ISREG(st.st_mode)) {
            if (st.st_size > kMaxInfoBytes) {
                printError(
                    QStringLiteral("Info file is larger than %1 bytes: '%2'\n").arg(kMaxInfoBytes).arg(kOldInfoName));
                return fail();
            }
            QFile f(infoPath);
            if (f.open(QIODevice::ReadOnly)) {
                infoText = QString::fromUtf8(f.read(kMaxInfoBytes));
                haveInfo = true;
            }
        }
        // The file is taken out of the work folder, so that it does not move into the target with
        // the real contents. lexists also catches a link of that name.
        if (lexists(infoPath))
            removeItemReporting(infoPath);
    }
    if (!haveInfo)
        printWarning(QStringLiteral("Info file not found: '%1'\n").arg(infoPath));

    if (!inner.isEmpty()) {
        const QString innerPath = childPath(work, inner);
        const int status = runTarTool({QStringLiteral("-xp"), QStringLiteral("-C"), target,
                                       QStringLiteral("--exclude=") + kInfoName, QStringLiteral("-f"), innerPath});
        removeItemReporting(innerPath);
        if (!tarSucceeded(status))
            return fail();
    } else if (!targetExisted) {
        // moveItem refuses an existing destination, so the empty folder made above is removed
        // first and the whole work folder takes its place. That is why the end of this function
        // asks whether the work folder still exists.
        removeItemReporting(target);
        if (!moveItemReporting(work, target))
            return fail();
    } else {
        // The named folder keeps what it held: the outer contents join it.
        for (const QString& name : listFolder(work))
            if (!moveItemReporting(childPath(work, name), uniqueArchivePath(childPath(target, name), false)))
                return fail();
    }
    // The new name is removed from the target in any case. The old one is removed only when there
    // was no inner tar; otherwise it is an item that was packed by the user.
    for (const QString& copy : {kInfoName, kOldInfoName}) {
        const QString p = childPath(target, copy);
        if (copy == kInfoName || inner.isEmpty())
            if (lexists(p))
                removeItemReporting(p);
    }

    if (haveInfo) {
        const QMap<QString, int64_t> dates = parseInfoFile(infoText);
        QMap<QString, int64_t> current;
        // The dates are read before the renaming, because a rename changes the modification time
        // of the folder around it. The keys are therefore the names from before it.
        collectModificationDates(target, target, &current);
        const QMap<QString, QString> map = makeMangledNameMap(dates.keys());
        renameTreeWithMap(target, map);
        QStringList keys = current.keys();
        // In descending order "a/b" comes before "a", so a folder gets its dates after the items
        // inside it.
        std::sort(keys.begin(), keys.end(), compareDescending);
        for (const QString& key : keys) {
            QStringList parts = key.split('/');
            // Each part of the old path is translated with the same map that renamed the tree,
            // which gives both the key in the info file and the present place on disk.
            for (QString& p : parts)
                p = map.value(p, p);
            const QString path = parts.join('/');
            if (!dates.contains(path))
                continue;
            // Linux cannot set a creation date: it goes where the suite keeps one, in the
            // birth-time attribute (not on links, which take no user attributes). The
            // modification date is put back after the renames touched the folders.
            const QString item = childPath(target, path);
            const int64_t created = dates.value(path);
            const int64_t modified = current.value(key);
            bool ok = true;
            if (created != 0 && !isSymbolicLink(item))
                ok = zfiles::setBirthTime(item, double(created) - zfiles::kUnixTo2001);
            if (modified != 0)
                ok = setModificationTime(item, modified) && ok;
            if (!ok)
                printError(QStringLiteral("Failed set time: '%1'\n").arg(item));
        }
    }

    const QStringList items = listFolder(target);
    const QString archiveBase = withoutExtension(lastComponent(archive));
    // A single item named like the archive needs no folder around it. "Foo.tgz" holding "Foo" was
    // unpacked to /x/Foo/Foo: the outer folder moves to /x/Foo-2, the item to /x/Foo, and the
    // empty folder is removed.
    if (items.size() == 1 && isArchiveNameOrNumberedVariant(items[0], archiveBase)) {
        const QString item = items[0];
        const QString targetName = lastComponent(target);
        QString wrapper = target;
        bool keptName = true;
        bool go = true;
        if (targetName == item) {
            wrapper = uniqueArchivePath(target, false);
            keptName = false;
            go = moveItemReporting(target, wrapper);
        }
        if (go) {
            const QString dest = uniqueArchivePath(childPath(folderOf(target), item), false);
            if (moveItemReporting(childPath(wrapper, item), dest)) {
                removeItemReporting(wrapper);
                // With /x/Foo already taken the target was /x/Foo-2. The item "Foo" first moves
                // out to /x/Foo-3, and once the folder is gone it takes the name /x/Foo-2.
                if (keptName && isArchiveNameOrNumberedVariant(item, targetName))
                    moveItemReporting(dest, target);
            }
        }
    }
    if (lexists(work))
        removeItemReporting(work);
    return true;
}

}  // namespace

void setMessageSink(std::function<void(const QString&)> s)
{
    sink() = std::move(s);
}

QString uniqueArchivePath(const QString& path, bool keepExtension)
{
    if (!lexists(path))
        return path;
    // The number goes before the extension when that is kept, so "a.tgz" becomes "a-2.tgz", and
    // after the whole name otherwise, giving "a.tgz-2". Counting starts at 2 and ends at the first
    // name not in use. The name is not reserved by this.
    QString stem = path, extension;
    if (keepExtension) {
        const QString name = lastComponent(path);
        const qsizetype dot = name.lastIndexOf('.');
        if (dot > 0) {
            extension = name.mid(dot);
            stem = path.left(path.size() - extension.size());
        }
    }
    for (int n = 2;; ++n) {
        const QString candidate = QStringLiteral("%1-%2").arg(stem).arg(n) + extension;
        if (!lexists(candidate))
            return candidate;
    }
}

int runTarTool(const QStringList& arguments, QString* output)
{
    return runTar(arguments, output, true);
}

namespace {
int runTar(const QStringList& arguments, QString* output, bool showErrors)
{
    QProcess p;
    p.setProcessEnvironment(tarEnvironment());
    if (showErrors) {
        // With an output string standard output must stay in the pipe to be read later, and only
        // the errors are passed on; without one both go straight to the terminal.
        p.setProcessChannelMode(output ? QProcess::ForwardedErrorChannel : QProcess::ForwardedChannels);
    } else {
        p.setProcessChannelMode(output ? QProcess::SeparateChannels : QProcess::ForwardedOutputChannel);
        p.setStandardErrorFile(QProcess::nullDevice());
    }
    p.start(QString::fromLatin1(kTarTool), arguments);
    return finishTarListing(&p, output);
}
}  // namespace

bool removeItemReporting(const QString& path)
{
    if (removeTree(fsPath(path)))
        return true;
    // errno is saved at once, because printing the first message may change it.
    const int error = errno;
    printError(QStringLiteral("Can't remove: '%1'\n").arg(path));
    printNSError(error);
    return false;
}

bool moveItemReporting(const QString& from, const QString& to)
{
    const int error = moveItem(from, to);
    if (error == 0)
        return true;
    printError(QStringLiteral("Can't move: '%1' to '%2'\n").arg(from, to));
    printNSError(error);
    return false;
}

QString appendInfoLines(char mode, const QString& base, const QString& path)
{
    QString text;
    // The base itself gets no line. With the base "/x" and the path "/x/Foo" the text begins with
    // "Foo=" and its seconds, and lines such as "Foo/a=" follow for the contents. An item whose
    // date cannot be read is left out, but a folder is still entered.
    if (path.size() > base.size()) {
        int64_t seconds = 0;
        if (itemSeconds(path, mode, &seconds)) {
            const QString relative = path.mid(base.size() + (base.endsWith('/') ? 0 : 1));
            text += relative + '=' + QString::number(seconds) + '\n';
        }
    }
    if (isRealDirectory(path))
        for (const QString& name : listFolder(path))
            text += appendInfoLines(mode, base, childPath(path, name));
    return text;
}

QMap<QString, int64_t> parseInfoFile(const QString& text)
{
    static const QRegularExpression oldDate(
        QStringLiteral("^(\\d\\d)/(\\d\\d)/(\\d\\d\\d\\d) (\\d\\d):(\\d\\d):(\\d\\d)$"));
    QMap<QString, int64_t> dates;
    for (const QString& line : text.split('\n')) {
        if (line == QStringLiteral("end0"))
            break;
        if (line.isEmpty())
            continue;
        // The last "=" separates the value, so a name may contain others: "a=b=978307200" has the
        // key "a=b".
        const qsizetype eq = line.lastIndexOf('=');
        int64_t seconds = 0;
        QString key;
        if (eq >= 0) {
            key = line.left(eq);
            const QString value = line.mid(eq + 1);
            const bool digits = !value.isEmpty() &&
                                std::all_of(value.begin(), value.end(), [](QChar c) { return c >= '0' && c <= '9'; });
            if (digits) {
                bool ok = false;
                seconds = value.toLongLong(&ok);
                // A number too large for 64 bits becomes 0 and is reported below as a format
                // error.
                if (!ok)
                    seconds = 0;
            } else if (const auto m = oldDate.match(value.right(19)); m.hasMatch()) {
                seconds = oldStyleDateSeconds(m);
                // The old form has a space before the "=", which is not part of the name. A space
                // after it does no harm, since only the last 19 characters are matched as a date.
                if (key.endsWith(' '))
                    key.chop(1);
            }
        }
        // Zero stands for a value that could not be read, so a date of exactly 0 is reported as an
        // error too. The line is skipped and the rest is still read.
        if (eq < 0 || seconds == 0) {
            printError(QStringLiteral("Info format error: '%1'\n").arg(line));
            continue;
        }
        dates.insert(key, seconds);
    }
    return dates;
}

QMap<QString, QString> makeMangledNameMap(const QStringList& relativePaths)
{
    // The keys are forms a name may have on disk and the values the names as given. For U+00E9 the
    // keys are "e" with U+0301, the Latin-1 reading of that form's UTF-8, and U+00C3 U+00A9, the
    // reading of its own two bytes C3 A9. Names in pure ASCII have no other form and are skipped.
    QMap<QString, QString> map;
    for (const QString& path : relativePaths) {
        for (const QString& component : path.split('/')) {
            const bool ascii =
                std::all_of(component.begin(), component.end(), [](QChar c) { return c.unicode() < 0x80; });
            if (ascii)
                continue;
            // Linux keeps names as given: the decomposed form is what an archive from a
            // system that stores decomposed names leaves on disk; the Latin-1 readings are
            // what a tar that does not decode UTF-8 leaves.
            for (const QString& form : {component.normalized(QString::NormalizationForm_D),
                                        component.normalized(QString::NormalizationForm_C)}) {
                const QString latin1 = QString::fromLatin1(form.toUtf8());
                for (const QString& onDisk : {form, latin1})
                    if (onDisk != component && !map.contains(onDisk))
                        map.insert(onDisk, component);
            }
        }
    }
    return map;
}

void renameTreeWithMap(const QString& folder, const QMap<QString, QString>& map)
{
    // A folder is renamed before it is entered, so its children are reached through the new path.
    // When the move fails the walk goes on under the old name. The list is complete before the
    // first rename, so the renames cannot disturb the reading of the folder.
    for (const QString& name : listFolder(folder)) {
        QString current = childPath(folder, name);
        const auto it = map.find(name);
        if (it != map.end() && !it.value().contains('/') && it.value() != QStringLiteral(".") &&
            it.value() != QStringLiteral("..")) {
            const QString renamed = childPath(folder, it.value());
            if (moveItemReporting(current, renamed))
                current = renamed;
        }
        if (isRealDirectory(current))  // never through a link
            renameTreeWithMap(current, map);
    }
}

bool compareDescending(const QString& a, const QString& b)
{
    return QString::compare(a, b) > 0;
}

bool isArchiveNameOrNumberedVariant(const QString& itemName, const QString& archiveBaseName)
{
    // The number may stand only on the archive's side: the item "Foo" matches the archives "Foo"
    // and "Foo-12", but not "Foo-" or "Foo-a".
    if (archiveBaseName == itemName)
        return true;
    if (!archiveBaseName.startsWith(itemName + '-'))
        return false;
    const QString number = archiveBaseName.mid(itemName.size() + 1);
    return !number.isEmpty() && std::all_of(number.begin(), number.end(), [](QChar c) { return c >= '0' && c <= '9'; });
}

QString absolutePathOfArgument(const QString& argument)
{
    // Only the caller's own "~" is expanded; "~name" is taken as a relative path. Cleaning also
    // drops a trailing slash, so lastComponent of "dir/" is "dir" and not empty.
    QString path = argument;
    if (path == QStringLiteral("~") || path.startsWith(QStringLiteral("~/")))
        path = QDir::homePath() + path.mid(1);
    if (!path.startsWith('/'))
        path = QDir::currentPath() + '/' + path;
    return QDir::cleanPath(path);
}

QString unescapeListedName(const QString& listed)
{
    // The work is done on bytes, since one character may be spread over several escapes:
    // "\303\251" gives the bytes C3 A9, which are U+00E9. A backslash at the very end is kept.
    const QByteArray in = listed.toUtf8();
    QByteArray out;
    out.reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        const char c = in[i];
        if (c != '\\' || i + 1 >= in.size()) {
            out += c;
            continue;
        }
        const char n = in[++i];
        if (n >= '0' && n <= '7') {
            int value = 0, digits = 0;
            while (digits < 3 && i < in.size() && in[i] >= '0' && in[i] <= '7') {
                value = value * 8 + (in[i] - '0');
                ++i;
                ++digits;
            }
            // The digit loop stops one past the last digit and the for loop steps on again, so the
            // index goes back by one.
            --i;
            out += char(value & 0xFF);
            continue;
        }
        switch (n) {
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'v': out += '\v'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'a': out += '\a'; break;
        default: out += n; break;
        }
    }
    auto decoder = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder.decode(out);
    // When the bytes are not valid UTF-8 the name is returned as listed, with its escapes.
    return decoder.hasError() ? listed : decoded;
}

int parcelorMain(const QStringList& arguments)
{
    const Options o = readArguments(arguments);
    // Asking for the version or the help wins over everything else, so no file is touched even
    // when some are named.
    if (o.version || o.help) {
        if (o.version)
            std::printf("Parcelor version: %s\n", kVersion);
        if (o.help)
            std::printf("%s\n", kUsage);
        std::fflush(stdout);
        return 0;
    }
    if (o.fMissing) {
        printError(QStringLiteral("File is not specified after -f\n"));
        return -1;
    }
    if (o.files.isEmpty()) {
        printError(QStringLiteral("No files in arguments\n"));
        return -1;
    }
    if (o.create && o.extract) {
        printError(QStringLiteral("Both -c and -x are specified\n"));
        return -1;
    }
    bool extract = o.extract;
    if (!o.create && !o.extract) {
        // Without -c or -x the names decide: if all end in ".tgz" they are unpacked, if none does
        // they are packed, and a mixture is refused.
        const auto tgz = std::count_if(o.files.begin(), o.files.end(),
                                       [](const QString& f) { return f.endsWith(QStringLiteral(".tgz")); });
        if (tgz != 0 && tgz != o.files.size()) {
            printError(QStringLiteral("Both .tgz and not .tgz are contained\n"));
            return -1;
        }
        extract = tgz != 0;
    }
    QStringList files;
    QStringList names;
    for (const QString& f : o.files) {
        const QString path = absolutePathOfArgument(f);
        const QString name = lastComponent(path);
        // The items are packed under their last component, so two of the same name would collide
        // in the tar. Comparing after the path is made absolute lets "dir" and "dir/" count as the
        // same.
        if (names.contains(name)) {
            printError(QStringLiteral("Multiple files with same name: '%1'\n").arg(name));
            return -1;
        }
        names << name;
        files << path;
    }
    if (!extract)
        return createArchive(o, files);
    // The first archive that fails ends the run; those unpacked before it stay.
    for (const QString& archive : files)
        if (!extractArchive(o, archive))
            return -1;
    return 0;
}

}  // namespace parcelor
