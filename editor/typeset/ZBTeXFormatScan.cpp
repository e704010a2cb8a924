/*
 * Walks the web2c folders of the TeX installations, pairs format files with programs that can load
 * them, and asks those programs for their help text to learn what they accept. scanShellTeXFormats
 * drives the work: it reuses the stored result while its file dates still match, and otherwise
 * gathers candidates, records dates and calls scanInstallation once for a bin folder. There
 * scanWeb2cLevel collects working records, probeTeXEngine fills them in, and formatLine turns them
 * into sortable text that is split again into the final lists. The stored result and its checked
 * flag live in one shared ScanState.
 */
#include "ZBTeXFormatScan.h"

#include "ZBFileRef.h"
#include "ZBPaths.h"
#include "ZBTeXBinPath.h"
#include "ZBTeXFormat.h"
#include "ZFormat.h"
#include "ZNSTask.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>

#include <sys/stat.h>
#include <syslog.h>

#include <algorithm>
#include <cmath>
#include <set>

namespace {

// An engine prints its help at once; the limit only keeps a hung program from holding us.
constexpr double kHelpTimeout = 60.0;
// Deeper folders below web2c hold no formats; the limit also ends loops of linked folders.
constexpr int kMaxWeb2cDepth = 8;

// The two members move separately: a result just handed in has stored set and current false, while
// a run that found no candidates can have current true with nothing stored.
struct ScanState {
    std::optional<PlistDict> stored;
    bool current = false;
};

// The static is built on the first call, so other code can hand in a result early without
// depending on the order of global construction.
ScanState& scanState()
{
    static ScanState s;
    return s;
}

const QString kDate = QStringLiteral("DATE");
const QString kGroup = QStringLiteral("GROUP");

// Gives a null string when the key has no string, which callers tell apart from an empty one;
// formatLine picks its form of command by that difference.
QString str(const PlistDict& d, const QString& key)
{
    const QString* s = d.string_ForKey(key);
    return s ? *s : QString();
}

// Links are followed again on every call, so a link that now points to another file yields the
// date of the new target.
std::optional<PlistDate> modificationDateOfPath(const QString& path)
{
    const QString resolved = resolveLinkPath(path);
    if (resolved.isNull())
        return std::nullopt;
    const ZBFileRefPtr file = ZBFileRef::fileRefWithPath(resolved);
    if (!file->fileExists())
        return std::nullopt;
    return file->modificationDate();
}

// The preference file's XML keeps whole seconds, so dates are compared at that resolution.
bool sameSecond(const PlistDate& a, const PlistDate& b)
{
    // Rounding down drops the fraction: 12.2 and 12.9 count as equal, while 12.9 and 13.0 do not.
    return std::floor(a.seconds) == std::floor(b.seconds);
}

// The form is checked before the dates, because the loops below dereference dictionaries that
// readShellTeXScanCache has vouched for.
bool storedResultIsCurrent(const PlistDict& stored)
{
    PlistArray dates;
    PlistArray groups;
    if (!readShellTeXScanCache(stored, &dates, &groups))
        return false;
    for (const PlistValue& v : dates) {
        const PlistDict& record = *v.dict();
        const PlistDate* was = record.date_ForKey(QStringLiteral("date"));
        const std::optional<PlistDate> now = modificationDateOfPath(str(record, QStringLiteral("path")));
        // A record without a date matches as long as the file is still absent; a file that has
        // appeared, vanished or changed its date makes the whole result stale.
        const bool good = (!was && !now) || (was && now && sameSecond(*was, *now));
        if (!good)
            return false;
    }
    // Results written before engine information existed are scanned again.
    for (const PlistValue& g : groups) {
        // One entry holding the RunName key is enough, even if its value is empty, since
        // probeTeXEngine sets the key before it runs anything. A result without any such entry is
        // scanned again.
        const PlistArray* infos = g.dict()->array_ForKey(QStringLiteral("fmt_infos"));
        for (int64_t i = 0; infos && i < infos->count(); ++i) {
            if (infos->dictionary_AtIndex(i)->contains(QStringLiteral("RunName")))
                return true;
        }
    }
    return false;
}

QString lastComponent(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? path : path.mid(slash + 1);
}

QString withoutExtension(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A dot in first place is not taken for an extension: "latex.fmt" gives "latex", but ".fmt"
    // stays whole.
    return dot > 0 ? name.left(dot) : name;
}

// The text after `marker` up to the next line feed; null when either is missing.
QString restOfLineAfter(const QString& text, const QString& marker)
{
    const qsizetype at = text.indexOf(marker);
    if (at < 0)
        return {};
    const qsizetype start = at + marker.size();
    const qsizetype lf = text.indexOf(QLatin1Char('\n'), start);
    if (lf < 0)
        return {};
    return text.mid(start, lf - start);
}

// The engine a format log names: "This is e-pTeX, ..." gives "eptex".
QString engineNameFromLog(const QString& logPath)
{
    QFile log(logPath);
    if (!log.open(QIODevice::ReadOnly))
        return {};
    const QByteArray head = log.read(0x600);
    if (!head.startsWith("This is "))
        return {};
    const QByteArray rest = head.mid(8);
    qsizetype end = 0;
    // The first word is cut at white space and still carries its punctuation, here "e-pTeX,". A
    // word longer than 256 bytes is refused as not being an engine name.
    while (end < rest.size() && end <= 256 && rest[end] != ' ' && rest[end] != '\t' && rest[end] != '\n' &&
           rest[end] != '\r')
        ++end;
    if (end == 0 || end > 256)
        return {};
    QString name;
    for (char c : rest.left(end)) {
        const char lower = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
        // Dropping everything but letters turns the printed name into the likely name of a program
        // file, so the hyphen and the comma vanish.
        if (lower >= 'a' && lower <= 'z')
            name.append(QLatin1Char(lower));
    }
    return name;
}

// Adds the records of one folder and calls itself for the folders inside. The name of the first
// folder below the start is passed down unchanged, so web2c/pdftex/a/x.fmt still gets "pdftex" as
// its "dir".
void scanWeb2cLevel(std::vector<PlistDict>* records, const QString& binFolder, const QString& folder,
                    const QString& subfolderName, int depth)
{
    QDir dir(folder);
    if (!dir.exists()) {
        syslog(LOG_ERR, "Couldn't list the folder %s", QFile::encodeName(folder).constData());
        return;
    }
    const QStringList names =
        dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString& name : names) {
        if (name.startsWith(QLatin1Char('.')))
            continue;
        const QString path = folder + QLatin1Char('/') + name;
        const QFileInfo info(path);
        if (info.isDir()) {
            if (depth < kMaxWeb2cDepth)
                scanWeb2cLevel(records, binFolder, path, subfolderName.isNull() ? name : subfolderName, depth + 1);
            continue;
        }
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        if (dot <= 0 || !name.endsWith(QLatin1String("fmt")))
            continue;
        // Formats ending in one of these encoding names get no record, so "platex-sjis.fmt" is
        // passed over while "platex.fmt" is kept.
        const QString format = name.left(dot);
        if (format.endsWith(QLatin1String("-euc")) || format.endsWith(QLatin1String("-jis")) ||
            format.endsWith(QLatin1String("-sjis")) || format.endsWith(QLatin1String("-utf8")))
            continue;
        PlistDict record;
        if (!subfolderName.isNull())
            record.set(QStringLiteral("dir"), subfolderName);
        // A program named like the format comes first and needs no option, as with "latex.fmt" and
        // a program "latex". The two fallbacks below find a program of another name, which then
        // has to be told the format with -fmt.
        QString engine = executableInFolder(binFolder, format);
        bool withOption = false;
        // For a link the name of its target is tried: "mylatex.fmt" pointing to "pdflatex.fmt"
        // gives the program "pdflatex" with the option "mylatex".
        if (engine.isNull() && info.isSymLink()) {
            const QString target = withoutExtension(lastComponent(info.symLinkTarget()));
            engine = executableInFolder(binFolder, target);
            withOption = !engine.isNull();
        }
        // Last comes the log beside the format file, named after the format, whose first words
        // tell which engine made it.
        if (engine.isNull()) {
            const QString program = engineNameFromLog(zformat(QStringLiteral("%@/%@.log"), folder, format));
            if (!program.isEmpty()) {
                engine = executableInFolder(binFolder, program);
                // A log may name the engine with a final k that the program file lacks: "pdftexk"
                // is tried first, then "pdftex".
                if (engine.isNull() && program.endsWith(QLatin1Char('k')))
                    engine = executableInFolder(binFolder, program.left(program.size() - 1));
            }
            withOption = !engine.isNull();
        }
        // Without a program there is no command to offer, so the format is left out without a
        // message.
        if (engine.isNull())
            continue;
        record.set(QStringLiteral("path"), engine);
        if (withOption)
            record.set(QStringLiteral("option"), format);
        records->push_back(std::move(record));
    }
}

