// Documents: opening and its errors, rereading a file that TeX rewrote, a file being written,
// and the settings kept in the file's resource fork.
#include "AppTestSupport.h"

#include "ZBAppDelegate.h"
#include "ZBDocument.h"
#include "ZBBackground.h"
#include "ZResponder.h"
#include "ZTag.h"
#include "ZBDocumentController.h"
#include "ZBDrawManager.h"
#include "ZBDrawView.h"
#include "ZBFileRef.h"
#include "ZBookInterfaces.h"
#include "ZResourceFork.h"
#include "ZBTempFile.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <QAction>

#include <gtest/gtest.h>

#include <functional>

#include <sys/time.h>

namespace {

// Resource type that the settings test looks up, with ID 1000, in the fork that saveSettings
// wrote.
constexpr uint32_t kPfPl = 0x5066506C;

QByteArray readAll(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// Truncate matters to the activation test, where a shorter write must not leave the tail of the
// longer file behind. The file is closed on return, so the bytes are out before touchLater runs. A
// failed ASSERT_TRUE ends only this helper; the calling test goes on.
void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Moves the file's modification time into the future, as a later write would.
void touchLater(const QString& path, int seconds)
{
    // The new time counts from now, not from the file's old time. Call this after writing, because
    // a write sets the time back to the present. A test that calls it twice passes a larger offset
    // the second time, 5 and then 10, so that the later time always differs.
    struct timeval times[2];
    gettimeofday(&times[0], nullptr);
    times[0].tv_sec += seconds;
    times[1] = times[0];
    utimes(path.toLocal8Bit().constData(), times);
}

// One colour over every page.
const ZBBackground& whiteBackground()
{
    // Built on the first call and never deleted, so the reference stays valid for every test of
    // the run.
    static ZBBackground* background = [] {
        auto* b = new ZBBackground;
        b->backgroundRec().drawsBackground = true;
        b->backgroundRec().drawType = ZBBackgroundRec::kMono;
        b->backgroundRec().rgb0 = Qt::white;
        return b;
    }();
    return *background;
}

// The mask drops the alpha byte, so 0xFF0000FF matches as 0x0000FF. The match is exact: pixels
// blended at the edge of a glyph are not counted.
int countColour(const QImage& image, QRgb colour)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += (image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF);
    return n;
}

// Counts pixels whose grey value is below 160. White is 255 and adds nothing, while the darker
// part of a glyph's smoothed edge counts as well.
int inkOf(const QImage& image)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += qGray(image.pixel(x, y)) < 160;
    return n;
}

class DocumentTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The loop runs over a copy of the list, so it holds even if close() takes the document
        // out of the original.
        for (ZBDocument* d : std::vector<ZBDocument*>(ZBDocument::documents()))
            d->close();
        // Events queued by closing run here, while mApp still exists; the fixture's members are
        // destroyed only after TearDown.
        QApplication::processEvents();
    }

    // Returns the path of the typeset file, or an empty string on failure, which is why each test
    // asserts on it first. The output goes into mDir, so a second call with the same name rewrites
    // the same file; the activation test depends on that.
    QString typeset(const QString& name, const QString& body)
    {
        const QString source =
            QStringLiteral("\\documentclass{jarticle}\n\\begin{document}\n%1\n\\end{document}\n").arg(body);
        return typesetWithPlatex(mDir.path(), name, source).value_or(QString());
    }

    // Members are built in this order and destroyed in reverse: the config home is in place before
    // the application starts, and mDir goes first at the end. GoogleTest makes a new fixture for
    // each test, so none of them is shared.
    TestConfigHome mHome;
    LaunchedApp mApp;
    QTemporaryDir mDir;
};

