// A page drawn into a PDF gives its links and named destinations to the PDF's link list.
#include "DrawTestSupport.h"

#include "ZBDVIPage.h"
#include "ZBFileRef.h"
#include "ZBoxRegion.h"
#include "ZHyperStack.h"
#include "ZCGContext.h"
#include "ZDVIBook.h"
#include "ZDVIBookFile.h"
#include "ZPDFLinkSink.h"

#include <gtest/gtest.h>

#include <QPdfWriter>
#include <QTemporaryDir>

#include <algorithm>

namespace {

TEST(PDFLinks, URLAndDestinationLinksOfADrawnPage)
{
    setUpDrawFinders();
    QTemporaryDir dir;
    QString log;
    const QByteArray source = "\\documentclass{article}\n\\usepackage[dvipdfmx]{hyperref}\n\\begin{document}\n"
                              "\\section{One}\\label{one}\nSee \\href{https://example.com/x}{the site}, "
                              "\\hyperlink{here}{a jump} and \\hypertarget{here}{the target}.\n\\end{document}\n";
    const QString path = typeset(dir.path(), QStringLiteral("links"), "latex", source, &log);
    ASSERT_FALSE(path.isEmpty()) << log.toStdString();
    std::unique_ptr<ZDVIBook> book = openDVIBook(ZBFileRef::fileRefWithPath(path), nullptr);
    ASSERT_TRUE(book);
    auto* page = dynamic_cast<ZBDVIPage*>(book->pageAtIndex(0, false));
    ASSERT_TRUE(page);

    QPdfWriter writer(dir.filePath(QStringLiteral("out.pdf")));
    ZPDFContext pdf(&writer);
    SPDFLinkList list;
    {
        ZCGOnePage one(&pdf, QRectF(0, 0, 612, 792));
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
    const auto jump = std::find_if(list.links.begin(), list.links.end(),
                                   [](const SPDFLink& l) { return l.destination == "here"; });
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
