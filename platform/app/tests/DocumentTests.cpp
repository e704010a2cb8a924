/*
 * Drives text documents through opening, editing, saving, reverting and closing, and checks the
 * result in the files on disk, the window state and the undo stack. Every test starts from a fresh
 * temporary folder holding a.txt with "alpha\n", while the document controller is shared and
 * outlives the tests, so the fixture resets it around them. A sheet or save panel stays open after
 * the call that raised it: the test answers it next, then waits for the completion callback before
 * it looks at the outcome. A plain save to the document's own file reports back before the call
 * returns and needs no waiting.
 */
#include "AppTestSupport.h"

#include "ZApplication.h"

#include <QTemporaryDir>
#include <QUndoStack>

#include <gtest/gtest.h>

using namespace apptest;

namespace {

// The documents are closed in TearDown, before the members go. QTemporaryDir deletes its folder
// when it is destroyed, so no document is still open on a file that vanishes with it.
class DocumentTest : public testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so nothing runs with paths
        // into a folder that could not be created.
        ASSERT_TRUE(mDir.isValid());
        // The list belongs to the controller and would carry over from the test before;
        // OpenFailuresTellWhy counts on it being empty.
        controller()->clearRecentDocuments();
        aPath = mDir.filePath(QStringLiteral("a.txt"));
        writeFile(aPath, "alpha\n");
    }
    // Several tests end with unsaved changes, for which an ordinary close would put up a question
    // that nobody answers.
    void TearDown() override { controller()->closeAllDocumentsWithoutAsking(); }
    QString path(const char* name) const { return mDir.filePath(QString::fromLatin1(name)); }

    QTemporaryDir mDir;
    QString aPath;
};

}  // namespace

TEST_F(DocumentTest, OneDocumentPerFileWhateverThePath)
{
    // Starts with the opposite of the expected value, so the check below passes only if openText
    // really writes the flag.
    bool already = true;
    TextDocument* doc = openText(aPath, &already);
    ASSERT_TRUE(doc);
    EXPECT_FALSE(already);
    EXPECT_EQ(doc->text, QStringLiteral("alpha\n"));
    EXPECT_EQ(doc->displayName(), QStringLiteral("a.txt"));
    // Qt keeps "[*]" in the title as a placeholder and shows the modified mark there while
    // isWindowModified() is true, so windowTitle() returns it even for an unchanged document.
    EXPECT_EQ(doc->windowForSheet()->windowTitle(), QStringLiteral("a.txt[*]"));

    // The same file through a link and through a path with a detour is the same document.
    ASSERT_TRUE(QFile::link(aPath, path("link.txt")));
    // Both paths differ from aPath as strings, so the match has to be made on the file they lead
    // to. The same pointer comes back and the flag turns to true.
    for (const QString& p : {path("link.txt"), mDir.path() + QStringLiteral("/./a.txt")}) {
        EXPECT_EQ(openText(p, &already), doc) << p.toStdString();
        EXPECT_TRUE(already);
    }
    EXPECT_EQ(controller()->documents().size(), 1u);
    // The lookup by URL follows the link as well, without opening anything.
    EXPECT_EQ(controller()->documentForURL(QUrl::fromLocalFile(path("link.txt"))), doc);
}

TEST_F(DocumentTest, OpenFailuresTellWhy)
{
    // One string serves all three failures. The expected phrases differ, so a message left from
    // the step before cannot satisfy the next check.
    QString error;
    ASSERT_TRUE(QDir(mDir.path()).mkdir(QStringLiteral("folder.txt")));
    EXPECT_FALSE(openText(path("folder.txt"), nullptr, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("is a folder"))) << error.toStdString();

    writeFile(path("picture.bin"), QByteArray::fromHex("89504e470d0a1a0a0000000d49484452"));
    EXPECT_FALSE(openText(path("picture.bin"), nullptr, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("cannot open files of this type"))) << error.toStdString();

    EXPECT_FALSE(openText(path("missing.txt"), nullptr, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("could not be opened"))) << error.toStdString();
    // A failed open leaves no trace: neither a document nor an entry among the recent ones.
    EXPECT_TRUE(controller()->documents().empty());
    EXPECT_TRUE(controller()->recentDocumentURLs().isEmpty());
}