// Packs a record into six fields parted by line feeds: sort key, command, "dir", "-kanji",
// "pdftex" and "RunName". The key comes first so that sorting whole lines orders them by subfolder
// and then by format. scanInstallation takes the fields apart by position, so both must change
// together.
QString formatLine(const PlistDict& record)
{
    const QString path = str(record, QStringLiteral("path"));
    QString command = path;
    // White space in the path would split the command in the wrong place, so such a path is put in
    // quotes.
    if (std::any_of(path.begin(), path.end(), [](QChar c) { return c.isSpace(); }))
        command = zformat(QStringLiteral("'%@'"), path);
    const QString dir = str(record, QStringLiteral("dir"));
    const QString kanji = str(record, QStringLiteral("-kanji"));
    const PlistValue pdf = record.value(QStringLiteral("pdftex"));
    const QString pdftex = pdf.boolean().value_or(false) ? QStringLiteral("YES") : QStringLiteral("");
    const QString runName = str(record, QStringLiteral("RunName"));
    const QString option = str(record, QStringLiteral("option"));
    if (!option.isNull()) {
        return zformat(QStringLiteral("%@ %@\n%@ -fmt=%@\n%@\n%@\n%@\n%@"), dir, option, command, option, dir, kanji,
                       pdftex, runName);
    }
    return zformat(QStringLiteral("%@ %@\n%@\n%@\n%@\n%@\n%@"), dir, lastComponent(path), command, dir, kanji, pdftex,
                   runName);
}

