// The helper applications over temporary trees: a stub Galvora with its version file, a copy in
// the Trash, a copy running on a private session bus, and the user's other helpers.
#include "AppTestSupport.h"

#include "AEBus.h"
#include "ZBAlert.h"
#include "ZBHelperInfo.h"
#include "ZBPathListPanel.h"
#include "ZMainPrefFile.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QDialog>
#include <QLabel>
#include <QMimeData>
#include <QUndoStack>
#include <QUrl>
#include <QProcess>

namespace {

// Gives each test its own tree and data home, while the helper registry and the other-helper list
// reach past a single test, so the teardown has to put them back by hand.
class HelperApps : public PrefsTest {
protected:
    void SetUp() override
    {
        // The base setup runs before `home` is used to build paths.
        PrefsTest::SetUp();
        // XDG_DATA_HOME is where the desktop standard roots the user's data, and the trash sits
        // below it in Trash/files. Pointing it into the temporary tree keeps the real trash out of
        // the tests.
        setenv("XDG_DATA_HOME", QFile::encodeName(home.filePath("data")).constData(), 1);
        QDir().mkpath(home.filePath("data/Trash/files"));
    }
    void TearDown() override
    {
        // The registered records outlive a test, so each loses the file a test gave it and gets
        // its uses flag back: on for the previewer's sign, off for the rest.
        for (const ZBHelperInfoPtr& h : registeredHelpers()) {
            h->clearFile();
            h->setUses(h->sign() == kHelperSignPreviewer);
        }
        // Without this, the next test could be served this test's list from the cache.
        ZBOtherHelperListPref::forgetCachedList();
        // The peer is a client of the private bus, so it is stopped and waited for before the bus
        // goes away.
        if (peer) {
            peer->kill();
            peer->waitForFinished(3000);
        }
        if (bus) {
            bus->terminate();
            bus->waitForFinished(3000);
        }
        PrefsTest::TearDown();
    }

    // "<root>/bin/Galvora" (a program by its name) and "<root>/share/galvora/Info.plist".
    QString makeGalvora(const QString& root, const QString& version)
    {
        // Builds the stub as a folder tree: the program goes in bin and the version in share
        // beside it, so a version lookup has to find its way from the program's path to its
        // sibling folder.
        QDir().mkpath(root + "/bin");
        const QString program = root + "/bin/Galvora";
        QFile f(program);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\nexit 0\n");
        f.close();
        // A newly created file has no execute bit, so the stub needs one to pass for a program.
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // An empty version leaves Info.plist out altogether, which makes a copy of unknown
        // version.
        if (!version.isEmpty()) {
            QDir().mkpath(root + "/share/galvora");
            const PlistDict info{{"CFBundleShortVersionString", PlistValue(version)}};
            EXPECT_TRUE(writePlistFile(PlistValue(info), root + "/share/galvora/Info.plist", PlistFormat::XML));
        }
        return program;
    }

