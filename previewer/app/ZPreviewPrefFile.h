// The previewer's preference file "Galvora.pref.plist": one XML property list read once at
// launch into the components that own each value and written back from them at quit, only
// when its bytes change. Also the small program-wide records the file carries: the formats of
// copied and exported graphics and the Textures application's status.
#pragma once

#include "PlistValue.h"
#include "ZBFileRef.h"

#include <QPointF>
#include <QRectF>
#include <QString>

#include <cstdint>
#include <memory>

class ZMainPrefFile;

// Holders of the previewer's file are made with the version key "version", and each time one
// is made the anti-aliasing threshold default is kept at 2 or below.
std::unique_ptr<ZMainPrefFile> newPreviewerPrefFile(const ZBFileRefPtr& file);
void limitAntiAliasingThreshold();

void readPreviewerPrefFile(ZMainPrefFile& holder);
// False (after the alert "File.Write") when the file could not be written.
bool writePreviewerPrefFile(ZMainPrefFile& holder);
// The version written under "version" and compared at launch.
QString previewerVersionString();

// The user default "AppleAntiAliasingThreshold" (the application's settings file of the user
// configuration folder stands in for the defaults domain).
double antiAliasingThresholdDefault();  // 0 when unset
void setAntiAliasingThresholdDefault(const PlistValue& value);

// ---- graphics formats of copies and exports
inline const QString kUTTypePDF = QStringLiteral("com.adobe.pdf");
struct ZBGraphicsFormat {
    QString uti = kUTTypePDF;
    bool bitmapPDF = false;
    // 1 vector PDF, 2 bitmap PDF, 0 any other format.
    int pdfKind() const { return uti == kUTTypePDF ? (bitmapPDF ? 2 : 1) : 0; }
    bool operator==(const ZBGraphicsFormat&) const = default;
};
ZBGraphicsFormat& copyGraphicsFormat();
ZBGraphicsFormat& exportGraphicsFormat();
void readGraphicsFormatPref(ZBGraphicsFormat& format, const PlistDict& group, const QString& olderKey);
void writeGraphicsFormatPref(const ZBGraphicsFormat& format, PlistDict& group, const QString& olderKey);

// Sets (YES) or clears (NO) the mask's bits when the key holds a boolean.
void readFlagBitPref(const PlistDict& group, const QString& key, uint8_t mask, uint8_t* flags);

// ---- the Textures application
struct ZHelperStatus {
    ZBFileRefPtr mFRef;
    bool mUses = false;
    bool exists() const { return mFRef && mFRef->fileExists(); }
    const ZBFileRefPtr& fileRef() const { return mFRef; }
    void set(const ZBFileRefPtr& file, bool uses)
    {
        mFRef = file;
        mUses = uses;
    }
    void clear()
    {
        mFRef.reset();
        mUses = false;
    }
};
ZHelperStatus& sharedTexturesStatus();
// `*TeX` with the third character compared without case.
bool isTexturesCreator(uint32_t creator);

// A dictionary whose owner keeps it as it is: the default PDF-writing settings. (The default
// page background is ZBBackground's.)
PlistDict& defaultPDFWritePlist();

// The platform's rectangle and point strings ("{{x, y}, {w, h}}", "{x, y}") in the C locale;
// missing numbers read as 0.
QString stringFromRect(const QRectF& rect);
QRectF rectFromString(const QString& text);
QString stringFromPoint(const QPointF& point);
QPointF pointFromString(const QString& text);