// Builds the group record of one installation in three passes: collect the formats of all trees,
// probe their engines, then merge the results into sorted lists.
PlistDict scanInstallation(const QString& bin, const QStringList& trees, const QString& name)
{
    std::vector<PlistDict> records;
    for (const QString& tree : trees)
        scanWeb2cLevel(&records, bin, tree + QStringLiteral("/web2c"), QString(), 0);

    QMap<QString, PlistDict> engines;
    const QString keys[] = {QStringLiteral("-kanji"), QStringLiteral("RunName"), QStringLiteral("pdftex")};
    for (PlistDict& record : records) {
        record.remove(QStringLiteral("-kanji"));
        // Many formats can share one engine under several link names. Keying the answers by the
        // resolved path means that a program already probed is not started again; its three
        // answers are copied instead.
        const QString engine = resolvedFolderPath(str(record, QStringLiteral("path")));
        const auto known = engines.constFind(engine);
        if (known != engines.constEnd()) {
            for (const QString& key : keys) {
                if (known->contains(key))
                    record.set(key, known->value(key));
                else
                    record.remove(key);
            }
            continue;
        }
        probeTeXEngine(&record);
        engines.insert(engine, record);
    }

    QStringList lines;
    for (const PlistDict& record : records) {
        const QString line = formatLine(record);
        // A path with a line feed in it would break the fields of the line.
        if (line.count(QLatin1Char('\n')) == 5)
            lines.append(line);
    }
    // The same format found in two trees gives two equal lines, of which one is kept. This
    // compares all six fields, so lines that differ in any of them both stay.
    lines.removeDuplicates();
    std::sort(lines.begin(), lines.end(), [](const QString& a, const QString& b) {
        // Names that differ just in case compare as equal at first; the exact comparison then
        // decides, which keeps the order the same from scan to scan.
        const int c = a.compare(b, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a < b;
    });
    PlistArray commands;
    PlistArray infos;
    for (const QString& line : lines) {
        // Field 0 served for sorting and is dropped. Both lists grow together, so entry i of
        // "fmt_infos" describes entry i of "commands"; readShellTeXScanCache refuses a group whose
        // counts differ.
        const QStringList f = line.split(QLatin1Char('\n'));
        commands.append(f[1]);
        infos.append(PlistDict{{QStringLiteral("dir"), f[2]},
                               {QStringLiteral("-kanji"), f[3]},
                               {QStringLiteral("pdftex"), f[4]},
                               {QStringLiteral("RunName"), f[5]}});
    }
    PlistDict group{
        {QStringLiteral("bin"), bin}, {QStringLiteral("commands"), commands}, {QStringLiteral("fmt_infos"), infos}};
    if (!name.isNull())
        group.set(QStringLiteral("name"), name);
    return group;
}

}  // namespace

