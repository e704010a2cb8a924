/*
 * Lets the user pick a TeX bin folder in a sheet whose field (tag 100) holds the current choice. A
 * typed, dropped or browsed path goes through showTeXBinPath, which writes it to both the field
 * and the drop view. OK tests the field's text and ends the sheet, then sheetDidEnd tests it again
 * and hands it, or a null string, to the receiver. The panel has no parent: it lives until
 * sheetDidEnd schedules its deletion, and it takes the dialog with it.
 */
#include "ZBTeXBinPathPanel.h"

#include "ZBFileRef.h"
#include "ZError.h"
#include "ZSheet.h"

#include "ui_TeXBinPath.h"

#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSortFilterProxyModel>

namespace {

// The open panel's delegate: names that begin with "." stay out of sight.
class ZBTeXBinDotNameFilter : public QSortFilterProxyModel {
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

protected:
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override
    {
        const QModelIndex index = sourceModel()->index(row, 0, parent);
        return !sourceModel()->data(index).toString().startsWith(QLatin1Char('.'));
    }
};

}  // namespace

QImage ZBShellTeXDropView::imageForPath(const QString& path) const
{
    if (path.isEmpty() || !QFileInfo::exists(path))
        return {};
    // The first application found from the item upwards gives the icon.
    for (QString p = QFileInfo(path).absoluteFilePath(); !p.isEmpty() && p != QLatin1String("/");
         p = QFileInfo(p).absolutePath()) {
        // For /Apps/TeX.app/Contents/bin the loop tries bin, Contents and then TeX.app, whose icon
        // is taken; the root itself is not tried.
        const ZBFileRefPtr ref = ZBFileRef::fileRefWithPath(p);
        if (ref && ref->isDirectory() && ref->isApplicationWithSign(nullptr))
            return ZBFileDropView::imageForPath(p);
    }
    return ZBFileDropView::imageForPath(path);
}

// The given folder is depth 0. With texlive/2023/bin/x86_64-linux/kpsewhich and a start at
// texlive, the match comes at depth 3; a folder at depth 5 is no longer read.
QString ZBTeXBinPathPanel::findKpsewhichFolder(const QString& folder, int depth)
{
    if (depth > 4 || folder.isEmpty())
        return {};
    QDir dir(folder);
    if (!dir.exists())
        return {};
    const QStringList names =
        dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
    // A folder's own listing is tested before its subfolders, so a match here wins over a deeper
    // one.
    if (names.contains(QStringLiteral("kpsewhich")))
        return QDir::cleanPath(dir.absolutePath());
    for (const QString& name : names) {
        const QFileInfo item(dir.filePath(name));
        // Links to folders are not followed: a link back up would loop.
        if (item.isSymLink() || !item.isDir())
            continue;
        const QString found = findKpsewhichFolder(item.filePath(), depth + 1);
        if (!found.isEmpty())
            return found;
    }
    return {};
}

QString ZBTeXBinPathPanel::texBinPathFilter(const QString& path, const std::function<bool(const QString&)>& isUsable)
{
    if (path.isEmpty())
        return {};
    // An accepted path goes back exactly as given, while a folder found by the search comes back
    // absolute and normalised. Without a test, the search alone decides.
    if (isUsable && isUsable(path))
        return path;
    const QFileInfo info(path);
    if (!info.exists() || !info.isDir())
        return {};
    return findKpsewhichFolder(path, 0);
}

void alertInvalidTeXBin(const QString& path)
{
    ZError(QStringLiteral("ShellTeX_InvalidBin"), path, path).alert();
}

ZBTeXBinPathPanel::ZBTeXBinPathPanel(std::function<void(const QString&)> receiver, ZBTeXBinPathConfig config)
    : mWindow(new QDialog), mReceiver(std::move(receiver)), mConfig(std::move(config))
{
    // With the default filled in here, later code calls alertInvalid without checking it.
    if (!mConfig.alertInvalid)
        mConfig.alertInvalid = alertInvalidTeXBin;
    mWindow->setObjectName(QStringLiteral("TeXBinPathPanel"));
    Ui::TeXBinPath form;
    form.setupUi(mWindow);
    mDropView = new ZBShellTeXDropView(form.dropSlot);
    mDropView->setProperty("tag", 300);
    mDropView->setObjectName(QStringLiteral("pathDrop"));
    auto* slotLayout = new QHBoxLayout(form.dropSlot);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    slotLayout->addWidget(mDropView);
    mDropView->awakeFromNib();
    // The drop view gets the same mapping that receiveChosenPath applies, so action 300 takes its
    // path value without mapping it again.
    if (mConfig.folderOfPath)
        mDropView->setPathFilter(mConfig.folderOfPath);
    setupCtrlOwnerWithWindow(mWindow);
    for (long tag : {1L, 2L, 200L})
        if (auto* b = qobject_cast<QAbstractButton*>(ctrlWithTag(tag)))
            QObject::connect(b, &QAbstractButton::clicked, this, [this, tag] { myAction(tag); });
    // editingFinished comes on Return and when the field loses focus, so a typed path reaches the
    // drop view without a press of OK.
    if (auto* field = qobject_cast<QLineEdit*>(ctrlWithTag(100)))
        QObject::connect(field, &QLineEdit::editingFinished, this, [this] { myAction(100); });
    QObject::connect(mDropView, &ZBFileDropView::fileAccepted, this, [this](ZBFileDropView*) { myAction(300); });
}

