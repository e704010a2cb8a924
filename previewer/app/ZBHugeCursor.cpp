/*
 * Holds the list of huge cursor shapes from the preferences and draws the chosen one as an image.
 * The list, the chosen index and the two options sit in state(); they are loaded at the first
 * access and written back together by saveHugeCursorList. That function also drops the finished
 * cursor, so setHugeCursor must run again before currentHugeCursor has an image. Items pass
 * through normalizeHugeCursorItem on reading and on writing, which keeps the drawing code free of
 * values out of range. Cursor and palette samples share drawHugeCursorImage and differ in the
 * rectangle, the background and the cross.
 */
#include "ZBHugeCursor.h"

#include "ZPreviewerEachPrefs.h"
#include "ZPrintUtils.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace {

const QString kListKey = QStringLiteral("FullScreenHugeCursorList");
const QString kOldKey = QStringLiteral("FullScreenHugeCursor");

struct ListState {
    bool loaded = false;
    PlistArray list;
    int64_t index = 0;
    bool uses = false;
    int64_t rows = 4;
    ZHugeCursor cursor;
    // What the current cursor was built from.
    PlistValue cursorItem;
    bool cursorCross = false;
    QSizeF cursorScreen;
};

ListState& state()
{
    static ListState s;
    return s;
}

// NaN needs its own test: both comparisons below are false for it and would let it through.
double clampColor(double v)
{
    if (std::isnan(v))
        return 1;
    return v < 0 ? 0 : v > 1 ? 1 : v;
}

// A value out of range is replaced by 0.1, not moved to the nearest limit: 1.5 gives 0.1, and so
// do 0 and NaN.
double clampFraction(double v)
{
    return v >= 0.001 && v <= 1 ? v : 0.1;
}

// The result points into the holder, which the caller must keep alive. Another call with the same
// holder makes earlier pointers stale, so loadList fetches both dictionary and list again after
// its first save.
const PlistDict* storedListDict(PlistValue* holder)
{
    *holder = previewerEachPrefObject(kListKey);
    return holder->dict();
}

void loadList()
{
    ListState& s = state();
    if (s.loaded)
        return;
    // Set before the saves below, so that a getter reached from them would not start a second
    // load.
    s.loaded = true;
    PlistValue holder;
    const PlistDict* p = storedListDict(&holder);
    const PlistArray* list = p ? p->array_ForKey(QStringLiteral("list")) : nullptr;
    if (!list || list->isEmpty()) {
        // The single cursor of older preferences becomes the list's one item.
        const PlistValue old = previewerEachPrefObject(kOldKey);
        const PlistDict* l = old.dict();
        const PlistValue* uses = l ? l->number_ForKey(QStringLiteral("uses")) : nullptr;
        s.uses = uses && uses->boolean().value_or(false);
        // Without an older cursor the item read here has the default values, so the list ends up
        // with one item in either case.
        saveHugeCursorList(PlistArray{hugeCursorItemPlist(readHugeCursorItem(old))}, 0);
        p = storedListDict(&holder);
        list = p ? p->array_ForKey(QStringLiteral("list")) : nullptr;
    }
    if (p) {
        if (const PlistValue* uses = p->number_ForKey(QStringLiteral("uses")))
            s.uses = uses->boolean().value_or(false);
        if (const PlistValue* rows = p->number_ForKey(QStringLiteral("MaxNumToShowInPalette"))) {
            // 100 rows are kept; 101 and more fall back to 4.
            const int64_t n = rows->integer().value_or(4);
            s.rows = n >= 101 ? 4 : n;
        }
    }
    // Reading an entry and writing it anew replaces missing or bad values, so the list in memory
    // holds complete items.
    PlistArray repaired;
    if (list)
        for (const PlistValue& entry : *list)
            repaired.append(hugeCursorItemPlist(readHugeCursorItem(entry)));
    int64_t index = 0;
    if (const PlistValue* i = p ? p->number_ForKey(QStringLiteral("index")) : nullptr)
        index = i->integer().value_or(0);
    // An index outside the repaired list, or a missing one, selects the first item.
    if (index < 0 || index >= repaired.count())
        index = 0;
    saveHugeCursorList(repaired, index);
}

void saveState()
{
    saveHugeCursorList(state().list, state().index);
}

}  // namespace

// ---- the item

void normalizeHugeCursorItem(SHugeCursorItem* item)
{
    item->red = clampColor(item->red);
    item->green = clampColor(item->green);
    item->blue = clampColor(item->blue);
    // The negated test also catches NaN, which ends as 1.0. An alpha of 0.05 becomes 0.1 and one
    // of 1.7 becomes 1.0, so a cursor cannot vanish entirely.
    if (!(item->alpha >= 0.1 && item->alpha <= 1))
        item->alpha = item->alpha < 0.1 ? 0.1 : 1.0;
    item->size = QSizeF(clampFraction(item->size.width()), clampFraction(item->size.height()));
    item->lineWidth = clampFraction(item->lineWidth);
}

