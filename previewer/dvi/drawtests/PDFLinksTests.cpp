// A page drawn into a PDF gives its links and named destinations to the PDF's link list.
#include "DrawTestSupport.h"
#include "TestFiles.h"

#include "ZBDVIPage.h"
#include "ZBFileRef.h"
#include "ZBoxRegion.h"
#include "ZHyperStack.h"
#include "GraphicsContext.h"
#include "ZKitCGContext.h"
#include "ZDVIPageOutput.h"
#include "ZDVIBook.h"
#include "ZDVIBookFile.h"
#include "ZPDFLinkSink.h"

#include <gtest/gtest.h>

#include <QPdfWriter>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>

namespace {

TEST(PDFLinks, URLAndDestinationLinksOfADrawnPage)
{
    setUpDrawFinders();
    QTemporaryDir dir;
    QString log;
    const QByteArray source = "\\documentclass{article}\n\\usepackage[dvipdfmx]{hyperref}\n\\begin{document}\n"
                              "\\section{One}\\label{one}\nSee \\href{https://example.com/x}{the site}, "
                              "\\hyperlink{here}{a jump} and \\hypertarget{here}{the target}.\n\\end{document}\n";
    const QString path = ztest::typeset(dir.path(), "latex", {{"links.tex", source}}, {}, &log);
    ASSERT_FALSE(path.isEmpty()) << log.toStdString();
    std::unique_ptr<ZDVIBook> book = openDVIBook(ZBFileRef::fileRefWithPath(path), nullptr);
    ASSERT_TRUE(book);
    auto* page = dynamic_cast<ZBDVIPage*>(book->pageAtIndex(0, false));
    ASSERT_TRUE(page);

    QPdfWriter writer(dir.filePath(QStringLiteral("out.pdf")));
    PDFGraphicsContext pdf(&writer);
    SPDFLinkList list;
    {
        zkit::ZCGOnePage one(&pdf, QRectF(0, 0, 612, 792));
        page->drawInCG(pdf);
        // The boxes of each link are those the interpreter hands the link state while it
        // draws the link's characters.
        ZBoxRgnList* regions = page->linkRgnList();
        ASSERT_EQ(regions->count(), 2u);
        for (uint64_t i = 0; i < regions->count(); ++i)
            EXPECT_EQ(regions->regionAtIndex(i)->count(), 1u) << "link " << i;
        // Drawing into the writer's page made the links already.
        list = takePDFLinksForContext(&pdf);
    }
    pdf.close();

    // Every anchor of the page names a destination on it.
    ASSERT_EQ(list.destinations.size(), page->spclInfo().anchorNames.size());
    for (size_t k = 0; k < list.destinations.size(); ++k) {
        EXPECT_EQ(list.destinations[k].name, page->spclInfo().anchorNames[k]);
        EXPECT_EQ(list.destinations[k].page, 0);
    }
    const auto here = std::find_if(list.destinations.begin(), list.destinations.end(),
                                   [](const SPDFDestination& d) { return d.name == "here"; });
    ASSERT_NE(here, list.destinations.end());
    // Nothing is left for the context once taken.
    EXPECT_TRUE(takePDFLinksForContext(&pdf).links.empty());

    const auto url = std::find_if(list.links.begin(), list.links.end(),
                                  [](const SPDFLink& l) { return l.url == "https://example.com/x"; });
    ASSERT_NE(url, list.links.end());
    const auto jump =
        std::find_if(list.links.begin(), list.links.end(), [](const SPDFLink& l) { return l.destination == "here"; });
    ASSERT_NE(jump, list.links.end());
    for (const SPDFLink& l : list.links) {
        EXPECT_EQ(l.page, 0);
        EXPECT_GT(l.rect.width(), 5);
        EXPECT_GT(l.rect.height(), 3);
        EXPECT_TRUE(QRectF(0, 0, 612, 792).contains(l.rect)) << l.url.constData() << l.destination.constData();
    }
    // Both links lie on the same line, the URL first.
    EXPECT_NEAR(url->rect.center().y(), jump->rect.center().y(), 2);
    EXPECT_LT(url->rect.right(), jump->rect.left());
    // The target stands on that line too, right of the jump (not at the page's corner).
    EXPECT_GT(here->point.x(), jump->rect.right());
    EXPECT_NEAR(here->point.y(), jump->rect.center().y(), 15);
}

}  // namespace

