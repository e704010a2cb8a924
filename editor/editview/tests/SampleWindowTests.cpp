// The bundled sample in a window of two panes with rulers: colours at their places, numbers
// beside the text. The picture is kept for a person to look at.
#include "TestFiles.h"
#include "ZBDirScanner.h"
#include "ZBEditSplitter.h"
#include "ZBEditView.h"
#include "ZBEditViewDelegate.h"
#include "ZBLineNumView.h"
#include "ZTeXCSHash.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// Shows the bundled sample in a split window, takes a picture of it and judges colours and ruler
// numbers by the pixels. The shared dictionary of command names is filled first, from the default
// preferences in the source tree, and only then does the view get its text. A delegate hands the
// view its splitter and ruler, as soon as each is made. The helpers turn a character index into a
// box in the picture, pick one telling pixel from it and classify that pixel as blue or dark.
struct WindowDelegate : ZBEditViewDelegate {
    ZBEditSplitter* editSplitter() const override { return splitter; }
    ZBLineNumView* lineNumView() const override { return ruler; }
    ZBEditSplitter* splitter = nullptr;
    ZBLineNumView* ruler = nullptr;
};

// The darkest pixel of a character's box, in the window's picture; with `blue`, the bluest.
QColor inkOf(const QImage& image, const ZBEditView* view, const QWidget* window, uint64_t index, bool blue = false)
{
    const QRectF r = view->rectForCharIndex(index);
    const QPointF topLeft = view->viewport()->mapTo(window, view->viewToViewport(r.topLeft()).toPoint());
    // One pixel is cut from each side to keep out ink of neighbouring characters.
    const QRect box = QRectF(topLeft, r.size()).toRect().adjusted(1, 1, -1, -1);
    QColor best(Qt::white);
    for (int x = box.left(); x <= box.right(); ++x)
        for (int y = box.top(); y <= box.bottom(); ++y) {
            const QColor c = image.pixelColor(x, y);
            // Blueness is how far blue exceeds the larger of red and green: pure blue scores 255,
            // while white, black and every grey score 0.
            if (blue ? c.blue() - std::max(c.red(), c.green()) > best.blue() - std::max(best.red(), best.green())
                     : c.lightness() < best.lightness())
                best = c;
        }
    return best;
}

// The margin of 60 over both other channels rejects greys and pale tints, however bright their
// blue is.
bool isBlue(const QColor& c)
{
    return c.blue() > 150 && c.blue() > c.red() + 60 && c.blue() > c.green() + 60;
}
// Lightness alone would let a dark blue such as (0, 0, 100) through, so red and blue must also lie
// within 40 of each other.
bool isDark(const QColor& c)
{
    return c.lightness() < 110 && std::abs(c.red() - c.blue()) < 40;
}

}  // namespace

TEST(SampleWindow, SampleIsColouredWithNumbersInTwoPanes)
{
    const QString repo = QStringLiteral(ZB_TEST_DATA_DIR "/../../../..");
    ZBPrefDirScanner::setPrefFolderLookup([&](const QString& name, int level) -> ZBFileRefPtr {
        // Only level 1 has folders here, so no other preference level can change the colours.
        if (level != 1)
            return nullptr;
        return ZBFileRef::fileRefWithPath(repo + QStringLiteral("/editor/app/DefaultPrefs/") + name);
    });
    rebuildTeXCSNameHash(sharedTeXCSHash());
    // The lookup refers to a local string, so it is taken out as soon as the dictionary is built.
    ZBPrefDirScanner::setPrefFolderLookup(nullptr);
    const QString sample = QString::fromUtf8(ztest::readFile(repo + QStringLiteral("/samples/sample.tex")));
    ASSERT_FALSE(sample.isEmpty());

    QWidget window;
    window.resize(640, 420);
    auto* content = new QWidget(&window);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    auto* inner = new QVBoxLayout(content);
    inner->setContentsMargins(0, 0, 0, 0);
    auto* view = new ZBEditView(content);
    inner->addWidget(view);
    WindowDelegate delegate;
    view->setDelegate(&delegate);
    view->setupInitialStatus();
    auto* ruler = new ZBLineNumView(view);
    ruler->setEditView(view);
    delegate.ruler = ruler;
    ZBEditSplitter splitter;
    delegate.splitter = &splitter;
    splitter.initWithEditView_lineView(view, ruler);
    const ZAttrString text(sample);
    view->useAttributedString_monoStyledFlag(&text, 1);
    window.show();
    QApplication::processEvents();
    splitter.splitHolder(splitter.holderAtIndex(0));
    QApplication::processEvents();
    ASSERT_EQ(splitter.numberOfHolders(), 2);
    // Puts the caret at the end of the text, away from the characters measured below.
    view->setSelectedRange({view->textLength(), 0});
    QApplication::processEvents();

    const QImage image = window.grab().toImage();
    // The name is fixed, so each run replaces the picture of the run before.
    const QString out = QDir::temp().filePath(QStringLiteral("editview-sample.png"));
    image.save(out);
    std::printf("picture: %s\n", qPrintable(out));

    const uint64_t section = uint64_t(sample.indexOf(QStringLiteral("\\section")));
    const uint64_t brace = uint64_t(sample.indexOf(u'{', qsizetype(section)));
    const uint64_t kanji = brace + 1;
    // The known command and the brace are blue; the argument in kanji is plain.
    EXPECT_TRUE(isBlue(inkOf(image, view, &window, section + 2, true)));
    EXPECT_TRUE(isBlue(inkOf(image, view, &window, brace, true)));
    // This takes the bluest pixel of the box, so not even one clearly blue pixel may be in it.
    EXPECT_FALSE(isBlue(inkOf(image, view, &window, kanji, true)));
    EXPECT_TRUE(isDark(inkOf(image, view, &window, kanji))) << qPrintable(inkOf(image, view, &window, kanji).name());
    // The ruler of the real pane shows numbers: dark pixels on its grey.
    const QRect rulerBox = QRect(ruler->mapTo(&window, QPoint(0, 0)), ruler->size());
    int ink = 0;
    for (int x = rulerBox.left(); x <= rulerBox.right(); ++x)
        for (int y = rulerBox.top(); y <= rulerBox.bottom(); ++y)
            if (image.pixelColor(x, y).lightness() < 100)
                ++ink;
    EXPECT_GT(ink, 20);
    // The delegate is a local declared after the window and is destroyed before it, so the view
    // must drop it here.
    view->setDelegate(nullptr);
}
