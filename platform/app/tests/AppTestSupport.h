// Helpers of the layer's tests: files, sheets and a folder that nobody can write into.
#pragma once

#include "TextDocument.h"
#include "ZSheet.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QAbstractItemView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QString>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

namespace apptest {

inline QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

inline void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}

// Turns the event loop until the condition holds or two seconds passed.
inline bool waitFor(const std::function<bool()>& condition, int ms = 2000)
{
    QDeadlineTimer deadline(ms);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // Objects that went with deleteLater outside any event handler (a test's own click).
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

inline QDialog* waitForSheet(QWidget* window)
{
    waitFor([window] { return attachedSheet(window) != nullptr; });
    return attachedSheet(window);
}

// Presses the sheet's button of that object name ("Save", "DontSave", "Cancel").
inline bool pressSheetButton(QWidget* window, const char* name)
{
    QDialog* sheet = waitForSheet(window);
    auto* b = sheet ? sheet->findChild<QAbstractButton*>(QString::fromLatin1(name)) : nullptr;
    if (!b)
        return false;
    b->click();
    QCoreApplication::processEvents();
    return true;
}

// Chooses the path in the save panel now shown on the window.
inline bool answerSavePanel(QWidget* window, const QString& path)
{
    auto* panel = qobject_cast<QFileDialog*>(waitForSheet(window));
    if (!panel)
        return false;
    // As a person does: no file of the list chosen, the whole path typed into the name field.
    auto* name = panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    auto* list = panel->findChild<QAbstractItemView*>(QStringLiteral("listView"));
    if (!name || !list)
        return false;
    list->selectionModel()->clear();
    name->setText(path);
    static_cast<QDialog*>(panel)->accept();
    QCoreApplication::processEvents();
    return true;
}

// A folder into which no file can be made, not even by root (the immutable flag, which a
// root test sets; others are held back by the mode).
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(const QString& path) : mPath(path)
    {
        ::chmod(QFile::encodeName(path).constData(), 0555);
        if (::geteuid() == 0)
            mImmutable = setImmutable(true);
    }
    ~ReadOnlyFolder()
    {
        if (mImmutable)
            setImmutable(false);
        ::chmod(QFile::encodeName(mPath).constData(), 0755);
    }
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

private:
    bool setImmutable(bool on)
    {
        const int fd = ::open(QFile::encodeName(mPath).constData(), O_RDONLY | O_DIRECTORY);
        if (fd < 0)
            return false;
        int flags = 0;
        bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (ok) {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        return ok;
    }
    QString mPath;
    bool mImmutable = false;
};

inline ZDocumentController* controller()
{
    ZDocumentController* dc = ZDocumentController::sharedDocumentController();
    if (!dc->documentTypeNamed(QStringLiteral("Plain Text")))
        TextDocument::registerType(dc);
    return dc;
}

inline TextDocument* openText(const QString& path, bool* alreadyOpen = nullptr, QString* error = nullptr)
{
    ZDocument* result = nullptr;
    controller()->openDocumentWithContentsOfURL_display_completionHandler(
        QUrl::fromLocalFile(path), true, [&](ZDocument* d, bool already, const QString& e) {
            result = d;
            if (alreadyOpen)
                *alreadyOpen = already;
            if (error)
                *error = e;
        });
    return dynamic_cast<TextDocument*>(result);
}

}  // namespace apptest
