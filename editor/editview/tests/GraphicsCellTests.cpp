// Graphics cells: their sizes from real files, their option strings and property lists, and
// their drawing in an editing view, each image's colour at its place.
#include "GraphicsTestFiles.h"
#include "TestFiles.h"
#include "ZBDocDefaults.h"
#include "ZBEditView.h"
#include "ZBEditViewDelegate.h"
#include "ZBGraphicsCell.h"
#include "ZBGraphicsSource.h"
#include "ZBStylePlist.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QThread>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace gtest_files;

namespace {

// Shortens the lookup for the tests. It returns a plain pointer, so callers keep the attachment in
// a local variable for as long as they use the cell.
ZBGraphicsCell* cellOf(const ZAttachmentPtr& a)
{
    return graphicsCellOfAttachment_(a);
}

}  // namespace

TEST(GraphicsCell, FitAndSizesFromFiles)
{
    ztest::TempTree tree;
    const ZBFileRefPtr doc = ref(tree.write(QStringLiteral("paper.tex"), "x"));
    struct Case {
        const char* what;
        QString path;
        double scale, width, height;
    };
    // Sizes are in points, pixels * 72 / dpi: 1200 at 144 dpi gives 600, and 3000 at 300 dpi gives
    // 720. The first image is scaled by 400 / 1200 = 1/3, while width and height keep the unscaled
    // size. The other three stay at scale 1, although they too are wider than 400 points.
    const Case cases[] = {
        // clang-format off
        {"1200x600 px at 72 dpi fits to 400 pt", writeBitmap(tree.path("wide.png"), 1200, 600, Qt::red), 1.0 / 3, 1200, 600},
        {"at 144 dpi the size is in points", writeBitmap(tree.path("fine.png"), 1200, 600, Qt::red, 144), 1, 600, 300},
        {"3000x1500 px at 300 dpi", writeBitmap(tree.path("print.png"), 3000, 1500, Qt::red, 300), 1, 720, 360},
        {"a PDF page keeps its size", writePdf(tree.path("page.pdf"), 1200, 300, Qt::blue), 1, 1200, 300},
        // clang-format on
    };
    for (const Case& c : cases) {
        const ZAttachmentPtr a = graphicsAttachmentWithFile(ref(c.path), doc, QString());
        ASSERT_TRUE(a) << c.what;
        const SGraphicsInfo info = cellOf(a)->getGraphicsInfo();
        EXPECT_NEAR(info.scaleH, c.scale, 1e-9) << c.what;
        EXPECT_NEAR(info.scaleV, c.scale, 1e-9) << c.what;
        // PNG stores its resolution in whole dots per metre, so 144 dpi reads back as about 143.99
        // and the width as about 600.03. The tolerance of 0.2 covers that.
        EXPECT_NEAR(info.width, c.width, 0.2) << c.what;
        EXPECT_NEAR(info.height, c.height, 0.2) << c.what;
        EXPECT_TRUE(info.flags & SGraphicsInfo::kHasGraphicsFile) << c.what;
        EXPECT_FALSE(info.flags & kGraphicsInGraphicsFolder) << c.what;
    }
    // A folder is no graphic, nor is a text file.
    EXPECT_FALSE(graphicsAttachmentWithFile(ref(tree.root()), doc, QString()));
    // The document itself is passed as the graphic: it exists and can be read, but it is text, so
    // the result is a null attachment rather than a cell without an image.
    EXPECT_FALSE(graphicsAttachmentWithFile(doc, doc, QString()));
}

