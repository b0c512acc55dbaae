/*
 * Opens a native session on the main window, or refuses by running `onClose` before returning null
 * when the window is gone or hasSheet() finds a sheet on it. The returned handle only watches the
 * session, which the window owns.
 */
#include "NativeSessionHost.h"

#include "NativeSession.h"
#include "Sheets.h"

#include <QMainWindow>

bool NativeSessionHost::canPresent() const {
    return m_window && !hasSheet(m_window);
}

std::shared_ptr<NativeSessionControl> NativeSessionHost::present(Launch launch,
                                                                 std::function<void()> onClose) {
    if (!canPresent()) {
        if (onClose)
            onClose();
        return nullptr;
    }
    // Owned by the window; it leaves by itself once closed and its CLI has ended.
    auto* session = new NativeSession(m_window);
    session->present(m_window, contentSize(m_window), launch, std::move(onClose));
    return std::make_shared<NativeSessionHandle>(session);
}

QSize NativeSessionHost::contentSize(const QWidget* window) {
    QSize size = window->size();
    // A 1000x800 window with a visible menu bar 24 pixels high gives 1000x776.
    if (const auto* main = qobject_cast<const QMainWindow*>(window)) {
        if (const QWidget* menu = main->menuWidget(); menu && menu->isVisible())
            size.rheight() -= menu->height();
    }
    return size;
}
