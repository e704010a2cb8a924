/*
 * Supplies character sizes, virtual-font packets and drawing fonts for the TeX fonts of a DVI
 * file. A font list built from the DVI's definitions holds sized instances, which scale the
 * unit-size metrics of a resource that several of them can share. A resource reads and parses its
 * files at the first query and keeps the outcome, so its file references must be set before that;
 * the drawing font is looked up in a later, separate step. Virtual fonts make their local fonts on
 * demand, and a JFM and its virtual font pass the drawing font between them.
 */
#include "ZBTFM.h"

#include "EncodingConversion.h"
#include "ZBFont.h"
#include "ZError.h"
#include "ZTFMFinders.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdio>
#include <set>

namespace {

ZMissingReporter& reporterSlot()
{
    // A static inside the function is constructed at first use, so reporting works even during the
    // start-up of other static objects.
    static ZMissingReporter reporter;
    return reporter;
}

}  // namespace

void setMissingReporter(ZMissingReporter reporter)
{
    // An empty function brings back the output to standard error.
    reporterSlot() = std::move(reporter);
}

void reportMissingWithKey_name(const QString& key, const QString& name)
{
    if (reporterSlot())
        reporterSlot()(key, name);
    else
        std::fprintf(stderr, "%s: %s\n", key.toUtf8().constData(), name.toUtf8().constData());
}

// ---- ZBTFMRsrc

ZBTFMRsrc::ZBTFMRsrc(const QString& name) : mTFMName(name) {}

ZBTFMRsrc::~ZBTFMRsrc() = default;

bool ZBTFMRsrc::useTFMFRef_vfmFRef(const ZBFileRefPtr& tfm, const ZBFileRefPtr& vfm)
{
    // Only stores the references. Once initData has run, with or without success, new ones have no
    // effect.
    mTFM_FRef = tfm;
    mVFM_FRef = vfm;
    return true;
}

bool ZBTFMRsrc::initData()
{
    // Both outcomes are final: a failed resource is not read again.
    if (mInitStatus == 1 || mInitStatus == 255)
        return mInitStatus == 1;
    std::optional<QByteArray> tfm = mTFM_FRef ? mTFM_FRef->readData() : std::nullopt;
    // The status is set before parsing, so a query made from within the parser returns at once
    // instead of starting a second read.
    mInitStatus = tfm ? 1 : 255;
    std::optional<QByteArray> vf;
    // A VF that is there but cannot be read fails the resource, as an unreadable TFM does:
    // its characters would be drawn from the wrong font. The TFM is still parsed.
    if (mVFM_FRef && mVFM_FRef->fileExists()) {
        vf = mVFM_FRef->readData();
        if (!vf)
            mInitStatus = 255;
    }
    if (tfm && !parseTFM_vfm(*tfm, vf))
        mInitStatus = 255;
    return mInitStatus == 1;
}

bool ZBTFMRsrc::isValidTFM(const QByteArray& data) const
{
    // The scope operator picks the free function; without it the method would call itself.
    return ::isValidTFM(data);
}

bool ZBTFMRsrc::setTFMTop_params(const TFMTables& t)
{
    // A TFM without characters has bc = ec + 1 and is refused here, so the length is at least 1.
    // With bc 0 and ec 127 it is 128.
    if (t.ec >= 256 || t.ec < t.bc)
        return false;
    mCharLocation = t.bc;
    mCharLength = uint32_t(t.ec - t.bc + 1);
    mCharInfos = t.charInfos;
    mHeightOffs = t.heightOffs;
    mDepthOffs = t.depthOffs;
    mItalicOffs = t.italicOffs;
    mSizes = t.sizes;
    mMaxHeight = t.maxHeight;
    mMaxDepth = t.maxDepth;
    mSlant = t.slant;
    return true;
}

bool ZBTFMRsrc::parseTFM_vfm(const QByteArray&, const std::optional<QByteArray>&)
{
    // The base class knows no format, so initData fails unless a subclass overrides this.
    return false;
}

void ZBTFMRsrc::sizesOfRecord(const SCharInfoRec& r, SCharSize* s) const
{
    // The readers refused every index outside its table.
    s->width = mSizes[r.widthIndex];
    s->height = mSizes[size_t(mHeightOffs + r.heightIndex)];
    s->depth = mSizes[size_t(mDepthOffs + r.depthIndex)];
    s->italic = mSizes[size_t(mItalicOffs + r.italicIndex)];
}