TEST(GraphicsCell, CellSizesWithCutOffsHidingAndBox)
{
    struct Case {
        const char* what;
        uint32_t flags;
        double scale, left, right;
        QSizeF cell;
    };
    // The cell adds 6 to the width and 2 to the height of what is displayed. In the first case 500
    // * (1 - 0.1 - 0.2) * 0.5 = 175 gives 181, and 100 * 0.5 = 50 gives 52. Hiding without a box
    // ignores all this and uses a fixed size, and a scale of 0 counts as 1, giving 506 by 102.
    const Case cases[] = {
        {"cut-offs 0.1 and 0.2 at scale 0.5", 0, 0.5, 0.1, 0.2, QSizeF(181, 52)},
        {"hidden without a box: the placeholder", SGraphicsInfo::kHideGraph, 0.5, 0.1, 0.2, QSizeF(150, 146)},
        {"hidden with a box", SGraphicsInfo::kHideGraph | SGraphicsInfo::kShowBox, 0.5, 0.1, 0.2, QSizeF(181, 52)},
        {"unscaled (scale 0)", 0, 0, 0, 0, QSizeF(506, 102)},
    };
    for (const Case& c : cases) {
        SGraphicsInfo info;
        // Must come before the assignments: it fills in the fields the cases do not name, such as
        // the top and bottom cut-offs, and would overwrite the others if it came later.
        setDefaultGraphicsInfo(&info);
        info.flags = c.flags;
        info.width = 500;
        info.height = 100;
        info.scaleH = info.scaleV = c.scale;
        info.cutLeft = c.left;
        info.cutRight = c.right;
        ZBGraphicsCell cell(info, QString(), nullptr);
        EXPECT_EQ(cell.cellSize(true), c.cell) << c.what;
    }
    SGraphicsInfo info;
    setDefaultGraphicsInfo(&info);
    info.width = 500;
    // An odd height at scale 0.5 gives 50.5, which shows what the argument does: false returns the
    // exact size, true a whole number, here 51.
    info.height = 101;
    info.scaleH = info.scaleV = 0.5;
    ZBGraphicsCell cell(info, QString(), nullptr);
    EXPECT_EQ(cell.displayedGraphicsSize(false), QSizeF(250, 50.5));
    EXPECT_EQ(cell.displayedGraphicsSize(true), QSizeF(250, 51));
}

