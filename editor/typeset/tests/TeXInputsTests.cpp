/*
 * Checks how the bundled TeX input files get installed and whether the macros in them typeset.
 * Target folders are worked out first and then filled: the user's own tree is copied to directly,
 * a system tree through a request to a helper. The fixture puts a made-up TeX installation and
 * preferences folder in place and records the requests instead of sending them, so that tests can
 * compare them exactly. The last test does without the fixture: it runs the real platex and
 * pdvitype on a document with the styled markup and looks for its traces in the DVI.
 */
#include "TypesetTestSupport.h"

#include "ZBTeXBinPath.h"
#include "ZBTeXInputs.h"
#include "ZNSTask.h"
#include "ZError.h"
#include "ZProcessEnv.h"

#include <cstring>

#include <gtest/gtest.h>

using namespace ztypeset;

namespace {

const QString kInputs = QDir::cleanPath(QStringLiteral(ZB_TEST_DATA_DIR "/../../ZTeXInputs"));

// Copies the files directly in the folder, not those in subfolders. QFile::copy refuses to
// overwrite, hence the remove. A failed ASSERT_TRUE leaves only this function, so the caller
// carries on.
void copyFolder(const QString& from, const QString& to)
{
    QDir().mkpath(to);
    for (const QString& name : QDir(from).entryList(QDir::Files)) {
        QFile::remove(to + "/" + name);
        ASSERT_TRUE(QFile::copy(from + "/" + name, to + "/" + name));
    }
}

class TeXInputsFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        writeFile(fake.tree + "/web2c/platex.fmt", "fmt");
        prefs = fake.root + "/DefaultPrefs";
        source = prefs + "/Install/ZTeXInputs";
        copyFolder(kInputs, source);
        // An absent source folder lists no files, so the copy would do nothing and report no
        // failure; this line catches that.
        ASSERT_TRUE(QFileInfo(source + "/ZShellTeX.tex").isFile());
        writeFile(source + "/more/ZExtra.sty", "% extra\n");
        setDefaultPrefsFolderPath(prefs);
        // Answers true as if the job had been accepted, but copies nothing. The lambda holds this,
        // so TearDown has to take it out again before the fixture goes away.
        setSMJobSender([this](const PlistDict& request, const QString& title) {
            requests.push_back(request);
            titles.append(title);
            return true;
        });
        fake.install();
    }
    void TearDown() override
    {
        setSMJobSender(nullptr);
        setDefaultPrefsFolderPath(QString());
        useMachineTeX();
    }

    FakeTeX fake;
    QString prefs;
    QString source;
    std::vector<PlistDict> requests;
    QStringList titles;
};

TEST_F(TeXInputsFixture, UserTreeIsFilledWithoutTheHelper)
{
    QString given;
    const auto targets = texInputsTargets(&given);
    EXPECT_EQ(given, source);
    ASSERT_TRUE(targets);
    // Nothing is installed yet, so the target is the folder to be created, written with a closing
    // slash. An installed but outdated folder is returned without one, as further down.
    EXPECT_EQ(*targets, QStringList{fake.home + "/tex/ZTeXInputs/"});
    EXPECT_FALSE(texInputsAreUpToDate());

    installTeXInputsViaHelper();
    EXPECT_TRUE(requests.empty());
    EXPECT_TRUE(contentsEqualAtPath(source, fake.home + "/tex/ZTeXInputs"));
    EXPECT_TRUE(texInputsAreUpToDate());

    // One changed file makes its folder a target; the merge replaces that file only.
    const QString installed = fake.home + "/tex/ZTeXInputs";
    writeFile(installed + "/ZShellTeX.tex", "% old\n");
    // The extra file neither makes the folder outdated nor gets deleted. Comparing the two whole
    // folders would now report a difference, which is why only the replaced file is compared
    // below.
    writeFile(installed + "/Mine.tex", "% the user's own\n");
    EXPECT_EQ(texInputsTargets(), QStringList{installed});
    installTeXInputsViaHelper();
    EXPECT_TRUE(contentsEqualAtPath(source + "/ZShellTeX.tex", installed + "/ZShellTeX.tex"));
    EXPECT_TRUE(QFileInfo(installed + "/Mine.tex").exists());
    EXPECT_TRUE(texInputsAreUpToDate());
    EXPECT_TRUE(requests.empty());
}

