/*
 * Builds and sends Apple events, reads values out of their descriptors, finds running programs and
 * renders descriptors as readable text. Sending and process queries go through the shared ZAEBus,
 * and no state is kept here. Typed reads pass through descDataAsType, which coerces only when the
 * type differs. Files are written as alias descriptors by aliasDescForFileRef and read back as
 * local file URLs by fileURLFromDesc. Failure is reported as false, a null reference, an empty
 * optional or a null string.
 */
#include "ZBAEHelpers.h"

#include "AEBus.h"
#include "EncodingDetection.h"
#include "ZPlistHelpers.h"

#include <cstring>

void initNullDesc(AEDesc* desc)
{
    if (desc)
        *desc = AEDesc();
}

// Leaves a null descriptor behind, as initNullDesc does, so the variable can be used again.
void disposeDesc(AEDesc* desc)
{
    if (desc)
        *desc = AEDesc();
}

// Addresses the event by signature without looking for a running program, unlike
// createAppleEventToApplication, which fails when it finds none.
bool createAppleEventToSignature(FourCharCode signature, AEEventClass eventClass, AEEventID eventID, AEDesc* outEvent)
{
    if (!outEvent)
        return false;
    *outEvent = AEDesc::event(eventClass, eventID, AEDesc::fromCode(aetype::Signature, signature));
    return true;
}

bool createAppleEventToApplication(const ZBFileRef& application, AEEventClass eventClass, AEEventID eventID,
                                   AEDesc* outEvent)
{
    ZProcessSerial process = 0;
    if (!outEvent || !findProcessOfApplication(application, &process))
        return false;
    *outEvent = AEDesc::event(eventClass, eventID, AEDesc::fromProcess(process));
    return true;
}

bool findProcessOfApplication(const ZBFileRef& application, ZProcessSerial* outProcess)
{
    // The first running program whose file reference equals the application wins. When none does,
    // outProcess is left untouched.
    for (const AEProcessInfo& p : ZAEBus::shared().runningPrograms()) {
        ZBFileRefPtr ref = processBundleFileRef(p.pid, nullptr);
        if (ref && ref->isEqual(&application)) {
            if (outProcess)
                *outProcess = p.pid;
            return true;
        }
    }
    return false;
}

bool sendAppleEvent(const AEDesc& event, AEDesc* reply)
{
    // The reply pointer decides whether the call waits: with null the event is sent without asking
    // for a reply.
    const uint32_t mode =
        (reply ? aesendmode::WaitReply : aesendmode::NoReply) | aesendmode::CanInteract | aesendmode::CanSwitchLayer;
    return ZAEBus::shared().send(event, reply, mode, kAEDefaultTimeout) == 0;
}

// No reply is asked for, so true does not mean that the process has ended.
bool quitApplication(ZProcessSerial process)
{
    AEDesc event = AEDesc::event(fourCC("aevt"), fourCC("quit"), AEDesc::fromProcess(process));
    return ZAEBus::shared().send(event, nullptr, aesendmode::NoReply, kAEDefaultTimeout) == 0;
}

bool putParamPtr(AEDesc* event, AEKeyword key, DescType type, const void* data, size_t size)
{
    // Null data is accepted only with size 0, which makes an empty parameter.
    if (!event || (!data && size) || size > size_t(kMaxFlatDescSize))
        return false;
    return event->putParam(key, AEDesc(type, QByteArray(static_cast<const char*>(data), qsizetype(size))));
}

namespace {

bool copyCoerced(const AEDesc* item, DescType wanted, void* buffer, size_t bufferSize, size_t* actualSize)
{
    if (!item)
        return false;
    std::optional<QByteArray> data = descDataAsType(*item, wanted);
    if (!data)
        return false;
    // Set before the size check, so a caller whose buffer is too small still learns the size
    // needed. The buffer is not touched on failure.
    if (actualSize)
        *actualSize = size_t(data->size());
    // A cut value would read as another one.
    if (size_t(data->size()) > bufferSize || (!buffer && !data->isEmpty()))
        return false;
    // An empty value succeeds even with a null buffer, which must not reach memcpy.
    if (!data->isEmpty())
        std::memcpy(buffer, data->constData(), size_t(data->size()));
    return true;
}

}  // namespace

