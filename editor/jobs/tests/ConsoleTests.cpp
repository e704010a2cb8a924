// Viewer names and menus, and the script output windows: sections, the huge-output question
// and script error reports.
#include "JobTestSupport.h"

#include "ZBAlert.h"
#include "ZBTextConsole.h"
#include "ZBViewerMenu.h"
#include "ZJobHandler.h"

#include "ZResponder.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextCursor>

using namespace zjobs;

// The rest is what follows the prefix word once one enclosing pair of quotes is taken off, so
// SHELL 'dviview -x' gives the shell kind and dviview -x. The prefix counts in any letter case but
// must be a whole word, which is why shellish stays an application name. An empty pair of quotes
// is kept as it is.
TEST(ViewerNames, KindsRestsAndStoredForms)
{
    struct Row {
        const char* name;
        int kind;
        const char* rest;
    } rows[] = {
        // clang-format off
        {"Galvora", kViewerApplication, "Galvora"},
        {"None", kViewerApplication, "None"},
        {"menu File/Print", kViewerMenu, "File/Print"},
        {"SHELL 'dviview -x'", kViewerShell, "dviview -x"},
        {"shell \"xdvi\"", kViewerShell, "xdvi"},
        {"shell ''", kViewerShell, "''"},
        {"script Open DVI", kViewerScript, "Open DVI"},
        {"shellish", kViewerApplication, "shellish"},
        // clang-format on
    };
    for (const Row& row : rows) {
        QString rest;
        EXPECT_EQ(viewerNameKind(row.name, &rest), row.kind) << row.name;
        EXPECT_EQ(rest, row.rest) << row.name;
    }
    // A stored code turns into the application's name, a single space means None, and an empty
    // name takes whatever the default is at that moment. A name that already has a prefix passes
    // through unchanged.
    EXPECT_EQ(normalizeViewerName(":gVlv"), "Galvora");
    EXPECT_EQ(normalizeViewerName(" "), "None");
    EXPECT_EQ(normalizeViewerName(""), defaultViewerName());
    EXPECT_EQ(normalizeViewerName("shell xdvi"), "shell xdvi");
    // Setting a null name brings back the built-in default, Galvora, and that is the state this
    // test leaves behind.
    setDefaultViewerName(QString());
    EXPECT_EQ(defaultViewerName(), "Galvora");
    // The prefix of a valid viewer is compared exactly.
    EXPECT_TRUE(ZBShowMenu::isValidViewer("shell xdvi"));
    EXPECT_FALSE(ZBShowMenu::isValidViewer("SHELL 'dviview -x'"));
    EXPECT_TRUE(ZBShowMenu::isValidViewer("sh")) << "a program of that name";
}

