// Real documents typeset by the installed TeX: page 1 run through the interpreter must put
// every glyph and rule where the TeX tools' own DVI typer says it goes.
#include "Bundle.h"
#include "TestFiles.h"
#include "RecordingOutput.h"
#include "TeXBinFolders.h"
#include "GraphicsContext.h"
#include "ZBDVIPage.h"
#include "ZBTFM.h"
#include "ZDVIBook.h"
#include "ZDVIBookFile.h"
#include "ZDVIPort.h"
#include "ZDVISpclBuff.h"
#include "ZTFMFinders.h"
#include "ZUnixTeXJFMMap.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <initializer_list>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

// Looks fonts up by the number the DVI file gives them, which is how a page names its fonts.
class FontList : public ZBTFMList {
public:
    // A plain search in the order of adding, so the first of two fonts with one number wins. Empty
    // entries are passed over, and an unknown number gives null.
    ZBTFMPtr tfmWithFontID(int32_t id) override
    {
        for (const ZBTFMPtr& t : mTFMs)
            if (t && t->dviFontID() == id)
                return t;
        return nullptr;
    }
};

// The fonts of the postamble and where page 1 begins.
struct LoadedDVI {
    QByteArray bytes;
    FontList fonts;
    // Offset in bytes of the first page's bop, counted from the start of the file.
    uint64_t firstPage = 0;
    uint32_t pageCount = 0;
};

// Reads the file from its end, as the DVI format intends: padding, pointer to the postamble,
// postamble, font definitions. The assertions return from this function only, so a caller has to
// wrap the call in ASSERT_NO_FATAL_FAILURE or it would go on with half a document.
void loadDVI(const QString& path, LoadedDVI* dvi)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    dvi->bytes = f.readAll();
    const auto* bytes = reinterpret_cast<const uint8_t*>(dvi->bytes.constData());
    const auto size = uint64_t(dvi->bytes.size());
    ASSERT_GT(size, 20u);
    // The fixed part of the preamble takes 15 bytes, the last of which is the length of the
    // comment that follows. A comment of 27 bytes puts the first page at 42. The size check above
    // keeps byte 14 inside the file.
    dvi->firstPage = 15 + uint64_t(bytes[14]);
    uint64_t end = size;
    // The file is padded at its end with bytes of 223. Afterwards end stands just past the
    // format's identification byte.
    while (end > 0 && bytes[end - 1] == 223)
        --end;
    ASSERT_GE(end, 6u);
    // The four bytes before the identification byte hold the offset of the postamble. The check
    // above makes sure that they exist.
    ZDVIReader tail(bytes + end - 5, 4);
    const uint32_t post = tail.readUnsigned(4);
    // Without this check the subtraction in the next step could wrap round to a huge length.
    ASSERT_LT(post, size);
    ZDVIReader reader(bytes + post, size - post);
    uint32_t lastBop = 0;
    double mag = 0;
    QSizeF pageSize;
    ASSERT_TRUE(reader.readPostamble(&lastBop, &mag, &pageSize, &dvi->pageCount));
    // Font definitions follow the postamble's fixed fields, where the reader now stands, and
    // opcode 249 ends them.
    for (;;) {
        const int op = int(reader.readUnsigned(1));
        if (op == 249)
            break;
        // 243 to 246 are the four forms of a font definition, which differ in the size of the font
        // number.
        ASSERT_TRUE(op >= 243 && op <= 246) << op;
        int32_t number = 0;
        double at = 0;
        const auto [name, length] = reader.readFontDef(op, &number, &at);
        const QString texName = QString::fromLatin1(reinterpret_cast<const char*>(name), qsizetype(length));
        const ZBTFMRsrcPtr rsrc = findTFMRsrcForTeXName(texName, true);
        ASSERT_TRUE(rsrc) << texName.toStdString();
        // The DVI's own number goes into the font, as tfmWithFontID searches by it.
        dvi->fonts.add1TFM(std::make_shared<ZBTFM>(rsrc, number, at));
    }
}

struct TyperMark {
    SRecordedMark mark;
    // Glyph widths added to the registers since they were last exact: the interpreter adds
    // widths unrounded, TeX adds them truncated to whole scaled points.
    int64_t roundingBudget;
};

struct TyperPage {
    // The first count register, which TeX uses as the page number. It need not follow the page's
    // position in the file: the second page of the plain book below is number 7.
    int64_t count0 = 0;
    std::vector<TyperMark> marks;
};

