// Graphics files as lists of pages (loaders) and each page as a drawable viewer: PDF through
// the PDF renderer, PostScript and EPS through their converted PDF, bitmaps through the
// image readers. Viewers keep their own document or image data, so a viewer stays drawable
// after its loader reloaded.
#pragma once

#include "ZBFileRef.h"
#include "ZKitCGContext.h"

#include <QByteArray>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class ZBCGViewer {
public:
    virtual ~ZBCGViewer();
    virtual bool isValidViewer() const { return false; }
    // Bounds in the page's own units, resolution in units per inch.
    virtual bool getRawBounds_resolution(QRectF* bounds, QSizeF* resolution) const;
    virtual bool drawInCG_inRect_trim_params(zkit::ZCGContext* context, const QRectF& rect, const QRectF* trim,
                                             const SDrawParams* params);
    // The raw bounds in points.
    bool getAdjustedBounds(QRectF* out) const;
};

enum : uint32_t { kLoaderFlagNoBitmapCache = 1 };

class ZBCGLoader {
public:
    explicit ZBCGLoader(const ZBFileRefPtr& file = nullptr);
    virtual ~ZBCGLoader();
    ZBCGLoader(const ZBCGLoader&) = delete;
    ZBCGLoader& operator=(const ZBCGLoader&) = delete;

    virtual uint64_t numberOfPages() const { return 0; }
    uint32_t loaderFlags() const { return mLoaderFlags; }
    void setLoaderFlags(uint32_t flags) { mLoaderFlags = flags; }
    void assignDataFile(const ZBFileRefPtr& file);
    void clearViewerList();
    virtual ZBFileRefPtr loaderSourceFile() const { return mDataFRef; }
    ZBFileRefPtr loaderDataFile() const { return mDataFRef; }
    virtual bool isSourceFileModified() const;
    virtual bool updateLoaderWithForceFlag(bool force);
    // Owned by the loader.
    ZBCGViewer* cgViewerAtPage(uint64_t page);
    virtual std::unique_ptr<ZBCGViewer> newViewerAtPage(uint64_t page);
    // Slots filled so far, placeholders included.
    size_t viewerSlotCount() const { return mViewerList.size(); }
    bool hasViewerInSlot(size_t slot) const { return slot < mViewerList.size() && mViewerList[slot]; }

protected:
    ZBFileRefPtr mDataFRef;
    double mDataFileDate = 0;
    std::vector<std::unique_ptr<ZBCGViewer>> mViewerList;
    uint32_t mLoaderFlags = 0;
};

struct ZPDFDocumentHandle;

class ZBPDFLoader : public ZBCGLoader {
public:
    explicit ZBPDFLoader(const ZBFileRefPtr& file);
    explicit ZBPDFLoader(const QByteArray& data);
    ~ZBPDFLoader() override;
    uint64_t numberOfPages() const override;
    bool updateLoaderWithForceFlag(bool force) override;
    std::unique_ptr<ZBCGViewer> newViewerAtPage(uint64_t page) override;
    bool hasDocument() const { return mPDFDocumentRef != nullptr; }

protected:
    void openFromDataFile();
    std::shared_ptr<ZPDFDocumentHandle> mPDFDocumentRef;
};

class ZBPSLoader : public ZBPDFLoader {
public:
    explicit ZBPSLoader(const ZBFileRefPtr& source);
    ZBFileRefPtr loaderSourceFile() const override { return mSourceFRef; }
    bool isSourceFileModified() const override;
    bool updateLoaderWithForceFlag(bool force) override;

private:
    ZBFileRefPtr mSourceFRef;
    double mConversionSourceDate = 0;
};

class ZBQDPictLoader : public ZBPDFLoader {
public:
    explicit ZBQDPictLoader(const ZBFileRefPtr& source);
    ZBFileRefPtr loaderSourceFile() const override { return mSourceFRef; }

private:
    ZBFileRefPtr mSourceFRef;
};
std::unique_ptr<ZBCGLoader> newQDPictLoader(const ZBFileRefPtr& file);

struct ZImageSourceHandle;

class ZBCGImageLoader : public ZBCGLoader {
public:
    explicit ZBCGImageLoader(const ZBFileRefPtr& file);
    ZBCGImageLoader(const QByteArray& data, const QString& typeHint);
    ~ZBCGImageLoader() override;
    uint64_t numberOfPages() const override;
    bool updateLoaderWithForceFlag(bool force) override;
    std::unique_ptr<ZBCGViewer> newViewerAtPage(uint64_t page) override;

private:
    std::shared_ptr<ZImageSourceHandle> mCGImageSourceRef;
};

// Graphics kinds: 0 none, 1 PDF, 2 PostScript, 3 PICT, 4 bitmap.
int graphicsKindOfUTI(const QString& uti);
QString graphicsUTIForType(uint32_t fileType, const QString& extension);
QString graphicsUTIOfFile(const ZBFileRefPtr& file);
void registerGraphicTypeUTI(uint32_t fileType, const QString& extension, const QString& sourceUTI,
                            const QString& targetUTI);

class ZGraphicsFileLoader {
public:
    ZGraphicsFileLoader(const ZBFileRefPtr& file, const QString& uti = QString());
    ~ZGraphicsFileLoader();
    ZGraphicsFileLoader(const ZGraphicsFileLoader&) = delete;
    ZGraphicsFileLoader& operator=(const ZGraphicsFileLoader&) = delete;

    ZBCGLoader* loader();
    // Hands the loader over to the caller (made first when needed); null without one.
    std::unique_ptr<ZBCGLoader> takeLoader();
    bool isValid();
    bool getRawBounds(uint64_t page, QRectF* bounds, QSizeF* resolution);
    ZBFileRefPtr dataFile();
    uint32_t sourceFlags();
    const ZBFileRefPtr& fileRef() const { return mFile; }
    const QString& uti() const { return mUTI; }

private:
    ZBFileRefPtr mFile;
    QString mUTI;
    std::unique_ptr<ZBCGLoader> mLoader;
};
