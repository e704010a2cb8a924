/*
 * Keeps one helper process alive and exchanges property lists with it over its pipes, each message
 * preceded by its byte count in decimal and a line feed. A conversion runs from laaConvert through
 * laaEnvironmentName and runMorphanRequest to sendRequest, which blocks while handleTaskEvent
 * gathers the output. The reply buffer and the expected length are the state shared by the waiting
 * loop and the event handler. When an exchange fails, the process is ended, so that the next
 * request starts with a new one.
 */
#include "ZMorphanTask.h"

#include "PlistCodec.h"
#include "ZBFileRef.h"
#include "ProcessTask.h"
#include "ZBTaskController.h"
#include "ZPrefEnvironment.h"

#include <QElapsedTimer>

#include <cstdio>
#include <memory>

namespace {

// Owns the single helper process. A pointer from morphanTask() dies when this is reset, which is
// why runMorphanRequest fetches it anew for each request.
std::unique_ptr<ZMorphanTask> gMorphanTask;
QString gMorphanToolOverride;

constexpr uint32_t kConvKanaKanji = 0x4C416B6A;  // 'LAkj'
constexpr uint32_t kConvSpeech = 0x4C417370;     // 'LAsp'
constexpr uint32_t kConvMorpheme = 0x4C416D72;   // 'LAmr'

void endMorphanTaskNow()
{
    if (!gMorphanTask)
        return;
    bool running = false;
    gMorphanTask->getRunningAndStatus(&running, nullptr);
    if (running) {
        // The process is killed and its exit awaited while the task object still exists; reset()
        // destroys that object afterwards.
        ProcessTask* task = gMorphanTask->nsTask();
        task->kill();
        task->waitUntilExit(1000);
    }
    gMorphanTask.reset();
}

}  // namespace

ZMorphanTask::ZMorphanTask(const QString& toolPath) : ZNSTask(toolPath)
{
    // The observer and the empty length state are in place before launch(), so that no early
    // output is missed or met by an unset length.
    setObserver(kTaskStdin | kTaskStdout | kTaskTermination, this);
    mExpectedLength = kMorphanNoLength;
    mLaunched = launch();
}

ZMorphanTask::~ZMorphanTask() = default;

// Moves the expected length out of its "not known" state once the buffer holds a complete header
// line. A length of 0 marks a malformed header, which sendRequest treats as failure. While a
// length is known the buffer begins with payload, so it is not scanned again.
void ZMorphanTask::scanHeader()
{
    if (mExpectedLength != kMorphanNoLength || mReplyBuffer.isEmpty())
        return;
    const char first = mReplyBuffer.at(0);
    if (first < '0' || first > '9') {
        mExpectedLength = 0;
        return;
    }
    // Output can arrive in pieces, such as "12" and then "3\n"; nothing is decided until the line
    // end is there.
    const qsizetype lf = mReplyBuffer.indexOf('\n');
    if (lf < 0)
        return;
    // "%d\n": the digits, as many as there are, then the line end.
    int64_t value = 0;
    for (qsizetype i = 0; i < lf; ++i) {
        const char c = mReplyBuffer.at(i);
        // Tests the limit before multiplying, so the value never passes INT32_MAX: after 214748364
        // a digit 7 is accepted (2147483647), but an 8 is refused.
        if (c < '0' || c > '9' || value > (int64_t(INT32_MAX) - (c - '0')) / 10) {
            mExpectedLength = 0;
            return;
        }
        value = value * 10 + (c - '0');
    }
    mExpectedLength = value;
    // With the header gone the buffer size can be compared directly with the length: "5\nabcde"
    // leaves the length 5 and the buffer "abcde".
    mReplyBuffer.remove(0, lf + 1);
}

void ZMorphanTask::handleTaskEvent(ZNSTask*, int32_t type, const QByteArray* data)
{
    // Only output matters here; sendRequest notices the end of the process itself through the
    // pipes and the exit status.
    if (type != kTaskStdout || !data)
        return;
    mReplyBuffer.append(*data);
    scanHeader();
}

