/*
 * Turns a flat list of outline entries into nested menus in one pass, tracking the menu being
 * filled and its depth. Each submenu is parented to the menu above it, so climbing back just
 * follows the parents.
 */
#include "ZBBookMarksMenu.h"

#include "ZBBookMark.h"

#include <QAction>
#include <QMenu>

#include <algorithm>
#include <limits>

void fillBookMarksMenu(QMenu* menu, const std::vector<std::shared_ptr<ZBBookMark>>& marks,
                       const std::function<void(const QString& mark)>& jump)
{
    if (!menu || marks.empty())
        return;
    // The outermost level is the base, wherever it first occurs: a leading subsection must not
    // hide the sections after it.
    int64_t base = std::numeric_limits<int64_t>::max();
    for (const auto& m : marks)
        if (m && m->level() <= kBookMarkLevelLimit)
            base = std::min(base, m->level());
    if (base == std::numeric_limits<int64_t>::max())
        return;
    QMenu* current = menu;
    int64_t depth = base;
    for (const auto& m : marks) {
        if (!m || m->level() < base || m->level() > kBookMarkLevelLimit)
            continue;
        // With base 1 and a first entry at level 2, an empty menu gets an empty item whose submenu
        // takes the entry; a following level 1 entry climbs back to the menu itself.
        while (depth < m->level()) {
            if (current->actions().isEmpty())
                current->addAction(QString());
            QAction* last = current->actions().constLast();
            auto* sub = new QMenu(current);
            last->setMenu(sub);
            current = sub;
            ++depth;
        }
        while (depth > m->level()) {
            auto* up = qobject_cast<QMenu*>(current->parent());
            if (!up)
                return;
            current = up;
            --depth;
        }
        QAction* item = current->addAction(m->title());
        const QString mark = m->mark();
        item->setData(mark);
        // The mark is captured by value, so choosing an item does not need the bookmark object to
        // be alive.
        QObject::connect(item, &QAction::triggered, item, [jump, mark] {
            if (jump)
                jump(mark);
        });
    }
}
