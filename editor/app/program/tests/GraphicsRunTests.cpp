// The built editor under Xvfb showing a styled document's graphics: a PDF page made by the
// real ptex and dvipdfmx, an EPS, a PNG, a JPEG, a TIFF and a PICT, each in its own colour,
// and one graphic whose file is gone.
#include "MorvaneProgramTest.h"
#include "RunTestPaths.h"
#include "XvfbScreen.h"

#include "../../../editview/tests/GraphicsTestFiles.h"
#include "ZBFileRef.h"
#include "ZBGraphicsSoup.h"
#include "ZBEncoding.h"
#include "ZResourceFork.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>

using namespace gtest_files;

namespace {

class GraphicsRun : public ztest::MorvaneProgramTest {
protected:
    void SetUp() override
    {
        startDisplayAndBus();
        if (HasFatalFailure())
            return;
        QDir().mkpath(dir.filePath("paper"));
    }
    QString path(const QString& name) const { return dir.filePath("paper/" + name); }

    // A one-page PDF of the size, filled with the colour, typeset by ptex and dvipdfmx.
    bool typesetPdf(const QString& name, int width, int height, const QColor& color)
    {
        const QString source = QStringLiteral("\\special{papersize=%1pt,%2pt}\\hoffset-1in\\voffset-1in\\nopagenumbers"
                                              "\\parindent0pt\\topskip0pt\\hsize%1pt\\vsize%2pt\n"
                                              "\\special{color push rgb %3 %4 %5}\\vrule width%1pt height%2pt depth0pt"
                                              "\\special{color pop}\\bye\n")
                                   .arg(width)
                                   .arg(height)
                                   .arg(color.redF())
                                   .arg(color.greenF())
                                   .arg(color.blueF());
        const QString stem = QFileInfo(name).completeBaseName();
        ztest::writeFile(dir.filePath(stem + ".tex"), source.toLatin1());
        const auto run = [&](const QString& program, const QStringList& args) {
            QProcess p;
            p.setWorkingDirectory(dir.path());
            p.start(program, args);
            return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
        };
        return run("ptex", {"-interaction=batchmode", stem + ".tex"}) &&
               run("dvipdfmx", {"-q", "-o", path(name), stem + ".dvi"});
    }
};

// One graphics chunk of the 'SOUP' stream an older version wrote: the graphic at the text
// position, naming its file by its Pascal name, in the big-endian form of the file.
QByteArray soupChunk(int position, const QByteArray& fileName)
{
    QByteArray record(200, '\0');
    initGraphicsSoupRecordDefault(record.data());
    record[36] = char(fileName.size());
    std::memcpy(record.data() + 37, fileName.constData(), size_t(fileName.size()));
    swapGraphicsSoupRecord(record.data(), record.size());
    QByteArray chunk(24, '\0');
    qToBigEndian<int32_t>(position, chunk.data());
    qToBigEndian<uint32_t>(kGraphicsChunkType, chunk.data() + 4);
    qToBigEndian<int32_t>(int32_t(record.size()), chunk.data() + 12);
    return chunk + record;
}

// A styled document "Figures: ? ? ... end" whose graphics are the named files.
bool writeStyledDocument(const QString& paper, const std::vector<QByteArray>& files)
{
    QByteArray text("Figures: ");
    QByteArray soup;
    for (const QByteArray& name : files) {
        soup += soupChunk(text.size(), name);
        text += "? ";
    }
    text += "end\n";
    ztest::writeFile(paper, text);
    QByteArray styl(2 + 20, '\0');
    const int16_t runs = 1, size = 12;
    std::memcpy(styl.data(), &runs, 2);
    std::memcpy(styl.data() + 2 + 12, &size, 2);
    ZBFileRefPtr file = ZBFileRef::fileRefWithPath(paper);
    if (!file->addResFork())
        return false;
    StResourceFile fork(file, 3);
    return fork.isOpen() && replaceResource(styl, fourCharCode("styl"), 128) &&
           replaceResource(soup, fourCharCode("SOUP"), 128);
}

// The menu bar and toolbar of the window, which sits at the screen's corner: their icons have
// colours of their own, so the graphics are looked for below them.
constexpr int kBelowToolbar = 56;

// The bounds of the pixels near the colour.
QRect areaOf(const QImage& screen, const QColor& color, int* count = nullptr)
{
    QRect area;
    int n = 0;
    for (int y = kBelowToolbar; y < screen.height(); ++y)
        for (int x = 0; x < screen.width(); ++x)
            if (near(screen.pixelColor(x, y), color, 30)) {
                area |= QRect(x, y, 1, 1);
                ++n;
            }
    if (count)
        *count = n;
    return area;
}

}  // namespace

