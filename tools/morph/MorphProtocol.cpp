/*
 * Turns a property-list request into an XML property-list reply and carries such exchanges over
 * two file descriptors. Requests come from the framing loop or from a single argument; both go to
 * Parse_Input, which validates the request, selects the context through Set_LAAMode and collects
 * one reading for each text. The context, its name and its status are plain globals that outlive a
 * request, so requests have to be handled one at a time. A failure inside a request becomes an
 * error reply and the stream goes on, while a framing error, a failed write or an unserialisable
 * reply ends it.
 */
#include "MorphProtocol.h"

#include "MorphAnalysis.h"
#include "PlistCodec.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <unistd.h>

namespace morph {

namespace {

// The open context, the environment it belongs to and the status of the last attempt to
// open one; kept for the life of the process.
std::unique_ptr<AnalysisContext> sLAContext;
// Length-prefixed like the argument of Set_LAAMode: one length byte and at most 63 name bytes fill
// the 64.
unsigned char sCurrentName[64] = {};
int sLastStatus = 0;

// Logs go to standard error because standard output carries the replies, and a stray line there
// would break the framing.
void logLine(const char* text)
{
    std::fprintf(stderr, "%s\n", text);
}

QByteArray serialise(const PlistDict& reply)
{
    QString error;
    QByteArray bytes = writePlist(PlistValue(reply), PlistFormat::XML, &error);
    return error.isEmpty() ? bytes : QByteArray();
}

// An empty array is the failure mark of serialise, which works because a written XML property list
// has at least its markup.
std::optional<QByteArray> reply(const PlistDict& dict)
{
    QByteArray bytes = serialise(dict);
    if (bytes.isEmpty()) {
        logLine("Serialization failed");
        return std::nullopt;
    }
    return bytes;
}

// Going through uint32_t keeps the number positive in the reply: -1701 is sent as 4294965595, not
// as a negative integer.
std::optional<QByteArray> errorReply(int status)
{
    // The client reads the number back as a signed 32-bit value.
    return reply(PlistDict{{"error", PlistValue(int64_t(uint32_t(status)))}});
}

// The reading of one text, or a failure status (already mapped to placeholders when lossy).
int readingOf(const QString& text, bool lossy, QString* out)
{
    out->clear();
    const char16_t* units = reinterpret_cast<const char16_t*>(text.utf16());
    const size_t n = size_t(text.size());
    std::unique_ptr<AnalysisResult> result;
    int status = sLAContext ? sLAContext->analyze(units, n, &result) : kStatusEngineNotFound;
    if (status != kStatusOK) {
        if (!lossy)
            return status;
        // In lossy mode only this failure leaves a visible placeholder; the others give an empty
        // reading, so the output list keeps one entry for each input text.
        if (status == kStatusTextTooLong)
            *out = QStringLiteral("TextTooLong");
        return kStatusOK;
    }
    long count = 0;
    status = result->morphemeCount(&count);
    if (status != kStatusOK)
        return lossy ? kStatusOK : status;

    std::u16string reading;
    for (long i = 1; i <= count; ++i) {
        TextRange range;
        status = result->morphemeRange(i, &range);
        if (status != kStatusOK) {
            if (!lossy)
                return status;
            // Without a range the loop cannot tell where the text ends, so it stops here. A
            // missing reading below costs just one question mark, and the following morphemes are
            // still read.
            reading += u'?';
            break;
        }
        std::u16string homograph;
        status = result->firstHomographReading(i, &homograph);
        if (status != kStatusOK) {
            if (!lossy)
                return status;
            reading += u'?';
        } else {
            reading += homograph;
        }
        // Stops once a morpheme reaches the end of the text. The sum is taken in 64 bits because
        // start and length are 32-bit values whose sum could wrap. With n = 4, a range of start 3
        // and length 1 ends the loop.
        if (range.length == 0 || uint64_t(range.start) + range.length >= n)
            break;
    }
    *out = QString::fromUtf16(reading.data(), qsizetype(reading.size()));
    return kStatusOK;
}

// A read may deliver fewer bytes than asked, so this loops until count is reached. End of input
// before that counts as failure, and an interrupted read is repeated.
bool readFully(int fd, char* buffer, size_t count)
{
    size_t got = 0;
    while (got < count) {
        const ssize_t r = ::read(fd, buffer + got, count - got);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        got += size_t(r);
    }
    return true;
}

bool writeFully(int fd, const char* bytes, size_t count)
{
    size_t done = 0;
    while (done < count) {
        const ssize_t w = ::write(fd, bytes + done, count - done);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        done += size_t(w);
    }
    return true;
}

}  // namespace

// The check is for a dictionary whatever className says; the name only goes into the log text.
bool Is_Kind(const PlistValue& object, const char* className)
{
    if (object.isNull()) {
        std::fprintf(stderr, "%s object is nil\n", className);
        return false;
    }
    if (!object.isDict()) {
        std::fprintf(stderr, "Object %s is not class %s\n", qPrintable(object.description()), className);
        return false;
    }
    return true;
}

int Set_LAAMode(const unsigned char* name)
{
    if (!name || name[0] > 63)
        return kStatusBadParameter;
    const size_t length = name[0];
    // The length byte is compared too, so a name never matches a longer one that begins with it. A
    // repeated name reuses the open context or, if opening failed, returns the stored status
    // without another attempt.
    if (std::memcmp(name, sCurrentName, length + 1) == 0)
        return sLAContext ? kStatusOK : sLastStatus;

    std::memset(sCurrentName, 0, sizeof sCurrentName);
    // The name is recorded before the lookup so that a failed attempt is remembered as well.
    // Asking for a different valid-length name in between makes the next request for this one try
    // again.
    std::memcpy(sCurrentName, name, length + 1);
    sLAContext.reset();
    const AnalysisEnvironment* environment = nullptr;
    int status = lookupEnvironment(std::string_view(reinterpret_cast<const char*>(name + 1), length), &environment);
    if (status == kStatusOK)
        status = environment->openContext(&sLAContext);
    if (status != kStatusOK)
        sLAContext.reset();
    sLastStatus = status;
    return status;
}

std::optional<QByteArray> Parse_Input(const QByteArray& request)
{
    const PlistReadResult parsed = readPlist(request);
    if (!Is_Kind(parsed.value, "NSDictionary"))
        return errorReply(kStatusBadParameter);
    const PlistDict& dict = *parsed.value.dict();
    const QString* type = dict.string_ForKey("type");
    const PlistArray* list = dict.array_ForKey("list");
    if (!type || !list)
        return errorReply(kStatusBadParameter);
    // An empty or non-ASCII name would match the all-zero name of a fresh process and be
    // analysed without any context.
    if (type->isEmpty() || type->size() > 255)
        return errorReply(kStatusBadParameter);
    unsigned char name[256];
    name[0] = static_cast<unsigned char>(type->size());
    for (qsizetype i = 0; i < type->size(); ++i) {
        const char16_t c = type->at(i).unicode();
        if (c == 0 || c > 0x7F)
            return errorReply(kStatusBadParameter);
        name[i + 1] = static_cast<unsigned char>(c);
    }

    bool lossy = false;
    if (const PlistValue* n = dict.number_ForKey("lossy"))
        lossy = n->boolean().value_or(false);

    // Selected before the texts are looked at, so an unknown environment is reported even for an
    // empty list.
    const int status = Set_LAAMode(name);
    if (status != kStatusOK)
        return errorReply(status);

    PlistArray output;
    for (const PlistValue& item : *list) {
        const QString* text = item.string();
        if (!text)
            return errorReply(kStatusBadParameter);
        QString reading;
        const int s = readingOf(*text, lossy, &reading);
        // One failing text discards the readings gathered so far: a reply holds either the whole
        // list or an error.
        if (s != kStatusOK)
            return errorReply(s);
        output.append(reading);
    }
    return reply(PlistDict{{"list", PlistValue(output)}});
}

int runStream(int inFd, int outFd)
{
    for (;;) {
        int32_t length = 0;
        bool any = false;
        for (;;) {
            // The header is read byte by byte so that no byte of the body is consumed with it.
            char c;
            ssize_t r;
            do {
                r = ::read(inFd, &c, 1);
            } while (r < 0 && errno == EINTR);
            if (r <= 0) {
                if (!any)
                    return 0;
                logLine("Length of data required");
                return -1;
            }
            any = true;
            if (c == '\n')
                break;
            // The bound is checked before the multiplication: 214748353 * 10 + 9 = 2147483539
            // still fits in int32_t.
            if (c < '0' || c > '9' || length > 214748353) {
                logLine("Length of data required");
                return -1;
            }
            length = length * 10 + (c - '0');
        }
        // Tested before the buffer is allocated, so an announced length alone cannot claim more
        // than the cap.
        if (length > kMaxRequestBytes) {
            logLine("Length of data required");
            return -1;
        }
        // A zero length, or a bare line feed, is the regular end of the stream; whatever follows
        // stays unread.
        if (length == 0)
            return 0;
        QByteArray data(length, Qt::Uninitialized);
        if (!readFully(inFd, data.data(), size_t(length))) {
            logLine("Not enough input");
            return -1;
        }
        const std::optional<QByteArray> answer = Parse_Input(data);
        if (!answer) {
            // A lone line feed stands where the reply's header would be, so the client gets an
            // answer without a body.
            writeFully(outFd, "\n", 1);
            return -1;
        }
        char header[32];
        const int h = std::snprintf(header, sizeof header, "%d\n", int(answer->size()));
        if (!writeFully(outFd, header, size_t(h)) || !writeFully(outFd, answer->constData(), size_t(answer->size())))
            return -1;
    }
}

int morphanMain(int argc, char** argv)
{
    if (argc == 1)
        return runStream(STDIN_FILENO, STDOUT_FILENO);
    if (argc != 2)
        return -1;
    // The argument is the bare request without a length header, and its reply has none either. An
    // error reply still exits with 0.
    const std::optional<QByteArray> answer = Parse_Input(QByteArray(argv[1]));
    if (!answer)
        return -1;
    writeFully(STDOUT_FILENO, answer->constData(), size_t(answer->size()));
    return 0;
}

}  // namespace morph
