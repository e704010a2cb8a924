// The files behind graphics cells: the graphics folder, new files for pasted data, finding a
// file by name, the old records and the byte-order conversions of the legacy resources, and
// pasting and copying graphics through the editing view.
#include "GraphicsTestFiles.h"
#include "TestFiles.h"
#include "ZBEditView.h"
#include "ZBEditViewDelegate.h"
#include "ZBGraphicsCell.h"
#include "ZBGraphicsSoup.h"
#include "ZBGraphicsSource.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QUndoStack>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cstring>

using namespace gtest_files;

namespace {

// Overwrites bytes already in the buffer and neither grows it nor checks the end, so b must hold
// at + sizeof(T) bytes first. Calls name T because it sets the width: putBE<int32_t>(k, 0, 2)
// stores 00 00 00 02.
template <class T>
void putBE(QByteArray& b, int at, T v)
{
    qToBigEndian<T>(v, b.data() + at);
}
// The same rule on size as for putBE, but in the byte order of the running machine. The copy goes
// through memcpy because an offset inside a byte array need not be aligned for T.
template <class T>
void putHost(QByteArray& b, int at, T v)
{
    std::memcpy(b.data() + at, &v, sizeof v);
}

// Encodes in memory, so the buffer must not outlive bytes. The pasteboard test calls it twice with
// the same arguments and compares the results, which relies on equal images encoding to equal
// bytes.
QByteArray pngBytes(int w, int h, const QColor& c)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(c);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

}  // namespace

// The steps build on one tree, and their order matters: each new folder is added while the weaker
// candidate still exists, so a changed answer proves precedence and not mere presence.
TEST(GraphicsFolder, FoundInItsThreeFormsAndMadeOnDemand)
{
    ztest::TempTree tree;
    const ZBFileRefPtr doc = ref(tree.write(QStringLiteral("a/paper.tex"), "x"));
    EXPECT_FALSE(graphicsFolderOfDocument(doc, false));
    // The full name with "pics" added.
    tree.mkdir(QStringLiteral("a/paper.tex.pics"));
    ASSERT_TRUE(graphicsFolderOfDocument(doc, false));
    EXPECT_EQ(graphicsFolderOfDocument(doc, false)->fileName(), QStringLiteral("paper.tex.pics"));
    // The base name wins.
    tree.mkdir(QStringLiteral("a/paper.pics"));
    EXPECT_EQ(graphicsFolderOfDocument(doc, false)->fileName(), QStringLiteral("paper.pics"));
    // A link named paper.pics leads to a folder elsewhere.
    const ZBFileRefPtr other = ref(tree.write(QStringLiteral("b/other.tex"), "x"));
    // The path of the real folder is kept for the comparison below: the lookup has to return the
    // target of the link, not the path of b/other.pics.
    const QString elsewhere = tree.mkdir(QStringLiteral("shared/figures"));
    ASSERT_TRUE(QFile::link(elsewhere, tree.path(QStringLiteral("b/other.pics"))));
    ASSERT_TRUE(graphicsFolderOfDocument(other, false));
    EXPECT_EQ(graphicsFolderOfDocument(other, false)->filePath(), elsewhere);
    // Neither: made with the base name when asked.
    const ZBFileRefPtr fresh = ref(tree.write(QStringLiteral("c/fresh.tex"), "x"));
    // Asking with false comes first, so the tree still has no folder when the call with true has
    // to make one.
    EXPECT_FALSE(graphicsFolderOfDocument(fresh, false));
    ASSERT_TRUE(graphicsFolderOfDocument(fresh, true));
    EXPECT_TRUE(QFileInfo(tree.path(QStringLiteral("c/fresh.pics"))).isDir());
}

