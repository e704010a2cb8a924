/*
 * Reads the TeX installation's kanji-embedding setting, finds the map families whose fonts are
 * really present, and has the job helper change the setting. The work starts from texBinPath():
 * kpsewhich in that folder gives the TeX trees, and updmap-sys there, or updmap.cfg below a tree,
 * gives the current value. The trees lead to family folders, whose map files are checked line by
 * line against the installed fonts. Results of font look-ups stay in the object, while the outcome
 * of installing the helper is shared by the whole process.
 */
#include "ZBPDFKanjiEmbed.h"

#include "TeXBinFolders.h"
#include "ZBFileRef.h"
#include "ZBLSR_Reader.h"
#include "ZBSMJob.h"
#include "ZNSTask.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// A variable of the TeX installation's configuration, through its kpsewhich.
QString kanjiEmbedVarValue(const QString& name)
{
    // Empty covers every failure here: no TeX folder, no executable kpsewhich, a failed run, or a
    // value that is not one plain folder. Callers then skip the tree or fall back to another path.
    const QString bin = texBinPath();
    const QString kpsewhich = bin.isEmpty() ? QString() : bin + QStringLiteral("/kpsewhich");
    if (kpsewhich.isEmpty() || !QFileInfo(kpsewhich).isExecutable())
        return {};
    ZSyncNSTask task(kpsewhich);
    task.addArgs(QStringLiteral("-var-value"), name);
    QByteArray out;
    if (!task.run(&out, nullptr, false, 10.0))
        return {};
    const QString value = QString::fromLocal8Bit(out).trimmed();
    // A list or a brace expansion is no single folder.
    if (value.contains(u'{') || value.contains(u':'))
        return {};
    return value;
}

QString kanjiEmbedResolvedBin()
{
    const QString bin = texBinPath();
    if (bin.isEmpty())
        return {};
    // canonicalFilePath() is empty for a path that does not exist, so the unresolved path is kept
    // rather than lost.
    const QString resolved = QFileInfo(bin).canonicalFilePath();
    return resolved.isEmpty() ? bin : resolved;
}

// -1 not tried yet, else whether the helper could be had in this process.
int& kanjiEmbedHelperState()
{
    // Returned by reference so that setupForType_title can store its result here for later calls,
    // also those on other objects.
    static int state = -1;
    return state;
}

}  // namespace

std::optional<QString> parseKanjiEmbedLine(const QString& text, const QString& separator)
{
    if (text.isEmpty())
        return std::nullopt;
    // The separator is part of the key, so a longer option name that merely starts with jaEmbed
    // does not match. With "=" the line "jaEmbed=abc (note)" gives "abc"; with " " the line
    // "jaEmbed abc" gives the same. The first matching line wins, whichever of the two names it
    // uses, and an empty value is still returned as a value.
    const QString keys[] = {QStringLiteral("jaEmbed") + separator, QStringLiteral("kanjiEmbed") + separator};
    for (const QString& line : text.split(u'\n')) {
        for (const QString& key : keys) {
            if (!line.startsWith(key))
                continue;
            QString value = line.mid(key.size());
            if (const qsizetype space = value.indexOf(u' '); space >= 0)
                value.truncate(space);
            value.remove(u'\r');
            return value;
        }
    }
    return std::nullopt;
}

QString texRootFromBin(const QString& bin)
{
    QString resolved = QFileInfo(bin).canonicalFilePath();
    if (resolved.isEmpty())
        resolved = bin;
    // The added slash lets a path that ends in "/bin" match too: "/usr/bin" gives "/usr", and
    // "/opt/tex/bin/arch" is cut at 8 to "/opt/tex". The last match is taken, so an earlier "bin"
    // folder in the path stays part of the root.
    const qsizetype at = (resolved + u'/').lastIndexOf(QStringLiteral("/bin/"));
    if (at < 0)
        return {};
    // A match at 0 would cut to an empty string, which callers read as no root.
    return at == 0 ? QStringLiteral("/") : resolved.left(at);
}

ZBPDFKanjiEmbed::ZBPDFKanjiEmbed()
    : mRegEx_Parcent(QStringLiteral("\\s*%.*$")), mRegEx_Separate(QStringLiteral("^(\\S+)\\s+(\\S+)\\s+(\\S+)$"))
{
}

QString ZBPDFKanjiEmbed::updmapConfigPath()
{
    // The installation's own answer comes first; the path built from the binary folder is used
    // when kpsewhich gives no single folder.
    const QString config = kanjiEmbedVarValue(QStringLiteral("TEXMFSYSCONFIG"));
    if (!config.isEmpty())
        return config + QStringLiteral("/web2c/updmap.cfg");
    const QString root = texRootFromBin(kanjiEmbedResolvedBin());
    return root.isEmpty() ? QString() : root + QStringLiteral("/texmf-config/web2c/updmap.cfg");
}

