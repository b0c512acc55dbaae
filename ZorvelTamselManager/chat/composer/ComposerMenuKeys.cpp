#include "ComposerMenuKeys.h"

#include "TaskEditor.h"

#include <QKeyEvent>

namespace {

bool menuKey(int key) {
    switch (key) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Tab:
    case Qt::Key_Up:
    case Qt::Key_Down:
        return true;
    default:
        return false;
    }
}

} // namespace

ComposerMenuKeys::ComposerMenuKeys(TaskEditor* editor) : QObject(editor), m_editor(editor) {
    editor->installEventFilter(this);
}

bool ComposerMenuKeys::offered(const QEvent* event) const {
    const auto* key = static_cast<const QKeyEvent*>(event);
    constexpr Qt::KeyboardModifiers held =
        Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
    return m_handle && m_editor && m_editor->hasFocus() && m_editor->isActiveWindow() &&
           !m_editor->composing() && !(key->modifiers() & held);
}

bool ComposerMenuKeys::eventFilter(QObject* watched, QEvent* event) {
    // Keys only: the editor's other events come here too while it is being destroyed, when it is
    // no longer an editor to compare with.
    const QEvent::Type type = event->type();
    if ((type != QEvent::ShortcutOverride && type != QEvent::KeyPress) || watched != m_editor)
        return false;
    if (event->type() == QEvent::ShortcutOverride) {
        // Keep a window shortcut on Escape or Return from taking a key the popup may want.
        if (offered(event) && menuKey(static_cast<QKeyEvent*>(event)->key())) {
            event->accept();
            return true;
        }
        return false;
    }
    if (event->type() != QEvent::KeyPress || !offered(event))
        return false;
    // Keep the handler alive through the call: it may close the popup that set it.
    const Handler handle = m_handle;
    return handle(static_cast<QKeyEvent*>(event)->key());
}