void probeTeXEngine(PlistDict* record)
{
    // The defaults go in first, so that each early return below still leaves a complete record
    // with all three keys.
    record->set(QStringLiteral("-kanji"), QStringLiteral(""));
    record->set(QStringLiteral("RunName"), QStringLiteral(""));
    record->set(QStringLiteral("pdftex"), false);
    const QString path = str(*record, QStringLiteral("path"));
    const QString name = lastComponent(path);
    // Here the program is not started at all; its answers are filled in by hand.
    if (osVersion() >= 0x0A0800 && name == QLatin1String("pdfetex")) {
        record->set(QStringLiteral("pdftex"), true);
        record->set(QStringLiteral("RunName"), QStringLiteral("pdfTeX"));
        return;
    }
    if (name == QLatin1String("mptopdf"))
        return;
    ZSyncNSTask task(path);
    task.addArg(QStringLiteral("-help"));
    QByteArray out;
    QByteArray err;
    if (!task.run(&out, &err, false, kHelpTimeout) || out.isEmpty())
        return;
    // Help text with any byte above 0x7F is not parsed, and the defaults stay.
    if (std::any_of(out.begin(), out.end(), [](char c) { return (unsigned char)c > 0x7F; }))
        return;
    const QString help = QString::fromLatin1(out);
    if (help.contains(QLatin1String("\n-output-format=")))
        record->set(QStringLiteral("pdftex"), true);
    const QString kanjiLine = restOfLineAfter(help, QStringLiteral("\n-kanji=STRING"));
    if (!kanjiLine.isNull()) {
        // The 8 is the length of "(STRING=". For "(STRING=euc|jis)" with open at 0, close is 15,
        // and mid(8, 7) gives "euc|jis". Without a closing bracket the value stays empty.
        const qsizetype open = kanjiLine.indexOf(QLatin1String("(STRING="));
        const qsizetype close = open < 0 ? -1 : kanjiLine.indexOf(QLatin1Char(')'), open + 8);
        if (close >= 0)
            record->set(QStringLiteral("-kanji"), kanjiLine.mid(open + 8, close - open - 8));
    }
    const QString runLine = restOfLineAfter(help, QStringLiteral("\n  Run "));
    // The name is the word after "Run": a line "  Run pdfTeX on TEXNAME" gives "pdfTeX". A line
    // with no blank after the word is ignored.
    const qsizetype blank = runLine.isNull() ? -1 : runLine.indexOf(QLatin1Char(' '));
    if (blank >= 0)
        record->set(QStringLiteral("RunName"), runLine.left(blank));
}

// Starts the walk at depth 0. A null subfolderName lets the first folder level supply the name;
// any other value is used for all records.
void scanWeb2cFolder(std::vector<PlistDict>* records, const QString& binFolder, const QString& folder,
                     const QString& subfolderName)
{
    scanWeb2cLevel(records, binFolder, folder, subfolderName, 0);
}