    // Both stay null except in the test that starts a running copy, hence the null checks in the
    // teardown.
    std::unique_ptr<QProcess> bus;
    std::unique_ptr<QProcess> peer;
};

TEST_F(HelperApps, VersionsCompareAsNumbersAndNamesAsApplications)
{
    // The pair 0.1 and 0.10 tells the rule apart from reading decimals: the second parts are 1 and
    // 10, so 0.10 is newer, where as decimals the two would be equal.
    const struct {
        const char* a;
        const char* b;
        int order;
    } versions[] = {
        {"10.0", "9.1", 1},
        {"9.1", "10.0", -1},
        {"1.2", "1.2", 0},
        {"0.1", "0.10", -1},
    };
    // Only the sign of the result counts. The difference of the two tests folds a positive value
    // to 1 - 0 = 1, a negative one to 0 - 1 = -1 and zero to 0.
    for (const auto& v : versions)
        EXPECT_EQ((compareVersionNumbers(v.a, v.b) > 0) - (compareVersionNumbers(v.a, v.b) < 0), v.order)
            << v.a << " vs " << v.b;

    // Case is ignored and a single .app ending is dropped: "Galvora.app.app" still leaves
    // "Galvora.app", which does not match.
    const struct {
        const char* a;
        const char* b;
        bool same;
    } names[] = {
        {"galvora", "Galvora.app", true},      {"Galvora.app", "GALVORA", true}, {"Galvora", "Galvora", true},
        {"Galvora.app.app", "Galvora", false}, {"Galvor", "Galvora", false},
    };
    for (const auto& n : names)
        EXPECT_EQ(sameApplicationName(n.a, n.b), n.same) << n.a << " / " << n.b;

    const QString program = makeGalvora(home.filePath("tree"), "3.4");
    // The reference names the program, not the plist. The two lines after it show that a copy
    // without a plist and a null reference both give a null string.
    EXPECT_EQ(bundleShortVersionOfFile(ZBFileRef::fileRefWithPath(program)), QStringLiteral("3.4"));
    EXPECT_TRUE(bundleShortVersionOfFile(ZBFileRef::fileRefWithPath(makeGalvora(home.filePath("bare"), ""))).isNull());
    EXPECT_TRUE(bundleShortVersionOfFile(nullptr).isNull());
}

TEST_F(HelperApps, APreviewerNextToTheEditorReplacesAnOlderOne)
{
    const QString old = makeGalvora(home.filePath("old"), "9.1");
    // The recorded copy is 9.1 and only a strictly newer one wins: an equal version stays out,
    // 9.0.9 loses on its second part (0 against 1), and 9.1.1 wins by its extra part.
    const struct {
        const char* version;
        bool replaces;
    } cases[] = {{"10.0", true}, {"9.1", false}, {"9.0.9", false}, {"9.1.1", true}};
    int n = 0;
    for (const auto& c : cases) {
        // The counter gives each case its own root, new0 to new3, so no case finds a stub left by
        // an earlier one.
        const QString root = home.filePath(QStringLiteral("new%1").arg(n++));
        const QString candidate = makeGalvora(root, c.version);
        // A fresh record per case keeps a replacement made in one round from becoming the old file
        // of the next.
        ZBHelperInfo record(kHelperSignPreviewer, QStringLiteral("Galvora"));
        record.setUsesFRef(ZBFileRef::fileRefWithPath(old));
        EXPECT_EQ(findPreviewerNear(root + "/bin", record, QStringLiteral("9.1")), c.replaces) << c.version;
        EXPECT_EQ(record.fileRef()->filePath(), c.replaces ? candidate : old) << c.version;
    }
    // Inside a folder whose name begins with "Galvora" it is found, inside another it is not.
    makeGalvora(home.filePath("near/Galvora 2/x"), "");
    // Moving the bin folder puts the program at near/Galvora-2/Galvora, one level below the folder
    // that is searched. The far tree gets the same shape, so the folder's name is the only
    // difference.
    QDir().rename(home.filePath("near/Galvora 2/x/bin"), home.filePath("near/Galvora-2"));
    makeGalvora(home.filePath("far/x"), "");
    QDir().rename(home.filePath("far/x/bin"), home.filePath("far/Other"));
    // This record has no file and the version passed is null, so a copy without a version is
    // enough to be taken, and finding it also turns the uses flag on.
    ZBHelperInfo record(kHelperSignPreviewer, QStringLiteral("Galvora"));
    EXPECT_TRUE(findPreviewerNear(home.filePath("near"), record, QString()));
    EXPECT_EQ(record.fileRef()->filePath(), home.filePath("near/Galvora-2/Galvora"));
    EXPECT_TRUE(record.uses());
    ZBHelperInfo other(kHelperSignPreviewer, QStringLiteral("Galvora"));
    EXPECT_FALSE(findPreviewerNear(home.filePath("far"), other, QString()));
    EXPECT_EQ(other.fileRef(), nullptr);

    // The launch scan of a new version finds it next to the editor.
    launch();
    ZBHelperInfoPtr previewer = registeredHelperWithSign(registeredHelpers(), kHelperSignPreviewer);
    // The registered record starts with the 9.1 copy, so the scan has to prefer the 10.0 one
    // beside the editor over a file it already has.
    previewer->setUsesFRef(ZBFileRef::fileRefWithPath(old));
    const QString next = makeGalvora(home.filePath("editor"), "10.0");
    EXPECT_TRUE(scanHelperApplications(true, home.filePath("editor/bin")));
    EXPECT_EQ(previewer->fileRef()->filePath(), next);
    EXPECT_FALSE(helperApplicationMissing());
}

TEST_F(HelperApps, ATrashCopyIsRefusedAndARunningCopyIsTaken)
{
    // The trashed copy does not validate, and its alias's path does not help.
    const QString trashed = home.filePath("data/Trash/files/Galvora");
    // QFile::copy makes no folders, so it relies on Trash/files from the setup. It does carry the
    // permissions over, so the refusal below is not down to a missing execute bit.
    QFile::copy(makeGalvora(home.filePath("t"), ""), trashed);
    ZBHelperInfo record(kHelperSignPreviewer, QStringLiteral("Galvora"));
    record.setUsesFRef(ZBFileRef::fileRefWithPath(trashed));
    EXPECT_FALSE(record.validateFile());
    EXPECT_EQ(record.fileRef()->filePath(), trashed) << "the old file stays";

    // A copy of the test peer named Galvora serves events under 'gVlv' on a private bus.
    bus = std::make_unique<QProcess>();
    // With --nofork the daemon stays this process's child, so the teardown can end it, and
    // --print-address=1 writes its address to standard output, where it is read below.
    bus->start("/usr/bin/dbus-daemon", {"--session", "--nofork", "--print-address=1"});
    ASSERT_TRUE(bus->waitForStarted(5000));
    QElapsedTimer t;
    t.start();
    // A started process has not necessarily printed its address yet. Waiting for a whole line, in
    // steps of 200 ms for up to 10 s, avoids reading half of it.
    while (!bus->canReadLine() && t.elapsed() < 10000)
        bus->waitForReadyRead(200);
    const QByteArray address = bus->readLine().trimmed();
    ASSERT_FALSE(address.isEmpty());
    // Set before the launch below, so that this program's own connection to the session bus can
    // reach the peer.
    setenv("DBUS_SESSION_BUS_ADDRESS", address.constData(), 1);
    QDir().mkpath(home.filePath("running"));
    const QString running = home.filePath("running/Galvora");
    // The copy is what gives the running process a program file named Galvora.
    ASSERT_TRUE(QFile::copy(QStringLiteral(ZB_BIN_DIR "/../tests/ae_test_peer"), running));
    peer = std::make_unique<QProcess>();
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromLatin1(address));
    peer->setProcessEnvironment(e);
    peer->start(running, {"serve", "gVlv"});
    ASSERT_TRUE(peer->waitForStarted(5000));
    t.restart();
    // The peer's first line of output is taken as the sign that it is serving; scanning earlier
    // could miss it.
    while (!peer->canReadLine() && t.elapsed() < 10000)
        peer->waitForReadyRead(200);

