// Graphics cells in the editor's documents: kept through save and reopen, printed with the
// text (a PDF graphic stays vector in the printed PDF).
#include "DocTestSupport.h"

#include "../../editview/tests/GraphicsTestFiles.h"
#include "ZBEditDocTextView.h"
#include "ZBEditView.h"
#include "ZBFindGlue.h"
#include "ZBGraphicsSoup.h"
#include "ZBGraphicsSource.h"
#include "ZBGraphicsInfoPanel.h"
#include "ZStyleXfer.h"
#include "ZResPlist.h"
#include "ZResourceFork.h"
#include "ZBGraphicsCell.h"
#include "ZBPrintEditView.h"
#include "ZPrintUtils.h"

#include <QBuffer>
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QImage>
#include <QMimeData>
#include <QtEndian>

#include <cstring>
#include <QPrinter>

#include <gtest/gtest.h>

using namespace gtest_files;

namespace {

// Lays the cells out at fixed places: cell i stands at the length of the leading text plus 2 * i,
// with a space after it. After "G " three cells are at 2, 4 and 6, and the tests' selections count
// on that.
ZAttrString withCells(const QString& before, const std::vector<ZAttachmentPtr>& cells)
{
    ZAttrString text(before);
    for (const ZAttachmentPtr& a : cells) {
        // A cell is one U+FFFC character whose attribute holds the attachment, so it takes up one
        // position in every range.
        text.append(ZAttrString(QString(QChar(0xFFFC)), PlistDict{{ZAttr::GraphicsCell, PlistValue(a)}}));
        text.append(ZAttrString(QStringLiteral(" ")));
    }
    text.append(ZAttrString(QStringLiteral("\n")));
    return text;
}

// Collects the cells in text order. The pointers keep nothing alive: they hold while the text
// still has the attachments, so they must be collected again after a document is reopened.
std::vector<ZBGraphicsCell*> cellsOf(const ZAttrString& text)
{
    std::vector<ZBGraphicsCell*> cells;
    uint64_t at = 0;
    while (at < uint64_t(text.length())) {
        uint64_t found = 0;
        // Searches the whole rest of the text and reports where the cell was found, so the loop
        // jumps from cell to cell and not from character to character.
        ZBGraphicsCell* cell = graphicsCellInRange(text, at, uint64_t(text.length()) - at, &found);
        if (!cell)
            break;
        cells.push_back(cell);
        // Steps past the cell's single character; starting again at the found position would
        // return the same cell forever.
        at = found + 1;
    }
    return cells;
}

}  // namespace

TEST_F(DocTest, GraphicsCellsSurviveSaveAndReopen)
{
    installEditView();
    const QString path = tree.write("paper.tex", "Figures\n");
    // One graphic lies beside the document and the other in a subfolder, so reopening has to find
    // both kinds of place.
    const QString png = writeBitmap(tree.path("red.png"), 120, 60, Qt::red);
    tree.mkdir(QStringLiteral("figs"));
    const QString pdf = writePdf(tree.path("figs/blue.pdf"), 200, 100, Qt::blue);
    ZBDocument* doc = open(path);
    ASSERT_NE(doc, nullptr);
    const ZBFileRefPtr file = doc->fileRef();
    // The two graphics carry different options so that mixed-up records would show. Cutoff lists
    // two pairs: the first value of the first pair comes back as cutLeft, 0.1, and the first value
    // of the second as cutRight, 0.2.
    const ZAttachmentPtr a = graphicsAttachmentWithFile(ZBFileRef::fileRefWithPath(png), file,
                                                        QStringLiteral("Scale={0.5,0.5}; Cutoff={0.1,0},{0.2,0}"));
    const ZAttachmentPtr b = graphicsAttachmentWithFile(ZBFileRef::fileRefWithPath(pdf), file,
                                                        QStringLiteral("ShowBox=Y; HideGraph=Y; Scale={2,1}"));
    ASSERT_TRUE(a && b);
    doc->editView()->useAttributedString_monoStyledFlag(withCells(QStringLiteral("Figures "), {a, b}), 0);
    // The cells are attributes of styled text, so the document must not be in its single-style
    // mode, neither here nor after reopening.
    ASSERT_FALSE(doc->editView()->isMonoStyled());
    doc->saveDocument(nullptr);
    ASSERT_EQ(doc->lastSaveResult(), ZSaveResult::Saved);
    doc->close();
    // Pending events run before the same path is opened again, so that the next document is read
    // from disk. The old pointer is not used any more.
    QCoreApplication::processEvents();

    doc = open(path);
    ASSERT_NE(doc, nullptr);
    ASSERT_FALSE(doc->editView()->isMonoStyled());
    const std::vector<ZBGraphicsCell*> cells = cellsOf(doc->editView()->textStorage());
    ASSERT_EQ(cells.size(), 2u);
    const SGraphicsInfo first = cells[0]->getGraphicsInfo();
    // QSizeF serves as a pair of numbers here, and its comparison tolerates rounding.
    EXPECT_EQ(QSizeF(first.scaleH, first.scaleV), QSizeF(0.5, 0.5));
    EXPECT_DOUBLE_EQ(first.cutLeft, 0.1);
    EXPECT_DOUBLE_EQ(first.cutRight, 0.2);
    // The mask picks out the two bits for hiding the graphic and showing its box. Neither was
    // asked for in the first cell, both in the second.
    EXPECT_EQ(first.flags & 0x30000, 0u);
    EXPECT_EQ(cells[0]->graphicsFRef()->filePath(), png);
    const SGraphicsInfo second = cells[1]->getGraphicsInfo();
    EXPECT_EQ(QSizeF(second.scaleH, second.scaleV), QSizeF(2, 1));
    EXPECT_EQ(second.flags & 0x30000, uint32_t(SGraphicsInfo::kHideGraph | SGraphicsInfo::kShowBox));
    EXPECT_EQ(cells[1]->graphicsFRef()->filePath(), pdf);
    // Width and height are the graphic's own size: a scale of {2,1} leaves them at 200 by 100.
    EXPECT_EQ(QSizeF(second.width, second.height), QSizeF(200, 100));
}

