/*
 * Builds the list of edit palette panes from two folders, and loads, draws and hit-tests each
 * pane. The list reads the default index and then the user's, keeping only file names and titles;
 * cells and picture are loaded when content() is first asked. Loading places the cells in a unit
 * grid and then opens the picture and applies its margins, and a failure on the way leaves the
 * pane invalid. Drawing and clicking share one geometry: imageBoxForFrame_margin gives the box,
 * and cells and points are converted through it, so a click must be tested with the box that was
 * drawn.
 */
#include "ZBEPContent.h"

#include "PlistCodec.h"
#include "ZBCGLoader.h"
#include "ZImageCache.h"
#include "ZKitCGContext.h"
#include "ZMainPrefs.h"
#include "ZPrefEnvironment.h"

#include "GraphicsContext.h"

#include <QLocale>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace {

const QString kIndexFileName = QStringLiteral("0_EditPalette.plist");

// A number as "%lf" reads it, from the position on; the position moves past it.
std::optional<double> scanNumber(const QString& s, int* pos)
{
    // The caller's position moves only on success, so a failed read leaves it where it was.
    int i = *pos;
    while (i < s.size() && s[i].isSpace())
        ++i;
    const int start = i;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-'))
        ++i;
    int digits = 0;
    while (i < s.size() && s[i].isDigit())
        ++i, ++digits;
    if (i < s.size() && s[i] == u'.') {
        ++i;
        while (i < s.size() && s[i].isDigit())
            ++i, ++digits;
    }
    if (digits == 0)
        return std::nullopt;
    // An exponent counts only when a digit follows, with or without a sign: "2e3" is read whole,
    // while "2e" gives 2 and leaves the "e" unread.
    if (i < s.size() && (s[i] == u'e' || s[i] == u'E')) {
        int j = i + 1;
        if (j < s.size() && (s[j] == u'+' || s[j] == u'-'))
            ++j;
        if (j < s.size() && s[j].isDigit()) {
            while (j < s.size() && s[j].isDigit())
                ++j;
            i = j;
        }
    }
    bool ok = false;
    // The C locale keeps the point as decimal sign whatever the user's language. A number too
    // large for a double is refused below.
    const double v = QLocale::c().toDouble(QStringView(s).mid(start, i - start), &ok);
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    *pos = i;
    return v;
}

// Not a folder and there.
bool isPlainFile(const ZBFileRefPtr& file)
{
    return file && file->fileExists() && !file->isDirectory();
}

std::optional<PlistDict> readPaneDict(const ZBFileRefPtr& file)
{
    if (!isPlainFile(file))
        return std::nullopt;
    const PlistReadResult read = readPlistFile(file->filePath());
    // The dictionary belongs to the local read result, so a copy is returned.
    if (const PlistDict* d = read.value.dict())
        return *d;
    return std::nullopt;
}

std::unique_ptr<ZBEPImageInfoList>& sharedList()
{
    // One holder for the shared list, so that it can be made late, dropped and replaced.
    static std::unique_ptr<ZBEPImageInfoList> list;
    return list;
}

}  // namespace

std::optional<QSizeF> epSizeFromString(const QString& text)
{
    int pos = 0;
    while (pos < text.size() && text[pos].isSpace())
        ++pos;
    if (pos >= text.size() || text[pos] != u'{')
        return std::nullopt;
    ++pos;
    const std::optional<double> w = scanNumber(text, &pos);
    // The comma must follow the first number directly, while spaces before either number are
    // skipped: "{2, 1}" is read and "{2 ,1}" is not. Nothing after the second number is checked,
    // so the closing brace may be missing.
    if (!w || pos >= text.size() || text[pos] != u',')
        return std::nullopt;
    ++pos;
    const std::optional<double> h = scanNumber(text, &pos);
    if (!h)
        return std::nullopt;
    return QSizeF(*w, *h);
}

bool isSingleFileName(const QString& name)
{
    return !name.isEmpty() && !name.contains(u'/') && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QChar(0));
}

