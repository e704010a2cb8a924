// The metrics of the TeX fonts a DVI file names: one shared resource per TeX name (TFM, pTeX
// JFM), instances of it at a size under a font number, virtual fonts with their packets, and
// the font list of a DVI file.
#pragma once

#include "TFMFormat.h"
#include "ZBFileRef.h"
#include "ZBFontStyle.h"

#include <QByteArray>
#include <QRectF>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class ZBTFM;
class ZBVFM;
using ZBTFMPtr = std::shared_ptr<ZBTFM>;

struct SCharSize {
    double width = 0, height = 0, depth = 0, italic = 0;
};

// Missing resources go to the application's error panel ("MissingTFM", "MissingFont",
// "MissingChar"); until one is installed they are written to standard error.
using ZMissingReporter = std::function<void(const QString& key, const QString& name)>;
void setMissingReporter(ZMissingReporter reporter);
void reportMissingWithKey_name(const QString& key, const QString& name);

class ZBTFMRsrc : public std::enable_shared_from_this<ZBTFMRsrc> {
public:
    explicit ZBTFMRsrc(const QString& name);
    virtual ~ZBTFMRsrc();
    ZBTFMRsrc(const ZBTFMRsrc&) = delete;
    ZBTFMRsrc& operator=(const ZBTFMRsrc&) = delete;

    bool useTFMFRef_vfmFRef(const ZBFileRefPtr& tfm, const ZBFileRefPtr& vfm);
    bool isJFM() const { return mIsJFM; }
    bool initData();
    virtual bool isValidTFM(const QByteArray& data) const;
    virtual bool isValidVFM(const QByteArray&) const { return true; }
    // The packet is set when the character belongs to a virtual font.
    virtual bool mapChar_charSizes_vfData(uint32_t* code, SCharSize* sizes, std::optional<QByteArray>* packet);
    // The font that draws the metrics' characters, looked up in the font maps and the font
    // system when it is first asked: reading the metrics alone never starts them.
    ZBFontSpecPtr fontSpec();
    virtual int otfType() const { return 0; }
    void resetTFMMap(const ZBFontSpecPtr& spec);
    virtual void resetJFMMap_isMissing(const ZBFontSpecPtr&, bool) {}
    // (location, length)
    std::pair<uint32_t, uint32_t> texCharRange();
    bool isValidTeXChar(uint16_t code);
    const QString& tfmName() const { return mTFMName; }
    std::shared_ptr<ZBVFM> vfm();
    // False when the metrics cannot be read.
    bool getSizeFactor_maxHeight_maxDepth_slant(double* factor, double* maxHeight, double* maxDepth, double* slant);
    bool setTFMTop_params(const TFMTables& tables);
    virtual bool parseTFM_vfm(const QByteArray& tfm, const std::optional<QByteArray>& vf);

    int initStatus() const { return mInitStatus; }
    // Whether no font draws the characters (also when the metrics cannot be read).
    bool fontIsMissing();
    const ZBFileRefPtr& tfmFRef() const { return mTFM_FRef; }

protected:
    void sizesOfRecord(const SCharInfoRec& r, SCharSize* sizes) const;
    // Looks the drawing font up once the metrics are read.
    void resolveFont();
    virtual void findFont() {}
    // A font set from outside (a map changed) stands: the look-up is not made after it.
    void fontFound() { mFontResolved = true; }

    int mInitStatus = 0;  // 0 not read, 1 parsed, 255 failed
    ZBFileRefPtr mTFM_FRef;
    ZBFileRefPtr mVFM_FRef;
    ZBFontSpecPtr mFontSpec;
    uint32_t mCharLocation = 0, mCharLength = 0;
    std::vector<SCharInfoRec> mCharInfos;
    int mHeightOffs = 0, mDepthOffs = 0, mItalicOffs = 0;
    std::vector<double> mSizes;
    double mMaxHeight = 0, mMaxDepth = 0, mSlant = 0;
    double mFontSizeFactor = 1.0;
    bool mIsJFM = false;
    std::shared_ptr<ZBVFM> mVFM;
    bool mFontIsMissing = true;
    bool mFontResolved = false;
    QString mTFMName;
};
using ZBTFMRsrcPtr = std::shared_ptr<ZBTFMRsrc>;

class ZBUnixTFMRsrc final : public ZBTFMRsrc {
public:
    using ZBTFMRsrc::ZBTFMRsrc;
    bool parseTFM_vfm(const QByteArray& tfm, const std::optional<QByteArray>& vf) override;

protected:
    void findFont() override;
};

// A TFM kept as a resource by a Textures installation: parsed at once from the resource
// data, never from files. Its header names the Macintosh font it stands for.
class ZBTexturesTFMRsrc final : public ZBTFMRsrc {
public:
    using ZBTFMRsrc::ZBTFMRsrc;
    // The virtual-font argument is not used: a Textures TFM carries its own in the header.
    bool parseTFM_vfm(const QByteArray& tfm, const std::optional<QByteArray>& vf) override;
    // After the kanji map changed: the map's font for the Macintosh font, when it has one.
    void resetKanjiMap();
    const QString& originalFontName() const { return mOriginalFontName; }
    uint8_t originalFace() const { return mOriginalFace; }

private:
    QString mOriginalFontName;
    uint8_t mOriginalFace = 0;
};

