// The TeX environment offer with stand-ins for the question and the work, the TeX bin folder of
// dropped and chosen paths over temporary trees and the real TeX Live, and the sheet.
#include "AppTestSupport.h"

#include "ZBScanEnviron.h"
#include "ZBTeXBinPathPanel.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>

namespace {

// Fixture for the environment offer and for finding the TeX bin folder. The offer is run with
// replaced hooks, and the folder search with small trees of files made under the temporary home.
class ScanEnviron : public PrefsTest {
protected:
    // The hooks are one shared object, and the tests fill it with lambdas that refer to their
    // local variables. Resetting it keeps a later test from calling into variables that are gone.
    void TearDown() override
    {
        ZBEnvironmentUpdateHooks::shared() = ZBEnvironmentUpdateHooks();
        PrefsTest::TearDown();
    }
    // Creates the folders on the way and returns the full path. The content is the same in both
    // cases, so only the permission to execute makes the difference, which the search for
    // kpsewhich depends on.
    QString makeFile(const QString& rel, bool executable)
    {
        const QString path = home.filePath(rel);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\n");
        f.close();
        f.setPermissions(executable ? QFileDevice::ReadOwner | QFileDevice::ExeOwner : QFileDevice::ReadOwner);
        return path;
    }
};

TEST_F(ScanEnviron, TheOfferAsksOnlyWhenTheInputsAreOld)
{
    const struct {
        bool current;
        bool answer;
        bool currentAfter;
        // The steps are compared in order, so a row also fixes that the question comes before the
        // progress window, and that this window is up before the work starts.
        std::vector<QString> steps;
        const char* what;
    } cases[] = {
        // clang-format off
        {true, true, true, {"panel: Looking for the TeX formats…", "rescan"}, "current: no question, the rescan"},
        {false, false, false, {"ask", "panel: Looking for the TeX formats…", "rescan"}, "declined: the rescan still runs"},
        {false, true, true, {"ask", "panel: Updating the TeX environment…", "update", "told"}, "updated and told"},
        {false, true, false, {"ask", "panel: Updating the TeX environment…", "update"}, "an update that did not take"},
        // clang-format on
    };
    for (const auto& c : cases) {
        std::vector<QString> steps;
        bool updated = false;
        ZBEnvironmentUpdateHooks& h = ZBEnvironmentUpdateHooks::shared();
        // The inputs are examined again after the update, and the answer may then differ. In the
        // last row it is still false, so "told" must be missing although the update ran.
        h.texInputsAreUpToDate = [&] { return updated ? c.currentAfter : c.current; };
        h.askUpdate = [&] {
            steps.push_back("ask");
            return c.answer;
        };
        h.tellUpdated = [&] { steps.push_back("told"); };
        h.updateTeXEnvironment = [&] {
            steps.push_back("update");
            updated = true;
        };
        h.rescan = [&] { steps.push_back("rescan"); };
        // Called while the progress window is showing, which is the only time its message can be
        // checked.
        h.panelShown = [&](ZBScanEnvironPanel& panel) {
            EXPECT_TRUE(panel.window()->isVisible());
            steps.push_back("panel: " + panel.shownMessage());
        };
        offerEnvironmentUpdate();
        EXPECT_EQ(steps, c.steps) << c.what;
        // Looks through all top-level widgets, so a window that was merely hidden would also be
        // noticed. It runs for each row, since each row shows the window.
        for (QWidget* w : QApplication::topLevelWidgets())
            EXPECT_NE(w->objectName(), QStringLiteral("ScanEnvironPanel")) << "the progress window closed";
    }
}

TEST_F(ScanEnviron, TheTeXBinFolderOfAPath)
{
    const QString direct = QFileInfo(makeFile("direct/kpsewhich", true)).absolutePath();
    makeFile("plain/kpsewhich", false);
    const QString deep = QFileInfo(makeFile("dist/2024/bin/x86_64-linux/kpsewhich", true)).absolutePath();
    // The file lies seven folders below the start, one more than the search goes down, while the
    // "dist" tree needs only three.
    makeFile("toodeep/1/2/3/4/5/6/7/kpsewhich", true);
    // A link loop and a link to a real bin folder: links are not followed.
    QDir().mkpath(home.filePath("loop/a"));
    // The link leads back to its own grandparent, so a search that followed it would go round
    // again and again.
    QFile::link(home.filePath("loop"), home.filePath("loop/a/back"));
    QDir().mkpath(home.filePath("linked"));
    // The target does hold a kpsewhich that runs, so an empty result shows that the link was not
    // entered, and not that there was nothing to find.
    QFile::link(home.filePath("direct"), home.filePath("linked/bin"));

    const struct {
        QString path;
        QString folder;
        const char* what;
    } cases[] = {
        {direct, direct, "a folder with kpsewhich"},
        {home.filePath("plain"), QString(), "kpsewhich that does not run"},
        {home.filePath("dist"), deep, "inside a TeX tree"},
        {home.filePath("toodeep"), QString(), "deeper than six levels"},
        {home.filePath("loop"), QString(), "a link loop ends"},
        {home.filePath("linked"), QString(), "a linked folder is not entered"},
        {home.filePath("missing"), QString(), "a missing path"},
        {QString(), QString(), "no path"},
        {QStringLiteral("/usr/bin"), QStringLiteral("/usr/bin"), "the system's TeX"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(texBinFolderOfPath(c.path), c.folder) << c.what;
    // The real TeX Live tree of the system: its engine folder holds kpsewhich.
    if (QFileInfo::exists("/usr/share/texlive")) {
        const QString found = texBinFolderOfPath(QStringLiteral("/usr/share/texlive"));
        // Finding nothing is accepted, because the tree may be installed without its programs. A
        // folder that is returned must really contain kpsewhich.
        EXPECT_TRUE(found.isEmpty() || QFileInfo::exists(found + "/kpsewhich")) << found.toStdString();
    }
}

TEST_F(ScanEnviron, TheSheetRefusesAFolderWithoutKpsewhichAndTakesUsrBin)
{
    launch();
    QWidget window;
    window.show();
    // A text the sheet would not send, so it can be seen whether the callback has run. The counter
    // also shows that it ran just once.
    QString received = QStringLiteral("not yet");
    int ends = 0;
    ZBTeXBinPathPanel* panel = startTeXBinPathSheet(&window, [&](const QString& path) {
        received = path;
        ++ends;
    });
    ASSERT_NE(panel, nullptr);
    QDialog* sheet = nullptr;
    // The sheet is picked out by its object name and must be visible, since a hidden one with that
    // name would be the wrong one.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QStringLiteral("TeXBinPathPanel") && w->isVisible())
            sheet = qobject_cast<QDialog*>(w);
    ASSERT_NE(sheet, nullptr);
    auto* field = sheet->findChild<QLineEdit*>("path");
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text(), QStringLiteral("/usr/bin")) << "the current folder is shown";
    auto* drop = sheet->findChild<ZBShellTeXDropView*>("pathDrop");
    ASSERT_NE(drop, nullptr);
    EXPECT_EQ(drop->pathValue(), QStringLiteral("/usr/bin"));

    // OK with a folder without kpsewhich: the alert with the path, the sheet stays.
    const QString empty = home.filePath("empty");
    QDir().mkpath(empty);
    field->setText(empty);
    sheet->findChild<QPushButton*>("ok")->click();
    ASSERT_EQ(presenter.alerts.size(), 1u);
    EXPECT_TRUE(presenter.alerts[0].contains(empty)) << presenter.alerts[0].toStdString();
    EXPECT_TRUE(presenter.alerts[0].contains(QStringLiteral("kpsewhich")));
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(ends, 0);
    EXPECT_EQ(field->text(), empty) << "kept";

    // A TeX tree dropped on the view shows the bin folder inside it.
    const QString bin = QFileInfo(makeFile("tl/bin/x86_64-linux/kpsewhich", true)).absolutePath();
    // Stands in for a real drop: the view gets the folder found inside the tree, and accepting it
    // then copies it into the field.
    drop->setPathValue(texBinFolderOfPath(home.filePath("tl")));
    drop->acceptDroppedFile();
    EXPECT_EQ(field->text(), bin);

    // Choosing a folder without kpsewhich tells so and keeps the field; a tree gives its bin.
    panel->receiveChosenPath(empty);
    ASSERT_EQ(presenter.alerts.size(), 2u);
    EXPECT_TRUE(presenter.alerts[1].contains(empty));
    EXPECT_EQ(field->text(), bin);
    // The parent of the right folder is given this time, and the search goes down one level to the
    // same bin folder.
    panel->receiveChosenPath(home.filePath("tl/bin"));
    EXPECT_EQ(field->text(), bin);

    // OK with /usr/bin ends the sheet with it.
    field->setText(QStringLiteral("/usr/bin"));
    sheet->findChild<QPushButton*>("ok")->click();
    // Runs waiting events first, so that an end delivered through the event queue is counted as
    // well.
    QCoreApplication::processEvents();
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(received, QStringLiteral("/usr/bin"));
    // Still two alerts from before, so accepting a good folder raised none.
    EXPECT_EQ(presenter.alerts.size(), 2u);
}

TEST_F(ScanEnviron, CancelGivesNothing)
{
    launch();
    QWidget window;
    window.show();
    // Starts with a text on purpose: the null string checked at the end can then only come from
    // the callback, which proves that Cancel does report back. An empty but non-null string would
    // fail that check.
    QString received = QStringLiteral("not yet");
    startTeXBinPathSheet(&window, [&](const QString& path) { received = path; });
    QDialog* sheet = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QStringLiteral("TeXBinPathPanel") && w->isVisible())
            sheet = qobject_cast<QDialog*>(w);
    ASSERT_NE(sheet, nullptr);
    sheet->findChild<QPushButton*>("cancel")->click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(received.isNull());
}

}  // namespace