// ---- cells

void ZBEPItemList::clear()
{
    mItems.clear();
    mImageUnits = QSizeF(0, 0);
}

void ZBEPItemList::addItem(const QString& macro, const QRectF& units)
{
    mItems.emplace_back(macro, units);
    // The extent is measured from the origin 0,0, so empty space left of or above the first cell
    // belongs to the pane as well.
    mImageUnits = QSizeF(std::max(mImageUnits.width(), units.right()), std::max(mImageUnits.height(), units.bottom()));
}

bool ZBEPItemList::parseItemArray(const PlistDict& pane)
{
    clear();
    // A "lines" array, even an empty one, keeps "items" from being read.
    if (const PlistArray* lines = pane.array_ForKey("lines")) {
        // A running position: a string puts a cell there and steps right, and a size holds until
        // the next one. Size "{2,1}", "a", "b", EOL, "c" put a at x 0 and b at x 2 in the first
        // row and c at 0,1, so the pane measures 4 by 2 units.
        double x = 0, y = 0;
        QSizeF cell(1, 1);
        for (const PlistValue& element : *lines) {
            if (const QString* macro = element.string()) {
                addItem(*macro, QRectF(QPointF(x, y), cell));
                x += cell.width();
            } else if (const PlistDict* d = element.dict()) {
                const QString* ctrl = d->string_ForKey("ctrl");
                if (ctrl && *ctrl == QLatin1String("EOL")) {
                    // The step down is the height in force at the EOL, so a size given just before
                    // it also changes where the next row starts.
                    y += cell.height();
                    x = 0;
                } else if (const QString* sizeText = d->string_ForKey("size")) {
                    // A cell of no extent could never be clicked: such a size is skipped.
                    if (const std::optional<QSizeF> size = epSizeFromString(*sizeText);
                        size && size->width() > 0 && size->height() > 0)
                        cell = *size;
                }
            }
        }
    } else if (const PlistArray* items = pane.array_ForKey("items")) {
        for (const PlistValue& element : *items) {
            const PlistDict* d = element.dict();
            if (!d)
                continue;
            const QString* originText = d->string_ForKey("origin");
            const QString* macro = d->string_ForKey("macro");
            if (!originText || !macro)
                continue;
            const std::optional<QSizeF> origin = epSizeFromString(*originText);
            // A negative origin would put the cell outside the picture, whose corner is 0,0.
            if (!origin || origin->width() < 0 || origin->height() < 0)
                continue;
            QSizeF size(1, 1);
            if (const QString* sizeText = d->string_ForKey("size")) {
                // A missing size means one unit each way, but a size that cannot be read drops the
                // item.
                const std::optional<QSizeF> s = epSizeFromString(*sizeText);
                if (!s)
                    continue;
                size = *s;
            }
            if (!(size.width() > 0 && size.height() > 0))
                continue;
            addItem(*macro, QRectF(QPointF(origin->width(), origin->height()), size));
        }
    }
    return mImageUnits.height() > 0;
}

const ZBEPItem* ZBEPItemList::itemAtPoint(const QPointF& p) const
{
    // Where cells overlap, the earlier one in the file wins. The half-open test gives an edge
    // shared by two neighbours to just one of them.
    for (const ZBEPItem& item : mItems) {
        const QRectF& r = item.units();
        if (p.x() >= r.left() && p.x() < r.right() && p.y() >= r.top() && p.y() < r.bottom())
            return &item;
    }
    return nullptr;
}

// ---- one pane

ZBEPContent::ZBEPContent(const ZBFileRefPtr& paneFile)
{
    // A pane that fails late in loading keeps the cells and sizes read so far, so isValid() has to
    // be asked before they are used.
    mIsValid = load(paneFile);
}

ZBEPContent::~ZBEPContent() = default;

