#include "TFMFormat.h"

#include <algorithm>
#include <set>
#include <unordered_set>

namespace {

constexpr double kFixWordUnit = 1048576.0;  // 2^20

class TFMCursor final : public ByteCursor {
public:
    using ByteCursor::ByteCursor;
    [[noreturn]] void fail(const char* what) const override { throw TFMFormatError(what, mPos); }
};

class VFCursor final : public ByteCursor {
public:
    using ByteCursor::ByteCursor;
    [[noreturn]] void fail(const char* what) const override { throw VFFormatError(what, mPos); }
};

int32_t wordAt(const QByteArray& data, uint64_t offset)
{
    const auto* p = reinterpret_cast<const uint8_t*>(data.constData()) + offset;
    return int32_t(uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]);
}

// lf lh bc ec nw nh nd ni nl nk ne np: twelve 16-bit words.
STFMTop readTop(const QByteArray& data, uint64_t offset)
{
    TFMCursor in(data, offset);
    if (!in.has(24))
        in.fail("the length words are cut short");
    STFMTop t;
    t.lf = int16_t(in.readSigned(2));
    t.lh = uint16_t(in.readUnsigned(2));
    t.bc = uint16_t(in.readUnsigned(2));
    t.ec = uint16_t(in.readUnsigned(2));
    int16_t* lengths[] = {&t.nw, &t.nh, &t.nd, &t.ni, &t.nl, &t.nk, &t.ne, &t.np};
    for (int16_t* l : lengths)
        *l = int16_t(in.readSigned(2));
    return t;
}

// Header at `headerOffset`: lh words; then char_info (one word per code bc..ec), widths,
// heights, depths, italics, lig/kern, kerns, extensible recipes, parameters; all words.
TFMTables fillTables(const QByteArray& data, const STFMTop& t, uint64_t headerOffset)
{
    const uint64_t at = headerOffset;
    if (t.ec >= 256 || t.ec < t.bc)
        throw TFMFormatError("the character range is empty or beyond 255", at);
    for (int16_t l : {t.nw, t.nh, t.nd, t.ni, t.nl, t.nk, t.ne, t.np})
        if (l < 0)
            throw TFMFormatError("a table length is negative", at);
    const uint64_t nc = uint64_t(t.ec) - t.bc + 1;
    const uint64_t nSizes = uint64_t(t.nw) + t.nh + t.nd + t.ni;
    const uint64_t words = uint64_t(t.lh) + nc + nSizes + uint64_t(t.nl) + t.nk + t.ne + t.np;
    if (uint64_t(data.size()) < headerOffset || (uint64_t(data.size()) - headerOffset) / 4 < words)
        throw TFMFormatError("the tables run past the end of the file", uint64_t(data.size()));

    TFMTables tab;
    tab.bc = t.bc;
    tab.ec = t.ec;
    tab.lh = t.lh;
    tab.headerOffset = headerOffset;
    tab.heightOffs = t.nw;
    tab.depthOffs = t.nw + t.nh;
    tab.italicOffs = t.nw + t.nh + t.nd;
    const uint64_t infoStart = headerOffset + 4 * uint64_t(t.lh);
    tab.charInfos.resize(nc);
    for (uint64_t i = 0; i < nc; ++i) {
        const uint64_t off = infoStart + 4 * i;
        const auto* p = reinterpret_cast<const uint8_t*>(data.constData()) + off;
        SCharInfoRec r{p[0], uint8_t(p[1] >> 4), uint8_t(p[1] & 15), uint8_t(p[2] >> 2)};
        // An index beyond its table would read another table, or past the file.
        if (r.widthIndex >= t.nw || r.heightIndex >= t.nh || r.depthIndex >= t.nd || r.italicIndex >= t.ni)
            throw TFMFormatError("a char_info index lies outside its table", off);
        tab.charInfos[i] = r;
    }
    const uint64_t sizeStart = infoStart + 4 * nc;
    tab.sizes.resize(nSizes);
    for (uint64_t j = 0; j < nSizes; ++j)
        tab.sizes[j] = wordAt(data, sizeStart + 4 * j) / kFixWordUnit;
    for (int j = 0; j < t.nh; ++j)
        tab.maxHeight = std::max(tab.maxHeight, tab.sizes[size_t(tab.heightOffs + j)]);
    for (int j = 0; j < t.nd; ++j)
        tab.maxDepth = std::max(tab.maxDepth, tab.sizes[size_t(tab.depthOffs + j)]);
    const uint64_t paramStart = sizeStart + 4 * (nSizes + uint64_t(t.nl) + t.nk + t.ne);
    if (t.np >= 1)
        tab.slant = wordAt(data, paramStart) / kFixWordUnit;
    return tab;
}

}  // namespace

