/*
 * Writes and reads files for tests, keeps them in temporary trees, and runs programs to their end.
 * Writing goes through one internal function that returns the reason for a failure: writeFile
 * turns it into a test failure, while typeset hands it to its caller in the log. kpsewhich and
 * typeset are built on runProgram, which collects the output and the exit code.
 */
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace ztest {

namespace {

// Empty, or why the file could not be written.
QString write(const QString& path, const QByteArray& bytes, bool executable)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // A write that stored fewer bytes than asked counts as a failure too.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        return f.errorString();
    f.close();
    if (executable &&
        !f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup))
        return f.errorString();
    return {};
}

}  // namespace

QString writeFile(const QString& path, const QByteArray& bytes, bool executable)
{
    const QString error = write(path, bytes, executable);
    if (!error.isEmpty())
        ADD_FAILURE() << "cannot write " << path.toStdString() << ": " << error.toStdString();
    // The path is returned even after a failure, so the test runs on with the failure recorded.
    return path;
}

QByteArray readFile(const QString& path, const QByteArray& unreadable)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : unreadable;
}

// The root is read from the temporary folder, so mDir must stay declared before mRoot in the
// class.
TempTree::TempTree() : mRoot(mDir.path())
{
    EXPECT_TRUE(mDir.isValid()) << mDir.errorString().toStdString();
}

QString TempTree::path(const QString& relative) const
{
    return relative.isEmpty() ? mRoot : mRoot + u'/' + relative;
}

QString TempTree::write(const QString& relative, const QByteArray& bytes, bool executable) const
{
    return writeFile(path(relative), bytes, executable);
}

QString TempTree::mkdir(const QString& relative) const
{
    const QString full = path(relative);
    EXPECT_TRUE(QDir().mkpath(full)) << full.toStdString();
    return full;
}

ProgramRun runProgram(const QString& program, const QStringList& arguments, const QString& folder, int timeoutMs)
{
    ProgramRun run;
    QProcess p;
    if (!folder.isEmpty())
        p.setWorkingDirectory(folder);
    p.start(program, arguments);
    run.finished = p.waitForFinished(timeoutMs);
    // After a time-out the program is killed and waited for, so that what it printed until then
    // can still be read below.
    if (!run.finished) {
        p.kill();
        p.waitForFinished();
    }
    run.output = p.readAllStandardOutput();
    run.errors = p.readAllStandardError();
    if (run.finished && p.exitStatus() == QProcess::NormalExit)
        run.exitCode = p.exitCode();
    run.finished = run.finished && p.error() != QProcess::FailedToStart;
    return run;
}

bool haveProgram(const QString& program)
{
    return !QStandardPaths::findExecutable(program).isEmpty();
}

QString kpsewhich(const QString& name)
{
    return QString::fromUtf8(runProgram(QStringLiteral("kpsewhich"), {name}, QString(), 30000).output).trimmed();
}

QString typeset(const QString& folder, const QString& engine, const std::vector<std::pair<QString, QByteArray>>& files,
                const QStringList& options, QString* log)
{
    if (files.empty())
        return {};
    for (const auto& [name, text] : files) {
        const QString error = write(folder + u'/' + name, text, false);
        if (!error.isEmpty()) {
            if (log)
                *log = name + QStringLiteral(": ") + error;
            return {};
        }
    }
    const QString main = files.front().first;
    QStringList args = options;
    args << QStringLiteral("-interaction=nonstopmode") << main;
    const ProgramRun run = runProgram(engine, args, folder);
    const QString dvi = folder + u'/' + QFileInfo(main).completeBaseName() + QStringLiteral(".dvi");
    // The DVI decides, not the exit code: in nonstop mode TeX goes on after an error and can write
    // a usable DVI while it ends with a failure status. "a.b.tex" gives "a.b.dvi", as only the
    // last extension is dropped.
    if (!run.finished || !QFile::exists(dvi)) {
        if (log)
            *log = QString::fromLocal8Bit(run.output + run.errors);
        return {};
    }
    return dvi;
}

QString typesetSource(const QString& folder, const char* engine, const char* name, const QByteArray& source,
                      const QStringList& options, QString* log)
{
    return typeset(folder, QString::fromLatin1(engine), {{QString::fromLatin1(name) + QStringLiteral(".tex"), source}},
                   options, log);
}

}  // namespace ztest