// The glyphs and rules of every page as the DVI typer places them (rules of no extent draw
// nothing).
std::vector<TyperPage> typerPages(const QString& tool, const QString& dvi)
{
    // Level 4 is the typer's most detailed output. The expressions below need its register sums
    // and its level lines.
    const ztest::ProgramRun typer = ztest::runProgram(tool, {QStringLiteral("-output-level=4"), dvi});
    // An expectation, not an assertion, because an assertion returns nothing and cannot stand in a
    // function with a result.
    EXPECT_TRUE(typer.finished) << tool.toStdString();
    const QStringList lines = QString::fromUtf8(typer.output).split(u'\n');
    // Groups 1 to 3 hold the character code of setchar, set and put, and groups 4 and 5 the height
    // and width of a rule. A group that took no part is an empty string.
    static const QRegularExpression opRe(QStringLiteral(
        R"(^\d+: (?:setchar(\d+)|set[1-4] (\d+)|put[1-4] (\d+)|(?:set|put)rule height (-?\d+), width (-?\d+)))"));
    // The line shows old value, change and result, and only the result is caught. The word
    // boundary keeps the typer's pixel register hh from being taken for h.
    static const QRegularExpression hRe(QStringLiteral(R"(\bh:=-?\d+[+-]\d+=(-?\d+))"));
    static const QRegularExpression vRe(QStringLiteral(R"(\bv:=-?\d+[+-]\d+=(-?\d+))"));
    // Lines of this form list the registers of a stack level. They bring h and v back after a pop,
    // which has no sum of its own.
    static const QRegularExpression levelRe(QStringLiteral(R"(^level \d+:\(h=(-?\d+),v=(-?\d+),)"));
    static const QRegularExpression pageRe(QStringLiteral(R"(beginning of page (-?\d+))"));
    std::vector<TyperPage> pages;
    // Null outside a page. It points into the vector, so it is taken again after each page added,
    // since growth may move the elements.
    std::vector<TyperMark>* marksPtr = nullptr;
    int64_t h = 0, v = 0;
    int64_t widths = 0;
    std::vector<int64_t> pushed;
    for (const QString& line : lines) {
        if (const QRegularExpressionMatch m = pageRe.match(line); m.hasMatch()) {
            pages.push_back({m.captured(1).toLongLong(), {}});
            marksPtr = &pages.back().marks;
            // Each page starts with its registers at zero and its stack empty.
            h = v = 0;
            widths = 0;
            pushed.clear();
            continue;
        }
        if (!marksPtr)
            continue;
        std::vector<TyperMark>& marks = *marksPtr;
        // Lines between pages and after the last one, such as those of the postamble, are ignored
        // from here until another page begins.
        if (line.endsWith(QStringLiteral(": eop"))) {
            marksPtr = nullptr;
            continue;
        }
        // The mark is taken before h is updated further down. One typer line holds both the
        // character and the sum that moves past it, and the character stands at the old h.
        const QRegularExpressionMatch op = opRe.match(line);
        if (op.hasMatch()) {
            if (!op.captured(4).isEmpty()) {
                const int64_t height = op.captured(4).toLongLong(), width = op.captured(5).toLongLong();
                // A rule that is left out may still move h, which the matching of the sum below
                // takes care of.
                if (height > 0 && width > 0)
                    marks.push_back({{'r', 0, h, v, width, height}, widths});
            } else {
                // At most one of the three groups is filled, so joining them yields the code.
                const QString code = op.captured(1) + op.captured(2) + op.captured(3);
                marks.push_back({{'c', code.toUInt(), h, v, 0, 0}, widths});
                // A put leaves h where it was and so adds no rounding. Rules do not count either,
                // as their widths are whole scaled points already.
                if (op.captured(3).isEmpty())
                    ++widths;
            }
        }
        // A pop brings back the older h together with its older error. With 5 widths before the
        // push and 3 after it, the count is 5 again after the pop.
        if (line.endsWith(QStringLiteral(": push "))) {
            pushed.push_back(widths);
        } else if (line.endsWith(QStringLiteral(": pop ")) && !pushed.empty()) {
            widths = pushed.back();
            pushed.pop_back();
        }
        if (const QRegularExpressionMatch m = levelRe.match(line); m.hasMatch()) {
            h = m.captured(1).toLongLong();
            v = m.captured(2).toLongLong();
        }
        if (const QRegularExpressionMatch m = hRe.match(line); m.hasMatch())
            h = m.captured(1).toLongLong();
        if (const QRegularExpressionMatch m = vRe.match(line); m.hasMatch())
            v = m.captured(1).toLongLong();
    }
    return pages;
}

