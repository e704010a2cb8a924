// Styled runs become the transfer's TeX macros, graphics cells PSfile specials, and plain text
// the transfer encoding's bytes with the character substitutions.
#include "XferTestSupport.h"

#include "PlistCodec.h"
#include "ZBTeXInputs.h"
#include "ZUniCharToTeX.h"

using namespace zxfer;

namespace {

// The lowest face bit, which alone gives the letter B; 0x7F sets seven bits and gives all of
// BIUOSCE.
constexpr uint8_t kBold = 1;

std::shared_ptr<TestGraphicsCell> namedCell(const QString& name)
{
    auto cell = std::make_shared<TestGraphicsCell>();
    cell->info.width = 100;
    cell->info.height = 50;
    cell->name = name;
    return cell;
}

// The cell hangs on U+FFFC, the object replacement character, which takes one place in the text.
// It follows the four characters of "see ", so errors about the cell are expected at offset 4.
ZStyledText withCell(const std::shared_ptr<TestGraphicsCell>& cell)
{
    return StyledText().add("see ").add(QString(QChar(0xFFFC)), 0, nullptr, 0, cell).add(" here\n").value();
}

}  // namespace

TEST(StyledXfer, BoldRedWordInPlainText)
{
    XferFixture fx;
    const ZStyledText text = StyledText().add("a ").add("word", kBold, rgb(1, 0, 0)).add(" b\n").value();
    EXPECT_EQ(*fx.transfer(text),
              QByteArray("a {\\ZTeXBEGColor{0.000 1.000 1.000 0.000}{\\ZTeXBEGFace{B}word\\ZTeXENDFace}"
                         "\\ZTeXENDColor} b\n"));
}

TEST(StyledXfer, AdjacentBoldRedAndBoldBlueShareOneFace)
{
    XferFixture fx;
    // The run that reaches further goes outside: bold covers both letters and opens once, while
    // each colour covers one letter and opens and closes inside it. Where colour and face cover
    // exactly the same text, as in the test above, the colour is the outer one.
    const ZStyledText text = StyledText().add("x", kBold, rgb(1, 0, 0)).add("y", kBold, rgb(0, 0, 1)).add("\n").value();
    EXPECT_EQ(*fx.transfer(text),
              QByteArray("{\\ZTeXBEGFace{B}{\\ZTeXBEGColor{0.000 1.000 1.000 0.000}x\\ZTeXENDColor}"
                         "{\\ZTeXBEGColor{1.000 1.000 0.000 0.000}y\\ZTeXENDColor}\\ZTeXENDFace}\n"));
}

TEST(StyledXfer, SizeBackgroundAndFaceLetters)
{
    XferFixture fx;
    ZBQDStyle back;
    back.setFontSize(12);
    back.setBackColor(rgb(1, 1, 0));
    // Sizes are written as a factor of 12 points: 24 gives 2.000, and "hi" at 12 gets no size
    // macro at all. The yellow background turns into 0 0 1 0.
    const ZStyledText text =
        StyledText().add("big", 0, nullptr, 24).addStyle("hi", back).add("all", 0x7F).add("\n").value();
    EXPECT_EQ(*fx.transfer(text),
              QByteArray("{\\ZTeXBEGSize{2.000}big\\ZTeXENDSize}"
                         "{\\ZTeXBEGBack Vv{0.000 0.000 1.000 0.000}{0.000 0.000 0.000 0.000}hi\\ZTeXENDBack}"
                         "{\\ZTeXBEGFace{BIUOSCE}all\\ZTeXENDFace}\n"));
}

TEST(StyledXfer, WithoutTheStylesFlagNothingIsMarkedUp)
{
    XferFixture fx;
    // The text has no line end of its own; the expected bytes show that the transfer adds one.
    const ZStyledText text = StyledText().add("a ").add("word", kBold, rgb(1, 0, 0)).add(" ").value();
    EXPECT_EQ(*fx.transfer(text, 0), QByteArray("a word \n"));
    // A graphics cell is left out: its character becomes a space.
    EXPECT_EQ(*fx.transfer(withCell(namedCell("f.eps")), 0), QByteArray("see   here\n"));
}