TEST_F(DocumentTest, OpeningErrors)
{
    writeAll(mDir.filePath("notes.txt"), "no picture, no pages\n");
    struct Row {
        const char* name;
        const char* key;
    };
    // The two rows separate a file that exists but is not a document from one that does not exist;
    // each must give its own key.
    for (const Row& row : {Row{"notes.txt", "File.Open"}, Row{"missing.dvi", "File.NotFound"}}) {
        // Declared inside the loop, so a row cannot pass on the key left by the row before.
        QString key;
        EXPECT_FALSE(ZBDocumentController::openDocumentWithPath(mDir.filePath(row.name), false, &key)) << row.name;
        EXPECT_EQ(key, QString::fromUtf8(row.key)) << row.name;
    }
    EXPECT_TRUE(ZBDocument::documents().empty());
    // The open request answers NO when nothing opened.
    EXPECT_FALSE(mApp.delegate()->application_openFile(mDir.filePath("missing.dvi")));
}

TEST_F(DocumentTest, OpeningAnOpenFileRereadsItInItsWindow)
{
    const QString dvi = typeset("paper", "最初の版です。");
    ASSERT_FALSE(dvi.isEmpty());
    ASSERT_TRUE(mApp.delegate()->application_openFile(dvi));
    ASSERT_EQ(ZBDocument::documents().size(), 1u);
    ZBDocument* doc = ZBDocument::documents().front();
    QWidget* window = doc->window();
    // Kept only to compare addresses: a different pointer later means the file was read again. It
    // must not be dereferenced after a reread.
    const ZBook* first = doc->drawManager()->book();
    // Another path of the same file finds the same document.
    EXPECT_TRUE(mApp.delegate()->application_openFile(mDir.path() + "/./paper.dvi"));
    EXPECT_EQ(ZBDocument::documents().size(), 1u);
    EXPECT_EQ(doc->window(), window);
    EXPECT_NE(doc->drawManager()->book(), first);
}

// The same open request is made three times, and the book pointer tells whether it caused a read:
// no for an unchanged file during the launch, yes for a changed one, and yes for an unchanged one
// once the launch flag is off.
TEST_F(DocumentTest, TheLaunchReadsTheWindowItBroughtBackOnlyWhenItsFileChanged)
{
    const QString dvi = typeset("paper", "最初の版です。");
    ASSERT_FALSE(dvi.isEmpty());
    ASSERT_TRUE(mApp.delegate()->application_openFile(dvi));
    ZBDocument* doc = ZBDocument::documents().front();
    const ZBook* restored = doc->drawManager()->book();
    // The files of the launch: the window already shows this one as it is.
    mApp.delegate()->setOpensLaunchFiles(true);
    EXPECT_TRUE(mApp.delegate()->application_openFile(dvi));
    EXPECT_EQ(doc->drawManager()->book(), restored);
    // TeX wrote it meanwhile: the launch reads it.
    touchLater(dvi, 5);
    EXPECT_TRUE(mApp.delegate()->application_openFile(dvi));
    const ZBook* reread = doc->drawManager()->book();
    EXPECT_NE(reread, restored);
    // After the launch an open asks for a reread, changed or not.
    mApp.delegate()->setOpensLaunchFiles(false);
    EXPECT_TRUE(mApp.delegate()->application_openFile(dvi));
    EXPECT_NE(doc->drawManager()->book(), reread);
    EXPECT_EQ(ZBDocument::documents().size(), 1u);
}

