// The TeX documentation menu in the built editor, tried as a new user would under a window
// manager: TeX > TeX Documentation lists the documentation trees of the installed TeX, and the
// first tree's submenu lists its folders, read from the disk as it opens.
#include "MorvaneProgramTest.h"
#include "XvfbScreen.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRect>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

class FolderMenuRun : public ztest::MorvaneProgramTest {
protected:
    void SetUp() override
    {
        for (const char* tool : {"xdotool", "openbox"})
            if (QStandardPaths::findExecutable(tool).isEmpty())
                GTEST_SKIP() << tool << " is needed";
        startDisplayAndBus();
        wm.setProcessEnvironment(environment);
        wm.start(QStringLiteral("openbox"), {});
        ASSERT_TRUE(wm.waitForStarted(5000));
        QThread::msleep(500);
    }
    void TearDown() override
    {
        if (wm.state() != QProcess::NotRunning) {
            wm.terminate();
            wm.waitForFinished(3000);
        }
        stopDisplayAndBus();
    }
    QString waitForWindowNamed(const QString& name)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 20000) {
            const QString w = xdotool({"search", "--onlyvisible", "--name", name}).section('\n', 0, 0);
            if (!w.isEmpty())
                return w;
            QThread::msleep(200);
        }
        return QString();
    }
    QRect geometryOf(const QString& window)
    {
        int x = 0, y = 0, w = 0, h = 0;
        for (const QString& line : xdotool({"getwindowgeometry", "--shell", window}).split('\n')) {
            const QString value = line.section('=', 1);
            if (line.startsWith("X="))
                x = value.toInt();
            else if (line.startsWith("Y="))
                y = value.toInt();
            else if (line.startsWith("WIDTH="))
                w = value.toInt();
            else if (line.startsWith("HEIGHT="))
                h = value.toInt();
        }
        return QRect(x, y, w, h);
    }

    QProcess wm;
};

bool dark(QRgb p)
{
    return qGray(p) < 110;
}

// The runs of columns with dark ink in the rows: words, when the gaps inside a word are
// narrower than `gap`.
std::vector<std::pair<int, int>> inkRuns(const QImage& image, int top, int bottom, int left, int right, int gap)
{
    std::vector<std::pair<int, int>> runs;
    int start = -1, last = -1;
    for (int x = left; x < right; ++x) {
        bool ink = false;
        for (int y = top; y < bottom && !ink; ++y)
            ink = dark(image.pixel(x, y));
        if (!ink)
            continue;
        if (start >= 0 && x - last > gap) {
            runs.emplace_back(start, last);
            start = -1;
        }
        if (start < 0)
            start = x;
        last = x;
    }
    if (start >= 0)
        runs.emplace_back(start, last);
    return runs;
}

// The lines of text in a column band: runs of rows with pixels far from the row's own
// background (dark text on the menu, light text on the highlighted item).
int textLines(const QImage& image, const QRect& band)
{
    // A line of text is at least 4 rows high; frames and the edges of the highlight are thinner.
    int lines = 0;
    int run = 0;
    for (int y = band.top(); y <= band.bottom() + 1; ++y) {
        bool ink = false;
        if (y <= band.bottom()) {
            const int background = qGray(image.pixel(band.left(), y));
            for (int x = band.left(); x <= band.right() && !ink; ++x)
                ink = std::abs(qGray(image.pixel(x, y)) - background) > 80;
        }
        if (ink) {
            ++run;
            continue;
        }
        lines += run >= 4;
        run = 0;
    }
    return lines;
}

// The columns where the image differs from the one before in the rows: a popup that opened.
QRect changedBox(const QImage& before, const QImage& after)
{
    QRect box;
    for (int y = 0; y < after.height(); ++y)
        for (int x = 0; x < after.width(); ++x)
            if (before.pixel(x, y) != after.pixel(x, y))
                box |= QRect(x, y, 1, 1);
    return box;
}

}  // namespace

