#pragma once

#include "CodexAdapter.h"
#include "OperationServices.h"

// The coding-agent adapter's installer and terminal launch as the central model uses them.
// Adapter failures pass on with their own sentences; a stopped install is a cancellation.
class CodexAgentSetup : public AgentSetup {
public:
    explicit CodexAgentSetup(CodexAdapter codex) : m_codex(std::move(codex)) {}

    QCoro::Task<ManagerResult<AgentTools::CLI>> install() const override;
    ManagerResult<void> launch(QString folder) const override;

private:
    static QCoro::Task<ManagerResult<AgentTools::CLI>> installing(CodexAdapter codex);

    CodexAdapter m_codex;
};
