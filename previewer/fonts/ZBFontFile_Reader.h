// Indexes of font folders: which file holds which PostScript fonts, kept between launches as a
// text in the caches folder and brought up to date folder by folder, a folder being read again
// only when its modification date (in whole seconds) changed.
//
// Index text, one item a line: "B:" base folder, "D:" folder relative to it (empty for the
// base), "d:" that folder's date as yyyy-MM-ddTHH:mm:ssZ in UTC, "F:" a file name, "p:" one
// PostScript name of that file. Lines beginning with "#" are comments.
#pragma once

#include "ZBFileRef.h"
#include "ZTeXFileLookup.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

class ZBFontScanProgress;
struct ZBFontInfo;

struct ZFontFolderRecord {
    int64_t date = 0;                    // seconds since 1970 UTC
    std::map<QString, QStringList> f2p;  // file name → PostScript names
};
// Base folder → folder relative to it → record.
using ZFontIndex = std::map<QString, std::map<QString, ZFontFolderRecord>>;
// Base folder → relative folder → modification date.
using ZFontFolderDates = std::map<QString, std::map<QString, int64_t>>;

// The FontName of a Type 1 file (PFA or PFB), read only as far as it; none when not found.
QString readType1FontName(const ZBFileRefPtr& fref);

class ZBFontFile_Reader {
public:
    // Null admissible types: any extension.
    ZBFontFile_Reader(QString infoFileName, std::optional<QStringList> admissibleTypes);
    virtual ~ZBFontFile_Reader();
    ZBFontFile_Reader(const ZBFontFile_Reader&) = delete;
    ZBFontFile_Reader& operator=(const ZBFontFile_Reader&) = delete;

    const QString& infoFileName() const { return mInfoFileName; }
    bool isAdmissible_FileName(const QString& name) const;

    struct FolderRead {
        uint64_t count = 0;                                 // admissible files
        std::optional<std::map<QString, QStringList>> f2p;  // only when really read
    };
    FolderRead read_F2PInDir_really_progress(const QString& dirPath, bool really, ZBFontScanProgress* progress);

    // Compares the cached index with the folders as they are now; the number of files to read.
    virtual uint64_t countUpdates();
    // Reads the changed folders and writes the index when one was read.
    virtual void updateWithProgress(ZBFontScanProgress* progress);

    // PostScript name → lower-cased file names without extension.
    std::map<QString, QStringList> ps2BodiesFromB2D2I() const;
    const ZFontIndex& index() const { return mB2D2dF2p; }

    // None when the text is rejected.
    static std::optional<ZFontIndex> b2d2i_FromText(const QString& text);
    static QString text_FromB2D2I(const ZFontIndex& index);

    // Font files whose names were read by this reader.
    uint64_t fontFilesRead() const { return mFontFilesRead; }

protected:
    // The folders to index as they are now, each with its date; folders without a date are
    // left out.
    virtual ZFontFolderDates current_Base2Dir2Date() = 0;
    // The PostScript names of one font file.
    virtual std::optional<QStringList> psNamesOfFile(const QString& path);

    ZFontIndex mB2D2dF2p;

private:
    struct Update {
        QString dirpath;
        QString reldir;
        QString base;
        int64_t date = 0;
    };

    QString mInfoFileName;
    std::optional<QStringList> mAdmissibleTypes;
    QStringList mSkipFiles;
    std::vector<Update> mUpdates;
    uint64_t mFontFilesRead = 0;
};

// The modification date of a folder in whole seconds; none when it cannot be read.
std::optional<int64_t> folderDateSeconds(const QString& path);

// The Type 1, OpenType and TrueType files of the TeX trees ("TeXFile2PSName").
class ZBTeXFontFile_Reader : public ZBFontFile_Reader {
public:
    explicit ZBTeXFontFile_Reader(ZTeXFileLookup lookup = ZTeXFileLookup::texDatabase());

    // Paths of the files of the type whose name without extension is the body, in any case.
    static QStringList allFilesWithFBody_type(const QString& body, const QString& type, const ZTeXFileLookup& lookup);
    // The same over a listing of the type that the caller keeps (`allFilesWithType`).
    static QStringList allFilesWithFBody_type(const QString& body, const QString& type,
                                              const std::map<QString, std::map<QString, QStringList>>& listing);

protected:
    ZFontFolderDates current_Base2Dir2Date() override;

private:
    ZTeXFileLookup mLookup;
};

// Base → relative folder → file names (as they are on disk).
using ZFontFileTable = std::map<QString, std::map<QString, QStringList>>;

// The installed system fonts. fontconfig keeps the index of the system font folders itself, so
// this reader takes its table from fontconfig and keeps no file ("SysFile2PSName") of its own.
class ZBSysFontFile_Reader : public ZBFontFile_Reader {
public:
    using FaceSource = std::function<std::vector<ZBFontInfo>()>;
    // Without a source, fontconfig's list of installed faces.
    explicit ZBSysFontFile_Reader(FaceSource source = {});

    uint64_t countUpdates() override;
    void updateWithProgress(ZBFontScanProgress* progress) override;

    ZFontFileTable b2d2fsFromB2D2I() const;
    // Paths of the table's files whose name without extension equals the body in any case;
    // the paths keep the files' own case.
    static QStringList allFilesWithFBody_inB2D2Fs(const QString& body, const ZFontFileTable& table);

protected:
    ZFontFolderDates current_Base2Dir2Date() override;

private:
    FaceSource mSource;
};
