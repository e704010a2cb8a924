// A string with its text attributes that measures and draws itself (line numbers, captions),
// and a one-character sample in a named font.
#pragma once

#include <QPointF>
#include <QRectF>
#include <QString>
#include <QTextCharFormat>

class GraphicsContext;

class ZNSTextBox {
public:
    ZNSTextBox() = default;
    virtual ~ZNSTextBox();

    void setString(const QString* string);
    void setFont(const QFont* font);
    QTextCharFormat& attributes() { return mAttributes; }
    const QString& string() const { return mString; }
    // One line, unbounded; the zero rect without a string.
    QRectF boundingRect() const;
    // The point is the top-left corner of the line.
    void drawAtPoint(GraphicsContext* context, const QPointF& point) const;
    // Wraps inside the rect.
    void drawInRect(GraphicsContext* context, const QRectF& rect) const;

private:
    QTextCharFormat mAttributes;
    QString mString;
};

struct ZSampleText {
    // The named font ("Monaco" when none is given) at the size, else "Courier" at the size.
    ZSampleText(QChar character, const QString* fontName, double size);
    void setAttribute(QTextFormat::Property key, const QVariant& value) { attributes.setProperty(key, value); }
    void setDoubleAttribute(QTextFormat::Property key, double value) { attributes.setProperty(key, value); }
    void setLongAttribute(QTextFormat::Property key, qlonglong value) { attributes.setProperty(key, value); }
    QString string;
    QTextCharFormat attributes;
};
