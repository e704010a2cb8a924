// One gesture of the mouse on the page view, from the press to the release: the view hands it
// each drag and the release (a lost grab ends it as a release at the last point). Nothing
// waits for events of its own.
#pragma once

#include <QPointF>

class QMouseEvent;

class ZBMouseTracker {
public:
    virtual ~ZBMouseTracker() = default;
    // A move with the button down; the position is the viewport's.
    virtual void dragTo(const QMouseEvent& event) = 0;
    // The release that ends the gesture.
    virtual void releaseAt(const QMouseEvent& event) = 0;
};
