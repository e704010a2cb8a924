// Text files of the editor: the record a document (or a book entry, a job, a script source)
// keeps for its file, reading a file into attributed text (the encoding from the stored
// settings, the file type, old resources or detection; line ends normalised to LF) and writing
// it back in its encoding and line ends through the safe save, with the creator code and the
// stored settings in the resource fork.
#pragma once

#include "ZAttrString.h"
#include "ZBFileRef.h"
#include "ZBText.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

class PlistDict;
class ZBBiFont;
class ZBEncoding;
using ZBBiFontPtr = std::shared_ptr<const ZBBiFont>;

struct ZMorvFile {
    ZBFileRefPtr fileRef;
    bool hasResFork = false;
    bool inUntitledFolder = false;
    bool deleteOnRelease = false;
};

// Line-end kinds.
enum : uint8_t { kEOLTypeCR = 1, kEOLTypeLF = 2, kEOLTypeCRLF = 3 };

// Read flags.
enum : uint8_t {
    kReadGivenEncoding = 1,    // use the caller's encoding
    kReadWithReplacement = 2,  // with it, decode anyway with replacement characters
    kReadUnicodeOrder = 4,     // with it, take a 16- or 32-bit form's byte order from the data
};

inline constexpr uint32_t kCreatorMorvane = 0x6D52766E;  // 'mRvn'

// A text value that becomes attributed in the document defaults' font pair.
class ZBXText : public ZBText {
public:
    ZBXText() = default;
    explicit ZBXText(const ZBText& text) : ZBText(text) {}
    void makeAttributed();
};

void initDocFile(ZMorvFile* record, const ZBFileRefPtr& fileRef);
// False when the file cannot be made in the untitled folder.
bool initUntitledDocFile(ZMorvFile* record, const QString& name);
void setDocFileRef(ZMorvFile* record, const ZBFileRefPtr& fileRef);
void releaseDocFile(ZMorvFile* record);
bool deleteDocFileWithCompanions(const ZBFileRefPtr& fileRef);

// The text of the file, none when it could not be decoded with the given encoding (flag 1
// without flag 2). Throws "File.Read" when the file cannot be read. Every output is optional;
// outLatin1Fallback tells that no encoding decoded the file and its bytes were taken as
// ISO Latin-1 one by one (such a text is kept exactly as read, so that it saves back unchanged).
std::optional<ZAttrString> readDocFileText(ZMorvFile* record, uint8_t* outLineEnd, const ZBEncoding** inOutEncoding,
                                           ZBBiFontPtr* outBiFont, bool* outIsMonoStyled, uint8_t flags,
                                           bool* outLatin1Fallback = nullptr);
// False when the text cannot be written in the encoding (nothing is written then); file
// errors are thrown.
bool writeDocFileText(ZMorvFile* record, const ZAttrString& text, uint8_t lineEnd, const ZBEncoding* encoding,
                      const ZBBiFont* biFont, bool isMonoStyled, bool backupsGraphicsLocs);
// Converts every line end of the text to the kind; the kind the text used most before.
uint8_t normalizeLineEnds(ZBText* text, uint8_t lineEnd);
// The same on a plain string.
uint8_t normalizeLineEndsOfString(QString* text, uint8_t lineEnd);

void writeDocFileData(const ZBFileRefPtr& fileRef, const QByteArray& data);
void setDocFileCreator(ZMorvFile* record);

const ZBEncoding* encodingOfDocFile(const ZBFileRefPtr& fileRef, bool useResFork, const QByteArray& data);
const ZBEncoding* complexTypeOfFile(const ZBFileRefPtr& fileRef);
std::optional<ZBText> decodeDocFileData(const ZBFileRefPtr& fileRef, bool useResFork, const QByteArray& data,
                                        const ZBEncoding** inOutEncoding, const PlistDict* stylePlist,
                                        bool* outIsMonoStyled, uint8_t flags);
std::optional<ZBText> textWithStylePlist(const std::optional<QString>& string, const PlistDict& stylePlist,
                                         const ZBFileRefPtr& fileRef, bool* outIsMonoStyled);

// Inside an open resource file.
bool readResourceBytes(void* buffer, int length, uint32_t type, int16_t id);
std::optional<QByteArray> resourceDataOrFirst(uint32_t type);
int64_t countOccurrencesOfString(const QString& string, const QString& target, int64_t limit);
