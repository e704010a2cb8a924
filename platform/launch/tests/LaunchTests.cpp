/*
 * Checks the lookups between file-name extensions, four-character types, MIME types and
 * identifiers, the mapping between program signatures and paths, and the replacing of the
 * launcher. The file and program lookups run against temporary directories, so they need no
 * installed files. Two tests change process-wide state, the PATH variable and the current
 * launcher, and put it back before they end.
 */
#include "LaunchServices.h"
#include "TypeIdentifiers.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {
// Packs the characters with the first in the highest byte, so "TEXT" becomes 0x54455854. The array
// bound of 5 admits just four characters and their NUL.
constexpr uint32_t code(const char (&s)[5])
{
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 |
           uint32_t(uint8_t(s[3]));
}
}  // namespace

TEST(TypeIdentifiers, ExtensionsTypesAndMimeTypesMeetInOneTable)
{
    struct Row {
        const char* ext;
        const char* uti;
        const char* osType;
        const char* mime;
    };
    const Row rows[] = {
        {"txt", "public.plain-text", "TEXT", "text/plain"},
        {"PDF", "com.adobe.pdf", "PDF ", "application/pdf"},
        {"ps", "com.adobe.postscript", nullptr, "application/postscript"},
        {"eps", "com.adobe.encapsulated-postscript", "EPSF", "image/x-eps"},
        {"png", "public.png", "PNGf", "image/png"},
        {"jpg", "public.jpeg", "JPEG", "image/jpeg"},
        {"tif", "public.tiff", "TIFF", "image/tiff"},
        {"pict", "com.apple.pict", "PICT", "image/x-pict"},
    };
    for (const Row& r : rows) {
        const QString uti = QString::fromLatin1(r.uti);
        EXPECT_EQ(utiForExtensionInTable(QString::fromLatin1(r.ext)), uti) << r.ext;
        EXPECT_EQ(utiForMimeType(QString::fromLatin1(r.mime)), uti) << r.mime;
        EXPECT_EQ(mimeTypeForUTI(uti), QString::fromLatin1(r.mime)) << r.uti;
        // A row with a null type expects 0 from the identifier and skips the reverse lookup, since
        // 0 names no identifier.
        if (r.osType) {
            const uint32_t code = uint32_t(uchar(r.osType[0])) << 24 | uint32_t(uchar(r.osType[1])) << 16 |
                                  uint32_t(uchar(r.osType[2])) << 8 | uchar(r.osType[3]);
            EXPECT_EQ(osTypeForUTIInTable(uti), code) << r.uti;
            EXPECT_EQ(utiForOSTypeInTable(code), uti) << r.osType;
        } else {
            EXPECT_EQ(osTypeForUTIInTable(uti), 0u) << r.uti;
        }
    }
    // The preferred extension can differ from the one looked up: "jpg" leads to public.jpeg, which
    // gives back "jpeg".
    EXPECT_EQ(extensionForUTIInTable("public.jpeg"), QString("jpeg"));
    EXPECT_TRUE(utiForExtensionInTable("zzqx").isNull());
    EXPECT_TRUE(utiForExtensionInTable("").isNull());
    EXPECT_TRUE(utiForOSTypeInTable(0).isNull());
}

TEST(TypeIdentifiers, AFileWithoutExtensionIsKnownByItsContents)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("figure");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The leading %PDF- is what the contents are recognised by, as the name "figure" has no
    // extension.
    f.write("%PDF-1.4\n%\xe2\xe3\xcf\xd3\n1 0 obj\n<<>>\nendobj\n");
    f.close();
    EXPECT_EQ(utiForFilePath(path), QString("com.adobe.pdf"));
    EXPECT_EQ(utiForFilePath(dir.path()), QString("public.folder"));
    EXPECT_TRUE(utiForFilePath(dir.filePath("missing")).isNull());
}

TEST(SuitePrograms, SignaturesNameTheProgramsFoundOnPath)
{
    QTemporaryDir dir;
    const QString program = dir.filePath("Galvora");
    QFile f(program);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\n");
    f.close();
    ASSERT_TRUE(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QByteArray oldPath = qgetenv("PATH");
    // The temporary directory goes first so that its Galvora is found before another on the old
    // path. The checks before the restore are EXPECTs, which let the test run on to it.
    qputenv("PATH", dir.path().toLocal8Bit() + ":" + oldPath);
    EXPECT_EQ(suiteProgramPathForSignature(code("gVlv")), program);
    EXPECT_TRUE(suiteProgramPathForSignature(code("XCLB")).isNull());
    qputenv("PATH", oldPath);
    EXPECT_EQ(suiteSignatureForProgramPath("/opt/bin/Morvane"), code("mRvn"));
    EXPECT_EQ(suiteSignatureForProgramPath("/usr/bin/platex"), 0u);
}

TEST(Launcher, TestsReplaceTheDesktopLauncher)
{
    struct Recorder : ZLauncher {
        QList<QUrl> opened;
        bool openUrl(const QUrl& url) override
        {
            opened.append(url);
            return true;
        }
        bool launchProgram(const QString&, const QStringList&, bool) override { return false; }
        bool isFrontProcess() override { return true; }
    } recorder;
    setLauncher(&recorder);
    EXPECT_TRUE(launcher().openUrl(QUrl::fromLocalFile("/tmp/x.pdf")));
    // The recorder lives on this stack frame, so it has to be unset before the test returns.
    setLauncher(nullptr);
    EXPECT_NE(&launcher(), &recorder);
    ASSERT_EQ(recorder.opened.size(), 1);
    EXPECT_EQ(recorder.opened.first().toLocalFile(), QString("/tmp/x.pdf"));
}