TEST(GraphicsFolder, NewFilesAreNumberedAndTyped)
{
    ztest::TempTree tree;
    const ZBFileRefPtr doc = ref(tree.write(QStringLiteral("paper.tex"), "x"));
    const QString pdf = QStringLiteral("com.adobe.pdf");
    QStringList names;
    // Each call must leave its file on disk, because the next number is chosen from the names
    // already taken. The document has no graphics folder yet, so the first call also makes
    // paper.pics.
    for (int i = 0; i < 3; ++i) {
        const ZBFileRefPtr f = newGraphicsFileInFolder(pdf, doc, QString());
        ASSERT_TRUE(f);
        names << f->fileName();
    }
    EXPECT_EQ(names, QStringList({"graf1.pdf", "graf2.pdf", "graf3.pdf"}));
    // Only graf1 and graf3 are left now. The lowest free number is used, so the next file is
    // graf2, and the one after it skips the existing graf3 and becomes graf4.
    ASSERT_TRUE(QFile::remove(tree.path(QStringLiteral("paper.pics/graf2.pdf"))));
    EXPECT_EQ(newGraphicsFileInFolder(pdf, doc, QString())->fileName(), QStringLiteral("graf2.pdf"));
    EXPECT_EQ(newGraphicsFileInFolder(pdf, doc, QString())->fileName(), QStringLiteral("graf4.pdf"));
    // With a base name: photo.png, then photo-2.png.
    EXPECT_EQ(newGraphicsFileInFolder(QStringLiteral("public.png"), doc, QStringLiteral("photo"))->fileName(),
              QStringLiteral("photo.png"));
    // The plain name counts as the first of its series, so the first repeat gets 2 and not 1.
    EXPECT_EQ(newGraphicsFileInFolder(QStringLiteral("public.png"), doc, QStringLiteral("photo"))->fileName(),
              QStringLiteral("photo-2.png"));
    // The creator 'prvw' and the type of the identifier.
    const ZBFileRefPtr png = newGraphicsFileInFolder(QStringLiteral("public.png"), doc, QString());
    uint32_t creator = 0, type = 0;
    ASSERT_TRUE(png->getHFSSign_hfsType(&creator, &type));
    EXPECT_EQ(creator, 0x70727677u);
    EXPECT_EQ(type, 0x504E4766u);  // 'PNGf'
    // An identifier that is no readable graphic gives nothing.
    EXPECT_FALSE(newGraphicsFileInFolder(QStringLiteral("public.plain-text"), doc, QString()));
    EXPECT_FALSE(newGraphicsFileInFolder(QString(), doc, QString()));
    // A picture is written behind its 512-byte header.
    const ZBFileRefPtr pict = newGraphicsFileInFolder(QStringLiteral("com.apple.pict"), doc, QString());
    ASSERT_TRUE(pict);
    ZGraphicsSource source(pict, QStringLiteral("com.apple.pict"));
    ASSERT_TRUE(source.writeData(QByteArray("PICT")));
    // The caller passes only the picture's four bytes; the source puts 512 zero bytes before them,
    // which makes a file of 516 bytes.
    EXPECT_EQ(ztest::readFile(pict->filePath()), QByteArray(512, '\0') + "PICT");
}

