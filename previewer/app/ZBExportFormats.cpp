/*
 * Builds the list of graphics formats that can be exported and runs the save dialog's extra
 * controls for format, resolution and scale. The list is made once, and the popup stores indices
 * into it, so both must keep the same order. setupSavePanel comes first and fills the controls
 * from the preferences; a choice in the popup changes the dialog's filter and the shared export
 * format; fileRefForSave finally stores the numbers and returns the path.
 */
#include "ZBExportFormats.h"

#include "StringUtils.h"
#include "TypeIdentifiers.h"
#include "ZAttrString.h"
#include "ZError.h"
#include "ZPreviewPrefValues.h"
#include "ZTag.h"

#include <QComboBox>
#include <QDir>
#include <QDoubleValidator>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImageWriter>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMimeDatabase>

#include <cmath>

namespace {

// An image writer's type has an identifier of the table, or stands for itself by its MIME type.
QString exportUTIForMime(const QString& mime)
{
    const QString uti = utiForMimeType(mime);
    return uti.isEmpty() ? mime : uti;
}

QString exportMimeForUTI(const QString& uti)
{
    const QString mime = mimeTypeForUTI(uti);
    // The table may give several types separated by spaces; the first is used. An identifier with
    // a slash is already a MIME type.
    if (!mime.isEmpty())
        return mime.section(u' ', 0, 0);
    return uti.contains(u'/') ? uti : QString();
}

// Accepts a trailing percent sign, so "150%" gives 150. Text that is no number, zero, negative or
// infinite values give the fallback.
double exportFieldValue(const QLineEdit* field, double fallback)
{
    bool ok = false;
    const double v = QLocale::c().toDouble(field->text().trimmed().remove(u'%'), &ok);
    return ok && std::isfinite(v) && v > 0 ? v : fallback;
}

}  // namespace

int zexport::xpdfType(const ZBGraphicsFormat& format)
{
    return format.pdfKind();
}

QString zexport::extensionForFormat(const ZBGraphicsFormat& format)
{
    QString ext = extensionForUTIInTable(format.uti);
    // The first extension of the table's list wins; the MIME database is asked only when the table
    // has none.
    if (!ext.isEmpty())
        return ext.section(u' ', 0, 0);
    const QString mime = exportMimeForUTI(format.uti);
    if (mime.isEmpty())
        return {};
    return QMimeDatabase().mimeTypeForName(mime).preferredSuffix();
}

QString zexport::formatName(const ZBGraphicsFormat& format)
{
    if (format.pdfKind() != 0)
        return QStringLiteral("PDF");
    const QString mime = exportMimeForUTI(format.uti);
    if (!mime.isEmpty()) {
        const QMimeType type = QMimeDatabase().mimeTypeForName(mime);
        if (type.isValid() && !type.comment().isEmpty())
            return type.comment();
    }
    return format.uti.section(u'.', -1);
}

const std::vector<ZBGraphicsFormat>& allGraphicsFormats()
{
    static const std::vector<ZBGraphicsFormat> formats = [] {
        // PDF appears twice, told apart by the flag. Both are entered first, so a PDF type offered
        // by an image writer counts as listed and is skipped below.
        std::vector<ZBGraphicsFormat> list{{kUTTypePDF, false}, {kUTTypePDF, true}};
        for (const QByteArray& mime : QImageWriter::supportedMimeTypes()) {
            const QString uti = exportUTIForMime(QString::fromLatin1(mime));
            bool listed = false;
            for (const ZBGraphicsFormat& f : list)
                listed = listed || f.uti == uti;
            if (listed)
                continue;
            const ZBGraphicsFormat format{uti, false};
            // A type with neither an OS type nor a file extension is left out.
            if (osTypeForUTIInTable(uti) != 0 || !zexport::extensionForFormat(format).isEmpty())
                list.push_back(format);
        }
        return list;
    }();
    return formats;
}