SHugeCursorItem readHugeCursorItem(const PlistValue& plist)
{
    SHugeCursorItem item;
    const PlistDict* d = plist.dict();
    // Anything but a dictionary gives the default item instead of an error.
    if (!d)
        return item;
    const QString* type = d->string_ForKey(QStringLiteral("type"));
    item.isRect = type && *type == u"rect";
    const PlistValue* fill = d->number_ForKey(QStringLiteral("fill"));
    item.fill = fill && fill->boolean().value_or(false);
    double c[4] = {};
    const QString* color = d->string_ForKey(QStringLiteral("color"));
    const int n = color ? parseFloatArray(*color, 4, c) : 0;
    // A color needs at least three numbers, or it becomes a half-transparent red. With exactly
    // three, as in "{0, 0, 1}", the alpha is 0.5.
    if (n < 3) {
        item.red = 1, item.green = 0, item.blue = 0, item.alpha = 0.5;
    } else {
        item.red = c[0], item.green = c[1], item.blue = c[2];
        item.alpha = n == 4 ? c[3] : 0.5;
    }
    const QString* size = d->string_ForKey(QStringLiteral("size"));
    item.size = size ? sizeFromString(*size) : QSizeF(0.1, 0.1);
    const PlistValue* line = d->number_ForKey(QStringLiteral("lineWidth"));
    // A missing width is 0 here and becomes 0.1 in the normalization below.
    item.lineWidth = line ? line->real().value_or(0) : 0;
    normalizeHugeCursorItem(&item);
    return item;
}

PlistValue hugeCursorItemPlist(const SHugeCursorItem& source)
{
    // Works on a copy, so the caller's item keeps its values even when they are out of range.
    SHugeCursorItem item = source;
    normalizeHugeCursorItem(&item);
    PlistDict d;
    d.set(QStringLiteral("type"), PlistValue(item.isRect ? "rect" : "circle"));
    d.set(QStringLiteral("fill"), PlistValue(item.fill));
    d.set(QStringLiteral("color"), PlistValue(floatArrayString({item.red, item.green, item.blue, item.alpha})));
    d.set(QStringLiteral("size"), PlistValue(stringFromSize(item.size)));
    d.set(QStringLiteral("lineWidth"), PlistValue(item.lineWidth));
    return PlistValue(std::move(d));
}

// Writes the form that parseFloatArray reads, with six decimals: 1, 0, 0, 0.5 becomes "{1.000000,
// 0.000000, 0.000000, 0.500000}".
QString floatArrayString(const std::vector<double>& values)
{
    // QString::number writes the C locale's point whatever the environment says.
    QString s = QStringLiteral("{");
    for (size_t i = 0; i < values.size(); ++i) {
        if (i)
            s += QStringLiteral(", ");
        s += QString::number(values[i], 'f', 6);
    }
    return s + u'}';
}

// Returns how many numbers were read before the first thing that is not one; the rest of the n
// values stay 0. For "{1, 0.5 x, 2}" and n = 4 the result is 2, with 1 and 0.5 stored. The array
// must have room for n values.
int parseFloatArray(const QString& text, int n, double* values)
{
    for (int i = 0; i < n; ++i)
        values[i] = 0;
    const int brace = text.indexOf(u'{');
    if (brace < 0)
        return 0;
    const QByteArray bytes = text.mid(brace + 1).toLatin1();
    const char* p = bytes.constData();
    const char* end = p + bytes.size();
    int count = 0;
    while (count < n) {
        while (p < end && (*p == ',' || *p == ' ' || *p == '\t' || *p == '\n' || *p == '\r'))
            ++p;
        // std::from_chars does not accept a leading plus sign, so it is skipped here.
        if (p < end && *p == '+')
            ++p;
        double v = 0;
        const auto [next, ec] = std::from_chars(p, end, v);
        if (ec != std::errc() || next == p)
            break;
        values[count++] = v;
        p = next;
    }
    return count;
}

// ---- the list

PlistArray hugeCursorList()
{
    loadList();
    return state().list;
}

bool hugeCursorUses()
{
    loadList();
    return state().uses;
}

void setHugeCursorUses(bool flag)
{
    loadList();
    if (flag == state().uses)
        return;
    // Must be set before saving, because saveHugeCursorList takes this option from the state and
    // not from an argument.
    state().uses = flag;
    saveState();
}

int64_t currentHugeCursorIndex()
{
    loadList();
    return state().index;
}

void setCurrentHugeCursorIndex(int64_t index)
{
    loadList();
    // An index outside the list is ignored and the present choice stays.
    if (index == state().index || index < 0 || index >= state().list.count())
        return;
    saveHugeCursorList(state().list, index);
}

