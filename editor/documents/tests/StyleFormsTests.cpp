/*
 * Checks that styled text survives being written to and read from three outside forms: a property
 * list, plain text with style marks, and classic Mac bytes with 'styl' and colour records. Most
 * round trips build a text from StyledRun values, convert it out and back, and compare the looks
 * character by character with a tolerance that fits the form. Font numbers, their scripts and the
 * stored font table are checked as well, since the classic form depends on them. The graphics
 * hooks, the font family probe and the document defaults are shared by the whole process, so a
 * test that changes them has to put them back.
 */
#include "StyleTestMain.h"
#include "ZBQDAttributes.h"
#include "ZBStylePlist.h"
#include "ZBStyleResource.h"
#include "ZQDFontNumbers.h"
#include "ZBDocDefaults.h"
#include "TextEncoding.h"

#include <cmath>
#include <cstring>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {
// Opens a style tag and, inside a graphic tag, also separates the path from the options.
const QString kMark = QStringLiteral("_#_");

// A graphics cell that the hooks can write and read: its file and options.
class TestCell final : public PlistObject {
public:
    TestCell(QString p, QString o) : path(std::move(p)), options(std::move(o)) {}
    // Const, because cells are shared through pointers: a text and its converted copy may hold the
    // same object.
    const QString path, options;
};

// Swaps in hooks that understand TestCell for as long as the object lives. The destructor restores
// the old ones, so a failed ASSERT that leaves the test early does not pass these hooks on to the
// next test.
struct GraphicsHooksScope {
    GraphicsHooksScope()
    {
        auto& h = styleGraphicsHooks();
        // The copy has to be taken before the assignments, because h refers to the shared hooks
        // themselves.
        saved = h;
        // A cell of another class gives no property list instead of an empty one.
        h.plistOfAttachment = [](const ZAttachmentPtr& a, const ZBFileRef*, bool) -> std::optional<PlistDict> {
            const auto* c = dynamic_cast<const TestCell*>(a.get());
            if (!c)
                return std::nullopt;
            return PlistDict{{"path", c->path}, {"options", c->options}};
        };
        // Both keys are required; if either is missing the result is a null attachment.
        h.attachmentWithPlist = [](const PlistDict& d, const ZBFileRef*) -> ZAttachmentPtr {
            const QString* p = d.string_ForKey("path");
            const QString* o = d.string_ForKey("options");
            return p && o ? std::make_shared<TestCell>(*p, *o) : nullptr;
        };
        // Accepts whatever path it gets without looking at the disk. When a pasted graphic with a
        // bad path is dropped, the refusal therefore comes from the code that reads the marks, not
        // from this hook.
        h.attachmentWithFile = [](const QString& p, const QString& o, const ZBFileRef*) -> ZAttachmentPtr {
            return std::make_shared<TestCell>(p, o);
        };
        // For a foreign cell the two output strings are left as they were.
        h.pathAndOptions = [](const ZAttachmentPtr& a, QString* p, QString* o) {
            if (const auto* c = dynamic_cast<const TestCell*>(a.get())) {
                *p = c->path;
                *o = c->options;
            }
        };
    }
    ~GraphicsHooksScope() { styleGraphicsHooks() = saved; }
    ZBStyleGraphicsHooks saved;
};

// A null colour means that the attribute is absent, which is not the same as black or white.
struct StyledRun {
    QString text;
    double size;
    uint8_t face;
    ZColorPtr fore, back, frame;
};

// Supplies the two halves of a round trip: styled() makes the source text, and expectSameLook()
// compares it with what came back.
class StyleFormsTest : public StyleTest {
protected:
    ZAttrString styled(const std::vector<StyledRun>& runs)
    {
        ZAttrString t;
        for (const StyledRun& r : runs) {
            ZAttrString piece(r.text);
            ZBBiFont pair(roman, kanji, r.size);
            applyBiFontToRange(&piece, {0, uint64_t(piece.length())}, pair, r.face);
            // Skips null colours, so the text has no attribute there and the comparison can tell a
            // missing colour from a set one.
            const auto put = [&](const QString& key, const ZColorPtr& c) {
                if (c)
                    piece.addAttribute(key, PlistValue(std::shared_ptr<const PlistObject>(c)),
                                       {0, uint64_t(piece.length())});
            };
            put(ZAttr::ForegroundColor, r.fore);
            put(ZAttr::BackgroundColor, r.back);
            put(ZNSQDFrameColor, r.frame);
            t.append(piece);
        }
        return t;
    }
    // Per character: font family, size, face and the three colours. A bold font may come back
    // as the plain member drawn bold: the face is what is kept.
    static void expectSameLook(const ZAttrString& a, const ZAttrString& b, double colorTolerance)
    {
        // The strings must agree first, since the loop uses the offsets of a for b. A fatal
        // failure returns from this helper only, and the calling test goes on.
        ASSERT_EQ(a.string(), b.string());
        for (int64_t i = 0; i < a.length(); ++i) {
            const PlistDict x = a.attributesAtIndex(i), y = b.attributesAtIndex(i);
            // Checked before the font pointers are followed below.
            ASSERT_TRUE(fontOfAttributes(x) && fontOfAttributes(y)) << i;
            EXPECT_EQ(fontOfAttributes(x)->info().familyNames, fontOfAttributes(y)->info().familyNames) << i;
            // Allows for sizes written with one decimal: rounding moves a size by at most 0.05, as
            // 10.66 to 10.7 moves it by 0.04.
            EXPECT_NEAR(fontSizeOfAttributes(x), fontSizeOfAttributes(y), 0.051) << i;
            EXPECT_EQ(qdFaceFromAttributes(x), qdFaceFromAttributes(y)) << i;
            for (const QString& key : {ZAttr::ForegroundColor, ZAttr::BackgroundColor, ZNSQDFrameColor}) {
                const ZColorPtr cx = colorOfAttributes(x, key), cy = colorOfAttributes(y, key);
                // Presence is compared before the values, so that cy can be read safely whenever
                // cx is set.
                ASSERT_EQ(bool(cx), bool(cy)) << i << " " << key.toStdString();
                if (cx) {
                    EXPECT_NEAR(cx->red, cy->red, colorTolerance);
                    EXPECT_NEAR(cx->green, cy->green, colorTolerance);
                    EXPECT_NEAR(cx->blue, cy->blue, colorTolerance);
                }
            }
        }
    }
};
}  // namespace

