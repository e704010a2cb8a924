/*
 * Builds the Undo and Redo menu titles by putting a localised action name into a localised format;
 * the two public methods differ only in the format key and the fallback word they hand to one
 * helper.
 */
#include "MyUndoManager.h"

#include "ZError.h"

namespace {

QString nodewellString(const QString& key)
{
    return localizedString(QStringLiteral("Nodewell"), key);
}

QString title(const QString& formatKey, const QString& fallback, const QString& actionName)
{
    QString name = nodewellString(QStringLiteral("undo-") + actionName);
    if (name.isNull())
        name = QStringLiteral("undo-") + actionName;
    // With no format in the table, the raw action name follows the fallback: "cut" gives "Undo
    // cut", an empty name just "Undo".
    QString format = nodewellString(formatKey);
    if (format.isNull())
        return actionName.isEmpty() ? fallback : fallback + u' ' + actionName;
    return format.replace(QLatin1String("%@"), name);
}

}  // namespace

QString MyUndoManager::undoMenuTitleForUndoActionName(const QString& actionName)
{
    static const QString format = QStringLiteral("undo--Undo Title");
    return title(format, QStringLiteral("Undo"), actionName);
}

QString MyUndoManager::redoMenuTitleForUndoActionName(const QString& actionName)
{
    static const QString format = QStringLiteral("undo--Redo Title");
    return title(format, QStringLiteral("Redo"), actionName);
}