// Codes from 256 up are an error in the DVI data and throw, while a code outside the font's range
// just returns false. The sizes are written before the width test, so they mean something only
// when the result is true.
bool ZBTFMRsrc::mapChar_charSizes_vfData(uint32_t* code, SCharSize* sizes, std::optional<QByteArray>* packet)
{
    if (!initData())
        return false;
    if (packet)
        packet->reset();
    if (*code >= 256)
        throw ZError(QStringLiteral("DVI.Format"));
    if (*code < mCharLocation || *code >= mCharLocation + mCharLength)
        return false;
    const SCharInfoRec& r = mCharInfos[*code - mCharLocation];
    sizesOfRecord(r, sizes);
    // Width index 0 is TFM's mark for a character that does not exist, even inside the range from
    // bc to ec.
    if (r.widthIndex != 0) {
        if (mVFM && packet)
            *packet = mVFM->vfDVIForCode(*code);
        return true;
    }
    reportMissingWithKey_name(QStringLiteral("MissingChar"), mTFMName);
    return false;
}

void ZBTFMRsrc::resolveFont()
{
    if (mFontResolved || !initData())
        return;
    // Marked before the look-up, so a call that comes back here during findFont does not start it
    // again. Unreadable metrics leave the mark unset and the font counted as missing.
    mFontResolved = true;
    findFont();
}

ZBFontSpecPtr ZBTFMRsrc::fontSpec()
{
    resolveFont();
    return mFontSpec;
}

bool ZBTFMRsrc::fontIsMissing()
{
    resolveFont();
    return mFontIsMissing;
}

void ZBTFMRsrc::resetTFMMap(const ZBFontSpecPtr& spec)
{
    // Reading comes first because a Textures parse assigns the font itself and would otherwise
    // replace the one given here.
    if (initData()) {
        mFontSpec = spec;
        fontFound();
    }
}

std::pair<uint32_t, uint32_t> ZBTFMRsrc::texCharRange()
{
    if (!initData())
        return {0, 0};
    return {mCharLocation, mCharLength};
}

bool ZBTFMRsrc::isValidTeXChar(uint16_t code)
{
    if (!initData() || code < mCharLocation || code >= mCharLocation + mCharLength)
        return false;
    const SCharInfoRec& r = mCharInfos[code - mCharLocation];
    // A character with height but no width counts here, although mapping it to sizes fails.
    return r.widthIndex != 0 || r.heightIndex != 0;
}

std::shared_ptr<ZBVFM> ZBTFMRsrc::vfm()
{
    return initData() ? mVFM : nullptr;
}

bool ZBTFMRsrc::getSizeFactor_maxHeight_maxDepth_slant(double* factor, double* maxHeight, double* maxDepth,
                                                       double* slant)
{
    // The outputs are filled even on failure, with the defaults of factor 1 and zeros if nothing
    // was parsed.
    const bool ok = initData();
    *factor = mFontSizeFactor;
    *maxHeight = mMaxHeight;
    *maxDepth = mMaxDepth;
    *slant = mSlant;
    return ok;
}

// ---- ZBUnixTFMRsrc

bool ZBUnixTFMRsrc::parseTFM_vfm(const QByteArray& tfm, const std::optional<QByteArray>& vf)
{
    if (!isValidTFM(tfm) || (vf && !isValidVFM(*vf)))
        return false;
    try {
        if (!setTFMTop_params(parseTFM(tfm)))
            return false;
    } catch (const TFMFormatError&) {
        return false;
    }
    // mVFM is set only after a successful setup, so other methods need to test just the pointer.
    // Empty VF data counts as no virtual font.
    if (vf && !vf->isEmpty()) {
        auto v = std::make_shared<ZBVFM>();
        if (v->setupVFM(*vf))
            mVFM = v;
    }
    return true;
}

void ZBUnixTFMRsrc::findFont()
{
    bool missing = false;
    // Depends on mVFM, which is known only after parsing; resolveFont sees to that order.
    mFontSpec = fontSpecForTeXName(mTFMName, QString(), false, !mVFM, &missing);
    mFontIsMissing = missing;
}

// ---- ZBTexturesTFMRsrc

