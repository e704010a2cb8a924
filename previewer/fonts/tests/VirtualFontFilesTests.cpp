// A TFM resource together with the virtual font beside it, read from real files: what the
// resource's status and the missing-font report become when the VF is there but cannot be
// read.
#include "MetricsWriter.h"
#include "TestFiles.h"
#include "ZBFileRef.h"
#include "ZBTFM.h"
#include "ZBTeXFontCollection.h"
#include "ZTFMFinders.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

namespace {

class VirtualFontFiles : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        setupTFMFindersWithDefaultPrefs(QStringLiteral(ZB_GALVORA_RESOURCE_DIR),
                                        QStringLiteral(ZB_FONTS_RESOURCE_SRC "/DefaultPrefs"));
        // cmr10 is found through the TeX tree's font map, whatever fonts the system offers.
        installTeXFontCollectionLookup();
    }
    static void TearDownTestSuite()
    {
        setTeXFontCollectionLookup({});
        releaseTFMFinders();
    }
};

struct VFCase {
    const char* name;
    // Puts (or leaves out) the VF at the path; false when this system cannot make the case.
    std::function<bool(const QString& path)> make;
    int status;
    bool reportedMissing;
    bool hasVirtualFont;
};

const QByteArray& readableVF()
{
    static const QByteArray vf = writeVF({{0, 10 << 16, "cmr10"}}, {{65, QByteArray("\x42", 1)}});
    return vf;
}

}  // namespace

TEST_F(VirtualFontFiles, UnreadableVFFailsTheResource)
{
    const std::vector<VFCase> cases{
        {"no VF", [](const QString&) { return true; }, 1, false, false},
        {"readable VF", [](const QString& p) { return !ztest::writeFile(p, readableVF()).isEmpty(); }, 1, false, true},
        {"VF without read permission",
         [](const QString& p) {
             ztest::writeFile(p, readableVF());
             QFile::setPermissions(p, QFileDevice::Permissions());
             QFile probe(p);
             return !probe.open(QIODevice::ReadOnly);  // a superuser reads it all the same
         },
         255, true, false},
        {"folder in the VF's place", [](const QString& p) { return QDir().mkpath(p); }, 255, true, false},
    };
    for (const VFCase& c : cases) {
        SCOPED_TRACE(c.name);
        ztest::TempTree tree;
        const QString tfm = tree.write("cmr10.tfm", writeTFM(TestTFM{}));
        const QString vf = tree.path("cmr10.vf");
        if (!c.make(vf)) {
            std::printf("  (%s: not possible here)\n", c.name);
            continue;
        }
        auto rsrc = std::make_shared<ZBUnixTFMRsrc>(QStringLiteral("cmr10"));
        rsrc->useTFMFRef_vfmFRef(ZBFileRef::fileRefWithPath(tfm), ZBFileRef::fileRefWithPath(vf));

        std::vector<QString> reports;
        setMissingReporter([&](const QString& key, const QString& name) { reports.push_back(key + u':' + name); });
        ZBTFM instance(rsrc, 1, 10);
        double size = 0;
        instance.getFont_fontSize_maxHeight_maxDepth_slant(nullptr, &size, nullptr, nullptr, nullptr);
        setMissingReporter(nullptr);

        EXPECT_EQ(rsrc->initData(), c.status == 1);
        EXPECT_EQ(rsrc->initStatus(), c.status);
        EXPECT_EQ(!reports.empty(), c.reportedMissing);
        if (c.reportedMissing) {
            EXPECT_EQ(reports, std::vector<QString>{QStringLiteral("MissingFont:cmr10")});
        }
        EXPECT_EQ(rsrc->vfm() != nullptr, c.hasVirtualFont);
        QFile::setPermissions(vf, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
}
