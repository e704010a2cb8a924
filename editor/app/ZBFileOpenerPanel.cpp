#include "ZBFileOpenerPanel.h"

#include "ZBDocumentController.h"
#include "ZFormat.h"
#include "ZTag.h"

#include "ui_FileOpener.h"

#include <QAbstractButton>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QProcess>
#include <QStandardPaths>

namespace {

ZBFileOpenerPanel::DefaultAppLookup& lookupSlot()
{
    static ZBFileOpenerPanel::DefaultAppLookup lookup;
    return lookup;
}

std::function<void(ZBFileOpenerPanel*)>& willRunSlot()
{
    static std::function<void(ZBFileOpenerPanel*)> hook;
    return hook;
}

// The file of a desktop entry in the data folders, the user's first; empty when none.
QString desktopEntryFile(const QString& desktopId)
{
    QStringList dirs;
    dirs << QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const QByteArray data = qgetenv("XDG_DATA_DIRS");
    dirs << (data.isEmpty() ? QStringLiteral("/usr/local/share:/usr/share") : QString::fromLocal8Bit(data))
                .split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const QString& dir : dirs) {
        const QString path = dir + QStringLiteral("/applications/") + desktopId;
        if (QFileInfo(path).isFile())
            return path;
    }
    return {};
}

// A key of the "[Desktop Entry]" group of the entry's file.
QString desktopEntryValue(const QString& file, const QString& key)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    bool inGroup = false;
    const QString prefix = key + QLatin1Char('=');
    while (!f.atEnd()) {
        const QString line = QString::fromUtf8(f.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (inGroup && line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed();
    }
    return {};
}

ZDefaultApplication systemDefaultApplication(const QString& path)
{
    ZDefaultApplication app;
    const QString mime = QMimeDatabase().mimeTypeForFile(path).name();
    if (mime.isEmpty())
        return app;
    QProcess process;
    process.start(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"), mime});
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(1000);
        return app;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return app;
    const QString id = QString::fromUtf8(process.readAllStandardOutput()).section(QLatin1Char('\n'), 0, 0).trimmed();
    // A desktop id is a file name, never a path.
    if (id.isEmpty() || id.contains(QLatin1Char('/')))
        return app;
    app.desktopId = id;
    const QString file = desktopEntryFile(id);
    if (!file.isEmpty())
        app.name = desktopEntryValue(file, QStringLiteral("Name"));
    if (app.name.isEmpty())
        app.name = id.endsWith(QLatin1String(".desktop")) ? id.chopped(8) : id;
    return app;
}

}  // namespace

ZBFileOpenerPanel::ZBFileOpenerPanel() : mWindow(new QDialog)
{
    mWindow->setObjectName(QStringLiteral("FileOpener"));
    Ui::FileOpener form;
    form.setupUi(mWindow);
    setupCtrlOwnerWithWindow(mWindow);
    for (long tag : {10L, 20L, 30L, 40L})
        if (auto* b = qobject_cast<QAbstractButton*>(viewWithTag(mWindow, tag)))
            QObject::connect(b, &QAbstractButton::clicked, mWindow, [this, tag] { myAction(tag); });
}

ZBFileOpenerPanel::~ZBFileOpenerPanel()
{
    delete mWindow;
}

uint8_t ZBFileOpenerPanel::runModalForFRef(const ZBFileRefPtr& file)
{
    ZBFileOpenerPanel panel;
    const uint8_t opener = panel.runModal(file);
    panel.window()->close();
    return opener;
}

void ZBFileOpenerPanel::set_MessageWithFile_tmplTag(const ZBFileRefPtr& file, long tag)
{
    const QString name = file ? file->fileName() : QString();
    if (name.isEmpty())
        return;
    setText_forTag(zformat(textForTag(tag), name), tag);
}

uint8_t ZBFileOpenerPanel::runModal(const ZBFileRefPtr& file)
{
    if (!ZBDocumentController::previewerLinkExists()())
        setEnabled_forTag(false, 20);
    set_MessageWithFile_tmplTag(file, 100);
    const ZDefaultApplication app = file ? defaultApplicationForPath(file->filePath()) : ZDefaultApplication();
    if (app.desktopId.isEmpty() || isSuiteDesktopEntry(app.desktopId))
        setEnabled_forTag(false, 30);
    else
        setText_forTag(app.name, 30);
    mEndTag = 40;
    if (willRunSlot())
        willRunSlot()(this);
    mWindow->exec();
    switch (mEndTag) {
    case 10: return kOpenerText;
    case 20: return kOpenerDVI;
    case 30: return kOpenerSystem;
    default: return kOpenerByKind;
    }
}

void ZBFileOpenerPanel::myAction(long tag)
{
    if (tag != 10 && tag != 20 && tag != 30 && tag != 40)
        return;
    if (QWidget* control = ctrlWithTag(tag); !control || !control->isEnabled())
        return;
    mEndTag = tag;
    mWindow->done(int(tag));
}

void ZBFileOpenerPanel::setDefaultApplicationLookup(DefaultAppLookup lookup)
{
    lookupSlot() = std::move(lookup);
}

ZDefaultApplication ZBFileOpenerPanel::defaultApplicationForPath(const QString& path)
{
    return lookupSlot() ? lookupSlot()(path) : systemDefaultApplication(path);
}

bool ZBFileOpenerPanel::isSuiteDesktopEntry(const QString& desktopId)
{
    const QString id = desktopId.toLower();
    if (id == QLatin1String("morvane.desktop") || id == QLatin1String("galvora.desktop"))
        return true;
    // An entry of another name that starts one of them.
    const QString file = desktopEntryFile(desktopId);
    const QString exec = file.isEmpty() ? QString() : desktopEntryValue(file, QStringLiteral("Exec"));
    const QString program = QFileInfo(exec.section(QLatin1Char(' '), 0, 0)).fileName();
    return program == QLatin1String("Morvane") || program == QLatin1String("Galvora");
}

void ZBFileOpenerPanel::setWillRunHook(std::function<void(ZBFileOpenerPanel*)> hook)
{
    willRunSlot() = std::move(hook);
}
