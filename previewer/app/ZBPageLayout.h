// The page layout sheet of a previewer document: the paper, its orientation and the print
// scale, with the accessory that places the page content on the paper (alignment and offset
// of the document's view preferences).
//
// Tags of the sheet: 10 OK, 20 Cancel, 201 paper, 202 orientation (0 portrait, 1 landscape),
// 203 scale in percent. Tags of the accessory: 111 horizontal alignment (items tagged -2 none,
// -1 left, 0 centre, 1 right), 112 vertical alignment (-2 none, -1 top, 0 centre, 1 bottom),
// 121 and 122 the horizontal and vertical offsets in points.
#pragma once

#include "ZBCtrlOwner.h"
#include "ZPrintUtils.h"

#include <QPointer>
#include <QSizeF>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QDialog;
class QWidget;
class ZBDocument;

class ZBPageLayoutAccessory : public ZBCtrlOwner {
public:
    explicit ZBPageLayoutAccessory(ZBDocument* document);
    ~ZBPageLayoutAccessory() override;
    static QString title();
    QWidget* view() const { return mView; }
    // Fills the controls from the document's view preferences.
    void setRepresentedObject(const ZPrintInfo& printInfo);
    // The alignments and offsets into the document's view preferences.
    void readParamsForDocument();

private:
    ZBDocument* mDocument;
    QPointer<QWidget> mView;
};

struct SPaperChoice {
    QString name;
    QSizeF size;  // points, portrait
};
// The papers offered, in menu order.
const std::vector<SPaperChoice>& paperChoices();

class ZBPageLayoutPanel : public ZBCtrlOwner, public std::enable_shared_from_this<ZBPageLayoutPanel> {
public:
    enum : long { kOK = 10, kCancel = 20, kPaper = 201, kOrientation = 202, kScale = 203 };
    // OK (1) or Cancel (0), with the panel still holding the values.
    using EndHandler = std::function<void(int code, ZBPageLayoutPanel& panel)>;

    ZBPageLayoutPanel(ZBDocument* document, const ZPrintInfo& printInfo);
    ~ZBPageLayoutPanel() override;

    // Runs as a sheet on the window; the panel lives until the handler has run.
    void beginSheet(QWidget* window, EndHandler onEnd);
    QDialog* window() const;
    ZBPageLayoutAccessory& accessory() { return *mAccessory; }
    // The print info with the paper, orientation and scale of the controls.
    ZPrintInfo printInfo() const;
    void myAction(QWidget* sender);

private:
    QPointer<QDialog> mWindow;
    std::unique_ptr<ZBPageLayoutAccessory> mAccessory;
    ZPrintInfo mPrintInfo;
    std::shared_ptr<ZBPageLayoutPanel> mSelfWhileSheet;
};
