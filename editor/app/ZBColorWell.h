// A colour well: a button that shows its colour as a swatch and, when clicked, lets the user
// pick another in a colour chooser; each chosen colour is reported at once.
#pragma once

#include <QColor>
#include <QToolButton>

#include <functional>

class ZBColorWell : public QToolButton {
public:
    explicit ZBColorWell(QWidget* parent = nullptr);

    QColor color() const { return mColor; }
    void setColor(const QColor& color);
    // Called with the well after the user chose a colour.
    void setOnChange(std::function<void(ZBColorWell*)> handler) { mOnChange = std::move(handler); }
    // What the chooser gives: the well takes the colour and reports it.
    void takeChosenColor(const QColor& color);

private:
    void chooseColor();

    QColor mColor = Qt::black;
    std::function<void(ZBColorWell*)> mOnChange;
};
