/*
 * Builds the page layout sheet and the accessory set into it, fills both from the print info and
 * the document's view preferences, and reads them back on request. The panel changes neither by
 * itself: after the sheet ends, its handler can ask printInfo for an edited copy and tell the
 * accessory to store the alignment and offsets. Numbers pass through pointsText and pointsValue in
 * the C locale, so the decimal sign is a point whatever the system's language. The panel holds a
 * reference to itself while the sheet runs.
 */
#include "ZBPageLayout.h"

#include "ZBDocument.h"
#include "ZBDrawManager.h"
#include "ZError.h"
#include "ZSheet.h"
#include "ZTag.h"
#include "ZViewPref.h"

#include "ui_PageLayout.h"
#include "ui_PageLayoutAccessory.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDoubleValidator>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTimer>

#include <cmath>

namespace {

void addTaggedItems(QComboBox* menu, const std::vector<std::pair<const char*, long>>& items)
{
    for (const auto& [title, tag] : items) {
        menu->addItem(QObject::tr(title));
        menu->setItemData(menu->count() - 1, QVariant::fromValue(qlonglong(tag)), kTagRole);
    }
}

QString pointsText(double value)
{
    return QLocale::c().toString(value, 'f', 2);
}

// Text that is no finite number reads as 0. For an offset that means no shift; for the scale it is
// the value myAction refuses and printInfo passes over.
double pointsValue(const QString& text)
{
    bool ok = false;
    const double v = QLocale::c().toDouble(text.trimmed(), &ok);
    return ok && std::isfinite(v) ? v : 0.0;
}

}  // namespace

// ---- the accessory

ZBPageLayoutAccessory::ZBPageLayoutAccessory(ZBDocument* document) : mDocument(document)
{
    mView = new QWidget;
    Ui::PageLayoutAccessory form;
    form.setupUi(mView);
    addTaggedItems(form.horizontal, {{"As the Document Says", -2}, {"Left", -1}, {"Centre", 0}, {"Right", 1}});
    addTaggedItems(form.vertical, {{"As the Document Says", -2}, {"Top", -1}, {"Centre", 0}, {"Bottom", 1}});
    for (QLineEdit* field : {form.hOffset, form.vOffset}) {
        auto* v = new QDoubleValidator(-10000, 10000, 2, field);
        // The validator must share the locale pointsValue reads with; otherwise a decimal comma
        // could be accepted here and then read as 0.
        v->setLocale(QLocale::c());
        v->setNotation(QDoubleValidator::StandardNotation);
        field->setValidator(v);
        field->setAlignment(Qt::AlignRight);
    }
    setupCtrlOwnerWithSuperView(mView);
}

ZBPageLayoutAccessory::~ZBPageLayoutAccessory()
{
    // A view handed to a sheet belongs to it.
    if (mView && !mView->parent())
        delete mView.data();
}

QString ZBPageLayoutAccessory::title()
{
    const QString s = localizedString(QStringLiteral("MenuTitle"), QStringLiteral("PrintPosition"));
    return s.isEmpty() ? QObject::tr("Position on Paper") : s;
}

void ZBPageLayoutAccessory::setRepresentedObject(const ZPrintInfo&)
{
    // Without a document or its draw manager the controls keep what they show, and
    // readParamsForDocument stores nothing.
    ZBDrawManager* manager = mDocument ? mDocument->drawManager() : nullptr;
    if (!manager)
        return;
    const SViewAdjust& adjust = manager->viewPref().adjust;
    selectSubTag_forTag(adjust.horizontal, 111);
    selectSubTag_forTag(adjust.vertical, 112);
    setText_forTag(pointsText(adjust.offset.x()), 121);
    setText_forTag(pointsText(adjust.offset.y()), 122);
}

void ZBPageLayoutAccessory::readParamsForDocument()
{
    ZBDrawManager* manager = mDocument ? mDocument->drawManager() : nullptr;
    if (!manager)
        return;
    // The preferences are changed in a copy and handed back whole, so the fields this accessory
    // does not show keep their values.
    SViewPref pref = manager->viewPref();
    pref.adjust.offset = QPointF(pointsValue(textForTag(121)), pointsValue(textForTag(122)));
    pref.adjust.horizontal = int8_t(selectedSubTagForTag(111));
    pref.adjust.vertical = int8_t(selectedSubTagForTag(112));
    manager->setViewPref(pref);
}

// ---- the sheet

const std::vector<SPaperChoice>& paperChoices()
{
    static const std::vector<SPaperChoice> papers = {
        // clang-format off
        {QStringLiteral("A3"), QSizeF(841.89, 1190.55)},     {QStringLiteral("A4"), QSizeF(595.28, 841.89)},
        {QStringLiteral("A5"), QSizeF(419.53, 595.28)},      {QStringLiteral("B4"), QSizeF(728.5, 1031.81)},
        {QStringLiteral("B5"), QSizeF(515.91, 728.5)},       {QStringLiteral("Letter"), QSizeF(612, 792)},
        {QStringLiteral("Legal"), QSizeF(612, 1008)},        {QStringLiteral("Tabloid"), QSizeF(792, 1224)},
        // clang-format on
    };
    return papers;
}