bool getParamPtr(const AEDesc& event, AEKeyword key, DescType wanted, void* buffer, size_t bufferSize,
                 size_t* actualSize)
{
    return copyCoerced(event.param(key), wanted, buffer, bufferSize, actualSize);
}

bool getAttributePtr(const AEDesc& event, AEKeyword key, DescType wanted, void* buffer, size_t bufferSize,
                     size_t* actualSize)
{
    return copyCoerced(event.attribute(key), wanted, buffer, bufferSize, actualSize);
}

bool putFileParam(AEDesc* event, AEKeyword key, const ZBFileRef& file)
{
    AEDesc alias;
    return event && aliasDescForFileRef(file, &alias) && event->putParam(key, alias);
}

bool putTextParam(AEDesc* event, AEKeyword key, const QString& text)
{
    if (!event || text.isNull())
        return false;
    return event->putParam(key, AEDesc::fromUnicodeText(text));
}

// Writes eight bytes in host order whatever type is given, so even a descriptor typed SInt32 holds
// a 64-bit value. sourceLineFromParam relies on this.
bool putSourceLineParam(AEDesc& event, AEKeyword key, int64_t line, DescType type)
{
    QByteArray data(8, '\0');
    std::memcpy(data.data(), &line, 8);
    return event.putParam(key, AEDesc(type, data));
}

std::optional<int64_t> sourceLineFromParam(const AEDesc& event, AEKeyword key)
{
    const AEDesc* d = event.param(key);
    if (!d)
        return std::nullopt;
    if ((d->type() == aetype::SInt32 || d->type() == aetype::SInt64) && d->data().size() == 8) {
        int64_t v = 0;
        std::memcpy(&v, d->data().constData(), 8);
        return v;
    }
    return d->toInt64();
}

// Goes from path to file descriptor to alias. outDesc is assigned only once all steps have
// succeeded.
bool aliasDescForFileRef(const ZBFileRef& file, AEDesc* outDesc)
{
    if (!outDesc)
        return false;
    const QString path = file.filePath();
    if (path.isEmpty())
        return false;
    auto alias = coerceDesc(AEDesc::fromFilePath(path), aetype::Alias);
    if (!alias)
        return false;
    *outDesc = *alias;
    return true;
}

std::optional<AEDesc> aliasDescriptorForFileRef(const ZBFileRef& file)
{
    AEDesc d;
    if (!aliasDescForFileRef(file, &d))
        return std::nullopt;
    return d;
}

bool appendFileToList(AEDesc* list, const ZBFileRef& file)
{
    AEDesc alias;
    return list && aliasDescForFileRef(file, &alias) && list->append(alias);
}

std::optional<QUrl> fileURLFromDesc(const AEDesc& desc)
{
    std::optional<QByteArray> data = descDataAsType(desc, aetype::FileURL);
    if (!data)
        return std::nullopt;
    // Only a well-formed URL of a local file is accepted; other schemes give nothing.
    QUrl url(QString::fromUtf8(*data), QUrl::StrictMode);
    if (!url.isValid() || !url.isLocalFile())
        return std::nullopt;
    return url;
}

ZBFileRefPtr fileRefFromListItem(const AEDesc& list, int64_t index)
{
    // List items count from 1, as in the loops of describeDescriptor.
    const AEDesc* item = list.itemAt(index);
    if (!item)
        return nullptr;
    std::optional<QUrl> url = fileURLFromDesc(*item);
    if (!url)
        return nullptr;
    return ZBFileRef::fileRefWithURL(*url);
}

namespace {

QString decodeStrict(const QByteArray& data, CFStringEncoding enc)
{
    DecodeResult r = decodeBytes(data, enc, ConversionMode::Strict);
    // A null result means failure, so successfully decoded empty text is turned into an empty
    // string that is not null.
    return r.ok ? (r.text.isNull() ? QStringLiteral("") : r.text) : QString();
}

// UTF-16 behind its mark when it has one, else in the given order.
QString decodeUTF16(const QByteArray& data, CFStringEncoding withoutMark)
{
    // The mark is two bytes long and is cut off before decoding: FF FE 41 00 is read as
    // little-endian 41 00, which is "A".
    CFStringEncoding bom = unicodeEncodingFromBOM(data, 2);
    if (bom != 0)
        return decodeStrict(data.mid(2), bom);
    return decodeStrict(data, withoutMark);
}

}  // namespace

