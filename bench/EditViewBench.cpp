// The editing view on the 5 MB Japanese TeX source of the text-view benchmark and on a
// typical 100 KB pLaTeX source: opening with the first paint, a keystroke in the middle
// (coloured and repainted), a page down and a jump to the last line, each against Qt's plain
// text editor with the same text, font and window in the same run, and against the kit's text
// view for the record. The closing table gives each as a multiple of the plain editor's, and
// checks the targets: open within 1.5 times and under 0.5 s, a keystroke and a page down
// within a 60 Hz frame, the jump within 1.5 times.
#include "ZBDocDefaults.h"
#include "ZBEditView.h"
#include "ZBTextView.h"
#include "ZFontTable.h"
#include "ZTeXCSHash.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>

#include <memory>
#include <string>

#include "BenchReporter.h"
#include "JapaneseCorpus.h"

namespace {

// The text is built on the first call and kept for the whole run, so every editor opens the same
// string. Dividing by 3 turns the 5 MB into a count of 1747626, as a Japanese character usually
// takes three bytes in UTF-8.
const QString& largeSource()
{
    static const QString text = QStringLiteral("\\documentclass{jsarticle}\n\\begin{document}\n") +
                                zbench::japaneseText(5 * 1024 * 1024 / 3) + QStringLiteral("\\end{document}\n");
    return text;
}

// A pLaTeX source as people write them: sections, paragraphs of Japanese, maths, comments.
const QString& typicalSource()
{
    static const QString text = [] {
        const QStringList paragraphs = zbench::japaneseText(100 * 1024 / 3).split(u'\n', Qt::SkipEmptyParts);
        QString s = QStringLiteral("\\documentclass[a4paper]{jsarticle}\n\\usepackage{amsmath}\n"
                                   "% 本文\n\\begin{document}\n");
        for (qsizetype i = 0; i < paragraphs.size(); ++i) {
            // Paragraphs 0, 20, 40 and so on open a section: i = 20 gives section 2 with the label
            // sec:2, since arg() replaces both places marked %1.
            if (i % 20 == 0)
                s += QStringLiteral("\\section{第%1節}\\label{sec:%1}\n").arg(i / 20 + 1);
            s += paragraphs[i];
            // Paragraphs 3, 10, 17 and so on end in maths and a comment. The % before the memo is
            // left alone by arg(), as no digit follows it.
            if (i % 7 == 3)
                s += QStringLiteral(" $x_{%1}^2 + y = \\alpha$ % メモ").arg(i);
            // The blank line ends the paragraph for TeX, and its first line end also closes the
            // comment that may stand before it.
            s += QStringLiteral("\n\n");
        }
        return s + QStringLiteral("\\end{document}\n");
    }();
    return text;
}

// All three editors set this one font, so the differences between their times don't come from
// different glyphs or line heights.
QFont benchFont()
{
    return *fontForName(QStringLiteral("HiraMinPro-W3"), 12);
}

// The steps that differ between the three widgets. What they share, such as size, showing,
// repainting and key events, goes through area(), so each timed function below is written once for
// all of them.
struct Editor {
    virtual ~Editor() = default;
    virtual QAbstractScrollArea& area() = 0;
    virtual void open(const QString& text) = 0;
    virtual void putCaret(int position) = 0;
    virtual void pageDown() = 0;
    virtual void jumpToEnd() = 0;
};

struct Plain : Editor {
    Plain()
    {
        edit.setFont(benchFont());
        // Without undo the plain editor keeps no history of the keystrokes, so recording one is
        // not part of its time.
        edit.document()->setUndoRedoEnabled(false);
    }
    QAbstractScrollArea& area() override { return edit; }
    void open(const QString& text) override { edit.setPlainText(text); }
    void putCaret(int position) override
    {
        // textCursor() returns a copy, so the new position counts only once setTextCursor() hands
        // it back.
        QTextCursor c = edit.textCursor();
        c.setPosition(position);
        edit.setTextCursor(c);
        edit.ensureCursorVisible();
    }
    // Moves the scroll bar by one page step and leaves the caret where it is. At the bottom the
    // bar stops at its maximum.
    void pageDown() override { edit.verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd); }
    void jumpToEnd() override { edit.moveCursor(QTextCursor::End); }
    QPlainTextEdit edit;
};

