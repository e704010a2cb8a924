// A control owner over the tabs of a tab view: a tag is looked for where the last one was
// found, then on each tab in order, then in the rest of the window.
#pragma once

#include "ZBCtrlOwner.h"

#include <QPointer>

class QTabWidget;

class ZBTabViewCtrlOwner : public ZBCtrlOwner {
public:
    ZBTabViewCtrlOwner() = default;
    // The window of the tab view becomes the owned view.
    void initWithTabView(QTabWidget* tabView);
    // For an owner that built its own window: the same.
    void setupCtrlOwnerWithTabView(QTabWidget* tabView);
    QTabWidget* ctrlOwnerTabView() const { return mCtrlOwnerTabView; }

    QWidget* ctrlWithTag(long tag) const override;

private:
    QPointer<QTabWidget> mCtrlOwnerTabView;
};
