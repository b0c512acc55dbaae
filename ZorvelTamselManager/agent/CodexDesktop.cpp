/*
 * Forwards to the desktop value and returns its thrown Failure as a ManagerFailure carrying the
 * same sentence.
 */
#include "CodexDesktop.h"

QCoro::Task<ManagerResult<void>> CodexDesktop::configure(QString model) const {
    return configuring(m_desktop, std::move(model));
}

// Takes its own copy of the desktop, since the frame may outlive the CodexDesktop that started it.
QCoro::Task<ManagerResult<void>> CodexDesktop::configuring(DesktopCodex desktop, QString model) {
    try {
        co_await desktop.configure(model);
        co_return ManagerResult<void>();
    } catch (const DesktopCodex::Failure& failure) {
        co_return ManagerFailure::passedOn(failure.description());
    }
}

ManagerResult<void> CodexDesktop::open() const {
    try {
        m_desktop.open();
        return ManagerResult<void>();
    } catch (const DesktopCodex::Failure& failure) {
        return ManagerFailure::passedOn(failure.description());
    }
}
