// The dictionary of control-sequence names: the names of the ".words" files of the
// "TextPrefs/TeXCSName" folders of both preference levels, and names the user marked as
// local. The TeX colouring asks it whether a control sequence is known.
#pragma once

#include "ZBDirScanner.h"
#include "ZBFileRef.h"
#include "ZHash.h"
#include "ZRange.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

// Flag bits of a word's value: 1 read from a words file, 2 marked local.
enum : int64_t {
    kWordFromFile = 1,
    kWordLocal = 2,
};

// Keys are byte strings; a key whose value is 0 counts as absent.
class ZWordHash : public ZHash {
public:
    explicit ZWordHash(uint64_t bucketCount = 8) : ZHash(bucketCount) {}
    // Clears the local mark of every entry.
    virtual void clearLocalMarks();
    bool containsKey(const QByteArray& key) const { return valueForKey(key.constData(), key.size()) != 0; }
};

class ZTeXCSHash : public ZWordHash {
public:
    ZTeXCSHash() : ZWordHash(0x20000) {}
    void clearLocalMarks() override;
    bool hasLocalNames() const { return mHasLocalNames; }
    void setHasLocalNames(bool flag) { mHasLocalNames = flag; }

    // The stored names in the order of their bytes (a name before the longer names it
    // starts), made on first use and dropped when the set of names changes.
    const std::vector<QByteArray>& sortedNameIndex();
    void dropSortedIndex() { mSortedIndex.reset(); }

private:
    bool mHasLocalNames = false;
    std::unique_ptr<std::vector<QByteArray>> mSortedIndex;
};

// The program's dictionary, made empty on first use.
ZTeXCSHash& sharedTeXCSHash();
// Reads the words files of both levels again; names marked local stay marked.
void rebuildTeXCSNameHash(ZTeXCSHash& hash);
// Whether the range of the string (from its backslash) names a stored name. The name is
// looked up in Shift-JIS; one that has no Shift-JIS form is unknown.
bool isKnownCSName(const ZTeXCSHash& hash, const QString& string, ZRange range);
// The names that begin with the prefix (at most 1000, in byte order; names with "@" and names
// without a Shift-JIS reading left out), or none when no name begins with it.
std::optional<QStringList> completionsForCSPrefix(ZTeXCSHash& hash, const QString& prefix);
// Sets or clears the local mark of every control sequence of the text (comments skipped).
void markLocalCSNames(ZTeXCSHash& hash, const QString& text, bool mark);
// Adds the words of one file with the file flag: a word is a run of bytes above 0x20. A file
// that cannot be read is reported on the application console ("Text.CSNameFile").
void readWordsFile(ZWordHash& hash, const ZBFileRefPtr& file);

class ZBWordsScanner : public ZBPrefDirScanner {
public:
    // Reads the ".words" files of the named folder of the default, then of the user level.
    void scanPrefWords_forWordHash(const QString& folderName, ZWordHash* hash);
    void parseFilePath(const QString& path) override;

private:
    ZWordHash* mHash = nullptr;
};
