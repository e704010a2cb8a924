// Files and texts dropped on scripts: what a drag gives, the run number and alias steps of the
// argument list, counted runs in the drop panel with the real perl, a run that does not start,
// and a script document that runs at a drop with names and texts a shell would have taken apart.
#include "DocTestSupport.h"

#include "ZBArgDrop.h"
#include "ZBEditDocTextView.h"
#include "ZBEditView.h"
#include "ZBFindGlue.h"
#include "ZResponder.h"
#include "ZBScriptJob.h"
#include "ZBTextConsole.h"
#include "ZMorvScriptTask.h"
#include "ZProcessEnv.h"

#include <QAction>
#include <QDir>
#include <QDragEnterEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QTextEdit>
#include <QUrl>

namespace {

QString consoleText(ZBOutputWindow* window)
{
    QTextEdit* view = window->consoleView();
    return view ? view->toPlainText() : QString();
}

std::unique_ptr<QMimeData> dragData(const QStringList& paths, const QString& text = QString())
{
    auto data = std::make_unique<QMimeData>();
    QList<QUrl> urls;
    for (const QString& p : paths)
        urls.append(QUrl::fromLocalFile(p));
    if (!urls.isEmpty())
        data->setUrls(urls);
    if (!text.isNull())
        data->setText(text);
    return data;
}

bool waitForDrops(const std::function<bool()>& condition)
{
    return ztest::waitUntil(condition, 20000);
}

class ArgDrop : public DocTest {
protected:
    void SetUp() override
    {
        DocTest::SetUp();
        launch();
        installScriptHost();
        ZBOutputWindow::sharedStdOut()->clearAllText(nullptr);
        ZBOutputWindow::sharedStdErr()->clearAllText(nullptr);
        previousFolder = currentDirectoryPath();
        changeCurrentDirectory(tree.root());
    }
    void TearDown() override
    {
        ZBFrontProcessWatcher::watchProcess(false);
        changeCurrentDirectory(previousFolder);
        DocTest::TearDown();
    }
    // A perl script that appends one line per run: its arguments joined by "|", a text
    // argument that came through a file shown as "file:" and that file's contents.
    QString loggingScript()
    {
        log = tree.path("runs.log");
        return tree.write(
            "count.pl",
            QStringLiteral(
                "#!/usr/bin/perl\n"
                "open(my $log, '>>', '%1') or die;\n"
                "my @out;\n"
                "for my $a (@ARGV) {\n"
                "  if (-f $a && $a !~ m{^%2}) { open(my $f, '<', $a); local $/; push @out, 'file:' . <$f>; }\n"
                "  else { push @out, $a; }\n"
                "}\n"
                "print $log join('|', @out), \"\\n\";\n")
                .arg(log, QRegularExpression::escape(tree.root()))
                .toUtf8());
    }
    QStringList logLines() const
    {
        QFile f(log);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QStringList lines = QString::fromUtf8(f.readAll()).split(u'\n');
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        return lines;
    }
    QString previousFolder;
    QString log;
};

TEST_F(ArgDrop, DragsGiveExistingFilesThenOneTextAndTheListTakesRunNumbers)
{
    const QString a = tree.write("a.tex", "a");
    const QString b = tree.write("漢字 b.tex", "b");
    const QString missing = tree.path("gone.tex");
    const auto both = dragData({a, missing, b}, QStringLiteral("日本語の文"));

    struct Case {
        const char* name;
        Qt::DropActions actions;
        bool valid;
    };
    for (const Case& c :
         {Case{"copy", Qt::CopyAction, true}, Case{"copy or move", Qt::CopyAction | Qt::MoveAction, true},
          Case{"move only", Qt::MoveAction, false}, Case{"link only", Qt::LinkAction, false}}) {
        SCOPED_TRACE(c.name);
        const ZFileDrag drag{c.actions, both.get()};
        EXPECT_EQ(ZBArgDrop::isValidSender(drag), c.valid);
        const std::optional<ZBDropArgList> args = ZBArgDrop::dropArgsInSender(drag);
        ASSERT_EQ(args.has_value(), c.valid);
        if (!c.valid) {
            EXPECT_FALSE(ZBArgDrop::pathsInSender(drag));
            continue;
        }
        // Two files (the missing one left out), then the text, which goes through a file.
        ASSERT_EQ(args->size(), 3u);
        EXPECT_EQ((*args)[0].file->filePath(), a);
        EXPECT_EQ((*args)[1].file->filePath(), b);
        EXPECT_EQ((*args)[2].text, QStringLiteral("日本語の文"));
        EXPECT_TRUE((*args)[2].sendsTextViaFile());
        EXPECT_FALSE((*args)[0].sendsTextViaFile());
        EXPECT_EQ(ZBArgDrop::pathsInSender(drag), (QStringList{a, b}));
    }
    // Between programs a drag of files carries their URLs as its text too: that is no text.
    for (const bool encoded : {false, true}) {
        const auto files = dragData({a, b});
        QStringList lines;
        for (const QUrl& url : files->urls())
            lines << (encoded ? QString::fromUtf8(url.toEncoded()) : url.toString());
        files->setText(lines.join("\r\n") + "\r\n");
        const std::optional<ZBDropArgList> args = ZBArgDrop::dropArgsInSender({Qt::CopyAction, files.get()});
        ASSERT_TRUE(args);
        EXPECT_EQ(args->size(), 2u) << "encoded " << encoded;
        files->setText(lines.join("\n") + "\nmore");
        EXPECT_EQ(ZBArgDrop::dropArgsInSender({Qt::CopyAction, files.get()})->size(), 3u) << "a text of its own";
    }
    // Nothing usable: neither files that exist nor a text.
    const auto onlyMissing = dragData({missing});
    EXPECT_FALSE(ZBArgDrop::pathsInSender({Qt::CopyAction, onlyMissing.get()}));
    ZBArgDrop collector;
    EXPECT_EQ(collector.receiveItemsFromDragSender({Qt::CopyAction, onlyMissing.get()}), -1);
    EXPECT_EQ(collector.receiveItemsFromDragSender({Qt::CopyAction, both.get()}), 3);
    EXPECT_EQ(collector.dropArgList().size(), 3u);

    // The run number goes in front as a plain text; a negative number takes the first away.
    ZBDropArgList list = collector.dropArgList();
    list.putIndex(3);
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].text, QStringLiteral("3"));
    EXPECT_FALSE(list[0].sendsTextViaFile());
    list.putIndex(-1);
    EXPECT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].file->filePath(), a);

    // Alias files (links here) become their targets; a broken one stops the resolution there.
    const QString link = tree.path("to-a");
    ASSERT_TRUE(QFile::link(a, link));
    const QString broken = tree.path("to-nothing");
    ASSERT_TRUE(QFile::link(missing, broken));
    ZBDropArgList aliases{ZBDropArg::dropArgWithFRef(ZBFileRef::fileRefWithPath(link)),
                          ZBDropArg::dropArgWithStr(QStringLiteral("text")),
                          ZBDropArg::dropArgWithFRef(ZBFileRef::fileRefWithPath(broken)),
                          ZBDropArg::dropArgWithFRef(ZBFileRef::fileRefWithPath(link))};
    EXPECT_FALSE(aliases.resolve_Aliases());
    EXPECT_EQ(aliases[0].file->filePath(), a);
    EXPECT_EQ(aliases[2].file->filePath(), broken);
    EXPECT_EQ(aliases[3].file->filePath(), link) << "the ones after the failure stay";
}

