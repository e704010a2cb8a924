/*
 * Keeps a picture in styled text as an attachment: a record of bounds, crop, scale and flags, with
 * an alias that leads to the file. Files, property lists, pasted bytes and old records become
 * cells once refreshGraphicsInfoFromFile has read the bounds through the alias. A text object
 * handler asks a cell for its size and has it drawn, from a cache on screen and from the file
 * elsewhere, with the name in a box as fallback. Replacing, undoing and rescanning meet in
 * changeGraphicsInfo_graphics_doc, which also drops the cache. The hooks and the handler have to
 * be installed before text can use them.
 */
#include "ZBGraphicsCell.h"

#include "GraphicsUTIs.h"
#include "GraphicsContext.h"
#include "ZBCGLoader.h"
#include "ZBDocDefaults.h"
#include "ZBFileTypes.h"
#include "ZBGraphicsSource.h"
#include "ZBGraphicsSoup.h"
#include "ZBStyleAttributes.h"
#include "ZBStylePlist.h"
#include "ZEditTextStorage.h"
#include "ZError.h"
#include "ZFontTable.h"
#include "ZImageCache.h"
#include "ZKitCGContext.h"
#include "ZNSTextBox.h"
#include "ZPictDecoder.h"
#include "ZPrintUtils.h"
#include "StringUtils.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QRegularExpression>
#include <QTextDocument>
#include <QTextObjectInterface>

#include <cmath>

