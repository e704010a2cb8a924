// The decoder of child-process output against the console output of real platex runs, fed in
// chunks the way a task buffer feeds it.
#include "EncodingConversion.h"
#include "ZEncodingSniffer.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

const char kDocument[] = "\\documentclass{jarticle}\n"
                         "\\begin{document}\n"
                         "\\typeout{日本語のメッセージ：漢字とかな}\n"
                         "\\message{吾輩は猫である。名前はまだ無い。}\n"
                         "こんにちは、世界。\\hbox to 10pt{長い行が溢れて警告が出る}\n"
                         "\\end{document}\n";

// The console output of platex on the document written in the encoding, or empty when platex
// cannot run here.
QByteArray platexOutput(CFStringEncoding enc, const char* kanjiOption, const char* locale)
{
    QTemporaryDir dir;
    const QString platex = QStandardPaths::findExecutable(QStringLiteral("platex"));
    if (!dir.isValid() || platex.isEmpty()) {
        return {};
    }
    QFile f(dir.filePath(QStringLiteral("doc.tex")));
    if (!f.open(QIODevice::WriteOnly)) {
        return {};
    }
    f.write(encodeText(QString::fromUtf8(kDocument), enc).bytes);
    f.close();
    QProcess p;
    p.setWorkingDirectory(dir.path());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // ptex writes its console in the encoding its locale names.
    env.insert(QStringLiteral("LANG"), QString::fromUtf8(locale));
    env.insert(QStringLiteral("LC_ALL"), QString::fromUtf8(locale));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(platex,
            {QString::fromUtf8(kanjiOption), QStringLiteral("-interaction=nonstopmode"), QStringLiteral("doc.tex")});
    if (!p.waitForFinished(120000)) {
        return {};
    }
    return p.readAll();
}

// What a task buffer does: the undecoded tail of each chunk goes before the next one, and the
// end of the stream is decoded whole.
QString decodeInChunks(const QByteArray& all, const std::vector<qsizetype>& cuts)
{
    std::unique_ptr<ZEncodingSniffer> sniffer;
    newMacJapaneseSniffer(&sniffer);
    QString text;
    QByteArray pending;
    qsizetype from = 0;
    for (qsizetype cut : cuts) {
        pending += all.mid(from, cut - from);
        from = cut;
        uint64_t used = 0;
        text += decodeWithSniffer(sniffer.get(), pending.constData(), uint64_t(pending.size()), &used);
        pending.remove(0, qsizetype(used));
    }
    pending += all.mid(from);
    text += decodeWithSniffer(sniffer.get(), pending.constData(), uint64_t(pending.size()), nullptr);
    deleteEncodingSniffer(&sniffer);
    return text;
}

void checkChunking(const QByteArray& output)
{
    std::unique_ptr<ZEncodingSniffer> sniffer;
    newMacJapaneseSniffer(&sniffer);
    const QString whole = decodeWithSniffer(sniffer.get(), output.constData(), uint64_t(output.size()), nullptr);
    EXPECT_TRUE(whole.contains(QString::fromUtf8("日本語のメッセージ：漢字とかな"))) << whole.toStdString();
    EXPECT_TRUE(whole.contains(QString::fromUtf8("吾輩は猫である。名前はまだ無い。")));
    EXPECT_TRUE(whole.contains(QString::fromUtf8("長い行が溢れて警告が出る")));

    int cutsInside = 0;
    for (qsizetype cut = 1; cut < output.size(); ++cut) {
        if (uchar(output[cut - 1]) < 0x80 && uchar(output[cut]) < 0x80) {
            continue;  // only cuts at or inside the bytes of multi-byte characters
        }
        ++cutsInside;
        ASSERT_EQ(decodeInChunks(output, {cut}), whole) << "cut at " << cut;
    }
    EXPECT_GT(cutsInside, 50);
    // Many small chunks at once.
    std::vector<qsizetype> cuts;
    for (qsizetype c = 3; c < output.size(); c += 3) {
        cuts.push_back(c);
    }
    EXPECT_EQ(decodeInChunks(output, cuts), whole);
}

}  // namespace

TEST(ProcessOutput, PlatexUTF8ConsoleDecodesTheSameInChunks)
{
    const QByteArray out = platexOutput(kCFStringEncodingUTF8, "-kanji=utf8", "C.UTF-8");
    if (out.isEmpty()) {
        GTEST_SKIP() << "platex does not run here";
    }
    checkChunking(out);
}

TEST(ProcessOutput, PlatexShiftJISConsoleDecodesTheSameInChunks)
{
    const QByteArray out = platexOutput(kCFStringEncodingDOSJapanese, "-kanji=sjis", "ja_JP.SJIS");
    if (out.isEmpty()) {
        GTEST_SKIP() << "platex does not run here";
    }
    // The console is Shift-JIS, not UTF-8.
    EXPECT_FALSE(decodeBytes(out, kCFStringEncodingUTF8).ok);
    checkChunking(out);
}
