// Pages with included bitmaps and tpic pictures, typeset by platex and uplatex, drawn at
// 150 dpi against dvipdfmx and pdftoppm; Japanese graphics file names; an EPS file that
// Ghostscript must refuse.
#include "DrawTestSupport.h"
#include "TestFiles.h"

#include "ZBPDFConversion.h"
#include "ZBTFM.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// At this resolution a shift of 2 TeX points is about 4.2 pixels, more than the blur radius of 3
// that blurredDifference uses by default, so the blur can't hide it.
constexpr double kGfxDPI = 150;
// As for the text pages: a two-point shift scores above it.
constexpr double kGfxThreshold = 0.35;

// Lies outside the temporary folders of the tests, so the images are still there after a run; the
// names are fixed, so the next run overwrites them. Calling it again is harmless, since mkpath
// accepts a folder that exists.
QString gfxRenderFolder()
{
    const QString folder = QDir::tempPath() + QStringLiteral("/zb-draw-renders");
    QDir().mkpath(folder);
    return folder;
}

// A photo-like bitmap: a gradient sky, a dark ground, a sun and a house, 240 x 180 at 72 dpi.
QImage makePhoto()
{
    QImage image(240, 180, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient sky(0, 0, 0, 120);
    sky.setColorAt(0, QColor(40, 80, 200));
    sky.setColorAt(1, QColor(200, 220, 255));
    p.fillRect(0, 0, 240, 120, sky);
    p.fillRect(0, 120, 240, 60, QColor(30, 90, 30));
    p.setBrush(QColor(250, 200, 0));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(190, 40), 22, 22);
    p.setBrush(QColor(120, 30, 20));
    p.drawRect(40, 80, 70, 60);
    p.setBrush(Qt::black);
    p.drawRect(65, 105, 18, 35);
    // Painting has to be finished before the image is changed further and returned.
    p.end();
    // 2835 dots per metre is 72 dpi, which makes the photo 240 x 180 points. The trim, viewport
    // and bb values in the documents are chosen for that size.
    image.setDotsPerMeterX(2835);
    image.setDotsPerMeterY(2835);
    return image;
}

// The figure is not symmetric: a red square on the left, a blue disc on the right and one
// diagonal. A drawing that is mirrored, turned the wrong way or cut at the wrong side therefore
// differs from the reference.
const char kFigureEPS[] = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 100 50\n"
                          "1 0 0 setrgbcolor 5 5 40 40 rectfill\n"
                          "0 0 1 setrgbcolor 75 25 20 0 360 arc fill\n"
                          "0 setgray 2 setlinewidth 0 0 moveto 100 50 lineto stroke\n"
                          "showpage\n";

// Writes the graphics every document here uses into the folder.
bool writeGraphics(const QString& folder)
{
    const QImage photo = makePhoto();
    if (!photo.save(folder + QStringLiteral("/photo.png")) ||
        !photo.save(folder + QStringLiteral("/photo.jpg"), "JPEG", 95))
        return false;
    // Written before Ghostscript runs, since fig.pdf is made from this file. Both forms stay in
    // the folder, and the documents include one or the other.
    ztest::writeFile(folder + QStringLiteral("/fig.eps"), kFigureEPS);
    // With -dEPSCrop the PDF page takes the bounding box of 100 x 50 points in place of a full
    // sheet, so fig.pdf and fig.eps have the same size under the same options.
    const ztest::ProgramRun gs =
        ztest::runProgram(QStringLiteral("gs"),
                          {QStringLiteral("-dSAFER"), QStringLiteral("-dBATCH"), QStringLiteral("-dNOPAUSE"),
                           QStringLiteral("-dQUIET"), QStringLiteral("-dEPSCrop"), QStringLiteral("-sDEVICE=pdfwrite"),
                           QStringLiteral("-sOutputFile=fig.pdf"), QStringLiteral("fig.eps")},
                          folder);
    return gs.succeeded() && QFile::exists(folder + QStringLiteral("/fig.pdf"));
}

// The name is used as the stem of the typeset file, as the tag of the saved images and, with its
// hyphens replaced, as the name of the test, so it must be unique in the table.
struct SGraphicsDoc {
    const char* name;
    const char* engine;
    const char* source;
};

