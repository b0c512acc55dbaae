#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

class TaskEditor;

// Offers the keys typed into the composer's editor to the popup that is showing (the slash
// menu or the mention list) before the editor sees them. A key is offered only while the editor
// has the focus in the active window, no input-method composition is in progress and neither
// Shift, Ctrl, Alt nor Meta is held; the keypad flag is not looked at. A handler answering true
// consumes the key; otherwise it reaches the editor unchanged.
class ComposerMenuKeys : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<bool(int key)>;

    explicit ComposerMenuKeys(TaskEditor* editor);

    // None: every key goes to the editor.
    void setHandler(Handler handler) { m_handle = std::move(handler); }
    bool hasHandler() const { return bool(m_handle); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool offered(const QEvent* event) const;

    QPointer<TaskEditor> m_editor;
    Handler m_handle;
};
