// Two classifiers of Japanese TeX font names: the dvipdfmx maps tell whether a font's codes are
// Unicode (1) or CIDs (2); a JFM's name hints at a mincho ('M') or gothic ('G') face.
//
// The scan of the maps is kept in a cache file between runs, with the modification time of
// every folder and the time and size of every map file it read: it is taken up again while
// they are all as they were, and scanned and written again (atomically) as soon as one changed.
// A cache that cannot be read as written is ignored.
#pragma once

#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <vector>

class QRegularExpression;

class ZBOTFMapScanner {
public:
    ZBOTFMapScanner();
    ~ZBOTFMapScanner();
    void read_mapfile(const QString& path);
    // The map files below the folder (links followed, names starting with "." left out), in
    // name order, each folder's files before the next folder.
    void scan_mapdir(const QString& folder);
    // The map after scanning the fonts/map folders of the given bases, through the cache file
    // at `cachePath` (none when it is empty); touches nothing of the program's own, so it can
    // run on any thread.
    std::map<QString, int> tex2otfInBases(const QStringList& bases, const QString& cachePath = QString());
    // How the last call with a cache came by its map.
    enum class CacheUse { None, Read, Written, WriteFailed };
    CacheUse lastCacheUse() const { return mCacheUse; }
    const std::map<QString, int>& scanned() const { return mTeX2OTF; }

private:
    std::unique_ptr<QRegularExpression> mRE_otf_style;
    std::map<QString, int> mTeX2OTF;
    CacheUse mCacheUse = CacheUse::None;
};

// The cache file of the installed maps' scan in the user's caches folder; empty without one.
QString otfMapCachePath();

class ZBJFMFontStyler {
public:
    ZBJFMFontStyler();
    ~ZBJFMFontStyler();
    // 'G', 'M' or 0.
    int detectStyle(const QString& name) const;

private:
    std::vector<QRegularExpression> mMinchoREs;
    std::vector<QRegularExpression> mGothicREs;
};