TEST_F(DocumentTest, ActivationShowsWhatTeXWroteAndKeepsPagesOfAFileBeingWritten)
{
    const QString dvi = typeset("paper", "最初の版です。");
    ASSERT_FALSE(dvi.isEmpty());
    ZBDocument* doc = ZBDocumentController::openDocumentWithPath(dvi, false);
    ASSERT_TRUE(doc);
    doc->window()->resize(700, 900);
    doc->drawView()->setViewSizingAdjust(-10);
    QApplication::processEvents();
    ASSERT_EQ(doc->drawManager()->numberOfPages(), 1u);
    const QImage before = doc->drawView()->grabViewport();
    const ZBook* firstBook = doc->drawManager()->book();

    // The second run writes a longer document; keep its bytes and put back the first ones.
    const QByteArray firstBytes = readAll(dvi);
    ASSERT_FALSE(
        typeset("paper", "第二版です。文章が長くなり、新しい文も増えました。\\newpage 二ページ目です。").isEmpty());
    const QByteArray secondBytes = readAll(dvi);
    // Without a real difference between the two runs, the checks below would prove nothing. The
    // first bytes serve only for this comparison.
    ASSERT_NE(firstBytes, secondBytes);

    // Half written: the old pages stay.
    writeAll(dvi, secondBytes.left(secondBytes.size() / 2));
    touchLater(dvi, 5);
    doc->applicationDidBecomeActive();
    QApplication::processEvents();
    EXPECT_EQ(doc->drawManager()->book(), firstBook);
    EXPECT_EQ(doc->drawManager()->numberOfPages(), 1u);

    // Finished: the next activation reads it.
    writeAll(dvi, secondBytes);
    // Later than the 5 seconds given to the half file, so this write counts as a new change.
    touchLater(dvi, 10);
    doc->applicationDidBecomeActive();
    QApplication::processEvents();
    EXPECT_NE(doc->drawManager()->book(), firstBook);
    EXPECT_EQ(doc->drawManager()->numberOfPages(), 2u);
    // Back to the top of page one, so that both pictures are taken from the same place.
    doc->drawView()->scrollToPageValue(0);
    QApplication::processEvents();
    const QImage after = doc->drawView()->grabViewport();
    EXPECT_NE(after, before);
    EXPECT_GT(inkOf(after), inkOf(before));

    // Unchanged: nothing is read.
    const ZBook* current = doc->drawManager()->book();
    // Neither the bytes nor the time were touched since the last activation, so the book must be
    // the very same object.
    doc->applicationDidBecomeActive();
    EXPECT_EQ(doc->drawManager()->book(), current);
}

TEST_F(DocumentTest, ALostFileIsReportedOnceAndTheLastPagesStay)
{
    const QString dvi = typeset("gone", "消える文書です。");
    ASSERT_FALSE(dvi.isEmpty());
    ZBDocument* doc = ZBDocumentController::openDocumentWithPath(dvi, false);
    ASSERT_TRUE(doc);
    ASSERT_TRUE(QFile::remove(dvi));
    doc->applicationDidBecomeActive();
    EXPECT_TRUE(doc->documentFlags() & kDocFileWasLost);
    // The file is still missing at this second activation, and the one page read before the loss
    // must survive it too.
    doc->applicationDidBecomeActive();
    EXPECT_EQ(doc->drawManager()->numberOfPages(), 1u);
}