// ---- ByteCursor

uint32_t ByteCursor::readUnsigned(int bytes)
{
    if (!has(uint64_t(bytes)))
        fail("the data ends inside a number");
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v = v << 8 | uint8_t(mData[qsizetype(mPos++)]);
    return v;
}

int32_t ByteCursor::readSigned(int bytes)
{
    const uint32_t u = readUnsigned(bytes);
    if (bytes >= 4)
        return int32_t(u);
    const uint32_t sign = 1u << (8 * bytes - 1);
    return int32_t(u ^ sign) - int32_t(sign);
}

QByteArray ByteCursor::readBytes(uint64_t n)
{
    if (!has(n))
        fail("the data ends inside a block");
    QByteArray out = mData.mid(qsizetype(mPos), qsizetype(n));
    mPos += n;
    return out;
}

void ByteCursor::skip(uint64_t n)
{
    if (!has(n))
        fail("the data ends inside a skipped block");
    mPos += n;
}

void ByteCursor::fail(const char* what) const
{
    throw std::runtime_error(what);
}

// ---- TFM and JFM

bool isJTFMSign(uint16_t sign)
{
    return sign == 11 || sign == 9;
}

uint16_t readTFMSign(const QByteArray& data)
{
    if (data.size() < 2)
        return 0;
    return uint16_t(uint8_t(data[0]) << 8 | uint8_t(data[1]));
}

bool isValidTFM(const QByteArray& data)
{
    if (data.size() < 24)
        return false;
    const STFMTop t = readTop(data, 0);
    if (t.lf < 0 || uint64_t(data.size()) < 4 * uint64_t(t.lf))
        return false;
    const int64_t sum =
        6 + int64_t(t.lh) + (int64_t(t.ec) - int64_t(t.bc) + 1) + t.nw + t.nh + t.nd + t.ni + t.nl + t.nk + t.ne + t.np;
    return sum == t.lf;
}

TFMTables parseTFM(const QByteArray& data)
{
    if (!isValidTFM(data))
        throw TFMFormatError("the lengths disagree with the file", 0);
    return fillTables(data, readTop(data, 0), 24);
}

// id (11 horizontal, 9 vertical), nt, then the twelve length words at 4; the header (lh words)
// at 28; nt char_type words (code 16 bits, type 16 bits) after it; then char_info, widths and
// the other tables as in a TFM. Seen from 28 + 4nt, the tables lie where a TFM has them.
TFMTables parseJFM(const QByteArray& data)
{
    TFMCursor in(data);
    if (!in.has(28))
        in.fail("the JFM is shorter than its length words");
    const uint16_t id = uint16_t(in.readUnsigned(2));
    if (!isJTFMSign(id))
        throw TFMFormatError("not a JFM", 0);
    const uint16_t nt = uint16_t(in.readUnsigned(2));
    const STFMTop t = readTop(data, 4);
    const uint64_t typesStart = 28 + 4 * uint64_t(t.lh);
    if (uint64_t(data.size()) < typesStart || (uint64_t(data.size()) - typesStart) / 4 < nt)
        throw TFMFormatError("the char_type table runs past the end of the file", uint64_t(data.size()));
    TFMTables tab = fillTables(data, t, 28 + 4 * uint64_t(nt));
    if (t.np < 6)
        throw TFMFormatError("the JFM has no quad parameter", tab.headerOffset);
    const uint64_t nc = tab.charInfos.size();
    const uint64_t paramStart =
        tab.headerOffset + 4 * (uint64_t(t.lh) + nc + tab.sizes.size() + uint64_t(t.nl) + t.nk + t.ne);
    tab.sizeFactor = wordAt(data, paramStart + 20) / kFixWordUnit;
    tab.kanjiTypes.resize(nt);
    for (uint64_t i = 0; i < nt; ++i) {
        const uint64_t off = typesStart + 4 * i;
        const auto* p = reinterpret_cast<const uint8_t*>(data.constData()) + off;
        SJTypeInfoRec r{uint16_t(p[0] << 8 | p[1]), uint16_t(p[2] << 8 | p[3])};
        // The type indexes the char_info array directly.
        if (r.type >= nc)
            throw TFMFormatError("a char type lies outside the char_info table", off);
        tab.kanjiTypes[i] = r;
    }
    return tab;
}