std::optional<QString> ZBPDFKanjiEmbed::currentType(bool useUpdmapSys)
{
    if (useUpdmapSys) {
        const QString bin = texBinPath();
        const QString tool = bin + QStringLiteral("/updmap-sys");
        if (bin.isEmpty() || !QFileInfo(tool).isExecutable())
            return std::nullopt;
        // The newer name first; an installation that only knows the older one says nothing
        // for it.
        for (const char* option : {"jaEmbed", "kanjiEmbed"}) {
            ZSyncNSTask task(tool);
            task.addArgs(QStringLiteral("--showoption"), QString::fromLatin1(option));
            QByteArray out;
            // A run that fails ends the query without trying the older name. Only a run that
            // succeeds without a matching line moves on to it, and the time limit applies to each
            // run.
            if (!task.run(&out, nullptr, true, 60.0))
                return std::nullopt;
            if (std::optional<QString> value = parseKanjiEmbedLine(QString::fromLatin1(out), QStringLiteral("=")))
                return value;
        }
        return std::nullopt;
    }
    const QString path = updmapConfigPath();
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return parseKanjiEmbedLine(QString::fromLatin1(file.readAll()), QStringLiteral(" "));
}

QStringList ZBPDFKanjiEmbed::fontMapFolders()
{
    QStringList folders;
    for (const char* tree : {"TEXMFLOCAL", "TEXMFDIST"}) {
        const QString root = kanjiEmbedVarValue(QString::fromLatin1(tree));
        if (root.isEmpty())
            continue;
        for (const char* maps : {"/fonts/map/dvipdfmx/ptex-fontmaps", "/fonts/map/dvipdfmx/jfontmaps"}) {
            const QString folder = root + QString::fromLatin1(maps);
            // Both variables can name the same tree, so a folder already listed is not added
            // again.
            if (QFileInfo(folder).isDir() && !folders.contains(folder))
                folders.append(folder);
        }
    }
    return folders;
}

std::optional<QStringList> ZBPDFKanjiEmbed::availableTypes()
{
    const QString bin = kanjiEmbedResolvedBin();
    if (bin.isEmpty() || !QFileInfo(bin + QStringLiteral("/updmap-sys")).isExecutable())
        return std::nullopt;
    QStringList families;
    for (const QString& folder : fontMapFolders()) {
        const QStringList entries = QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
        for (const QString& entry : entries) {
            // noEmbed is a value of the option, not a family with fonts. Only accepted families
            // are in the list, so one whose maps fail in the local tree gets another chance in the
            // next folder.
            if (entry.startsWith(u'.') || entry == QLatin1String("noEmbed") || families.contains(entry))
                continue;
            const QDir family(folder + u'/' + entry);
            for (const QString& name : family.entryList(QDir::Files, QDir::Name)) {
                // One valid map is enough for the family, so the rest of its files are not read.
                if (is_ValidMapFile(family.filePath(name))) {
                    families.append(entry);
                    break;
                }
            }
        }
    }
    if (families.isEmpty())
        return std::nullopt;
    return families;
}

bool ZBPDFKanjiEmbed::is_ValidMapFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QString text = QString::fromLatin1(file.readAll());
    for (QString line : text.split(u'\n')) {
        line.remove(u'\r');
        if (line.isEmpty() || line.startsWith(u'%'))
            continue;
        // The comment goes together with the blanks before it, because the pattern for three
        // fields allows no blank at the end of the line.
        line.remove(mRegEx_Parcent);
        const QRegularExpressionMatch m = mRegEx_Separate.match(line);
        if (!m.hasMatch() || m.captured(3).isEmpty())
            continue;
        // The third field is reduced to a bare file name: ":0:abc.ttc/AJ16" loses everything from
        // the slash, then everything up to the last colon, and leaves "abc.ttc".
        QString name = m.captured(3);
        if (const qsizetype slash = name.indexOf(u'/'); slash >= 0)
            name.truncate(slash);
        if (const qsizetype colon = name.lastIndexOf(u':'); colon >= 0)
            name = name.mid(colon + 1);
        if (name.isEmpty())
            continue;
        // Misses are remembered as well as hits, since many maps name the same fonts. An answer
        // holds for the life of the object, so fonts added later are seen by a new one.
        if (auto known = mFileCache.find(name); known != mFileCache.end()) {
            if (known->second)
                return true;
            continue;
        }
        const QFileInfo parts(name);
        const QString suffix = parts.suffix();
        // The look-up takes name and suffix apart: "a.b.otf" becomes "a.b" and "otf", the extra 1
        // being the dot.
        const QString base = suffix.isEmpty() ? name : name.left(name.size() - suffix.size() - 1);
        const ZBFileRefPtr found = lsRFindFile(base, suffix, true);
        bool have = false;
        if (found) {
            const QFileInfo info(found->filePath());
            // An entry that was found may be a dangling link, for which canonicalFilePath() is
            // empty; it must lead to a regular file to count.
            const QString real = info.canonicalFilePath();
            have = !real.isEmpty() && QFileInfo(real).isFile();
        }
        mFileCache[name] = have;
        if (have)
            return true;
    }
    return false;
}

bool ZBPDFKanjiEmbed::setupForType_title(const QString& type, const QString& title)
{
    int& state = kanjiEmbedHelperState();
    // The installation is tried once per process. A failure is remembered too, so later calls
    // return false without asking again.
    if (state < 0)
        state = ZBSMJob::smJob()->installSMJobHelper() ? 1 : 0;
    if (state == 0)
        return false;
    return ZBSMJob::smJob()->pdfKanjiEmbedForTeXBin_type_title(kanjiEmbedResolvedBin(), type, title);
}