TEST_F(ArgDrop, CountedRunsPassTheirNumberAndKeepThePanel)
{
    const QString script = loggingScript();
    const QString a = tree.write("a.tex", "a");
    ZBScriptJob job(ZBFileRef::fileRefWithPath(script));
    ZBArgDrop* drop = job.argDrop();
    // What was dropped before the panel opened becomes its first row.
    const auto first = dragData({a});
    ASSERT_EQ(drop->receiveItemsFromDragSender({Qt::CopyAction, first.get()}), 1);
    drop->openArgDropPanelForJob(&job);
    ZBArgDropPanel* panel = drop->argDropPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->numberOfRowsInTableView(), 1);
    EXPECT_TRUE(drop->dropArgList().empty());
    EXPECT_EQ(panel->textForTag(10), QStringLiteral("count.pl"));
    // Drops while the panel is open become rows; the list stays empty.
    const auto second = dragData({}, QStringLiteral("かな"));
    EXPECT_EQ(drop->receiveItemsFromDragSender({Qt::CopyAction, second.get()}), 0);
    EXPECT_EQ(panel->numberOfRowsInTableView(), 2);
    EXPECT_TRUE(drop->dropArgList().empty());

    const QString closeTitle = panel->textForTag(2);
    const auto run = [&](int expectedLines) {
        panel->myAction(1);
        EXPECT_TRUE(drop->hasPendingRun()) << "the run waits for its timer";
        EXPECT_TRUE(waitForDrops([&] { return logLines().size() >= expectedLines && !drop->hasPendingRun(); }));
    };
    // Counted runs with the number: 13 switches 12 on and starts the count at 0.
    panel->setBool_forTag(true, 13);
    panel->myAction(13);
    EXPECT_TRUE(panel->boolForTag(12));
    EXPECT_TRUE(ZBFrontProcessWatcher::isWatching());
    for (int n = 1; n <= 3; ++n)
        run(n);
    ASSERT_EQ(logLines().size(), 3);
    EXPECT_EQ(logLines()[0], "1|" + a + "|file:かな");
    EXPECT_EQ(logLines()[2], "3|" + a + "|file:かな");
    EXPECT_TRUE(drop->isArgDropPanelOpen()) << "counted runs keep the panel";
    EXPECT_EQ(panel->repeatCount(), 3);
    EXPECT_EQ(panel->textForTag(2), panel->textForTag(3)) << "the close button became " << closeTitle.toStdString();
    EXPECT_TRUE(drop->dropArgList().empty()) << "each run uses up the list";

    // Counted without the number; then the number again restarts the count.
    panel->setBool_forTag(false, 13);
    panel->myAction(13);
    run(4);
    EXPECT_EQ(logLines()[3], a + "|file:かな");
    panel->setBool_forTag(true, 13);
    panel->myAction(13);
    run(5);
    EXPECT_EQ(logLines()[4], "1|" + a + "|file:かな");

    // Emptying after the run: the next run has no arguments.
    panel->setBool_forTag(true, 14);
    run(6);
    EXPECT_EQ(panel->numberOfRowsInTableView(), 0);

    // Counted runs off: the run closes the panel, and the watcher stops with it.
    panel->setBool_forTag(false, 12);
    panel->myAction(12);
    EXPECT_FALSE(ZBFrontProcessWatcher::isWatching());
    panel->myAction(1);
    EXPECT_TRUE(waitForDrops([&] { return !drop->isArgDropPanelOpen(); }));
    EXPECT_TRUE(waitForDrops([&] { return logLines().size() == 7; }));
    EXPECT_EQ(logLines()[6], "") << logLines().join("\n").toStdString();
}