TEST_F(DocTest, PrintedGraphicsStayVector)
{
    // The printed file is judged from outside with the poppler tools, so without them there is
    // nothing to check.
    if (!ztest::haveProgram(QStringLiteral("pdfimages")) || !ztest::haveProgram(QStringLiteral("pdftoppm")))
        GTEST_SKIP() << "poppler-utils are not installed";
    installEditView();
    const QString path = tree.write("print.tex", "x\n");
    const QString pdf = writePdf(tree.path("blue.pdf"), 200, 100, QColor(0, 0, 255));
    const QString png = writeBitmap(tree.path("red.png"), 120, 60, QColor(255, 0, 0));
    ZBDocument* doc = open(path);
    ASSERT_NE(doc, nullptr);
    const ZAttachmentPtr vector =
        graphicsAttachmentWithFile(ZBFileRef::fileRefWithPath(pdf), doc->fileRef(), QString());
    const ZAttachmentPtr bitmap =
        graphicsAttachmentWithFile(ZBFileRef::fileRefWithPath(png), doc->fileRef(), QString());
    ASSERT_TRUE(vector && bitmap);
    doc->editView()->useAttributedString_monoStyledFlag(withCells(QStringLiteral("A "), {vector, bitmap}), 0);

    ZPrintInfo info = doc->printInfo();
    // Without header and footer, the page holds just the text and the two graphics, which keeps
    // the image list and the colour counts below simple.
    setPrintsHeader(&info, false);
    setPrintsFooter(&info, false);
    ZBPrintEditView* view = ZBPrintEditView::initWithKSEditView_filename(doc->editView(), path);
    ASSERT_NE(view, nullptr);
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    const QString out = tree.path("printed.pdf");
    printer.setOutputFileName(out);
    ASSERT_TRUE(view->printToPrinter(&printer, &info));
    // The print view was made from the document's edit view and is detached from it as soon as
    // printing is done.
    view->detachFromSourceView();

    // One image in the file: the bitmap's; the PDF page is drawn as paths.
    const QString list =
        QString::fromUtf8(ztest::runProgram(QStringLiteral("pdfimages"), {QStringLiteral("-list"), out}).output);
    // Skips the two heading lines of the pdfimages list, leaving one row per image.
    const QStringList rows = list.split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(2);
    // If the PDF graphic had been turned into a bitmap, it would add a second row.
    ASSERT_EQ(rows.size(), 1) << qPrintable(list);
    // Width and height are the PNG's own pixels, so the bitmap was embedded without resampling.
    EXPECT_TRUE(rows[0].contains(QStringLiteral(" 120    60 "))) << qPrintable(list);
    // Both colours are on the page, the blue one 200 points wide.
    ASSERT_TRUE(ztest::runProgram(QStringLiteral("pdftoppm"),
                                  {QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-png"),
                                   QStringLiteral("-singlefile"), out, tree.path("page")})
                    .succeeded());
    // With -singlefile the output name gets no page number. At 72 dots per inch one pixel is one
    // point, so sizes can be read off directly.
    const QImage page(tree.path("page.png"));
    ASSERT_FALSE(page.isNull());
    // The extremes start reversed, so the first blue pixel sets both. With no blue pixel the width
    // comes out negative and the check fails.
    int blue = 0, red = 0, blueLeft = page.width(), blueRight = -1;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x) {
            const QColor c = page.pixelColor(x, y);
            if (near(c, QColor(0, 0, 255), 30)) {
                ++blue;
                blueLeft = std::min(blueLeft, x);
                blueRight = std::max(blueRight, x);
            }
            if (near(c, QColor(255, 0, 0), 30))
                ++red;
        }
    // A full 200 by 100 area has 20000 pixels; asking for more than 12000 leaves room for softened
    // edges. The red area is treated alike, with 5000 out of 7200.
    EXPECT_GT(blue, 150 * 80);
    EXPECT_NEAR(blueRight - blueLeft + 1, 200, 3);
    EXPECT_GT(red, 100 * 50);
    page.save(QDir::temp().filePath(QStringLiteral("graphics-cells-printed.png")));
}