TEST_F(TeXInputsFixture, SystemTreesGoThroughTheHelper)
{
    // An older copy in a system tree.
    copyFolder(kInputs, fake.sysTree);
    writeFile(fake.sysTree + "/ZShellTeX.tex", "% older macros\n");
    EXPECT_EQ(texInputsTargets(), QStringList{fake.sysTree});
    installTeXInputsViaHelper();
    ASSERT_EQ(requests.size(), 1u);
    const PlistDict expected{{"command", "ztexinputs"},
                             {"copysrc", source},
                             {"copytrgs", PlistArray{fake.sysTree}},
                             {"texbin", PlistArray{fake.bin}}};
    EXPECT_EQ(requests[0], expected);
    EXPECT_EQ(titles[0], localizedString("SMJob_CopyZTeXInputs"));
    // The comparison above would also succeed if the key gave an empty text on both sides.
    EXPECT_FALSE(titles[0].isEmpty());

    mktexlsrViaHelper();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1], (PlistDict{{"command", "mktexlsr"}, {"texbin", PlistArray{fake.bin}}}));
    EXPECT_EQ(titles[1], localizedString("SMJob_MakeTeXLSR"));

    // The application's own copy, found through TEXINPUTS, is no installed copy.
    QDir(fake.sysTree).removeRecursively();
    fake.sysTree = source;
    EXPECT_EQ(texInputsTargets(), QStringList{fake.home + "/tex/ZTeXInputs/"});
}

TEST_F(TeXInputsFixture, NothingWithoutScanOrDefaults)
{
    // No usable scan result: nothing to do, nothing sent.
    ZTeXBinTesting::setShellTeXGroupsResource(PlistDict{{"list", PlistArray{}}});
    // The bin path is forgotten and the scan cache cleared so that earlier results cannot answer.
    // Up to date then means that there is nothing to do, not that a current copy was found.
    ZTeXBinTesting::forgetBinPath();
    ZTeXBinTesting::setDefaultBinPath(fake.root + "/nothing");
    clearShellTeXScanCache();
    EXPECT_FALSE(engineBinFolders());
    EXPECT_TRUE(texInputsAreUpToDate());
    mktexlsrViaHelper();
    installTeXInputsViaHelper();
    EXPECT_TRUE(requests.empty());

    setDefaultPrefsFolderPath(fake.root + "/no-prefs");
    // Starts out non-null, so the check below shows that the call itself clears it.
    QString given = "unset";
    EXPECT_FALSE(texInputsTargets(&given));
    EXPECT_TRUE(given.isNull());
}

TEST(TeXInputs, ContentsEqual)
{
    QTemporaryDir d;
    writeFile(d.path() + "/a/x", "1");
    writeFile(d.path() + "/a/s/y", "2");
    writeFile(d.path() + "/b/x", "1");
    writeFile(d.path() + "/b/s/y", "2");
    EXPECT_TRUE(contentsEqualAtPath(d.path() + "/a", d.path() + "/b"));
    // Same length but different content, so comparing sizes would not be enough.
    writeFile(d.path() + "/b/s/y", "3");
    EXPECT_FALSE(contentsEqualAtPath(d.path() + "/a", d.path() + "/b"));
    // Put back first, so that the extra empty file is the only difference.
    writeFile(d.path() + "/b/s/y", "2");
    writeFile(d.path() + "/b/s/z", "");
    EXPECT_FALSE(contentsEqualAtPath(d.path() + "/a", d.path() + "/b"));
    EXPECT_FALSE(contentsEqualAtPath(d.path() + "/a/x", d.path() + "/a"));
    EXPECT_FALSE(contentsEqualAtPath(d.path() + "/a/x", d.path() + "/missing"));
}

