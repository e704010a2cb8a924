// The holder of an application's main preference file while it is read or written: made by
// its caller for one read or one write and destroyed after it. The file is an XML property
// list with a dictionary at its root; what the keys mean belongs to each application.
#pragma once

#include "PlistValue.h"
#include "ZBFileRef.h"

#include <QString>

#include <optional>

class ZMainPrefFile {
public:
    // `versionKey` names the string that records the version of the program that wrote the
    // file ("Version" in the editor's file, "version" in the previewer's).
    explicit ZMainPrefFile(ZBFileRefPtr file, QString versionKey = QStringLiteral("Version"));
    ZMainPrefFile(const ZMainPrefFile&) = delete;
    ZMainPrefFile& operator=(const ZMainPrefFile&) = delete;

    const ZBFileRefPtr& fileRef() const { return mFile; }
    const QString& versionKey() const { return mVersionKey; }

    // The root dictionary, read on first use and kept; null when the file is missing,
    // unreadable or holds no dictionary.
    const PlistDict* contents();
    bool hasContents();

    // Writes the XML form of the root with the safe save, unless the file already holds exactly
    // these bytes (so a run without changes leaves the file and its date alone). False when
    // the root cannot be serialised or the file cannot be written; the old file then stays.
    bool writeContents(const PlistDict& root, bool* wrote = nullptr);

private:
    ZBFileRefPtr mFile;
    QString mVersionKey;
    bool mRead = false;
    std::optional<PlistDict> mContents;
};

// The string under the holder's version key, reading the file on first use; null when the
// file is missing, unreadable or has no such string.
QString mainPrefFileVersion(ZMainPrefFile& holder);

// Orders version texts by their numbers: "10.0" comes after "6.1c01", "6.1c01" after "6.1",
// "6.1c02" after "6.1c01". Runs of digits compare as numbers, other runs by character codes,
// "." only separates; when one text runs out, the longer one is later. -1, 0 or 1.
int compareVersionNumbers(const QString& a, const QString& b);
