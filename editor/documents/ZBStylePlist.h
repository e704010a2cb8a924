// The two outside forms of the styled-text model: the style property list, stored with every
// saved file and on the private pasteboard, and style-mark text, in which users read and type
// style changes as tags.
#pragma once

#include "ZBQDAttributes.h"

#include <functional>

class ZBFileRef;

// What styled text needs of graphics cells; the graphics code fills these in. Without them
// graphics are left out of what is written and dropped from what is read.
struct ZBStyleGraphicsHooks {
    // The cell's property list for the document; none when the cell gives none.
    std::function<std::optional<PlistDict>(const ZAttachmentPtr&, const ZBFileRef* doc, bool backupsLocs)>
        plistOfAttachment;
    std::function<ZAttachmentPtr(const PlistDict&, const ZBFileRef* doc)> attachmentWithPlist;
    // A new cell that refers to the graphics file at the path (never TeX source).
    std::function<ZAttachmentPtr(const QString& path, const QString& options, const ZBFileRef* doc)> attachmentWithFile;
    // The cell's file path (empty without a file) and option string.
    std::function<void(const ZAttachmentPtr&, QString* path, QString* options)> pathAndOptions;
};
ZBStyleGraphicsHooks& styleGraphicsHooks();

// "{%.3g, %.3g, %.3g, %.3g}" of the calibrated components; read back also with three numbers.
QString colorPlistString(const ZColorPtr& c);
ZColorPtr colorFromPlistString(const QString* s);

PlistDict attributesPlistForDocFRef_biFont_backupsGraphicsLocs(const ZBQDAttributes& model, const ZBFileRef* doc,
                                                               const ZBBiFont* pair, bool backupsLocs);
PlistArray plistForDocFRef_backupsGraphicsLocs(const ZBQDStyleList& styles, const ZBFileRef* doc, bool backupsLocs);
PlistArray plistWithRuns(const ZBQDStyleRunList& runs);

// Fills a new model; false when "styles" or "runs" is missing or a run is bad.
bool readPlist_forDocFRef_biFont(ZBQDAttributes* model, const PlistDict& plist, const ZBFileRef* doc,
                                 ZBBiFontPtr* outPair);
void readStylePlist_forDocFRef(ZBQDStyleList* styles, const PlistArray& array, const ZBFileRef* doc);
bool readRunPlist(ZBQDStyleRunList* runs, const PlistArray& array);
ZBBiFontPtr biFontFromPlist(const PlistDict& plist);

QString styleMarkTextOfRange(const ZAttrString& text, ZRange range, const QString& mark, double baseSize);
ZAttrString attributedTextFromStyleMarks(const QString& text, const QString& mark, const ZBFileRef* doc,
                                         double baseSize);
