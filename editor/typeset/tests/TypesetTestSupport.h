// A fake TeX installation: a bin folder whose kpsewhich and engines are small scripts, and a
// texmf tree with a web2c folder. The engines count their "-help" runs in a file.
#pragma once

#include "ZBTeXBinPath.h"
#include "ZBTeXFormat.h"
#include "ZBTeXFormatScan.h"

#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace ztypeset {

using ztest::writeFile;

// The folder is deleted together with this object, while install() changes settings of the whole
// process. A test therefore keeps the object alive as long as the fake installation is in use and
// calls useMachineTeX() afterwards.
struct FakeTeX {
    QTemporaryDir dir;
    QString root;
    QString bin;
    QString tree;
    QString home;     // the fake TEXMFHOME
    QString sysTree;  // where kpsewhich says an installed ZShellTeX.tex lies, when one is there

    FakeTeX()
    {
        root = dir.path();
        bin = root + "/tl/bin";
        tree = root + "/tl/texmf-dist";
        home = root + "/home/texmf";
        sysTree = root + "/tl/texmf-local/tex/ZTeXInputs";
        QDir().mkpath(bin);
        QDir().mkpath(tree + "/web2c");
        QDir().mkpath(root + "/home");
        // The search path printed by the kpsewhich script marks this tree with "!!", which in
        // kpathsea means that only the ls-R database is consulted.
        writeFile(tree + "/ls-R", "% ls-R\n");
        // The script answers by its first argument alone. For ZShellTeX.tex it looks in sysTree
        // first and then below home, so an installed copy in sysTree wins when both exist. With
        // neither file, or with any other question, it exits with 1 and prints nothing.
        const QByteArray kpse = "#!/bin/sh\n"
                                "case \"$1\" in\n"
                                "  -show-path=web2c\\ files) echo \"" +
                                home.toUtf8() + "/web2c:!!" + tree.toUtf8() +
                                "/web2c\" ;;\n"
                                "  -var-value=TEXMFHOME) echo \"" +
                                home.toUtf8() +
                                "\" ;;\n"
                                "  ZShellTeX.tex)\n"
                                "    for f in \"" +
                                sysTree.toUtf8() + "/ZShellTeX.tex\" \"" + home.toUtf8() +
                                "/tex/ZTeXInputs/ZShellTeX.tex\"; do\n"
                                "      if [ -f \"$f\" ]; then echo \"$f\"; exit 0; fi\n"
                                "    done\n"
                                "    exit 1 ;;\n"
                                "  *) exit 1 ;;\n"
                                "esac\n";
        writeFile(bin + "/kpsewhich", kpse, true);
        // Two engines offer -kanji, one offers -output-format and the last offers neither, so a
        // scan meets each kind of help text.
        addEngine("platex", "e-pTeX", true, false);
        addEngine("eptex", "e-pTeX", true, false);
        addEngine("pdftex", "pdfTeX", false, true);
        addEngine("mptopdf", "mptopdf", false, false);
    }

    // Writes a script that prints a fixed help text. It does not look at its arguments, so any run
    // of the engine, not just one with "-help", adds a line to help-runs.
    void addEngine(const QString& name, const QString& runName, bool kanji, bool pdf)
    {
        QByteArray help = "Usage: " + name.toUtf8() +
                          " [OPTION]... [TEXNAME[.tex]] [COMMANDS]\n"
                          "  Run " +
                          runName.toUtf8() +
                          " on TEXNAME, usually creating TEXNAME.dvi.\n"
                          "-fmt=NAME               use NAME instead of program name or %&format.\n";
        // The list in parentheses has the same form, names separated by "|", as the encoding list
        // of a ZBTeXFormat.
        if (kanji)
            help += "-kanji=STRING           set Japanese encoding (STRING=euc|jis|sjis|utf8)\n";
        if (pdf)
            help += "-output-format=FORMAT   use FORMAT for job output; FORMAT is `dvi' or `pdf'\n";
        // The quotes around 'HELP' stop the shell from expanding the text. Without them the
        // backquote in "`dvi'" would start a command substitution and break the script.
        const QByteArray script = "#!/bin/sh\n"
                                  "echo x >> \"" +
                                  root.toUtf8() +
                                  "/help-runs\"\n"
                                  "cat <<'HELP'\n" +
                                  help + "HELP\n";
        writeFile(bin + "/" + name, script, true);
    }

    // Each run appends the line "x", so three runs give three line ends and the result 3. Before
    // the first run the file does not exist and the count is 0.
    int helpRuns() const
    {
        QFile f(root + "/help-runs");
        return f.open(QIODevice::ReadOnly) ? int(f.readAll().count('\n')) : 0;
    }

    // The installation becomes the only candidate and the chosen bin folder.
    void install() const
    {
        ZTeXBinTesting::forgetBinPath();
        // Neither folder is created by the constructor, so a search below these roots finds no
        // real TeX of the machine.
        ZTeXBinTesting::setSearchRoots(root + "/no-texlive", root + "/no-apps");
        ZTeXBinTesting::setShellTeXGroupsResource(
            PlistDict{{"list", PlistArray{PlistDict{{"name", "fake"}, {"bin", bin}}}}});
        ZTeXBinTesting::setDefaultBinPath(bin);
        // The scan cache and the group list outlive a test. Both are emptied so that results from
        // an earlier installation are not taken for this one.
        clearShellTeXScanCache();
        shellTeXGroupListHolder().setList(nullptr);
    }
};

// Back to the machine's own TeX and the application's resources.
inline void useMachineTeX()
{
    // Takes the same steps as FakeTeX::install(), with the machine's values. A setting added to
    // one of the two functions has to be added to the other, or it leaks into later tests.
    ZTeXBinTesting::forgetBinPath();
    ZTeXBinTesting::setSearchRoots("/usr/local/texlive", QString());
    ZTeXBinTesting::setShellTeXGroupsResource(PlistValue());
    ZTeXBinTesting::setDefaultBinPath(kDefaultTeXBinPath);
    clearShellTeXScanCache();
    shellTeXGroupListHolder().setList(nullptr);
}

// Returns the first group with this bin folder, or null when "GROUP" is missing or no group
// matches. The pointer leads into result, so it must not be used after result is gone.
inline const PlistDict* groupWithBin(const PlistDict& result, const QString& bin)
{
    const PlistArray* groups = result.array_ForKey("GROUP");
    // The null test stands in the loop condition, so a missing list simply means no rounds.
    // Entries that are not dictionaries or have no "bin" are passed over.
    for (int64_t i = 0; groups && i < groups->count(); ++i) {
        const PlistDict* g = groups->dictionary_AtIndex(i);
        if (g && g->string_ForKey("bin") && *g->string_ForKey("bin") == bin)
            return g;
    }
    return nullptr;
}

// The format info of the command, null when the group has no such command.
inline const PlistDict* infoOfCommand(const PlistDict& group, const QString& command)
{
    const PlistArray* commands = group.array_ForKey("commands");
    const PlistArray* infos = group.array_ForKey("fmt_infos");
    // The two arrays run in parallel: the info at index i belongs to the command at index i. A
    // group with the command but without "fmt_infos" also gives null.
    for (int64_t i = 0; commands && i < commands->count(); ++i) {
        if (*commands->string_AtIndex(i) == command)
            return infos ? infos->dictionary_AtIndex(i) : nullptr;
    }
    return nullptr;
}

}  // namespace ztypeset
