#pragma once

#include "AgentServices.h"

#include <QPointer>
#include <QWidget>

// Opens native sessions as sheets of the main window, for the model.
class NativeSessionHost : public NativeSessions {
public:
    explicit NativeSessionHost(QWidget* window) : m_window(window) {}

    bool canPresent() const override;
    std::shared_ptr<NativeSessionControl> present(Launch launch,
                                                  std::function<void()> onClose) override;

    // The window's content: without the menu bar that Linux draws inside it.
    static QSize contentSize(const QWidget* window);

private:
    QPointer<QWidget> m_window;
};