namespace {

// Header names are DOS Japanese; a "PS " or "PostScript " in front only says what kind the
// font is.
QString texturesFontName(const QByteArray& raw)
{
    QString name = decodeDataWithEncoding(raw, kCFStringEncodingDOSJapanese);
    for (const char* prefix : {"PostScript ", "PS "})
        if (name.startsWith(QLatin1String(prefix))) {
            name.remove(0, qsizetype(qstrlen(prefix)));
            // One prefix at most is removed, so what follows it stays even if it looks like the
            // other one.
            break;
        }
    return name;
}

}  // namespace

bool ZBTexturesTFMRsrc::parseTFM_vfm(const QByteArray& tfm, const std::optional<QByteArray>&)
{
    // This can be called directly with resource data, without initData, so it keeps the status
    // itself: failed until the metrics and the header are parsed. Once it is 1, initData returns
    // without looking for files.
    mInitStatus = 255;
    if (tfm.isEmpty() || !isValidTFM(tfm))
        return false;
    TexturesHeader header;
    try {
        const TFMTables tables = parseTFM(tfm);
        if (!setTFMTop_params(tables))
            return false;
        header = parseTexturesHeader(tfm, tables);
    } catch (const TFMFormatError&) {
        return false;
    }
    mInitStatus = 1;
    mOriginalFace = header.face;
    const QString macName = header.macFontName.isEmpty() ? QString() : texturesFontName(header.macFontName);
    if (!header.vfItem.isEmpty()) {
        auto v = std::make_shared<ZBVFM>();
        if (v->setupVFM(header.vfItem))
            mVFM = v;
    }
    // Without a name in the header the TeX name stands in, so the kanji map can still be asked.
    mOriginalFontName = macName.isEmpty() ? mTFMName : macName;
    // The kanji map has precedence over the general look-up. Both ways end in fontFound, as the
    // font is settled here and not in findFont.
    if (const ZBFontSpecPtr kanji =
            texturesKanjiFontSpec(mOriginalFontName, ZBFontSpec::fontSpecWithFont_face(nullptr, mOriginalFace))) {
        mFontSpec = kanji;
        mFontIsMissing = false;
        fontFound();
        return true;
    }
    bool missing = false;
    mFontSpec = fontSpecForTeXName(mTFMName, macName, true, true, &missing);
    mFontIsMissing = missing;
    fontFound();
    return true;
}

void ZBTexturesTFMRsrc::resetKanjiMap()
{
    if (!initData() || mOriginalFontName.isEmpty())
        return;
    // Without an entry in the map the present font stays.
    if (const ZBFontSpecPtr kanji =
            texturesKanjiFontSpec(mOriginalFontName, ZBFontSpec::fontSpecWithFont_face(nullptr, mOriginalFace))) {
        resetTFMMap(kanji);
        // resetTFMMap leaves this flag alone, so it is cleared here.
        mFontIsMissing = false;
    }
}

// ---- ZBJFMRsrc

ZBJFMRsrc::ZBJFMRsrc(const QString& name) : ZBTFMRsrc(name)
{
    mIsJFM = true;
    mOTFType = otfTypeForJFMName(name);
}

bool ZBJFMRsrc::parseTFM_vfm(const QByteArray& tfm, const std::optional<QByteArray>& vf)
{
    // For a JFM this tests only for empty data; parseJFM does the real checking and throws on a
    // bad format.
    if (!isValidTFM(tfm))
        return false;
    try {
        const TFMTables t = parseJFM(tfm);
        if (!setTFMTop_params(t))
            return false;
        mFontSizeFactor = t.sizeFactor;
        mKanjiTypes = t.kanjiTypes;
    } catch (const TFMFormatError&) {
        return false;
    }
    // The virtual font draws its default characters with the JFM's font, given to it when
    // that is looked up (or set by a map before).
    if (vf && !vf->isEmpty()) {
        auto v = std::make_shared<ZBJVFM>();
        if (v->setupJVFM_fontSpec(*vf, mFontSpec)) {
            // The link back is weak because this resource owns the virtual font; two strong
            // pointers would keep both alive forever.
            v->setOwner(weak_from_this());
            mVFM = v;
        }
    }
    return true;
}

