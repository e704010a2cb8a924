// The byte layer of TeX's font metric formats: TFM, pTeX's JFM, the TFM resources of Textures
// and VF. These functions only check and decode bytes; the metric objects above them decide
// what a refused file means. Every length and index is checked against the data before use;
// a structural fault throws the format's error with the byte offset where it was found.
#pragma once

#include <QByteArray>

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

class TFMFormatError : public std::runtime_error {
public:
    TFMFormatError(const std::string& what, uint64_t offset) : std::runtime_error(what), mOffset(offset) {}
    uint64_t offset() const { return mOffset; }

private:
    uint64_t mOffset;
};

class VFFormatError : public std::runtime_error {
public:
    VFFormatError(const std::string& what, uint64_t offset) : std::runtime_error(what), mOffset(offset) {}
    uint64_t offset() const { return mOffset; }

private:
    uint64_t mOffset;
};

// Big-endian reads over a byte block; reading past the end throws through `fail`.
class ByteCursor {
public:
    ByteCursor(const QByteArray& data, uint64_t pos = 0) : mData(data), mPos(pos) {}
    uint64_t pos() const { return mPos; }
    uint64_t size() const { return uint64_t(mData.size()); }
    bool atEnd() const { return mPos >= size(); }
    uint64_t remaining() const { return atEnd() ? 0 : size() - mPos; }
    // false when fewer than n bytes remain.
    bool has(uint64_t n) const { return remaining() >= n; }
    uint32_t readUnsigned(int bytes);
    int32_t readSigned(int bytes);
    QByteArray readBytes(uint64_t n);
    void skip(uint64_t n);
    [[noreturn]] virtual void fail(const char* what) const;
    virtual ~ByteCursor() = default;

protected:
    const QByteArray& mData;
    uint64_t mPos;
};

struct SCharInfoRec {
    uint8_t widthIndex = 0;
    uint8_t heightIndex = 0;
    uint8_t depthIndex = 0;
    uint8_t italicIndex = 0;
};

struct SJTypeInfoRec {
    uint16_t code = 0;
    uint16_t type = 0;
};

// The twelve length words and the first two header words.
struct STFMTop {
    int16_t lf = 0;
    uint16_t lh = 0, bc = 0, ec = 0;
    int16_t nw = 0, nh = 0, nd = 0, ni = 0, nl = 0, nk = 0, ne = 0, np = 0;
    int32_t checksum = 0, designSize = 0;
};

// What the metric objects keep of a TFM or JFM: values as fractions of the design size.
struct TFMTables {
    uint16_t bc = 0, ec = 0;
    std::vector<SCharInfoRec> charInfos;  // one per code bc..ec (per char type of a JFM)
    std::vector<double> sizes;            // widths, heights, depths, italics
    int heightOffs = 0, depthOffs = 0, italicOffs = 0;
    double maxHeight = 0, maxDepth = 0, slant = 0;
    double sizeFactor = 1.0;  // a JFM's quad
    std::vector<SJTypeInfoRec> kanjiTypes;
    uint16_t lh = 0;
    uint64_t headerOffset = 0;  // byte offset of the header
};

// The first 16-bit word: 11 or 9 marks a JFM.
bool isJTFMSign(uint16_t sign);
uint16_t readTFMSign(const QByteArray& data);  // 0 when shorter than 2 bytes

// lf and the data length agree, the lengths add up to lf.
bool isValidTFM(const QByteArray& data);
TFMTables parseTFM(const QByteArray& data);
TFMTables parseJFM(const QByteArray& data);

// What a Textures TFM header names.
struct TexturesHeader {
    QByteArray macFontName;  // raw bytes (code page 932), empty when none
    uint8_t face = 0;
    QByteArray vfItem;  // item 5 of the trailer, empty when none
};
TexturesHeader parseTexturesHeader(const QByteArray& data, const TFMTables& tables);

struct VFFontDef {
    int32_t localID = 0;
    QByteArray name;   // area and name, as stored
    double scale = 0;  // s * 2^-16
};
struct VFProgram {
    std::vector<VFFontDef> fonts;
    std::vector<uint32_t> definedCodes;      // in file order
    std::map<uint32_t, QByteArray> packets;  // only packets that are not trivial
    bool endedAtPost = false;
};
// Reads a DVI-style font definition after its opcode (243..246).
VFFontDef readFontDef(ByteCursor& in, int opcode);
// The trivial packet of a code: the code set in local font 0.
QByteArray trivialVFPacket(uint32_t code);
VFProgram parseVF(const QByteArray& data);
