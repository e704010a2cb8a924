#include "DrawTestSupport.h"

#include "Bundle.h"
#include "SDVIIORec.h"
#include "TeXBinFolders.h"
#include "ZBTeXFontCollection.h"
#include "ZCGContext.h"
#include "ZDVIPort.h"
#include "ZDVIReader.h"
#include "ZDVISpclBuff.h"
#include "ZPageOutput.h"
#include "ZTFMFinders.h"
#include "ZUnixTeXJFMMap.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QProcess>

#include <cmath>

ZBTFMPtr DrawFontList::tfmWithFontID(int32_t id)
{
    for (const ZBTFMPtr& t : mTFMs)
        if (t && t->dviFontID() == id)
            return t;
    return nullptr;
}

bool DrawDVI::load(const QString& path, QString* error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot open ") + path;
        return false;
    }
    bytes = f.readAll();
    const auto* b = reinterpret_cast<const uint8_t*>(bytes.constData());
    const auto size = uint64_t(bytes.size());
    uint64_t end = size;
    while (end > 0 && b[end - 1] == 223)
        --end;
    if (end < 6 || size < 20) {
        *error = QStringLiteral("short file");
        return false;
    }
    ZDVIReader tail(b + end - 5, 4);
    postamble = tail.readUnsigned(4);
    if (postamble >= size) {
        *error = QStringLiteral("bad postamble pointer");
        return false;
    }
    ZDVIReader reader(b + postamble, size - postamble);
    uint32_t lastBop = 0, pageCount = 0;
    double mag = 0;
    QSizeF pageSize;
    if (!reader.readPostamble(&lastBop, &mag, &pageSize, &pageCount)) {
        *error = QStringLiteral("bad postamble");
        return false;
    }
    for (;;) {
        const int op = int(reader.readUnsigned(1));
        if (op == 249)
            break;
        if (op < 243 || op > 246) {
            *error = QStringLiteral("bad font definition");
            return false;
        }
        int32_t number = 0;
        double at = 0;
        const auto [name, length] = reader.readFontDef(op, &number, &at);
        const QString texName = QString::fromLatin1(reinterpret_cast<const char*>(name), qsizetype(length));
        const ZBTFMRsrcPtr rsrc = findTFMRsrcForTeXName(texName, true);
        if (!rsrc) {
            *error = QStringLiteral("no metrics for ") + texName;
            return false;
        }
        fonts.add1TFM(std::make_shared<ZBTFM>(rsrc, number, at));
    }
    // Back from the last page through each bop's pointer to the one before.
    std::vector<uint64_t> reversed;
    int64_t at = lastBop;
    while (at >= 0 && uint64_t(at) + 45 <= size && b[at] == 139 && reversed.size() <= pageCount) {
        reversed.push_back(uint64_t(at));
        const uint8_t* p = b + at + 41;
        at = int32_t(uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]);
    }
    pages.assign(reversed.rbegin(), reversed.rend());
    if (pages.size() != pageCount) {
        *error = QStringLiteral("page chain broken");
        return false;
    }
    return true;
}

const uint8_t* DrawDVI::pageBytes(size_t i) const
{
    return reinterpret_cast<const uint8_t*>(bytes.constData()) + pages[i];
}

uint64_t DrawDVI::pageLength(size_t i) const
{
    return (i + 1 < pages.size() ? pages[i + 1] : postamble) - pages[i];
}

void setUpDrawFinders()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    setupTFMFindersWithDefaultPrefs(QStringLiteral(ZB_GALVORA_RESOURCE_DIR), QStringLiteral(ZB_FONTS_RESOURCE_SRC "/DefaultPrefs"));
    installTeXFontCollectionLookup();
}

QString typeset(const QString& folder, const QString& name, const char* engine, const QByteArray& source,
                QString* log)
{
    QFile f(folder + u'/' + name + QStringLiteral(".tex"));
    if (!f.open(QIODevice::WriteOnly))
        return {};
    f.write(source);
    f.close();
    QProcess tex;
    tex.setWorkingDirectory(folder);
    tex.start(QString::fromLatin1(engine), {QStringLiteral("-interaction=nonstopmode"), name + QStringLiteral(".tex")});
    tex.waitForFinished(180000);
    *log = QString::fromUtf8(tex.readAllStandardOutput());
    const QString dvi = folder + u'/' + name + QStringLiteral(".dvi");
    return QFile::exists(dvi) ? dvi : QString();
}