void ZBJFMRsrc::findFont()
{
    bool missing = false;
    mFontSpec = fontSpecForTeXName(mTFMName, QString(), false, true, &missing);
    mFontIsMissing = missing;
    // The virtual font keeps its own pointer to the font, which has to follow each change.
    if (mVFM)
        mVFM->resetJFMMapForFontSpec(mFontSpec);
}

// Entry 0 is the default type and the others must be in rising order of code. With the codes
// 0x2121, 0x2122 and 0x2330 at 1 to 3, the code 0x2122 moves low to 2 and matches there. 0x2200
// ends between 2 and 3, matches neither, and gets the default.
uint16_t ZBJFMRsrc::find_KanjiType(uint32_t code) const
{
    const size_t nt = mKanjiTypes.size();
    if (nt == 0)
        return 0;
    if (nt < 2 || code < mKanjiTypes[1].code || code > mKanjiTypes[nt - 1].code)
        return mKanjiTypes[0].type;
    size_t low = 1, high = nt - 1;
    while (high - low > 1) {
        const size_t mid = (low + high) / 2;
        if (mKanjiTypes[mid].code > code)
            high = mid;
        else
            low = mid;
    }
    if (mKanjiTypes[low].code == code)
        return mKanjiTypes[low].type;
    if (mKanjiTypes[high].code == code)
        return mKanjiTypes[high].type;
    return mKanjiTypes[0].type;
}

uint16_t jisToShiftJIS(uint16_t jis)
{
    unsigned row = jis >> 8, cell = jis & 0xFF;
    // Two JIS rows share one lead byte. Rows up to 0x5E give 0x81 to 0x9F and later ones start at
    // 0xE0, which leaves out the range of the half-width katakana. 0x3021 becomes 0x889F: lead
    // 0x18 + 0x70, trail 0x21 + 0x7E.
    const unsigned lead = ((row + 1) >> 1) + (row <= 0x5E ? 0x70 : 0xB0);
    unsigned trail;
    if (row & 1)
        trail = cell + (cell >= 0x60 ? 0x20 : 0x1F);
    else
        trail = cell + 0x7E;
    return uint16_t((lead & 0xFF) << 8 | (trail & 0xFF));
}

// The code is changed in place, so a caller must draw with the value it holds afterwards. Every
// code gets sizes, since unlisted ones fall back to the default type.
bool ZBJFMRsrc::mapChar_charSizes_vfData(uint32_t* code, SCharSize* sizes, std::optional<QByteArray>* packet)
{
    if (!initData())
        return false;
    if (packet)
        packet->reset();
    // The reader refused every type beyond the char_info table.
    sizesOfRecord(mCharInfos[find_KanjiType(*code)], sizes);
    if (*code < 256)
        return true;
    // The packets are looked up by the code as the DVI has it, so this must come before the
    // conversion to Shift_JIS.
    if (mVFM && packet) {
        *packet = mVFM->vfDVIForCode(*code);
        if (*packet)
            return true;
    }
    // For these two types the code is passed on unconverted.
    if (mOTFType == 1 || mOTFType == 2)
        return true;
    *code = jisToShiftJIS(uint16_t(*code));
    return true;
}

void ZBJFMRsrc::resetJFMMap_isMissing(const ZBFontSpecPtr& spec, bool missing)
{
    // Works before the metrics are read as well: fontFound stops a later look-up, and the parser
    // then gives this font to the virtual font.
    mFontSpec = spec;
    mFontIsMissing = missing;
    fontFound();
    if (mVFM)
        mVFM->resetJFMMapForFontSpec(spec);
}

// ---- ZBTFM

ZBTFM::ZBTFM(ZBTFMRsrcPtr rsrc, int32_t dviFontID, double fontSize)
    : mDVIFontID(dviFontID), mRsrc(std::move(rsrc)), mScale(fontSize)
{
}

void ZBTFM::getFont_fontSize_maxHeight_maxDepth_slant(ZBFontSpecPtr* spec, double* fontSize, double* maxHeight,
                                                      double* maxDepth, double* slant)
{
    // These defaults are what the caller receives when the metrics cannot be read: the missing
    // font is reported, but the outputs are still filled.
    double factor = 1, h = 0, d = 0, s = 0;
    // The font is looked up only for a caller that draws with it.
    if (!mRsrc->getSizeFactor_maxHeight_maxDepth_slant(&factor, &h, &d, &s) || (spec && mRsrc->fontIsMissing()))
        reportMissingWithKey_name(QStringLiteral("MissingFont"), mRsrc->tfmName());
    if (spec)
        *spec = mRsrc->fontSpec();
    // The size factor applies to the drawing font alone; heights and depths need just the scale,
    // and the slant is a ratio without any.
    if (fontSize)
        *fontSize = factor * mScale;
    if (maxHeight)
        *maxHeight = h * mScale;
    if (maxDepth)
        *maxDepth = d * mScale;
    if (slant)
        *slant = s;
}