QString stringFromListItem(const AEDesc& list, int64_t index)
{
    const AEDesc* item = list.itemAt(index);
    if (!item)
        return QString();
    const QByteArray& data = item->data();
    switch (item->type()) {
    // The two explicit Unicode types return straight away. If their bytes do not decode, the
    // result is null and the coercion below is not tried.
    case aetype::UTF8: return decodeStrict(data, kCFStringEncodingUTF8);
    case aetype::UTF16External: return decodeUTF16(data, kCFStringEncodingUTF16);
    case aetype::Text: {
        // The Text type does not say which encoding it uses, so strict decoding is tried with DOS
        // Japanese, the default C string encoding and UTF-8. The first success wins, so the order
        // decides how bytes valid in several of them are read.
        QString s = decodeStrict(data, kCFStringEncodingDOSJapanese);
        if (!s.isNull())
            return s;
        CFStringEncoding def = defaultCStringCFEncoding();
        // Skips a default that has already been tried, is none or is not available.
        if (def != kCFStringEncodingDOSJapanese && def != kNoEncoding && isEncodingAvailable(def)) {
            s = decodeStrict(data, def);
            if (!s.isNull())
                return s;
        }
        s = decodeStrict(data, kCFStringEncodingUTF8);
        if (!s.isNull())
            return s;
        break;
    }
    default: break;
    }
    // Reached by other types and by Text that no encoding could decode.
    std::optional<QByteArray> utxt = descDataAsType(*item, aetype::UnicodeText);
    if (!utxt)
        return QString();
    return decodeUTF16(*utxt, kCFStringEncodingUTF16LE);
}

std::optional<QByteArray> descDataAsType(const AEDesc& desc, DescType type)
{
    // A wildcard or the descriptor's own type returns the bytes as they are, so no coercion can
    // fail or alter them.
    if (type == aetype::Wildcard || type == desc.type())
        return desc.data();
    std::optional<AEDesc> c = coerceDesc(desc, type);
    if (!c)
        return std::nullopt;
    return c->data();
}

ZBFileRefPtr findProcessBySignature(FourCharCode signature, ZProcessSerial* outProcess)
{
    for (const AEProcessInfo& p : ZAEBus::shared().runningPrograms()) {
        FourCharCode creator = 0;
        ZBFileRefPtr ref = processBundleFileRef(p.pid, &creator);
        if (ref && creator == signature) {
            if (outProcess)
                *outProcess = p.pid;
            return ref;
        }
    }
    return nullptr;
}

// Null when the bus does not know the process, in which case outCreator is not written.
ZBFileRefPtr processBundleFileRef(ZProcessSerial process, FourCharCode* outCreator)
{
    std::optional<AEProcessInfo> info = ZAEBus::shared().processInfo(process);
    if (!info)
        return nullptr;
    // The signature is converted to text and back; a missing one, or one that fails this, gives 0.
    if (outCreator) {
        uint32_t code = 0;
        *outCreator = info->signature && fourCharCodeFromString(fourCCString(info->signature), &code) ? code : 0;
    }
    // A program without a bundle is represented by its executable.
    return ZBFileRef::fileRefWithPath(info->bundlePath.isEmpty() ? info->executablePath : info->bundlePath);
}

bool bringProcessToFront(ZProcessSerial process, bool allWindows)
{
    return ZAEBus::shared().activateProcess(process, allWindows);
}

bool isFrontProcessCurrent()
{
    return ZAEBus::shared().isCurrentProcessFront();
}

// ---------------------------------------------------------------- readable text