bool addFileDateRecord(PlistArray* records, const QString& path)
{
    if (path.isNull())
        return false;
    const QString resolved = resolveLinkPath(path);
    if (resolved.isNull())
        return false;
    const ZBFileRefPtr file = ZBFileRef::fileRefWithPath(resolved);
    if (!file->fileExists() || file->isDirectory())
        return false;
    const std::optional<PlistDate> date = file->modificationDate();
    if (!date)
        return false;
    // The path is stored as given, not resolved, while the date is that of the target. A later
    // check can then notice a link that has been redirected.
    records->append(PlistDict{{QStringLiteral("path"), path}, {QStringLiteral("date"), *date}});
    return true;
}

// Both output pointers may be null. Groups are rebuilt from the known keys, so unknown keys of a
// stored result do not reach the caller.
bool readShellTeXScanCache(const PlistValue& result, PlistArray* outDates, PlistArray* outGroups)
{
    const PlistDict* dict = result.dict();
    if (!dict)
        return false;
    const PlistArray* dates = dict->array_ForKey(kDate);
    if (!dates)
        return false;
    // The dates are handed over before the remaining checks, so they are meaningful to the caller
    // just when the function returns true.
    if (outDates)
        *outDates = *dates;
    for (const PlistValue& v : *dates) {
        const PlistDict* d = v.dict();
        if (!d || !d->string_ForKey(QStringLiteral("path")))
            return false;
        // The date may be missing, which stands for a file that was absent, but a value of another
        // type spoils the whole result.
        if (d->contains(QStringLiteral("date")) && !d->date_ForKey(QStringLiteral("date")))
            return false;
    }
    const PlistArray* groups = dict->array_ForKey(kGroup);
    if (!groups)
        return false;
    PlistArray cleaned;
    for (const PlistValue& v : *groups) {
        const PlistDict* g = v.dict();
        if (!g)
            return false;
        PlistDict record;
        const QString* name = g->string_ForKey(QStringLiteral("name"));
        if (name)
            record.set(QStringLiteral("name"), *name);
        if (const QString* bin = g->string_ForKey(QStringLiteral("bin"))) {
            record.set(QStringLiteral("bin"), *bin);
        } else if (name) {
            // A group stored without a bin folder gets one looked up by its name; if that fails
            // too, the group is still accepted without the key.
            const QString bin2 = binPathForGroupName(*name);
            if (!bin2.isNull())
                record.set(QStringLiteral("bin"), bin2);
        }
        const PlistArray* commands = g->array_ForKey(QStringLiteral("commands"));
        if (!name || !commands)
            return false;
        for (const PlistValue& c : *commands) {
            if (!c.isString())
                return false;
        }
        record.set(QStringLiteral("commands"), *commands);
        if (const PlistArray* infos = g->array_ForKey(QStringLiteral("fmt_infos"))) {
            if (infos->count() != commands->count())
                return false;
            for (const PlistValue& i : *infos) {
                if (!i.isDict())
                    return false;
            }
            record.set(QStringLiteral("fmt_infos"), *infos);
        }
        cleaned.append(record);
    }
    if (outGroups)
        *outGroups = cleaned;
    // A usable result rests on at least two dated files, such as one kpsewhich and one ls-R, and
    // on at least one group.
    return dates->count() >= 2 && cleaned.count() >= 1;
}