TEST(GraphicsCell, OptionStringsBothWays)
{
    ztest::TempTree tree;
    const ZBFileRefPtr doc = ref(tree.write(QStringLiteral("paper.tex"), "x"));
    // Small enough that no fitting takes place, so a scale of 1 in the cases below is the default
    // and not the result of shrinking.
    const ZBFileRefPtr png = ref(writeBitmap(tree.path("small.png"), 100, 50, Qt::green));
    struct Case {
        const char* options;
        uint32_t flags;
        double scaleH, scaleV, left, top, right, bottom;
    };
    // The first pair of Cutoff is left and top, the second right and bottom, and a missing second
    // pair leaves those at 0. A scale with a zero in it is dropped as a whole, so {0,2} gives 1
    // and 1, not 1 and 2. Unknown keys are skipped without losing what stands before them.
    const Case cases[] = {
        {"Cutoff={0.1,0.2},{0.3,0.4}", 0, 1, 1, 0.1, 0.2, 0.3, 0.4},
        {"Scale={0,2}", 0, 1, 1, 0, 0, 0, 0},
        {"ShowBox=yes; HideGraph=N", SGraphicsInfo::kShowBox, 1, 1, 0, 0, 0, 0},
        {"HideGraph=1;Scale={0.5, 0.25}", SGraphicsInfo::kHideGraph, 0.5, 0.25, 0, 0, 0, 0},
        {"Cutoff={0.1, 0.2}, {0.3, 0.4}", 0, 1, 1, 0.1, 0.2, 0.3, 0.4},
        {"Cutoff={0.1,0.2}; Unknown=3", 0, 1, 1, 0.1, 0.2, 0, 0},
        {"", 0, 1, 1, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const ZAttachmentPtr a = graphicsAttachmentWithFile(png, doc, QString::fromLatin1(c.options));
        ASSERT_TRUE(a) << c.options;
        const SGraphicsInfo i = cellOf(a)->getGraphicsInfo();
        // The mask keeps the bits for the box and for hiding. Others, such as the one for a file
        // that was found, are set here too and would spoil the comparison.
        EXPECT_EQ(i.flags & 0x30000, c.flags) << c.options;
        EXPECT_DOUBLE_EQ(i.scaleH, c.scaleH) << c.options;
        EXPECT_DOUBLE_EQ(i.scaleV, c.scaleV) << c.options;
        EXPECT_DOUBLE_EQ(i.cutLeft, c.left) << c.options;
        EXPECT_DOUBLE_EQ(i.cutTop, c.top) << c.options;
        EXPECT_DOUBLE_EQ(i.cutRight, c.right) << c.options;
        EXPECT_DOUBLE_EQ(i.cutBottom, c.bottom) << c.options;
        // What the cell writes reads back the same.
        const ZAttachmentPtr again = graphicsAttachmentWithFile(png, doc, cellOf(a)->optionString());
        ASSERT_TRUE(again);
        EXPECT_EQ(cellOf(again)->optionString(), cellOf(a)->optionString()) << c.options;
    }
    const ZAttachmentPtr half = graphicsAttachmentWithFile(png, doc, QStringLiteral("Scale={0.5,0.5}"));
    // HideGraph and ShowBox are written when they are set, whereas Scale and Cutoff appear even at
    // their defaults. Any spelling of yes that was read comes out as Y.
    EXPECT_EQ(cellOf(half)->optionString(), QStringLiteral("Scale={0.5, 0.5}; Cutoff={0, 0}, {0, 0}"));
    const ZAttachmentPtr boxed = graphicsAttachmentWithFile(png, doc, QStringLiteral("HideGraph=y;ShowBox=Y"));
    EXPECT_TRUE(cellOf(boxed)->optionString().startsWith(QStringLiteral("HideGraph=Y; ShowBox=Y; Scale={1, 1}; ")));
}

TEST(GraphicsCell, PropertyListsAndEarlierLocations)
{
    ztest::TempTree tree;
    const ZBFileRefPtr doc = ref(tree.write(QStringLiteral("paper.tex"), "x"));
    const QString first = writeBitmap(tree.path("first.png"), 80, 40, Qt::red);
    const QString second = writeBitmap(tree.path("old/second.png"), 80, 40, Qt::blue);
    const QString third = writeBitmap(tree.path("old/third.png"), 80, 40, Qt::green);
    // Gives the property list of a file's alias as a cell would save it, so the backups below have
    // the form the reader expects.
    const auto aliasPlist = [&](const QString& path) {
        return PlistValue(ZBAlias::aliasWithFRef(ref(path))->plistForSaveWithABPKeys(kGraphicsCellAliasPathKeys));
    };

    // An empty triple: the first backup is the alias, the second stays as an earlier location.
    // clang-format off
    PlistDict plist{{"HideGraph", true},
                    {"Scale", QStringLiteral("{0.5, 0.25}")},
                    {"Cutoff", QStringLiteral("{{0.1, 0.2}, {0.3, 0.4}}")},
                    {"AliasBackup", PlistArray{PlistValue(QStringLiteral("junk")), aliasPlist(second), aliasPlist(third)}}};
    // clang-format on
    ZBGraphicsCellPtr cell = ZBGraphicsCell::initWithPlist_doc(plist, doc);
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->graphicsName(), QStringLiteral("second.png"));
    ASSERT_EQ(cell->earlierLocations().size(), 1u);
    SGraphicsInfo info = cell->getGraphicsInfo();
    EXPECT_TRUE(info.flags & SGraphicsInfo::kHideGraph);
    EXPECT_FALSE(info.flags & SGraphicsInfo::kShowBox);
    EXPECT_EQ(QSizeF(info.scaleH, info.scaleV), QSizeF(0.5, 0.25));
    EXPECT_DOUBLE_EQ(info.cutLeft, 0.1);
    EXPECT_DOUBLE_EQ(info.cutBottom, 0.4);
    // The plist gives no bounds, so this size can come from the image file alone, which also shows
    // that the backup was really opened.
    EXPECT_EQ(QSizeF(info.width, info.height), QSizeF(80, 40));

    // Written back with backups and a count of 1: the five keys, the triple, one earlier location.
    ZBDocDefaults& defaults = ZBDocDefaults::sharedDocDefaults();
    // This count belongs to the shared defaults, so the old value is saved here and put back once
    // the written lists have been checked.
    const uint64_t savedCount = defaults.graphicsLocsBackupCount();
    defaults.setGraphicsLocsBackupCount(1);
    // With nothing but backups, first.png becomes the graphic and the other two stay as earlier
    // locations. Saving with a limit of 1 then keeps second.png, the nearer one, and drops
    // third.png.
    cell = ZBGraphicsCell::initWithPlist_doc(
        PlistDict{{"AliasBackup", PlistArray{aliasPlist(first), aliasPlist(second), aliasPlist(third)}}}, doc);
    ASSERT_EQ(cell->earlierLocations().size(), 2u);
    PlistDict written = cell->graphicsPlistForDoc_backupsGraphicsLocs(doc, true);
    for (const char* key : {"HideGraph", "ShowBox", "SourceBounds", "Scale", "Cutoff", "FilePath"})
        EXPECT_TRUE(written.find(QString::fromLatin1(key))) << key;
    const PlistArray* backups = written.array_ForKey(QStringLiteral("AliasBackup"));
    ASSERT_TRUE(backups);
    ASSERT_EQ(backups->size(), 1u);
    // The last path component is compared, as the folder in front of it is a temporary one.
    EXPECT_EQ((*backups)[0].dict()->string_ForKey(QStringLiteral("FilePath"))->section('/', -1),
              QStringLiteral("second.png"));
    // With the flag off the key is left out entirely, not written as an empty array.
    EXPECT_FALSE(cell->graphicsPlistForDoc_backupsGraphicsLocs(doc, false).find(QStringLiteral("AliasBackup")));
    defaults.setGraphicsLocsBackupCount(savedCount);
    // Without "Scale" the graphic is drawn unscaled: its option string says {0, 0}.
    EXPECT_TRUE(cell->optionString().startsWith(QStringLiteral("Scale={0, 0}; ")));

    // The reader takes the written form again; a missing file keeps the stored bounds.
    PlistDict stored{{"Scale", QStringLiteral("{0.5, 0.5}")}, {"SourceBounds", QStringLiteral("{{0, 0}, {300, 200}}")}};
    // The alias keys are merged into the top level of the plist, where the reader looks for the
    // current file. They are collected while first.png still exists, and the file is removed
    // afterwards, so the alias is valid but leads nowhere.
    for (const auto& [key, value] :
         ZBAlias::aliasWithFRef(ref(first))->plistForSaveWithABPKeys(kGraphicsCellAliasPathKeys))
        stored.set(key, value);
    ASSERT_TRUE(QFile::remove(first));
    cell = ZBGraphicsCell::initWithPlist_doc(stored, doc);
    info = cell->getGraphicsInfo();
    EXPECT_FALSE(info.flags & SGraphicsInfo::kHasGraphicsFile);
    // With no file to measure, the stored bounds are what is left. The cell then measures 300 *
    // 0.5 + 6 = 156 by 200 * 0.5 + 2 = 102, so the layout does not change when a graphic goes
    // missing.
    EXPECT_EQ(QSizeF(info.width, info.height), QSizeF(300, 200));
    EXPECT_EQ(cell->cellSize(true), QSizeF(156, 102));
    EXPECT_FALSE(cell->graphicsFRef());
    EXPECT_TRUE(cell->pboardType().isNull());
    EXPECT_FALSE(cell->readGraphicsData());
    // The name is still known, since it comes from the stored alias and not from the file.
    EXPECT_EQ(cell->graphicsName(), QStringLiteral("first.png"));
    // Back in place, a rescan finds it.
    writeBitmap(first, 80, 40, Qt::red);
    // The same cell is updated in place: the flag and the type, both absent a moment ago, are
    // right again without the plist being read anew.
    EXPECT_TRUE(cell->rescanGraphicsForDoc(doc));
    EXPECT_TRUE(cell->getGraphicsInfo().flags & SGraphicsInfo::kHasGraphicsFile);
    EXPECT_EQ(cell->pboardType(), QStringLiteral("image/png"));
}

