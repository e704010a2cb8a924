// The huge cursors of full screen: a circle or rounded rectangle, filled or outlined, in a
// colour and opacity, sized as a fraction of the screen width. The user keeps a list of them
// in the "Each" store ("FullScreenHugeCursorList"); one is current. Here are the item with its
// property-list form, the list with its loading, repair and saving, the cursor image and the
// sample images of lists and palettes.
#pragma once

#include "PlistValue.h"

#include <QImage>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <cstdint>
#include <optional>
#include <vector>

struct SHugeCursorItem {
    bool isRect = false;  // false: circle
    bool fill = false;
    double red = 0, green = 1, blue = 0, alpha = 0.5;
    QSizeF size{0.1, 0.1};   // both fractions of the screen width
    double lineWidth = 0.1;  // fraction of the shape's smaller side
};

void normalizeHugeCursorItem(SHugeCursorItem* item);
// A null or non-dictionary value gives the default item (a green outlined circle).
SHugeCursorItem readHugeCursorItem(const PlistValue& plist);
PlistValue hugeCursorItemPlist(const SHugeCursorItem& item);

// "{1.000000, 0.500000}", always with a point for the decimals.
QString floatArrayString(const std::vector<double>& values);
// Numbers after the first "{", commas and blanks between; at most n; the count read.
int parseFloatArray(const QString& text, int n, double* values);

// ---- the list
PlistArray hugeCursorList();
bool hugeCursorUses();
void setHugeCursorUses(bool flag);
int64_t currentHugeCursorIndex();
void setCurrentHugeCursorIndex(int64_t index);
// Null for an empty list.
PlistValue currentHugeCursorItem();
int64_t maxNumToShowInPalette();
void setMaxNumToShowInPalette(int64_t n);
void saveHugeCursorList(const PlistArray& list, int64_t index);
// The list is read again from the store at its next use.
void forgetHugeCursorListForTesting();

// ---- images and the cursor
struct ZHugeCursor {
    QImage image;
    QPointF hotSpot;
    bool isNull() const { return image.isNull(); }
};

// The cursor's size in points: both sides fractions of the screen width, divided by the
// pointer magnification when it is not 0.
QSizeF hugeCursorSize(const SHugeCursorItem& item, const QSizeF& screenSize, double magnification);
// The system pointer magnification: nothing on this platform enlarges the pointer, so 1.
double pointerMagnification();
ZHugeCursor makeHugeCursor(const PlistValue& itemPlist, bool withCross);
// Builds the cursor of the current item and makes it the current one.
void setHugeCursor(bool withCross);
const ZHugeCursor& currentHugeCursor();

// Null when the bitmap cannot be made.
QImage drawHugeCursorImage(const SHugeCursorItem& item, bool background, const QSizeF& imageSize,
                           const QSize& pixelSize, double crossLength, const QRectF& rect);
QRectF hugeCursorSampleRect(const SHugeCursorItem& item, double cellWidth, double cellHeight);
std::vector<QImage> hugeCursorPaletteImages(int64_t* rows, double cellWidth, double cellHeight, int pixelWidth,
                                            int pixelHeight);

// The program-wide object whose signal tells that the list was saved by the editor.
class ZHugeCursorNotifier : public QObject {
    Q_OBJECT
public:
    static ZHugeCursorNotifier* shared();
    void post() { emit hugeCursorPrefDidChange(); }
signals:
    // "Notification_HugeCursorPrefDidChange"
    void hugeCursorPrefDidChange();
};