// The first page only. If the typer reported none, the result is empty and the caller's check on
// the count fails.
std::vector<TyperMark> typerMarks(const QString& tool, const QString& dvi)
{
    std::vector<TyperPage> pages = typerPages(tool, dvi);
    return pages.empty() ? std::vector<TyperMark>() : pages.front().marks;
}

// Marks against the typer's, within the rounding the typer's registers allow; the largest
// drift in scaled points.
int64_t compareMarks(const char* name, size_t page, const std::vector<SRecordedMark>& got,
                     const std::vector<TyperMark>& expected)
{
    EXPECT_EQ(got.size(), expected.size()) << name << " page " << page;
    int64_t drift = 0;
    // Stops at the shorter list, because the count was only expected to agree, not asserted.
    for (size_t i = 0; i < std::min(got.size(), expected.size()); ++i) {
        const SRecordedMark& a = got[i];
        const SRecordedMark& b = expected[i].mark;
        // One scaled point for rounding the position itself and one for each width added since:
        // after 40 widths a mark may be off by 41. The sizes of rules have to agree exactly.
        const int64_t tolerance = 1 + expected[i].roundingBudget;
        const bool same = a.kind == b.kind && a.code == b.code && std::abs(a.h - b.h) <= tolerance &&
                          std::abs(a.v - b.v) <= tolerance && a.width == b.width && a.height == b.height;
        if (!same) {
            ADD_FAILURE() << name << " page " << page << " mark " << i << ": " << a.line() << " against " << b.line();
            // A wrong position usually shifts everything after it, so one report for the page is
            // enough.
            break;
        }
        drift = std::max({drift, std::abs(a.h - b.h), std::abs(a.v - b.v)});
    }
    return drift;
}

// The vertical flag says whether the page is expected to set text vertically, which is checked
// apart from the positions.
struct Document {
    const char* name;
    const char* engine;
    const char* typer;
    bool vertical;
    const char* source;
};

// A new document has to fit on one page and give more than 20 marks with at least one rule among
// them, as the test demands all of this. The name also serves as the test's name.
const Document kDocuments[] = {
    {"plain", "tex", "dvitype", false,
     "Hello {\\bf world}, {\\it italic} and $x^2+\\sqrt{y}$.\n"
     "\\special{color push rgb 1 0 0}red\\special{color pop}\n"
     "\\hrule\\vskip 10pt A\\kern3pt B\\vrule width 2pt height 5pt\n"
     "\\noindent\\hbox to 3in{a\\hfil b\\hfil c}\\par\n"
     "\\bye\n"},
    {"yoko", "platex", "pdvitype", false,
     "\\documentclass{jarticle}\n\\pagestyle{empty}\n\\begin{document}\n"
     "日本語の文章です。Latin text 混在、\\textbf{太字}と\\rule{1cm}{2pt}罫線。\n"
     "「括弧」（全角）、句読点。\n\\end{document}\n"},
    {"tate", "platex", "pdvitype", true,
     "\\documentclass{tarticle}\n\\pagestyle{empty}\n\\begin{document}\n"
     "縦書きの文章です。Latin 混在、二行目へ続く長い文章を書いてみます。\n"
     "\\par 次の段落\\rule{1cm}{2pt}です。\\yoko 横組み\\tate{}戻る。\n\\end{document}\n"},
};

// The finders are shared by the whole program, so a suite that sets them up has to release them
// again when it ends.
void setUpFinders()
{
    setupTFMFindersWithDefaultPrefs(QStringLiteral(ZB_GALVORA_RESOURCE_DIR),
                                    QStringLiteral(ZB_FONTS_RESOURCE_SRC "/DefaultPrefs"));
}

class RealDocuments : public testing::TestWithParam<Document> {
protected:
    static void SetUpTestSuite() { setUpFinders(); }
    static void TearDownTestSuite() { releaseTFMFinders(); }
};

