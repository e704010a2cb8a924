#include "ZBOTFMapScanner.h"

#include "ZBLSR_Reader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

ZBOTFMapScanner::ZBOTFMapScanner()
    : mRE_tex_otf(std::make_unique<QRegularExpression>(QStringLiteral("^([^%\n]\\S+)\\s+(\\S*)[HV](\\s|$)"),
                                                       QRegularExpression::MultilineOption)),
      mRE_otf_style(std::make_unique<QRegularExpression>(QStringLiteral("-(Bold|Medium|Light|Regular|W\\d+)(-|$)")))
{
}

ZBOTFMapScanner::~ZBOTFMapScanner() = default;

void ZBOTFMapScanner::read_mapfile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QString text = QString::fromLatin1(file.readAll());
    auto it = mRE_tex_otf->globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const QString texName = m.captured(1);
        QString cmap = m.captured(2);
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
    for (const QString& base : lsRAllBases()) {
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
