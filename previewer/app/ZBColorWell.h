// A colour well: a button that shows its colour and, when clicked, lets the user pick another
// in the colour dialog; a chosen colour is sent as the well's action.
#pragma once

#include <QColor>
#include <QPushButton>

class ZBColorWell : public QPushButton {
    Q_OBJECT
public:
    explicit ZBColorWell(QWidget* parent = nullptr);

    QColor color() const { return mColor; }
    // Shows the colour; sends nothing.
    void setColor(const QColor& color);
    // What the colour dialog gave: shown and sent.
    void takeChosenColor(const QColor& color);

signals:
    void colorChosen(ZBColorWell* well);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void activate();

    QColor mColor = Qt::black;
};
