// Real documents typeset by the installed TeX: page 1 run through the interpreter must put
// every glyph and rule where the TeX tools' own DVI typer says it goes.
#include "Bundle.h"
#include "RecordingOutput.h"
#include "TeXBinFolders.h"
#include "ZBTFM.h"
#include "ZDVIPort.h"
#include "ZTFMFinders.h"
#include "ZUnixTeXJFMMap.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <initializer_list>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

class FontList : public ZBTFMList {
public:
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
    uint64_t firstPage = 0;
    uint32_t pageCount = 0;
};

void loadDVI(const QString& path, LoadedDVI* dvi)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    dvi->bytes = f.readAll();
    const auto* bytes = reinterpret_cast<const uint8_t*>(dvi->bytes.constData());
    const auto size = uint64_t(dvi->bytes.size());
    ASSERT_GT(size, 20u);
    dvi->firstPage = 15 + uint64_t(bytes[14]);
    uint64_t end = size;
    while (end > 0 && bytes[end - 1] == 223)
        --end;
    ASSERT_GE(end, 6u);
    ZDVIReader tail(bytes + end - 5, 4);
    const uint32_t post = tail.readUnsigned(4);
    ASSERT_LT(post, size);
    ZDVIReader reader(bytes + post, size - post);
    uint32_t lastBop = 0;
    double mag = 0;
    QSizeF pageSize;
    ASSERT_TRUE(reader.readPostamble(&lastBop, &mag, &pageSize, &dvi->pageCount));
    for (;;) {
        const int op = int(reader.readUnsigned(1));
        if (op == 249)
            break;
        ASSERT_TRUE(op >= 243 && op <= 246) << op;
        int32_t number = 0;
        double at = 0;
        const auto [name, length] = reader.readFontDef(op, &number, &at);
        const QString texName = QString::fromLatin1(reinterpret_cast<const char*>(name), qsizetype(length));
        const ZBTFMRsrcPtr rsrc = findTFMRsrcForTeXName(texName, true);
        ASSERT_TRUE(rsrc) << texName.toStdString();
        dvi->fonts.add1TFM(std::make_shared<ZBTFM>(rsrc, number, at));
    }
}

struct TyperMark {
    SRecordedMark mark;
    // Glyph widths added to the registers since they were last exact: the interpreter adds
    // widths unrounded, TeX adds them truncated to whole scaled points.
    int64_t roundingBudget;
};