// The first two documents vary scaling, unequal width and height, rotation both ways, and clipping
// by trim and viewport, over PNG, JPEG, PDF and EPS. The third includes no graphics file: its
// lines, circles and curves reach the DVI file as drawing commands.
const SGraphicsDoc kGraphicsDocs[] = {
    {"graphicx-platex", "platex",
     "\\documentclass[dvipdfmx]{jarticle}\n\\usepackage{graphicx}\n\\pagestyle{empty}\n\\begin{document}\n"
     "写真と図を入れます。\\par\n"
     "\\includegraphics[width=4cm]{photo.png}\\quad\n"
     "\\includegraphics[width=3cm,angle=30]{photo.jpg}\\par\n"
     "\\includegraphics[trim=30 20 30 20,clip,height=2cm]{photo.png}\\quad\n"
     "\\includegraphics[width=2cm,height=3cm,angle=90]{photo.png}\\par\n"
     "\\includegraphics[width=5cm]{fig.pdf}\\quad\n"
     "\\includegraphics[width=3cm,angle=30]{fig.eps}\\par\n"
     "\\includegraphics[trim=10 5 10 5,clip,height=2cm]{fig.pdf}\\quad\n"
     "\\includegraphics[height=1.5cm]{fig.eps}\n"
     "\\end{document}\n"},
    {"graphicx-uplatex", "uplatex",
     "\\documentclass[dvipdfmx]{ujarticle}\n\\usepackage{graphicx}\n\\pagestyle{empty}\n\\begin{document}\n"
     "髙橋さんの写真と図。\\par\n"
     "\\includegraphics[width=5cm]{photo.jpg}\\quad\n"
     "\\includegraphics[viewport=0 0 120 90,clip,width=3cm]{photo.png}\\par\n"
     "\\includegraphics[width=2cm,height=3cm]{fig.eps}\\quad\n"
     "\\includegraphics[width=4cm,angle=-20]{fig.pdf}\n"
     "\\end{document}\n"},
    {"eepic", "platex",
     "\\documentclass{jarticle}\n\\usepackage{epic,eepic}\n\\pagestyle{empty}\n\\begin{document}\n"
     "絵の例。\\par\\setlength{\\unitlength}{1mm}\n"
     "\\begin{picture}(120,80)\n"
     "\\put(0,0){\\line(1,1){30}}\n"
     "\\drawline(0,40)(60,40)(60,70)\n"
     "\\put(85,20){\\circle{20}}\n"
     "\\put(85,60){\\circle*{10}}\n"
     "\\put(40,20){\\ellipse{30}{15}}\n"
     "\\dashline{2}(0,75)(100,75)\n"
     "\\spline(0,10)(30,60)(60,10)(90,60)\n"
     "\\end{picture}\n"
     "\\end{document}\n"},
};

class GraphicsRendering : public testing::TestWithParam<SGraphicsDoc> {
protected:
    static void SetUpTestSuite() { setUpDrawFinders(); }
};

// Collects what the drawing reports as missing for as long as it lives, each entry as key, space,
// name, such as "MissingGraphics passwd.eps". The reporter holds a pointer to this object, so the
// destructor must remove it. It sets null and not the reporter that was there before, so two of
// these must not overlap.
struct SMissingLog {
    QStringList names;
    SMissingLog()
    {
        setMissingReporter([this](const QString& key, const QString& name) { names << key + u' ' + name; });
    }
    ~SMissingLog() { setMissingReporter(nullptr); }
};

// Takes two DVI files because the reference may have to come from another document that should
// look the same; a caller with no such need passes one path twice. The assertions here end only
// this function, and the calling test goes on after them.
void compareWithReference(const QString& oursPath, const QString& referencePath, const QString& tag)
{
    QString log, error;
    const std::unique_ptr<DVIDocument> dvi = DVIDocument::openFile(oursPath, &error);
    ASSERT_TRUE(dvi) << error.toStdString();
    const std::vector<QImage> refs = referencePages(referencePath, kGfxDPI, &log);
    // Also catches the case where the tools failed and gave no images: without this check the loop
    // would run zero times and the test would pass. The log shows what dvipdfmx said.
    ASSERT_EQ(refs.size(), dvi->pageCount()) << log.toStdString();
    for (size_t i = 0; i < refs.size(); ++i) {
        // Our sheet takes the reference's size in pixels, so equal positions in the two images are
        // equal places on the paper.
        const QImage ours = renderOnPaper(*dvi, i, refs[i].width(), refs[i].height(), kGfxDPI);
        ASSERT_FALSE(ours.isNull());
        const double score = blurredDifference(ours, refs[i]);
        // Both images are saved before the score is checked, so a failing page can be looked at.
        ours.save(QStringLiteral("%1/%2-%3-ours.png").arg(gfxRenderFolder(), tag).arg(i + 1));
        refs[i].save(QStringLiteral("%1/%2-%3-ref.png").arg(gfxRenderFolder(), tag).arg(i + 1));
        std::printf("%s page %zu: blurred difference %.3f\n", qPrintable(tag), i + 1, score);
        EXPECT_LT(score, kGfxThreshold) << tag.toStdString() << " page " << i + 1;
        if (i == 0) {
            // Graphics are large blocks of ink: a page two points off scores at least twice ours.
            const QImage shifted = renderOnPaper(*dvi, i, refs[i].width(), refs[i].height(), kGfxDPI, 2.0);
            // Shows that the score reacts to position at all: if the page scores 0.1, the shifted
            // one must score above 0.2. A comparison that found everything alike would pass the
            // threshold but fail here.
            EXPECT_GT(blurredDifference(shifted, refs[i]), 2 * score) << tag.toStdString();
        }
    }
}