TEST_P(RealDocuments, PageOneGlyphsMatchTheDVITyper)
{
    const Document& doc = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QString log;
    const QString dviPath = ztest::typesetSource(dir.path(), doc.engine, doc.name, doc.source, {}, &log);
    ASSERT_FALSE(dviPath.isEmpty()) << log.toStdString();

    LoadedDVI dvi;
    // Stops the test if the file could not be read, as the fonts and the page offset would be
    // incomplete.
    ASSERT_NO_FATAL_FAILURE(loadDVI(dviPath, &dvi));
    EXPECT_EQ(dvi.pageCount, 1u);
    const std::vector<TyperMark> expected = typerMarks(QString::fromLatin1(doc.typer), dviPath);
    // Guards against a typer whose output was not understood: two empty lists would agree without
    // proving anything.
    ASSERT_GT(expected.size(), 20u);
    ASSERT_TRUE(std::any_of(expected.begin(), expected.end(), [](const TyperMark& m) { return m.mark.kind == 'r'; }));

    RecordingOutput out;
    ZDVIPort port(&dvi.fonts, out);
    out.watch(&port);
    const auto* bytes = reinterpret_cast<const uint8_t*>(dvi.bytes.constData());
    int64_t count0 = 0;
    // The length given is all that is left of the file. The parse ends at the page's own eop, long
    // before the postamble.
    port.parsePage(bytes + dvi.firstPage, uint64_t(dvi.bytes.size()) - dvi.firstPage, kDVIDraw, &count0);
    EXPECT_EQ(count0, 1);
    EXPECT_EQ(out.sawVertical(), doc.vertical);

    // Glyphs set inside virtual font packets are left out here, because the typer lists only the
    // characters of the page itself.
    const std::vector<SRecordedMark> got = out.pageMarks();
    // The loop uses one index for both lists, so their lengths have to be equal before it starts.
    ASSERT_EQ(got.size(), expected.size());
    int64_t drift = 0;
    for (size_t i = 0; i < got.size(); ++i) {
        const SRecordedMark& a = got[i];
        const SRecordedMark& b = expected[i].mark;
        const int64_t tolerance = 1 + expected[i].roundingBudget;
        const bool same = a.kind == b.kind && a.code == b.code && std::abs(a.h - b.h) <= tolerance &&
                          std::abs(a.v - b.v) <= tolerance && a.width == b.width && a.height == b.height;
        ASSERT_TRUE(same) << doc.name << " mark " << i << ": " << a.line() << " against " << b.line();
        drift = std::max({drift, std::abs(a.h - b.h), std::abs(a.v - b.v)});
    }
    std::printf("%s: %zu marks, largest drift %lld sp\n", doc.name, got.size(), static_cast<long long>(drift));
}

class VirtualFont : public testing::Test {
protected:
    static void SetUpTestSuite() { setUpFinders(); }
    static void TearDownTestSuite() { releaseTFMFinders(); }
};

