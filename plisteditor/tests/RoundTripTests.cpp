// Files that Python's plistlib writes, opened and saved unchanged: XML comes out as plistlib
// writes it (but for what the comparison reports), binary reads back equal in plistlib with
// every kind kept, and a second save repeats the bytes.
#include "MyDocument.h"

#include "PlistCodec.h"
#include "TestFiles.h"
#include "TreeNode.h"

#include <QProcess>

#include <cstdio>

#include <gtest/gtest.h>

namespace {

// python3 -c MAKE FOLDER: writes value.xml and value.bin.
const char* const kMake = R"PY(
import datetime, plistlib, sys, os
folder = sys.argv[1]
deep = "bottom"
for i in range(300):
    deep = [deep] if i % 2 else {"level": deep}
value = {
    "dates": [datetime.datetime(2001, 1, 1), datetime.datetime(1969, 7, 20, 20, 17, 40), datetime.datetime(2038, 1, 19, 3, 14, 8)],
    "big data": bytes((i * 7) & 0xFF for i in range(1 << 20)),
    "small data": b"\x0f\xbd\x77\x61",
    "deep": deep,
    "keys": {"é": 1, "日本": 2, "😀": 3, "\uff5e": 4, "plain": 5},
    "integers": [0, -1, 2**63 - 1, -2**63, 2**63, 2**64 - 1, 12],
    "reals": [0.1, -2.5, 1e300, 5e-324, 3.0, 1.0 / 3.0],
    "booleans": [True, False],
    "empty": [[], {}, "", b""],
    "text": "&<> \"quoted\" 'single' ]]> 日本語",
}
with open(os.path.join(folder, "value.xml"), "wb") as f:
    plistlib.dump(value, f, fmt=plistlib.FMT_XML)
with open(os.path.join(folder, "value.bin"), "wb") as f:
    plistlib.dump(value, f, fmt=plistlib.FMT_BINARY)
)PY";

// python3 -c CHECK THEIRS OURS: equal values with the same kinds; prints the lines of the two
// texts that differ (for XML), one per line with a "-" or "+" mark.
const char* const kCheck = R"PY(
import plistlib, sys
a = plistlib.load(open(sys.argv[1], "rb"))
b = plistlib.load(open(sys.argv[2], "rb"))
def same(x, y):
    if type(x) != type(y):
        return False
    if isinstance(x, dict):
        return x.keys() == y.keys() and all(same(x[k], y[k]) for k in x)
    if isinstance(x, list):
        return len(x) == len(y) and all(same(p, q) for p, q in zip(x, y))
    return x == y
if not same(a, b):
    print("values differ")
    sys.exit(1)
if sys.argv[3] == "xml":
    la = open(sys.argv[1], "rb").read().decode("utf-8").split("\n")
    lb = open(sys.argv[2], "rb").read().decode("utf-8").split("\n")
    for line in sorted(set(la) - set(lb)):
        print("-" + line.strip())
    for line in sorted(set(lb) - set(la)):
        print("+" + line.strip())
    if sorted(la) != sorted(lb) and not (set(la) ^ set(lb)):
        print("order")
)PY";

QString python(const QString& script, const QStringList& args, int* exitCode)
{
    QProcess p;
    p.start(QStringLiteral("python3"), QStringList{QStringLiteral("-c"), script} + args);
    p.waitForFinished(120000);
    *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
}

QByteArray saveUnchanged(const QByteArray& input, QString* type)
{
    MyDocument doc;
    QString error;
    EXPECT_TRUE(doc.readFromData_ofType_error(input, QString::fromLatin1(kXMLPlistType), &error))
        << error.toStdString();
    *type = doc.fileType();
    const std::optional<QByteArray> out = doc.dataOfType_error(doc.fileType(), &error);
    EXPECT_TRUE(out) << error.toStdString();
    return out.value_or(QByteArray());
}

}  // namespace

TEST(RoundTrip, FilesOfPlistlibSaveUnchanged)
{
    if (!ztest::haveProgram(QStringLiteral("python3")))
        GTEST_SKIP() << "python3 is not installed";
    ztest::TempTree tree;
    int code = 0;
    const QString made = python(QString::fromUtf8(kMake), {tree.root()}, &code);
    ASSERT_EQ(code, 0) << made.toStdString();

    // XML: the same value with the same kinds, and the same lines but for reals and key order.
    QString type;
    const QByteArray xmlIn = ztest::readFile(tree.path("value.xml"));
    const QByteArray xmlOut = saveUnchanged(xmlIn, &type);
    EXPECT_EQ(type, QString::fromLatin1(kXMLPlistType));
    ztest::writeFile(tree.path("ours.xml"), xmlOut);
    const QString diff =
        python(QString::fromUtf8(kCheck), {tree.path("value.xml"), tree.path("ours.xml"), "xml"}, &code);
    ASSERT_EQ(code, 0) << diff.toStdString();
    // What differs, as measured here, for the record of the run.
    std::printf("lines that differ from plistlib's XML:\n%s\n", qPrintable(diff));
    for (const QString& line : diff.split(u'\n', Qt::SkipEmptyParts)) {
        // Reals are written in their shortest exact form by both; a line that differs must be
        // a real, or the lines differ only in order (keys sorted by UTF-16 units here, by code
        // points there: "😀" and U+FF5E trade places).
        EXPECT_TRUE(line.contains(QLatin1String("<real>")) || line == QLatin1String("order")) << line.toStdString();
    }

    // Binary: read back equal by plistlib, kinds kept; a second save repeats the bytes.
    const QByteArray binIn = ztest::readFile(tree.path("value.bin"));
    const QByteArray binOut = saveUnchanged(binIn, &type);
    EXPECT_EQ(type, QString::fromLatin1(kBinaryPlistType));
    ASSERT_TRUE(binOut.startsWith("bplist00"));
    ztest::writeFile(tree.path("ours.bin"), binOut);
    const QString check =
        python(QString::fromUtf8(kCheck), {tree.path("value.bin"), tree.path("ours.bin"), "bin"}, &code);
    EXPECT_EQ(code, 0) << check.toStdString();
    EXPECT_EQ(saveUnchanged(binOut, &type), binOut);
    EXPECT_EQ(saveUnchanged(xmlOut, &type), xmlOut);

    // The XML file and the binary file hold the same value here too.
    EXPECT_TRUE(readPlist(xmlOut).value == readPlist(binOut).value);
}
