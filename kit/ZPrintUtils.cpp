/*
 * Holds the page setups for documents and for consoles, and converts them to and from dictionaries
 * of settings. Settings read from outside wait in a pending slot; the first request for a print
 * info lays them over it and empties the slot. Until then the saved-settings getters hand back the
 * pending dictionary, afterwards one built from the live print info. Margin fitting goes through a
 * switch that can exchange top and bottom, and a counted object spans overlapping print jobs.
 */
#include "ZPrintUtils.h"

#include "ZCGLifeExtender.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>
#include <QRegularExpression>

namespace {

// Pending document settings; empty once sharedPrintInfoWithSettings has applied them.
std::optional<PlistDict> gSavedSettings;
std::optional<PlistDict> gSavedConsoleSettings;
// Empty until consolePrintInfo or setConsolePrintInfo fills it.
std::optional<ZPrintInfo> gConsolePrintInfo;
bool gMarginSwap = true;
// The single counted instance, or null when no job holds it.
ZBPrintDeleter* gDeleter = nullptr;

const QSizeF kA4(595, 842);

// One instance for the whole program. setSharedPrintInfo assigns into it, so references handed out
// earlier stay valid and see the new values.
ZPrintInfo& sharedSlot()
{
    static ZPrintInfo info;
    return info;
}

}  // namespace

QString stringFromSize(const QSizeF& size)
{
    // 17 significant digits bring a double back unchanged; A4 gives "{595, 842}".
    return QStringLiteral("{%1, %2}").arg(size.width(), 0, 'g', 17).arg(size.height(), 0, 'g', 17);
}

QSizeF sizeFromString(const QString& string)
{
    static const QRegularExpression form(QStringLiteral("^\\s*\\{\\s*([-+0-9.eE]+)\\s*,\\s*([-+0-9.eE]+)\\s*\\}\\s*$"));
    const QRegularExpressionMatch m = form.match(string);
    if (!m.hasMatch())
        return QSizeF(0, 0);
    return QSizeF(m.captured(1).toDouble(), m.captured(2).toDouble());
}

ZPrintInfo::ZPrintInfo()
{
    setLeftMargin(72);
    setRightMargin(72);
    setTopMargin(90);
    setBottomMargin(90);
    mDict.set(ZPrintKey::HorizontallyCentered, true);
    mDict.set(ZPrintKey::VerticallyCentered, true);
    // 0 is portrait; isLandscape looks for 1.
    mDict.set(ZPrintKey::Orientation, int64_t(0));
    mDict.set(ZPrintKey::ScalingFactor, 1.0);
    mDict.set(ZPrintKey::PaperName, QStringLiteral("iso-a4"));
    mPaperSize = kA4;
}

// The fallback covers a missing key as well as a value that has no number to give.
double ZPrintInfo::number(const QString& key, double fallback) const
{
    const std::optional<double> v = mDict.value(key).real();
    return v ? *v : fallback;
}

QSizeF ZPrintInfo::effectivePaperSize() const
{
    // A paper of zero or negative height counts as not set.
    return mPaperSize && mPaperSize->height() > 0 ? *mPaperSize : kA4;
}

QRectF ZPrintInfo::imageablePageBounds() const
{
    // Without a known printable area the whole paper counts as printable.
    return mImageable ? *mImageable : QRectF(QPointF(0, 0), effectivePaperSize());
}

double ZPrintInfo::leftMargin() const
{
    return number(ZPrintKey::LeftMargin, 72);
}
double ZPrintInfo::rightMargin() const
{
    return number(ZPrintKey::RightMargin, 72);
}
double ZPrintInfo::topMargin() const
{
    return number(ZPrintKey::TopMargin, 90);
}
double ZPrintInfo::bottomMargin() const
{
    return number(ZPrintKey::BottomMargin, 90);
}
void ZPrintInfo::setLeftMargin(double p)
{
    mDict.set(ZPrintKey::LeftMargin, p);
}
void ZPrintInfo::setRightMargin(double p)
{
    mDict.set(ZPrintKey::RightMargin, p);
}
void ZPrintInfo::setTopMargin(double p)
{
    mDict.set(ZPrintKey::TopMargin, p);
}
void ZPrintInfo::setBottomMargin(double p)
{
    mDict.set(ZPrintKey::BottomMargin, p);
}

bool ZPrintInfo::isLandscape() const
{
    return number(ZPrintKey::Orientation, 0) == 1;
}