TEST_F(DocumentTest, UntitledDocumentsAreNumberedInOrder)
{
    ZDocument* first = controller()->openUntitledDocumentAndDisplay_error(true, nullptr);
    ZDocument* second = controller()->openUntitledDocumentAndDisplay_error(true, nullptr);
    ZDocument* third = controller()->openUntitledDocumentAndDisplay_error(true, nullptr);
    ASSERT_TRUE(first && second && third);
    EXPECT_EQ(first->displayName(), QStringLiteral("Untitled"));
    EXPECT_EQ(second->displayName(), QStringLiteral("Untitled 2"));
    EXPECT_EQ(third->displayName(), QStringLiteral("Untitled 3"));
    // An empty URL is what marks a document that has no file yet.
    EXPECT_TRUE(first->fileURL().isEmpty());
    EXPECT_FALSE(first->isDocumentEdited());
}

TEST_F(DocumentTest, EditedStateFollowsTheUndoStackAndTheChangeCount)
{
    TextDocument* doc = openText(aPath);
    ASSERT_TRUE(doc);
    QWidget* window = doc->windowForSheet();
    EXPECT_FALSE(doc->isDocumentEdited());

    // The text goes in through the editor itself and not through setTextUndoably, which shows that
    // typing alone reaches the document's undo stack and, from there, the window's modified flag.
    doc->editor->insertPlainText(QStringLiteral("x"));
    EXPECT_TRUE(doc->isDocumentEdited());
    EXPECT_TRUE(window->isWindowModified());
    doc->undoStack()->undo();
    EXPECT_FALSE(doc->isDocumentEdited());
    EXPECT_FALSE(window->isWindowModified());
    doc->undoStack()->redo();
    EXPECT_TRUE(doc->isDocumentEdited());

    // A save makes the current state the clean one; undoing past it is a change again.
    bool saved = false;
    // The flag is read on the next line without waiting, so this relies on the callback running
    // before the call returns.
    doc->saveDocumentWithCompletion([&](ZSaveResult r) { saved = r == ZSaveResult::Saved; });
    EXPECT_TRUE(saved);
    EXPECT_FALSE(doc->isDocumentEdited());
    // With "x" as the single step, the save marks the state after it as clean. Undo goes back to
    // the text before "x", which no longer matches the file, and redo returns to the saved state.
    doc->undoStack()->undo();
    EXPECT_TRUE(doc->isDocumentEdited());
    doc->undoStack()->redo();
    EXPECT_FALSE(doc->isDocumentEdited());

    // Changes that do not go through the undo stack.
    doc->updateChangeCount(ZChangeType::Done);
    EXPECT_TRUE(doc->isDocumentEdited());
    doc->updateChangeCount(ZChangeType::Undone);
    EXPECT_FALSE(doc->isDocumentEdited());
    doc->updateChangeCount(ZChangeType::Done);
    doc->updateChangeCount(ZChangeType::Cleared);
    EXPECT_FALSE(doc->isDocumentEdited());
}

