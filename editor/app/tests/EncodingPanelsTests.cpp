// The save panel's encoding and line-end row, and the document-type sheet.
#include "DocTestSupport.h"

#include "DocKinds.h"
#include "ZBEncodingPanels.h"
#include "ZBEncodingSelector.h"
#include "ZSheet.h"
#include "ZTag.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

namespace {

// nkf's whole guess: "EUC-JP (CRLF)".
QString nkfFullGuess(const QString& path)
{
    const ztest::ProgramRun run = ztest::runProgram(QStringLiteral("nkf"), {QStringLiteral("--guess"), path});
    return QString::fromUtf8(run.output).trimmed();
}

// Opening the menu first lets it fill itself and settle which items are enabled, so the item is
// looked up afterwards. A failed ASSERT leaves just this helper: the calling test goes on without
// the choice made.
void chooseInMenu(ZBEncodingSelector* selector, const ZBEncoding* e)
{
    QMenu* m = selector->menu();
    m->popup(QPoint(0, 0));
    m->hide();
    QAction* item = selector->itemForEncoding(e);
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(item->isEnabled());
    item->trigger();
}

// Picks the entry that carries the tag, not the one at that position. QComboBox emits activated
// for a user's choice but not for setCurrentIndex, so the signal is sent by hand; without it a
// handler connected to activated would not run.
void chooseTag(QComboBox* popUp, int tag)
{
    const int index = menuItemWithTag(popUp, tag);
    ASSERT_GE(index, 0);
    popUp->setCurrentIndex(index);
    emit popUp->activated(index);
}

}  // namespace

TEST_F(DocTest, SaveAsWritesTheEncodingAndLineEndsChosenInThePanel)
{
    // The source file is Shift-JIS with LF, so a save that ignored the panel would show up in both
    // the encoding and the line ends.
    const QString source = tree.write("first.tex", nkf({"-s"}, QStringLiteral("日本語\n二行目\n").toUtf8()));
    ZBDocument* doc = open(source);
    ASSERT_NE(doc, nullptr);
    doc->showWindows();
    doc->saveDocumentAs(nullptr);
    auto* panel = qobject_cast<QFileDialog*>(attachedSheet(doc->window()));
    ASSERT_NE(panel, nullptr);
    ZBSavePanelAccessory* accessory = doc->savePanelAccessory();
    ASSERT_NE(accessory, nullptr);
    // The row shows the document's values and sits in the panel.
    EXPECT_TRUE(panel->isAncestorOf(accessory->accessoryView()));
    EXPECT_EQ(accessory->selectedEncoding(), enc(kCFStringEncodingDOSJapanese));
    // Line-end type 2 is LF, as in the source text; type 3, chosen below, is CRLF, as nkf's guess
    // about the saved file confirms.
    EXPECT_EQ(accessory->selectedEOLType(), 2);
    chooseInMenu(accessory->selector(), enc(kCFStringEncodingEUC_JP));
    chooseTag(accessory->eolsPopUp(), 3);
    EXPECT_EQ(accessory->encodingsPopUp()->text(), QStringLiteral("EUC_JP"));
    const QString target = tree.path("second.tex");
    panel->selectFile(target);
    // QFileDialog makes accept protected, so it is called by name through the meta-object.
    QMetaObject::invokeMethod(panel, "accept");
    // Saving goes on after accept returns. The wait ends when the file exists and the document
    // counts as unedited, or fails after five seconds.
    ASSERT_TRUE(ztest::waitUntil([&] { return QFileInfo::exists(target) && !doc->isDocumentEdited(); }, 5000));
    EXPECT_EQ(nkfFullGuess(target), QStringLiteral("EUC-JP (CRLF)"));
    // The guess names the encoding and line ends but says nothing about the text. This compares
    // the whole file with nkf's own EUC-JP and CRLF conversion, so a lost or changed character
    // fails too.
    EXPECT_EQ(ztest::readFile(target), nkf({"-e", "-Lw"}, QStringLiteral("日本語\n二行目\n").toUtf8()));
    EXPECT_EQ(doc->encoding(), enc(kCFStringEncodingEUC_JP));
    EXPECT_EQ(doc->EOLType(), 3);
    // The choice served that save only: a plain save keeps the document's new values.
    EXPECT_EQ(doc->savePanelAccessory(), nullptr);
    // The new line is typed with a bare LF, yet the file must still be guessed as CRLF, so the
    // plain save has to convert it by the document's line-end type.
    type(doc, QStringLiteral("三\n"));
    doc->saveDocument(nullptr);
    ASSERT_TRUE(ztest::waitUntil([&] { return !doc->isDocumentEdited(); }, 5000));
    EXPECT_EQ(nkfFullGuess(target), QStringLiteral("EUC-JP (CRLF)"));
}

