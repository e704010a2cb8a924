/*
 * Decodes a child's two output streams piece by piece and passes new text to a subclass. Each
 * stream has its own ZTaskBuffer, which keeps the whole text and holds back undecoded bytes until
 * the next piece or a flush. handleTaskEvent is driven by process events, whereas idleFlush has to
 * be called from outside to release held bytes.
 */
#include "ZTaskMonitor.h"

#include "EncodingConversion.h"
#include "ZBTaskController.h"
#include "ZEncodingSniffer.h"

// ---- ZTaskBuffer

ZTaskBuffer::ZTaskBuffer() : mText(QStringLiteral(""))
{
    newMacJapaneseSniffer(&mDecoder);
}

ZTaskBuffer::~ZTaskBuffer()
{
    deleteEncodingSniffer(&mDecoder);
}

QString ZTaskBuffer::decode(const QByteArray* bytes, bool flush)
{
    // Null bytes get past this only with a flush and pending bytes, so the branch for an empty
    // mPending can use the pointer unchecked.
    if (!bytes && (!flush || mPending.isEmpty()))
        return {};
    // A final call passes no used count and keeps nothing back. Otherwise the unused tail, such as
    // the first byte of a two-byte character, waits in mPending to be put before the next piece.
    const bool final = flush || !bytes || bytes->isEmpty();
    uint64_t used = 0;
    QString text;
    if (mPending.isEmpty()) {
        text = decodeWithSniffer(mDecoder.get(), bytes->constData(), uint64_t(bytes->size()), final ? nullptr : &used);
        if (!final && used < uint64_t(bytes->size()))
            mPending = bytes->mid(qsizetype(used));
    } else {
        if (bytes)
            mPending += *bytes;
        text =
            decodeWithSniffer(mDecoder.get(), mPending.constData(), uint64_t(mPending.size()), final ? nullptr : &used);
        if (final)
            mPending.clear();
        else
            mPending.remove(0, qsizetype(used));
    }
    // Null is reserved for "nothing to do", so a decode without visible text returns an empty
    // string.
    if (text.isNull())
        text = QStringLiteral("");
    mText += text;
    return text;
}

void ZTaskBuffer::append(const QString& text)
{
    if (!text.isNull())
        mText += text;
}

void ZTaskBuffer::clear()
{
    mText = QStringLiteral("");
    mPending.clear();
}

// ---- ZTaskMonitor

ZTaskMonitor::ZTaskMonitor() = default;

ZTaskMonitor::~ZTaskMonitor() = default;

void ZTaskMonitor::handleTaskEvent(ZNSTask* process, int32_t type, const QByteArray* data)
{
    if (type == kTaskStdout) {
        const QString text = mStdout.decode(data, false);
        output(text.isNull() ? QStringLiteral("") : text, QString());
    } else if (type == kTaskStderr) {
        const QString text = mStderr.decode(data, false);
        output(QString(), text.isNull() ? QStringLiteral("") : text);
    }
    // Tested after the text is delivered, and on any event type, because the two outputs and the
    // termination may end in any order.
    if (process && (process->openFlags() & (kTaskStdout | kTaskStderr | kTaskTermination)) == 0)
        finished();
}

bool ZTaskMonitor::idleFlush()
{
    if (!mProcess || mProcess->pipesClosed())
        return false;
    if (absoluteTimeNow() - mProcess->lastAccessTime() <= 1.0)
        return false;
    const QString text = mStdout.decode(nullptr, true);
    if (!text.isEmpty())
        output(text, QString());
    // The whole text so far is judged, not just what was flushed: a prompt such as "Name: " gives
    // true even when no bytes were pending, and no output at all gives false.
    const QString& all = mStdout.mutableText();
    return !all.isEmpty() && !all.endsWith(QLatin1Char('\n'));
}
