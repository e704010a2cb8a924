/*
 * Gathers the settings a helper works with: the system's TeX folders, asked from kpsewhich, next
 * to fixed labels, versions and install folders. systemConfig runs kpsewhich once per query and
 * resolves the folders it names, so later comparisons are made between real paths. forProcess
 * starts from that result and may lay the values of a test file over it. A missing kpsewhich or a
 * failed query leaves the matching fields empty instead of stopping, so code that uses the config
 * has to cope with empty values.
 */
#include "ZBHelperConfig.h"

#include "PlistCodec.h"
#include "ZBHelperFiles.h"
#include "ZBSMJobWire.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdlib>

#include <unistd.h>

namespace {

// The candidates are absolute paths, so PATH has no say in which program is run. The first one
// that passes isTrustedTool wins.
QString findKpsewhich()
{
    for (const char* candidate : {"/usr/bin/kpsewhich", "/usr/local/bin/kpsewhich"}) {
        const QString path = QString::fromLatin1(candidate);
        if (isTrustedTool(path))
            return path;
    }
    return {};
}

// An empty result covers several cases alike: no kpsewhich, a run that failed or took longer than
// 60 seconds, and a variable without a value.
QString varValue(const QString& kpsewhich, const char* name)
{
    if (kpsewhich.isEmpty())
        return {};
    const ZBToolResult r = runHelperTool(kpsewhich, {QStringLiteral("-var-value"), QString::fromLatin1(name)},
                                         {QStringLiteral("PATH=/usr/bin:/bin"), QStringLiteral("LC_ALL=C")}, 60);
    if (!r.succeeded())
        return {};
    return QString::fromLocal8Bit(r.out).trimmed();
}

QString resolvedFolder(const QString& path)
{
    // canonicalFilePath is empty for a path that does not exist; such a path is kept as given
    // rather than lost.
    const QString c = QFileInfo(path).canonicalFilePath();
    return c.isEmpty() ? path : c;
}

QStringList stringsOf(const PlistDict& dict, const char* key)
{
    QStringList out;
    if (const PlistArray* a = dict.array_ForKey(key)) {
        for (const PlistValue& v : *a) {
            // Entries that are not strings are passed over, so the list can be shorter than the
            // array.
            if (const QString* s = v.string())
                out.append(*s);
        }
    }
    return out;
}

}  // namespace

QString ZBHelperConfig::label(ZBHelperKind kind)
{
    return kind == ZBHelperKind::Editor ? QStringLiteral("Morvane.SMJobHelper2")
                                        : QStringLiteral("Galvora.SMJobHelper");
}

QString ZBHelperConfig::bundleVersion(ZBHelperKind kind)
{
    return kind == ZBHelperKind::Editor ? QStringLiteral("6022051") : QStringLiteral("5022030");
}

QStringList ZBHelperConfig::oldHelperLabels(ZBHelperKind kind)
{
    if (kind == ZBHelperKind::Editor)
        return {QStringLiteral("Morvane.SMJobHelper")};
    return {};
}

ZBHelperConfig ZBHelperConfig::systemConfig(ZBHelperKind kind)
{
    ZBHelperConfig c;
    c.kind = kind;
    const QString kpsewhich = findKpsewhich();
    const QString bin = varValue(kpsewhich, "SELFAUTOLOC");
    c.texBin = bin.isEmpty() ? QString() : resolvedFolder(bin);
    for (const char* tree : {"TEXMFLOCAL", "TEXMFDIST"}) {
        const QString t = varValue(kpsewhich, tree);
        // An answer such as "{/a,/b}" or "/a:/b" names several folders and cannot serve as one
        // tree.
        if (!t.isEmpty() && !t.contains(QLatin1Char('{')) && !t.contains(QLatin1Char(':')))
            c.texTrees.append(resolvedFolder(t));
    }
    const QString local = varValue(kpsewhich, "TEXMFLOCAL");
    if (!local.isEmpty())
        c.localFonts = resolvedFolder(local) + QStringLiteral("/fonts");
    const QString dist = varValue(kpsewhich, "TEXMFDIST");
    for (const QString& tree : {local, dist}) {
        if (!tree.isEmpty())
            c.fontMapFolders.append(resolvedFolder(tree) + QStringLiteral("/fonts/map/dvipdfmx/ptex-fontmaps"));
    }
    c.ztexInputs = QStringLiteral(ZB_HELPER_SHARE_DIR "/morvane/ZTeXInputs");
    c.fontFolders = {QStringLiteral("/usr/local/share/fonts"), QStringLiteral("/usr/share/fonts")};
    c.helperFolder = installedHelperFolder();
    c.policyFolder = installedPolicyFolder();
    return c;
}

ZBHelperConfig ZBHelperConfig::forProcess(ZBHelperKind kind)
{
    ZBHelperConfig c = systemConfig(kind);
    // Only root itself may point a helper at other trees; pkexec clears the environment, and a
    // helper it started never reads the setting even if one got through.
    const char* path = std::getenv(kHelperTestConfigVariable);
    if (path && *path && ::getuid() == 0 && !std::getenv("PKEXEC_UID"))
        c.applyTestConfigFile(QFile::decodeName(path));
    return c;
}

// Each key replaces its field only when it is found; the other fields keep the system's values.
bool ZBHelperConfig::applyTestConfigFile(const QString& path)
{
    const PlistReadResult read = readPlistFile(path);
    const PlistDict* d = read.value.dict();
    if (!d)
        return false;
    if (const QString* s = d->string_ForKey("TeXBin"))
        texBin = resolvedFolder(*s);
    if (d->array_ForKey("TeXTrees")) {
        texTrees.clear();
        for (const QString& t : stringsOf(*d, "TeXTrees"))
            texTrees.append(resolvedFolder(t));
        // Keeps mktexlsr on the same trees as the copies. With no folder arguments it would work
        // on the system's own list.
        mktexlsrTrees = texTrees;
    }
    if (const QString* s = d->string_ForKey("ZTeXInputs"))
        ztexInputs = resolvedFolder(*s);
    if (const QString* s = d->string_ForKey("LocalFonts"))
        localFonts = *s;
    if (d->array_ForKey("FontFolders"))
        fontFolders = stringsOf(*d, "FontFolders");
    if (d->array_ForKey("FontMapFolders"))
        fontMapFolders = stringsOf(*d, "FontMapFolders");
    if (const QString* s = d->string_ForKey("HelperFolder"))
        helperFolder = *s;
    if (const QString* s = d->string_ForKey("PolicyFolder"))
        policyFolder = *s;
    return true;
}

QStringList ZBHelperConfig::toolEnvironment() const
{
    QString path = QStringLiteral("/usr/sbin:/usr/bin:/sbin:/bin");
    // The TeX folder goes first so that TeX's scripts find their companion programs in the same
    // installation. "/opt/tex/bin" gives "/opt/tex/bin:/usr/sbin:/usr/bin:/sbin:/bin". Without a
    // TeX folder no leading colon may be left, as an empty PATH entry means the current folder.
    if (!texBin.isEmpty())
        path = texBin + QLatin1Char(':') + path;
    return {QStringLiteral("PATH=") + path, QStringLiteral("HOME=/root"), QStringLiteral("LC_ALL=C"),
            QStringLiteral("LANG=C")};
}