TEST_F(GraphicsRun, EachKindOfGraphicDrawsAtItsPlaceAndAMissingOneShowsItsBox)
{
    struct Kind {
        const char* name;
        QColor color;
    };
    const std::vector<Kind> kinds = {
        // clang-format off
        {"magenta.pdf", QColor(200, 0, 200)}, {"cyan.eps", QColor(0, 190, 200)},
        {"red.png", QColor(220, 30, 30)},      {"green.jpg", QColor(30, 170, 40)},
        {"blue.tiff", QColor(30, 60, 220)},    {"orange.pict", QColor(250, 150, 0)},
        // clang-format on
    };
    ASSERT_TRUE(typesetPdf(kinds[0].name, 60, 40, kinds[0].color)) << "ptex or dvipdfmx failed";
    writeEps(path(kinds[1].name), 60, 40, kinds[1].color);
    for (int k = 2; k < 5; ++k)
        writeBitmap(path(kinds[k].name), 60, 40, kinds[k].color);
    writePict(path(kinds[5].name), 60, 40, kinds[5].color);

    // "Figures: ? ? ? ? ? ? ? end": six graphics and a seventh whose file does not exist.
    QByteArray text("Figures: ");
    QByteArray soup;
    for (const Kind& k : kinds) {
        soup += soupChunk(text.size(), k.name);
        text += "? ";
    }
    soup += soupChunk(text.size(), "gone.png");
    text += "? end\n";
    const QString paper = ztest::writeFile(path("figures.tex"), text);
    QByteArray styl(2 + 20, '\0');
    const int16_t runs = 1, size = 12;
    std::memcpy(styl.data(), &runs, 2);
    std::memcpy(styl.data() + 2 + 12, &size, 2);
    {
        ZBFileRefPtr file = ZBFileRef::fileRefWithPath(paper);
        ASSERT_TRUE(file->addResFork());
        StResourceFile fork(file, 3);
        ASSERT_TRUE(fork.isOpen());
        ASSERT_TRUE(replaceResource(styl, fourCharCode("styl"), 128));
        ASSERT_TRUE(replaceResource(soup, fourCharCode("SOUP"), 128));
    }

    editor = std::make_unique<QProcess>();
    editor->setProcessEnvironment(environment);
    editor->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    editor->start(kBin + "/Morvane", {paper});
    ASSERT_TRUE(editor->waitForStarted(5000));

    // Waits until every colour is on the screen (the EPS goes through Ghostscript first).
    const QString fb = dir.filePath("fb/Xvfb_screen0");
    std::vector<QRect> boxes(kinds.size());
    std::vector<int> counts(kinds.size());
    QImage screen;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 30000) {
        QThread::msleep(400);
        screen = ztest::readXvfbScreen(fb);
        if (screen.isNull())
            continue;
        std::fill(boxes.begin(), boxes.end(), QRect());
        std::fill(counts.begin(), counts.end(), 0);
        for (int y = kBelowToolbar; y < screen.height(); ++y)
            for (int x = 0; x < screen.width(); ++x) {
                const QColor c = screen.pixelColor(x, y);
                for (size_t k = 0; k < kinds.size(); ++k)
                    if (near(c, kinds[k].color, 30)) {
                        boxes[k] |= QRect(x, y, 1, 1);
                        ++counts[k];
                    }
            }
        if (std::all_of(counts.begin(), counts.end(), [](int n) { return n >= 60 * 40; }))
            break;
    }
    ASSERT_FALSE(screen.isNull());
    const QString shot = QStringLiteral(ZB_OUTPUT_DIR "/morvane-graphics-cells.png");
    screen.save(shot);
    std::printf("picture: %s\n", qPrintable(shot));

    // Each graphic a solid block of at least its 60 x 40 points, in the order of the text: to
    // the right of the one before on its line, or on a line below it.
    for (size_t k = 0; k < kinds.size(); ++k) {
        EXPECT_GE(counts[k], 60 * 40) << kinds[k].name;
        EXPECT_GE(boxes[k].width(), 60) << kinds[k].name;
        EXPECT_GE(boxes[k].height(), 40) << kinds[k].name;
        // Solid: the block is filled, not a scatter of pixels of that colour.
        EXPECT_GT(counts[k], boxes[k].width() * boxes[k].height() * 8 / 10) << kinds[k].name;
        if (k > 0) {
            const QRect& before = boxes[k - 1];
            const bool sameLine = boxes[k].top() < before.bottom() && before.top() < boxes[k].bottom();
            EXPECT_TRUE(sameLine ? boxes[k].left() > before.right() : boxes[k].top() > before.bottom())
                << kinds[k].name;
        }
    }
    // The missing graphic: a grey frame below or after the last one, with its name inside.
    const QRect& last = boxes.back();
    QRect frame;
    for (int y = last.top(); y < screen.height(); ++y)
        for (int x = boxes.front().left() - 100; x < screen.width(); ++x) {
            if (x < 0 || (y <= last.bottom() && x <= last.right()))
                continue;
            if (screen.pixelColor(x, y) == QColor(128, 128, 128))
                frame |= QRect(x, y, 1, 1);
        }
    std::printf("missing graphic's frame: %d,%d %dx%d\n", frame.x(), frame.y(), frame.width(), frame.height());
    ASSERT_GT(frame.width(), 40) << "no grey frame for the missing graphic";
    ASSERT_GT(frame.height(), 20) << "no grey frame for the missing graphic";
    int ink = 0;
    for (int y = frame.top() + 3; y < frame.bottom() - 2; ++y)
        for (int x = frame.left() + 3; x < frame.right() - 2; ++x)
            if (screen.pixelColor(x, y).lightness() < 100)
                ++ink;
    EXPECT_GT(ink, 40) << "no name in the missing graphic's box";
}