TEST_F(ArgDrop, ARunThatDoesNotStartClosesThePanelAndForgetsItsArguments)
{
    // No "#!" line and no script extension: no kind, so nothing runs.
    const QString notes = tree.write("notes.txt", "print 1;\n");
    ZBScriptJob job(ZBFileRef::fileRefWithPath(notes));
    ZBArgDrop* drop = job.argDrop();
    drop->openArgDropPanelForJob(&job);
    ZBArgDropPanel* panel = drop->argDropPanel();
    const auto data = dragData({notes}, QStringLiteral("x"));
    drop->receiveItemsFromDragSender({Qt::CopyAction, data.get()});
    ASSERT_EQ(panel->numberOfRowsInTableView(), 2);
    setStdOutAutoFront(true);
    panel->setBool_forTag(true, 12);
    panel->myAction(12);
    panel->myAction(1);
    EXPECT_TRUE(waitForDrops([&] { return !drop->isArgDropPanelOpen(); }));
    EXPECT_TRUE(drop->dropArgList().empty());
    EXPECT_EQ(job.argCount(), 0u);
    EXPECT_TRUE(ZBOutputWindow::sharedStdOut()->autoMakesFront()) << "the output window comes front again";
}

TEST_F(ArgDrop, AScriptDocumentRunsAtADropWithNamesAndTextsUnchanged)
{
    const QString script = tree.write("show.pl", "#!/usr/bin/perl\n"
                                                 "print \"name=$ARGV[0]\\n\";\n"
                                                 "open(my $f, '<', $ARGV[1]) or die;\n"
                                                 "local $/; print 'text=' . <$f> . \"\\n\";\n");
    ZBDocument* doc = open(script);
    ASSERT_NE(doc, nullptr);
    doc->setIsScriptDocument(true);
    ASSERT_TRUE(doc->performsAtDrop());
    const QString odd = tree.write("a b;$(touch x).tex", "x");
    const QString text = QStringLiteral("'; touch y #");
    const auto data = dragData({odd}, text);
    ASSERT_TRUE(doc->acceptsArgumentDropForTextView(data.get()));
    ASSERT_TRUE(doc->receiveArgumentDropForTextView(data.get()));
    ASSERT_TRUE(waitForDrops([] { return consoleText(ZBOutputWindow::sharedStdOut()).contains(u"text="); }))
        << consoleText(ZBOutputWindow::sharedStdErr()).toStdString();
    const QString out = consoleText(ZBOutputWindow::sharedStdOut());
    EXPECT_TRUE(out.contains("name=" + odd)) << out.toStdString();
    EXPECT_TRUE(out.contains("text=" + text)) << out.toStdString();
    for (const char* made : {"x", "y"}) {
        EXPECT_FALSE(QFileInfo::exists(tree.path(made))) << made;
        EXPECT_FALSE(QFileInfo::exists(QDir::current().filePath(made))) << made;
    }
    EXPECT_EQ(doc->scriptJob()->argCount(), 0u);

    // Not at a drop: the arguments wait, and switching run-at-drop off forgets them.
    doc->setPerformsAtDrop(false);
    ASSERT_TRUE(doc->receiveArgumentDropForTextView(data.get()));
    QCoreApplication::processEvents();
    EXPECT_EQ(doc->scriptJob()->argCount(), 2u);
    doc->setPerformsAtDrop(true);
    doc->setPerformsAtDrop(false);
    EXPECT_EQ(doc->scriptJob()->argCount(), 0u);
    // A drag without the copy operation, or without files and text, is refused.
    QMimeData nothing;
    nothing.setData(QStringLiteral("application/x-other"), "x");
    EXPECT_FALSE(doc->acceptsArgumentDropForTextView(&nothing));
    EXPECT_FALSE(doc->receiveArgumentDropForTextView(&nothing));
}

