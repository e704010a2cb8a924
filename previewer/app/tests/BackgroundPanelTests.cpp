// The background window of a document, driven through its controls: one window per document,
// Apply with everything off, the default after Apply, the figure tab's scale and clips, files
// that are refused, closing with the document, and settings that come back with the file.
#include "AppTestSupport.h"

#include "ZBBackground.h"
#include "ZBBackgroundPanel.h"
#include "ZBDocument.h"
#include "ZBDocumentController.h"
#include "ZBDrawManager.h"
#include "ZBDrawView.h"
#include "ZBFileRef.h"
#include "ZTag.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QTabWidget>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

// Compares the three channels separately and ignores alpha. With the default tolerance, 120
// matches a wanted 128 and 119 does not.
bool near(QRgb got, const QColor& want, int tolerance = 8)
{
    return std::abs(qRed(got) - want.red()) <= tolerance && std::abs(qGreen(got) - want.green()) <= tolerance &&
           std::abs(qBlue(got) - want.blue()) <= tolerance;
}

// Looks at the image pixel by pixel, so the result is in pixels of the grab, and an image without
// size gives 0.
int countNear(const QImage& image, const QColor& colour, int tolerance = 8)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += near(image.pixel(x, y), colour, tolerance);
    return n;
}

// The results of mkpath and save are not checked: a picture that can't be written is no test
// failure, since the shots are only there to be looked at.
void saveShot(const QImage& image, const QString& name)
{
    QDir().mkpath(QStringLiteral(ZB_OUTPUT_DIR "/galvora"));
    image.save(QStringLiteral(ZB_OUTPUT_DIR "/galvora/") + name);
}

// Runs a test against its own launched application, configuration folder and document folder. The
// tests work through open, openPanel, click and type, which run the event loop after acting so
// that the panel has refreshed before anything is checked.
class BackgroundPanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The default background belongs to the whole process and Apply changes it. Starting from
        // a fresh record keeps one test's Apply out of the next; the values found here go back in
        // TearDown.
        mSavedDefault = ZBBackground::defaultBackground().backgroundRec();
        ZBBackground::defaultBackground().setBackgroundRec(ZBBackgroundRec());
    }
    void TearDown() override
    {
        // Goes over a copy of the list, so that a document leaving documents() as it closes can't
        // upset the loop.
        for (ZBDocument* d : std::vector<ZBDocument*>(ZBDocument::documents()))
            d->close();
        // Lets the work queued by closing finish while the application and the temporary folders
        // still exist, as the members go only after TearDown.
        QApplication::processEvents();
        ZBBackground::defaultBackground().setBackgroundRec(mSavedDefault);
    }

    // Typesets a small two-page document under the name and shows it. Null when typesetting or
    // opening fails, so callers assert the result before using it.
    ZBDocument* open(const QString& name)
    {
        const auto dvi = typesetWithPlatex(
            mDir.path(), name,
            QStringLiteral(
                "\\documentclass{jarticle}\n\\begin{document}\n背景の試験です。\\newpage 二ページ目。\n\\end{document}\n"));
        if (!dvi)
            return nullptr;
        ZBDocument* doc = ZBDocumentController::openDocumentWithPath(*dvi, false);
        if (doc) {
            // A fixed size keeps the pixel counts taken from the grabbed page comparable with
            // their thresholds.
            doc->window()->resize(520, 640);
            doc->window()->show();
            QApplication::processEvents();
        }
        return doc;
    }

    // Opens the window by the action's name, as a menu command would. A refused action is recorded
    // without stopping, so the result may be null and callers check it.
    static ZBBackgroundPanel* openPanel(ZBDocument* doc)
    {
        EXPECT_TRUE(doc->performAction(QStringLiteral("showBackgroundInfo:"), nullptr));
        QApplication::processEvents();
        return ZBBackgroundPanel::panelForDocument(doc);
    }

    // ASSERT_TRUE leaves only this helper: with a missing control the failure is recorded with its
    // tag, but the calling test goes on.
    static void click(ZBBackgroundPanel* panel, long tag)
    {
        auto* button = qobject_cast<QAbstractButton*>(panel->ctrlWithTag(tag));
        ASSERT_TRUE(button) << tag;
        button->click();
        QApplication::processEvents();
    }

    static void type(ZBBackgroundPanel* panel, long tag, const QString& text)
    {
        auto* field = qobject_cast<QLineEdit*>(panel->ctrlWithTag(tag));
        ASSERT_TRUE(field) << tag;
        field->setText(text);
        // QLineEdit's setText does not send editingFinished, so it is sent by hand to stand for
        // the user leaving the field.
        emit field->editingFinished();
        QApplication::processEvents();
    }

    // The order matters: members are made from the top down, so the configuration folder is in
    // place before the launch reads preferences, and it is removed only after the application is
    // gone.
    TestConfigHome mHome;
    LaunchedApp mApp;
    QTemporaryDir mDir;
    ZBBackgroundRec mSavedDefault;
};

}  // namespace

