// The kanji embedding of dvipdfmx's maps: reading the option, the families the TeX
// installation has fonts for, and the map-file check.
#include "TeXBinFolders.h"
#include "ZBPDFKanjiEmbed.h"
#include "Bundle.h"
#include "ZBCachePrefsDict.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Checks how a kanji embedding option is parsed from text, how a TeX root is derived from its bin
// folder, and which map files are accepted. The parsing test needs no set-up. The map-file test
// runs in a fixture that first points the preference cache at a temporary folder, then sets the
// resource folder and chooses the TeX bin folder. Teardown resets the cache path before deleting
// that folder, so the path never outlives it.
class PDFKanjiEmbed : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        sCache = new QTemporaryDir;
        setCachePrefsFolderPath(sCache->path());
        setMainBundleResourcePath(QStringLiteral(ZB_GALVORA_RESOURCE_DIR));
        chooseDefaultTeXBinPath();
    }
    static void TearDownTestSuite()
    {
        resetCachePrefsFolderPath();
        delete sCache;
    }
    static inline QTemporaryDir* sCache = nullptr;
};

TEST(PDFKanjiEmbedLines, TheOptionsValue)
{
    struct Case {
        const char* text;
        const char* separator;
        const char* value;  // null: none
    };
    // The key has to begin its line: " kanjiEmbed ipaex" gives no value because of the leading
    // space. The value ends at the blank before "(default)" or at the carriage return, so "jaEmbed
    // haranoaji\r\n" gives just "haranoaji".
    for (const Case& c : {Case{"jaEmbed=noEmbed (default)\n", "=", "noEmbed"},
                          Case{"  /etc/texmf/web2c/updmap.cfg\nkanjiEmbed=ipaex (default)\n", "=", "ipaex"},
                          Case{"# comment\nkanjiEmbed noEmbed\n", " ", "noEmbed"},
                          Case{"jaEmbed haranoaji\r\njaVariant -04\n", " ", "haranoaji"},
                          Case{"updmap [WARNING]: unknown option: kanjiEmbed\n", "=", nullptr},
                          Case{" kanjiEmbed ipaex\n", " ", nullptr}, Case{"", "=", nullptr}}) {
        const std::optional<QString> v =
            parseKanjiEmbedLine(QString::fromLatin1(c.text), QString::fromLatin1(c.separator));
        if (c.value) {
            EXPECT_EQ(v, QString::fromLatin1(c.value)) << c.text;
        } else {
            EXPECT_FALSE(v) << c.text;
        }
    }
    // The last two components, bin and the platform, are dropped; a path without that ending gives
    // an empty string.
    EXPECT_EQ(texRootFromBin(QStringLiteral("/usr/local/texlive/2016/bin/x86_64-darwin")),
              QStringLiteral("/usr/local/texlive/2016"));
    EXPECT_EQ(texRootFromBin(QStringLiteral("/opt/tex/texbin")), QString());
    // A link to a bin folder takes the folder it names.
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("texlive/2016/bin/x86_64-linux")));
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("texlive/2016/bin/x86_64-linux")),
                            dir.filePath(QStringLiteral("texbin"))));
    // The expected path is made canonical too, because the temporary folder may itself lie behind
    // a link.
    EXPECT_EQ(texRootFromBin(dir.filePath(QStringLiteral("texbin"))),
              QDir(dir.filePath(QStringLiteral("texlive/2016"))).canonicalPath());
}

TEST_F(PDFKanjiEmbed, MapFileLines)
{
    QTemporaryDir dir;
    struct Case {
        const char* text;
        bool valid;
    };
    // An accepted line has three fields, and the font may carry a ":1:" prefix or an "/AJ16"
    // suffix. A fourth field spoils the line unless it starts with %.
    const Case cases[] = {
        {"rml H ipaexm.ttf\n", true},
        {"rml\tH\tipaexm.ttf %!PS IPAexMincho\n", true},
        {"% rml H ipaexm.ttf\n", false},
        {"rml H ipaexm.ttf extra\n", false},
        {"rml ipaexm.ttf\n", false},
        {"rml H :1:HaranoAjiMincho-Regular.otf\n", true},
        {"rml H HaranoAjiMincho-Regular.otf/AJ16\n", true},
        {"rml H HiraMinProN-W3.otf/AJ16\nrmlv V :1:HiraginoSans-W3.ttc\n", false},
        {"\n\nrml H nothere.ttf\ngbm H ipaexg.ttf\n", true},
    };
    int n = 0;
    for (const Case& c : cases) {
        const QString path = dir.filePath(QStringLiteral("m%1.map").arg(n++));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.text);
        // Closing flushes the text to disk before the check opens the file by its path.
        f.close();
        // A new object and a new file name for each case keep one result from answering for the
        // next.
        ZBPDFKanjiEmbed embed;
        EXPECT_EQ(embed.is_ValidMapFile(path), c.valid) << c.text;
    }
    EXPECT_FALSE(ZBPDFKanjiEmbed().is_ValidMapFile(dir.filePath(QStringLiteral("missing.map"))));
}

}  // namespace
