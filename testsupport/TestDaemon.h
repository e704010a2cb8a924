// A server that a test runs for its own life (a display, a session bus, a window manager):
// started with its arguments, its first line of output kept (the display number or the bus
// address), ended with the test.
#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace ztest {

class Daemon {
public:
    Daemon(const QString& program, const QStringList& args, const QProcessEnvironment& env = QProcessEnvironment(),
           bool readLine = true)
    {
        if (!env.isEmpty())
            mProcess.setProcessEnvironment(env);
        mProcess.start(program, args);
        if (!mProcess.waitForStarted(5000) || !readLine)
            return;
        for (int i = 0; i < 100 && mLine.isEmpty(); ++i) {
            mProcess.waitForReadyRead(100);
            mLine = QString::fromLatin1(mProcess.readLine()).trimmed();
        }
    }
    ~Daemon()
    {
        mProcess.terminate();
        mProcess.waitForFinished(5000);
    }
    Daemon(const Daemon&) = delete;
    Daemon& operator=(const Daemon&) = delete;
    const QString& line() const { return mLine; }

private:
    QProcess mProcess;
    QString mLine;
};

}  // namespace ztest
