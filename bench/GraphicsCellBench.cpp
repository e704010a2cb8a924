// Graphics cells of the edit view: the first draw of a cell of a typeset PDF page at its
// displayed size (half size, on a 96-dpi screen), from a new cell that opens the file,
// against the command-line rasteriser making a bitmap of that page at the same size; and a
// page down over 40 cells whose bitmaps are already made.
#include "BenchReporter.h"
#include "PDFFigure.h"
#include "GraphicsContext.h"
#include "ZBEditView.h"
#include "ZBEditViewDelegate.h"
#include "ZBGraphicsCell.h"
#include "ZAttrString.h"
#include "ZKitCGContext.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScrollBar>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {
constexpr double kScreenDPI = 96;
constexpr double kScale = 0.5;

QTemporaryDir& folder()
{
    return zbench::benchFolder();
}
bool run(const QString& program, const QStringList& args)
{
    return zbench::runInBenchFolder(program, args);
}

// One A4 page of Japanese text, a formula and ruled boxes, as a figure made by pLaTeX.
QString makePDF()
{
    QString tex = QStringLiteral("\\documentclass{jarticle}\\pagestyle{empty}\\begin{document}\n"
                                 "\\section{図の例}\n");
    for (int i = 0; i < 14; ++i)
        tex += QStringLiteral("日本語の文章を組版する。漢字と仮名とカタカナ、$\\int_0^1 x^2\\,dx=\\frac13$ の式。"
                              "\\fbox{\\rule{%1mm}{4mm}}\n\n")
                   .arg(10 + i * 3);
    tex += QStringLiteral("\\end{document}\n");
    return zbench::typesetPDF(QStringLiteral("figure"), tex);
}

const QString& pdfPath()
{
    static const QString path = makePDF();
    return path;
}

ZBFileRefPtr docFile()
{
    static const ZBFileRefPtr doc = ZBFileRef::fileRefWithPath(folder().filePath("paper.tex"));
    return doc;
}

ZAttachmentPtr newCell(double scale)
{
    const QString options = QStringLiteral("Scale={%1,%1}").arg(scale);
    return graphicsAttachmentWithFile(ZBFileRef::fileRefWithPath(pdfPath()), docFile(), options);
}

// The cell's displayed size in the screen's pixels.
QSize displayedPixels(ZBGraphicsCell* cell)
{
    const QSizeF points = cell->cellSize(true);
    return QSize(int(std::ceil(points.width() * kScreenDPI / 72)), int(std::ceil(points.height() * kScreenDPI / 72)));
}

void BM_FirstDrawCell(benchmark::State& state)
{
    if (pdfPath().isEmpty()) {
        state.SkipWithError("the figure PDF could not be made");
        return;
    }
    double tOpen = 0, tDraw = 0;
    for (auto _ : state) {
        // The cell made from the file (its size read), then its first draw.
        QElapsedTimer probe;
        probe.start();
        const ZAttachmentPtr a = newCell(kScale);
        tOpen += probe.nsecsElapsed() / 1e6;
        probe.restart();
        ZBGraphicsCell* cell = graphicsCellOfAttachment_(a);
        if (!cell) {
            state.SkipWithError("no cell for the PDF");
            return;
        }
        const QSize pixels = displayedPixels(cell);
        zkit::ZBitmapContext bitmap;
        bitmap.create(uint64_t(pixels.width()), uint64_t(pixels.height()));
        bitmap.cgContext()->scale(kScreenDPI / 72, kScreenDPI / 72);
        cell->drawWithFrame_inView(bitmap.cgContext(), QRectF(QPointF(0, 0), cell->cellSize(true)), 12);
        if (!cell->cgCache())
            state.SkipWithError("the cell was not drawn");
        tDraw += probe.nsecsElapsed() / 1e6;
        benchmark::DoNotOptimize(bitmap.createImage());
    }
    state.counters["open_ms"] = tOpen / double(state.iterations());
    state.counters["draw_ms"] = tDraw / double(state.iterations());
}

void BM_Pdftoppm(benchmark::State& state)
{
    if (pdfPath().isEmpty()) {
        state.SkipWithError("the figure PDF could not be made");
        return;
    }
    ZBGraphicsCell* cell = graphicsCellOfAttachment_(newCell(kScale));
    const QSize pixels = cell ? displayedPixels(cell) : QSize(400, 560);
    const QString longest = QString::number(std::max(pixels.width(), pixels.height()));
    for (auto _ : state)
        if (!run("pdftoppm", {"-scale-to", longest, "-f", "1", "-l", "1", "-png", pdfPath(), "out"}))
            state.SkipWithError("pdftoppm failed");
}

struct Delegate : ZBEditViewDelegate {
    ZBFileRefPtr docFRef() const override { return docFile(); }
};

// 40 paragraphs, each a line of text and a cell of the figure at a fifth of its size.
void BM_PageDownOverCells(benchmark::State& state)
{
    if (pdfPath().isEmpty()) {
        state.SkipWithError("the figure PDF could not be made");
        return;
    }
    ZAttrString text;
    for (int i = 0; i < 40; ++i) {
        text.append(ZAttrString(QStringLiteral("図%1：組版した頁の縮小。\n").arg(i + 1)));
        text.append(ZAttrString(QString(QChar(0xFFFC)), PlistDict{{ZAttr::GraphicsCell, PlistValue(newCell(0.2))}}));
        text.append(ZAttrString(QStringLiteral("\n")));
    }
    Delegate delegate;
    ZBEditView view;
    view.setDelegate(&delegate);
    view.setupInitialStatus();
    view.resize(800, 1000);
    view.show();
    view.useAttributedString_monoStyledFlag(&text, 0);
    QApplication::processEvents();
    QScrollBar* bar = view.verticalScrollBar();
    // Once through, so that every cell has made its bitmap.
    for (bar->setValue(0); bar->value() < bar->maximum(); bar->triggerAction(QAbstractSlider::SliderPageStepAdd))
        view.viewport()->repaint();
    view.viewport()->repaint();
    bar->setValue(0);
    view.viewport()->repaint();
    double worst = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        if (bar->value() >= bar->maximum())
            bar->setValue(0);
        else
            bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
        view.viewport()->repaint();
        worst = std::max(worst, double(t.nsecsElapsed()) / 1e6);
    }
    state.counters["worst_ms"] = worst;
    view.setDelegate(nullptr);
}
}  // namespace

BENCHMARK(BM_Pdftoppm)->Name("firstDraw/pdftoppm")->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_FirstDrawCell)->Name("firstDraw/cell")->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_PageDownOverCells)->Name("pageDown/cachedCells")->Unit(benchmark::kMillisecond)->Iterations(60);

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    ZBenchReporter reporter("pdftoppm", 0.5);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto& seconds = reporter.seconds();
    const auto page = seconds.find("pageDown/cachedCells");
    if (page != seconds.end())
        std::printf("%-34s %8.2f ms  %s\n", "pageDown/cachedCells (limit 16 ms)", page->second * 1000,
                    page->second * 1000 <= 16 ? "ok" : "over the limit");
    benchmark::Shutdown();
    return 0;
}
