#include "ZBOTFMapScanner.h"

#include "ZBLSR_Reader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cctype>
#include <cstring>

ZBOTFMapScanner::ZBOTFMapScanner()
    : mRE_otf_style(std::make_unique<QRegularExpression>(QStringLiteral("-(Bold|Medium|Light|Regular|W\\d+)(-|$)")))
{
}

ZBOTFMapScanner::~ZBOTFMapScanner() = default;

namespace {

// Whether a byte read as Latin-1 is a white space of the map lines' syntax.
bool otfMapIsSpace(uchar c)
{
    return std::isspace(c) || c == 0x85 || c == 0xA0;
}

// A map line that names a font in one writing direction: its first word (of two characters at
// least; the first may be a space but not "%") and a second word that ends in H or V. The second
// word without that letter goes to `cmap`.
bool otfMapLineFields(const char* line, qsizetype length, QString* texName, QString* cmap)
{
    if (length < 2 || line[0] == '%' || otfMapIsSpace(uchar(line[1])))
        return false;
    qsizetype i = 2;
    while (i < length && !otfMapIsSpace(uchar(line[i])))
        ++i;
    const qsizetype nameEnd = i;
    while (i < length && otfMapIsSpace(uchar(line[i])))
        ++i;
    if (i == nameEnd)
        return false;
    const qsizetype wordStart = i;
    while (i < length && !otfMapIsSpace(uchar(line[i])))
        ++i;
    if (i == wordStart || (line[i - 1] != 'H' && line[i - 1] != 'V'))
        return false;
    *texName = QString::fromLatin1(line, nameEnd);
    *cmap = QString::fromLatin1(line + wordStart, i - 1 - wordStart);
    return true;
}

}  // namespace

void ZBOTFMapScanner::read_mapfile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = file.readAll();
    const char* const data = bytes.constData();
    const qsizetype size = bytes.size();
    for (qsizetype start = 0, lineEnd = 0; start < size; start = lineEnd + 1) {
        const void* lf = std::memchr(data + start, '\n', size_t(size - start));
        lineEnd = lf ? static_cast<const char*>(lf) - data : size;
        QString texName, cmap;
        if (!otfMapLineFields(data + start, lineEnd - start, &texName, &cmap))
            continue;
        const QRegularExpressionMatch style = mRE_otf_style->match(cmap);
        if (style.hasMatch())
            cmap = cmap.mid(style.capturedEnd());
        if (cmap.endsWith(u'-'))
            cmap.chop(1);
        else if (!cmap.isEmpty())
            continue;
        int type = 0;
        if (cmap.endsWith(QStringLiteral("Identity")))
            type = 2;
        else if (cmap.endsWith(QStringLiteral("UTF16")) || cmap.startsWith(QStringLiteral("Uni"))
                 || cmap.contains(QStringLiteral("-Uni")))
            type = 1;
        mTeX2OTF[texName] = type;
    }
}

void ZBOTFMapScanner::scan_mapdir(const QString& folder)
{
    const QStringList entries = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& e : entries) {
        if (e.startsWith(u'.'))
            continue;
        const QString path = folder + u'/' + e;
        if (QFileInfo(path).isDir())
            scan_mapdir(path);
        else if (e.endsWith(QStringLiteral(".map")))
            read_mapfile(path);
    }
}

std::map<QString, int> ZBOTFMapScanner::tex2otf()
{
    return tex2otfInBases(lsRAllBases());
}

std::map<QString, int> ZBOTFMapScanner::tex2otfInBases(const QStringList& bases)
{
    for (const QString& base : bases) {
        const QString folder = base + QStringLiteral("/fonts/map");
        if (QFileInfo(folder).isDir())
            scan_mapdir(folder);
    }
    return mTeX2OTF;
}

ZBJFMFontStyler::ZBJFMFontStyler()
{
    const char* const mincho[] = {"min", "rml", "^cid[cjkt]m", "^utf[cjkt]m", "^utfm", "^otf-[cu][cjkt]m[^g]", "jis[^g]"};
    const char* const gothic[] = {"goth", "gt", "kaku", "maru", "gbm", "^cid[cjkt]g", "^utf[cjkt]g", "^utfg",
                                  "^otf-[cu][cjkt]g", "^otf-[cu][cjkt]mg", "jisg"};
    for (const char* p : mincho) {
        QRegularExpression re(QString::fromLatin1(p), QRegularExpression::CaseInsensitiveOption);
        if (re.isValid())
            mMinchoREs.push_back(re);
    }
    for (const char* p : gothic) {
        QRegularExpression re(QString::fromLatin1(p), QRegularExpression::CaseInsensitiveOption);
        if (re.isValid())
            mGothicREs.push_back(re);
    }
}

ZBJFMFontStyler::~ZBJFMFontStyler() = default;

int ZBJFMFontStyler::detectStyle(const QString& name) const
{
    for (const QRegularExpression& re : mGothicREs)
        if (re.match(name).hasMatch())
            return 'G';
    for (const QRegularExpression& re : mMinchoREs)
        if (re.match(name).hasMatch())
            return 'M';
    return 0;
}
