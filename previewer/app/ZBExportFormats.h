// The formats a selection is copied, dragged and exported in: PDF, PDF holding a bitmap, and
// each image format the image writer can write; the save panel's accessory that chooses one
// with a resolution and a scale; and the small tests the format menu uses.
#pragma once

#include "ZPreviewPrefFile.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <vector>

class QComboBox;
class QFileDialog;
class QLineEdit;
class QWidget;
class ZAttrString;

namespace zexport {
// 0 an image format, 1 vector PDF, 2 PDF holding a bitmap.
int xpdfType(const ZBGraphicsFormat& format);
// "PDF" for both PDF kinds, else the type's description, else its identifier's last part.
QString formatName(const ZBGraphicsFormat& format);
// The file-name extension of the format's identifier; null when it has none.
QString extensionForFormat(const ZBGraphicsFormat& format);
}  // namespace zexport

// PDF, bitmap PDF, then the image writer's types that have an extension; made once a run.
const std::vector<ZBGraphicsFormat>& allGraphicsFormats();
// The MIME type standing for the identifier on the clipboard, the identifier without one.
QString pasteboardTypeForUTI(const QString& uti);
// Formats without transparency: JPEG, PICT, BMP and MacPaint.
bool formatNeedsWhiteBackground(const QString& uti);
// Whether the range is a whole word of the text, its ends at word ends.
bool isWholeWordRange(const ZAttrString& text, uint64_t location, uint64_t length);
bool isWholeWordRangeInString(const QString& text, uint64_t location, uint64_t length);
// Rebuilds a format menu: titles with the extension in brackets (unless the name holds it
// as a word) and "[Bitmap]" for the bitmap PDF; each item's data is its index in the list.
void fillGraphicsFormatPopup(QComboBox* popup);

// The export panel's accessory: the format menu, the resolution and the scale.
class ZBExportAccessory {
public:
    ZBExportAccessory();
    ~ZBExportAccessory();
    // The save panel, its format the program's export format, the name "image".
    QFileDialog* setupSavePanel(QWidget* parent);
    void adjustToFormat(const ZBGraphicsFormat& format);
    void myAction(QWidget* sender);
    // After the panel was confirmed: the fields' values become the export resolution and
    // scale; the file to write (created), null when it cannot be made.
    QString fileRefForSave();
    QComboBox* formatPopup() const { return mFormatPopup; }
    QFileDialog* savePanel() const { return mSavePanel; }

private:
    QPointer<QWidget> mFrameBox;
    QComboBox* mFormatPopup = nullptr;
    QLineEdit* mResolutionField = nullptr;
    QLineEdit* mScaleField = nullptr;
    QFileDialog* mSavePanel = nullptr;
};