TEST_F(BackgroundPanelTest, OneWindowPerDocumentAndItClosesWithTheDocument)
{
    ZBDocument* a = open("one");
    ZBDocument* b = open("two");
    ASSERT_TRUE(a && b);
    ZBBackgroundPanel* first = openPanel(a);
    ASSERT_TRUE(first);
    // Asking again for the same document gives the window it already has, so the list stays at
    // one.
    EXPECT_EQ(openPanel(a), first);
    EXPECT_EQ(ZBBackgroundPanel::panels().size(), 1u);
    EXPECT_TRUE(first->window()->isVisible());
    EXPECT_TRUE(first->window()->windowTitle().contains(QStringLiteral("one")));
    ZBBackgroundPanel* second = openPanel(b);
    EXPECT_NE(second, first);
    EXPECT_EQ(ZBBackgroundPanel::panels().size(), 2u);

    // Closing the document closes its window, applying nothing.
    qobject_cast<QCheckBox*>(second->ctrlWithTag(ZBBackgroundPanel::kDraws))->setChecked(true);
    b->close();
    QApplication::processEvents();
    EXPECT_EQ(ZBBackgroundPanel::panels().size(), 1u);
    EXPECT_EQ(ZBBackgroundPanel::panelForDocument(b), nullptr);

    // Closing the panel window leaves the list; the next open makes a new one.
    first->window()->close();
    QApplication::processEvents();
    EXPECT_TRUE(ZBBackgroundPanel::panels().empty());
    // Nothing was applied in this test, so the document's own record still has drawing off.
    EXPECT_FALSE(a->drawManager()->background()->backgroundRec().drawsBackground);
    EXPECT_TRUE(openPanel(a));
}

TEST_F(BackgroundPanelTest, ApplyWithEverythingOffSwitchesDrawingOnAndTheDefaultKeepsTheValuesOff)
{
    ZBDocument* doc = open("apply");
    ASSERT_TRUE(doc);
    // Taken before Apply as the control: it has no cyan, so the cyan counted on the page later
    // must come from the background.
    const QImage before = doc->drawView()->grabViewport();
    ZBBackgroundPanel* panel = openPanel(doc);
    ASSERT_TRUE(panel);
    // A new document's background is the default shading: three sine periods, yellow and cyan.
    EXPECT_EQ(panel->tabView()->currentIndex(), 1);
    // While no switch has been turned on by hand, Apply is to switch drawing on itself, which the
    // check of kDraws after the click confirms.
    EXPECT_TRUE(panel->forcesApply());
    EXPECT_EQ(panel->textForTag(ZBBackgroundPanel::kPageRanges), "1-2");

    // The preview, looked at: yellow at the top, cyan a sixth down.
    QImage preview = panel->shadingView()->grab().toImage();
    saveShot(preview, "background-sine-preview.png");
    ASSERT_GT(preview.height(), 60);
    // With three periods down the height, half a period is a sixth of it. Row 1 is therefore near
    // the yellow end and the row at height / 6 is at the cyan end.
    EXPECT_TRUE(near(preview.pixel(preview.width() / 2, 1), QColor(255, 255, 128), 12));
    EXPECT_TRUE(near(preview.pixel(preview.width() / 2, preview.height() / 6), QColor(0, 255, 255), 12));

    // Two periods instead: the preview follows on the next refresh.
    type(panel, ZBBackgroundPanel::kPeriod, "1");
    preview = panel->shadingView()->grab().toImage();
    // With the period set to 1, the half period lies at the middle of the height, so cyan has
    // moved there from the sixth.
    EXPECT_TRUE(near(preview.pixel(preview.width() / 2, preview.height() / 2 - 1), QColor(0, 255, 255), 12));
    // Typing changes the panel's values only; the document counts as edited from Apply on.
    EXPECT_FALSE(doc->isDocumentEdited());

    click(panel, ZBBackgroundPanel::kApply);
    EXPECT_TRUE(panel->boolForTag(ZBBackgroundPanel::kDraws));
    const ZBBackgroundRec& rec = doc->drawManager()->background()->backgroundRec();
    EXPECT_TRUE(rec.drawsBackground);
    EXPECT_EQ(rec.drawType, ZBBackgroundRec::kShading);
    EXPECT_EQ(rec.period, 1);
    EXPECT_TRUE(doc->isDocumentEdited());
    QApplication::processEvents();
    const QImage page = doc->drawView()->grabViewport();
    saveShot(page, "background-page.png");
    EXPECT_EQ(countNear(before, QColor(0, 255, 255), 30), 0);
    EXPECT_GT(countNear(page, QColor(0, 255, 255), 30), 500);
    EXPECT_GT(countNear(page, QColor(255, 255, 128), 30), 500);

    // The default took the values with drawing off and every page.
    const ZBBackgroundRec& defaults = ZBBackground::defaultBackground().backgroundRec();
    EXPECT_FALSE(defaults.drawsBackground);
    EXPECT_TRUE(defaults.drawsAllPages);
    EXPECT_EQ(defaults.period, 1);
    // A document opened after Apply starts from the new default: its period is 1 instead of three,
    // with drawing off.
    ZBDocument* next = open("next");
    ASSERT_TRUE(next);
    EXPECT_EQ(next->drawManager()->background()->backgroundRec().period, 1);
    EXPECT_FALSE(next->drawManager()->background()->backgroundRec().drawsBackground);
}