namespace {

// The pixels that differ between two renderings of the same size.
std::vector<QPoint> changedPixels(const QImage& a, const QImage& b)
{
    std::vector<QPoint> changed;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                changed.emplace_back(x, y);
    return changed;
}

TEST(LinkFrames, ABlueFrameAThirdOfAPointWideRoundEachLink)
{
    setUpDrawFinders();
    QTemporaryDir dir;
    QString log;
    const QByteArray source = "\\documentclass{jarticle}\n\\usepackage[hypertex]{hyperref}\n\\pagestyle{empty}\n"
                              "\\begin{document}\n本文と\\href{https://example.org/}{外のページ}へのリンク。\n"
                              "\\end{document}\n";
    const QString path = ztest::typesetSource(dir.path(), "platex", "frames", source, {}, &log);
    ASSERT_FALSE(path.isEmpty()) << log.toStdString();
    QString error;
    const std::unique_ptr<DVIDocument> dvi = DVIDocument::openFile(path, &error);
    ASSERT_TRUE(dvi) << error.toStdString();
    const std::vector<DVILink> links = dvi->pageLinks(0);
    ASSERT_EQ(links.size(), 1u);
    ASSERT_EQ(links[0].rects.size(), 1u);

    constexpr double dpi = 600, k = dpi / 72;
    const int w = 8 * 600, h = 11 * 600;
    SDVIOutputPrefs& prefs = dviOutputPrefs();
    const SDVIOutputPrefs saved = prefs;
    const auto render = [&](uint32_t bits, bool frames) {
        prefs.screenColourBits = bits;
        prefs.linkLineUseColour = frames;
        QImage image = renderOnPaper(*dvi, 0, w, h, dpi);
        prefs = saved;
        return image;
    };
    const QImage framed = render(3, true), bare = render(3, false);
    // Links not shown: no frame either. Shown without colour: the frame keeps the pen's colour.
    const QImage hidden = render(1, true), hiddenBare = render(1, false);
    const QImage plain = render(2, true), plainBare = render(2, false);

    // The frame is all that the preference changes, and it runs round the link's box.
    const QPointF origin = dvi->pageOrigin(0);
    const QRectF box = links[0].rects[0].translated(72 + origin.x(), 72 + origin.y());
    const QRectF pixels(box.x() * k, box.y() * k, box.width() * k, box.height() * k);
    const std::vector<QPoint> frame = changedPixels(framed, bare);
    ASSERT_FALSE(frame.empty());
    // Coverage from the red channel, which a blue stroke takes away from the white page.
    double covered = 0;
    int strong = 0, blue = 0;
    for (const QPoint& p : frame) {
        const double fromEdge =
            std::min({std::abs(p.x() + 0.5 - pixels.left()), std::abs(p.x() + 0.5 - pixels.right()),
                      std::abs(p.y() + 0.5 - pixels.top()), std::abs(p.y() + 0.5 - pixels.bottom())});
        EXPECT_LT(fromEdge, 3.0) << p.x() << "," << p.y();
        const QColor c = framed.pixelColor(p);
        const double alpha = std::max(0, bare.pixelColor(p).red() - c.red()) / 255.0;
        covered += alpha;
        if (alpha > 0.5) {
            ++strong;
            if (c.blue() > c.red() + 100 && c.blue() > c.green() + 100)
                ++blue;
        }
    }
    // 0.33 pt at 600 dpi is 2.75 pixels: the ring's coverage over its length.
    const double perimeter = 2 * (pixels.width() + pixels.height());
    const double width = covered / perimeter;
    EXPECT_GT(width, 2.4);
    EXPECT_LT(width, 3.1);
    EXPECT_GT(strong, 0);
    EXPECT_EQ(blue, strong);
    EXPECT_TRUE(changedPixels(hidden, hiddenBare).empty());
    const std::vector<QPoint> uncoloured = changedPixels(plain, plainBare);
    int plainBlue = 0;
    for (const QPoint& p : uncoloured) {
        const QColor c = plain.pixelColor(p);
        if (c.blue() > 200 && c.red() < 120 && c.green() < 120)
            ++plainBlue;
    }
    EXPECT_GT(uncoloured.size(), frame.size() / 2);
    EXPECT_LT(plainBlue, int(uncoloured.size() / 10));
}

}  // namespace