TEST_F(DocTest, TheSavePanelOffersOnlyEncodingsThatHoldTheText)
{
    ZBDocument* doc = untitled();
    ASSERT_NE(doc, nullptr);
    doc->showWindows();
    // The three kanji fit Shift-JIS and EUC-JP; the emoji, U+1F600, has no place in either, so it
    // alone turns those two items off.
    type(doc, QStringLiteral("絵文字😀\n"));
    doc->setEncoding(enc(kCFStringEncodingUTF8));
    doc->saveDocumentAs(nullptr);
    auto* panel = qobject_cast<QFileDialog*>(attachedSheet(doc->window()));
    ASSERT_NE(panel, nullptr);
    ZBEncodingSelector* selector = doc->savePanelAccessory()->selector();
    // The items are read after this opening because the menu fills itself and finishes its
    // encoding tests as it opens.
    selector->menu()->popup(QPoint(0, 0));
    selector->menu()->hide();
    EXPECT_TRUE(selector->itemForEncoding(enc(kCFStringEncodingUTF8))->isEnabled());
    EXPECT_FALSE(selector->itemForEncoding(enc(kCFStringEncodingDOSJapanese))->isEnabled());
    EXPECT_FALSE(selector->itemForEncoding(enc(kCFStringEncodingEUC_JP))->isEnabled());
    // Cancelled, the panel's choice is gone: nothing stays for the next save.
    QMetaObject::invokeMethod(panel, "reject");
    QCoreApplication::processEvents();
    // The accessory is released through the event loop, not necessarily by the time reject
    // returns, so the test allows it two seconds.
    ASSERT_TRUE(ztest::waitUntil([&] { return doc->savePanelAccessory() == nullptr; }, 2000));
}