namespace {

// One lookup for the whole program. It may be empty, so graphicsAttachmentWithData tests it before
// the call.
ZGraphicsWindowLookup& windowLookup()
{
    static ZGraphicsWindowLookup lookup;
    return lookup;
}

// Seventeen significant digits let a double survive being written and read back unchanged.
QString numberText(double v)
{
    return QString::number(v, 'g', 17);
}

QString rectText(const SGraphicsInfo& i)
{
    return QStringLiteral("{{%1, %2}, {%3, %4}}")
        .arg(numberText(i.x), numberText(i.y), numberText(i.width), numberText(i.height));
}

// "{{a, b}, {c, d}}" into four numbers; false when it is no rectangle.
bool readRectText(const QString& text, double out[4])
{
    // The pattern is anchored at both ends and compiled once. Without a match out is left
    // untouched, so callers must test the result before they use the numbers.
    static const QRegularExpression form(QStringLiteral(
        "^\\s*\\{\\s*\\{\\s*([-+0-9.eE]+)\\s*,\\s*([-+0-9.eE]+)\\s*\\}\\s*,\\s*\\{\\s*([-+0-9.eE]+)\\s*,\\s*([-+0-9.eE]+)\\s*\\}\\s*\\}\\s*$"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch())
        return false;
    for (int k = 0; k < 4; ++k)
        out[k] = m.captured(k + 1).toDouble();
    return true;
}

// Only the first character counts: Yes, y and 1 are on, while N, 0, true and an empty value are
// off.
bool optionValueIsYes(const QString& value)
{
    return !value.isEmpty() && (value[0] == u'y' || value[0] == u'Y' || value[0] == u'1');
}

void setFlag(SGraphicsInfo* info, uint32_t bit, bool on)
{
    if (on)
        info->flags |= bit;
    else
        info->flags &= ~bit;
}

// The style hooks hand over a bare pointer, while the functions here take shared references; the
// copy gives them one they own. Null stays null.
ZBFileRefPtr sharedDocRef(const ZBFileRef* doc)
{
    return doc ? const_cast<ZBFileRef*>(doc)->copyWithZone() : nullptr;
}

// The target that the alias already holds is preferred, and resolving is the second try. A held
// target can therefore be out of date until invalidateResolved is called, as rescanGraphicsForDoc
// does.
ZBFileRefPtr targetOfAlias(const ZBAliasPtr& alias)
{
    if (!alias)
        return nullptr;
    if (ZBFileRefPtr t = alias->targetFRef())
        return t;
    return alias->targetFRefResolvingWithMountFlag(false);
}

}  // namespace

// A resolution of 0 means not yet read, which getGraphicsInfo looks for; a scale of 1 is what
// allows refreshGraphicsInfoFromFile to shrink a large picture.
void setDefaultGraphicsInfo(SGraphicsInfo* info)
{
    *info = SGraphicsInfo();
    info->resolutionH = info->resolutionV = 0;
    info->scaleH = info->scaleV = 1;
}

void setGraphicsWindowLookup(ZGraphicsWindowLookup lookup)
{
    windowLookup() = std::move(lookup);
}

// ---- undo records

std::shared_ptr<ZBGraphicsUndoInfo> ZBGraphicsUndoInfo::undoInfoWithGraphicsInfo_graphics(const SGraphicsInfo& info,
                                                                                          const ZBFileRefPtr& file)
{
    auto undo = std::make_shared<ZBGraphicsUndoInfo>();
    undo->mInfo = info;
    // A file that is gone is not recorded. Applying such a record then keeps the cell's present
    // alias and changes only the numbers.
    if (file && file->fileExists())
        undo->mFile = file;
    return undo;
}

std::shared_ptr<ZBGraphicsUndoInfo> ZBGraphicsUndoInfo::oldUndoInfoForCell_newInfo(const ZBGraphicsCell* cell,
                                                                                   const ZBGraphicsUndoInfo& newInfo)
{
    if (!cell)
        return nullptr;
    // The old file is remembered only when the new record brings a file. Undoing a mere change of
    // crop or scale thus leaves the alias alone.
    return undoInfoWithGraphicsInfo_graphics(cell->getGraphicsInfo(),
                                             newInfo.graphicsFRef() ? cell->graphicsFRef() : nullptr);
}

// ---- refreshing a record from its file

bool refreshGraphicsInfoFromFile(SGraphicsInfo* info, QString* outUTI, const ZBAliasPtr& alias, const ZBFileRefPtr& doc,
                                 bool fit)
{
    // The state bits go first and return only after the bounds have been read, so no early exit
    // leaves them standing from an earlier file. On failure bounds, scale and crop keep the values
    // they came with, which still give the cell a size.
    info->flags &= ~uint32_t(kGraphicsStateMask);
    const ZBFileRefPtr target = targetOfAlias(alias);
    if (!target || !target->fileExists())
        return false;
    ZGraphicsSource source(target);
    const bool inFolder = source.isInGraphicsFolder(doc);
    if (!source.resolveDataFile())
        return false;
    // Asking for the type also makes it a condition: a caller that passes outUTI fails on a file
    // of unknown type, one that passes null does not.
    if (outUTI) {
        *outUTI = source.fileUTI();
        if (outUTI->isEmpty())
            return false;
    }
    QRectF bounds;
    bool own = false;
    QSizeF resolution;
    if (!source.getSourceBounds(&bounds, &own, &resolution))
        return false;
    info->flags |= SGraphicsInfo::kHasGraphicsFile;
    if (inFolder)
        info->flags |= kGraphicsInGraphicsFolder;
    info->x = bounds.x();
    info->y = bounds.y();
    info->width = bounds.width();
    info->height = bounds.height();
    info->resolutionH = resolution.width();
    info->resolutionV = resolution.height();
    // Fitting applies only to a scale still at 1 in both directions, so a chosen scale is kept. A
    // picture of 1600 by 1000 gets 400 / 1600 = 0.25 and shows as 400 by 250; one of 300 by 200
    // stays as it is.
    if (fit && !own && info->scaleH == 1 && info->scaleV == 1) {
        const double side = std::max(info->width, info->height);
        if (side > 400)
            info->scaleH = info->scaleV = 400 / side;
    }
    return true;
}

// ---- the cell

ZBGraphicsCell::ZBGraphicsCell(const SGraphicsInfo& info, const QString& uti, const ZBAliasPtr& alias)
    : mInfo(info), mUTI(uti), mAlias(alias), mName(alias ? alias->infoName() : QString())
{
}

ZBGraphicsCell::~ZBGraphicsCell() = default;

// The copy has its own alias but no drawing cache, and builds one when it is first drawn on
// screen. The name is copied separately because the constructor takes it from the alias, and a
// cell from an old record may have a name without any alias.
ZBGraphicsCellPtr ZBGraphicsCell::copyWithZone() const
{
    auto copy = std::make_shared<ZBGraphicsCell>(mInfo, mUTI, mAlias ? mAlias->copyWithZone() : nullptr);
    copy->mName = mName;
    copy->mEarlierLocations = mEarlierLocations;
    return copy;
}

SGraphicsInfo ZBGraphicsCell::getGraphicsInfo() const
{
    // The resolution is read on demand and stored although the method is const. 0 means not asked
    // yet and -1 means asked without result, so a file that states none is not opened at every
    // call. While no file is found the value stays 0 and the next call tries again.
    if (mInfo.resolutionH == 0) {
        if (const ZBFileRefPtr file = graphicsFRef()) {
            ZGraphicsSource source(file, graphicsUTI());
            QRectF bounds;
            bool own = false;
            QSizeF resolution;
            if (source.resolveDataFile() && source.getSourceBounds(&bounds, &own, &resolution)) {
                mInfo.resolutionH = resolution.width();
                mInfo.resolutionV = resolution.height();
            }
            if (mInfo.resolutionH <= 0)
                mInfo.resolutionH = -1;
        }
    }
    return mInfo;
}

QString ZBGraphicsCell::graphicsUTI() const
{
    // A null type has not been looked up yet; the answer is stored so that later calls need not
    // touch the file.
    if (mUTI.isNull()) {
        if (const ZBFileRefPtr file = graphicsFRef()) {
            mUTI = graphicsUTIOfFile(file);
        } else {
            // Without a file the type comes from the record and the extension of the remembered
            // name: Fig.PDF gives pdf. A dot in first place does not count as the start of an
            // extension.
            const int dot = mName.lastIndexOf(QLatin1Char('.'));
            mUTI = graphicsUTIForType(mInfo.fileType, dot > 0 ? mName.mid(dot + 1).toLower() : QString());
        }
        if (mUTI.isNull())
            mUTI = QStringLiteral("");
    }
    return mUTI;
}

// Existence is tested at each call, since an alias can still hold a target that has been deleted
// meanwhile. Callers get either a file that was there just now or null.
ZBFileRefPtr ZBGraphicsCell::graphicsFRef() const
{
    const ZBFileRefPtr target = targetOfAlias(mAlias);
    return target && target->fileExists() ? target : nullptr;
}

ZBFileRefPtr ZBGraphicsCell::graphicsDataFile() const
{
    const ZBFileRefPtr file = graphicsFRef();
    if (!file)
        return nullptr;
    ZGraphicsSource source(file, graphicsUTI());
    const ZBFileRefPtr data = source.resolveDataFile();
    if (!data)
        return nullptr;
    ZGraphicsFileLoader loader(data, source.drawingUTI());
    // The loader may name another file as the one it draws from; if it is not valid or names none,
    // the resolved data file is returned.
    const ZBFileRefPtr drawn = loader.isValid() ? loader.dataFile() : nullptr;
    return drawn ? drawn : data;
}

void ZBGraphicsCell::setCGCache(std::unique_ptr<ZCGCache> cache)
{
    mCache = std::move(cache);
}

QSizeF ZBGraphicsCell::displayedGraphicsSize(bool screen) const
{
    // The cuts are fractions of the full size, not lengths. A width of 200 with cutLeft 0.1 and
    // cutRight 0.2 leaves 140, and a scale of 0.5 makes that 70. A scale of 0, as in a property
    // list without one, counts as 1.
    double w = mInfo.width * (1 - mInfo.cutLeft - mInfo.cutRight);
    double h = mInfo.height * (1 - mInfo.cutTop - mInfo.cutBottom);
    if (mInfo.scaleH > 0)
        w *= mInfo.scaleH;
    if (mInfo.scaleV > 0)
        h *= mInfo.scaleV;
    if (screen) {
        // On screen the size is made whole, and the cache is built and prepared with these same
        // rounded numbers.
        w = std::round(w);
        h = std::round(h);
    }
    return QSizeF(w, h);
}

QSizeF ZBGraphicsCell::cellSize(bool screen) const
{
    QSizeF size(0, 0);
    // A hidden graphic with a box keeps its full size. One hidden without a box counts as size 0
    // and, like a cell with no known bounds, gets the fixed 150 by 146 below.
    if (!((mInfo.flags & SGraphicsInfo::kHideGraph) && !(mInfo.flags & SGraphicsInfo::kShowBox)))
        size = displayedGraphicsSize(screen);
    if (size.width() == 0 && size.height() == 0)
        return QSizeF(150, 146);
    return QSizeF(size.width() + 6, size.height() + 2);
}

bool ZBGraphicsCell::drawGraphics_WithFrame(GraphicsContext* context, const QRectF& rect)
{
    if (!context)
        return false;
    const bool screen = context->drawsToScreen();
    const QSizeF size = displayedGraphicsSize(screen);
    std::shared_ptr<ZBCGLoader> loader;
    // With a cache on screen the file is not touched at all. Any other device draws from a fresh
    // loader, so print output does not depend on what the screen cache holds.
    if (!mCache || !screen)
        if (const ZBFileRefPtr file = graphicsFRef()) {
            ZGraphicsSource source(file, graphicsUTI());
            if (source.resolveDataFile())
                loader = source.loader();
        }
    zkit::ZCGContext zc(context);
    // The QRectF only carries the four cuts: the right and bottom ones stand in the places of
    // width and height, so it is not a rectangle to measure or intersect.
    const QRectF trim = unitRectToTrimMargins(QRectF(mInfo.cutLeft, mInfo.cutTop, mInfo.cutRight, mInfo.cutBottom));
    if (screen) {
        if (!mCache) {
            if (!loader)
                return false;
            mCache = std::make_unique<ZCGCache>(&zc, loader, 0, &trim, size.width(), size.height());
        }
        // Prepared before each drawing, because the cache lives on between calls while the size or
        // the trim asked for may differ.
        mCache->prepare(&zc, &trim, size.width(), size.height());
        return mCache->draw(&zc, nullptr, rect);
    }
    ZBCGViewer* viewer = loader ? loader->cgViewerAtPage(0) : nullptr;
    if (!viewer)
        return false;
    zkit::ZCGStateSaver saver(context);
    return viewer->drawInCG_inRect_trim_params(&zc, rect, &trim, nullptr);
}

// Tries the graphic first, then the name, then the outline. A graphic drawn without ShowBox
// returns early; one with ShowBox gets the outline as well. A frame outside the visible area
// returns before anything is tried, so the state of such a cell does not change.
void ZBGraphicsCell::drawWithFrame_inView(GraphicsContext* context, const QRectF& frame, double fontSize)
{
    if (!context || !zkit::ZCGContext(context).isRectVisible(frame))
        return;
    const QRectF inner(frame.x() + 2, frame.y() + 3, frame.width() - 5, frame.height() - 3);
    bool drawn = false;
    bool failed = false;
    if ((mInfo.flags & SGraphicsInfo::kHasGraphicsFile) && !(mInfo.flags & SGraphicsInfo::kHideGraph)) {
        drawn = drawGraphics_WithFrame(context, inner);
        failed = !drawn;
        if (drawn && !(mInfo.flags & SGraphicsInfo::kShowBox))
            return;
    }
    if (!drawn) {
        ZBDocDefaults& defaults = ZBDocDefaults::sharedDocDefaults();
        const double size = fontSize > 0 ? fontSize : defaults.biFont().size;
        // The font of the defaults may not be installed; the application's default font then takes
        // its place at the same size. A fontSize of 0 or less means the size from the defaults.
        std::optional<QFont> font = fontForName(defaults.biFont().romanName, size);
        if (!font) {
            font = QFont();
            font->setPointSizeF(size);
        }
        ZNSTextBox box;
        box.setString(&mName);
        box.setFont(&*font);
        box.drawInRect(context, inner.adjusted(5, 5, -5, -5));
    }
    {
        GraphicsStateSaver saver(context);
        context->setStrokeColor(QColor(128, 128, 128));
        context->setLineWidth(1);
        // Moving the line in by half its width keeps the whole stroke inside inner.
        context->strokeRect(inner.adjusted(0.5, 0.5, -0.5, -0.5));
    }
    // A graphic that could not be drawn is looked for again at the next refresh. One that is
    // hidden, or whose file was already missing, keeps what is known of it.
    if (failed || (!drawn && !(mInfo.flags & SGraphicsInfo::kHideGraph))) {
        mInfo.flags &= ~uint32_t(kGraphicsStateMask);
        if (mAlias)
            mAlias->invalidateResolved();
    }
}

bool ZBGraphicsCell::changeGraphicsInfo_graphics_doc(const SGraphicsInfo& infoIn, const ZBFileRefPtr& file,
                                                     const ZBFileRefPtr& doc)
{
    // The copy has to come first: validateGraphicsForDoc passes mInfo itself, which is assigned
    // further down.
    SGraphicsInfo info = infoIn;
    bool renew = false;
    // The alias is replaced before the refresh, because the refresh finds the file through it. A
    // null file means keep the present picture and apply only the record.
    if (file) {
        mAlias = ZBAlias::aliasWithFRef_origin(graphicsFileForCell(file), doc);
        renew = true;
    }
    QString uti;
    // Scale and crop come from the caller and the bounds from the file; fit is off so that the
    // given scale stays. The result is not used: with a missing file the new record is stored all
    // the same, without its state bits.
    refreshGraphicsInfoFromFile(&info, &uti, mAlias, doc, false);
    mInfo = info;
    // An empty type becomes null, which makes graphicsUTI look it up again when it is next needed.
    mUTI = uti.isEmpty() ? QString() : uti;
    if (renew && mAlias)
        mName = mAlias->infoName();
    // The cache was made from the earlier file or its earlier contents, so the next drawing on
    // screen has to build a new one.
    mCache.reset();
    return true;
}

bool ZBGraphicsCell::getGraphicsInfo_forRenamed_doc(SGraphicsInfo* info, const ZBFileRefPtr& renamed,
                                                    const ZBFileRefPtr& doc)
{
    if (!renamed)
        return false;
    // The alias of the cell changes at once, but the refreshed record goes only to the caller;
    // mInfo, mName and the cache stay as they were. When the refresh fails, info is still written,
    // with the state bits cleared. Only a null renamed leaves it untouched.
    mAlias = ZBAlias::aliasWithFRef(graphicsFileForCell(renamed));
    SGraphicsInfo refreshed = mInfo;
    const bool ok = refreshGraphicsInfoFromFile(&refreshed, nullptr, mAlias, doc, false);
    *info = refreshed;
    return ok;
}

ZBFileRefPtr ZBGraphicsCell::rescan_ForDoc(const ZBFileRefPtr& doc)
{
    // A graphic known to lie in the graphics folder is searched there by name first, so a file
    // found there wins over the one the alias points to. Next the alias is resolved with the
    // document as origin, and last comes whatever target it still has.
    if ((mInfo.flags & kGraphicsInGraphicsFolder) && !mName.isEmpty())
        if (ZBFileRefPtr found = findGraphicsFileByName(doc, mName))
            return found;
    if (mAlias && mAlias->resolveWithMount_full_origin(false, false, doc))
        if (ZBFileRefPtr t = mAlias->targetFRef(); t && t->fileExists())
            return t;
    return graphicsFRef();
}

bool ZBGraphicsCell::rescanGraphicsForDoc(const ZBFileRefPtr& doc)
{
    const SGraphicsInfo info = getGraphicsInfo();
    if (!mAlias)
        return false;
    // Without this the target already held would be returned again and a moved file would not be
    // noticed.
    mAlias->invalidateResolved();
    const ZBFileRefPtr file = rescan_ForDoc(doc);
    if (!file)
        return false;
    return changeGraphicsInfo_graphics_doc(info, file, doc);
}

bool ZBGraphicsCell::applyUndoInfo_forDoc(const ZBGraphicsUndoInfo& undo, const ZBFileRefPtr& doc)
{
    return changeGraphicsInfo_graphics_doc(undo.graphicsInfo(), undo.graphicsFRef(), doc);
}

// Only a cell with a screen cache can notice a modified file; any other returns false. If the
// alias no longer leads to a target, the null file makes the change keep the present alias and
// just read the data again.
bool ZBGraphicsCell::validateGraphicsForDoc(const ZBFileRefPtr& doc)
{
    if (!mCache || !mCache->reloadIfModified())
        return false;
    ZBFileRefPtr target;
    if (mAlias && mAlias->resolveWithMount_full_origin(false, true, doc))
        target = mAlias->targetFRef();
    return changeGraphicsInfo_graphics_doc(mInfo, target, doc);
}

// ---- the property list

ZBAliasPtr ZBGraphicsCell::parse_AliasBackup_doc(const PlistDict& plist, const ZBFileRefPtr& doc, PlistArray* earlier)
{
    // The location stored at the top level is the current one, so it is put in front of the
    // earlier ones from AliasBackup. The first usable entry becomes the alias and the rest go to
    // earlier, to be written back at the next save.
    PlistDict triple;
    for (const char* key : {kGraphicsCellAliasPathKeys.aliasKey, kGraphicsCellAliasPathKeys.bookmarkKey,
                            kGraphicsCellAliasPathKeys.pathKey})
        if (const PlistValue* v = plist.find(QString::fromLatin1(key)))
            triple.set(QString::fromLatin1(key), *v);
    PlistArray list;
    if (const PlistArray* backups = plist.array_ForKey(QStringLiteral("AliasBackup")))
        list = *backups;
    if (!triple.isEmpty())
        list.insert(0, PlistValue(triple));
    // Entries in front that are no dictionaries are dropped, which is what allows list[0].dict()
    // to be dereferenced below.
    while (!list.isEmpty() && !list[0].dict())
        list.removeAt(0);
    if (list.isEmpty())
        return nullptr;
    ZBAliasPtr alias = ZBAlias::aliasWithPlist_abpKeys(*list[0].dict(), kGraphicsCellAliasPathKeys);
    // When the target is found, the alias is made anew from the file that graphicsFileForCell
    // gives for it, the same form the other ways of making a cell use.
    if (alias && alias->resolveWithMount_full_origin(false, true, doc))
        if (const ZBFileRefPtr t = alias->targetFRef())
            alias = ZBAlias::aliasWithFRef(graphicsFileForCell(t));
    list.removeAt(0);
    if (earlier)
        *earlier = list;
    return alias;
}

ZBGraphicsCellPtr ZBGraphicsCell::initWithPlist_doc(const PlistDict& plist, const ZBFileRefPtr& doc)
{
    SGraphicsInfo info;
    setDefaultGraphicsInfo(&info);
    // 0 marks a scale missing from the list; displayedGraphicsSize then leaves the size alone.
    info.scaleH = info.scaleV = 0;
    if (const PlistValue* v = plist.find(QStringLiteral("HideGraph")))
        setFlag(&info, SGraphicsInfo::kHideGraph, v->boolean().value_or(false));
    if (const PlistValue* v = plist.find(QStringLiteral("ShowBox")))
        setFlag(&info, SGraphicsInfo::kShowBox, v->boolean().value_or(false));
    double r[4];
    // The saved bounds give a cell its size when the file is missing. When the file is found, the
    // refresh below replaces them with what the file says.
    if (const QString* s = plist.string_ForKey(QStringLiteral("SourceBounds")); s && readRectText(*s, r)) {
        info.x = r[0];
        info.y = r[1];
        info.width = r[2];
        info.height = r[3];
    }
    if (const QString* s = plist.string_ForKey(QStringLiteral("Scale"))) {
        const QSizeF scale = sizeFromString(*s);
        info.scaleH = scale.width();
        info.scaleV = scale.height();
    }
    // Two forms are accepted: a dictionary with named sides, which is what gets saved here, and a
    // rectangle text whose four numbers are left, top, right and bottom in that order. A side
    // missing from the dictionary is 0.
    if (const PlistDict* c = plist.dictionary_ForKey(QStringLiteral("Cutoff"))) {
        const auto num = [&](const char* key) { return c->value(QString::fromLatin1(key)).real().value_or(0); };
        info.cutLeft = num("left");
        info.cutTop = num("top");
        info.cutRight = num("right");
        info.cutBottom = num("bottom");
    } else if (const QString* s = plist.string_ForKey(QStringLiteral("Cutoff")); s && readRectText(*s, r)) {
        info.cutLeft = r[0];
        info.cutTop = r[1];
        info.cutRight = r[2];
        info.cutBottom = r[3];
    }
    PlistArray earlier;
    const ZBAliasPtr alias = parse_AliasBackup_doc(plist, doc, &earlier);
    QString uti;
    // A failed refresh does not stop the loading: the cell is made anyway, so a document keeps its
    // place, size and name for a missing picture. Fitting is off, because the scale belongs to the
    // document.
    refreshGraphicsInfoFromFile(&info, &uti, alias, doc, false);
    auto cell = std::make_shared<ZBGraphicsCell>(info, uti.isEmpty() ? QString() : uti, alias);
    cell->mEarlierLocations = earlier;
    return cell;
}

PlistDict ZBGraphicsCell::graphicsPlistForDoc_backupsGraphicsLocs(const ZBFileRefPtr& doc, bool backups)
{
    PlistDict plist;
    plist.set(QStringLiteral("HideGraph"), bool(mInfo.flags & SGraphicsInfo::kHideGraph));
    plist.set(QStringLiteral("ShowBox"), bool(mInfo.flags & SGraphicsInfo::kShowBox));
    plist.set(QStringLiteral("SourceBounds"), rectText(mInfo));
    plist.set(QStringLiteral("Scale"), stringFromSize(QSizeF(mInfo.scaleH, mInfo.scaleV)));
    PlistDict cutoff;
    cutoff.set(QStringLiteral("left"), mInfo.cutLeft);
    cutoff.set(QStringLiteral("top"), mInfo.cutTop);
    cutoff.set(QStringLiteral("right"), mInfo.cutRight);
    cutoff.set(QStringLiteral("bottom"), mInfo.cutBottom);
    plist.set(QStringLiteral("Cutoff"), cutoff);
    ZBAliasPtr alias = mAlias;
    // The file is looked for again at each save, and the saved location is made relative to the
    // document given here. The cell's own alias is not changed; it is written only when no file is
    // found.
    if (const ZBFileRefPtr found = rescan_ForDoc(doc))
        if (ZBAliasPtr fresh = ZBAlias::aliasWithFRef_origin(found, doc))
            alias = fresh;
    // These keys land at the top level of the list, where parse_AliasBackup_doc picks them up as
    // the current location.
    if (alias)
        for (const auto& [key, value] : alias->plistForSaveWithABPKeys(kGraphicsCellAliasPathKeys))
            plist.set(key, value);
    const uint64_t count = ZBDocDefaults::sharedDocDefaults().graphicsLocsBackupCount();
    if (backups && count > 0 && !mEarlierLocations.isEmpty()) {
        PlistArray kept;
        // Keeps the entries from the front, so with a count of 3 and five earlier locations the
        // first three are saved. A count of 0 writes no backup at all.
        for (const PlistValue& v : mEarlierLocations) {
            if (kept.size() >= count)
                break;
            kept.append(v);
        }
        plist.set(QStringLiteral("AliasBackup"), kept);
    }
    return plist;
}

// Writes the form that graphicsAttachmentWithFile reads. The two flags appear only when set,
// because a missing one is read as off.
QString ZBGraphicsCell::optionString() const
{
    QString s;
    if (mInfo.flags & SGraphicsInfo::kHideGraph)
        s += QStringLiteral("HideGraph=Y; ");
    if (mInfo.flags & SGraphicsInfo::kShowBox)
        s += QStringLiteral("ShowBox=Y; ");
    s += QStringLiteral("Scale=") + stringFromSize(QSizeF(mInfo.scaleH, mInfo.scaleV)) + QStringLiteral("; ");
    s += QStringLiteral("Cutoff=") + stringFromSize(QSizeF(mInfo.cutLeft, mInfo.cutTop)) + QStringLiteral(", ") +
         stringFromSize(QSizeF(mInfo.cutRight, mInfo.cutBottom));
    return s;
}

QString ZBGraphicsCell::pboardType() const
{
    // The flag is tested before the file, so a cell whose last refresh failed costs no search.
    if (!(mInfo.flags & SGraphicsInfo::kHasGraphicsFile))
        return QString();
    const ZBFileRefPtr file = graphicsFRef();
    if (!file)
        return QString();
    ZGraphicsSource source(file, graphicsUTI());
    if (!source.resolveDataFile())
        return QString();
    return source.pboardType();
}

std::optional<QByteArray> ZBGraphicsCell::readGraphicsData() const
{
    if (!(mInfo.flags & SGraphicsInfo::kHasGraphicsFile))
        return std::nullopt;
    const ZBFileRefPtr file = graphicsFRef();
    if (!file)
        return std::nullopt;
    ZGraphicsSource source(file, graphicsUTI());
    if (!source.resolveDataFile())
        return std::nullopt;
    return source.readData();
}

// ---- old records

ZBGraphicsCellPtr ZBGraphicsCell::initWithSoupData_doc(const char* bytes, int64_t length, const ZBFileRefPtr& doc)
{
    SGraphicsInfo info;
    // A record that cannot be parsed gives null. One that can always gives a cell, even if its
    // file is not found, so that the text keeps the name of the picture.
    setDefaultGraphicsInfo(&info);
    QByteArray fileRecord;
    QByteArray aliasData;
    if (!parseGraphicsSoupRecord(bytes, length, &info, &fileRecord, &aliasData))
        return nullptr;
    ZBAliasPtr alias;
    if (isAliasRecordData(aliasData))
        alias = ZBAlias::aliasWithAliasData(aliasData);
    // The state bits of an old record tell about the time it was written. They are cleared here
    // and not only in the refresh, which does not run when no alias is left.
    info.flags &= ~uint32_t(kGraphicsStateMask);
    QString name;
    if (alias && alias->resolveWithMountFlag(true) && alias->aliasState() == ZBAlias::kStateResolved) {
        name = alias->infoName();
    } else {
        name = alias ? alias->infoName() : QString();
        // Byte 6 holds the length of the name and the name starts at byte 7, hence at least 7
        // bytes. The length is limited to 63 and to what the record holds: a length byte of 80 in
        // a record of 20 bytes reads 13.
        if (name.isEmpty() && fileRecord.size() >= 7) {
            const int n = std::min<int>(uchar(fileRecord[6]), std::min(63, int(fileRecord.size()) - 7));
            // Old systems wrote names in their own script: Mac Japanese, else Mac Roman.
            name = stringFromBytes(fileRecord.constData() + 7, uint64_t(n), 1)
                       .value_or(stringFromBytes(fileRecord.constData() + 7, uint64_t(n), 0).value_or(QString()));
        }
        // An alias that does not resolve is given up and the file is searched by its name. If that
        // finds nothing, the alias stays null and the name alone goes into the cell.
        alias.reset();
        if (!name.isEmpty())
            if (const ZBFileRefPtr found = findGraphicsFileByName(doc, name))
                alias = ZBAlias::aliasWithFRef(found);
    }
    QString uti;
    if (alias) {
        if (alias->resolveWithMount_full_origin(false, true, doc) && alias->targetFRef()) {
            const ZBFileRefPtr cellFile = graphicsFileForCell(alias->targetFRef());
            alias = ZBAlias::aliasWithFRef(cellFile);
            name = cellFile->fileName();
        } else {
            name = alias->infoName();
        }
        refreshGraphicsInfoFromFile(&info, &uti, alias, doc, true);
    }
    auto cell = std::make_shared<ZBGraphicsCell>(info, uti.isEmpty() ? QString() : uti, alias);
    // Set after construction, since the constructor takes the name from the alias and would leave
    // it empty without one.
    cell->mName = name;
    return cell;
}

// ---- attachments

ZBGraphicsCell* graphicsCellOfAttachment_(const ZAttachmentPtr& attachment)
{
    // Gives null for an empty pointer as well as for an attachment of another kind, so callers
    // need just one test. The cell belongs to the attachment and must not be kept longer than it.
    return const_cast<ZBGraphicsCell*>(dynamic_cast<const ZBGraphicsCell*>(attachment.get()));
}

ZAttachmentPtr attachmentWithGraphicsCell(const ZBGraphicsCellPtr& cell)
{
    return cell;
}

ZAttachmentPtr graphicsAttachmentWithPlist(const PlistDict& plist, const ZBFileRefPtr& doc)
{
    return attachmentWithGraphicsCell(ZBGraphicsCell::initWithPlist_doc(plist, doc));
}

ZAttachmentPtr graphicsAttachmentWithFile(const ZBFileRefPtr& file, const ZBFileRefPtr& doc, const QString& options)
{
    if (!file || file->isDirectory())
        return nullptr;
    const ZBAliasPtr alias = ZBAlias::aliasWithFRef(graphicsFileForCell(file));
    SGraphicsInfo info;
    setDefaultGraphicsInfo(&info);
    QString text = options;
    // Blanks are removed first, so "ShowBox = Y; " reads like "ShowBox=Y;". The empty piece after
    // the last semicolon has no equals sign and is passed over.
    text.remove(QRegularExpression(QStringLiteral("\\s")));
    if (!text.isEmpty()) {
        for (const QString& item : text.split(QLatin1Char(';'))) {
            const int eq = item.indexOf(QLatin1Char('='));
            if (eq < 0)
                continue;
            const QString name = item.left(eq), value = item.mid(eq + 1);
            if (name == QLatin1String("HideGraph")) {
                setFlag(&info, SGraphicsInfo::kHideGraph, optionValueIsYes(value));
            } else if (name == QLatin1String("ShowBox")) {
                setFlag(&info, SGraphicsInfo::kShowBox, optionValueIsYes(value));
            } else if (name == QLatin1String("Scale")) {
                const QSizeF s = sizeFromString(value);
                // Both factors have to be positive; otherwise the scale stays 1 and the picture
                // can still be fitted.
                if (s.width() > 0 && s.height() > 0) {
                    info.scaleH = s.width();
                    info.scaleV = s.height();
                }
            } else if (name == QLatin1String("Cutoff")) {
                // The first closing brace ends the pair for left and top, and what follows the
                // comma is the pair for right and bottom. From {0.1,0},{0.2,0} come left 0.1 and
                // right 0.2. Without a second pair right and bottom are 0.
                const int close = value.indexOf(QLatin1Char('}'));
                const QSizeF first = sizeFromString(close < 0 ? value : value.left(close + 1));
                QSizeF second(0, 0);
                if (close >= 0) {
                    QString rest = value.mid(close + 1);
                    if (rest.startsWith(QLatin1Char(',')))
                        second = sizeFromString(rest.mid(1));
                }
                info.cutLeft = first.width();
                info.cutTop = first.height();
                info.cutRight = second.width();
                info.cutBottom = second.height();
            }
        }
    }
    QString uti;
    // The options are read before this call because fitting depends on whether the scale is still
    // 1. Unlike loading from a property list, a file that cannot be read gives no cell.
    if (!refreshGraphicsInfoFromFile(&info, &uti, alias, doc, true))
        return nullptr;
    return attachmentWithGraphicsCell(std::make_shared<ZBGraphicsCell>(info, uti, alias));
}

ZAttachmentPtr graphicsAttachmentWithData(const QByteArray& dataIn, const QString& utiIn, const ZBFileRefPtr& doc,
                                          const QString& baseName)
{
    if (dataIn.isEmpty() || utiIn.isEmpty())
        return nullptr;
    QByteArray data = dataIn;
    QString uti = utiIn;
    // Conversion comes before the file is made, because the type decides what
    // newGraphicsFileInFolder creates. If it yields nothing, the original bytes and type are used.
    if (graphicsKindOfUTI(uti) == 3) {
        const QByteArray pdf = pictDataToPDFData(data);
        if (!pdf.isEmpty()) {
            data = pdf;
            uti = QString::fromLatin1(kPDFUTI);
        }
    }
    const ZBFileRefPtr file = newGraphicsFileInFolder(uti, doc, baseName);
    if (!file)
        return nullptr;
    ZGraphicsSource source(file, uti);
    if (!source.writeData(data)) {
        const ZFileErr error(file, QStringLiteral("File.Write"));
        // The message goes to the window of the document if one is found, else it is shown on its
        // own. The caller gets only null and need not report the failure again.
        QObject* window = windowLookup() ? windowLookup()(doc) : nullptr;
        if (window)
            error.alertForWindow(window);
        else
            error.alert();
        return nullptr;
    }
    SGraphicsInfo info;
    setDefaultGraphicsInfo(&info);
    const ZBAliasPtr alias = ZBAlias::aliasWithFRef_origin(graphicsFileForCell(file), doc);
    QString found;
    // Asking for the type makes the refresh reject a file whose type is not recognised; the cell
    // itself keeps the type that was written.
    if (!refreshGraphicsInfoFromFile(&info, &found, alias, doc, true))
        return nullptr;
    return attachmentWithGraphicsCell(std::make_shared<ZBGraphicsCell>(info, uti, alias));
}

ZAttachmentPtr graphicsAttachmentWithSoupData(const char* bytes, int64_t length, const ZBFileRefPtr& doc)
{
    return attachmentWithGraphicsCell(ZBGraphicsCell::initWithSoupData_doc(bytes, length, doc));
}

ZBGraphicsCell* graphicsCellInRange(const ZAttrString& text, uint64_t location, uint64_t length, uint64_t* outIndex)
{
    uint64_t at = location;
    const uint64_t end = location + length;
    while (at < end) {
        uint64_t found = 0;
        const ZAttachmentPtr a = findAttachmentInRange(text, at, end - at, &found);
        if (!a)
            return nullptr;
        if (ZBGraphicsCell* cell = graphicsCellOfAttachment_(a)) {
            if (outIndex)
                *outIndex = found;
            return cell;
        }
        // An attachment of another kind is stepped over and the search goes on behind it: with one
        // at 4 and a cell at 9, the second round starts at 5. outIndex is written only when a cell
        // is found.
        at = found + 1;
    }
    return nullptr;
}

// ---- the hooks of styled text

void installGraphicsCellHooks()
{
    // Through these hooks the code for styled text can save and load graphics without knowing the
    // cell class. For attachments of other kinds plistOfAttachment gives nullopt, and
    // pathAndOptions leaves its outputs as they were.
    ZBStyleGraphicsHooks& hooks = styleGraphicsHooks();
    hooks.plistOfAttachment = [](const ZAttachmentPtr& a, const ZBFileRef* doc,
                                 bool backups) -> std::optional<PlistDict> {
        ZBGraphicsCell* cell = graphicsCellOfAttachment_(a);
        if (!cell)
            return std::nullopt;
        return cell->graphicsPlistForDoc_backupsGraphicsLocs(sharedDocRef(doc), backups);
    };
    hooks.attachmentWithPlist = [](const PlistDict& plist, const ZBFileRef* doc) {
        return graphicsAttachmentWithPlist(plist, sharedDocRef(doc));
    };
    hooks.attachmentWithFile = [](const QString& path, const QString& options, const ZBFileRef* doc) -> ZAttachmentPtr {
        const ZBFileRefPtr file = ZBFileRef::fileRefWithPath(path);
        if (!file || !file->fileExists())
            return nullptr;
        return graphicsAttachmentWithFile(file, sharedDocRef(doc), options);
    };
    hooks.pathAndOptions = [](const ZAttachmentPtr& a, QString* path, QString* options) {
        ZBGraphicsCell* cell = graphicsCellOfAttachment_(a);
        if (!cell)
            return;
        if (path) {
            const ZBFileRefPtr file = cell->graphicsFRef();
            *path = file ? file->filePath() : QString();
        }
        if (options)
            *options = cell->optionString();
    };
}

// ---- drawing in text documents

namespace {

// Stands between the text layout and the cells. Both methods use the same unit, so the space
// reserved by intrinsicSize and the drawing agree: with a unit of 1.5 a cell of 206 by 102 takes
// 309 by 153, and drawObject divides by 1.5 again.
class ZGraphicsCellObject : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)

public:
    ZGraphicsCellObject(QObject* parent, ZGraphicsCellDrawing drawing) : QObject(parent), mDrawing(std::move(drawing))
    {
    }