TEST_F(StyleFormsTest, PropertyListRoundTrips)
{
    const auto red = ZColor::make(1, 0, 0), grey = ZColor::make(0.50196, 0.50196, 0.50196);
    const std::vector<std::vector<StyledRun>> cases = {
        // clang-format off
        {{"plain text", 12, 0, nullptr, nullptr, nullptr}},
        {{"The ", 12, 0, nullptr, nullptr, nullptr}, {"bold", 14, kQDBold, nullptr, nullptr, nullptr},
         {" word", 12, 0, nullptr, nullptr, nullptr}},
        {{"\u65e5\u672c\u8a9e", 10.5, kQDItalic, red, nullptr, nullptr},
         {"TeX", 18, kQDUnderline | kQDBold, nullptr, grey, red}},
        {{"\u304b\u306aand Latin", 12, kQDCondense, nullptr, nullptr, grey}},
        // clang-format on
    };
    for (const auto& runs : cases) {
        const ZAttrString text = styled(runs);
        // The length 999 goes far beyond the text and is cut to it, so one call serves for all the
        // cases.
        auto model = ZBQDAttributes::attributesFromString_range_fontBaseSize_monoStyled(text, {0, 999}, 12, false);
        ZBBiFont pair(roman, kanji, 12);
        const PlistDict plist = attributesPlistForDocFRef_biFont_backupsGraphicsLocs(*model, nullptr, &pair, false);
        EXPECT_EQ(*plist.string_ForKey("romanFont"), roman->postscriptName());
        ZBQDAttributes back;
        ZBBiFontPtr stored;
        ASSERT_TRUE(readPlist_forDocFRef_biFont(&back, plist, nullptr, &stored));
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->baseFont(), roman);
        EXPECT_EQ(stored->kanjiFont(), kanji);
        // Starts from the bare characters, so every look found afterwards must have come from the
        // property list.
        ZAttrString again(text.string());
        back.applyToString_range_biFont(&again, {0, uint64_t(again.length())}, stored.get());
        // Colours are written with three decimals, which costs at most 0.0005: 0.50196 is stored
        // as 0.502.
        expectSameLook(text, again, 0.0006);
    }
    // The written forms of a style.
    ZBQDStyleList list;
    // An empty style still takes a place in the list and is written as an empty dictionary,
    // because runs refer to styles by index.
    list.appendStyle(ZBQDStyle());
    ZBQDStyle s;
    s.setFontSize(10.5);
    s.setQdFace(kQDBold | kQDItalic);
    s.setCharColor(red);
    s.setBackColor(grey);
    list.appendStyle(s);
    const PlistArray a = plistForDocFRef_backupsGraphicsLocs(list, nullptr, false);
    EXPECT_TRUE(a.dictionary_AtIndex(0)->isEmpty());
    const PlistDict* d = a.dictionary_AtIndex(1);
    EXPECT_EQ(*d->string_ForKey("face"), "bi");
    EXPECT_EQ(*d->string_ForKey("fontRGBA"), "{1, 0, 0, 1}");
    EXPECT_EQ(*d->string_ForKey("backRGBA"), "{0.502, 0.502, 0.502, 1}");
    // The size is stored as a number, unlike the face and the colours, which are strings.
    EXPECT_EQ(d->value("fontSize"), PlistValue(10.5));
}