TEST_F(DocTest, PastedGraphicsGoToTheFolderAndAlongOnSaveAs)
{
    installEditView();
    ZBDocument* doc = untitled();
    ASSERT_NE(doc, nullptr);
    ZBEditView* view = editViewOfDocument(doc);
    ASSERT_NE(view, nullptr);
    // Switches the new document to styled text before anything is pasted, since the cell is kept
    // as an attribute.
    view->setMonoStyled(false);
    type(doc, QStringLiteral("Figure: "));
    QImage image(120, 60, QImage::Format_RGB32);
    image.fill(QColor(0, 160, 0));
    QMimeData data;
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // The PNG bytes must be complete before they are handed to the mime data below.
    image.save(&buffer, "PNG");
    data.setData(QStringLiteral("image/png"), png);
    // An empty range at the end makes the paste an insertion after "Figure: " and not a
    // replacement.
    view->setSelectedRange({view->textLength(), 0});
    ASSERT_TRUE(view->paste_PboadGraphics_forDocFRef(&data, doc->fileRef().get()));
    // Even a document that was never saved has a graphics folder, and the first pasted picture
    // becomes graf1.png in it.
    const QString untitledPics = graphicsFolderOfDocument(doc->fileRef(), false)->filePath();
    EXPECT_TRUE(QFileInfo(untitledPics + QStringLiteral("/graf1.png")).isFile());

    // Save As: the folder goes along as paper.pics and the cell refers to the copy.
    const QString target = tree.path("paper.tex");
    QString error;
    // Calls the save step directly with a target, so no dialog is involved.
    ASSERT_TRUE(doc->writeSafelyToURL_ofType_forSaveOperation_error(QUrl::fromLocalFile(target), QString(),
                                                                    ZSaveOperation::SaveAs, &error))
        << qPrintable(error);
    EXPECT_TRUE(QFileInfo(tree.path("paper.pics/graf1.png")).isFile());
    std::vector<ZBGraphicsCell*> cells = cellsOf(doc->editView()->textStorage());
    ASSERT_EQ(cells.size(), 1u);
    ASSERT_TRUE(cells[0]->graphicsFRef());
    // Checked on the open document: copying the file is not enough, the live cell has to point to
    // the new folder as well.
    EXPECT_EQ(cells[0]->graphicsFRef()->filePath(), tree.path("paper.pics/graf1.png"));
    doc->close();
    QCoreApplication::processEvents();

    // Reopened, the graphic is the internal one of paper.pics.
    doc = open(target);
    ASSERT_NE(doc, nullptr);
    cells = cellsOf(doc->editView()->textStorage());
    ASSERT_EQ(cells.size(), 1u);
    // The flag marks a graphic of the document's own folder, as opposed to one that lies
    // elsewhere.
    EXPECT_TRUE(cells[0]->getGraphicsInfo().flags & kGraphicsInGraphicsFolder);
    EXPECT_EQ(cells[0]->graphicsFRef()->filePath(), tree.path("paper.pics/graf1.png"));
}

