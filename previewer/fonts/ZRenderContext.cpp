#include "ZRenderContext.h"

#include "StringUtils.h"
#include "ZBFont.h"
#include "ZBTFM.h"
#include "ZGlyphDraw.h"

#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QRawFont>
#include <QtEndian>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_CID_H
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>

namespace {

// The bytes of the font files drawn with, mapped once for the program: every context makes its
// own font programs from them, and only the parts of a file that are drawn with are ever read
// from the disk (a Japanese font is several megabytes). A file that cannot be mapped is read.
QByteArray fontFileBytes(const QString& path)
{
    struct SFontFile {
        std::unique_ptr<QFile> file;
        QByteArray bytes;
    };
    static std::mutex lock;
    static std::map<QString, SFontFile> files;
    std::lock_guard<std::mutex> guard(lock);
    auto it = files.find(path);
    if (it == files.end()) {
        SFontFile entry{std::make_unique<QFile>(path), QByteArray()};
        if (entry.file->open(QIODevice::ReadOnly)) {
            const qint64 size = entry.file->size();
            if (uchar* mapped = size > 0 ? entry.file->map(0, size) : nullptr)
                entry.bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(mapped), qsizetype(size));
            else
                entry.bytes = entry.file->readAll();
        }
        it = files.emplace(path, std::move(entry)).first;
    }
    return it->second.bytes;
}

QRawFont loadRawFont(ZBFont& font, double size)
{
    const std::optional<ZBFontFile> file = font.cgFont();
    if (!file)
        return {};
    if (file->index == 0) {
        const QByteArray bytes = fontFileBytes(file->path);
        if (!bytes.isEmpty())
            return QRawFont(bytes, size, QFont::PreferNoHinting);
        return {};
    }
    // QRawFont reads only the first face of a collection; other faces go through the
    // platform font of their family and style.
    QFont qfont(font.info().familyNames.value(0));
    qfont.setStyleName(font.info().style);
    QRawFont raw = QRawFont::fromFont(qfont);
    if (raw.isValid())
        raw.setPixelSize(size);
    return raw;
}

// The installed face of the font's family and style, when it is the same font as the file
// drawn with: the tables that identify a font program (its header, with the checksum of the
// whole file and its dates, and its glyph count) are the file's.
QRawFont installedRawFont(ZBFont& font, const QRawFont& fromFile)
{
    const ZBFontInfo& info = font.info();
    if (!fromFile.isValid())
        return {};
    const QByteArray head = fromFile.fontTable("head");
    const QByteArray maxp = fromFile.fontTable("maxp");
    if (head.isEmpty() || maxp.isEmpty())
        return {};
    // Each name of the family, as fontconfig may list a localised one first.
    for (const QString& family : info.familyNames) {
        QFont qfont(family);
        if (!info.style.isEmpty())
            qfont.setStyleName(info.style);
        qfont.setHintingPreference(QFont::PreferNoHinting);
        qfont.setStyleStrategy(QFont::NoFontMerging);
        QRawFont raw = QRawFont::fromFont(qfont);
        if (raw.isValid() && raw.fontTable("head") == head && raw.fontTable("maxp") == maxp)
            return raw;
    }
    return {};
}

// A Type 1 program (PFB segments or PFA text) whose /FamilyName is the given name; empty
// when the bytes are no Type 1 program or the name cannot stand in a PostScript string.
QByteArray type1WithFamilyName(const QByteArray& bytes, const QByteArray& family)
{
    if (family.isEmpty() || family.contains('(') || family.contains(')') || family.contains('\\'))
        return {};
    const auto renameIn = [&family](QByteArray clear) -> QByteArray {
        const qsizetype key = clear.indexOf("/FamilyName");
        const qsizetype open = key < 0 ? -1 : clear.indexOf('(', key);
        const qsizetype close = open < 0 ? -1 : clear.indexOf(')', open);
        // The string follows the key on its line.
        if (close < 0 || clear.mid(key, open - key).contains('\n'))
            return {};
        return clear.left(open + 1) + family + clear.mid(close);
    };
    if (bytes.size() > 6 && uchar(bytes[0]) == 0x80 && bytes[1] == 1) {
        const quint32 length = qFromLittleEndian<quint32>(bytes.constData() + 2);
        if (qsizetype(length) > bytes.size() - 6)
            return {};
        const QByteArray clear = renameIn(bytes.mid(6, length));
        if (clear.isEmpty())
            return {};
        char header[6] = {char(0x80), 1, 0, 0, 0, 0};
        qToLittleEndian<quint32>(quint32(clear.size()), header + 2);
        return QByteArray(header, 6) + clear + bytes.mid(6 + qsizetype(length));
    }
    if (bytes.startsWith("%!PS-AdobeFont") || bytes.startsWith("%!FontType1")) {
        // The text up to the encrypted part.
        const qsizetype eexec = bytes.indexOf("eexec");
        if (eexec < 0)
            return {};
        const QByteArray clear = renameIn(bytes.left(eexec));
        return clear.isEmpty() ? QByteArray() : clear + bytes.mid(eexec);
    }
    return {};
}