void ZPrintInfo::setPrintScalingFactor(double factor)
{
    mDict.set(ZPrintKey::ScalingFactor, factor);
}
double ZPrintInfo::printScalingFactor() const
{
    return number(ZPrintKey::ScalingFactor, 1.0);
}
void ZPrintInfo::setPrintLastPage(int64_t page)
{
    mDict.set(ZPrintKey::LastPage, page);
}
int64_t ZPrintInfo::printLastPage() const
{
    return int64_t(number(ZPrintKey::LastPage, 0));
}
void ZPrintInfo::setPrintAllPages(bool flag)
{
    mDict.set(ZPrintKey::AllPages, flag);
}
bool ZPrintInfo::printAllPages() const
{
    return number(ZPrintKey::AllPages, 1) != 0;
}

// With the flag on, set_TopMargin(20) stores 20 as the bottom margin. top_Margin reads the same
// place, so the pair agrees as long as the flag does not change in between.
void ZPrintInfo::set_TopMargin(double p)
{
    if (gMarginSwap)
        setBottomMargin(p);
    else
        setTopMargin(p);
}

void ZPrintInfo::set_BottomMargin(double p)
{
    if (gMarginSwap)
        setTopMargin(p);
    else
        setBottomMargin(p);
}

double ZPrintInfo::top_Margin() const
{
    return gMarginSwap ? bottomMargin() : topMargin();
}

double ZPrintInfo::bottom_Margin() const
{
    return gMarginSwap ? topMargin() : bottomMargin();
}

void ZPrintInfo::applyToPrinter(QPrinter& printer) const
{
    const QSizeF paper = effectivePaperSize();
    // The stored paper is already turned, while QPageLayout wants the portrait size plus an
    // orientation: landscape 842 x 595 is passed as 595 x 842.
    const QSizeF portrait = isLandscape() ? paper.transposed() : paper;
    printer.setFullPage(true);
    // ExactMatch keeps the given size from being replaced by a standard size close to it.
    printer.setPageLayout(QPageLayout(QPageSize(portrait, QPageSize::Point, QString(), QPageSize::ExactMatch),
                                      isLandscape() ? QPageLayout::Landscape : QPageLayout::Portrait,
                                      QMarginsF(0, 0, 0, 0), QPageLayout::Point));
}

void ZPrintInfo::takeFromPrinter(const QPrinter& printer)
{
    QPageLayout layout = printer.pageLayout();
    // minimumMargins answers in the layout's units, so points must be set before it is read.
    layout.setUnits(QPageLayout::Point);
    const QSizeF paper = layout.fullRectPoints().size();
    mPaperSize = paper;
    mDict.set(ZPrintKey::Orientation, int64_t(layout.orientation() == QPageLayout::Landscape ? 1 : 0));
    const QMarginsF minimum = layout.minimumMargins();
    // The paper less the unprintable edges: 595 x 842 with 18 on each side leaves 559 x 806 at 18,
    // 18.
    mImageable = QRectF(minimum.left(), minimum.top(), paper.width() - (minimum.left() + minimum.right()),
                        paper.height() - (minimum.top() + minimum.bottom()));
}

void setSavedPrintSettings(const PlistValue& settings)
{
    // A value that is no dictionary is ignored and earlier pending settings stay.
    if (const PlistDict* d = settings.dict())
        gSavedSettings = *d;
}

PlistValue savedPrintSettings()
{
    // Settings never applied in this run are returned as they came, so saving again does not lose
    // them.
    if (gSavedSettings)
        return *gSavedSettings;
    return printSettingsOfPrintInfo(&sharedSlot());
}

// Copies only a fixed set of keys and leaves out those without a value; the page range is not
// among them. A null print info gives a null value.
PlistValue printSettingsOfPrintInfo(const ZPrintInfo* p)
{
    if (!p)
        return PlistValue();
    PlistDict settings;
    const PlistDict& d = p->dictionary();
    for (const QString& key :
         {ZPrintKey::LeftMargin, ZPrintKey::RightMargin, ZPrintKey::TopMargin, ZPrintKey::BottomMargin,
          ZPrintKey::HorizontallyCentered, ZPrintKey::VerticallyCentered, ZPrintKey::PaperName}) {
        const PlistValue v = d.value(key);
        if (!v.isNull())
            settings.set(key, v);
    }
    // An unset size is written as "{0, 0}", which applyPrintSettings reads back as unset.
    settings.set(ZPrintKey::PaperSize, stringFromSize(p->paperSize().value_or(QSizeF(0, 0))));
    for (const QString& key : {ZPrintKey::Orientation, ZPrintKey::ScalingFactor}) {
        const PlistValue v = d.value(key);
        if (!v.isNull())
            settings.set(key, v);
    }
    return settings;
}

void applyPrintSettings(const PlistValue& settings, ZPrintInfo* p)
{
    const PlistDict* s = settings.dict();
    if (!s || !p)
        return;
    // Lays the settings over the present ones; keys they do not mention keep their values.
    for (const auto& [key, value] : *s)
        p->dictionary().set(key, value);
    const PlistValue paper = s->value(ZPrintKey::PaperSize);
    if (const QString* text = paper.string()) {
        const QSizeF size = sizeFromString(*text);
        // The paper size lives in its own member, so the text form just copied in is taken out
        // again.
        p->dictionary().remove(ZPrintKey::PaperSize);
        // A size that does not parse to a positive height leaves the printer's default.
        p->setPaperSize(size.height() > 0 ? std::optional<QSizeF>(size) : std::nullopt);
    }
}