// The sheet's controls are reached by tag: 100 is the kind, 200 the comment mark, 210 the script
// flag, 230 the line ends, 10 the button that applies the values and 20 the one that cancels.
TEST_F(DocTest, TheDocumentTypeSheetSetsKindCommentScriptEncodingAndLineEnds)
{
    const QString path = tree.write("kind.tex", nkf({"-s"}, QStringLiteral("\\section{種類}\n").toUtf8()));
    ZBDocument* doc = open(path);
    ASSERT_NE(doc, nullptr);
    doc->showWindows();
    ASSERT_EQ(doc->docType(), kDocKindTeX);

    // Cancel changes nothing, whatever the sheet showed.
    {
        ZBDocTypePanel* panel = ZBDocTypePanel::beginSheetForDocTypeDocument(doc);
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->textForTag(200), QStringLiteral("%"));
        EXPECT_EQ(panel->selectedSubTagForTag(100), kDocKindTeX);
        // Selecting from code is followed by the control's action, so the sheet has reacted to the
        // shell kind before it is cancelled. The checks below then show that its values stayed in
        // the sheet.
        panel->selectSubTag_forTag(kDocKindShell, 100);
        panel->myAction(100);
        qobject_cast<QPushButton*>(panel->ctrlWithTag(20))->click();
        QCoreApplication::processEvents();
        EXPECT_EQ(doc->editView()->commentMark(), QStringLiteral("%"));
        EXPECT_FALSE(doc->isScriptDocument());
        EXPECT_EQ(doc->encoding(), enc(kCFStringEncodingDOSJapanese));
    }

    ZBDocTypePanel* panel = ZBDocTypePanel::beginSheetForDocTypeDocument(doc);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(attachedSheet(doc->window()), panel->window());
    // Kind 3 (shell): its comment mark, LF and the script flag.
    auto* kinds = qobject_cast<QComboBox*>(panel->ctrlWithTag(100));
    // Choosing a kind fills in other controls of the sheet; the document itself changes when
    // button 10 is clicked.
    chooseTag(kinds, kDocKindShell);
    EXPECT_EQ(panel->textForTag(200), QStringLiteral("#"));
    EXPECT_EQ(panel->selectedSubTagForTag(230), 2);
    EXPECT_TRUE(panel->boolForTag(210));
    // Typing a comment mark picks the kind that has it.
    auto* mark = qobject_cast<QLineEdit*>(panel->ctrlWithTag(200));
    mark->setText(QStringLiteral("--"));
    // QLineEdit emits textEdited for typing but not for setText, so the test emits it to act as
    // the user.
    emit mark->textEdited(mark->text());
    EXPECT_EQ(panel->selectedSubTagForTag(100), kDocKindAppleScript);
    mark->setText(QStringLiteral("#"));
    emit mark->textEdited(mark->text());
    EXPECT_EQ(panel->selectedSubTagForTag(100), kDocKindShell);
    // This comes after the kind was chosen, because that choice set the line ends to 2. The
    // document must end up as a shell script with CRLF, the explicit choice winning over the
    // kind's default.
    chooseTag(qobject_cast<QComboBox*>(panel->ctrlWithTag(230)), 3);
    chooseInMenu(panel->encodingSelector(), enc(kCFStringEncodingUTF8));
    // A saved plain file is offered no rich-text type.
    EXPECT_EQ(panel->encodingSelector()->itemForEncoding(ZBEncoding::encodingWithUTI(QString::fromLatin1(kUTTypeRTF))),
              nullptr);
    // One click applies the kind, comment mark, script flag, line ends and encoding together, and
    // detaches the sheet.
    qobject_cast<QPushButton*>(panel->ctrlWithTag(10))->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(attachedSheet(doc->window()), nullptr);
    EXPECT_EQ(doc->editView()->commentMark(), QStringLiteral("#"));
    EXPECT_EQ(doc->docType(), kDocKindShell);
    EXPECT_TRUE(doc->isScriptDocument());
    EXPECT_EQ(doc->EOLType(), 3);
    EXPECT_EQ(doc->encoding(), enc(kCFStringEncodingUTF8));
}

TEST_F(DocTest, TheDocumentTypeSheetOfATextWithAnEmojiOffersUnicodeOnly)
{
    ZBDocument* doc = untitled();
    ASSERT_NE(doc, nullptr);
    doc->showWindows();
    // The emoji is U+1F642, which UTF-16 can write as a surrogate pair, while the Japanese and
    // classic Mac encodings checked below have no code for it.
    type(doc, QStringLiteral("顔文字🙂\n"));
    ZBDocTypePanel* panel = ZBDocTypePanel::beginSheetForDocTypeDocument(doc);
    ASSERT_NE(panel, nullptr);
    ZBEncodingSelector* selector = panel->encodingSelector();
    selector->menu()->popup(QPoint(0, 0));
    selector->menu()->hide();
    EXPECT_TRUE(selector->itemForEncoding(enc(kCFStringEncodingUTF16))->isEnabled());
    EXPECT_FALSE(selector->itemForEncoding(enc(kCFStringEncodingDOSJapanese))->isEnabled());
    EXPECT_FALSE(selector->itemForEncoding(ZBEncoding::macClassicEncoding())->isEnabled());
    // An empty comment mark is TeX's.
    qobject_cast<QLineEdit*>(panel->ctrlWithTag(200))->clear();
    // Clearing the field from code does not emit textEdited, so its action is run directly.
    panel->myAction(200);
    EXPECT_EQ(panel->selectedSubTagForTag(100), kDocKindTeX);
    qobject_cast<QPushButton*>(panel->ctrlWithTag(10))->click();
    QCoreApplication::processEvents();
    // The field was left empty, but the document gets the mark of the kind that the empty field
    // selected.
    EXPECT_EQ(doc->editView()->commentMark(), QStringLiteral("%"));
}
