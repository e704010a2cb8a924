/*
 * Tests run a document through its life: opened by the controller, changed through its view,
 * undone, saved, reloaded in another encoding, closed. Each one makes its files in the fixture's
 * temporary tree and then compares what the document says of itself with the bytes on disk and the
 * alerts the presenter collected. The defaults, the window states and the document hooks are
 * shared by the whole process, so a value set there outlasts the document it was set for. Closing
 * is followed by a run of the event loop, so that work left in the queue is done before the next
 * open or check.
 */
#include "DocTestSupport.h"

#include "ZBEncodingAlerts.h"
#include "ZBEncodingSelector.h"

#include "ZBEditDocTextView.h"

#include "ZBAlias.h"
#include "ZBCachePrefsDict.h"
#include "ZBAppDelegate.h"
#include "ZBDocDefaults.h"
#include "ZBEditView.h"
#include "ZBFindGlue.h"
#include "ZBMorvWindowStates.h"
#include "ZBUntitledFolder.h"
#include "ZMainPrefs.h"
#include "ZSheet.h"

#include <QComboBox>
#include <QToolButton>
#include <QMenu>
#include <QAbstractButton>
#include <QPointer>

#include <functional>
#include <map>
#include <QDialog>
#include <QFileDialog>
#include <QPushButton>
#include <QTimer>
#include <QUndoStack>