QRectF ZBTFM::fontBoundingBox()
{
    // A width of 0 means not computed yet, so a failed attempt is repeated at the next call.
    if (mRealBoundingBox.width() != 0)
        return mRealBoundingBox;
    const ZBFontSpecPtr spec = mRsrc->fontSpec();
    double factor = 1, h = 0, d = 0, s = 0;
    mRsrc->getSizeFactor_maxHeight_maxDepth_slant(&factor, &h, &d, &s);
    const std::optional<ZBSizedFont> font =
        spec && spec->font() ? spec->font()->nsFontWithSize(mScale * factor) : std::nullopt;
    if (!font)
        return {};
    static FT_Library library = [] {
        FT_Library lib = nullptr;
        return FT_Init_FreeType(&lib) == 0 ? lib : nullptr;
    }();
    FT_Face face = nullptr;
    if (!library || FT_New_Face(library, font->file.path.toLocal8Bit().constData(), font->file.index, &face) != 0)
        return {};
    // FreeType gives 0 units for faces that are not scalable, and the division needs more. At size
    // 10 with 1000 units, xMin -50 and xMax 1050 give a left edge of -0.5 and a width of 11. The y
    // values keep pointing upwards, so the rectangle's y is the lowest point.
    if (face->units_per_EM > 0) {
        const double k = font->size / face->units_per_EM;
        mRealBoundingBox = QRectF(face->bbox.xMin * k, face->bbox.yMin * k, (face->bbox.xMax - face->bbox.xMin) * k,
                                  (face->bbox.yMax - face->bbox.yMin) * k);
    }
    FT_Done_Face(face);
    return mRealBoundingBox;
}

bool ZBTFM::mapChar_sizes_vfData(uint32_t* code, SCharSize* sizes, std::optional<QByteArray>* packet)
{
    if (!mRsrc->mapChar_charSizes_vfData(code, sizes, packet))
        return false;
    sizes->width *= mScale;
    sizes->height *= mScale;
    sizes->depth *= mScale;
    sizes->italic *= mScale;
    return true;
}

// ---- lists

ZBTFMList::~ZBTFMList() = default;

void ZBTFMList::set1TFM_atIndex(ZBTFMPtr tfm, size_t index)
{
    // The gap up to the index is filled with null entries.
    if (index >= mTFMs.size())
        mTFMs.resize(index + 1);
    mTFMs[index] = std::move(tfm);
}

bool ZBVFM::setupVFM(const QByteArray& data)
{
    return setupFromData(data);
}

bool ZBVFM::setupFromData(const QByteArray& data)
{
    VFProgram vf;
    try {
        vf = parseVF(data);
    } catch (const VFFormatError&) {
        return false;
    }
    for (const VFFontDef& def : vf.fonts) {
        // Both vectors grow together: the same index means the same local font, and the null entry
        // is filled when that font is first used.
        mLocalVFMs.push_back({def.localID, QString::fromLatin1(def.name), def.scale});
        mTFMs.push_back(nullptr);
    }
    // The codes are unique already, and in rising order in the files TeX's tools write.
    mDefinedChars = std::move(vf.definedCodes);
    // vfDVIForCode searches this list by halves and needs it sorted.
    if (!std::is_sorted(mDefinedChars.begin(), mDefinedChars.end()))
        std::sort(mDefinedChars.begin(), mDefinedChars.end());
    mChar2VFDVI = std::move(vf.packets);
    // Without the postamble the result is false although the tables are filled, so the caller has
    // to drop the object.
    return vf.endedAtPost;
}

ZBTFMPtr ZBVFM::defaultTFM()
{
    if (mLocalVFMs.empty())
        return nullptr;
    // In a VF the font defined first is the default one.
    return makeTFMAtIndex(0);
}