bool isSfnt(const QByteArray& bytes)
{
    return bytes.startsWith(QByteArray("\x00\x01\x00\x00", 4)) || bytes.startsWith("OTTO") || bytes.startsWith("true");
}

// The same glyphs for the same characters, with the same advances: the program read from the
// file and the one of the font database are one font.
bool sameGlyphs(const QRawFont& a, const QRawFont& b)
{
    QRawFont x = a, y = b;
    x.setPixelSize(100);
    y.setPixelSize(100);
    QString sample;
    for (char16_t c = 0x21; c < 0x7f; ++c)
        sample += QChar(c);
    const QList<quint32> gx = x.glyphIndexesForString(sample), gy = y.glyphIndexesForString(sample);
    if (gx != gy || std::all_of(gx.begin(), gx.end(), [](quint32 g) { return g == 0; }))
        return false;
    const QList<QPointF> ax = x.advancesForGlyphIndexes(gx), ay = y.advancesForGlyphIndexes(gy);
    if (ax.size() != ay.size())
        return false;
    for (qsizetype i = 0; i < ax.size(); ++i)
        if (std::fabs(ax[i].x() - ay[i].x()) > 0.01)
            return false;
    return true;
}

// A font file fontconfig does not know (the TeX tree's Type 1 and OpenType fonts) added to the
// program's font database, so that a PDF can embed it with its text. Every Type 1 font of
// Computer Modern has the family "Computer Modern" and one style: its copy takes the
// PostScript name as its family, and resolves to itself alone. Null when the database's face
// is not the file's font.
QRawFont registeredRawFont(ZBFont& font, const QRawFont& fromFile)
{
    const std::optional<ZBFontFile> file = font.cgFont();
    if (!file || file->index != 0 || !fromFile.isValid() || !QGuiApplication::instance())
        return {};
    // The families each file was added under, for the whole program; empty: it failed.
    static std::map<QString, QStringList> added;
    auto it = added.find(file->path);
    if (it == added.end()) {
        const QByteArray bytes = fontFileBytes(file->path);
        QStringList families;
        if (isSfnt(bytes)) {
            const int id = QFontDatabase::addApplicationFontFromData(bytes);
            if (id >= 0)
                families = QFontDatabase::applicationFontFamilies(id);
        } else {
            const QString family = font.info().psName;
            const QByteArray renamed = type1WithFamilyName(bytes, family.toLatin1());
            if (!renamed.isEmpty() && QFontDatabase::addApplicationFontFromData(renamed) >= 0)
                families = QStringList{family};
        }
        it = added.emplace(file->path, families).first;
    }
    const QByteArray head = fromFile.fontTable("head");
    const QByteArray maxp = fromFile.fontTable("maxp");
    for (const QString& family : it->second) {
        QFont qfont(family);
        if (!head.isEmpty() && !font.info().style.isEmpty())
            qfont.setStyleName(font.info().style);
        qfont.setHintingPreference(QFont::PreferNoHinting);
        qfont.setStyleStrategy(QFont::NoFontMerging);
        QRawFont raw = QRawFont::fromFont(qfont);
        if (!raw.isValid() || raw.familyName() != family)
            continue;
        if (head.isEmpty() ? sameGlyphs(raw, fromFile) : raw.fontTable("head") == head && raw.fontTable("maxp") == maxp)
            return raw;
    }
    return {};
}

}  // namespace

struct ZRenderContext::SDrawerEntry {
    std::weak_ptr<ZBTFMRsrc> rsrc;
    ZBFontSpecPtr spec;
    std::unique_ptr<ZGlyphDraw> drawer;
};

SVerticalFont::~SVerticalFont()
{
    if (font)
        hb_font_destroy(font);
    if (face)
        hb_face_destroy(face);
}

ZRenderContext::ZRenderContext() = default;

ZRenderContext::~ZRenderContext()
{
    mDrawers.clear();
    mVertical.clear();
    if (mFreeType)
        FT_Done_FreeType(mFreeType);
}

const QRawFont* ZRenderContext::rawFont(ZBFont* font, double size)
{
    if (!font || !(size > 0))
        return nullptr;
    auto it = mSized.find({font, size});
    if (it != mSized.end())
        return it->second.get();
    auto b = mBases.find(font);
    if (b == mBases.end()) {
        std::unique_ptr<QRawFont> base;
        QRawFont raw = loadRawFont(*font, 12);
        if (raw.isValid())
            base = std::make_unique<QRawFont>(raw);
        b = mBases.emplace(font, std::move(base)).first;
    }
    std::unique_ptr<QRawFont> raw;
    if (b->second) {
        raw = std::make_unique<QRawFont>(*b->second);
        raw->setPixelSize(size);
    }
    return mSized.emplace(SRawFontKey{font, size}, std::move(raw)).first->second.get();
}

