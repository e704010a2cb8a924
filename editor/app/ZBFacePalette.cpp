#include "ZBFacePalette.h"

#include "ZBColorPalette.h"
#include "ZBStyleManager.h"
#include "ZError.h"
#include "ZNSTextBox.h"
#include "ZTag.h"

#include <QAbstractButton>
#include <QEvent>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QToolButton>

#include <cmath>

void setPaletteFrameAutosaveName(QWidget* window, const QString& name);

namespace {

ZBFacePalette*& sharedFacePalette()
{
    static ZBFacePalette* palette = nullptr;
    return palette;
}

const QString kFaceLetters = QStringLiteral("PBIUOSCE");
constexpr double kPitch = 23;
constexpr double kButtonSide = 24;
constexpr double kSampleSize = 16;

}  // namespace

QPixmap ZBFacePalette::faceSampleTitle(QChar letter, double scale)
{
    // The sample in "Monaco" 16 points ("Courier" when it is missing), drawn with the
    // attributes that show its face: stroke, slant, underline, shadow and expansion.
    const ZSampleText sample(letter, nullptr, kSampleSize);
    QFont font = sample.attributes.font();
    font.setPixelSize(int(kSampleSize));
    const double expansion = letter == QLatin1Char('I') ? 0.2 : 0.3;
    const double widthFactor = std::exp(expansion);
    const QFontMetricsF metrics(font);
    QPainterPath glyph;
    glyph.addText(QPointF(0, 0), font, QString(letter));
    const QRectF box = glyph.boundingRect();
    QTransform shape;
    shape.scale(widthFactor, 1);
    if (letter == QLatin1Char('I'))
        shape = QTransform(1, 0, -0.3, 1, 0, 0) * shape;  // the top leans to the right
    glyph = shape.map(glyph);
    const QRectF shaped = glyph.boundingRect();
    const double side = kButtonSide - 4;
    QPixmap pixmap(QSize(int(std::ceil(side * scale)), int(std::ceil(side * scale))));
    pixmap.setDevicePixelRatio(scale);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // Centred on the glyph's box, the baseline where the box puts it.
    const QPointF offset(side / 2 - shaped.center().x(), side / 2 - box.center().y());
    p.translate(offset);
    const QColor ink(Qt::black);
    if (letter == QLatin1Char('S')) {
        p.fillPath(glyph.translated(3, 3), QColor(128, 128, 128));
    }
    if (letter == QLatin1Char('B')) {
        // Filled and stroked at 7 per cent of the size.
        p.fillPath(glyph, ink);
        QPainterPathStroker stroker;
        stroker.setWidth(kSampleSize * 0.07);
        p.fillPath(stroker.createStroke(glyph), ink);
    } else if (letter == QLatin1Char('O')) {
        // The outline only, 5 per cent of the size.
        QPainterPathStroker stroker;
        stroker.setWidth(kSampleSize * 0.05);
        p.fillPath(stroker.createStroke(glyph), ink);
    } else {
        p.fillPath(glyph, ink);
    }
    if (letter == QLatin1Char('U')) {
        const double y = metrics.underlinePos() + 0.5;
        p.fillRect(QRectF(shaped.left(), y, shaped.width(), std::max(1.0, metrics.lineWidth())), ink);
    }
    return pixmap;
}

ZBFacePalette::ZBFacePalette()
{
    mWindow = makePaletteWindow(QStringLiteral("FacePalette"));
    const QString title = localizedString(QStringLiteral("FacePalette"));
    mWindow->setWindowTitle(title.isEmpty() ? QStringLiteral("Face") : title);
    const qreal scale = mWindow->devicePixelRatioF();
    for (int k = 0; k < 8; ++k) {
        auto* button = new QToolButton(mWindow);
        button->setFocusPolicy(Qt::NoFocus);
        button->setCheckable(true);
        button->setAutoRaise(false);
        button->setProperty("tag", 10 + k);
        button->setObjectName(QStringLiteral("Face%1").arg(kFaceLetters[k]));
        button->setToolTip(QString(kFaceLetters[k]));
        button->setIcon(QIcon(faceSampleTitle(kFaceLetters[k], scale)));
        button->setIconSize(QSize(int(kButtonSide - 4), int(kButtonSide - 4)));
        button->resize(int(kButtonSide), int(kButtonSide));
        QObject::connect(button, &QToolButton::clicked, mWindow, [this, button] { myAction(button); });
    }
    setupCtrlOwnerWithWindow(mWindow);
    // Four columns of two rows to begin with; the top-left corner stays where it is.
    mWindow->resize(int(4 * kPitch + 12), int(2 * kPitch));
    setPaletteFrameAutosaveName(mWindow, QStringLiteral("FacePalette"));
    fitWindow();
    // The smallest palette is one column of buttons: its minimum is a square of its width.
    mWindow->setMinimumSize(int(kPitch + 12), int(kPitch + 12));
    mWindow->installEventFilter(this);
}

