// Reading a DVI file with its metrics alone (the open with its prescan, then every page
// measured) starts neither the font maps nor the font system; the first page whose text is
// asked for does. Watched from outside: a process of this program reads the document with
// fontconfig's debugging on, which prints a line when fontconfig loads its configuration.
#include "DVIDocument.h"
#include "TestApp.h"
#include "TestFiles.h"
#include "ZBDVIPage.h"
#include "ZBTFM.h"
#include "ZDVIPort.h"
#include "ZPageOutput.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>

#include <cstdio>

namespace {

const char kSource[] = "\\documentclass{jarticle}\n\\begin{document}\n"
                       "\\section{吾輩は猫である}\n名前はまだ無い。どこで生れたかとんと見当がつかぬ。"
                       "Latin words in between, \\textbf{太字} and $x^2+y^2$.\n\\newpage\n"
                       "何でも薄暗いじめじめした所でニャーニャー泣いていた事だけは記憶している。\n"
                       "\\end{document}\n";

// The child: reads ZB_METRICS_READ_DVI, measures every page, and with ZB_METRICS_READ_TEXT
// then asks for the first page's text.
TEST(MetricsOnlyReadChild, ReadTheDocument)
{
    const QByteArray path = qgetenv("ZB_METRICS_READ_DVI");
    if (path.isEmpty())
        GTEST_SKIP() << "run by MetricsOnlyRead.StartsNoFontSystemUntilTextIsAsked";
    ztest::ensureApp();
    setMissingReporter([](const QString&, const QString&) {});
    setUpDVIFonts(QStringLiteral(ZB_GALVORA_RESOURCE_DIR), QStringLiteral(ZB_FONTS_RESOURCE_SRC "/DefaultPrefs"));
    QString error;
    const std::unique_ptr<DVIDocument> document = DVIDocument::openFile(QString::fromLocal8Bit(path), &error);
    ASSERT_TRUE(document) << qPrintable(error);
    ZPageOutput nothing;
    for (uint64_t i = 0; i < document->pageCount(); ++i) {
        QRectF bounds;
        document->page(i)->parsePage_withOutput(nothing, kDVIBounds, nullptr, &bounds, nullptr);
        std::printf("page %llu measured %s\n", static_cast<unsigned long long>(i),
                    bounds.width() > 0 && bounds.height() > 0 ? "with ink" : "empty");
    }
    std::fflush(stdout);
    if (!qEnvironmentVariableIsEmpty("ZB_METRICS_READ_TEXT"))
        std::printf("text: %s\n", document->pageText(0).toUtf8().constData());
    std::fflush(stdout);
}

TEST(MetricsOnlyRead, StartsNoFontSystemUntilTextIsAsked)
{
    ztest::ensureApp();
    ztest::TempTree tree;
    const QString dvi = ztest::typesetSource(tree.root(), "platex", "cat", kSource);
    ASSERT_FALSE(dvi.isEmpty());
    const QByteArray fontconfigLoads = "Loading config file";
    for (const bool text : {false, true}) {
        SCOPED_TRACE(text ? "then the text" : "measured only");
        QProcess child;
        QProcessEnvironment env = ztest::environmentForChosenCases();
        env.insert(QStringLiteral("ZB_METRICS_READ_DVI"), dvi);
        env.insert(QStringLiteral("FC_DEBUG"), QStringLiteral("1024"));
        if (text)
            env.insert(QStringLiteral("ZB_METRICS_READ_TEXT"), QStringLiteral("1"));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=MetricsOnlyReadChild.*")});
        ASSERT_TRUE(child.waitForFinished(120000));
        EXPECT_EQ(child.exitCode(), 0);
        const QByteArray out = child.readAllStandardOutput();
        const qsizetype measured = out.indexOf("page 1 measured with ink");
        ASSERT_GE(measured, 0) << out.constData();
        EXPECT_TRUE(out.contains("page 0 measured with ink")) << out.constData();
        // Nothing of fontconfig before the pages are measured.
        const qsizetype loaded = out.indexOf(fontconfigLoads);
        EXPECT_TRUE(loaded < 0 || loaded > measured) << out.constData();
        if (text) {
            // The text needs the drawing fonts: fontconfig starts for it, after the measuring.
            EXPECT_GT(loaded, measured) << out.constData();
            EXPECT_TRUE(out.contains("名前はまだ無い")) << out.constData();
        } else {
            EXPECT_LT(loaded, 0) << out.constData();
        }
    }
}

}  // namespace