TEST_F(DocumentTest, SaveSaveAsAndSaveToWriteTheExpectedBytes)
{
    TextDocument* doc = openText(aPath);
    ASSERT_TRUE(doc);
    QWidget* window = doc->windowForSheet();
    // Outcomes are collected in order, and the size tells which operation has finished: 1 after
    // the plain save, 2 after Save As, 3 after Save To, 4 after the cancelled panel.
    std::vector<ZSaveResult> results;
    auto record = [&](ZSaveResult r) { results.push_back(r); };

    // Text outside ASCII makes the comparison depend on the encoding: the file must hold its UTF-8
    // bytes.
    doc->setTextUndoably(QStringLiteral("beta ベータ\n"));
    doc->saveDocumentWithCompletion(record);
    EXPECT_EQ(readFile(aPath), QStringLiteral("beta ベータ\n").toUtf8());

    // Save As: the document moves to the new file, the old one keeps what it had.
    doc->setTextUndoably(QStringLiteral("gamma\n"));
    doc->runModalSavePanelForSaveOperation(ZSaveOperation::SaveAs, record);
    ASSERT_TRUE(answerSavePanel(window, path("b.txt")));
    // The result of the wait is not checked here; after a timeout the expectations that follow
    // fail instead.
    waitFor([&] { return results.size() == 2; });
    EXPECT_EQ(readFile(path("b.txt")), QByteArray("gamma\n"));
    EXPECT_EQ(readFile(aPath), QStringLiteral("beta ベータ\n").toUtf8());
    EXPECT_EQ(doc->filePath(), path("b.txt"));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("b.txt[*]"));
    EXPECT_FALSE(doc->isDocumentEdited());

    // Save To: a copy; the document stays with its file and its changes.
    doc->setTextUndoably(QStringLiteral("delta\n"));
    doc->runModalSavePanelForSaveOperation(ZSaveOperation::SaveTo, record);
    ASSERT_TRUE(answerSavePanel(window, path("c.txt")));
    waitFor([&] { return results.size() == 3; });
    EXPECT_EQ(readFile(path("c.txt")), QByteArray("delta\n"));
    EXPECT_EQ(readFile(path("b.txt")), QByteArray("gamma\n"));
    EXPECT_EQ(doc->filePath(), path("b.txt"));
    // "delta" exists only in the copy c.txt, while the document's own b.txt still holds "gamma",
    // so the document has to stay edited.
    EXPECT_TRUE(doc->isDocumentEdited());

    // A save panel that is cancelled.
    doc->runModalSavePanelForSaveOperation(ZSaveOperation::SaveAs, record);
    ASSERT_TRUE(waitForSheet(window));
    attachedSheet(window)->reject();
    waitFor([&] { return results.size() == 4; });
    // Comparing the whole list also shows that no callback ran twice.
    EXPECT_EQ(results, (std::vector<ZSaveResult>{ZSaveResult::Saved, ZSaveResult::Saved, ZSaveResult::Saved,
                                                 ZSaveResult::Cancelled}));
    // Save As made b.txt a recent document, after a.txt.
    const QList<QUrl> recents = controller()->recentDocumentURLs();
    // Ends the test before the indexing below could run past the end of a short list. The first
    // two places also show that the copy c.txt, though written last, was not put in front.
    ASSERT_GE(recents.size(), 2);
    EXPECT_EQ(recents[0].toLocalFile(), path("b.txt"));
    EXPECT_EQ(recents[1].toLocalFile(), aPath);
}

TEST_F(DocumentTest, SaveIntoAFolderThatCannotBeWrittenLeavesTheFileWhole)
{
    QDir(mDir.path()).mkdir(QStringLiteral("locked"));
    const QString lockedFile = path("locked/l.txt");
    writeFile(lockedFile, "kept\n");
    TextDocument* doc = openText(lockedFile);
    ASSERT_TRUE(doc);
    // Set up after l.txt is written and opened, because both need the folder as it was. As a local
    // it is gone before the fixture deletes the temporary folder.
    ReadOnlyFolder guard(path("locked"));
    doc->setTextUndoably(QStringLiteral("lost?\n"));
    ZSaveResult result = ZSaveResult::Saved;
    doc->saveDocumentWithCompletion([&](ZSaveResult r) { result = r; });
    EXPECT_EQ(result, ZSaveResult::Failed);
    EXPECT_EQ(readFile(lockedFile), QByteArray("kept\n"));
    EXPECT_TRUE(doc->isDocumentEdited());
    // Hidden files are listed too, so a temporary file left behind by the failed save would show
    // up even under a dotted name.
    EXPECT_EQ(QDir(path("locked")).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("l.txt")});
    // The user is told, on the document's window.
    QDialog* sheet = waitForSheet(doc->windowForSheet());
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->objectName(), QStringLiteral("ErrorSheet"));
    sheet->accept();
}

TEST_F(DocumentTest, SavingOverAnotherOpenDocumentIsRefused)
{
    writeFile(path("b.txt"), "other\n");
    TextDocument* a = openText(aPath);
    TextDocument* b = openText(path("b.txt"));
    ASSERT_TRUE(a && b);
    ZSaveResult result = ZSaveResult::Saved;
    // Names the target directly instead of going through the panel, so the refusal has to come
    // from the save itself. Document a must keep its own path, and b.txt its bytes.
    a->saveToURL_ofType_forSaveOperation_completion(QUrl::fromLocalFile(path("b.txt")), a->fileType(),
                                                    ZSaveOperation::SaveAs, [&](ZSaveResult r) { result = r; });
    EXPECT_EQ(result, ZSaveResult::Failed);
    EXPECT_EQ(readFile(path("b.txt")), QByteArray("other\n"));
    EXPECT_EQ(a->filePath(), aPath);
    // The test does not insist on an error sheet; if one comes up, it is dismissed so that it does
    // not stay on the window.
    if (QDialog* s = waitForSheet(a->windowForSheet()))
        s->accept();
}