TEST(StyledXfer, CharactersThatCannotBeWrittenStopTheTransfer)
{
    // Offsets count from the start of the whole text, line ends included: in the first row a, b
    // and the newline take 0 to 2, so the katakana is at 3. Half-width katakana is refused even
    // though UTF-8 and Shift-JIS both have codes for it.
    struct Row {
        const char* name;
        QString text;
        CFStringEncoding encoding;
        int64_t offset;
    } rows[] = {
        {"half-width katakana in UTF-8", QStringLiteral("ab\nｱ\n"), kCFStringEncodingUTF8, 3},
        {"half-width katakana in Shift-JIS", QStringLiteral("ｶ"), kCFStringEncodingDOSJapanese, 0},
        {"emoji in Shift-JIS", QStringLiteral("日本\U0001F600\n"), kCFStringEncodingDOSJapanese, 2},
        {"kanji in Latin-1", QStringLiteral("x漢\n"), kCFStringEncodingISOLatin1, 1},
    };
    for (const Row& row : rows) {
        XferFixture fx;
        EXPECT_FALSE(fx.transfer(row.text, kJobTransfersStyles, row.encoding)) << row.name;
        EXPECT_EQ(fx.result.bookErr().key, QStringLiteral("Xfer.Char")) << row.name;
        EXPECT_EQ(fx.result.bookErr().text, 0) << row.name;
        EXPECT_EQ(fx.result.bookErr().offs, row.offset) << row.name;
    }
    // Shift-JIS and EUC-JP write the kanji in their own bytes.
    XferFixture fx;
    EXPECT_EQ(*fx.transfer(QStringLiteral("日本\n"), kJobTransfersStyles, kCFStringEncodingDOSJapanese),
              QByteArray("\x93\xfa\x96\x7b\n"));
    EXPECT_EQ(*fx.transfer(QStringLiteral("日本\n"), kJobTransfersStyles, kCFStringEncodingEUC_JP),
              QByteArray("\xc6\xfc\xcb\xdc\n"));
}

TEST(StyledXfer, CmykComponents)
{
    // The expected values take black out first, k = 1 - max(r, g, b), and scale the other inks by
    // what is left. For (0.5, 0.25, 0): k = 0.5, c = 0 / 0.5 = 0, m = 0.25 / 0.5 = 0.5 and y = 0.5
    // / 0.5 = 1. Full black leaves 0 to divide by and must still give 0 0 0 1, as must a missing
    // colour.
    struct Row {
        ZColorPtr color;
        ZCMYK expected;
    } rows[] = {
        // clang-format off
        {nullptr, {0, 0, 0, 1}},
        {rgb(1, 0, 0), {0, 1, 1, 0}},
        {rgb(0, 0, 0), {0, 0, 0, 1}},
        {rgb(1, 1, 1), {0, 0, 0, 0}},
        {rgb(0.5, 0.25, 0), {0, 0.5, 1, 0.5}},
        // clang-format on
    };
    for (const Row& row : rows) {
        const ZCMYK c = cmykComponentsOfColor(row.color);
        EXPECT_NEAR(c.c, row.expected.c, 1e-9);
        EXPECT_NEAR(c.m, row.expected.m, 1e-9);
        EXPECT_NEAR(c.y, row.expected.y, 1e-9);
        EXPECT_NEAR(c.k, row.expected.k, 1e-9);
    }
}

// ---- the substitution table