TEST(GraphicsFolder, FindByNameAndCopyForSaveAs)
{
    ztest::TempTree tree;
    const ZBFileRefPtr doc = ref(tree.write(QStringLiteral("doc/paper.tex"), "x"));
    tree.write(QStringLiteral("doc/sub/deep/fig.png"), "beside");
    tree.write(QStringLiteral("doc/paper.pics/x/fig.png"), "in folder");
    // The graphics folder is searched first.
    ASSERT_TRUE(findGraphicsFileByName(doc, QStringLiteral("fig.png")));
    // Two files have this name, so only the content tells which was found.
    EXPECT_EQ(ztest::readFile(findGraphicsFileByName(doc, QStringLiteral("fig.png"))->filePath()), "in folder");
    // Then the document's folder; folders never match, names with a slash never do.
    tree.write(QStringLiteral("doc/sub/other.png"), "o");
    // This file lies only in doc/sub, so the search has to go past the graphics folder and down
    // into the document's own folder.
    EXPECT_TRUE(findGraphicsFileByName(doc, QStringLiteral("other.png")));
    EXPECT_FALSE(findGraphicsFileByName(doc, QStringLiteral("sub")));
    // A file does exist at that relative path, so the slash alone causes the refusal.
    EXPECT_FALSE(findGraphicsFileByName(doc, QStringLiteral("sub/other.png")));
    // Never through a link, nor deeper than 8 levels.
    const QString outside = tree.write(QStringLiteral("outside/hidden.png"), "h");
    // The link sits directly in the document's folder and is the only way from there to
    // hidden.png, so finding the file would mean the search had followed it.
    ASSERT_TRUE(QFile::link(QFileInfo(outside).path(), tree.path(QStringLiteral("doc/link"))));
    EXPECT_FALSE(findGraphicsFileByName(doc, QStringLiteral("hidden.png")));
    // The two files mark both sides of the limit: nine.png has nine folders between it and the
    // document's folder, eight.png has eight and is still found.
    tree.write(QStringLiteral("doc/1/2/3/4/5/6/7/8/9/nine.png"), "9");
    tree.write(QStringLiteral("doc/1/2/3/4/5/6/7/8/eight.png"), "8");
    EXPECT_FALSE(findGraphicsFileByName(doc, QStringLiteral("nine.png")));
    EXPECT_TRUE(findGraphicsFileByName(doc, QStringLiteral("eight.png")));

    // Save As: the folder's files go along under the new name.
    const ZBFileRefPtr moved = ref(tree.write(QStringLiteral("new/thesis.tex"), "x"));
    ASSERT_TRUE(copyGraphicsFolderForSaveAs(doc, moved));
    // Subfolders are copied with their structure: paper.pics/x/fig.png arrives as
    // thesis.pics/x/fig.png.
    EXPECT_EQ(ztest::readFile(tree.path(QStringLiteral("new/thesis.pics/x/fig.png"))), "in folder");
    const ZBFileRefPtr bare = ref(tree.write(QStringLiteral("bare/none.tex"), "x"));
    // A source document without a graphics folder gives a false result, although the target
    // already has one from the copy above.
    EXPECT_FALSE(copyGraphicsFolderForSaveAs(bare, moved));
}