namespace {

// ---- edited state

TEST_F(DocTest, UndoAndTheSavedState)
{
    // The helper types at the end of the text, so "text\n" becomes "text\na", and one undo must
    // bring back both the text and the clean state.
    const QString path = tree.write("edit.tex", "text\n");
    ZBDocument* doc = open(path);
    ASSERT_NE(doc, nullptr);
    EXPECT_FALSE(doc->isDocumentEdited());
    type(doc, QStringLiteral("a"));
    EXPECT_TRUE(doc->isDocumentEdited());
    doc->undoEdit();
    EXPECT_FALSE(doc->isDocumentEdited());
    EXPECT_EQ(doc->editView()->string(), QStringLiteral("text\n"));
    doc->redoEdit();
    EXPECT_TRUE(doc->isDocumentEdited());

    // Saved, then undone below the saved state and changed anew: undo no longer reaches it.
    doc->saveDocument(nullptr);
    // The clean state now belongs to "text\na", one step up the undo stack, no longer to the text
    // as it was opened.
    EXPECT_FALSE(doc->isDocumentEdited());
    // Undo leads to "text\n" while the file holds "text\na", so a step back from the saved state
    // counts as an edit.
    doc->undoEdit();
    EXPECT_TRUE(doc->isDocumentEdited());
    // Typing here drops the redo step that led to "text\na", and with it the only way back to the
    // saved text.
    type(doc, QStringLiteral("b"));
    doc->undoEdit();
    EXPECT_EQ(doc->editView()->string(), QStringLiteral("text\n"));
    // The text equals the one first opened, yet it differs from the file. An empty undo stack must
    // therefore not be taken for a clean document.
    EXPECT_TRUE(doc->isDocumentEdited());
    EXPECT_TRUE(doc->documentFlags() & ZBDocument::cannotUndoToSaved);
    // A new save makes the present text the saved one, so the document is clean again although the
    // flag was set before.
    doc->saveDocument(nullptr);
    EXPECT_FALSE(doc->isDocumentEdited());
}

// Settings kept with a document count as edits when they differ from the saved ones by more than a
// tolerance. Each case opens the file anew, makes one change and compares the edited state.
TEST_F(DocTest, SettingsChangesAndTheirTolerances)
{
    const QString path = tree.write("tolerance.tex", "text\n");
    ZBDocDefaults& defaults = ZBDocDefaults::sharedDocDefaults();
    // The name goes into the trace of a failure, change is applied to a document just opened, and
    // edited is the state expected afterwards.
    struct Case {
        const char* name;
        std::function<void(ZBDocument*)> change;
        bool edited;
    };
    // The pairs stand on both sides of a limit: 0.005 of a tab width is ignored and 0.01 counts,
    // 0.0005 of a scale is ignored and 0.01 counts. Line ends set to CR and back to LF are clean
    // again, so values are compared, not changes counted. The job flags are toggled with an
    // exclusive or, which gives a different value whatever the flags were. The last two cases make
    // the same call on the view and differ only in the defaults.
    const Case cases[] = {
        // clang-format off
        {"tab +0.005", [](ZBDocument* d) { d->editView()->setTabNumChars(d->editView()->tabNumChars() + 0.005); }, false},
        {"tab +0.01", [](ZBDocument* d) { d->editView()->setTabNumChars(d->editView()->tabNumChars() + 0.01); }, true},
        {"scale +0.0005", [](ZBDocument* d) { d->editView()->setSizingScale(d->editView()->sizingScale() + 0.0005); }, false},
        {"scale +0.01", [](ZBDocument* d) { d->editView()->setSizingScale(d->editView()->sizingScale() + 0.01); }, true},
        {"line ends", [](ZBDocument* d) { d->setEOLType(kEOLTypeCR); }, true},
        {"line ends back", [](ZBDocument* d) { d->setEOLType(kEOLTypeCR); d->setEOLType(kEOLTypeLF); }, false},
        {"encoding", [](ZBDocument* d) { d->setEncoding(enc(kCFStringEncodingEUC_JP)); }, true},
        {"comment mark", [](ZBDocument* d) { d->editView()->setCommentMark(QStringLiteral("#")); }, true},
        {"job flags", [](ZBDocument* d) { const uint16_t f = d->texJob()->jobFlags() ^ 0x100; d->texJob()->setJobFlag_format_viewer(&f, nullptr, nullptr); }, true},
        {"viewer", [](ZBDocument* d) { const QString v = QStringLiteral("None"); d->texJob()->setJobFlag_format_viewer(nullptr, nullptr, &v); }, true},
        {"rich, defaults mono", [](ZBDocument* d) { d->editView()->setMonoStyled(false); }, false},
        {"rich, defaults rich", [&defaults](ZBDocument* d) { defaults.setIsMonoStyled(false); d->editView()->setMonoStyled(false); }, true},
        // clang-format on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the open in each round, so that every case starts from the same defaults
        // whatever an earlier case did to them.
        defaults.setIsMonoStyled(true);
        ZBDocument* doc = open(path);
        ASSERT_NE(doc, nullptr);
        // Without a clean start, an expected true would prove nothing about the change.
        ASSERT_FALSE(doc->isDocumentEdited());
        c.change(doc);
        EXPECT_EQ(doc->isDocumentEdited(), c.edited);
        // The document has to be closed before the next round: opening a file that is still open
        // only brings its document forward, with the last case's change in it.
        doc->close();
        QCoreApplication::processEvents();
    }
    // The last case leaves the defaults rich, and they outlive this test.
    defaults.setIsMonoStyled(true);
}

// The number in the title starts with the second document: the first has none, the next are 2 and
// 3.
TEST_F(DocTest, UntitledDocumentsAndTheirFiles)
{
    ZBDocument* first = untitled();
    ZBDocument* second = untitled();
    ZBDocument* third = untitled();
    ASSERT_TRUE(first && second && third);
    EXPECT_EQ(first->displayName(), QStringLiteral("Untitled"));
    EXPECT_EQ(second->displayName(), QStringLiteral("Untitled2"));
    EXPECT_EQ(third->displayName(), QStringLiteral("Untitled3"));
    // One folder holds them, each with a file of its own.
    EXPECT_TRUE(isInUntitledTempFolder(first->fileRef()));
    // The parents are compared as file references, by the folder they name and not by pointer.
    EXPECT_TRUE(first->fileRef()->parent()->isEqualToFileRef(*second->fileRef()->parent()));
    EXPECT_FALSE(first->fileIsVisible());
    const ZBFileRefPtr folder = first->fileRef()->parent();
    // Only files directly in the folder count as untitled ones; one level further down they do
    // not.
    const ZBFileRefPtr sub = folder->createChildDirWithName(QStringLiteral("sub"));
    ASSERT_NE(sub, nullptr);
    const ZBFileRefPtr inSub = sub->createChildWithName(QStringLiteral("x.tex"));
    EXPECT_FALSE(isInUntitledTempFolder(inSub));

    // Blank and clean until something is typed.
    EXPECT_FALSE(first->isDocumentEdited());
    EXPECT_TRUE(first->isBlankClean());
    type(first, QStringLiteral("x"));
    EXPECT_TRUE(first->isDocumentEdited());
    EXPECT_FALSE(first->isBlankClean());

    // Its file goes with it, and the items named after it with a full stop, no others.
    const QString name = second->fileRef()->fileName();
    // For a file named N, N.bak goes with the document but NX stays: a shared beginning is not
    // enough, the full stop must follow.
    ztest::writeFile(folder->filePath() + "/" + name + ".bak", "backup");
    ztest::writeFile(folder->filePath() + "/" + name + "X", "another");
    // The path is taken while the document is there; after the close the pointer must not be used.
    const QString file = second->fileRef()->filePath();
    second->close();
    QCoreApplication::processEvents();
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_FALSE(QFileInfo::exists(file + ".bak"));
    EXPECT_TRUE(QFileInfo::exists(file + "X"));
}

TEST_F(DocTest, TeXStatusAndBadCharactersAfterLoading)
{
    ZBDocument* doc = open(tree.write("status.tex", "x\n"));
    ASSERT_NE(doc, nullptr);
    // Typing puts status 2 and 3 back to 0 but leaves 1 as it is, so an edit clears the result of
    // a run without touching status 1.
    for (uint8_t status : {uint8_t(1), uint8_t(2), uint8_t(3)}) {
        doc->setTeXStatus(status);
        type(doc, QStringLiteral("k"));
        EXPECT_EQ(doc->texStatus(), status == 1 ? 1 : 0) << int(status);
    }
    EXPECT_FALSE(doc->containsBadCharacters());
    // The zero character is made from a QChar, since a plain C string would end at it. Deleting
    // bad characters must take this one and leave the "nul" after it.
    type(doc, QString(QChar(0)) + "nul");
    EXPECT_TRUE(doc->containsBadCharacters());
    doc->deleteBadCharacters();
    EXPECT_FALSE(doc->containsBadCharacters());
    EXPECT_TRUE(doc->editView()->string().endsWith(QStringLiteral("nul")));
}

// Two things must hold before markup is written: the job's styles flag is set and the text really
// has styles. The three runs are flag without styles, both, and styles without the flag.
TEST_F(DocTest, TheTransferGetsTheTextsStylesOnlyWhereItHasThem)
{
    installEditView();  // the program's view, which keeps styles
    // A plain source: the transfer writes the text alone.
    ZBDocument* plain = open(tree.write("plain.tex", "\\relax plain text\n"));
    ASSERT_TRUE(plain && plain->texJob());
    const uint16_t styled = 0x2 | kJobKeepDVI;  // styles, no auto-include line
    plain->texJob()->setJobFlag_format_viewer(&styled, nullptr, nullptr);
    ASSERT_TRUE(plain->texJob()->doJob_request(kJobPreprocess, nullptr));
    // The transfer file lies beside the source, with the same base name and the extension xfer.
    const QByteArray plainXfer = ztest::readFile(tree.path("plain.xfer"));
    EXPECT_TRUE(plainXfer.contains("\\relax plain text")) << plainXfer.constData();
    EXPECT_FALSE(plainXfer.contains("ZTeXBEG")) << plainXfer.constData();

    // Underlined words of a styled text reach TeX as the face markup around them.
    ZBDocument* doc = open(tree.write("styled.tex", "ab cd ef\n"));
    ASSERT_TRUE(doc && doc->texJob());
    ZAttrString text = doc->editView()->textStorage();
    text.addAttribute(ZAttr::Underline, 1, {3, 2});  // "cd"
    // The storage was changed in a copy, so it is handed back to the view. With the flag 0 the
    // view takes it as styled text, which the next check makes sure of.
    doc->editView()->useAttributedString_monoStyledFlag(text, 0);
    ASSERT_FALSE(doc->editView()->isMonoStyled());
    const ZStyledText data = doc->getTextDataForTeX();
    // The text for TeX carries no markup yet: the styles travel beside it and are turned into
    // braces when the transfer is written.
    EXPECT_EQ(data.text, "ab cd ef\n");
    ASSERT_TRUE(data.styles);
    doc->texJob()->setJobFlag_format_viewer(&styled, nullptr, nullptr);
    ASSERT_TRUE(doc->texJob()->doJob_request(kJobPreprocess, nullptr));
    const QByteArray xfer = ztest::readFile(tree.path("styled.xfer"));
    EXPECT_TRUE(xfer.contains("ab {\\ZTeXBEGFace{U}cd\\ZTeXENDFace} ef")) << xfer.constData();
    // Without the styles flag the same text goes plain.
    const uint16_t plainFlags = kJobKeepDVI;
    // The document keeps its underline; only the job flags change, and the run writes over the
    // same styled.xfer.
    doc->texJob()->setJobFlag_format_viewer(&plainFlags, nullptr, nullptr);
    ASSERT_TRUE(doc->texJob()->doJob_request(kJobPreprocess, nullptr));
    EXPECT_FALSE(ztest::readFile(tree.path("styled.xfer")).contains("ZTeXBEG"));
}

// An exact reload refuses bytes that the encoding cannot decode, while an inexact one puts U+FFFD
// in their place.
TEST_F(DocTest, ReloadInAnotherEncoding)
{
    const QByteArray sjis = nkf({"-s"}, sampleText().toUtf8());
    const QString path = tree.write("reload.tex", sjis);
    ZBDocument* doc = open(path);
    ASSERT_NE(doc, nullptr);
    // Detection reports the DOS variant of Shift-JIS for nkf's output, and the refused reload
    // below has to leave exactly this encoding in place.
    ASSERT_EQ(doc->encoding()->cfEnc(), kCFStringEncodingDOSJapanese);
    const QString text = doc->editView()->string();
    // UTF-8 cannot decode it: the message, and nothing changes.
    EXPECT_FALSE(doc->reloadTextWithEncoding_exact(enc(kCFStringEncodingUTF8), true));
    ASSERT_FALSE(presenter.alerts.empty());
    EXPECT_EQ(presenter.alerts.back(), QStringLiteral("The file cannot be read in the chosen encoding."));
    // Text and encoding are both checked, because a failed reload must not leave the document half
    // changed.
    EXPECT_EQ(doc->editView()->string(), text);
    EXPECT_EQ(doc->encoding()->cfEnc(), kCFStringEncodingDOSJapanese);
    // With replacement it reads, and the document counts as edited until saved.
    EXPECT_TRUE(doc->reloadTextWithEncoding_exact(enc(kCFStringEncodingUTF8), false));
    EXPECT_EQ(doc->encoding()->cfEnc(), kCFStringEncodingUTF8);
    EXPECT_TRUE(doc->editView()->string().contains(QChar(0xFFFD)));
    EXPECT_TRUE(doc->isDocumentEdited());
    // A UTF-8 file without a mark, reloaded exactly in UTF-8.
    const QString u8 = tree.write("u8.tex", sampleText().toUtf8());
    ZBDocument* other = open(u8);
    ASSERT_NE(other, nullptr);
    // The exact reload of matching bytes succeeds and gives the sample back character for
    // character, so nothing was replaced.
    EXPECT_TRUE(other->reloadTextWithEncoding_exact(enc(kCFStringEncodingUTF8), true));
    EXPECT_EQ(other->editView()->string(), sampleText());
}

// The reload panel's pop-up is the filtering selector over the file's bytes: with filtering on
// only the encodings that decode them, with the option every encoding that reads bytes.
TEST_F(DocTest, TheReloadPanelOffersTheEncodingsThatReadTheFile)
{
    const QString path = tree.write("panel.tex", nkf({"-e"}, sampleText().toUtf8()));
    ZBDocument* doc = open(path);
    ASSERT_NE(doc, nullptr);
    doc->showWindows();
    ZBReloadEncodingPanel* panel = ZBReloadEncodingPanel::reloadEncodingForDocument_encoding(doc, doc->encoding());
    ASSERT_NE(panel, nullptr);
    ZBEncodingSelector* selector = panel->selector();
    auto* button = qobject_cast<QToolButton*>(panel->ctrlWithTag(100));
    ASSERT_NE(button, nullptr);
    // The menu is never popped up here, so its aboutToShow signal is sent by hand before the item
    // is looked up. An encoding counts as not offered both when it has no item and when its item
    // is disabled.
    const auto offered = [&](CFStringEncoding e) {
        emit button->menu()->aboutToShow();
        QAction* item = selector->itemForEncoding(enc(e));
        return item && item->isEnabled();
    };
    EXPECT_TRUE(offered(kCFStringEncodingEUC_JP));
    EXPECT_FALSE(offered(kCFStringEncodingUTF8));
    // ISO-2022-JP is a seven-bit encoding, and the EUC-JP bytes of the Japanese text have the high
    // bit set.
    EXPECT_FALSE(offered(kCFStringEncodingISO_2022_JP));
    auto* reload = qobject_cast<QAbstractButton*>(panel->ctrlWithTag(10));
    ASSERT_NE(reload, nullptr);
    // The button stays off until an encoding has been picked; choosing UTF-8 further down turns it
    // on.
    EXPECT_FALSE(reload->isEnabled());
    // All encodings: UTF-8 can be chosen (its reading then replaces what it cannot decode).
    panel->setLong_forTag(1, 30);
    // Setting the control's value from code is not a click, so the panel's action for tag 30 is
    // called as well.
    panel->myAction(30);
    EXPECT_TRUE(offered(kCFStringEncodingUTF8));
    selector->itemForEncoding(enc(kCFStringEncodingUTF8))->trigger();
    EXPECT_TRUE(reload->isEnabled());
    reload->click();
    EXPECT_EQ(doc->encoding()->cfEnc(), kCFStringEncodingUTF8);
    EXPECT_TRUE(doc->editView()->string().contains(QChar(0xFFFD)));
    // The panel is dismissed here, before the fixture closes the document it belongs to.
    panel->window()->reject();
}

// ---- opening

TEST_F(DocTest, OpeningCases)
{
    // A folder gives no document and the folder message.
    const QString folder = tree.mkdir("folder.tex");
    {
        // This document is made directly, not by the controller, and is gone at the end of the
        // block, before the open documents are counted.
        ZBDocument dummy;
        QString error;
        EXPECT_FALSE(dummy.readFromURL_ofType_error(QUrl::fromLocalFile(folder), QString(), &error));
        EXPECT_EQ(error, QStringLiteral("A folder was given where a file is needed."));
        // A missing file fails as well but gives no message. The string still holds the folder
        // message at this point, so finding it empty shows that the call cleared it.
        EXPECT_FALSE(dummy.readFromURL_ofType_error(QUrl::fromLocalFile(tree.path("missing.tex")), QString(), &error));
        EXPECT_TRUE(error.isEmpty());
    }
    EXPECT_EQ(open(folder), nullptr);

    // An open file only comes to the front; an equal reference finds it.
    const QString path = tree.write("once.tex", "x\n");
    ZBDocument* doc = open(path);
    ASSERT_NE(doc, nullptr);
    bool again = false;
    ZBDocument* second = nullptr;
    ZBDocumentController::openDocumentWithFRef_openFlags_completionHandler(
        ZBFileRef::fileRefWithPath(path), 0, [&](ZBDocument* d, bool already, const QString&) {
            second = d;
            again = already;
        });
    EXPECT_EQ(second, doc);
    EXPECT_TRUE(again);
    // The path with "/./" in it is a different string for the same file, so the search cannot be
    // by plain text.
    EXPECT_EQ(ZBDocumentList::documentWithFRef(ZBFileRef::fileRefWithPath(tree.root() + "/./once.tex")), doc);
    // The folder and the second open of once.tex have added no document.
    EXPECT_EQ(ZDocumentController::sharedDocumentController()->documents().size(), 1u);

    // Flag 0x04 keeps the file off the recent documents; opening it again without puts it back.
    const QString quiet = tree.write("quiet.tex", "q\n");
    ZBDocument* q = open(quiet, kOpenNoRecent);
    ASSERT_NE(q, nullptr);
    const auto recents = [] { return ZDocumentController::sharedDocumentController()->recentDocumentURLs(); };
    EXPECT_FALSE(recents().contains(QUrl::fromLocalFile(quiet)));
    // Closed first, so that the next open really opens the file and does not just bring the window
    // forward.
    q->close();
    QCoreApplication::processEvents();
    ASSERT_NE(open(quiet), nullptr);
    EXPECT_TRUE(recents().contains(QUrl::fromLocalFile(quiet)));

    // The front document skips hidden windows.
    doc->window()->hide();
    ZBDocument* front = ZBDocumentList::frontDocument();
    // Only the hidden document is ruled out; which other one is in front, if any, is left open.
    EXPECT_NE(front, doc);
}

TEST_F(DocTest, TheBlankUntitledWindowIsReplacedByTheFirstFile)
{
    struct Case {
        const char* name;
        bool typeFirst;
        bool replaced;
    };
    // An untouched blank window gives way to the file, while one with "words" typed in it stays
    // open beside it.
    for (const Case& c : {Case{"untouched", false, true}, Case{"typed in", true, false}}) {
        SCOPED_TRACE(c.name);
        ZBDocument* blank = untitled(kOpenRememberBlankFrame);
        ASSERT_NE(blank, nullptr);
        const QRect frame = blank->window()->geometry();
        EXPECT_EQ(ZBDocumentController::rememberedBlankFrame(), QRectF(frame));
        if (c.typeFirst)
            type(blank, QStringLiteral("words"));
        // The guarded pointer turns null if the document is deleted, so the check below can accept
        // both a deleted document and one that is closed but still there.
        QPointer<ZBDocument> guard(blank);
        ZBDocument* doc = open(tree.write(QString::fromLatin1(c.name) + ".tex", "file\n"));
        ASSERT_NE(doc, nullptr);
        QCoreApplication::processEvents();
        EXPECT_EQ(!guard || guard->isClosed(), c.replaced);
        if (c.replaced) {
            EXPECT_EQ(doc->window()->geometry(), frame);
        }
        // The frame serves one open only.
        EXPECT_TRUE(ZBDocumentController::rememberedBlankFrame().isNull());
        // The next case needs its blank document to be the only one.
        ZDocumentController::sharedDocumentController()->closeAllDocumentsWithoutAsking();
        QCoreApplication::processEvents();
    }
}

TEST_F(DocTest, OpenersAndKindsOfFiles)
{
    // The extension is in capitals to show that the kind of file does not depend on case.
    const QString dvi = tree.write("a.DVI", "dvi");
    const QString text = tree.write("notes.txt", "n\n");
    const QString script = tree.write("run.sh", "#!/bin/sh\necho\n", true);
    const QString entry = tree.write("app.desktop", "[Desktop Entry]\nExec=true\n");
    // The first handler below reads this variable by reference, so setting it later changes the
    // answer without installing a new handler.
    bool linked = false;
    std::vector<QString> previewed;
    ZBDocumentController::previewerLinkExists() = [&] { return linked; };
    ZBDocumentController::openDviInPreviewer() = [&](const ZBFileRefPtr& f) {
        previewed.push_back(f->fileName());
        return true;
    };
    EXPECT_EQ(openKindOfFileRef(ZBFileRef::fileRefWithPath(text)), kOpenerText);
    // Without the previewer link a DVI file is not given to the DVI opener, although its extension
    // fits.
    EXPECT_NE(openKindOfFileRef(ZBFileRef::fileRefWithPath(dvi)), kOpenerDVI);
    linked = true;
    EXPECT_EQ(openKindOfFileRef(ZBFileRef::fileRefWithPath(dvi)), kOpenerDVI);
    EXPECT_TRUE(ZBDocumentController::openFRef_withOpenFlags_opener(ZBFileRef::fileRefWithPath(dvi), 0, 0));
    // The list has one entry: asking for the kind of a file opens nothing, only the call above
    // did.
    EXPECT_EQ(previewed, std::vector<QString>{"a.DVI"});
    // What the desktop would run opens as text instead.
    for (const QString& p : {script, entry}) {
        // The system opener is asked for outright, and a text document must appear all the same.
        EXPECT_TRUE(
            ZBDocumentController::openFRef_withOpenFlags_opener(ZBFileRef::fileRefWithPath(p), 0, kOpenerSystem));
        EXPECT_NE(ZBDocumentList::documentWithFRef(ZBFileRef::fileRefWithPath(p)), nullptr) << p.toStdString();
    }
    // Opening an open file as text only brings it forward.
    EXPECT_FALSE(
        ZBDocumentController::openFRef_withOpenFlags_opener(ZBFileRef::fileRefWithPath(script), kOpenAsText, 0));
    // The handler set above refers to a local variable of this test, so one that needs no variable
    // takes its place.
    ZBDocumentController::previewerLinkExists() = [] { return false; };
}

// ---- saving

TEST_F(DocTest, SaveToLeavesTheDocumentAsItWas)
{
    const QString path = tree.write("saveto.tex", "original\n");
    ZBDocument* doc = open(path);
    ASSERT_NE(doc, nullptr);
    // The unsaved line tells the two files apart: the copy must have it and the original must not.
    type(doc, QStringLiteral("more\n"));
    const QString copy = tree.path("copy.tex");
    QString error;
    EXPECT_TRUE(doc->writeSafelyToURL_ofType_forSaveOperation_error(QUrl::fromLocalFile(copy), QString(),
                                                                    ZSaveOperation::SaveTo, &error));
    EXPECT_EQ(ztest::readFile(copy), QByteArray("original\nmore\n"));
    EXPECT_EQ(ztest::readFile(path), QByteArray("original\n"));
    EXPECT_EQ(doc->fileRef()->filePath(), path);
    // Qt keeps the "[*]" in the title as the place for its modified mark, so the raw title
    // includes it.
    EXPECT_EQ(doc->window()->windowTitle(), QStringLiteral("saveto.tex[*]"));
    EXPECT_TRUE(doc->isDocumentEdited());

    // Save As moves the document to the new file.
    const QString moved = tree.path("moved.tex");
    EXPECT_TRUE(doc->writeSafelyToURL_ofType_forSaveOperation_error(QUrl::fromLocalFile(moved), QString(),
                                                                    ZSaveOperation::SaveAs, &error));
    EXPECT_EQ(doc->fileRef()->filePath(), moved);
    EXPECT_EQ(doc->window()->windowTitle(), QStringLiteral("moved.tex[*]"));

    // Saving onto the file of another open document writes nothing.
    ZBDocument* other = open(path);
    ASSERT_NE(other, nullptr);
    QString message;
    EXPECT_FALSE(doc->save_ToFRef_operation_errStr(ZBFileRef::fileRefWithPath(path), ZSaveOperation::SaveAs, &message));
    EXPECT_EQ(message, QStringLiteral("The file is open in another window. Close that window first."));
    EXPECT_EQ(ztest::readFile(path), QByteArray("original\n"));
}

TEST_F(DocTest, SavingAnUntitledDocumentAsksWhere)
{
    ZBDocument* doc = untitled();
    ASSERT_NE(doc, nullptr);
    // The save panel is a sheet, so it needs the window to hang on.
    doc->showWindows();
    type(doc, QStringLiteral("日本語\n"));
    // Noted before the save, because afterwards the document refers to the new file.
    const QString untitledFile = doc->fileRef()->filePath();
    doc->saveDocument(nullptr);
    auto* panel = qobject_cast<QFileDialog*>(attachedSheet(doc->window()));
    ASSERT_NE(panel, nullptr);
    const QString target = tree.path("named.tex");
    panel->selectFile(target);
    // QFileDialog declares accept as protected, so it is called by name through the meta-object.
    QMetaObject::invokeMethod(panel, "accept");
    // The save finishes in the event loop after the panel is accepted. Waiting for the file alone
    // could end before the document has been marked clean.
    ASSERT_TRUE(ztest::waitUntil([&] { return QFileInfo::exists(target) && !doc->isDocumentEdited(); }, 5000));
    EXPECT_EQ(ztest::readFile(target), nkf({"-s"}, QStringLiteral("日本語\n").toUtf8()));
    EXPECT_TRUE(doc->fileIsVisible());
    EXPECT_EQ(doc->fileRef()->filePath(), target);
    EXPECT_FALSE(QFileInfo::exists(untitledFile));
    // Written in the defaults' encoding.
    EXPECT_EQ(doc->encoding(), ZBDocDefaults::sharedDocDefaults().encoding());
}

TEST_F(DocTest, AnAutomaticSaveThatTheEncodingCannotHoldAsksAndCancelLeavesTheFile)
{
    const QByteArray sjis = nkf({"-s"}, QStringLiteral("かな\n").toUtf8());
    const QString path = tree.write("auto.tex", sjis);
    ZBDocument* doc = open(path);
    ASSERT_NE(doc, nullptr);
    // Shift-JIS has no code for this character, so the text cannot be written in the file's
    // encoding.
    type(doc, QStringLiteral("😀"));
    QString shown;
    // The save does not return while its alert is up, so the click has to be queued beforehand; it
    // runs inside the alert's own event loop.
    QTimer::singleShot(0, [&] {
        auto* alert = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(alert, nullptr);
        shown = alert->objectName();
        alert->findChild<QPushButton*>(QStringLiteral("cancel"))->click();
    });
    presenter.alerts.clear();
    EXPECT_FALSE(doc->saveDocumentForSaveOp(ZSaveOperation::Save));
    EXPECT_EQ(shown, QStringLiteral("EncodingAlert"));
    // Cancel comes before anything is written, so the file still has its first bytes.
    EXPECT_EQ(ztest::readFile(path), sjis);
    EXPECT_TRUE(presenter.alerts.empty());  // the ended save shows nothing
    EXPECT_TRUE(doc->isDocumentEdited());
}

// ---- window states

TEST_F(DocTest, WindowStatesOfDocuments)
{
    ZBMorvWindowStates* states = ZBMorvWindowStates::shared();
    ASSERT_NE(states, nullptr);
    const QString path = tree.write("state.tex", "0123456789\nabcdef\n");
    const ZBFileRefPtr file = ZBFileRef::fileRefWithPath(path);
    // Selection is the first range expected after opening, and stateKept tells whether the stored
    // state must still be there then.
    struct Case {
        const char* name;
        PlistDict state;
        ZRange selection;
        bool stateKept;
    };
    // The text has 18 characters. Ranges {1, 2} and {5, 3} are apart and fit, so the first is
    // selected. Range {0, 5} ends at 5, where {5, 2} begins, and 3 + 400 = 403 is past the end;
    // both give an empty selection at 0, yet their states are kept. A state that is not to be
    // preserved is dropped on opening.
    const Case cases[] = {
        {"two ranges", PlistDict{{"SelectedRanges", "{1, 2}\t{5, 3}"}, {"preservesWindowState", true}}, {1, 2}, true},
        {"touching", PlistDict{{"SelectedRanges", "{0, 5}\t{5, 2}"}, {"preservesWindowState", true}}, {0, 0}, true},
        {"past the end", PlistDict{{"SelectedRanges", "{3, 400}"}, {"preservesWindowState", true}}, {0, 0}, true},
        {"not preserved", PlistDict{{"SelectedRanges", "{2, 2}"}, {"preservesWindowState", false}}, {0, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        states->saveStatePlist_forFRef(c.state, file);
        // Shows that the state was stored, so that its absence after the open can only come from
        // the open.
        ASSERT_TRUE(states->statePlistForFRef(file));
        ZBDocument* doc = open(path);
        ASSERT_NE(doc, nullptr);
        const std::vector<ZRange> sel = doc->editView()->selectedRanges();
        ASSERT_FALSE(sel.empty());
        EXPECT_EQ(sel.front().location, c.selection.location);
        EXPECT_EQ(sel.front().length, c.selection.length);
        EXPECT_EQ(states->statePlistForFRef(file).has_value(), c.stateKept);
        EXPECT_EQ(doc->preservesWindowState(), c.stateKept);
        doc->close();
        QCoreApplication::processEvents();
    }
    // A preserved state is written at close with the selection and the frame.
    states->saveStatePlist_forFRef(PlistDict{{"preservesWindowState", true}}, file);
    ZBDocument* doc = open(path);
    ASSERT_NE(doc, nullptr);
    // The first line takes 11 characters with its line end, so this range is "abc" in the second
    // line.
    doc->editView()->setSelectedRanges({{11, 3}});
    // The state is written while the window is asked whether it may close, so no actual close is
    // needed before reading it.
    EXPECT_TRUE(doc->windowShouldClose(doc->window()));
    const std::optional<PlistDict> saved = states->statePlistForFRef(file);
    ASSERT_TRUE(saved);
    EXPECT_EQ(*saved->string_ForKey("SelectedRanges"), QStringLiteral("{11, 3}"));
    // The numbers depend on the screen and the window, so only the form of the string is checked.
    EXPECT_TRUE(saved->string_ForKey("frameRatio")->startsWith(QStringLiteral("{{")));
}

TEST_F(DocTest, OldWindowInformationIsTakenOnlyIntoAnEmptyList)
{
    launch();  // the main preference file's "Each" group
    ZBMorvWindowStates* states = ZBMorvWindowStates::shared();
    const QString a = tree.write("a.tex", "a\n");
    // The saved alias is how an entry names its file; the old entry and the supplement carry the
    // same one and so are matched.
    const ZBAliasPtr alias = ZBAlias::aliasWithFRef(ZBFileRef::fileRefWithPath(a));
    PlistDict old = alias->plistForSave();
    old.set("selRange", "{1, 0}");
    old.set("frameRatio", "{{0.1, 0.1}, {0.5, 0.5}}");
    PlistDict supplement = alias->plistForSave();
    // The supplement has a selection but no frame. In the merged state its {0, 1} must win over
    // the old {1, 0}, and the frame must come from the old entry.
    supplement.set("state", PlistDict{{"SelectedRanges", "{0, 1}"}});
    setEachPrefObject(PlistDict{{"one", supplement}}, "SupplementStatus");
    states->useWindowLastInfosPlist_Old(PlistArray{old});
    const std::optional<PlistDict> state = states->statePlistForFRef(ZBFileRef::fileRefWithPath(a));
    ASSERT_TRUE(state);
    EXPECT_EQ(*state->string_ForKey("SelectedRanges"), QStringLiteral("{0, 1}"));  // the supplement's
    EXPECT_EQ(*state->string_ForKey("frameRatio"), QStringLiteral("{{0.1, 0.1}, {0.5, 0.5}}"));
    // The list has items now: later old information is ignored, the supplement stays.
    PlistDict other = ZBAlias::aliasWithFRef(ZBFileRef::fileRefWithPath(tree.write("b.tex", "b\n")))->plistForSave();
    states->useWindowLastInfosPlist_Old(PlistArray{other});
    EXPECT_FALSE(states->statePlistForFRef(ZBFileRef::fileRefWithPath(tree.path("b.tex"))));
    // Taking the old information leaves the supplement in the preferences; restoring the last
    // windows is the step that removes it.
    EXPECT_TRUE(eachPrefObjectForKey("SupplementStatus").dict());
    states->restoreLastWindows();
    EXPECT_FALSE(eachPrefObjectForKey("SupplementStatus").dict());
}

TEST_F(DocTest, WindowsOpenAtQuitAndMemoFilesOpenAtLaunch)
{
    const QString atQuit = tree.write("quit.tex", "q\n");
    const QString both = tree.write("both.tex", "b\n");
    const QString memo = tree.write("memo.tex", "m\n");
    const QString trashed = tree.write("trashed.tex", "t\n");
    PlistArray last;
    for (const QString& p : {atQuit, both, trashed})
        last.append(ZBAlias::aliasWithFRef(ZBFileRef::fileRefWithPath(p))->plistForSave());
    ZBCachePrefsDict::sharedCachePrefsDict().storeCachePlist_forKey(last, QStringLiteral("LastFiles"));
    // The file is moved after its alias was stored, so the list still has an entry for it, and
    // restoring must pass over a file in the trash.
    ASSERT_TRUE(ZBFileRef::fileRefWithPath(trashed)->moveToTrashFolder());
    std::vector<std::pair<QString, int>> opened;
    // The shift flag is masked out so that it cannot disturb the numbers compared below.
    ZBDocumentHooks::shared().didOpen = [&](ZBDocument* d, uint8_t flags, bool) {
        opened.emplace_back(d->fileRef()->fileName(), flags & ~kOpenShiftKey);
    };
    ZBDocumentHooks::shared().autoOpenMemoPaths = [&] { return std::vector<QString>{memo, both}; };
    ZBMorvWindowStates* states = ZBMorvWindowStates::shared();
    states->setStateList(PlistArray());
    states->restoreLastWindows();
    // The handlers hold references to this test's variables, so the hooks are emptied before
    // anything else can call them.
    ZBDocumentHooks::shared() = ZBDocumentHooks();
    // Four different files are named, one of them twice: the one in the trash is left out and
    // both.tex is opened once.
    ASSERT_EQ(opened.size(), 3u);
    EXPECT_EQ(opened[0], std::make_pair(QStringLiteral("memo.tex"), 12));
    std::map<QString, int> flags(opened.begin(), opened.end());
    EXPECT_EQ(flags[QStringLiteral("quit.tex")], 136);
    // Being in both lists joins the flags: 136 | 12 = 140, against 136 for a file open at quit and
    // 12 for a memo file.
    EXPECT_EQ(flags[QStringLiteral("both.tex")], 140);
    EXPECT_FALSE(flags.count(QStringLiteral("trashed.tex")));
}

// ---- activation

TEST_F(DocTest, AFileDeletedBehindTheEditorsBackIsToldOnce)
{
    const QString path = tree.write("gone.tex", "x\n");
    ZBDocument* doc = open(path);
    ASSERT_NE(doc, nullptr);
    EXPECT_TRUE(doc->checkFileLocation());
    ASSERT_TRUE(QFile::remove(path));
    // Cleared here so that only alerts from the activations are counted.
    presenter.alerts.clear();
    doc->applicationDidBecomeActive();
    // The second activation finds the file still missing and must add no alert, so the count stays
    // at one.
    doc->applicationDidBecomeActive();
    ASSERT_EQ(presenter.alerts.size(), 1u);
    EXPECT_TRUE(presenter.alerts[0].startsWith(QStringLiteral("The file could not be found.")));
    // Back again: found, and told again after the next disappearance.
    ztest::writeFile(path, "x\n");
    // A successful check also makes the document ready to tell of the next loss; without it the
    // last activation would stay silent.
    EXPECT_TRUE(doc->checkFileLocation());
    QFile::remove(path);
    doc->applicationDidBecomeActive();
    EXPECT_EQ(presenter.alerts.size(), 2u);
}

}  // namespace

// Adjusting the documents to the environment gives every view the smart insert and delete of
// its kind of text.
TEST_F(DocTest, AdjustingToTheEnvironmentSetsSmartInsertByTheKindOfText)
{
    // Installed before the documents are opened, since both need the program's own view for the
    // lookups below.
    installEditView();
    ZBDocument* tex = open(tree.write("a.tex", "\\section{x}\n"));
    ZBDocument* plain = open(tree.write("b.c", "int x;\n"));
    ASSERT_TRUE(tex && plain);
    ZBEditView* texView = editViewOfDocument(tex);
    ZBEditView* plainView = editViewOfDocument(plain);
    ASSERT_TRUE(texView && plainView);
    ASSERT_TRUE(texView->isTeXMode());
    ASSERT_FALSE(plainView->isTeXMode());
    ZBDocDefaults& defaults = ZBDocDefaults::sharedDocDefaults();
    // Both values are read after the last check that can end the test early, so the changed
    // defaults are always put back.
    const bool oldTeX = defaults.smartInsertsDeletes(), oldAll = defaults.smartInsertsDeletesAll();
    // The two defaults are set to opposite values in each round, so a view that followed the wrong
    // one would fail.
    for (const bool texOn : {true, false}) {
        defaults.setSmartInsertsDeletes(texOn);
        defaults.setSmartInsertsDeletesAll(!texOn);
        ZBAppDelegate::adjustAllDocumentsToEnvironment();
        EXPECT_EQ(texView->smartInsertDeleteEnabled(), texOn);
        EXPECT_EQ(plainView->smartInsertDeleteEnabled(), !texOn);
    }
    defaults.setSmartInsertsDeletes(oldTeX);
    defaults.setSmartInsertsDeletesAll(oldAll);
}
