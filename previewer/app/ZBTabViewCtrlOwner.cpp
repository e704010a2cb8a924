/*
 * Finds a tagged control by widening the search from the owned view to the tab pages and then the
 * whole window, and makes the page or window of a hit the new owned view, so where a lookup starts
 * depends on the one before it.
 */
#include "ZBTabViewCtrlOwner.h"

#include "ZTag.h"

#include <QTabWidget>

void ZBTabViewCtrlOwner::initWithTabView(QTabWidget* tabView)
{
    setupCtrlOwnerWithTabView(tabView);
}

void ZBTabViewCtrlOwner::setupCtrlOwnerWithTabView(QTabWidget* tabView)
{
    setupCtrlOwnerWithSuperView(tabView ? tabView->window() : nullptr);
    mCtrlOwnerTabView = tabView;
}

QWidget* ZBTabViewCtrlOwner::ctrlWithTag(long tag) const
{
    QWidget* owned = ctrlOwnerView();
    if (QWidget* hit = owned ? viewWithTag(owned, tag) : nullptr)
        return hit;
    // The search moves the owner's place; it changes nothing that callers see otherwise.
    auto* self = const_cast<ZBTabViewCtrlOwner*>(this);
    if (mCtrlOwnerTabView) {
        for (int i = 0; i < mCtrlOwnerTabView->count(); ++i) {
            QWidget* page = mCtrlOwnerTabView->widget(i);
            // The owned view has already been searched without a hit.
            if (!page || page == owned)
                continue;
            if (QWidget* hit = viewWithTag(page, tag)) {
                self->setupCtrlOwnerWithSuperView(page);
                return hit;
            }
        }
        QWidget* content = mCtrlOwnerTabView->window();
        // The window holds the pages too, so it comes last and a page is preferred as the new
        // place.
        if (content && content != owned)
            if (QWidget* hit = viewWithTag(content, tag)) {
                self->setupCtrlOwnerWithSuperView(content);
                return hit;
            }
    }
    return nullptr;
}