QString fourCharCodeText(FourCharCode code)
{
    QString out = QStringLiteral("<");
    // Takes the highest byte first. Brackets, backslashes and unprintable bytes are written as two
    // hex digits, so 0x61620A3C gives <ab\0a\3c>.
    for (int shift = 24; shift >= 0; shift -= 8) {
        const uint8_t b = (code >> shift) & 0xFF;
        if (b < 32 || b > 126 || b == '<' || b == '>' || b == '\\')
            out += QStringLiteral("\\%1").arg(b, 2, 16, QLatin1Char('0'));
        else
            out += QChar(b);
    }
    return out + u'>';
}

// A null pointer gives a null string and a null descriptor an empty one, whereas
// describeDescriptor writes <null> for the latter.
QString descriptorDisplayText(const AEDesc* desc)
{
    if (!desc)
        return QString();
    if (desc->isNull())
        return QStringLiteral("");
    return describeDescriptor(*desc);
}

namespace {

std::optional<FourCharCode> codeOf(const AEDesc& desc)
{
    if (desc.data().size() != 4)
        return std::nullopt;
    FourCharCode c;
    std::memcpy(&c, desc.data().constData(), 4);
    return c;
}

// The platform's text of a block of bytes: hex in groups of four bytes.
QString dataText(const QByteArray& data)
{
    QString hex = QString::fromLatin1(data.toHex());
    QString out = QStringLiteral("<");
    // Eight hex digits are four bytes: 01 02 03 04 05 becomes <01020304 05>.
    for (qsizetype i = 0; i < hex.size(); i += 8) {
        if (i)
            out += u' ';
        out += hex.mid(i, 8);
    }
    return out + u'>';
}

}  // namespace

// Tries the most specific reading first. A file, boolean or code type whose data cannot be read
// that way falls through to the later tests, ending with the raw bytes. Lists and records call
// this again for each item.
QString describeDescriptor(const AEDesc& desc)
{
    const DescType t = desc.type();
    if (t == aetype::Alias || t == fourCC("aprl") || t == fourCC("fsrf") || t == aetype::FileURL) {
        if (std::optional<QUrl> url = fileURLFromDesc(desc); url && !url->toLocalFile().isEmpty())
            return QStringLiteral("<path>\"%1\"").arg(url->toLocalFile());
    }
    if (t == aetype::Boolean || t == aetype::True || t == aetype::False) {
        if (std::optional<bool> b = desc.toBool())
            return *b ? QStringLiteral("<YES>") : QStringLiteral("<NO>");
    }
    if (t == aetype::Keyword || t == aetype::Signature || t == aetype::Type) {
        if (std::optional<FourCharCode> c = codeOf(desc))
            return fourCharCodeText(*c);
    }
    if (desc.isList()) {
        QStringList parts;
        for (int64_t i = 1; i <= desc.count(); ++i)
            parts << describeDescriptor(*desc.itemAt(i));
        return u'{' + parts.join(QStringLiteral(", ")) + u'}';
    }
    if (desc.isNull())
        return QStringLiteral("<null>");
    if (t == aetype::Record && desc.isRecord()) {
        QStringList parts;
        for (int64_t i = 1; i <= desc.count(); ++i)
            parts << fourCharCodeText(desc.keyAt(i)) + QStringLiteral(" = ") + describeDescriptor(*desc.itemAt(i));
        return u'{' + parts.join(QStringLiteral(", ")) + u'}';
    }
    // Numbers are tried before text, so whatever coerces to a double is shown as a number even if
    // it also has a text form. With 16 digits 0.1 prints as 0.1, where 17 would show its rounding
    // error.
    if (std::optional<AEDesc> d = coerceDesc(desc, aetype::Float64); d && d->data().size() == 8) {
        double v;
        std::memcpy(&v, d->data().constData(), 8);
        return QString::number(v, 'g', 16);
    }
    if (std::optional<QString> s = desc.toString()) {
        QString out = QStringLiteral("\"");
        for (QChar c : *s) {
            // Escaping quotes and backslashes keeps the closing quote unambiguous: a"b is shown as
            // "a\"b".
            if (c == u'\\' || c == u'"')
                out += u'\\';
            out += c;
        }
        return out + u'"';
    }
    // With no readable form left, the type code is shown in front of the bytes.
    if (!desc.data().isEmpty())
        return fourCharCodeText(t) + dataText(desc.data());
    return fourCharCodeText(t) + QStringLiteral("<unknown>");
}