ZBPageLayoutPanel::ZBPageLayoutPanel(ZBDocument* document, const ZPrintInfo& printInfo)
    : mAccessory(std::make_unique<ZBPageLayoutAccessory>(document)), mPrintInfo(printInfo)
{
    mWindow = new QDialog;
    Ui::PageLayout form;
    form.setupUi(mWindow);
    form.accessoryBox->setTitle(ZBPageLayoutAccessory::title());
    form.accessoryLayout->addWidget(mAccessory->view());
    auto* scale = new QDoubleValidator(1, 10000, 1, form.scale);
    scale->setLocale(QLocale::c());
    scale->setNotation(QDoubleValidator::StandardNotation);
    form.scale->setValidator(scale);
    form.scale->setAlignment(Qt::AlignRight);
    setupCtrlOwnerWithWindow(mWindow);

    // The paper of the print info, among the offered ones or as a size of its own.
    const QSizeF paper = printInfo.effectivePaperSize();
    const bool landscape = printInfo.isLandscape();
    // The choices are kept upright, so a landscape paper is turned before it is compared: 842 by
    // 595 becomes 595 by 842 and matches A4.
    const QSizeF portrait = landscape ? paper.transposed() : paper;
    int selected = -1;
    for (const SPaperChoice& choice : paperChoices()) {
        form.paper->addItem(choice.name, choice.size);
        // A tolerance of 1.5 points lets rounded sizes match: 595 by 842 is taken for A4, stored
        // as 595.28 by 841.89.
        if (std::fabs(choice.size.width() - portrait.width()) < 1.5 &&
            std::fabs(choice.size.height() - portrait.height()) < 1.5)
            selected = form.paper->count() - 1;
    }
    // A size that matches no choice becomes an extra item named by its rounded measures, so that
    // pressing OK unchanged does not replace the paper.
    if (selected < 0) {
        form.paper->addItem(
            QStringLiteral("%1 × %2 pt").arg(std::lround(portrait.width())).arg(std::lround(portrait.height())),
            portrait);
        selected = form.paper->count() - 1;
    }
    form.paper->setCurrentIndex(selected);
    form.orientation->setCurrentIndex(landscape ? 1 : 0);
    setText_forTag(QLocale::c().toString(printInfo.printScalingFactor() * 100.0, 'f', 1), kScale);
    mAccessory->setRepresentedObject(printInfo);

    QObject::connect(form.ok, &QPushButton::clicked, mWindow, [this, b = form.ok] { myAction(b); });
    QObject::connect(form.cancel, &QPushButton::clicked, mWindow, [this, b = form.cancel] { myAction(b); });
}

ZBPageLayoutPanel::~ZBPageLayoutPanel()
{
    // The accessory's view goes with the window.
    delete mWindow.data();
}

ZPrintInfo ZBPageLayoutPanel::printInfo() const
{
    ZPrintInfo info = mPrintInfo;
    auto* paper = static_cast<QComboBox*>(ctrlWithTag(kPaper));
    QSizeF size = paper->currentData().toSizeF();
    const bool landscape = longForTag(kOrientation) == 1;
    info.dictionary().set(ZPrintKey::PaperName, paper->currentText());
    info.dictionary().set(ZPrintKey::Orientation, int64_t(landscape ? 1 : 0));
    // The item's size is upright, so it is turned back for landscape: A4 is stored as 841.89 by
    // 595.28. The imageable bounds come next because they are taken from the paper size of this
    // same copy.
    info.setPaperSize(landscape ? size.transposed() : size);
    info.setImageablePageBounds(QRectF(QPointF(0, 0), info.effectivePaperSize()));
    const double percent = pointsValue(textForTag(kScale));
    // A scale that cannot be used leaves the factor of the given print info; 50 in the field gives
    // 0.5.
    if (percent > 0)
        info.setPrintScalingFactor(percent / 100.0);
    return info;
}

void ZBPageLayoutPanel::myAction(QWidget* sender)
{
    const long tag = tagOf(sender);
    // OK with an empty, zero or unreadable scale keeps the sheet open and selects the text for
    // retyping. Cancel skips the test.
    if (tag == kOK && !(pointsValue(textForTag(kScale)) > 0)) {
        QApplication::beep();
        static_cast<QLineEdit*>(ctrlWithTag(kScale))->selectAll();
        return;
    }
    if (tag == kOK || tag == kCancel)
        endSheet(mWindow, tag == kOK ? 1 : 0);
}

void ZBPageLayoutPanel::beginSheet(QWidget* window, EndHandler onEnd)
{
    // This reference keeps the panel alive while the sheet is up, even if the caller lets go of
    // its own. The panel must therefore already be owned by a shared_ptr.
    mSelfWhileSheet = shared_from_this();
    ::beginSheet(mWindow, window, [this, onEnd = std::move(onEnd)](int code) {
        mWindow->hide();
        if (onEnd)
            onEnd(code, *this);
        // The reference is given up in a later pass of the event loop, because the destructor
        // deletes the dialog whose end is still being handled here.
        QTimer::singleShot(0, qApp, [held = std::move(mSelfWhileSheet)] {});
    });
}

QDialog* ZBPageLayoutPanel::window() const
{
    return mWindow;
}