TEST_F(DocumentTest, SettingsGoIntoTheResourceForkOnlyWhenWritten)
{
    const QString dvi = typeset("settings", "設定を持つ文書です。");
    ASSERT_FALSE(dvi.isEmpty());
    ZBDocument* doc = ZBDocumentController::openDocumentWithPath(dvi, false);
    ASSERT_TRUE(doc);
    ZBFileRefPtr file = ZBFileRef::fileRefWithPath(dvi);

    // Receiving a background counts as an edit and marks both the document and its window.
    // saveSettings(0) then writes the settings and clears the mark; saveSettings(-1), further
    // down, removes them.
    doc->receiveBackground(whiteBackground());
    EXPECT_TRUE(doc->isDocumentEdited());
    EXPECT_TRUE(doc->window()->isWindowModified());
    ASSERT_TRUE(doc->saveSettings(0));
    EXPECT_FALSE(doc->isDocumentEdited());
    EXPECT_TRUE(doc->documentFlags() & kDocHasPrefRsrc);
    uint32_t creator = 0, type = 0;
    ASSERT_TRUE(file->getHFSSign_hfsType(&creator, &type));
    EXPECT_EQ(creator, 0x67566C76u);  // a DVI document's file carries the previewer's creator
    std::optional<QByteArray> fork = file->readResFork();
    ASSERT_TRUE(fork);
    // Saving again without a change writes nothing new.
    ASSERT_TRUE(doc->saveSettings(0));
    EXPECT_EQ(file->readResFork(), fork);
    {
        // The block limits how long the resource file is held: it is gone before the later steps
        // work on the same document. getResourceData names no file, so the lookup has to happen
        // while this object lives.
        StResourceFile open(file, 1);
        ASSERT_TRUE(open.isOpen());
        EXPECT_TRUE(getResourceData(kPfPl, 1000));
    }

    // A failed write keeps the edited mark.
    ASSERT_TRUE(QFile::copy(dvi, mDir.filePath("copy.dvi")));
    ZBDocument* copy = ZBDocumentController::openDocumentWithPath(mDir.filePath("copy.dvi"), false);
    ASSERT_TRUE(copy);
    copy->receiveBackground(whiteBackground());
    // Taking the file away between the edit and the save is what makes the save fail. The edit is
    // then still unsaved, so both marks must remain.
    ASSERT_TRUE(QFile::remove(mDir.filePath("copy.dvi")));
    EXPECT_FALSE(copy->saveSettings(0));
    EXPECT_TRUE(copy->isDocumentEdited());
    EXPECT_TRUE(copy->window()->isWindowModified());

    // Removing the only resource empties the fork.
    ASSERT_TRUE(doc->saveSettings(-1));
    EXPECT_FALSE(doc->documentFlags() & kDocHasPrefRsrc);
    // A fresh file reference is asked, so the answer does not rest on the one used earlier.
    EXPECT_FALSE(ZBFileRef::fileRefWithPath(dvi)->hasResFork());
}

TEST_F(DocumentTest, SettingsCommandsAreEnabledOnlyWithSomethingToSaveOrRemove)
{
    const QString dvi = typeset("commands", "設定の命令を試す文書です。");
    ASSERT_FALSE(dvi.isEmpty());
    ZBDocument* doc = ZBDocumentController::openDocumentWithPath(dvi, false);
    ASSERT_TRUE(doc);
    QAction save, remove, undo;
    // Both items carry the same action name; only the tag of -1 tells removing from saving.
    setActionName(&save, QStringLiteral("saveSettings:"));
    setActionName(&remove, QStringLiteral("saveSettings:"));
    setTag(&remove, -1);
    setActionName(&undo, QStringLiteral("undo:"));
    struct Step {
        const char* what;
        std::function<void()> change;
        bool save, remove;
    };
    // The rows run in order on one document and build on each other: the change enables saving,
    // the save swaps that for removing, and the removal disables both. A failed ASSERT_TRUE leaves
    // only its lambda, so the checks after the step still run.
    const Step steps[] = {
        // clang-format off
        {"a file without settings", [] {}, false, false},
        {"a changed background", [doc] { doc->receiveBackground(whiteBackground()); }, true, false},
        {"saved by the command", [doc, &save] { ASSERT_TRUE(doc->performAction(QStringLiteral("saveSettings:"), &save)); },
         false, true},
        {"removed by the command",
         [doc, &remove] { ASSERT_TRUE(doc->performAction(QStringLiteral("saveSettings:"), &remove)); }, false, false},
        // clang-format on
    };
    for (const Step& step : steps) {
        step.change();
        EXPECT_EQ(doc->validateItem(&save), step.save) << step.what;
        EXPECT_EQ(doc->validateItem(&remove), step.remove) << step.what;
        EXPECT_FALSE(doc->validateItem(&undo)) << step.what;
    }
    EXPECT_FALSE(ZBFileRef::fileRefWithPath(dvi)->hasResFork());
}