// Header words 2..11: coding scheme (length byte + 39), 12..16: family (length byte + 19),
// byte 95: face. With lh >= 19 and 0xDEADFACE at 96: N at 100, N item lengths at 104, then the
// items, each padded to 4 bytes; item 1 (else 0) the Macintosh font name, item 5 a VF.
TexturesHeader parseTexturesHeader(const QByteArray& data, const TFMTables& tables)
{
    TexturesHeader h;
    const uint64_t headerEnd = tables.headerOffset + 4 * uint64_t(tables.lh);
    auto pascalAt = [&](uint64_t off, uint64_t maxLen) {
        if (off >= headerEnd)
            return QByteArray();
        const uint64_t len = std::min<uint64_t>(uint8_t(data[qsizetype(off)]), maxLen);
        if (off + 1 + len > headerEnd)
            return QByteArray();
        return data.mid(qsizetype(off + 1), qsizetype(len));
    };
    if (tables.lh >= 18)
        h.face = uint8_t(data[95]);
    if (tables.lh == 18) {
        h.macFontName = pascalAt(32, 39);
        if (h.macFontName.isEmpty())
            h.macFontName = pascalAt(72, 19);
    } else if (tables.lh >= 19 && uint32_t(wordAt(data, 96)) == 0xDEADFACE) {
        if (headerEnd < 104)
            throw TFMFormatError("the trailer is cut short", 100);
        const uint32_t n = uint32_t(wordAt(data, 100));
        if (n > (headerEnd - 104) / 4)
            throw TFMFormatError("the trailer has more items than room", 100);
        std::vector<QByteArray> items;
        uint64_t pos = 104 + 4 * uint64_t(n);
        for (uint32_t i = 0; i < n; ++i) {
            const uint64_t len = uint32_t(wordAt(data, 104 + 4 * uint64_t(i)));
            if (len > headerEnd - pos)
                throw TFMFormatError("a trailer item runs past the header", 104 + 4 * uint64_t(i));
            items.push_back(data.mid(qsizetype(pos), qsizetype(len)));
            pos += (len + 3) & ~uint64_t(3);
            pos = std::min(pos, headerEnd);
        }
        auto pascalItem = [](const QByteArray& item) {
            if (item.isEmpty())
                return QByteArray();
            const int len = std::min<int>(uint8_t(item[0]), int(item.size()) - 1);
            return item.mid(1, len);
        };
        if (items.size() > 1 && !items[1].isEmpty())
            h.macFontName = pascalItem(items[1]);
        else if (!items.empty())
            h.macFontName = pascalItem(items[0]);
        if (items.size() > 5)
            h.vfItem = items[5];
    }
    return h;
}

// ---- VF