TEST_F(StyleFormsTest, PropertyListReading)
{
    struct Case {
        const char* text;
        bool set;
        double r, g, b, a;
    };
    // Three components get an alpha of 1, and the blanks after the commas are optional. Fewer than
    // three components, or a word, give no colour at all.
    const Case colours[] = {
        {"{1, 0, 0}", true, 1, 0, 0, 1},
        {"{1,0,0,0.5}", true, 1, 0, 0, 0.5},
        {"{0.25, 0.5, 0.75, 1}", true, 0.25, 0.5, 0.75, 1},
        {"red", false, 0, 0, 0, 0},
        {"{1, 0}", false, 0, 0, 0, 0},
    };
    for (const Case& c : colours) {
        const QString s = QString::fromLatin1(c.text);
        const ZColorPtr col = colorFromPlistString(&s);
        ASSERT_EQ(bool(col), c.set) << c.text;
        if (col) {
            EXPECT_DOUBLE_EQ(col->red, c.r);
            EXPECT_DOUBLE_EQ(col->green, c.g);
            EXPECT_DOUBLE_EQ(col->blue, c.b);
            EXPECT_DOUBLE_EQ(col->alpha, c.a);
        }
    }
    // The string in the middle is left out of the list, so the "B" dictionary moves from place 2
    // to index 1.
    const PlistArray styles{PlistDict{{"fontSize", 12.0}}, "not a style", PlistDict{{"face", "B"}}};
    PlistArray runs{PlistDict{{"offset", 0}, {"index", 0}}, PlistDict{{"offset", 3}, {"index", 1}},
                    PlistDict{{"offset", 5}, {"index", 1}}};
    ZBQDAttributes m;
    ASSERT_TRUE(readPlist_forDocFRef_biFont(&m, PlistDict{{"styles", styles}, {"runs", runs}}, nullptr, nullptr));
    EXPECT_EQ(m.styleList().count(), 2u);                   // the string is skipped
    EXPECT_EQ(m.styleList().styleAtIndex(1)->qdFace(), 0);  // "B" is not a face
    EXPECT_EQ(m.runList().count(), 3u);                     // read as they stand, not merged
    // The property list has no defaultFontSize, and the base size then reads as 0.
    EXPECT_EQ(m.fontBaseSize(), 0);

    ZBQDAttributes none;
    // Both arrays must be present, or the read fails. An empty runs array is enough, as the last
    // read in this test shows.
    EXPECT_FALSE(readPlist_forDocFRef_biFont(&none, PlistDict{{"styles", styles}}, nullptr, nullptr));
    EXPECT_FALSE(readPlist_forDocFRef_biFont(&none, PlistDict{{"runs", runs}}, nullptr, nullptr));
    // Goes in behind the three good runs, so the read fails after it has stored those.
    runs.insert(3, "bad");
    ZBQDAttributes bad;
    // Static, because the message handler is a plain function pointer: its lambda cannot capture a
    // local. The clear() keeps messages of a repeated run of the test out of the count.
    static QStringList logged;
    logged.clear();
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& msg) { logged << msg; });
    const bool read =
        readPlist_forDocFRef_biFont(&bad, PlistDict{{"styles", styles}, {"runs", runs}}, nullptr, nullptr);
    // Put back before the first ASSERT, which could otherwise leave the test with the handler
    // still installed.
    qInstallMessageHandler(previous);
    ASSERT_FALSE(read);
    // A failed read leaves the runs before the bad one in the model, so a caller must not take the
    // model for untouched.
    EXPECT_EQ(bad.runList().count(), 3u);
    ASSERT_EQ(logged.size(), 1);
    EXPECT_TRUE(logged[0].startsWith(QStringLiteral("ZNSQDStyleRunList::ReadPlist bad item at 3: ")));
    EXPECT_TRUE(logged[0].contains(QStringLiteral("bad")));
    // A negative offset would wrap around to a huge one.
    ZBQDAttributes negative;
    EXPECT_FALSE(readPlist_forDocFRef_biFont(
        &negative, PlistDict{{"styles", styles}, {"runs", PlistArray{PlistDict{{"offset", -4}, {"index", 0}}}}},
        nullptr, nullptr));

    // An unknown roman font: no stored pair, the styles still read.
    ZBQDAttributes m2;
    // Starts as a real pair, so the null expected below shows that the reader resets it.
    ZBBiFontPtr pair = ZBBiFont::biFontWithBase_kanji_size(roman, kanji, 1);
    EXPECT_TRUE(readPlist_forDocFRef_biFont(&m2,
                                            PlistDict{{"styles", styles},
                                                      {"runs", PlistArray{}},
                                                      {"defaultFontSize", 12.0},
                                                      {"romanFont", "NoSuchFont-Regular"},
                                                      {"kanjiFont", kanji->postscriptName()}},
                                            nullptr, &pair));
    EXPECT_FALSE(pair);
    EXPECT_EQ(m2.fontBaseSize(), 12);
    EXPECT_EQ(m2.styleList().count(), 2u);
}

TEST_F(StyleFormsTest, GraphicsInThePropertyList)
{
    GraphicsHooksScope hooks;
    auto cell = std::make_shared<TestCell>(QStringLiteral("/pics/fig.pdf"), QStringLiteral("w=3cm"));
    ZAttrString text = styled({{"ab", 12, 0, nullptr, nullptr, nullptr}});
    // Copied from the neighbouring text, so the graphic carries a font as well as its cell.
    PlistDict g = text.attributesAtIndex(0);
    g.set(ZAttr::GraphicsCell, PlistValue(std::shared_ptr<const PlistObject>(cell)));
    text.insert(1, ZAttrString(QString(QChar(kZAttachmentChar)), g));
    auto model = ZBQDAttributes::attributesFromString_range_fontBaseSize_monoStyled(text, {0, 3}, 12, false);
    const PlistDict plist = attributesPlistForDocFRef_biFont_backupsGraphicsLocs(*model, nullptr, nullptr, true);
    // Without a font pair the font names are not written.
    EXPECT_FALSE(plist.contains("romanFont"));
    ZBQDAttributes back;
    ASSERT_TRUE(readPlist_forDocFRef_biFont(&back, plist, nullptr, nullptr));
    // In the plain characters a graphic stands as U+0001. Applying the styles puts the cell on it
    // and turns the character into U+FFFC.
    ZAttrString again(QStringLiteral("a\u0001b"));
    back.applyToString_range_biFont(&again, {0, 3}, nullptr);
    EXPECT_EQ(again.string(), QStringLiteral("a\ufffcb"));
    // The pointer stays valid after the temporary shared pointer is gone, because the attributes
    // of the text still own the cell.
    const auto* c = dynamic_cast<const TestCell*>(attachmentOfAttributes(again.attributesAtIndex(1)).get());
    ASSERT_TRUE(c);
    EXPECT_EQ(c->path, cell->path);
    EXPECT_EQ(c->options, cell->options);
}