ZBFacePalette::~ZBFacePalette()
{
    if (sharedFacePalette() == this)
        sharedFacePalette() = nullptr;
    delete mWindow.data();
}

ZBFacePalette* ZBFacePalette::sharedPalette()
{
    return sharedFacePalette();
}

QAbstractButton* ZBFacePalette::buttonWithTag(long tag) const
{
    return qobject_cast<QAbstractButton*>(ctrlWithTag(tag));
}

void ZBFacePalette::openPaletteWithFace_forWindow(uint8_t face, QWidget* window)
{
    if (!sharedFacePalette()) {
        sharedFacePalette() = new ZBFacePalette;
        if (window)
            sharedFacePalette()->repositionForWindow(window);
    }
    ZBFacePalette* palette = sharedFacePalette();
    palette->mWindow->show();
    palette->mWindow->raise();
    palette->updateFace(face);
}

void ZBFacePalette::updateFace_shared(std::optional<uint8_t> face)
{
    if (ZBFacePalette* palette = sharedFacePalette())
        palette->updateFace(face);
}

void ZBFacePalette::updateFace(std::optional<uint8_t> face)
{
    if (!mWindow || !mWindow->isVisible())
        return;
    const unsigned bits = !face ? 0u : (*face == 0 ? 1u : (unsigned(*face) << 1) & 0xFF);
    for (int k = 0; k < 8; ++k)
        if (QAbstractButton* button = buttonWithTag(10 + k))
            button->setChecked((bits >> k) & 1);
    if (QAbstractButton* plain = buttonWithTag(10))
        plain->setEnabled(!face || *face != 0);
}

void ZBFacePalette::myAction(QAbstractButton* button)
{
    const long tag = tagOf(button);
    if (tag < 10 || tag > 17)
        return;
    uint8_t face = 0;
    if (tag == 10) {
        if (!button->isChecked())
            return;
    } else {
        face = uint8_t(1u << (tag - 11));
    }
    ZBQDStyle style;
    style.setQdFace(face);
    ZBStyleManager::styleManager().processApplyZBQDStyle_forStyleMode(style, kZStyleFace);
}

QSizeF ZBFacePalette::goodBoundsSizeForSize(QSizeF size)
{
    const double r = size.width() > 0 ? size.height() / size.width() : 4;
    const int columns = r > 3 ? 1 : (r > 1 ? 2 : (r > 1.0 / 3 ? 4 : 8));
    const int rows = 8 / columns;
    QSizeF fitted(columns * kPitch, rows * kPitch);
    if (columns >= rows)
        fitted.rwidth() += 12;
    else
        fitted.rheight() += 12;
    // The buttons at a pitch of 23 points, so that neighbours share their border line, rows
    // counted from the top of the content.
    if (mWindow) {
        for (int k = 0; k < 8; ++k)
            if (QAbstractButton* button = buttonWithTag(10 + k))
                button->setGeometry(int((k % columns) * kPitch), int((k / columns) * kPitch), int(kButtonSide),
                                    int(kButtonSide));
        mWindow->update();
    }
    return fitted;
}

void ZBFacePalette::fitWindow()
{
    if (!mWindow)
        return;
    const QSizeF fitted = goodBoundsSizeForSize(QSizeF(mWindow->size()));
    mFitting = true;
    mWindow->resize(fitted.toSize());
    mFitting = false;
}

QRectF ZBFacePalette::goodPosition_ForWindow(const QWidget* window) const
{
    QRectF frame = mWindow ? QRectF(mWindow->frameGeometry()) : QRectF();
    if (!window)
        return frame;
    const QRectF target = window->frameGeometry();
    const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    const QRectF visible = screen ? QRectF(screen->availableGeometry()) : QRectF(target);
    frame.moveTop(target.top());
    frame.moveLeft(target.right() + 1);
    if (!visible.contains(frame)) {
        frame.moveRight(target.left() - 1);
        if (!visible.contains(frame))
            frame.moveRight(target.right());
    }
    return frame;
}

void ZBFacePalette::repositionForWindow(const QWidget* window)
{
    if (mWindow && window)
        mWindow->move(goodPosition_ForWindow(window).topLeft().toPoint());
}

bool ZBFacePalette::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == mWindow && event->type() == QEvent::Resize && !mFitting) {
        QPointer<QWidget> window = mWindow;
        QTimer::singleShot(0, mWindow, [this, window] {
            if (window && window->isVisible())
                fitWindow();
        });
    }
    return false;
}