TEST(GraphicsSoup, OldRecordsInTheirThreeForms)
{
    // 108 bytes: the QuickDraw rectangle and the scales in thousandths.
    QByteArray r108(108, '\0');
    // The sides are stored as top, left, bottom, right. With 10, 20, 110, 220 this gives x = 20, y
    // = 10, width 220 - 20 = 200 and height 110 - 10 = 100.
    putHost<int16_t>(r108, 4, 10), putHost<int16_t>(r108, 6, 20), putHost<int16_t>(r108, 8, 110),
        putHost<int16_t>(r108, 10, 220);
    // The horizontal scale comes first here: 500 / 1000 = 0.5, then 250 / 1000 = 0.25 for the
    // vertical one. The longer record below stores them the other way round.
    putHost<int32_t>(r108, 12, 500), putHost<int32_t>(r108, 16, 250);
    putHost<uint32_t>(r108, 20, 0x50494354);
    SGraphicsInfo info;
    setDefaultGraphicsInfo(&info);
    QByteArray fileRecord, alias;
    ASSERT_TRUE(parseGraphicsSoupRecord(r108.constData(), 108, &info, &fileRecord, &alias));
    EXPECT_EQ(QRectF(info.x, info.y, info.width, info.height), QRectF(20, 10, 200, 100));
    EXPECT_EQ(QSizeF(info.scaleH, info.scaleV), QSizeF(0.5, 0.25));
    EXPECT_EQ(info.fileType, 0x50494354u);
    EXPECT_EQ(fileRecord.size(), 70);
    EXPECT_TRUE(alias.isEmpty());
    EXPECT_FALSE(parseGraphicsSoupRecord(r108.constData(), 107, &info, &fileRecord, &alias));

    // 200 bytes and more: doubles, cut-offs, and alias data only when it fits.
    QByteArray r(220, '\0');
    initGraphicsSoupRecordDefault(r.data());
    // Again top, left, bottom, right: x = 6, y = 5, width 306 - 6 = 300, height 105 - 5 = 100.
    putHost<double>(r, 112, 5), putHost<double>(r, 120, 6), putHost<double>(r, 128, 105), putHost<double>(r, 136, 306);
    // The vertical scale is at 144 and the horizontal one at 152, so mixing them up would show as
    // swapped values.
    putHost<double>(r, 144, 0.25), putHost<double>(r, 152, 0.75);
    putHost<double>(r, 160, 0.1), putHost<double>(r, 168, 0.2), putHost<double>(r, 176, 0.3),
        putHost<double>(r, 184, 0.4);
    putHost<uint32_t>(r, 192, 0x616C6973);  // 'alis'
    // The length of the alias data, which starts at 200. The buffer has 220 - 200 = 20 bytes
    // there, so 21 is one too many. The record is still accepted and only the alias is dropped; a
    // length of 20 ends exactly at the end and is taken.
    putHost<int32_t>(r, 196, 21);
    ASSERT_TRUE(parseGraphicsSoupRecord(r.constData(), 220, &info, &fileRecord, &alias));
    EXPECT_EQ(QRectF(info.x, info.y, info.width, info.height), QRectF(6, 5, 300, 100));
    EXPECT_EQ(QSizeF(info.scaleH, info.scaleV), QSizeF(0.75, 0.25));
    EXPECT_DOUBLE_EQ(info.cutTop, 0.1);
    EXPECT_DOUBLE_EQ(info.cutLeft, 0.2);
    EXPECT_DOUBLE_EQ(info.cutBottom, 0.3);
    EXPECT_DOUBLE_EQ(info.cutRight, 0.4);
    EXPECT_TRUE(alias.isEmpty());  // 200 + 21 is past the end
    putHost<int32_t>(r, 196, 20);
    ASSERT_TRUE(parseGraphicsSoupRecord(r.constData(), 220, &info, &fileRecord, &alias));
    EXPECT_EQ(alias.size(), 20);

    // The chunk stream: a graphics chunk, another chunk, and a cut one.
    QByteArray stream;
    // A chunk is a 24-byte header followed by its data. The header holds the text position at 0,
    // the type at 4 and the data length at 12; the other bytes stay zero.
    const auto chunk = [&](int32_t position, uint32_t type, const QByteArray& data) {
        QByteArray h(24, '\0');
        putHost<int32_t>(h, 0, position), putHost<uint32_t>(h, 4, type), putHost<int32_t>(h, 12, int32_t(data.size()));
        stream += h + data;
    };
    chunk(7, kGraphicsChunkType, r108);
    chunk(9, 0x54455854, QByteArray(4, 'x'));
    // The cursor points into the storage of stream, so nothing may be appended to stream from here
    // on.
    ZSoupCursor cursor{stream.constData(), int64_t(stream.size())};
    int64_t position = 0;
    auto first = nextGraphicsSoupChunk(&cursor, &position);
    ASSERT_TRUE(first);
    EXPECT_EQ(position, 7);
    EXPECT_EQ(first->second, 108);
    // An empty result does not mean the end: a chunk of another type gives none either, but still
    // reports its position and moves the cursor on. A loop over the stream has to stop on position
    // -1, as the next call shows.
    EXPECT_FALSE(nextGraphicsSoupChunk(&cursor, &position));
    EXPECT_EQ(position, 9);
    EXPECT_FALSE(nextGraphicsSoupChunk(&cursor, &position));
    EXPECT_EQ(position, -1);
    EXPECT_EQ(cursor.bytes, nullptr);
}

