/*
 * Turns the test structures into the bytes of TFM, JFM and VF files, with every number high byte
 * first. The two metric writers share the same parts: the length words, the header, then the
 * character and dimension tables, with the JFM fields put before and between them. Lengths are
 * counted from the vectors unless an override is set, and an override changes only the stored
 * number, not the data behind it. Nothing is validated, which lets a test write a file that
 * contradicts itself.
 */
#include "MetricsWriter.h"

namespace {

// Writes the lowest bytes of v and drops the rest, so a negative number cast to unsigned keeps its
// two's complement form: -1 in two bytes is FF FF.
void put(QByteArray& out, uint32_t v, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out.append(char((v >> (8 * i)) & 0xFF));
}

QByteArray header(const TestTFM& t)
{
    QByteArray header;
    put(header, 0x12345678, 4);
    put(header, 10 << 20, 4);
    // Pads the header to lh words; the truncation after it handles an lh below two, where the
    // checksum and design size do not fit.
    while (header.size() < 4 * t.lh)
        header.append(char(0));
    header.truncate(4 * t.lh);
    for (size_t i = 0; i < t.headerBytes.size() && i < size_t(header.size()); ++i)
        header[qsizetype(i)] = char(t.headerBytes[i]);
    return header;
}

// char_info and the tables after the header.
QByteArray tables(const TestTFM& t)
{
    QByteArray b;
    for (const TestCharInfo& c : t.chars) {
        b.append(char(c.width));
        // Height and depth indices share one byte: height 15 with depth 0 gives F0. The italic
        // index is shifted by two to leave the tag bits zero.
        b.append(char(c.height << 4 | (c.depth & 15)));
        b.append(char(c.italic << 2));
        b.append(char(0));
    }
    for (const auto* table : {&t.widths, &t.heights, &t.depths, &t.italics})
        for (int32_t v : *table)
            put(b, uint32_t(v), 4);
    for (int i = 0; i < t.nl; ++i)
        put(b, 0, 4);
    for (int32_t p : t.params)
        put(b, uint32_t(p), 4);
    return b;
}

QByteArray lengths(const TestTFM& t, int extraWords)
{
    QByteArray out;
    const int nc = int(t.chars.size());
    const int16_t nw = t.nwOverride ? *t.nwOverride : int16_t(t.widths.size());
    // The real table sizes are counted even when nwOverride is set. The default TFM gives 6 + 2 +
    // 2 + 6 + 0 + 6 = 22 words.
    const int lf = extraWords + t.lh + nc +
                   int(t.widths.size() + t.heights.size() + t.depths.size() + t.italics.size()) + t.nl +
                   int(t.params.size());
    put(out, uint32_t(t.lfOverride ? *t.lfOverride : lf), 2);
    put(out, t.lh, 2);
    put(out, t.bc, 2);
    put(out, t.ec, 2);
    put(out, uint32_t(uint16_t(nw)), 2);
    put(out, uint32_t(t.heights.size()), 2);
    put(out, uint32_t(t.depths.size()), 2);
    put(out, uint32_t(t.italics.size()), 2);
    put(out, t.nl, 2);
    put(out, 0, 2);
    put(out, 0, 2);
    put(out, uint32_t(t.params.size()), 2);
    return out;
}

}  // namespace

QByteArray writeTFM(const TestTFM& t)
{
    return lengths(t, 6) + header(t) + tables(t);
}

QByteArray writeJFM(const TestTFM& t)
{
    QByteArray out;
    put(out, t.jfmId, 2);
    put(out, uint32_t(t.charTypes.size()), 2);
    // A JFM has one more word for the id and the type count, and one word for each character type.
    out += lengths(t, 7 + int(t.charTypes.size()));
    out += header(t);
    for (const auto& [code, type] : t.charTypes) {
        put(out, code, 2);
        put(out, type, 2);
    }
    return out + tables(t);
}

QByteArray writeVF(const std::vector<TestVFFont>& fonts, const std::vector<TestVFPacket>& packets, bool post)
{
    QByteArray out;
    out.append(char(247));
    out.append(char(202));
    out.append(char(4));
    out += "test";
    put(out, 0, 4);
    put(out, 10 << 20, 4);
    for (const TestVFFont& f : fonts) {
        out.append(char(243));
        put(out, uint32_t(f.id), 1);
        put(out, 0, 4);
        put(out, uint32_t(f.scale), 4);
        put(out, 10 << 20, 4);
        out.append(char(0));
        out.append(char(f.name.size()));
        out += f.name;
    }
    for (const TestVFPacket& p : packets) {
        const int32_t pl = p.plOverride ? *p.plOverride : int32_t(p.dvi.size());
        // The first byte of a short packet is its length, and 242 marks a long one, so 241 is the
        // greatest short length. Codes above 255 do not fit the short form's single byte.
        if (p.longForm || p.code > 255 || pl > 241) {
            out.append(char(242));
            put(out, uint32_t(pl), 4);
            put(out, p.code, 4);
            put(out, 0, 4);
        } else {
            out.append(char(pl));
            out.append(char(p.code));
            put(out, 0, 3);
        }
        out += p.dvi;
    }
    if (post)
        out.append(char(248));
    return out;
}
