// Print settings: the print info of documents and the one of consoles, kept between launches
// as small dictionaries of settings ("printInfo", "ConsolePrintInfo" of the preferences),
// applied on first use; margins fitted to the printable area; the print deleter that keeps
// drawn objects alive while a print job runs.
#pragma once

#include "PlistValue.h"

#include <QRectF>
#include <QSizeF>

#include <memory>
#include <optional>

class QPrinter;
class ZCGLifeExtender;

// Keys of a print info's dictionary.
namespace ZPrintKey {
inline const QString LeftMargin = QStringLiteral("NSLeftMargin");
inline const QString RightMargin = QStringLiteral("NSRightMargin");
inline const QString TopMargin = QStringLiteral("NSTopMargin");
inline const QString BottomMargin = QStringLiteral("NSBottomMargin");
inline const QString HorizontallyCentered = QStringLiteral("NSHorizontallyCentered");
inline const QString VerticallyCentered = QStringLiteral("NSVerticallyCentered");
inline const QString PaperName = QStringLiteral("NSPaperName");
inline const QString PaperSize = QStringLiteral("NSPaperSize");
inline const QString Orientation = QStringLiteral("NSOrientation");
inline const QString ScalingFactor = QStringLiteral("NSScalingFactor");
inline const QString LastPage = QStringLiteral("NSLastPage");
inline const QString AllPages = QStringLiteral("NSAllPages");
inline const QString HorizontalPagination = QStringLiteral("NSHorizontalPagination");
inline const QString VerticalPagination = QStringLiteral("NSVerticalPagination");
}  // namespace ZPrintKey

// A page setup: its dictionary, with the paper size held as a size, and the printable part
// of the paper (points, origin at the top left).
class ZPrintInfo {
public:
    ZPrintInfo();  // A4, margins 72 left and right, 90 top and bottom, scale 1

    PlistDict& dictionary() { return mDict; }
    const PlistDict& dictionary() const { return mDict; }
    std::optional<QSizeF> paperSize() const { return mPaperSize; }
    void setPaperSize(std::optional<QSizeF> size) { mPaperSize = size; }
    // The paper size or A4 when none is set.
    QSizeF effectivePaperSize() const;
    QRectF imageablePageBounds() const;
    void setImageablePageBounds(const QRectF& bounds) { mImageable = bounds; }

    double leftMargin() const;
    double rightMargin() const;
    double topMargin() const;
    double bottomMargin() const;
    void setLeftMargin(double points);
    void setRightMargin(double points);
    void setTopMargin(double points);
    void setBottomMargin(double points);
    bool isLandscape() const;

    void setPrintScalingFactor(double factor);
    double printScalingFactor() const;
    void setPrintLastPage(int64_t page);
    int64_t printLastPage() const;
    void setPrintAllPages(bool flag);
    bool printAllPages() const;
    // Top and bottom exchanged while the margin-swap flag is on.
    void set_TopMargin(double points);
    void set_BottomMargin(double points);
    double top_Margin() const;
    double bottom_Margin() const;

    // Paper size, orientation and full-page mode onto the printer (margins are drawn by us).
    void applyToPrinter(QPrinter& printer) const;
    // The paper and the printer's printable area from the printer.
    void takeFromPrinter(const QPrinter& printer);

private:
    double number(const QString& key, double fallback) const;

    PlistDict mDict;
    std::optional<QSizeF> mPaperSize;
    std::optional<QRectF> mImageable;
};

void setSavedPrintSettings(const PlistValue& settings);
PlistValue savedPrintSettings();
PlistValue printSettingsOfPrintInfo(const ZPrintInfo* printInfo);
void applyPrintSettings(const PlistValue& settings, ZPrintInfo* printInfo);
ZPrintInfo& sharedPrintInfoWithSettings();
void setSharedPrintInfo(const ZPrintInfo& printInfo);
ZPrintInfo copyPrintInfo(const ZPrintInfo& printInfo);
void fitMarginsToImageableArea(ZPrintInfo* printInfo, double left, double top, double right, double bottom);
void setSavedConsolePrintSettings(const PlistValue& settings);
PlistValue savedConsolePrintSettings();
void setConsolePrintInfo(const ZPrintInfo& printInfo);
ZPrintInfo& consolePrintInfo();
// "FixesOSX107PrintBug" of the preferences; on at start.
void setMarginSwapFlag(bool flag);
bool marginSwapFlag();

// "{w, h}" and back; a string that is no size gives 0 x 0.
QString stringFromSize(const QSizeF& size);
QSizeF sizeFromString(const QString& string);

// Lives from the start of the first of overlapping print jobs to the end of the last one.
class ZBPrintDeleter {
public:
    static void createDeleter();
    static void releaseDeleter();
    static bool isActive();

private:
    ZBPrintDeleter();
    ~ZBPrintDeleter();
    std::unique_ptr<ZCGLifeExtender> mLifeExpander;
    int mReferences = 1;
};