TEST_F(StyleFormsTest, StyleMarkTextRoundTrips)
{
    const auto red = ZColor::make(1, 0, 0), blue = ZColor::make(0.2, 0.4, 0.6);
    struct Case {
        std::vector<StyledRun> runs;
        // The exact marked text, or null where just the round trip is checked.
        const char* marks;
    };
    const Case cases[] = {
        // clang-format off
        {{{"plain", 12, 0, nullptr, nullptr, nullptr}}, "_#_fontSize<12>plain"},
        {{{"one ", 12, 0, nullptr, nullptr, nullptr}, {"two", 14, kQDBold, nullptr, nullptr, nullptr},
          {" three", 12, 0, nullptr, nullptr, nullptr}}, nullptr},
        {{{"\u6f22\u5b57", 10.66, kQDItalic | kQDBold, red, nullptr, nullptr},
          {"mixed \u304b\u306a", 12, 0, nullptr, blue, red}}, nullptr},
        {{{"bold start", 12, kQDBold, nullptr, nullptr, nullptr}}, "_#_fontSize<12>_#_face<b>bold start"},
        // clang-format on
    };
    for (const Case& c : cases) {
        const ZAttrString text = styled(c.runs);
        const QString marked = styleMarkTextOfRange(text, {0, 999}, kMark, 12);
        if (c.marks) {
            // The size tag comes first and is written even when the size equals the 12 passed to
            // the writer.
            EXPECT_EQ(marked, QString::fromUtf8(c.marks));
        }
        const ZAttrString back = attributedTextFromStyleMarks(marked, kMark, nullptr, 12);
        // Allows an error of about half a unit in the second decimal of a colour component.
        expectSameLook(text, back, 0.0051);
    }
    // The middle word of three, bold at 14 points.
    const ZAttrString three = styled(cases[1].runs);
    const QString marked = styleMarkTextOfRange(three, {0, 999}, kMark, 12);
    EXPECT_TRUE(marked.startsWith(QStringLiteral("_#_fontSize<12>one ")));
    EXPECT_TRUE(marked.contains(QStringLiteral("_#_fontSize<14>")));
    EXPECT_TRUE(marked.contains(QStringLiteral("_#_face<b>two")));
    // An empty face tag ends the bold. Without it the face would run on into " three".
    EXPECT_TRUE(marked.contains(QStringLiteral("_#_face<>")));
    // Tests just the closing bracket before the text, so the order of the size and face tags stays
    // open here.
    EXPECT_TRUE(marked.endsWith(QStringLiteral("> three")));
    // 10.66 comes back as 10.7.
    const ZAttrString odd = attributedTextFromStyleMarks(styleMarkTextOfRange(styled(cases[2].runs), {0, 2}, kMark, 12),
                                                         kMark, nullptr, 12);
    EXPECT_NEAR(fontSizeOfAttributes(odd.attributesAtIndex(0)), 10.7, 1e-5);
    // The run is bold italic, yet its font is the plain kanji one; the face is kept beside the
    // font.
    EXPECT_EQ(fontOfAttributes(odd.attributesAtIndex(0)), kanji);
}

TEST_F(StyleFormsTest, StyleMarkTagsThatAreDropped)
{
    struct Case {
        const char* in;
        const char* text;
        uint8_t face;
        double size;
    };
    // A closed tag with an unknown name or a bad value disappears and changes nothing: "12pt"
    // leaves the size at 12 and "B" sets no face. A tag without its closing bracket is no tag and
    // stays in the text.
    const Case cases[] = {
        {"abc", "abc", 0, 12},
        {"_#_face<bi>x", "x", kQDBold | kQDItalic, 12},
        {"_#_face<B>x", "x", 0, 12},
        {"_#_fontSize<12pt>x", "x", 0, 12},
        {"_#_fontSize<9.5>x", "x", 0, 9.5},
        {"_#_color<red>x", "x", 0, 12},
        {"a_#_face<b", "a_#_face<b", 0, 12},
        {"_#_fontRGB<1,0>x", "x", 0, 12},
    };
    for (const Case& c : cases) {
        const ZAttrString t = attributedTextFromStyleMarks(QString::fromUtf8(c.in), kMark, nullptr, 12);
        EXPECT_EQ(t.string(), QString::fromUtf8(c.text)) << c.in;
        // Looks at the last character, which comes after whatever tag the input had.
        const PlistDict d = t.attributesAtIndex(t.length() - 1);
        EXPECT_EQ(fontOfAttributes(d), roman) << c.in;
        EXPECT_EQ(qdFaceFromAttributes(d), c.face) << c.in;
        EXPECT_DOUBLE_EQ(fontSizeOfAttributes(d), c.size) << c.in;
    }
    const ZAttrString coloured =
        attributedTextFromStyleMarks(QStringLiteral("_#_fontRGB<1,0,0>r_#_fontRGB<>k"), kMark, nullptr, 12);
    EXPECT_TRUE(colorsAreEqual(colorOfAttributes(coloured.attributesAtIndex(0), ZAttr::ForegroundColor),
                               ZColor::make(1, 0, 0)));
    // An empty colour tag takes the colour away again, so "k" has no foreground attribute rather
    // than a black one.
    EXPECT_FALSE(colorOfAttributes(coloured.attributesAtIndex(1), ZAttr::ForegroundColor));
    // A tag of 256 characters or more is dropped whole.
    const QString longTag = kMark + QStringLiteral("face<") + QString(260, 'b') + QStringLiteral(">x");
    const ZAttrString dropped = attributedTextFromStyleMarks(longTag, kMark, nullptr, 12);
    EXPECT_EQ(dropped.string(), QStringLiteral("x"));
    // Shows that the tag was not cut short and then read, since its letters would have given bold.
    EXPECT_EQ(qdFaceFromAttributes(dropped.attributesAtIndex(0)), 0);
}