TEST_F(DocTest, AnOldStyledFileOpensWithItsGraphic)
{
    installEditView();
    // Classic bytes "AB?CD" with a 'styl' of two runs and a 'SOUP' graphic at byte 2, as an
    // older version wrote them: the graphic names its file by its Pascal name only.
    const QString path = tree.write("old.tex", "AB?CD");
    writeBitmap(tree.path("fig.png"), 80, 40, QColor(200, 0, 0));
    // A 'styl' is a two-byte run count followed by 20 bytes per run, 42 bytes in all for two runs.
    QByteArray styl(2 + 2 * 20, '\0');
    // These helpers write in the machine's own byte order, and memcpy makes any offset usable
    // whatever its alignment.
    const auto put16h = [](QByteArray& b, int at, int16_t v) { std::memcpy(b.data() + at, &v, 2); };
    const auto put32h = [](QByteArray& b, int at, int32_t v) { std::memcpy(b.data() + at, &v, 4); };
    put16h(styl, 0, 2);
    // Each run starts with its first character and has its font size 12 bytes further on. The
    // second run begins at 2 + 20 = 22 and starts at character 3, so the first covers "AB?" and
    // the second "CD".
    put32h(styl, 2, 0), put16h(styl, 2 + 12, 12);
    put32h(styl, 22, 3), put16h(styl, 22 + 12, 12);
    QByteArray record(200, '\0');
    // Fills in the defaults first; the fields set below then overwrite them.
    initGraphicsSoupRecordDefault(record.data());
    const double half = 0.5;
    // The two scales are doubles at 144 and 152 and are read back as 0.5 by 0.5 at the end of the
    // test.
    std::memcpy(record.data() + 144, &half, 8);
    std::memcpy(record.data() + 152, &half, 8);
    // A Pascal string: the length 7 at byte 36, then the seven characters without a closing zero.
    record[36] = 7;
    std::memcpy(record.data() + 37, "fig.png", 7);
    // The swap has to come last, because the scales above were written in the machine's order.
    ASSERT_TRUE(swapGraphicsSoupRecord(record.data(), 200));  // to the big-endian form on disk
    // The chunk header is big-endian from the start: the text position 2 at byte 0, the type at 4
    // and the record's length, 200, at 12. The other bytes stay zero.
    QByteArray chunk(24, '\0');
    qToBigEndian<int32_t>(2, chunk.data());
    qToBigEndian<uint32_t>(kGraphicsChunkType, chunk.data() + 4);
    qToBigEndian<int32_t>(200, chunk.data() + 12);
    {
        // The block ends the life of the resource file object before the document is opened and
        // reads the same fork.
        ZBFileRefPtr file = ZBFileRef::fileRefWithPath(path);
        ASSERT_TRUE(file->addResFork());
        StResourceFile fork(file, 3);
        ASSERT_TRUE(fork.isOpen());
        // Neither call names a file, so both depend on the fork opened just above. The 'styl' is
        // passed in the machine's byte order, the graphics data already big-endian.
        ASSERT_TRUE(replaceResource(styl, fourCharCode("styl"), 128));
        ASSERT_TRUE(replaceResource(chunk + record, fourCharCode("SOUP"), 128));
    }
    ZBDocument* doc = open(path);
    ASSERT_NE(doc, nullptr);
    const ZAttrString text = doc->editView()->textStorage();
    // The placeholder byte is replaced by the cell's character, not joined by it, so the text
    // stays five characters long and the run starting at 3 still begins with "C".
    EXPECT_EQ(text.string(), QStringLiteral("AB") + QChar(0xFFFC) + QStringLiteral("CD"));
    const std::vector<ZBGraphicsCell*> cells = cellsOf(text);
    ASSERT_EQ(cells.size(), 1u);
    EXPECT_EQ(cells[0]->graphicsName(), QStringLiteral("fig.png"));
    // The record names no folder, so the file has been found by name beside the document.
    ASSERT_TRUE(cells[0]->graphicsFRef());
    const SGraphicsInfo info = cells[0]->getGraphicsInfo();
    EXPECT_EQ(QSizeF(info.scaleH, info.scaleV), QSizeF(0.5, 0.5));
    EXPECT_EQ(QSizeF(info.width, info.height), QSizeF(80, 40));
}