const QRawFont* ZRenderContext::pdfRawFont(ZBFont* font, double size)
{
    if (!font || !(size > 0))
        return nullptr;
    auto it = mPDFSized.find({font, size});
    if (it != mPDFSized.end())
        return it->second ? it->second.get() : rawFont(font, size);
    auto b = mPDFBases.find(font);
    if (b == mPDFBases.end()) {
        std::unique_ptr<QRawFont> base;
        if (const QRawFont* fromFile = rawFont(font, 12)) {
            QRawFont installed = installedRawFont(*font, *fromFile);
            if (!installed.isValid())
                installed = registeredRawFont(*font, *fromFile);
            if (installed.isValid())
                base = std::make_unique<QRawFont>(installed);
        }
        b = mPDFBases.emplace(font, std::move(base)).first;
    }
    std::unique_ptr<QRawFont> raw;
    if (b->second) {
        raw = std::make_unique<QRawFont>(*b->second);
        raw->setPixelSize(size);
    }
    const QRawFont* found = raw.get();
    mPDFSized.emplace(SRawFontKey{font, size}, std::move(raw));
    return found ? found : rawFont(font, size);
}

bool ZRenderContext::isCIDKeyedJapan1(const QString& path, int index)
{
    if (!mFreeType && FT_Init_FreeType(&mFreeType) != 0) {
        mFreeType = nullptr;
        return false;
    }
    FT_Face face = nullptr;
    if (FT_New_Face(mFreeType, path.toLocal8Bit().constData(), index, &face) != 0)
        return false;
    const char* registry = nullptr;
    const char* ordering = nullptr;
    FT_Int supplement = 0;
    FT_Bool cid = 0;
    const bool japan1 = FT_Get_CID_Is_Internally_CID_Keyed(face, &cid) == 0 && cid &&
                        FT_Get_CID_Registry_Ordering_Supplement(face, &registry, &ordering, &supplement) == 0 &&
                        qstrcmp(registry, "Adobe") == 0 && qstrcmp(ordering, "Japan1") == 0;
    FT_Done_Face(face);
    return japan1;
}

SVerticalFont* ZRenderContext::verticalFont(ZBFont* font)
{
    if (!font)
        return nullptr;
    auto it = mVertical.find(font);
    if (it != mVertical.end())
        return it->second.get();
    std::unique_ptr<SVerticalFont> v;
    if (const std::optional<ZBFontFile> file = font->cgFont()) {
        const QByteArray bytes = fontFileBytes(file->path);
        if (!bytes.isEmpty()) {
            // The blob refers to the bytes, which the program-wide copy keeps alive.
            hb_blob_t* blob =
                hb_blob_create(bytes.constData(), unsigned(bytes.size()), HB_MEMORY_MODE_READONLY, nullptr, nullptr);
            v = std::make_unique<SVerticalFont>();
            v->face = hb_face_create(blob, unsigned(file->index));
            v->font = hb_font_create(v->face);
            v->cidKeyedJapan1 = isCIDKeyedJapan1(file->path, file->index);
            hb_blob_destroy(blob);
        }
    }
    return mVertical.emplace(font, std::move(v)).first->second.get();
}

uint32_t ZRenderContext::unicodeForCode(uint32_t encoding, uint32_t code)
{
    const uint64_t key = uint64_t(encoding) << 32 | code;
    auto it = mUnicode.find(key);
    if (it != mUnicode.end())
        return it->second;
    const uint32_t unicode = unicodeForCodeInEncoding(encoding, code);
    mUnicode.emplace(key, unicode);
    return unicode;
}

ZGlyphDraw* ZRenderContext::glyphDrawForTFM(const ZBTFM& tfm)
{
    const ZBTFMRsrcPtr& rsrc = tfm.rsrc();
    if (!rsrc)
        return nullptr;
    const ZBFontSpecPtr spec = rsrc->fontSpec();
    auto it = mDrawers.find(rsrc.get());
    if (it != mDrawers.end() && it->second.rsrc.lock() != rsrc) {
        mDrawers.erase(it);
        it = mDrawers.end();
    }
    if (it != mDrawers.end() && it->second.spec == spec)
        return it->second.drawer.get();
    SDrawerEntry entry{
        rsrc, spec, spec && spec->hasFont() ? makeGlyphDraw(*this, rsrc->tfmName(), rsrc->otfType(), spec) : nullptr};
    ZGlyphDraw* drawer = entry.drawer.get();
    mDrawers[rsrc.get()] = std::move(entry);
    return drawer;
}
