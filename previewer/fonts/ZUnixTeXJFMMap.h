// The Japanese font maps: which system font draws each JFM (the pTeX map, with the default
// rows "min" and "goth"), and which fonts stand for the Macintosh fonts that Textures TFMs
// name (the kanji map). This side reads the maps and answers look-ups; editing and saving
// come with the font map panel.
#pragma once

#include "ZBFileRef.h"
#include "ZBFontStyle.h"
#include "PlistValue.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <vector>

// The map files of the preference folders: where 1 the default folder, 2 the user folder;
// kind 0 pTeX, 1 Textures; the property list or the old text file. Null when absent.
using ZJFMMapFileLookup = std::function<ZBFileRefPtr(int where, int kind, bool plist)>;
void setJFMMapPrefFileLookup(ZJFMMapFileLookup lookup);
ZBFileRefPtr jfmMapPrefFile(int where, int kind, bool plist);

class ZFontMapDlogOwner {
public:
    explicit ZFontMapDlogOwner(int kind) : mKind(kind) {}
    virtual ~ZFontMapDlogOwner();
    ZFontMapDlogOwner(const ZFontMapDlogOwner&) = delete;
    ZFontMapDlogOwner& operator=(const ZFontMapDlogOwner&) = delete;

    virtual void readMaps();
    virtual void parseMapText(const QByteArray& text) = 0;
    virtual void readMapPlist(const PlistArray& rows) = 0;
    int kind() const { return mKind; }
    const std::vector<ZBFontSpecPtr>& maps() const { return mMaps; }

protected:
    std::vector<ZBFontSpecPtr> mMaps;
    int mKind;
};

class ZUnixTeXJFMMap final : public ZFontMapDlogOwner {
public:
    ZUnixTeXJFMMap() : ZFontMapDlogOwner(0) {}
    void readMaps() override;
    void parseMapText(const QByteArray& text) override;
    void readMapPlist(const PlistArray& rows) override;
    // Lower-cased name → spec; the maps are read again first.
    std::map<QString, ZBFontSpecPtr> jfmMap();
    const QStringList& names() const { return mNames; }
    const std::map<QString, QString>& comments() const { return mComments; }

private:
    size_t rowForName(const QString& name);

    QStringList mNames;
    std::map<QString, QString> mComments;
};

class ZTexturesKanjiMap final : public ZFontMapDlogOwner {
public:
    ZTexturesKanjiMap() : ZFontMapDlogOwner(1) {}
    void readMaps() override;
    void parseMapText(const QByteArray& text) override;
    void readMapPlist(const PlistArray& rows) override;
    ZBFontSpecPtr kanjiFontSpec(const QString& source, const ZBFontSpecPtr& spec) const;

private:
    void setRow(const QString& source, const ZBFontSpecPtr& plain, const ZBFontSpecPtr& bold);

    QStringList mSources;
    std::vector<ZBFontSpecPtr> mBoldMaps;
};