TEST_F(StyleFormsTest, PastedGraphicsNeedAnExistingFile)
{
    GraphicsHooksScope hooks;
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("fig.pdf"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("%PDF-1.4\n");
    // Closed so that the content is written out before the reader looks for the file.
    f.close();
    const QString in = QStringLiteral("a_#_graphic<") + file + QStringLiteral("_#_w=3cm>b");
    const ZAttrString t = attributedTextFromStyleMarks(in, kMark, nullptr, 12);
    ASSERT_EQ(t.string(), QStringLiteral("a\ufffcb"));
    const auto* cell = dynamic_cast<const TestCell*>(attachmentOfAttributes(t.attributesAtIndex(1)).get());
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->path, file);
    EXPECT_EQ(cell->options, QStringLiteral("w=3cm"));
    // Written back, the graphic is its path and options again.
    EXPECT_EQ(styleMarkTextOfRange(t, {0, 3}, kMark, 12),
              QStringLiteral("_#_fontSize<12>a_#_graphic<") + file + QStringLiteral("_#_w=3cm>b"));

    // A removed file, a folder, TeX source in place of a path: the tag goes, text and all.
    const char* bad[] = {"/no/such/dir/fig.pdf", "\\includegraphics{fig}", ""};
    for (const char* p : bad) {
        const ZAttrString d = attributedTextFromStyleMarks(
            QStringLiteral("a_#_graphic<") + QString::fromUtf8(p) + QStringLiteral(">b"), kMark, nullptr, 12);
        EXPECT_EQ(d.string(), QStringLiteral("ab")) << p;
    }
    // The folder does exist, so this case shows that existence alone is not enough: the path must
    // lead to a file.
    const ZAttrString folder = attributedTextFromStyleMarks(
        QStringLiteral("a_#_graphic<") + dir.path() + QStringLiteral(">b"), kMark, nullptr, 12);
    EXPECT_EQ(folder.string(), QStringLiteral("ab"));
}

// The numbers fall into blocks of 512 for a script, starting at 0x3E00 + 512 x script. A number
// that neither the fixed rules nor its block settles goes to the probe, and the answer is
// remembered, failures included. The probe counter tells which way an answer was found.
TEST(QDFontNumberTest, ScriptsOfFontNumbers)
{
    int probes = 0;
    // The probe refers to the local counter, so it must be removed before this function returns.
    setQDFamilyProbe([&probes](int16_t n) -> std::optional<QString> {
        ++probes;
        if (n == 200)
            return QStringLiteral("IPAexGothic");
        if (n == int16_t(0x4200 + 7))
            return QStringLiteral("DejaVuSans");
        return std::nullopt;
    });
    struct Case {
        int16_t font;
        int16_t script;
    };
    // These are settled without the probe. 0x4000 and 0x41FF are the first and last numbers of
    // script 1, and 0x4200 begins script 2. 0xFFE1 is a negative number whose low five bits give
    // its script, here 1.
    const Case cases[] = {{int16_t(0xFFFF), int16_t(0xFFFF)},
                          {3, 0},
                          {21, 0},
                          {12, 0},
                          {23, 33},
                          {98, 41},
                          {0x4000, 1},
                          {0x41FF, 1},
                          {0x4200, 2},
                          {int16_t(0xFFE1), 1}};
    for (const Case& c : cases)
        EXPECT_EQ(qdScriptOfFontNumber(c.font), c.script) << c.font;
    EXPECT_EQ(probes, 0);
    ensureStyleTestApp();
    EXPECT_EQ(qdScriptOfFontNumber(200), 1);                // the registry's script of the font made
    EXPECT_EQ(qdScriptOfFontNumber(-32), int16_t(0xFFFF));  // low bits 0: an ordinary number
    EXPECT_EQ(qdScriptOfFontNumber(9), int16_t(0xFFFF));
    // One call each for 200, -32 and 9; the numbers in the table above added none.
    EXPECT_EQ(probes, 3);
    qdScriptOfFontNumber(9);
    EXPECT_EQ(probes, 3);  // failures are remembered

    EXPECT_EQ(qdFontNumberForScript(0xFFFF), int16_t(0xFFFF));
    // The encoding is reduced to its script first: 0x420 belongs to script 1, whose block begins
    // at 0x4000.
    EXPECT_EQ(qdFontNumberForScript(0x420), 0x4000);
    EXPECT_EQ(qdFontNumberForScript(0), 22);
    EXPECT_EQ(qdFontNumberForScript(33), 23);
    EXPECT_EQ(qdFontNumberForScript(0x0A01), int16_t(0xFFFF));            // base above 33
    EXPECT_EQ(qdFontNumberForScript(0x20002), qdFontNumberForScript(2));  // an encoding of script 2
    // The search goes through the block of script 2 and stops at the number for which the probe
    // knows a family.
    EXPECT_EQ(qdFontNumberForScript(2), int16_t(0x4200 + 7));
    probes = 0;
    // The probe knows nothing in this block, so all 512 numbers are tried and the answer falls
    // back to the first, 1536 + 0x3E00 = 0x4400.
    EXPECT_EQ(qdFontNumberForScript(3), int16_t(3 * 512 + 0x3E00));
    EXPECT_EQ(probes, 512);
    EXPECT_EQ(qdFontNumberForScript(3), int16_t(3 * 512 + 0x3E00));
    // The count has not moved: the result of the fruitless search is remembered too.
    EXPECT_EQ(probes, 512);
    setQDFamilyProbe(nullptr);
}