// fnt_def1..4: k[1..4], c[4], s[4], d[4], a[1], l[1], n[a+l].
VFFontDef readFontDef(ByteCursor& in, int opcode)
{
    VFFontDef def;
    const int kBytes = opcode - 242;
    def.localID = kBytes == 4 ? in.readSigned(4) : int32_t(in.readUnsigned(kBytes));
    in.skip(4);
    def.scale = in.readSigned(4) / 65536.0;
    in.skip(4);
    const uint32_t a = in.readUnsigned(1);
    const uint32_t l = in.readUnsigned(1);
    def.name = in.readBytes(a + l);
    return def;
}

QByteArray trivialVFPacket(uint32_t code)
{
    QByteArray p;
    if (code < 128) {
        p.append(char(code));
    } else if (code < 256) {
        p.append(char(128));
        p.append(char(code));
    } else {
        p.append(char(129));
        p.append(char((code >> 8) & 0xFF));
        p.append(char(code & 0xFF));
    }
    return p;
}

namespace {

// Whether the packet's bytes are those of trivialVFPacket(code).
bool isTrivialVFPacket(const char* packet, int64_t length, uint32_t code)
{
    const auto* p = reinterpret_cast<const uint8_t*>(packet);
    if (code < 128)
        return length == 1 && p[0] == code;
    if (code < 256)
        return length == 2 && p[0] == 128 && p[1] == code;
    return length == 3 && p[0] == 129 && p[1] == ((code >> 8) & 0xFF) && p[2] == (code & 0xFF);
}

}  // namespace

// pre 247, id 202, k[1], comment[k], cs[4], ds[4]; fnt_defs; packets: short pl<242 cc[1]
// tfm[3] dvi[pl] or long 242 pl[4] cc[4] tfm[4] dvi[pl]; post 248.
VFProgram parseVF(const QByteArray& data)
{
    VFCursor in(data);
    VFProgram vf;
    if (in.readUnsigned(1) != 247)
        throw VFFormatError("no VF preamble", 0);
    if (in.readUnsigned(1) != 202)
        throw VFFormatError("not a VF identification", 1);
    in.skip(in.readUnsigned(1));
    in.skip(8);
    // The codes come in rising order in the files the TeX tools write: a set of them is made
    // only when one comes out of order.
    std::unordered_set<uint32_t> seen;
    bool rising = true;
    const auto isNew = [&](uint32_t cc) {
        if (rising) {
            if (vf.definedCodes.empty() || cc > vf.definedCodes.back())
                return true;
            rising = false;
            seen.insert(vf.definedCodes.begin(), vf.definedCodes.end());
        }
        return seen.insert(cc).second;
    };
    const char* const bytes = data.constData();
    uint32_t op = in.readUnsigned(1);
    while (op >= 243 && op <= 246) {
        vf.fonts.push_back(readFontDef(in, int(op)));
        if (in.atEnd())
            throw VFFormatError("the data ends after a font definition", in.pos());
        op = in.readUnsigned(1);
    }
    while (op < 243) {
        const uint64_t start = in.pos() - 1;
        int64_t pl;
        uint32_t cc;
        if (op == 242 && in.has(12)) {
            // The long form that the Japanese virtual fonts use for each of their thousands of
            // characters: its three words read in one go.
            pl = wordAt(data, in.pos());
            cc = uint32_t(wordAt(data, in.pos() + 4));
            in.skip(12);
        } else if (op == 242) {
            pl = in.readSigned(4);
            cc = in.readUnsigned(4);
            in.skip(4);
        } else {
            pl = op;
            cc = in.readUnsigned(1);
            in.skip(3);
        }
        if (pl < 0 || !in.has(uint64_t(pl)))
            throw VFFormatError("a packet runs past the end of the data", start);
        // Packets out of code order are kept; of two for the same code the first counts.
        if (isNew(cc)) {
            vf.definedCodes.push_back(cc);
            if (!isTrivialVFPacket(bytes + in.pos(), pl, cc))
                vf.packets.emplace(cc, QByteArray(bytes + in.pos(), qsizetype(pl)));
        }
        in.skip(uint64_t(pl));
        if (in.atEnd())
            return vf;
        op = in.readUnsigned(1);
    }
    vf.endedAtPost = op == 248;
    return vf;
}