    QSizeF intrinsicSize(QTextDocument*, int, const QTextFormat& format) override
    {
        ZBGraphicsCell* cell = cellOf(format);
        if (!cell)
            return QSizeF(0, 0);
        return cell->cellSize(mDrawing.screen) * unit();
    }

    void drawObject(QPainter* painter, const QRectF& rect, QTextDocument*, int, const QTextFormat& format) override
    {
        ZBGraphicsCell* cell = cellOf(format);
        if (!cell || !painter)
            return;
        const double u = unit();
        painter->save();
        // Moves the origin to the cell's corner before scaling; in the other order the position
        // would be scaled as well.
        painter->translate(rect.topLeft());
        painter->scale(u, u);
        {
            // The inner block ends the context's life before the painter it draws on is restored.
            std::unique_ptr<GraphicsContext> context =
                GraphicsContext::overPainter(painter, GraphicsContext::kindOfDevice(painter->device()));
            const QSizeF size(rect.width() / u, rect.height() / u);
            cell->drawWithFrame_inView(context.get(), QRectF(QPointF(0, 0), size),
                                       mDrawing.fontSize ? mDrawing.fontSize() : 0);
        }
        painter->restore();
    }

private:
    double unit() const
    {
        const double u = mDrawing.unit ? mDrawing.unit() : 1.0;
        // A unit of 0 or less becomes 1, since drawObject divides by it.
        return u > 0 ? u : 1.0;
    }
    static ZBGraphicsCell* cellOf(const QTextFormat& format)
    {
        const PlistDict attributes = attributesOfFormat(format.toCharFormat());
        return graphicsCellOfAttachment_(attachmentOfAttributes(attributes));
    }

    // Unit and font size are asked through callbacks at each use, so a change of either needs no
    // new handler; screen is fixed when the handler is made.
    ZGraphicsCellDrawing mDrawing;
};

}  // namespace

void installGraphicsCellHandler(QTextDocument* document, ZGraphicsCellDrawing drawing)
{
    if (!document || !document->documentLayout())
        return;
    // The layout owns the handler as its parent, so both go together. A document that is given
    // another layout needs this call again.
    auto* handler = new ZGraphicsCellObject(document->documentLayout(), std::move(drawing));
    document->documentLayout()->registerHandler(kZGraphicsCellObjectType, handler);
}

#include "ZBGraphicsCell.moc"