// A virtual font over cmr10 with cmr10's own metrics: "A" is a balanced packet, "B" pops what
// it never pushed, "C" leaves two pushes open.
TEST_F(VirtualFont, PacketsCannotUnbalanceThePage)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString tfmPath = ztest::kpsewhich(QStringLiteral("cmr10.tfm"));
    ASSERT_FALSE(tfmPath.isEmpty());
    QByteArray vf("\xF7\xCA\x00\x00\x00\x00\x00\x00\xA0\x00\x00", 11);
    vf += QByteArray("\xF3\x00\x00\x00\x00\x00\x00\x10\x00\x00\x00\xA0\x00\x00\x00\x05", 16) + "cmr10";
    // Writes the short form of a packet: one byte each for length and character code, three for
    // the width, left at zero, then the DVI commands. The short form ends at 241 bytes, so longer
    // packets would need another layout.
    const auto packet = [&vf](char code, const QByteArray& dvi) {
        vf += char(dvi.size());
        vf += code;
        vf += QByteArray(3, '\0');
        vf += dvi;
    };
    packet('A', QByteArray("\x8D\x8F\x0A\x41\x8E", 5));
    packet('B', QByteArray("\x8E\x42", 2));
    packet('C', QByteArray("\x8D\x8D\x43", 3));
    // Opcode 248 begins the postamble of a VF file and so ends the row of packets.
    vf += char(248);
    const QString vfPath = dir.filePath(QStringLiteral("zbtestvf.vf"));
    {
        // The block closes the file, and so writes out its last bytes, before the font reads it.
        QFile f(vfPath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(vf);
    }
    auto rsrc = std::make_shared<ZBUnixTFMRsrc>(QStringLiteral("zbtestvf"));
    rsrc->useTFMFRef_vfmFRef(ZBFileRef::fileRefWithPath(tfmPath), ZBFileRef::fileRefWithPath(vfPath));
    FontList fonts;
    fonts.add1TFM(std::make_shared<ZBTFM>(rsrc, 0, 10.0));
    // If the virtual font were not attached, the characters would be set as plain glyphs and the
    // checks below would say nothing about packets.
    ASSERT_TRUE(fonts.tfmAtIndex(0)->attachedVFM());

    // Builds a page around the body: bop with its 44 bytes of counts and back pointer, the command
    // that selects font 0, the body and eop. The body therefore starts at byte 46.
    const auto pageWith = [](std::initializer_list<uint8_t> body) {
        std::vector<uint8_t> page{139};
        page.insert(page.end(), 44, 0);
        page.push_back(171);
        page.insert(page.end(), body);
        page.push_back(140);
        return page;
    };
    RecordingOutput out;
    ZDVIPort port(&fonts, out);
    out.watch(&port);
    // "C" stands in the middle so that its two open pushes would show in the place of the "A"
    // behind it.
    const std::vector<uint8_t> good = pageWith({'A', 'C', 'A'});
    port.parsePage(good.data(), good.size(), kDVIDraw);
    SCharSize a, c;
    std::optional<QByteArray> unused;
    uint32_t code = 'A';
    ASSERT_TRUE(fonts.tfmAtIndex(0)->mapChar_sizes_vfData(&code, &a, &unused));
    // The code is passed by pointer and may have been changed, so it is set anew for the second
    // character.
    code = 'C';
    ASSERT_TRUE(fonts.tfmAtIndex(0)->mapChar_sizes_vfData(&code, &c, &unused));
    // Each packet returns to its character's place plus the character's own width.
    const std::vector<SRecordedMark> page = out.pageMarks();
    ASSERT_EQ(page.size(), 3u);
    EXPECT_EQ(page[1].h, toScaled(a.width));
    EXPECT_EQ(page[2].h, toScaled(a.width + c.width));
    EXPECT_EQ(toScaled(port.h()), toScaled(2 * a.width + c.width));
    // A depth of zero means that the two pushes of "C" were discarded when its packet ended.
    EXPECT_EQ(port.stackDepth(), 0u);
    EXPECT_EQ(port.vfDepth(), 0u);
    // Three characters of the page, each followed by the one glyph that its packet sets.
    ASSERT_EQ(out.marks().size(), 6u);
    EXPECT_GT(out.marks()[1].h, 0);  // the packet's right1 moved its glyph

    // The second page pushes before it sets "B". The packet must not reach that record either,
    // although the stack is not empty.
    for (const auto& bad : {pageWith({'B'}), pageWith({0x8D, 'B'})}) {
        try {
            port.parsePage(bad.data(), bad.size(), kDVIDraw);
            ADD_FAILURE() << "a packet popped its character's record";
        } catch (const ZDVIError& e) {
            EXPECT_EQ(e.key(), QStringLiteral("DVI.Format"));
        }
    }
    // After a packet returns, an error's offset counts from the page's first byte again.
    const std::vector<uint8_t> broken = pageWith({'A', 'A', 250});
    // The same port has been through two failed parses by now, so a parse that was broken off must
    // not disturb the next one.
    try {
        port.parsePage(broken.data(), broken.size(), kDVIDraw);
        ADD_FAILURE() << "opcode 250 was taken";
    } catch (const ZDVIError& e) {
        EXPECT_EQ(e.offset(), 49u);  // just past the 250 at 48
    }
}

// The same documents and more, opened as books: every page, prescanned by the book, then
// interpreted through the page with the special state it starts with.
struct BookDocument {
    const char* name;
    const char* engine;
    const char* option;  // an extra option of the engine, or ""
    const char* typer;
    // The number of pages the document must come to, checked against the typer before the book is
    // opened.
    int pages;
    const char* source;
};

