// The toolbar's index and marker menus as a new user meets them in the built editor under
// Xvfb: the index menu pops up at its button listing the source's sections, a paragraph is
// marked from the marker menu, and the marker menu then lists the mark.
#include "MorvaneProgramTest.h"
#include "RunTestPaths.h"
#include "XvfbScreen.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <vector>

namespace {

class ButtonMenuRun : public ztest::MorvaneProgramTest {
protected:
    // The popped-up menu: the rectangle of its grey frame, found from the top border below its
    // button at `x`, and the rows of text (bands of dark ink) within it.
    struct Popup {
        QRect bounds;
        int textRows = 0;
    };
    static Popup popupBelow(const QImage& screen, int x, int top)
    {
        const auto frameGrey = [&](int px, int py) {
            if (!screen.rect().contains(px, py))
                return false;
            const QRgb c = screen.pixel(px, py);
            return qRed(c) == qGreen(c) && qGreen(c) == qBlue(c) && qGray(c) >= 130 && qGray(c) <= 170;
        };
        Popup p;
        int y = top;
        while (y < top + 20 && !frameGrey(x, y))
            ++y;
        if (!frameGrey(x, y))
            return p;
        int left = x, right = x, bottom = y;
        while (frameGrey(left - 1, y))
            --left;
        while (frameGrey(right + 1, y))
            ++right;
        while (frameGrey(left, bottom + 1))
            ++bottom;
        if (right - left < 40 || bottom - y < 15)
            return p;
        p.bounds = QRect(QPoint(left, y), QPoint(right, bottom));
        // Rows of text are bands at least four pixels high; the separator is a thin line.
        int band = 0;
        for (int row = y + 1; row <= bottom; ++row) {
            int ink = 0;
            for (int col = left + 1; row < bottom && col < right; ++col)
                ink += qGray(screen.pixel(col, row)) < 110 ? 1 : 0;
            if (ink > 0) {
                ++band;
                continue;
            }
            if (band >= 4)
                ++p.textRows;
            band = 0;
        }
        return p;
    }
    // The red check marks drawn in the ruler beside marked paragraphs.
    static int rulerMarkPixels(const QImage& screen, const QRect& frame)
    {
        int n = 0;
        for (int y = frame.top() + 50; y < frame.bottom(); ++y)
            for (int x = frame.left(); x < frame.left() + 20; ++x) {
                const QRgb c = screen.pixel(x, y);
                n += qRed(c) > 200 && qGreen(c) < 140 && qBlue(c) < 160 ? 1 : 0;
            }
        return n;
    }
    // Clicks at a point of the window and returns the screen once it has settled.
    QImage clickAt(const QString& window, int x, int y)
    {
        xdotool({"mousemove", "--window", window, QString::number(x), QString::number(y)});
        xdotool({"click", "1"});
        // The pointer out of the way (the frame buffer shows it).
        xdotool({"mousemove", "1000", "740"});
        QThread::msleep(1200);
        return screenNow();
    }
    bool quit()
    {
        QProcess p;
        p.setProcessEnvironment(environment);
        p.start(kBin + "/aesend", {"-t", "10", "mRvn", "aevt", "quit"});
        p.waitForFinished(15000);
        return editor->waitForFinished(20000) && editor->exitStatus() == QProcess::NormalExit;
    }
    void escape()
    {
        xdotool({"key", "Escape"});
        QThread::msleep(600);
    }
};

// Where a toolbar item's button stands in the window: the toolbar holds the default items
// from the left (the jump buttons, the scale, the marker, index, reference and variety menus).
struct ItemPlace {
    int x;
    int y;
};
const ItemPlace kMarkerButton{150, 35};
const ItemPlace kIndexButton{178, 35};

TEST_F(ButtonMenuRun, ANewUserPopsUpTheIndexMenuAndMarksAParagraphFromTheMarkerMenu)
{
    if (!QFileInfo::exists(QStringLiteral("/usr/bin/xdotool")))
        GTEST_SKIP() << "xdotool is not installed";
    const QString file = dir.filePath("work/chapters.tex");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("\\documentclass{jsarticle}\n\\begin{document}\n"
                               "\\section{はじめに}\n吾輩は猫である。\n"
                               "\\section{名前}\n名前はまだ無い。\n"
                               "\\subsection{生まれ}\nどこで生れたかとんと見当がつかぬ。\n"
                               "\\end{document}\n")
                    .toUtf8());
    }
    freshProfile();
    startEditor({file});
    // The start-up advice of a new user first: Return turns the recommended settings on.
    const QString advice = waitForWindowNamed(QStringLiteral("^Recommended Settings$"), 20000);
    ASSERT_FALSE(advice.isEmpty()) << "no start-up advice";
    xdotool({"windowfocus", "--sync", advice});
    xdotool({"key", "--clearmodifiers", "Return"});
    const QString window = waitForWindowNamed(QStringLiteral("chapters.tex"));
    ASSERT_FALSE(window.isEmpty());
    xdotool({"windowraise", window});
    xdotool({"windowfocus", "--sync", window});
    QThread::msleep(2000);
    const QRect frame = frameOf(window);
    const QImage base = screenNow();
    base.save(QStringLiteral(ZB_OUTPUT_DIR "/morvane-buttonmenus-window.png"));
    // The index menu at its button, below it: one item for each of the three section lines.
    const ItemPlace index = kIndexButton;
    const QImage indexShown = clickAt(window, index.x, index.y);
    indexShown.save(QStringLiteral(ZB_OUTPUT_DIR "/morvane-index-menu.png"));
    const Popup indexMenu = popupBelow(indexShown, frame.left() + index.x + 10, frame.top() + 46);
    ASSERT_FALSE(indexMenu.bounds.isEmpty()) << "the index menu did not pop up";
    EXPECT_GT(indexMenu.bounds.height(), 60);
    EXPECT_LT(indexMenu.bounds.top(), frame.top() + 60) << "the menu is not just below its button";
    EXPECT_LT(std::abs(indexMenu.bounds.left() - (frame.left() + index.x)), 20) << "the menu is not at its button";
    // The three section lines below the static item (which is grey while no window takes
    // its action).
    EXPECT_GE(indexMenu.textRows, 3);
    EXPECT_LE(indexMenu.textRows, 4);
    // Choosing the second section selects its line in the text.
    xdotool({"key", "Down", "Down", "Return"});
    QThread::msleep(800);
    const QImage jumped = screenNow();
    jumped.save(QStringLiteral(ZB_OUTPUT_DIR "/morvane-index-jumped.png"));
    int selected = 0;
    for (int y = frame.top() + 50; y < frame.bottom() - 10; ++y)
        for (int x = frame.left() + 36; x < frame.left() + 480; ++x) {
            const QRgb c = jumped.pixel(x, y);
            selected += c != base.pixel(x, y) && qBlue(c) > 150 && qBlue(c) - qRed(c) > 60 && qGreen(c) > 90 ? 1 : 0;
        }
    EXPECT_GT(selected, 200) << "the chosen section is not selected";

    // The marker menu holds only its static item for a new user's source.
    const ItemPlace marker = kMarkerButton;
    const QImage emptyMarker = clickAt(window, marker.x, marker.y);
    const Popup emptyMenu = popupBelow(emptyMarker, frame.left() + marker.x + 10, frame.top() + 46);
    ASSERT_FALSE(emptyMenu.bounds.isEmpty()) << "the marker menu did not pop up";
    EXPECT_EQ(emptyMenu.textRows, 1);
    // "Mark Paragraph…" marks the paragraph of the caret (the chosen section line).
    xdotool({"key", "Down", "Return"});
    QThread::msleep(800);
    const QImage marked = screenNow();
    EXPECT_GT(rulerMarkPixels(marked, frame), 20) << "the ruler shows no mark";
    const QImage markerShown = clickAt(window, marker.x, marker.y);
    markerShown.save(QStringLiteral(ZB_OUTPUT_DIR "/morvane-marker-menu.png"));
    const Popup markerMenu = popupBelow(markerShown, frame.left() + marker.x + 10, frame.top() + 46);
    ASSERT_FALSE(markerMenu.bounds.isEmpty()) << "the marker menu did not pop up again";
    EXPECT_EQ(markerMenu.textRows, 2) << "the mark is not listed";
    EXPECT_GT(markerMenu.bounds.height(), emptyMenu.bounds.height());
    escape();

    // The mark goes with the file: saved, and listed again after quit and launch.
    xdotool({"key", "--clearmodifiers", "ctrl+s"});
    QThread::msleep(1500);
    ASSERT_TRUE(quit());
    startEditor({file});
    const QString again = waitForWindowNamed(QStringLiteral("chapters.tex"));
    ASSERT_FALSE(again.isEmpty());
    xdotool({"windowraise", again});
    xdotool({"windowfocus", "--sync", again});
    QThread::msleep(2000);
    EXPECT_GT(rulerMarkPixels(screenNow(), frame), 20) << "the ruler shows no mark after reopening";
    const QImage markerAgain = clickAt(again, marker.x, marker.y);
    markerAgain.save(QStringLiteral(ZB_OUTPUT_DIR "/morvane-marker-menu-reopened.png"));
    const Popup reopenedMenu = popupBelow(markerAgain, frame.left() + marker.x + 10, frame.top() + 46);
    EXPECT_EQ(reopenedMenu.textRows, markerMenu.textRows) << "the mark did not come back";
    escape();
    ASSERT_TRUE(quit());
}

}  // namespace