// The counterpart of the test before: one switch clicked by hand clears forcesApply, so Apply
// takes kDraws as it stands, here off, and still passes the swapped colour on.
TEST_F(BackgroundPanelTest, ASwitchTurnedOnFirstKeepsDrawingAsTheUserSetIt)
{
    ZBDocument* doc = open("swap");
    ASSERT_TRUE(doc);
    ZBBackgroundPanel* panel = openPanel(doc);
    ASSERT_TRUE(panel);
    click(panel, ZBBackgroundPanel::kSwapsCharColor);
    EXPECT_FALSE(panel->forcesApply());
    click(panel, ZBBackgroundPanel::kApply);
    EXPECT_FALSE(panel->boolForTag(ZBBackgroundPanel::kDraws));
    EXPECT_FALSE(doc->drawManager()->background()->backgroundRec().drawsBackground);
    EXPECT_TRUE(doc->drawManager()->background()->backgroundRec().swapsCharColor);
}

TEST_F(BackgroundPanelTest, FigureTabScaleClipsAndRefusedFiles)
{
    ZBDocument* doc = open("figure");
    ASSERT_TRUE(doc);
    ZBBackgroundPanel* panel = openPanel(doc);
    ASSERT_TRUE(panel);
    // Index 2 is the figure tab, 1 the shading and 0 the single colour. The events that follow let
    // the panel refresh for the new tab.
    panel->tabView()->setCurrentIndex(2);
    QApplication::processEvents();
    EXPECT_TRUE(panel->boolForTag(ZBBackgroundPanel::kOneScale));
    EXPECT_TRUE(panel->ctrlWithTag(ZBBackgroundPanel::kScaleHeight)->isHidden());
    EXPECT_EQ(panel->textForTag(ZBBackgroundPanel::kScaleWidth), "100%");

    // One scale for both: 150% gives (1.5, 1.5) on the next refresh.
    type(panel, ZBBackgroundPanel::kScaleWidth, "150%");
    type(panel, ZBBackgroundPanel::kClipTop, "30%");
    type(panel, ZBBackgroundPanel::kClipBottom, "80%");
    EXPECT_EQ(panel->background()->backgroundRec().figureScale, QSizeF(1.5, 1.5));
    EXPECT_TRUE(panel->ctrlWithTag(ZBBackgroundPanel::kScaleHeight)->isHidden());
    // 80% exceeds 1 - 0.3 - 0.01.
    EXPECT_DOUBLE_EQ(panel->background()->backgroundRec().figureCutoff[0], 0.3);
    // The limit is 0.69 here, so 0.8 is not taken and the cut stays 0. The field keeps its text,
    // which is why the value can hold later.
    EXPECT_EQ(panel->background()->backgroundRec().figureCutoff[2], 0);

    // A file that is no graphic is refused; 401 stays as it was.
    const QString notes = mDir.filePath("notes.txt");
    {
        QFile f(notes);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("no pages\n");
    }
    // The inner block above has closed the file by now, so its text is on disk when the panel
    // examines it.
    EXPECT_FALSE(panel->chooseFigureFile(ZBFileRef::fileRefWithPath(notes)));
    EXPECT_FALSE(panel->background()->figureFRef());
    EXPECT_EQ(panel->textForTag(ZBBackgroundPanel::kFigurePath), "");

    // A picture is taken and previewed.
    const QString png = mDir.filePath("図.png");
    {
        QImage picture(300, 200, QImage::Format_RGB32);
        // Red all over, then blue over the left 150 of 300 columns, so that the preview tells
        // which part of the picture it shows.
        picture.fill(QColor(200, 0, 0));
        QPainter p(&picture);
        p.fillRect(0, 0, 150, 200, QColor(0, 0, 200));
        p.end();
        ASSERT_TRUE(picture.save(png));
    }
    ASSERT_TRUE(panel->chooseFigureFile(ZBFileRef::fileRefWithPath(png)));
    EXPECT_EQ(panel->textForTag(ZBBackgroundPanel::kFigurePath), png);
    // The fields are read again at every refresh: with no cut at the low-x edge, 80% at the
    // high-x edge holds now, and the preview shows the left fifth.
    type(panel, ZBBackgroundPanel::kClipTop, "0%");
    // Without the other cut the limit is 0.99, so the 80% still standing in the field is accepted
    // without being typed again.
    EXPECT_DOUBLE_EQ(panel->background()->backgroundRec().figureCutoff[2], 0.8);
    // Taking this cut away brings the whole picture back. With 80% cut only 60 of the 300 columns
    // would remain, all blue, and the count of red below would fail.
    type(panel, ZBBackgroundPanel::kClipBottom, "0%");
    const QImage preview = panel->figureView()->grab().toImage();
    saveShot(preview, "background-figure-preview.png");
    EXPECT_GT(countNear(preview, QColor(200, 0, 0), 40), 200);
    EXPECT_GT(countNear(preview, QColor(0, 0, 200), 40), 200);

    // Dragging: a folder is refused, a file taken as it is.
    QMimeData folder, file;
    folder.setUrls({QUrl::fromLocalFile(mDir.path())});
    file.setUrls({QUrl::fromLocalFile(png)});
    // A null path is the refusal; the accepted file comes back with its path unchanged.
    EXPECT_TRUE(panel->figureView()->draggingPathForDraggingInfo({Qt::CopyAction, &folder}).isNull());
    EXPECT_EQ(panel->figureView()->draggingPathForDraggingInfo({Qt::CopyAction, &file}), png);

    // Removing the figure empties 401.
    click(panel, ZBBackgroundPanel::kRemoveFigure);
    EXPECT_FALSE(panel->background()->figureFRef());
    EXPECT_EQ(panel->textForTag(ZBBackgroundPanel::kFigurePath), "");
}