bool ZMorphanTask::sendRequest(const QByteArray& request, QByteArray* reply)
{
    reply->clear();
    mExpectedLength = kMorphanNoLength;
    scanHeader();  // a reply already waiting in the buffer
    QElapsedTimer clock;
    // Started before the write, so the time limit covers the whole exchange and is not extended by
    // partial output.
    clock.start();
    const qint64 deadlineMs = qint64(kMorphanReplySeconds * 1000.0);

    char header[32];
    std::snprintf(header, sizeof header, "%ld\n", long(request.size()));
    // The header announces the bytes of the request without its own line, and the request is not
    // sent when writing the header failed.
    bool written = writeStdin(QByteArray(header)) && writeStdin(request);

    auto failed = [&] {
        // The late part of this reply must not become the next one's start.
        mReplyBuffer.clear();
        mExpectedLength = kMorphanNoLength;
        return false;
    };
    if (!written)
        return failed();
    // Both values in this condition change through handleTaskEvent, which runs while events are
    // pumped below. Closed pipes or the deadline end the wait with whatever has arrived.
    while (mExpectedLength == kMorphanNoLength || int64_t(mReplyBuffer.size()) < mExpectedLength) {
        if (mExpectedLength == 0 || pipesClosed() || clock.elapsed() >= deadlineMs)
            break;
        pumpEventsWhileWaiting(true);
    }
    bool running = false;
    int status = 0;
    getRunningAndStatus(&running, &status);
    // A process that has exited with status 0 may still have delivered a full reply, which is
    // accepted; another status voids even a complete one.
    if (!running && status != 0)
        return failed();
    // Tested again because the loop can also stop early, with the header or part of the payload
    // still outstanding.
    if (mExpectedLength == kMorphanNoLength || mExpectedLength == 0 || int64_t(mReplyBuffer.size()) < mExpectedLength)
        return failed();
    *reply = mReplyBuffer.left(qsizetype(mExpectedLength));
    mReplyBuffer.remove(0, qsizetype(mExpectedLength));
    mExpectedLength = kMorphanNoLength;
    scanHeader();
    return true;
}

QString morphanToolPath()
{
    if (!gMorphanToolOverride.isEmpty())
        return gMorphanToolOverride;
    return prefFilePath(1, QStringLiteral("ShellCommands"), QStringLiteral("Morphan"));
}

void setMorphanToolPath(const QString& path)
{
    // A running process would otherwise be reused by morphanTask(true), and the new path would
    // have no effect until it ended.
    endMorphanTaskNow();
    gMorphanToolOverride = path;
}

ZMorphanTask* morphanTask(bool start)
{
    if (!start) {
        endMorphanTaskNow();
        return nullptr;
    }
    // A process that is still running is reused; one that has exited is discarded and replaced
    // below.
    if (gMorphanTask) {
        bool running = false;
        gMorphanTask->getRunningAndStatus(&running, nullptr);
        if (running)
            return gMorphanTask.get();
        gMorphanTask.reset();
    }
    const QString path = morphanToolPath();
    const ZBFileRefPtr file = path.isEmpty() ? nullptr : ZBFileRef::fileRefWithPath(path);
    // An empty path, a missing file and a directory are all refused before a task is created.
    if (!file || !file->fileExists() || file->isDirectory())
        return nullptr;
    gMorphanTask = std::make_unique<ZMorphanTask>(path);
    if (!gMorphanTask->launched()) {
        gMorphanTask.reset();
        return nullptr;
    }
    return gMorphanTask.get();
}

