// Graphics cells: the inline graphics of styled text. A cell refers to a graphics file outside
// the text (PDF, PostScript or EPS, PICT, any bitmap the image readers take) through an alias
// and says which part of its first page is shown, at what scale, whether it is hidden and
// whether a box is drawn around it. The text carries the cell as the "GraphicsCell" attribute
// of its U+FFFC character; the text views draw it through a text object handler.
#pragma once

#include "PlistValue.h"
#include "ZBAlias.h"
#include "ZBFileRef.h"
#include "ZBQDStyle.h"
#include "ZBTeXDocument.h"

#include <QRectF>
#include <QSizeF>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class GraphicsContext;
class QObject;
class QTextDocument;
class ZCGCache;

// Flag bits of the record beyond those of the transfer's: the file lies in the graphics folder;
// bits 0 to 15 are state, cleared together.
enum : uint32_t { kGraphicsInGraphicsFolder = 0x2, kGraphicsStateMask = 0xFFFF };

// The default record: no flags, no type, zero bounds and resolution, scale 1, no cut-offs.
void setDefaultGraphicsInfo(SGraphicsInfo* info);

class ZBGraphicsCell;
using ZBGraphicsCellPtr = std::shared_ptr<ZBGraphicsCell>;

// The state a change of a cell goes back to: its record and, when it exists, its file.
class ZBGraphicsUndoInfo {
public:
    static std::shared_ptr<ZBGraphicsUndoInfo> undoInfoWithGraphicsInfo_graphics(const SGraphicsInfo& info,
                                                                                 const ZBFileRefPtr& file);
    static std::shared_ptr<ZBGraphicsUndoInfo> oldUndoInfoForCell_newInfo(const ZBGraphicsCell* cell,
                                                                          const ZBGraphicsUndoInfo& newInfo);
    const SGraphicsInfo& graphicsInfo() const { return mInfo; }
    const ZBFileRefPtr& graphicsFRef() const { return mFile; }

private:
    SGraphicsInfo mInfo;
    ZBFileRefPtr mFile;
};

class ZBGraphicsCell : public PlistObject, public ZBGraphicsCellForTeX {
public:
    ZBGraphicsCell(const SGraphicsInfo& info, const QString& uti, const ZBAliasPtr& alias);
    ~ZBGraphicsCell() override;
    ZBGraphicsCell(const ZBGraphicsCell&) = delete;
    ZBGraphicsCell& operator=(const ZBGraphicsCell&) = delete;

    static ZBGraphicsCellPtr initWithPlist_doc(const PlistDict& plist, const ZBFileRefPtr& doc);
    // Null when the record is shorter than 108 bytes. The bytes are in host order.
    static ZBGraphicsCellPtr initWithSoupData_doc(const char* bytes, int64_t length, const ZBFileRefPtr& doc);
    // The alias the property list names (the triple, else the first earlier location); the
    // remaining earlier locations go to `earlier`.
    static ZBAliasPtr parse_AliasBackup_doc(const PlistDict& plist, const ZBFileRefPtr& doc, PlistArray* earlier);

    // The same record, type, name, alias and earlier locations, each its own copy; no rendering.
    ZBGraphicsCellPtr copyWithZone() const;
    QString description() const override { return mName; }

    // The record, its resolution read from the file first when it was never asked.
    SGraphicsInfo getGraphicsInfo() const override;
    uint32_t fileOSType() const { return mInfo.fileType; }
    // Empty when none can be found.
    QString graphicsUTI() const;
    // The alias's target when that file exists.
    ZBFileRefPtr graphicsFRef() const;
    QString graphicsName() const override { return mName; }
    ZBFileRefPtr graphicsDataFile() const override;
    const ZBAliasPtr& graphicsAlias() const { return mAlias; }
    const PlistArray& earlierLocations() const { return mEarlierLocations; }

    ZCGCache* cgCache() const { return mCache.get(); }
    void setCGCache(std::unique_ptr<ZCGCache> cache);