// Every markup macro of the styled transfer, typeset by the real platex; the DVI shows the
// styles.
TEST(TeXInputs, StyledMarkupTypesetsWithPlatex)
{
    QTemporaryDir work;
    ASSERT_TRUE(setTeXInputsSearchFolder(kInputs));
    EXPECT_TRUE(environmentString("TEXINPUTS").startsWith(QDir::cleanPath(kInputs) + "//:"));
    // Box 0 is only measured and not shipped out: the widths arrive through \typeout on the
    // terminal, and the extended kanji are set once more in an \hbox to reach the DVI.
    const QByteArray doc =
        "\\input ZShellTeXAutoInclude\n"
        "\\documentclass{jarticle}\n"
        "\\begin{document}\n"
        "plain 普通\n"
        "{\\ZTeXBEGFace{B}太字 bold\\ZTeXENDFace}\n"
        "{\\ZTeXBEGFace{I}italic\\ZTeXENDFace}\n"
        "{\\ZTeXBEGFace{U}under\\ZTeXENDFace}\n"
        "{\\ZTeXBEGFace{O}outline\\ZTeXENDFace}\n"
        "{\\ZTeXBEGFace{S}shadow\\ZTeXENDFace}\n"
        "\\setbox0\\hbox{漢字漢字}\\typeout{WIDTH-P=\\the\\wd0}\n"
        "\\setbox0\\hbox{{\\ZTeXBEGFace{C}漢字漢字\\ZTeXENDFace}}\\typeout{WIDTH-C=\\the\\wd0}\n"
        "\\setbox0\\hbox{{\\ZTeXBEGFace{E}漢字漢字\\ZTeXENDFace}}\\typeout{WIDTH-E=\\the\\wd0}\n"
        "\\par\\hbox{{\\ZTeXBEGFace{E}漢字漢字\\ZTeXENDFace}}\n"
        "{\\ZTeXBEGSize{2.000}大きい\\ZTeXENDSize}\n"
        "{\\ZTeXBEGColor{0.000 1.000 1.000 0.000}赤 red\\ZTeXENDColor}\n"
        "{\\ZTeXBEGBack Vv{0.000 0.000 1.000 0.000}{0.000 0.000 0.000 0.000}back\\ZTeXENDBack}\n"
        "{\\ZTeXBEGBack vV{0.000 0.000 0.000 0.000}{1.000 0.000 0.000 0.000}{\\ZTeXBEGColor{0.000 1.000 1.000 0.000}"
        "{\\ZTeXBEGSize{1.500}{\\ZTeXBEGFace{BIU}nested\\ZTeXENDFace}\\ZTeXENDSize}\\ZTeXENDColor}\\ZTeXENDBack}\n"
        "\\end{document}\n";
    writeFile(work.path() + "/doc.xfer", doc);
    // platex writes doc.dvi into the current folder, here the temporary one. It is left again
    // below, before the folder is deleted at the end of the test.
    ASSERT_TRUE(changeCurrentDirectory(work.path()));
    QByteArray texOut;
    {
        ZSyncNSTask tex("/usr/bin/platex");
        // With these options an error ends the run at once instead of waiting at a prompt for
        // input.
        tex.addArgs("-interaction=nonstopmode", "-halt-on-error", "-kanji=utf8", "doc.xfer");
        QByteArray err;
        ASSERT_TRUE(tex.run(&texOut, &err, false, 300)) << texOut.toStdString();
    }
    QByteArray dvi;
    {
        ZSyncNSTask reader("/usr/bin/pdvitype");
        reader.addArg("doc.dvi");
        QByteArray err;
        ASSERT_TRUE(reader.run(&dvi, &err, false, 120));
    }
    ASSERT_TRUE(changeCurrentDirectory("/"));
    const QString text = QString::fromLatin1(dvi);
    // TeX states font scaling in thousandths, so the size factor 2.000 shows up as "scaled 2000".
    for (const char* expected : {
             "cmbx10", "goth10",                           // bold Latin and kanji
             "cmti10",                                     // italic
             "cmbxti10",                                   // bold italic, nested
             "min10 scaled 2000",                          // twice the size
             "'color push cmyk 0.000 1.000 1.000 0.000'",  // colour
             "'color push cmyk 0.000 0.000 1.000 0.000'",  // background
             "'color push cmyk 1.000 0.000 0.000 0.000'",  // frame
             "'color push gray 1'",                        // outline
             "'color push gray 0.6'",                      // shadow
             "setrule",                                    // underline, background
         }) {
        EXPECT_TRUE(text.contains(QString::fromLatin1(expected))) << expected;
    }
    // Condensed kanji stand closer than plain ones, extended ones further apart.
    auto width = [&](const char* key) {
        const QString log = QString::fromUtf8(texOut);
        const qsizetype at = log.indexOf(QString::fromLatin1(key));
        const qsizetype end = log.indexOf(QLatin1String("pt"), at);
        // From "WIDTH-P=40.0pt" this cuts out 40.0, the part between the key and the next "pt"; -1
        // marks a key that was not printed.
        return at < 0 || end < 0 ? -1.0
                                 : log.mid(at + qsizetype(strlen(key)), end - at - qsizetype(strlen(key))).toDouble();
    };
    const double plain = width("WIDTH-P=");
    EXPECT_GT(plain, 0);
    EXPECT_LT(width("WIDTH-C="), plain);
    EXPECT_GT(width("WIDTH-E="), plain);
    // A push without its pop would let a colour run on into the text after it.
    EXPECT_EQ(text.count("'color pop'"), text.count("'color push"));
}

}  // namespace