TEST_F(StyleFormsTest, StylRecordsAndTheirLengths)
{
    struct Case {
        int length;
        bool valid;
    };
    // A valid length is 2 bytes of count plus 20 for each element, with at least one element: 22
    // and 42 pass, while 2 and 20 do not.
    for (const Case& c :
         {Case{21, false}, Case{22, true}, Case{23, false}, Case{2, false}, Case{42, true}, Case{20, false}}) {
        // The count field is zero in all of these, so validity is seen to depend on the length
        // alone.
        QByteArray d(c.length, '\0');
        EXPECT_EQ(isValidStylData(d), c.valid) << c.length;
        int16_t font = 0;
        EXPECT_EQ(uniformStylFont(d, &font), c.valid);
    }
    ScrpSTElement e1{0, 0, 0, 22, 1, 12, 0, 0, 0}, e2{5, 0, 0, 0x4000, 0, 12, 0, 0, 0};
    int16_t font = 0;
    ASSERT_TRUE(uniformStylFont(stylDataWithElements({e1, e1}), &font));
    EXPECT_EQ(font, 22);
    ASSERT_TRUE(uniformStylFont(stylDataWithElements({e1, e2}), &font));
    // Mixed fonts are still a success; -1 is the answer for them, and false is kept for data that
    // is not valid.
    EXPECT_EQ(font, -1);
    // The count field is not trusted: the length gives the elements.
    QByteArray lying = stylDataWithElements({e1});
    lying[0] = char(100);
    EXPECT_EQ(stylElements(lying).size(), 1u);
}

TEST_F(StyleFormsTest, ClassicBytesRoundTrips)
{
    const auto red = ZColor::make(1, 0, 0), half = ZColor::make(0.5, 0.25, 1.0);
    struct Case {
        uint32_t encoding;
        std::vector<StyledRun> runs;
        QString expectText;
    };
    // The expected text differs from the source where the yen sign turns into a backslash. The
    // length stays the same, so offsets in the result still match those of the runs.
    const std::vector<Case> cases = {
        // clang-format off
        {kCFStringEncodingDOSJapanese, {{"a\u00a5b", 12, 0, nullptr, nullptr, nullptr}}, "a\\b"},
        {kCFStringEncodingMacJapanese, {{"\u65e5\u672c\u8a9e", 12, kQDBold, red, nullptr, nullptr},
                                        {"TeX", 14, 0, half, nullptr, nullptr}}, "\u65e5\u672c\u8a9eTeX"},
        {kCFStringEncodingMacRoman, {{"caf\u00e9 ", 12, 0, nullptr, nullptr, nullptr},
                                     {"bold", 12.4, kQDBold | kQDUnderline, nullptr, nullptr, nullptr}}, "caf\u00e9 bold"},
        {0xFFFF, {{"\u304b\u306a and \u00e9 \u00a5", 12, kQDItalic, nullptr, nullptr, nullptr}}, "\u304b\u306a and \u00e9 \\"},
        // clang-format on
    };
    for (const Case& c : cases) {
        const ZAttrString text = styled(c.runs);
        QByteArray bytes, styl;
        ASSERT_TRUE(macStyledBytesFromText(text, {0, 999}, c.encoding, false, &bytes, &styl)) << c.encoding;
        ASSERT_TRUE(isValidStylData(styl));
        uint32_t enc = c.encoding == 0xFFFF ? 0xFFFF : c.encoding;
        // The encoding is passed by pointer and may be changed by the call, so each case hands
        // over a variable of its own.
        auto back = styledTextFromMacBytes(bytes, &styl, nullptr, nullptr, nullptr, 0, nullptr, &enc);
        ASSERT_TRUE(back) << c.encoding;
        EXPECT_EQ(back->string(), c.expectText);
        // Works on a copy, because makeAttributed() would otherwise hide whether the result came
        // back as a plain string, which is asked further down.
        ZBText copy = *back;
        copy.makeAttributed();
        const ZAttrString& t = copy.attributedString();
        for (int64_t i = 0; i < t.length(); ++i) {
            const StyledRun* r = nullptr;
            int64_t pos = 0;
            // Finds the source run that holds offset i by adding up the run lengths.
            for (const StyledRun& run : c.runs) {
                if (i < pos + run.text.size()) {
                    r = &run;
                    break;
                }
                pos += run.text.size();
            }
            ASSERT_TRUE(r);
            const PlistDict d = t.attributesAtIndex(i);
            // The classic record holds whole sizes, so the 12.4 of the bold run comes back as 12.
            EXPECT_DOUBLE_EQ(fontSizeOfAttributes(d), std::round(r->size)) << i;
            EXPECT_EQ(qdFaceFromAttributes(d), r->face) << i;
            const ZColorPtr fore = colorOfAttributes(d, ZAttr::ForegroundColor);
            ASSERT_EQ(bool(fore), bool(r->fore)) << i;
            if (fore) {
                // Components are stored in 16 bits; one step of that scale is the largest
                // difference allowed.
                EXPECT_NEAR(fore->red, r->fore->red, 1.0 / 65535);
            }
            // Text in the plain default look stays a plain string: the view gives it its fonts.
            if (back->isAttributed()) {
                ZBFont* want = isKanjiCharAtIndex(t.string(), uint64_t(i)) ? kanji : roman;
                ASSERT_TRUE(fontOfAttributes(d)) << i;
                EXPECT_EQ(fontOfAttributes(d)->info().familyNames, want->info().familyNames) << i;
            }
        }
    }
    // "a¥b" in Mac Japanese is 61 5C 62, and reads back with a backslash.
    QByteArray bytes, styl;
    ASSERT_TRUE(macStyledBytesFromText(styled({{"a\u00a5b", 12, 0, nullptr, nullptr, nullptr}}), {0, 3},
                                       kCFStringEncodingMacJapanese, false, &bytes, &styl));
    EXPECT_EQ(bytes, QByteArray("\x61\x5C\x62"));
    // Colour components: 1.0 is 65535, 0.5 is 32768, 0.25 is 16384.
    ASSERT_TRUE(
        macStyledBytesFromText(styled({{"x", 12, 0, half, nullptr, nullptr}}), {0, 1}, 0, false, &bytes, &styl));
    const auto elements = stylElements(styl);
    ASSERT_EQ(elements.size(), 1u);
    // The products are rounded, not cut off: 0.5 x 65535 = 32767.5 becomes 32768, and 0.25 x 65535
    // = 16383.75 becomes 16384.
    EXPECT_EQ(elements[0].red, 32768);
    EXPECT_EQ(elements[0].green, 16384);
    EXPECT_EQ(elements[0].blue, 65535);
    EXPECT_EQ(elements[0].font, 22);
    // Runs that differ only in the background give one element.
    ASSERT_TRUE(
        macStyledBytesFromText(styled({{"ab", 12, 0, nullptr, nullptr, nullptr}, {"cd", 12, 0, nullptr, red, nullptr}}),
                               {0, 4}, kCFStringEncodingMacJapanese, false, &bytes, &styl));
    // An element has no field for a background colour, so nothing is left to tell the two runs
    // apart.
    EXPECT_EQ(stylElements(styl).size(), 1u);
    // Text the encoding cannot hold gives nothing.
    EXPECT_FALSE(macStyledBytesFromText(styled({{"\u65e5", 12, 0, nullptr, nullptr, nullptr}}), {0, 1}, 0, false,
                                        &bytes, &styl));
}