// Two tests below pick "srcspecials" and "colour" by their positions 4 and 5, so new rows belong
// at the end. One test also expects a source file called srcspecials.tex, after the row's name.
const BookDocument kBookDocuments[] = {
    {"plain", "tex", "", "dvitype", 2,
     "Hello {\\bf world}, {\\it italic} and $x^2+\\sqrt{y}$.\n"
     "\\special{color push rgb 1 0 0}red\\special{color pop}\n"
     "\\hrule\\vskip 10pt A\\kern3pt B\\vrule width 2pt height 5pt\n"
     "\\vfill\\eject\\pageno=7 Second page.\\bye\n"},
    {"latex", "latex", "", "dvitype", 2,
     "\\documentclass{article}\n\\begin{document}\n\\section{One}Text with $\\int_0^1 f\\,dx$.\n"
     "\\newpage\\section{Two}More text.\n\\end{document}\n"},
    {"tate", "platex", "", "pdvitype", 2,
     "\\documentclass{tarticle}\n\\begin{document}\n"
     "縦書きの文章です。Latin 混在、二行目へ続く長い文章を書いてみます。\n"
     "\\newpage 次の頁\\rule{1cm}{2pt}です。\\yoko 横組み\\tate{}戻る。\n\\end{document}\n"},
    // Characters outside JIS X 0208: an IBM extension, a compatibility ideograph, a
    // supplementary-plane ideograph and Hangul.
    {"uplatex", "uplatex", "", "updvitype", 2,
     "\\documentclass{ujarticle}\n\\begin{document}\n"
     "髙橋さんと𠮷野家の﨑。ハングル한국어も。\n\\newpage 二頁目\n\\end{document}\n"},
    {"srcspecials", "latex", "-src-specials", "dvitype", 2,
     "\\documentclass{article}\n\\begin{document}\n"
     "First paragraph.\n\nSecond paragraph.\n\\newpage\nThird paragraph.\n\\end{document}\n"},
    {"colour", "latex", "", "dvitype", 3,
     "\\documentclass{article}\n\\usepackage{color}\n\\begin{document}\n"
     "\\special{papersize=210mm,297mm}\\pagecolor{yellow}Plain \\textcolor{red}{red text} and "
     "\\color{blue} blue to the end\n"
     "\\newpage Second page still blue\\special{landscape}\n"
     "\\newpage\\pagecolor{white}\\color{black}Third\n\\end{document}\n"},
};

// Tests written with TEST_F have no parameter and must not call GetParam. They take a row by its
// position or make a document of their own.
class BookDocuments : public testing::TestWithParam<BookDocument> {
protected:
    static void SetUpTestSuite() { setUpFinders(); }
    static void TearDownTestSuite() { releaseTFMFinders(); }
};

// The document's DVI; a failed run fails the test.
QString typeset(const QTemporaryDir& dir, const BookDocument& doc)
{
    QStringList options;
    // An empty option is left out, as it would otherwise reach the engine as an argument of its
    // own.
    if (*doc.option)
        options << QString::fromLatin1(doc.option);
    QString log;
    const QString dvi = ztest::typesetSource(dir.path(), doc.engine, doc.name, doc.source, options, &log);
    // A function with a result cannot assert, so after a failure the empty path is returned and
    // the caller carries on with it.
    EXPECT_FALSE(dvi.isEmpty()) << log.toStdString();
    return dvi;
}

TEST_P(BookDocuments, EveryPageMatchesTheDVITyper)
{
    const BookDocument& doc = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString dviPath = typeset(dir, doc);
    const std::vector<TyperPage> expected = typerPages(QString::fromLatin1(doc.typer), dviPath);
    // Asserted because the rows of the typer's list are used below with the book's page index.
    ASSERT_EQ(int(expected.size()), doc.pages);

    bool isDVI = false;
    std::unique_ptr<ZDVIBook> book = openDVIBook(ZBFileRef::fileRefWithPath(dviPath), &isDVI);
    ASSERT_TRUE(isDVI);
    ASSERT_TRUE(book);
    ASSERT_EQ(book->pageCount(), expected.size());
    EXPECT_FALSE(book->isTexturesBook());
    int64_t drift = 0;
    size_t marks = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
        // The cast is not checked at run time and relies on the assertion above that the book is a
        // DVI book.
        auto* page = static_cast<ZBDVIPage*>(book->pageAtIndex(i, true));
        ASSERT_TRUE(page) << doc.name << " page " << i << " is broken";
        // Both numbers are the first count register and not the index: the second page of the
        // plain document is 7.
        EXPECT_EQ(page->pageNo(), expected[i].count0) << doc.name << " page " << i;
        EXPECT_EQ(book->texPageNumberAt(i), expected[i].count0);
        RecordingOutput out;
        // No state is passed in. The page has to supply its fonts and the special state saved for
        // it by the prescan.
        page->parsePage_withOutput(out, kDVIDraw, nullptr, nullptr, nullptr);
        EXPECT_FALSE(page->bookPageStatForMask(kBookPageHidden));
        drift = std::max(drift, compareMarks(doc.name, i, out.pageMarks(), expected[i].marks));
        marks += expected[i].marks.size();
        const QRectF bounds = page->pageBounds();
        EXPECT_GT(bounds.width(), 0) << doc.name << " page " << i;
        EXPECT_GT(bounds.height(), 0) << doc.name << " page " << i;
    }
    std::printf("%s: %zu pages, %zu marks, largest drift %lld sp\n", doc.name, expected.size(), marks,
                static_cast<long long>(drift));
}