bool ZBEPContent::load(const ZBFileRefPtr& paneFile)
{
    const std::optional<PlistDict> pane = readPaneDict(paneFile);
    if (!pane || !mItemList.parseItemArray(*pane))
        return false;
    double margins[4] = {0, 0, 0, 0};
    // Margins that cannot be read count as none; all four are set again so that no partly read
    // value remains.
    if (!marginsFromPlist(pane->value("margin"), margins))
        std::fill(std::begin(margins), std::end(margins), 0.0);
    const QString* name = pane->string_ForKey("graphic");
    // The picture for other languages is optional: without "graphic_e" the common "graphic" is
    // used.
    if (!isJapaneseLanguage())
        if (const QString* english = pane->string_ForKey("graphic_e"))
            name = english;
    if (!name || !isSingleFileName(*name))
        return false;
    const ZBFileRefPtr folder = paneFile->parent();
    // The picture is taken from the folder that holds the pane file, whichever of the two folders
    // that is.
    const ZBFileRefPtr picture = folder ? folder->findChildWithName(*name) : nullptr;
    if (!isPlainFile(picture))
        return false;
    ZGraphicsFileLoader fileLoader(picture);
    // The loader is kept in the pane because the viewer taken from it is a bare pointer.
    mLoader = fileLoader.takeLoader();
    mCGViewer = mLoader ? mLoader->cgViewerAtPage(0) : nullptr;
    if (!mCGViewer || !mCGViewer->isValidViewer())
        return false;
    QRectF raw;
    // Written as "not above 0" so that a size that is not a number is refused too, before it is
    // divided by.
    if (!mCGViewer->getAdjustedBounds(&raw) || !(raw.width() > 0 && raw.height() > 0))
        return false;
    mGraphicsSize = raw.size();
    const double w = raw.width(), h = raw.height();
    // A picture of 200 by 100 with margins 10, 5, 10, 5 gives fractions of 0.05 on every side and
    // an image of 180 by 90.
    mGraphicsCutoff[0] = QSizeF(margins[0] / w, margins[1] / h);
    mGraphicsCutoff[1] = QSizeF(margins[2] / w, margins[3] / h);
    mImageSize = QSizeF(w - margins[0] - margins[2], h - margins[1] - margins[3]);
    // Margins that leave nothing of the picture leave nothing to show or to click.
    if (!(mImageSize.width() > 0 && mImageSize.height() > 0)) {
        mImageSize = QSizeF(0, 0);
        return false;
    }
    return true;
}

QSizeF ZBEPContent::imageSizeForFrameSize(const QSizeF& frame) const
{
    if (!(mImageSize.width() > 0 && mImageSize.height() > 0))
        return QSizeF(0, 0);
    // The smaller ratio lets both sides fit: 180 by 90 in a frame of 100 by 100 becomes 100 by 50.
    // Nothing limits the scale to 1, so a small picture is enlarged.
    const double scale = std::min(frame.width() / mImageSize.width(), frame.height() / mImageSize.height());
    return QSizeF(mImageSize.width() * scale, mImageSize.height() * scale);
}

QSizeF ZBEPContent::unitCellForBox(const QRectF& box) const
{
    const QSizeF units = mItemList.imageUnits();
    if (!(units.width() > 0 && units.height() > 0))
        return QSizeF(0, 0);
    // Width and height are divided apart, so unit cells need not be square. A box of 100 by 50
    // over 4 by 2 units gives cells of 25 by 25.
    return QSizeF(box.width() / units.width(), box.height() / units.height());
}

QRectF ZBEPContent::cellRectInBox(const ZBEPItem& item, const QRectF& box) const
{
    const QSizeF cell = unitCellForBox(box);
    const QRectF& u = item.units();
    return QRectF(box.x() + u.x() * cell.width(), box.y() + u.y() * cell.height(), u.width() * cell.width(),
                  u.height() * cell.height());
}

const ZBEPItem* ZBEPContent::itemAtViewPoint(const QPointF& point, const QRectF& box) const
{
    const QSizeF cell = unitCellForBox(box);
    if (!(cell.width() > 0 && cell.height() > 0))
        return nullptr;
    // The reverse of cellRectInBox: the view point is brought back into units. The check above
    // keeps an empty box or a pane without units from being divided by.
    return mItemList.itemAtPoint(QPointF((point.x() - box.x()) / cell.width(), (point.y() - box.y()) / cell.height()));
}