class SubstitutionTable : public ::testing::Test {
protected:
    QTemporaryDir prefs;
    // The table is kept once loaded, so it is dropped after the folder has been switched;
    // otherwise a lookup could still answer from one read earlier. TearDown resets both again,
    // since they outlive the fixture and would reach later tests in the same process.
    void SetUp() override
    {
        // Applied from top to bottom, the items leave only é: ß is added and then taken out by the
        // later item, and unusable items are passed over without stopping the rest.
        const PlistArray items{
            PlistDict{{"char", "é"}, {"cs", "\\'{e}"}},
            PlistDict{{"char", "ab"}, {"cs", "x"}},  // two characters: skipped
            PlistDict{{"char", "ß"}, {"cs", "\\ss{}"}},
            PlistDict{{"char", "ß"}, {"remove", false}},  // removes all the same
            PlistValue("not a dictionary"),
            PlistDict{{"char", "ü"}},  // neither cs nor remove
        };
        QDir().mkpath(prefs.path() + "/TextPrefs");
        ASSERT_TRUE(writePlistFile(items, prefs.path() + "/TextPrefs/UniCharToTeX.plist", PlistFormat::XML));
        setDefaultPrefsFolderPath(prefs.path());
        forgetUniCharToTeXTable();
    }
    void TearDown() override
    {
        setDefaultPrefsFolderPath(QString());
        forgetUniCharToTeXTable();
    }
};

TEST_F(SubstitutionTable, ItemsAreAppliedInOrder)
{
    EXPECT_EQ(uniCharToTeXSet(), (std::set<char16_t>{u'é'}));
    EXPECT_EQ(uniCharToTeX(u'é'), QStringLiteral("\\'{e}"));
    EXPECT_TRUE(uniCharToTeX(u'ß').isNull());
    EXPECT_TRUE(uniCharToTeX(u'a').isNull());
}

TEST_F(SubstitutionTable, AFileThatIsNoArrayGoesToTheConsole)
{
    RecordingPresenter presenter;
    writeFile(prefs.path() + "/bad.plist", "<plist><dict/></plist>");
    EXPECT_TRUE(ZUniCharToTeXTable::loadFromFile(prefs.path() + "/bad.plist").characterSet().empty());
    ASSERT_EQ(presenter.console.size(), 1u);
    EXPECT_TRUE(presenter.console[0].contains("bad.plist"));
    // A missing file also gives an empty table, but without a message: the count stays at 1.
    EXPECT_TRUE(ZUniCharToTeXTable::loadFromFile(prefs.path() + "/missing.plist").characterSet().empty());
    EXPECT_EQ(presenter.console.size(), 1u);
}

TEST_F(SubstitutionTable, OnlyWithTheMaskBitAndNotForUpTeX)
{
    XferFixture fx;
    // Shift-JIS has no é: only the substitution makes it writable.
    EXPECT_EQ(
        *fx.transfer(QStringLiteral("%#usefontdirective\ncafé\n"), kJobTransfersStyles, kCFStringEncodingDOSJapanese),
        QByteArray("caf\\'{e}\n"));
    // Here é comes after the stop line, so it reaches the encoder as it is and fails.
    EXPECT_FALSE(fx.transfer(QStringLiteral("%#usefontdirective\n%#stopfontdirective\né\n"), kJobTransfersStyles,
                             kCFStringEncodingDOSJapanese));
    EXPECT_EQ(fx.result.bookErr().key, QStringLiteral("Xfer.Char"));

    // UTF-8 could hold é, yet between the directives it is replaced all the same. ß has no entry
    // left and passes as C3 9F, and the é after the stop line stays C3 A9. The directive lines
    // themselves are not written out.
    const QString source = QStringLiteral("%#usefontdirective\ncafé ß\n%#stopfontdirective\né\n");
    const std::optional<QByteArray> utf8 = fx.transfer(source);
    ASSERT_TRUE(utf8);
    EXPECT_EQ(*utf8, QByteArray("caf\\'{e} \xc3\x9f\n\xc3\xa9\n"));

    // upTeX reads Unicode: nothing is replaced.
    ZXferContext context;
    SXferRec rec = fx.rec();
    rec.format = ZBTeXFormat::make("uplatex", "texlive", "uplatex", QString(), "euc|jis|sjis|utf8", "e-upTeX");
    ZBXferResult result;
    initXferContext(
        &context, rec,
        [source] {
            return ZStyledText{source, nullptr};
        },
        kXferModeTypeset);
    const ZBFileRefPtr file = writeTransferFile(context, result, nullptr);
    ASSERT_TRUE(file);
    EXPECT_EQ(readFile(file->filePath()), QByteArray("caf\xc3\xa9 \xc3\x9f\n\xc3\xa9\n"));
}

// ---- graphics cells

