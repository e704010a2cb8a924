// Two classifiers of Japanese TeX font names: the dvipdfmx maps tell whether a font's codes are
// Unicode (1) or CIDs (2); a JFM's name hints at a mincho ('M') or gothic ('G') face.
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
    void scan_mapdir(const QString& folder);
    // The map after scanning fonts/map of every ls-R base.
    std::map<QString, int> tex2otf();
    // The same for the fonts/map folders of the given bases; touches nothing of the program's
    // own, so it can run on any thread.
    std::map<QString, int> tex2otfInBases(const QStringList& bases);
    const std::map<QString, int>& scanned() const { return mTeX2OTF; }

private:
    std::unique_ptr<QRegularExpression> mRE_otf_style;
    std::map<QString, int> mTeX2OTF;
};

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