TEST(GraphicsCell, StyledTextHooksCarryCellsThroughThePropertyList)
{
    // The hooks connect styled text with graphics cells and have to be in place before the text is
    // stored, written or read back below.
    installGraphicsCellHooks();
    ztest::TempTree tree;
    const ZBFileRefPtr doc = ref(tree.write(QStringLiteral("paper.tex"), "x"));
    const ZBFileRefPtr png = ref(writeBitmap(tree.path("a.png"), 60, 30, Qt::red));
    const ZAttachmentPtr a = graphicsAttachmentWithFile(png, doc, QStringLiteral("Scale={0.5,0.5};ShowBox=Y"));
    ZAttrString text(QStringLiteral("ab"));
    // A cell occupies one character, U+FFFC, and hangs on it as an attribute. Here it is at index
    // 2, so the whole text is five characters long.
    text.append(ZAttrString(QString(QChar(0xFFFC)), PlistDict{{ZAttr::GraphicsCell, PlistValue(a)}}));
    text.append(ZAttrString(QStringLiteral("cd")));
    ZBQDAttributes model;
    model.storeAttributesOfString_range_fontBaseSize_requiredStyles_monoStyled(text, {0, 5}, 0, 96, false);
    const PlistDict plist = attributesPlistForDocFRef_biFont_backupsGraphicsLocs(model, doc.get(), nullptr, false);
    ZBQDAttributes back;
    ZBBiFontPtr pair;
    ASSERT_TRUE(readPlist_forDocFRef_biFont(&back, plist, doc.get(), &pair));
    // The property list holds the attributes but not the characters, so the text is handed over
    // separately and joined with what was read back.
    const QString chars = text.string();
    std::optional<ZBText> styled = back.kstextWithString_biFont_isMutable(&chars, nullptr, false);
    ASSERT_TRUE(styled);
    const ZAttrString again = styled->attributedString();
    ZBGraphicsCell* cell = graphicsCellInRange(again, 0, 5);
    ASSERT_TRUE(cell);
    // The cell that comes back must be a new object built from the plist. Were it the same
    // pointer, the equal options and path below would prove nothing.
    EXPECT_NE(cell, cellOf(a));
    EXPECT_EQ(cell->optionString(), cellOf(a)->optionString());
    EXPECT_EQ(cell->graphicsFRef()->filePath(), png->filePath());
    // Style-mark text names the file with its options.
    const QString marks = styleMarkTextOfRange(text, {0, 5}, QStringLiteral("@"), 12);
    EXPECT_TRUE(marks.contains(png->filePath())) << qPrintable(marks);
    EXPECT_TRUE(marks.contains(QStringLiteral("ShowBox=Y"))) << qPrintable(marks);
}

