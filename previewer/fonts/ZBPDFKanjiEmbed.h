// Which Japanese fonts dvipdfmx embeds: the TeX installation's kanji-embedding option of its
// font maps ("noEmbed" or a family of maps), the families whose maps name fonts the
// installation really has, and the switch, made by the previewer's privileged helper.
#pragma once

#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>

class ZBPDFKanjiEmbed {
public:
    ZBPDFKanjiEmbed();

    // The current value: with the flag as updmap-sys reports it (up to 60 seconds), else
    // from the installation's updmap.cfg (none when the file sets nothing).
    std::optional<QString> currentType(bool useUpdmapSys);
    // The families of map folders with at least one valid map file; none when there are none.
    std::optional<QStringList> availableTypes();
    // Whether the map file names at least one font file of the TeX installation.
    bool is_ValidMapFile(const QString& path);
    // Asks the helper to set the option; true when it did.
    bool setupForType_title(const QString& type, const QString& title);

    // The folders whose sub-folders are the families (the local tree's first).
    static QStringList fontMapFolders();
    // The configuration file that holds the option.
    static QString updmapConfigPath();

private:
    QRegularExpression mRegEx_Parcent;
    QRegularExpression mRegEx_Separate;
    std::map<QString, bool> mFileCache;
};

// The value after the first line that begins with the option's name ("jaEmbed" or the older
// "kanjiEmbed") and the separator, up to a space; none without such a line.
std::optional<QString> parseKanjiEmbedLine(const QString& text, const QString& separator);
// The folder cut before its last "/bin/" (links resolved first); null without one.
QString texRootFromBin(const QString& bin);
