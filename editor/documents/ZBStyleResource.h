// Classic styled text: bytes in a Mac encoding with the 'styl' style scrap beside them (one
// element per byte run: font number, which also tells the script, face, size and colour), and
// the legacy style records older versions wrote.
#pragma once

#include "ZBText.h"

#include <QByteArray>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class PlistObject;
class ZBFileRef;
class ZBQDAttributes;
class ZColor;

// The 'styl' record in host order: a 16-bit count, then 20-byte elements.
constexpr int kStylElementSize = 20;
struct ScrpSTElement {
    int32_t start = 0;
    int16_t height = 0;
    int16_t ascent = 0;
    int16_t font = 0;
    uint8_t face = 0;
    int16_t size = 0;
    uint16_t red = 0, green = 0, blue = 0;
    bool operator==(const ScrpSTElement&) const = default;
};
// Valid: at least 20 bytes and exactly 2 more than a whole number of elements.
bool isValidStylData(const QByteArray& styl);
// The elements by the record's length (the count field is not trusted).
std::vector<ScrpSTElement> stylElements(const QByteArray& styl);
QByteArray stylDataWithElements(const std::vector<ScrpSTElement>& elements);

struct SQDStyle_Run {
    int64_t offset;
    int64_t styleIndex;
    uint32_t textEncoding;
};

struct RGBColor48 {
    uint16_t red, green, blue;
    bool operator==(const RGBColor48&) const = default;
};

class ZQDColorCache {
public:
    // None for the kind's default (black for a character colour, white otherwise).
    std::shared_ptr<const ZColor> colorForRGB(RGBColor48 rgb, bool charColor);

private:
    std::vector<RGBColor48> mRGBs;
    std::vector<std::shared_ptr<const ZColor>> mColors;
};

// The next old graphics record with the byte offset it stands at; false when there is none.
using ZGraphicsRecordSource = std::function<bool(int64_t* offset, std::shared_ptr<const PlistObject>* attachment)>;

// The text as classic bytes and its 'styl' record. The encoding 0xFFFF is the multi-script
// classic type; 0x420 counts as Mac Japanese. False without bytes when a run cannot be
// encoded, and false with the bytes but no 'styl' when an encoding has no font number.
bool macStyledBytesFromText(const ZAttrString& text, ZRange range, uint32_t encoding, bool monoStyled,
                            QByteArray* outBytes, QByteArray* outStyl);
// The same from the style model of that range (all styles, the defaults' base size), for a
// writer that needs the model for the settings too.
bool macStyledBytesFromText(const ZAttrString& text, ZRange range, uint32_t encoding, const ZBQDAttributes& model,
                            QByteArray* outBytes, QByteArray* outStyl);
std::optional<ZBText> styledTextFromMacBytes(const QByteArray& bytes, const QByteArray* styl,
                                             const QByteArray* colorRecords, const ZGraphicsRecordSource& graphics,
                                             const QByteArray* fish, int16_t storedBaseSize, const ZBFileRef* doc,
                                             uint32_t* inOutEncoding);
std::optional<QString> stringFromMacBytes(const char* bytes, int64_t length, uint32_t encoding);
bool uniformStylFont(const QByteArray& styl, int16_t* outFont);

// The old font-script table ('FISH'): a 16-byte header whose third word is the count, then
// records with the font number at 0 and the encoding at 4. Records were written 20 and 24
// bytes long; both are read.
using ZFontEncodingTable = std::map<int16_t, uint32_t>;
std::optional<ZFontEncodingTable> fontEncodingTableFromData(const QByteArray& data);
// The table in host order with 24-byte records.
QByteArray fontEncodingTableData(const ZFontEncodingTable& table);
uint32_t encodingOfFontNumber(const ZFontEncodingTable* table, int16_t font);

// Unicode text with the legacy run and style records: the plain text, without styles.
ZBText textWithLegacyStyleRecords(const QString& string, const QByteArray* runData, const QByteArray* styleData,
                                  const ZBFileRef* doc);
