// Windows that keep their frame between runs under a name: the frame is stored in the cache
// preferences as a rectangle string whenever the window moves, resizes or hides, and given
// back when the name is set.
#pragma once

#include <QString>

class QWidget;

void setFrameAutosaveName(QWidget* window, const QString& name);
QString frameAutosaveName(const QWidget* window);
