// The old forms in which earlier versions stored graphics: the graphics record (108, 192 or
// 200 bytes and more), the chunk stream that carried them ('SOUP' and the `mRvP` items of
// 'WEst'), and the conversion of the legacy resources of old styled files ('SOUP', 'WEst',
// 'FISH', 'kStB') from their big-endian form to host order.
#pragma once

#include "ZBTeXDocument.h"

#include <QByteArray>

#include <cstdint>
#include <optional>

inline constexpr uint32_t kGraphicsChunkType = 0x6D527650;  // 'mRvP'

// The bytes are in host order. False, with nothing filled, below 108 bytes. The resolution of
// the record is left as it is; `fileRecord` gets the 70-byte record of the file's volume, folder
// and name, `alias` the alias data when the record carries a complete one.
bool parseGraphicsSoupRecord(const char* record, int64_t length, SGraphicsInfo* info, QByteArray* fileRecord,
                             QByteArray* alias);

// A cursor over a chunk stream: the bytes that remain.
struct ZSoupCursor {
    const char* bytes = nullptr;
    int64_t length = 0;
};
// The next chunk: its text position in `position` (-1 at the end), and for a graphics chunk its
// record. The cursor is emptied when no whole chunk remains.
std::optional<std::pair<const char*, int64_t>> nextGraphicsSoupChunk(ZSoupCursor* cursor, int64_t* position);

// The default record, 200 bytes: zeros but the scales (1000 thousandths, 1.0).
void initGraphicsSoupRecordDefault(char record[200]);

std::optional<QByteArray> swapLegacyDocRecord(const QByteArray& soup);
bool swapGraphicsSoupRecord(char* record, int64_t length);
std::optional<QByteArray> swapWEstResource(const QByteArray& data);
bool swapWEstItem(char** cursor, const char* end);
// 'FISH' records are 24 bytes, the length the font-script reader steps by first (it takes
// 20-byte records when the data has exactly that length).
std::optional<QByteArray> swapFISHResource(const QByteArray& data);
std::optional<QByteArray> swapKStBResource(const QByteArray& data);