TEST_F(DocTest, GraphicsInfoPanelAsANewUserTriesIt)
{
    installEditView();
    int beeps = 0;
    // The handler is static and refers to a local counter, so it has to be removed before the test
    // returns.
    ZBEditView::setBeepHandler([&beeps] { ++beeps; });
    const QString path = tree.write("panel.tex", "x\n");
    const QString a = writeBitmap(tree.path("a.png"), 100, 50, Qt::red);
    const QString b = writeBitmap(tree.path("b.png"), 100, 50, Qt::green);
    const QString c = writeBitmap(tree.path("c.png"), 100, 50, Qt::blue);
    ZBDocument* doc = open(path);
    ASSERT_NE(doc, nullptr);
    const ZBFileRefPtr file = doc->fileRef();
    const auto cellFor = [&](const QString& p, const char* options) {
        return graphicsAttachmentWithFile(ZBFileRef::fileRefWithPath(p), file, QString::fromLatin1(options));
    };
    // The cells land at 2, 4 and 6. The scales are chosen for the panel: 0.5 and 0.5004 look equal
    // in whole percent, 0.6 does not.
    doc->editView()->useAttributedString_monoStyledFlag(
        withCells(QStringLiteral("G "), {cellFor(a, "Scale={0.5,0.5}"), cellFor(b, "Scale={0.5004,0.5004};HideGraph=Y"),
                                         cellFor(c, "Scale={0.6,0.6}")}),
        0);
    ZBEditView* view = editViewOfDocument(doc);
    ASSERT_NE(view, nullptr);
    doc->window()->show();

    // Nothing selected of the graphics: no panel.
    view->setSelectedRange({0, 1});
    // The selection covers just the "G", so the command must not open a panel.
    doc->openGraphicsInfoDialog();
    EXPECT_FALSE(ZBGraphicsInfoPanel::existingPanel() && ZBGraphicsInfoPanel::existingPanel()->window()->isVisible());

    // The first two: 50 % for both, "show" mixed.
    view->setSelectedRange({2, 3});
    doc->openGraphicsInfoDialog();
    ZBGraphicsInfoPanel* panel = ZBGraphicsInfoPanel::existingPanel();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(panel->window()->isVisible());
    // The range {2, 3} holds the first cell, the space and the second cell.
    ASSERT_EQ(panel->cells().size(), 2u);
    EXPECT_EQ(panel->textForTag(25), QStringLiteral("50%"));
    EXPECT_TRUE(panel->ctrlWithTag(26)->isHidden());
    // The check box says "show" while the flag says "hide". The first graphic is shown and the
    // second hidden, which gives the half-checked state.
    EXPECT_EQ(static_cast<QCheckBox*>(panel->ctrlWithTag(41))->checkState(), Qt::PartiallyChecked);
    EXPECT_EQ(panel->textForTag(13), QStringLiteral("2 graphics"));
    EXPECT_EQ(panel->textForTag(10), QStringLiteral("Elsewhere"));
    panel->window()->grab().save(QDir::temp().filePath(QStringLiteral("graphics-info-panel-two.png")));
    // Set 40 %, apply: both change, each keeps its own hiding; one undo puts both back.
    static_cast<QLineEdit*>(panel->ctrlWithTag(25))->setText(QStringLiteral("40"));
    // Clicking this button applies the fields. The typed 40 has no percent sign and still means
    // 0.4, for height as well as width.
    static_cast<QPushButton*>(panel->ctrlWithTag(1))->click();
    // The same cell objects are read through the applies and undos that follow, so those must
    // change the cells in place.
    std::vector<ZBGraphicsCell*> cells = cellsOf(doc->editView()->textStorage());
    ASSERT_EQ(cells.size(), 3u);
    EXPECT_DOUBLE_EQ(cells[0]->getGraphicsInfo().scaleH, 0.4);
    EXPECT_DOUBLE_EQ(cells[1]->getGraphicsInfo().scaleV, 0.4);
    EXPECT_FALSE(cells[0]->getGraphicsInfo().flags & SGraphicsInfo::kHideGraph);
    // The half-checked box was not touched, so applying must leave each hiding flag as it was.
    EXPECT_TRUE(cells[1]->getGraphicsInfo().flags & SGraphicsInfo::kHideGraph);
    // Hide both now.
    static_cast<QCheckBox*>(panel->ctrlWithTag(41))->setCheckState(Qt::Unchecked);
    static_cast<QPushButton*>(panel->ctrlWithTag(1))->click();
    EXPECT_TRUE(cells[0]->getGraphicsInfo().flags & SGraphicsInfo::kHideGraph);
    // One apply is one undo step for both cells. This first undo takes back the hiding alone and
    // leaves the scale at 0.4.
    doc->undoEdit();
    EXPECT_FALSE(cells[0]->getGraphicsInfo().flags & SGraphicsInfo::kHideGraph);
    EXPECT_DOUBLE_EQ(cells[0]->getGraphicsInfo().scaleH, 0.4);
    doc->undoEdit();
    EXPECT_DOUBLE_EQ(cells[0]->getGraphicsInfo().scaleH, 0.5);
    // Undo restores the exact 0.5004 and not the 50% that the panel displayed.
    EXPECT_DOUBLE_EQ(cells[1]->getGraphicsInfo().scaleH, 0.5004);
    // The panel follows the undo.
    EXPECT_EQ(panel->textForTag(25), QStringLiteral("50%"));

    // 0.5 and 0.6: the field is empty, and applying keeps each scale.
    view->setSelectedRange({4, 3});
    // The selection was changed in code, so the test asks the panel itself to read the new one,
    // cells two and three.
    panel->refreshForDocument(doc);
    EXPECT_TRUE(panel->textForTag(25).isEmpty());
    static_cast<QPushButton*>(panel->ctrlWithTag(1))->click();
    // An empty field means "leave alone", not zero.
    EXPECT_DOUBLE_EQ(cells[1]->getGraphicsInfo().scaleH, 0.5004);
    EXPECT_DOUBLE_EQ(cells[2]->getGraphicsInfo().scaleH, 0.6);
    // A negative value beeps and changes nothing.
    static_cast<QLineEdit*>(panel->ctrlWithTag(31))->setText(QStringLiteral("-5"));
    // Beeps are compared with a fresh count, so earlier ones do not matter.
    const int before = beeps;
    static_cast<QPushButton*>(panel->ctrlWithTag(1))->click();
    EXPECT_EQ(beeps, before + 1);

    // Three with one missing: "search" chooses a folder, which is searched by name.
    // A file moved within its volume is found by a rescan.
    const QString moved = tree.mkdir("moved");
    ASSERT_TRUE(QFile::rename(c, moved + QStringLiteral("/c.png")));
    ASSERT_TRUE(cells[2]->rescanGraphicsForDoc(file));
    EXPECT_EQ(cells[2]->graphicsFRef()->filePath(), moved + QStringLiteral("/c.png"));
    // One replaced by a copy elsewhere is missing until searched for.
    const QString copies = tree.mkdir("copies");
    // The copy is made first and the original removed afterwards. The name is the same but it is a
    // new file, so a rescan cannot follow it as it followed the move.
    ASSERT_TRUE(QFile::copy(moved + QStringLiteral("/c.png"), copies + QStringLiteral("/c.png")));
    ASSERT_TRUE(QFile::remove(moved + QStringLiteral("/c.png")));
    EXPECT_FALSE(cells[2]->rescanGraphicsForDoc(file));
    EXPECT_FALSE(cells[2]->graphicsFRef());
    // Drawn again, it shows its name: it counts as missing from now on.
    view->invalidateLayoutForRange({6, 1});
    view->viewport()->repaint();
    QCoreApplication::processEvents();
    EXPECT_FALSE(cells[2]->getGraphicsInfo().flags & SGraphicsInfo::kHasGraphicsFile);
    // Positions 2 to 6 take in all three cells.
    view->setSelectedRange({2, 5});
    panel->refreshForDocument(doc);
    EXPECT_EQ(panel->textForTag(13), QStringLiteral("3 graphics, 1 missing"));
    EXPECT_EQ(panel->textForTag(5), QStringLiteral("Search…"));
    // Both start with the opposite of the expected value, so the checks also fail if the chooser
    // is never called.
    bool askedFolders = false, askedFiles = true;
    // Stands in for the file dialog and answers at once with the test's root folder. It refers to
    // locals, so it is reset after use.
    ZBGraphicsInfoPanel::setChooser(
        [&](QWidget*, const QString&, bool folders, bool files, std::function<void(const QString&)> done) {
            askedFolders = folders;
            askedFiles = files;
            done(tree.root());
        });
    panel->window()->grab().save(QDir::temp().filePath(QStringLiteral("graphics-info-panel-missing.png")));
    static_cast<QPushButton*>(panel->ctrlWithTag(5))->click();
    EXPECT_TRUE(askedFolders);
    EXPECT_FALSE(askedFiles);
    ASSERT_TRUE(cells[2]->graphicsFRef());
    // The chosen folder is the root, yet the file lies in "copies" below it, so the search has to
    // go into subfolders.
    EXPECT_EQ(cells[2]->graphicsFRef()->filePath(), copies + QStringLiteral("/c.png"));
    EXPECT_EQ(panel->textForTag(13), QStringLiteral("3 graphics"));
    ZBGraphicsInfoPanel::setChooser(nullptr);

    // Another document's window: the panel hides.
    ZBGraphicsInfoPanel::updatePanelForDocument_makeVisible(nullptr, true);
    // With no document the panel hides, even though visibility was asked for.
    EXPECT_FALSE(panel->window()->isVisible());
    ZBGraphicsInfoPanel::updatePanelForDocument_makeVisible(doc, true);
    EXPECT_TRUE(panel->window()->isVisible());
    // Closing the document detaches the panel.
    doc->close();
    QCoreApplication::processEvents();
    // The panel outlives the document, so it must not keep a pointer to it.
    EXPECT_EQ(panel->document(), nullptr);
    EXPECT_FALSE(panel->window()->isVisible());
    ZBEditView::setBeepHandler(nullptr);
}