TEST(GraphicsSoup, LegacyResourceConversions)
{
    // kStB: exactly 8 + 16 x count bytes.
    QByteArray k(8 + 32, '\0');
    // Two entries, so the resource must be 8 + 16 x 2 = 40 bytes. The checks at the end try 41 and
    // 39, and both are refused.
    putBE<int32_t>(k, 0, 2);
    putBE<uint32_t>(k, 8, 0x01020304), putBE<uint16_t>(k, 12, 0xABCD);
    const std::optional<QByteArray> kc = swapKStBResource(k);
    ASSERT_TRUE(kc);
    int32_t count;
    std::memcpy(&count, kc->constData(), 4);
    EXPECT_EQ(count, 2);
    uint32_t word;
    std::memcpy(&word, kc->constData() + 8, 4);
    EXPECT_EQ(word, 0x01020304u);
    EXPECT_FALSE(swapKStBResource(k + "x"));
    EXPECT_FALSE(swapKStBResource(k.left(k.size() - 1)));

    // WEst: a record of a bool and a short; a bool of length 2 fails the whole.
    const auto west = [](int boolLength) {
        QByteArray items;
        const auto item = [&](const char* key, const char* type, const QByteArray& data) {
            QByteArray i(12, '\0');
            // Reading the four characters as a big-endian number and writing it back the same way
            // leaves them in reading order in the data, whatever the machine's byte order.
            putBE<uint32_t>(i, 0, qFromBigEndian<uint32_t>(key));
            putBE<uint32_t>(i, 4, qFromBigEndian<uint32_t>(type));
            putBE<uint32_t>(i, 8, uint32_t(data.size()));
            // Data of odd length gets one padding byte that the stored length does not count. The
            // one-byte bool thus takes 12 + 1 + 1 = 14 bytes.
            items += i + data + (data.size() % 2 ? QByteArray(1, '\0') : QByteArray());
        };
        item("kbol", "bool", QByteArray(boolLength, '\1'));
        QByteArray s(2, '\0');
        putBE<int16_t>(s, 0, 300);
        item("ksho", "shor", s);
        QByteArray reco(16, '\0');
        putBE<uint32_t>(reco, 0, 0x7265636F);  // 'reco'
        // The length counts from offset 8, so it includes the last 8 bytes of the record's own
        // header. For west(1) the items take 14 + 14 = 28 bytes and the length is 36.
        putBE<uint32_t>(reco, 4, uint32_t(8 + items.size()));
        putBE<uint32_t>(reco, 8, 2);
        return QByteArray(12, '\0') + reco + items;
    };
    const std::optional<QByteArray> wc = swapWEstResource(west(1));
    ASSERT_TRUE(wc);
    int16_t shortValue = 0;
    // The offset skips the 12 leading bytes, the 16-byte record header, the 14 bytes of the bool
    // item and the 12-byte header of the short item, which leads to 54.
    std::memcpy(&shortValue, wc->constData() + 12 + 16 + 14 + 12, 2);
    EXPECT_EQ(shortValue, 300);
    // All stored lengths still agree with the data here, so the size of the bool is the only
    // reason for the refusal.
    EXPECT_FALSE(swapWEstResource(west(2)));
    EXPECT_FALSE(swapWEstResource(QByteArray(11, '\0')));

    // FISH: the header, then 24-byte records (20-byte ones when the data has exactly that length).
    for (int stride : {24, 20}) {
        QByteArray f(16 + 2 * stride, '\0');
        putBE<int32_t>(f, 8, 2);
        putBE<int16_t>(f, 16, 14), putBE<uint32_t>(f, 20, 1);
        // The second record is the one checked below, because its place depends on the stride: it
        // starts at 40 for 24-byte records and at 36 for 20-byte ones. A wrong choice of stride
        // would leave its fields unconverted or misplaced.
        putBE<int16_t>(f, 16 + stride, 16384), putBE<uint32_t>(f, 20 + stride, 0x420);
        const std::optional<QByteArray> fc = swapFISHResource(f);
        ASSERT_TRUE(fc) << stride;
        int16_t font;
        uint32_t enc;
        std::memcpy(&font, fc->constData() + 16 + stride, 2);
        std::memcpy(&enc, fc->constData() + 20 + stride, 4);
        EXPECT_EQ(font, 16384) << stride;
        EXPECT_EQ(enc, 0x420u) << stride;
    }
    QByteArray shortFish(16 + 10, '\0');
    // The header promises two records but only 10 bytes follow, which fits neither record length.
    putBE<int32_t>(shortFish, 8, 2);
    EXPECT_FALSE(swapFISHResource(shortFish));

    // SOUP: each chunk's header and its graphics record; the stream must end exactly.
    QByteArray rec(200, '\0');
    initGraphicsSoupRecordDefault(rec.data());
    putHost<double>(rec, 152, 0.5);
    QByteArray onDisk = rec;
    ASSERT_TRUE(swapGraphicsSoupRecord(onDisk.data(), 200));  // host to big-endian is the same reversal
    QByteArray head(24, '\0');
    putBE<int32_t>(head, 0, 3), putBE<uint32_t>(head, 4, kGraphicsChunkType), putBE<int32_t>(head, 12, 200);
    const std::optional<QByteArray> sc = swapLegacyDocRecord(head + onDisk);
    ASSERT_TRUE(sc);
    // The whole record is compared, not only the scale set above, so a field that one direction
    // converts and the other does not would show up here.
    EXPECT_EQ(sc->mid(24), rec);
    int32_t at;
    std::memcpy(&at, sc->constData(), 4);
    EXPECT_EQ(at, 3);
    EXPECT_FALSE(swapLegacyDocRecord(head + onDisk + "z"));
    // The chunk header announces 200 bytes and 199 follow; one byte too many is refused just the
    // same.
    EXPECT_FALSE(swapLegacyDocRecord(head + onDisk.left(199)));
    EXPECT_FALSE(swapGraphicsSoupRecord(rec.data(), 150));
}