TEST(StyledXferGraphics, CellBecomesABoxWithAPSfileSpecial)
{
    XferFixture fx;
    writeFile(fx.pathOf("figs/fig s.eps"), "%!PS\n");
    // Width and height are in points and the cuts are shares of them: 100 less a tenth gives a box
    // 90 wide, 50 less a fifth one 40 high. The bounding box counts the picture's pixels, two per
    // point at 144 per inch: 200 by 100, with the lower left corner at 0.1 * 200 = 20 and 0.2 *
    // 100 = 20. rwi is in tenths of a point, so 90 becomes 900.
    auto cell = std::make_shared<TestGraphicsCell>();
    cell->info.flags = SGraphicsInfo::kHasGraphicsFile;
    cell->info.width = 100;
    cell->info.height = 50;
    cell->info.resolutionH = cell->info.resolutionV = 144;
    cell->info.cutLeft = 0.1;
    cell->info.cutBottom = 0.2;
    cell->dataFile = ZBFileRef::fileRefWithPath(fx.pathOf("figs/fig s.eps"));
    EXPECT_EQ(
        *fx.transfer(withCell(cell)),
        QByteArray("see \\leavevmode \\vbox to 40.000bp{\\hrule width 90.000bp height0pt depth0pt \\vfill "
                   "\\special{PSfile=\"figs/fig s.eps\" llx=20 lly=20 urx=200 ury=100 rwi=900.000 clip}}  here\n"));

    // Different scales give the height too; a cell without a file its remembered name.
    cell->info.flags = 0;
    // With the resolution unknown the bounding box keeps 100 by 50. The vertical scale of 2 makes
    // the box 50 * 2 = 100 high, and rhi joins rwi because one factor no longer describes both
    // directions.
    cell->info.resolutionH = cell->info.resolutionV = -1;
    cell->info.cutLeft = cell->info.cutBottom = 0;
    cell->info.scaleV = 2;
    cell->name = QStringLiteral("old.eps");
    EXPECT_EQ(
        *fx.transfer(withCell(cell)),
        QByteArray("see \\leavevmode \\vbox to 100.000bp{\\hrule width 100.000bp height0pt depth0pt \\vfill "
                   "\\special{PSfile=\"old.eps\" llx=0 lly=0 urx=100 ury=50 rwi=1000.000 rhi=1000.000 clip}}  here\n"));
}

TEST(StyledXferGraphics, PathIsRelativeToTheJobFolder)
{
    QTemporaryDir dir;
    writeFile(dir.path() + "/book/part/main.tex", "");
    writeFile(dir.path() + "/book/figs/a.pdf", "");
    TestGraphicsCell cell;
    cell.info.flags = SGraphicsInfo::kHasGraphicsFile;
    cell.dataFile = ZBFileRef::fileRefWithPath(dir.path() + "/book/figs/a.pdf");
    EXPECT_EQ(graphicsPathForTeX(cell, ZBFileRef::fileRefWithPath(dir.path() + "/book/part/main.tex")),
              QStringLiteral("../figs/a.pdf"));
    // A job file that does not exist: the full path.
    EXPECT_EQ(graphicsPathForTeX(cell, ZBFileRef::fileRefWithPath(dir.path() + "/none.tex")),
              dir.path() + "/book/figs/a.pdf");
    // Without the flag the data file is ignored, and this cell was given no name to fall back on.
    cell.info.flags = 0;
    EXPECT_TRUE(graphicsPathForTeX(cell, ZBFileRef::fileRefWithPath(dir.path() + "/book/part/main.tex")).isNull());
}