PlistValue currentHugeCursorItem()
{
    loadList();
    const ListState& s = state();
    if (s.list.isEmpty())
        return PlistValue();
    // Clamped because saveHugeCursorList stores the index it is given without checking it.
    return s.list.at(std::clamp<int64_t>(s.index, 0, s.list.count() - 1));
}

int64_t maxNumToShowInPalette()
{
    loadList();
    return state().rows;
}

void setMaxNumToShowInPalette(int64_t n)
{
    loadList();
    if (n >= 101)
        n = 4;
    if (n == state().rows)
        return;
    state().rows = n;
    saveState();
}

// Replaces the whole stored dictionary, so all four keys have to be set here; one left out would
// be lost from the preferences.
void saveHugeCursorList(const PlistArray& list, int64_t index)
{
    ListState& s = state();
    s.list = list;
    s.index = index;
    PlistDict d;
    d.set(QStringLiteral("list"), PlistValue(list));
    d.set(QStringLiteral("index"), PlistValue(index));
    d.set(QStringLiteral("uses"), PlistValue(s.uses));
    d.set(QStringLiteral("MaxNumToShowInPalette"), PlistValue(s.rows));
    setPreviewerEachPrefObject(PlistValue(std::move(d)), kListKey);
    // The built cursor may show an item that has changed or gone; a null one makes setHugeCursor
    // build it again.
    s.cursor = ZHugeCursor();
    s.cursorItem = PlistValue();
}

void forgetHugeCursorListForTesting()
{
    // The loaded flag goes too, so the next access reads the preferences again.
    state() = ListState();
}

// ---- images

QImage drawHugeCursorImage(const SHugeCursorItem& item, bool background, const QSizeF& imageSize,
                           const QSize& pixelSize, double crossLength, const QRectF& rect)
{
    const int pw = pixelSize.width(), ph = pixelSize.height();
    // A size that is empty or above 16384 pixels gives a null image, which the callers have to
    // expect.
    if (pw <= 0 || ph <= 0 || pw > 16384 || ph > 16384)
        return QImage();
    QImage image(pw, ph, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return image;
    image.fill(Qt::transparent);
    {
        // The block ends the painter before the image gets its pixel ratio and is returned.
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        // The drawing's origin is its lower left corner, y upwards.
        p.translate(0, ph);
        p.scale(1, -1);
        if (background)
            p.fillRect(QRectF(0, 0, pw, ph).adjusted(-1, -1, 1, 1), QColor::fromRgbF(1, 1, 1, 0.9f));
        if (crossLength > 0) {
            p.save();
            // Puts the centre on the middle of a pixel, so that a line one pixel wide fills one
            // row sharply: a centre of 96 becomes 96.5.
            const double x = std::round(rect.x() + rect.width() / 2 + 0.5) - 0.5;
            const double y = std::round(rect.y() + rect.height() / 2 + 0.5) - 0.5;
            p.translate(x, y);
            // For a length of 5.4, l is 5 and d is 5.5: the white lines run from -5.5 to 5.5, and
            // the black ones on top from 1.5 to 4 on each side, which leaves the middle white.
            const double l = std::round(crossLength - 0.5);
            const double d = std::max(3.5, l + 0.5);
            auto arms = [&p](double a, double b) {
                p.drawLine(QPointF(a, 0), QPointF(b, 0));
                p.drawLine(QPointF(0, a), QPointF(0, b));
            };
            p.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::FlatCap));
            arms(d, -d);
            p.setPen(QPen(Qt::black, 1, Qt::SolidLine, Qt::FlatCap));
            arms(l - 1, 1.5);
            arms(-(l - 1), -1.5);
            p.restore();
        }
        QRectF r = rect;
        double m = 0;
        if (!item.fill) {
            // The pen is centred on the path, so the path moves inwards by half the line and the
            // outer edge stays within the rectangle. For 100 x 60 and a lineWidth of 0.1, m is 3
            // and the pen 6 wide.
            m = std::min(r.width(), r.height()) * item.lineWidth / 2;
            r.adjust(m, m, -m, -m);
        }
        QPainterPath path;
        if (item.isRect) {
            const double radius = std::min(r.width(), r.height()) / 4;
            path.addRoundedRect(r, radius, radius);
        } else {
            path.addEllipse(r);
        }
        const QColor color = QColor::fromRgbF(float(item.red), float(item.green), float(item.blue), float(item.alpha));
        if (item.fill) {
            p.fillPath(path, color);
        } else {
            p.setPen(QPen(color, 2 * m, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
            p.setBrush(Qt::NoBrush);
            p.drawPath(path);
        }
    }
    // 200 pixels for a width of 100 give a ratio of 2, so the image is drawn at its logical size.
    if (imageSize.width() > 0)
        image.setDevicePixelRatio(pw / imageSize.width());
    return image;
}

// Squeezes the range of cursor sizes into a palette cell so that small ones stay visible. The
// shorter extent is pulled towards the longer one by their ratio r, and f, from 0.6 for equal
// sides up to nearly 0.9 for thin shapes, sets the shrinking. In a 32 x 32 cell an item of 0.1 x
// 0.1 gets 32 * (1 - 0.6 * 0.9) = 14.72 on both sides; one of 0.4 x 0.1 gets about 16.2 x 10.2.
QRectF hugeCursorSampleRect(const SHugeCursorItem& item, double cw, double ch)
{
    const double sw = item.size.width(), sh = item.size.height();
    const double a = ch > 0 ? (cw / ch) * sh : sh;
    const double e = sw - a;
    double r = sw > 0 ? sh / sw : 1;
    if (r > 1)
        r = 1 / r;
    const QPointF x = e > 0 ? QPointF(sw, a + e * r) : QPointF(sw - e * r, a);
    const double f = 0.9 - 0.3 * r;
    const QSizeF size(cw * (1 - f * (1 - x.x())), cw * (1 - f * (1 - x.y())));
    return QRectF(QPointF((cw - size.width()) / 2, (ch - size.height()) / 2), size);
}

// The images come in list order, so an image's position is the index of its item. The row count is
// optional: rows may be null.
std::vector<QImage> hugeCursorPaletteImages(int64_t* rows, double cellWidth, double cellHeight, int pixelWidth,
                                            int pixelHeight)
{
    std::vector<QImage> images;
    for (const PlistValue& plist : hugeCursorList()) {
        const SHugeCursorItem item = readHugeCursorItem(plist);
        images.push_back(drawHugeCursorImage(item, true, QSizeF(cellWidth, cellHeight), QSize(pixelWidth, pixelHeight),
                                             0, hugeCursorSampleRect(item, pixelWidth, pixelHeight)));
    }
    if (rows)
        *rows = maxNumToShowInPalette();
    return images;
}

// ---- the cursor

double pointerMagnification()
{
    return 1.0;
}

// Both sides are fractions of the screen's width, so equal fractions give a true circle or square:
// 0.1 x 0.1 on a 1920 x 1080 screen is 192 x 192. A magnification of 0 is ignored to avoid the
// division.
QSizeF hugeCursorSize(const SHugeCursorItem& item, const QSizeF& screenSize, double magnification)
{
    QSizeF size(item.size.width() * screenSize.width(), item.size.height() * screenSize.width());
    if (magnification != 0)
        size /= magnification;
    return size;
}

namespace {

// Without a screen the size is invalid, its extents being -1, and the cursor drawn from it is a
// null image.
QSizeF firstScreenSize()
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    return screens.isEmpty() ? QSizeF() : QSizeF(screens.first()->geometry().size());
}

}  // namespace

