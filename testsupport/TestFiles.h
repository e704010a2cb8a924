// What many test programs need around them: files written into temporary folders, trees of
// them, programs run to their end, and documents typeset by the installed TeX.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <utility>
#include <vector>

namespace ztest {

// Writes the bytes to the path, making the folders above it; a failure fails the test. The path.
QString writeFile(const QString& path, const QByteArray& bytes, bool executable = false);
// The file's bytes; `unreadable` when it cannot be read.
QByteArray readFile(const QString& path, const QByteArray& unreadable = QByteArray());

// A temporary folder that is removed with the object; paths are given relative to it.
class TempTree {
public:
    TempTree();
    bool isValid() const { return mDir.isValid(); }
    const QString& root() const { return mRoot; }
    QString path(const QString& relative) const;
    // Writes a file below the root (folders made as needed); its full path.
    QString write(const QString& relative, const QByteArray& bytes, bool executable = false) const;
    // Makes a folder below the root; its full path.
    QString mkdir(const QString& relative) const;

private:
    QTemporaryDir mDir;
    QString mRoot;
};

struct ProgramRun {
    bool finished = false;  // started, and ended within the time allowed
    int exitCode = -1;      // of a normal exit; -1 after a crash or a time-out
    QByteArray output;      // standard output
    QByteArray errors;      // standard error
    bool succeeded() const { return finished && exitCode == 0; }
};

// Runs a program to its end in the folder (the current one when empty).
ProgramRun runProgram(const QString& program, const QStringList& arguments, const QString& folder = QString(),
                      int timeoutMs = 180000);
// Whether the program is on the PATH.
bool haveProgram(const QString& program);
// Where kpsewhich finds the file, empty when it does not.
QString kpsewhich(const QString& name);

// Writes the files into the folder and runs the engine ("platex", "uplatex", "latex", "tex", ...)
// in batch mode on the first, with the options before the file name. The DVI's path, or an
// empty string with the engine's output in `log`.
QString typeset(const QString& folder, const QString& engine, const std::vector<std::pair<QString, QByteArray>>& files,
                const QStringList& options = {}, QString* log = nullptr);
// The same for one source, written as "<name>.tex".
QString typesetSource(const QString& folder, const char* engine, const char* name, const QByteArray& source,
                      const QStringList& options = {}, QString* log = nullptr);

}  // namespace ztest
