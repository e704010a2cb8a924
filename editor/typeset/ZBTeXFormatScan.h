// The scan of the TeX installations for their format files, the engines that load them and
// what each engine accepts. The result is a property list kept in memory and in the main
// preference file ("shell tex list"), checked against the dates of the files it was made from.
//
// {"DATE": [{"path", "date"}...], "GROUP": [{"bin", "name", "commands": [...],
//  "fmt_infos": [{"dir", "-kanji", "pdftex", "RunName"}...]}...]}
#pragma once

#include "PlistValue.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// The stored scan result brought up to date; the old one (or none) when nothing can be scanned.
std::optional<PlistDict> scanShellTeXFormats();
// A dictionary becomes the stored result; anything else is ignored. Both forget the check.
void setShellTeXScanCache(const PlistValue& object);
void clearShellTeXScanCache();
// The next scan checks the stored result again (a new bin folder, new candidates).
void forgetShellTeXScanValidation();
// Whether the stored result is known to be current in this run.
bool shellTeXScanIsCurrent();

// Checks the form of a scan result; gives its date records and cleaned group records.
bool readShellTeXScanCache(const PlistValue& result, PlistArray* outDates, PlistArray* outGroups);
// The folders of the engines of all scanned formats, without duplicates; none without a usable
// scan result.
std::optional<QStringList> engineBinFolders();
// Appends {"path", "date"} for an existing file (links resolved); false otherwise.
bool addFileDateRecord(PlistArray* records, const QString& path);
// Appends a working record {"dir", "path", "option"} for every format file of the folder whose
// engine is found in the bin folder.
void scanWeb2cFolder(std::vector<PlistDict>* records, const QString& binFolder, const QString& folder,
                     const QString& subfolderName);
// Sets "-kanji", "RunName" and "pdftex" of a working record from its engine's help text.
void probeTeXEngine(PlistDict* record);
