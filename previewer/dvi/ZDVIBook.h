// The book of a DVI document: what belongs to the document as a whole rather than to one
// page (the postamble's fonts and magnification, the page size, the special state carried
// from page to page, the names reported missing, the state of source synchronisation), and
// the pages, each prescanned once when the book is made.
#pragma once

#include "ZBookInterfaces.h"

#include <QSizeF>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

class ZBDVITFMList;
class ZBFileRef;
class ZDVIBookFile;
class ZDVICharCache;
class ZDVISpclHandlers;
class ZRenderContext;
struct ZDVISpclBuff;

class ZDVIBook : public ZBook {
public:
    explicit ZDVIBook(std::unique_ptr<ZDVIBookFile> bookFile);
    ~ZDVIBook() override;

    // Reads the pages and prescans each in order; false when the file could not be read.
    bool preScanPages();

    ZDVIBook* asDVIBook() override { return this; }
    void takeStateFrom(ZBook* old) override;
    bool reloadContents() override;
    void setSizingScale(double scale, bool flag) override;
    // The ratio times the magnification, in the platform's points (72 / 72.27 of a TeX point).
    double vertScale() const override;
    void invalidateCaches() override;

    bool isTexturesBook() const;
    void setSyncEditor(uint32_t creator, std::shared_ptr<ZBFileRef> application);
    // The paper size of the papersize special; false unless both its sides are above 0.
    bool getDVIPaperSize(bool* landscape, QSizeF* size) const;
    // True the first time a font name is noted for this book.
    bool noteMissingFontOnce(const QString& name);

    ZBDVITFMList* fontList() const { return mFontList.get(); }
    double magnification() const { return mMagnification; }
    QSizeF pageSize() const { return mPageSize; }
    ZDVISpclBuff& spclBuff() { return *mSpclBuff; }
    // The mappings of the book's characters, kept while the book's fonts live.
    ZDVICharCache& charCache() { return *mCharCache; }
    // What drawing the book's pages keeps from one character to the next; the book's own.
    ZRenderContext& renderContext() { return *mRenderContext; }
    ZDVIBookFile* dviBookFile() const;

    // The handlers of the special kinds that pages of this book parse with (not owned; none
    // leaves only the dispatcher's own words).
    void setSpecialHandlers(ZDVISpclHandlers* handlers) { mSpclHandlers = handlers; }
    ZDVISpclHandlers* specialHandlers() const { return mSpclHandlers; }

    uint32_t syncCreator() const { return mSyncCreator; }
    const std::shared_ptr<ZBFileRef>& syncApplication() const { return mSyncApplication; }
    bool jumpsToURL() const { return mJumpsToURL; }
    void setJumpsToURL(bool flag) { mJumpsToURL = flag; }
    const QString& lastSourcePath() const { return mLastSourcePath; }
    int64_t lastSourceLine() const { return mLastSourceLine; }
    int64_t lastFoundPage() const { return mLastFoundPage; }
    void setLastSource(const QString& path, int64_t line, int64_t page)
    {
        mLastSourcePath = path;
        mLastSourceLine = line;
        mLastFoundPage = page;
    }

private:
    uint32_t mSyncCreator;
    std::shared_ptr<ZBFileRef> mSyncApplication;
    bool mJumpsToURL = false;
    QString mLastSourcePath;
    int64_t mLastSourceLine;
    int64_t mLastFoundPage;
    std::unique_ptr<ZBDVITFMList> mFontList;
    double mMagnification = 1.0;
    QSizeF mPageSize{0, 0};
    std::unique_ptr<ZDVISpclBuff> mSpclBuff;
    std::unique_ptr<ZDVICharCache> mCharCache;
    std::unique_ptr<ZRenderContext> mRenderContext;
    QStringList mMissingFonts;
    ZDVISpclHandlers* mSpclHandlers = nullptr;
};