    // Points; `screen` rounds to whole points as drawing on a screen does.
    QSizeF displayedGraphicsSize(bool screen) const;
    QSizeF cellSize(bool screen) const;
    // Draws the graphic alone into the rect of the context; false when it cannot.
    bool drawGraphics_WithFrame(GraphicsContext* context, const QRectF& rect);
    // The cell at the frame: the graphic, else its name in a grey box. `fontSize` is the size
    // the name is drawn at (the edit view's base size).
    void drawWithFrame_inView(GraphicsContext* context, const QRectF& frame, double fontSize);

    bool changeGraphicsInfo_graphics_doc(const SGraphicsInfo& info, const ZBFileRefPtr& file, const ZBFileRefPtr& doc);
    bool getGraphicsInfo_forRenamed_doc(SGraphicsInfo* info, const ZBFileRefPtr& renamed, const ZBFileRefPtr& doc);
    ZBFileRefPtr rescan_ForDoc(const ZBFileRefPtr& doc);
    bool rescanGraphicsForDoc(const ZBFileRefPtr& doc);
    bool applyUndoInfo_forDoc(const ZBGraphicsUndoInfo& undo, const ZBFileRefPtr& doc);
    bool validateGraphicsForDoc(const ZBFileRefPtr& doc);

    PlistDict graphicsPlistForDoc_backupsGraphicsLocs(const ZBFileRefPtr& doc, bool backups);
    QString optionString() const;
    // The pasteboard type of the file's contents, and those contents; none when the file
    // was not found at the last refresh or is gone.
    QString pboardType() const;
    std::optional<QByteArray> readGraphicsData() const;

    // For the readers: replace the state wholesale.
    void setGraphicsInfo(const SGraphicsInfo& info) { mInfo = info; }

private:
    mutable SGraphicsInfo mInfo;
    mutable QString mUTI;  // null: not looked up yet; empty: none found
    ZBAliasPtr mAlias;
    QString mName;
    std::unique_ptr<ZCGCache> mCache;
    PlistArray mEarlierLocations;
};

// Refreshes the record from the alias's file (flags, bounds, resolution; the fit to 400 points
// for a new cell of a bitmap without a resolution of its own). False when the file is missing
// or no graphic.
bool refreshGraphicsInfoFromFile(SGraphicsInfo* info, QString* outUTI, const ZBAliasPtr& alias, const ZBFileRefPtr& doc,
                                 bool fit);

// The cell an attachment carries, null for any other attachment.
ZBGraphicsCell* graphicsCellOfAttachment_(const ZAttachmentPtr& attachment);
ZAttachmentPtr attachmentWithGraphicsCell(const ZBGraphicsCellPtr& cell);
ZAttachmentPtr graphicsAttachmentWithPlist(const PlistDict& plist, const ZBFileRefPtr& doc);
ZAttachmentPtr graphicsAttachmentWithFile(const ZBFileRefPtr& file, const ZBFileRefPtr& doc, const QString& options);
ZAttachmentPtr graphicsAttachmentWithData(const QByteArray& data, const QString& uti, const ZBFileRefPtr& doc,
                                          const QString& baseName);
ZAttachmentPtr graphicsAttachmentWithSoupData(const char* bytes, int64_t length, const ZBFileRefPtr& doc);
// The first cell among the attachments of the range, with its index.
ZBGraphicsCell* graphicsCellInRange(const ZAttrString& text, uint64_t location, uint64_t length,
                                    uint64_t* outIndex = nullptr);

// Where an error of a pasted graphic is shown: the window of the open document of that file
// (null: the error goes to an alert of its own).
using ZGraphicsWindowLookup = std::function<QObject*(const ZBFileRefPtr& doc)>;
void setGraphicsWindowLookup(ZGraphicsWindowLookup lookup);

// Fills styleGraphicsHooks() with the cells; the application does it at launch.
void installGraphicsCellHooks();

// Lets a text document draw the cells of its text. `unit` gives the document's units per
// point (the edit view's zoom, the print view's layout resolution), `fontSize` the size of
// a missing graphic's name, `screen` whether the document is drawn on a screen.
struct ZGraphicsCellDrawing {
    std::function<double()> unit;
    std::function<double()> fontSize;
    bool screen = true;
};
void installGraphicsCellHandler(QTextDocument* document, ZGraphicsCellDrawing drawing);
