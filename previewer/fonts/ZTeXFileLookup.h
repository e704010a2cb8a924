// How the font readers find the files of the TeX trees. The previewer asks the TeX file
// database (the ls-R reader); tests give a folder of their own.
#pragma once

#include "ZBFileRef.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <map>

struct ZTeXFileLookup {
    // lsRFindFile: a file of the name and extension (an empty extension: the name as it stands).
    std::function<ZBFileRefPtr(const QString& name, const QString& extension, bool exact)> findFile;
    // lsRFindRelativePath.
    std::function<ZBFileRefPtr(const QString& relativePath)> findRelativePath;
    // lsRAllFilesWithType: base → folder relative to it → file names.
    std::function<std::map<QString, std::map<QString, QStringList>>(const QString& extension)> allFilesWithType;

    // The TeX file database of the installation.
    static ZTeXFileLookup texDatabase();
    // Every file below one folder, found by name as the database would (case-insensitively,
    // a loose search ignoring size digits); the folder is the only base.
    static ZTeXFileLookup folderTree(const QString& folder);
};
