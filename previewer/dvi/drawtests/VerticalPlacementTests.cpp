// Where upright characters of vertical (tate) pages land, glyph by glyph, against dvipdfmx
// and pdftoppm at 600 dpi: one character per page, large, so that the ink's centre of gravity
// shows a placement off by a fifth of a point (a tenth is what the two roundings leave).
#include "DrawTestSupport.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <QImageReader>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>

namespace {

constexpr double kPlacementDPI = 600;
constexpr double kPixelsPerPoint = kPlacementDPI / 72;

struct Ink {
    double mass = 0;
    double cx = 0, cy = 0;  // centre of gravity, in points from the top left
    double left = 0, top = 0, right = 0, bottom = 0;
};

Ink inkOf(const QImage& image)
{
    const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    Ink ink;
    int x0 = gray.width(), y0 = gray.height(), x1 = -1, y1 = -1;
    double sx = 0, sy = 0;
    for (int y = 0; y < gray.height(); ++y) {
        const uchar* row = gray.constScanLine(y);
        for (int x = 0; x < gray.width(); ++x) {
            const double d = (255 - row[x]) / 255.0;
            if (d <= 0)
                continue;
            ink.mass += d;
            sx += d * (x + 0.5);
            sy += d * (y + 0.5);
            if (d > 0.5)
                x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
        }
    }
    if (ink.mass > 0) {
        ink.cx = sx / ink.mass / kPixelsPerPoint;
        ink.cy = sy / ink.mass / kPixelsPerPoint;
    }
    ink.left = x0 / kPixelsPerPoint;
    ink.top = y0 / kPixelsPerPoint;
    ink.right = (x1 + 1) / kPixelsPerPoint;
    ink.bottom = (y1 + 1) / kPixelsPerPoint;
    return ink;
}

struct PlacementDoc {
    const char* name;
    const char* engine;
    const char* documentClass;
};

class VerticalPlacement : public testing::TestWithParam<PlacementDoc> {
protected:
    static void SetUpTestSuite()
    {
        setUpDrawFinders();
        // A page at 600 dpi is more than Qt reads by default.
        QImageReader::setAllocationLimit(1024);
    }
};

TEST_P(VerticalPlacement, UprightCharactersSitWhereDvipdfmxPutsThem)
{
    const PlacementDoc& doc = GetParam();
    // A square kanji, a thin horizontal stroke, kana, two characters drawn in their vertical
    // forms, a turned Latin letter; at 40 points and at 10 points.
    const char* chars[] = {"国", "一", "あ", "「", "。", "ー", "A"};
    QByteArray source =
        QByteArray("\\documentclass{") + doc.documentClass + "}\n\\pagestyle{empty}\n\\begin{document}\n";
    for (const char* size : {"\\fontsize{40}{48}\\selectfont", "\\normalsize"})
        for (const char* c : chars)
            source += QByteArray(size) + " " + c + "\\newpage\n";
    source += "\\end{document}\n";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QString log;
    const QString dviPath = ztest::typesetSource(dir.path(), doc.engine, doc.name, source, {}, &log);
    ASSERT_FALSE(dviPath.isEmpty()) << log.toStdString();
    QString error;
    const std::unique_ptr<DVIDocument> dvi = DVIDocument::openFile(dviPath, &error);
    ASSERT_TRUE(dvi) << error.toStdString();
    const std::vector<QImage> refs = referencePages(dviPath, kPlacementDPI, &log, true);
    ASSERT_EQ(refs.size(), dvi->pageCount()) << log.toStdString();
    ASSERT_EQ(refs.size(), 2 * std::size(chars));
    for (size_t i = 0; i < refs.size(); ++i) {
        const Ink want = inkOf(refs[i]);
        const Ink got = inkOf(renderOnPaper(*dvi, i, refs[i].width(), refs[i].height(), kPlacementDPI));
        const char* what = chars[i % std::size(chars)];
        std::printf("%s %s %s: centre (%+.3f, %+.3f) pt, box (%+.3f %+.3f %+.3f %+.3f) pt, ink %.3f\n", doc.name,
                    i < std::size(chars) ? "40pt" : "10pt", what, got.cx - want.cx, got.cy - want.cy,
                    got.left - want.left, got.top - want.top, got.right - want.right, got.bottom - want.bottom,
                    want.mass > 0 ? got.mass / want.mass : 0.0);
        ASSERT_GT(want.mass, 0) << what;
        ASSERT_GT(got.mass, 0) << what;
        EXPECT_NEAR(got.cx, want.cx, 0.15) << doc.name << " " << what << " page " << i + 1;
        EXPECT_NEAR(got.cy, want.cy, 0.15) << doc.name << " " << what << " page " << i + 1;
    }
}

const PlacementDoc kPlacementDocs[] = {
    {"ptate", "platex", "tarticle"},
    {"uptate", "uplatex", "utarticle"},
};

INSTANTIATE_TEST_SUITE_P(Engines, VerticalPlacement, testing::ValuesIn(kPlacementDocs),
                         [](const testing::TestParamInfo<PlacementDoc>& p) { return std::string(p.param.name); });

}  // namespace
