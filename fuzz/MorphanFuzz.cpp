// Morphan's standard input held in memory: length lines and request bodies as the editor
// writes them, answered to nowhere.
#include "FuzzSeeds.h"
#include "MorphProtocol.h"
#include "PlistCodec.h"
#include "PlistValue.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {
// The length is in decimal and counts the body alone, not its own line: "hello" becomes "5", a
// newline, then "hello", with nothing after it.
QByteArray frame(const QByteArray& body)
{
    return QByteArray::number(body.size()) + '\n' + body;
}
QByteArray request(const char* type, const QStringList& texts, PlistFormat format)
{
    PlistArray list;
    for (const QString& t : texts)
        list.append(PlistValue(t));
    return writePlist(
        PlistValue(PlistDict{{"type", PlistValue(QString::fromLatin1(type))}, {"list", PlistValue(list)}}), format);
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (fuzzseeds::wanted()) {
        // Two frames stand back to back, the first XML and the second binary, so the reader must
        // find where one ends to read the next. The first also carries an empty text.
        fuzzseeds::write(
            QStringLiteral("analysis"),
            frame(request("JapaneseMorphemeAnalysis", {QStringLiteral("東京へ行きます。"), QString()},
                          PlistFormat::XML)) +
                frame(request("KanaKanjiConversion", {QStringLiteral("わたしはがくせいです")}, PlistFormat::Binary)));
        // The first frame has a correct length but a body that is no request dictionary; the
        // second has an empty list.
        fuzzseeds::write(QStringLiteral("bad"),
                         frame("hello") + frame(request("NoSuchEnvironment", {}, PlistFormat::XML)));
    }
    return 0;
}

// runStream works on file descriptors, so the input is copied into an anonymous memory file and
// the answers go to /dev/null.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const int in = ::memfd_create("morphan-input", MFD_CLOEXEC);
    const int out = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (in < 0 || out < 0)
        return 0;
    // A write may take fewer bytes than asked, so the rest is offered again; an error or a zero
    // count ends the copy, and the stream is then shorter.
    for (size_t done = 0; done < size;) {
        const ssize_t w = ::write(in, data + done, size - done);
        if (w <= 0)
            break;
        done += size_t(w);
    }
    ::lseek(in, 0, SEEK_SET);
    // Writing left the offset at the end, so without the rewind above this would read nothing.
    morph::runStream(in, out);
    ::close(in);
    ::close(out);
    return 0;
}
