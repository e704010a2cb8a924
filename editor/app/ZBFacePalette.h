// The face palette: one button per QuickDraw face (P B I U O S C E) that styles the selection
// of the current style target, showing the faces of that selection.
#pragma once

#include "ZBCtrlOwner.h"

#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QSizeF>

#include <optional>

class QAbstractButton;
class QWidget;

class ZBFacePalette : public QObject, public ZBCtrlOwner {
public:
    ~ZBFacePalette() override;

    // Makes the shared palette (beside the window when one is given), brings it to the front
    // and shows the face.
    static void openPaletteWithFace_forWindow(uint8_t face, QWidget* window);
    // None: the selection has mixed faces.
    static void updateFace_shared(std::optional<uint8_t> face);
    static ZBFacePalette* sharedPalette();

    void updateFace(std::optional<uint8_t> face);
    void myAction(QAbstractButton* button);
    // The content size for the size, the buttons laid out for it.
    QSizeF goodBoundsSizeForSize(QSizeF size);
    QRectF goodPosition_ForWindow(const QWidget* window) const;
    void repositionForWindow(const QWidget* window);
    QWidget* window() const { return mWindow; }
    QAbstractButton* buttonWithTag(long tag) const;
    // The picture of a face letter as the button shows it.
    static QPixmap faceSampleTitle(QChar letter, double scale = 1.0);

private:
    ZBFacePalette();
    bool eventFilter(QObject* watched, QEvent* event) override;
    void fitWindow();

    QPointer<QWidget> mWindow;
    bool mFitting = false;
};