TEST_F(DocTest, RenamingAnInternalGraphicRefusesTakenNamesAndPaths)
{
    installEditView();
    int beeps = 0;
    ZBEditView::setBeepHandler([&beeps] { ++beeps; });
    const QString path = tree.write("ren.tex", "x\n");
    ZBDocument* doc = open(path);
    ASSERT_NE(doc, nullptr);
    ZBEditView* view = editViewOfDocument(doc);
    view->setMonoStyled(false);
    QMimeData data;
    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    data.setData(QStringLiteral("image/png"), png);
    // Pasting at the very start puts the cells first in the text, where the range {0, 1} will pick
    // one up.
    view->setSelectedRange({0, 0});
    ASSERT_TRUE(view->paste_PboadGraphics_forDocFRef(&data, doc->fileRef().get()));
    ASSERT_TRUE(view->paste_PboadGraphics_forDocFRef(&data, doc->fileRef().get()));  // graf2.png
    view->setSelectedRange({0, 1});
    doc->openGraphicsInfoDialog();
    ZBGraphicsInfoPanel* panel = ZBGraphicsInfoPanel::existingPanel();
    ASSERT_TRUE(panel && panel->window()->isVisible());
    // Tag 12 is the file name field, which is visible here for a single graphic of the document's
    // own folder.
    EXPECT_FALSE(panel->ctrlWithTag(12)->isHidden());
    EXPECT_EQ(panel->textForTag(10), QStringLiteral("In the graphics folder"));
    const QString name = panel->textForTag(12);
    // Either name is accepted, so the test does not depend on which of the two pasted cells ends
    // up first.
    EXPECT_TRUE(name == QStringLiteral("graf1.png") || name == QStringLiteral("graf2.png")) << qPrintable(name);
    const QString other =
        name == QStringLiteral("graf1.png") ? QStringLiteral("graf2.png") : QStringLiteral("graf1.png");
    panel->window()->grab().save(QDir::temp().filePath(QStringLiteral("graphics-info-panel-internal.png")));
    // Four names to refuse: one already used by the other graphic, one leading out of the folder,
    // one in a subfolder, and the parent folder itself.
    for (const QString& bad :
         {other, QStringLiteral("../escaped.png"), QStringLiteral("sub/x.png"), QStringLiteral("..")}) {
        const int before = beeps;
        static_cast<QLineEdit*>(panel->ctrlWithTag(12))->setText(bad);
        static_cast<QPushButton*>(panel->ctrlWithTag(1))->click();
        // Exactly one beep per attempt; the name is part of the message, so a failure shows which
        // one was accepted.
        EXPECT_EQ(beeps, before + 1) << qPrintable(bad);
    }
    // From ren.pics, "../escaped.png" would land beside the document, so that is where the test
    // looks.
    EXPECT_FALSE(QFileInfo::exists(tree.path("escaped.png")));
    // A free name renames the file, and the cell follows it.
    static_cast<QLineEdit*>(panel->ctrlWithTag(12))->setText(QStringLiteral("figure.png"));
    static_cast<QPushButton*>(panel->ctrlWithTag(1))->click();
    EXPECT_TRUE(QFileInfo::exists(tree.path("ren.pics/figure.png")));
    const std::vector<ZBGraphicsCell*> cells = view->graphicsCellsInRange({0, 1});
    ASSERT_EQ(cells.size(), 1u);
    // The file and the cell have to change together, otherwise the cell would name a file that is
    // gone.
    EXPECT_EQ(cells[0]->graphicsName(), QStringLiteral("figure.png"));
    EXPECT_EQ(panel->textForTag(12), QStringLiteral("figure.png"));
    ZBEditView::setBeepHandler(nullptr);
}

