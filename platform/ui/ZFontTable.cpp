/*
 * Turns font names into fonts installed on the machine, and fonts back into names. A name is
 * looked up in the table first, then tried as an installed family, then taken apart as a
 * PostScript name; the resulting mapping is handed out or made into a QFont. The way back reads
 * the same table from the top, so the order of its rows decides which of several names is
 * returned.
 */
#include "ZFontTable.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QStringList>

namespace {

struct Row {
    const char* name;
    const char* family;
    int weight;
    bool italic;
};

// First row of a family and face is the name given back by suiteNameOfFont.
constexpr Row kTable[] = {
    {"Courier", "Liberation Mono", QFont::Normal, false},
    {"Courier-Bold", "Liberation Mono", QFont::Bold, false},
    {"Courier-Oblique", "Liberation Mono", QFont::Normal, true},
    {"Courier-BoldOblique", "Liberation Mono", QFont::Bold, true},
    {"CourierNewPSMT", "Liberation Mono", QFont::Normal, false},
    {"Monaco", "DejaVu Sans Mono", QFont::Normal, false},
    {"Menlo-Regular", "DejaVu Sans Mono", QFont::Normal, false},
    {"Menlo", "DejaVu Sans Mono", QFont::Normal, false},
    {"Helvetica", "Liberation Sans", QFont::Normal, false},
    {"Helvetica-Bold", "Liberation Sans", QFont::Bold, false},
    {"Times-Roman", "Liberation Serif", QFont::Normal, false},
    {"Times", "Liberation Serif", QFont::Normal, false},
    {"Times-Bold", "Liberation Serif", QFont::Bold, false},
    {"HiraMinPro-W3", "IPAexMincho", QFont::Normal, false},
    {"HiraMinProN-W3", "IPAexMincho", QFont::Normal, false},
    {"HiraMinPro-W6", "IPAexMincho", QFont::Bold, false},
    {"HiraMinProN-W6", "IPAexMincho", QFont::Bold, false},
    {"HiraKakuPro-W3", "IPAexGothic", QFont::Normal, false},
    {"HiraKakuProN-W3", "IPAexGothic", QFont::Normal, false},
    {"HiraKakuPro-W6", "IPAexGothic", QFont::Bold, false},
    {"HiraKakuProN-W6", "IPAexGothic", QFont::Bold, false},
    {"HiraKakuStd-W8", "IPAexGothic", QFont::Black, false},
    {"HiraMaruPro-W4", "IPAexGothic", QFont::Normal, false},
    {"Osaka", "IPAexGothic", QFont::Normal, false},
    {"Osaka-Mono", "IPAexGothic", QFont::Normal, false},
};

// Letter case is ignored, so a family passes even when it is spelled otherwise than the database
// lists it.
bool isInstalled(const QString& family)
{
    return QFontDatabase::families().contains(family, Qt::CaseInsensitive);
}

// A PostScript name of an installed face ("LiberationMono", "LiberationSerif-BoldItalic",
// "DejaVuSansMono-Oblique"): the family without its spaces, then the style after a hyphen.
std::optional<ZFontMapping> installedFaceForPostScriptName(const QString& name)
{
    const qsizetype dash = name.indexOf(QLatin1Char('-'));
    // Only a hyphen after the first character separates family and style, so a leading one stays
    // part of the base.
    const QString base = dash > 0 ? name.left(dash) : name;
    const QString style = dash > 0 ? name.mid(dash + 1).toLower() : QString();
    // Families are compared with their spaces removed, so a base holding a space could match none
    // of them.
    if (base.isEmpty() || base.contains(QLatin1Char(' ')))
        return std::nullopt;
    for (const QString& family : QFontDatabase::families()) {
        QString compact = family;
        compact.remove(QLatin1Char(' '));
        if (compact.compare(base, Qt::CaseInsensitive) != 0)
            continue;
        int weight = QFont::Normal;
        // The order of the tests matters: "semibold" also contains "bold" and has to be caught
        // first. A style that fits no test stays Normal. "LiberationSerif-BoldItalic" leaves
        // "bolditalic" here and becomes Bold and italic.
        if (style.contains(QLatin1String("black")) || style.contains(QLatin1String("heavy")))
            weight = QFont::Black;
        else if (style.contains(QLatin1String("semibold")) || style.contains(QLatin1String("demibold")))
            weight = QFont::DemiBold;
        else if (style.contains(QLatin1String("bold")))
            weight = QFont::Bold;
        else if (style.contains(QLatin1String("medium")))
            weight = QFont::Medium;
        else if (style.contains(QLatin1String("light")))
            weight = QFont::Light;
        const bool italic = style.contains(QLatin1String("italic")) || style.contains(QLatin1String("oblique"));
        return ZFontMapping{family, weight, italic};
    }
    return std::nullopt;
}

}  // namespace

std::optional<ZFontMapping> installedFontForName(const QString& name)
{
    if (name.isEmpty())
        return std::nullopt;
    for (const Row& row : kTable) {
        // Table names match exactly, case included: "courier" passes by the "Courier" row and goes
        // on to the lookups below.
        if (name == QLatin1String(row.name)) {
            const QString family = QString::fromLatin1(row.family);
            if (!isInstalled(family))
                return std::nullopt;
            return ZFontMapping{family, row.weight, row.italic};
        }
    }
    if (isInstalled(name))
        return ZFontMapping{name, QFont::Normal, false};
    return installedFaceForPostScriptName(name);
}

std::optional<QFont> fontForName(const QString& name, double pointSize)
{
    const std::optional<ZFontMapping> m = installedFontForName(name);
    // The negated comparison refuses NaN along with zero and negative sizes; QFont needs a size
    // above zero.
    if (!m || !(pointSize > 0))
        return std::nullopt;
    QFont font(m->family);
    font.setPointSizeF(pointSize);
    font.setWeight(QFont::Weight(m->weight));
    font.setItalic(m->italic);
    font.setStyleHint(QFont::AnyStyle, QFont::PreferDefault);
    return font;
}

QString suiteNameOfFont(const QFont& font)
{
    // QFontInfo tells the family really used for drawing, which can differ from the one the font
    // asks for.
    const QString family = QFontInfo(font).family();
    for (const Row& row : kTable) {
        // Weights are compared only as bold or not, with DemiBold and up counting as bold. An
        // upright IPAexGothic in Black therefore gives "HiraKakuPro-W6", the first bold row of
        // that family, and not "HiraKakuStd-W8".
        if (family.compare(QLatin1String(row.family), Qt::CaseInsensitive) == 0 &&
            (font.weight() >= QFont::DemiBold) == (row.weight >= QFont::DemiBold) && font.italic() == row.italic)
            return QString::fromLatin1(row.name);
    }
    QString name = family;
    name.remove(QLatin1Char(' '));
    return name;
}