TEST_F(DocumentTest, FileLocationAndWindowStateCommands)
{
    const QString dvi = typeset("where", "場所の命令を試す文書です。");
    ASSERT_FALSE(dvi.isEmpty());
    // A copy in the program's temporary items folder, whose location means nothing to others.
    ASSERT_TRUE(ZBTempFile::createMainDirectory());
    const ZBFileRefPtr temporary = ZBTempFile::mainDirectory();
    ASSERT_TRUE(temporary);
    const QString inTemporary = temporary->filePath() + QStringLiteral("/where-copy.dvi");
    // QFile::copy does not overwrite, so a copy left by an earlier run would make the next line
    // fail.
    QFile::remove(inTemporary);
    ASSERT_TRUE(QFile::copy(dvi, inTemporary));
    QAction copy, keep;
    setActionName(&copy, QStringLiteral("copyFileLocation:"));
    setActionName(&keep, QStringLiteral("changePreservesWindowState:"));

    ZBDocument* doc = ZBDocumentController::openDocumentWithPath(dvi, false);
    ASSERT_TRUE(doc);
    EXPECT_TRUE(doc->validateItem(&copy));
    ASSERT_TRUE(doc->performAction(QStringLiteral("copyFileLocation:"), &copy));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), dvi);
    // The menu item shows whether the window state is kept, and changes it.
    const bool kept = doc->preservesWindowState();
    EXPECT_TRUE(doc->validateItem(&keep));
    EXPECT_EQ(keep.isChecked(), kept);
    ASSERT_TRUE(doc->performAction(QStringLiteral("changePreservesWindowState:"), &keep));
    EXPECT_EQ(doc->preservesWindowState(), !kept);
    // Called for its side effect: validating the item also sets its check mark, which does not
    // follow the command until then.
    doc->validateItem(&keep);
    EXPECT_EQ(keep.isChecked(), !kept);

    ZBDocument* copied = ZBDocumentController::openDocumentWithPath(inTemporary, false);
    ASSERT_TRUE(copied);
    // The same action that was enabled for the first document is refused here, because validation
    // depends on where the document's file lies.
    EXPECT_FALSE(copied->validateItem(&copy));
    copied->close();
    QFile::remove(inTemporary);
}

}  // namespace

TEST_F(DocumentTest, BackgroundIsDrawnAndKeptWithTheFile)
{
    const QString dvi = typeset("backdrop", "背景のある文書です。\\newpage 二ページ目。");
    ASSERT_FALSE(dvi.isEmpty());
    ZBDocument* doc = ZBDocumentController::openDocumentWithPath(dvi, false);
    ASSERT_TRUE(doc);
    doc->window()->resize(500, 600);
    doc->window()->show();
    QApplication::processEvents();
    // Baseline: with no blue pixel before the change, any found later come from the background.
    EXPECT_EQ(countColour(doc->drawView()->grabViewport(), qRgb(0, 0, 255)), 0);

    ZBBackground blue;
    blue.backgroundRec().drawsBackground = true;
    blue.backgroundRec().drawType = ZBBackgroundRec::kMono;
    blue.backgroundRec().rgb0 = QColor(0, 0, 255);
    doc->receiveBackground(blue);
    EXPECT_TRUE(doc->isDocumentEdited());
    QApplication::processEvents();
    const QImage shot = doc->drawView()->grabViewport();
    // The paper is blue, the text stays dark on it.
    EXPECT_GT(countColour(shot, qRgb(0, 0, 255)), shot.width() * shot.height() / 4);
    EXPECT_GT(inkOf(shot), 20);

    ASSERT_TRUE(doc->saveSettings(0));
    // Closing drops the document that was edited in memory, so the values checked below have to
    // come from the settings saved with the file. doc must not be used after this.
    doc->close();
    QApplication::processEvents();
    ZBDocument* again = ZBDocumentController::openDocumentWithPath(dvi, false);
    ASSERT_TRUE(again);
    const ZBBackgroundRec& rec = again->drawManager()->background()->backgroundRec();
    EXPECT_TRUE(rec.drawsBackground);
    EXPECT_EQ(rec.drawType, ZBBackgroundRec::kMono);
    EXPECT_EQ(rec.rgb0, QColor(0, 0, 255));
    // Applying saved settings on opening is not an edit, unlike receiving the same background from
    // outside.
    EXPECT_FALSE(again->isDocumentEdited());
}