TEST_F(ArgDrop, TheScriptCommandsOfADocumentAndADropOnItsText)
{
    installEditView();  // the program's view, which takes the drops
    const QString script = tree.write("drop.pl", "#!/usr/bin/perl\nprint \"dropped[$_]\\n\" for @ARGV;\n");
    ZBDocument* doc = open(script);
    ASSERT_NE(doc, nullptr);
    const auto validate = [doc](const char* action) {
        QAction item;
        setActionName(&item, QString::fromLatin1(action));
        bool handled = false;
        const bool enabled = doc->validateScriptItem(&item, &handled);
        EXPECT_TRUE(handled) << action;
        return std::make_pair(enabled, itemState(&item));
    };
    doc->setIsScriptDocument(false);
    EXPECT_FALSE(validate("openFileDropPanel:").first);
    EXPECT_FALSE(validate("togglePerformsAtDrop:").first);
    EXPECT_TRUE(validate("makeScriptButton:").first);
    doc->setIsScriptDocument(true);
    EXPECT_TRUE(validate("openFileDropPanel:").first);
    EXPECT_EQ(validate("togglePerformsAtDrop:"), std::make_pair(true, 1));
    EXPECT_FALSE(validate("clearDropArgList:").first);

    // Run at drop off: a drop on the text waits as the job's argument, and the clear command
    // is offered.
    doc->performAction(QStringLiteral("togglePerformsAtDrop:"), nullptr);
    EXPECT_FALSE(doc->performsAtDrop());
    ZBEditView* view = editViewOfDocument(doc);
    ASSERT_NE(view, nullptr);
    const QString file = tree.write("論文.tex", "x");
    const auto data = dragData({file});
    const QPoint at = view->viewport()->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(at), Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_FALSE(doc->editView()->string().contains(u"論文")) << "no path went into the text";
    EXPECT_EQ(doc->scriptJob()->argCount(), 1u);
    EXPECT_TRUE(validate("clearDropArgList:").first);
    // The run of the document's job (the Run Script command) hands the waiting argument over.
    ASSERT_TRUE(doc->scriptJob()->processWithKind_act(0, true));
    ASSERT_TRUE(waitForDrops([] { return consoleText(ZBOutputWindow::sharedStdOut()).contains(u"dropped["); }));
    EXPECT_TRUE(consoleText(ZBOutputWindow::sharedStdOut()).contains("dropped[" + file + "]"));
    EXPECT_EQ(doc->scriptJob()->argCount(), 0u);

    // The drop panel opens for the document's job; closing the document closes it.
    doc->performAction(QStringLiteral("openFileDropPanel:"), nullptr);
    ZBArgDrop* collector = doc->scriptJob()->argDrop();
    ASSERT_TRUE(collector->isArgDropPanelOpen());
    QPointer<QWidget> panelWindow = collector->argDropPanel()->window();
    EXPECT_EQ(collector->argDropPanel()->textForTag(10), QStringLiteral("drop.pl"));
    doc->close();
    QCoreApplication::processEvents();
    EXPECT_TRUE(!panelWindow || !panelWindow->isVisible());
}