// Returns the readings, or nullopt with an error text. An empty list is a valid result, and
// laaIsAvailable depends on telling it apart from a failure.
std::optional<QStringList> runMorphanRequest(const QString& environment, const QStringList& texts, bool lossy,
                                             QString* error)
{
    error->clear();
    PlistArray list;
    for (const QString& t : texts)
        list.append(t);
    const PlistDict request{
        {"type", PlistValue(environment)}, {"lossy", PlistValue(lossy)}, {"list", PlistValue(list)}};
    const QByteArray data = writePlist(PlistValue(request), PlistFormat::XML);
    ZMorphanTask* task = morphanTask(true);
    if (!task) {
        *error = QStringLiteral("Morphan not found");
        return std::nullopt;
    }
    QByteArray replyData;
    // There is no early return: the reply stays empty after a failure, reads as a null value and
    // ends as "Bad reply format".
    if (!task->sendRequest(data, &replyData))
        morphanTask(false);  // the next request starts the tool afresh
    const PlistValue reply = replyData.isEmpty() ? PlistValue() : readPlist(replyData).value;
    if (const PlistDict* dict = reply.dict()) {
        const PlistValue code = dict->value("error");
        if (code.isNumber()) {
            // The tool writes negative codes in their unsigned 32-bit form.
            const int32_t status =
                int32_t(uint32_t(code.unsignedInteger().value_or(uint64_t(code.integer().value_or(0)))));
            // This code lies inside the range tested next, so it must come first to get its own
            // text. It may arrive as 4294960305, which the cast above turns back into -6991.
            if (status == -6991) {
                *error = QStringLiteral("Text is too long");
                return std::nullopt;
            }
            if (status >= -7000 && status <= -6984) {
                *error = QStringLiteral("Can't convert");
                return std::nullopt;
            }
            if (status != 0) {
                *error = QStringLiteral("Error code = %1").arg(status);
                return std::nullopt;
            }
        }
        if (const PlistArray* readings = dict->value("list").array()) {
            QStringList out;
            bool allStrings = true;
            // One element that is not a string voids the whole list, so callers do not get a
            // partial result.
            for (const PlistValue& v : *readings) {
                if (!v.isString()) {
                    allStrings = false;
                    break;
                }
                out.append(*v.string());
            }
            if (allStrings)
                return out;
        }
    }
    *error = QStringLiteral("Bad reply format");
    return std::nullopt;
}

QString laaEnvironmentName(const PlistDict* arguments, QString* error)
{
    if (!arguments) {
        *error = QStringLiteral("No arguments");
        return {};
    }
    const PlistValue type = arguments->value("convType");
    if (!type.isNumber()) {
        *error = QStringLiteral("convType not specified");
        return {};
    }
    // An unknown number gives an empty name without an error text, unlike missing arguments or a
    // missing type.
    switch (uint32_t(type.integer().value_or(0))) {
    case kConvKanaKanji: return QStringLiteral("KanaKanjiConversion");
    case kConvSpeech: return QStringLiteral("JapaneseTextToSpeech");
    case kConvMorpheme: return QStringLiteral("JapaneseMorphemeAnalysis");
    default: return {};
    }
}

bool laaIsAvailable(const PlistDict* arguments, QString* error)
{
    QString environment = laaEnvironmentName(arguments, error);
    // Drops a complaint about missing arguments or type, since the check goes on with a default
    // environment.
    error->clear();
    if (environment.isEmpty())
        environment = QStringLiteral("JapaneseMorphemeAnalysis");
    // Sends no texts at all: the tool counts as available when it answers with an equally empty
    // list.
    const std::optional<QStringList> reply = runMorphanRequest(environment, {}, true, error);
    if (!reply) {
        // Also ends a process that did answer, but with an error code or in a bad format; if it is
        // already gone, this does nothing.
        morphanTask(false);
        return false;
    }
    return reply->isEmpty();
}

PlistValue laaConvert(const PlistDict* arguments, QString* error)
{
    error->clear();
    const QString environment = laaEnvironmentName(arguments, error);
    // Null arguments always give an empty name, so this return also protects the accesses to
    // arguments below.
    if (environment.isEmpty())
        return {};
    const PlistValue lossyValue = arguments->value("lossy");
    const bool lossy = lossyValue.isNumber() && lossyValue.real().value_or(0) != 0;
    const PlistValue direct = arguments->value("");
    // The result takes the shape of the input: an array of texts gives an array, a single text
    // gives a string.
    if (const PlistArray* array = direct.array()) {
        QStringList texts;
        for (const PlistValue& v : *array) {
            if (!v.isString()) {
                *error = QStringLiteral("Input must be string or array of strings");
                return {};
            }
            texts.append(*v.string());
        }
        const std::optional<QStringList> readings = runMorphanRequest(environment, texts, lossy, error);
        if (!readings)
            return {};
        PlistArray out;
        for (const QString& r : *readings)
            out.append(r);
        return PlistValue(out);
    }
    if (const QString* text = direct.string()) {
        const std::optional<QStringList> readings = runMorphanRequest(environment, {*text}, lossy, error);
        // One text must yield exactly one reading; a list of another size gives a null value.
        if (!readings || readings->size() != 1)
            return {};
        return PlistValue(readings->first());
    }
    *error = QStringLiteral("Input must be string or array of strings");
    return {};
}
