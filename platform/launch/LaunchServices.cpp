/*
 * Starts programs and opens URLs through one replaceable launcher, and maps the suite's
 * four-character signatures to program files and back. Callers reach the launcher through
 * `launcher()`, which falls back to a desktop implementation while none is installed. The lookups
 * use a fixed table and search beside the running program before PATH.
 */
#include "LaunchServices.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>

namespace {

class DesktopLauncher final : public ZLauncher {
public:
    bool openUrl(const QUrl& url) override
    {
        // QDesktopServices needs a GUI application; tools and tests without one ask xdg-open.
        if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            return QDesktopServices::openUrl(url);
        // Also taken when there is no application object at all. The result tells only that
        // xdg-open started, not that the URL was opened.
        return QProcess::startDetached(QStringLiteral("xdg-open"), {url.toString()});
    }
    bool launchProgram(const QString& program, const QStringList& arguments, bool) override
    {
        // startDetached returns once the program was executed (or could not be), which is all
        // that a synchronous launch waits for.
        return QProcess::startDetached(program, arguments);
    }
    bool isFrontProcess() override
    {
        // The cast comes first so that the application state is read only with a GUI application;
        // without one the answer is false.
        return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) &&
               QGuiApplication::applicationState() == Qt::ApplicationActive;
    }
};

ZLauncher* gLauncher = nullptr;

// Packs four characters with the first in the highest byte: "mRvn" becomes 0x6D52766E. The array
// type admits only four-character literals, and the cast to `uint8_t` stops a negative `char` from
// spreading its sign over the other bytes.
constexpr uint32_t code(const char (&s)[5])
{
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 |
           uint32_t(uint8_t(s[3]));
}

}  // namespace

ZLauncher::~ZLauncher() = default;

ZLauncher& launcher()
{
    static DesktopLauncher desktop;
    return gLauncher ? *gLauncher : desktop;
}

void setLauncher(ZLauncher* l)
{
    // Only the pointer is kept, so the launcher must outlive its use, or null must be set before
    // it goes.
    gLauncher = l;
}

const QList<ZSuiteProgram>& suitePrograms()
{
    static const QList<ZSuiteProgram> programs = {
        {code("mRvn"), "Morvane"},
        {code("gVlv"), "Galvora"},
    };
    return programs;
}

QString findProgramByName(const QString& name)
{
    // A name with a slash would be a path and could lead out of the two places searched.
    if (name.isEmpty() || name.contains(QLatin1Char('/')))
        return {};
    // The program's directory is known only once an application object exists; before that, PATH
    // alone is searched.
    if (QCoreApplication::instance()) {
        const QFileInfo beside(QCoreApplication::applicationDirPath() + QLatin1Char('/') + name);
        if (beside.isFile() && beside.isExecutable())
            return beside.absoluteFilePath();
    }
    const QString onPath = QStandardPaths::findExecutable(name);
    return onPath.isEmpty() ? QString() : onPath;
}

QString suiteProgramPathForSignature(uint32_t signature)
{
    for (const ZSuiteProgram& p : suitePrograms())
        if (p.signature == signature) {
            const QString name = QString::fromLatin1(p.name);
            QString found = findProgramByName(name);
            // The name as listed is tried in both places before its lower-case form, so "Morvane"
            // on PATH wins over "morvane" beside the program.
            if (found.isNull())
                found = findProgramByName(name.toLower());
            return found;
        }
    return {};
}

// Compares the file name alone, and the file need not exist. Ignoring case matches the lower-case
// fallback above: a path ending in "/morvane" gives the signature of "Morvane".
uint32_t suiteSignatureForProgramPath(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    for (const ZSuiteProgram& p : suitePrograms())
        if (name.compare(QLatin1String(p.name), Qt::CaseInsensitive) == 0)
            return p.signature;
    return 0;
}