TEST_F(StyleFormsTest, ClassicBytesWithGraphicsAndSizes)
{
    // No graphics hooks are installed in this test: the cell is handed back directly by the record
    // source below.
    auto cell = std::make_shared<TestCell>(QStringLiteral("/pics/a.eps"), QString());
    ZAttrString text = styled({{"ab", 12, 0, nullptr, nullptr, nullptr}});
    PlistDict g = text.attributesAtIndex(0);
    g.set(ZAttr::GraphicsCell, PlistValue(std::shared_ptr<const PlistObject>(cell)));
    text.insert(1, ZAttrString(QString(QChar(kZAttachmentChar)), g));
    for (uint32_t encoding : {uint32_t(kCFStringEncodingMacJapanese), uint32_t(0xFFFF)}) {
        QByteArray bytes, styl;
        // A multi-script document with a graphic can be saved: its byte is a Roman run.
        ASSERT_TRUE(macStyledBytesFromText(text, {0, 3}, encoding, false, &bytes, &styl)) << encoding;
        // The literal is split because a hexadecimal escape takes all the hex digits after it, and
        // "b" is one.
        EXPECT_EQ(bytes, QByteArray("a\x01"
                                    "b"));
        // In Mac Japanese the graphic's element equals its neighbours' and merges with them;
        // in multi-script text the Roman run of the graphic has an element of its own.
        const auto elements = stylElements(styl);
        ASSERT_GE(elements.size(), 1u);
        bool hasGraphicElement = false;
        for (const auto& e : elements)
            hasGraphicElement |= e.start == 1 && e.font == 22;
        EXPECT_EQ(hasGraphicElement, encoding == 0xFFFF);
        // 0xFFFF stands for no script or font, so it must not get into a stored element.
        for (const auto& e : elements) {
            EXPECT_NE(e.font, int16_t(0xFFFF));
        }
        // Read back with the graphics record at offset 1.
        bool given = false;
        // The reader asks for records until it gets false. The flag lets the source give its
        // single record once and then end the list.
        ZGraphicsRecordSource source = [&](int64_t* offset, std::shared_ptr<const PlistObject>* a) {
            if (given)
                return false;
            given = true;
            *offset = 1;
            *a = cell;
            return true;
        };
        uint32_t enc = encoding;
        auto back = styledTextFromMacBytes(bytes, &styl, nullptr, source, nullptr, 0, nullptr, &enc);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->string(), QStringLiteral("a\ufffcb"));
        ZBText copy = *back;
        // Compares pointers: the text holds the very cell that the source gave.
        EXPECT_EQ(attachmentOfAttributes(copy.attributedString().attributesAtIndex(1)), cell);
        // Without the record the byte is the character U+0001.
        enc = encoding;
        back = styledTextFromMacBytes(bytes, &styl, nullptr, nullptr, nullptr, 0, nullptr, &enc);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->string(), QStringLiteral("a\u0001b"));
    }
    // Stored base size 12, default size 14: an element of size 24 reads as 28.
    ZBDocDefaults& defaults = ZBDocDefaults::sharedDocDefaults();
    // The defaults are shared by the whole process. The old size is put back right after the
    // conversion, ahead of the ASSERT that could leave the test.
    const double savedSize = defaults.biFont().size;
    defaults.setFontSize(14);
    ScrpSTElement e{0, 0, 0, 22, 0, 24, 0, 0, 0};
    const QByteArray styl = stylDataWithElements({e});
    uint32_t enc = kCFStringEncodingMacRoman;
    auto back = styledTextFromMacBytes(QByteArray("size"), &styl, nullptr, nullptr, nullptr, 12, nullptr, &enc);
    defaults.setFontSize(savedSize);
    ASSERT_TRUE(back);
    ZBText copy = *back;
    // Sizes are scaled from the stored base to the current default: 24 x 14 / 12 = 28.
    EXPECT_DOUBLE_EQ(fontSizeOfAttributes(copy.attributedString().attributesAtIndex(0)), 28);
    // Background and frame colours come from the colour records.
    QByteArray colours(8 + 16, '\0');
    // Three components for the background, here blue, then three for the frame. The values 0 and
    // 65535 have two equal bytes, so the byte order does not matter.
    const uint16_t rec[6] = {0, 0, 65535, 65535, 65535, 65535};
    // An 8-byte head and the 4 zero bytes that begin the record come first; the 12 bytes of colour
    // then fill the array to its end at 24.
    std::memcpy(colours.data() + 12, rec, sizeof rec);
    enc = kCFStringEncodingMacRoman;
    // The colour records work without any 'styl' data.
    back = styledTextFromMacBytes(QByteArray("blue"), nullptr, &colours, nullptr, nullptr, 0, nullptr, &enc);
    ASSERT_TRUE(back);
    copy = *back;
    EXPECT_TRUE(colorsAreEqual(colorOfAttributes(copy.attributedString().attributesAtIndex(2), ZAttr::BackgroundColor),
                               ZColor::make(0, 0, 1)));
    // The frame was stored as white, which reads back as no frame colour.
    EXPECT_FALSE(colorOfAttributes(copy.attributedString().attributesAtIndex(2), ZNSQDFrameColor));
}