ZPrintInfo& sharedPrintInfoWithSettings()
{
    if (gSavedSettings) {
        applyPrintSettings(*gSavedSettings, &sharedSlot());
        // Applied once only; otherwise each call would overwrite changes made since.
        gSavedSettings.reset();
    }
    return sharedSlot();
}

// Settings still pending are not dropped here and go over this print info on the next
// sharedPrintInfoWithSettings.
void setSharedPrintInfo(const ZPrintInfo& printInfo)
{
    sharedSlot() = printInfo;
}

ZPrintInfo copyPrintInfo(const ZPrintInfo& printInfo)
{
    return printInfo;
}

// Turns the four wanted margins into a rectangle, cuts it to the printable area and reads the
// margins back from the result. With a printable width from 18 to 577 on paper 595 wide, wanted
// side margins of 10 both become 18.
void fitMarginsToImageableArea(ZPrintInfo* p, double l, double t, double r, double b)
{
    if (!p)
        return;
    const QSizeF paper = p->effectivePaperSize();
    const QPointF a(l, t), c(paper.width() - r, paper.height() - b);
    // Margins that cross each other still give a proper rectangle: 400 left and 400 right on 595
    // span 195 to 400.
    const QRectF wanted(QPointF(std::min(a.x(), c.x()), std::min(a.y(), c.y())),
                        QSizeF(std::abs(c.x() - a.x()), std::abs(c.y() - a.y())));
    const QRectF i = wanted.intersected(p->imageablePageBounds());
    p->setLeftMargin(i.x());
    // Top and bottom go through the swapping setters, unlike left and right.
    p->set_TopMargin(i.y());
    p->setRightMargin(paper.width() - (i.x() + i.width()));
    p->set_BottomMargin(paper.height() - (i.y() + i.height()));
}

void setSavedConsolePrintSettings(const PlistValue& settings)
{
    if (const PlistDict* d = settings.dict())
        gSavedConsoleSettings = *d;
}

PlistValue savedConsolePrintSettings()
{
    if (gSavedConsoleSettings)
        return *gSavedConsoleSettings;
    // Asking does not create a console print info; without one the answer is a null value.
    return gConsolePrintInfo ? printSettingsOfPrintInfo(&*gConsolePrintInfo) : PlistValue();
}

void setConsolePrintInfo(const ZPrintInfo& printInfo)
{
    gConsolePrintInfo = copyPrintInfo(printInfo);
}

// An existing console print info wins, then pending console settings over a copy of the shared
// one, then a plain copy of the shared one.
ZPrintInfo& consolePrintInfo()
{
    if (gConsolePrintInfo)
        return *gConsolePrintInfo;
    if (gSavedConsoleSettings) {
        gConsolePrintInfo = copyPrintInfo(sharedSlot());
        applyPrintSettings(*gSavedConsoleSettings, &*gConsolePrintInfo);
        gSavedConsoleSettings.reset();
        return *gConsolePrintInfo;
    }
    gConsolePrintInfo = copyPrintInfo(sharedPrintInfoWithSettings());
    // A console copied from the document setup does not take over its scaling.
    gConsolePrintInfo->setPrintScalingFactor(1.0);
    return *gConsolePrintInfo;
}

void setMarginSwapFlag(bool flag)
{
    gMarginSwap = flag;
}

bool marginSwapFlag()
{
    return gMarginSwap;
}

// Constructor and destructor are defined here because the unique_ptr needs the complete
// ZCGLifeExtender, which the header only declares.
ZBPrintDeleter::ZBPrintDeleter() : mLifeExpander(std::make_unique<ZCGLifeExtender>()) {}

ZBPrintDeleter::~ZBPrintDeleter() = default;

// A new instance already counts one reference, so only later calls add to it. Each call needs its
// own releaseDeleter.
void ZBPrintDeleter::createDeleter()
{
    if (gDeleter)
        ++gDeleter->mReferences;
    else
        gDeleter = new ZBPrintDeleter;
}

void ZBPrintDeleter::releaseDeleter()
{
    // A release with no instance does nothing; with two jobs running, the first release only
    // lowers the count to 1.
    if (!gDeleter || --gDeleter->mReferences > 0)
        return;
    ZBPrintDeleter* last = gDeleter;
    // Cleared before the delete, so isActive is already false while the destructor runs.
    gDeleter = nullptr;
    delete last;
}

bool ZBPrintDeleter::isActive()
{
    return gDeleter != nullptr;
}
