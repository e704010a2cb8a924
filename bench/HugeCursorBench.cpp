// The huge cursor of full screen moved over a page of the 300-page pLaTeX document: 100 pointer
// moves, each followed by the repaint it causes, in the previewer as built. Since the page
// view keeps what it drew, a move only copies the page back where the cursor was; the anchor
// is 100 plain blits of a viewport-sized page image. The same moves with the page drawn again
// under the cursor at every move (what the view did before it kept its drawing) run beside it.
#include "BenchReporter.h"
#include "Bundle.h"
#include "DVIBenchDocuments.h"
#include "ZApplication.h"
#include "ZBAppDelegate.h"
#include "ZBDocument.h"
#include "ZBDocumentController.h"
#include "ZBDrawManager.h"
#include "ZBDrawView.h"
#include "ZBHugeCursor.h"
#include "ZTFMFinders.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPainter>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

namespace {

constexpr int kMoves = 100;

// Filled in by main before the benchmarks run. A non-empty `error` makes every benchmark skip
// itself, so a failed setup is still reported through the normal run.
struct Shared {
    QTemporaryDir folder;
    ZBDocument* document = nullptr;
    QString error;
};
// Benchmark functions receive only their State, so they reach main's local Shared through this
// pointer.
Shared* gShared = nullptr;

// The pointer's places: a sweep over the middle of the page.
QPoint placeOfMove(const QPoint& centre, int i)
{
    // Five rows of 20 places: x runs from -110 to 99 in steps of 11, y from -30 to 22 in steps of
    // 13. Move 19 is at (99, -30) from the centre and move 20 jumps back to (-110, -17).
    return centre + QPoint((i % 20) * 11 - 110, (i / 20) * 13 - 30);
}

void moveTo(QWidget* viewport, const QPoint& local)
{
    QMouseEvent move(QEvent::MouseMove, QPointF(local), QPointF(viewport->mapToGlobal(local)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);
    // Qt merges pending updates of a widget, so the events are handled after each move. Without
    // this, the repaints of many moves could fall together into one and the count of moves would
    // mean little.
    QApplication::processEvents();
}

// The cursor's rectangle in the viewport at a pointer place.
QRect cursorRect(const QPoint& at)
{
    const ZHugeCursor& cursor = currentHugeCursor();
    // The hot spot lies on the pointer, so the image starts that far up and left; its size is
    // taken in logical pixels, as the viewport's coordinates are. One pixel more on each side
    // covers rounding. A 64 by 64 image with hot spot (10, 10) at (100, 100) gives a 66 by 66
    // rectangle from (89, 89).
    return QRect(at - cursor.hotSpot.toPoint(), cursor.image.deviceIndependentSize().toSize()).adjusted(-1, -1, 1, 1);
}

void BM_Moves(benchmark::State& state, bool drawsPage)
{
    if (!gShared || !gShared->error.isEmpty()) {
        state.SkipWithError(gShared ? gShared->error.toStdString().c_str() : "no document");
        return;
    }
    ZBDrawView* view = gShared->document->drawView();
    QWidget* viewport = view->viewport();
    const QPoint centre = viewport->rect().center();
    // Puts the pointer at the centre before timing starts, so that the first move has a known
    // place to leave.
    moveTo(viewport, centre);
    // The view's counter runs on from earlier drawing, so only the difference from here counts. It
    // is divided by the passes at the end: 200 draws in 2 passes are reported as 100 for each
    // sweep.
    const uint64_t draws = view->pageDrawCount();
    for (auto _ : state) {
        QPoint last = centre;
        for (int i = 0; i < kMoves; ++i) {
            const QPoint at = placeOfMove(centre, i);
            if (drawsPage) {
                // Both the place the cursor leaves and the one it enters are marked before the
                // event is sent, so that the repaint inside moveTo covers them together with the
                // cursor's own change.
                view->setNeedsDisplayInRect(cursorRect(last));
                view->setNeedsDisplayInRect(cursorRect(at));
            }
            moveTo(viewport, at);
            last = at;
        }
    }
    state.counters["page_draws"] = double(view->pageDrawCount() - draws) / double(state.iterations());
}

void BM_Blits(benchmark::State& state)
{
    if (!gShared || !gShared->error.isEmpty()) {
        state.SkipWithError("no document");
        return;
    }
    ZBDrawView* view = gShared->document->drawView();
    // Source and target share one format without alpha, and the Source mode below replaces pixels
    // instead of blending. Each blit is therefore a plain copy, with no conversion in the timed
    // loop.
    const QImage page = view->grabViewport().convertToFormat(QImage::Format_RGB32);
    QImage screen(page.size(), QImage::Format_RGB32);
    for (auto _ : state) {
        for (int i = 0; i < kMoves; ++i) {
            QPainter painter(&screen);
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.drawImage(QPoint(0, 0), page);
        }
        benchmark::DoNotOptimize(screen.constBits());
    }
    state.counters["width"] = page.width();
    state.counters["height"] = page.height();
}

class CursorReporter : public ZBenchReporter {
public:
    CursorReporter() : ZBenchReporter("blits") {}

protected:
    // The names looked up here must match those registered in main. A benchmark left out by a
    // filter has no entry, and its line is then left out as well. The times are seconds for a
    // whole sweep of kMoves moves, not for one move.
    void summary() override
    {
        ZBenchReporter::summary();
        const auto& s = seconds();
        if (const auto it = s.find("hugecursor/moves"); it != s.end())
            std::printf("%d moves of the huge cursor: %.1f ms (target under 300 ms)\n", kMoves, it->second * 1e3);
        if (const auto it = s.find("hugecursor/moves_drawing_the_page"); it != s.end())
            std::printf("%d moves drawing the page under the cursor: %.1f ms\n", kMoves, it->second * 1e3);
    }
};

}  // namespace

int main(int argc, char** argv)
{
    // A screen of the size the presentations are given on.
    QTemporaryDir config;
    QFile screens(config.filePath(QStringLiteral("screens.json")));
    if (screens.open(QIODevice::WriteOnly))
        screens.write(R"({"screens": [{"name": "bench", "x": 0, "y": 0, "width": 1440, "height": 900,)"
                      R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    // Closing writes out the buffered text, which the offscreen platform reads when the
    // application object below is made.
    screens.close();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + screens.fileName()).toUtf8());
    // Settings looked up under this variable come from the temporary folder, so the user's own
    // configuration neither affects the run nor is changed by it.
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    ZApplication app(argc, argv, QStringLiteral("Galvora"), 0);
    setMainBundleResourcePath(QStringLiteral(ZB_GALVORA_RESOURCE_DIR));
    auto delegate = std::make_unique<ZBAppDelegate>();
    Shared shared;
    gShared = &shared;
    // Failures from here on are only noted in `error`; main carries on to the benchmarks and the
    // clean-up.
    if (!delegate->setUpLaunch(false)) {
        shared.error = QStringLiteral("the previewer did not launch");
    } else {
        const QString dvi =
            dvibench::typesetInto(shared.folder.path(), QStringLiteral("talk"), "platex", dvibench::platexSource());
        // A failed typesetting gives an empty path, which becomes a null document and ends in the
        // same error as one that can't be opened.
        shared.document = dvi.isEmpty() ? nullptr : ZBDocumentController::openDocumentWithPath(dvi, false);
        if (!shared.document || !shared.document->drawView()) {
            shared.error = QStringLiteral("the document did not open");
        } else {
            setHugeCursorUses(true);
            shared.document->drawManager()->toggleFullScreenMode();
            // Lets the events of the switch to full screen run before the cursor is checked and
            // the viewport is measured by the benchmarks.
            QApplication::processEvents();
            if (!shared.document->drawManager()->showsFSHugeCursor())
                shared.error = QStringLiteral("the huge cursor is not shown");
        }
    }
    // Registered at run time, after the document is set up. No iteration count is fixed: each
    // benchmark repeats until it has run for at least a second.
    const auto add = [](const char* name, auto fn) {
        return benchmark::RegisterBenchmark(name, fn)->Unit(benchmark::kMillisecond)->MinTime(1.0);
    };
    add("hugecursor/blits", BM_Blits);
    add("hugecursor/moves", [](benchmark::State& s) { BM_Moves(s, false); });
    add("hugecursor/moves_drawing_the_page", [](benchmark::State& s) { BM_Moves(s, true); });
    CursorReporter reporter;
    const int result = runBenchmarks(argc, argv, reporter);
    if (shared.document) {
        // Full screen is left while the document and its draw manager are still there; the close
        // comes after.
        if (shared.document->drawManager()->isInFullScreenMode())
            shared.document->drawManager()->toggleFullScreenMode();
        shared.document->close();
    }
    QApplication::processEvents();
    releaseTFMFinders();
    return result;
}
