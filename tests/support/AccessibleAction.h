#pragma once

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QWidget>

// Does what a screen reader does to activate an object: its first accessible action. For a
// checkable button that is a toggle, which never emits `clicked`.
inline bool activateAccessibly(QWidget* widget) {
    QAccessibleInterface* object = QAccessible::queryAccessibleInterface(widget);
    QAccessibleActionInterface* actions = object ? object->actionInterface() : nullptr;
    if (!actions || actions->actionNames().isEmpty())
        return false;
    actions->doAction(actions->actionNames().first());
    return true;
}