TEST(GraphicsCell, EveryKindDrawsInTheEditView)
{
    installGraphicsCellHooks();
    ztest::TempTree tree;
    const ZBFileRefPtr doc = ref(tree.write(QStringLiteral("paper.tex"), "x"));
    struct Kind {
        const char* name;
        QString path;
        QColor color;
    };
    // Each format has a colour of its own, so a cell drawn in the wrong place, or with its
    // neighbour's image, fails the colour check.
    const std::vector<Kind> kinds = {
        {"PNG", writeBitmap(tree.path("red.png"), 60, 40, QColor(220, 30, 30)), QColor(220, 30, 30)},
        {"JPEG", writeBitmap(tree.path("green.jpg"), 60, 40, QColor(30, 170, 40)), QColor(30, 170, 40)},
        {"TIFF", writeBitmap(tree.path("blue.tiff"), 60, 40, QColor(30, 60, 220)), QColor(30, 60, 220)},
        {"PDF", writePdf(tree.path("magenta.pdf"), 60, 40, QColor(200, 0, 200)), QColor(200, 0, 200)},
        {"EPS", writeEps(tree.path("cyan.eps"), 60, 40, QColor(0, 190, 200)), QColor(0, 190, 200)},
        {"PICT", writePict(tree.path("orange.pict"), 60, 40, QColor(250, 150, 0)), QColor(250, 150, 0)},
    };
    ZAttrString text(QStringLiteral("Figures: "));
    std::vector<uint64_t> at;
    for (const Kind& k : kinds) {
        const ZAttachmentPtr a = graphicsAttachmentWithFile(ref(k.path), doc, QString());
        ASSERT_TRUE(a) << k.name;
        // Noted before the append, so it is the index of the cell's own character.
        at.push_back(uint64_t(text.length()));
        text.append(ZAttrString(QString(QChar(0xFFFC)), PlistDict{{ZAttr::GraphicsCell, PlistValue(a)}}));
        text.append(ZAttrString(QStringLiteral(" ")));
    }
    // A graphic whose file is gone: its name in a grey box.
    const QString gone = writeBitmap(tree.path("gone.png"), 60, 40, Qt::black);
    // The attachment is made while the file still exists, so it knows the size of 60 by 40.
    // Removing the file afterwards leaves a cell with a size but no image.
    const ZAttachmentPtr missing = graphicsAttachmentWithFile(ref(gone), doc, QString());
    ASSERT_TRUE(QFile::remove(gone));
    at.push_back(uint64_t(text.length()));
    text.append(ZAttrString(QString(QChar(0xFFFC)), PlistDict{{ZAttr::GraphicsCell, PlistValue(missing)}}));

    QWidget window;
    window.resize(900, 260);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* view = new ZBEditView(&window);
    layout->addWidget(view);
    DocDelegate delegate;
    delegate.doc = doc;
    view->setDelegate(&delegate);
    view->setupInitialStatus();
    // Without wrapping, all the cells stay on one line. Seven of them at 66 points each take 616
    // pixels at 96 dpi, which fits the 900 pixels of the window together with the caption.
    view->setWrapsLines(false);
    view->useAttributedString_monoStyledFlag(&text, 0);
    window.show();
    QApplication::processEvents();
    view->setSelectedRange({0, 0});
    view->viewport()->repaint();
    QApplication::processEvents();
    const QImage image = window.grab().toImage();
    // The picture is left in the temporary folder for someone to look at. The checks below read
    // the image in memory.
    const QString out = QDir::temp().filePath(QStringLiteral("graphics-cells-editview.png"));
    image.save(out);
    std::printf("picture: %s\n", qPrintable(out));

    const double dpr = image.devicePixelRatio();
    // The character's box is taken from text coordinates to the viewport and then to the window,
    // because the whole window was grabbed. The last step multiplies by dpr, since the image
    // counts device pixels and the widgets do not.
    const auto centre = [&](uint64_t index) {
        const QRectF r = view->rectForCharIndex(index);
        const QPointF c = view->viewport()->mapTo(&window, view->viewToViewport(r.center()).toPoint());
        return image.pixelColor((c * dpr).toPoint());
    };
    for (size_t k = 0; k < kinds.size(); ++k) {
        const QRectF r = view->rectForCharIndex(at[k]);
        // 60 x 40 points of graphic plus the cell's margins, in the view's pixels.
        EXPECT_GT(r.width(), 60) << kinds[k].name;
        EXPECT_GT(r.height(), 40) << kinds[k].name;
        EXPECT_TRUE(near(centre(at[k]), kinds[k].color)) << kinds[k].name << " " << qPrintable(centre(at[k]).name());
    }
    // The missing one: grey frame, white inside, and its width is the placeholder's.
    const QRectF box = view->rectForCharIndex(at.back());
    // The view draws a point as logicalDpiY / 72 pixels. The expected 66 is the 60 points of the
    // graphic plus the margin of 6, which makes 88 pixels at 96 dpi.
    const double perPoint = view->logicalDpiY() / 72.0;
    EXPECT_NEAR(box.width(), 66 * perPoint, 2);
    const QPointF topLeft = view->viewport()->mapTo(&window, view->viewToViewport(box.topLeft()).toPoint());
    // Half way down the left side and 2.5 points in, where the grey frame runs. A lightness under
    // 200 tells it from white paper.
    const QColor frame = image.pixelColor(((topLeft + QPointF(2.5 * perPoint, box.height() / 2)) * dpr).toPoint());
    EXPECT_LT(frame.lightness(), 200) << qPrintable(frame.name());
    EXPECT_FALSE(cellOf(missing)->getGraphicsInfo().flags & SGraphicsInfo::kHasGraphicsFile);

    // The PNG rewritten in another colour and size, and the missing file back: the next check
    // of the files (the window's activation) redraws the one and finds the other.
    QThread::msleep(1100);  // a later modification date than the one drawn
    writeBitmap(kinds[0].path, 90, 40, QColor(120, 40, 160));
    writeBitmap(gone, 60, 40, QColor(20, 20, 20));
    // Called directly in place of activating the window. True means that at least one graphic has
    // changed and the view has to be redrawn.
    EXPECT_TRUE(view->validateGraphicsFiles());
    view->viewport()->repaint();
    QApplication::processEvents();
    const QImage after = window.grab().toImage();
    after.save(QDir::temp().filePath(QStringLiteral("graphics-cells-editview-after.png")));
    // A second helper is needed because the first one reads the older picture. The boxes are asked
    // for again as well: the PNG grew from 60 to 90 points, which moves every cell behind it.
    const auto centreAfter = [&](uint64_t index) {
        const QRectF r = view->rectForCharIndex(index);
        const QPointF c = view->viewport()->mapTo(&window, view->viewToViewport(r.center()).toPoint());
        return after.pixelColor((c * dpr).toPoint());
    };
    EXPECT_TRUE(near(centreAfter(at[0]), QColor(120, 40, 160))) << qPrintable(centreAfter(at[0]).name());
    EXPECT_GT(view->rectForCharIndex(at[0]).width(), 90);
    // Read from the attachment made at the start, so the check found the file for the existing
    // cell and did not put a new one in its place.
    EXPECT_TRUE(cellOf(missing)->getGraphicsInfo().flags & SGraphicsInfo::kHasGraphicsFile);
    EXPECT_TRUE(near(centreAfter(at.back()), QColor(20, 20, 20))) << qPrintable(centreAfter(at.back()).name());
    // The delegate was declared after the window, so it is destroyed first. The view lives on
    // until the window deletes it and must not keep a pointer to the delegate.
    view->setDelegate(nullptr);
}
