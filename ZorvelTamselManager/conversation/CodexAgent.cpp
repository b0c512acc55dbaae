/*
 * Connects CodexAdapter to the tool and profile interfaces and turns its AdapterError exceptions
 * into return values. A failed catalog query becomes an empty optional, while a failed profile
 * operation becomes a ManagerFailure with the adapter's description.
 */
#include "CodexAgent.h"

#include "ChatRunner.h"

namespace {

// A free coroutine with by-value parameters keeps the adapter in its own frame; a member coroutine
// would hold only `this` across a suspension.
QCoro::Task<std::optional<QList<ModelControls>>> catalog(CodexAdapter codex, AgentTools::CLI cli) {
    // Named: g++ 12 destroys a braced temporary inside an awaited call twice.
    const CodexAdapter::Installation installation{cli.path, cli.label, false};
    try {
        QList<ModelControls> entries = co_await codex.controls(installation);
        // An empty list still counts as an answer; only an AdapterError gives nullopt.
        co_return entries;
    } catch (const AdapterError&) {
        // Tried again at the next detection.
        co_return std::nullopt;
    }
}

QCoro::Task<ManagerResult<void>> writeProfile(CodexAdapter codex, QString model,
                                              QStringList availableModels) {
    try {
        co_await codex.prepare(std::move(model), std::move(availableModels));
    } catch (const AdapterError& error) {
        co_return ManagerFailure::passedOn(error.description());
    }
    co_return ManagerResult<void>();
}

} // namespace

std::optional<AgentTools::CLI> CodexAgentTools::installed() const {
    const std::optional<CodexAdapter::Installation> found = m_codex.installed();
    if (!found)
        return std::nullopt;
    return CLI{found->path, found->label};
}

QCoro::Task<std::optional<QList<ModelControls>>> CodexAgentTools::controls(CLI cli) const {
    // The adapter is copied during this call, before the task is handed back.
    return catalog(m_codex, std::move(cli));
}

ManagerResult<void> CodexAgentProfile::updateProjectInstructions() const {
    try {
        m_codex.updateProjectInstructions();
    } catch (const AdapterError& error) {
        return ManagerFailure::passedOn(error.description());
    }
    return {};
}

QCoro::Task<ManagerResult<void>> CodexAgentProfile::prepare(QString model,
                                                            QStringList availableModels) const {
    return writeProfile(m_codex, std::move(model), std::move(availableModels));
}

ManagerResult<QString> CodexAgentProfile::accountHome(QString account) const {
    try {
        // The home is derived from the profile path and the account, so it moves with the profile.
        return ChatRunner::accountState(m_codex.profilePath(), account);
    } catch (const AdapterError& error) {
        return ManagerFailure::passedOn(error.description());
    }
}