QImage renderPage(DrawDVI& dvi, size_t page, int width, int height, double dpi, double shiftPoints)
{
    ZBitmapContext context;
    if (!context.create(width, height))
        return {};
    context.fillWithWhite();
    QPainter* p = context.cgContext();
    p->setRenderHint(QPainter::Antialiasing, true);
    p->scale(dpi / 72.27, dpi / 72.27);
    p->translate(72.27 + shiftPoints, 72.27);
    std::unique_ptr<ZPageOutput> output = makePageOutput(&context);
    ZDVISpclBuff state(0);
    ZDVIPort port(&dvi.fonts, *output);
    port.parsePage(dvi.pageBytes(page), dvi.pageLength(page), kDVIDraw, nullptr, nullptr, &state, nullptr);
    return context.createImage();
}

void parsePage(DrawDVI& dvi, size_t page, uint32_t mode, ZPageOutput& output, SDVIIORec* record)
{
    ZDVISpclBuff state(0);
    ZDVIPort port(&dvi.fonts, output);
    port.parsePage(dvi.pageBytes(page), dvi.pageLength(page), mode, nullptr, nullptr, &state, record);
}

std::vector<QImage> referencePages(const QString& dviPath, double dpi, QString* log)
{
    const QFileInfo info(dviPath);
    const QString pdf = info.absolutePath() + u'/' + info.completeBaseName() + QStringLiteral("-ref.pdf");
    // The kanji embedded as IPAex, the fonts our side draws with: the installed maps leave
    // them out, and a viewer would then draw whatever it has in their place.
    const QString map = info.absolutePath() + QStringLiteral("/zb-ipaex.map");
    {
        QFile out(map);
        if (!out.open(QIODevice::WriteOnly))
            return {};
        for (const char* name : {"ptex-ipaex.map", "uptex-ipaex.map"}) {
            QProcess which;
            which.start(QStringLiteral("kpsewhich"), {QString::fromLatin1(name)});
            which.waitForFinished(60000);
            QFile in(QString::fromUtf8(which.readAllStandardOutput()).trimmed());
            if (in.open(QIODevice::ReadOnly))
                out.write(in.readAll() + '\n');
        }
    }
    QProcess dvipdfmx;
    dvipdfmx.setWorkingDirectory(info.absolutePath());
    dvipdfmx.start(QStringLiteral("dvipdfmx"), {QStringLiteral("-f"), map, QStringLiteral("-o"), pdf, dviPath});
    dvipdfmx.waitForFinished(180000);
    *log = QString::fromUtf8(dvipdfmx.readAllStandardError());
    if (!QFile::exists(pdf))
        return {};
    const QString prefix = info.absolutePath() + u'/' + info.completeBaseName() + QStringLiteral("-ref");
    QProcess ppm;
    ppm.start(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-png"), pdf, prefix});
    ppm.waitForFinished(180000);
    std::vector<QImage> images;
    QDir dir(info.absolutePath());
    QStringList names = dir.entryList({info.completeBaseName() + QStringLiteral("-ref-*.png")}, QDir::Files, QDir::Name);
    for (const QString& n : names)
        images.push_back(QImage(dir.filePath(n)));
    return images;
}

namespace {

// Ink (0 white, 1 black) box-blurred over (2r+1)² pixels.
std::vector<float> blurredInk(const QImage& image, int w, int h, int r)
{
    const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    std::vector<double> integral(size_t(w + 1) * size_t(h + 1), 0.0);
    for (int y = 0; y < h; ++y) {
        const uchar* row = gray.constScanLine(y);
        double sum = 0;
        for (int x = 0; x < w; ++x) {
            sum += (255 - row[x]) / 255.0;
            integral[size_t(y + 1) * size_t(w + 1) + size_t(x + 1)] = integral[size_t(y) * size_t(w + 1) + size_t(x + 1)] + sum;
        }
    }
    std::vector<float> out(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y) {
        const int y0 = std::max(0, y - r), y1 = std::min(h, y + r + 1);
        for (int x = 0; x < w; ++x) {
            const int x0 = std::max(0, x - r), x1 = std::min(w, x + r + 1);
            const auto at = [&](int yy, int xx) { return integral[size_t(yy) * size_t(w + 1) + size_t(xx)]; };
            const double s = at(y1, x1) - at(y0, x1) - at(y1, x0) + at(y0, x0);
            out[size_t(y) * size_t(w) + size_t(x)] = float(s / double((y1 - y0) * (x1 - x0)));
        }
    }
    return out;
}

}  // namespace

double blurredDifference(const QImage& ours, const QImage& reference, int radius)
{
    const int w = std::min(ours.width(), reference.width()), h = std::min(ours.height(), reference.height());
    if (w <= 0 || h <= 0)
        return 1e9;
    const std::vector<float> a = blurredInk(ours, w, h, radius);
    const std::vector<float> b = blurredInk(reference, w, h, radius);
    double diff = 0, ink = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        diff += std::fabs(double(a[i]) - double(b[i]));
        ink += double(b[i]);
    }
    return ink > 0 ? diff / ink : 1e9;
}