// The program in front is remembered while counted runs are on and gets the front back: a
// second program of the suite on the session bus stands for it.
TEST_F(ArgDrop, TheWatcherGivesTheFrontBackToTheProgramLastInFront)
{
    ZBFrontProcessWatcher::watchProcess(false);
    const QString peerPath = tree.path("Galvora");
    ASSERT_TRUE(QFile::copy(QStringLiteral(ZB_BIN_DIR "/../tests/ae_test_peer"), peerPath));
    QFile::setPermissions(peerPath, QFile::permissions(peerPath) | QFileDevice::ExeOwner);
    QProcess peer;
    peer.start(peerPath, {"serve", "gVlv", "active"});
    ASSERT_TRUE(peer.waitForStarted(5000));
    const auto lineWaits = [&peer] {
        return ztest::waitUntil(
            [&peer] { return peer.canReadLine() || (peer.waitForReadyRead(50) && peer.canReadLine()); }, 10000);
    };
    ASSERT_TRUE(lineWaits());
    const QString ready = QString::fromLatin1(peer.readLine());
    if (!ready.startsWith(QLatin1String("ready")))
        GTEST_SKIP() << "no session bus: " << ready.toStdString();

    ZBFrontProcessWatcher::watchProcess(true);
    ASSERT_TRUE(waitForDrops([] { return ZBFrontProcessWatcher::previousFrontApplication() != nullptr; }));
    EXPECT_EQ(QFileInfo(ZBFrontProcessWatcher::previousFrontApplication()->filePath()).canonicalFilePath(),
              QFileInfo(peerPath).canonicalFilePath());
    EXPECT_TRUE(ZBArgDropPanel::restorePreviousFrontProcess());
    ASSERT_TRUE(lineWaits());
    EXPECT_EQ(QString::fromLatin1(peer.readLine()).trimmed(), QStringLiteral("activated all=0"))
        << "its front window only";
    ZBFrontProcessWatcher::watchProcess(false);

    // Gone: nothing comes to the front, and what was remembered stays.
    peer.kill();
    peer.waitForFinished(5000);
    EXPECT_TRUE(ztest::waitUntil([] { return !ZBArgDropPanel::restorePreviousFrontProcess(); }, 10000));
    EXPECT_NE(ZBFrontProcessWatcher::previousFrontApplication(), nullptr);
}

}  // namespace
