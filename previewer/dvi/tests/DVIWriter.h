// Writes small DVI files for the tests: a preamble, pages of given bodies, a postamble with
// font definitions and the trailer, with the pointers right unless a test breaks them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

// The bytes of a followed by those of b.
inline Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct SFontDef {
    uint32_t number;
    std::string name;
    int32_t scaled = 10 << 16;
};

struct DVIWriter {
    std::vector<Bytes> bodies;  // between bop and eop
    std::vector<int32_t> count0s;
    std::vector<SFontDef> fonts;
    int32_t mag = 1000;
    int32_t l = 682 << 16;
    int32_t u = 469 << 16;
    uint8_t id = 2;
    int trailing = 4;  // 223 bytes

    // Offsets of each bop and of the postamble, filled by bytes().
    std::vector<uint64_t> bops;
    uint64_t post = 0;

    // Big-endian in `width` bytes; the bytes above the value's eight are zero (a shift past
    // 64 bits is undefined).
    static void put(Bytes& b, uint64_t v, int width)
    {
        for (int i = width - 1; i >= 0; --i)
            b.push_back(i < 8 ? uint8_t(v >> (8 * i)) : uint8_t(0));
    }

    void addPage(int32_t count0, Bytes body)
    {
        count0s.push_back(count0);
        bodies.push_back(std::move(body));
    }

    static void fontDef(Bytes& b, const SFontDef& f)
    {
        b.push_back(243);
        put(b, f.number, 1);
        put(b, 0, 4);
        put(b, uint32_t(f.scaled), 4);
        put(b, 10 << 16, 4);
        b.push_back(0);
        b.push_back(uint8_t(f.name.size()));
        b.insert(b.end(), f.name.begin(), f.name.end());
    }

    Bytes bytes()
    {
        Bytes b{247, id};
        put(b, 25400000, 4);
        put(b, 473628672, 4);
        put(b, uint32_t(mag), 4);
        b.push_back(0);
        bops.clear();
        int64_t previous = -1;
        for (size_t i = 0; i < bodies.size(); ++i) {
            bops.push_back(b.size());
            b.push_back(139);
            put(b, uint32_t(count0s[i]), 4);
            put(b, 0, 36);
            put(b, uint32_t(int32_t(previous)), 4);
            previous = int64_t(bops.back());
            if (i == 0)
                for (const SFontDef& f : fonts)
                    fontDef(b, f);
            b.insert(b.end(), bodies[i].begin(), bodies[i].end());
            b.push_back(140);
        }
        post = b.size();
        b.push_back(248);
        put(b, uint32_t(int32_t(previous)), 4);
        put(b, 25400000, 4);
        put(b, 473628672, 4);
        put(b, uint32_t(mag), 4);
        put(b, uint32_t(l), 4);
        put(b, uint32_t(u), 4);
        put(b, 10, 2);
        put(b, bodies.size(), 2);
        for (const SFontDef& f : fonts)
            fontDef(b, f);
        b.push_back(249);
        put(b, post, 4);
        b.push_back(id);
        b.insert(b.end(), size_t(trailing), 223);
        return b;
    }
};