    launch();
    ZBHelperInfoPtr previewer = registeredHelperWithSign(registeredHelpers(), kHelperSignPreviewer);
    // The record holds the trashed copy and the folder handed to the scan does not exist, which
    // leaves the running copy as the one to be found.
    previewer->setUsesFRef(ZBFileRef::fileRefWithPath(trashed));
    EXPECT_TRUE(scanHelperApplications(false, home.filePath("nowhere")));
    ASSERT_NE(previewer->fileRef(), nullptr);
    // Canonical paths are compared because the path of a running program may be spelled
    // differently from the one built here, for instance through a symbolic link.
    EXPECT_EQ(QFileInfo(previewer->fileRef()->filePath()).canonicalFilePath(), QFileInfo(running).canonicalFilePath());
}

TEST_F(HelperApps, AnOtherHelperThatIsThePreviewerJoinsTheRegistry)
{
    launch();
    const QString galvora = makeGalvora(home.filePath("o"), "");
    const QString tool = home.filePath("o/bin/mytool");
    // The same stub under another name: one entry will match the previewer and the other will not.
    QFile::copy(galvora, tool);
    PlistArray list;
    for (const QString& path : {galvora, tool}) {
        PlistDict item;
        item.set(kAliasItemKey, PlistValue(std::static_pointer_cast<const PlistObject>(
                                    ZBAlias::aliasWithFRef(ZBFileRef::fileRefWithPath(path)))));
        list.append(PlistValue(item));
    }
    ZBOtherHelperListPref::setAliasItemList(list);
    // Lookups in the list follow the application-name rule, so a different case or an added .app
    // still finds mytool.
    EXPECT_EQ(findOtherHelperFile("MyTool")->filePath(), tool);
    EXPECT_EQ(findHelperApplicationByName("mytool.app")->filePath(), tool);

    EXPECT_TRUE(scanHelperApplications(false, home.filePath("nowhere")));
    ZBHelperInfoPtr previewer = registeredHelperWithSign(registeredHelpers(), kHelperSignPreviewer);
    EXPECT_EQ(previewer->fileRef()->filePath(), galvora);
    EXPECT_TRUE(previewer->uses());
    // The scan moves the matching entry rather than copying it: of the two items, galvora now
    // belongs to the registry and one is left here.
    const PlistArray left = ZBOtherHelperListPref::aliasItemList();
    ASSERT_EQ(left.size(), 1u);
    // The shortened list is what the "Each" group keeps.
    const PlistValue stored = eachPrefObjectForKey("OtherHelperFiles");
    ASSERT_TRUE(stored.isArray());
    EXPECT_EQ(stored.array()->size(), 1u);
    EXPECT_EQ(findRegisteredHelperFile("galvora")->filePath(), galvora);
    // Dropping the cache forces the next read to come from the stored preference, proving that the
    // shortened list was saved.
    ZBOtherHelperListPref::forgetCachedList();
    EXPECT_EQ(ZBOtherHelperListPref::aliasItemList().size(), 1u) << "read back from the store";
}

TEST_F(HelperApps, NoPreviewerAnywhereMakesTheScanFail)
{
    launch();
    // Nothing running, nothing installed beside this program, nothing next to the "editor".
    setenv("PATH", QFile::encodeName(home.filePath("emptybin")).constData(), 1);
    EXPECT_FALSE(scanHelperApplications(false, home.filePath("nowhere/bin")));
    EXPECT_TRUE(helperApplicationMissing());
    EXPECT_EQ(missingHelperName(), QStringLiteral("Galvora"));
}

}  // namespace

