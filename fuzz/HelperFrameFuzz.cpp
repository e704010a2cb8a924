// The stream the privileged helpers read from their clients: frames cut from the bytes in
// pieces of every size, each message's request unpacked as the helper does before it acts.
#include "FuzzSeeds.h"
#include "ZBSMJobWire.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (fuzzseeds::wanted()) {
        PlistDict message;
        setPlistAsXPCData(message, QStringLiteral("request"),
                          PlistDict{{"command", "permission"}, {"path", "/tmp/x.tex"}, {"mode", 0644}, {"log", true}});
        PlistDict second;
        setPlistAsXPCData(second, QStringLiteral("request"),
                          PlistDict{{"command", "ztexinputs"},
                                    {"copysrc", "/a"},
                                    {"copytrgs", PlistArray{"/b/"}},
                                    {"texbin", PlistArray{"/usr/bin"}}});
        fuzzseeds::write(QStringLiteral("frames"), encodeHelperFrame(message) + encodeHelperFrame(second));
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input = fuzzseeds::bytes(data, size);
    ZBHelperFrameReader reader;
    // The piece size comes from the first byte, so the fuzzer also tries split frames.
    const qsizetype piece = size ? 1 + data[0] % 64 : 1;
    for (qsizetype at = 0; at < input.size(); at += piece) {
        reader.append(input.mid(at, piece));
        for (;;) {
            PlistDict message;
            const ZBHelperFrameReader::Status status = reader.next(&message);
            if (status == ZBHelperFrameReader::Status::Message)
                plistFromXPCData(message, QStringLiteral("request"));
            else if (status == ZBHelperFrameReader::Status::TooLong)
                return 0;
            if (status == ZBHelperFrameReader::Status::NeedMore)
                break;
        }
    }
    return 0;
}
