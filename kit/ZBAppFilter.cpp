/*
 * Narrows a file dialog to applications with the wanted signs, plus directories: attachToPanel
 * puts a proxy model on the dialog, and the proxy asks panel_shouldShowFilename about the path of
 * each row it filters.
 */
#include "ZBAppFilter.h"

#include "ZBAlias.h"
#include "ZBFileRef.h"

#include <QFileDialog>
#include <QFileSystemModel>
#include <QSortFilterProxyModel>

namespace {

// The panel's items pass through the filter.
class AppFilterProxy : public QSortFilterProxyModel {
public:
    AppFilterProxy(const ZBAppFilter& filter, QFileDialog* panel)
        : QSortFilterProxyModel(panel), mFilter(filter), mPanel(panel)
    {
    }

protected:
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override
    {
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (!files)
            return true;
        return mFilter.panel_shouldShowFilename(mPanel, files->filePath(files->index(row, 0, parent)));
    }

private:
    ZBAppFilter mFilter;
    QFileDialog* mPanel;
};

}  // namespace

ZBAppFilter::ZBAppFilter(uint32_t appSign1, uint32_t appSign2) : mAppSign1(appSign1), mAppSign2(appSign2) {}

bool ZBAppFilter::panel_shouldShowFilename(const QFileDialog*, const QString& path) const
{
    if (path.isEmpty())
        return false;
    const ZBFileRefPtr ref = ZBFileRef::fileRefWithPath(path);
    if (!ref || !ref->fileExists())
        return false;
    uint32_t sign = 0;
    // A first sign of 0 lets any application through; a second sign of 0 means there is none, so
    // it must not match an application whose sign is 0.
    if (ref->isApplicationWithSign(&sign))
        return mAppSign1 == 0 || sign == mAppSign1 || (mAppSign2 != 0 && sign == mAppSign2);
    // Directories stay visible, also through an alias, so the user can still browse; other files
    // are hidden.
    const ZBFileRefPtr target = ZBAlias::resolveAliasFRef_withMountFlag(ref, true);
    return target && target->isDirectory();
}

void ZBAppFilter::attachToPanel(QFileDialog* panel) const
{
    if (!panel)
        return;
    // Native dialogs do not use proxy models, so Qt's own dialog is needed.
    panel->setOption(QFileDialog::DontUseNativeDialog);
    panel->setProxyModel(new AppFilterProxy(*this, panel));
}
