// The receiver of process events that decodes both outputs as they arrive and hands the new
// text to its subclass.
#pragma once

#include "ZNSTask.h"

#include <QByteArray>
#include <QString>

#include <memory>

class ZEncodingSniffer;

// The decoded text of one output stream, with the bytes of a character not yet complete.
class ZTaskBuffer {
public:
    ZTaskBuffer();
    ~ZTaskBuffer();
    ZTaskBuffer(const ZTaskBuffer&) = delete;
    ZTaskBuffer& operator=(const ZTaskBuffer&) = delete;

    // The newly decoded text (null when there was nothing to do), also appended to the text.
    // Null or empty bytes, or the flush flag, decode what is pending as it is.
    QString decode(const QByteArray* bytes, bool flush);
    // A null text is ignored.
    void append(const QString& text);
    qsizetype length() const { return mText.size(); }
    QString text() const { return mText; }
    QString& mutableText() { return mText; }
    void clear();
    const QByteArray& pendingBytes() const { return mPending; }

private:
    QString mText;
    std::unique_ptr<ZEncodingSniffer> mDecoder;
    QByteArray mPending;
};

class ZTaskMonitor : public ZTaskObserver {
public:
    ZTaskMonitor();
    ~ZTaskMonitor() override;

    void handleTaskEvent(ZNSTask* process, int32_t type, const QByteArray* data) override;
    // New text of either stream; the other is null.
    virtual void output(const QString& outText, const QString& errText) = 0;
    // Once both outputs have ended and the end of the process was seen.
    virtual void finished() = 0;

    // True when the process seems to wait for input: its output has been still for more than
    // a second and ends without a line feed.
    bool idleFlush();

protected:
    ZNSTask* mProcess = nullptr;  // owned by the subclass
    ZTaskBuffer mStdout;
    ZTaskBuffer mStderr;
};