TEST_F(BackgroundPanelTest, AppliedSettingsComeBackWithTheFile)
{
    ZBDocument* doc = open("reopen");
    ASSERT_TRUE(doc);
    // Taken now because the document must not be used once it is closed, and the path is needed to
    // open the file again.
    const QString path = doc->fileRef()->filePath();
    ZBBackgroundPanel* panel = openPanel(doc);
    ASSERT_TRUE(panel);
    panel->tabView()->setCurrentIndex(0);
    QApplication::processEvents();
    panel->colorWellWithTag(ZBBackgroundPanel::kMonoColor)->setColor(QColor(0, 128, 0));
    click(panel, ZBBackgroundPanel::kAfterContents);
    click(panel, ZBBackgroundPanel::kDraws);
    panel->selectSubTag_forTag(1, ZBBackgroundPanel::kPageChoice);
    // Typed with spaces on purpose: the range comes back as "2-2" after reopening.
    type(panel, ZBBackgroundPanel::kPageRanges, "2 - 2");
    click(panel, ZBBackgroundPanel::kApply);
    // Apply changes only the open document; saving before the close is what lets the next opening
    // find the settings.
    ASSERT_TRUE(doc->saveSettings(0));
    doc->close();
    QApplication::processEvents();
    EXPECT_TRUE(ZBBackgroundPanel::panels().empty());

    ZBDocument* again = ZBDocumentController::openDocumentWithPath(path, false);
    ASSERT_TRUE(again);
    ZBBackgroundPanel* reopened = openPanel(again);
    ASSERT_TRUE(reopened);
    // The tab was not chosen in this window: it follows from the saved single-colour background,
    // where a new document shows tab 1.
    EXPECT_EQ(reopened->tabView()->currentIndex(), 0);
    EXPECT_EQ(reopened->colorWellWithTag(ZBBackgroundPanel::kMonoColor)->color(), QColor(0, 128, 0));
    EXPECT_TRUE(reopened->boolForTag(ZBBackgroundPanel::kDraws));
    EXPECT_TRUE(reopened->boolForTag(ZBBackgroundPanel::kAfterContents));
    EXPECT_EQ(reopened->selectedSubTagForTag(ZBBackgroundPanel::kPageChoice), 1);
    EXPECT_EQ(reopened->textForTag(ZBBackgroundPanel::kPageRanges), "2-2");
    // The file came back with drawing already on, so Apply has nothing to force, unlike with a new
    // document.
    EXPECT_FALSE(reopened->forcesApply());
}
