// The built program under a display server of its own, driven by simulated keys: what it
// keeps at quit and brings back at the next launch.
#include "AppTestSupport.h"

#include "PlistCodec.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace {

class XvfbDisplay {
public:
    XvfbDisplay()
    {
        mServer.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                               QStringLiteral("0"), QStringLiteral("1280x1024x24"),
                                               QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        if (!mServer.waitForStarted(5000))
            return;
        for (int i = 0; i < 100 && mDisplay.isEmpty(); ++i) {
            mServer.waitForReadyRead(100);
            const QByteArray line = mServer.readLine().trimmed();
            if (!line.isEmpty())
                mDisplay = QStringLiteral(":") + QString::fromLatin1(line);
        }
    }
    ~XvfbDisplay()
    {
        mServer.terminate();
        mServer.waitForFinished(5000);
    }
    const QString& display() const { return mDisplay; }

private:
    QProcess mServer;
    QString mDisplay;
};

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable("Xvfb").isEmpty() || QStandardPaths::findExecutable("xdotool").isEmpty())
            GTEST_SKIP() << "Xvfb and xdotool are needed";
        ASSERT_FALSE(mX.display().isEmpty());
        mEnv = QProcessEnvironment::systemEnvironment();
        mEnv.insert("DISPLAY", mX.display());
        mEnv.insert("QT_QPA_PLATFORM", "xcb");
        mEnv.insert("XDG_CONFIG_HOME", mConfig.path());
        mEnv.insert("XDG_DATA_HOME", mConfig.path() + "/data");
        mEnv.insert("XDG_RUNTIME_DIR", mConfig.path());
        QFile::setPermissions(mConfig.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    QString xdotool(const QStringList& args)
    {
        QProcess p;
        p.setProcessEnvironment(mEnv);
        p.start(QStringLiteral("xdotool"), args);
        p.waitForFinished(10000);
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }

    // The id of the window whose title holds the text, waiting for it to show.
    QString waitForWindow(const QString& title)
    {
        for (int i = 0; i < 150; ++i) {
            const QString id = xdotool({"search", "--onlyvisible", "--name", title}).section('\n', 0, 0);
            if (!id.isEmpty())
                return id;
            QThread::msleep(100);
        }
        return QString();
    }

    void keys(const QString& window, const QStringList& list)
    {
        xdotool({"windowfocus", "--sync", window});
        for (const QString& key : list) {
            xdotool({"key", key});
            QThread::msleep(300);
        }
    }

    void start(QProcess& program, const QStringList& args)
    {
        program.setProcessEnvironment(mEnv);
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(QStringLiteral(ZB_GALVORA_BIN), args);
        ASSERT_TRUE(program.waitForStarted(5000));
    }

    PlistDict caches()
    {
        QFile f(mConfig.path() + "/Galvora Preferences/Caches.plist");
        if (!f.open(QIODevice::ReadOnly))
            return {};
        const PlistReadResult r = readPlist(f.readAll());
        return r.value.dict() ? *r.value.dict() : PlistDict();
    }

    XvfbDisplay mX;
    QTemporaryDir mConfig;
    QTemporaryDir mDocs;
    QProcessEnvironment mEnv;
};

TEST_F(ProgramTest, WindowsComeBackWithTheirPlaceAndViewAtTheNextLaunch)
{
    const std::optional<QString> dvi = typesetWithPlatex(mDocs.path(), "paper", QString::fromUtf8(kYokoSource));
    ASSERT_TRUE(dvi);

    QProcess first;
    start(first, {*dvi});
    const QString window = waitForWindow("paper.dvi");
    ASSERT_FALSE(window.isEmpty());
    // The first launch made the preference folders.
    for (const char* sub : {"resources", "texts", "texts/font maps", "texts/font maps/glyph_maps"})
        EXPECT_TRUE(QFileInfo(mConfig.path() + "/Galvora Preferences/" + sub).isDir()) << sub;
    keys(window, {"ctrl+2", "Next", "ctrl+q"});
    ASSERT_TRUE(first.waitForFinished(15000));
    EXPECT_EQ(first.exitCode(), 0);

    PlistDict stored = caches();
    const PlistArray* last = stored.array_ForKey("LastFiles");
    ASSERT_TRUE(last);
    EXPECT_EQ(last->count(), 1);
    const PlistArray* states = stored.array_ForKey("WindowStates");
    ASSERT_TRUE(states && states->count() == 1);
    const PlistDict* state = states->dictionary_AtIndex(0)->dictionary_ForKey("state");
    ASSERT_TRUE(state);
    EXPECT_EQ(*state->dictionary_ForKey("view pref")->string_ForKey("sizing"), QStringLiteral("fit to width"));
    // The page shows its whole width: the place is a page value, one page down.
    const PlistValue* scroll = state->number_ForKey("scroll");
    ASSERT_TRUE(scroll);
    EXPECT_NEAR(scroll->real().value_or(0), 1.0, 0.01);
    EXPECT_TRUE(state->string_ForKey("frameRatio"));

    const QString prefPath = mConfig.path() + "/Galvora Preferences/Galvora.pref.plist";
    ASSERT_TRUE(QFileInfo::exists(prefPath));
    QFile pref(prefPath);
    ASSERT_TRUE(pref.open(QIODevice::ReadOnly));
    const QByteArray prefBytes = pref.readAll();
    pref.close();
    const QDateTime prefDate = QFileInfo(prefPath).lastModified();
    QThread::msleep(1100);

    // No file asked for: the window of the last quit comes back where it was.
    QProcess second;
    start(second, {});
    const QString again = waitForWindow("paper.dvi");
    ASSERT_FALSE(again.isEmpty());
    keys(again, {"ctrl+q"});
    ASSERT_TRUE(second.waitForFinished(15000));
    EXPECT_EQ(second.exitCode(), 0);
    stored = caches();
    states = stored.array_ForKey("WindowStates");
    ASSERT_TRUE(states && states->count() == 1);
    state = states->dictionary_AtIndex(0)->dictionary_ForKey("state");
    ASSERT_TRUE(state && state->number_ForKey("scroll"));
    EXPECT_NEAR(state->number_ForKey("scroll")->real().value_or(0), 1.0, 0.01);
    EXPECT_EQ(*state->dictionary_ForKey("view pref")->string_ForKey("sizing"), QStringLiteral("fit to width"));

    // A quit without changes leaves the preference file as it was.
    ASSERT_TRUE(pref.open(QIODevice::ReadOnly));
    EXPECT_EQ(pref.readAll(), prefBytes);
    EXPECT_EQ(QFileInfo(prefPath).lastModified(), prefDate);
}

}  // namespace