std::optional<PlistDict> scanShellTeXFormats()
{
    ScanState& s = scanState();
    if (s.current)
        return s.stored;
    // The flag goes up before any work, so a nested call returns the stored result at once instead
    // of starting a second scan. It also stays up when there are no candidates, until something
    // forgets the check.
    s.current = true;
    if (s.stored && storedResultIsCurrent(*s.stored))
        return s.stored;

    const auto candidates = shellTeXCandidates();
    if (!candidates)
        return s.stored;
    // The candidate list may have just been computed, which forgets the check.
    s.current = true;
    // The flag is raised again after this call as well, so a reset made during it does not outlast
    // the scan.
    const QString chosen = shellTeXBinPath();
    s.current = true;

    std::vector<ZTeXCandidate> ordered;
    bool found = false;
    for (const ZTeXCandidate& c : *candidates) {
        // The first candidate with the chosen bin folder moves to the front and the others keep
        // their order, so its group leads the result.
        if (!found && !chosen.isNull() && c.bin == chosen) {
            ordered.insert(ordered.begin(), c);
            found = true;
        } else {
            ordered.push_back(c);
        }
    }
    // A chosen folder that is not among the candidates is scanned too, but last. It needs a name,
    // because readShellTeXScanCache refuses a group without one.
    if (!found && !chosen.isNull()) {
        QString name = QStringLiteral("PREFFERED");
        if (chosen.contains(QLatin1String("/pTeX.app/")))
            name = QStringLiteral("pTeX.app");
        else if (chosen.contains(QLatin1String("/UpTeX.app/")))
            name = QStringLiteral("UpTeX.app");
        ordered.push_back({name, chosen});
    }

    PlistArray dates;
    struct Kept {
        QString bin;
        QStringList trees;
        QString name;
    };
    std::vector<Kept> kept;
    for (const ZTeXCandidate& c : ordered) {
        // A bin folder without a kpsewhich file is dropped here. For the others its date is
        // recorded, so a replaced program leads to a new scan.
        if (!addFileDateRecord(&dates, zformat(QStringLiteral("%@/%@"), c.bin, QStringLiteral("kpsewhich"))))
            continue;
        const QStringList trees = texmfRootsForBinPath(c.bin);
        kept.push_back({c.bin, trees, c.name});
        // A tree without ls-R adds no date but is still scanned.
        for (const QString& tree : trees)
            addFileDateRecord(&dates, zformat(QStringLiteral("%@/%@"), tree, QStringLiteral("ls-R")));
    }
    PlistArray groups;
    QStringList handled;
    for (const Kept& k : kept) {
        // Two candidates may share a bin folder; the first one, with its name, wins.
        if (handled.contains(k.bin))
            continue;
        handled.append(k.bin);
        groups.append(scanInstallation(k.bin, k.trees, k.name));
    }
    s.stored = PlistDict{{kDate, dates}, {kGroup, groups}};
    s.current = true;
    return s.stored;
}

// The new result is not believed yet: the next scanShellTeXFormats compares its dates with the
// disk before using it.
void setShellTeXScanCache(const PlistValue& object)
{
    ScanState& s = scanState();
    if (const PlistDict* d = object.dict())
        s.stored = *d;
    s.current = false;
}

void clearShellTeXScanCache()
{
    scanState().stored.reset();
    scanState().current = false;
}

void forgetShellTeXScanValidation()
{
    scanState().current = false;
}

bool shellTeXScanIsCurrent()
{
    return scanState().current;
}

std::optional<QStringList> engineBinFolders()
{
    // Called for its effect on the shared state; the result is then read back through the form
    // check, which also guarantees that the commands are strings.
    scanShellTeXFormats();
    const ScanState& s = scanState();
    PlistArray dates;
    PlistArray groups;
    if (!s.stored || !readShellTeXScanCache(*s.stored, &dates, &groups))
        return std::nullopt;
    QStringList folders;
    QStringList seen;
    for (const PlistValue& g : groups) {
        const PlistArray* commands = g.dict()->array_ForKey(QStringLiteral("commands"));
        for (const PlistValue& c : *commands) {
            // The first part of a command is the engine's path. Cutting at the first blank would
            // break the paths that formatLine has quoted.
            const QString engine = splitFormatCommand(*c.string()).first();
            const qsizetype slash = engine.lastIndexOf(QLatin1Char('/'));
            if (slash <= 0)
                continue;
            const QString folder = engine.left(slash);
            // Accepts a folder ending in "bin" or lying below one: "/usr/texbin" and
            // "/opt/tex/bin/x86" pass, "/opt/tex/tools" does not.
            if (!folder.endsWith(QLatin1String("bin")) && !folder.contains(QLatin1String("/bin/")))
                continue;
            // The resolved form serves just to spot duplicates; the caller gets the folder as the
            // command spells it.
            const QString resolved = resolvedFolderPath(folder);
            if (seen.contains(resolved))
                continue;
            seen.append(resolved);
            folders.append(folder);
        }
    }
    return folders;
}