// A new user double-clicks a graphic, which opens its info; selects both graphics, sets 50 %
// in the panel and applies; then undoes it in the document.
TEST_F(GraphicsRun, TheInfoPanelScalesTwoGraphicsAndTheDocumentUndoesIt)
{
    if (!QFileInfo::exists(QStringLiteral("/usr/bin/xdotool")))
        GTEST_SKIP() << "xdotool is not installed";
    const auto xdotool = [&](const QStringList& args) {
        QProcess p;
        p.setProcessEnvironment(environment);
        p.start(QStringLiteral("/usr/bin/xdotool"), args);
        p.waitForFinished(15000);
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    };
    const QColor red(220, 30, 30), green(30, 170, 40);
    writeBitmap(path("red.png"), 120, 60, red);
    writeBitmap(path("green.png"), 120, 60, green);
    const QString paper = path("panel.tex");
    ASSERT_TRUE(writeStyledDocument(paper, {"red.png", "green.png"}));

    editor = std::make_unique<QProcess>();
    editor->setProcessEnvironment(environment);
    editor->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    editor->start(kBin + "/Morvane", {paper});
    ASSERT_TRUE(editor->waitForStarted(5000));
    const QString fb = dir.filePath("fb/Xvfb_screen0");
    // Waits until both graphics show, then returns their areas.
    const auto waitForGraphics = [&](const char* shotName, const std::function<bool(QRect, QRect)>& done) {
        QImage screen;
        QRect r, g;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 20000) {
            QThread::msleep(300);
            screen = ztest::readXvfbScreen(fb);
            if (screen.isNull())
                continue;
            r = areaOf(screen, red);
            g = areaOf(screen, green);
            if (done(r, g))
                break;
        }
        screen.save(QStringLiteral(ZB_OUTPUT_DIR "/") + QLatin1String(shotName));
        return std::make_pair(r, g);
    };
    const std::pair<QRect, QRect> shown0 = waitForGraphics(
        "morvane-graphics-panel-0.png", [](QRect r, QRect g) { return r.width() >= 120 && g.width() >= 120; });
    // Plain variables, not a structured binding: the lambdas below capture them.
    const QRect red0 = shown0.first, green0 = shown0.second;
    ASSERT_GE(red0.width(), 120);
    ASSERT_GE(green0.width(), 120);

    const QString window = xdotool({"search", "--sync", "--onlyvisible", "--name", "panel.tex"}).section('\n', 0, 0);
    ASSERT_FALSE(window.isEmpty());
    const auto windowGeometry = [&](const QString& id) {
        int x = 0, y = 0, w = 0, h = 0;
        for (const QString& line : xdotool({"getwindowgeometry", "--shell", id}).split('\n')) {
            const int value = line.section('=', 1).toInt();
            if (line.startsWith("X="))
                x = value;
            else if (line.startsWith("Y="))
                y = value;
            else if (line.startsWith("WIDTH="))
                w = value;
            else if (line.startsWith("HEIGHT="))
                h = value;
        }
        return QRect(x, y, w, h);
    };
    // An old styled file brings the old-encoding sheet a moment after it opens (a grey panel
    // over the text below the graphics): cancelled, the file stays as it is.
    // The sheet's frame on the screen (empty while none shows): the rows of plain grey.
    const auto sheetFrame = [&] {
        const QImage screen = ztest::readXvfbScreen(fb);
        const int below = std::max(red0.bottom(), green0.bottom()) + 40;
        const auto isGrey = [&](int x, int y) {
            const QColor c = screen.pixelColor(x, y);
            return c.lightness() > 225 && c.lightness() < 245 && c.saturation() < 10;
        };
        QRect frame;
        for (int y = below; y < screen.height(); ++y) {
            int grey = 0;
            for (int x = red0.left(); x < green0.right(); ++x)
                grey += isGrey(x, y) ? 1 : 0;
            if (grey <= (green0.right() - red0.left()) * 8 / 10)
                continue;
            int left = red0.left(), right = green0.right();
            while (left > 0 && isGrey(left - 1, y))
                --left;
            while (right + 1 < screen.width() && isGrey(right + 1, y))
                ++right;
            frame |= QRect(left, y, right - left + 1, 1);
        }
        return frame;
    };
    const auto sheetShows = [&] { return sheetFrame().height() > 100; };
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 5000 && !sheetShows())
        QThread::msleep(250);
    if (sheetShows()) {
        // Cancel, left of the default button at the sheet's bottom right.
        const QRect frame = sheetFrame();
        xdotool({"mousemove", QString::number(frame.right() - 138), QString::number(frame.bottom() - 22)});
        xdotool({"click", "1"});
        t.restart();
        while (t.elapsed() < 5000 && sheetShows())
            QThread::msleep(250);
    }
    EXPECT_FALSE(sheetShows()) << "the old-encoding sheet stayed";
    ztest::readXvfbScreen(fb).save(QStringLiteral(ZB_OUTPUT_DIR "/morvane-graphics-panel-0b.png"));
    xdotool({"windowfocus", "--sync", window});
    // The double click on the red graphic opens the panel on it.
    xdotool({"mousemove", QString::number(red0.center().x()), QString::number(red0.center().y())});
    xdotool({"click", "--repeat", "2", "--delay", "80", "1"});
    QString panel;
    t.restart();
    while (panel.isEmpty() && t.elapsed() < 10000) {
        QThread::msleep(200);
        panel = xdotool({"search", "--onlyvisible", "--name", "^Graphics Info$"}).section('\n', 0, 0);
    }
    ASSERT_FALSE(panel.isEmpty()) << "a double click on a graphic opened no Graphics Info panel";
    // Beside the document, as a user would put it.
    xdotool({"windowmove", "--sync", panel, "560", "60"});
    QThread::msleep(500);
    ztest::readXvfbScreen(fb).save(QStringLiteral(ZB_OUTPUT_DIR "/morvane-graphics-panel-1.png"));

    // Both graphics selected; 50 % typed into the scale field and applied.
    xdotool({"windowfocus", "--sync", window});
    xdotool({"key", "--clearmodifiers", "ctrl+a"});
    QThread::msleep(500);
    // The panel's fields from its geometry: the scale field is the fourth row's, the Apply
    // button at the bottom right.
    const QRect panelFrame = windowGeometry(panel);
    const int px = panelFrame.x(), py = panelFrame.y(), pw = panelFrame.width(), ph = panelFrame.height();
    ASSERT_GT(pw, 200);
    ASSERT_GT(ph, 200);
    ztest::readXvfbScreen(fb).save(QStringLiteral(ZB_OUTPUT_DIR "/morvane-graphics-panel-2.png"));
    xdotool({"windowfocus", "--sync", panel});
    xdotool({"mousemove", QString::number(px + pw * 35 / 100), QString::number(py + ph * 165 / 298)});
    xdotool({"click", "--repeat", "3", "--delay", "60", "1"});
    xdotool({"key", "--clearmodifiers", "ctrl+a"});
    xdotool({"type", "--delay", "40", "50"});
    xdotool({"mousemove", QString::number(px + pw * 3 / 4), QString::number(py + ph * 275 / 298)});
    xdotool({"click", "1"});
    const auto [red1, green1] = waitForGraphics("morvane-graphics-panel-3.png", [&](QRect r, QRect g) {
        return r.width() > 0 && r.width() < red0.width() * 3 / 4 && g.width() > 0 && g.width() < green0.width() * 3 / 4;
    });
    EXPECT_NEAR(red1.width(), red0.width() / 2.0, 4);
    EXPECT_NEAR(red1.height(), red0.height() / 2.0, 4);
    EXPECT_NEAR(green1.width(), green0.width() / 2.0, 4);

    // One undo in the document brings both back to their size.
    xdotool({"windowfocus", "--sync", window});
    xdotool({"key", "--clearmodifiers", "ctrl+z"});
    const auto [red2, green2] = waitForGraphics("morvane-graphics-panel-4.png", [&](QRect r, QRect g) {
        return r.width() >= red0.width() && g.width() >= green0.width();
    });
    EXPECT_EQ(red2.size(), red0.size());
    EXPECT_EQ(green2.size(), green0.size());
}
