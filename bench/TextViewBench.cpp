// The text view on a 5 MB Japanese TeX source: opening, typing, paging and zooming.
#include "ZBTextView.h"
#include "ZFontTable.h"

#include <QApplication>
#include <QKeyEvent>
#include <QRandomGenerator>
#include <QScrollBar>

#include <benchmark/benchmark.h>

namespace {

QString japaneseTeX(qsizetype bytes)
{
    static const char* words[] = {"日本語の文章を", "組版する。", "\\section{序論}", "漢字と仮名", "カタカナ",
                                  "\\textbf{強調}", "$x^2+y^2=z^2$", "ひらがなの", "文字列", "です。",
                                  "\\cite{ref}", "と", "は", "が", "pTeX", "upTeX"};
    QRandomGenerator random(1);
    QString text = QStringLiteral("\\documentclass{jsarticle}\n\\begin{document}\n");
    qsizetype size = text.toUtf8().size();
    while (size < bytes) {
        QString line;
        const int n = 3 + int(random.bounded(23));
        for (int i = 0; i < n; ++i)
            line += QString::fromUtf8(words[random.bounded(int(std::size(words)))]);
        line += QLatin1Char('\n');
        size += line.toUtf8().size();
        text += line;
    }
    return text + QStringLiteral("\\end{document}\n");
}

const QString& source()
{
    static const QString text = japaneseTeX(5 * 1024 * 1024);
    return text;
}

struct ShownView {
    ShownView()
    {
        view.resize(800, 1000);
        view.setBaseFont(*fontForName("HiraMinPro-W3", 12));
        view.show();
        view.setPlainText(source());
        view.repaint();
        QApplication::processEvents();
    }
    ZBTextView view;
};

void BM_Open(benchmark::State& state)
{
    for (auto _ : state) {
        ZBTextView view;
        view.resize(800, 1000);
        view.setBaseFont(*fontForName("HiraMinPro-W3", 12));
        view.show();
        view.setPlainText(source());
        view.repaint();
    }
}

void BM_Keystroke(benchmark::State& state)
{
    ShownView shown;
    QTextCursor c = shown.view.textCursor();
    c.setPosition(int(source().size() / 2));
    shown.view.setTextCursor(c);
    shown.view.ensureCursorVisible();
    for (auto _ : state) {
        QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, QStringLiteral("あ"));
        QApplication::sendEvent(&shown.view, &key);
        shown.view.viewport()->repaint();
    }
}

void BM_PageDown(benchmark::State& state)
{
    ShownView shown;
    for (auto _ : state) {
        shown.view.scrollPageDown();
        shown.view.viewport()->repaint();
    }
}

void BM_Zoom(benchmark::State& state)
{
    ShownView shown;
    double scale = 1.0;
    for (auto _ : state) {
        scale = scale == 1.0 ? 1.5 : 1.0;
        setSizingScale(&shown.view, scale);
        shown.view.viewport()->repaint();
    }
}

}  // namespace

BENCHMARK(BM_Open)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Keystroke)->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(BM_PageDown)->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(BM_Zoom)->Unit(benchmark::kMillisecond)->Iterations(4);

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