TEST_F(BookDocuments, SpecialStateTravelsFromPageToPage)
{
    const BookDocument& doc = kBookDocuments[5];
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    std::unique_ptr<ZDVIBook> book = openDVIBook(ZBFileRef::fileRefWithPath(typeset(dir, doc)), nullptr);
    ASSERT_TRUE(book);
    ASSERT_EQ(book->pageCount(), 3u);
    const auto page = [&book](uint64_t i) { return static_cast<ZBDVIPage*>(book->pageAtIndex(i, false)); };
    // \color{blue} on page 1 is still in force when page 2 starts, and only then.
    const ZRGBA blue{0, 0, 1, 1};
    // The last entry of the stack is the colour in force, and an empty stack means that none has
    // been set. spclInfo describes the start of the page, not its end.
    const auto startsBlue = [&](uint64_t i) {
        const auto& stack = page(i)->spclInfo().colourStack;
        return !stack.empty() && stack.back() == blue;
    };
    // Page 1 turns blue only in its body. The third page still starts blue, since its change to
    // black comes after its beginning.
    EXPECT_FALSE(startsBlue(0));
    EXPECT_TRUE(startsBlue(1));
    EXPECT_TRUE(startsBlue(2));
    // The page colour: yellow on the first two pages, white (none) on the third.
    ASSERT_TRUE(page(0)->pageColor());
    // Yellow is full red without blue, which tells it from white, where blue would be 1.
    EXPECT_EQ(page(0)->pageColor()->blue, 0.0);
    EXPECT_EQ(page(0)->pageColor()->red, 1.0);
    // The second page sets no page colour of its own, so this one was carried over from the first.
    ASSERT_TRUE(page(1)->pageColor());
    EXPECT_FALSE(page(2)->pageColor());
    // Running page 3, then page 1 again, starts each from its own saved state.
    RecordingOutput out;
    page(2)->parsePage_withOutput(out, kDVIDraw, nullptr, nullptr, nullptr);
    page(0)->parsePage_withOutput(out, kDVIDraw, nullptr, nullptr, nullptr);
    EXPECT_TRUE(page(0)->pageColor());
    EXPECT_FALSE(page(2)->pageColor());
    // The book-wide specials of the prescan.
    bool landscape = false;
    QSizeF paper;
    // The paper size is given on page 1 and landscape on page 2, yet the book answers for both
    // together.
    EXPECT_TRUE(book->getDVIPaperSize(&landscape, &paper));
    EXPECT_TRUE(landscape);
    // Millimetres are turned into TeX points, 72.27 to the inch: 210 mm make about 597.51 and 297
    // mm about 845.05. The sides are not exchanged for landscape, which is reported on its own.
    EXPECT_NEAR(paper.width(), 210 / 25.4 * 72.27, 0.01);
    EXPECT_NEAR(paper.height(), 297 / 25.4 * 72.27, 0.01);
}

TEST_F(BookDocuments, SourceSpecialsArePerPage)
{
    const BookDocument& doc = kBookDocuments[4];
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    std::unique_ptr<ZDVIBook> book = openDVIBook(ZBFileRef::fileRefWithPath(typeset(dir, doc)), nullptr);
    ASSERT_TRUE(book);
    ASSERT_EQ(book->pageCount(), 2u);
    EXPECT_TRUE(book->spclBuff().srcState.fileNames.contains(QStringLiteral("srcspecials.tex")));
    std::vector<int64_t> lastLines;
    for (uint64_t i = 0; i < 2; ++i) {
        auto* page = static_cast<ZBDVIPage*>(book->pageAtIndex(i, false));
        // The file starts at -1 so that a call that failed to set it could not pass for the first
        // file name, index 0.
        int64_t line = 0, file = -1;
        ASSERT_TRUE(page->getLastSrcLine_file(&line, &file)) << i;
        EXPECT_EQ(book->spclBuff().srcState.fileNames.value(int(file)), QStringLiteral("srcspecials.tex"));
        lastLines.push_back(line);
        std::vector<SSrcSpclXRec> all;
        page->addSrcSpcls_withPage(all, i);
        ASSERT_FALSE(all.empty());
        // The list is in page order, so its last entry has to be the line that getLastSrcLine_file
        // found.
        EXPECT_EQ(all.back().line, line);
        EXPECT_EQ(all.back().pageIndex, int64_t(i));
    }
    // "Third paragraph." stands on line 7 of the source, on the second page.
    EXPECT_LT(lastLines[0], 7);
    EXPECT_GE(lastLines[1], 7);
}