QRectF ZBEPContent::imageBoxForFrame_margin(const QRectF& frame, const QSizeF& overlap) const
{
    const auto centred = [this](const QRectF& f) {
        const QSizeF s = imageSizeForFrameSize(f.size());
        return QRectF(f.x() + (f.width() - s.width()) / 2, f.y() + (f.height() - s.height()) / 2, s.width(),
                      s.height());
    };
    QRectF box = centred(frame);
    const double mw = overlap.width(), mh = overlap.height();
    const double dx = std::max(0.0, frame.width() - box.width());
    const double dy = std::max(0.0, frame.height() - box.height());
    // The centred picture has half of each gap on either side. A gap of twice the overlap, in one
    // direction, already leaves the corner free.
    if (!(dx < 2 * mw && dy < 2 * mh))
        return box;
    // The bottom right corner matters only if a cell lies at the overlap's inner corner; otherwise
    // the picture stays centred.
    if (!itemAtViewPoint(QPointF(frame.x() + frame.width() - mw, frame.y() + frame.height() - mh), box))
        return box;
    // A gap larger than the overlap is enough when the picture is pushed to one side. With frame
    // and picture as 100 by 100 and 100 by 50, and an overlap of 30 by 30, the gap dy is 50, so
    // the box moves from 25..75 up to 20..70.
    if (dx > mw) {
        box.moveRight(frame.x() + frame.width() - mw);
    } else if (dy > mh) {
        box.moveBottom(frame.y() + frame.height() - mh);
    } else {
        QRectF reduced = frame;
        // Neither gap exceeds the overlap, so the picture is fitted again into a frame without the
        // strip along the bottom or the right. A picture filling 200 by 100 with an overlap of 15
        // by 15 compares 1500 with 3000, takes height 85, and becomes 170 by 85.
        if ((mh - dy) * frame.height() <= (mw - dx) * frame.width())
            reduced.setHeight(frame.height() - mh);
        else
            reduced.setWidth(frame.width() - mw);
        box = centred(reduced);
    }
    return box;
}

void ZBEPContent::drawInFrame_margin_inView(const QRectF& frame, const QSizeF& overlap, QPainter* painter,
                                            QWidget* view)
{
    if (!mIsValid || !mCGViewer || !mCGViewer->isValidViewer() || !painter)
        return;
    const QRectF box = imageBoxForFrame_margin(frame, overlap);
    if (box.isEmpty())
        return;
    const double scale = view ? view->devicePixelRatioF() : 1.0;
    const auto aligned = [scale](const QRectF& r) {
        // Edges are rounded to device pixels, not widths, so neighbouring cells meet without a gap
        // or overlap. At scale 2 an edge at 10.3 goes to 10.5 for both cells that share it.
        const double l = std::round(r.left() * scale) / scale, t = std::round(r.top() * scale) / scale;
        const double rr = std::round(r.right() * scale) / scale, b = std::round(r.bottom() * scale) / scale;
        return QRectF(l, t, rr - l, b - t);
    };
    for (const ZBEPItem& item : mItemList.itemList())
        painter->fillRect(aligned(cellRectInBox(item, box)), Qt::white);
    PainterGraphicsContext context(painter);
    zkit::ZCGContext zc(&context);
    const QRectF trim = unitRectToTrimMargins(QRectF(mGraphicsCutoff[0].width(), mGraphicsCutoff[0].height(),
                                                     mGraphicsCutoff[1].width(), mGraphicsCutoff[1].height()));
    if (!mCache)
        mCache = std::make_unique<ZCGCache>(&zc, mLoader, 0, &trim, box.width(), box.height());
    // The cache outlives the draw, but the box follows the frame, so the current size is handed
    // over before each drawing.
    mCache->prepare(&zc, &trim, box.width(), box.height());
    mCache->draw(&zc, nullptr, box);
}