// The lookup is pointed at a private data folder, so the desktop entries written here decide the
// result and not those installed on the machine.
TEST(ViewerNames, ApplicationsAreHelpersProgramsOrDesktopEntries)
{
    QTemporaryDir data;
    // A variable that was not set comes back as a null array, which the end of the test tells
    // apart from one set to an empty value.
    const QByteArray oldData = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
    QDir().mkpath(data.path() + "/applications");
    // An ASSERT inside the lambda leaves only the lambda, so after a failed open the test goes on
    // and the rows for that entry fail as well.
    auto entry = [&](const char* file, const QByteArray& body) {
        QFile f(data.path() + "/applications/" + file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(body);
    };
    // The entry runs the common program true, so its expected path is known on the machine. The
    // arguments and the %f placeholder must not become part of the path that is found.
    entry("zb-dvi-view.desktop", "[Desktop Entry]\nType=Application\nName=ZB DVI View\nExec=true --page 1 %f\n");
    entry("zb-hidden.desktop", "[Desktop Entry]\nType=Application\nName=ZB Hidden\nHidden=true\nExec=true %f\n");
    entry("zb-nowhere.desktop", "[Desktop Entry]\nType=Application\nName=ZB Nowhere\nExec=zb-no-such-program %U\n");
    entry("zb-link.desktop", "[Desktop Entry]\nType=Link\nName=ZB Link\nURL=https://example.org\n");
    const QString truePath = QStandardPaths::findExecutable("true");
    struct Row {
        const char* name;
        bool found;
    } rows[] = {
        // clang-format off
        {"zb-dvi-view", true},     // by the entry's file name
        {"zb-dvi-view.desktop", true},
        {"ZB DVI View", true},     // by the name it shows
        {"zb-hidden", false},
        {"zb-nowhere", false},     // its program is not there
        {"ZB Link", false},        // no application
        {"true", true},            // a program on PATH
        // clang-format on
    };
    for (const Row& row : rows) {
        const ZBFileRefPtr app = findViewerApplication(row.name);
        EXPECT_EQ(app != nullptr, row.found) << row.name;
        // EXPECT does not stop the test, so the pointer is checked again before it is used.
        if (app && row.found) {
            // Both paths are made canonical because PATH may reach the same program through a
            // symbolic link, such as /bin leading to /usr/bin.
            EXPECT_EQ(QFileInfo(app->filePath()).canonicalFilePath(), QFileInfo(truePath).canonicalFilePath())
                << row.name;
        }
        EXPECT_EQ(ZBShowMenu::isValidViewer(row.name), row.found) << row.name;
    }
    // Writing a null value back would leave the variable set but empty, so one that was unset
    // before is removed instead.
    if (oldData.isNull())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", oldData);
}

TEST(ViewerMenu, ItemsComeFromThePreferenceAndTypedNamesAreAdded)
{
    // The middle name belongs to no program, so the menu must leave it out while it keeps the
    // shell and menu entries around it.
    QStringList viewers{"shell xdvi", "no-such-viewer-app", "menu File/Print"};
    uint32_t version = 1;
    // Both lambdas hold references to locals of this test, so the source is taken away again on
    // the last line, before those locals go.
    setViewerListSource([&] { return std::optional<QStringList>(viewers); }, [&] { return version; });
    ZBViewerMenu menu;
    // The fixed items and the separator are added before awakeFromNib; the generated viewers are
    // expected after them.
    QAction* previewer = menu.addAction("Galvora");
    previewer->setProperty("tag", 1);
    QAction* none = menu.addAction("None");
    none->setProperty("tag", 2);
    menu.addSeparator();
    menu.awakeFromNib();
    EXPECT_EQ(ZBViewerMenu::sharedViewerMenu(), &menu);
    menu.updateIfRequired();
    QStringList titles;
    for (QAction* a : menu.actions())
        titles.append(a->isSeparator() ? "-" : a->text());
    EXPECT_EQ(titles, (QStringList{"Galvora", "None", "-", "shell xdvi", "menu File/Print"}));
    EXPECT_EQ(actionName(previewer), "applyViewerMenu:");
    EXPECT_EQ(menu.viewerNameForItem(none), "None");

    menu.checkViewerName("shell xdvi");
    ASSERT_TRUE(menu.checkedItem());
    EXPECT_EQ(menu.checkedItem()->text(), "shell xdvi");
    menu.checkViewerName("shell typed by hand");
    // Checking a name the menu lacks adds an item for it: five actions, counting the separator,
    // become six, and the new last one carries the check mark.
    EXPECT_EQ(menu.actions().size(), 6) << "a new checked item";
    EXPECT_EQ(itemState(menu.actions().back()), 1);
    // The next rebuild drops it again.
    version = 2;
    // The version going from 1 to 2 is what makes this call rebuild the menu. The checked item was
    // the typed one, so nothing is checked afterwards.
    menu.updateIfRequired();
    EXPECT_EQ(menu.actions().size(), 5);
    EXPECT_FALSE(menu.checkedItem());
    QMenu copy;
    menu.duplicateToMenu(&copy);
    ASSERT_EQ(copy.actions().size(), 5);
    // A copied item carries the viewer name in its data as well as in its title.
    EXPECT_EQ(copy.actions()[0]->data().toString(), "Galvora");
    EXPECT_TRUE(copy.actions()[2]->isSeparator());
    setViewerListSource(nullptr, nullptr);
}

TEST(OutputWindow, SectionsAreSeparatedByOneEmptyLine)
{
    // The error window is shared by the whole process, so it is cleared first to drop what earlier
    // reports left in it.
    ZBOutputWindow* err = ZBOutputWindow::sharedStdErr();
    err->clearAllText(nullptr);
    // A position of -1 means there is no place in the source to show. Code 5 is put in front of
    // the message, code 0 adds no prefix, and -128, used for a cancelled script, writes nothing.
    reportScriptError(5, -1, 0, QString(), "first failure");
    reportScriptError(0, -1, 0, QString(), "second failure");
    EXPECT_EQ(err->text(), "(ErrCode: 5)\tfirst failure\n\nsecond failure\n");
    reportScriptError(-128, -1, 0, QString(), "cancelled");
    EXPECT_FALSE(err->text().contains("cancelled"));

    // An error on the first line shows from it to the end of the second line, selected.
    err->clearAllText(nullptr);
    const QString source = "bad line\nsecond line\nthird line\nfourth\n";
    // Offset 0 with length 3 covers the word bad, which must end up selected in the excerpt and
    // not merely shown.
    reportScriptError(1, 0, 3, source, "syntax");
    EXPECT_EQ(err->text(), "(ErrCode: 1)\tsyntax\nbad line\nsecond line\n");
    EXPECT_EQ(err->consoleView()->textCursor().selectedText(), "bad");
    // One in the middle shows the lines around it.
    err->clearAllText(nullptr);
    // The word third starts at offset 21, after 9 characters of the first line and 12 of the
    // second. The excerpt therefore runs from the second line to the fourth.
    reportScriptError(2, qsizetype(source.indexOf("third")), 5, source, "here");
    EXPECT_EQ(err->text(), "(ErrCode: 2)\there\nsecond line\nthird line\nfourth\n");
}

TEST(OutputWindow, HugeOutputAsksFirstAndKeepsLaterOutputInOrder)
{
    EXPECT_EQ(ZBOutputWindow::kHugeOutputLength, 10485759);
    EXPECT_EQ(ZBOutputWindow::kTruncatedLength, 1048576);
    // Small limits spare the test from building ten million characters. They are static and
    // outlast the test, so the last line puts the normal ones back.
    const qsizetype limit = 2000, cut = 100;
    ZBOutputWindow::setHugeOutputLimits(limit, cut);
    ZBOutputWindow* out = ZBOutputWindow::sharedStdOut();
    out->clearAllText(nullptr);
    // A text of exactly 2000 characters is still within the limit, and the added line end makes
    // 2001. Only the 2001 characters of the next text bring up the question.
    const QString exact(limit, 'a');
    out->addOutput(exact);
    EXPECT_EQ(out->currentTextLength(), exact.size() + 1) << "shown at once, with its line end";
    out->clearAllText(nullptr);
    const QString huge(limit + 1, 'b');
    out->addOutput(huge);
    EXPECT_EQ(out->currentTextLength(), 0) << "the question comes first";
    // This text is short, but it has to wait behind the unanswered one, or the output would appear
    // out of order.
    out->addOutput("later");
    EXPECT_EQ(out->waitingOutputs().size(), 2);
    // Close the question with its second button: cut, later output dropped.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->inherits("QDialog"))
            w->hide();
    // The answer is handed in directly, as if the second button had been clicked. The text is cut
    // to 100 characters plus a line end, giving 101, and the waiting text is thrown away.
    out->lengthAlertDidEnd(kZBAlertFirstButtonReturn + 1);
    EXPECT_EQ(out->currentTextLength(), cut + 1);
    EXPECT_TRUE(out->waitingOutputs().isEmpty());
    // With the first button all of it is shown, then what waited.
    out->clearAllText(nullptr);
    out->addOutput(huge);
    out->addOutput("later");
    out->lengthAlertDidEnd(kZBAlertFirstButtonReturn);
    // The huge text has 2001 characters and one line end, and the waiting word with its own line
    // end adds 6, so 2008 in all.
    EXPECT_EQ(out->currentTextLength(), huge.size() + 1 + 6);
    EXPECT_TRUE(out->text().endsWith("b\nlater\n"));
    // Saving writes the text as UTF-8.
    QTemporaryDir dir;
    out->clearAllText(nullptr);
    // Three characters that take three bytes each in UTF-8 show that the file is not written in a
    // one-byte encoding.
    out->addOutput(QString::fromUtf8("日本語"));
    ASSERT_TRUE(out->saveToPath(dir.path() + "/out.txt"));
    EXPECT_EQ(readFile(dir.path() + "/out.txt"), QString::fromUtf8("日本語\n").toUtf8());
    ZBOutputWindow::setHugeOutputLimits(ZBOutputWindow::kHugeOutputLength, ZBOutputWindow::kTruncatedLength);
}