TEST_P(GraphicsRendering, EveryPageMatchesDvipdfmx)
{
    const SGraphicsDoc& doc = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The graphics must be in the folder before the document is typeset and drawn, because the
    // documents name them without a path.
    ASSERT_TRUE(writeGraphics(dir.path()));
    QString log;
    const QString dviPath = ztest::typesetSource(dir.path(), doc.engine, doc.name, doc.source, {}, &log);
    ASSERT_FALSE(dviPath.isEmpty()) << log.toStdString();
    // Starts after typesetting, so it hears only of the drawing.
    SMissingLog missing;
    compareWithReference(dviPath, dviPath, QString::fromLatin1(doc.name));
    // Checked apart from the score, because one small graphic left out may change the page too
    // little to pass the threshold.
    EXPECT_TRUE(missing.names.isEmpty()) << missing.names.join(u',').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Documents, GraphicsRendering, testing::ValuesIn(kGraphicsDocs),
                         [](const testing::TestParamInfo<SGraphicsDoc>& p) {
                             // Test names may hold only letters, digits and underscores, so
                             // "graphicx-platex" becomes "graphicx_platex".
                             std::string n = p.param.name;
                             std::replace(n.begin(), n.end(), '-', '_');
                             return n;
                         });

// 図1.png from the DVI of both engines; dvipdfmx cannot read platex's name, so the
// reference is the same document with an ASCII-named copy.
TEST(GraphicsFileNames, JapaneseNamesFromPLaTeXAndUpLaTeX)
{
    setUpDrawFinders();
    for (const char* engine : {"platex", "uplatex"}) {
        // A new folder for each engine keeps the files of one run from being taken up by the next.
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(makePhoto().save(dir.path() + QStringLiteral("/図1.png")));
        // The same pixels under an ASCII name, so the two documents differ in nothing but the file
        // name.
        ASSERT_TRUE(makePhoto().save(dir.path() + QStringLiteral("/zu1.png")));
        const QByteArray cls = QByteArray(engine) == "platex" ? "jarticle" : "ujarticle";
        // The bounding box is written out in the source, so the layout doesn't depend on TeX
        // finding the size of a file with a Japanese name. Both documents then reserve the same
        // space.
        auto source = [&](const char* file) {
            return "\\documentclass[dvipdfmx]{" + cls +
                   "}\n\\usepackage{graphicx}\n\\pagestyle{empty}\n\\begin{document}\n図の名前が日本語。\\par\n"
                   "\\includegraphics[width=5cm,bb=0 0 240 180]{" +
                   QByteArray(file) + "}\n\\end{document}\n";
        };
        QString log;
        const QString japanese = ztest::typesetSource(dir.path(), engine, "japanese", source("図1.png"), {}, &log);
        ASSERT_FALSE(japanese.isEmpty()) << log.toStdString();
        // A different stem in the same folder, so the second document doesn't overwrite the first.
        const QString ascii = ztest::typesetSource(dir.path(), engine, "ascii", source("zu1.png"), {}, &log);
        ASSERT_FALSE(ascii.isEmpty()) << log.toStdString();
        SMissingLog missing;
        // Our side draws the document with the Japanese name; dvipdfmx only gets the ASCII one.
        compareWithReference(japanese, ascii, QStringLiteral("japanese-name-%1").arg(QString::fromLatin1(engine)));
        EXPECT_TRUE(missing.names.isEmpty()) << engine << ": " << missing.names.join(u',').toStdString();
    }
}