TEST_F(StyleFormsTest, ClassicBytesWithoutStyles)
{
    struct Case {
        QByteArray bytes;
        uint32_t in, out;
        QString text;
    };
    // For 0xFFFF the reader picks an encoding from the bytes and reports it through the pointer; a
    // named encoding comes back unchanged. The first literal is split so that "a" is not read as
    // part of the escape before it.
    const Case cases[] = {
        // clang-format off
        {QByteArray("\x82\xa0" "a\x5c"), 0xFFFF, kCFStringEncodingDOSJapanese, "\u3042a\\"},
        {QByteArray("caf\x8e"), kCFStringEncodingMacRoman, kCFStringEncodingMacRoman, "caf\u00e9"},
        {QByteArray("\x82\xa0"), kCFStringEncodingDOSJapanese, kCFStringEncodingDOSJapanese, "\u3042"},
        // clang-format on
    };
    for (const Case& c : cases) {
        uint32_t enc = c.in;
        auto t = styledTextFromMacBytes(c.bytes, nullptr, nullptr, nullptr, nullptr, 0, nullptr, &enc);
        ASSERT_TRUE(t);
        EXPECT_EQ(t->string(), c.text);
        EXPECT_EQ(enc, c.out);
        // With no style data the result stays a plain string.
        EXPECT_FALSE(t->isAttributed());
    }
    // A wrong-length 'styl' is ignored.
    QByteArray bad(21, '\0');
    // 21 bytes are not 2 plus a multiple of 20, so the text is read as if no styles had been
    // given.
    uint32_t enc = kCFStringEncodingMacRoman;
    auto t = styledTextFromMacBytes(QByteArray("abc"), &bad, nullptr, nullptr, nullptr, 0, nullptr, &enc);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->string(), QStringLiteral("abc"));
}

TEST(FontScriptTableTest, BothRecordStrides)
{
    // A probe that knows no family keeps the results independent of the fonts on the machine.
    setQDFamilyProbe([](int16_t) { return std::nullopt; });
    // Written with 24-byte records.
    const ZFontEncodingTable table{{22, 0}, {0x4000, 1}, {23, 0}, {3, 0xFFFF}};
    const QByteArray d24 = fontEncodingTableData(table);
    // A 16-byte head is followed by the records, 16 + 4 x 24 = 112 bytes here.
    EXPECT_EQ(d24.size(), 16 + 4 * 24);
    auto read = fontEncodingTableFromData(d24);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->at(0x4000), 1u);
    EXPECT_EQ(read->at(23), 33u);  // a special script replaces 0
    EXPECT_EQ(read->at(22), 0u);
    EXPECT_EQ(read->at(3), 0u);  // 0xFFFF becomes the font's script
    // The same records 20 bytes apart.
    QByteArray d20(16 + 4 * 20, '\0');
    // The head is copied unchanged, so just the length can tell the two forms apart: (96 - 16) / 4
    // gives 20 bytes a record, and (112 - 16) / 4 gives 24.
    std::memcpy(d20.data(), d24.constData(), 16);
    for (int i = 0; i < 4; ++i)
        std::memcpy(d20.data() + 16 + i * 20, d24.constData() + 16 + i * 24, 20);
    auto read20 = fontEncodingTableFromData(d20);
    ASSERT_TRUE(read20);
    EXPECT_EQ(*read20, *read);
    // Too short, no records, records that do not fit.
    EXPECT_FALSE(fontEncodingTableFromData(QByteArray(15, '\0')));
    EXPECT_FALSE(fontEncodingTableFromData(d24.left(16)));
    // Leaves 60 bytes for the four records the head announces, 15 for each, which is too little
    // for either form.
    EXPECT_FALSE(fontEncodingTableFromData(d24.left(16 + 3 * 20)));
    QByteArray negative = d24;
    const int32_t minus = -1;
    // Makes the record count in the head negative. All the bits are set, so it reads as -1 in
    // either byte order.
    std::memcpy(negative.data() + 8, &minus, 4);
    EXPECT_FALSE(fontEncodingTableFromData(negative));
    EXPECT_EQ(encodingOfFontNumber(&*read, 0x4000), 1u);
    // Without a table the number itself decides: 0x4200 lies in the block of script 2, while 9 has
    // no rule and no family and gives 0xFFFF.
    EXPECT_EQ(encodingOfFontNumber(nullptr, 0x4200), 2u);
    EXPECT_EQ(encodingOfFontNumber(nullptr, 9), 0xFFFFu);
    setQDFamilyProbe(nullptr);
}