struct Ours : Editor {
    Ours()
    {
        view.setupInitialStatus();
        view.setFont(benchFont());
    }
    QAbstractScrollArea& area() override { return view; }
    void open(const QString& text) override
    {
        // Wrapping the string is part of opening, so its cost falls within the measured time.
        const ZAttrString s(text);
        view.useAttributedString_monoStyledFlag(&s, 1);
    }
    void putCaret(int position) override
    {
        // A range of length 0 is a bare caret. The cast is needed because braces don't allow an
        // int to narrow into an unsigned field.
        view.setSelectedRange({uint64_t(position), 0});
        view.ensureCursorVisible();
    }
    void pageDown() override { view.verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd); }
    // Starts at the text's length with length 0, which puts the caret behind the last character.
    void jumpToEnd() override { view.selectAndShowRange({view.textLength(), 0}); }
    ZBEditView view;
};

struct Kit : Editor {
    Kit() { view.setBaseFont(benchFont()); }
    QAbstractScrollArea& area() override { return view; }
    void open(const QString& text) override { view.setPlainText(text); }
    void putCaret(int position) override
    {
        QTextCursor c = view.textCursor();
        c.setPosition(position);
        view.setTextCursor(c);
        view.ensureCursorVisible();
    }
    void pageDown() override { view.scrollPageDown(); }
    void jumpToEnd() override { view.moveCursor(QTextCursor::End); }
    ZBTextView view;
};

// The values index names[] in main, so both must keep the same order.
enum Kind { kPlain, kOurs, kKit };

std::unique_ptr<Editor> makeEditor(Kind kind)
{
    // The default stands for kKit. A new kind needs a case of its own, or it would be measured as
    // the kit's view under another name.
    switch (kind) {
    case kPlain: return std::make_unique<Plain>();
    case kOurs: return std::make_unique<Ours>();
    default: return std::make_unique<Kit>();
    }
}

// Returns an editor that has been shown, filled and painted once. The other benchmarks start from
// this state, while open() times the whole function.
std::unique_ptr<Editor> shownEditor(Kind kind, const QString& text)
{
    std::unique_ptr<Editor> e = makeEditor(kind);
    e->area().resize(800, 1000);
    e->area().show();
    e->open(text);
    // repaint() paints before it returns, where update() would only queue the work. The events
    // processed next let anything posted by showing and opening run before the caller goes on.
    e->area().viewport()->repaint();
    QApplication::processEvents();
    return e;
}

const QString& textOf(bool large)
{
    return large ? largeSource() : typicalSource();
}

// The returned editor is a temporary that dies at the end of the statement, so an iteration covers
// creating, showing, filling, painting and destroying it.
void open(benchmark::State& state, Kind kind, bool large)
{
    for (auto _ : state)
        shownEditor(kind, textOf(large));
}

// One editor serves all iterations, so the text grows by a character each time and the caret moves
// along with it. Opening happens before the loop and is not timed.
void keystroke(benchmark::State& state, Kind kind, bool large)
{
    std::unique_ptr<Editor> e = shownEditor(kind, textOf(large));
    e->putCaret(int(textOf(large).size() / 2));
    // Clears what moving the caret has posted, so that the first keystroke doesn't pay for it.
    QApplication::processEvents();
    for (auto _ : state) {
        // The character travels as the event's text and the key code stays 0. A new event is made
        // for each round, because handling one changes its accepted state.
        QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, QStringLiteral("あ"));
        QApplication::sendEvent(&e->area(), &key);
        e->area().viewport()->repaint();
    }
}

// Each iteration goes one page further from the top, so it paints lines that were not on the
// screen before.
void pageDown(benchmark::State& state, Kind kind, bool large)
{
    std::unique_ptr<Editor> e = shownEditor(kind, textOf(large));
    for (auto _ : state) {
        e->pageDown();
        e->area().viewport()->repaint();
    }
}

// Each iteration needs a new editor, since after one jump the view is already at the end and a
// second would measure nothing. Making the editor is kept out of the time.
void jumpToEnd(benchmark::State& state, Kind kind, bool large)
{
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<Editor> e = shownEditor(kind, textOf(large));
        state.ResumeTiming();
        e->jumpToEnd();
        e->area().viewport()->repaint();
        state.PauseTiming();
        // Destroys the editor while the clock is stopped. Left to the end of the scope, this would
        // run after ResumeTiming() and count as part of the jump.
        e.reset();
        state.ResumeTiming();
    }
}

