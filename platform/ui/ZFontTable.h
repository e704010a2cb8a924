// The one table from the font names the suite uses ("Courier", "Monaco", "HiraMinPro-W3",
// PostScript names with faces) to the fonts installed here: Liberation and DejaVu for the
// Western ones, IPAex for the Japanese ones. A name that is installed as it stands is used
// as it is, and so is the PostScript name of an installed face (its family without spaces,
// with the style after a hyphen: "LiberationMono-Bold").
#pragma once

#include <QFont>
#include <QString>

#include <optional>

struct ZFontMapping {
    QString family;  // installed family
    int weight = QFont::Normal;
    bool italic = false;
};

// The installed font that stands for the name, none when neither the name nor its stand-in
// is installed.
std::optional<ZFontMapping> installedFontForName(const QString& name);
// The font of that name and size; none when it cannot be made here.
std::optional<QFont> fontForName(const QString& name, double pointSize);
// The suite's name for an installed font: the table's name for a stand-in family and face
// ("Liberation Mono" bold gives "Courier-Bold"), else the family with spaces removed.
QString suiteNameOfFont(const QFont& font);
