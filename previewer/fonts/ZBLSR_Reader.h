// TeX's file databases: the ls-R files of the installation (and a listing of ~/texmf, which
// has none), read once, searched by name, by extension, or by name without its size digits.
// The texts are dropped 10 seconds after the last search.
#pragma once

#include "PlistValue.h"
#include "ZBFileRef.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <vector>

class QTimer;

// Holds a large cache and drops it 10 seconds after its last use.
class ZBTeXObj_Retainer {
public:
    ZBTeXObj_Retainer();
    virtual ~ZBTeXObj_Retainer();
    ZBTeXObj_Retainer(const ZBTeXObj_Retainer&) = delete;
    ZBTeXObj_Retainer& operator=(const ZBTeXObj_Retainer&) = delete;

    virtual void my_Release_Obj() {}
    void release_Obj(QTimer* timer);
    void reset_Timer();

private:
    QTimer* mReleaseTimer = nullptr;  // owned; deleted when it fires or is stopped
};

enum : int { kLSRExact = 1, kLSRByExtension = 2, kLSRInexact = 4, kLSRNoExtension = 8 };

struct ZLSRSearchKey {
    QByteArray key;
    QByteArray suffix;
    int flags = 0;
    bool valid = false;
};
ZLSRSearchKey makeLSRSearchKey(const QString& name, const QString& extension, bool exact);

// An ls-R text: lines separated by line feeds, ended by a NUL; with an index of its lines.
class ZLSRText {
public:
    explicit ZLSRText(QByteArray text);
    ~ZLSRText();
    const QByteArray& bytes() const { return mText; }
    // Directory (relative to the base) → names: the first name found, or all of them.
    std::map<QByteArray, QList<QByteArray>> search(const ZLSRSearchKey& key, bool all) const;
    // The same by scanning the text; every search gives the same answers.
    std::map<QByteArray, QList<QByteArray>> scan(const ZLSRSearchKey& key, bool all) const;

private:
    struct Index;
    void buildIndex() const;
    const QByteArray& lowered() const;
    bool sectionOf(qsizetype at, qsizetype* sectionEnd, QByteArray* dir) const;

    QByteArray mText;  // carriage returns made line feeds, a NUL at the end
    mutable QByteArray mLowered;
    mutable std::unique_ptr<Index> mIndex;
};

class ZBLSR_Reader : public ZBTeXObj_Retainer {
public:
    ZBLSR_Reader();
    ~ZBLSR_Reader() override;

    void my_Release_Obj() override;
    static QStringList home_Bases();
    QStringList allLSRBases();
    std::shared_ptr<ZLSRText> home_lsR();
    const std::vector<std::pair<QString, std::shared_ptr<ZLSRText>>>& allBases_2LSRData();
    ZBFileRefPtr findName_ext_exact(const QString& name, const QString& extension, bool exact);
    // Base → directory → names without the extension.
    std::map<QString, std::map<QString, QStringList>> findAllFilesWithType(const QString& extension);

    static ZBLSR_Reader* reader();
    static void clearReader();

private:
    std::vector<std::pair<QString, std::shared_ptr<ZLSRText>>> mBase2LSRData;
    bool mHaveData = false;
    std::shared_ptr<ZLSRText> mHomeLSRData;
};

// The listing of a folder tree in the ls-R form (~/texmf has no ls-R).
QByteArray homeTeXTreeListing(const QString& folder);

void setLSRListPref(const PlistArray* list);
PlistArray lsRListPref();
bool lsRListIsValid();
void invalidateLSRList();
void clearLSRReader();
QStringList lsRAllBases();
ZBFileRefPtr lsRFindFile(const QString& name, const QString& extension, bool exact);
std::map<QString, std::map<QString, QStringList>> lsRAllFilesWithType(const QString& extension);
ZBFileRefPtr lsRFindRelativePath(const QString& relativePath);
bool appendLSREntry(PlistArray& list, const QString& path);
// How many times kpsewhich was run to list the ls-R files (for tests).
int lsRListRunCount();