TEST_F(DocTest, TypesetGraphicsReachTheDVIAndThePDF)
{
    for (const char* tool : {"platex", "dvipdfmx", "pdfimages", "pdftotext", "pdftoppm"})
        if (!ztest::haveProgram(QString::fromLatin1(tool)))
            GTEST_SKIP() << tool << " is not installed";
    installEditView();
    const QString path = tree.write("figs.tex", "x\n");
    const QString png = writeBitmap(tree.path("fig.png"), 120, 60, QColor(255, 0, 0));
    // The colour components come to 0, 191.25 and 204, matching the colour looked for on the page
    // at the end.
    const QString eps = writeEps(tree.path("box.eps"), 100, 50, QColor(0, 0.75 * 255, 0.8 * 255));
    ZBDocument* doc = open(path);
    ASSERT_TRUE(doc && doc->texJob());
    const ZBFileRefPtr file = doc->fileRef();
    // At scale 1 a pixel is a point, 72 to the inch. At 0.5 the 120 pixels shrink to 60 points,
    // which makes 144 pixels an inch.
    const ZAttachmentPtr bitmap =
        graphicsAttachmentWithFile(ZBFileRef::fileRefWithPath(png), file, QStringLiteral("Scale={0.5,0.5}"));
    const ZAttachmentPtr vector = graphicsAttachmentWithFile(ZBFileRef::fileRefWithPath(eps), file, QString());
    ASSERT_TRUE(bitmap && vector);
    // The words stand directly against the cells, without spaces, so the distance between two
    // words measures the graphic between them.
    ZAttrString text(QStringLiteral("\\documentclass{jarticle}\n\\pagestyle{empty}\n\\begin{document}\nLeft"));
    for (const ZAttachmentPtr& a : {bitmap, vector}) {
        text.append(ZAttrString(QString(QChar(0xFFFC)), PlistDict{{ZAttr::GraphicsCell, PlistValue(a)}}));
        text.append(ZAttrString(a == bitmap ? QStringLiteral("Mid") : QStringLiteral("Right")));
    }
    text.append(ZAttrString(QStringLiteral("\n\\end{document}\n")));
    doc->editView()->useAttributedString_monoStyledFlag(text, 0);
    const uint16_t styled = 0x2 | kJobKeepDVI;
    doc->texJob()->setJobFlag_format_viewer(&styled, nullptr, nullptr);
    // Runs just the preprocessing, which writes figs.xfer. The test then calls platex and dvipdfmx
    // itself to check what that file leads to.
    ASSERT_TRUE(doc->texJob()->doJob_request(kJobPreprocess, nullptr));
    const QByteArray xfer = ztest::readFile(tree.path("figs.xfer"));
    ASSERT_TRUE(xfer.contains("PSfile=")) << xfer.constData();

    // Runs in the test's folder, so figs.log and figs.dvi appear where the next steps look for
    // them. Batch mode keeps TeX from waiting for input on an error.
    ASSERT_TRUE(ztest::runProgram(QStringLiteral("platex"),
                                  {QStringLiteral("-interaction=batchmode"), QStringLiteral("figs.xfer")}, tree.root())
                    .succeeded())
        << ztest::readFile(tree.path("figs.log")).constData();
    ASSERT_TRUE(ztest::runProgram(QStringLiteral("dvipdfmx"),
                                  {QStringLiteral("-o"), QStringLiteral("figs.pdf"), QStringLiteral("figs.dvi")},
                                  tree.root())
                    .succeeded());
    const QString pdf = tree.path("figs.pdf");
    // The bitmap at its pixels, 144 pixels an inch at scale 0.5.
    const QString list =
        QString::fromUtf8(ztest::runProgram(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf}).output);
    bool found = false;
    for (const QString& row : list.split(QLatin1Char('\n')).mid(2)) {
        // After runs of spaces are collapsed, columns 3 and 4 are width and height in pixels, and
        // 12 and 13 the horizontal and vertical resolution. The size test skips the empty last
        // line.
        const QStringList f = row.simplified().split(QLatin1Char(' '));
        if (f.size() > 13 && f[3] == QLatin1String("120") && f[4] == QLatin1String("60"))
            found = f[12] == QLatin1String("144") && f[13] == QLatin1String("144");
    }
    EXPECT_TRUE(found) << qPrintable(list) << xfer.constData();
    // The EPS leaves a gap of its width between "Mid" and "Right", with its colour there.
    const QString bbox = QString::fromUtf8(
        ztest::runProgram(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")}).output);
    // Finds a word's box in the pdftotext output by its four coordinates. A word that is not there
    // gives a null rectangle, which the assertions below catch before any distance is computed.
    const auto wordBox = [&](const QString& word) {
        const QRegularExpression re(
            QStringLiteral("xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">") + word +
            QStringLiteral("<"));
        const QRegularExpressionMatch m = re.match(bbox);
        return m.hasMatch() ? QRectF(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()),
                                     QPointF(m.captured(3).toDouble(), m.captured(4).toDouble()))
                            : QRectF();
    };
    const QRectF mid = wordBox(QStringLiteral("Mid")), right = wordBox(QStringLiteral("Right"));
    ASSERT_FALSE(mid.isNull()) << qPrintable(bbox);
    ASSERT_FALSE(right.isNull()) << qPrintable(bbox);
    // The gap is the cell's width plus the interword spaces around it.
    EXPECT_GE(right.left() - mid.right(), 100);
    // The graphic is 100 points wide; up to 8 more are allowed for spacing.
    EXPECT_LT(right.left() - mid.right(), 100 + 8);
    ASSERT_TRUE(ztest::runProgram(QStringLiteral("pdftoppm"),
                                  {QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-png"),
                                   QStringLiteral("-singlefile"), pdf, tree.path("figs-page")})
                    .succeeded());
    const QImage page(tree.path("figs-page.png"));
    ASSERT_FALSE(page.isNull());
    // At 72 dots per inch the box coordinates are also pixel positions. The point is halfway
    // between the words and 10 above their lower edge, inside a graphic 50 points high.
    const QColor inGap = page.pixelColor(int((mid.right() + right.left()) / 2), int(mid.bottom() - 10));
    EXPECT_TRUE(near(inGap, QColor(0, 191, 204), 40)) << qPrintable(inGap.name());
    page.save(QDir::temp().filePath(QStringLiteral("graphics-cells-typeset.png")));

    // The cells copied as \includegraphics lines typeset too.
    const std::vector<ZBGraphicsCell*> cells = cellsOf(doc->editView()->textStorage());
    // The lines are made relative to the job's own file, so the test source is typeset in the same
    // folder.
    const QString lines = includegraphicsTextForCells({cells.begin(), cells.end()}, doc->texJob()->jobFRef());
    ASSERT_FALSE(lines.isEmpty());
    QString log;
    // An empty result means that typesetting failed; the generated lines and the log are then
    // shown with the failure.
    const QString dvi =
        ztest::typesetSource(tree.root(), "platex", "incl",
                             (QStringLiteral("\\documentclass{jarticle}\n\\usepackage[dvipdfmx]{graphicx}\n"
                                             "\\begin{document}\n") +
                              lines + QStringLiteral("\n\\end{document}\n"))
                                 .toUtf8(),
                             {}, &log);
    EXPECT_FALSE(dvi.isEmpty()) << qPrintable(lines) << qPrintable(log);
}
