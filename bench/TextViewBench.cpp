// The text view on 5 MB of real Japanese TeX source (JapaneseCorpus.h): opening, typing,
// paging and zooming, each against Qt's plain text editor doing the same on the same text in
// the same run. The closing table gives the view's time as a multiple of the plain editor's.
#include "ZBTextView.h"
#include "ZFontTable.h"

#include <QApplication>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTextEdit>

#include <memory>
#include <string>

#include "BenchReporter.h"
#include "JapaneseCorpus.h"

namespace {

// The text comes from the shared corpus header, so both editors are given the same characters.
const QString& source()
{
    return zbench::editorSource();
}

QFont baseFont()
{
    return *fontForName("HiraMinPro-W3", 12);
}

// The two editors behind one interface: ours, and Qt's own as the anchor.
struct Editor {
    virtual ~Editor() = default;
    virtual QTextEdit& edit() = 0;
    virtual void pageDown() = 0;
    virtual void zoom(double scale) = 0;
};

struct OurView : Editor {
    OurView() { view.setBaseFont(baseFont()); }
    QTextEdit& edit() override { return view; }
    void pageDown() override { view.scrollPageDown(); }
    void zoom(double scale) override { setSizingScale(&view, scale); }
    ZBTextView view;
};

struct PlainEdit : Editor {
    PlainEdit()
    {
        plain.setFont(baseFont());
        plain.setLineWrapMode(QTextEdit::WidgetWidth);
    }
    QTextEdit& edit() override { return plain; }
    void pageDown() override { plain.verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd); }
    void zoom(double scale) override
    {
        // Scales the base font afresh and not the current one, so the scale is absolute: 1.5 gives
        // 18 points, and a later 1.0 gives 12 again with nothing building up.
        QFont f = baseFont();
        f.setPointSizeF(f.pointSizeF() * scale);
        plain.document()->setDefaultFont(f);
    }
    QTextEdit plain;
};

std::unique_ptr<Editor> makeEditor(bool ours)
{
    if (ours)
        return std::make_unique<OurView>();
    return std::make_unique<PlainEdit>();
}

// Returns an editor that has already been painted once. It is sized and shown before the text goes
// in, so the layout is made for the final width, and the repaint and the event turn deal with
// queued work before the caller starts to measure.
std::unique_ptr<Editor> shownEditor(bool ours)
{
    std::unique_ptr<Editor> e = makeEditor(ours);
    e->edit().resize(800, 1000);
    e->edit().show();
    e->edit().setPlainText(source());
    e->edit().repaint();
    QApplication::processEvents();
    return e;
}

void open(benchmark::State& state, bool ours)
{
    // The returned editor is a temporary that dies at the end of the statement, so an iteration
    // measures its destruction as well as its building, filling and painting.
    for (auto _ : state)
        shownEditor(ours);
}

void keystroke(benchmark::State& state, bool ours)
{
    std::unique_ptr<Editor> e = shownEditor(ours);
    QTextCursor c = e->edit().textCursor();
    // Typing goes into the middle, with half of the text after the insertion point.
    c.setPosition(int(source().size() / 2));
    e->edit().setTextCursor(c);
    e->edit().ensureCursorVisible();
    for (auto _ : state) {
        // Key code 0 names no key; the editor inserts the character from the event's text.
        QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, QStringLiteral("あ"));
        QApplication::sendEvent(&e->edit(), &key);
        // repaint() paints before it returns, whereas update() would leave the painting to a later
        // event, outside the measured step.
        e->edit().viewport()->repaint();
    }
}

void pageDown(benchmark::State& state, bool ours)
{
    std::unique_ptr<Editor> e = shownEditor(ours);
    for (auto _ : state) {
        e->pageDown();
        e->edit().viewport()->repaint();
    }
}

void zoom(benchmark::State& state, bool ours)
{
    std::unique_ptr<Editor> e = shownEditor(ours);
    double scale = 1.0;
    for (auto _ : state) {
        // Alternating makes each iteration a real change of size: the four run at 1.5, 1.0, 1.5
        // and 1.0.
        scale = scale == 1.0 ? 1.5 : 1.0;
        e->zoom(scale);
        e->edit().viewport()->repaint();
    }
}

}  // namespace

int main(int argc, char** argv)
{
    // This has to come before QApplication, which picks its platform when constructed. A platform
    // already chosen in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    struct Case {
        const char* name;
        void (*run)(benchmark::State&, bool);
        int iterations;
    };
    for (const Case& c : {Case{"open", open, 3}, Case{"keystroke", keystroke, 50}, Case{"pagedown", pageDown, 50},
                          Case{"zoom", zoom, 4}}) {
        for (bool ours : {false, true}) {
            benchmark::RegisterBenchmark((std::string(c.name) + (ours ? "/zbtextview" : "/qtextedit")).c_str(), c.run,
                                         ours)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(c.iterations);
        }
    }
    ZBenchReporter reporter("qtextedit");
    return runBenchmarks(argc, argv, reporter);
}
