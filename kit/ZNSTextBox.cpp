/*
 * Measures and draws a string with one set of character attributes, and builds a sample string
 * whose font has fallbacks. An empty string measures as an empty rect and draws nothing.
 */
#include "ZNSTextBox.h"

#include "GraphicsContext.h"
#include "ZFontTable.h"

#include <QFontMetricsF>
#include <QPainter>

ZNSTextBox::~ZNSTextBox() = default;

void ZNSTextBox::setString(const QString* string)
{
    if (string)
        mString = *string;
}

void ZNSTextBox::setFont(const QFont* font)
{
    if (font)
        mAttributes.setFont(*font);
}

QRectF ZNSTextBox::boundingRect() const
{
    if (mString.isEmpty())
        return QRectF();
    const QFontMetricsF metrics(mAttributes.font());
    // The huge box leaves the text unconstrained on a single line, whereas drawInRect wraps.
    return metrics.boundingRect(QRectF(0, 0, 1e9, 1e9), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, mString);
}

void ZNSTextBox::drawAtPoint(GraphicsContext* context, const QPointF& point) const
{
    if (!context || mString.isEmpty())
        return;
    const QFontMetricsF metrics(mAttributes.font());
    if (mAttributes.hasProperty(QTextFormat::ForegroundBrush))
        context->setFillColor(mAttributes.foreground().color());
    // The point is the top of the text and drawText gets the baseline: y 20 with an ascent of 12
    // draws at 32.
    context->drawText(point + QPointF(0, metrics.ascent()), mString, mAttributes.font());
}

void ZNSTextBox::drawInRect(GraphicsContext* context, const QRectF& rect) const
{
    if (!context || mString.isEmpty())
        return;
    // Needs the context's QPainter, without which nothing is drawn; save and restore keep its font
    // and pen.
    if (QPainter* painter = context->painter()) {
        painter->save();
        painter->setFont(mAttributes.font());
        painter->setPen(mAttributes.hasProperty(QTextFormat::ForegroundBrush) ? mAttributes.foreground().color()
                                                                              : context->fillColor());
        painter->drawText(rect, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, mString);
        painter->restore();
    }
}

ZSampleText::ZSampleText(QChar character, const QString* fontName, double size) : string(character)
{
    std::optional<QFont> font = fontForName(fontName ? *fontName : QStringLiteral("Monaco"), size);
    if (!font)
        font = fontForName(QStringLiteral("Courier"), size);
    if (!font) {
        // Last resort by plain family name, so attributes get a font even when both lookups fail.
        font = QFont(QStringLiteral("Courier"));
        font->setPointSizeF(size);
    }
    attributes.setFont(*font);
}