TEST_F(DocumentTest, RevertReadsTheFileAgain)
{
    TextDocument* doc = openText(aPath);
    ASSERT_TRUE(doc);
    doc->setTextUndoably(QStringLiteral("changed\n"));
    // Reverting asks first. This round cancels and must find the text and the edited state
    // untouched; the second round confirms and gets "alpha" back from the file.
    ASSERT_TRUE(sendAction(QStringLiteral("revertDocumentToSaved:"), nullptr, doc->editor));
    ASSERT_TRUE(pressSheetButton(doc->windowForSheet(), "Cancel"));
    EXPECT_EQ(doc->editor->toPlainText(), QStringLiteral("changed\n"));
    EXPECT_TRUE(doc->isDocumentEdited());

    ASSERT_TRUE(sendAction(QStringLiteral("revertDocumentToSaved:"), nullptr, doc->editor));
    ASSERT_TRUE(pressSheetButton(doc->windowForSheet(), "Revert"));
    waitFor([&] { return !doc->isDocumentEdited(); });
    EXPECT_EQ(doc->editor->toPlainText(), QStringLiteral("alpha\n"));
    EXPECT_FALSE(doc->isDocumentEdited());
    // The undo steps belong to the text that was thrown away, so none may be left after the file
    // is read again.
    EXPECT_FALSE(doc->undoStack()->canUndo());
}

TEST_F(DocumentTest, ClosingAChangedDocumentAsksFirst)
{
    TextDocument* doc = openText(aPath);
    ASSERT_TRUE(doc);
    // QPointer turns null when the object is deleted, which lets the test observe the end of the
    // document without touching the pointer doc.
    QPointer<ZDocument> alive(doc);
    QWidget* window = doc->windowForSheet();
    doc->setTextUndoably(QStringLiteral("unsaved\n"));

    // Cancel keeps the document, its window and its changes.
    window->close();
    ASSERT_TRUE(pressSheetButton(window, "Cancel"));
    EXPECT_TRUE(alive);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(doc->isDocumentEdited());
    EXPECT_EQ(controller()->documents().size(), 1u);

    // Save writes the file and closes.
    window->close();
    ASSERT_TRUE(pressSheetButton(window, "Save"));
    // The document goes away some time after the button is pressed. From here on neither doc nor
    // window may be used.
    waitFor([&] { return !alive; });
    EXPECT_FALSE(alive);
    EXPECT_EQ(readFile(aPath), QByteArray("unsaved\n"));

    // Don't Save closes without writing.
    TextDocument* again = openText(aPath);
    ASSERT_TRUE(again);
    QPointer<ZDocument> alive2(again);
    again->setTextUndoably(QStringLiteral("dropped\n"));
    // This round closes through the action instead of the window; the same question has to appear.
    ASSERT_TRUE(sendAction(QStringLiteral("performClose:"), nullptr, again->editor));
    ASSERT_TRUE(pressSheetButton(again->windowForSheet(), "DontSave"));
    waitFor([&] { return !alive2; });
    EXPECT_FALSE(alive2);
    EXPECT_EQ(readFile(aPath), QByteArray("unsaved\n"));
}

TEST_F(DocumentTest, ClosingAnUntitledDocumentWithSaveRunsTheSavePanel)
{
    auto* doc = dynamic_cast<TextDocument*>(controller()->openUntitledDocumentAndDisplay_error(true, nullptr));
    ASSERT_TRUE(doc);
    QPointer<ZDocument> alive(doc);
    doc->setTextUndoably(QStringLiteral("new text\n"));
    QWidget* window = doc->windowForSheet();
    // Two flags, because false is a valid answer: answered tells that the callback ran, closed
    // what it said.
    bool closed = false, answered = false;
    doc->canCloseDocumentWithCompletion([&](bool c) {
        closed = c;
        answered = true;
    });
    // Saving a document without a file takes two steps, first this question and then the save
    // panel. Rejecting the panel makes the answer to the whole request false.
    ASSERT_TRUE(pressSheetButton(window, "Save"));
    // A cancelled panel keeps the document.
    ASSERT_TRUE(waitForSheet(window));
    attachedSheet(window)->reject();
    waitFor([&] { return answered; });
    EXPECT_FALSE(closed);

    // Without the reset, the wait below would end at once on the answer of the first round.
    answered = false;
    doc->canCloseDocumentWithCompletion([&](bool c) {
        closed = c;
        answered = true;
    });
    ASSERT_TRUE(pressSheetButton(window, "Save"));
    ASSERT_TRUE(answerSavePanel(window, path("new.txt")));
    waitFor([&] { return answered; });
    EXPECT_TRUE(closed);
    // The call answers whether the document may close and does not close it, so doc is still valid
    // here and already carries its new path.
    EXPECT_EQ(doc->filePath(), path("new.txt"));
    EXPECT_EQ(readFile(path("new.txt")), QByteArray("new text\n"));
}