QString pasteboardTypeForUTI(const QString& uti)
{
    if (uti.isNull())
        return {};
    const QString mime = exportMimeForUTI(uti);
    return mime.isEmpty() ? uti : mime;
}

bool formatNeedsWhiteBackground(const QString& uti)
{
    static const char* const opaque[] = {"public.jpeg", "com.apple.pict", "com.microsoft.bmp",
                                         "com.apple.macpaint-image"};
    for (const char* u : opaque)
        if (uti == QLatin1String(u))
            return true;
    // Image types known by their MIME type only.
    return uti == QLatin1String("image/jpeg") || uti == QLatin1String("image/bmp");
}

// True when the range starts and ends on word boundaries, even across several words. In "JPEG 2000
// image", location 0 and length 9 start with the word {0, 4}; the word at index 8 is {5, 4} and
// ends at 9, so the range passes.
bool isWholeWordRange(const ZAttrString& text, uint64_t location, uint64_t length)
{
    const ZRange w = wordRangeAtIndex(text, location);
    if (w.location != location)
        return false;
    if (w.length == length)
        return true;
    // A longer word means the range stops inside it; an empty range must not reach the subtraction
    // below.
    if (w.length > length || length == 0)
        return false;
    const ZRange w2 = wordRangeAtIndex(text, location + length - 1);
    return w2.location + w2.length == location + length;
}

bool isWholeWordRangeInString(const QString& text, uint64_t location, uint64_t length)
{
    return isWholeWordRange(ZAttrString(text), location, length);
}

void fillGraphicsFormatPopup(QComboBox* popup)
{
    popup->clear();
    const std::vector<ZBGraphicsFormat>& formats = allGraphicsFormats();
    QString bitmapWord = localizedString(QStringLiteral("words"), QStringLiteral("BitMap"));
    if (bitmapWord.isEmpty())
        bitmapWord = QStringLiteral("Bitmap");
    for (size_t i = 0; i < formats.size(); ++i) {
        QString title = zexport::formatName(formats[i]);
        const QString ext = zexport::extensionForFormat(formats[i]);
        if (!ext.isEmpty()) {
            bool named = false;
            // Later matches are tried too, since the first may lie inside a longer word. "PNG
            // image" already names png and stays as it is; a title without it gets " (png)" added.
            for (qsizetype at = title.indexOf(ext, 0, Qt::CaseInsensitive); at >= 0 && !named;
                 at = title.indexOf(ext, at + 1, Qt::CaseInsensitive))
                named = isWholeWordRangeInString(title, uint64_t(at), uint64_t(ext.size()));
            if (!named)
                title += QStringLiteral(" (%1)").arg(ext);
        }
        if (formats[i].pdfKind() == 2)
            title += QStringLiteral(" [%1]").arg(bitmapWord);
        // The item carries its index in allGraphicsFormats, which myAction reads back.
        popup->addItem(title, QVariant::fromValue(int(i)));
    }
}

// ---- the accessory

ZBExportAccessory::ZBExportAccessory()
{
    mFrameBox = new QWidget;
    auto* layout = new QHBoxLayout(mFrameBox);
    layout->setContentsMargins(0, 0, 0, 0);
    mFormatPopup = new QComboBox(mFrameBox);
    setTag(mFormatPopup, 10);
    mResolutionField = new QLineEdit(mFrameBox);
    mScaleField = new QLineEdit(mFrameBox);
    for (QLineEdit* field : {mResolutionField, mScaleField}) {
        auto* v = new QDoubleValidator(0.01, 100000, 2, field);
        v->setLocale(QLocale::c());
        v->setNotation(QDoubleValidator::StandardNotation);
        field->setValidator(v);
        field->setMaximumWidth(80);
        field->setAlignment(Qt::AlignRight);
    }
    // The scale is shown with a percent sign, which the number validator would refuse;
    // exportFieldValue checks the text when it is read.
    mScaleField->setValidator(nullptr);
    layout->addWidget(new QLabel(QObject::tr("Format:"), mFrameBox));
    layout->addWidget(mFormatPopup);
    layout->addWidget(new QLabel(QObject::tr("Resolution:"), mFrameBox));
    layout->addWidget(mResolutionField);
    layout->addWidget(new QLabel(QObject::tr("dpi  Scale:"), mFrameBox));
    layout->addWidget(mScaleField);
    fillGraphicsFormatPopup(mFormatPopup);
    // Qt sends activated for a choice by the user and not for setCurrentIndex, so preselecting a
    // format in setupSavePanel does not come back here.
    QObject::connect(mFormatPopup, &QComboBox::activated, mFrameBox, [this](int) { myAction(mFormatPopup); });
}