ZBTFMPtr ZBVFM::tfmWithFontID(int32_t fontID)
{
    for (size_t i = 0; i < mLocalVFMs.size(); ++i)
        if (mLocalVFMs[i].localID == fontID)
            return makeTFMAtIndex(i);
    throw ZError(QStringLiteral("DVI.Format"));
}

std::optional<QByteArray> ZBVFM::vfDVIForCode(uint32_t code) const
{
    // A defined character without a stored packet gets a trivial one built from its code. No value
    // means that the virtual font does not define the character.
    if (auto it = mChar2VFDVI.find(code); it != mChar2VFDVI.end())
        return it->second;
    if (std::binary_search(mDefinedChars.begin(), mDefinedChars.end(), code))
        return trivialVFPacket(code);
    return std::nullopt;
}

ZBTFMPtr ZBVFM::makeTFMAtIndex(size_t index)
{
    if (index >= mLocalVFMs.size())
        throw ZError(QStringLiteral("DVI.Format"));
    if (mTFMs[index])
        return mTFMs[index];
    const ZBVFFontInfo& info = mLocalVFMs[index];
    ZBTFMRsrcPtr rsrc = findTFMRsrcForTeXName(info.name, true);
    if (!rsrc)
        rsrc = findTFMRsrcForTeXName(info.name, false);
    if (!rsrc)
        throw ZError(QStringLiteral("DVI.Resource"));
    mTFMs[index] = std::make_shared<ZBTFM>(rsrc, info.localID, info.scale);
    return mTFMs[index];
}

bool ZBJVFM::setupJVFM_fontSpec(const QByteArray& data, const ZBFontSpecPtr& spec)
{
    // May be null here, as the font is usually looked up after parsing.
    mFontSpec = spec;
    return setupFromData(data);
}

// The owner's return value is ignored because its look-up writes mFontSpec through
// resetJFMMapForFontSpec. If the font is already settled, that call changes nothing.
ZBFontSpecPtr ZBJVFM::defaultFontSpec() const
{
    // The owner hands its font over when it looks it up.
    if (const std::shared_ptr<ZBTFMRsrc> owner = mOwner.lock())
        owner->fontSpec();
    return mFontSpec && mFontSpec->hasFont() ? mFontSpec : nullptr;
}

// fnt_def1..4 records (as in a VF) until post_post (249).
bool ZBDVITFMList::setup_WithDVIData(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return false;
    ByteCursor in(bytes);
    std::set<QString> reported;
    try {
        for (;;) {
            const uint32_t op = in.readUnsigned(1);
            // Success means reaching post_post; any other opcode, or data that ends after a
            // definition, fails.
            if (op < 243 || op > 246)
                return op == 249;
            const VFFontDef def = readFontDef(in, int(op));
            const QString name = QString::fromLatin1(def.name);
            const QString lower = name.toLower();
            ZBTFMRsrcPtr rsrc = findTFMRsrcForTeXName(lower, true);
            if (!rsrc)
                rsrc = findTFMRsrcForTeXName(lower, false);
            if (!rsrc) {
                // Each name is reported once, in the spelling of the DVI file, though the search
                // uses lower case.
                if (reported.insert(name).second)
                    reportMissingWithKey_name(QStringLiteral("MissingTFM"), name);
                // Text in a font without metrics is laid out with those of cmr10. If that is not
                // found either, the number gets no entry.
                rsrc = findTFMRsrcForTeXName(QStringLiteral("cmr10"), false);
            }
            if (rsrc)
                add1TFM(std::make_shared<ZBTFM>(rsrc, def.localID, def.scale));
            if (in.atEnd())
                return false;
        }
    } catch (const std::exception&) {
        return false;
    }
}

std::unique_ptr<ZBDVITFMList> ZBDVITFMList::tfmListWithDVIData(const QByteArray& bytes)
{
    auto list = std::make_unique<ZBDVITFMList>();
    // A list that was read in part is discarded.
    if (!list->setup_WithDVIData(bytes))
        return nullptr;
    return list;
}

ZBTFMPtr ZBDVITFMList::tfmWithFontID(int32_t fontID)
{
    // Unlike in a virtual font, an unknown number does not throw: the first font of the list
    // stands in, and the result is null for an empty list.
    for (const ZBTFMPtr& t : mTFMs)
        if (t && t->dviFontID() == fontID)
            return t;
    return mTFMs.empty() ? nullptr : mTFMs.front();
}
