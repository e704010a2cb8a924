/*
 * Changes the process's own environment and current folder, which later children inherit. Setters
 * taking QString encode to file-name bytes and end in the same setenv or unsetenv call.
 * editPathVariable reads PATH into a list, edits it there and writes it back once, and whichTool
 * searches that same PATH through a child process. These functions work on process-wide state, so
 * a change is seen by the calls that follow.
 */
#include "ZProcessEnv.h"

#include "ProcessTask.h"
#include "ZBTaskController.h"
#include "ZNSTask.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cstdlib>

#include <unistd.h>

bool setEnvironmentVariable(const char* name, const char* value)
{
    if (!name || !*name)
        return false;
    // Null and empty differ: null removes the variable, while "" leaves it set to an empty value.
    if (!value)
        return ::unsetenv(name) == 0;
    return ::setenv(name, value, 1) == 0;
}

bool setEnvironmentString(const QString& name, const QString& value)
{
    if (name.isEmpty())
        return false;
    const QByteArray n = QFile::encodeName(name);
    // isNull rather than isEmpty, so that an empty but non-null string still sets an empty value.
    if (value.isNull())
        return setEnvironmentVariable(n.constData(), nullptr);
    const QByteArray v = QFile::encodeName(value);
    return setEnvironmentVariable(n.constData(), v.constData());
}

QString environmentString(const QString& name)
{
    if (name.isEmpty())
        return {};
    const char* v = ::getenv(QFile::encodeName(name).constData());
    if (!v)
        return {};
    return QString::fromUtf8(v);
}

bool changeCurrentDirectory(const QString& path)
{
    if (path.isEmpty())
        return false;
    return ::chdir(QFile::encodeName(path).constData()) == 0;
}

QString currentDirectoryPath()
{
    char buf[4096];
    if (!::getcwd(buf, sizeof buf))
        return {};
    return QFile::decodeName(buf);
}

// The "~" is stored unexpanded; isFolder expands it when an entry has to be checked on disk.
void setDefaultPathVariable()
{
    ::unsetenv("PATH");
    ::setenv("PATH",
             "~/bin:/usr/local/bin:/usr/bin:/bin:/usr/local/sbin:/usr/sbin:/sbin:/opt/local/bin:/opt/local/sbin", 1);
}

namespace {

QStringList currentPathList()
{
    const char* path = ::getenv("PATH");
    // Splitting an empty PATH would give a list with one empty entry, so it is answered with an
    // empty list.
    if (!path || !*path)
        return {};
    return QFile::decodeName(path).split(QLatin1Char(':'));
}

// "~/bin" in the search path means the home folder's bin, as the child will see it.
bool isFolder(const QString& entry)
{
    const QString path = QFile::decodeName(expandTildesInSearchPath(QFile::encodeName(entry)));
    return QFileInfo(path).isDir();
}

// "~/" for the home folder, else the first level of an absolute path ("/usr/").
QString groupPrefix(const QString& first)
{
    if (first.startsWith(QLatin1Char('~')))
        return QStringLiteral("~/");
    // A relative entry has no group, and the empty prefix makes editPathVariable skip the
    // regrouping.
    if (!first.startsWith(QLatin1Char('/')))
        return {};
    // "/usr/local/bin" has its second slash at 4 and gives "/usr/"; "/opt" has none and gives
    // "/opt/".
    const qsizetype second = first.indexOf(QLatin1Char('/'), 1);
    if (second >= 0)
        return first.left(second + 1);
    return first.endsWith(QLatin1Char('/')) ? first : first + QLatin1Char('/');
}

}  // namespace

QString editPathVariable(const QString& remove, const QString& add, bool group)
{
    // The untouched copy decides at the end whether PATH is written and which entries count as
    // new.
    const QStringList before = currentPathList();
    QStringList list = before;
    if (!remove.isEmpty()) {
        const QStringList items = remove.split(QLatin1Char(':'));
        // Removal runs before adding, so an existing folder named in both arguments moves to the
        // end of the list; it is not reported as new, since the old list had it.
        list.removeIf([&](const QString& e) { return items.contains(e); });
    }
    if (!add.isEmpty()) {
        const QStringList items = add.split(QLatin1Char(':'));
        QStringList collected;
        for (const QString& item : items) {
            if (!list.contains(item) && !collected.contains(item) && isFolder(item))
                collected.append(item);
        }
        list += collected;
        // Taken from the request, not from what was collected: a first folder already on PATH can
        // still bring its group to the front.
        const QString& first = items.first();
        const QString prefix = first.size() < 2 ? QString() : groupPrefix(first);
        if (group && !prefix.isEmpty()) {
            QStringList inGroup;
            QStringList others;
            // Both lists keep their relative order. With "/bin:/usr/bin" and "/usr/local/bin"
            // added, the group gives "/usr/bin:/usr/local/bin:/bin", and the move below then puts
            // "/usr/local/bin" first.
            for (const QString& e : list)
                (e.startsWith(prefix) ? inGroup : others).append(e);
            list = inGroup + others;
            const qsizetype at = list.indexOf(first);
            if (at > 0)
                list.move(at, 0);
        }
    }
    // The comparison includes order, so a pure regrouping is written too, although it returns
    // null.
    if (list != before)
        ::setenv("PATH", QFile::encodeName(list.join(QLatin1Char(':'))).constData(), 1);
    QStringList added;
    for (const QString& e : list) {
        if (!before.contains(e))
            added.append(e);
    }
    if (added.isEmpty())
        return {};
    return added.join(QLatin1Char(':'));
}

QString whichTool(const QString& name, const QString& fallback1, const QString& fallback2)
{
    if (name.isNull())
        return {};
    QString found;
    {
        ZNSTask which(QStringLiteral("/usr/bin/which"));
        which.addArg(name);
        QByteArray out;
        if (which.runCollectingOutput(&out, true, nullptr) && !out.isEmpty()) {
            found = QString::fromUtf8(out);
            // The output ends in a line feed, which must go before the path is tested; only the
            // first line is kept.
            const qsizetype lf = found.indexOf(QLatin1Char('\n'));
            if (lf >= 0)
                found.truncate(lf);
            if (isExecutableTool(found))
                return found;
        }
    }
    for (const QString* f : {&fallback1, &fallback2}) {
        // A fallback equal to the path that just failed the test is not tried again.
        if (!f->isEmpty() && *f != found && isExecutableTool(*f))
            return *f;
    }
    return {};
}