class EditViewReporter : public ZBenchReporter {
public:
    EditViewReporter() : ZBenchReporter("qplaintextedit") {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ZBenchReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // Only the median over the repetitions is kept. A case run once has no aggregates and
            // so no entry here, which holds for the kit's view at 5 MB; the targets don't use it.
            // Zero iterations would make the division below fail.
            if (run.run_type != Run::RT_Aggregate || run.aggregate_name != "median" || run.iterations == 0)
                continue;
            const std::string full = run.benchmark_name();
            const auto first = full.find('/');
            // Cuts the name at its second slash, which drops the suffixes the library adds:
            // open-5mb/zbeditview/iterations:1 becomes open-5mb/zbeditview. Without a second slash
            // the whole name stays. The value is in seconds per iteration.
            mMedian[full.substr(0, full.find('/', first + 1))] = run.real_accumulated_time / double(run.iterations);
        }
    }

protected:
    void summary() override
    {
        ZBenchReporter::summary();
        std::printf("\nTargets of the editing view\n");
        // In the conditions below, s is our median in seconds and r is its ratio to the plain
        // editor's. The keystroke and the page down are judged by s alone, the jump by r alone.
        for (const char* size : {"5mb", "100kb"}) {
            check(
                size, "open", [&](double s, double r) { return r <= 1.5 && s < 0.5; }, "within 1.5x and under 0.5 s");
            check(
                size, "keystroke", [&](double s, double) { return s <= 0.016; }, "within 16 ms");
            check(
                size, "pagedown", [&](double s, double) { return s <= 0.016; }, "within 16 ms");
            check(
                size, "jump", [&](double, double r) { return r <= 1.5; }, "within 1.5x");
        }
    }

private:
    // Prints one target's line. With 0.3 s against the peer's 0.24 s, r is 1.25 and an open passes
    // both of its limits.
    template <class F>
    void check(const char* size, const char* what, F ok, const char* target)
    {
        const std::string group = std::string(what) + "-" + size;
        const auto ours = mMedian.find(group + "/zbeditview");
        const auto peer = mMedian.find(group + "/qplaintextedit");
        // A filtered run may lack one of the two, and then the target is passed over without a
        // line. A peer time of 0 would give no ratio.
        if (ours == mMedian.end() || peer == mMedian.end() || peer->second <= 0)
            return;
        const double r = ours->second / peer->second;
        std::printf("%-18s median %9.2f ms, peer %9.2f ms  %6.2fx  %-28s %s\n", group.c_str(), ours->second * 1000,
                    peer->second * 1000, r, target, ok(ours->second, r) ? "ok" : "MISSED");
    }

    // Median seconds by group and editor, filled by ReportRuns() and read by check().
    std::map<std::string, double> mMedian;
};

}  // namespace

int main(int argc, char** argv)
{
    // Must come before QApplication, which picks its platform plugin when constructed. A platform
    // already set by the user is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // A few known names, so that both colours of control sequences are drawn.
    for (const char* name : {"\\section", "\\begin", "\\end", "\\label", "\\alpha", "\\documentclass"})
        if (ZHash::SHashRec* rec = sharedTeXCSHash().addKey(name, strlen(name)))
            rec->value |= kWordFromFile;
    struct Case {
        const char* name;
        void (*run)(benchmark::State&, Kind, bool);
        int iterations;
    };
    const char* names[] = {"qplaintextedit", "zbeditview", "zbtextview"};
    for (bool large : {true, false}) {
        for (const Case& c : {Case{"open", open, 1}, Case{"keystroke", keystroke, 10}, Case{"pagedown", pageDown, 10},
                              Case{"jump", jumpToEnd, 1}}) {
            for (Kind kind : {kPlain, kOurs, kKit}) {
                // The kit's view takes seconds per open at 5 MB: fewer rounds of it.
                const int repetitions = kind == kKit && large ? 1 : 5;
                // Gives names such as jump-100kb/zbeditview. ReportRuns() and check() rely on this
                // form, with the operation, a dash and the size before the first slash and the
                // editor after it.
                const std::string name = std::string(c.name) + (large ? "-5mb/" : "-100kb/") + names[kind];
                // The lambda copies c, kind and large because it runs later, inside
                // runBenchmarks(), when these loop variables are gone.
                benchmark::RegisterBenchmark(name.c_str(),
                                             [c, kind, large](benchmark::State& s) { c.run(s, kind, large); })
                    ->Unit(benchmark::kMillisecond)
                    ->Iterations(c.iterations)
                    ->Repetitions(repetitions);
            }
        }
    }
    EditViewReporter reporter;
    return runBenchmarks(argc, argv, reporter);
}
