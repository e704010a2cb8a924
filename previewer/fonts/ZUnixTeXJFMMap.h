// The Japanese font maps: which system font draws each JFM (the pTeX map, with the default
// rows "min" and "goth"), and which fonts stand for the Macintosh fonts that Textures TFMs
// name (the kanji map). The owners read the maps, answer look-ups, open the font map panel
// that edits them and save what it gives back.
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

// Where a saved map is written: the property list of the kind in the user's "texts" folder,
// the folder made when needed. Null when it cannot be had.
using ZJFMMapWriteFileLookup = std::function<ZBFileRefPtr(int kind)>;
void setJFMMapWriteFileLookup(ZJFMMapWriteFileLookup lookup);
ZBFileRefPtr jfmMapPrefFileForWriting(int kind);
// What redraws the open documents after a save (flag 1); the application installs it.
void setFontMapDocumentsRefresher(std::function<void(uint32_t flags)> refresher);

class ZFontMapDlogOwner;

// The window that edits one map; the previewer's windows make it. It tells its owner
// (setPanel(nullptr)) when it goes.
class ZBFontMapPanelHandle {
public:
    virtual ~ZBFontMapPanelHandle() = default;
    virtual void setupForUnixTeXJFMMaps_tfmNames_comments(const std::vector<ZBFontSpecPtr>& maps,
                                                          const QStringList& names,
                                                          const std::map<QString, QString>& comments) = 0;
    virtual void setupForTexturesSourceNames_plainMaps_boldMaps(const QStringList& sources,
                                                                const std::vector<ZBFontSpecPtr>& plainMaps,
                                                                const std::vector<ZBFontSpecPtr>& boldMaps) = 0;
    virtual void bringToFront() = 0;
    // The owner goes first: the panel forgets it and closes without saving.
    virtual void ownerWillGo() = 0;
};
using ZBFontMapPanelFactory = std::function<ZBFontMapPanelHandle*(ZFontMapDlogOwner* owner, bool forTextures)>;
// Without a factory no panel opens.
void setFontMapPanelFactory(ZBFontMapPanelFactory factory);

class ZFontMapDlogOwner {
public:
    explicit ZFontMapDlogOwner(int kind) : mKind(kind) {}
    // Closes the open panel.
    virtual ~ZFontMapDlogOwner();
    ZFontMapDlogOwner(const ZFontMapDlogOwner&) = delete;
    ZFontMapDlogOwner& operator=(const ZFontMapDlogOwner&) = delete;

    // The panel's edited specs, in row order: kept, then saved and applied.
    virtual void setMaps(const std::vector<ZBFontSpecPtr>& specs) = 0;
    virtual void readMaps();
    // Writes the user's property list when its bytes change, rebuilds the finders' maps of
    // the kind and redraws the documents. False when the file could not be written.
    virtual bool writeMaps();
    virtual void parseMapText(const QByteArray& text) = 0;
    virtual void readMapPlist(const PlistArray& rows) = 0;
    virtual PlistArray makeMapPlist() const = 0;
    virtual void openPanel() = 0;
    int kind() const { return mKind; }
    const std::vector<ZBFontSpecPtr>& maps() const { return mMaps; }
    ZBFontMapPanelHandle* panel() const { return mPanel; }
    void setPanel(ZBFontMapPanelHandle* panel) { mPanel = panel; }

protected:
    ZBFontMapPanelHandle* mPanel = nullptr;  // not owned: the panel releases itself
    std::vector<ZBFontSpecPtr> mMaps;
    int mKind;
};

class ZUnixTeXJFMMap final : public ZFontMapDlogOwner {
public:
    ZUnixTeXJFMMap() : ZFontMapDlogOwner(0) {}
    void readMaps() override;
    void parseMapText(const QByteArray& text) override;
    void readMapPlist(const PlistArray& rows) override;
    void setMaps(const std::vector<ZBFontSpecPtr>& specs) override;
    PlistArray makeMapPlist() const override;
    void openPanel() override;
    // Adds a row for each installed JFM (lower-cased, without faces, by its map base name)
    // that is not one yet: the marker "goth" when the JFM's present font is the "goth" row's
    // font, else "min". The first form asks the Unix TFM finder.
    void addJFMNames();
    void addJFMNames(const QStringList& jfmNames, const std::function<ZBFontSpecPtr(const QString&)>& presentSpec);
    // Lower-cased name → spec; the maps are read again first unless the panel is open.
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
    // Plain and bold specs alternate, row by row.
    void setMaps(const std::vector<ZBFontSpecPtr>& specs) override;
    PlistArray makeMapPlist() const override;
    void openPanel() override;
    ZBFontSpecPtr kanjiFontSpec(const QString& source, const ZBFontSpecPtr& spec) const;
    const QStringList& sources() const { return mSources; }
    const std::vector<ZBFontSpecPtr>& boldMaps() const { return mBoldMaps; }

private:
    void setRow(const QString& source, const ZBFontSpecPtr& plain, const ZBFontSpecPtr& bold);

    QStringList mSources;
    std::vector<ZBFontSpecPtr> mBoldMaps;
};
