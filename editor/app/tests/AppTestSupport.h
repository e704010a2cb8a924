// A fresh user Preferences folder and the application's bundle for the preference tests.
#pragma once

#include "Bundle.h"
#include "PlistCodec.h"
#include "ZBCachePrefsDict.h"
#include "ZError.h"
#include "ZMainPrefs.h"
#include "ZPrefEnvironment.h"
#include "ZTextPrefs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

#include <stdlib.h>

// Runs preference launches inside a temporary home folder, so that a test works on its own
// configuration and data folders. SetUp redirects the XDG folders, installs a presenter that
// records alerts instead of showing them, turns a critical alert into a thrown FatalEnd and resets
// the shared preference state. A test then calls launch(), and quit() before a further launch() to
// save and start again from reset state.
class RecordingPresenter : public ZAlertPresenter {
public:
    std::vector<QString> alerts;
    std::vector<QString> console;
    ZWindowFacts windowFacts(const QObject*) override { return {}; }
    void runModalAlert(const QString& text) override { alerts.push_back(text); }
    void beginSheetAlert(QObject*, const QString& text) override { alerts.push_back(text); }
    void appendAppConsoleText(const QString& text, bool) override { console.push_back(text); }
};

// What a fatal condition of the launch did.
struct FatalEnd : std::runtime_error {
    FatalEnd(QString m, QString i) : std::runtime_error("fatal"), message(std::move(m)), informative(std::move(i)) {}
    QString message;
    QString informative;
};

inline void writeBytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write test file");
    f.write(bytes);
}

// A file that cannot be opened gives the same empty array as an empty file, so test for existence
// separately.
inline QByteArray readBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class PrefsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        config = home.filePath("config");
        QDir().mkpath(config);
        setenv("XDG_CONFIG_HOME", QFile::encodeName(config).constData(), 1);
        // What a test moves to the Trash goes to the Trash of its own data folder.
        setenv("XDG_DATA_HOME", QFile::encodeName(home.filePath("data")).constData(), 1);
        setMainBundleResourcePath(QStringLiteral(ZB_TEST_RESOURCE_DIR));
        setAlertPresenter(&presenter);
        ZPrefEnvironmentHooks& hooks = ZPrefEnvironmentHooks::shared();
        hooks = ZPrefEnvironmentHooks();
        // Throwing leaves the launch at the alert, so a test can catch FatalEnd and check both
        // texts.
        hooks.criticalAlert = [](const QString& m, const QString& i) { throw FatalEnd(m, i); };
        // Returns to its caller, so the test process survives and code after the exit call still
        // runs.
        hooks.exitProcess = [](int) {};
        ZTextPrefStore::shared().reset();
        resetMainPrefState();
    }
    void TearDown() override
    {
        env.reset();
        // The presenter is a member of the fixture, so the global pointer must be cleared before
        // the fixture is destroyed.
        setAlertPresenter(nullptr);
        resetCachePrefsFolderPath();
        ZPrefEnvironmentHooks::shared() = ZPrefEnvironmentHooks();
        ZTextPrefStore::shared().reset();
        resetMainPrefState();
    }

    // One launch's set-up; the environment stays until quit() or the end of the test.
    void launch()
    {
        env = std::make_unique<ZPrefEnvironment>();
        env->setup();
    }
    void quit()
    {
        // Saving needs the live environment, so it comes before the resets.
        env->savePreferences();
        env.reset();
        ZTextPrefStore::shared().reset();
        resetMainPrefState();
    }

    // An empty rel gives the folder itself without a trailing slash; "a/b" gives config +
    // "/Morvane Preferences/a/b".
    QString user(const QString& rel = QString()) const
    {
        return rel.isEmpty() ? config + "/Morvane Preferences" : config + "/Morvane Preferences/" + rel;
    }
    QString defaults(const QString& rel) const { return QStringLiteral(ZB_TEST_RESOURCE_DIR "/DefaultPrefs/") + rel; }

    QTemporaryDir home;
    QString config;
    RecordingPresenter presenter;
    std::unique_ptr<ZPrefEnvironment> env;
};
