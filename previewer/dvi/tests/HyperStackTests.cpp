// The hyperlink state on its own: link regions of nested links and anchors, the end of a
// page, link and anchor parses, URLs with a base, and URLs found in page text.
#include "DVIStateTestKit.h"
#include "SDVIIORec.h"
#include "ZDVIPort.h"
#include "ZDVISpclBuff.h"
#include "ZDVISourceSync.h"

#include <gtest/gtest.h>

namespace {

// A drawing parse of a page whose regions are still to be made, driven by hand.
struct DrawnPage {
    ZDVISpclBuff state{0};
    SDVISpclInfo info;
    ZHyperStack& links() { return state.hyperStack; }

    DrawnPage()
    {
        state.beginParse(kDVIDraw, nullptr);
        state.restorePageState(info);
    }
    // Each box on a line of its own, so that no two join.
    void box(double x) { links().addCharBox(QRectF(x, 5 * x, 1, 1)); }
    uint64_t boxes(uint64_t region) { return info.linkRegions.regionAtIndex(region)->count(); }
};

TEST(HyperStack, NestedLinksAndAnchorsInsideLinks)
{
    DrawnPage page;
    page.links().beginLink(ZHyperStack::kLink, "#outer");
    page.box(0);
    page.links().beginLink(ZHyperStack::kLink, "#inner");
    page.box(10);
    page.box(20);
    page.links().endLink();
    page.box(30);
    // An anchor inside the link: its end does not end the link.
    page.links().beginLink(ZHyperStack::kAnchor, "name");
    page.links().endLink();
    page.box(40);
    page.links().endLink();
    page.box(50);  // outside every link
    ASSERT_EQ(page.info.linkRegions.count(), 2u);
    EXPECT_EQ(page.boxes(1), 2u);
    // The outer region holds its own boxes and the inner one's.
    EXPECT_EQ(page.boxes(0), 5u);
    EXPECT_TRUE(page.info.linkRegions.regionAtIndex(0)->containsPoint({40.5, 200.5}));
    EXPECT_FALSE(page.info.linkRegions.regionAtIndex(0)->containsPoint({50.5, 250.5}));
    EXPECT_TRUE(page.info.linkRegions.regionAtIndex(1)->containsPoint({20.5, 100.5}));
    EXPECT_FALSE(page.info.linkRegions.regionAtIndex(1)->containsPoint({30.5, 150.5}));
    EXPECT_EQ(page.info.linkRegions.indexOfRegionAtPoint({30.5, 150.5}), 0);
    EXPECT_EQ(page.info.linkRegions.indexOfRegionAtPoint({50.5, 250.5}), -1);
}

TEST(HyperStack, ALinkOpenAtThePageEndIsClosedThere)
{
    DrawnPage page;
    page.links().beginLink(ZHyperStack::kLink, "#a");
    page.links().beginLink(ZHyperStack::kLink, "#b");
    page.box(0);
    page.links().endPage();
    EXPECT_EQ(page.links().linkIndex(), -1);
    EXPECT_EQ(page.boxes(0), 1u);
    EXPECT_EQ(page.boxes(1), 1u);
    // An end tag with nothing open changes nothing.
    page.links().endLink();
    EXPECT_EQ(page.info.linkRegions.count(), 2u);
}

TEST(HyperStack, RegionsAreMadeOnceOnly)
{
    DrawnPage page;
    page.links().beginLink(ZHyperStack::kLink, "#a");
    page.box(0);
    page.links().endLink();
    page.info.linkRegionScale = 1.0;
    page.state.restorePageState(page.info);
    page.links().beginLink(ZHyperStack::kLink, "#a");
    page.box(0);
    page.links().endLink();
    EXPECT_EQ(page.info.linkRegions.count(), 1u);
    EXPECT_EQ(page.boxes(0), 1u);
}

// Link and anchor parses through the interpreter, both dialects on one page.
TEST(HyperStack, LinkAndAnchorParsesFindTheNthOne)
{
    const std::vector<uint8_t> bytes =
        pageOfSpecials({"html:<a name=\"Sec1\">", "html:</a>", "html:<a href=\"#Sec1\">", "html:</a>",
                        "pdf:bann<</Type/Annot/A<</S/URI/URI(http://Example.com/A)>>>>", "pdf:eann",
                        "pdf:dest (Sec2) [@thispage /XYZ @xpos @ypos null]", "html:<base href=\"http://b.org/\">",
                        "html:<a href=\"http:c.html\">", "html:</a>"});
    ZDVISpclBuff state(0);
    SDVISpclInfo info;
    const auto run = [&](uint32_t mode, SDVIIORec* record) {
        ZPageOutput out;
        ZDVIPort port(nullptr, out);
        state.beginParse(mode, &port);
        if (mode & kDVIPrescan)
            state.savePageState(info);
        else
            state.restorePageState(info, record);
        port.parsePage(bytes.data(), bytes.size(), mode, nullptr, nullptr, &state, record);
    };
    run(kDVIPrescan, nullptr);
    // HyperTeX names in lower case, pdf names as they are.
    EXPECT_EQ(info.anchorNames, (std::vector<QByteArray>{"sec1", "Sec2"}));
    EXPECT_FALSE(info.baseURL);
    const char* const want[] = {"#sec1", "http://Example.com/A", "http://b.org/c.html"};
    for (int64_t i = 0; i < 4; ++i) {
        QByteArray url;
        SDVIIORec record;
        record.index = i;
        record.resultString = &url;
        run(kDVILink, &record);
        EXPECT_EQ(url, i < 3 ? QByteArray(want[i]) : QByteArray()) << i;
    }
    ZRange found = ZRange::notFound();
    SDVIIORec record;
    record.index = 1;
    record.resultRange = &found;
    run(kDVIAnchor, &record);
    EXPECT_EQ(found, (ZRange{0, 0}));
}

TEST(HyperStack, URLsWithABase)
{
    ZDVISpclBuff state(0);
    SDVISpclInfo info;
    info.baseURL = QByteArray("http://base.example/dir/");
    state.beginParse(kDVILink, nullptr);
    state.restorePageState(info);
    const std::pair<const char*, const char*> cases[] = {
        {"http:file.html", "http://base.example/dir/file.html"},
        {"HTTP:x.html", "http://base.example/dir/x.html"},
        {"https://other/", "https://other/"},
        {"#anchor", "#anchor"},
        {"", ""},
    };
    for (const auto& [target, url] : cases) {
        QByteArray got;
        state.hyperStack.composeURL(target, got);
        EXPECT_EQ(got, QByteArray(url)) << target;
    }
}

TEST(URLInText, FoundAroundTheIndex)
{
    const QString text = QStringLiteral("詳しくはhttp://example.com/a_b.htmlを、またwww.example.org.");
    ZRange r;
    EXPECT_EQ(urlAtIndex(text, 10, &r), QStringLiteral("http://example.com/a_b.html"));
    EXPECT_EQ(r, (ZRange{4, 27}));
    EXPECT_EQ(urlAtIndex(text, 40, &r), QStringLiteral("http://www.example.org"));
    EXPECT_EQ(r, (ZRange{35, 15}));
    EXPECT_TRUE(urlAtIndex(text, 1, &r).isEmpty());
    EXPECT_TRUE(urlAtIndex(QStringLiteral("no link here"), 3, &r).isEmpty());
}

}  // namespace