// An EPS that reads /etc/passwd (refused by -dSAFER) draws nothing; the rest of the page is
// drawn, and the graphic is reported missing.
TEST(HostileGraphics, RefusedEPSDrawsNothing)
{
    setUpDrawFinders();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The file is opened before the black square is filled, so a square on the page would show
    // that the open had been let through.
    ztest::writeFile(dir.path() + QStringLiteral("/passwd.eps"),
                     "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 100 100\n"
                     "/f (/etc/passwd) (r) file def 0 0 100 100 rectfill showpage\n");
    // Has the same bounding box but no ink, so a document that uses it keeps the layout and leaves
    // the space empty.
    ztest::writeFile(dir.path() + QStringLiteral("/blank.eps"),
                     "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 100 100\nshowpage\n");
    // Builds a page with two graphics between two lines of text. The document under test puts the
    // refused file first and the blank one second; the reference has the blank one in both places.
    auto source = [](const char* a, const char* b) {
        return "\\documentclass[dvipdfmx]{jarticle}\n\\usepackage{graphicx}\n\\pagestyle{empty}\n"
               "\\begin{document}\n前の文です。\\par\n\\includegraphics[bb=0 0 100 100]{" +
               QByteArray(a) + "}\\quad\\includegraphics[bb=0 0 100 100]{" + QByteArray(b) +
               "}\\par 後の文です。\n\\end{document}\n";
    };
    QString log;
    const QString hostile =
        ztest::typesetSource(dir.path(), "platex", "hostile", source("passwd.eps", "blank.eps"), {}, &log);
    ASSERT_FALSE(hostile.isEmpty()) << log.toStdString();
    const QString blank =
        ztest::typesetSource(dir.path(), "platex", "blank", source("blank.eps", "blank.eps"), {}, &log);
    ASSERT_FALSE(blank.isEmpty()) << log.toStdString();
    SMissingLog missing;
    // A good score means both that the refused graphic left no ink and that the text around it was
    // drawn.
    compareWithReference(hostile, blank, QStringLiteral("hostile-eps"));
    EXPECT_TRUE(missing.names.contains(QStringLiteral("MissingGraphics passwd.eps")))
        << missing.names.join(u',').toStdString();
}

// An EPS that never ends is stopped at the conversion limit (set low here): it draws nothing,
// the rest of the page is drawn, and no Ghostscript of it is left running.
TEST(HostileGraphics, LoopingEPSIsStoppedAndDrawsNothing)
{
    setUpDrawFinders();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The full path is kept because the process count below searches for it.
    const QString loop = dir.path() + QStringLiteral("/loop.eps");
    // The loop has no exit, so showpage is never reached and only the time limit can end the
    // conversion.
    ztest::writeFile(loop, "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 100 100\n{ 1 pop } loop\nshowpage\n");
    ztest::writeFile(dir.path() + QStringLiteral("/blank.eps"),
                     "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 100 100\nshowpage\n");
    auto source = [](const char* a) {
        return "\\documentclass[dvipdfmx]{jarticle}\n\\usepackage{graphicx}\n\\pagestyle{empty}\n"
               "\\begin{document}\n前の文です。\\par\n\\includegraphics[bb=0 0 100 100]{" +
               QByteArray(a) + "}\\par 後の文です。\n\\end{document}\n";
    };
    QString log;
    const QString looping = ztest::typesetSource(dir.path(), "platex", "looping", source("loop.eps"), {}, &log);
    ASSERT_FALSE(looping.isEmpty()) << log.toStdString();
    const QString blank = ztest::typesetSource(dir.path(), "platex", "blank", source("blank.eps"), {}, &log);
    ASSERT_FALSE(blank.isEmpty()) << log.toStdString();
    // Counts the processes whose command line holds the full path of loop.eps. The folder's name
    // is unique to this run, so the Ghostscript of another test isn't counted. Entries of /proc
    // that have no readable command line are skipped, among them processes that ended after the
    // listing was made.
    auto running = [&loop] {
        int n = 0;
        for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
            if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(loop.toLocal8Bit()))
                ++n;
        }
        return n;
    };
    // The limit is shared by the whole program, so it is kept here and put back below; otherwise
    // later tests would convert their graphics under a limit of one second.
    const double saved = ghostscriptTimeLimit();
    setGhostscriptTimeLimit(1.0);
    {
        SMissingLog missing;
        // If an assertion fails inside, only the helper returns, so the limit is still restored
        // below.
        compareWithReference(looping, blank, QStringLiteral("looping-eps"));
        EXPECT_TRUE(missing.names.contains(QStringLiteral("MissingGraphics loop.eps")))
            << missing.names.join(u',').toStdString();
    }
    setGhostscriptTimeLimit(saved);
    // Counted only after the drawing is over, when the conversion must have been both given up and
    // ended.
    EXPECT_EQ(running(), 0);
}

}  // namespace