TEST(GraphicsSoup, OldRecordFindsItsFileByName)
{
    ztest::TempTree tree;
    const ZBFileRefPtr doc = ref(tree.write(QStringLiteral("old.tex"), "x"));
    // The file lies in a folder beside the document and not in a graphics folder, so it is found
    // by the wider search of the document's folder.
    writeBitmap(tree.path(QStringLiteral("figs/fig.png")), 80, 40, Qt::red);
    QByteArray rec(200, '\0');
    initGraphicsSoupRecordDefault(rec.data());
    putHost<double>(rec, 144, 0.5), putHost<double>(rec, 152, 0.5);
    // The name is stored as a length byte at 36 with its characters from 37 on.
    rec[36] = 7;
    std::memcpy(rec.data() + 37, "fig.png", 7);
    const ZBGraphicsCellPtr cell = ZBGraphicsCell::initWithSoupData_doc(rec.constData(), 200, doc);
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->graphicsName(), QStringLiteral("fig.png"));
    ASSERT_TRUE(cell->graphicsFRef());
    const SGraphicsInfo info = cell->getGraphicsInfo();
    EXPECT_TRUE(info.flags & SGraphicsInfo::kHasGraphicsFile);
    // The test puts no rectangle into the record. The size is that of the bitmap, 80 x 40 pixels
    // at 72 dpi, while the scales come from the record.
    EXPECT_EQ(QSizeF(info.width, info.height), QSizeF(80, 40));
    EXPECT_EQ(QSizeF(info.scaleH, info.scaleV), QSizeF(0.5, 0.5));
    // A record too short is none; a name that is nowhere keeps the name without a file.
    EXPECT_FALSE(ZBGraphicsCell::initWithSoupData_doc(rec.constData(), 107, doc));
    // The new name also has seven characters, so the length byte at 36 stays right.
    std::memcpy(rec.data() + 37, "gon.png", 7);
    const ZBGraphicsCellPtr lost = ZBGraphicsCell::initWithSoupData_doc(rec.constData(), 200, doc);
    ASSERT_TRUE(lost);
    EXPECT_EQ(lost->graphicsName(), QStringLiteral("gon.png"));
    EXPECT_FALSE(lost->graphicsFRef());
}