ZBExportAccessory::~ZBExportAccessory()
{
    // Once placed in the dialog, the box belongs to its parent and goes with it; only a box
    // without a parent is deleted here.
    if (mFrameBox && !mFrameBox->parent())
        delete mFrameBox.data();
}

QFileDialog* ZBExportAccessory::setupSavePanel(QWidget* parent)
{
    const std::vector<ZBGraphicsFormat>& formats = allGraphicsFormats();
    for (size_t i = 0; i < formats.size(); ++i)
        if (formats[i] == exportGraphicsFormat())
            mFormatPopup->setCurrentIndex(int(i));
    mSavePanel = new QFileDialog(parent);
    // Qt's own dialog has a grid layout to which the box can be added as a new bottom row; a
    // native one offers none.
    mSavePanel->setOption(QFileDialog::DontUseNativeDialog);
    mSavePanel->setAcceptMode(QFileDialog::AcceptSave);
    mSavePanel->setFileMode(QFileDialog::AnyFile);
    if (auto* grid = qobject_cast<QGridLayout*>(mSavePanel->layout()))
        grid->addWidget(mFrameBox, grid->rowCount(), 0, 1, grid->columnCount());
    const ZPreviewPrefValues& prefs = previewPrefs();
    mResolutionField->setText(QLocale::c().toString(prefs.prefExportDPI, 'f', 2));
    // Stored as a factor, shown as a percentage: 0.5 appears as "50.00%".
    mScaleField->setText(QLocale::c().toString(prefs.prefExportScale * 100.0, 'f', 2) + u'%');
    adjustToFormat(exportGraphicsFormat());
    mSavePanel->selectFile(QStringLiteral("image"));
    return mSavePanel;
}

// Without a known extension the dialog keeps its filter and suffix, but the format is still
// remembered for the export.
void ZBExportAccessory::adjustToFormat(const ZBGraphicsFormat& format)
{
    const QString ext = zexport::extensionForFormat(format);
    if (mSavePanel && !ext.isEmpty()) {
        mSavePanel->setNameFilter(QStringLiteral("%1 (*.%2)").arg(zexport::formatName(format), ext));
        mSavePanel->setDefaultSuffix(ext);
    }
    exportGraphicsFormat() = format;
}

void ZBExportAccessory::myAction(QWidget* sender)
{
    if (sender != mFormatPopup)
        return;
    const int index = mFormatPopup->currentData().toInt();
    const std::vector<ZBGraphicsFormat>& formats = allGraphicsFormats();
    if (index >= 0 && size_t(index) < formats.size())
        adjustToFormat(formats[size_t(index)]);
}

QString ZBExportAccessory::fileRefForSave()
{
    ZPreviewPrefValues& prefs = previewPrefs();
    prefs.prefExportDPI = exportFieldValue(mResolutionField, prefs.prefExportDPI);
    // The fallback is passed as a percentage because the result is divided by 100 afterwards.
    prefs.prefExportScale = exportFieldValue(mScaleField, prefs.prefExportScale * 100.0) / 100.0;
    const QStringList files = mSavePanel ? mSavePanel->selectedFiles() : QStringList();
    if (files.isEmpty())
        return {};
    // Opening for writing proves that the path can be written before it is returned. It creates
    // the file or empties an existing one; a failure gives a null string, though the preferences
    // above are already changed.
    QFile file(files.first());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    file.close();
    return files.first();
}