TEST_F(DocumentTest, TheReviewAsksEachChangedDocumentAndCancelStopsIt)
{
    writeFile(path("b.txt"), "bee\n");
    writeFile(path("c.txt"), "sea\n");
    TextDocument* a = openText(aPath);
    TextDocument* b = openText(path("b.txt"));
    TextDocument* c = openText(path("c.txt"));
    ASSERT_TRUE(a && b && c);
    a->setTextUndoably(QStringLiteral("a2\n"));
    c->setTextUndoably(QStringLiteral("c2\n"));

    // Empty until the review is finished, which keeps "no answer yet" apart from an answer of
    // false.
    std::optional<bool> proceed;
    controller()->reviewEditedDocumentsWithCompletion([&](bool p) { proceed = p; });
    // Only the changed ones are asked; b is clean.
    QWidget* first = attachedSheet(a->windowForSheet()) ? a->windowForSheet() : c->windowForSheet();
    QWidget* second = first == a->windowForSheet() ? c->windowForSheet() : a->windowForSheet();
    ASSERT_TRUE(pressSheetButton(first, "DontSave"));
    EXPECT_FALSE(attachedSheet(b->windowForSheet()));
    // Cancel ends the review with false although the first document was already answered with
    // "don't save"; that answer by itself closes or discards nothing.
    ASSERT_TRUE(pressSheetButton(second, "Cancel"));
    waitFor([&] { return proceed.has_value(); });
    ASSERT_TRUE(proceed.has_value());
    EXPECT_FALSE(*proceed);
    // Nothing closed, nothing written.
    EXPECT_EQ(controller()->documents().size(), 3u);
    EXPECT_EQ(readFile(aPath), QByteArray("alpha\n"));
    EXPECT_EQ(readFile(path("c.txt")), QByteArray("sea\n"));

    proceed.reset();
    controller()->reviewEditedDocumentsWithCompletion([&](bool p) { proceed = p; });
    QWidget* w1 = attachedSheet(a->windowForSheet()) ? a->windowForSheet() : c->windowForSheet();
    ASSERT_TRUE(pressSheetButton(w1, "Save"));
    QWidget* w2 = w1 == a->windowForSheet() ? c->windowForSheet() : a->windowForSheet();
    ASSERT_TRUE(pressSheetButton(w2, "Save"));
    waitFor([&] { return proceed.has_value(); });
    EXPECT_TRUE(proceed.value_or(false));
    EXPECT_EQ(readFile(aPath), QByteArray("a2\n"));
    EXPECT_EQ(readFile(path("c.txt")), QByteArray("c2\n"));
    // The review saves but does not close: all three documents are still open after it agreed to
    // proceed.
    EXPECT_EQ(controller()->documents().size(), 3u);
}

TEST_F(DocumentTest, WindowOrderFollowsTheLastActivation)
{
    writeFile(path("b.txt"), "b");
    writeFile(path("c.txt"), "c");
    TextDocument* a = openText(aPath);
    TextDocument* b = openText(path("b.txt"));
    TextDocument* c = openText(path("c.txt"));
    ASSERT_TRUE(a && b && c);
    // The activation order b, c, a must come back reversed as a, c, b. It differs from the order
    // of opening, a, b, c, so neither that order nor its reverse could pass by chance.
    for (TextDocument* d : {b, c, a}) {
        QWidget* w = d->windowForSheet();
        w->activateWindow();
        // Activation takes effect later, through the window system, so each window must be active
        // before the next one is asked for.
        ASSERT_TRUE(waitFor([w] { return QApplication::activeWindow() == w; }));
    }
    EXPECT_EQ(controller()->documentsInWindowOrder(), (std::vector<ZDocument*>{a, c, b}));
    EXPECT_EQ(controller()->currentDocument(), a);
    // A hidden window is not in the order.
    c->windowForSheet()->hide();
    EXPECT_EQ(controller()->documentsInWindowOrder(), (std::vector<ZDocument*>{a, b}));
}