ZBTeXBinPathPanel::~ZBTeXBinPathPanel()
{
    delete mWindow;
}

ZBTeXBinPathPanel* ZBTeXBinPathPanel::startTeXBinPathSheetForPrefWindow_receiver(
    QWidget* window, std::function<void(const QString&)> receiver, ZBTeXBinPathConfig config)
{
    auto* panel = new ZBTeXBinPathPanel(std::move(receiver), std::move(config));
    panel->showTeXBinPath(panel->mConfig.currentPath);
    beginSheet(panel->mWindow, window, [panel](int code) { panel->sheetDidEnd(code); });
    return panel;
}

void ZBTeXBinPathPanel::showTeXBinPath(const QString& path)
{
    // An empty path changes nothing: clearing the field leaves the drop view at its last path.
    if (path.isEmpty())
        return;
    setText_forTag(path, 100);
    mDropView->setPathValue(path);
}

void ZBTeXBinPathPanel::receiveChosenPath(const QString& path)
{
    // Without a mapping the path is taken as it is, and its test waits until OK. The alert names
    // the path the user chose, because the mapped one is empty.
    const QString folder = mConfig.folderOfPath ? mConfig.folderOfPath(path) : path;
    if (!folder.isEmpty())
        showTeXBinPath(folder);
    else
        mConfig.alertInvalid(path);
}

void ZBTeXBinPathPanel::myAction(long tag)
{
    switch (tag) {
    case 1: {
        const QString text = textForTag(100);
        // Without a folder test OK is refused for any text. After the alert the sheet stays open,
        // so the user can correct the path.
        if (!mConfig.isTeXBinFolder || !mConfig.isTeXBinFolder(text)) {
            mConfig.alertInvalid(text);
            return;
        }
        endSheet(mWindow, 1);
        return;
    }
    case 2: endSheet(mWindow, 0); return;
    case 100: showTeXBinPath(textForTag(100)); return;
    case 200: {
        QFileDialog panel(mWindow);
        // The proxy model set below works in Qt's own dialog but not in a native one.
        panel.setOption(QFileDialog::DontUseNativeDialog, true);
        // Files are listed too, so kpsewhich can be seen in its folder, though a directory is what
        // gets chosen.
        panel.setOption(QFileDialog::ShowDirsOnly, false);
        panel.setFileMode(QFileDialog::Directory);
        panel.setFilter(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        panel.setProxyModel(new ZBTeXBinDotNameFilter(&panel));
        const QString current = textForTag(100);
        // Browsing starts in the current folder, or in the parent folder when the field names a
        // file.
        if (!current.isEmpty() && QFileInfo::exists(current))
            panel.setDirectory(QFileInfo(current).isDir() ? current : QFileInfo(current).absolutePath());
        if (panel.exec() == QDialog::Accepted && !panel.selectedFiles().isEmpty())
            receiveChosenPath(panel.selectedFiles().first());
        return;
    }
    case 300: showTeXBinPath(mDropView->pathValue()); return;
    default: return;
    }
}

void ZBTeXBinPathPanel::sheetDidEnd(int code)
{
    const QString text = textForTag(100);
    QString result;
    // The folder may have changed since OK tested it. If it fails now, the receiver gets the same
    // null string as for Cancel.
    if (code != 0 && mConfig.isTeXBinFolder && mConfig.isTeXBinFolder(text))
        result = QString(text);
    mWindow->hide();
    if (mReceiver)
        mReceiver(result);
    // Deletion waits for the event loop, since this runs from the sheet's end callback and the
    // destructor deletes the dialog.
    deleteLater();
}
