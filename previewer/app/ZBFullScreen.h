// The previewer's own full-screen mode: the window manager's full-screen state for the
// document window, menu bar and toolbar hidden, the scrollers gone and the page fitted; what
// entering changes is kept in a ZBNonFSInfo and put back on leaving. The huge cursor is an
// overlay child of the window, transparent for the mouse, drawn centred on the pointer over a
// blank pointer.
#pragma once

#include "ZViewPref.h"

#include <QPointF>
#include <QRect>

#include <cstdint>

class ZBDrawManager;
class QWidget;

class ZBNonFSInfo {
public:
    explicit ZBNonFSInfo(ZBDrawManager* drawManager);
    void restoreForViewManager(ZBDrawManager* drawManager) const;

    QRect mWindowFrame;  // the window's geometry; empty without a window
    SSizingRec mViewSizingRec;
    bool mThickTeXChars = false;
    int32_t mSelMode = 0;
    bool mToolbarShown = false;
};

// Seconds of a steady clock; tests put their own in its place (null gives the real one back).
using ZFullScreenClock = double (*)();
double fullScreenUptime();
void setFullScreenClock(ZFullScreenClock clock);

// The last pointer position seen in the program's windows (global coordinates).
QPointF lastSeenPointerLocation();
void setLastSeenPointerLocation(const QPointF& point);

// What the system UI modes do here: the draw manager that enters full screen names its window;
// mode 3 puts it into the window manager's full-screen state without menu bar and toolbar,
// mode 1 shows the menu bar again, mode 0 leaves the full-screen state.
void installFullScreenUIHandler();
// The draw manager in full screen, if any.
ZBDrawManager* fullScreenDrawManager();
// The overlay of the huge cursor in the full-screen window, if shown.
QWidget* hugeCursorOverlay();
