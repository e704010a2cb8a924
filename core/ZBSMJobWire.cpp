/*
 * Packs property lists into length-prefixed XML messages and takes them apart again, and finds a
 * helper's installed files and the version embedded in its program. A sender wraps its payload
 * with setPlistAsXPCData and passes the dictionary to encodeHelperFrame. The receiver appends
 * stream bytes to the frame reader, calls next() for the dictionary and unwraps the payload with
 * plistFromXPCData.
 */
#include "ZBSMJobWire.h"

#include "PlistCodec.h"

#include <QFile>

#include <cstdio>

namespace {

void printError(const QString& text)
{
    std::fputs(text.toLocal8Bit().constData(), stderr);
}

}  // namespace

bool setPlistAsXPCData(PlistDict& message, const QString& key, const PlistValue& plist)
{
    QString error;
    const QByteArray data = writePlist(plist, PlistFormat::XML, &error);
    if (data.isEmpty()) {
        printError(error + QLatin1Char('\n'));
        return false;
    }
    message.set(key, data);
    return true;
}

std::optional<PlistDict> plistFromXPCData(const PlistDict& message, const QString& key)
{
    const QByteArray* data = message.data_ForKey(key);
    if (!data) {
        printError(QStringLiteral("xpc has no data with key\n"));
        return std::nullopt;
    }
    const PlistReadResult read = readPlist(*data);
    // A parse error is printed without returning; the dictionary test below decides the result.
    if (!read.ok())
        printError(read.error + QLatin1Char('\n'));
    const PlistDict* dict = read.value.dict();
    if (!dict) {
        printError(QStringLiteral("xpc data is not dictionary\n"));
        return std::nullopt;
    }
    return *dict;
}

QString installedHelperFolder()
{
    return QStringLiteral("/usr/local/libexec/ztexsuite");
}

QString installedPolicyFolder()
{
    return QStringLiteral("/usr/share/polkit-1/actions");
}

QStringList helperFilePaths(const QString& label)
{
    return {QStringLiteral("%1/%2.policy").arg(installedPolicyFolder(), label),
            QStringLiteral("%1/%2").arg(installedHelperFolder(), label)};
}

int64_t bundleVersionOfURL(const QString& programPath)
{
    QFile file(programPath);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    // Helpers are small programs; anything far larger is not one of them.
    if (file.size() > 256 * 1024 * 1024)
        return 0;
    const QByteArray bytes = file.readAll();
    const qsizetype at = bytes.indexOf(kHelperInfoMarker);
    if (at < 0)
        return 0;
    // sizeof counts the terminating null, which is not part of the text searched for: 19 - 1 = 18
    // bytes to step over.
    const qsizetype start = at + qsizetype(sizeof(kHelperInfoMarker) - 1);
    static const QByteArray kEnd("</plist>");
    const qsizetype end = bytes.indexOf(kEnd, start);
    if (end < 0)
        return 0;
    // end is where the closing tag begins, so its 8 characters are added to keep the tag in the
    // parsed piece.
    const PlistReadResult read = readPlist(bytes.mid(start, end + kEnd.size() - start));
    const PlistDict* info = read.value.dict();
    if (!info)
        return 0;
    const QString* version = info->string_ForKey("CFBundleVersion");
    // Text that is not a whole number, such as "1.2", converts to 0, the same answer as no
    // version.
    if (version)
        return version->toLongLong();
    if (const PlistValue* number = info->number_ForKey("CFBundleVersion"))
        return number->integer().value_or(0);
    return 0;
}

QByteArray encodeHelperFrame(const PlistDict& message)
{
    const QByteArray body = writePlist(message, PlistFormat::XML);
    // Checked before the cast to 32 bits, so the prefix holds the true length.
    if (body.isEmpty() || uint64_t(body.size()) > kHelperFrameLimit)
        return {};
    const uint32_t n = uint32_t(body.size());
    QByteArray frame;
    frame.reserve(body.size() + 4);
    // A body of 300 bytes (0x012C) gets the prefix 00 00 01 2C.
    frame.append(char((n >> 24) & 0xFF));
    frame.append(char((n >> 16) & 0xFF));
    frame.append(char((n >> 8) & 0xFF));
    frame.append(char(n & 0xFF));
    frame.append(body);
    return frame;
}

ZBHelperFrameReader::Status ZBHelperFrameReader::next(PlistDict* message)
{
    if (mBuffer.size() < 4)
        return Status::NeedMore;
    const auto* p = reinterpret_cast<const unsigned char*>(mBuffer.constData());
    const uint32_t n = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
    // The buffer stays as it is, so later calls meet the same prefix and give TooLong again.
    if (n > kHelperFrameLimit)
        return Status::TooLong;
    if (uint64_t(mBuffer.size()) < uint64_t(n) + 4)
        return Status::NeedMore;
    const QByteArray body = mBuffer.mid(4, qsizetype(n));
    // Taken out before parsing, so a malformed body does not block the frame behind it.
    mBuffer.remove(0, qsizetype(n) + 4);
    const PlistReadResult read = readPlist(body);
    const PlistDict* dict = read.value.dict();
    if (!dict)
        return Status::Malformed;
    if (message)
        *message = *dict;
    return Status::Message;
}