namespace {

// The list panel of the other helpers: dropped files become rows where they land, OK writes the
// rows back, Cancel leaves the list; the panel is one until it closes.
TEST_F(HelperApps, TheOtherHelperListPanelTakesDropsAndWritesOnOK)
{
    launch();
    // The third name is not ASCII, so it also has to survive the drop, the stored alias and the
    // lookup by name at the end.
    const QString a = home.filePath("o/bin/alpha"), b = home.filePath("o/bin/beta"), c = home.filePath("o/bin/ガンマ");
    QDir().mkpath(home.filePath("o/bin"));
    for (const QString& path : {a, b, c}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\n");
    }
    PlistArray list;
    for (const QString& path : {a, b}) {
        PlistDict item;
        item.set(kAliasItemKey, PlistValue(std::static_pointer_cast<const PlistObject>(
                                    ZBAlias::aliasWithFRef(ZBFileRef::fileRefWithPath(path)))));
        list.append(PlistValue(item));
    }
    ZBOtherHelperListPref::setAliasItemList(list);
    // Reads the panel's rows as the table shows them, while listPaths below reads the preference
    // list; comparing the two separates pending edits from saved ones.
    const auto rowPaths = [](ZBPathListPanel* panel) {
        QStringList paths;
        for (int row = 0; row < panel->numberOfRowsInTableView(); ++row)
            paths.append(panel->tableView_objectValueForTableColumn_row("Text", row).toString());
        return paths;
    };
    const auto listPaths = [] {
        QStringList paths;
        for (const PlistValue& item : ZBOtherHelperListPref::aliasItemList())
            paths.append(ZBAlias::aliasOfItem(*item.dict())->infoPath());
        return paths;
    };
    const auto drop = [](ZBPathListPanel* panel, const QStringList& paths, int row) {
        QMimeData data;
        QList<QUrl> urls;
        for (const QString& p : paths)
            urls.append(QUrl::fromLocalFile(p));
        data.setUrls(urls);
        ZDraggingInfo info{nullptr, &data};
        // Validation takes the row by pointer and may change it, so the accept call gets the row
        // that came out, not the one asked for.
        int proposed = row;
        EXPECT_NE(panel->tableView_validateDrop_proposedRow(info, &proposed), Qt::IgnoreAction);
        return panel->tableView_acceptDrop_row(info, proposed);
    };

    ZBPathListPanel* panel = ZBOtherHelperListPref::openOtherHelperListPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(ZBOtherHelperListPref::openOtherHelperListPanel(), panel) << "one panel";
    EXPECT_TRUE(panel->window()->isVisible());
    EXPECT_TRUE(panel->window()->windowTitle().startsWith(QStringLiteral("Other Helper Applications")));
    EXPECT_EQ(rowPaths(panel), (QStringList{a, b}));
    // A file that does not exist gives no row; the drop still counts as taken.
    EXPECT_TRUE(drop(panel, {c, home.filePath("o/bin/gone")}, 0));
    EXPECT_EQ(rowPaths(panel), (QStringList{c, a, b}));
    // Action 2 is Cancel and action 1, used further down, is OK.
    panel->myAction(2);
    // Lets events queued by the closing panel run before the list is read and a panel is opened
    // again.
    QCoreApplication::processEvents();
    EXPECT_EQ(listPaths(), (QStringList{a, b})) << "Cancel writes nothing";

    // The pointer is fetched anew, since the cancelled panel has closed. Its rows start from the
    // saved list, without the dropped c.
    panel = ZBOtherHelperListPref::openOtherHelperListPanel();
    EXPECT_EQ(rowPaths(panel), (QStringList{a, b}));
    EXPECT_TRUE(drop(panel, {c}, 1));
    // The drop at row 1 made a, c, b; removing index 0 leaves c, b. One undo then takes back the
    // removal alone and the drop stays, giving a, c, b.
    panel->removeTableViewItemsAtIndexes({0});
    EXPECT_EQ(rowPaths(panel), (QStringList{c, b}));
    panel->undoManager()->undo();
    EXPECT_EQ(rowPaths(panel), (QStringList{a, c, b}));
    panel->myAction(1);
    QCoreApplication::processEvents();
    EXPECT_EQ(listPaths(), (QStringList{a, c, b}));
    ZBOtherHelperListPref::forgetCachedList();
    EXPECT_EQ(listPaths(), (QStringList{a, c, b})) << "kept in the Each group";
    EXPECT_EQ(findOtherHelperFile(QStringLiteral("ガンマ"))->filePath(), c);
}

}  // namespace
