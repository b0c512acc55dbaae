#pragma once

#include "DesktopCodex.h"
#include "OperationServices.h"

// The desktop application's import and opening as the central model uses them. Its failures pass
// on with their own sentences.
class CodexDesktop : public DesktopOperations {
public:
    explicit CodexDesktop(DesktopCodex desktop = DesktopCodex()) : m_desktop(std::move(desktop)) {}

    QCoro::Task<ManagerResult<void>> configure(QString model) const override;
    ManagerResult<void> open() const override;

private:
    static QCoro::Task<ManagerResult<void>> configuring(DesktopCodex desktop, QString model);

    DesktopCodex m_desktop;
};
