// Launching and opening: the registry of the suite's programs by signature, and opening other
// files with the desktop's default application. All launching goes through one `ZLauncher`,
// which tests replace.
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <cstdint>

struct ZSuiteProgram {
    uint32_t signature;
    const char* name;  // also the program's file name in bin/
};

// The suite's programs that carry a signature: "mRvn" the editor, "gVlv" the previewer.
const QList<ZSuiteProgram>& suitePrograms();
// The program of that signature: beside the running program, else on PATH; null when not found.
QString suiteProgramPathForSignature(uint32_t signature);
// The signature of a program file of the suite (by its name), 0 for any other file.
uint32_t suiteSignatureForProgramPath(const QString& path);
// An executable of that name beside the running program, else on PATH; null when none.
QString findProgramByName(const QString& name);

class ZLauncher {
public:
    virtual ~ZLauncher();
    // Opens the URL with the desktop's default application (a folder in the file manager).
    virtual bool openUrl(const QUrl& url) = 0;
    // Starts the program with the arguments; with `waitUntilStarted` it returns once the program
    // runs (or failed to).
    virtual bool launchProgram(const QString& program, const QStringList& arguments, bool waitUntilStarted) = 0;
    // Whether this process is the one the user works in.
    virtual bool isFrontProcess() = 0;
};

// The launcher in use; the desktop one unless a test installed another.
ZLauncher& launcher();
// Installs a launcher (not owned); null restores the desktop one.
void setLauncher(ZLauncher* l);
