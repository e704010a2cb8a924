/*
 * Keeps an integer tag on an object as a Qt property and searches a widget tree for it, depth
 * first.
 */
#include "ZTag.h"

#include <QVariant>
#include <QWidget>

long tagOf(const QObject* object)
{
    if (!object)
        return 0;
    const QVariant v = object->property(kTagProperty);
    return v.isValid() ? long(v.toLongLong()) : 0;
}

void setTag(QObject* object, long tag)
{
    object->setProperty(kTagProperty, qlonglong(tag));
}

QWidget* viewWithTag(QWidget* root, long tag)
{
    if (!root)
        return nullptr;
    // tagOf gives 0 for a missing tag as well, so the validity check keeps a search for 0 from
    // matching untagged widgets.
    if (root->property(kTagProperty).isValid() && tagOf(root) == tag)
        return root;
    for (QObject* child : root->children()) {
        if (auto* w = qobject_cast<QWidget*>(child)) {
            if (w->isWindow())
                continue;  // a dialog parented to this window is not inside it
            if (QWidget* found = viewWithTag(w, tag))
                return found;
        }
    }
    return nullptr;
}
