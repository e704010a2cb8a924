/*
 * Paints the current colour into the button's icon and, on a click, runs a colour dialog whose
 * answer goes through takeChosenColor to the handler; setColor alone reports nothing.
 */
#include "ZBColorWell.h"

#include <QColorDialog>
#include <QPainter>
#include <QPixmap>

ZBColorWell::ZBColorWell(QWidget* parent) : QToolButton(parent)
{
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    setIconSize(QSize(30, 14));
    setColor(mColor);
    connect(this, &QToolButton::clicked, this, [this] { chooseColor(); });
}

void ZBColorWell::setColor(const QColor& color)
{
    mColor = color.isValid() ? color : QColor(Qt::black);
    QPixmap swatch(iconSize());
    swatch.fill(mColor);
    QPainter p(&swatch);
    p.setPen(QColor(0, 0, 0, 90));
    // The outline's pen covers one pixel beyond the rectangle's size, so a 30 by 14 swatch takes a
    // 29 by 13 rectangle.
    p.drawRect(swatch.rect().adjusted(0, 0, -1, -1));
    p.end();
    setIcon(QIcon(swatch));
}

void ZBColorWell::takeChosenColor(const QColor& color)
{
    // A cancelled dialog returns an invalid colour, which changes and reports nothing.
    if (!color.isValid())
        return;
    setColor(color);
    if (mOnChange)
        mOnChange(this);
}

void ZBColorWell::chooseColor()
{
    const QColor chosen = QColorDialog::getColor(mColor, window(), QString(), QColorDialog::DontUseNativeDialog);
    takeChosenColor(chosen);
}
