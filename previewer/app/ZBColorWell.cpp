/*
 * Draws a button with a colour swatch and runs the colour dialog on a click. Setting the colour
 * from code only repaints, while a dialog choice goes through takeChosenColor, which also emits
 * the signal.
 */
#include "ZBColorWell.h"

#include <QColorDialog>
#include <QPainter>
#include <QStyleOptionButton>

ZBColorWell::ZBColorWell(QWidget* parent) : QPushButton(parent)
{
    setMinimumSize(44, 24);
    setAutoDefault(false);
    connect(this, &QPushButton::clicked, this, &ZBColorWell::activate);
}

void ZBColorWell::setColor(const QColor& color)
{
    if (!color.isValid() || color == mColor)
        return;
    mColor = color;
    update();
}

void ZBColorWell::takeChosenColor(const QColor& color)
{
    if (!color.isValid())
        return;
    setColor(color);
    emit colorChosen(this);
}

void ZBColorWell::activate()
{
    const QColor chosen = QColorDialog::getColor(mColor, window(), QString(), QColorDialog::DontUseNativeDialog);
    // A cancelled dialog gives an invalid colour, which takeChosenColor drops.
    takeChosenColor(chosen);
}

void ZBColorWell::paintEvent(QPaintEvent* event)
{
    QPushButton::paintEvent(event);
    QPainter painter(this);
    const QRect swatch = rect().adjusted(7, 6, -7, -6);
    painter.fillRect(swatch, mColor);
    painter.setPen(palette().color(QPalette::Dark));
    // A one-pixel pen draws a rectangle one pixel larger than its size, hence the -1.
    painter.drawRect(swatch.adjusted(0, 0, -1, -1));
}
