// Integer tags on controls and items: the "tag" property, which Qt Designer files set as a
// dynamic property. Sub-items of a pop-up (combo box) carry theirs in kTagRole.
#pragma once

#include <Qt>

class QObject;
class QWidget;

constexpr const char* kTagProperty = "tag";
constexpr int kTagRole = Qt::UserRole + 0x7A67;

long tagOf(const QObject* object);
void setTag(QObject* object, long tag);
// The first widget with the tag in the root's tree, the root included (depth first, children
// in their order); null when none.
QWidget* viewWithTag(QWidget* root, long tag);