TEST(GraphicsPasteboard, PastedDataBecomesAFileOfTheFolderAndCopiesBack)
{
    installGraphicsCellHooks();
    ztest::TempTree tree;
    const ZBFileRefPtr doc = ref(tree.write(QStringLiteral("paper.tex"), "x"));
    ZBEditView view;
    DocDelegate delegate;
    delegate.doc = doc;
    view.setDelegate(&delegate);
    view.setupInitialStatus();
    view.setMonoStyled(false);
    const ZAttrString start(QStringLiteral("ab"));
    view.useAttributedString_monoStyledFlag(&start, 0);
    // An empty selection between a and b, so the pasted cell gets index 1. The cell counts as one
    // character, which makes the text three long.
    view.setSelectedRange({1, 0});

    QMimeData data;
    data.setData(QStringLiteral("image/png"), pngBytes(120, 60, Qt::red));
    ASSERT_TRUE(view.paste_PboadGraphics_forDocFRef(&data, doc.get()));
    EXPECT_TRUE(QFileInfo(tree.path(QStringLiteral("paper.pics/graf1.png"))).isFile());
    ASSERT_EQ(view.textLength(), 3u);
    const std::vector<ZBGraphicsCell*> cells = view.graphicsCellsInRange({0, 3});
    ASSERT_EQ(cells.size(), 1u);
    EXPECT_TRUE(cells[0]->getGraphicsInfo().flags & kGraphicsInGraphicsFolder);
    EXPECT_EQ(view.find_GraphicsCell(cells[0]), 1);
    // A second paste takes the next name.
    ASSERT_TRUE(view.paste_PboadGraphics_forDocFRef(&data, doc.get()));
    EXPECT_TRUE(QFileInfo(tree.path(QStringLiteral("paper.pics/graf2.png"))).isFile());

    // The one selected cell is copied as its plist and its file's own data.
    view.setSelectedRange({1, 1});
    QString type;
    ASSERT_TRUE(view.selectedGraphicsCell_Type(&type));
    EXPECT_EQ(type, QStringLiteral("image/png"));
    std::unique_ptr<QMimeData> copied(view.mimeDataForSelection());
    EXPECT_TRUE(copied->hasFormat(kZMimeGraphics));
    EXPECT_EQ(copied->data(QStringLiteral("image/png")), pngBytes(120, 60, Qt::red));
    // Pasting the copy makes a cell of the same file, not a new file.
    view.setSelectedRange({0, 0});
    // The copy carries both the cell's plist and the PNG data. The plist has to win, since taking
    // the image data would write graf3.png.
    ASSERT_TRUE(view.paste_PboadGraphics_forDocFRef(copied.get(), doc.get()));
    EXPECT_FALSE(QFileInfo(tree.path(QStringLiteral("paper.pics/graf3.png"))).exists());
    EXPECT_EQ(view.graphicsCellsInRange({0, view.textLength()}).size(), 3u);

    // Changing a cell is one undo step that puts the old record back.
    ZBGraphicsCell* cell = view.graphicsCellsInRange({0, view.textLength()})[0];
    SGraphicsInfo info = cell->getGraphicsInfo();
    const double oldScale = info.scaleH;
    info.scaleH = info.scaleV = 0.25;
    ASSERT_TRUE(view.modifyGraphicsCell_withGraphicsInfo_newFRef(cell, info, nullptr));
    EXPECT_DOUBLE_EQ(cell->getGraphicsInfo().scaleH, 0.25);
    view.undoStack()->undo();
    EXPECT_DOUBLE_EQ(cell->getGraphicsInfo().scaleH, oldScale);
    view.undoStack()->redo();
    EXPECT_DOUBLE_EQ(cell->getGraphicsInfo().scaleH, 0.25);
    // A cell that left the text is not changed.
    ZBGraphicsCell orphan(info, QString(), nullptr);
    EXPECT_FALSE(view.modifyGraphicsCell_withGraphicsInfo_newFRef(&orphan, info, nullptr));
    // The delegate is declared after the view and so is destroyed before it. Detaching it here
    // keeps the view from holding a dangling pointer while it is torn down.
    view.setDelegate(nullptr);
}