// A name that could end the quoted string or the special, or that TeX would expand, is refused
// at the cell instead of being written into the file.
TEST(StyledXferGraphics, NamesThatWouldBreakTheSpecialAreRefused)
{
    // In TeX ^^5c is another way to write the backslash, and % would turn the rest of the line
    // into a comment, closing braces included.
    for (const char* name :
         {"a\"b.eps", "a{b.eps", "a}b.eps", "a\\b.eps", "a%b.eps", "a#b.eps", "a~b.eps", "a^^5cb.eps", "a\nb.eps"}) {
        XferFixture fx;
        EXPECT_FALSE(fx.transfer(withCell(namedCell(QString::fromUtf8(name))))) << name;
        EXPECT_EQ(fx.result.bookErr().key, QStringLiteral("Xfer.Char")) << name;
        EXPECT_EQ(fx.result.bookErr().offs, 4) << name;
    }
    // Blanks, carets and non-ASCII letters are fine.
    XferFixture fx;
    const std::optional<QByteArray> out = fx.transfer(withCell(namedCell(QStringLiteral("図 1^2.eps"))));
    ASSERT_TRUE(out);
    EXPECT_TRUE(out->contains("PSfile=\"\xe5\x9b\xb3 1^2.eps\""));
}

// An unknown resolution (0 or less) leaves sizes in points instead of dividing by it.
TEST(StyledXferGraphics, UnknownResolutionIsNeverDividedBy)
{
    QTemporaryDir dir;
    writeFile(dir.path() + "/main.tex", "");
    writeFile(dir.path() + "/a.png", "");
    const ZBFileRefPtr job = ZBFileRef::fileRefWithPath(dir.path() + "/main.tex");
    TestGraphicsCell cell;
    cell.info.flags = SGraphicsInfo::kHasGraphicsFile;
    cell.info.width = 200;
    cell.info.height = 100;
    cell.info.scaleH = cell.info.scaleV = 1.5;
    cell.dataFile = ZBFileRef::fileRefWithPath(dir.path() + "/a.png");
    struct Row {
        double resolution;
        const char* expected;
    } rows[] = {
        {0, "\\includegraphics*[bb=0 0 200 100, scale=1.500, clip]{a.png}"},
        {-1, "\\includegraphics*[bb=0 0 200 100, scale=1.500, clip]{a.png}"},
        {144, "\\includegraphics*[bb=0 0 400 200, scale=0.750, clip]{a.png}"},
    };
    // At 144 the bounding box doubles from 200 by 100 to 400 by 200 and the scale halves, 1.5 / 2
    // = 0.750, so the printed size is the same in every row. The special shows this too: 200 * 1.5
    // = 300 points, or 3000 tenths, whatever the resolution.
    for (const Row& row : rows) {
        cell.info.resolutionH = cell.info.resolutionV = row.resolution;
        EXPECT_EQ(includegraphicsTextForCells({&cell}, job), QString::fromLatin1(row.expected)) << row.resolution;
        QByteArray markup;
        ASSERT_TRUE(graphicsMarkupForCell(cell, job, kCFStringEncodingUTF8, &markup));
        EXPECT_TRUE(markup.contains("rwi=3000.000")) << markup.constData();
        EXPECT_FALSE(markup.contains("inf") || markup.contains("nan")) << markup.constData();
    }
    // Unequal scales cannot be given as one scale, so width and height are written out: 200 * 1.5
    // = 300 and 100 * 1 = 100. The cell without a file adds nothing to the result.
    cell.info.scaleV = 1;
    cell.info.resolutionH = cell.info.resolutionV = 0;
    TestGraphicsCell none;
    EXPECT_EQ(includegraphicsTextForCells({&none, &cell}, job),
              QStringLiteral("\\includegraphics*[bb=0 0 200 100, width=300.000pt, height=100.000pt, clip]{a.png}"));
}

// A styled run that spans pieces of the walk is opened and closed within each piece.
TEST(StyledXfer, RunsAreClippedToEachPiece)
{
    XferFixture fx;
    // The comment line inside the bold run is left out of the output and splits the text in two.
    // The face group closes after "a" and its newline and opens again before "b", so no group
    // stays open across the gap.
    const ZStyledText text = StyledText().add("x ").add("a\n% c\nb", kBold).add(" y\n").value();
    EXPECT_EQ(*fx.transfer(text),
              QByteArray("x {\\ZTeXBEGFace{B}a\n\\ZTeXENDFace}{\\ZTeXBEGFace{B}b\\ZTeXENDFace} y\n"));
    EXPECT_EQ(fx.lines(), (std::vector<int64_t>{1, -1, 1}));
}
