// A benchmark's temporary folder, the tools run in it, and a pLaTeX source typeset there into a
// PDF with dvipdfmx (the IPAex map), as a user's figures and documents are made.
#pragma once

#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace zbench {

inline QTemporaryDir& benchFolder()
{
    static QTemporaryDir dir;
    return dir;
}

// Runs a tool in the folder to its end: whether it ended normally with status 0.
inline bool runInBenchFolder(const QString& program, const QStringList& args)
{
    QProcess p;
    p.setWorkingDirectory(benchFolder().path());
    p.start(program, args);
    return p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Writes NAME.tex, typesets it: the path of NAME.pdf, empty when a step failed.
inline QString typesetPDF(const QString& name, const QString& tex)
{
    QFile file(benchFolder().filePath(name + QStringLiteral(".tex")));
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    file.write(tex.toUtf8());
    file.close();
    if (!runInBenchFolder(QStringLiteral("platex"),
                          {QStringLiteral("-interaction=nonstopmode"), name + QStringLiteral(".tex")}) ||
        !runInBenchFolder(QStringLiteral("dvipdfmx"),
                          {QStringLiteral("-f"), QStringLiteral("ptex-ipaex.map"), name + QStringLiteral(".dvi")}))
        return QString();
    return benchFolder().filePath(name + QStringLiteral(".pdf"));
}

}  // namespace zbench
