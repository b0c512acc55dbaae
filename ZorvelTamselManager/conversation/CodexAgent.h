#pragma once

#include "AgentServices.h"
#include "CodexAdapter.h"
#include "LifecycleServices.h"

// The coding-agent adapter as the central model uses it: the CLI discovery and catalog for the
// lifecycle, and the private profile and account homes for agent preparation. Both keep their own
// adapter value; a query or a profile write keeps its own copy, whatever becomes of them.
class CodexAgentTools : public AgentTools {
public:
    explicit CodexAgentTools(CodexAdapter codex) : m_codex(std::move(codex)) {}

    std::optional<CLI> installed() const override;
    QCoro::Task<std::optional<QList<ModelControls>>> controls(CLI cli) const override;
    std::optional<QString> configuredModel() const override { return m_codex.configuredModel(); }

private:
    CodexAdapter m_codex;
};

class CodexAgentProfile : public AgentProfile {
public:
    explicit CodexAgentProfile(CodexAdapter codex) : m_codex(std::move(codex)) {}

    QString profilePath() const override { return m_codex.profilePath(); }
    bool isProfileCurrent() const override { return m_codex.isProfileCurrent(); }
    ManagerResult<void> updateProjectInstructions() const override;
    QCoro::Task<ManagerResult<void>> prepare(QString model,
                                             QStringList availableModels) const override;
    ManagerResult<QString> accountHome(QString account) const override;

private:
    CodexAdapter m_codex;
};