TEST_F(FolderMenuRun, TheTeXDocumentationMenuListsTheInstalledTrees)
{
    const QString texlive = QFileInfo(QStringLiteral("/usr/share/texlive/texmf-dist/doc")).canonicalFilePath();
    if (texlive.isEmpty() || !QFileInfo(QStringLiteral("/usr/share/texmf/doc")).isDir())
        GTEST_SKIP() << "the documentation trees of Debian's TeX Live are needed";
    const int treeEntries = int(QDir(texlive).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size());

    startEditor({});
    const QString window = waitForWindowNamed(QStringLiteral("Untitled"));
    ASSERT_FALSE(window.isEmpty()) << "no document window";
    xdotool({"windowactivate", "--sync", window});
    QThread::msleep(800);
    const QRect frame = geometryOf(window);
    const QImage start = screenNow();

    // The menu bar: the first band of inked rows whose words are the menu titles; the sixth
    // word is "TeX".
    int barTop = -1, barBottom = -1;
    std::vector<std::pair<int, int>> titles;
    for (int y = std::max(0, frame.top() - 40); y < frame.top() + 80 && barBottom < 0; ++y) {
        bool ink = false;
        for (int x = frame.left() + 2; x < frame.right() - 2 && !ink; ++x)
            ink = dark(start.pixel(x, y));
        if (ink && barTop < 0) {
            barTop = y;
        } else if (!ink && barTop >= 0) {
            titles = inkRuns(start, barTop, y, frame.left() + 2, frame.right() - 2, 6);
            if (titles.size() >= 8)
                barBottom = y;
            else
                barTop = -1;
        }
    }
    ASSERT_GE(barBottom, 0) << "no menu bar";
    const int texX = (titles[5].first + titles[5].second) / 2;
    const int texY = (barTop + barBottom) / 2;
    xdotool({"mousemove", "--sync", QString::number(texX), QString::number(texY)});
    xdotool({"click", "1"});
    QThread::msleep(700);
    const QImage texMenu = screenNow();
    const QRect texBox = changedBox(start, texMenu);
    ASSERT_GT(texBox.height(), 100) << "the TeX menu did not open";

    // Its last item, TeX Documentation, opens the submenu of the trees.
    xdotool({"key", "Up"});
    QThread::msleep(300);
    xdotool({"key", "Right"});
    QThread::msleep(900);
    const QImage trees = screenNow();
    QDir().mkpath(QStringLiteral(ZB_OUTPUT_DIR));
    trees.save(QStringLiteral(ZB_OUTPUT_DIR "/morvane-texdoc-menu.png"));
    QRect treeBox = changedBox(texMenu, trees);
    treeBox = treeBox.intersected(QRect(texBox.right() + 1, 0, trees.width(), trees.height()));
    ASSERT_GT(treeBox.width(), 60) << "no submenu of the trees";
    // Two trees, no recent files yet: two lines of text.
    EXPECT_EQ(textLines(trees, treeBox.adjusted(4, 3, -4, -3)), 2);

    // TeX Live's tree, entered, is read from the disk: one line per entry of the tree.
    xdotool({"key", "Down"});
    QThread::msleep(300);
    xdotool({"key", "Right"});
    QThread::msleep(900);
    const QImage tree = screenNow();
    tree.save(QStringLiteral(ZB_OUTPUT_DIR "/morvane-texdoc-tree.png"));
    QRect folderBox = changedBox(trees, tree);
    folderBox = folderBox.intersected(QRect(treeBox.right() + 1, 0, tree.width(), tree.height()));
    ASSERT_GT(folderBox.height(), 100) << "the tree's submenu did not open";
    EXPECT_EQ(textLines(tree, folderBox.adjusted(4, 3, -4, -3)), treeEntries);

    xdotool({"key", "Escape"});
    xdotool({"key", "Escape"});
    xdotool({"key", "Escape"});
}
