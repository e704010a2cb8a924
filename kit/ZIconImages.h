// The small toolbar, ruler and split-button icons, drawn in code at the size a control asks
// for, once at backing scale 1 and once at 2, and kept by name and size for the process.
#pragma once

#include <QImage>
#include <QPointF>
#include <QString>

#include <memory>

class GraphicsContext;
class QAbstractButton;

// One icon: its cache key as name and a bitmap for each backing scale.
struct ZIconImage {
    QString name;
    QImage rep1x;
    QImage rep2x;
};
using ZIconImagePtr = std::shared_ptr<const ZIconImage>;

class ZIconImageMaker {
public:
    virtual ~ZIconImageMaker();
    ZIconImagePtr makeImage(const QString& name, int size);
    virtual void draw(GraphicsContext* context, double size) = 0;
};

ZIconImagePtr iconImageNamed(const QString& name, int size);
// An application's own version of the lookup, which then answers iconImageNamed (it may go on
// to moreIconImageNamed); none restores the kit's.
using ZIconImageLookup = ZIconImagePtr (*)(const QString& name, int size);
void setIconImageLookup(ZIconImageLookup lookup);
ZIconImagePtr moreIconImageNamed(const QString& name, int size);
QString iconCacheKey(const QString& name, int size);
ZIconImagePtr cachedIconImage(const QString& key);
ZIconImagePtr cacheIconImage(const QString& key, ZIconImage image);
// Leaves a button alone that shows the icon already.
void setButtonIcon(QAbstractButton* button, const QString& name, int size);
QString buttonIconName(const QAbstractButton* button);

// Unit-square polygon scaled by the size, with a hard shadow offset in fractions of it.
void drawShadowedPolygon(GraphicsContext* context, const QPointF* points, int count, double size, double dx, double dy,
                         const double fill[3], const double shadow[3]);
void drawPullDownMark(GraphicsContext* context, double size, double halfWidth, double top, double apex);
void drawFlashRings(GraphicsContext* context, double size);