// The page text and the text indexes of selections count alike, whichever of the page's text
// queries comes first: asking for the line ends (as every selection and source jump does)
// puts no line-end characters into the cached text.
TEST_F(BookDocuments, PageTextCountsAsSelectionsDo)
{
    const BookDocument doc{"lines",
                           "platex",
                           "",
                           "pdvitype",
                           1,
                           "\\documentclass{jarticle}\n\\begin{document}\n"
                           "吾輩は猫である。名前はまだ無い。どこで生れたかとんと見当がつかぬ。"
                           "何でも薄暗いじめじめした所でニャーニャー泣いていた事だけは記憶している。\n\n"
                           "Two words, then more words on a line of their own.\n\n最後の行。\n\\end{document}\n"};
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString dviPath = typeset(dir, doc);
    // The text is cached in the page, so each order of queries needs a page of its own. The file
    // is opened twice for that.
    std::unique_ptr<ZDVIBook> first = openDVIBook(ZBFileRef::fileRefWithPath(dviPath), nullptr);
    std::unique_ptr<ZDVIBook> second = openDVIBook(ZBFileRef::fileRefWithPath(dviPath), nullptr);
    ASSERT_TRUE(first && second);
    auto* withEOLs = static_cast<ZBDVIPage*>(first->pageAtIndex(0, true));
    auto* plain = static_cast<ZBDVIPage*>(second->pageAtIndex(0, true));
    ASSERT_TRUE(withEOLs && plain);

    QString text;
    std::vector<uint64_t> eols;
    // The script runs are not wanted here, so null is passed in their place.
    withEOLs->getText_runs_eols(&text, nullptr, &eols);
    const QString alone = plain->textWithRange_space({0, NSNotFound}, false);
    EXPECT_EQ(text, alone);
    EXPECT_FALSE(text.contains(QLatin1Char('\n')));
    EXPECT_FALSE(text.contains(QLatin1Char(' ')));
    EXPECT_TRUE(text.startsWith(QStringLiteral("吾輩は猫である。"))) << text.toStdString();
    // Asked again after the line ends, this page has to return the same text as the other one.
    EXPECT_EQ(withEOLs->textWithRange_space({0, NSNotFound}, false), text);
    // Line ends rise, lie inside the text and close it.
    ASSERT_GE(eols.size(), 4u);
    EXPECT_TRUE(std::is_sorted(eols.begin(), eols.end()));
    EXPECT_EQ(eols.back(), uint64_t(text.size()));
    const int wordsAt = text.indexOf(QStringLiteral("Two"));
    ASSERT_GT(wordsAt, 0);
    // A line end is the index just past the line's last character, so it equals the index of the
    // next line's first character.
    EXPECT_NE(std::find(eols.begin(), eols.end(), uint64_t(wordsAt)), eols.end()) << "a line starts at Two";

    // A selection over the whole page covers exactly the text.
    MeasuringGraphicsContext context;
    const ZRange all = withEOLs->selectedRangeInCG(context);
    EXPECT_EQ(all.location, 0u);
    EXPECT_EQ(all.length, uint64_t(text.size()));
    // The styled text still has its spaces and newlines, one per line end but the last.
    const QString styled = withEOLs->textWithRange_space({0, NSNotFound}, true);
    EXPECT_EQ(uint64_t(styled.count(QLatin1Char('\n'))), eols.size());
    // The space between the two words is back, although the plain text above has none.
    EXPECT_TRUE(styled.contains(QStringLiteral("Two words,")));
}

// The names go into the test names, so they have to be unique in the table and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(, BookDocuments, testing::ValuesIn(kBookDocuments),
                         [](const testing::TestParamInfo<BookDocument>& row) { return std::string(row.param.name); });

// "plain" and "tate" occur in both tables without a clash, because the suite's name comes first.
INSTANTIATE_TEST_SUITE_P(, RealDocuments, testing::ValuesIn(kDocuments),
                         [](const testing::TestParamInfo<Document>& row) { return std::string(row.param.name); });

}  // namespace