ZHugeCursor makeHugeCursor(const PlistValue& itemPlist, bool withCross)
{
    const SHugeCursorItem item = readHugeCursorItem(itemPlist);
    const QSizeF screen = firstScreenSize();
    const QSizeF size = hugeCursorSize(item, screen, pointerMagnification());
    // On a screen 1080 high the cross length is 5.4; a length of 0 leaves the cross out.
    const double cross = withCross ? screen.height() / 200 : 0;
    ZHugeCursor cursor;
    cursor.image =
        drawHugeCursorImage(item, false, size, QSize(int(std::lround(size.width())), int(std::lround(size.height()))),
                            cross, QRectF(QPointF(), size));
    cursor.hotSpot = QPointF(size.width() / 2, size.height() / 2);
    return cursor;
}

// Runs at each pointer move through set_NormalCursor. Keeping the finished cursor saves the
// drawing and also its cache key, by which the overlay sees that nothing has changed.
void setHugeCursor(bool withCross)
{
    ListState& s = state();
    const PlistValue item = currentHugeCursorItem();
    const QSizeF screen = firstScreenSize();
    // The same item, cross and screen give the same cursor: it is kept.
    if (!s.cursor.isNull() && s.cursorItem == item && s.cursorCross == withCross && s.cursorScreen == screen)
        return;
    s.cursor = makeHugeCursor(item, withCross);
    s.cursorItem = item;
    s.cursorCross = withCross;
    s.cursorScreen = screen;
}

// The reference is to shared state: the next setHugeCursor or list change alters what it shows, so
// copy the cursor to keep it.
const ZHugeCursor& currentHugeCursor()
{
    return state().cursor;
}

ZHugeCursorNotifier* ZHugeCursorNotifier::shared()
{
    // Created at the first call and never deleted, so it is still there while other static objects
    // are destroyed at exit.
    static ZHugeCursorNotifier* notifier = new ZHugeCursorNotifier;
    return notifier;
}
