/*
 * Attaches a dialog to a window for as long as it is shown, then gives it back its former parent
 * and flags and reports the code it ended with. The window's property names its current sheet, and
 * the sheet carries a mark of its own. beginSheet sets both, and the end of the dialog clears them
 * before the callback runs.
 */
#include "ZSheet.h"

#include <QDialog>
#include <QPointer>
#include <QVariant>

namespace {
constexpr const char* kSheetProperty = "zbAttachedSheet";
constexpr const char* kIsSheetProperty = "zbIsSheet";
}

void beginSheet(QDialog* sheet, QWidget* window, ZSheetEnd onEnd)
{
    // The window holds the sheet only while it is shown: its owner keeps it after that.
    QPointer<QWidget> previousParent(sheet->parentWidget());
    const Qt::WindowFlags previousFlags = sheet->windowFlags();
    if (window) {
        // Any widget inside the window may be passed; the sheet goes on its top-level window.
        window = window->window();
        sheet->setParent(window, sheet->windowFlags() | Qt::Sheet);
        sheet->setWindowModality(Qt::WindowModal);
        window->setProperty(kSheetProperty, QVariant::fromValue(static_cast<QObject*>(sheet)));
    } else {
        sheet->setWindowModality(Qt::ApplicationModal);
    }
    sheet->setProperty(kIsSheetProperty, window != nullptr);
    QPointer<QWidget> owner(window);
    auto conn = std::make_shared<QMetaObject::Connection>();
    *conn = QObject::connect(sheet, &QDialog::finished, sheet,
                             [sheet, owner, conn, onEnd, previousParent, previousFlags](int code) {
                                 // Disconnecting first, and cleaning up before the callback, lets
                                 // the callback begin this or another sheet on the same window.
                                 QObject::disconnect(*conn);
                                 if (owner && qvariant_cast<QObject*>(owner->property(kSheetProperty)) == sheet)
                                     owner->setProperty(kSheetProperty, QVariant());
                                 // A sheet given another parent meanwhile keeps it.
                                 if (owner && sheet->parentWidget() == owner)
                                     sheet->setParent(previousParent, previousFlags);
                                 sheet->setProperty(kIsSheetProperty, false);
                                 if (onEnd)
                                     onEnd(code);
                             });
    // A sheet deleted while shown leaves no stale reference on its window.
    QObject::connect(sheet, &QObject::destroyed, owner, [owner](QObject* gone) {
        if (owner && qvariant_cast<QObject*>(owner->property(kSheetProperty)) == gone)
            owner->setProperty(kSheetProperty, QVariant());
    });
    sheet->open();
}

// The callback has already run when this returns, as done emits finished directly.
void endSheet(QDialog* sheet, int returnCode)
{
    sheet->done(returnCode);
}

QDialog* attachedSheet(const QWidget* window)
{
    if (!window)
        return nullptr;
    QObject* o = qvariant_cast<QObject*>(window->property(kSheetProperty));
    auto* d = qobject_cast<QDialog*>(o);
    // A sheet that is recorded but hidden does not count.
    return d && d->isVisible() ? d : nullptr;
}

bool isSheet(const QWidget* window)
{
    return window && window->property(kIsSheetProperty).toBool();
}