class ZBJFMRsrc final : public ZBTFMRsrc {
public:
    explicit ZBJFMRsrc(const QString& name);
    bool isValidTFM(const QByteArray& data) const override { return !data.isEmpty(); }
    bool parseTFM_vfm(const QByteArray& tfm, const std::optional<QByteArray>& vf) override;
    uint16_t find_KanjiType(uint32_t code) const;
    int otfType() const override { return mOTFType; }
    bool mapChar_charSizes_vfData(uint32_t* code, SCharSize* sizes, std::optional<QByteArray>* packet) override;
    void resetJFMMap_isMissing(const ZBFontSpecPtr& spec, bool missing) override;
    static bool isJTFMSign(uint16_t sign) { return ::isJTFMSign(sign); }

protected:
    void findFont() override;

private:
    std::vector<SJTypeInfoRec> mKanjiTypes;
    int mOTFType = 0;
};

// JIS X 0208 (row, cell) to Shift_JIS.
uint16_t jisToShiftJIS(uint16_t jis);

class ZBTFM {
public:
    ZBTFM(ZBTFMRsrcPtr rsrc, int32_t dviFontID, double fontSize);
    int32_t dviFontID() const { return mDVIFontID; }
    void getFont_fontSize_maxHeight_maxDepth_slant(ZBFontSpecPtr* spec, double* fontSize, double* maxHeight,
                                                   double* maxDepth, double* slant);
    // The drawing font's bounding box at this size (zero when it has none).
    QRectF fontBoundingBox();
    bool mapChar_sizes_vfData(uint32_t* code, SCharSize* sizes, std::optional<QByteArray>* packet);
    std::shared_ptr<ZBVFM> attachedVFM() { return mRsrc->vfm(); }
    double fontScale() const { return mScale; }
    const ZBTFMRsrcPtr& rsrc() const { return mRsrc; }

private:
    int32_t mDVIFontID;
    ZBTFMRsrcPtr mRsrc;
    double mScale;
    QRectF mRealBoundingBox;
};

struct ZBVFFontInfo {
    int32_t localID = 0;
    QString name;
    double scale = 0;
};

class ZBTFMList {
public:
    virtual ~ZBTFMList();
    virtual ZBTFMPtr tfmWithFontID(int32_t) { return nullptr; }
    void add1TFM(ZBTFMPtr tfm) { mTFMs.push_back(std::move(tfm)); }
    void set1TFM_atIndex(ZBTFMPtr tfm, size_t index);
    ZBTFMPtr tfmAtIndex(size_t index) const { return index < mTFMs.size() ? mTFMs[index] : nullptr; }
    size_t count() const { return mTFMs.size(); }

protected:
    std::vector<ZBTFMPtr> mTFMs;  // null: not made yet
};

class ZBVFM : public ZBTFMList {
public:
    virtual bool setupVFM(const QByteArray& data);
    ZBTFMPtr defaultTFM();
    virtual ZBFontSpecPtr defaultFontSpec() const { return nullptr; }
    // Throws "DVI.Format" for a number the virtual font does not define.
    ZBTFMPtr tfmWithFontID(int32_t fontID) override;
    std::optional<QByteArray> vfDVIForCode(uint32_t code) const;
    virtual void resetJFMMapForFontSpec(const ZBFontSpecPtr&) {}
    // Throws "DVI.Resource" when the local font has no metrics.
    ZBTFMPtr makeTFMAtIndex(size_t index);
    const std::vector<ZBVFFontInfo>& localFonts() const { return mLocalVFMs; }
    // In rising order.
    const std::vector<uint32_t>& definedChars() const { return mDefinedChars; }

protected:
    bool setupFromData(const QByteArray& data);

    std::vector<uint32_t> mDefinedChars;
    std::map<uint32_t, QByteArray> mChar2VFDVI;
    std::vector<ZBVFFontInfo> mLocalVFMs;
};

class ZBJVFM final : public ZBVFM {
public:
    bool setupVFM(const QByteArray&) override { return false; }
    bool setupJVFM_fontSpec(const QByteArray& data, const ZBFontSpecPtr& spec);
    // The JFM the virtual font belongs to, whose font is looked up when the default font is
    // first asked.
    void setOwner(std::weak_ptr<ZBTFMRsrc> owner) { mOwner = std::move(owner); }
    ZBFontSpecPtr defaultFontSpec() const override;
    void resetJFMMapForFontSpec(const ZBFontSpecPtr& spec) override { mFontSpec = spec; }

private:
    ZBFontSpecPtr mFontSpec;
    std::weak_ptr<ZBTFMRsrc> mOwner;
};

class ZBDVITFMList final : public ZBTFMList {
public:
    // From the first font definition of the postamble to its end; null when it does not read.
    static std::unique_ptr<ZBDVITFMList> tfmListWithDVIData(const QByteArray& bytes);
    ZBTFMPtr tfmWithFontID(int32_t fontID) override;

private:
    bool setup_WithDVIData(const QByteArray& bytes);
};