// ---- the pane list

ZBEPImageInfo::~ZBEPImageInfo() = default;

ZBEPContent* ZBEPImageInfo::content()
{
    // The flag is set before the attempt, so a missing file is looked for once and not at every
    // redraw. A file that is found but does not load gives a content whose isValid() is false, not
    // null.
    if (!mContentTried) {
        mContentTried = true;
        if (const ZBFileRefPtr file = mList ? mList->dirFRefForFileName(mFileName) : nullptr)
            mContent = ZBEPContent::initWithFRef(file);
    }
    return mContent.get();
}

ZBEPImageInfoList::ZBEPImageInfoList(const ZBFileRefPtr& appDir, const ZBFileRefPtr& userDir)
    : mAppDir(appDir), mUserDir(userDir)
{
    // The order matters: the default panes must be listed before the user's index can retitle them
    // or add its own after them.
    readEditPaletteIndex(mAppDir);
    readEditPaletteIndex(mUserDir);
}

ZBEPImageInfoList& ZBEPImageInfoList::shared()
{
    std::unique_ptr<ZBEPImageInfoList>& list = sharedList();
    if (!list)
        list = std::make_unique<ZBEPImageInfoList>(prefFolderItem(1, QStringLiteral("EditPalettes")),
                                                   prefFolderItem(10, QStringLiteral("EditPalettes")));
    return *list;
}

void ZBEPImageInfoList::resetShared()
{
    // The entries and their contents go with the list, so pointers taken from it must not be used
    // afterwards; setSharedFolders ends them in the same way.
    sharedList().reset();
}

void ZBEPImageInfoList::setSharedFolders(const ZBFileRefPtr& appDir, const ZBFileRefPtr& userDir)
{
    sharedList() = std::make_unique<ZBEPImageInfoList>(appDir, userDir);
}

void ZBEPImageInfoList::readEditPaletteIndex(const ZBFileRefPtr& folder)
{
    if (!folder)
        return;
    const std::optional<PlistDict> index = readPaneDict(folder->findChildWithName(kIndexFileName));
    const PlistArray* panes = index ? index->array_ForKey("panes") : nullptr;
    if (!panes)
        return;
    for (const PlistValue& element : *panes) {
        const PlistDict* entry = element.dict();
        const QString* name = entry ? entry->string_ForKey("plist") : nullptr;
        if (!name || !isSingleFileName(*name))
            continue;
        // The pane file is read here for its title alone, from the same folder as the index. An
        // entry without a file or title there is left out.
        const std::optional<PlistDict> pane = readPaneDict(folder->findChildWithName(*name));
        const QString* title = pane ? pane->string_ForKey("title") : nullptr;
        if (!title)
            continue;
        // A name already listed keeps its position and takes the new title, so each file name
        // appears once.
        if (const int i = indexOfFileName(*name); i >= 0)
            mImageInfos[size_t(i)]->resetTitle(*title);
        else
            mImageInfos.push_back(std::make_unique<ZBEPImageInfo>(this, *name, *title));
    }
}

ZBEPImageInfo* ZBEPImageInfoList::infoAtIndex(int index) const
{
    return index >= 0 && index < count() ? mImageInfos[size_t(index)].get() : nullptr;
}

int ZBEPImageInfoList::indexOfFileName(const QString& name) const
{
    for (size_t i = 0; i < mImageInfos.size(); ++i)
        if (mImageInfos[i]->fileName() == name)
            return int(i);
    return -1;
}

ZBFileRefPtr ZBEPImageInfoList::dirFRefForFileName(const QString& name) const
{
    if (!isSingleFileName(name))
        return nullptr;
    // The user's folder comes first, so its file hides the default one. A folder with that name
    // does not count, and the search goes on.
    for (const ZBFileRefPtr& folder : {mUserDir, mAppDir})
        if (folder)
            if (ZBFileRefPtr file = folder->findChildWithName(name); isPlainFile(file))
                return file;
    return nullptr;
}