// The glyphs and rules of page 1 as the DVI typer places them (rules of no extent draw nothing).
std::vector<TyperMark> typerMarks(const QString& tool, const QString& dvi)
{
    QProcess p;
    p.start(tool, {QStringLiteral("-output-level=4"), dvi});
    EXPECT_TRUE(p.waitForFinished(60000)) << tool.toStdString();
    const QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split(u'\n');
    static const QRegularExpression opRe(QStringLiteral(
        R"(^\d+: (?:setchar(\d+)|set[1-4] (\d+)|put[1-4] (\d+)|(?:set|put)rule height (-?\d+), width (-?\d+)))"));
    static const QRegularExpression hRe(QStringLiteral(R"(\bh:=-?\d+[+-]\d+=(-?\d+))"));
    static const QRegularExpression vRe(QStringLiteral(R"(\bv:=-?\d+[+-]\d+=(-?\d+))"));
    static const QRegularExpression levelRe(QStringLiteral(R"(^level \d+:\(h=(-?\d+),v=(-?\d+),)"));
    std::vector<TyperMark> marks;
    int64_t h = 0, v = 0;
    int64_t widths = 0;
    std::vector<int64_t> pushed;
    bool inPage = false;
    for (const QString& line : lines) {
        if (line.contains(QStringLiteral("beginning of page"))) {
            inPage = true;
            h = v = 0;
            continue;
        }
        if (!inPage)
            continue;
        if (line.endsWith(QStringLiteral(": eop")))
            break;
        const QRegularExpressionMatch op = opRe.match(line);
        if (op.hasMatch()) {
            if (!op.captured(4).isEmpty()) {
                const int64_t height = op.captured(4).toLongLong(), width = op.captured(5).toLongLong();
                if (height > 0 && width > 0)
                    marks.push_back({{'r', 0, h, v, width, height}, widths});
            } else {
                const QString code = op.captured(1) + op.captured(2) + op.captured(3);
                marks.push_back({{'c', code.toUInt(), h, v, 0, 0}, widths});
                if (op.captured(3).isEmpty())
                    ++widths;
            }
        }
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
    return marks;
}

struct Document {
    const char* name;
    const char* engine;
    const char* typer;
    bool vertical;
    const char* source;
};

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

void setUpFinders()
{
    setMainBundleResourcePath(QStringLiteral(ZB_GALVORA_RESOURCE_DIR));
    setJFMMapPrefFileLookup([](int where, int kind, bool plist) -> ZBFileRefPtr {
        if (where != 1 || kind != 0 || !plist)
            return nullptr;
        return ZBFileRef::fileRefWithPath(QStringLiteral(ZB_FONTS_RESOURCE_SRC "/DefaultPrefs/texts/ptex map.plist"));
    });
    chooseDefaultTeXBinPath();
    createTFMFinders();
    setupTFMFinders(nullptr);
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
    const QString base = QString::fromLatin1(doc.name);
    {
        QFile source(dir.filePath(base + ".tex"));
        ASSERT_TRUE(source.open(QIODevice::WriteOnly));
        source.write(doc.source);
    }
    QProcess tex;
    tex.setWorkingDirectory(dir.path());
    tex.start(QString::fromLatin1(doc.engine), {QStringLiteral("-interaction=nonstopmode"), base + ".tex"});
    ASSERT_TRUE(tex.waitForFinished(120000));
    const QString dviPath = dir.filePath(base + ".dvi");
    ASSERT_TRUE(QFile::exists(dviPath)) << tex.readAllStandardOutput().toStdString();

    LoadedDVI dvi;
    ASSERT_NO_FATAL_FAILURE(loadDVI(dviPath, &dvi));
    EXPECT_EQ(dvi.pageCount, 1u);
    const std::vector<TyperMark> expected = typerMarks(QString::fromLatin1(doc.typer), dviPath);
    ASSERT_GT(expected.size(), 20u);
    ASSERT_TRUE(std::any_of(expected.begin(), expected.end(), [](const TyperMark& m) { return m.mark.kind == 'r'; }));

    RecordingOutput out;
    ZDVIPort port(&dvi.fonts, out);
    out.watch(&port);
    const auto* bytes = reinterpret_cast<const uint8_t*>(dvi.bytes.constData());
    int64_t count0 = 0;
    port.parsePage(bytes + dvi.firstPage, uint64_t(dvi.bytes.size()) - dvi.firstPage, kDVIDraw, &count0);
    EXPECT_EQ(count0, 1);
    EXPECT_EQ(out.sawVertical(), doc.vertical);

    const std::vector<SRecordedMark> got = out.pageMarks();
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
    QProcess which;
    which.start(QStringLiteral("kpsewhich"), {QStringLiteral("cmr10.tfm")});
    ASSERT_TRUE(which.waitForFinished(60000));
    const QString tfmPath = QString::fromUtf8(which.readAllStandardOutput()).trimmed();
    ASSERT_FALSE(tfmPath.isEmpty());
    QByteArray vf("\xF7\xCA\x00\x00\x00\x00\x00\x00\xA0\x00\x00", 11);
    vf += QByteArray("\xF3\x00\x00\x00\x00\x00\x00\x10\x00\x00\x00\xA0\x00\x00\x00\x05", 16) + "cmr10";
    const auto packet = [&vf](char code, const QByteArray& dvi) {
        vf += char(dvi.size());
        vf += code;
        vf += QByteArray(3, '\0');
        vf += dvi;
    };
    packet('A', QByteArray("\x8D\x8F\x0A\x41\x8E", 5));
    packet('B', QByteArray("\x8E\x42", 2));
    packet('C', QByteArray("\x8D\x8D\x43", 3));
    vf += char(248);
    const QString vfPath = dir.filePath(QStringLiteral("zbtestvf.vf"));
    {
        QFile f(vfPath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(vf);
    }
    auto rsrc = std::make_shared<ZBUnixTFMRsrc>(QStringLiteral("zbtestvf"));
    rsrc->useTFMFRef_vfmFRef(ZBFileRef::fileRefWithPath(tfmPath), ZBFileRef::fileRefWithPath(vfPath));
    FontList fonts;
    fonts.add1TFM(std::make_shared<ZBTFM>(rsrc, 0, 10.0));
    ASSERT_TRUE(fonts.tfmAtIndex(0)->attachedVFM());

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
    const std::vector<uint8_t> good = pageWith({'A', 'C', 'A'});
    port.parsePage(good.data(), good.size(), kDVIDraw);
    SCharSize a, c;
    std::optional<QByteArray> unused;
    uint32_t code = 'A';
    ASSERT_TRUE(fonts.tfmAtIndex(0)->mapChar_sizes_vfData(&code, &a, &unused));
    code = 'C';
    ASSERT_TRUE(fonts.tfmAtIndex(0)->mapChar_sizes_vfData(&code, &c, &unused));
    // Each packet returns to its character's place plus the character's own width.
    const std::vector<SRecordedMark> page = out.pageMarks();
    ASSERT_EQ(page.size(), 3u);
    EXPECT_EQ(page[1].h, toScaled(a.width));
    EXPECT_EQ(page[2].h, toScaled(a.width + c.width));
    EXPECT_EQ(toScaled(port.h()), toScaled(2 * a.width + c.width));
    EXPECT_EQ(port.stackDepth(), 0u);
    EXPECT_EQ(port.vfDepth(), 0u);
    ASSERT_EQ(out.marks().size(), 6u);
    EXPECT_GT(out.marks()[1].h, 0);  // the packet's right1 moved its glyph

    for (const auto& bad : {pageWith({'B'}), pageWith({0x8D, 'B'})}) {
        try {
            port.parsePage(bad.data(), bad.size(), kDVIDraw);
            ADD_FAILURE() << "a packet popped its character's record";
        } catch (const ZDVIError& e) {
            EXPECT_EQ(e.key(), QStringLiteral("DVI.Format"));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(, RealDocuments, testing::ValuesIn(kDocuments),
                         [](const testing::TestParamInfo<Document>& row) { return std::string(row.param.name); });

}  // namespace
